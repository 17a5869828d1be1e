/*
 * Derives filter on/off states and converts between two bandwidth measures as parameters change.
 * After an initialise, lookUp caches parameter handles and ids, and the first pass calls start to
 * write every status once. From then on a master change rewrites all statuses, while a change
 * below the object touches just the band or filter it came from. The cached lists share one index
 * per band, and a handler finds that index by comparing the source's object id with bandObjectIds.
 */
#include "dsp/odalinpeq.h"

#include "dsp/odalinrules.h"
#include "parameters/parameterbase.h"

#include <cmath>

namespace Veyra {

using namespace OdalinRules;

double OdalinPEQ::octaves(double q)
{
    // With q = 1.4142, 1/q² is 0.5, so x = 2.5² * 0.25 - 1 = 0.5625; its root 0.75 plus 0.25 plus
    // 1 gives 2, and log2 of 2 is 1 octave.
    const double x = std::pow(1.0 / (q * q) + 2.0, 2.0) * 0.25 - 1.0;
    return std::log(std::sqrt(x) + 1.0 / (2.0 * q * q) + 1.0) / std::log(2.0);
}

double OdalinPEQ::qualityFactor(double octaves)
{
    // The inverse of octaves(): 1 octave gives ratio 2, and sqrt(2) / (2 - 1) = 1.4142.
    const double ratio = std::pow(2.0, octaves);
    return std::sqrt(ratio) / (ratio - 1.0);
}

void OdalinPEQ::clearLookups()
{
    // lookUp appends to these lists, so entries kept from an earlier initialise would shift the
    // new bands to wrong indexes.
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

void OdalinPEQ::lookUp()
{
    // Set before the other lookups: if one of those throws, the rules stay on for what was found.
    userPEQ = userAttributeSet(*this, "UserPEQ");
    if (!userPEQ)
        return;
    static const std::string qName = "Q", octaveName = "Octave", enableName = "Enable",
                             groupEnableName = "Group Enable", statusName = "Filter_Status";
    // Each filter looked up once; a missing one has none of its parameters.
    ModelObject* lpf = findObject("LPF", caller);
    ModelObject* hpf = findObject("HPF", caller);
    const auto of = [](ModelObject* filter, const std::string& name) {
        return filter ? ownParameter(*filter, name) : nullptr;
    };
    masterEnable = ownParameter(*this, "Master Enable");
    masterEnableId = idOf(masterEnable);
    lpfEnable = of(lpf, enableName);
    hpfEnable = of(hpf, enableName);
    lpfGroupEnable = of(lpf, groupEnableName);
    hpfGroupEnable = of(hpf, groupEnableName);
    lpfFilterStatus = of(lpf, statusName);
    hpfFilterStatus = of(hpf, statusName);
    lpfEnableId = idOf(lpfEnable);
    hpfEnableId = idOf(hpfEnable);
    lpfGroupEnableId = idOf(lpfGroupEnable);
    hpfGroupEnableId = idOf(hpfGroupEnable);
    lpfObjectId = lpf ? objectIdOf(*lpf) : NoObjectId;
    hpfObjectId = hpf ? objectIdOf(*hpf) : NoObjectId;
    reserveLists(BandCount, bandObjectIds, bandQ, bandOctave, bandEnable, bandGroupEnable, bandFilterStatus);
    forEachNumberedChild("Band ", BandCount, [this](ModelObject& band) {
        bandObjectIds.push_back(objectIdOf(band));
        bandQ.push_back(ownParameter(band, qName));
        bandOctave.push_back(ownParameter(band, octaveName));
        bandEnable.push_back(ownParameter(band, enableName));
        bandGroupEnable.push_back(ownParameter(band, groupEnableName));
        bandFilterStatus.push_back(ownParameter(band, statusName));
    });
    fitLists(bandObjectIds, bandQ, bandOctave, bandEnable, bandGroupEnable, bandFilterStatus);
    // Every band is an instance of one class, so the first band's parameter ids serve for all.
    bandQId = idOf(at(bandQ, 0));
    bandOctaveId = idOf(at(bandOctave, 0));
    bandEnableId = idOf(at(bandEnable, 0));
    bandGroupEnableId = idOf(at(bandGroupEnable, 0));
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
    // Dereferences masterEnable unchecked, so each caller tests the handle first.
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
    // Read once, so all statuses of this pass use the same master value.
    const bool master = masterOn();
    for (std::size_t i = 0; i < bandCount(); ++i)
        writeStatus(at(bandFilterStatus, i), master, at(bandEnable, i), at(bandGroupEnable, i), asNumbers);
    writeStatus(lpfFilterStatus, master, lpfEnable, lpfGroupEnable, asNumbers);
    writeStatus(hpfFilterStatus, master, hpfEnable, hpfGroupEnable, asNumbers);
}

void OdalinPEQ::start()
{
    // The base calls start without asking rulesOn(), hence the userPEQ test here.
    if (userPEQ && masterEnable)
        writeAllStatuses(true);
}

inline void OdalinPEQ::followOwnChange(ParameterBase& parameter)
{
    // The base holds no reentry guard around this hook, so a status write that notifies can reach
    // followChildChange, which acts on enables, Q and Octave but not on a status.
    if (masterEnable && parameter.getId() == masterEnableId)
        writeAllStatuses(false);
}

inline void OdalinPEQ::followChildChange(ModelObject& source, ParameterBase& parameter)
{
    if (!masterEnable)
        return;
    const auto object = static_cast<std::int32_t>(source.getObjectId());
    const std::uint16_t pid = parameter.getId();
    const bool master = masterOn();

    // Parameter ids alone may not tell the two filters or a band apart, so the object id is
    // compared too.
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
    // Also ends the call for a filter whose enable ids equal the bands': its object id is not in
    // the list.
    if (i == bandCount())
        return;
    // The caller's reentry guard keeps the write of the partner value from being followed back, so
    // a Q set to 1.4142 writes Octave 1 and is not itself recomputed.
    if (pid == bandQId) {
        if (ParameterBase* octave = at(bandOctave, i))
            writeNumber(*octave, octaves(readNumber(parameter)));
    } else if (pid == bandOctaveId) {
        if (ParameterBase* q = at(bandQ, i))
            writeNumber(*q, qualityFactor(readNumber(parameter)));
    } else {
        writeStatus(at(bandFilterStatus, i), master, at(bandEnable, i), at(bandGroupEnable, i), false);
    }
}

// The one instantiation of the skeleton: its handlers inline the hooks above.
template class OdalinRuleObject<OdalinPEQ, OwnChangesWhileWriting::Followed>;

} // namespace Veyra
