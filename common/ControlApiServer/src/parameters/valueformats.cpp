/*
 * Translates between format names and integer flags in both directions. One list of pairs feeds
 * two lookup maps, each held in a function-local static, so their first-use construction is
 * thread-safe and the returned references stay valid until the process exits. FormatFlagOf reads
 * the name-to-flag map alone.
 */
#include "parameters/valueformats.h"

#include <array>
#include <utility>

namespace {

// Both tables come from these pairs, in this order.
const std::array<std::pair<const char*, int32_t>, 6>& FormatPairs()
{
    // Where two names share a flag, the first one listed becomes its name: moving "default" above
    // "string" would rename flag 4.
    static const std::array<std::pair<const char*, int32_t>, 6> pairs{{
        {"number", ValueFormat::Number},
        {"normalized", ValueFormat::Normalized},
        {"string", ValueFormat::String},
        {"variant", ValueFormat::Variant},
        {"default", ValueFormat::String},
        {"invalid", ValueFormat::Invalid},
    }};
    return pairs;
}

} // namespace

const std::unordered_map<std::string, int32_t>& ValueFormatFlags()
{
    static const std::unordered_map<std::string, int32_t> flags = [] {
        std::unordered_map<std::string, int32_t> table;
        for (const auto& [name, flag] : FormatPairs())
            table.emplace(name, flag);
        return table;
    }();
    return flags;
}

const std::unordered_map<int32_t, std::string>& ValueFormatNames()
{
    static const std::unordered_map<int32_t, std::string> names = [] {
        std::unordered_map<int32_t, std::string> table;
        // An insertion never replaces a key: "default" leaves flag 4 named "string".
        for (const auto& [name, flag] : FormatPairs())
            table.emplace(flag, name);
        return table;
    }();
    return names;
}

int32_t FormatFlagOf(const std::string& formatName)
{
    const auto& flags = ValueFormatFlags();
    const auto found = flags.find(formatName);
    // 0 can mean "unknown" because no pair uses it: "default" gives 4, "Default" gives 0.
    return found == flags.end() ? 0 : found->second;
}
