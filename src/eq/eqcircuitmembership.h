#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valtypes.h"
#include "virtualbandstore.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

class EQAvailableBands;
class EQCircuitRegistry;
class EQGroupHierarchy;
class EQGroupLevels;
class EQGroupNames;
class EQReadOnlyBands;

// Speakers entering and leaving the groups of the EQ bands: a new circuit takes a physical band in
// every band of its groups; a leaving one gives them back, and groups left without circuits go.
// Works on the service's stores; owned by the band allocation service. Threads: the
// message-processing thread only; no lock.
class EQCircuitMembership {
public:
    EQCircuitMembership(EQCircuitRegistry& circuitRegistry, AvailableVirtualBandStore& availableBands,
                        AllocatedVirtualBandStore& allocatedBands, EQGroupLevels& levels,
                        const EQGroupHierarchy& hierarchy, EQAvailableBands& availableLogic, EQReadOnlyBands& readOnly,
                        EQGroupNames& names);

    // A speaker added to its position: it joins the venue's, system group's, position's and
    // section's bands. `isFileLoad`: the loading registered it and restored the allocated bands.
    void AddCircuit(const VALSpeakerPtr& speaker, bool isFileLoad);
    void AddCircuitToUserGroup(const QString& circuitId, const QString& userGroupId, bool isFileLoad);
    // The circuit takes a physical band in each allocated band (read-only copies take their
    // parent's) and/or each available band; available bands it cannot fill are dissolved.
    void AddCircuitToGroupVirtualBands(const QString& circuitId, const QString& groupId, GroupLevel level,
                                       bool joinAllocated, bool joinAvailable, bool removeFromPeers);
    // A speaker deleted: no device writes; the registry forgets it; groups left without circuits go.
    void RemoveCircuit(const VALSpeakerPtr& speaker);
    void RemoveCircuitFromUserGroup(const QString& circuitId, const QString& userGroupId, bool circuitDeleted);
    void RemoveCircuitFromGroupVirtualBands(const QString& circuitId, const QString& groupId, GroupLevel level,
                                            bool restoreToPeers, bool circuitDeleted);
    // For a group without circuits: its bands, free pool, level and name subscription go.
    void DestroyAllVirtualBandsForGroup(const QString& groupId, GroupLevel level);

    // Speakers joining or leaving user groups one by one, between the two: each user group left
    // by some of them rebuilds its free bands (or goes, when empty) once at the end, and so do
    // the groups beside them (see EQAvailableBands::BeginDeferredRebuilds). Calls nest.
    void BeginBatch();
    void EndBatch();
    // The physical bands members leaving a user group in the batch freed go back to the peers now:
    // before anything other than another member leaving that group reads or changes the bands.
    void ReturnFreedBandsToPeers();

private:
    // After circuits left the user group: its free bands formed anew, or the group gone.
    void RebuildUserGroup(const QString& userGroupId);
    // The lowest free physical band of the circuit and type outside `taken`.
    std::optional<int32_t> LowestFreePB(const QString& circuitId, const QString& bandType,
                                        const std::set<int32_t>& taken);

    EQCircuitRegistry& circuitRegistry;
    AvailableVirtualBandStore& availableBands;
    AllocatedVirtualBandStore& allocatedBands;
    EQGroupLevels& levels;
    const EQGroupHierarchy& hierarchy;
    EQAvailableBands& availableLogic;
    EQReadOnlyBands& readOnly;
    EQGroupNames& names;
    // The circuit's free-band shares in the group, and its free physical bands there.
    void RemoveCircuitFromAvailableBands(const QString& circuitId, const QString& groupId);
    int batching = 0;
    std::vector<QString> leftUserGroups; // in the order first left, each once
    // Per user group left in the batch, the circuits whose free-band shares are still to go: at the
    // batch's end, unless the group is left empty and goes whole.
    std::map<QString, std::vector<QString>> leftShares;
    // The physical bands members leaving a user group in the batch freed, per band type in the
    // order freed, still to go back to the peers: all at once, so that the peers holding them are
    // found once for the group and not once per member. They go back before anything else the
    // batch does to the bands, and at its end.
    struct PeerReturn {
        QString bandType;
        std::vector<PBAssignment> assignments;
    };
    QString returningGroup;
    std::vector<PeerReturn> peerReturns;
};
