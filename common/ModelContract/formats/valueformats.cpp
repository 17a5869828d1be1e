#include "formats/valueformats.h"

#include <algorithm>
#include <cctype>

namespace {

struct Format {
    int32_t flag;
    const char* clientName; // the model client's, read in any letter case
    const char* sharedName; // the parameter sources', read exactly
};

// In bit order, so the first whose bit a code has is the lowest set.
constexpr std::array<Format, 4> Formats{{
    {ValueFormat::Number, "number", "number"},
    {ValueFormat::Normalized, "norm", "normalized"},
    {ValueFormat::String, "string", "string"},
    {ValueFormat::Variant, "variant", "variant"},
}};
// Both vocabularies read it as the string format; neither names a code with it.
constexpr const char* DefaultName = "default";

// The shared tables' pairs, in their order: the formats, "default", then "invalid".
template <typename Visit>
void ForEachSharedPair(Visit visit)
{
    for (const Format& format : Formats)
        visit(format.sharedName, format.flag);
    visit(DefaultName, ValueFormat::String);
    visit("invalid", ValueFormat::Invalid);
}

} // namespace

const std::unordered_map<std::string, int32_t>& ValueFormatFlags()
{
    static const std::unordered_map<std::string, int32_t> flags = [] {
        std::unordered_map<std::string, int32_t> table;
        ForEachSharedPair([&](const char* name, int32_t flag) { table.emplace(name, flag); });
        return table;
    }();
    return flags;
}

const std::unordered_map<int32_t, std::string>& ValueFormatNames()
{
    static const std::unordered_map<int32_t, std::string> names = [] {
        std::unordered_map<int32_t, std::string> table;
        // An insertion never replaces a key: "default" leaves flag 4 named "string".
        ForEachSharedPair([&](const char* name, int32_t flag) { table.emplace(flag, name); });
        return table;
    }();
    return names;
}

int32_t FormatFlagOf(const std::string& formatName)
{
    const auto& flags = ValueFormatFlags();
    const auto found = flags.find(formatName);
    return found == flags.end() ? 0 : found->second;
}

bool IsNumberFormatName(std::string_view formatName)
{
    return std::find(NumberFormatNames.begin(), NumberFormatNames.end(), formatName) != NumberFormatNames.end();
}

namespace Veyra {

bool EqualsIgnoreCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::uint32_t ParseValueFormat(const std::string& name)
{
    // Callers name the format in lower case nearly always, once per value written: that name is
    // found without a case-folding look at every letter.
    for (const Format& format : Formats)
        if (name == format.clientName)
            return static_cast<std::uint32_t>(format.flag);
    for (const Format& format : Formats)
        if (EqualsIgnoreCase(name, format.clientName))
            return static_cast<std::uint32_t>(format.flag);
    if (EqualsIgnoreCase(name, DefaultName))
        return ValueFormat::String;
    return ValueFormat::Invalid;
}

const char* ValueFormatName(std::uint32_t code)
{
    for (const Format& format : Formats)
        if (code & static_cast<std::uint32_t>(format.flag))
            return format.clientName;
    return "INVALID";
}

} // namespace Veyra
