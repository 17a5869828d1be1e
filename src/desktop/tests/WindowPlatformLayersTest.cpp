// The custom window's platform layers as this desktop has them: the stored placement record's
// byte layout, the version setting, the monitors over two offscreen screens, the title bar
// recorder and the placement calls over a real (offscreen) window. In a child process, which
// shows the two screens.

#include "apptest.h"
#include "customwindowtest.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <cstdio>

using namespace WindowTest;
namespace fs = std::filesystem;

namespace {

// Tests the platform layers in a child process, because they need a GUI application with two
// offscreen screens and settings of their own. The parent test at the end starts this same program
// again with the variable below set, a filter for the LayerChild tests and a temporary
// configuration folder. It then judges the child by its exit code and its printed result. The
// child tests share one application and one settings store, so each has to leave both usable for
// the next.
constexpr const char* LayerChildVariable = "MALVENT_WINDOW_LAYER_CHILD";

class LayerChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the parent's variable the body is skipped, so running the disabled tests by hand
        // touches neither the screens nor the user's settings.
        if (qEnvironmentVariableIsEmpty(LayerChildVariable))
            GTEST_SKIP() << "run by its parent test in a process of its own";
        EnsureChildGuiApp("Tavrin Layer Test", "Malvent Layer Test");
        // A default QSettings takes its file from the application's names, so this has to follow
        // the application's setup. Clearing it keeps one test's values from the next.
        QSettings().clear();
    }
};

// Reads four bytes as a little-endian number, from the highest byte down: EB FF FF FF gives
// 0xFFFFFFEB, which is quint32(-21). The quint8 cast stops a byte above 0x7F from being
// sign-extended over the others. The caller makes sure that offset + 3 lies inside the array.
quint32 FieldAt(const QByteArray& bytes, int offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | quint8(bytes.at(offset + i));
    return value;
}

TEST_F(LayerChild, DISABLED_ThePlacementRecordIsFortyFourLittleEndianBytes)
{
    WindowPlacementRecord record;
    record.flags = 2;
    record.showCmd = ShowCommand::Maximized;
    record.minPosition = QPoint(-32000, -32000);
    record.SetNormalRect(QRect(-21, 100, 800, 600));
    const QByteArray bytes = record.ToBytes();
    ASSERT_EQ(bytes.size(), 44);
    // The record starts with its own length. The normal rectangle is stored as edges, not as a
    // size, with right and bottom exclusive: -21 + 800 = 779 and 100 + 600 = 700. The -1 pair at
    // 20 and 24 is never set above, so it is the record's default.
    const std::pair<int, quint32> fields[] = {{0, 44},
                                              {4, 2},
                                              {8, 3},
                                              {12, quint32(-32000)},
                                              {16, quint32(-32000)},
                                              {20, quint32(-1)},
                                              {24, quint32(-1)},
                                              {28, quint32(-21)},
                                              {32, 100},
                                              {36, 779},
                                              {40, 700}};
    for (const auto& [offset, value] : fields)
        EXPECT_EQ(FieldAt(bytes, offset), value) << "offset " << offset;
    EXPECT_EQ(quint8(bytes.at(28)), 0xEB); // low byte first

    const auto read = WindowPlacementRecord::FromBytes(bytes);
    ASSERT_TRUE(read);
    // Reading turns the edges back into a size: 779 - (-21) = 800 wide.
    EXPECT_EQ(read->NormalRect(), QRect(-21, 100, 800, 600));
    EXPECT_EQ(read->showCmd, 3u);
    EXPECT_EQ(read->minPosition, QPoint(-32000, -32000));
    for (const int size : {0, 43, 45})
        EXPECT_FALSE(WindowPlacementRecord::FromBytes(QByteArray(size, '\0'))) << size;
}

TEST_F(LayerChild, DISABLED_TheVersionComesFromItsSetting)
{
    struct Case {
        const char* setting; // null: not set
        bool windows11;
    };
    // An unset value counts as Windows 11, but one that is set and lacks a part or isn't numeric
    // does not. "11.0.0" passes despite its build of 0, since the higher major number decides
    // first.
    const Case cases[] = {
        {nullptr, true}, {"10.0.22000", true},   {"10.0.21999", false}, {"11.0.0", true},
        {"10.0", false}, {"ten.0.22000", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(not set)");
        if (c.setting)
            QSettings().setValue(OsVersion::SettingKey, c.setting);
        else
            QSettings().remove(OsVersion::SettingKey);
        OsVersion::Install(nullptr); // forgets the cached answer
        EXPECT_EQ(OsVersion::IsWindows11OrLater(), c.windows11);
    }
    // Removes both the setting and the answer cached from it, so later tests in this process see
    // the default.
    QSettings().remove(OsVersion::SettingKey);
    OsVersion::Install(nullptr);
}

TEST_F(LayerChild, DISABLED_TheMonitorsAreTheScreens)
{
    const ScreenDisplayMonitors monitors;
    const QList<DisplayMonitor> list = monitors.EnumDisplayMonitors();
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).deviceName, "first");
    EXPECT_EQ(list.at(0).monitorRect, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(list.at(0).flags, DisplayMonitors::PrimaryFlag);
    EXPECT_EQ(list.at(1).deviceName, "second");
    EXPECT_EQ(list.at(1).monitorRect, QRect(1920, 0, 1024, 768));
    EXPECT_EQ(list.at(1).flags, 0u);
    // The union of both screens: 1920 + 1024 = 2944 wide, and as high as the taller one.
    EXPECT_EQ(monitors.VirtualDesktop(), QRect(0, 0, 2944, 1080));

    // Offscreen screens name no maker, model or serial: the path is the name.
    EXPECT_EQ(monitors.GetPhysicalDevicePath("SECOND"), std::optional<QString>("second"));
    EXPECT_FALSE(monitors.GetPhysicalDevicePath("third"));

    // The third rectangle spans x 1800 to 2200, with 120 columns on the first screen and 280 on
    // the second, so the larger share wins over the left edge. The last two touch no screen and go
    // to the nearer one.
    const struct {
        QRect rect;
        int expected;
    } nearest[] = {
        {QRect(100, 100, 10, 10), 0},   {QRect(2000, 100, 10, 10), 1},
        {QRect(1800, 0, 400, 300), 1}, // more of it on the second
        {QRect(5000, 100, 10, 10), 1}, // off every screen: the closest
        {QRect(-900, 2000, 10, 10), 0},
    };
    for (const auto& c : nearest)
        EXPECT_EQ(monitors.MonitorFromRect(c.rect), list.at(c.expected).handle) << RectText(c.rect);
    EXPECT_EQ(monitors.MonitorFromPoint(QPoint(0, 0)), list.at(0).handle);
    EXPECT_EQ(monitors.MonitorFromPoint(QPoint(2000, 10)), list.at(1).handle);
    EXPECT_EQ(monitors.MonitorFromPoint(QPoint(-5, -5)), list.at(0).handle); // the primary

    QWindow window;
    // The window is never shown; its geometry alone, starting right of x = 1920, has to be enough
    // to find the monitor.
    window.setGeometry(2000, 100, 300, 200);
    EXPECT_EQ(monitors.MonitorFromWindow(window), list.at(1).handle);
}

