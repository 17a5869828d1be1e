#pragma once

#include "presets/presetcollection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

// Preset keys, listing entries (modification time, checksum, content JSON) and listings in key
// order are the object model's collection types (PresetKey, PresetEntry, PresetEntries).

// The preset commands of one device model, as the model client drives them: what the client needs
// of the object model's preset manager and its collection exchange. Listing kinds are those of
// the collection exchange: 2 names and checksums, 4 everything. Called under the model client's
// lock (commands) or on the model's thread (listings).
class IClientPresetManager {
public:
    virtual ~IClientPresetManager() = default;

    virtual bool recallPreset(const std::string& type, const std::string& group, const std::string& name) = 0;
    virtual bool storePreset(const std::string& type, const std::string& group, const std::string& name,
                             std::string& versionOut) = 0;
    virtual bool addPreset(const std::string& type, const std::string& group, const std::string& name,
                           std::string& versionOut) = 0;
    virtual bool deletePreset(const std::string& type, const std::string& group, const std::string& name,
                              std::string& versionOut) = 0;
    virtual bool renamePreset(const std::string& type, const std::string& group, const std::string& name,
                              const std::string& newName, std::string& versionOut) = 0;
    // An empty level is the system reset of the device's presets.
    virtual bool factoryReset(const std::string& level) = 0;
    // Stores the presets of a collection text.
    virtual bool receivePresets(const std::string& collection) = 0;

    // The presets of the types of the collection type mask (1023: all), as the listing kind gives
    // them; false when the listing failed.
    virtual bool listPresets(int kind, std::uint32_t typeMask, PresetEntries& entries) = 0;
    // The request that asks a device for one preset with its content ("partial", every field).
    virtual bool writeFetchRequest(const PresetKey& key, std::string& request) = 0;
    // One of the model's presets with its content, as a "partial" collection of names and texts
    // to send to a device.
    virtual bool exportPreset(const PresetKey& key, std::string& collection) = 0;
};

// Compares two listings by key: keys only in the first, only in the second, and in both with
// different checksums (or an empty one).
void DiffPresets(const PresetEntries& first, const PresetEntries& second, std::vector<PresetKey>& onlyFirst,
                 std::vector<PresetKey>& onlySecond, std::vector<PresetKey>& differing);

} // namespace Veyra
