#pragma once
// The command words that run a test's child on a virtual display of its own (xvfb-run). Children
// of parallel tests take their turns: xvfb-run picks its display number without a lock, so two
// starting at once can meet on one display.

#include <QStandardPaths>
#include <QString>

#include <string>
#include <vector>

namespace TestSupport {

// Empty when xvfb-run or flock is missing.
inline std::vector<std::string> VirtualDisplayPrefix()
{
    const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
    const QString flock = QStandardPaths::findExecutable("flock");
    if (xvfbRun.isEmpty() || flock.isEmpty())
        return {};
    return {flock.toStdString(), "/tmp/malvent-tests-virtual-display.lock", xvfbRun.toStdString(), "--auto-servernum",
            "--server-args=-screen 0 1280x800x24 -nolisten tcp"};
}

} // namespace TestSupport
