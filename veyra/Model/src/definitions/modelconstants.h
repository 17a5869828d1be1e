#pragma once

#include "laws/controllaw.h"
#include "laws/controllawstringformat.h"
#include "values/modeladdress.h"
#include "values/valuetypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Veyra {

// The object model's process-wide constants. The two caller addresses (internalCaller,
// rootObjectAddress) live in modeladdress.h; everything here is built on first use and never
// changed afterwards, so any thread may read it once the model's thread has started.

// The law of a parameter definition that names no law of its own: the whole range of T
// (floats ±3.4e38 and doubles ±1.7e308, not the largest representable values), no units,
// out values unused, no value texts. One per type, shared, read-only.
template <ModelValueType T>
ControlLaw<T>& defaultControlLaw();

// The format callers pass when they want each parameter's own format: precision 6, flags
// 0x38001 (trim zeros, use the definition's format, use the law's format, append units),
// automatic unit scale, width 0.
const ControlLawStringFormat& defaultTextFormat();
inline constexpr std::uint32_t DefaultTextFormatFlags = 0x38001;

// One boolean attribute of a parameter element of the definition XML and the bit it sets
// when true, in the flags word or in the state (access) flags.
struct ParameterFlagAttribute {
    std::string_view name;
    bool stateFlags; // the bit belongs to the state flags, not the flags word
    std::uint32_t bit;
    bool defaultValue; // the value of a missing or empty attribute
};

inline constexpr std::array<ParameterFlagAttribute, 21> parameterFlagAttributes{{
    {"Sensor", false, 0x2, false},
    {"Modified", false, 0x8, false},
    {"Event", false, 0x10, false},
    {"ReadOnly", false, 0x20, false},
    {"Readonly", false, 0x20, false},
    {"WriteOnly", false, 0x40, false},
    {"Const", false, 0x80, false},
    {"Unique", false, 0x100, false},
    {"InPreset", false, 0x10000, true},
    {"NoInitialSet", false, 0x20000, false},
    {"InCurrent", false, 0x40000, true},
    {"NotSynchronized", false, 0x80000, false},
    {"NoValueOptimization", false, 0x100000, false},
    {"NoSubscribeAll", false, 0x200000, false},
    {"IsProvisioning", false, 0x400000, false},
    {"IsResettable", false, 0x800000, false},
    {"RequiresMute", false, 0x1000000, false},
    {"InFaults", false, 0x2000000, false},
    {"Enabled", true, 0x1, true},
    {"UseMinOut", true, 0x2, true},
    {"UseMaxOut", true, 0x4, true},
}};

// An "Event" element loses "InPreset" and "InCurrent" and always gets "Event", "ReadOnly",
// "NoInitialSet", "NotSynchronized" and "NoValueOptimization", whatever its attributes say.
inline constexpr std::uint32_t EventElementClearedFlags = 0x10000 | 0x40000;
inline constexpr std::uint32_t EventElementFlags = 0x1A0030;

// The flags word and the state flags a parameter element gives its definition.
// A plain value.
struct ParameterFlagWords {
    std::uint32_t flags = 0;
    std::uint32_t stateFlags = 0;
    constexpr bool operator==(const ParameterFlagWords&) const = default;
};

// The two words of a parameter element: value(name) gives an attribute's parsed boolean, or
// nothing when the attribute is missing or empty (the reader refuses other texts itself).
// A true attribute only ever sets its bit, so "ReadOnly" false and "Readonly" true is read-only.
template <class Lookup>
constexpr ParameterFlagWords parameterFlagWords(Lookup&& value, bool eventElement)
{
    ParameterFlagWords words;
    for (const ParameterFlagAttribute& attribute : parameterFlagAttributes) {
        const std::optional<bool> given = value(attribute.name);
        if (!given.value_or(attribute.defaultValue))
            continue;
        (attribute.stateFlags ? words.stateFlags : words.flags) |= attribute.bit;
    }
    if (eventElement)
        words.flags = (words.flags & ~EventElementClearedFlags) | EventElementFlags;
    return words;
}

// The vocabulary of member-name templates: the separator, the prefixes that select the
// channel, band, group, slot and number levels, the initial joining text of each level and
// the text of a level that contributes nothing.
inline constexpr std::string_view MemberNameSeparator = "::";
inline constexpr std::array<std::string_view, 5> MemberNameLevelPrefixes{
    "channel::", "band::", "group::", "slot::", "number::"};
inline constexpr std::string_view MemberNameJoinText = " ";
inline constexpr std::string_view MemberNameEmptyLevel = "";

// The only script variable names definition members answer to.
inline constexpr std::string_view IdVariableName = "id";
inline constexpr std::string_view ParameterVariableName = "parameter";

// Both separators of a repeated member group start as this text.
inline constexpr std::string_view MemberGroupSeparator = "_";

// The empty text passed where an operation takes a text and none applies.
const std::string& sharedEmptyText();

#define VEYRA_DECLARE_DEFAULT_LAW(T) extern template ControlLaw<T>& defaultControlLaw<T>();
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_DEFAULT_LAW)
#undef VEYRA_DECLARE_DEFAULT_LAW

} // namespace Veyra
