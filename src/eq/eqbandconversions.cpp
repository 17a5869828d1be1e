/*
 * Moves a virtual band between a group's available and allocated stores and carries the
 * consequences to the registry, the devices and the related groups. Both directions follow the
 * same path: look the band up, check it, switch stores, update each assigned physical band, then
 * adjust the name subscription, the peers and the children. The checks come before the first
 * change, so a refused conversion leaves everything as it was. The group-enable helpers let a
 * newly allocated band take over the value already used by the group's other read-write bands.
 */
#include "eqbandconversions.h"

#include "eqavailablebands.h"
#include "eqbandpoolservice.h"
#include "eqbandviews.h"
#include "eqcircuitregistry.h"
#include "eqcopypasteservice.h"
#include "eqgrouphierarchy.h"
#include "eqgroupnames.h"
#include "eqreadonlybands.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/HLogger.h"

#include <cmath>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

std::string Number(int64_t value)
{
    return std::to_string(value);
}

// The venue is left out, and so is an unknown level, for which the peer step is skipped.
bool HasPeers(GroupLevel level)
{
    return level == GroupLevel::SystemGroup || level == GroupLevel::Position || level == GroupLevel::Section ||
           level == GroupLevel::UserGroup;
}

// Sections and user groups have nothing below them, so they never hand read-only copies down.
bool HasChildren(GroupLevel level)
{
    return level == GroupLevel::Venue || level == GroupLevel::SystemGroup || level == GroupLevel::Position;
}

// The "groupEnable" path of the physical band on the speaker's device; empty when there is none.
QString GroupEnablePath(const CapabilityLibraryService& library, const VALSpeakerPtr& speaker, const QString& bandType,
                        int32_t physicalIndex)
{
    // Only PEQ bands are addressed by index. For PEQ and physical band 3 the path is built with
    // index 3; for HPF or LPF the number is dropped and the path is built without one.
    const std::optional<int32_t> index =
        bandType == QLatin1String("PEQ") ? std::optional<int32_t>(physicalIndex) : std::nullopt;
    return EQBandPoolService::BuildParameterPath(library, speaker->GetClassName(),
                                                 EQBandPoolService::GetBandPoolName(bandType), index,
                                                 QStringLiteral("groupEnable"));
}

} // namespace

// Does nothing but bind its collaborators. The service declares all of them before this part, so
// they are constructed earlier and destroyed later.
EQBandConversions::EQBandConversions(EQCircuitRegistry& circuitRegistry, AvailableVirtualBandStore& availableBands,
                                     AllocatedVirtualBandStore& allocatedBands, const EQGroupHierarchy& hierarchy,
                                     EQAvailableBands& availableLogic, EQReadOnlyBands& readOnly, EQGroupNames& names)
    : circuitRegistry(circuitRegistry),
      availableBands(availableBands),
      allocatedBands(allocatedBands),
      hierarchy(hierarchy),
      availableLogic(availableLogic),
      readOnly(readOnly),
      names(names)
{}

