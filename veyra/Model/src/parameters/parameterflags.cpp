/*
 * Turns a flags word and a state-flags word into a list of names by walking constant tables of
 * mask, long name and short name. The row order of the tables is the output order, and names are
 * appended without clearing the list first. StoredInPresets sits between two tables because its
 * test is inverted, which a plain row could not express.
 */
#include "parameters/parameterflags.h"

#include <array>

namespace Veyra {

namespace {

// Rows without a short form repeat the long name, so both pointers are set in each row and either
// can go straight into a std::string.
struct FlagName {
    std::uint32_t mask;
    const char* longName;
    const char* shortName;
};

// Listing order of the flags word; bit 16 is handled on its own (listed when clear).
constexpr std::array<FlagName, 7> flagNamesBeforePresets{{
    {ParameterFlags::Sensor, "SENSOR", "sen"},
    {ParameterFlags::Modified, "MODIFIED", "MODIFIED"},
    {ParameterFlags::EventType, "EVENT_TYPE", "EVENT_TYPE"},
    {ParameterFlags::ReadOnly, "READONLY", "ro"},
    {ParameterFlags::Const, "CONST", "c"},
    {ParameterFlags::Unique, "UNIQUE", "uni"},
    {ParameterFlags::WriteOnly, "WRITEONLY", "wo"},
}};

constexpr std::array<FlagName, 5> flagNamesAfterPresets{{
    {ParameterFlags::NoInitialSet, "NO_INITIAL_SET", "nis"},
    {ParameterFlags::StoredInCurrent, "STORED_IN_CURRENT", "sic"},
    {ParameterFlags::NotSynchronized, "NOT_SYNCHRONIZED", "nsyn"},
    {ParameterFlags::NoValueOptimization, "NO_VALUE_OPTIMIZATION", "nvo"},
    {ParameterFlags::NoSubscribeAll, "NO_SUBSCRIBE_ALL", "nsub"},
}};

constexpr std::array<FlagName, 3> stateFlagNames{{
    {ParameterStateFlags::Enabled, "ENABLED", "en"},
    {ParameterStateFlags::UseMinOut, "USE_MIN_OUT", "USE_MIN_OUT"},
    {ParameterStateFlags::UseMaxOut, "USE_MAX_OUT", "USE_MAX_OUT"},
}};

template <std::size_t N>
void appendSet(std::list<std::string>& out, bool shortForm, std::uint32_t word, const std::array<FlagName, N>& names)
{
    for (const FlagName& name : names)
        if (word & name.mask)
            out.emplace_back(shortForm ? name.shortName : name.longName);
}

} // namespace

// With flags 0x22, stateFlags 0x1 and the short form, the list gains sen, ro, nsip and en, in that
// order.
void appendParameterFlagNames(std::list<std::string>& out, bool shortForm, std::uint32_t flags,
                              std::uint16_t stateFlags)
{
    appendSet(out, shortForm, flags, flagNamesBeforePresets);
    if (!(flags & ParameterFlags::StoredInPresets))
        out.emplace_back(shortForm ? "nsip" : "NOT_STORED_IN_PRESETS");
    appendSet(out, shortForm, flags, flagNamesAfterPresets);
    appendSet(out, shortForm, stateFlags, stateFlagNames);
}

} // namespace Veyra
