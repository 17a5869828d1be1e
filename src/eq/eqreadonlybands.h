#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "virtualbandstore.h"

#include <QString>

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

class EQAvailableBands;
class EQGroupHierarchy;
class EQGroupLevels;

// A read-only copy as a loaded venue names it: the child and band type, and the parent band.
struct ReadOnlyCopyKey {
    QString childId;
    QString bandType;
    QString parentId;
    int32_t parentVB = 0;

    bool operator<(const ReadOnlyCopyKey& other) const
    {
        return std::tie(childId, bandType, parentId, parentVB) <
               std::tie(other.childId, other.bandType, other.parentId, other.parentVB);
    }
};
// The number each copy of a loaded venue had.
using ReadOnlyCopyNumbers = std::map<ReadOnlyCopyKey, int32_t>;

// Read-only copies of parents' bands in child groups: a band allocated by the venue, a system
// group or a position shows in each descendant sharing its circuits, numbered in the child's own
// numbering. Works on the service's stores; owned by the band allocation service. Threads: the
// message-processing thread only; no lock.
class EQReadOnlyBands {
public:
    EQReadOnlyBands(AllocatedVirtualBandStore& allocatedBands, AvailableVirtualBandStore& availableBands,
                    EQGroupLevels& levels, const EQGroupHierarchy& hierarchy, EQAvailableBands& availableLogic);

    // One copy of the parent's allocated band in every child that shares circuits with it.
    void CreateReadOnlyBandsForChildren(const QString& parentId, GroupLevel level, const QString& bandType,
                                        int32_t parentVB);
    // The copy takes the child's lowest available VB#; the child stops offering the parent's
    // physical bands and its available bands are formed anew.
    void CreateReadOnlyBandForChild(const QString& childId, GroupLevel childLevel, const QString& bandType,
                                    const QString& parentId, const QString& parentName, int32_t parentVB,
                                    const std::vector<PBAssignment>& parentAssignments);
    // For a child without available bands yet: the copy takes the first gap in its allocated VB#s.
    void CreateReadOnlyBandForChildDirect(const QString& childId, GroupLevel childLevel, const QString& bandType,
                                          const QString& parentId, const QString& parentName, int32_t parentVB,
                                          const std::vector<PBAssignment>& parentAssignments);
    // Copies of every read-write band of every parent, nearest first; caches the child's level.
    // While a venue is being restored, a copy takes the number it was saved under when that number
    // is free (without being written back), and the others fill the gaps left.
    void InitializeReadOnlyBandsFromParents(const QString& childId, GroupLevel level);
    // The numbers of a venue being restored; empty when none is.
    void SetRestoredNumbers(ReadOnlyCopyNumbers numbers) { restoredNumbers = std::move(numbers); }
    // The parent freed its band: each child's copy becomes an available band under its VB#.
    void RemoveReadOnlyBandsForChildren(const QString& parentId, GroupLevel level, const QString& bandType,
                                        int32_t parentVB);
    void UpdateParentVBNumberInChildren(const QString& parentId, GroupLevel level, const QString& bandType,
                                        int32_t oldVB, int32_t newVB);
    // Points the children's read-only copies at new parent VB#s, all changes at once, so that a
    // chain (1 -> 2, 2 -> 5) moves each copy once.
    void RenumberParentVBsInChildren(const QString& parentId, GroupLevel level, const QString& bandType,
                                     const std::map<int32_t, int32_t>& changes);

private:
    // The copy at `vb` in the child, over the parent's physical bands on the child's circuits.
    void AddCopy(const QString& childId, const QString& bandType, const QString& parentId, int32_t parentVB,
                 std::vector<PBAssignment> common, int32_t vb, bool restoring);

    AllocatedVirtualBandStore& allocatedBands;
    AvailableVirtualBandStore& availableBands;
    EQGroupLevels& levels;
    const EQGroupHierarchy& hierarchy;
    EQAvailableBands& availableLogic;
    ReadOnlyCopyNumbers restoredNumbers;
};
