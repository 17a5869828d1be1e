/*
 * Turns JSON text into trees and scalars into text, and reads numbers out of strings. Parsing has
 * two paths: ParsePlainJson tries the small hand-written PlainJson first and falls back to
 * ParseJsonText, which uses the library's reader, when that refuses. IsPlainJson runs the same
 * PlainJson code without a tree, so check and parse agree on what is plain. The number helpers are
 * either strict, taking the whole text through ReadMagnitude, or lenient, taking a leading part
 * and giving 0 on failure.
 */
#include "util/json_text.h"

#include "util/json_writer.h"

#include <json/reader.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <system_error>

namespace Quenta {

namespace {

// One reader per thread, built on first use: a reader keeps state while it parses, so threads must
// not share it.
Json::CharReader& Reader()
{
    thread_local std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    return *reader;
}

// Made once and kept for the life of the process. Plain strtod follows the process locale, where
// the decimal point may be a comma.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads [sign]digits as a magnitude; false when the form is wrong or the magnitude overflows.
bool ReadMagnitude(std::string_view text, bool& negative, uint64_t& magnitude)
{
    size_t i = 0;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return false;
    magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return false;
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests before multiplying, so the product cannot wrap. At 1844674407370955161 a next
        // digit 5 still passes and gives the largest 64-bit value; a 6 lowers the bound to
        // 1844674407370955160 and is refused.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

} // namespace

bool JsonToText(const Json::Value& value, std::string& out)
{
    switch (value.type()) {
    case Json::nullValue:
        out.clear();
        return true;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        // getString fails for a string value that has no storage; that reads as empty text.
        if (value.getString(&begin, &end))
            out.assign(begin, end);
        else
            out.clear();
        return true;
    }
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
        out = value.asString();
        return true;
    default:
        return false;
    }
}

std::string CompactJson(const Json::Value& value)
{
    std::string out;
    AppendCompactJson(out, value);
    return out;
}

bool ParseJsonText(const char* begin, const char* end, Json::Value& out, std::string* errors)
{
    std::string local;
    try {
        return Reader().parse(begin, end, &out, errors ? errors : &local);
    } catch (const std::exception& e) {
        if (errors)
            *errors = e.what();
        // The reader may have built part of the tree before it threw; the caller gets null
        // instead.
        out = Json::Value();
        return false;
    }
}

namespace {

// The plain subset of JSON (see IsPlainJson), checked and, when there is a tree to fill, read
// into the tree the JSON reader gives for it: the same types (a whole number as a signed
// integer, one with a point as a double), the same strings, and a repeated member name keeping
// its last value. Checking alone allocates nothing. A text that strays from the subset is
// refused, and callers leave it to the reader.
class PlainJson {
public:
    explicit PlainJson(std::string_view text) : text_(text) {}

    // `out` may be null: the text is only checked.
    bool Whole(Json::Value* out)
    {
        Blanks();
        if (!Value(out, 0))
            return false;
        Blanks();
        // Text left over after the value, such as the 2 in "1 2", refuses the whole.
        return at_ == text_.size();
    }

private:
    // Counts open arrays and objects, and so bounds the recursion: 64 nested brackets pass, the
    // 65th is refused, and a scalar inside the 64th is still read.
    static constexpr int kMaxDepth = 64;
    // Sign and digits before the point of a number the reader surely converts without an overflow.
    static constexpr size_t kMaxWhole = 18;
    // The whole number text. The reader converts a fraction of any length, and below this one
    // cannot reach the smallest doubles; a device's double as "%.17g" writes it (sign, 17 digits
    // and the point) stays within.
    static constexpr size_t kMaxNumber = 40;

