/*
 * Translates between value formats and their wire names by searching one table in both directions,
 * so a table entry serves parsing and printing alike. Names must match exactly, including case.
 */
#include "util/value_format.h"

#include "util/json_text.h"

#include <array>

namespace Quenta::valueformat {

namespace {

// The one table between the formats and their wire names.
struct Named {
    Format format;
    const char* name;
};
constexpr std::array<Named, 4> Names{{
    {Format::Norm, "norm"},
    {Format::Number, "number"},
    {Format::String, "string"},
    {Format::Variant, "variant"},
}};

} // namespace

Format FromName(std::string_view name)
{
    for (const Named& named : Names)
        if (name == named.name)
            return named.format;
    return Format::Invalid;
}

Format FromRequestName(std::string_view name)
{
    return name == "default" ? Format::Variant : FromName(name);
}

// A null parameter means Variant whatever allowDefault says.
Format FromParameter(const char* format, bool allowDefault)
{
    if (!format)
        return Format::Variant;
    std::string_view name(format);
    // Drops an argument list: "number(2)" is looked up as "number". Without a parenthesis, find
    // gives npos and the whole name stays.
    name = name.substr(0, name.find('('));
    return allowDefault ? FromRequestName(name) : FromName(name);
}

bool IsDefaultName(std::string_view name)
{
    // The length test spares other names the lower-casing.
    return name.size() == 7 && AsciiLower(name) == "default";
}

const char* Name(Format format)
{
    for (const Named& named : Names)
        if (format == named.format)
            return named.name;
    // Formats outside the table, Invalid among them, are written as "variant".
    return "variant";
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