// Returns false only before the first change, when the band is not available or the group has no
// name. Later steps report no failure, so true means the band has changed stores, not that each
// device write succeeded.
bool EQBandConversions::ConvertAvailableToAllocated(const QString& groupId, GroupLevel level, const QString& bandType,
                                                    int32_t vbNumber, bool applyGroupEnable)
{
    const char* const caller = "EQBandAllocationService::ConvertAvailableToAllocated";
    TAVRIN_LOG(Debug, caller,
               "EQBAS: ConvertAvailableToAllocated -group" + Utf8(groupId) + "level" + Utf8(GroupLevelToString(level)) +
                   "band" + Utf8(bandType) + "VB#" + Number(vbNumber));
    const std::optional<VirtualBand> found = availableBands.FindBand(groupId, bandType, vbNumber);
    if (!found) {
        TAVRIN_LOG(Warning, caller,
                   "EQBAS: Cannot convert - VB#" + Number(vbNumber) + "not found in available bands for group" +
                       Utf8(groupId));
        return false;
    }
    // Fetched before the band is taken, because the name is handed to the registry with each
    // physical band; failing here leaves the band available.
    const QString name = hierarchy.GetGroupName(groupId, level);
    if (name.isEmpty()) {
        TAVRIN_LOG(Warning, caller, "EQBAS: Cannot convert - failed to get group name");
        return false;
    }
    availableBands.TakeBand(groupId, bandType, vbNumber);
    // Must be read before the band enters the allocated store. Afterwards the lookup could meet
    // the new band first and return its own value instead of the one the group already uses.
    std::optional<int32_t> groupEnable;
    if (applyGroupEnable)
        groupEnable = ReadGroupEnableFromExistingBand(groupId);
    // The lookup returned a copy, so the band outlives its removal from the available store. VB#
    // and assignments carry over; only the flags change.
    VirtualBand band = *found;
    band.isReadOnly = false;
    band.isAllocated = true;
    allocatedBands.AddBand(band, false);
    // One call per circuit, each with its own index: a band using physical band 3 on one speaker
    // and 5 on another claims 3 on the first and 5 on the second.
    for (const PBAssignment& assignment : band.assignments)
        circuitRegistry.AssignPhysicalBand(assignment.circuitId, bandType, assignment.physicalIndex, groupId, name,
                                           true, true, true);
    if (applyGroupEnable && groupEnable)
        SetGroupEnableForBand(band, bandType, *groupEnable);
    TAVRIN_LOG(Debug, caller,
               "EQBAS: Successfully converted VB#" + Number(vbNumber) + "to allocated for group" + Utf8(name) +
                   "- wrote to" + Number(int64_t(band.assignments.size())) + "circuits");
    // Counted once per converted band, matched by the release in the opposite conversion. The
    // early returns above keep the count in step with the read-write bands.
    names.AddNameSubscriptionHolder(groupId, level);
    if (HasPeers(level))
        availableLogic.RemoveBandFromPeerGroups(groupId, level, bandType, band.assignments);
    // Comes after the band is stored as allocated, since the children are given only its type and
    // VB#, not the band itself.
    if (HasChildren(level))
        readOnly.CreateReadOnlyBandsForChildren(groupId, level, bandType, vbNumber);
    return true;
}

// Mirror of the allocation, with one more refusal: a read-only band belongs to a parent group and
// goes away when the parent's own band is freed.
bool EQBandConversions::ConvertAllocatedToAvailable(const QString& groupId, GroupLevel level, const QString& bandType,
                                                    int32_t vbNumber, bool resetPhysicalBands)
{
    const char* const caller = "EQBandAllocationService::ConvertAllocatedToAvailable";
    const std::string where = "group" + Utf8(groupId) + "level" + Utf8(GroupLevelToString(level)) + "band" +
                              Utf8(bandType) + "VB#" + Number(vbNumber);
    TAVRIN_LOG(Debug, caller, "EQBAS: ConvertAllocatedToAvailable -" + where);
    const std::optional<VirtualBand> found = allocatedBands.FindBand(groupId, bandType, vbNumber);
    if (!found) {
        TAVRIN_LOG(Warning, caller,
                   "EQBAS: Cannot convert - VB#" + Number(vbNumber) + "not found in allocated bands for group" +
                       Utf8(groupId));
        return false;
    }
    if (found->isReadOnly) {
        TAVRIN_LOG(Critical, caller, "EQBAS: ConvertAllocatedToAvailable failed since band is readonly -" + where);
        return false;
    }
    // Removed from one store before being added to the other, so the band is never listed in both.
    allocatedBands.RemoveBand(groupId, bandType, vbNumber);
    VirtualBand band = *found;
    band.isAllocated = false;
    availableBands.AddBand(band);
    for (const PBAssignment& assignment : band.assignments) {
        circuitRegistry.AssignPhysicalBand(assignment.circuitId, bandType, assignment.physicalIndex, QString(),
                                           QString(), false, true, true);
        // The registry entry is cleared either way; this flag only decides whether the physical
        // band itself is reset as well.
        if (resetPhysicalBands)
            ResetPhysicalEQBand(hierarchy.Services(), assignment.circuitId, bandType, assignment.physicalIndex, false,
                                true, true, true);
    }
    TAVRIN_LOG(Debug, caller,
               "EQBAS: Successfully converted VB#" + Number(vbNumber) + "to available for group" +
                   Utf8(hierarchy.GetGroupName(groupId, level)) + "- cleared" +
                   Number(int64_t(band.assignments.size())) + "circuits");
    names.RemoveNameSubscriptionHolder(groupId, level);
    if (HasPeers(level))
        availableLogic.RestoreBandToPeerGroups(groupId, level, bandType, band.assignments);
    if (HasChildren(level))
        readOnly.RemoveReadOnlyBandsForChildren(groupId, level, bandType, vbNumber);
    return true;
}

