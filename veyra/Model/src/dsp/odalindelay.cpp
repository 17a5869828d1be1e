/*
 * Keeps a delay's times, distances, ambient temperature and totals consistent when one of them
 * changes. lookUp gathers the parameter handles, and start then derives feet and metres from the
 * stored times. Later changes arrive through followOwnChange for the object's own parameters and
 * followChildChange for those of its groups; both lead to writeTotals, which sums the cached group
 * terms. The conversions share ambientTempC, so it must be current before any of them runs.
 * lastTotalMs holds the total last accepted or written and lets the handlers recognise echoes of
 * their own writes.
 */
#include "dsp/odalindelay.h"

#include "dsp/odalinrules.h"
#include "parameters/parameterbase.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace Veyra {

using namespace OdalinRules;

namespace {

constexpr double MetresPerFoot = 0.3048;
// Differences the handlers let pass as echoes of the object's own writes: a total in ms is
// written to 0.01 ms, one in feet or metres to 0.01 of its unit, which is up to ~0.015 ms.
constexpr double MsTolerance = 0.005;
// Half a step of 0.01 m is 0.005 m, or about 0.0146 ms at 20 °C. With the tighter MsTolerance such
// an echo would pass for a user's entry and switch the groups off.
constexpr double DistanceTolerance = 0.02;
// Slack in ms for comparing sums with the actual total and with its limits, so rounding alone
// neither raises the error flag nor refuses a temperature.
constexpr double FlagTolerance = 0.005;

} // namespace

// Feet per second, from a linear formula in metres per second: 20 °C gives 343.216 m/s, about
// 1126.04 ft/s.
double OdalinDelay::speedOfSoundFeet(double celsius)
{
    return (celsius * 0.6 + 331.216) / MetresPerFoot;
}

double OdalinDelay::msToFeet(double ms, double celsius)
{
    return speedOfSoundFeet(celsius) * (ms * 0.001);
}

// Unlike msToFeet, passes its result through nearest; totalInMs therefore does its own division
// where it needs the plain value. At 20 °C, 100 ft is about 88.81 ms.
double OdalinDelay::feetToMs(double feet, double celsius)
{
    return nearest(feet / speedOfSoundFeet(celsius) * 1000.0);
}

// The factor is 5/9, the inverse of the 1.8 in celsiusToFahrenheit: 68 °F gives 36 * 5/9 = 20 °C.
double OdalinDelay::fahrenheitToCelsius(double fahrenheit)
{
    return (fahrenheit - 32.0) * 0.5555555555555556;
}

double OdalinDelay::celsiusToFahrenheit(double celsius)
{
    return celsius * 1.8 + 32.0;
}

// Drops every handle and id, and with userDelay false start does nothing until lookUp has
// succeeded again. ambientTempC, delayEnabled and lastTotalMs keep their values.
void OdalinDelay::clearLookups()
{
    for (auto* handles : {&groupEnable, &groupActualMs, &groupActualFeet, &groupActualMeter})
        handles->clear();
    groupObjectIds.clear();
    terms.clear();
    inputs.clear();
    for (ParameterBase** handle :
         {&enable, &active, &totalActualMs, &totalDesiredMs, &totalActualFeet, &totalDesiredFeet, &totalActualMeter,
          &totalDesiredMeter, &totalErrorFlag, &groupsEnabled, &actualTempC, &desiredTempC, &actualTempF, &desiredTempF,
          &temperatureErrorFlag})
        *handle = nullptr;
    enableId = totalActualMsId = totalActualFeetId = totalActualMeterId = NoParameterId;
    groupsEnabledId = actualTempCId = actualTempFId = NoParameterId;
    maxTotalMs = minTotalMs = 0.0f;
    userDelay = false;
}

