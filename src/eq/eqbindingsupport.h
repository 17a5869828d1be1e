#pragma once

#include "eqservices.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>

// What the EQ action-group manager's binding parts share: the executor name of an action group,
// the device path of a circuit's band parameter, the device classes of the circuits bound (cached,
// so that a circuit that left the venue can still be unbound) and the scopes a rescan must look at
// again, and the services the parts read through. The manager's first base, handed to its other
// parts. Threads: the message-processing thread, one call at a time; no lock.
class EQBindingSupport {
public:
    explicit EQBindingSupport(const EQServices& services) : services(services) {}

    const EQServices& Services() const { return services; }
    // The action-group source id ":" path: the name of an action group in the executor.
    static QString AGInfoKey(const QString& agPath);
    // The band's device path of a band-pool parameter; empty when it cannot be built.
    QString BandParameterPath(const QString& deviceClass, const QString& bandType, int32_t physicalIndex,
                              const QString& poolParameter) const;

    // The device class of a speaker of the venue, cached for later removals; none when there is
    // no such speaker.
    std::optional<QString> CacheDeviceClass(const QString& circuitId);
    // The class cached for the circuit, or null.
    const QString* CachedDeviceClass(const QString& circuitId) const;
    // Cached device classes of circuits that left the venue go; bindings are the rescans' affair.
    void CleanupDeletedCircuits();
    void ClearDeviceClasses() { deviceClassCache.clear(); }
    const std::map<QString, QString>& DeviceClassCache() const { return deviceClassCache; }

    void RequestRescan(const QString& scopeId) { scopesToRescan.insert(scopeId); }
    // Scopes whose action groups a rescan must look at although their bands did not change: an
    // EQ-managed registration came or went, or a rescan left a binding undone. Emptied by the call.
    std::set<QString> TakeScopesToRescan();

private:
    const EQServices services;
    std::map<QString, QString> deviceClassCache;
    std::set<QString> scopesToRescan;
};
