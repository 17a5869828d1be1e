#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "virtualbandstore.h"

#include <QString>

#include <cstdint>
#include <optional>

class EQAvailableBands;
class EQCircuitRegistry;
class EQGroupHierarchy;
class EQGroupNames;
class EQReadOnlyBands;

// Allocating and freeing one band: it moves between the available and the allocated store, the
// devices learn who owns its physical bands, peers lose them (or get them back) and children get
// read-only copies (or lose them). Works on the service's stores; owned by the band allocation
// service. Threads: the message-processing thread only; no lock.
class EQBandConversions {
public:
    EQBandConversions(EQCircuitRegistry& circuitRegistry, AvailableVirtualBandStore& availableBands,
                      AllocatedVirtualBandStore& allocatedBands, const EQGroupHierarchy& hierarchy,
                      EQAvailableBands& availableLogic, EQReadOnlyBands& readOnly, EQGroupNames& names);

    // The available band becomes the group's read-write band: its physical bands are claimed on the
    // devices, peers lose them and children get read-only copies. False when there is no such
    // available band or the group has no name.
    bool ConvertAvailableToAllocated(const QString& groupId, GroupLevel level, const QString& bandType,
                                     int32_t vbNumber, bool applyGroupEnable);
    // The read-write band becomes available again under its VB#; read-only copies are refused.
    bool ConvertAllocatedToAvailable(const QString& groupId, GroupLevel level, const QString& bandType,
                                     int32_t vbNumber, bool resetPhysicalBands);
    // From the first circuit of the group's first read-write band (PEQ, HPF, LPF), truncated.
    std::optional<int32_t> ReadGroupEnableFromExistingBand(const QString& groupId);
    void SetGroupEnableForBand(const VirtualBand& band, const QString& bandType, int32_t groupEnable);

private:
    EQCircuitRegistry& circuitRegistry;
    AvailableVirtualBandStore& availableBands;
    AllocatedVirtualBandStore& allocatedBands;
    const EQGroupHierarchy& hierarchy;
    EQAvailableBands& availableLogic;
    EQReadOnlyBands& readOnly;
    EQGroupNames& names;
};
