/*
 * Gives the rest of the program one entry point to EQ band allocation and forwards almost every
 * call to the part that does the work. The service owns the available and allocated stores, the
 * circuit registry and the level cache, and its parts share these by reference. Calls that change
 * bands outside of membership first have membership return freed physical bands to the peers, so
 * that the part behind them starts from settled pools and available bands; a new call of that kind
 * needs the same first step. The band lists and the state summary are read straight from the
 * stores.
 */
#include "eqbandallocationservice.h"

#include "eqbandpoolservice.h"
#include "eqbandviews.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/wiredinstance.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/HLogger.h"

#include <QSet>

#include <algorithm>
#include <set>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The short level word of the state summary.
const char* SummaryLevel(GroupLevel level)
{
    switch (level) {
    case GroupLevel::Venue:
        return "Venue";
    case GroupLevel::SystemGroup:
        return "SysGrp";
    case GroupLevel::Position:
        return "Pos";
    case GroupLevel::UserGroup:
        return "UsrGrp";
    // Covers any level not named above, so a group whose level is something else still gets its
    // line in the summary.
    default:
        return "Unknown";
    }
}

} // namespace

void InstallEQBandAllocation(EQBandAllocationService& service, VenueAbstractLayer& layer)
{
    // Works on a copy of the layer's whole set of services and puts it back with one pointer
    // changed, so the services installed before are kept. The layer receives a plain pointer and
    // no ownership, so the service must stay alive for as long as the layer may use it.
    AbstractLayerServices services = layer.GetServices();
    services.eqBands = &service;
    layer.SetServices(services);
}

// Registers the same service for two roles, copying bands and answering band questions. Both take
// its address, so it must outlive its use by the relations.
void InstallEQBandCopies(EQBandAllocationService& service, GroupRelationService& relations)
{
    relations.SetBandCopies(&service);
    relations.SetEQBands(&service);
}

// The instance is the one handed to Install; constructing a service does not register it, so
// Install has to come before code that relies on this.
EQBandAllocationService& EQBandAllocationService::GetInstance()
{
    return WiredInstance<EQBandAllocationService>::Get("EQBandAllocationService");
}

void EQBandAllocationService::Install(EQBandAllocationService& instance)
{
    WiredInstance<EQBandAllocationService>::Install(&instance);
}

// The members are built in the order in which the class declares them, not in the order of this
// list. Each part is given references to others, so the class must declare a part after those its
// constructor uses: the registry before the hierarchy, for instance, and the stores before the
// logic that works on them.
EQBandAllocationService::EQBandAllocationService(const EQServices& services)
    : circuitRegistry(services.parameters),
      hierarchy(circuitRegistry, services),
      names(services.parameters, hierarchy, groupLevels, allocatedBands),
      availableLogic(circuitRegistry, availableBands, allocatedBands, groupLevels, hierarchy),
      readOnly(allocatedBands, availableBands, groupLevels, hierarchy, availableLogic),
      conversions(circuitRegistry, availableBands, allocatedBands, hierarchy, availableLogic, readOnly, names),
      copies(availableBands, allocatedBands, groupLevels, hierarchy, conversions, readOnly),
      membership(circuitRegistry, availableBands, allocatedBands, groupLevels, hierarchy, availableLogic, readOnly,
                 names)
{
    TAVRIN_LOG(Debug, "EQBandAllocationService::EQBandAllocationService", "EQBAS: Initialized with name synchronizer");
}

EQBandAllocationService::~EQBandAllocationService() = default;

// Only writes a log line; it registers no listener and leaves the band state as it is.
void EQBandAllocationService::Initialize()
{
    TAVRIN_LOG(Debug, "EQBandAllocationService::Initialize",
               "EQDEBUG: EQBAS::Initialize() - Phase 3: GroupRegistry listeners moved to EQSystemCoordinator");
}

