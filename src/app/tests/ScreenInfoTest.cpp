/*
 * Checks the vertical scale factor kept by the process-wide ScreenInfo object: how it follows from
 * a screen, what happens without one, and when a change is signalled. The tests share that one
 * object, so the fixture saves the factor before each test and restores it afterwards.
 */
#include "ScreenInfo/screeninfo.h"

#include "testsupport/qttestapp.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <vector>

namespace {

class ScreenInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        saved = ScreenInfo::instance()->dpiScaleFactorY();
    }
    void TearDown() override { ScreenInfo::instance()->setDpiScaleFactorY(saved); }

    double saved = 0;
};

TEST_F(ScreenInfoTest, OneObjectThatTakesTheScreensVerticalDpiAgainst96)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    ScreenInfo* info = ScreenInfo::instance();
    EXPECT_EQ(info, ScreenInfo::instance());
    // A deliberately odd start value shows that the call below really replaces it; a screen of 120
    // dpi would give 120 / 96 = 1.25.
    info->setDpiScaleFactorY(7.0);
    info->onCurrentScreenChanged(primary);
    EXPECT_DOUBLE_EQ(info->dpiScaleFactorY(), primary->logicalDotsPerInchY() / 96.0);
    EXPECT_GT(info->dpiScaleFactorY(), 0.0);
    EXPECT_DOUBLE_EQ(info->property("dpiScaleFactorY").toDouble(), info->dpiScaleFactorY());
}

TEST_F(ScreenInfoTest, WithoutAScreenTheValueHeldStays)
{
    ScreenInfo* info = ScreenInfo::instance();
    info->setDpiScaleFactorY(1.5);
    info->onCurrentScreenChanged(nullptr);
    EXPECT_DOUBLE_EQ(info->dpiScaleFactorY(), 1.5);
}

TEST_F(ScreenInfoTest, OnlyAChangedValueIsAnnounced)
{
    ScreenInfo* info = ScreenInfo::instance();
    info->setDpiScaleFactorY(1.0);
    std::vector<double> announced;
    const auto connection =
        QObject::connect(info, &ScreenInfo::dpiScaleFactorYChanged, [&](double value) { announced.push_back(value); });
    info->setProperty("dpiScaleFactorY", 1.0);
    info->setProperty("dpiScaleFactorY", 1.25);
    info->setDpiScaleFactorY(1.25);
    // The object outlives this test and TearDown sets the factor again, which could otherwise call
    // a lambda whose vector is gone.
    QObject::disconnect(connection);
    EXPECT_EQ(announced, std::vector<double>{1.25});
}

} // namespace
