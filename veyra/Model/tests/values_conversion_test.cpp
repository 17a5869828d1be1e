/*
 * Pins how model values turn into text, doubles, base64 and stream bytes, and back again, so that
 * a change in rounding, wrapping, saturation or layout shows up as a failed comparison. Most tests
 * walk a table: each row builds a fresh AnyValue or StringFormat, runs one conversion and compares
 * the outcome with literal text. Failures are labelled through SCOPED_TRACE, and the EXPECT checks
 * let the remaining rows run. The tests share no data, but the locale test changes a process-wide
 * setting and has to put it back. The base64 tests compare the encoder with a slow reference
 * encoder kept here, as well as with fixed strings.
 */
#include "values/anyvalue.h"
#include "values/base64.h"
#include "values/modelstream.h"
#include "values/modeltext.h"
#include "values/stringformat.h"
#include "values/valueconversions.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <sstream>

using namespace Veyra;

namespace {

// One row: text is parsed into a value of the given type, and result is what that value prints
// afterwards. Checking through printed text lets numbers, lists and blocks share one table.
struct TextCase {
    ValueType type;
    std::string text;
    std::string result;
};

} // namespace

TEST(TextToValue, ParsingRulesAndSaturations)
{
    // Narrow integers keep the low bits of the parsed number: "200" as Byte gives 200 - 256 = -56,
    // and "70000" as Word gives 70000 - 65536 = 4464. Long and the wider types saturate instead,
    // so "4294967296" as Long gives 2147483647 and not 0. A minus sign on an unsigned type wraps,
    // which makes "-1" the largest value. Trailing text after a number is dropped, and text with
    // no number gives 0. Malformed base64 leaves an empty Block.
    const std::vector<TextCase> cases = {
        {ValueType::Byte, "200", "-56"},
        {ValueType::Byte, "abc", "0"},
        {ValueType::UByte, "300", "44"},
        {ValueType::UByte, "-1", "255"},
        {ValueType::Word, "70000", "4464"},
        {ValueType::UWord, " +12x", "12"},
        {ValueType::Long, "12.7", "12"},
        {ValueType::Long, "3000000000", "2147483647"},
        {ValueType::Long, "-3000000000", "-2147483648"},
        {ValueType::Long, "4294967296", "2147483647"},
        {ValueType::Long, "", "0"},
        {ValueType::ULong, "4294967296", "4294967295"},
        {ValueType::ULong, " 42", "42"},
        {ValueType::ULong, "-1", "4294967295"},
        {ValueType::ULong, "x", "0"},
        {ValueType::Long64, "12abc", "12"},
        {ValueType::Long64, "-", "-9223372036854775808"},
        {ValueType::Long64, "-99999999999999999999", "-9223372036854775808"},
        {ValueType::Long64, "99999999999999999999", "9223372036854775807"},
        {ValueType::Long64, " 99999999999999999999", "0"},
        {ValueType::Long64, "abc", "0"},
        {ValueType::ULong64, " 42", "42"},
        {ValueType::ULong64, "99999999999999999999", "18446744073709551615"},
        {ValueType::ULong64, " 99999999999999999999", "0"},
        {ValueType::ULong64, "abc", "0"},
        {ValueType::ULong64, "-1", "18446744073709551615"},
        {ValueType::ULong64, "", "0"},
        {ValueType::Boolean, "yes", "false"},
        {ValueType::Boolean, "2", "true"},
        {ValueType::Boolean, "TRUE", "true"},
        {ValueType::Boolean, "tRue", "false"},
        {ValueType::Boolean, "False", "false"},
        {ValueType::Boolean, "-1", "false"},
        {ValueType::Float32, "1.5", "1.500000"},
        {ValueType::Float32, "1e39", "inf"},
        {ValueType::Float64, "0x1.8p+1", "3.0000000000000"},
        {ValueType::Float64, "-1e400", "-inf"},
        {ValueType::Float64, "2.5kHz", "2.5000000000000"},
        {ValueType::Float64, "kHz", "0.0000000000000"},
        {ValueType::DString, "|a||b|", "a|b"},
        {ValueType::DString, "", ""},
        {ValueType::String, "|raw text|", "|raw text|"},
        {ValueType::Block, "QUI=", "QUI="},
        {ValueType::Block, "QU", ""},
        {ValueType::Block, "QU!=", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(ValueTypeName(c.type) + " '" + c.text + "'");
        AnyValue value(c.type);
        value.fromString(c.text);
        // Parsing must fill the value without changing its type, even when the text looks like
        // another type, such as "12.7" read into a Long.
        EXPECT_EQ(value.getType(), typeCode(c.type));
        // Floats are shown in fixed form here so the parsed number is readable.
        EXPECT_EQ(value.toString(StringFormat(c.type == ValueType::Float32 ? 6 : 13, 0)), c.result);
    }
}

// The templates must follow the same rules as AnyValue::fromString. One form returns the value and
// the other writes through its first argument; d starts at 0 so that 0.25 can come only from the
// call.
TEST(TextToValue, TypedFunctions)
{
    EXPECT_EQ(TextToValue<unsigned char>("300"), 44);
    EXPECT_EQ(TextToValue<MDString>("a|b"), (MDString{"a", "b"}));
    EXPECT_EQ(TextToValue<MBlock>("YWI="), (MBlock{0x61, 0x62}));
    double d = 0;
    TextToValue(d, "0.25");
    EXPECT_EQ(d, 0.25);
}

TEST(TextToValue, NumbersIgnoreTheProcessLocale)
{
    // A null second argument queries the locale without changing it. The name is copied into a
    // string because a later setlocale call may overwrite the buffer behind the returned pointer.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // A decimal-comma locale, when this machine has one; the result must not change either way.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Under a decimal-comma locale, strtod would stop at the point and return 1, and printf would
    // write "1,5". Both directions therefore have to work without the C locale.
    EXPECT_EQ(TextToValue<double>("1.5"), 1.5);
    EXPECT_EQ(ValueToText(1.5, StringFormat()), "1.5");
    // The locale belongs to the whole process, so leaving it changed would affect later tests. The
    // checks above are EXPECT, which do not return on failure, so this line still runs after a
    // mismatch.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// One row: number is stored into a value of the given type with fromDouble, and result is its
// default text.
struct DoubleCase {
    ValueType type;
    double number;
    std::string result;
};

TEST(DoubleToValue, RoundingHalfAwayFromZeroWithoutClamping)
{
    // Halves move away from zero, so -2.5 gives -3 and -0.5 gives -1. Small integer types then
    // wrap: 255.5 rounds to 256, which is 0 in a UByte. Numbers beyond the wide types land on a
    // fixed value, for example 1e10 as Long gives the lowest int. 18446744073709549568 is 2^64 -
    // 2048, the largest double below 2^64, and must survive exactly. Boolean does not round: it is
    // true above 0.5, so 0.5 itself stays false. A String takes no text from a number.
    const std::vector<DoubleCase> cases = {
        {ValueType::Word, -2.5, "-3"},
        {ValueType::Word, 2.5, "3"},
        {ValueType::Word, -0.4, "0"},
        {ValueType::Long, -0.5, "-1"},
        {ValueType::Long, 12.7, "13"},
        {ValueType::UByte, 255.5, "0"},
        {ValueType::UByte, 300.0, "44"},
        {ValueType::ULong, 4294967295.0, "4294967295"},
        {ValueType::ULong, -1.0, "4294967295"},
        {ValueType::Long, 1e10, "-2147483648"},
        {ValueType::Long64, 1e30, "-9223372036854775808"},
        {ValueType::ULong64, -1.0, "18446744073709551615"},
        {ValueType::ULong64, 9223372036854775808.0, "9223372036854775808"},
        {ValueType::ULong64, 18446744073709549568.0, "18446744073709549568"},
        {ValueType::ULong64, 1e30, "9223372036854775808"},
        {ValueType::Boolean, 0.5, "false"},
        {ValueType::Boolean, 0.51, "true"},
        {ValueType::Float32, 1e300, "inf"},
        {ValueType::String, 5.0, ""},
    };
    for (const DoubleCase& c : cases) {
        SCOPED_TRACE(ValueTypeName(c.type) + " " + std::to_string(c.number));
        AnyValue value(c.type);
        value.fromDouble(c.number);
        EXPECT_EQ(value.toString(), c.result);
    }
    // NaN never reaches undefined behaviour: a fixed, documented fallback.
    AnyValue nanInt(ValueType::Long);
    // A plain cast of NaN to int is undefined in C++, so the conversion has to pick a value
    // itself; this pins the lowest int.
    nanInt.fromDouble(std::nan(""));
    EXPECT_EQ(nanInt.get<int>(), std::numeric_limits<int>::min());
}

// One row: value printed with format must equal text. The name labels the failure, because several
// rows hold the same number with different formats.
struct FloatCase {
    const char* name;
    AnyValue value;
    StringFormat format;
    std::string text;
};

TEST(ValueToText, FloatingPointFormatting)
{
    const StringFormat byDefault;
    // The default is fixed notation with six decimals and trailing zeros trimmed. Fixed text that
    // would be too long switches to exponent form: 1e38f needs 39 digits before the point, while
    // float text is limited to 39 characters and double text to 79. Exponent text is not trimmed.
    // Trimming must stop at the decimal point, otherwise 100 printed with precision 0 would shrink
    // to 1. Negative zero keeps its sign.
    const std::vector<FloatCase> cases = {
        {"float 1.5", AnyValue(1.5f), byDefault, "1.5"},
        {"float 0.1", AnyValue(0.1f), byDefault, "0.1"},
        {"float 1e38 too long for fixed", AnyValue(1e38f), byDefault, "1.000000e+38"},
        {"double 1e80 keeps its exponent", AnyValue(1e80), byDefault, "1.000000e+80"},
        {"double 0.1", AnyValue(0.1), byDefault, "0.1"},
        {"double -2", AnyValue(-2.0), byDefault, "-2"},
        {"double 1234567", AnyValue(1234567.0), byDefault, "1234567"},
        {"trim 12.5", AnyValue(12.5), byDefault, "12.5"},
        {"trim zero", AnyValue(0.0), byDefault, "0"},
        {"trim negative zero", AnyValue(-0.0), byDefault, "-0"},
        {"precision 0 keeps 100", AnyValue(100.0), StringFormat(0, StringFormat::TrimZeros), "100"},
        {"no trim", AnyValue(1.5), StringFormat(6, 0), "1.500000"},
        {"exponent", AnyValue(1234.5), StringFormat(2, StringFormat::Exponent), "1.23e+03"},
        {"exponent never trimmed", AnyValue(1.0), StringFormat(3, StringFormat::Exponent | StringFormat::TrimZeros),
         "1.000e+00"},
        {"hex double default", AnyValue(1.0), StringFormat(13, StringFormat::Hexadecimal), "0x1.0000000000000p+0"},
        {"hex wins over exponent", AnyValue(1.0), StringFormat(1, StringFormat::Hexadecimal | StringFormat::Exponent),
         "0x1.0p+0"},
        {"hex float widened", AnyValue(0.5f), StringFormat(6, StringFormat::Hexadecimal), "0x1.000000p-1"},
        // Past the limit the exponent text is used and cut; the exact digits of the value show.
        {"huge precision cut to 39", AnyValue(1.0f), StringFormat(1000000000, 0), "1." + std::string(37, '0')},
        {"huge precision cut to 79", AnyValue(0.1), StringFormat(4000000000u, StringFormat::Exponent),
         "1.000000000000000055511151231257827021181583404541015625" + std::string(23, '0')},
        {"infinity", AnyValue(std::numeric_limits<double>::infinity()), byDefault, "inf"},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toString(c.format), c.text);
    }
}

// A double has 52 fraction bits, which is exactly 13 hexadecimal digits; a float has 23, which fit
// into 6. With those precisions nothing is rounded away, so parsing the text must restore the
// number exactly.
TEST(ValueToText, HexadecimalTextRoundTripsEveryBit)
{
    // The list includes the largest finite double and the smallest subnormal, 5e-324, where range
    // handling or lost low bits would show first.
    const double doubles[] = {1.0, 0.1, -3.75e-300, 1.7976931348623157e308, 5e-324, 123456.789};
    for (double d : doubles) {
        AnyValue value(d);
        const std::string text = value.toString(StringFormat(13, StringFormat::Hexadecimal));
        // The starting zero fixes the type as Float64, so fromString parses a double here; the
        // float loop below does the same with 0.0f.
        AnyValue back(0.0);
        back.fromString(text);
        // Comparing bit patterns is stricter than comparing numbers, since == treats 0.0 and -0.0
        // as equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back.get<double>()), std::bit_cast<std::uint64_t>(d)) << text;
    }
    const float floats[] = {1.0f, 0.1f, -3.4e38f, 1e-45f, 16777217.0f};
    for (float f : floats) {
        AnyValue value(f);
        const std::string text = value.toString(StringFormat(6, StringFormat::Hexadecimal));
        AnyValue back(0.0f);
        back.fromString(text);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back.get<float>()), std::bit_cast<std::uint32_t>(f)) << text;
    }
}

