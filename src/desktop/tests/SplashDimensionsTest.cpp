// The splash's sizes, from the program's own ":/qml/Dimensions.qml", against a stand-in screen
// information object. In a child process with an application of its own.

#include "apptest.h"
#include "customwindowtest.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>

#include <memory>

using namespace WindowTest;
namespace fs = std::filesystem;

namespace {

// Set only for the child process that the parent test at the end starts; it tells the two roles of
// this program apart.
constexpr const char* DimensionsChildVariable = "MALVENT_DIMENSIONS_CHILD";

class DimensionsChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Unset and empty count alike, hence the "=1" given by the parent. A skip in SetUp also
        // keeps the test body from running, so the normal test process does not create an
        // application here.
        if (qEnvironmentVariableIsEmpty(DimensionsChildVariable))
            GTEST_SKIP() << "run by its parent test in a process of its own";
        EnsureChildGuiApp();
    }
    // An instance of the document; screen is the stand-in, or null for none set.
    std::unique_ptr<QObject> Make(QQmlEngine& engine, QObject* screen, bool setNull = false)
    {
        // The property must be in place before the document is created, as its bindings read it
        // then. setNull tells two cases apart that both pass a null pointer: a name defined as
        // null and a name not defined at all.
        if (screen || setNull)
            engine.rootContext()->setContextProperty("screenInfo", screen);
        QQmlComponent component(&engine, QUrl("qrc:/qml/Dimensions.qml"));
        // create() hands the object to the caller and returns null on an error. Callers declare
        // the engine before the result, so the object is destroyed before its engine.
        std::unique_ptr<QObject> made(component.create());
        EXPECT_NE(made, nullptr) << component.errorString().toStdString();
        return made;
    }
    // An unknown property reads as 0, and none of the expected values is 0, so a misspelt or
    // removed name fails the comparison.
    static double Get(QObject& dims, const char* name) { return dims.property(name).toDouble(); }
};

