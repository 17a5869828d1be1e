#pragma once

#include "eqavailablebands.h"
#include "eqbandconversions.h"
#include "eqbandcopies.h"
#include "eqcircuitmembership.h"
#include "eqcircuitregistry.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"
#include "eqgroupnames.h"
#include "eqreadonlybands.h"
#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valtypes.h"
#include "virtualbandstore.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class GroupRelationService;
class NameSynchronizer;
class VenueAbstractLayer;

// Which physical EQ bands of which speakers stand behind the virtual bands of every group (venue,
// system group, position, section, user group): the allocated and available band stores, the
// circuit registry, the group-level cache and the subscriptions to group names. A facade: it owns
// the stores and the parts working on them, and forwards; the parts work through the services it
// is made over. One process-wide instance, built and installed by the start-up wiring; installed
// in the venue abstract layer at start-up, which tells it of speakers entering and leaving groups,
// and in the group relation service, whose following positions take their band structure from it.
// Threads: the message-processing thread only, as all its parts; no lock.
class EQBandAllocationService : public IEQBandAllocationService, public IEQBandCopies {
public:
    // The program's one, built and installed by the start-up wiring; it lives until exit.
    static EQBandAllocationService& GetInstance();
    static void Install(EQBandAllocationService& instance);

    explicit EQBandAllocationService(const EQServices& services);
    EQBandAllocationService(const EQBandAllocationService&) = delete;
    EQBandAllocationService& operator=(const EQBandAllocationService&) = delete;
    ~EQBandAllocationService() override;

    // Registers with nothing: the EQ coordinator drives the service.
    void Initialize();
    // Before a venue's bands are rebuilt: stores, registry, levels and name subscriptions go. The
    // allocated store's listeners are not told, so the saved bands stay in the venue model.
    void ClearAllState();

    // Cached level; the venue's id is Venue even uncached; else Unknown with a warning.
    GroupLevel GetGroupLevel(const QString& groupId) const;
    void SetGroupLevel(const QString& groupId, GroupLevel level);
    // Only the cache: the venue's id is no exception.
    bool HasGroupLevel(const QString& groupId) const;

    // Allocated and available bands of the type, by VB#.
    std::vector<VirtualBand> GetAllBands(const QString& groupId, const QString& bandType) const;
    // PEQ, then HPF, then LPF; read-only copies included.
    std::vector<VirtualBand> GetAllocatedBandsAllTypes(const QString& groupId) const;
    std::vector<VirtualBand> GetAllocatedReadWriteBands(const QString& groupId, const QString& bandType) const;
    AllocatedVirtualBandStore& GetAllocatedBandStore() { return allocatedBands; }
    AvailableVirtualBandStore& GetAvailableBandStore() { return availableBands; }
    EQCircuitRegistry& GetCircuitRegistry() { return circuitRegistry; }
    // What the service and its peers read and write through.
    const EQServices& Services() const { return hierarchy.Services(); }

    // ---- the group hierarchy, read from the venue abstract layer at each call
    // Every group below, not only the direct children: the venue lists system groups, then each
    // position followed by its sections holding speakers, then user groups.
    std::vector<GroupRef> GetChildGroups(const QString& groupId, GroupLevel level) const;
    // Nearest first, ending with the venue.
    std::vector<GroupRef> GetParentGroups(const QString& groupId, GroupLevel level) const;
    // The parents and every other group sharing one of the band's circuits that is not below the
    // group; each once, sorted by id, then level.
    std::vector<GroupRef> GetPeerGroups(const QString& groupId, GroupLevel level,
                                        const std::vector<PBAssignment>& assignments) const;
    // The group's speakers that the circuit registry knows.
    QStringList GetCircuitsForGroup(const QString& groupId, GroupLevel level);
    // The group's speakers as the layer lists them.
    QStringList GetCircuitsInGroup(const QString& groupId, GroupLevel level) const;

