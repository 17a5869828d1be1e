#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <unordered_map>
#include <vector>

class ParameterService;

// One physical EQ band of a circuit and the group it is assigned to.
struct PhysicalBand {
    int32_t index = 0; // 1-based within its band type
    QString bandType;
    QString groupId; // empty when unassigned
    QString groupName;
    bool active = false;
};

// A circuit's physical bands per band type; element i of a vector holds index i + 1.
struct CircuitState {
    QString circuitId;
    std::unordered_map<QString, std::vector<PhysicalBand>> bands;
};

// Over a list of circuits: bands free on every one, most bands one circuit gives the group, and
// the first circuit's band count.
struct BandAvailability {
    int32_t available = 0;
    int32_t usedByGroup = 0;
    int32_t total = 0;
};

// Which group owns each physical EQ band of every circuit taking part in band allocation, written
// through to the devices on request. Owned by the band allocation service; trusts its caller.
// Threads: the venue-logic thread only; no lock.
class EQCircuitRegistry {
public:
    explicit EQCircuitRegistry(ParameterService& parameterService);

    // Fresh unassigned bands; a circuit already registered loses its assignments.
    void AddCircuit(const QString& circuitId);
    void RemoveCircuit(const QString& circuitId);
    void Clear();
    // Valid until the circuit is added again, removed or the registry is cleared.
    CircuitState* GetCircuit(const QString& circuitId);
    static QStringList GetBandTypes();
    // Empty when the list is empty or its first circuit is not registered.
    std::unordered_map<QString, BandAvailability> GetBandAvailability(const QStringList& circuitIds,
                                                                      const QString& groupId) const;
    // Writes group id, name, active (and enable) to the device when asked, whatever the registry
    // holds; records the assignment only for a registered circuit and an index within its bands.
    void AssignPhysicalBand(const QString& circuitId, const QString& bandType, int32_t physicalIndex,
                            const QString& groupId, const QString& groupName, bool active, bool writeToDevice,
                            bool writeEnable);

    static QString GetGroupIdPath(const QString& bandType, int32_t physicalIndex);
    static QString GetGroupNamePath(const QString& bandType, int32_t physicalIndex);
    static QString GetActivePath(const QString& bandType, int32_t physicalIndex);
    static QString GetEnablePath(const QString& bandType, int32_t physicalIndex);
    // The template with its first "{INDEX}" replaced for "PEQ", the fixed path for "HPF" and
    // "LPF", empty for anything else.
    static QString BuildBandParameterPath(const QString& bandType, int32_t physicalIndex, const QString& peqTemplate,
                                          const QString& hpfPath, const QString& lpfPath);

    static constexpr int32_t PeqBandCount = 24;

private:
    std::unordered_map<QString, CircuitState> circuits;
    ParameterService& parameterService;
};