TEST_F(DimensionsChild, DISABLED_TheFactorFollowsTheScreen)
{
    struct Case {
        int width;
        int height;
        double scale;
        double splashWidth;
        double splashHeight;
    };
    // The factor goes with the shorter side, so turning 1920 x 1080 upright changes nothing, and
    // 800 gives 0.812641 * 800 / 1080 = 0.601956. The splash is 640 x 360 times the factor: 640 *
    // 0.812641 = 520.09. A side of zero or below gives factor 1.
    const Case cases[] = {
        {1920, 1080, 0.812641, 520.09, 292.55},
        {1080, 1920, 0.812641, 520.09, 292.55},
        {2560, 1440, 1.083521, 693.45, 390.07},
        {1280, 800, 0.601956, 385.25, 216.70},
        {0, 1080, 1.0, 640, 360},
        {1920, -5, 1.0, 640, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        QQmlEngine engine;
        QQmlPropertyMap screen;
        screen.insert("width", c.width);
        screen.insert("height", c.height);
        const auto dims = Make(engine, &screen);
        ASSERT_NE(dims, nullptr);
        EXPECT_NEAR(Get(*dims, "scaleFactor"), c.scale, 1e-6);
        // The tolerance matches the table, whose sizes are rounded to two decimals.
        EXPECT_NEAR(Get(*dims, "splashWidth"), c.splashWidth, 0.005);
        EXPECT_NEAR(Get(*dims, "splashHeight"), c.splashHeight, 0.005);
        // Worked out from the factor rounded to six decimals: that may be off by 0.0000005, times
        // 338.46 about 0.0002, which lies within 0.001.
        EXPECT_NEAR(Get(*dims, "logoWidth"), 338.46 * c.scale, 1e-3);
        EXPECT_NEAR(Get(*dims, "progressBarTrackWidth"), 320 * c.scale, 1e-3);
        // An angle, so it stays the same at each factor.
        EXPECT_DOUBLE_EQ(Get(*dims, "buildBadgeRotation"), -7.5);
    }
}

TEST_F(DimensionsChild, DISABLED_WithoutScreenInformationTheDesignSizesHold)
{
    const struct {
        const char* name;
        double base;
    } sizes[] = {
        {"splashWidth", 640},
        {"splashHeight", 360},
        {"splashCornerRadius", 4.267},
        {"splashBorderWidth", 1.067},
        {"logoHeight", 55},
        {"progressBarContainerTopMargin", 16.5},
        {"progressBarContainerWidth", 640},
        {"progressBarContainerHeight", 20},
        {"progressBarTrackHeight", 4.27},
        {"progressBarRadius", 53.333},
        {"buildInfoFontSize", 10.667},
        {"splashEdgePadding", 24},
        {"orvexLogoWidth", 39.467},
        {"orvexLogoHeight", 37.867},
        {"buildBadgeTopMargin", 20},
        {"buildBadgeWidth", 169},
        {"buildBadgeHeight", 67},
        {"buildBadgeRotation", -7.5},
    };
    // A name that is not defined raises an error when QML reads it plainly, while null does not,
    // so the document has to cope with each in its own way.
    for (const bool setNull : {false, true}) {
        SCOPED_TRACE(setNull ? "null" : "not defined");
        QQmlEngine engine;
        const auto dims = Make(engine, nullptr, setNull);
        ASSERT_NE(dims, nullptr);
        EXPECT_DOUBLE_EQ(Get(*dims, "scaleFactor"), 1.0);
        for (const auto& size : sizes)
            EXPECT_NEAR(Get(*dims, size.name), size.base, 1e-9) << size.name;
    }
}

TEST_F(DimensionsChild, DISABLED_AScreenChangeReevaluatesEverySize)
{
    QQmlEngine engine;
    QQmlPropertyMap screen;
    screen.insert("width", 1920);
    screen.insert("height", 1080);
    const auto dims = Make(engine, &screen);
    ASSERT_NE(dims, nullptr);
    EXPECT_NEAR(Get(*dims, "splashWidth"), 520.09, 0.005);
    // The object is not created again: changing the map makes the bindings that read it evaluate
    // anew. Between the two calls the document sees 2560 x 1080; only the final pair is checked.
    screen.insert("width", 2560);
    screen.insert("height", 1440);
    EXPECT_NEAR(Get(*dims, "scaleFactor"), 1.083521, 1e-6);
    EXPECT_NEAR(Get(*dims, "splashWidth"), 693.45, 0.005);
    EXPECT_NEAR(Get(*dims, "buildBadgeWidth"), 169 * 1.083521, 1e-3);
    EXPECT_DOUBLE_EQ(Get(*dims, "buildBadgeRotation"), -7.5);
}

class SplashDimensions : public TestSupport::TempFolderTest {};

TEST_F(SplashDimensions, FromTheScreen)
{
    const fs::path output = folder / "child-output.txt";
    // The child runs the fixture above on the offscreen platform, so no display is needed. The
    // repeat runs the tests twice in one process, so anything left over from the first round would
    // meet the second.
    const pid_t child = CoreTest::SpawnSelf("DimensionsChild.*",
                                            {std::string(DimensionsChildVariable) + "=1", "GTEST_REPEAT=2",
                                             "QT_QPA_PLATFORM=offscreen", "QML_DISABLE_DISK_CACHE=1"},
                                            output.string());
    ASSERT_GT(child, 0);
    const int exitCode = CoreTest::WaitExit(child, std::chrono::minutes(2));
    const std::string text = TestSupport::ReadFile(output);
    EXPECT_EQ(exitCode, 0) << text;
    // An exit code of 0 is not enough, because skipped tests or a filter that matches nothing give
    // it too. This line shows that all three really ran and passed.
    EXPECT_NE(text.find("[  PASSED  ] 3 tests"), std::string::npos) << text;
}

} // namespace
