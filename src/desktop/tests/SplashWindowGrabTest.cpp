// The program's splash window drawn on a virtual display (Xvfb) with the real screen information
// and start signal: grabbed in light and dark, its background and its half-full progress bar read
// from the pixels.

#include "apptest.h"
#include "customwindowtest.h"

#include "app/ScreenInfo/screeninfo.h"
#include "utils/loadangularview.h"

#include "testsupport/virtualdisplay.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace WindowTest;
namespace fs = std::filesystem;

namespace {

// Marks the child process started under the virtual display; without it the drawing test skips
// itself.
constexpr const char* GrabChildVariable = "MALVENT_SPLASH_GRAB_CHILD";

// Compares channel by channel and ignores alpha. With the default tolerance, #E8E8E8 (232 each)
// accepts 229 to 235 in red, green and blue, which leaves room for rounding while drawing.
bool Near(QRgb pixel, QColor expected, int tolerance = 3)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

std::string PixelText(QRgb pixel)
{
    return QColor(pixel).name().toStdString();
}

class SplashGrabChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(GrabChildVariable))
            GTEST_SKIP() << "run by its parent test under Xvfb";
        EnsureChildGuiApp("Tavrin Splash Test", "Malvent Splash Test");
        // Asked only after the application exists, because the platform name is empty before that.
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the X11 platform";
    }
};

TEST_F(SplashGrabChild, DISABLED_TheThemeAndTheHalfBarShowInThePixels)
{
    struct Case {
        const char* theme;
        QColor background;
        QColor track;
        QColor bar;
    };
    const Case cases[] = {
        {"light", QColor("#E8E8E8"), QColor("#B5BABE"), QColor("#548737")},
        {"dark", QColor("#0C1117"), QColor("#313B46"), QColor("#73BF43")},
    };
    // Declared outside the loop so that it outlives each engine whose document refers to it.
    LoadAngularView startSignal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        // A new engine for each theme, so no state passes from light to dark. The window is
        // declared after it and is therefore destroyed first.
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("screenInfo", ScreenInfo::instance());
        engine.rootContext()->setContextProperty("loadAngularView", &startSignal);
        engine.rootContext()->setContextProperty("currentVersion", QStringLiteral("1.10.0.62"));
        engine.rootContext()->setContextProperty("BUILD_VARIANT_STR", QString());
        QQmlComponent component(&engine, QUrl("qrc:/qml/SplashWindow.qml"));
        // The theme is given before creation completes, so the window does not start in another
        // theme and change afterwards.
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{"currentTheme", QString::fromLatin1(c.theme)}, {"systemIsDark", QString(c.theme) == "dark"}}));
        ASSERT_NE(made, nullptr) << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        ASSERT_NE(window, nullptr);
        // Exposure arrives as an event from the window system, so the event loop has to run before
        // the window can be drawn.
        ASSERT_TRUE(WaitQt([&] { return window->isExposed(); }));

        // Two milestones of three and no page: the bar's target is 50.
        window->setProperty("windowReady", true);
        window->setProperty("settingsReady", true);
        // Found by objectName, so these two names in the QML document are part of what the test
        // relies on.
        auto* track = window->findChild<QQuickItem*>("progressBarTrack");
        auto* bar = window->findChild<QQuickItem*>("progressBar");
        ASSERT_NE(track, nullptr);
        ASSERT_NE(bar, nullptr);
        // Waits for the width itself and not for a fixed time, so the grab does not catch the bar
        // on its way to the half.
        ASSERT_TRUE(WaitQt([&] { return std::abs(bar->width() - track->width() / 2) < 0.01; }))
            << bar->width() << " of " << track->width();

        QImage image;
        ASSERT_TRUE(WaitQt([&] {
            image = window->grabWindow();
            return !image.isNull();
        }));
        image = image.convertToFormat(QImage::Format_RGB32);
        // Image pixels per window unit: a window 640 wide grabbed as 1280 pixels gives 2.
        // Positions taken from items need this factor before they can be used in the image.
        const qreal ratio = image.width() / qreal(window->width());

        // Corners of the card away from the wordmark, the bar and the two bottom rows.
        const QPointF background[] = {{0.1, 0.2}, {0.9, 0.2}, {0.5, 0.1}, {0.2, 0.5}, {0.8, 0.5}};
        for (const QPointF& at : background) {
            // The points are fractions of the image, so they hold at each splash size: in a 640 x
            // 360 image, {0.9, 0.2} is pixel 576, 72.
            const QPoint pixel(int(at.x() * image.width()), int(at.y() * image.height()));
            EXPECT_TRUE(Near(image.pixel(pixel), c.background))
                << "at " << pixel.x() << "," << pixel.y() << ": " << PixelText(image.pixel(pixel));
        }

        // Along the track's middle row: the filled part is the bar's colour, the rest the track's.
        const QPointF origin = track->mapToScene(QPointF(0, track->height() / 2));
        const int row = int(origin.y() * ratio);
        // Rounded, because plain truncation could start one pixel early when the product falls
        // just below a whole number.
        const int left = int(std::lround(origin.x() * ratio));
        const int trackPixels = int(std::lround(track->width() * ratio));
        int filled = 0;
        for (int x = left; x < left + trackPixels; ++x) {
            const QRgb pixel = image.pixel(x, row);
            // Each pixel counts for the colour it is nearer to in green and red, so a blended
            // pixel at the bar's end still falls on one side. In the light theme a pure track
            // pixel is 51 + 97 = 148 away from the bar and 0 from the track.
            const int toBar = std::abs(qGreen(pixel) - c.bar.green()) + std::abs(qRed(pixel) - c.bar.red());
            const int toTrack = std::abs(qGreen(pixel) - c.track.green()) + std::abs(qRed(pixel) - c.track.red());
            if (toBar < toTrack)
                ++filled;
        }
        // One pixel of room for the blended end and for odd widths: a track of 261 pixels has its
        // half at 130.5, so 130 and 131 both pass.
        EXPECT_NEAR(filled, trackPixels / 2.0, 1.0) << "track of " << trackPixels << " pixels";
        // The count only says which colour is nearer. These two samples, in the middle of each
        // half, check the colours themselves.
        EXPECT_TRUE(Near(image.pixel(left + trackPixels / 4, row), c.bar))
            << PixelText(image.pixel(left + trackPixels / 4, row));
        EXPECT_TRUE(Near(image.pixel(left + trackPixels * 3 / 4, row), c.track))
            << PixelText(image.pixel(left + trackPixels * 3 / 4, row));
    }
}

} // namespace