void EQBandAllocationService::ClearAllState()
{
    // Must come before the stores are emptied. Physical bands still waiting to go back belong to
    // the old state, and returning them after the clearing would put them into pools that are
    // meant to be empty.
    membership.ReturnFreedBandsToPeers();
    TAVRIN_LOG(Debug, "EQBandAllocationService::ClearAllState", "EQBAS: Clearing all EQ state for new file load");
    // Stores, registry, levels and names refer to the same groups and circuits, so they are
    // emptied together; clearing only some would leave, say, cached levels for groups that no
    // longer have bands.
    availableBands.Clear();
    allocatedBands.Clear();
    circuitRegistry.Clear();
    groupLevels.Clear();
    names.Clear();
    // Replaces the restored numbers with an empty set, so that numbers from the previous state are
    // not applied to the groups loaded next.
    readOnly.SetRestoredNumbers({});
    TAVRIN_LOG(Debug, "EQBandAllocationService::ClearAllState", "EQBAS: All EQ state cleared successfully");
}

GroupLevel EQBandAllocationService::GetGroupLevel(const QString& groupId) const
{
    return groupLevels.Get(groupId);
}

void EQBandAllocationService::SetGroupLevel(const QString& groupId, GroupLevel level)
{
    groupLevels.Set(groupId, level);
    TAVRIN_LOG(Debug, "EQBandAllocationService::SetGroupLevel",
               "EQBAS::SetGroupLevel() - groupID=" + Utf8(groupId) + "level=" + Utf8(GroupLevelToString(level)));
}

bool EQBandAllocationService::HasGroupLevel(const QString& groupId) const
{
    return groupLevels.Has(groupId);
}

// Looks in both stores, so a band is listed whether it is allocated or still available.
std::vector<VirtualBand> EQBandAllocationService::GetAllBands(const QString& groupId, const QString& bandType) const
{
    return EQBandViews::AllBands(allocatedBands, availableBands, groupId, bandType);
}

std::vector<VirtualBand> EQBandAllocationService::GetAllocatedBandsAllTypes(const QString& groupId) const
{
    return EQBandViews::AllocatedAllTypes(allocatedBands, groupId);
}

std::vector<VirtualBand> EQBandAllocationService::GetAllocatedReadWriteBands(const QString& groupId,
                                                                             const QString& bandType) const
{
    return EQBandViews::AllocatedReadWrite(allocatedBands, groupId, bandType);
}

// ---- forwarded to the parts

std::vector<GroupRef> EQBandAllocationService::GetChildGroups(const QString& groupId, GroupLevel level) const
{
    return hierarchy.GetChildGroups(groupId, level);
}

std::vector<GroupRef> EQBandAllocationService::GetParentGroups(const QString& groupId, GroupLevel level) const
{
    return hierarchy.GetParentGroups(groupId, level);
}

std::vector<GroupRef> EQBandAllocationService::GetPeerGroups(const QString& groupId, GroupLevel level,
                                                             const std::vector<PBAssignment>& assignments) const
{
    return hierarchy.GetPeerGroups(groupId, level, assignments);
}

// This is the circuit list that backfilling and dissolving go by. Numbering after a file load uses
// GetCircuitsInGroup instead, so the two are not interchangeable.
QStringList EQBandAllocationService::GetCircuitsForGroup(const QString& groupId, GroupLevel level)
{
    return hierarchy.GetCircuitsForGroup(groupId, level);
}

QStringList EQBandAllocationService::GetCircuitsInGroup(const QString& groupId, GroupLevel level) const
{
    return hierarchy.GetCircuitsInGroup(groupId, level);
}

QString EQBandAllocationService::GetGroupName(const QString& groupId, GroupLevel level) const
{
    return hierarchy.GetGroupName(groupId, level);
}

QString EQBandAllocationService::GetGroupNameParameterPath(const QString& groupId, GroupLevel level) const
{
    return hierarchy.GetGroupNameParameterPath(groupId, level);
}

// The circuit and user-group calls from here on go to membership without the
// ReturnFreedBandsToPeers step that other calls put first, because membership itself keeps track
// of those returns.
void EQBandAllocationService::AddCircuit(const VALSpeakerPtr& speaker, bool isFileLoad)
{
    membership.AddCircuit(speaker, isFileLoad);
}

void EQBandAllocationService::AddCircuitToUserGroup(const QString& circuitId, const QString& userGroupId,
                                                    bool isFileLoad)
{
    membership.AddCircuitToUserGroup(circuitId, userGroupId, isFileLoad);
}

void EQBandAllocationService::AddCircuitToGroupVirtualBands(const QString& circuitId, const QString& groupId,
                                                            GroupLevel level, bool joinAllocated, bool joinAvailable,
                                                            bool removeFromPeers)
{
    membership.AddCircuitToGroupVirtualBands(circuitId, groupId, level, joinAllocated, joinAvailable, removeFromPeers);
}