// Without the UserDelay attribute no handle is fetched, which leaves the object without rules to
// follow. The group lists are only appended to, so they must be empty on entry, as clearLookups
// leaves them.
void OdalinDelay::lookUp()
{
    userDelay = userAttributeSet(*this, "UserDelay");
    if (!userDelay)
        return;
    static const std::string enableName = "Enable", msName = "Actual ms", feetName = "Actual Feet",
                             meterName = "Actual Meter";
    reserveLists(GroupCount, groupObjectIds, groupEnable, groupActualMs, groupActualFeet, groupActualMeter, terms);
    inputs.reserve(4 * GroupCount);
    // The group lists run in parallel: entry i of each belongs to the same group. A missing
    // parameter still takes its place as null, otherwise later groups would slip out of line.
    forEachNumberedChild("Group ", GroupCount, [this](ModelObject& group) {
        groupObjectIds.push_back(objectIdOf(group));
        groupEnable.push_back(ownParameter(group, enableName));
        groupActualMs.push_back(ownParameter(group, msName));
        groupActualFeet.push_back(ownParameter(group, feetName));
        groupActualMeter.push_back(ownParameter(group, meterName));
        const auto i = static_cast<std::uint32_t>(terms.size());
        terms.emplace_back();
        // The way back from a parameter to its group and unit, which groupInput uses when a change
        // comes in. Null handles get no entry.
        for (const auto& [handle, unit] :
             {std::pair{groupEnable.back(), Unit::Enable}, std::pair{groupActualMs.back(), Unit::Ms},
              std::pair{groupActualFeet.back(), Unit::Feet}, std::pair{groupActualMeter.back(), Unit::Meter}})
            if (handle)
                inputs.push_back({handle, i, unit});
    });
    fitLists(groupObjectIds, groupEnable, groupActualMs, groupActualFeet, groupActualMeter, terms, inputs);
    sortByParameter(inputs);
    enable = ownParameter(*this, "Enable");
    active = ownParameter(*this, "Active");
    totalActualMs = ownParameter(*this, "Total Actual ms");
    totalDesiredMs = ownParameter(*this, "Total Desired ms");
    totalActualFeet = ownParameter(*this, "Total Actual Feet");
    totalDesiredFeet = ownParameter(*this, "Total Desired Feet");
    totalActualMeter = ownParameter(*this, "Total Actual Meter");
    totalDesiredMeter = ownParameter(*this, "Total Desired Meter");
    totalErrorFlag = ownParameter(*this, "Total Error Flag");
    groupsEnabled = ownParameter(*this, "Groups Enabled");
    actualTempC = ownParameter(*this, "Actual Ambient TempC");
    desiredTempC = ownParameter(*this, "Desired Ambient TempC");
    actualTempF = ownParameter(*this, "Actual Ambient TempF");
    desiredTempF = ownParameter(*this, "Desired Ambient TempF");
    temperatureErrorFlag = ownParameter(*this, "Temperature Error Flag");
    totalActualMsId = idOf(totalActualMs);
    totalActualFeetId = idOf(totalActualFeet);
    totalActualMeterId = idOf(totalActualMeter);
    groupsEnabledId = idOf(groupsEnabled);
    enableId = idOf(enable);
    actualTempCId = idOf(actualTempC);
    actualTempFId = idOf(actualTempF);

    // The limits are cached here for the clamp in writeTotals and the check in
    // isTemperatureAllowed; without the parameter both stay at 0 from clearLookups.
    if (totalActualMs) {
        maxTotalMs = maximumOf(*totalActualMs);
        minTotalMs = minimumOf(*totalActualMs);
    }
    if (actualTempC)
        ambientTempC = readNumberAnyway(*actualTempC);
}

std::size_t OdalinDelay::groupCount() const
{
    return countOf(GroupCount, groupObjectIds);
}

OdalinDelay::GroupUnits OdalinDelay::unitsOf(std::size_t group) const
{
    return {at(groupActualMs, group), at(groupActualFeet, group), at(groupActualMeter, group)};
}

void OdalinDelay::convertGroupFromMs(std::size_t group)
{
    const GroupUnits units = unitsOf(group);
    if (!units.complete())
        return;
    const double distance = msToFeet(readNumber(*units.ms), ambientTempC);
    writeNumber(*units.feet, distance);
    writeNumber(*units.meter, distance * MetresPerFoot);
}

// Takes the distance as given, so the time depends on the temperature: 100 ft is about 88.81 ms at
// 20 °C but 87.28 ms at 30 °C.
void OdalinDelay::convertGroupFromFeet(std::size_t group)
{
    const GroupUnits units = unitsOf(group);
    if (!units.complete())
        return;
    const double distance = readNumber(*units.feet);
    writeNumber(*units.meter, distance * MetresPerFoot);
    writeNumber(*units.ms, feetToMs(distance, ambientTempC));
}

// Goes through feet because the speed of sound is kept in feet: 3.048 m is 10 ft, about 8.88 ms at
// 20 °C.
void OdalinDelay::convertGroupFromMeter(std::size_t group)
{
    const GroupUnits units = unitsOf(group);
    if (!units.complete())
        return;
    const double distance = readNumber(*units.meter) / MetresPerFoot;
    writeNumber(*units.feet, distance);
    writeNumber(*units.ms, feetToMs(distance, ambientTempC));
}

