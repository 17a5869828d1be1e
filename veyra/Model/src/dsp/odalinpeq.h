#pragma once

#include "dsp/odalinruleobject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

// The parametric EQ of the Odalin loudspeakers ("tavrin.groupeq.eq"). A user EQ (attribute
// "UserPEQ" nonzero) keeps each band's and crossover filter's "Filter_Status" equal to Master
// Enable AND Enable AND Group Enable, and each band's Q and Octave in step; a speaker EQ is a
// plain object. Its rules write only below it, so a change of its master enable is followed even
// while they write. Owned by its parent like any object; the model's thread only.
class OdalinPEQ : public OdalinRuleObject<OdalinPEQ, OwnChangesWhileWriting::Followed> {
public:
    static constexpr std::size_t BandCount = 24;

    using OdalinRuleObject::OdalinRuleObject;

    static std::string className() { return "tavrin.groupeq.eq"; }

    // The bandwidth in octaves of a quality factor, and the quality factor of a bandwidth.
    static double octaves(double q);
    static double qualityFactor(double octaves);

private:
    friend OdalinRuleObject;
    bool rulesOn() const { return userPEQ; }
    // Resets what the lookups fill, so a repeated initialise starts afresh.
    void clearLookups();
    void lookUp();
    void start();
    void followOwnChange(ParameterBase& parameter);
    void followChildChange(ModelObject& source, ParameterBase& parameter);
    // Master AND enable AND group enable; both handles must exist.
    static bool status(bool master, ParameterBase* enable, ParameterBase* groupEnable);
    bool masterOn();
    // Writes every band's and both filters' status, as numbers or as texts; a band or filter
    // lacking a handle is skipped.
    void writeAllStatuses(bool asNumbers);
    void writeStatus(ParameterBase* target, bool master, ParameterBase* enable, ParameterBase* groupEnable,
                     bool asNumber);
    std::size_t bandCount() const;

    std::vector<ParameterBase*> bandQ;
    std::vector<ParameterBase*> bandOctave;
    std::vector<ParameterBase*> bandEnable;
    std::vector<ParameterBase*> bandGroupEnable;
    std::vector<ParameterBase*> bandFilterStatus;
    ParameterBase* masterEnable = nullptr;
    ParameterBase* lpfEnable = nullptr;
    ParameterBase* hpfEnable = nullptr;
    ParameterBase* lpfGroupEnable = nullptr;
    ParameterBase* hpfGroupEnable = nullptr;
    ParameterBase* lpfFilterStatus = nullptr;
    ParameterBase* hpfFilterStatus = nullptr;
    std::vector<std::int32_t> bandObjectIds;
    std::uint16_t bandQId = 0xFFFF;
    std::uint16_t bandOctaveId = 0xFFFF;
    std::uint16_t masterEnableId = 0xFFFF;
    std::uint16_t bandEnableId = 0xFFFF;
    std::uint16_t bandGroupEnableId = 0xFFFF;
    std::uint16_t lpfEnableId = 0xFFFF;
    std::uint16_t hpfEnableId = 0xFFFF;
    std::uint16_t lpfGroupEnableId = 0xFFFF;
    std::uint16_t hpfGroupEnableId = 0xFFFF;
    std::int32_t lpfObjectId = -1;
    std::int32_t hpfObjectId = -1;
    bool userPEQ = false;
};

// Built once, in odalinpeq.cpp, where the hooks its handlers call are defined inline.
extern template class OdalinRuleObject<OdalinPEQ, OwnChangesWhileWriting::Followed>;

} // namespace Veyra
