#include "dsp/odalingain.h"

#include "dsp/odalinrules.h"
#include "parameters/parameterbase.h"

#include <algorithm>

namespace Veyra {

using namespace OdalinRules;

namespace {

// Levels that differ by less than this are the same level (both are kept to 0.01 dB).
constexpr double Tolerance = 0.005;

} // namespace

OdalinGain::OdalinGain(const std::string& name) : ModelObject(name) {}

OdalinGain::OdalinGain(std::uint32_t id, const std::string& name, const std::string& instanceName,
                       const std::string& alias, ModelObjectStructureBase* structure)
    : ModelObject(id, name, instanceName, alias, structure)
{}

OdalinGain::~OdalinGain() = default;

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

void OdalinGain::initialise(ExpandOffsets offsets, MemberInfo& info, ModelObjectSettings* settings)
{
    ModelObject::initialise(offsets, info, settings);
    initialising = true;
    clearLookups();
    try {
        lookUp();
        updateTotals();
    } catch (...) {
        // Nothing expected, but a failing lookup must not fail the build; what was found stays.
    }
}

void OdalinGain::lookUp()
{
    for (std::size_t n = 1; n <= GroupCount; ++n) {
        const std::string group = "Group " + std::to_string(n);
        // A class with fewer groups keeps its rules over the groups it has.
        if (!hasObject(group, caller))
            break;
        groupObjectIds.push_back(childObjectId(*this, group));
        groupEnable.push_back(childParameter(*this, group, "Enable"));
        groupActualLevel.push_back(childParameter(*this, group, "Actual Level"));
        const std::size_t i = terms.size();
        terms.emplace_back();
        if (groupEnable.back())
            groupOf[groupEnable.back()] = i;
        if (groupActualLevel.back())
            groupOf[groupActualLevel.back()] = i;
    }
    actualTotalLevelId = idOf(ownParameter(*this, "Actual Total Level"));
    groupsEnabledId = idOf(ownParameter(*this, "Groups Enabled"));
    desiredTotalLevel = ownParameter(*this, "Desired Total Level");
    actualTotalLevel = ownParameter(*this, "Actual Total Level");
    totalErrorFlag = ownParameter(*this, "Total Error Flag");
    groupsEnabled = ownParameter(*this, "Groups Enabled");
    if (actualTotalLevel) {
        maxTotalLevel = maximumOf(*actualTotalLevel);
        minTotalLevel = minimumOf(*actualTotalLevel);
    }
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

void OdalinGain::parameterChanged(ParameterBase* parameter, bool changed, const GlobalAddress& caller)
{
    ModelObject::parameterChanged(parameter, changed, caller);
    if (!changed || initialising || reentryDepth != 0)
        return;
    ReentryScope reentry(reentryDepth);
    const std::uint16_t pid = parameter->getId();
    if (pid == actualTotalLevelId) {
        // The groups have not changed since they were last read: their terms are current.
        const double level = nearest(readNumber(*parameter));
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
    } else if (pid == groupsEnabledId && isEnabled(*parameter)) {
        writeTotals();
    }
}

void OdalinGain::childParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                                       const GlobalAddress& caller)
{
    ModelObject::childParameterChanged(source, parameter, changed, caller);
    if (!changed)
        return;
    const auto input = groupOf.find(parameter);
    const bool groupInput = input != groupOf.end() && input->second < groupCount();
    if (initialising || reentryDepth != 0) {
        // Not followed now; the next totals read every group again.
        termsStale = termsStale || groupInput;
        return;
    }
    ReentryScope reentry(reentryDepth);
    // Only the group whose enable or level changed is read again; any other change below the
    // gain writes the totals from the groups as they were.
    if (groupInput && !termsStale)
        readGroup(input->second);
    writeTotals();
}

bool OdalinGain::initialisePass(std::uint32_t pass)
{
    const bool answer = ModelObject::initialisePass(pass);
    if (!initialising)
        return answer;
    initialising = false;
    if (actualTotalLevel)
        updateTotals();
    return answer;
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
        ReentryScope reentry(reentryDepth);
        updateTotals();
    }
    if (groupsEnabled)
        writeEnabled(*groupsEnabled, true);
    return true;
}

} // namespace Veyra