void OdalinDelay::convertAllGroupsFromFeet()
{
    for (std::size_t i = 0; i < groupCount(); ++i)
        convertGroupFromFeet(i);
}

// The caller must have checked the three handles and set lastTotalMs first, since followOwnChange
// compares the written totals with it.
void OdalinDelay::writeActualTotals(double ms)
{
    writeNumber(*totalActualMs, ms);
    const double distance = msToFeet(ms, ambientTempC);
    writeNumber(*totalActualFeet, distance);
    writeNumber(*totalActualMeter, distance * MetresPerFoot);
}

// Reads lastTotalMs, so it has to follow the step that sets it. An enabled delay with a total of 0
// ms still shows Off.
void OdalinDelay::updateActive()
{
    writeText(*active, delayEnabled && lastTotalMs != 0.0 ? "On" : "Off");
}

const OdalinDelay::GroupInput* OdalinDelay::groupInput(const ParameterBase& parameter) const
{
    return findByParameter(inputs, parameter);
}

// Refreshes the cached share of one group in the total. The term is marked as read before the
// handles are checked, so a group without an enable or a time adds nothing and is not tried again
// at every sum.
void OdalinDelay::readGroup(std::size_t i)
{
    if (i >= terms.size())
        return;
    GroupTerm& term = terms[i];
    term = GroupTerm{};
    term.stale = false;
    ParameterBase* on = at(groupEnable, i);
    ParameterBase* ms = at(groupActualMs, i);
    if (!on || !ms)
        return;
    // The time first: a group of no time adds nothing whether it is on or not, and most of a
    // device's 50 groups are unused, while reading an enable goes through its text. A time that
    // cannot be read is read only for a group that is on, when the totals are summed.
    if (ms->isWriteOnly()) {
        term.readAtSum = true;
        return;
    }
    term.ms = readNumber(*ms);
    term.counted = term.ms != 0.0 && isEnabled(*on);
}

// Reads again only the stale groups and takes the others from the cache. Groups of 5 ms on, 3 ms
// off and 2 ms on give 7 ms.
double OdalinDelay::termSum()
{
    double sum = 0.0;
    for (std::size_t i = 0; i < groupCount() && i < terms.size(); ++i) {
        GroupTerm& term = terms[i];
        if (term.stale)
            readGroup(i);
        // readGroup sets readAtSum only after finding both handles, so they can be dereferenced
        // here. Nothing of such a group is cached: enable and time are read at each sum.
        if (term.readAtSum) {
            if (isEnabled(*at(groupEnable, i)))
                sum += readNumber(*at(groupActualMs, i));
        } else if (term.counted) {
            sum += term.ms;
        }
    }
    return sum;
}

// Full recalculation, with every group read again; writeTotals alone relies on the terms that are
// still fresh.
void OdalinDelay::updateTotals(bool applyGroups)
{
    for (GroupTerm& term : terms)
        term.stale = true;
    writeTotals(applyGroups);
}

// The desired totals always show the plain sum of the groups, while applyGroups decides whether
// the actual ones are worked out anew. If one of the nine handles is missing, nothing is written,
// so the totals never change in part.
void OdalinDelay::writeTotals(bool applyGroups)
{
    if (!groupsEnabled || !totalActualMs || !totalDesiredMs || !totalDesiredFeet || !totalDesiredMeter ||
        !totalErrorFlag || !totalActualFeet || !totalActualMeter || !active)
        return;
    const double desired = nearest(termSum());
    writeNumber(*totalDesiredMs, desired);
    const double desiredFeet = msToFeet(desired, ambientTempC);
    writeNumber(*totalDesiredFeet, desiredFeet);
    writeNumber(*totalDesiredMeter, desiredFeet * MetresPerFoot);

    // The actual total stands, as after a user's own entry or at start, and is only taken over
    // into lastTotalMs.
    if (!applyGroups) {
        lastTotalMs = readNumber(*totalActualMs);
    } else if (isEnabled(*groupsEnabled)) {
        // Only the actual total is clamped. With a maximum of 100 ms and groups adding up to 120
        // ms, desired stays 120, actual becomes 100 and the error flag below goes on.
        const double clamped = desired > maxTotalMs ? double(maxTotalMs) : std::max(double(minTotalMs), desired);
        lastTotalMs = nearest(clamped);
        writeActualTotals(lastTotalMs);
    } else {
        // The total is the user's distance: its time follows the temperature.
        const double distance = readNumber(*totalActualFeet);
        lastTotalMs = feetToMs(distance, ambientTempC);
        writeNumber(*totalActualMs, lastTotalMs);
        writeNumber(*totalActualMeter, distance * MetresPerFoot);
    }

    // Read back after the writes, so the flag compares against what the parameter really holds.
    const double actual = readNumber(*totalActualMs);
    writeEnabled(*totalErrorFlag, desired > actual + FlagTolerance || desired < actual - FlagTolerance);
    updateActive();
}

