#include "messages/format_value_pair.h"

#include "util/json_text.h"
#include "util/value_format.h"

#include <cstdint>
#include <limits>

namespace Quenta {

namespace {

// Whole numbers that do not fit 32 bits are kept as 64-bit integers rather than refused.
Json::Value WholeValue(int64_t number)
{
    if (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max())
        return Json::Value(static_cast<Json::Int>(number));
    return Json::Value(static_cast<Json::Int64>(number));
}

// A whole-number text is read exactly (through a double, digits past 2^53 would be lost);
// any other text through its double.
Json::Value NumberFromText(const std::string& text)
{
    int64_t whole = 0;
    if (ParseWholeInt64(text, whole))
        return WholeValue(whole);
    return NumberValue(TextToDouble(text.c_str()), 32);
}

} // namespace

FormatValuePair::FormatValuePair(const std::string& format_, const std::string& type_, const std::string& text,
                                 bool isFlags_)
    : format(format_),
      type(type_),
      isFlags(isFlags_)
{
    if (valueformat::IsNumericName(format))
        value = NumberFromText(text);
    else if (format == "string")
        value = text;
    else if (type == "boolean")
        value = text == "true";
    else if (type == "float")
        value = TextToDouble(text.c_str());
    else if (type == "integer")
        value = WholeValue(TextToInt64(text.c_str()));
    else
        value = text;
}

FormatValuePair::FormatValuePair(const std::string& format_, const std::string& type_, const char* text, bool isFlags_)
    : FormatValuePair(format_, type_, std::string(text ? text : ""), isFlags_)
{}

FormatValuePair::FormatValuePair(const std::string& format_, const std::string& type_, const Json::Value& value_,
                                 bool isFlags_)
    : format(format_),
      type(type_),
      value(value_),
      isFlags(isFlags_)
{}

FormatValuePair::FormatValuePair(const std::string& format_, const std::string& text, bool isFlags_)
    : format(format_),
      isFlags(isFlags_)
{
    if (valueformat::IsNumericName(format) && IsNumberText(text))
        value = NumberFromText(text);
    else
        value = text;
}

bool FormatValuePair::IsEmptyValue(const Json::Value& v)
{
    return v.isNull() || ((v.isArray() || v.isObject()) && v.empty());
}

std::string FormatValuePair::ToList() const
{
    if (!error.empty())
        return "error: " + error;
    if (IsEmptyValue(value))
        return "\"\"";
    std::string text;
    if (JsonToText(value, text))
        return text;
    return CompactJson(value);
}

std::string FormatValuePair::ToString() const
{
    if (!error.empty())
        return format + ": err=" + error;
    return format + ": " + ToList();
}

double FormatValuePair::stod(const char* text) const
{
    return TextToDouble(text);
}

} // namespace Quenta
