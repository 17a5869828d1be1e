/*
 * Converts JSON values between the form a descriptor stores and the form a caller asks for, with
 * ".type" choosing the rule and ".min", ".max" and ".enums" setting its limits. Read picks a
 * getter by type alone, while Write also looks at the JSON type of the incoming value, so that
 * text, doubles and integers reach separate setters. Both work in place on the caller's value and
 * report through a status. Norm stands for a position from 0 to 1 within the range: getters of
 * numbers and enums scale down to it and setters scale back up. Some conversions throw instead of
 * returning a status, such as an integral result outside 32 bits or an array where text is needed,
 * so a caller has both ways of failure to handle.
 */
#include "storage/jsonvaluerules.h"

#include "util/json_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Quenta {

using namespace jsonmodel;

namespace {
constexpr double kLargestDouble = std::numeric_limits<double>::max();
// This has to be lowest(): min() of a double is the smallest positive normal number and would shut
// out zero and every negative value.
constexpr double kLowestDouble = std::numeric_limits<double>::lowest();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Compared as exact JSON strings, so case matters when a boolean is written as text.
const char* const kTrueWords[] = {"true", "one", "on", "yes", "1"};
const char* const kFalseWords[] = {"false", "zero", "off", "no", "0"};

// Whole-text Base64: groups of four alphabet characters, the last one padded with at most two "=".
bool IsBase64Pattern(const std::string& text)
{
    // Empty text passes this test and both loops, so it counts as valid Base64.
    if (text.size() % 4 != 0)
        return false;
    size_t padding = 0;
    // Stopping at two leaves a third "=" to the alphabet loop, which refuses it. "QQ==" has
    // padding 2 and two characters to check; "Q===" also has padding 2, but its second character
    // is "=" and fails.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (size_t i = 0; i + padding < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!alphabet)
            return false;
    }
    return true;
}

double Number(const std::string& text)
{
    return TextToDouble(text.c_str());
}

// The JSON library's text of a value; arrays and objects throw, as callers expect.
std::string Text(const Json::Value& value)
{
    return value.asString();
}

// A number as a JSON value: integral values as 32-bit integers (outside 32 bits it throws),
// others as doubles.
Json::Value NumberResult(double x)
{
    // Without the finite test an infinity would equal its own truncation and end in the throw;
    // with it, infinity is returned as a double. 7.0 becomes the integer 7, 2.5 stays a double and
    // 3000000000.0 throws.
    if (std::isfinite(x) && x == std::trunc(x)) {
        if (x < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
            x > static_cast<double>(std::numeric_limits<int32_t>::max()))
            throw std::range_error("integral value outside 32 bits");
        return Json::Value(static_cast<int32_t>(x));
    }
    return Json::Value(x);
}

double DoubleBound(const Json::Value& node, const char* name, double fallback)
{
    // The object test lets a null node stand for "no bounds", which is how ReadPlain uses the
    // float rules without a descriptor.
    if (!node.isObject() || !node.isMember(name))
        return fallback;
    return node[name].asDouble();
}

int64_t Int64Bound(const Json::Value& node, const char* name, int64_t fallback)
{
    if (!node.isObject() || !node.isMember(name))
        return fallback;
    return node[name].asInt64();
}

// A double rounded to the nearest 64-bit integer, held inside the type's range.
int64_t NearestInt64(double x)
{
    // NaN fails both comparisons below and would reach llround, whose result for it is
    // unspecified.
    if (std::isnan(x))
        return 0;
    if (x <= static_cast<double>(kInt64Min))
        return kInt64Min;
    // As a double, the largest 64-bit integer rounds up to 2^63, one past the type's range. The
    // comparison therefore has to include equality, or 2^63 itself would go to llround and not
    // fit.
    if (x >= static_cast<double>(kInt64Max))
        return kInt64Max;
    return std::llround(x);
}

std::string HexFloat(double x)
{
    std::ostringstream out;
    // Hexadecimal notation writes the binary value exactly, with no decimal rounding: 1.5 comes
    // out as 0x1.8p+0.
    out << std::hexfloat << x;
    return out.str();
}

bool FitsInt32(int64_t v)
{
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

} // namespace

std::string JsonValueRules::TypeOf(const Json::Value& descriptor)
{
    return descriptor.isMember(".type") ? Text(descriptor[".type"]) : "string";
}

