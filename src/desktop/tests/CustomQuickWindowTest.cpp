// The shell's custom window: title bar and theme through a recorder, placement through scripted
// monitors and placement calls (each table in a child process on the offscreen platform), the
// QML registration, and the real window under Xvfb with a window manager.

#include "apptest.h"
#include "customwindowtest.h"

#include "windowsapplication.h"

#include "testsupport/virtualdisplay.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

#include <climits>
#include <cstdio>
#include <memory>

using namespace WindowTest;

namespace {

namespace fs = std::filesystem;

// Set only in a child of these tests.
constexpr const char* WindowChildVariable = "MALVENT_WINDOW_CHILD";

bool InWindowChild()
{
    // A variable that is set but empty counts as not being in a child.
    return !qEnvironmentVariableIsEmpty(WindowChildVariable);
}

void EnsureWindowApp()
{
    EnsureChildGuiApp("Tavrin Window Test", "Malvent Window Test");
}

// Runs the child tests the filter names in one child process, each twice; extra environment and a
// command prefix as for SpawnSelf. Returns the child's output.
std::string RunWindowChildren(const std::string& filter, const fs::path& folder,
                              std::vector<std::string> environment = {}, const std::vector<std::string>& prefix = {},
                              int* exitCode = nullptr)
{
    fs::create_directories(folder / "config");
    environment.push_back(std::string(WindowChildVariable) + "=" + folder.string());
    // Qt keeps its settings below this folder on Linux, so a child leaves the user's own alone.
    // Two children given the same folder share their settings, which the restart test relies on.
    environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    environment.push_back("QML_DISABLE_DISK_CACHE=1");
    const fs::path output = folder / "child-output.txt";
    const pid_t child = CoreTest::SpawnSelf(filter, environment, output.string(), prefix);
    EXPECT_GT(child, 0) << filter;
    // Without a child there is nothing to wait for, and -1 stands for failure.
    const int code = child > 0 ? CoreTest::WaitExit(child, std::chrono::minutes(2)) : -1;
    if (exitCode)
        *exitCode = code;
    return TestSupport::ReadFile(output);
}

// The exit code alone is not enough: a filter that matches nothing, or tests that all skip, still
// end with 0. The output therefore has to show passed tests, not "0 tests", and no failure.
void ExpectChildrenPass(const std::string& filter, const fs::path& folder)
{
    int exitCode = -1;
    // The second pass in the same process brings out state that a test leaves behind, such as
    // settings or installed layers.
    const std::string output = RunWindowChildren(
        filter, folder, {"GTEST_REPEAT=2", "QT_QPA_PLATFORM=" + AppTest::TwoScreenPlatform(folder)}, {}, &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  PASSED  ] 0 tests"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  FAILED  ]"), std::string::npos) << output;
}

using Calls = std::vector<std::string>;

// Attribute calls of a dark and a light title bar with the default colours.
const Calls DarkBar = {"20=1", "35=202020", "36=FFFFFF", "34=202020"};
// Attribute and value as the recorder writes them: 20 is the dark mode switch, 35 the caption, 36
// the text and 34 the border. Values are hex without padding, so black text reads "36=0".
const Calls LightBar = {"20=0", "35=F3F3F3", "36=0", "34=F3F3F3"};