    // ---- speakers entering and leaving groups
    // A speaker added to its position: it joins the venue's, system group's, position's and
    // section's bands. `isFileLoad`: the loading registered it and restored the allocated bands.
    void AddCircuit(const VALSpeakerPtr& speaker, bool isFileLoad) override;
    void AddCircuitToUserGroup(const QString& circuitId, const QString& userGroupId, bool isFileLoad) override;
    // The circuit takes a physical band in each allocated band (read-only copies take their
    // parent's) and/or each available band; available bands it cannot fill are dissolved.
    void AddCircuitToGroupVirtualBands(const QString& circuitId, const QString& groupId, GroupLevel level,
                                       bool joinAllocated, bool joinAvailable, bool removeFromPeers);
    // A speaker deleted: no device writes; the registry forgets it; groups left without circuits go.
    void RemoveCircuit(const VALSpeakerPtr& speaker) override;
    void RemoveCircuitFromUserGroup(const QString& circuitId, const QString& userGroupId, bool circuitDeleted) override;
    void RemoveCircuitFromGroupVirtualBands(const QString& circuitId, const QString& groupId, GroupLevel level,
                                            bool restoreToPeers, bool circuitDeleted);
    // For a group without circuits: its bands, free pool, level and name subscription go.
    void DestroyAllVirtualBandsForGroup(const QString& groupId, GroupLevel level);
    // Between the two, speakers joining and leaving user groups one by one: the user groups they
    // leave and the groups beside them rebuild their free bands once, at the end. Calls nest.
    void BeginMembershipBatch() override;
    void EndMembershipBatch() override;

    // ---- what the group relations read (IEQBandAllocationService)
    std::vector<std::optional<int32_t>> GetAllocatedPhysicalBands(const QString& groupId, const QString& bandType,
                                                                  const QString& circuitGuid) const override;
    QStringList GetBandTypesShortForCircuit(const QString& circuitGuid, const QString& userGroupId) const override;
    QString GetBandParameterPath(const QString& deviceClass, const QString& poolName, std::optional<int32_t> bandIndex,
                                 const QString& parameterKey) const override;

    // ---- allocating and freeing
    // The available band becomes the group's read-write band: its physical bands are claimed on the
    // devices, peers lose them and children get read-only copies. False when there is no such
    // available band or the group has no name.
    bool ConvertAvailableToAllocated(const QString& groupId, GroupLevel level, const QString& bandType,
                                     int32_t vbNumber, bool applyGroupEnable);
    // The read-write band becomes available again under its VB#; read-only copies are refused.
    bool ConvertAllocatedToAvailable(const QString& groupId, GroupLevel level, const QString& bandType,
                                     int32_t vbNumber, bool resetPhysicalBands);
    void RemoveBandFromPeerGroups(const QString& groupId, GroupLevel level, const QString& bandType,
                                  const std::vector<PBAssignment>& assignments);
    void RestoreBandToPeerGroups(const QString& groupId, GroupLevel level, const QString& bandType,
                                 const std::vector<PBAssignment>& assignments);
    // From the first circuit of the group's first read-write band (PEQ, HPF, LPF), truncated.
    std::optional<int32_t> ReadGroupEnableFromExistingBand(const QString& groupId);
    void SetGroupEnableForBand(const VirtualBand& band, const QString& bandType, int32_t groupEnable);

    // ---- band copies for a position following a reference
    // As many of the target's available bands allocated per type as the source has read-write
    // bands: under the source's numbers where the target offers them, else the lowest left; a type
    // short of available bands is skipped whole. False when any failed.
    bool CopyAllocatedReadWriteBands(const QString& sourceId, GroupLevel sourceLevel, const QString& targetId,
                                     GroupLevel targetLevel) override;
    // Renumbers the new group's bands to the reference's layout; bands without a counterpart keep
    // their kind under the lowest free numbers, except read-write ones, which are freed.
    void CopyBandsOrder(const QString& referenceId, const QString& newGroupId, GroupLevel level) override;
    // Every read-write band freed, highest VB# first; read-only copies stay.
    bool DeallocateAllBandsForGroup(const QString& groupId, GroupLevel level) override;