IStorage::STATUS JsonValueRules::Read(const Json::Value& descriptor, jsonmodel::Format format, Json::Value& value)
{
    const std::string type = TypeOf(descriptor);
    // The stored text is returned untouched for these types, so the getter needs only the format.
    // "dstring" is grouped with blocks here, while Write puts it under the string rules.
    if (type == "block" || type == "byte_array" || type == "dstring")
        return ProcessBlockGet(format);
    if (type == "boolean")
        return ProcessBooleanGet(format, value);
    if (type == "enum")
        return ProcessEnumGet(descriptor, format, value);
    if (type == "float")
        return ProcessFloatGet(descriptor, format, value);
    if (type == "integer")
        return ProcessIntegerGet(descriptor, format, value);
    // A type not named above is read as a string, although Write refuses it with PathDisabled.
    return ProcessStringGet(format, value);
}

IStorage::STATUS JsonValueRules::ReadPlain(jsonmodel::Format format, Json::Value& value)
{
    if (value.isString())
        return ProcessStringGet(format, value);
    // The null node supplies no bounds, so Norm scales a plain number against 0 to the largest
    // double.
    if (value.isNumeric())
        return ProcessFloatGet(Json::Value(), format, value);
    if (value.isBool())
        return ProcessBooleanGet(format, value);
    // Null, arrays and objects are handed back unchanged in whatever format was asked for.
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::Write(const Json::Value& descriptor, jsonmodel::Format format, Json::Value& value)
{
    const std::string type = TypeOf(descriptor);
    const Json::Value& node = descriptor;
    // These kinds have no scalar meaning and are refused for boolean, enum, float and integer
    // descriptors. The block and string setters don't get this check: they take the value's text,
    // which is empty for null and throws for arrays and objects.
    const bool structured = value.isNull() || value.isArray() || value.isObject();
    const bool isReal = value.type() == Json::realValue;
    const bool isInteger = value.type() == Json::intValue || value.type() == Json::uintValue;
    if (type == "block" || type == "byte_array")
        return ProcessBlockSet(node, format, value);
    if (type == "boolean") {
        if (structured)
            return IStorage::ValueOutOfRange;
        if (value.isString())
            return ProcessBooleanSet(format, value);
        if (isReal)
            return ProcessBooleanSetAsDouble(format, value);
        if (isInteger)
            return ProcessBooleanSetAsInteger(value);
        // Only a JSON boolean is left at this point, and that is already the stored form.
        return IStorage::PathOk;
    }
    if (type == "enum") {
        if (structured || value.isBool())
            return IStorage::ValueOutOfRange;
        if (value.isString())
            return ProcessEnumSet(node, format, value);
        if (isReal)
            return ProcessEnumSetAsDouble(node, format, value);
        // Null, arrays, objects, booleans, strings and doubles have all been dealt with, so the
        // value is a signed or unsigned integer.
        return ProcessEnumSetAsInteger(node, format, value);
    }
    if (type == "float") {
        if (structured || value.isBool())
            return IStorage::ValueOutOfRange;
        if (value.isString())
            return ProcessFloatSet(node, format, value);
        // Integers and doubles share this setter, which compares them as doubles.
        return ProcessFloatSetAsDouble(node, format, value);
    }
    if (type == "integer") {
        if (structured || value.isBool())
            return IStorage::ValueOutOfRange;
        if (value.isString())
            return ProcessIntegerSet(node, format, value);
        if (isReal)
            return ProcessIntegerSetAsDouble(node, format, value);
        return ProcessIntegerSetAsInteger(node, format, value);
    }
    if (type == "string" || type == "dstring")
        return ProcessStringSet(node, format, value);
    return IStorage::PathDisabled;
}

IStorage::STATUS JsonValueRules::ProcessBooleanGet(jsonmodel::Format format, Json::Value& value)
{
    const std::string text = AsciiLower(Text(value));
    // Null has empty text and so reads as false. Lowercasing first makes "FALSE" count too; any
    // text other than these three cases reads as true.
    const bool on = !(text.empty() || text == "false" || text == "0");
    if (format == Format::Norm || format == Format::Number)
        value = Json::Value(on ? 1 : 0);
    else
        value = Json::Value(on);
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessStringGet(jsonmodel::Format format, Json::Value& value)
{
    // A string has no range to be placed in, so there is no normalised form to give.
    if (format == Format::Norm)
        return IStorage::InvalidFormat;
    if (format == Format::Number)
        value = NumberResult(Number(Text(value)));
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessFloatGet(const Json::Value& node, jsonmodel::Format format, Json::Value& value)
{
    if (format == Format::String) {
        // Text is passed on as stored, which for a float set from text is the hexadecimal notation
        // made by ProcessFloatSet.
        if (!value.isString())
            value = Json::Value(Text(value));
        return IStorage::PathOk;
    }
    double x = Number(Text(value));
    if (format == Format::Norm) {
        const double min = DoubleBound(node, ".min", 0);
        // A ".max" below ".min" is raised to it, so the span can't be negative. With bounds 10 and
        // 20, a stored 15 gives (15 - 10) / 10 = 0.5.
        const double top = std::max(min, DoubleBound(node, ".max", kLargestDouble));
        x = (x - min) / (top - min);
    }
    // Integral results change type here: 20 in the range above normalises to the integer 1, while
    // 0.5 stays a double.
    value = NumberResult(x);
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessIntegerGet(const Json::Value& node, jsonmodel::Format format,
                                                   Json::Value& value)
{
    if (format == Format::String) {
        value = Json::Value(Text(value));
        return IStorage::PathOk;
    }
    // Formats other than String follow the float rules, including the exception for an integral
    // result outside 32 bits.
    return ProcessFloatGet(node, format, value);
}

IStorage::STATUS JsonValueRules::ProcessEnumGet(const Json::Value& node, jsonmodel::Format format, Json::Value& value)
{
    const int32_t min = node.isMember(".min") ? node[".min"].asInt() : 0;
    // Handled before ".enums" is looked at, so an unset enum reads successfully even where the
    // descriptor lists no names.
    if (value.isNull()) {
        if (format == Format::String || format == Format::Variant)
            value = Json::Value("");
        else
            value = Json::Value(
                static_cast<Json::Int>(node.isMember(".min") ? TextToInt64(Text(node[".min"]).c_str()) : 0));
        return IStorage::PathOk;
    }
    const Json::Value& enums = node[".enums"];
    // With no names to map to, the stored value is returned as it is.
    if (!enums.isArray() || enums.empty())
        return IStorage::PathOk;
    const int64_t n = enums.size();
    std::string t = Text(value);
    // An integer 0 is treated like an empty string and moved to the lowest value. With ".min" 1, a
    // stored 0 therefore reads as the first name instead of falling below the range.
    const bool integerZero =
        (value.type() == Json::intValue || value.type() == Json::uintValue) && value.asInt64() == 0;
    if ((value.isString() && t.empty()) || integerZero)
        t = std::to_string(min);
    if (format == Format::Norm) {
        // A single name has no span; it reads as the bottom of the range.
        value = n > 1 ? NumberResult((Number(t) - min) / static_cast<double>(n - 1)) : Json::Value(0);
    } else if (format == Format::Number) {
        value = Json::Value(static_cast<Json::Int64>(NearestInt64(Number(t))));
    } else {
        const int64_t v = TextToInt64(t.c_str());
        // Values are offset by ".min", so the valid ones run from min to min + n - 1. With ".min"
        // 1 and three names, 3 picks enums[2] and 4 is refused. The test must come before the
        // subtraction that makes the array index.
        if (v < min || v >= min + n)
            return IStorage::ValueOutOfRange;
        if (format == Format::String)
            value = Json::Value(Text(enums[static_cast<Json::ArrayIndex>(v - min)]));
        else
            value = Json::Value(static_cast<Json::Int64>(v));
    }
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessBlockGet(jsonmodel::Format format)
{
    return (format == Format::Norm || format == Format::Number) ? IStorage::InvalidFormat : IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessBlockSet(const Json::Value& node, jsonmodel::Format format, Json::Value& value)
{
    if (format == Format::Norm || format == Format::Number)
        return IStorage::InvalidFormat;
    const std::string text = Text(value);
    if (text.size() % 4 != 0 || !IsBase64Pattern(text))
        return IStorage::ValueOutOfRange;
    // Lengths count Base64 characters, not decoded bytes. A limit of 0 is not checked, so with
    // neither bound set any length passes.
    const uint64_t min = node.isMember(".min") ? node[".min"].asUInt64() : 0;
    const uint64_t top = std::max(min, node.isMember(".max") ? node[".max"].asUInt64() : 0);
    if ((min != 0 && text.size() < min) || (top != 0 && text.size() > top))
        return IStorage::ValueOutOfRange;
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessBooleanSet(jsonmodel::Format format, Json::Value& value)
{
    const std::string text = value.asString();
    if (format == Format::String || format == Format::Variant) {
        // Words come before the number test. Text that is not a listed word can still be a number,
        // and then anything but zero means true, so "2" sets true.
        for (const char* word : kTrueWords)
            if (value == Json::Value(word)) {
                value = Json::Value(true);
                return IStorage::PathOk;
            }
        for (const char* word : kFalseWords)
            if (value == Json::Value(word)) {
                value = Json::Value(false);
                return IStorage::PathOk;
            }
        if (!IsNumberText(text))
            return IStorage::ValueOutOfRange;
        value = Json::Value(Number(text) != 0);
        return IStorage::PathOk;
    }
    // The words are not consulted for Norm and Number: the text has to be a number, and the double
    // setter then decides, so both kinds of input share one threshold.
    if (!IsNumberText(text))
        return IStorage::ValueOutOfRange;
    value = Json::Value(Number(text));
    return ProcessBooleanSetAsDouble(format, value);
}

IStorage::STATUS JsonValueRules::ProcessBooleanSetAsDouble(jsonmodel::Format format, Json::Value& value)
{
    const double x = value.asDouble();
    if (format == Format::Norm) {
        if (x < 0 || x > 1)
            return IStorage::ValueOutOfRange;
        // The upper half of the range is true: 0.5 sets true, 0.49 sets false. Outside Norm the
        // rule is different, and 0.2 sets true because it isn't zero.
        value = Json::Value(x >= 0.5);
    } else {
        value = Json::Value(x != 0);
    }
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessBooleanSetAsInteger(Json::Value& value)
{
    // Fitting both types means lying between 0 and the largest signed 64-bit integer, so negative
    // integers are refused here, though a negative double is accepted outside Norm.
    if (!value.isInt64() || !value.isUInt64())
        return IStorage::ValueOutOfRange;
    value = Json::Value(value.asInt64() != 0);
    return IStorage::PathOk;
}

namespace {
// A number set on a float descriptor: a "norm" value from 0 to 1 scaled onto the range (from 0
// without ".min"), any other within it (every number down to the lowest double without ".min").
bool DoubleInRange(const Json::Value& node, jsonmodel::Format format, double& x)
{
    if (format == Format::Norm) {
        const double min = DoubleBound(node, ".min", 0);
        const double top = std::max(min, DoubleBound(node, ".max", kLargestDouble));
        if (x < 0 || x > 1)
            return false;
        // x is rewritten only in this branch. With bounds 10 and 20, 0.25 becomes 0.25 * 10 + 10 =
        // 12.5.
        x = x * (top - min) + min;
        return true;
    }
    const double min = DoubleBound(node, ".min", kLowestDouble);
    const double top = std::max(min, DoubleBound(node, ".max", kLargestDouble));
    // Phrased as what must hold, so NaN fails the comparisons and is refused.
    return x >= min && x <= top;
}

// The number a text sets on a float or integer descriptor, as DoubleInRange takes it.
// False when the text is no number or falls outside.
bool NumberFromText(const Json::Value& node, jsonmodel::Format format, const std::string& text, double& x)
{
    if (!IsNumberText(text))
        return false;
    x = Number(text);
    return DoubleInRange(node, format, x);
}

// An integer descriptor's range: every 64-bit integer where it has no bounds.
std::pair<int64_t, int64_t> Int64Range(const Json::Value& node)
{
    const int64_t min = Int64Bound(node, ".min", kInt64Min);
    // Bounds in the wrong order shrink to one value: ".min" 5 with ".max" 3 gives 5 to 5.
    return {min, std::max(min, Int64Bound(node, ".max", kInt64Max))};
}

// A "norm" double from 0 to 1 scaled onto an integer descriptor's range (from 0 without ".min").
bool NormToInt64(const Json::Value& node, double x, Json::Value& value)
{
    const int64_t min = Int64Bound(node, ".min", 0);
    const int64_t top = std::max(min, Int64Bound(node, ".max", kInt64Max));
    if (x < 0 || x > 1)
        return false;
    // Both ends become doubles before the subtraction, because the span of two 64-bit integers can
    // overflow. With bounds -10 and 10, 0.25 gives 0.25 * 20 - 10 = -5. Without ".max", 1 scales
    // to 2^63 and NearestInt64 holds it at the largest integer.
    value = Json::Value(static_cast<Json::Int64>(
        NearestInt64(x * (static_cast<double>(top) - static_cast<double>(min)) + static_cast<double>(min))));
    return true;
}
} // namespace

IStorage::STATUS JsonValueRules::ProcessFloatSet(const Json::Value& node, jsonmodel::Format format, Json::Value& value)
{
    double x = 0;
    if (!NumberFromText(node, format, value.asString(), x))
        return IStorage::ValueOutOfRange;
    // A float set from text is stored as text again, in exact notation. In Norm it is the scaled
    // number that is stored: "0.5" on a range of 0 to 3 becomes the text of 1.5.
    value = Json::Value(HexFloat(x));
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessFloatSetAsDouble(const Json::Value& node, jsonmodel::Format format,
                                                         Json::Value& value)
{
    double x = value.asDouble();
    if (!DoubleInRange(node, format, x))
        return IStorage::ValueOutOfRange;
    // Outside Norm the value is left alone, so an integer written to a float descriptor keeps its
    // JSON type.
    if (format == Format::Norm)
        value = Json::Value(x);
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessIntegerSet(const Json::Value& node, jsonmodel::Format format,
                                                   Json::Value& value)
{
    double x = 0;
    if (!NumberFromText(node, format, value.asString(), x))
        return IStorage::ValueOutOfRange;
    // The range was tested before this rounding, so with ".max" 10 the text "10.4" is refused, not
    // rounded down to 10. A half rounds away from zero: "2.5" is stored as 3.
    const int64_t nearest = NearestInt64(x);
    // Integers that come as text must fit 32 bits even where the descriptor allows more; those
    // written as JSON integers may use 64.
    if (!FitsInt32(nearest))
        return IStorage::ValueOutOfRange;
    value = Json::Value(static_cast<Json::Int>(nearest));
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessIntegerSetAsDouble(const Json::Value& node, jsonmodel::Format format,
                                                           Json::Value& value)
{
    const double x = value.asDouble();
    if (format == Format::Norm)
        return NormToInt64(node, x, value) ? IStorage::PathOk : IStorage::ValueOutOfRange;
    const auto [min, top] = Int64Range(node);
    if (x < static_cast<double>(min) || x > static_cast<double>(top))
        return IStorage::ValueOutOfRange;
    // An accepted double is stored as it came, without rounding. Only the Norm path turns it into
    // an integer.
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessIntegerSetAsInteger(const Json::Value& node, jsonmodel::Format format,
                                                            Json::Value& value)
{
    // Any signed 64-bit integer may be written; the bounds decide the rest.
    if (!value.isInt64())
        return IStorage::ValueOutOfRange;
    const int64_t v = value.asInt64();
    const auto [min, top] = Int64Range(node);
    if (format == Format::Norm) {
        // An integer can name only the two ends of the normalised range: 0 stands for the lower
        // bound and 1 for the upper.
        if (v != 0 && v != 1)
            return IStorage::ValueOutOfRange;
        value = Json::Value(static_cast<Json::Int64>(v == 0 ? min : top));
        return IStorage::PathOk;
    }
    if (v < min || v > top)
        return IStorage::ValueOutOfRange;
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessStringSet(const Json::Value& node, jsonmodel::Format format, Json::Value& value)
{
    if (format == Format::Norm)
        return IStorage::InvalidFormat;
    if (format == Format::Number) {
        // The text is replaced by its number, and the length limits below do not apply to it.
        value = NumberResult(Number(Text(value)));
        return IStorage::PathOk;
    }
    // The bounds are read through their text, so they may be stored as numbers or as strings. They
    // limit the size in bytes, so a non-ASCII character in UTF-8 counts more than once; a limit of
    // 0 is not checked.
    const int64_t min = node.isMember(".min") ? TextToInt64(Text(node[".min"]).c_str()) : 0;
    const int64_t top = std::max(min, node.isMember(".max") ? TextToInt64(Text(node[".max"]).c_str()) : 0);
    const auto length = static_cast<int64_t>(Text(value).size());
    if ((min != 0 && length < min) || (top != 0 && length > top))
        return IStorage::ValueOutOfRange;
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessEnumSet(const Json::Value& node, jsonmodel::Format format, Json::Value& value)
{
    // A descriptor without ".enums" takes any text as it is, whereas one whose list is empty or
    // not an array is an error. The double and integer setters make no such distinction and return
    // InvalidPath for both.
    if (!node.isMember(".enums"))
        return IStorage::PathOk;
    const Json::Value& enums = node[".enums"];
    if (!enums.isArray() || enums.empty())
        return IStorage::InvalidPath;
    const double min = DoubleBound(node, ".min", 0);
    // The highest value that has a name: three names with ".min" 1 give 3 + 1 - 1 = 3.
    const double highest = static_cast<double>(enums.size()) + min - 1;
    const std::string text = value.asString();
    const bool numeric = IsNumberText(text);
    if (format == Format::Norm || format == Format::Number) {
        if (!numeric)
            return IStorage::ValueOutOfRange;
        const double x = Number(text);
        double result;
        if (format == Format::Norm) {
            if (x < 0 || x > 1)
                return IStorage::ValueOutOfRange;
            // With values 1 to 3, "0.5" gives 0.5 * 2 + 1 = 2, the middle name.
            result = x * (highest - min) + min;
        } else {
            // The limit is tested before rounding, so with a highest value of 3 the text "3.4" is
            // refused, while "2.4" becomes 2.
            if (x < min || x > highest)
                return IStorage::ValueOutOfRange;
            result = x;
        }
        const int64_t nearest = NearestInt64(result);
        if (!FitsInt32(nearest))
            return IStorage::ValueOutOfRange;
        value = Json::Value(static_cast<Json::Int>(nearest));
        return IStorage::PathOk;
    }
    // Numeric text is taken as a value before the names are searched, so a name that is itself a
    // number can be matched only in String format. Rounding comes before the range test here: with
    // a highest value of 3, "3.4" is accepted as 3.
    if (format == Format::Variant && numeric) {
        const int64_t g = NearestInt64(Number(text));
        if (static_cast<double>(g) < min || static_cast<double>(g) > highest || !FitsInt32(g))
            return IStorage::ValueOutOfRange;
        value = Json::Value(static_cast<Json::Int>(g));
        return IStorage::PathOk;
    }
    for (Json::ArrayIndex i = 0; i < enums.size(); ++i) {
        // Entries that aren't strings are skipped but still use up a position. The match is exact,
        // and of two equal names the first wins.
        if (enums[i].isString() && enums[i].asString() == text) {
            // A matched name is stored as a double, unlike the integers stored above: the second
            // name with ".min" 1 becomes 2.0.
            value = Json::Value(static_cast<double>(i) + min);
            return IStorage::PathOk;
        }
    }
    return IStorage::ValueOutOfRange;
}

IStorage::STATUS JsonValueRules::ProcessEnumSetAsDouble(const Json::Value& node, jsonmodel::Format format,
                                                        Json::Value& value)
{
    const Json::Value& enums = node[".enums"];
    if (!enums.isArray() || enums.empty())
        return IStorage::InvalidPath;
    const double x = value.asDouble();
    // Scaling uses ".min" and ".max", not the number of names.
    if (format == Format::Norm)
        return NormToInt64(node, x, value) ? IStorage::PathOk : IStorage::ValueOutOfRange;
    // Without ".min" the lowest is the smallest normal double taken as an integer: 0. A
    // negative value is held there, where reading it as a name can find one.
    const int64_t min = Int64Bound(node, ".min", 0);
    const int64_t top = std::max(min, Int64Bound(node, ".max", kInt64Max));
    // Out-of-range doubles are moved to the nearest bound instead of being refused, and become
    // integers in the process. One inside the range is stored unchanged.
    if (x < static_cast<double>(min))
        value = Json::Value(static_cast<Json::Int64>(min));
    else if (x > static_cast<double>(top))
        value = Json::Value(static_cast<Json::Int64>(top));
    return IStorage::PathOk;
}

IStorage::STATUS JsonValueRules::ProcessEnumSetAsInteger(const Json::Value& node, jsonmodel::Format format,
                                                         Json::Value& value)
{
    const Json::Value& enums = node[".enums"];
    if (!enums.isArray() || enums.empty())
        return IStorage::InvalidPath;
    if (!value.isInt64())
        return IStorage::ValueOutOfRange;
    const int64_t v = value.asInt64();
    // The limits are those of ".min" and ".max" alone. The length of ".enums" plays no part, so a
    // value can be stored that ProcessEnumGet later refuses to turn into a name.
    const auto [min, top] = Int64Range(node);
    if (format == Format::Norm) {
        if (v != 0 && v != 1)
            return IStorage::ValueOutOfRange;
        value = Json::Value(static_cast<Json::Int64>(v == 0 ? min : top));
        return IStorage::PathOk;
    }
    // As with doubles, a value outside the bounds is held at the nearest one: with 1 to 3, writing
    // 7 stores 3 and writing 0 stores 1.
    if (v < min)
        value = Json::Value(static_cast<Json::Int64>(min));
    else if (v > top)
        value = Json::Value(static_cast<Json::Int64>(top));
    return IStorage::PathOk;
}

} // namespace Quenta
