/*
 * Turns action groups, circuits and bands into the names that binding works with, and keeps the
 * small state this takes. A device class enters the cache while its speaker is in the venue and
 * can still be read after the speaker is gone. Departed circuits should therefore be unbound
 * before CleanupDeletedCircuits runs, because it drops the class their paths are built from.
 */
#include "eqbindingsupport.h"

#include "actiongroups/controller/actiongroupcontroller.h"
#include "eqbandpoolservice.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "controlapi/parameters/parameterkeys.h"

#include "logging/HLogger.h"

#include <string>
#include <utility>

QString EQBindingSupport::AGInfoKey(const QString& agPath)
{
    return handler_utils::MakeParameterKey(ActionGroupController::SourceId, agPath);
}

QString EQBindingSupport::BandParameterPath(const QString& deviceClass, const QString& bandType, int32_t physicalIndex,
                                            const QString& poolParameter) const
{
    // Filters have one band each: no index.
    if (bandType == QLatin1String("PEQ"))
        return EQBandPoolService::BuildParameterPath(services.library, deviceClass, QStringLiteral("peqBandPool"),
                                                     physicalIndex, poolParameter);
    // Any type other than PEQ and HPF is taken as LPF, and physicalIndex is ignored for both
    // filters.
    const QString pool =
        bandType == QLatin1String("HPF") ? QStringLiteral("hpfBandPool") : QStringLiteral("lpfBandPool");
    return EQBandPoolService::BuildParameterPath(services.library, deviceClass, pool, std::nullopt, poolParameter);
}

std::optional<QString> EQBindingSupport::CacheDeviceClass(const QString& circuitId)
{
    const VALSpeakerPtr speaker = services.layer.GetSpeaker(circuitId);
    // A failed lookup leaves an earlier cache entry in place, so CachedDeviceClass can still
    // answer for a departed circuit.
    if (!speaker)
        return std::nullopt;
    const QString deviceClass = speaker->GetClassName();
    deviceClassCache[circuitId] = deviceClass;
    return deviceClass;
}

const QString* EQBindingSupport::CachedDeviceClass(const QString& circuitId) const
{
    // The pointer leads into the map: it holds until that entry is erased or the cache cleared,
    // and adding other circuits does not move it.
    const auto cached = deviceClassCache.find(circuitId);
    return cached == deviceClassCache.end() ? nullptr : &cached->second;
}

void EQBindingSupport::CleanupDeletedCircuits()
{
    static const char* const caller = "EQActionGroupManager::CleanupDeletedCircuits";
    if (deviceClassCache.empty())
        return;
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::CleanupDeletedCircuits: Checking" + std::to_string(deviceClassCache.size()) +
                   "cached circuits");
    std::size_t erased = 0;
    for (auto entry = deviceClassCache.begin(); entry != deviceClassCache.end();) {
        if (services.layer.GetSpeaker(entry->first)) {
            ++entry;
            continue;
        }
        // Logged before the erase, which destroys the key being printed.
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::CleanupDeletedCircuits:Removing device class cache for deleted circuit" +
                       entry->first.toStdString());
        entry = deviceClassCache.erase(entry);
        ++erased;
    }
    if (erased > 0)
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::CleanupDeletedCircuits: Cleaned up" + std::to_string(erased) +
                       "deleted circuits");
}

std::set<QString> EQBindingSupport::TakeScopesToRescan()
{
    return std::exchange(scopesToRescan, {});
}
