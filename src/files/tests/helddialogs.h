#pragma once
// File dialogs that stay open while a test acts: `whileOpen` runs on the main thread inside the
// dialog, as a modal dialog's own event loop would let the program run meanwhile, and the dialog
// answers what it returns.

#include "file_dialogs.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <functional>

namespace FileManagementTest {

class HeldFileDialogs final : public FileDialogs {
public:
    std::function<QString()> whileOpen;
    int shown = 0;
    bool onMainThread = true;

    QString getOpenFileName(const QString&, const QString&, const QString&) override { return Hold(); }
    QString getSaveFileName(const QString&, const QString&, const QString&) override { return Hold(); }

private:
    QString Hold()
    {
        ++shown;
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        return whileOpen ? whileOpen() : QString();
    }
};

} // namespace FileManagementTest
