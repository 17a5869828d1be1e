#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valtypes.h"
#include "virtualbandstore.h"

#include <QString>
#include <QStringList>

#include <set>
#include <unordered_map>
#include <vector>

class EQCircuitRegistry;
class EQGroupHierarchy;
class EQGroupLevels;

// The available bands of every group: numbering a group's first bands, backfilling complete bands
// from the free pools, dissolving bands that lost a circuit's physical band, and peers giving up
// (or taking back) physical bands another group allocates (or frees). Works on the service's
// stores; owned by the band allocation service. Threads: the message-processing thread only; no lock.
class EQAvailableBands {
public:
    EQAvailableBands(const EQCircuitRegistry& circuitRegistry, AvailableVirtualBandStore& availableBands,
                     const AllocatedVirtualBandStore& allocatedBands, EQGroupLevels& levels,
                     const EQGroupHierarchy& hierarchy);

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
    // The same when only the listed bands can have lost a circuit (every other band of the group
    // is complete, as each operation leaves them): only they are looked at, so a peer of a band
    // allocated on 500 circuits is not searched band by band and circuit by circuit.
    bool DissolveAndRebuildIncompleteVBs(const QString& groupId, GroupLevel level, const QString& bandType,
                                         const std::set<int32_t>& changedBands);

    // The group allocated these physical bands: every peer stops offering them.
    void RemoveBandFromPeerGroups(const QString& groupId, GroupLevel level, const QString& bandType,
                                  const std::vector<PBAssignment>& assignments);
    // The group freed them: every peer holding their circuits gets them back in its pool.
    void RestoreBandToPeerGroups(const QString& groupId, GroupLevel level, const QString& bandType,
                                 const std::vector<PBAssignment>& assignments);

    // While deferring, the peers' dissolving and backfilling above waits, once per peer and band
    // type, for the end: a user group of 500 speakers made or deleted speaker by speaker would
    // otherwise rebuild the venue's bands 500 times. The end leaves the peers as immediate
    // rebuilds would: every band complete and as many as the pools allow. Calls nest.
    void BeginDeferredRebuilds() { ++deferring; }
    void EndDeferredRebuilds();

private:
    // `changedBands`, when given, are the only bands of the group that lost a circuit.
    void Rebuild(const QString& groupId, GroupLevel level, const QString& bandType, bool dissolve,
                 const std::set<int32_t>* changedBands = nullptr);
    // `circuits`: the group's, as GetCircuitsForGroup reads them.
    bool Dissolve(const QString& groupId, const QString& bandType, const std::set<int32_t>* changedBands,
                  const QStringList& circuits);
    // TryCreateAvailableVBsFromFreedPBs over the group's circuits read already.
    void BackfillCircuits(const QString& groupId, const QString& bandType, const QStringList& circuits);
    void Backfill(const QString& groupId, const QString& bandType, const QStringList& circuits);

    struct PendingRebuild {
        QString groupId;
        GroupLevel level;
        QString bandType;
        bool dissolve = false;
        bool backfill = false;
    };
    const EQCircuitRegistry& circuitRegistry;
    AvailableVirtualBandStore& availableBands;
    const AllocatedVirtualBandStore& allocatedBands;
    EQGroupLevels& levels;
    const EQGroupHierarchy& hierarchy;
    int deferring = 0;
    std::vector<PendingRebuild> pending;                   // in the order first asked for
    std::unordered_map<QString, std::size_t> pendingIndex; // group and band type -> entry
};
