#pragma once

#include "flathashmap.h"

#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

// The hash of the stores' tables keyed by circuit id. Not noexcept on purpose: libstdc++ then
// keeps each entry's hash in its node, so a search walking a bucket, an erase and a table growing
// do not hash again every circuit id they pass (a user-group edit touches each member's entries).
struct CircuitIdHash {
    std::size_t operator()(const QString& circuitId) const { return qHash(circuitId); }
};

// One circuit's share of a virtual band.
struct PBAssignment {
    QString circuitId;
    int32_t physicalIndex = 0;
};

// A virtual band of a group: available, allocated (read-write) or a read-only copy of a parent's
// band. At most one assignment per circuit, in the order they were added.
struct VirtualBand {
    QString groupId;
    QString bandType;
    int32_t vbNumber = 0;
    std::vector<PBAssignment> assignments;
    std::optional<QString> parentGroupId;
    std::optional<int32_t> parentVBNumber;
    bool isReadOnly = false;
    bool isAllocated = false;
};

// The band map shared by the allocated and the available store: group -> band type -> VB#.
// Readers get copies. Owned by the band allocation service; venue-logic thread only, no lock.
class VirtualBandStore {
public:
    virtual ~VirtualBandStore() = default;

    // Ascending by VB#.
    std::vector<VirtualBand> GetBands(const QString& groupId, const QString& bandType) const;
    std::optional<VirtualBand> FindBand(const QString& groupId, const QString& bandType, int32_t vbNumber) const;
    int32_t GetBandCount(const QString& groupId, const QString& bandType) const;
    QStringList GetGroupIds() const;
    // The VB#s of the group's bands of the type, ascending; with PeekBand, a walk that copies no
    // band (a user group's band holds an assignment per speaker).
    std::vector<int32_t> GetBandNumbers(const QString& groupId, const QString& bandType) const;
    // Each of the group's stored bands of the type, ascending by VB#, handed to `visit` as stored
    // (a walk that copies no band) with its revision: a number that every change of the band (its
    // assignments, its parent number, the band stored again) replaces by a new one, unique across
    // both stores and never 0. A band whose revision is as last seen is unchanged, without reading
    // its assignments. The store must not change meanwhile.
    template <typename Visit>
    void VisitBandRevisions(const QString& groupId, const QString& bandType, Visit&& visit) const
    {
        if (const BandsOfType* bands = BandsOf(groupId, bandType))
            for (const auto& [vbNumber, stored] : *bands)
                visit(stored.band, stored.revision);
    }
    // The stored band itself, or null; valid until the store next changes.
    const VirtualBand* PeekBand(const QString& groupId, const QString& bandType, int32_t vbNumber) const;
    // The circuit's assignment in the stored band, or null; looked up in a band of many circuits.
    const PBAssignment* PeekAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                       const QString& circuitId) const;

    // The groups whose bands (a band, its assignments or its parent number) changed since the last
    // call, for a resync that looks only at what changed; `all` after the store was cleared.
    struct Changes {
        QSet<QString> groups;
        bool all = false;
    };
    Changes TakeChanges() { return std::exchange(changes, Changes{}); }

