#pragma once
// The one Qt application of this test executable: a QApplication (file dialogs are widgets) on
// the offscreen platform unless QT_QPA_PLATFORM names another, so screens exist without a display.
// Tests drive its event loop by turns (no exec()).

#include <QApplication>
#include <QCoreApplication>

namespace CoreTest {

inline void EnsureGuiApp()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "malvent_core_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

// One turn of the event loop, deferred deletions included.
inline void Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace CoreTest