class SplashWindowGrabTest : public TestSupport::TempFolderTest {};

TEST_F(SplashWindowGrabTest, LightAndDarkOnAVirtualDisplay)
{
    // The command words to put before the program so that it runs inside a virtual display; they
    // are empty when the tools for it are not there.
    const std::vector<std::string> prefix = TestSupport::VirtualDisplayPrefix();
    if (prefix.empty())
        GTEST_SKIP() << "needs xvfb-run and flock (Debian packages xvfb, util-linux)";
    fs::create_directories(folder / "config");
    const fs::path output = folder / "child-output.txt";
    // The child draws in software, so no graphics hardware is needed, and gets a configuration
    // folder of its own, so the user's settings neither influence the result nor change.
    const pid_t child =
        CoreTest::SpawnSelf("SplashGrabChild.DISABLED_*",
                            {std::string(GrabChildVariable) + "=1", "QT_QPA_PLATFORM=xcb", "LIBGL_ALWAYS_SOFTWARE=1",
                             "QML_DISABLE_DISK_CACHE=1", "XDG_CONFIG_HOME=" + (folder / "config").string()},
                            output.string(), prefix);
    ASSERT_GT(child, 0);
    const int exitCode = CoreTest::WaitExit(child, std::chrono::minutes(2));
    const std::string text = TestSupport::ReadFile(output);
    // A failure without a single started test means that the program did not get as far as the
    // test, so it is put down to the display and skipped. Once a test has started, a bad exit code
    // counts as a failure.
    if (exitCode != 0 && text.find("[ RUN      ]") == std::string::npos)
        GTEST_SKIP() << "no virtual display could be made: " << text;
    EXPECT_EQ(exitCode, 0) << text;
    // The child can also skip itself, for instance on another platform than xcb, and would still
    // exit with 0; only this line proves that the pixels were checked.
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}