protected:
    // A band and, once it holds more than a few circuits (a user group's band holds one per
    // speaker), a lookup of each circuit's assignment, so that setting or removing one does not
    // walk the others. Each assignment holds a key rising with its place (`order`, beside the
    // assignments), so a removal renumbers nothing. Assignments change only through the helpers
    // below, which keep these true.
    struct StoredBand {
        VirtualBand band;
        FlatHashMap<QString, uint64_t, CircuitIdHash> keys;
        std::vector<uint64_t> order;
        uint64_t nextKey = 0;
        uint64_t revision = 0; // see VisitBandRevisions; set by Revised
    };
    // The band changed: it takes a new revision.
    static void Revised(StoredBand& stored);
    // VB# order comes with the ordered map.
    using BandsOfType = std::map<int32_t, StoredBand>;
    using BandsOfGroup = std::unordered_map<QString, BandsOfType>;

    VirtualBand* Band(const QString& groupId, const QString& bandType, int32_t vbNumber);
    StoredBand* Stored(const QString& groupId, const QString& bandType, int32_t vbNumber);
    // The group's bands of the type by VB#, or null.
    const BandsOfType* BandsOf(const QString& groupId, const QString& bandType) const;
    // The circuit's assignment in the band, or null.
    static PBAssignment* FindAssignment(StoredBand& stored, const QString& circuitId);
    static bool HoldsCircuit(const StoredBand& stored, const QString& circuitId);
    // Appends; the circuit must not be in the band yet.
    static void AppendAssignment(StoredBand& stored, const PBAssignment& assignment);
    static void EraseAssignment(StoredBand& stored, const PBAssignment* assignment);
    // The one way both stores edit a band's assignments: the circuit's share set (appended, or its
    // physical index replaced) or removed, and the group marked changed. Null, and nothing done,
    // when there is no such band (or, for a removal, no such share); `previousIndex` (may be null)
    // gets the physical index replaced or removed.
    StoredBand* WriteAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                const PBAssignment& assignment, std::optional<int32_t>* previousIndex);
    // WriteAssignment's edit of a band found already; the caller marks the group changed.
    static void WriteShare(StoredBand& stored, const PBAssignment& assignment, std::optional<int32_t>* previousIndex);
    // The group's bands of the type by VB#, to edit through the helpers above, or null.
    BandsOfType* EditableBandsOf(const QString& groupId, const QString& bandType);
    StoredBand* DropAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                               const QString& circuitId, std::optional<int32_t>* previousIndex);
    // Indexes a band past a few circuits afresh, or drops the index of one within them.
    static void Index(StoredBand& stored);
    void StoreBand(const VirtualBand& band);
    // Erases the band and any entry it leaves empty.
    std::optional<VirtualBand> EraseBand(const QString& groupId, const QString& bandType, int32_t vbNumber);
    // False when the group holds no band of the type.
    bool EraseAllBands(const QString& groupId, const QString& bandType);
    void ClearBands()
    {
        bands.clear();
        changes.all = true;
    }
    void Changed(const QString& groupId) { changes.groups.insert(groupId); }

private:
    std::unordered_map<QString, BandsOfGroup> bands;
    Changes changes;
};

// Told of every change of the allocated store, after it happened, in registration order. A band
// handed to OnAssignment* and OnParentVBNumberSet is the stored one, valid while being told; a
// listener does not change the store.
class IAllocatedVirtualBandStoreListener {
public:
    virtual ~IAllocatedVirtualBandStoreListener() = default;
    // Inserted or replaced; `restoring` only while restoring from the venue model.
    virtual void OnBandAdded(const VirtualBand& band, bool restoring) = 0;
    virtual void OnBandRemoved(const VirtualBand& band) = 0;
    virtual void OnAllBandsRemoved(const QString& groupId, const QString& bandType) = 0;
    virtual void OnAssignmentSet(const VirtualBand& band, const PBAssignment& assignment) = 0;
    virtual void OnAssignmentRemoved(const VirtualBand& band, const QString& circuitId) = 0;
    // A read-only copy follows its renumbered parent band; `band` is the stored copy afterwards.
    // A listener that keeps no parent numbers has nothing to do.
    virtual void OnParentVBNumberSet(const VirtualBand& band) { static_cast<void>(band); }
};

// Allocated bands, read-write ones and read-only copies; every write notifies the listeners.
// Listeners are not owned and never removed; one added twice hears twice.
class AllocatedVirtualBandStore : public VirtualBandStore {
public:
    void AddListener(IAllocatedVirtualBandStoreListener* listener);
    void AddBand(const VirtualBand& band, bool restoring);
    bool SetAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                       const PBAssignment& assignment);
    bool RemoveAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber, const QString& circuitId);
    std::optional<VirtualBand> RemoveBand(const QString& groupId, const QString& bandType, int32_t vbNumber);
    void RemoveAllBands(const QString& groupId, const QString& bandType);
    // Notifies OnParentVBNumberSet.
    bool SetParentVBNumber(const QString& groupId, const QString& bandType, int32_t vbNumber, int32_t parentVBNumber);
    // Listeners stay.
    void Clear();

private:
    template <typename Call>
    void Notify(const Call& call);

    std::vector<IAllocatedVirtualBandStoreListener*> listeners;
};

