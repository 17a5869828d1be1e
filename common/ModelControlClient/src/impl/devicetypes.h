#pragma once

#include "client/modelpaths.h"

#include "veyra/values/modelstream.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Veyra {

class PresetTemplates;
class SharedRecords;
class veyraClient;

// The device types the implementation has made simulated devices of: for a design file and its
// class files, the model its first device had right after loading from them (as a model stream)
// and that model's path table. A later device of the type reads the stream instead of parsing
// the files again, and shares the table, the class structures the stream's records name, their
// attributes and member names, and what the type's presets filled from the model (each device
// copies what it changes or takes). A
// type is made again from its files once one of them is no longer the file it was (size, time
// stamp) or cannot be read; the least recently used type goes past MaxTypes.
// Owned by the implementation; used only under its model mutex (a type's stream is read in place).
class DeviceTypes {
public:
    static constexpr std::size_t MaxTypes = 32;

    struct Type {
        MemoryStream model;
        std::shared_ptr<const ModelPathTable> paths;
        std::shared_ptr<PresetTemplates> presets;
        // The attributes and member names of the model's objects, read once by its second device.
        std::shared_ptr<SharedRecords> records;
    };

    // The type of these files, rewound to be read; null when no device of them was made or a file
    // changed since.
    Type* find(const std::string& designFile, const std::vector<std::string>& classFiles);
    // Remembers the client's model, loaded from these files just now, as their type.
    void remember(const std::string& designFile, const std::vector<std::string>& classFiles, veyraClient& client);
    void forget(const std::string& designFile, const std::vector<std::string>& classFiles);
    std::size_t size() const { return types.size(); }

private:
    struct Stamp {
        std::string path;
        std::uintmax_t size = 0;
        // The modification time, seconds and nanoseconds.
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Entry {
        std::vector<Stamp> stamps;
        Type type;
        std::uint64_t lastUse = 0;
    };

    static std::string keyOf(const std::string& designFile, const std::vector<std::string>& classFiles);
    // The files as they are now; false when one cannot be looked at.
    static bool stampsOf(const std::string& designFile, const std::vector<std::string>& classFiles,
                         std::vector<Stamp>& stamps);

    std::map<std::string, std::unique_ptr<Entry>> types;
    std::uint64_t uses = 0;
};

} // namespace Veyra
