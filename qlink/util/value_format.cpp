#include "util/value_format.h"

#include "util/json_text.h"

namespace Quenta::valueformat {

Format FromName(std::string_view name)
{
    if (name == "norm")
        return Format::Norm;
    if (name == "number")
        return Format::Number;
    if (name == "string")
        return Format::String;
    if (name == "variant")
        return Format::Variant;
    return Format::Invalid;
}

Format FromRequestName(std::string_view name)
{
    return name == "default" ? Format::Variant : FromName(name);
}

Format FromParameter(const char* format, bool allowDefault)
{
    if (!format)
        return Format::Variant;
    std::string_view name(format);
    name = name.substr(0, name.find('('));
    return allowDefault ? FromRequestName(name) : FromName(name);
}

bool IsDefaultName(std::string_view name)
{
    return name.size() == 7 && AsciiLower(name) == "default";
}

const char* Name(Format format)
{
    switch (format) {
    case Format::Norm:
        return "norm";
    case Format::Number:
        return "number";
    case Format::String:
        return "string";
    default:
        return "variant";
    }
}

bool IsNumeric(Format format)
{
    return format == Format::Norm || format == Format::Number;
}

bool IsNumericName(std::string_view name)
{
    return IsNumeric(FromName(name));
}

} // namespace Quenta::valueformat
