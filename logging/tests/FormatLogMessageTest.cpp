/*
 * Pins down how the {} placeholders of a pattern are filled from values, and how a QString is
 * written to a standard stream. Tables of input and expected text carry most of the edge cases,
 * and the tests share no state, so they can run in any order.
 */
#include "FormatLogMessage.h"
#include "QStringLogStream.h"

#include <gtest/gtest.h>

#include <QString>

#include <sstream>
#include <string>

namespace {

TEST(FormatLogMessage, ReplacesPlaceholdersLeftToRight)
{
    // Every pattern is formatted with the two values "A" and 7.
    const std::pair<const char*, std::string> cases[] = {
        {"no placeholder", "no placeholder"},
        {"", ""},
        {"{", "{"},
        {"}", "}"},
        {"{}", "A"},
        {"{} first", "A first"},
        {"last {}", "last A"},
        {"{}{}", "A7"},
        {"x={} y={} z={}", "x=A y=7 z={}"},
        {"one {} only", "one A only"},
        {"{{}}", "{A}"},
        {"{ } {1} {name} {}", "{ } {1} {name} A"},
        {"a { b } {} {}", "a { b } A 7"},
    };
    // Surplus placeholders stay as written ("z={}") and surplus values are left out. Doubled
    // braces are no escape: in "{{}}" the inner pair is filled and the outer braces stay, giving
    // "{A}".
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(FormatLogMessage(pattern, std::string("A"), 7), expected) << pattern;
}

TEST(FormatLogMessage, WithoutValuesReturnsThePatternUnchanged)
{
    EXPECT_EQ(FormatLogMessage("keep {} as is"), "keep {} as is");
}

TEST(FormatLogMessage, ValueTextIsNeverSearchedForPlaceholders)
{
    // If the search went on inside the inserted text, the 2 would land there and give "has 2
    // inside and {}".
    EXPECT_EQ(FormatLogMessage("{} and {}", std::string("has {} inside"), 2), "has {} inside and 2");
}

TEST(FormatLogMessage, EmptyTextValueMakesItsPlaceholderDisappear)
{
    EXPECT_EQ(FormatLogMessage("[{}]", std::string()), "[]");
}

TEST(FormatLogMessage, IntegersBoolsAndTexts)
{
    EXPECT_EQ(FormatLogMessage("Geometry: x={} y={} width={} height={}", 10, 20, 300, -40),
              "Geometry: x=10 y=20 width=300 height=-40");
    EXPECT_EQ(FormatLogMessage("SaveToDevicesEnabled: {} {}", true, false), "SaveToDevicesEnabled: 1 0");
    EXPECT_EQ(FormatLogMessage("{} {} {}", -2147024891L, 4294967295UL, 18446744073709551615ULL),
              "-2147024891 4294967295 18446744073709551615");
    EXPECT_EQ(FormatLogMessage("{} screenDpi Physical {}", "Main", 96u), "Main screenDpi Physical 96");
    const char* field = "deviceId";
    EXPECT_EQ(FormatLogMessage("Missing {} field in capability-library.json", field),
              "Missing deviceId field in capability-library.json");
    // The array is read as a C string, so the text ends at the NUL and "Garbage" stays out.
    const char buffer[16] = "Func\0Garbage";
    EXPECT_EQ(FormatLogMessage("in {}", buffer), "in Func");
}

TEST(FormatLogMessage, StdStringWithEmbeddedNulIsWrittenInFull)
{
    // The explicit length 3 keeps the NUL in the value; built from the literal alone, the string
    // would end after "a".
    const std::string value("a\0b", 3);
    EXPECT_EQ(FormatLogMessage("<{}>", value), std::string("<a\0b>", 5));
}

TEST(FormatLogMessage, DoublesUseTheDefaultStreamNotation)
{
    // Default notation keeps six significant digits and drops trailing zeros; the exponent form
    // starts at 1e+06 and below 0.0001.
    const std::pair<double, const char*> cases[] = {
        {2.0, "2"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {3.14159265, "3.14159"},
        {100000.0, "100000"},
        {1000000.0, "1e+06"},
        {1234567.0, "1.23457e+06"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-0.0, "-0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FormatLogMessage("{}", value), text) << value;
}

TEST(FormatLogMessage, EachValueGetsAFreshStream)
{
    // A pointer is written in hex; the integer after it must still come out in decimal.
    const void* pointer = reinterpret_cast<const void*>(0x1234);
    // How a pointer is printed is up to the standard library, so the expected text is made with a
    // stream too.
    std::ostringstream expected;
    expected << pointer << " 255";
    EXPECT_EQ(FormatLogMessage("{} {}", pointer, 255), expected.str());
}

TEST(FormatLogMessage, NullPatternOrNullTextCountAsEmpty)
{
    EXPECT_EQ(FormatLogMessage(nullptr), "");
    EXPECT_EQ(FormatLogMessage(nullptr, 1, 2), "");
    const char* missing = nullptr;
    EXPECT_EQ(FormatLogMessage("name=[{}] next={}", missing, 3), "name=[] next=3");
}

TEST(QStringLogStream, WritesUtf8AndHonoursWidth)
{
    std::ostringstream stream;
    stream << QString(QChar(0x00FC));
    EXPECT_EQ(stream.str(), "\xC3\xBC");

    std::ostringstream padded;
    padded.width(5);
    padded << QString("abc");
    EXPECT_EQ(padded.str(), "  abc");
    // The width must fall back to 0 after one use, as with the standard inserters, or the next
    // output would be padded as well.
    EXPECT_EQ(padded.width(), 0);

    std::ostringstream empty;
    empty << QString() << "|" << QString("");
    EXPECT_EQ(empty.str(), "|");
}

} // namespace