// Takes the first list by value and appends to that copy, so shared constants such as DarkBar stay
// as they are.
Calls Join(Calls first, const Calls& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The scripted layers installed for one child test; a real window on the offscreen platform.
class WindowChild : public ::testing::Test {
public: // the tables' arrangements reach the fixture
    void SetUp() override
    {
        // A skip during set-up keeps the test body from running, but TearDown is still called.
        if (!InWindowChild())
            GTEST_SKIP() << "run by its parent test in a process of its own";
        // The application has to exist before the first window and before the settings are opened.
        EnsureWindowApp();
        version.version = OsVersionInfo{10, 0, 22000};
        TitleBarAttributes::Install(&attributes);
        SystemTheme::Install(&theme);
        OsVersion::Install(&version);
        DisplayMonitors::Install(&monitors);
        WindowPlacement::Install(&placement);
        // Handle 1 belongs to the first monitor and 2 to the second; windowMonitor names the one
        // the window is said to be on.
        SetMonitors({First(), Second()});
        monitors.windowMonitor = 1;
        // Emptied before the window is made, so that neither an earlier test nor the first of the
        // two passes leaves a placement behind.
        QSettings().clear();
        // Made last, so that it meets only the scripted layers.
        window = std::make_unique<CustomQuickWindow>();
    }
    void TearDown() override
    {
        // Goes first, while the layers it may still call are installed. They are members of this
        // fixture, so no pointer to them may remain installed after it.
        window.reset();
        TitleBarAttributes::Install(nullptr);
        SystemTheme::Install(nullptr);
        OsVersion::Install(nullptr);
        DisplayMonitors::Install(nullptr);
        WindowPlacement::Install(nullptr);
        // Reached after a skip as well; without this test a run by hand would empty the settings
        // of whoever started it.
        if (InWindowChild())
            QSettings().clear();
    }

    // Primary 1920 x 1080 with a 40-pixel taskbar, and right of it 1280 x 1024.
    static DisplayMonitor First(MonitorHandle handle = 1, const QString& name = "\\\\.\\DISPLAY1")
    {
        return {handle, name, QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), DisplayMonitors::PrimaryFlag};
    }
    // Handle and name can be replaced, to play a system that lists the same monitor under another
    // identity. The work area is 40 pixels shorter than the monitor: 984 of 1024.
    static DisplayMonitor Second(MonitorHandle handle = 2, const QString& name = "\\\\.\\DISPLAY2")
    {
        return {handle, name, QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984), 0};
    }
    // The monitors with their physical paths: the first "PATH-A", the second "PATH-B".
    void SetMonitors(const QList<DisplayMonitor>& list, bool secondFirst = false)
    {
        monitors.monitors = list;
        monitors.paths.clear();
        // The path goes by position, not by list order or device name. The monitor at x = 1920
        // gets "PATH-B" even when it is listed first and named DISPLAY1, as a physical connection
        // would.
        for (const DisplayMonitor& monitor : list)
            monitors.paths[monitor.deviceName] =
                (monitor.monitorRect.x() == 0) != secondFirst ? QString("PATH-A") : QString("PATH-B");
    }
    // Writes the same two settings the window reads back: the placement as bytes and the path of
    // the monitor it was on.
    static void Store(quint32 showCmd, const QRect& normal, const QString& path)
    {
        WindowPlacementRecord record;
        record.showCmd = showCmd;
        record.SetNormalRect(normal);
        QSettings settings;
        settings.setValue(CustomQuickWindow::PlacementKey, record.ToBytes());
        settings.setValue(CustomQuickWindow::PhysicalPathKey, path);
    }
    // Reads the settings anew at each call, so a polling condition sees the latest save. The
    // result can be empty and has to be tested before the first save.
    static std::optional<WindowPlacementRecord> Stored()
    {
        return WindowPlacementRecord::FromBytes(QSettings().value(CustomQuickWindow::PlacementKey).toByteArray());
    }

    ScriptedAttributes attributes;
    ScriptedTheme theme;
    ScriptedVersion version;
    ScriptedMonitors monitors;
    ScriptedPlacement placement;
    // Declared after the layers, so it would be destroyed before them even without TearDown.
    std::unique_ptr<CustomQuickWindow> window;
};

// ---- title bar ----