TEST_F(LayerChild, DISABLED_TheTitleBarAttributesAreRecorded)
{
    RecordedTitleBarAttributes recorder;
    EXPECT_FALSE(recorder.Value(7, TitleBarAttribute::CaptionColor));
    // Values are kept per window and attribute: the second write replaces the first, and window 8
    // still has none. The 0 returned is the HRESULT for success.
    EXPECT_EQ(recorder.DwmSetWindowAttribute(7, TitleBarAttribute::CaptionColor, 0x202020), 0);
    EXPECT_EQ(recorder.DwmSetWindowAttribute(7, TitleBarAttribute::CaptionColor, 0xF3F3F3), 0);
    EXPECT_EQ(recorder.Value(7, TitleBarAttribute::CaptionColor), std::optional<quint32>(0xF3F3F3));
    EXPECT_FALSE(recorder.Value(8, TitleBarAttribute::CaptionColor));
}

TEST_F(LayerChild, DISABLED_ThePlacementKeepsTheNormalGeometryWhileMaximised)
{
    QtWindowPlacement placement;
    QWindow window;
    // Tracking begins before the window is maximised, since afterwards its own geometry no longer
    // tells the normal rectangle that the record must hold.
    placement.Track(window);
    window.setGeometry(300, 200, 640, 480);
    window.show();
    ASSERT_TRUE(WaitQt([&] { return window.isExposed(); }));
    window.showMaximized();
    // The state change may arrive through the event loop, so the record is read only once the
    // geometry has really moved on.
    ASSERT_TRUE(WaitQt([&] { return window.geometry() != QRect(300, 200, 640, 480); }));

    WindowPlacementRecord record;
    ASSERT_TRUE(placement.GetWindowPlacement(window, record));
    EXPECT_EQ(record.showCmd, 3u);
    EXPECT_EQ(record.NormalRect(), QRect(300, 200, 640, 480));

    // A placement applied while maximised: normal at its rectangle, then the stored state.
    record.showCmd = ShowCommand::Normal;
    record.SetNormalRect(QRect(2000, 50, 500, 400));
    ASSERT_TRUE(placement.SetWindowPlacement(window, record));
    ASSERT_TRUE(WaitQt([&] { return window.geometry() == QRect(2000, 50, 500, 400); })) << RectText(window.geometry());
    EXPECT_FALSE(window.windowStates() & Qt::WindowMaximized);
    // An empty rectangle is refused.
    record.SetNormalRect(QRect(0, 0, 0, 0));
    EXPECT_FALSE(placement.SetWindowPlacement(window, record));

    ASSERT_TRUE(placement.SetWindowPos(window, QPoint(100, 60)));
    ASSERT_TRUE(WaitQt([&] { return window.position() == QPoint(100, 60); }));
    // SetWindowPos moves without resizing. The size is still that of the last accepted placement,
    // so the refused empty rectangle left no trace either.
    EXPECT_EQ(window.size(), QSize(500, 400));
}

class WindowPlatformLayers : public TestSupport::TempFolderTest {};

TEST_F(WindowPlatformLayers, OnTwoScreens)
{
    fs::create_directories(folder / "config");
    const fs::path output = folder / "child-output.txt";
    // The configuration folder keeps the child's settings inside the temporary folder.
    // GTEST_REPEAT runs the whole set twice in one process, so a test that trips over state left
    // by the first round fails.
    const pid_t child =
        CoreTest::SpawnSelf("LayerChild.*",
                            {std::string(LayerChildVariable) + "=1", "XDG_CONFIG_HOME=" + (folder / "config").string(),
                             "GTEST_REPEAT=2", "QT_QPA_PLATFORM=" + AppTest::TwoScreenPlatform(folder)},
                            output.string());
    ASSERT_GT(child, 0);
    const int exitCode = CoreTest::WaitExit(child, std::chrono::minutes(2));
    const std::string text = TestSupport::ReadFile(output);
    EXPECT_EQ(exitCode, 0) << text;
    // An exit code of 0 would also come from skipped tests or a filter that matches nothing, so
    // the count is checked too. It has to change with the number of LayerChild tests.
    EXPECT_NE(text.find("[  PASSED  ] 5 tests"), std::string::npos) << text;
}

} // namespace
