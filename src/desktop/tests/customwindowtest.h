#pragma once
// Scripted platform layers for the custom window's tests: the title bar attributes recorded with
// scripted results, the system theme, the version, the monitors and the placement calls.

#include "app/CustomQuickWindow/customquickwindow.h"
#include "app/Platform/display_monitors.h"
#include "app/Platform/os_version.h"
#include "app/Platform/system_theme.h"
#include "app/Platform/title_bar_attributes.h"
#include "app/Platform/window_placement.h"

#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace WindowTest {

// Ends a child with its verdict once every test has run: a static Qt application does not
// survive the exit handlers of Qt Quick.
class QuickExit : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        std::fflush(stdout);
        std::_Exit(unit.Passed() ? 0 : 1);
    }
};

// The child's application, made once, with the names its settings are kept under (none when
// empty); the child ends through QuickExit.
inline void EnsureChildGuiApp(const char* organization = "", const char* application = "")
{
    if (QCoreApplication::instance())
        return;
    ::testing::UnitTest::GetInstance()->listeners().Append(new QuickExit);
    static int argc = 1;
    static char name[] = "malvent_app_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    if (*organization)
        QCoreApplication::setOrganizationName(organization);
    if (*application)
        QCoreApplication::setApplicationName(application);
}

// Polls, processing Qt events, until the condition holds (up to 30 s: a virtual display and its
// window manager share the machine with the whole suite).
template <typename Condition>
bool WaitQt(Condition condition)
{
    return TestSupport::WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return condition();
        },
        std::chrono::seconds(30));
}

inline std::string Hex(quint32 value)
{
    return QString::number(value, 16).toUpper().toStdString();
}

// Every attribute call as "<attribute>=<hex value>", in order; results scripted per attribute.
class ScriptedAttributes : public TitleBarAttributes {
public:
    qint32 DwmSetWindowAttribute(WId, quint32 attribute, quint32 value) override
    {
        calls.push_back(std::to_string(attribute) + "=" + Hex(value));
        const auto found = results.find(attribute);
        return found == results.end() ? 0 : found->second;
    }
    std::vector<std::string> calls;
    std::map<quint32, qint32> results;
};

class ScriptedTheme : public SystemTheme {
public:
    std::optional<quint32> AppsUseLightTheme() const override { return value; }
    std::optional<quint32> value;
};

class ScriptedVersion : public OsVersion {
public:
    std::optional<OsVersionInfo> RtlGetVersion() const override
    {
        ++queries;
        return version;
    }
    std::optional<OsVersionInfo> version;
    mutable int queries = 0;
};

class ScriptedMonitors : public DisplayMonitors {
public:
    QList<DisplayMonitor> EnumDisplayMonitors() const override { return monitors; }
    std::optional<QString> GetPhysicalDevicePath(const QString& deviceName) const override
    {
        const auto found = paths.find(deviceName);
        if (found == paths.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<MonitorHandle> MonitorFromWindow(const QWindow&) const override { return windowMonitor; }
    std::optional<MonitorHandle> MonitorFromRect(const QRect& rect) const override { return Nearest(monitors, rect); }
    std::optional<MonitorHandle> MonitorFromPoint(const QPoint& point) const override
    {
        if (!primaryFound)
            return std::nullopt;
        for (const DisplayMonitor& monitor : monitors)
            if (monitor.monitorRect.contains(point))
                return monitor.handle;
        return std::nullopt;
    }
    QRect VirtualDesktop() const override
    {
        QRect bounds;
        for (const DisplayMonitor& monitor : monitors)
            bounds = bounds.united(monitor.monitorRect);
        return bounds;
    }

    QList<DisplayMonitor> monitors;
    std::map<QString, QString> paths;
    std::optional<MonitorHandle> windowMonitor;
    bool primaryFound = true;
};

inline std::string RectText(const QRect& rect)
{
    return QString("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// Placement calls as "set <showCmd> <x>,<y> <w>x<h>", "show <command>", "pos <x>,<y>".
class ScriptedPlacement : public WindowPlacement {
public:
    void Track(QWindow&) override {}
    bool GetWindowPlacement(const QWindow&, WindowPlacementRecord& placement) const override
    {
        placement = current;
        return getSucceeds;
    }
    bool SetWindowPlacement(QWindow&, const WindowPlacementRecord& placement) override
    {
        calls.push_back("set " + std::to_string(placement.showCmd) + " " + RectText(placement.NormalRect()));
        return setSucceeds;
    }
    bool ShowWindow(QWindow&, int command) override
    {
        calls.push_back("show " + std::to_string(command));
        return true;
    }
    bool GetWindowRect(const QWindow&, QRect& rect) const override
    {
        rect = windowRect;
        return true;
    }
    bool SetWindowPos(QWindow&, const QPoint& position) override
    {
        calls.push_back("pos " + std::to_string(position.x()) + "," + std::to_string(position.y()));
        return true;
    }

    WindowPlacementRecord current;
    bool getSucceeds = true;
    bool setSucceeds = true;
    QRect windowRect{0, 0, 400, 300};
    std::vector<std::string> calls;
};

} // namespace WindowTest