// Character-sized integers must print as numbers, not as characters. The limits of the 64-bit
// types check that no digit is lost on a detour through a narrower or floating type.
TEST(ValueToText, IntegersAndClassTypes)
{
    EXPECT_EQ(ValueToText<signed char>(-128), "-128");
    EXPECT_EQ(ValueToText<unsigned char>(255), "255");
    EXPECT_EQ(ValueToText<std::int64_t>(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(ValueToText<std::uint64_t>(~std::uint64_t{0}), "18446744073709551615");
    EXPECT_EQ(ValueToText(MDString{}), "");
    EXPECT_EQ(ValueToText(MDString{"x"}), "x");
    EXPECT_EQ(ValueToText(MBlock{}), "");
    EXPECT_EQ(ValueToDouble<bool>(true), 1.0);
    // A string counts as 0 here even though its text is a number: ValueToDouble does not parse.
    // Use ParseDouble or TextToValue for that.
    EXPECT_EQ(ValueToDouble(MString("5")), 0.0);
}

// The return value is the number of characters used, so the unit starts at that offset. Leading
// blanks count: "  -2e3 dB" uses two blanks plus four characters, giving 6, and leaves " dB".
TEST(ParseDouble, SplitsANumberFromItsUnit)
{
    double x = -1;
    EXPECT_EQ(ParseDouble(x, "1.5kHz"), 3u);
    EXPECT_EQ(x, 1.5);
    // Without a number the result is 0 used characters and x is overwritten with 0.0; it does not
    // keep the 1.5 from the call before.
    EXPECT_EQ(ParseDouble(x, "kHz"), 0u);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(ParseDouble(x, "  -2e3 dB"), 6u);
    EXPECT_EQ(x, -2000.0);
    EXPECT_EQ(ParseDouble(x, "0x10"), 4u);
    EXPECT_EQ(x, 16.0);
    EXPECT_EQ(ParseDouble(x, "inf"), 3u);
    EXPECT_TRUE(std::isinf(x));
}

TEST(ValueTypeName, NamesAndUnknown)
{
    // The position in this array is the type code, so the order matters. The loop runs up to
    // ValueTypeCount, so a new type needs its name added here and the first unknown code below
    // moved up.
    const char* names[] = {"Byte",  "UByte",  "Word",   "UWord",   "Long",    "ULong",   "Float32", "Float64",
                           "Block", "String", "Long64", "ULong64", "Boolean", "DString", "Null"};
    for (int code = 0; code < ValueTypeCount; ++code)
        EXPECT_EQ(ValueTypeName(code), names[code]);
    EXPECT_EQ(ValueTypeName(15), "UNKNOWN");
    EXPECT_EQ(ValueTypeName(-1), "UNKNOWN");
}

TEST(StringFormat, TextSyntax)
{
    // The text is width, point, precision, one notation letter and an optional Z for trimming. A
    // width of 0 is left out. The constructor takes the precision first, so StringFormat(2, 0, 8)
    // becomes "8.2f".
    EXPECT_EQ(StringFormat().toText(), ".6fZ");
    EXPECT_EQ(StringFormat(2, 0, 8).toText(), "8.2f");
    EXPECT_EQ(StringFormat(13, StringFormat::Hexadecimal).toText(), ".13a");
    EXPECT_EQ(StringFormat(3, StringFormat::Exponent | StringFormat::TrimZeros).toText(), ".3eZ");

    struct Case {
        std::string text;
        StringFormat start;
        StringFormat result;
    };
    // Reading changes an existing format. Width and precision keep their start values when the
    // text gives none, while the flags are rebuilt: ".x" turns flags 6 into 0 but keeps precision
    // 4 and width 3. A precision that does not fit, such as 99999999999, leaves the old one in
    // place. Unknown letters like Q are skipped.
    const std::vector<Case> cases = {
        {"8.2e", StringFormat(), StringFormat(2, StringFormat::Exponent, 8)},
        {"fZ", StringFormat(4, 6, 3), StringFormat(4, StringFormat::TrimZeros, 3)},
        {".x", StringFormat(4, 6, 3), StringFormat(4, 0, 3)},
        {".6fZ", StringFormat(1, 0, 0), StringFormat(6, 1, 0)},
        {"2.13a", StringFormat(), StringFormat(13, StringFormat::Hexadecimal, 2)},
        {"eaf", StringFormat(1, 0, 0), StringFormat(1, StringFormat::Hexadecimal, 0)},
        // A blank hands the next non-blank character to readFlag, which ignores an 'f'.
        {"ea f", StringFormat(1, 0, 0), StringFormat(1, StringFormat::Hexadecimal | StringFormat::Exponent, 0)},
        {".99999999999", StringFormat(5, 0, 0), StringFormat(5, 0, 0)},
        {"Q Z", StringFormat(5, 0, 0), StringFormat(5, StringFormat::TrimZeros, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StringFormat format = c.start;
        format.readTextFrom(c.text);
        EXPECT_EQ(format.width, c.result.width);
        EXPECT_EQ(format.precision, c.result.precision);
        EXPECT_EQ(format.flags, c.result.flags);
    }
}

TEST(StringFormat, StreamForm)
{
    MemoryStream s;
    StringFormat(13, 4, 2).writeToStream(s);
    // The stream holds precision, flags and width in that order, each as four bytes with the
    // highest byte first. Changing the order or size would make stored formats unreadable.
    EXPECT_EQ(s.getData(), (std::vector<unsigned char>{0, 0, 0, 13, 0, 0, 0, 4, 0, 0, 0, 2}));
    StringFormat read;
    read.readFromStream(s);
    EXPECT_EQ(read, StringFormat(13, 4, 2));
    StringFormat untouched;
    // The read above used up the twelve bytes, so this one meets the end of the stream. It must
    // throw and leave the object at its default.
    EXPECT_THROW(untouched.readFromStream(s), ModelStreamReadException);
    EXPECT_EQ(untouched, StringFormat());
}

TEST(Base64, EncodeAndDecode)
{
    const unsigned char abc[] = {0x61, 0x62, 0x63};
    char text[16];
    struct Case {
        std::size_t count;
        std::string text;
    };
    for (const Case& c : {Case{3, "YWJj"}, Case{2, "YWI="}, Case{1, "YQ=="}, Case{0, ""}}) {
        // The length argument works both ways: it goes in as a byte count and comes back as a
        // character count, so it has to be set again for each call. Three bytes come back as four
        // characters.
        std::size_t length = c.count;
        EXPECT_EQ(base64Encode(text, abc, length, 0), 1);
        EXPECT_EQ(std::string(text, length), c.text);
    }

    unsigned char bytes[16];
    struct Decode {
        std::string text;
        int result;
        std::size_t length;
    };
    // Line breaks are skipped, so "YWJj\r\nYWI=" still gives 5 bytes. A foreign character such as
    // '!' makes the call return 0. The 99 in those rows is a filler and is not compared.
    const std::vector<Decode> decodes = {
        {"YWJj", 1, 3},         {"YWI=", 1, 2},  {"YQ==", 1, 1},  {"YWJ", 1, 0},   {"YWJjYWI=", 1, 5},
        {"YWJj\r\nYWI=", 1, 5}, {"YW!j", 0, 99}, {"!WJj", 0, 99}, {"YWJjY", 1, 3}, // a tail shorter than a group is ignored
    };
    for (const Decode& d : decodes) {
        SCOPED_TRACE(d.text);
        std::size_t length = d.result == 0 ? 99 : d.text.size();
        if (d.result == 0)
            length = d.text.size();
        // Kept because a successful decode overwrites length with the byte count, while a failed
        // one must leave it as it was.
        const std::size_t before = length;
        EXPECT_EQ(base64Decode(bytes, d.text.data(), length), d.result);
        EXPECT_EQ(length, d.result == 0 ? before : d.length);
    }
}

// The encoding as the alphabet and the line rule define it, written out plainly for the check below.
std::string ReferenceBase64(const std::vector<unsigned char>& bytes, std::size_t lineLength)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // Packs up to three bytes into 24 bits, with zeros for missing ones. For 0x61 0x62 the
        // group is 0x616200; its six-bit parts 24, 22 and 8 pick Y, W and I, and the absent third
        // byte becomes '=', giving "YWI=".
        const unsigned group = (bytes[i] << 16) | ((left > 1 ? bytes[i + 1] : 0) << 8) | (left > 2 ? bytes[i + 2] : 0);
        plain += alphabet[(group >> 18) & 63];
        plain += alphabet[(group >> 12) & 63];
        plain += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        plain += left > 2 ? alphabet[group & 63] : '=';
    }
    // Zero means no line breaks. It has to return here, since the loop below advances by
    // lineLength and would never end.
    if (lineLength == 0)
        return plain;
    std::string lines;
    // The last line gets its break too, even when it is short. Empty input produces no line and
    // therefore no break.
    for (std::size_t i = 0; i < plain.size(); i += lineLength)
        lines += plain.substr(i, lineLength) + "\r\n";
    return lines;
}

TEST(Base64, EveryLengthAndLineLengthGivesTheSameBytesWithinTheStatedSize)
{
    std::vector<unsigned char> bytes;
    // A fixed start value makes the bytes the same on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition.
    unsigned state = 12345;
    // The counts sit around group and line edges: 48 bytes fill one line of 64 characters exactly,
    // and 144 bytes fill three. Line lengths 1 and 3 cut through the four-character groups.
    for (std::size_t count : {0u, 1u, 2u, 3u, 4u, 47u, 48u, 143u, 144u, 145u, 1000u, 4099u}) {
        bytes.resize(count);
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 16);
        for (std::size_t lineLength : {0u, 1u, 3u, 4u, 64u, 76u}) {
            SCOPED_TRACE(std::to_string(count) + " bytes, lines of " + std::to_string(lineLength));
            // Callers size their buffer with this function, so it must be exact. Four bytes in
            // lines of 3 need 8 characters and three breaks of two, which is 14.
            const std::size_t size = base64EncodedSize(count, lineLength);
            // Guard bytes after the stated size: nothing may be written there, not even a zero.
            std::string text(size + 8, '#');
            std::size_t length = count;
            ASSERT_EQ(base64Encode(text.data(), bytes.data(), length, lineLength), 1);
            EXPECT_EQ(length, size);
            EXPECT_EQ(text.substr(0, length), ReferenceBase64(bytes, lineLength));
            EXPECT_EQ(text.substr(size), std::string(8, '#'));
        }
    }
}

TEST(Base64, LineLengthAddsLineBreaks)
{
    const unsigned char data[6] = {1, 2, 3, 4, 5, 6};
    char text[32];
    std::size_t length = 6;
    // Six bytes give 8 characters in two lines, and each line adds two for its break: 12. Decoding
    // must skip those breaks to get back to 6 bytes.
    EXPECT_EQ(base64EncodedSize(6, 4), 12u);
    base64Encode(text, data, length, 4);
    EXPECT_EQ(std::string(text, length), "AQID\r\nBAUG\r\n");
    std::size_t back = length;
    unsigned char bytes[16];
    EXPECT_EQ(base64Decode(bytes, text, back), 1);
    EXPECT_EQ(back, 6u);
    EXPECT_EQ(bytes[5], 6);
}

TEST(Base64, BlockTextRoundTrips)
{
    MBlock all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<unsigned char>(i));
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
        const MBlock block(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string text = base64FromBytes(block);
        // Each started group of three bytes takes four characters, padding included: 4 bytes need
        // 8 characters and 256 need 344. The exact size also shows that no line breaks are added.
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
        EXPECT_EQ(MBlock(bytesFromBase64(text)), block);
    }
    EXPECT_EQ(base64FromBytes(MBlock{0x41, 0x42}), "QUI=");
    const unsigned char ab[] = {0x41, 0x42};
    const unsigned char c[] = {0x43};
    MBlock built(ab, sizeof(ab));
    // The appended byte completes the group of three, so the padding seen in "QUI=" disappears and
    // the text becomes "QUJD".
    built.append(c, sizeof(c));
    EXPECT_EQ(built.length(), 3u);
    EXPECT_EQ(base64FromBytes(built), "QUJD");
}

TEST(ModelText, DegreeByteCrossesToUtf8AndBack)
{
    // The literal is split because a hex escape takes as many hex digits as follow; "\xF8C" would
    // read the C as part of the number. Byte 0xF8 stands for the degree sign in model text and
    // cannot occur in valid UTF-8, so the two forms do not collide.
    const std::string unit = "\xF8"
                             "C";
    EXPECT_EQ(modelTextToUtf8(unit), "\xC2\xB0"
                                     "C");
    EXPECT_EQ(utf8ToModelText("\xC2\xB0"
                              "C"),
              unit);
    EXPECT_EQ(modelTextToUtf8("plain"), "plain");
    EXPECT_EQ(modelTextToUtf8("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");               // valid UTF-8 passes
    EXPECT_EQ(modelTextToUtf8("a\xFF"), "a\xEF\xBF\xBD");                               // a stray byte is replaced
    EXPECT_EQ(modelTextToUtf8("\xC3"), "\xEF\xBF\xBD");                                 // a cut sequence too
    // The three bytes would encode U+D800. Each of them is replaced on its own, so the result
    // holds three replacement characters, not one.
    EXPECT_EQ(modelTextToUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // no surrogates
}
