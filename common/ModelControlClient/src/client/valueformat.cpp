/*
 * Translates between the names and the bit codes of the value formats. Parsing compares names
 * without regard to letter case and gives one code, while naming tests bits and so also accepts a
 * mask of several.
 */
#include "client/valueformat.h"

#include <cctype>

namespace Veyra {

bool EqualsIgnoreCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // The cast matters: tolower is undefined for a negative char, which bytes from 0x80 up can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::uint32_t ParseValueFormat(const std::string& name)
{
    struct Entry {
        const char* name;
        std::uint32_t code;
    };
    static const Entry entries[] = {{"norm", ValueFormat::Norm},
                                    {"number", ValueFormat::Number},
                                    {"variant", ValueFormat::Variant},
                                    {"string", ValueFormat::String},
                                    {"default", ValueFormat::String}};
    for (const Entry& entry : entries)
        if (EqualsIgnoreCase(name, entry.name))
            return entry.code;
    return ValueFormat::Invalid;
}

const char* ValueFormatName(std::uint32_t code)
{
    // The order of the tests decides for a mask: 3 (Number and Norm) shows as "number".
    if (code & ValueFormat::Number)
        return "number";
    if (code & ValueFormat::Norm)
        return "norm";
    if (code & ValueFormat::String)
        return "string";
    if (code & ValueFormat::Variant)
        return "variant";
    return "INVALID";
}

} // namespace Veyra
