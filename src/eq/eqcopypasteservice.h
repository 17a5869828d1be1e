#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class EQBandAllocationService;
class EQSystemCoordinator;
struct EQServices;
struct VirtualBand;

// One copied PEQ band's values; typeText goes back to the page only.
struct PEQBandValues {
    double frequency = 0;
    QString gain;
    double q = 0;
    int32_t slope = 0;
    int32_t type = 0;
    QString typeText;
    int32_t enable = 0;
};

// One copied HPF or LPF band's values.
struct FilterBandValues {
    double frequency = 0;
    int32_t enable = 0;
};

// A copy buffer: per band type, the bands in the order they pair with target bands.
struct CopiedBands {
    std::vector<PEQBandValues> peqBands;
    std::vector<FilterBandValues> hpfBands;
    std::vector<FilterBandValues> lpfBands;

    void Clear();
    bool Empty() const { return peqBands.empty() && hpfBands.empty() && lpfBands.empty(); }
};

struct CopyResult {
    int32_t peqCount = 0;
    int32_t hpfCount = 0;
    int32_t lpfCount = 0;
    QString peqType;
};

// Copies, pastes and resets the device parameters of EQ bands: one band or a group's read-write
// bands into a buffer each, pasted as new bands or onto an existing band of a scope. One
// process-wide instance holding the two buffers; reads and writes through the band allocation's
// services and brings the action groups in line through the coordinator. Threads: the
// message-processing thread only.
class EQCopyPasteService {
public:
    // The program's one, built and installed by the start-up wiring; it lives until exit.
    static EQCopyPasteService& GetInstance();
    static void Install(EQCopyPasteService& instance);

    EQCopyPasteService(EQBandAllocationService& allocation, EQSystemCoordinator& coordinator);
    EQCopyPasteService(const EQCopyPasteService&) = delete;
    EQCopyPasteService& operator=(const EQCopyPasteService&) = delete;

    // The most bands a buffer takes per type: what one group can hold.
    static constexpr std::size_t MaxCopiedPEQBands = 24;
    static constexpr std::size_t MaxCopiedFilterBands = 1;

    // The band's first circuit only, into the one-band buffer (emptied first, also on failure).
    CopyResult Copy(const QString& groupId, const QString& bandType, int32_t virtualBandNumber);
    // Every read-write band of the group (read-only copies skipped) into the group buffer.
    CopyResult CopyAll(const QString& groupId);
    // New bands in every group of the scope under one band number per pasted band, the lowest
    // free in all of them; false, with nothing allocated, when the scope has too few in common.
    bool PasteAsNewBand(const QString& groupId);
    bool PasteAllAsNewBands(const QString& groupId);
    // The one copied band of the type onto the VB# in every group of the scope that has it.
    bool PasteValuesToExisting(const QString& groupId, const QString& bandType, int32_t virtualBandNumber);

    // Puts one physical band of a circuit back to fixed values; a freed band gets the values of
    // an unused band (1000 Hz, slope 1) instead of a flat one (20 Hz, slope 6). A parameter the
    // device's band pool lacks is skipped; a circuit without a speaker only warns.
    void ResetPhysicalBand(const QString& circuitId, const QString& bandType, int32_t physicalIndex, bool resetEnable,
                           bool resetGroupEnable, bool resetType, bool isDeallocation);
    // The VB# in every group of the scope, read-only copies too.
    void ResetBand(const QString& groupId, const QString& bandType, int32_t virtualBandNumber, bool resetEnable,
                   bool resetGroupEnable, bool resetType, bool isDeallocation);
    // Every read-write band of every group of the scope; read-only copies are left.
    void ResetGroup(const QString& groupId, bool resetEnable, bool resetGroupEnable, bool resetType,
                    bool isDeallocation);

    const CopiedBands& CopiedBand() const { return copiedBand; }
    const CopiedBands& CopiedGroup() const { return copiedGroup; }

private:
    bool PasteAsNewBandsInternal(const QString& groupId, const CopiedBands& copied);
    // Appends the band's first circuit's values to the buffer's list of its type; false when the
    // list is full.
    bool AppendFirstAssignment(const VirtualBand& band, CopiedBands& buffer) const;
    PEQBandValues CopyPEQBandParameters(const QString& circuitId, int32_t physicalIndex) const;
    FilterBandValues CopyFilterBandParameters(const QString& circuitId, const QString& bandType) const;
    void PastePEQBandParameters(const QString& circuitId, int32_t physicalIndex, const PEQBandValues& values) const;
    void PasteFilterBandParameters(const QString& circuitId, const QString& bandType,
                                   const FilterBandValues& values) const;
    void PasteIntoBand(const VirtualBand& band, const CopiedBands& copied, std::size_t entry) const;
    void ResetAssignments(const VirtualBand& band, bool resetEnable, bool resetGroupEnable, bool resetType,
                          bool isDeallocation);

    CopiedBands copiedBand;
    CopiedBands copiedGroup;

    EQBandAllocationService& allocation;
    EQSystemCoordinator& coordinator;
};

// EQCopyPasteService::ResetPhysicalBand over the given services, for the band allocation's parts
// that free physical bands.
void ResetPhysicalEQBand(const EQServices& services, const QString& circuitId, const QString& bandType,
                         int32_t physicalIndex, bool resetEnable, bool resetGroupEnable, bool resetType,
                         bool isDeallocation);
