/*
 * Keeps, in memory, the group that holds each physical EQ band of every registered circuit, and
 * builds the device paths under which the same assignment is written out. AddCircuit lays down a
 * full set of unassigned bands, AssignPhysicalBand then overwrites one of them at a time, and
 * GetBandAvailability condenses the state of several circuits into counts per band type. Device
 * and registry are two separate targets of an assignment: the device write is optional and does
 * not depend on the circuit being registered. Band indexes are 1-based throughout, while the
 * vectors behind them start at 0.
 */
#include "eqcircuitregistry.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/HLogger.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const QString Peq = QStringLiteral("PEQ");
const QString Hpf = QStringLiteral("HPF");
const QString Lpf = QStringLiteral("LPF");

// An unknown type counts zero bands, so a type added to GetBandTypes without a count here would be
// registered with an empty list and refuse every assignment.
int32_t BandCountOf(const QString& bandType)
{
    if (bandType == Peq)
        return EQCircuitRegistry::PeqBandCount;
    return (bandType == Hpf || bandType == Lpf) ? 1 : 0;
}

// Either sign is enough: a band that still carries a group id but is not active counts as free,
// even for the group whose id it carries.
bool IsFree(const PhysicalBand& band)
{
    return band.groupId.isEmpty() || !band.active;
}

// The device paths of one physical band, in the form the parameter service takes.
struct BandPaths {
    std::string groupId, groupName, active, enable;
};

BandPaths PathsOf(const QString& bandType, int32_t physicalIndex)
{
    return {EQCircuitRegistry::GetGroupIdPath(bandType, physicalIndex).toStdString(),
            EQCircuitRegistry::GetGroupNamePath(bandType, physicalIndex).toStdString(),
            EQCircuitRegistry::GetActivePath(bandType, physicalIndex).toStdString(),
            EQCircuitRegistry::GetEnablePath(bandType, physicalIndex).toStdString()};
}

// Made once for every band a circuit has: a user-group edit writes them for each member.
const BandPaths* KnownPaths(const QString& bandType, int32_t physicalIndex)
{
    // Function-local statics are built on the first call and shared afterwards, so the pointers
    // handed out stay valid for the rest of the run. Element 0 holds the paths of band 1 and
    // element 23 those of band 24.
    static const std::vector<BandPaths> peq = [] {
        std::vector<BandPaths> paths;
        for (int32_t index = 1; index <= EQCircuitRegistry::PeqBandCount; ++index)
            paths.push_back(PathsOf(Peq, index));
        return paths;
    }();
    // The filter paths contain no index, so the 1 passed here does not show in them and one entry
    // per filter serves whatever index is asked.
    static const BandPaths hpf = PathsOf(Hpf, 1), lpf = PathsOf(Lpf, 1);
    // Null for a PEQ index outside 1 to 24 is not an error: the caller then builds the paths for
    // that index itself.
    if (bandType == Peq)
        return physicalIndex >= 1 && physicalIndex <= EQCircuitRegistry::PeqBandCount
                   ? &peq[static_cast<std::size_t>(physicalIndex) - 1]
                   : nullptr;
    if (bandType == Hpf)
        return &hpf;
    return bandType == Lpf ? &lpf : nullptr;
}

} // namespace

EQCircuitRegistry::EQCircuitRegistry(ParameterService& parameterService) : parameterService(parameterService) {}

void EQCircuitRegistry::AddCircuit(const QString& circuitId)
{
    TAVRIN_LOG(Debug, "EQCircuitRegistry::AddCircuit", "EQCircuitRegistry: Adding circuit" + circuitId.toStdString());
    CircuitState state;
    state.circuitId = circuitId;
    const QStringList types = GetBandTypes();
    for (const QString& type : types) {
        const int32_t count = BandCountOf(type);
        std::vector<PhysicalBand>& bands = state.bands[type];
        bands.reserve(static_cast<std::size_t>(count));
        for (int32_t index = 1; index <= count; ++index)
            bands.push_back(PhysicalBand{index, type, QString(), QString(), false});
    }
    // Replacing the whole state is what drops the old assignments, and it also invalidates what
    // GetCircuit pointed at inside the old state.
    circuits.insert_or_assign(circuitId, std::move(state));
    TAVRIN_LOG(Debug, "EQCircuitRegistry::AddCircuit",
               "EQCircuitRegistry: Added" + std::to_string(types.size()) + "band types for circuit" +
                   circuitId.toStdString());
}

