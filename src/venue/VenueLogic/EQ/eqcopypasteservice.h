#pragma once

#include <QString>

#include <cstdint>

// Copies, pastes and resets the device parameters of EQ bands. One process-wide instance; it
// keeps no state. Threads: the venue-logic thread only.
class EQCopyPasteService {
public:
    static EQCopyPasteService& GetInstance();
    EQCopyPasteService(const EQCopyPasteService&) = delete;
    EQCopyPasteService& operator=(const EQCopyPasteService&) = delete;

    // Puts one physical band of a circuit back to fixed values; a freed band gets the values of
    // an unused band (1000 Hz, slope 1) instead of a flat one (20 Hz, slope 6). A parameter the
    // device's band pool lacks is skipped; a circuit without a speaker only warns.
    void ResetPhysicalBand(const QString& circuitId, const QString& bandType, int32_t physicalIndex, bool resetEnable,
                           bool resetGroupEnable, bool resetType, bool isDeallocation);

private:
    EQCopyPasteService() = default;
};
