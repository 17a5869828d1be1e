#pragma once

#include "dsp/odalinruleobject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

// The output gain of the Odalin loudspeakers ("tavrin.odalin.volumemute"): the levels of its 50
// contribution groups summed in dB into the desired total, which the actual total follows
// (clamped to its limits) while "Groups Enabled" is on; a total set by hand switches the groups
// off, and "Total Error Flag" shows when actual and desired differ. Owned by its parent like any
// object; the model's thread only.
class OdalinGain : public OdalinRuleObject<OdalinGain> {
public:
    static constexpr std::size_t GroupCount = 50;

    using OdalinRuleObject::OdalinRuleObject;

    static std::string className() { return "tavrin.odalin.volumemute"; }
    // A batch of writes or a refresh reads each group that changed and writes the totals once, at
    // its end: a slot's id, name and flags would otherwise write them once each.
    static constexpr bool DefersRefreshedChildChanges = true;

    // The definition defaults of the groups and of "Groups Enabled", then the groups applied.
    bool applyFactoryReset(const std::string& level, std::string& message) override;

    // The enabled groups' levels, each rounded to 0.01 dB, summed; every group read afresh.
    double sumEnabledGroupLevels();
    // Every group read afresh, then the totals and the flag written from them.
    void updateTotals();

private:
    // What one group adds to the totals, as last read: kept so that a change of one group reads
    // only that group again.
    struct GroupTerm {
        bool enabled = false;
        double level = 0.0; // rounded to 0.01 dB
    };
    friend OdalinRuleObject;
    // Every gain follows its groups.
    static bool rulesOn() { return true; }
    void clearLookups();
    void lookUp();
    void start();
    void followOwnChange(ParameterBase& parameter);
    void followChildChange(ModelObject& source, ParameterBase& parameter);
    // The group's term after a change of its enable or level; the totals are left to the caller.
    void followChildChangeDeferred(ModelObject& source, ParameterBase& parameter);
    void finishDeferredChanges() { writeTotals(); }
    // A group's change that went by unread: the next totals read every group again.
    void missChildChange(ParameterBase& parameter);
    // The group a parameter is the enable or the level of; past the groups when it is neither.
    std::size_t groupInput(const ParameterBase& parameter) const;
    void readGroup(std::size_t i);
    void readGroups();
    // The sum of the terms, in group order (the same sum a fresh read gives); the groups are read
    // again first when a change of theirs went by unread.
    double termSum();
    // The totals and the flag written from the terms as last read.
    void writeTotals();
    // "Total Error Flag": whether the actual total differs from the sum by more than 0.005 dB.
    void updateErrorFlag(double sum);
    std::size_t groupCount() const;

    std::vector<std::int32_t> groupObjectIds;
    std::vector<ParameterBase*> groupEnable;
    std::vector<ParameterBase*> groupActualLevel;
    std::vector<GroupTerm> terms;
    struct GroupInput {
        const ParameterBase* parameter;
        std::uint32_t group;
    };
    // Which group a parameter is the enable or the level of, sorted by parameter: one block
    // instead of a hash node per input.
    std::vector<GroupInput> groupOf;
    bool termsStale = true;
    std::uint16_t actualTotalLevelId = 0xFFFF;
    std::uint16_t groupsEnabledId = 0xFFFF;
    ParameterBase* desiredTotalLevel = nullptr;
    ParameterBase* actualTotalLevel = nullptr;
    ParameterBase* totalErrorFlag = nullptr;
    ParameterBase* groupsEnabled = nullptr;
    float maxTotalLevel = 0.0f;
    float minTotalLevel = 0.0f;
};

// Built once, in odalingain.cpp, where the hooks its handlers call are defined inline.
extern template class OdalinRuleObject<OdalinGain>;

} // namespace Veyra