void EQBandAllocationService::RemoveCircuit(const VALSpeakerPtr& speaker)
{
    membership.RemoveCircuit(speaker);
}

void EQBandAllocationService::RemoveCircuitFromUserGroup(const QString& circuitId, const QString& userGroupId,
                                                         bool circuitDeleted)
{
    membership.RemoveCircuitFromUserGroup(circuitId, userGroupId, circuitDeleted);
}

void EQBandAllocationService::RemoveCircuitFromGroupVirtualBands(const QString& circuitId, const QString& groupId,
                                                                 GroupLevel level, bool restoreToPeers,
                                                                 bool circuitDeleted)
{
    membership.RemoveCircuitFromGroupVirtualBands(circuitId, groupId, level, restoreToPeers, circuitDeleted);
}

void EQBandAllocationService::DestroyAllVirtualBandsForGroup(const QString& groupId, GroupLevel level)
{
    membership.DestroyAllVirtualBandsForGroup(groupId, level);
}

// Gives one entry for each read/write allocated band, in the order in which the store view lists
// them, so the position in the result matches the band's position there and not its VB number. For
// circuit B, a first band with A on 0 and B on 3 and a second with only A on 1 give 3 and then an
// empty entry.
std::vector<std::optional<int32_t>> EQBandAllocationService::GetAllocatedPhysicalBands(const QString& groupId,
                                                                                       const QString& bandType,
                                                                                       const QString& circuitGuid) const
{
    std::vector<std::optional<int32_t>> out;
    for (const VirtualBand& band : GetAllocatedReadWriteBands(groupId, bandType)) {
        // Stays empty when the circuit has no physical band in this virtual band. The empty entry
        // is still added, since leaving it out would shift all later positions.
        std::optional<int32_t> physical;
        for (const PBAssignment& assignment : band.assignments) {
            if (assignment.circuitId == circuitGuid) {
                physical = assignment.physicalIndex;
                break;
            }
        }
        out.push_back(physical);
    }
    return out;
}

// Names the band types for which the user group has more read/write bands allocated than this
// circuit has available. An empty list means that the circuit has enough of every type it reports.
QStringList EQBandAllocationService::GetBandTypesShortForCircuit(const QString& circuitGuid,
                                                                 const QString& userGroupId) const
{
    const std::unordered_map<QString, BandAvailability> counts =
        circuitRegistry.GetBandAvailability(QStringList{circuitGuid}, userGroupId);
    // PEQ, HPF, LPF first, so the page always lists them in that order; others after, by name.
    QStringList types;
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        if (counts.count(type))
            types.append(type);
    }
    // The counts come from an unordered map, whose order is not fixed; the sorted set gives the
    // remaining types the same order on each call.
    std::set<QString> others;
    for (const auto& entry : counts) {
        if (!types.contains(entry.first))
            others.insert(entry.first);
    }
    for (const QString& type : others)
        types.append(type);
    QStringList shortTypes;
    for (const QString& type : types) {
        const std::size_t allocated = GetAllocatedReadWriteBands(userGroupId, type).size();
        // With 6 PEQ bands allocated and 5 available, PEQ is listed; with 6 available it is not,
        // as an equal number is enough. The size is cast so that both sides are signed and a
        // negative count could not turn into a huge unsigned one. The lookup with at cannot fail,
        // because types was filled from the keys of counts.
        if (static_cast<int64_t>(allocated) > counts.at(type).available)
            shortTypes.append(type);
    }
    return shortTypes;
}

QString EQBandAllocationService::GetBandParameterPath(const QString& deviceClass, const QString& poolName,
                                                      std::optional<int32_t> bandIndex,
                                                      const QString& parameterKey) const
{
    return EQBandPoolService::BuildParameterPath(Services().library, deviceClass, poolName, bandIndex, parameterKey);
}

// Each call must be matched by EndMembershipBatch, since the batch is kept inside membership and
// nothing here closes it.
void EQBandAllocationService::BeginMembershipBatch()
{
    membership.BeginBatch();
}

void EQBandAllocationService::EndMembershipBatch()
{
    membership.EndBatch();
}

