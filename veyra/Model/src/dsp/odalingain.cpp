#include "dsp/odalingain.h"

#include "dsp/odalinrules.h"
#include "parameters/parameterbase.h"

#include <algorithm>
#include <functional>

namespace Veyra {

using namespace OdalinRules;

namespace {

// Levels that differ by less than this are the same level (both are kept to 0.01 dB).
constexpr double Tolerance = 0.005;

} // namespace

void OdalinGain::clearLookups()
{
    groupObjectIds.clear();
    groupEnable.clear();
    groupActualLevel.clear();
    terms.clear();
    groupOf.clear();
    termsStale = true;
    actualTotalLevelId = groupsEnabledId = NoParameterId;
    desiredTotalLevel = actualTotalLevel = totalErrorFlag = groupsEnabled = nullptr;
    maxTotalLevel = minTotalLevel = 0.0f;
}

void OdalinGain::lookUp()
{
    static const std::string enableName = "Enable", levelName = "Actual Level";
    reserveLists(GroupCount, groupObjectIds, groupEnable, groupActualLevel, terms);
    groupOf.reserve(2 * GroupCount);
    forEachNumberedChild("Group ", GroupCount, [this](ModelObject& group) {
        groupObjectIds.push_back(objectIdOf(group));
        groupEnable.push_back(ownParameter(group, enableName));
        groupActualLevel.push_back(ownParameter(group, levelName));
        const auto i = static_cast<std::uint32_t>(terms.size());
        terms.emplace_back();
        for (ParameterBase* input : {groupEnable.back(), groupActualLevel.back()})
            if (input)
                groupOf.push_back({input, i});
    });
    // Each group's own parameters: no parameter is the input of two.
    sortByParameter(groupOf);
    fitLists(groupObjectIds, groupEnable, groupActualLevel, terms, groupOf);
    desiredTotalLevel = ownParameter(*this, "Desired Total Level");
    actualTotalLevel = ownParameter(*this, "Actual Total Level");
    totalErrorFlag = ownParameter(*this, "Total Error Flag");
    groupsEnabled = ownParameter(*this, "Groups Enabled");
    actualTotalLevelId = idOf(actualTotalLevel);
    groupsEnabledId = idOf(groupsEnabled);
    if (actualTotalLevel) {
        maxTotalLevel = maximumOf(*actualTotalLevel);
        minTotalLevel = minimumOf(*actualTotalLevel);
    }
    // The totals as the groups stand when built; the first start pass derives them again.
    updateTotals();
}

std::size_t OdalinGain::groupCount() const
{
    return countOf(GroupCount, groupObjectIds);
}

void OdalinGain::readGroup(std::size_t i)
{
    if (i >= terms.size())
        return;
    ParameterBase* on = at(groupEnable, i);
    ParameterBase* level = at(groupActualLevel, i);
    GroupTerm& term = terms[i];
    term.enabled = on && level && isEnabled(*on);
    term.level = term.enabled ? nearest(readNumber(*level)) : 0.0;
}

void OdalinGain::readGroups()
{
    for (std::size_t i = 0; i < groupCount(); ++i)
        readGroup(i);
    termsStale = false;
}

double OdalinGain::termSum()
{
    if (termsStale)
        readGroups();
    double sum = 0.0;
    for (std::size_t i = 0; i < groupCount() && i < terms.size(); ++i)
        if (terms[i].enabled)
            sum += terms[i].level;
    return sum;
}

double OdalinGain::sumEnabledGroupLevels()
{
    readGroups();
    return termSum();
}

void OdalinGain::updateTotals()
{
    readGroups();
    writeTotals();
}

void OdalinGain::writeTotals()
{
    if (!groupsEnabled || !actualTotalLevel || !desiredTotalLevel || !totalErrorFlag)
        return;
    const double sum = termSum();
    writeNumber(*desiredTotalLevel, sum);
    if (isEnabled(*groupsEnabled))
        writeNumber(*actualTotalLevel,
                    sum > maxTotalLevel ? double(maxTotalLevel) : std::max(double(minTotalLevel), sum));
    updateErrorFlag(sum);
}

void OdalinGain::updateErrorFlag(double sum)
{
    const double actual = nearest(readNumber(*actualTotalLevel));
    writeEnabled(*totalErrorFlag, sum > actual + Tolerance || sum < actual - Tolerance);
}

inline void OdalinGain::followOwnChange(ParameterBase& parameter)
{
    const std::uint16_t pid = parameter.getId();
    if (pid == actualTotalLevelId) {
        // The groups have not changed since they were last read: their terms are current.
        const double level = nearest(readNumber(parameter));
        const double sum = nearest(termSum());
        // The groups' own total (or the echo of the object's write of it) leaves the groups as
        // they are; only a flag raised while the total differed must not stay up.
        if (level >= sum - Tolerance && level <= sum + Tolerance) {
            if (totalErrorFlag && actualTotalLevel)
                updateErrorFlag(termSum());
            return;
        }
        if (groupsEnabled)
            writeEnabled(*groupsEnabled, false);
        writeTotals();
    } else if (pid == groupsEnabledId && isEnabled(parameter)) {
        writeTotals();
    }
}

inline std::size_t OdalinGain::groupInput(const ParameterBase& parameter) const
{
    const GroupInput* input = findByParameter(groupOf, parameter);
    return input ? input->group : GroupCount;
}

inline void OdalinGain::missChildChange(ParameterBase& parameter)
{
    termsStale = termsStale || groupInput(parameter) < groupCount();
}

inline void OdalinGain::followChildChange(ModelObject& source, ParameterBase& parameter)
{
    // Any change below the gain writes the totals, from the groups as they were where it is
    // neither a group's enable nor its level.
    followChildChangeDeferred(source, parameter);
    writeTotals();
}

inline void OdalinGain::followChildChangeDeferred(ModelObject&, ParameterBase& parameter)
{
    // Only the group whose enable or level changed is read again.
    if (const std::size_t i = groupInput(parameter); i < groupCount() && !termsStale)
        readGroup(i);
}

void OdalinGain::start()
{
    if (actualTotalLevel)
        updateTotals();
}

bool OdalinGain::applyFactoryReset(const std::string&, std::string&)
{
    // The default writes notify like any other write, so the rules follow each of them.
    writeDefault(groupsEnabled);
    for (std::size_t i = 0; i < groupCount(); ++i) {
        writeDefault(at(groupEnable, i));
        writeDefault(at(groupActualLevel, i));
    }
    {
        const auto reentry = ownWrites();
        updateTotals();
    }
    if (groupsEnabled)
        writeEnabled(*groupsEnabled, true);
    return true;
}

// The one instantiation of the skeleton: its handlers inline the hooks above.
template class OdalinRuleObject<OdalinGain>;

} // namespace Veyra
