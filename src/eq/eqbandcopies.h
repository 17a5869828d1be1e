#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "virtualbandstore.h"

#include <QString>

#include <cstdint>

class EQBandConversions;
class EQGroupHierarchy;
class EQGroupLevels;
class EQReadOnlyBands;

// Band copies for a position that follows a reference: freeing all of a group's read-write bands,
// allocating as many as the reference has, and renumbering the group's bands to the reference's
// layout. Works on the service's stores; owned by the band allocation service. Threads: the
// message-processing thread only; no lock.
class EQBandCopies {
public:
    EQBandCopies(AvailableVirtualBandStore& availableBands, AllocatedVirtualBandStore& allocatedBands,
                 const EQGroupLevels& levels, const EQGroupHierarchy& hierarchy, EQBandConversions& conversions,
                 EQReadOnlyBands& readOnlyBands);

    // As many of the target's available bands allocated per type as the source has read-write
    // bands: under the source's numbers where the target offers them, else the lowest left; a type
    // short of available bands is skipped whole. False when any failed.
    bool CopyAllocatedReadWriteBands(const QString& sourceId, GroupLevel sourceLevel, const QString& targetId,
                                     GroupLevel targetLevel);
    // Renumbers the new group's bands to the reference's layout; bands without a counterpart keep
    // their kind under the lowest free numbers, except read-write ones, which are freed.
    void CopyBandsOrder(const QString& referenceId, const QString& newGroupId, GroupLevel level);
    // Every read-write band freed, highest VB# first; read-only copies stay.
    bool DeallocateAllBandsForGroup(const QString& groupId, GroupLevel level);

private:
    // The lowest VB# that no allocated or available band of the group and type uses.
    int32_t LowestUnusedVB(const QString& groupId, const QString& bandType) const;

    AvailableVirtualBandStore& availableBands;
    AllocatedVirtualBandStore& allocatedBands;
    const EQGroupLevels& levels;
    const EQGroupHierarchy& hierarchy;
    EQBandConversions& conversions;
    EQReadOnlyBands& readOnlyBands;
};