// Leaves out nearest, so the echo check compares the value as it was entered; an id other than
// feet or metres counts as ms.
double OdalinDelay::totalInMs(std::uint16_t parameterId, ParameterBase& parameter) const
{
    const double value = readNumber(parameter);
    if (parameterId == totalActualFeetId)
        return value / speedOfSoundFeet(ambientTempC) * 1000.0;
    if (parameterId == totalActualMeterId)
        return value / MetresPerFoot / speedOfSoundFeet(ambientTempC) * 1000.0;
    return value;
}

// A total entered by hand takes over from the groups, so Groups Enabled is switched off. The entry
// is converted first because the writes below replace all three totals, including the one it came
// from.
void OdalinDelay::applyTotal(std::uint16_t parameterId, ParameterBase* parameter)
{
    if (!groupsEnabled || !totalActualMs || !totalActualFeet || !totalActualMeter || !active)
        return;
    const double ms = totalInMs(parameterId, *parameter);
    writeEnabled(*groupsEnabled, false);
    lastTotalMs = nearest(ms);
    writeActualTotals(lastTotalMs);
    updateActive();
}

// Tries a temperature without writing anything. Colder air means slower sound and longer times:
// with a maximum of 88 ms, one enabled group at 100 ft passes at 30 °C (87.28 ms) but not at 20 °C
// (88.81 ms). The groups count here even while Groups Enabled is off.
bool OdalinDelay::isTemperatureAllowed(double celsius)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < groupCount(); ++i) {
        ParameterBase* on = at(groupEnable, i);
        ParameterBase* feet = at(groupActualFeet, i);
        if (on && feet && isEnabled(*on))
            sum += feetToMs(readNumber(*feet), celsius);
    }
    return !(sum > maxTotalMs + FlagTolerance || sum < minTotalMs - FlagTolerance);
}

// The desired temperatures are written only on acceptance, so they hold the value a refusal
// returns to. The totals are left to the caller.
void OdalinDelay::applyTemperature(std::uint16_t parameterId, ParameterBase* parameter)
{
    if (!actualTempC || !actualTempF || !desiredTempC || !desiredTempF)
        return;
    const bool celsiusGiven = parameterId == actualTempCId;
    const double value = readNumberAnyway(*parameter);
    const double celsius = celsiusGiven ? value : fahrenheitToCelsius(value);
    if (!isTemperatureAllowed(celsius)) {
        // Refused: the changed unit goes back to the last accepted temperature.
        if (celsiusGiven)
            writeNumber(*actualTempC, readNumberAnyway(*desiredTempC));
        else
            writeNumber(*actualTempF, readNumberAnyway(*desiredTempF));
        return;
    }
    // Must be set before the groups are converted below, because their new times are computed from
    // it.
    ambientTempC = celsius;
    const double fahrenheit = celsiusToFahrenheit(celsius);
    if (celsiusGiven)
        writeNumber(*actualTempF, fahrenheit);
    else
        writeNumber(*actualTempC, celsius);
    writeNumber(*desiredTempC, celsius);
    writeNumber(*desiredTempF, fahrenheit);
    // The groups keep their distances; their times follow the temperature.
    convertAllGroupsFromFeet();
}

