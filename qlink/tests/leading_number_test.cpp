// The decimal number a text starts with, within the bounds its caller names: settings, protocol
// values and value texts all read numbers through it.

#include "util/leading_number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace {

using Quenta::LeadingRead;
using Quenta::ReadLeadingNumber;

const char* Name(LeadingRead read)
{
    switch (read) {
    case LeadingRead::Number:
        return "Number";
    case LeadingRead::NoDigits:
        return "NoDigits";
    case LeadingRead::OutOfRange:
        return "OutOfRange";
    }
    return "?";
}

TEST(LeadingNumber, IntegersReadTheirLeadingDigitsWithinTheNamedBounds)
{
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
    struct Case {
        std::string text;
        int64_t lowest, highest;
        LeadingRead read;
        int64_t value;
    };
    const Case cases[] = {
        {"42", lo, hi, LeadingRead::Number, 42},
        {"  \t\n\v\f\r-17 dB", lo, hi, LeadingRead::Number, -17},
        {"+8", lo, hi, LeadingRead::Number, 8},
        {"007", lo, hi, LeadingRead::Number, 7},
        {"12.9", lo, hi, LeadingRead::Number, 12},
        {"3e5", lo, hi, LeadingRead::Number, 3},
        {"0x1F", lo, hi, LeadingRead::Number, 0},
        {"", lo, hi, LeadingRead::NoDigits, 0},
        {"   ", lo, hi, LeadingRead::NoDigits, 0},
        {"soon", lo, hi, LeadingRead::NoDigits, 0},
        {"-", lo, hi, LeadingRead::NoDigits, 0},
        {"+-3", lo, hi, LeadingRead::NoDigits, 0},
        {"- 3", lo, hi, LeadingRead::NoDigits, 0},
        {"9223372036854775807", lo, hi, LeadingRead::Number, hi},
        {"-9223372036854775808", lo, hi, LeadingRead::Number, lo},
        // Past what the type holds, or past a bound: the bound on that side.
        {"99999999999999999999", lo, hi, LeadingRead::OutOfRange, hi},
        {"-99999999999999999999", lo, hi, LeadingRead::OutOfRange, lo},
        {"0", 1, 65535, LeadingRead::OutOfRange, 1},
        {"65536", 1, 65535, LeadingRead::OutOfRange, 65535},
        {"65535", 1, 65535, LeadingRead::Number, 65535},
        {"1500", 0, 1024, LeadingRead::OutOfRange, 1024},
        {"-4", 0, 1024, LeadingRead::OutOfRange, 0},
        {std::string(10000, '9'), 0, 1024, LeadingRead::OutOfRange, 1024},
    };
    for (const Case& c : cases) {
        const auto read = ReadLeadingNumber<int64_t>(c.text, c.lowest, c.highest);
        EXPECT_STREQ(Name(read.read), Name(c.read)) << '"' << c.text.substr(0, 40) << '"';
        EXPECT_EQ(read.value, c.value) << '"' << c.text.substr(0, 40) << '"';
    }
}

TEST(LeadingNumber, NarrowIntegersSaturateAtTheirOwnRange)
{
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    EXPECT_EQ(ReadLeadingNumber<int>("2147483648", lo, hi).value, hi);
    EXPECT_EQ(ReadLeadingNumber<int>("-2147483649", lo, hi).value, lo);
    EXPECT_EQ(ReadLeadingNumber<int>("-2147483648", lo, hi).read, LeadingRead::Number);
}

TEST(LeadingNumber, FloatingPointTakesAFractionAndAnExponent)
{
    constexpr double hi = std::numeric_limits<double>::max();
    struct Case {
        std::string text;
        LeadingRead read;
        double value;
    };
    const Case cases[] = {
        {"12.5dB", LeadingRead::Number, 12.5},    {"  7.25 V", LeadingRead::Number, 7.25},
        {"-0.1", LeadingRead::Number, -0.1},      {"+.5", LeadingRead::Number, 0.5},
        {"5.", LeadingRead::Number, 5.0},         {"1e3", LeadingRead::Number, 1000.0},
        {"2.5E-1x", LeadingRead::Number, 0.25},   {"2e", LeadingRead::Number, 2.0},
        {"2e+", LeadingRead::Number, 2.0},        {"3,5", LeadingRead::Number, 3.0},
        {".", LeadingRead::NoDigits, 0.0},        {"-.e5", LeadingRead::NoDigits, 0.0},
        {"e5", LeadingRead::NoDigits, 0.0},       {"abc", LeadingRead::NoDigits, 0.0},
        {"inf", LeadingRead::NoDigits, 0.0},      {"-infinity", LeadingRead::NoDigits, 0.0},
        {"nan", LeadingRead::NoDigits, 0.0},      {"1e999 dB", LeadingRead::OutOfRange, 0.0},
        {"-1e999", LeadingRead::OutOfRange, 0.0}, {"1e-400", LeadingRead::OutOfRange, 0.0},
    };
    for (const Case& c : cases) {
        const auto read = ReadLeadingNumber<double>(c.text, -hi, hi);
        EXPECT_STREQ(Name(read.read), Name(c.read)) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(read.value, c.value) << '"' << c.text << '"';
    }
    // Bounds hold for floating-point numbers as for integers.
    const auto clamped = ReadLeadingNumber<double>("120", -60.0, 12.0);
    EXPECT_EQ(clamped.read, LeadingRead::OutOfRange);
    EXPECT_DOUBLE_EQ(clamped.value, 12.0);
}

// Under a comma-decimal locale (de_DE, compiled into a temporary folder that LOCPATH names; the
// Debian package locales brings localedef) a text reads as it does under "C".
TEST(LeadingNumber, AProcessLocaleWithADecimalCommaChangesNothing)
{
    char pattern[] = "/tmp/qlink-locale-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    const std::string compile =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' > /dev/null 2>&1";
    const int compiled = std::system(compile.c_str());
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ::setenv("LOCPATH", folder.c_str(), 1);
    const bool comma = compiled == 0 && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
                       std::string(std::localeconv()->decimal_point) == ",";
    const auto point = ReadLeadingNumber<double>("1.5", -10.0, 10.0);
    const auto decimalComma = ReadLeadingNumber<double>("1,5", -10.0, 10.0);
    const auto exponent = ReadLeadingNumber<double>(" -2.5e1x", -100.0, 100.0);
    std::setlocale(LC_NUMERIC, before.c_str());
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(comma) << "no comma-decimal de_DE locale could be made (localedef exit " << compiled << ")";
    EXPECT_EQ(point.read, LeadingRead::Number);
    EXPECT_DOUBLE_EQ(point.value, 1.5);
    EXPECT_EQ(decimalComma.read, LeadingRead::Number);
    EXPECT_DOUBLE_EQ(decimalComma.value, 1.0);
    EXPECT_DOUBLE_EQ(exponent.value, -25.0);
}

} // namespace