// Available bands, each group's pool of free physical bands, and the index from a physical band
// to the available band holding it. The index may name a band that no longer holds the physical
// band; its one acting reader checks before changing anything.
class AvailableVirtualBandStore : public VirtualBandStore {
public:
    void AddBand(const VirtualBand& band);
    bool SetAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                       const PBAssignment& assignment);
    // SetAssignment of one circuit in several of the group's bands of the type, each (VB#, physical
    // band) in turn, the group and type found once: a member joining a user group takes a share in
    // each of its two dozen bands. Bands not stored are passed over; returns how many were set.
    std::size_t SetAssignments(const QString& groupId, const QString& bandType, const QString& circuitId,
                               const std::vector<std::pair<int32_t, int32_t>>& shares);
    bool RemoveAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber, const QString& circuitId);
    std::optional<VirtualBand> TakeBand(const QString& groupId, const QString& bandType, int32_t vbNumber);
    // Leaves the physical-band index as it is.
    void RemoveAllBands(const QString& groupId, const QString& bandType);
    // VB#s, ascending, of bands lacking an assignment for one of the circuits.
    std::vector<int32_t> GetIncompleteBands(const QString& groupId, const QString& bandType,
                                            const QStringList& circuitIds) const;
    // The same, looking only at the listed VB#s (those not stored are left out).
    std::vector<int32_t> GetIncompleteBandsAmong(const QString& groupId, const QString& bandType,
                                                 const QStringList& circuitIds,
                                                 const std::set<int32_t>& candidates) const;
    std::optional<int32_t> FindVBForPB(const QString& groupId, const QString& bandType, const QString& circuitId,
                                       int32_t physicalIndex) const;
    bool RemovePBFromAvailableBand(const QString& groupId, const QString& bandType, const QString& circuitId,
                                   int32_t physicalIndex);
    // RemovePBFromAvailableBand of each, in order, with one pass over each band losing some: a
    // peer of a band of 500 circuits loses hundreds from one band, and erasing them one by one
    // moves the rest each time. Says of each whether it was removed; `holders` gets the VB#s of
    // the bands that lost one.
    std::vector<bool> RemovePBsFromAvailableBands(const QString& groupId, const QString& bandType,
                                                  const std::vector<PBAssignment>& physicalBands,
                                                  std::set<int32_t>& holders);

    // Free pool, in the order indices were added; (group, circuit, band type).
    void AddFreePB(const QString& groupId, const QString& circuitId, const QString& bandType, int32_t index);
    bool RemoveFreePB(const QString& groupId, const QString& circuitId, const QString& bandType, int32_t index);
    std::optional<int32_t> TakeFreePB(const QString& groupId, const QString& circuitId, const QString& bandType);
    // TakeFreePB of each circuit in turn, the group found once; when one has none, those taken are
    // given back (AddFreePB) and nothing is returned. An empty list takes nothing.
    std::optional<std::vector<PBAssignment>> TakeFreePBOfEach(const QString& groupId, const QStringList& circuitIds,
                                                              const QString& bandType);
    bool HasFreePB(const QString& groupId, const QString& circuitId, const QString& bandType, int32_t index) const;
    int32_t GetFreePBCount(const QString& groupId, const QString& circuitId, const QString& bandType) const;
    // The group's entry stays, even emptied.
    void RemoveFreePBsOfCircuit(const QString& groupId, const QString& circuitId);
    void RemoveFreePBsOfGroup(const QString& groupId);
    // Bands and free pool go; the physical-band index stays.
    void Clear();

    static QString PBKey(const QString& groupId, const QString& bandType, const QString& circuitId,
                         int32_t physicalIndex);

private:
    // A pool holds at most the circuit's bands of a type, so a vector in insertion order serves;
    // a circuit has a pool for each of a few band types, searched. A user group's pools (one per
    // member) sit in one array, made and dropped with few allocations.
    using FreeIndices = std::vector<int32_t>;
    using FreeOfTypes = std::vector<std::pair<QString, FreeIndices>>;
    using FreeOfGroup = FlatHashMap<QString, FreeOfTypes, CircuitIdHash>;
    const FreeIndices* FreeSet(const QString& groupId, const QString& circuitId, const QString& bandType) const;
    // The pool of the type among a circuit's pools, or null.
    static const FreeIndices* OfType(const FreeOfTypes& types, const QString& bandType);

    std::unordered_map<QString, FreeOfGroup> freePool;

    // The physical-band index of PBKey, held by group and band type and then by circuit and
    // physical band: no key text is built per look-up (a user-group edit makes several per member
    // and band).
    struct PBSlot {
        QString circuitId;
        int32_t physicalIndex = 0;
        bool operator==(const PBSlot& other) const = default;
    };
    // Not noexcept, as CircuitIdHash.
    struct PBSlotHash {
        std::size_t operator()(const PBSlot& slot) const;
    };
    using PBIndexOfType = FlatHashMap<PBSlot, int32_t, PBSlotHash>;
    void IndexPB(const QString& groupId, const QString& bandType, const QString& circuitId, int32_t physicalIndex,
                 int32_t vbNumber);
    void UnindexPB(const QString& groupId, const QString& bandType, const QString& circuitId, int32_t physicalIndex);
    std::unordered_map<QString, std::unordered_map<QString, PBIndexOfType>> pbIndex;
};