TEST_F(WindowChild, DISABLED_ThemesGiveTheTitleBarItsModeAndColours)
{
    struct Case {
        const char* name;
        const char* theme;
        // No value stands for a system that does not tell; the "system" theme then counts as dark.
        std::optional<quint32> appsUseLightTheme;
        std::optional<OsVersionInfo> osVersion;
        Calls expected;
        const char* storedTheme;
    };
    // The fixed themes are paired with the opposite system setting, so following the system by
    // mistake would show. Colours need at least 10.0.22000: build 21999 and an unknown version get
    // the mode only, while 11.0.0 passes despite its build of 0, since the major number decides
    // first. A refused name leaves the stored theme empty.
    const Case cases[] = {
        {"dark", "dark", 1, OsVersionInfo{10, 0, 22000}, DarkBar, "dark"},
        {"light", "light", 0, OsVersionInfo{10, 0, 22000}, LightBar, "light"},
        {"system, light", "system", 1, OsVersionInfo{10, 0, 22000}, LightBar, "system"},
        {"system, dark", "system", 0, OsVersionInfo{10, 0, 22000}, DarkBar, "system"},
        {"system, no value", "system", std::nullopt, OsVersionInfo{10, 0, 22000}, DarkBar, "system"},
        {"build 21999: mode only", "dark", 1, OsVersionInfo{10, 0, 21999}, {"20=1"}, "dark"},
        {"version 11", "light", 1, OsVersionInfo{11, 0, 0}, LightBar, "light"},
        {"no version", "dark", 1, std::nullopt, {"20=1"}, "dark"},
        {"capital D refused", "Dark", 1, OsVersionInfo{10, 0, 22000}, {}, ""},
        {"empty refused", "", 1, OsVersionInfo{10, 0, 22000}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theme.value = c.appsUseLightTheme;
        version.version = c.osVersion;
        // Installing again drops the answer remembered from the case before; without it the first
        // version would hold for the whole table.
        OsVersion::Install(&version); // a new answer for the version test
        // A new window per case, since a refused theme would otherwise show the name kept from the
        // case before.
        CustomQuickWindow fresh;
        attributes.calls.clear();
        fresh.setNativeTitleBarTheme(c.theme);
        EXPECT_EQ(attributes.calls, c.expected);
        EXPECT_EQ(fresh.currentTitleBarTheme(), c.storedTheme);
    }
}

TEST_F(WindowChild, DISABLED_ARefusedThemeKeepsTheLastOne)
{
    window->setNativeTitleBarTheme("light");
    // Forgets the calls of the accepted theme, so the empty list below speaks for the refused one
    // alone.
    attributes.calls.clear();
    window->setNativeTitleBarTheme("Dark");
    EXPECT_TRUE(attributes.calls.empty());
    EXPECT_EQ(window->currentTitleBarTheme(), "light");
}

TEST_F(WindowChild, DISABLED_TheVersionIsAskedOnce)
{
    window->setNativeTitleBarTheme("dark");
    window->setNativeTitleBarTheme("light");
    // Two themes, one question: the answer is kept after the first. This is why tests that change
    // the version have to install the layer again.
    EXPECT_EQ(version.queries, 1);
}

TEST_F(WindowChild, DISABLED_AFailedAttributeIsReportedAndTheRestGoOn)
{
    // Negative results are failures. The first and the second attribute fail here, and the full
    // list is still expected.
    attributes.results = {{TitleBarAttribute::UseImmersiveDarkMode, -2147467259},
                          {TitleBarAttribute::CaptionColor, -1}};
    window->setNativeTitleBarTheme("dark");
    EXPECT_EQ(attributes.calls, DarkBar);
}

TEST_F(WindowChild, DISABLED_CustomColoursReplaceTheThemeUntilCleared)
{
    struct Case {
        const char* name;
        const char* themeBefore; // "" for none
        std::optional<OsVersionInfo> osVersion;
        std::function<void(CustomQuickWindow&)> act;
        Calls expected;
    };
    // The two greys lie on either side of the limit: 127 gives the dark mode and 128 the light
    // one.
    const QColor grey127(127, 127, 127);
    const QColor grey128(128, 128, 128);
    const QColor white(Qt::white);
    const OsVersionInfo win11{10, 0, 22000};
    const Case cases[] = {
        {"lightness 127 is dark",
         "",
         win11,
         [&](CustomQuickWindow& w) { w.setNativeTitleBarCustomColors(grey127, white); },
         {"20=1", "35=7F7F7F", "36=FFFFFF", "34=7F7F7F"}},
        {"lightness 128 is light",
         "",
         win11,
         [&](CustomQuickWindow& w) { w.setNativeTitleBarCustomColors(grey128, QColor(Qt::black)); },
         {"20=0", "35=808080", "36=0", "34=808080"}},
        {"colour order is red, green, blue from the low byte",
         "",
         win11,
         [&](CustomQuickWindow& w) { w.setNativeTitleBarCustomColors(QColor(0x11, 0x22, 0x33), white); },
         {"20=1", "35=332211", "36=FFFFFF", "34=332211"}},
        {"a theme keeps the custom colours",
         "",
         win11,
         [&](CustomQuickWindow& w) {
             // The later theme changes the mode only: the second group starts with 20=0 but
             // repeats 7F7F7F and FFFFFF instead of the light colours.
             w.setNativeTitleBarCustomColors(grey127, white);
             w.setNativeTitleBarTheme("light");
         },
         {"20=1", "35=7F7F7F", "36=FFFFFF", "34=7F7F7F", "20=0", "35=7F7F7F", "36=FFFFFF", "34=7F7F7F"}},
        {"an invalid colour is refused",
         "",
         win11,
         [&](CustomQuickWindow& w) { w.setNativeTitleBarCustomColors(QColor(), white); },
         {}},
        {"refused before build 22000",
         "dark",
         OsVersionInfo{10, 0, 19045},
         [&](CustomQuickWindow& w) {
             // On build 19045 the colours are refused and do not become active, so clearing them
             // has nothing to undo and makes no call either.
             w.setNativeTitleBarCustomColors(grey127, white);
             w.clearNativeTitleBarCustomColors();
         },
         {}},
        {"clearing with none active does nothing",
         "dark",
         win11,
         [&](CustomQuickWindow& w) { w.clearNativeTitleBarCustomColors(); },
         {}},
        {"cleared before any theme: caption and text to the defaults, border kept",
         "",
         win11,
         [&](CustomQuickWindow& w) {
             // FFFFFFFF is the value that asks the system for its default colour. With no theme
             // chosen, nothing follows it.
             w.setNativeTitleBarCustomColors(grey127, white);
             w.clearNativeTitleBarCustomColors();
         },
         {"20=1", "35=7F7F7F", "36=FFFFFF", "34=7F7F7F", "35=FFFFFFFF", "36=FFFFFFFF"}},
        {"cleared after a theme: the theme's colours back", "light", win11,
         [&](CustomQuickWindow& w) {
             // The same reset comes first here, and then the whole light bar is applied again,
             // border included.
             w.setNativeTitleBarCustomColors(grey127, white);
             w.clearNativeTitleBarCustomColors();
         },
         Join({"20=1", "35=7F7F7F", "36=FFFFFF", "34=7F7F7F", "35=FFFFFFFF", "36=FFFFFFFF"}, LightBar)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        version.version = c.osVersion;
        OsVersion::Install(&version);
        CustomQuickWindow fresh;
        // Tests the first character, so the empty string means that no theme is set beforehand.
        if (*c.themeBefore)
            fresh.setNativeTitleBarTheme(c.themeBefore);
        // Leaves out the calls of the theme set beforehand; the expected lists cover the act
        // alone.
        attributes.calls.clear();
        c.act(fresh);
        EXPECT_EQ(attributes.calls, c.expected);
    }
}

TEST_F(WindowChild, DISABLED_OnlyThemeMessagesCount)
{
    const QString immersive = "ImmersiveColorSet";
    const QString element = "WindowsThemeElement";
    const QString otherCase = "immersivecolorset";
    const QString policy = "Policy";
    struct Case {
        quint32 message;
        // Null when the message names no area; a setting change without one counts as a theme
        // message.
        const QString* area;
        bool counts;
    };
    const Case cases[] = {
        {CustomQuickWindow::WmSysColorChange, nullptr, true},
        {CustomQuickWindow::WmThemeChanged, nullptr, true},
        {CustomQuickWindow::WmDwmColorizationColorChanged, nullptr, true},
        {CustomQuickWindow::WmSettingChange, nullptr, true},
        {CustomQuickWindow::WmSettingChange, &immersive, true},
        {CustomQuickWindow::WmSettingChange, &element, true},
        {CustomQuickWindow::WmSettingChange, &otherCase, false},
        {CustomQuickWindow::WmSettingChange, &policy, false},
        {0x0005, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CustomQuickWindow::IsThemeMessage(c.message, c.area), c.counts)
            << std::hex << c.message << " " << (c.area ? c.area->toStdString() : "(null)");

    // A setting change of another area schedules nothing.
    window->setNativeTitleBarTheme("dark");
    // The theme above matters: without one no message schedules a refresh, and this check would
    // pass for the wrong reason.
    window->handleThemeMessage(CustomQuickWindow::WmSettingChange, &policy);
    EXPECT_FALSE(window->isThemeRefreshPending());
}

TEST_F(WindowChild, DISABLED_ThemeMessagesMakeOneBurstOfFour)
{
    // None before a theme.
    window->handleThemeMessage(CustomQuickWindow::WmThemeChanged);
    // With no theme chosen there is nothing to apply again.
    EXPECT_FALSE(window->isThemeRefreshPending());

    window->setNativeTitleBarTheme("dark");
    attributes.calls.clear();
    // The three messages arrive while one burst is pending and join it. Expected are 4 refreshes
    // of 4 calls, 16 in all, and not 48.
    window->handleThemeMessage(CustomQuickWindow::WmThemeChanged);
    window->handleThemeMessage(CustomQuickWindow::WmSysColorChange);
    window->handleThemeMessage(CustomQuickWindow::WmSettingChange);
    EXPECT_TRUE(window->isThemeRefreshPending());
    ASSERT_TRUE(WaitQt([&] { return !window->isThemeRefreshPending(); }));
    EXPECT_EQ(attributes.calls, Join(Join(DarkBar, DarkBar), Join(DarkBar, DarkBar)));

    // After the last call a message starts a new burst; the platform's theme-change event is one.
    attributes.calls.clear();
    QEvent themeChange(QEvent::ThemeChange);
    // sendEvent delivers at once, so the pending state can be checked on the next line without
    // running the loop.
    QCoreApplication::sendEvent(window.get(), &themeChange);
    EXPECT_TRUE(window->isThemeRefreshPending());
    ASSERT_TRUE(WaitQt([&] { return !window->isThemeRefreshPending(); }));
    EXPECT_EQ(attributes.calls.size(), 4 * DarkBar.size());
}

TEST_F(WindowChild, DISABLED_TheSystemThemeIsReportedOnlyOnChange)
{
    std::vector<bool> changes;
    QObject::connect(window.get(), &CustomQuickWindow::systemThemeChanged,
                     [&](bool isDark) { changes.push_back(isDark); });
    theme.value = 0;
    EXPECT_TRUE(window->getSystemIsDark());
    // Takes the present state, dark, as its starting point: the first two ticks report nothing.
    window->startSystemThemeMonitoring();
    EXPECT_TRUE(window->isThemeMonitoring());
    // Calls the check by name and directly, so the test need not wait for the monitoring timer.
    auto tick = [&] { QMetaObject::invokeMethod(window.get(), "checkSystemTheme"); };
    tick();
    tick();
    EXPECT_TRUE(changes.empty());
    theme.value = 1;
    EXPECT_FALSE(window->getSystemIsDark());
    tick();
    tick();
    // Two ticks after the change give one report, since the second finds the state already known.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes.at(0));
    theme.value = std::nullopt; // no value: dark
    tick();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes.at(1));
    // Monitoring leaves the title bar alone.
    EXPECT_TRUE(attributes.calls.empty());
    window->stopSystemThemeMonitoring();
    EXPECT_FALSE(window->isThemeMonitoring());
}

TEST_F(WindowChild, DISABLED_TheLayoutNudgePutsTheGeometryBack)
{
    window->setGeometry(100, 100, 640, 480);
    window->show();
    ASSERT_TRUE(WaitQt([&] { return window->isExposed(); }));
    std::vector<int> widths;
    // Connected once the window is exposed, so the width changes of showing it are not counted.
    QObject::connect(window.get(), &QWindow::widthChanged, [&](int width) { widths.push_back(width); });
    window->triggerWebViewLayoutRefresh();
    ASSERT_TRUE(WaitQt([&] { return widths.size() >= 2; }));
    // One pixel wider and back again: a real size change that leaves the window as it was.
    EXPECT_EQ(widths, (std::vector<int>{641, 640}));
    EXPECT_EQ(window->geometry(), QRect(100, 100, 640, 480));
}

// ---- placement ----

TEST_F(WindowChild, DISABLED_TheStoredPlacementComesBackOnItsMonitor)
{
    struct Case {
        const char* name;
        std::function<void(WindowChild&)> arrange;
        Calls expected;
    };
    const QRect onFirst(100, 100, 800, 600);
    const QRect onSecond(2000, 100, 800, 600);
    // Expected calls read "set <show command> <x,y> <width>x<height>" and "show <command>", where
    // 1 is normal, 2 minimised, 3 maximised and 9 restore. Re-centring uses the work area: on the
    // second monitor x = 1920 + (1280 - 800) / 2 = 2160 and y = (984 - 600) / 2 = 192; on the
    // first 560 and 220. A maximised window is first placed normally, so that it maximises on the
    // right monitor and keeps its normal rectangle.
    const Case cases[] = {
        {"first run", [](WindowChild&) {}, {"show 9"}},
        {"a record of the wrong size",
         [](WindowChild&) { QSettings().setValue(CustomQuickWindow::PlacementKey, QByteArray(43, '\1')); },
         {"show 9"}},
        {"a record with coordinates beyond every screen",
         [](WindowChild&) {
             // The width from INT_MIN to INT_MAX does not fit an int, so it must not be computed
             // as one. The path is a known one, so only the coordinates can be the reason for the
             // refusal.
             WindowPlacementRecord record;
             record.left = INT_MIN;
             record.right = INT_MAX;
             record.top = 0;
             record.bottom = 600;
             QSettings().setValue(CustomQuickWindow::PlacementKey, record.ToBytes());
             QSettings().setValue(CustomQuickWindow::PhysicalPathKey, "PATH-A");
         },
         {"show 9"}},
        {"a record with an unknown show command", [&](WindowChild&) { Store(7, onFirst, "PATH-A"); }, {"show 9"}},
        {"normal on its monitor", [&](WindowChild&) { Store(1, onFirst, "PATH-A"); }, {"set 1 100,100 800x600"}},
        {"20 pixels left of the desktop is on screen",
         [&](WindowChild&) { Store(1, QRect(-20, 100, 800, 600), "PATH-A"); },
         {"set 1 -20,100 800x600"}},
        {"21 pixels left is re-centred on the stored monitor",
         [&](WindowChild&) { Store(1, QRect(-21, 100, 800, 600), "PATH-B"); },
         {"set 1 2160,192 800x600"}},
        {"21 pixels left with the monitor gone: the nearest one",
         [&](WindowChild&) { Store(1, QRect(-21, 100, 800, 600), "PATH-GONE"); },
         {"set 1 560,220 800x600"}},
        {"an empty path re-centres on the nearest monitor",
         [&](WindowChild&) { Store(1, onSecond, ""); },
         {"set 1 2160,192 800x600"}},
        {"maximised on the secondary after the monitor order changed",
         [&](WindowChild& t) {
             // The secondary is now enumerated first and has the first GDI name.
             t.SetMonitors({Second(7, "\\\\.\\DISPLAY1"), First(8, "\\\\.\\DISPLAY2")});
             // Only the physical path still leads to the right monitor, as handle, name and order
             // have all changed. The rectangle lies on it and is kept as stored.
             Store(3, onSecond, "PATH-B");
         },
         {"set 1 2000,100 800x600", "show 3"}},
        {"maximised with the normal rectangle on another monitor",
         [&](WindowChild&) { Store(3, onFirst, "PATH-B"); },
         {"set 1 2160,192 800x600", "show 3"}},
        {"the stored monitor gone: maximised on the nearest",
         [&](WindowChild&) { Store(3, onSecond, "PATH-GONE"); },
         {"set 1 2160,192 800x600", "show 3"}},
        {"a minimised placement is applied unchanged",
         [&](WindowChild&) { Store(2, onFirst, "PATH-A"); },
         {"set 2 100,100 800x600"}},
        {"a failed placement falls back to a plain restore",
         [&](WindowChild& t) {
             // The record says maximised, yet after the failure the expected command is 9 and not
             // 3.
             t.placement.setSucceeds = false;
             Store(3, onFirst, "PATH-A");
         },
         {"set 1 100,100 800x600", "show 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings, monitors and the result of placing are put back for each case, because the
        // arrangements change them.
        QSettings().clear();
        SetMonitors({First(), Second()});
        placement.setSucceeds = true;
        placement.calls.clear();
        c.arrange(*this);
        // Built after the arrangement and new for each case, since one window restores only once.
        CustomQuickWindow fresh;
        EXPECT_TRUE(fresh.isRestorePending());
        fresh.restoreWindowAfterSplash();
        EXPECT_EQ(placement.calls, c.expected);
        EXPECT_FALSE(fresh.isRestorePending());
    }
}

TEST_F(WindowChild, DISABLED_TheRestoreRunsOnce)
{
    Store(1, QRect(100, 100, 800, 600), "PATH-A");
    window->restoreWindowAfterSplash();
    window->restoreWindowAfterSplash();
    // One call for two requests: the second finds nothing pending and does not move the window
    // again.
    EXPECT_EQ(placement.calls, Calls{"set 1 100,100 800x600"});
}

TEST_F(WindowChild, DISABLED_StateChangesAndClosingRewriteThePlacement)
{
    window->setGeometry(100, 100, 640, 480);
    window->show();
    ASSERT_TRUE(WaitQt([&] { return window->isExposed(); }));
    monitors.windowMonitor = 2;
    // The scripted layer answers with this record when the window asks for its placement, so it
    // has to be set before the state change that triggers the save.
    placement.current.showCmd = ShowCommand::Minimized;
    placement.current.SetNormalRect(QRect(2000, 50, 640, 480));
    window->showMinimized();
    ASSERT_TRUE(WaitQt([&] { return Stored() && Stored()->showCmd == ShowCommand::Minimized; }));
    EXPECT_EQ(Stored()->NormalRect(), QRect(2000, 50, 640, 480));
    // The path comes from the monitor the window is on, handle 2, and not from the rectangle.
    EXPECT_EQ(QSettings().value(CustomQuickWindow::PhysicalPathKey).toString(), "PATH-B");

    placement.current.showCmd = ShowCommand::Normal;
    window->showNormal();
    ASSERT_TRUE(WaitQt([&] { return Stored()->showCmd == ShowCommand::Normal; }));

    // A monitor whose path is unknown stores an empty path; closing saves too.
    monitors.paths.erase("\\\\.\\DISPLAY2");
    placement.current.showCmd = ShowCommand::Maximized;
    window->close();
    // Checked without waiting: the save has to be done by the time close returns.
    EXPECT_EQ(Stored()->showCmd, ShowCommand::Maximized);
    // A missing key also reads as an empty string, so its presence is checked apart from its
    // value.
    EXPECT_TRUE(QSettings().contains(CustomQuickWindow::PhysicalPathKey));
    EXPECT_EQ(QSettings().value(CustomQuickWindow::PhysicalPathKey).toString(), "");
}

TEST_F(WindowChild, DISABLED_ScreenMovesRemaximiseOrNudge)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    window->setScreen(screens.at(0));
    window->setGeometry(100, 100, 640, 480);
    window->show();
    ASSERT_TRUE(WaitQt([&] { return window->isExposed(); }));

    // Every state change and every width, in order.
    std::vector<std::string> seen;
    // Both signals write to one list, which keeps their order relative to each other.
    QObject::connect(window.get(), &QWindow::windowStateChanged,
                     [&](Qt::WindowState state) { seen.push_back("state " + std::to_string(int(state))); });
    QObject::connect(window.get(), &QWindow::widthChanged,
                     [&](int width) { seen.push_back("width " + std::to_string(width)); });

    // A normal window only has its web view nudged.
    emit window->screenChanged(screens.at(1));
    // The signal was emitted by hand, so the window has not moved; what follows comes from its
    // handler alone.
    ASSERT_TRUE(WaitQt([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"width 641", "width 640"}));

    // A maximised one is maximised again (the nudge of a maximised window changes no size here).
    window->showMaximized();
    ASSERT_TRUE(WaitQt([&] { return window->isMaximizedOrFullScreen(); }));
    // Lets events left over from maximising arrive before the list is emptied, so they are not
    // taken for a reaction to the screen change.
    QCoreApplication::processEvents();
    seen.clear();
    emit window->screenChanged(screens.at(0));
    auto text = [&] {
        std::string all;
        for (const std::string& entry : seen)
            all += entry + "; ";
        return all;
    };
    // State 2 is maximised and 0 is normal: the window has to leave the maximised state first, as
    // asking for a state it already has would change nothing.
    ASSERT_TRUE(WaitQt([&] { return !seen.empty() && seen.back() == "state 2"; })) << text();
    EXPECT_EQ(seen.front(), "state 0") << text();
    EXPECT_TRUE(window->windowStates() & Qt::WindowMaximized);
}

TEST_F(WindowChild, DISABLED_TheSplashIsCentredOnTheSavedMonitor)
{
    struct Case {
        const char* name;
        std::function<void(WindowChild&)> arrange;
        Calls expected;
        // Null when the stored path matches no monitor, even where the splash itself falls back to
        // the primary.
        QRect savedWorkArea;
    };
    const QRect onFirst(100, 100, 800, 600);
    // The expected positions fit a splash of 400 x 300. On the whole first monitor that is (1920 -
    // 400) / 2 = 760 and (1080 - 300) / 2 = 390; in its work area y is (1040 - 300) / 2 = 370. On
    // the second, 1920 + 440 = 2360 and (984 - 300) / 2 = 342. The rectangle always lies on the
    // first monitor, so the path alone decides.
    const Case cases[] = {
        {"after a maximised run: the whole monitor",
         [&](WindowChild&) { Store(3, onFirst, "PATH-A"); },
         {"pos 760,390"},
         QRect(0, 0, 1920, 1040)},
        {"after a normal run: the work area",
         [&](WindowChild&) { Store(1, onFirst, "PATH-B"); },
         {"pos 2360,342"},
         QRect(1920, 0, 1280, 984)},
        {"the monitor gone: the primary's work area",
         [&](WindowChild&) { Store(1, onFirst, "PATH-GONE"); },
         {"pos 760,370"},
         QRect()},
        {"first run: the primary's work area", [](WindowChild&) {}, {"pos 760,370"}, QRect()},
        {"no monitor at all: left where it is",
         [&](WindowChild& t) {
             // Both ways fail here, the stored monitor and the primary, so no position call may be
             // made.
             t.monitors.primaryFound = false;
             Store(1, onFirst, "PATH-GONE");
         },
         {},
         QRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        monitors.primaryFound = true;
        placement.calls.clear();
        c.arrange(*this);
        // One window serves all cases, so the stored placement has to be read at each call and not
        // remembered.
        window->positionSplashOnSavedMonitor();
        EXPECT_EQ(placement.calls, c.expected);
        EXPECT_EQ(window->getSavedMonitorWorkArea(), c.savedWorkArea);
    }
}

// ---- registration ----

class RegisteringApplication : public WindowsApplication {
public:
    using WindowsApplication::registerQmlTypes;
    using WindowsApplication::WindowsApplication;
};

TEST_F(WindowChild, DISABLED_TheShellDocumentMakesTheWindow)
{
    AppTest::CommandLine line;
    RegisteringApplication application(line.Count(), line.Words());
    // Has to come before the component is given its data, or the import in the document would not
    // be known.
    application.registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The two properties read the enumeration through the type's name, which shows that QML sees
    // the values as well as the type.
    component.setData("import CustomQuickWindow 2.12\n"
                      "CustomQuickWindow { property int maximized: CustomQuickWindow.Maximized;"
                      " property int windowed: CustomQuickWindow.Windowed }",
                      QUrl("qrc:/qml/registration.qml"));
    // Declared after the engine, so the object is destroyed before the engine it belongs to.
    std::unique_ptr<QObject> created(component.create());
    ASSERT_NE(created, nullptr) << component.errorString().toStdString();
    auto* made = qobject_cast<CustomQuickWindow*>(created.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->property("maximized").toInt(), int(QWindow::Maximized));
    EXPECT_EQ(made->property("windowed").toInt(), int(QWindow::Windowed));
}

// ---- the real window under a window manager ----

// The window placement layer over a real window: first run, maximise, close; then a new process
// restores it.
class RealWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!InWindowChild())
            GTEST_SKIP() << "run by its parent test under Xvfb";
        EnsureWindowApp();
        // The offscreen platform has no window manager that could maximise a window.
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the X11 platform";
    }
};

// Shared by both processes: the first run stores it and the second has to come back to it.
const QRect NormalGeometry(150, 120, 640, 480);

TEST_F(RealWindow, DISABLED_FirstRunMaximisedThenClosed)
{
    QSettings().clear();
    CustomQuickWindow window;
    window.setGeometry(NormalGeometry);
    window.show();
    ASSERT_TRUE(WaitQt([&] { return window.isExposed(); }));
    window.restoreWindowAfterSplash(); // first run: shown as it is
    ASSERT_TRUE(WaitQt([&] { return window.geometry() == NormalGeometry; })) << RectText(window.geometry());
    window.showMaximized();
    ASSERT_TRUE(WaitQt([&] { return window.windowStates() & Qt::WindowMaximized; }));
    // The state can change before the window manager has resized the window, so both are awaited
    // before closing.
    ASSERT_TRUE(WaitQt([&] { return window.geometry() != NormalGeometry; })) << RectText(window.geometry());
    window.close();
    const auto stored =
        WindowPlacementRecord::FromBytes(QSettings().value(CustomQuickWindow::PlacementKey).toByteArray());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->showCmd, ShowCommand::Maximized);
    // The rectangle from before maximising, not the size of the screen.
    EXPECT_EQ(stored->NormalRect(), NormalGeometry);
    EXPECT_FALSE(QSettings().value(CustomQuickWindow::PhysicalPathKey).toString().isEmpty());
    // The parent looks for this text, because leaving through _Exit skips gtest's summary. A
    // failed assertion returns earlier, and the text is then missing.
    std::printf("first run done\n");
    // _Exit does not flush the standard streams, so without this the text could be lost.
    std::fflush(stdout);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0); // Qt's statics do not survive exit handlers on X
}