bool EQBandAllocationService::ConvertAvailableToAllocated(const QString& groupId, GroupLevel level,
                                                          const QString& bandType, int32_t vbNumber,
                                                          bool applyGroupEnable)
{
    // The return comes first because physical bands going back to a group's pools can form new
    // available bands, and those are what a conversion picks from by number.
    membership.ReturnFreedBandsToPeers();
    return conversions.ConvertAvailableToAllocated(groupId, level, bandType, vbNumber, applyGroupEnable);
}

bool EQBandAllocationService::ConvertAllocatedToAvailable(const QString& groupId, GroupLevel level,
                                                          const QString& bandType, int32_t vbNumber,
                                                          bool resetPhysicalBands)
{
    // Returns still waiting are settled before this conversion frees more, so older and newer
    // returns do not mix.
    membership.ReturnFreedBandsToPeers();
    return conversions.ConvertAllocatedToAvailable(groupId, level, bandType, vbNumber, resetPhysicalBands);
}

void EQBandAllocationService::RemoveBandFromPeerGroups(const QString& groupId, GroupLevel level,
                                                       const QString& bandType,
                                                       const std::vector<PBAssignment>& assignments)
{
    // RemoveBandFromPeerGroups looks for each physical band in a peer's available bands and then
    // in its free pool. One that is still waiting to be returned would be in neither, and the
    // removal would log a critical mismatch; settling first puts it where it can be found.
    membership.ReturnFreedBandsToPeers();
    availableLogic.RemoveBandFromPeerGroups(groupId, level, bandType, assignments);
}

void EQBandAllocationService::RestoreBandToPeerGroups(const QString& groupId, GroupLevel level, const QString& bandType,
                                                      const std::vector<PBAssignment>& assignments)
{
    // Bands freed earlier reach the peers before the ones passed in here, so pools are filled in
    // the order of freeing.
    membership.ReturnFreedBandsToPeers();
    availableLogic.RestoreBandToPeerGroups(groupId, level, bandType, assignments);
}

// This call and SetGroupEnableForBand go straight to the conversions without settling returns
// first: they deal with the GroupEnable value of bands and not with which physical bands are free.
std::optional<int32_t> EQBandAllocationService::ReadGroupEnableFromExistingBand(const QString& groupId)
{
    return conversions.ReadGroupEnableFromExistingBand(groupId);
}

void EQBandAllocationService::SetGroupEnableForBand(const VirtualBand& band, const QString& bandType,
                                                    int32_t groupEnable)
{
    conversions.SetGroupEnableForBand(band, bandType, groupEnable);
}

bool EQBandAllocationService::CopyAllocatedReadWriteBands(const QString& sourceId, GroupLevel sourceLevel,
                                                          const QString& targetId, GroupLevel targetLevel)
{
    // Copying allocates bands in the target, so the target's available bands have to be complete
    // first; a physical band still held back could leave it with too few.
    membership.ReturnFreedBandsToPeers();
    return copies.CopyAllocatedReadWriteBands(sourceId, sourceLevel, targetId, targetLevel);
}

void EQBandAllocationService::CopyBandsOrder(const QString& referenceId, const QString& newGroupId, GroupLevel level)
{
    membership.ReturnFreedBandsToPeers();
    copies.CopyBandsOrder(referenceId, newGroupId, level);
}

bool EQBandAllocationService::DeallocateAllBandsForGroup(const QString& groupId, GroupLevel level)
{
    // Earlier returns are settled before the whole group gives up its allocated bands.
    membership.ReturnFreedBandsToPeers();
    return copies.DeallocateAllBandsForGroup(groupId, level);
}

void EQBandAllocationService::CreateAvailableVirtualBands(const QString& groupId, GroupLevel level,
                                                          const VALSpeakerPtr& speaker)
{
    // The bands are numbered from the circuit's availability, so returns that are due are made
    // before it is read.
    membership.ReturnFreedBandsToPeers();
    availableLogic.CreateAvailableVirtualBands(groupId, level, speaker);
}

void EQBandAllocationService::CreateAvailableVirtualBandsForFileLoad(const QString& groupId, GroupLevel level)
{
    // As with a single speaker, settled first; the level is not stored by this call, so it must
    // already have been cached by the loading.
    membership.ReturnFreedBandsToPeers();
    availableLogic.CreateAvailableVirtualBandsForFileLoad(groupId, level);
}

