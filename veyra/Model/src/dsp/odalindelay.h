#pragma once

#include "dsp/odalinruleobject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

// The output delay of the Odalin loudspeakers ("tavrin.odalin.delay"). A user delay (attribute
// "UserDelay" nonzero) keeps each of its 50 contribution groups consistent in milliseconds, feet
// and metres, sums the enabled groups into the total (clamped to the total's limits) while
// "Groups Enabled" is on, takes a total set by hand instead, and follows the ambient
// temperature; a speaker delay is a plain object. Owned by its parent like any object; the
// model's thread only.
class OdalinDelay : public OdalinRuleObject<OdalinDelay> {
public:
    static constexpr std::size_t GroupCount = 50;

    using OdalinRuleObject::OdalinRuleObject;

    static std::string className() { return "tavrin.odalin.delay"; }
    // A refresh converts each group that changed and sums the totals once, at its end.
    static constexpr bool DefersRefreshedChildChanges = true;

    // Units at a temperature in degrees Celsius.
    static double speedOfSoundFeet(double celsius);
    static double msToFeet(double ms, double celsius);
    // Rounded to 0.01 ms.
    static double feetToMs(double feet, double celsius);
    static double fahrenheitToCelsius(double fahrenheit);
    static double celsiusToFahrenheit(double celsius);

    // The definition defaults of the rules' parameters, then the groups applied again.
    bool applyFactoryReset(const std::string& level, std::string& message) override;

    // The enabled groups, every one read afresh, into the desired total; with applyGroups the
    // actual total follows them (groups on) or keeps its distance at the current temperature
    // (groups off).
    void updateTotals(bool applyGroups);
    // The user set one of the three actual totals: the groups go off and the others follow.
    void applyTotal(std::uint16_t parameterId, ParameterBase* parameter);
    // The user set a temperature: accepted when the enabled groups stay within the limits at it,
    // else the parameter goes back to the last accepted temperature.
    void applyTemperature(std::uint16_t parameterId, ParameterBase* parameter);
    bool isTemperatureAllowed(double celsius);
    void convertGroupFromMs(std::size_t group);
    void convertGroupFromFeet(std::size_t group);
    void convertAllGroupsFromFeet();

    double getAmbientTempC() const { return ambientTempC; }

private:
    friend OdalinRuleObject;
    bool rulesOn() const { return userDelay; }
    void clearLookups();
    void lookUp();
    void start();
    void followOwnChange(ParameterBase& parameter);
    void followChildChange(ModelObject& source, ParameterBase& parameter);
    // The group's units after a change of one of them, then its term read again; the totals are
    // left to the caller (they read only the groups, and writing them touches no group).
    void followChildChangeDeferred(ModelObject& source, ParameterBase& parameter);
    void finishDeferredChanges() { writeTotals(true); }
    // A group's change that went by unread: that group is read again for the next totals.
    void missChildChange(ParameterBase& parameter);
    // What one group adds to the desired total, as last read: a change of one group reads only
    // that group again instead of all 50.
    struct GroupTerm {
        double ms = 0.0;
        bool counted = false;
        // A write-only time is read only when the totals are summed, as the group is on.
        bool readAtSum = false;
        bool stale = true;
    };
    enum class Unit : std::uint8_t { Enable, Ms, Feet, Meter };
    struct GroupInput {
        const ParameterBase* parameter;
        std::uint32_t group;
        Unit unit;
    };
    // The group and unit a parameter is, null when it is none of a group's.
    const GroupInput* groupInput(const ParameterBase& parameter) const;
    void readGroup(std::size_t i);
    // The sum of the terms in group order (the sum a fresh read gives); stale groups read first.
    double termSum();
    // The totals, the flag and "Active" written from the terms.
    void writeTotals(bool applyGroups);
    // A group's time and distances; a class may lack any of them.
    struct GroupUnits {
        ParameterBase* ms;
        ParameterBase* feet;
        ParameterBase* meter;
        bool complete() const { return ms && feet && meter; }
    };
    GroupUnits unitsOf(std::size_t group) const;
    void convertGroupFromMeter(std::size_t group);
    // ms of a value given in one of the three actual totals' units.
    double totalInMs(std::uint16_t parameterId, ParameterBase& parameter) const;
    // Writes the three actual totals from a rounded ms value.
    void writeActualTotals(double ms);
    void updateActive();
    std::size_t groupCount() const;

    std::vector<std::int32_t> groupObjectIds;
    std::vector<ParameterBase*> groupEnable;
    std::vector<ParameterBase*> groupActualMs;
    std::vector<ParameterBase*> groupActualFeet;
    std::vector<ParameterBase*> groupActualMeter;
    std::vector<GroupTerm> terms;
    // Every group's enable and units, sorted by parameter.
    std::vector<GroupInput> inputs;
    ParameterBase* enable = nullptr;
    ParameterBase* active = nullptr;
    ParameterBase* totalActualMs = nullptr;
    ParameterBase* totalDesiredMs = nullptr;
    ParameterBase* totalActualFeet = nullptr;
    ParameterBase* totalDesiredFeet = nullptr;
    ParameterBase* totalActualMeter = nullptr;
    ParameterBase* totalDesiredMeter = nullptr;
    ParameterBase* totalErrorFlag = nullptr;
    ParameterBase* groupsEnabled = nullptr;
    ParameterBase* actualTempC = nullptr;
    ParameterBase* desiredTempC = nullptr;
    ParameterBase* actualTempF = nullptr;
    ParameterBase* desiredTempF = nullptr;
    ParameterBase* temperatureErrorFlag = nullptr;
    std::uint16_t enableId = 0xFFFF;
    std::uint16_t totalActualMsId = 0xFFFF;
    std::uint16_t totalActualFeetId = 0xFFFF;
    std::uint16_t totalActualMeterId = 0xFFFF;
    std::uint16_t groupsEnabledId = 0xFFFF;
    std::uint16_t actualTempCId = 0xFFFF;
    std::uint16_t actualTempFId = 0xFFFF;
    double ambientTempC = 22.0;
    float maxTotalMs = 0.0f;
    float minTotalMs = 0.0f;
    double lastTotalMs = 0.0;
    bool userDelay = false;
    bool delayEnabled = true;
};

// Built once, in odalindelay.cpp, where the hooks its handlers call are defined inline.
extern template class OdalinRuleObject<OdalinDelay>;

} // namespace Veyra