    // Does nothing in a checking pass, where there is no tree.
    static void Set(Json::Value* out, Json::Value value)
    {
        if (out)
            *out = std::move(value);
    }
    bool More() const { return at_ < text_.size(); }
    char Peek() const { return text_[at_]; }
    void Blanks()
    {
        while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++at_;
    }
    // Near the end of the text substr gives a shorter piece, which then compares unequal. What
    // follows the word is not looked at: in "truex" the x is refused by the caller, which expects
    // a comma, a bracket or the end.
    bool Word(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }
    // Reads one value starting at the current character, with blanks already skipped; `depth` is
    // the number of containers open around it. On failure the tree may be partly filled, so
    // callers must drop it.
    bool Value(Json::Value* out, int depth)
    {
        if (!More())
            return false;
        switch (Peek()) {
        case '{':
            return depth < kMaxDepth && Object(out, depth + 1);
        case '[':
            return depth < kMaxDepth && Array(out, depth + 1);
        case '"': {
            // When PlainString refuses, the position has not moved, and String below starts again
            // from the same opening quote.
            if (out && PlainString(*out))
                return true;
            std::string text;
            if (!String(out ? &text : nullptr))
                return false;
            if (out)
                *out = Json::Value(std::move(text));
            return true;
        }
        case 't':
            // The value is set before the word is checked; a mismatch fails the whole pass and the
            // tree with it.
            Set(out, true);
            return Word("true");
        case 'f':
            Set(out, false);
            return Word("false");
        case 'n':
            Set(out, Json::Value());
            return Word("null");
        default:
            // Any other character lands here too, and Number refuses what does not start with "-"
            // or a digit. This is how the trailing comma in "[1,]" is caught.
            return Number(out);
        }
    }
    // Entered on the opening brace. The fresh object assigned first also clears whatever an
    // earlier member of the same name had put there.
    bool Object(Json::Value* out, int depth)
    {
        if (out)
            *out = Json::Value(Json::objectValue);
        ++at_;
        Blanks();
        if (More() && Peek() == '}') {
            ++at_;
            return true;
        }
        std::string name;
        for (;;) {
            // String appends to its target, so the previous name must go first.
            name.clear();
            if (!More() || Peek() != '"' || !String(out ? &name : nullptr))
                return false;
            Blanks();
            if (!More() || Peek() != ':')
                return false;
            ++at_;
            Blanks();
            // operator[] creates the member or finds the existing one, and the value is read
            // straight into it: {"a":1,"a":2} ends with a single "a" of 2.
            if (!Value(out ? &(*out)[name] : nullptr, depth))
                return false;
            Blanks();
            if (!More())
                return false;
            if (Peek() == '}') {
                ++at_;
                return true;
            }
            if (Peek() != ',')
                return false;
            // After a comma the loop insists on a quote, so {"a":1,} is refused.
            ++at_;
            Blanks();
        }
    }
    bool Array(Json::Value* out, int depth)
    {
        if (out)
            *out = Json::Value(Json::arrayValue);
        ++at_;
        Blanks();
        if (More() && Peek() == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            // A null element is appended first and filled in place, which spares a copy of the
            // finished subtree.
            if (!Value(out ? &out->append(Json::Value()) : nullptr, depth))
                return false;
            Blanks();
            if (!More())
                return false;
            if (Peek() == ']') {
                ++at_;
                return true;
            }
            if (Peek() != ',')
                return false;
            ++at_;
            Blanks();
        }
    }
    // Entered on the opening quote; leaves the position after the closing one. Runs between
    // escapes are appended whole, and a null `out` only checks.
    bool String(std::string* out)
    {
        ++at_;
        for (;;) {
            const std::size_t start = at_;
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
            // there and pass for a control character.
            while (More() && Peek() != '"' && Peek() != '\\' && static_cast<unsigned char>(Peek()) >= 0x20)
                ++at_;
            if (out)
                out->append(text_.substr(start, at_ - start));
            if (!More() || static_cast<unsigned char>(Peek()) < 0x20)
                return false;
            // Only a quote or a backslash can stand here. Either is consumed; after a backslash
            // the next character decides.
            if (text_[at_++] == '"')
                return true;
            if (!More())
                return false;
            const char escaped = Unescaped(text_[at_++]);
            if (escaped == '\0')
                return false; // \u and the rest are the reader's
            if (out)
                *out += escaped;
        }
    }
    // A string without escapes goes into the tree straight from the text, not through a copy of
    // its own first. False, with nothing read, for any other.
    bool PlainString(Json::Value& out)
    {
        // Looks ahead with its own index and moves at_ only on success. For "ab" in quotes at
        // position 0, end stops at 3, the value takes characters 1 and 2, and at_ becomes 4.
        std::size_t end = at_ + 1;
        while (end < text_.size() && text_[end] != '"' && text_[end] != '\\' &&
               static_cast<unsigned char>(text_[end]) >= 0x20)
            ++end;
        if (end >= text_.size() || text_[end] != '"')
            return false;
        out = Json::Value(text_.data() + at_ + 1, text_.data() + end);
        at_ = end + 1;
        return true;
    }
    // Zero can mark an unsupported escape because no accepted one stands for a zero character.
    static char Unescaped(char c)
    {
        switch (c) {
        case '"':
        case '\\':
        case '/':
            return c;
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return '\0';
        }
    }
    bool Number(Json::Value* out)
    {
        const std::size_t start = at_;
        const bool negative = More() && Peek() == '-';
        if (negative)
            ++at_;
        if (!More() || !IsDigit(Peek()))
            return false;
        // A leading zero stands alone: "0.5" goes on to the point, while "01" stops before the 1
        // and is refused below.
        if (Peek() == '0') {
            ++at_;
        } else {
            while (More() && IsDigit(Peek()))
                ++at_;
        }
        // Includes the sign, so 18 digits pass without a minus but only 17 with one.
        const std::size_t whole = at_ - start;
        bool fraction = false;
        if (More() && Peek() == '.') {
            fraction = true;
            ++at_;
            if (!More() || !IsDigit(Peek()))
                return false;
            while (More() && IsDigit(Peek()))
                ++at_;
        }
        // An exponent, or a digit after a leading zero, is left to the reader.
        if (More() && (Peek() == 'e' || Peek() == 'E' || IsDigit(Peek())))
            return false;
        if (whole > kMaxWhole || at_ - start > kMaxNumber)
            return false;
        if (!out)
            return true;
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        if (fraction) {
            double value = 0;
            const auto read = std::from_chars(first, last, value);
            // Both tests are needed: from_chars may report a range error, or stop early without
            // any error.
            if (read.ec != std::errc() || read.ptr != last)
                return false;
            *out = value;
            return true;
        }
        // At most 18 digits: the magnitude fits a signed 64-bit integer, as the reader stores it.
        Json::Int64 value = 0;
        const auto read = std::from_chars(first, last, value);
        if (read.ec != std::errc() || read.ptr != last)
            return false;
        *out = value;
        return true;
    }

