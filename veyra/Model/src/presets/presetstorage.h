#pragma once

#include "runtime/datablock.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Veyra {

class FileDataBlockProvider;

// Where presets live: one text per (type, group, name). Every call goes to the store; the
// owner calls it from one thread at a time.
class IPresetStorage {
public:
    virtual ~IPresetStorage() = default;

    virtual bool load(const std::string& type, const std::string& group, const std::string& name,
                      std::string& text) = 0;
    virtual bool save(const std::string& type, const std::string& group, const std::string& name,
                      const std::string& text) = 0;
    virtual bool remove(const std::string& type, const std::string& group, const std::string& name) = 0;
    virtual bool rename(const std::string& type, const std::string& group, const std::string& oldName,
                        const std::string& newName) = 0;
    virtual bool exists(const std::string& type, const std::string& group, const std::string& name) = 0;
    // Lists the presets (folders false) or the group folders (true) into names; callers hand in
    // an empty vector (the file storages here empty it, the model client's appends).
    virtual bool list(const std::string& type, const std::string& group, std::vector<std::string>& names,
                      bool folders) = 0;
    // A device's first start: a store whose folder is not made yet may hold the saves until
    // endFirstStart and then write them all at once, or keep them until the first change. begin
    // says whether it holds them; end false when a file written by then could not be. Stores that
    // do not hold both do nothing.
    virtual bool beginFirstStart() { return false; }
    virtual bool endFirstStart() { return true; }
};

// The type; "/" and the group when there is one; "/" and the name when there is one.
std::string presetBlockName(const std::string& type, const std::string& group, const std::string& name);

// The longest preset text a storage reads; a bigger file is refused rather than loaded.
inline constexpr std::uint32_t MaxPresetTextSize = 16u * 1024u * 1024u;

// Presets as files under base + "/Presets" (base "./storage" when empty). A type, group or
// name that could leave its folder is refused by every operation. Owns its provider.
class PresetStorageFile : public IPresetStorage {
public:
    // VeyraException "Creation of folder failed" when the folder cannot be made.
    explicit PresetStorageFile(const std::string& baseFolder);
    ~PresetStorageFile() override;

    bool load(const std::string& type, const std::string& group, const std::string& name, std::string& text) override;
    bool save(const std::string& type, const std::string& group, const std::string& name,
              const std::string& text) override;
    bool remove(const std::string& type, const std::string& group, const std::string& name) override;
    // Refused when a preset of the new name exists already: a rename never replaces one.
    bool rename(const std::string& type, const std::string& group, const std::string& oldName,
                const std::string& newName) override;
    bool exists(const std::string& type, const std::string& group, const std::string& name) override;
    bool list(const std::string& type, const std::string& group, std::vector<std::string>& names,
              bool folders) override;

    virtual DataBlock* openPresetBlock(const std::string& blockName);
    virtual bool hasPresetBlock(const std::string& blockName);
    virtual bool listPresetBlocks(std::list<DataBlockInfo>& out, const std::string& blockName);

    FileDataBlockProvider& getProvider() { return *provider; }

protected:
    std::unique_ptr<FileDataBlockProvider> provider;
};

// A writable folder over a read-only one (base "./storage/ReadOnly" when empty): reads fall
// back to the read-only presets, writes, removals and renames touch the writable folder only.
class PresetStorageCopyOnWrite : public PresetStorageFile {
public:
    PresetStorageCopyOnWrite(const std::string& baseFolder, const std::string& readOnlyBaseFolder);
    ~PresetStorageCopyOnWrite() override;

    DataBlock* openPresetBlock(const std::string& blockName) override;
    bool hasPresetBlock(const std::string& blockName) override;
    // The read-only entries first, then the writable ones whose names are not listed yet.
    bool listPresetBlocks(std::list<DataBlockInfo>& out, const std::string& blockName) override;

private:
    std::unique_ptr<FileDataBlockProvider> readOnlyProvider;
};

// A storage that keeps nothing: loads fail, saves succeed.
class PresetStorageUbootEnv : public IPresetStorage {
public:
    bool load(const std::string&, const std::string&, const std::string&, std::string&) override { return false; }
    bool save(const std::string&, const std::string&, const std::string&, const std::string&) override { return true; }
    bool remove(const std::string&, const std::string&, const std::string&) override { return false; }
    bool rename(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return false;
    }
    bool exists(const std::string&, const std::string&, const std::string&) override { return false; }
    bool list(const std::string&, const std::string&, std::vector<std::string>& names, bool) override
    {
        names.clear();
        return true;
    }
};

// The presets object's default storage: "Speaker" presets in a copy-on-write storage, every
// other type in a plain file storage, both under base + "/Presets".
class PresetStorage : public IPresetStorage {
public:
    PresetStorage(const std::string& baseFolder, const std::string& readOnlyBaseFolder);

    bool load(const std::string& type, const std::string& group, const std::string& name, std::string& text) override;
    bool save(const std::string& type, const std::string& group, const std::string& name,
              const std::string& text) override;
    bool remove(const std::string& type, const std::string& group, const std::string& name) override;
    bool rename(const std::string& type, const std::string& group, const std::string& oldName,
                const std::string& newName) override;
    bool exists(const std::string& type, const std::string& group, const std::string& name) override;
    bool list(const std::string& type, const std::string& group, std::vector<std::string>& names,
              bool folders) override;

private:
    IPresetStorage& route(const std::string& type);

    PresetStorageFile file;
    PresetStorageCopyOnWrite speaker;
    PresetStorageUbootEnv ubootEnv;
};

} // namespace Veyra
