// The real Qt file dialogs, shown on a virtual X display and answered as a user would.

#include "testsupport/childprocess.h"
#include "testsupport/qttestapp.h"

#include "qtfilesysteminterface.h"
#include "testsupport/tempfolder.h"
#include "testsupport/virtualdisplay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* SmokeVariable = "MALVENT_DIALOG_SMOKE_FOLDER";

struct SeenDialog {
    QString title;
    QString folder;
    QStringList filters;
    bool save = false;
};

// Runs call on a worker thread, as the request handler would, while the main thread runs the
// event loop; a timer answers the dialog that appears by choosing `answer`.
bool RunWithAnswer(const std::function<bool()>& call, const QString& answer, SeenDialog& seen)
{
    QTimer answerer;
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        seen.title = dialog->windowTitle();
        seen.folder = dialog->directory().absolutePath();
        seen.filters = dialog->nameFilters();
        seen.save = dialog->acceptMode() == QFileDialog::AcceptSave;
        // The dialog leaves its name field alone while that field has the focus (so as not to
        // overwrite what a user types), and the focus comes when the display sends it: take it
        // away first, or the answer is lost whenever the focus came before this tick.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        dialog->selectFile(answer);
        static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does
    });
    answerer.start();
    std::atomic<bool> done{false};
    bool result = false;
    std::thread caller([&] {
        result = call();
        done = true;
    });
    const bool finished = TestSupport::WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done.load();
        },
        std::chrono::seconds(60));
    if (!finished)
        ::abort(); // a dialog nobody answers would hang the run: let the parent see the crash
    caller.join();
    return result;
}

void OpenAndSaveThroughTheDialogs(const QString& base)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const QString documents = base + "/documents";
    QDir().mkpath(documents);
    QFile show(documents + "/Show.malv");
    ASSERT_TRUE(show.open(QIODevice::WriteOnly));
    show.write("{}");
    show.close();

    QtFileSystemInterface files(base + "/data", documents, nullptr, nullptr); // the real dialogs
    FileInfo opened;
    opened.path = documents;
    FileSystemError error;
    SeenDialog seen;
    ASSERT_TRUE(RunWithAnswer(
        [&] {
            return files.openFileOnExtensionType(opened, ".malv", error, {"com.tavrin.orvex.malvent.malv"}, false,
                                                 false);
        },
        documents + "/Show.malv", seen));
    EXPECT_EQ(seen.title, "Open Configuration");
    EXPECT_FALSE(seen.save);
    EXPECT_EQ(seen.folder, QDir(documents).absolutePath());
    // The dialog shows the filter with its blanks folded.
    EXPECT_EQ(seen.filters, QStringList{"Compatible files ( *.malv)"});
    EXPECT_EQ(opened.path, documents);
    EXPECT_EQ(opened.name, "Show");
    EXPECT_EQ(opened.extension, ".malv");

    FileInfo saved;
    saved.path = documents;
    saved.name = "Untitled 1";
    SeenDialog seenSave;
    ASSERT_TRUE(RunWithAnswer(
        [&] { return files.saveFileAs(saved, "{\"saved\":1}", error, true, "Save Configuration", "Malvent (*%1)"); },
        documents + "/Saved", seenSave));
    EXPECT_EQ(seenSave.title, "Save Configuration");
    EXPECT_TRUE(seenSave.save);
    EXPECT_EQ(seenSave.filters, QStringList{"Malvent (*.malv)"});
    EXPECT_EQ(saved.name, "Saved");
    QFile written(documents + "/Saved.malv");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "{\"saved\":1}");
}

// Run only in a child on the virtual display.
TEST(FileDialogSmokeChild, DISABLED_TheRealDialogsOpenAndAnswer)
{
    const QString base = qEnvironmentVariable(SmokeVariable);
    if (base.isEmpty())
        GTEST_SKIP() << "only run by FileDialogSmoke";
    CoreTest::EnsureGuiApp();
    OpenAndSaveThroughTheDialogs(base);

    // The test executable's static application does not survive exit handlers on the X display
    // (Qt's own statics go first): leave at once, with the verdict, failed or not.
    const bool passed = !::testing::Test::HasFailure();
    std::printf("%s\n", passed ? "dialog smoke passed" : "dialog smoke failed");
    std::fflush(stdout);
    std::_Exit(passed ? 0 : 1);
}

class FileDialogSmoke : public TestSupport::TempFolderTest {};

TEST_F(FileDialogSmoke, TheRealDialogsRunOnAVirtualDisplay)
{
    const std::vector<std::string> display = TestSupport::VirtualDisplayPrefix();
    if (display.empty())
        GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): no display for the real dialogs";
    const fs::path log = folder / "child.log";
    const pid_t child = CoreTest::SpawnSelf(
        "FileDialogSmokeChild.DISABLED_TheRealDialogsOpenAndAnswer",
        {"QT_QPA_PLATFORM=xcb", std::string(SmokeVariable) + "=" + (folder / "run").string()}, log.string(), display);
    ASSERT_GT(child, 0);
    const int exitCode = CoreTest::WaitExit(child, std::chrono::seconds(120));
    const std::string output = TestSupport::ReadFile(log);
    if (exitCode != 0 && output.find("[ RUN      ]") == std::string::npos)
        GTEST_SKIP() << "no virtual display could be made: " << output;
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("dialog smoke passed"), std::string::npos) << output;
}

} // namespace
