#pragma once

#include <string>
#include <vector>

namespace Veyra {

// Where a device model's preset manager keeps its presets: texts by preset type name ("Local",
// "Speaker", "Scene", "System", ...), group and name. The same slots as the object model's preset
// storage, so that the file storage below can be handed to a presets object unchanged. Called by
// one preset manager at a time, under its model client's lock.
class IClientPresetStorage {
public:
    virtual ~IClientPresetStorage() = default;
    virtual bool load(const std::string& type, const std::string& group, const std::string& name,
                      std::string& text) = 0;
    virtual bool save(const std::string& type, const std::string& group, const std::string& name,
                      const std::string& text) = 0;
    virtual bool remove(const std::string& type, const std::string& group, const std::string& name) = 0;
    virtual bool rename(const std::string& type, const std::string& group, const std::string& oldName,
                        const std::string& newName) = 0;
    virtual bool exists(const std::string& type, const std::string& group, const std::string& name) = 0;
    // Appends the names found; `folders` is a hint some storages use.
    virtual bool list(const std::string& type, const std::string& group, std::vector<std::string>& names,
                      bool folders) = 0;
};

} // namespace Veyra