void EQBandAllocationService::CreateAvailableBandsForCircuits(const QString& groupId, const QStringList& circuitIds)
{
    membership.ReturnFreedBandsToPeers();
    availableLogic.CreateAvailableBandsForCircuits(groupId, circuitIds);
}

void EQBandAllocationService::TryCreateAvailableVBsFromFreedPBs(const QString& groupId, GroupLevel level,
                                                                const QString& bandType)
{
    // The backfill takes one free physical band from every circuit or none at all. If A has one in
    // the pool and B's is still waiting to be returned, no band would be formed; settling first
    // lets the two make one.
    membership.ReturnFreedBandsToPeers();
    availableLogic.TryCreateAvailableVBsFromFreedPBs(groupId, level, bandType);
}

bool EQBandAllocationService::DissolveAndRebuildIncompleteVBs(const QString& groupId, GroupLevel level,
                                                              const QString& bandType)
{
    // Settling first may itself form bands, and the search for incomplete ones then sees the final
    // state. This entry point searches all bands of the type, as it has no list of changed ones to
    // pass.
    membership.ReturnFreedBandsToPeers();
    return availableLogic.DissolveAndRebuildIncompleteVBs(groupId, level, bandType);
}

void EQBandAllocationService::SubscribeToGroupName(const QString& groupId, GroupLevel level)
{
    names.SubscribeToGroupName(groupId, level);
}

void EQBandAllocationService::UnsubscribeFromGroupName(const QString& groupId, GroupLevel level)
{
    names.UnsubscribeFromGroupName(groupId, level);
}

void EQBandAllocationService::AddNameSubscriptionHolder(const QString& groupId, GroupLevel level)
{
    names.AddNameSubscriptionHolder(groupId, level);
}

void EQBandAllocationService::RemoveNameSubscriptionHolder(const QString& groupId, GroupLevel level)
{
    names.RemoveNameSubscriptionHolder(groupId, level);
}

int32_t EQBandAllocationService::GetNameSubscriptionCount(const QString& groupId) const
{
    return names.GetNameSubscriptionCount(groupId);
}

void EQBandAllocationService::UpdateParentGroupName(const QString& groupId, const QString& newName)
{
    names.UpdateParentGroupName(groupId, newName);
}

void EQBandAllocationService::DebugPrintStateSummary() const
{
    const char* const caller = "EQBandAllocationService::DebugPrintStateSummary";
    TAVRIN_LOG(Debug, caller, "EQBAS: ========== STATE SUMMARY ==========");
    // Joins the group ids of both stores, since a group may have only allocated or only available
    // bands; the set keeps a group found in both from being printed twice. Its order is not fixed,
    // so the lines may come in a different order from one run to the next.
    QSet<QString> groups;
    for (const QString& id : availableBands.GetGroupIds())
        groups.insert(id);
    for (const QString& id : allocatedBands.GetGroupIds())
        groups.insert(id);
    if (groups.isEmpty()) {
        TAVRIN_LOG(Debug, caller, "EQBAS: No groups with virtual bands");
        TAVRIN_LOG(Debug, caller, "EQBAS: ======================================");
        return;
    }
    for (const QString& groupId : groups) {
        // The name lookup needs the level as well as the id, so the cached level is read first and
        // serves for both the level word and the name.
        const GroupLevel level = GetGroupLevel(groupId);
        std::string line = std::string("EQBAS:") + SummaryLevel(level) + Utf8(GetGroupName(groupId, level));
        for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
            // The allocated bands are fetched whole because the read-only ones have to be counted
            // one by one; for available bands the store's count is enough.
            const std::vector<VirtualBand> allocated = allocatedBands.GetBands(groupId, type);
            const auto readOnlyCount = std::count_if(allocated.begin(), allocated.end(),
                                                     [](const VirtualBand& band) { return band.isReadOnly; });
            // The first figure includes the read-only bands. Three allocated PEQ bands, one of
            // them read-only, and five available give "| PEQ:3alloc(1RO),5avail", which means two
            // that can be written.
            line += "| " + Utf8(type) + ":" + std::to_string(allocated.size()) + "alloc(" +
                    std::to_string(readOnlyCount) + "RO)," +
                    std::to_string(availableBands.GetBandCount(groupId, type)) + "avail";
        }
        TAVRIN_LOG(Debug, caller, line);
    }
    TAVRIN_LOG(Debug, caller, "EQBAS: ======================================");
}