void EQCircuitRegistry::RemoveCircuit(const QString& circuitId)
{
    const auto found = circuits.find(circuitId);
    if (found == circuits.end())
        return;
    TAVRIN_LOG(Debug, "EQCircuitRegistry::RemoveCircuit",
               "EQCircuitRegistry: Removing circuit" + circuitId.toStdString());
    circuits.erase(found);
}

void EQCircuitRegistry::Clear()
{
    TAVRIN_LOG(Debug, "EQCircuitRegistry::Clear", "EQCircuitRegistry: Clearing all circuit state");
    circuits.clear();
}

CircuitState* EQCircuitRegistry::GetCircuit(const QString& circuitId)
{
    const auto found = circuits.find(circuitId);
    return found == circuits.end() ? nullptr : &found->second;
}

QStringList EQCircuitRegistry::GetBandTypes()
{
    return {Peq, Hpf, Lpf};
}

// Works out how many bands the listed circuits could still take together. Example for PEQ: circuit
// A has 3 bands in the group and 1 in another, so 20 free; circuit B has 2 in the group and 22
// free. The result is available 20, usedByGroup 3, total 24.
std::unordered_map<QString, BandAvailability> EQCircuitRegistry::GetBandAvailability(const QStringList& circuitIds,
                                                                                     const QString& groupId) const
{
    std::unordered_map<QString, BandAvailability> result;
    if (circuitIds.isEmpty())
        return result;
    const auto first = circuits.find(circuitIds.front());
    if (first == circuits.end())
        return result;
    // Each circuit is looked up once, not once per band type.
    std::vector<const CircuitState*> listed;
    listed.reserve(static_cast<std::size_t>(circuitIds.size()));
    for (const QString& circuitId : circuitIds) {
        const auto circuit = circuits.find(circuitId);
        // A listed circuit that is not registered is left out of the counts rather than counted as
        // having nothing free. Only the first one must be registered, as it supplies the types and
        // totals.
        if (circuit != circuits.end())
            listed.push_back(&circuit->second);
    }
    for (const auto& [type, firstBands] : first->second.bands) {
        BandAvailability counts;
        counts.total = static_cast<int32_t>(firstBands.size());
        // Starts at the total so that the minimum below can only lower it.
        counts.available = counts.total;
        for (const CircuitState* circuit : listed) {
            const auto bands = circuit->bands.find(type);
            if (bands == circuit->bands.end() || bands->second.empty())
                continue;
            int32_t free = 0;
            int32_t used = 0;
            // Bands active in some other group are neither free nor used here, so the two counts
            // need not add up to the total.
            for (const PhysicalBand& band : bands->second) {
                if (IsFree(band))
                    ++free;
                else if (band.groupId == groupId)
                    ++used;
            }
            // The circuit with the fewest free bands limits a band that spans them all, hence the
            // minimum; for the group's own use the circuit giving most decides, hence the maximum.
            counts.available = std::min(counts.available, free);
            counts.usedByGroup = std::max(counts.usedByGroup, used);
        }
        result.emplace(type, counts);
    }
    return result;
}

