/*
 * Resets one physical EQ band by first collecting a list of parameter writes and then sending them
 * through ParameterService. The band type decides which parameters are listed and whether the path
 * carries an index. Paths are built from the class name of the circuit's speaker, so the speaker
 * must be found before anything else happens.
 */
#include "VenueLogic/EQ/eqcopypasteservice.h"

#include "VenueLogic/AbstractLayer/valspeaker.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "VenueLogic/EQ/eqbandpoolservice.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/HLogger.h"

#include <optional>
#include <variant>
#include <vector>

namespace {

// One reset write: a number, or a text for the gain.
struct ResetWrite {
    // Parameter name within the band pool, a string literal that outlives the list.
    const char* key;
    std::variant<double, const char*> value;
};

} // namespace

EQCopyPasteService& EQCopyPasteService::GetInstance()
{
    // Built on the first call; C++ makes the initialisation of a local static thread-safe.
    static EQCopyPasteService instance;
    return instance;
}

void EQCopyPasteService::ResetPhysicalBand(const QString& circuitId, const QString& bandType, int32_t physicalIndex,
                                           bool resetEnable, bool resetGroupEnable, bool resetType, bool isDeallocation)
{
    const VALSpeakerPtr speaker = VenueAbstractLayer::GetInstance().GetSpeaker(circuitId);
    if (!speaker) {
        TAVRIN_LOG(Warning, "EQCopyPasteService::ResetPhysicalBand",
                   "EQCopyPasteService::ResetPhysicalBand: Speaker not found for circuit" + circuitId.toStdString());
        return;
    }
    // Nothing is sent while the list grows, so an unknown band type returns without having written
    // even the enable values.
    std::vector<ResetWrite> writes;
    if (resetEnable)
        writes.push_back({"enable", 1.0});
    if (resetGroupEnable)
        writes.push_back({"groupEnable", 1.0});
    // Stays empty for HPF and LPF, whose paths have no index.
    std::optional<int32_t> index;
    if (bandType == QLatin1String("PEQ")) {
        index = physicalIndex;
        writes.push_back({"frequency", isDeallocation ? 1000.0 : 20.0});
        writes.push_back({"gain", "0dB"});
        writes.push_back({"q", 4.0});
        writes.push_back({"slope", isDeallocation ? 1.0 : 6.0});
        if (resetType)
            writes.push_back({"type", 0.0});
    } else if (bandType == QLatin1String("HPF")) {
        // With its corner at 20 Hz, the low end of hearing, a high-pass filter lets practically
        // all audible sound through; 20000 Hz does the same for the low-pass.
        writes.push_back({"frequency", 20.0});
    } else if (bandType == QLatin1String("LPF")) {
        writes.push_back({"frequency", 20000.0});
    } else {
        return;
    }
    const QString poolName = EQBandPoolService::GetBandPoolName(bandType);
    const QString className = speaker->GetClassName();
    const std::string device = circuitId.toStdString();
    ParameterService& parameters = ParameterService::GetInstance();
    for (const ResetWrite& write : writes) {
        const std::string path =
            EQBandPoolService::BuildParameterPath(className, poolName, index, QString::fromLatin1(write.key))
                .toStdString();
        if (path.empty())
            continue;
        if (const double* number = std::get_if<double>(&write.value))
            parameters.SetNumberValue(device, path, *number);
        else
            parameters.SetStringValue(device, path, std::get<const char*>(write.value));
    }
}
