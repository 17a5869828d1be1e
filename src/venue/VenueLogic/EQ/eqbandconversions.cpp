// Allocating and freeing bands in EQBandAllocationService: a band moves between the available
// and the allocated store, the devices learn who owns its physical bands, peer groups lose them
// (or get them back) and child groups get read-only copies (or lose them).
#include "VenueLogic/EQ/eqbandallocationservice.h"

#include "VenueLogic/AbstractLayer/valspeaker.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "VenueLogic/EQ/eqbandpoolservice.h"
#include "VenueLogic/EQ/eqcopypasteservice.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/HLogger.h"

#include <cmath>

namespace {

// Gives the UTF-8 bytes of the text as a std::string, the form the log and ParameterService calls
// here take.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

std::string Number(int64_t value)
{
    return std::to_string(value);
}

// Levels whose groups may offer the same physical bands as another group, so that allocating or
// freeing one has to be mirrored there. Venue is not among them.
bool HasPeers(GroupLevel level)
{
    return level == GroupLevel::SystemGroup || level == GroupLevel::Position || level == GroupLevel::Section ||
           level == GroupLevel::UserGroup;
}

// Levels below which read-only copies are handed down. SystemGroup and Position appear in both
// lists, Venue has children but no peers, and Section and UserGroup have peers but no children.
bool HasChildren(GroupLevel level)
{
    return level == GroupLevel::Venue || level == GroupLevel::SystemGroup || level == GroupLevel::Position;
}

// The "groupEnable" path of the physical band on the speaker's device; empty when there is none.
QString GroupEnablePath(const VALSpeakerPtr& speaker, const QString& bandType, int32_t physicalIndex)
{
    // The index enters the path for PEQ alone. For another band type it is left out, and
    // physicalIndex has no effect on the result.
    const std::optional<int32_t> index =
        bandType == QLatin1String("PEQ") ? std::optional<int32_t>(physicalIndex) : std::nullopt;
    return EQBandPoolService::BuildParameterPath(speaker->GetClassName(), EQBandPoolService::GetBandPoolName(bandType),
                                                 index, QStringLiteral("groupEnable"));
}

} // namespace

// Both checks that can fail come before the first change, so a false return leaves the stores, the
// registry and the other groups as they were. With applyGroupEnable the band takes over the
// groupEnable value of a band the group already holds.
bool EQBandAllocationService::ConvertAvailableToAllocated(const QString& groupId, GroupLevel level,
                                                          const QString& bandType, int32_t vbNumber,
                                                          bool applyGroupEnable)
{
    const char* const caller = "EQBandAllocationService::ConvertAvailableToAllocated";
    TAVRIN_LOG(Debug, caller,
               "EQBAS: ConvertAvailableToAllocated -group" + Utf8(groupId) + "level" + Utf8(GroupLevelToString(level)) +
                   "band" + Utf8(bandType) + "VB#" + Number(vbNumber));
    // The optional holds the band by value, so it stays usable after TakeBand has removed the band
    // from the store.
    const std::optional<VirtualBand> found = availableBands.FindBand(groupId, bandType, vbNumber);
    if (!found) {
        TAVRIN_LOG(Warning, caller,
                   "EQBAS: Cannot convert - VB#" + Number(vbNumber) + "not found in available bands for group" +
                       Utf8(groupId));
        return false;
    }
    // Fetched before TakeBand, because giving up after it would leave the band in neither store.
    // The registry needs the name for each assignment below.
    const QString name = GetGroupName(groupId, level);
    if (name.isEmpty()) {
        TAVRIN_LOG(Warning, caller, "EQBAS: Cannot convert - failed to get group name");
        return false;
    }
    availableBands.TakeBand(groupId, bandType, vbNumber);
    // Read before the band joins the allocated store: the lookup walks the group's allocated
    // read-write bands and could otherwise pick this very band and return its old value. If no
    // band gives a value, this stays empty and nothing is written.
    std::optional<int32_t> groupEnable;
    if (applyGroupEnable)
        groupEnable = ReadGroupEnableFromExistingBand(groupId);
    // The flags are set on the copy before it is stored. A band stored as read-only could not be
    // freed again, since ConvertAllocatedToAvailable refuses those.
    VirtualBand band = *found;
    band.isReadOnly = false;
    band.isAllocated = true;
    allocatedBands.AddBand(band, false);
    // One call per assignment: a virtual band that maps circuit A to index 2 and circuit B to
    // index 4 registers this group as owner of both physical bands.
    for (const PBAssignment& assignment : band.assignments)
        circuitRegistry.AssignPhysicalBand(assignment.circuitId, bandType, assignment.physicalIndex, groupId, name,
                                           true, true, true);
    if (applyGroupEnable && groupEnable)
        SetGroupEnableForBand(band, bandType, *groupEnable);
    TAVRIN_LOG(Debug, caller,
               "EQBAS: Successfully converted VB#" + Number(vbNumber) + "to allocated for group" + Utf8(name) +
                   "- wrote to" + Number(int64_t(band.assignments.size())) + "circuits");
    // Counterpart of RemoveNameSubscriptionHolder in the reverse conversion. It is reached once
    // per successful allocation, so a new early return placed after it would upset the pairing.
    AddNameSubscriptionHolder(groupId, level);
    if (HasPeers(level))
        RemoveBandFromPeerGroups(groupId, level, bandType, band.assignments);
    if (HasChildren(level))
        CreateReadOnlyBandsForChildren(groupId, level, bandType, vbNumber);
    return true;
}