    std::string_view text_;
    // Index of the next unread character. It never goes back or past the end, so an object serves
    // one call of Whole.
    std::size_t at_ = 0;
};

} // namespace

bool IsPlainJson(std::string_view text)
{
    return PlainJson(text).Whole(nullptr);
}

bool ParsePlainJson(std::string_view text, Json::Value& out)
{
    // Built apart from `out`, so that a refused attempt leaves no half-filled tree there; the
    // reader then starts over from the beginning of the text.
    Json::Value built;
    if (PlainJson(text).Whole(&built)) {
        out = std::move(built);
        return true;
    }
    return ParseJsonText(text.data(), text.data() + text.size(), out);
}

// Walks the text once and accepts only if that reaches the end. Digits before the point may be
// missing: ".5" matches, "5." does not.
bool IsNumberText(std::string_view text)
{
    const size_t n = text.size();
    if (n == 0)
        return false;
    size_t i = 0;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    while (i < n && IsDigit(text[i]))
        ++i;
    if (i < n && text[i] == '.') {
        ++i;
        if (i == n || !IsDigit(text[i]))
            return false;
        while (i < n && IsDigit(text[i]))
            ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i == n || !IsDigit(text[i]))
            return false;
        while (i < n && IsDigit(text[i]))
            ++i;
    }
    return i == n;
}

double TextToDouble(const char* text)
{
    if (!text)
        return 0.0;
    char* end = nullptr;
    // strtod_l sets errno only on an error, so an old value has to be cleared first.
    errno = 0;
    const double value = strtod_l(text, &end, CLocale());
    // ERANGE covers values too large and too small, such as "1e999" and "1e-999"; the finite test
    // catches "inf" and "nan", which strtod_l reads without an error.
    if (end == text || errno == ERANGE || !std::isfinite(value))
        return 0.0;
    return value;
}

int32_t TextToInt32(const char* text)
{
    if (!text)
        return 0;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    // Out of range gives 0, not the nearest limit: "2147483648" reads as 0, "12abc" as 12.
    if (end == text || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(value);
}

int64_t TextToInt64(const char* text)
{
    if (!text)
        return 0;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    // On overflow strtoll returns the limit itself, and only errno tells that from a text that
    // really holds 9223372036854775807.
    if (end == text || errno == ERANGE)
        return 0;
    return static_cast<int64_t>(value);
}

bool ParseWholeInt64(std::string_view text, int64_t& out)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ReadMagnitude(text, negative, magnitude))
        return false;
    constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The negative side reaches one further. For "-9223372036854775808" the magnitude is limit +
    // 1, which has no positive int64_t to negate, so the minimum is given directly.
    if (negative) {
        if (magnitude > limit + 1)
            return false;
        out = magnitude == limit + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    } else {
        if (magnitude > limit)
            return false;
        out = static_cast<int64_t>(magnitude);
    }
    return true;
}

bool ParseWholeUInt64(std::string_view text, uint64_t& out)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!ReadMagnitude(text, negative, magnitude))
        return false;
    // Two's complement negation: "-1" gives 18446744073709551615, "-0" gives 0.
    out = negative ? (~magnitude + 1) : magnitude;
    return true;
}

// The range tests come before the casts because converting a double that does not fit is
// undefined. With 32 bits, 7.0 becomes an Int, 3000000000.0 an Int64, and 2.5 or 1e19 stay
// doubles. NaN fails the first test and infinity the ranges, so both stay doubles too.
Json::Value NumberValue(double number, int bits)
{
    if (std::trunc(number) == number) {
        if (bits == 32 && number >= -2147483648.0 && number <= 2147483647.0)
            return Json::Value(static_cast<Json::Int>(number));
        // 2^63 is exactly representable; anything below it fits.
        if (number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return Json::Value(static_cast<Json::Int64>(number));
    }
    return Json::Value(number);
}

std::string TrimSpaces(std::string_view text)
{
    constexpr std::string_view spaces = " \t\n\v\f\r";
    const size_t begin = text.find_first_not_of(spaces);
    // Empty or all white space: there is no first character to cut from.
    if (begin == std::string_view::npos)
        return std::string();
    const size_t end = text.find_last_not_of(spaces);
    return std::string(text.substr(begin, end - begin + 1));
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    // Bytes of 0x80 and above stay as they are, so UTF-8 text remains intact.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace Quenta
