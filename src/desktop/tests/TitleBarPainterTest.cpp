// The title bar's colours alone: the mode a colour scheme stands for, the colour conversion, and
// which window attributes are set on which system, with a failed one reported.

#include "customwindowtest.h"

#include "app/CustomQuickWindow/titlebarpainter.h"

#include "testsupport/hloggeroutput.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace WindowTest;

namespace {

// Checks TitleBarPainter's static functions without a real window. SetUp puts three fixture
// members behind the process-wide attribute, theme and version accessors, the painter works
// through those, and the tests read back the recorded calls as "attribute number=value in hex".
// TearDown takes the members out again before they are destroyed, so no accessor keeps a pointer
// to a dead fixture.
class TitleBarPainterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HLoggerOutput::Get();
        TitleBarAttributes::Install(&attributes);
        SystemTheme::Install(&theme);
        // Build 22000 is the first of Windows 11, so a test starts where colours are allowed and
        // lowers the version itself.
        version.version = OsVersionInfo{10, 0, 22000};
        OsVersion::Install(&version);
    }
    void TearDown() override
    {
        TitleBarAttributes::Install(nullptr);
        SystemTheme::Install(nullptr);
        OsVersion::Install(nullptr);
    }
    ScriptedAttributes attributes;
    ScriptedTheme theme;
    ScriptedVersion version;
};

TEST_F(TitleBarPainterTest, TheSchemeOrTheSystemDecidesTheMode)
{
    const struct {
        const char* theme;
        // Empty stands for a system that gives no answer, which differs from an answered 0 or 1.
        std::optional<quint32> appsUseLightTheme;
        bool dark;
    } cases[] = {
        {"dark", 1, true},   {"light", 0, false},  {"system", 1, false},
        {"system", 0, true}, {"system", {}, true}, // no answer: dark
        {"Dark", 1, false},  {"", 0, true},        // anything else follows the system
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.theme) + " " + (test.appsUseLightTheme ? "answered" : "unanswered"));
        theme.value = test.appsUseLightTheme;
        EXPECT_EQ(TitleBarPainter::IsDark(QString::fromLatin1(test.theme)), test.dark);
    }
    // Red ends up in the low byte and blue in the high one: 0x12, 0x34, 0x56 become 0x563412.
    EXPECT_EQ(TitleBarPainter::ToColorRef(QColor(0x12, 0x34, 0x56)), 0x563412u);
}

TEST_F(TitleBarPainterTest, ColoursOnlyFromWindowsElevenAndFailuresAreReported)
{
    EXPECT_TRUE(TitleBarPainter::ApplyDarkMode(7, true));
    EXPECT_TRUE(TitleBarPainter::ApplyCaptionColors(7, 0x202020, 0xFFFFFF));
    EXPECT_TRUE(TitleBarPainter::ApplyBorderColor(7, 0x202020));
    // One ApplyCaptionColors call makes two entries, 35 for the caption and then 36 for its text.
    EXPECT_EQ(attributes.calls, (std::vector<std::string>{"20=1", "35=202020", "36=FFFFFF", "34=202020"}));

    // A failed caption colour still sets the text colour, and says so.
    attributes.calls.clear();
    attributes.results = {{TitleBarAttribute::CaptionColor, -1}, {TitleBarAttribute::UseImmersiveDarkMode, -5}};
    const std::string failed = "DWMWA_CAPTION_COLOR failed, HRESULT: -1";
    // The log outlives a single test, so the message is counted first and one more is awaited.
    const int before = HLoggerOutput::Get().Count(failed);
    EXPECT_FALSE(TitleBarPainter::ApplyCaptionColors(7, 1, 2));
    EXPECT_FALSE(TitleBarPainter::ApplyDarkMode(7, false));
    EXPECT_EQ(attributes.calls, (std::vector<std::string>{"35=1", "36=2", "20=0"}));
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor(failed, before + 1));

    // Before Windows 11 only the mode exists.
    attributes.calls.clear();
    attributes.results.clear();
    version.version = OsVersionInfo{10, 0, 21999};
    // Installed again because OsVersion caches its answer; changing the member alone could leave
    // the old one in use.
    OsVersion::Install(&version);
    EXPECT_FALSE(TitleBarPainter::ApplyCaptionColors(7, 1, 2));
    EXPECT_FALSE(TitleBarPainter::ApplyBorderColor(7, 1));
    EXPECT_TRUE(TitleBarPainter::ApplyDarkMode(7, true));
    EXPECT_EQ(attributes.calls, (std::vector<std::string>{"20=1"}));
}

} // namespace