// Undoes ConvertAvailableToAllocated step by step. A missing or read-only band returns false
// before anything is changed. resetPhysicalBands decides whether the devices are also put back to
// the values of an unused band; ownership is cleared either way.
bool EQBandAllocationService::ConvertAllocatedToAvailable(const QString& groupId, GroupLevel level,
                                                          const QString& bandType, int32_t vbNumber,
                                                          bool resetPhysicalBands)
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
    // A read-only band is a child's copy of a band that another group allocated. It goes away
    // through RemoveReadOnlyBandsForChildren when the owner frees its band, not by being converted
    // here.
    if (found->isReadOnly) {
        TAVRIN_LOG(Critical, caller, "EQBAS: ConvertAllocatedToAvailable failed since band is readonly -" + where);
        return false;
    }
    allocatedBands.RemoveBand(groupId, bandType, vbNumber);
    // isReadOnly needs no change, as the check above let through only a band where it is false.
    VirtualBand band = *found;
    band.isAllocated = false;
    availableBands.AddBand(band);
    for (const PBAssignment& assignment : band.assignments) {
        // An empty group id and name, with false in place of the true used when allocating, take
        // the owner off the physical band.
        circuitRegistry.AssignPhysicalBand(assignment.circuitId, bandType, assignment.physicalIndex, QString(),
                                           QString(), false, true, true);
        // The flags leave "enable" alone and reset groupEnable and type, using the values for a
        // freed band. A PEQ band thus ends with groupEnable 1, 1000 Hz, 0dB, q 4, slope 1 and type
        // 0.
        if (resetPhysicalBands)
            EQCopyPasteService::GetInstance().ResetPhysicalBand(assignment.circuitId, bandType,
                                                                assignment.physicalIndex, false, true, true, true);
    }
    TAVRIN_LOG(Debug, caller,
               "EQBAS: Successfully converted VB#" + Number(vbNumber) + "to available for group" +
                   Utf8(GetGroupName(groupId, level)) + "- cleared" + Number(int64_t(band.assignments.size())) +
                   "circuits");
    RemoveNameSubscriptionHolder(groupId, level);
    // The same assignments that were taken from the peers on allocation are offered back to them,
    // now that the band is out of the allocated store.
    if (HasPeers(level))
        RestoreBandToPeerGroups(groupId, level, bandType, band.assignments);
    if (HasChildren(level))
        RemoveReadOnlyBandsForChildren(groupId, level, bandType, vbNumber);
    return true;
}

// Takes the assignments out of whatever the peers could still allocate. For each peer a physical
// band is looked for first inside an available virtual band and then in the free pool; found in
// neither, it is logged as critical and the loop carries on.
void EQBandAllocationService::RemoveBandFromPeerGroups(const QString& groupId, GroupLevel level,
                                                       const QString& bandType,
                                                       const std::vector<PBAssignment>& assignments)
{
    const char* const caller = "EQBandAllocationService::RemoveBandFromPeerGroups";
    const std::vector<GroupRef> peers = GetPeerGroups(groupId, level, assignments);
    TAVRIN_LOG(Debug, caller,
               "EQBandAllocationService: Removing" + Number(int64_t(assignments.size())) + "PBs from" +
                   Number(int64_t(peers.size())) + "peer groups for allocating group" + Utf8(groupId));
    for (const GroupRef& peer : peers) {
        // A peer need not cover all circuits of the band, so assignments on circuits outside this
        // list are passed over without a message.
        const QStringList circuits = GetCircuitsForGroup(peer.groupId, peer.level);
        TAVRIN_LOG(Debug, caller, "EQBAS: [DEBUG] Before removing PBs from peer" + Utf8(peer.groupId));
        TAVRIN_LOG(Debug, caller,
                   "EQBAS: [DEBUG] Peer has" + Number(availableBands.GetBandCount(peer.groupId, bandType)) +
                       "available VBs before removal");
        // Set only when an available virtual band lost a physical band. Removal from the free pool
        // leaves the virtual bands whole, so it calls for no rebuild.
        bool changed = false;
        for (const PBAssignment& assignment : assignments) {
            if (!circuits.contains(assignment.circuitId))
                continue;
            if (availableBands.RemovePBFromAvailableBand(peer.groupId, bandType, assignment.circuitId,
                                                         assignment.physicalIndex)) {
                changed = true;
            } else if (!availableBands.RemoveFreePB(peer.groupId, assignment.circuitId, bandType,
                                                    assignment.physicalIndex)) {
                TAVRIN_LOG(Critical, caller,
                           "EQBandAllocationService: RemoveBandFromPeerGroups() failed to remove PB available band or "
                           "freefb pool" +
                               Utf8(peer.groupId) + ":" + Utf8(assignment.circuitId) + "index" +
                               Number(assignment.physicalIndex));
            }
        }
        // Done once per peer, after the last removal. If a band spans circuits A, B and C and the
        // peer has A and B, both removals happen first and a single rebuild then works on the
        // final state.
        if (changed)
            DissolveAndRebuildIncompleteVBs(peer.groupId, peer.level, bandType);
    }
}