inline void OdalinDelay::followOwnChange(ParameterBase& parameter)
{
    const std::uint16_t pid = parameter.getId();
    if (pid == totalActualMsId || pid == totalActualFeetId || pid == totalActualMeterId) {
        const double tolerance = pid == totalActualMsId ? MsTolerance : DistanceTolerance;
        // Close enough to the last total to be an echo; going on would switch Groups Enabled off
        // although nobody entered a total.
        if (std::fabs(totalInMs(pid, parameter) - lastTotalMs) <= tolerance)
            return;
        applyTotal(pid, &parameter);
        // False, because the entry has just set the actual total; only the desired totals and the
        // error flag still need to catch up.
        updateTotals(false);
    } else if (pid == actualTempCId || pid == actualTempFId) {
        applyTemperature(pid, &parameter);
        updateTotals(true);
    } else if (pid == enableId) {
        delayEnabled = isOn(readNumberAnyway(parameter));
        updateTotals(true);
    } else if (pid == groupsEnabledId) {
        // Switched on, the sum of the groups replaces the actual total; switched off, the actual
        // total stays as it is instead of being recomputed from its feet.
        updateTotals(isEnabled(parameter));
    }
}

// Converts and writes nothing; the next termSum reads the marked group again.
inline void OdalinDelay::missChildChange(ParameterBase& parameter)
{
    if (const GroupInput* input = groupInput(parameter); input && input->group < terms.size())
        terms[input->group].stale = true;
}

inline void OdalinDelay::followChildChange(ModelObject& source, ParameterBase& parameter)
{
    followChildChangeDeferred(source, parameter);
    // Whatever changed below can change the totals: written from the groups as last read.
    writeTotals(true);
}

// Brings the other units of the changed group and its cached term up to date but leaves the totals
// alone, so a writeTotals has to follow for the change to show there.
inline void OdalinDelay::followChildChangeDeferred(ModelObject&, ParameterBase& parameter)
{
    const GroupInput* input = groupInput(parameter);
    if (!input || input->group >= groupCount())
        return;
    const std::size_t i = input->group;
    switch (input->unit) {
    case Unit::Ms:
        convertGroupFromMs(i);
        break;
    case Unit::Feet:
        convertGroupFromFeet(i);
        break;
    case Unit::Meter:
        convertGroupFromMeter(i);
        break;
    // No unit depends on the enable; the readGroup below is what takes it into the sum.
    case Unit::Enable:
        break;
    }
    // Only the group that changed is read again, after its units are written.
    readGroup(i);
}

// The stored times are the starting point: the temperature is read first, then feet and metres are
// derived from ms for the total and each group. The final updateTotals(false) keeps the stored
// actual total even where the groups add up to something else.
void OdalinDelay::start()
{
    if (!userDelay || !totalActualMs)
        return;
    const auto reentry = ownWrites();
    if (enable)
        delayEnabled = isOn(readNumberAnyway(*enable));
    if (actualTempC)
        ambientTempC = readNumberAnyway(*actualTempC);
    if (actualTempF)
        writeNumber(*actualTempF, celsiusToFahrenheit(ambientTempC));
    lastTotalMs = readNumber(*totalActualMs);
    const double distance = msToFeet(lastTotalMs, ambientTempC);
    if (totalActualFeet)
        writeNumber(*totalActualFeet, distance);
    if (totalActualMeter)
        writeNumber(*totalActualMeter, distance * MetresPerFoot);
    for (std::size_t i = 0; i < groupCount(); ++i)
        convertGroupFromMs(i);
    updateTotals(false);
}

// The totals get no defaults of their own; updateTotals(true) recomputes them once the groups and
// the temperature are back at theirs.
bool OdalinDelay::applyFactoryReset(const std::string&, std::string&)
{
    // The default writes notify like any other write, so the rules follow each of them.
    writeDefault(groupsEnabled);
    writeDefault(enable);
    // Read back directly, so delayEnabled matches the parameter whether or not the write above led
    // to followOwnChange.
    if (enable)
        delayEnabled = isOn(readNumberAnyway(*enable));
    for (std::size_t i = 0; i < groupCount(); ++i) {
        writeDefault(at(groupEnable, i));
        writeDefault(at(groupActualMs, i));
        writeDefault(at(groupActualFeet, i));
        writeDefault(at(groupActualMeter, i));
    }
    for (ParameterBase* parameter : {actualTempC, desiredTempC, actualTempF, desiredTempF, temperatureErrorFlag})
        writeDefault(parameter);
    if (actualTempC)
        ambientTempC = readNumberAnyway(*actualTempC);
    {
        const auto reentry = ownWrites();
        updateTotals(true);
    }
    // Leaves the groups switched on, whatever the default or the rules that ran during the reset
    // made of the parameter.
    if (groupsEnabled)
        writeEnabled(*groupsEnabled, true);
    return true;
}

// The one instantiation of the skeleton: its handlers inline the hooks above.
template class OdalinRuleObject<OdalinDelay>;

} // namespace Veyra
