#include "dsp/odalinpeq.h"

#include "dsp/odalinrules.h"
#include "parameters/parameterbase.h"

#include <cmath>

namespace Veyra {

using namespace OdalinRules;

OdalinPEQ::OdalinPEQ(const std::string& name) : ModelObject(name) {}

OdalinPEQ::OdalinPEQ(std::uint32_t id, const std::string& name, const std::string& instanceName,
                     const std::string& alias, ModelObjectStructureBase* structure)
    : ModelObject(id, name, instanceName, alias, structure)
{}

OdalinPEQ::~OdalinPEQ() = default;

double OdalinPEQ::octaves(double q)
{
    const double x = std::pow(1.0 / (q * q) + 2.0, 2.0) * 0.25 - 1.0;
    return std::log(std::sqrt(x) + 1.0 / (2.0 * q * q) + 1.0) / std::log(2.0);
}

double OdalinPEQ::qualityFactor(double octaves)
{
    const double ratio = std::pow(2.0, octaves);
    return std::sqrt(ratio) / (ratio - 1.0);
}

ParameterBase* OdalinPEQ::childParameter(const std::string& child, const std::string& name)
{
    return OdalinRules::childParameter(*this, child, name);
}

void OdalinPEQ::clearLookups()
{
    for (auto* handles : {&bandQ, &bandOctave, &bandEnable, &bandGroupEnable, &bandFilterStatus})
        handles->clear();
    bandObjectIds.clear();
    masterEnable = lpfEnable = hpfEnable = lpfGroupEnable = hpfGroupEnable = nullptr;
    lpfFilterStatus = hpfFilterStatus = nullptr;
    bandQId = bandOctaveId = masterEnableId = bandEnableId = bandGroupEnableId = NoParameterId;
    lpfEnableId = hpfEnableId = lpfGroupEnableId = hpfGroupEnableId = NoParameterId;
    lpfObjectId = hpfObjectId = NoObjectId;
    userPEQ = false;
}

void OdalinPEQ::initialise(ExpandOffsets offsets, MemberInfo& info, ModelObjectSettings* settings)
{
    ModelObject::initialise(offsets, info, settings);
    initialising = true;
    clearLookups();
    try {
        lookUp();
    } catch (...) {
        // A missing band (or a mistyped attribute) ends the lookups; what was found stays.
    }
}

void OdalinPEQ::lookUp()
{
    userPEQ = userAttributeSet(*this, "UserPEQ");
    if (!userPEQ)
        return;
    masterEnable = ownParameter(*this, "Master Enable");
    masterEnableId = idOf(masterEnable);
    lpfEnable = childParameter("LPF", "Enable");
    hpfEnable = childParameter("HPF", "Enable");
    lpfGroupEnable = childParameter("LPF", "Group Enable");
    hpfGroupEnable = childParameter("HPF", "Group Enable");
    lpfFilterStatus = childParameter("LPF", "Filter_Status");
    hpfFilterStatus = childParameter("HPF", "Filter_Status");
    lpfEnableId = idOf(lpfEnable);
    hpfEnableId = idOf(hpfEnable);
    lpfGroupEnableId = idOf(lpfGroupEnable);
    hpfGroupEnableId = idOf(hpfGroupEnable);
    lpfObjectId = hasObject("LPF", caller) ? childObjectId(*this, "LPF") : NoObjectId;
    hpfObjectId = hasObject("HPF", caller) ? childObjectId(*this, "HPF") : NoObjectId;
    // Bands last: the first missing one ends the lookups.
    for (std::size_t n = 1; n <= BandCount; ++n) {
        const std::string band = "Band " + std::to_string(n);
        bandObjectIds.push_back(childObjectId(*this, band));
        bandQ.push_back(childParameter(band, "Q"));
        bandOctave.push_back(childParameter(band, "Octave"));
        bandEnable.push_back(childParameter(band, "Enable"));
        bandGroupEnable.push_back(childParameter(band, "Group Enable"));
        bandFilterStatus.push_back(childParameter(band, "Filter_Status"));
        if (n == 1) {
            // Every band is an instance of one class, so its parameter ids serve for all.
            bandQId = idOf(bandQ.back());
            bandOctaveId = idOf(bandOctave.back());
            bandEnableId = idOf(bandEnable.back());
            bandGroupEnableId = idOf(bandGroupEnable.back());
        }
    }
}

std::size_t OdalinPEQ::bandCount() const
{
    return countOf(BandCount, bandObjectIds);
}

bool OdalinPEQ::status(bool master, ParameterBase* enable, ParameterBase* groupEnable)
{
    return master && isOn(readNumber(*enable)) && isOn(readNumber(*groupEnable));
}

bool OdalinPEQ::masterOn()
{
    return isOn(readNumber(*masterEnable));
}

void OdalinPEQ::writeStatus(ParameterBase* target, bool master, ParameterBase* enable, ParameterBase* groupEnable,
                            bool asNumber)
{
    if (!target || !enable || !groupEnable)
        return;
    const bool on = status(master, enable, groupEnable);
    if (asNumber)
        writeNumber(*target, on ? 1.0 : 0.0);
    else
        writeEnabled(*target, on);
}

void OdalinPEQ::writeAllStatuses(bool asNumbers)
{
    const bool master = masterOn();
    for (std::size_t i = 0; i < bandCount(); ++i)
        writeStatus(at(bandFilterStatus, i), master, at(bandEnable, i), at(bandGroupEnable, i), asNumbers);
    writeStatus(lpfFilterStatus, master, lpfEnable, lpfGroupEnable, asNumbers);
    writeStatus(hpfFilterStatus, master, hpfEnable, hpfGroupEnable, asNumbers);
}

bool OdalinPEQ::initialisePass(std::uint32_t pass)
{
    const bool answer = ModelObject::initialisePass(pass);
    if (!initialising)
        return answer;
    initialising = false;
    if (userPEQ && masterEnable)
        writeAllStatuses(true);
    return answer;
}

void OdalinPEQ::parameterChanged(ParameterBase* parameter, bool changed, const GlobalAddress& caller)
{
    ModelObject::parameterChanged(parameter, changed, caller);
    if (!changed || !userPEQ || initialising || !masterEnable || parameter->getId() != masterEnableId)
        return;
    writeAllStatuses(false);
}

void OdalinPEQ::childParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                                      const GlobalAddress& caller)
{
    ModelObject::childParameterChanged(source, parameter, changed, caller);
    if (!changed || !userPEQ || initialising || reentryDepth != 0 || !masterEnable)
        return;
    ReentryScope reentry(reentryDepth);
    const auto object = static_cast<std::int32_t>(source->getObjectId());
    const std::uint16_t pid = parameter->getId();
    const bool master = masterOn();

    if (object == lpfObjectId && (pid == lpfEnableId || pid == lpfGroupEnableId))
        writeStatus(lpfFilterStatus, master, lpfEnable, lpfGroupEnable, false);
    else if (object == hpfObjectId && (pid == hpfEnableId || pid == hpfGroupEnableId))
        writeStatus(hpfFilterStatus, master, hpfEnable, hpfGroupEnable, false);

    const bool bandwidth = pid == bandQId || pid == bandOctaveId;
    const bool enables = pid == bandEnableId || pid == bandGroupEnableId;
    if (!bandwidth && !enables)
        return;
    std::size_t i = 0;
    while (i < bandCount() && bandObjectIds[i] != object)
        ++i;
    if (i == bandCount())
        return;
    if (pid == bandQId) {
        if (ParameterBase* octave = at(bandOctave, i))
            writeNumber(*octave, octaves(readNumber(*parameter)));
    } else if (pid == bandOctaveId) {
        if (ParameterBase* q = at(bandQ, i))
            writeNumber(*q, qualityFactor(readNumber(*parameter)));
    } else {
        writeStatus(at(bandFilterStatus, i), master, at(bandEnable, i), at(bandGroupEnable, i), false);
    }
}

} // namespace Veyra