// Returns freed physical bands to the peers by way of their free pools, not straight into virtual
// bands. The peer's earlier virtual band may have been dissolved, so new ones are formed from what
// the pool then holds.
void EQBandAllocationService::RestoreBandToPeerGroups(const QString& groupId, GroupLevel level, const QString& bandType,
                                                      const std::vector<PBAssignment>& assignments)
{
    const char* const caller = "EQBandAllocationService::RestoreBandToPeerGroups";
    const std::vector<GroupRef> peers = GetPeerGroups(groupId, level, assignments);
    TAVRIN_LOG(Debug, caller,
               "EQBandAllocationService: Restoring bands to" + Number(int64_t(peers.size())) +
                   "peer groups for deallocating group" + Utf8(groupId));
    for (const GroupRef& peer : peers) {
        const QStringList circuits = GetCircuitsForGroup(peer.groupId, peer.level);
        // Without circuits no assignment can match, so the attempt to build virtual bands is
        // skipped as well.
        if (circuits.isEmpty()) {
            TAVRIN_LOG(Debug, caller, "EQBandAllocationService: No circuits in peer" + Utf8(peer.groupId));
            continue;
        }
        for (const PBAssignment& assignment : assignments) {
            if (!circuits.contains(assignment.circuitId))
                continue;
            availableBands.AddFreePB(peer.groupId, assignment.circuitId, bandType, assignment.physicalIndex);
            TAVRIN_LOG(Debug, caller,
                       "EQBandAllocationService: Added deallocated PB to free pool:" + Utf8(assignment.circuitId) +
                           "index" + Number(assignment.physicalIndex));
        }
        // Waits until the peer's matching physical bands are all in the pool, because a virtual
        // band may need several of them, one for each circuit.
        TryCreateAvailableVBsFromFreedPBs(peer.groupId, peer.level, bandType);
    }
}

// Returns the first usable groupEnable found, going by band type and then by band. Only a band's
// first assignment is asked, so that circuit speaks for the whole band. A missing speaker, path or
// value moves the search on to the next band.
std::optional<int32_t> EQBandAllocationService::ReadGroupEnableFromExistingBand(const QString& groupId)
{
    const VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        for (const VirtualBand& band : GetAllocatedReadWriteBands(groupId, type)) {
            // front() on an empty vector is undefined, so a band without assignments has to be
            // skipped here.
            if (band.assignments.empty())
                continue;
            const PBAssignment& first = band.assignments.front();
            const VALSpeakerPtr speaker = layer.GetSpeaker(first.circuitId);
            if (!speaker) {
                TAVRIN_LOG(Warning, "EQBandAllocationService::ReadGroupEnableFromExistingBand",
                           "EQBAS: ReadGroupEnableFromExistingBand: Speaker not found");
                continue;
            }
            const QString path = GroupEnablePath(speaker, type, first.physicalIndex);
            if (path.isEmpty())
                continue;
            const std::optional<double> value =
                ParameterService::GetInstance().GetAsNumber(Utf8(first.circuitId), Utf8(path));
            // A device may hold anything; only a value an int can take is handed on.
            if (value && std::isfinite(*value) && std::fabs(*value) < 2147483648.0)
                return static_cast<int32_t>(std::trunc(*value));
        }
    }
    // An empty result tells the caller to leave groupEnable on the new band as the device has it;
    // no default is put in its place.
    return std::nullopt;
}

// Writes the one value to the physical band of each circuit in the virtual band, so that they
// agree. A circuit without a speaker, or whose device has no such path, is skipped and the others
// are still written.
void EQBandAllocationService::SetGroupEnableForBand(const VirtualBand& band, const QString& bandType,
                                                    int32_t groupEnable)
{
    const char* const caller = "EQBandAllocationService::SetGroupEnableForBand";
    TAVRIN_LOG(Debug, caller,
               "EQBAS: SetGroupEnableForBand -bandType" + Utf8(bandType) + "VB#" + Number(band.vbNumber) +
                   "groupEnable" + Number(groupEnable));
    const VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    for (const PBAssignment& assignment : band.assignments) {
        const VALSpeakerPtr speaker = layer.GetSpeaker(assignment.circuitId);
        if (!speaker) {
            TAVRIN_LOG(Warning, caller, "EQBAS: SetGroupEnableForBand: Speaker not found");
            continue;
        }
        const QString path = GroupEnablePath(speaker, bandType, assignment.physicalIndex);
        if (!path.isEmpty())
            ParameterService::GetInstance().SetNumberValue(Utf8(assignment.circuitId), Utf8(path), groupEnable);
    }
}