    // ---- available bands
    // A group's first circuit: caches the level and numbers empty bands for it.
    void CreateAvailableVirtualBands(const QString& groupId, GroupLevel level, const VALSpeakerPtr& speaker);
    // After a load, for every speaker of the group; the level is cached by the loading.
    void CreateAvailableVirtualBandsForFileLoad(const QString& groupId, GroupLevel level);
    // As many empty bands per type as every listed circuit has free, numbered from 1 past the
    // group's allocated VB#s.
    void CreateAvailableBandsForCircuits(const QString& groupId, const QStringList& circuitIds);
    // Complete bands from the group's free pools while every circuit still has a free band; each
    // takes the lowest VB# no band of the group uses.
    void TryCreateAvailableVBsFromFreedPBs(const QString& groupId, GroupLevel level, const QString& bandType);
    // Bands missing one of the group's circuits go back to the pools and are formed anew; nothing
    // happens when none is incomplete. Always true.
    bool DissolveAndRebuildIncompleteVBs(const QString& groupId, GroupLevel level, const QString& bandType);

    // ---- read-only copies of parents' bands in child groups: the collaborator's own operations,
    // reached through it rather than declared here again.
    EQReadOnlyBands& ReadOnlyBands() { return readOnly; }

    // ---- group names
    // "Venue" for the venue whatever the id; "<position> MAINS" for a section; empty with a
    // warning when there is none.
    QString GetGroupName(const QString& groupId, GroupLevel level) const;
    // The venue-model path of the group's "name"; a section's is its position's.
    QString GetGroupNameParameterPath(const QString& groupId, GroupLevel level) const;

    // Follows the group's name in the venue model. A position and its sections share one path.
    void SubscribeToGroupName(const QString& groupId, GroupLevel level);
    // Keeps a path that a position or section of the same position still needs, bound to that group.
    void UnsubscribeFromGroupName(const QString& groupId, GroupLevel level);
    // A read-write band of the group was allocated (or restored by a load): the first one
    // subscribes to the group's name.
    void AddNameSubscriptionHolder(const QString& groupId, GroupLevel level);
    // A read-write band of the group was freed: the last one unsubscribes. Never below 0.
    void RemoveNameSubscriptionHolder(const QString& groupId, GroupLevel level);
    int32_t GetNameSubscriptionCount(const QString& groupId) const;
    const NameSynchronizer& GetNameSynchronizer() const { return names.GetNameSynchronizer(); }
    // Writes the group's current name (read afresh from the venue) to the "Group Name" of every
    // physical band of its read-write bands; for a position or section, to the position and each
    // of its sections holding bands, as they share one name.
    void UpdateParentGroupName(const QString& groupId, const QString& newName);

    // One debug line per group holding bands, with its counts per band type.
    void DebugPrintStateSummary() const;

private:
    // Stores first: the parts hold references to them and to each other, in this order.
    EQCircuitRegistry circuitRegistry;
    AvailableVirtualBandStore availableBands;
    AllocatedVirtualBandStore allocatedBands;
    EQGroupLevels groupLevels;
    EQGroupHierarchy hierarchy;
    EQGroupNames names;
    EQAvailableBands availableLogic;
    EQReadOnlyBands readOnly;
    EQBandConversions conversions;
    EQBandCopies copies;
    EQCircuitMembership membership;
};

// Start-up: the layer's speakers and user groups drive the service from now on; the layer's other
// services stay as they are.
void InstallEQBandAllocation(EQBandAllocationService& service, VenueAbstractLayer& layer);
// Start-up: positions that follow a reference take their band structure and band values from the
// service, and a circuit joins a user group only where the service has bands free for it.
void InstallEQBandCopies(EQBandAllocationService& service, GroupRelationService& relations);