TEST_F(RealWindow, DISABLED_SecondRunComesBackMaximised)
{
    CustomQuickWindow window;
    // Deliberately unlike NormalGeometry, so that a match at the end can only come from the stored
    // placement.
    window.setGeometry(0, 0, 300, 200);
    window.show();
    ASSERT_TRUE(WaitQt([&] { return window.isExposed(); }));
    window.restoreWindowAfterSplash();
    ASSERT_TRUE(WaitQt([&] { return window.windowStates() & Qt::WindowMaximized; }));
    ASSERT_TRUE(WaitQt([&] { return window.width() > NormalGeometry.width(); }));
    // Leaving the maximised state shows whether the normal rectangle was restored along with it.
    window.showNormal();
    ASSERT_TRUE(WaitQt([&] { return window.geometry() == NormalGeometry; })) << RectText(window.geometry());
    std::printf("second run done\n");
    std::fflush(stdout);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

} // namespace

// ---- parents ----

class CustomQuickWindowTest : public TestSupport::TempFolderTest {};

TEST_F(CustomQuickWindowTest, TitleBarFollowsThemeAndColours)
{
    // The patterns go by the start of the test names. A new child test whose name begins
    // differently is not run until its pattern is added here or in a test below.
    ExpectChildrenPass("WindowChild.DISABLED_Theme*:WindowChild.DISABLED_ARefused*:WindowChild.DISABLED_TheVersion*:"
                       "WindowChild.DISABLED_AFailed*:WindowChild.DISABLED_Custom*:WindowChild.DISABLED_Only*:"
                       "WindowChild.DISABLED_TheSystem*:WindowChild.DISABLED_TheLayout*",
                       folder);
}

