#include "messages/format_value_pair.h"

#include "util/json_text.h"

namespace Quenta {

namespace {

bool IsNumericFormat(const std::string& format)
{
    return format == "norm" || format == "number";
}

} // namespace

FormatValuePair::FormatValuePair(const std::string& format_, const std::string& type_, const std::string& text,
                                 bool isFlags_)
    : format(format_),
      type(type_),
      isFlags(isFlags_)
{
    if (IsNumericFormat(format))
        value = NumberValue(TextToDouble(text.c_str()), 32);
    else if (format == "string")
        value = text;
    else if (type == "boolean")
        value = text == "true";
    else if (type == "float")
        value = TextToDouble(text.c_str());
    else if (type == "integer")
        value = TextToInt32(text.c_str());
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
    if (IsNumericFormat(format) && IsNumberText(text))
        value = NumberValue(TextToDouble(text.c_str()), 32);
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
