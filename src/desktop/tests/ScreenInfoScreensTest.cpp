// The screen information against two real (offscreen) screens: 1920 x 1080 and 1024 x 768.

#include "apptest.h"

#include "app/ScreenInfo/screeninfo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <string>
#include <utility>
#include <vector>

using namespace AppTest;

namespace {

// This process's Qt application, showing the two screens; made once and kept.
void EnsureTwoScreenApp()
{
    // Qt allows one application object per process. If one exists already it is used as it is, and
    // the fixture's checks on the screens decide whether it fits.
    if (QCoreApplication::instance())
        return;
    // Static and declared before the application: statics are destroyed in reverse order, so the
    // folder outlives the application that was configured from it.
    static TestSupport::TempFolder configuration("malvent-screens");
    // Qt picks its platform plugin while the application is constructed, so this has to be set
    // before that.
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(TwoScreenPlatform(configuration.Path())));
    // QApplication keeps a reference to argc and the argv pointer, so these must live as long as
    // the application does.
    static int argc = 1;
    static char name[] = "malvent_app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

// Every change signal of the object, in the order emitted, as "name=value".
class Announcements {
public:
    explicit Announcements(ScreenInfo* info)
    {
        // These signals share one signature, so a table of member pointers serves them all; the
        // bool signal needs a connection of its own.
        const std::pair<const char*, void (ScreenInfo::*)(double)> doubles[] = {
            {"width", &ScreenInfo::widthChanged},
            {"height", &ScreenInfo::heightChanged},
            {"availableWidth", &ScreenInfo::availableWidthChanged},
            {"availableHeight", &ScreenInfo::availableHeightChanged},
            {"scaleFactor", &ScreenInfo::scaleFactorChanged},
            {"fontPointFactor", &ScreenInfo::fontPointFactorChanged},
            {"fontPixelFactor", &ScreenInfo::fontPixelFactorChanged},
            {"dpiScaleFactor", &ScreenInfo::dpiScaleFactorChanged},
            {"dpiScaleFactorX", &ScreenInfo::dpiScaleFactorXChanged},
            {"dpiScaleFactorY", &ScreenInfo::dpiScaleFactorYChanged},
        };
        for (const auto& [name, signal] : doubles) {
            // A named copy for the lambda, because C++17 does not let a lambda capture a
            // structured binding.
            const std::string property = name;
            connections.push_back(QObject::connect(info, signal, [this, property](double value) {
                // QString::number writes up to six significant digits without trailing zeros, so
                // 0.8 gives "0.8", 1.0 gives "1" and 1024.0 gives "1024".
                seen.push_back(property + "=" + QString::number(value).toStdString());
            }));
        }
        connections.push_back(QObject::connect(info, &ScreenInfo::screenUpdatedChanged, [this](bool value) {
            seen.push_back(std::string("screenUpdated=") + (value ? "true" : "false"));
        }));
    }
    // The lambdas hold this object's address and were connected without a context object, so Qt
    // does not drop them by itself. Without the disconnect, a later signal would write into a
    // destroyed recorder.
    ~Announcements()
    {
        for (const auto& connection : connections)
            QObject::disconnect(connection);
    }
    std::vector<std::string> seen;

private:
    std::vector<QMetaObject::Connection> connections;
};

// Checks the sizes and DPI of both screens first, since the numbers expected in the tests are
// worked out from them.
class ScreenInfoScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureTwoScreenApp();
        const QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2);
        wide = screens.at(0);
        small = screens.at(1);
        ASSERT_EQ(wide->size(), QSize(1920, 1080));
        ASSERT_EQ(small->size(), QSize(1024, 768));
        ASSERT_EQ(wide->logicalDotsPerInch(), 96);
        ASSERT_EQ(small->logicalDotsPerInch(), 96);
        info = ScreenInfo::instance();
        // The object is shared by the tests in this process and keeps its values, so each test
        // begins by going back to the wide screen.
        info->onCurrentScreenChanged(wide);
    }

    QScreen* wide = nullptr;
    QScreen* small = nullptr;
    ScreenInfo* info = nullptr;
};