TEST_F(CustomQuickWindowTest, PlacementFollowsTheMonitor)
{
    ExpectChildrenPass("WindowChild.DISABLED_TheStored*:WindowChild.DISABLED_TheRestore*:"
                       "WindowChild.DISABLED_StateChanges*:WindowChild.DISABLED_ScreenMoves*:"
                       "WindowChild.DISABLED_TheSplash*",
                       folder);
}

TEST_F(CustomQuickWindowTest, TheTypeIsRegisteredForTheShell)
{
    ExpectChildrenPass("WindowChild.DISABLED_TheShellDocument*", folder);
}

TEST_F(CustomQuickWindowTest, TheRealWindowComesBackMaximisedAfterARestart)
{
    // Completed below with a shell that starts the window manager, asks up to 100 times, a tenth
    // of a second apart, whether it has taken the screen, and then becomes the test through exec.
    // The last "sh" fills $0, so that "$@" is exactly the test's command line.
    std::vector<std::string> prefix = TestSupport::VirtualDisplayPrefix();
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (prefix.empty() || openbox.isEmpty())
        GTEST_SKIP() << "needs xvfb-run, flock and openbox (Debian packages xvfb, util-linux, openbox)";
    // The window manager first, then the test once it has taken the screen.
    prefix.insert(
        prefix.end(),
        {"sh", "-c",
         "openbox --sm-disable >/dev/null 2>&1 & for i in $(seq 100); do "
         "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done; exec \"$@\"",
         "sh"});
    const std::vector<std::string> environment = {"QT_QPA_PLATFORM=xcb"};
    int exitCode = -1;
    std::string output =
        RunWindowChildren("RealWindow.DISABLED_FirstRunMaximisedThenClosed", folder, environment, prefix, &exitCode);
    // A failure before the first test has even started points to the display and not to the
    // window, so it skips.
    if (exitCode != 0 && output.find("[ RUN      ]") == std::string::npos)
        GTEST_SKIP() << "no virtual display could be made: " << output;
    // Fatal, since the second run has nothing to restore when the first did not finish.
    ASSERT_EQ(exitCode, 0) << output;
    ASSERT_NE(output.find("first run done"), std::string::npos) << output;

    // The same folder means the same settings, so to the window this new process is a restart.
    output =
        RunWindowChildren("RealWindow.DISABLED_SecondRunComesBackMaximised", folder, environment, prefix, &exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("second run done"), std::string::npos) << output;
}