// Looks at the first circuit of each read-write band in turn, and moves on to the next band when
// the speaker, path or value is unusable. Empty means no band gave a value, and the allocation
// then writes no group enable.
std::optional<int32_t> EQBandConversions::ReadGroupEnableFromExistingBand(const QString& groupId)
{
    const EQServices& services = hierarchy.Services();
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        for (const VirtualBand& band : EQBandViews::AllocatedReadWrite(allocatedBands, groupId, type)) {
            // Taking the front of an empty list would be undefined behaviour.
            if (band.assignments.empty())
                continue;
            const PBAssignment& first = band.assignments.front();
            const VALSpeakerPtr speaker = services.layer.GetSpeaker(first.circuitId);
            if (!speaker) {
                TAVRIN_LOG(Warning, "EQBandAllocationService::ReadGroupEnableFromExistingBand",
                           "EQBAS: ReadGroupEnableFromExistingBand: Speaker not found");
                continue;
            }
            const QString path = GroupEnablePath(services.library, speaker, type, first.physicalIndex);
            if (path.isEmpty())
                continue;
            // The fraction is cut off toward zero: 1.9 gives 1 and -0.5 gives 0. A missing,
            // non-finite or too large value lets the search continue.
            const std::optional<double> value = services.parameters.GetAsNumber(Utf8(first.circuitId), Utf8(path));
            // A device may hold anything; only a value an int can take is handed on.
            if (value && std::isfinite(*value) && std::fabs(*value) < 2147483648.0)
                return static_cast<int32_t>(std::trunc(*value));
        }
    }
    return std::nullopt;
}

// Writes the same value to every circuit of the band; a circuit without a speaker or path is
// skipped and the others are still written.
void EQBandConversions::SetGroupEnableForBand(const VirtualBand& band, const QString& bandType, int32_t groupEnable)
{
    const char* const caller = "EQBandAllocationService::SetGroupEnableForBand";
    TAVRIN_LOG(Debug, caller,
               "EQBAS: SetGroupEnableForBand -bandType" + Utf8(bandType) + "VB#" + Number(band.vbNumber) +
                   "groupEnable" + Number(groupEnable));
    const EQServices& services = hierarchy.Services();
    for (const PBAssignment& assignment : band.assignments) {
        const VALSpeakerPtr speaker = services.layer.GetSpeaker(assignment.circuitId);
        if (!speaker) {
            TAVRIN_LOG(Warning, caller, "EQBAS: SetGroupEnableForBand: Speaker not found");
            continue;
        }
        const QString path = GroupEnablePath(services.library, speaker, bandType, assignment.physicalIndex);
        if (!path.isEmpty())
            services.parameters.SetNumberValue(Utf8(assignment.circuitId), Utf8(path), groupEnable);
    }
}