void EQCircuitRegistry::AssignPhysicalBand(const QString& circuitId, const QString& bandType, int32_t physicalIndex,
                                           const QString& groupId, const QString& groupName, bool active,
                                           bool writeToDevice, bool writeEnable)
{
    // The device comes first and does not look at the registry, so an unregistered circuit or an
    // index past the bands still gets its parameters written before the early returns below.
    if (writeToDevice) {
        const std::string device = circuitId.toStdString();
        const int32_t on = active ? 1 : 0;
        const BandPaths* known = KnownPaths(bandType, physicalIndex);
        // Filled only when no prepared paths exist. It must live as long as the reference below,
        // which is bound to one or the other.
        const BandPaths made = known ? BandPaths{} : PathsOf(bandType, physicalIndex);
        const BandPaths& paths = known ? *known : made;
        parameterService.SetStringValue(device, paths.groupId, groupId.toStdString());
        parameterService.SetStringValue(device, paths.groupName, groupName.toStdString());
        parameterService.SetIntegerValue(device, paths.active, on);
        if (writeEnable)
            parameterService.SetIntegerValue(device, paths.enable, on);
    }
    CircuitState* circuit = GetCircuit(circuitId);
    if (!circuit)
        return;
    const auto bands = circuit->bands.find(bandType);
    // The test for less than 1 has to precede the cast: a negative index turned into size_t would
    // become huge, and 0 would wrap when 1 is subtracted below.
    if (bands == circuit->bands.end() || physicalIndex < 1 ||
        static_cast<std::size_t>(physicalIndex) > bands->second.size())
        return;
    // Releasing a band uses this same path: an empty group id or active false makes it free again
    // for the availability counts.
    PhysicalBand& band = bands->second[static_cast<std::size_t>(physicalIndex) - 1];
    band.groupId = groupId;
    band.groupName = groupName;
    band.active = active;
}

QString EQCircuitRegistry::GetGroupIdPath(const QString& bandType, int32_t physicalIndex)
{
    return BuildBandParameterPath(bandType, physicalIndex, QStringLiteral("/Audio/User/PEQ/Band {INDEX}/Group ID"),
                                  QStringLiteral("/Audio/User/PEQ/HPF/Group ID"),
                                  QStringLiteral("/Audio/User/PEQ/LPF/Group ID"));
}

QString EQCircuitRegistry::GetGroupNamePath(const QString& bandType, int32_t physicalIndex)
{
    return BuildBandParameterPath(bandType, physicalIndex, QStringLiteral("/Audio/User/PEQ/Band {INDEX}/Group Name"),
                                  QStringLiteral("/Audio/User/PEQ/HPF/Group Name"),
                                  QStringLiteral("/Audio/User/PEQ/LPF/Group Name"));
}

QString EQCircuitRegistry::GetActivePath(const QString& bandType, int32_t physicalIndex)
{
    return BuildBandParameterPath(bandType, physicalIndex, QStringLiteral("/Audio/User/PEQ/Band {INDEX}/Active"),
                                  QStringLiteral("/Audio/User/PEQ/HPF/Active"),
                                  QStringLiteral("/Audio/User/PEQ/LPF/Active"));
}

QString EQCircuitRegistry::GetEnablePath(const QString& bandType, int32_t physicalIndex)
{
    return BuildBandParameterPath(bandType, physicalIndex, QStringLiteral("/Audio/User/PEQ/Band {INDEX}/Enable"),
                                  QStringLiteral("/Audio/User/PEQ/HPF/Enable"),
                                  QStringLiteral("/Audio/User/PEQ/LPF/Enable"));
}

QString EQCircuitRegistry::BuildBandParameterPath(const QString& bandType, int32_t physicalIndex,
                                                  const QString& peqTemplate, const QString& hpfPath,
                                                  const QString& lpfPath)
{
    if (bandType == Peq) {
        static const QString placeholder = QStringLiteral("{INDEX}");
        QString path = peqTemplate;
        // Band 7 turns "/Audio/User/PEQ/Band {INDEX}/Active" into "/Audio/User/PEQ/Band 7/Active".
        // The number is put in as given, without a range check.
        const qsizetype at = path.indexOf(placeholder);
        if (at >= 0)
            path.replace(at, placeholder.size(), QString::number(physicalIndex));
        return path;
    }
    if (bandType == Hpf)
        return hpfPath;
    if (bandType == Lpf)
        return lpfPath;
    return QString();
}