TEST_F(ScreenInfoScreens, FactorsOfEachScreen)
{
    // The scale is the smaller of two ratios: for the wide screen 1080 / 800 = 1.35 against 1920 /
    // 1280 = 1.5, for the small one 768 / 800 = 0.96 against 1024 / 1280 = 0.8. The wide screen
    // comes again at the end to show that nothing of the small one lingers.
    const struct {
        QScreen* screen;
        double width, height, scale, fontPoint;
    } cases[] = {
        {wide, 1920, 1080, 1.35, 1.35}, // min(1080 / 800, 1920 / 1280)
        {small, 1024, 768, 0.8, 1.0},   // min(768 / 800, 1024 / 1280); fonts never below 1
        {wide, 1920, 1080, 1.35, 1.35},
    };
    for (const auto& c : cases) {
        info->onCurrentScreenChanged(c.screen);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(info->width(), c.width);
        EXPECT_EQ(info->height(), c.height);
        EXPECT_EQ(info->availableWidth(), c.width);
        EXPECT_EQ(info->availableHeight(), c.height);
        EXPECT_DOUBLE_EQ(info->scaleFactor(), c.scale);
        EXPECT_DOUBLE_EQ(info->fontPixelFactor(), c.scale);
        EXPECT_DOUBLE_EQ(info->fontPointFactor(), c.fontPoint);
        EXPECT_GE(info->fontPointFactor(), 1.0);
        EXPECT_DOUBLE_EQ(info->dpiScaleFactor(), 1.0);
        EXPECT_DOUBLE_EQ(info->dpiScaleFactorX(), 1.0);
        EXPECT_DOUBLE_EQ(info->dpiScaleFactorY(), 1.0);
        EXPECT_TRUE(info->screenUpdated());
        // As the shell and the page read them.
        EXPECT_DOUBLE_EQ(info->property("scaleFactor").toDouble(), c.scale);
        // property() finds the name at run time, and an unknown one gives an invalid QVariant,
        // which reads as false or 0. A renamed property would fail here even though the getters
        // still compile.
        EXPECT_EQ(info->property("screenUpdated").toBool(), true);
    }
}

TEST_F(ScreenInfoScreens, ASwitchAnnouncesTheChangedValuesBetweenUpdatedFalseAndTrue)
{
    {
        Announcements announced(info);
        info->onCurrentScreenChanged(small);
        // The whole vector is compared, so the order counts as well. The DPI factors are absent
        // because they are 1 on both screens, and only values that changed are announced.
        const std::vector<std::string> expected = {
            "screenUpdated=false", "scaleFactor=0.8",     "fontPixelFactor=0.8", "fontPointFactor=1",  "width=1024",
            "height=768",          "availableWidth=1024", "availableHeight=768", "screenUpdated=true",
        };
        EXPECT_EQ(announced.seen, expected);
    }
    {
        // The same screen again: nothing changed but the update flag.
        Announcements announced(info);
        info->onCurrentScreenChanged(small);
        EXPECT_EQ(announced.seen, (std::vector<std::string>{"screenUpdated=false", "screenUpdated=true"}));
    }
}

TEST_F(ScreenInfoScreens, AfterTwoSwitchesOnlyTheSecondScreenIsFollowed)
{
    info->onCurrentScreenChanged(small);
    info->onCurrentScreenChanged(wide);
    info->onCurrentScreenChanged(small);
    // The first screen reports a new geometry: nothing follows it any more.
    {
        Announcements announced(info);
        // Emitted by hand; the real screen keeps its size. Were it still followed, the scale would
        // become min(480 / 800, 640 / 1280) = 0.5 and be recorded.
        emit wide->geometryChanged(QRect(0, 0, 640, 480));
        emit wide->logicalDotsPerInchChanged(192);
        EXPECT_TRUE(announced.seen.empty());
    }
    // The followed one does: min(1536 / 800, 2048 / 1280) = 1.6.
    emit small->geometryChanged(QRect(1920, 0, 2048, 1536));
    // 1536 / 800 is 1.92 and 2048 / 1280 is 1.6, so the width decides.
    EXPECT_DOUBLE_EQ(info->scaleFactor(), 1.6);
    // A DPI report on the same screen recomputes everything and leaves it updated: only the font
    // factor of the new sides changes (the sizes are read from the screen itself).
    Announcements announced(info);
    emit small->logicalDotsPerInchChanged(96);
    // The recorder was made after the geometry report, so it sees only what the DPI report causes:
    // the font factor goes from 1 to 1.6, without the false and true pair that a switch sends.
    EXPECT_EQ(announced.seen, std::vector<std::string>{"fontPointFactor=1.6"});
    EXPECT_TRUE(info->screenUpdated());
    EXPECT_EQ(info->width(), 1024);
}

TEST_F(ScreenInfoScreens, WithoutAScreenTheValuesStay)
{
    info->onCurrentScreenChanged(small);
    Announcements announced(info);
    info->onCurrentScreenChanged(nullptr);
    // Not even the update flag may flicker: a null screen is ignored before anything is announced.
    EXPECT_TRUE(announced.seen.empty());
    EXPECT_EQ(info->width(), 1024);
    EXPECT_TRUE(info->screenUpdated());
}

} // namespace
