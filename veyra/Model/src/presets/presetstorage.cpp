/*
 * Keeps presets as files, one per type, group and name, and sends each call to the store that fits
 * the type. The file store checks the name parts, builds a block name and works through its data
 * block provider. Three virtual hooks for opening, testing and listing blocks are the only places
 * where the copy-on-write store differs, which is how it adds a read-only folder beneath the
 * writable one. Saving, removing and renaming act on the writable provider directly.
 */
#include "presets/presetstorage.h"

#include "presets/presetinterfaces.h"
#include "runtime/filedatablock.h"

#include <algorithm>
#include <set>

namespace Veyra {

namespace {

// The fallback replaces only an empty base: "" with "./storage" gives "./storage/Presets", while
// "/data" gives "/data/Presets".
std::string folderOf(const std::string& base, const std::string& fallback)
{
    return (base.empty() ? fallback : base) + "/Presets";
}

// Every operation passes this test before a block name is built, as the parts become path
// components. list relies on an empty name passing.
bool safeParts(const std::string& type, const std::string& group, const std::string& name)
{
    return isSafePresetName(type) && isSafePresetName(group) && isSafePresetName(name);
}

} // namespace

// ("Scene", "Main", "Warm") gives "Scene/Main/Warm" and ("Local", "", "One") gives "Local/One".
// With an empty name the result is the folder itself, which list uses.
std::string presetBlockName(const std::string& type, const std::string& group, const std::string& name)
{
    std::string block = type;
    if (!group.empty())
        block += "/" + group;
    if (!name.empty())
        block += "/" + name;
    return block;
}

// ---- PresetStorageFile ----

PresetStorageFile::PresetStorageFile(const std::string& baseFolder)
    : provider(std::make_unique<FileDataBlockProvider>(folderOf(baseFolder, "./storage")))
{}

PresetStorageFile::~PresetStorageFile() = default;

bool PresetStorageFile::load(const std::string& type, const std::string& group, const std::string& name,
                             std::string& text)
{
    if (!safeParts(type, group, name))
        return false;
    std::unique_ptr<DataBlock> block(openPresetBlock(presetBlockName(type, group, name)));
    if (!block || !block->good())
        return false;
    const std::uint32_t size = block->size();
    // An empty file counts as a failed load, and the limit is tested before the buffer is
    // allocated. The caller's text is unchanged on every failure.
    if (size == 0 || size > MaxPresetTextSize)
        return false;
    // The buffer starts as zeros, so a short read still ends properly: with size 10 and 7 bytes
    // read, the text stops after the seventh.
    std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
    const std::uint32_t count = block->read(buffer.data(), size);
    if (count == 0 || count > size)
        return false;
    // The text ends at its first zero byte.
    text.assign(buffer.c_str());
    return true;
}

bool PresetStorageFile::save(const std::string& type, const std::string& group, const std::string& name,
                             const std::string& text)
{
    // The same limit as in load, so a text is not accepted here only to be refused for its size
    // later. It also keeps the cast to 32 bits lossless.
    if (!safeParts(type, group, name) || text.size() > MaxPresetTextSize)
        return false;
    std::unique_ptr<DataBlock> block(provider->createDataBlock(presetBlockName(type, group, name)));
    if (!block || !block->good())
        return false;
    block->write(text.data(), static_cast<std::uint32_t>(text.size()));
    // Flushing comes before the failure test so that errors from buffered data are counted too.
    block->flush();
    return !block->hasFailed();
}

bool PresetStorageFile::remove(const std::string& type, const std::string& group, const std::string& name)
{
    if (!safeParts(type, group, name))
        return false;
    const std::string block = presetBlockName(type, group, name);
    // Asks the writable provider, not the hook: a preset found only in the read-only folder gives
    // false. Removing a writable preset that covers a read-only one makes the latter visible
    // again.
    if (!provider->hasDataBlock(block))
        return false;
    provider->deleteDataBlock(block);
    return true;
}

bool PresetStorageFile::rename(const std::string& type, const std::string& group, const std::string& oldName,
                               const std::string& newName)
{
    // An empty new name would yield the block name of the folder, so it is refused separately.
    if (!safeParts(type, group, oldName) || !isSafePresetName(newName) || newName.empty())
        return false;
    const std::string from = presetBlockName(type, group, oldName);
    const std::string to = presetBlockName(type, group, newName);
    // The source must be writable, but the target is tested through the hook, so a read-only
    // preset of the new name blocks the rename as well. Renaming to the same name is refused for
    // that reason too.
    if (!provider->hasDataBlock(from) || hasPresetBlock(to))
        return false;
    provider->renameDataBlock(from, to);
    return true;
}

bool PresetStorageFile::exists(const std::string& type, const std::string& group, const std::string& name)
{
    return safeParts(type, group, name) && hasPresetBlock(presetBlockName(type, group, name));
}

bool PresetStorageFile::list(const std::string& type, const std::string& group, std::vector<std::string>& names,
                             bool folders)
{
    // Cleared before any test, so a refused or failed listing leaves no old names behind.
    names.clear();
    if (!safeParts(type, group, std::string()))
        return false;
    std::list<DataBlockInfo> entries;
    if (!listPresetBlocks(entries, presetBlockName(type, group, std::string())))
        return false;
    for (const DataBlockInfo& entry : entries)
        if (entry.isFolder == folders)
            names.push_back(entry.name);
    // Folder order differs between file systems; callers see names in byte order.
    std::sort(names.begin(), names.end());
    return true;
}

// The caller owns the returned block; load puts it into a unique_ptr at once.
DataBlock* PresetStorageFile::openPresetBlock(const std::string& blockName)
{
    return provider->openDataBlock(blockName);
}

bool PresetStorageFile::hasPresetBlock(const std::string& blockName)
{
    return provider->hasDataBlock(blockName);
}

bool PresetStorageFile::listPresetBlocks(std::list<DataBlockInfo>& out, const std::string& blockName)
{
    return provider->listDataBlocks(out, blockName);
}

// ---- PresetStorageCopyOnWrite ----

PresetStorageCopyOnWrite::PresetStorageCopyOnWrite(const std::string& baseFolder, const std::string& readOnlyBaseFolder)
    : PresetStorageFile(baseFolder),
      readOnlyProvider(std::make_unique<FileDataBlockProvider>(folderOf(readOnlyBaseFolder, "./storage/ReadOnly")))
{}

PresetStorageCopyOnWrite::~PresetStorageCopyOnWrite() = default;

DataBlock* PresetStorageCopyOnWrite::openPresetBlock(const std::string& blockName)
{
    // A writable block wins only if it is good. Otherwise it is destroyed here and the read-only
    // one is tried, so a missing file is no error yet.
    std::unique_ptr<DataBlock> writable(provider->openDataBlock(blockName));
    if (writable && writable->good())
        return writable.release();
    return readOnlyProvider->openDataBlock(blockName);
}

bool PresetStorageCopyOnWrite::hasPresetBlock(const std::string& blockName)
{
    return provider->hasDataBlock(blockName) || readOnlyProvider->hasDataBlock(blockName);
}

bool PresetStorageCopyOnWrite::listPresetBlocks(std::list<DataBlockInfo>& out, const std::string& blockName)
{
    const bool readOnlyListed = readOnlyProvider->listDataBlocks(out, blockName);
    std::set<std::string> present;
    for (const DataBlockInfo& entry : out)
        present.insert(entry.name);
    std::list<DataBlockInfo> writable;
    const bool writableListed = provider->listDataBlocks(writable, blockName);
    // Read-only A and B with writable B and C list as A, B, C. B appears once, from the read-only
    // entry, though opening it still prefers the writable file.
    for (DataBlockInfo& entry : writable)
        if (present.insert(entry.name).second)
            out.push_back(std::move(entry));
    // One listed folder is enough, as either may lack the type or group.
    return readOnlyListed || writableListed;
}

// ---- PresetStorage ----

PresetStorage::PresetStorage(const std::string& baseFolder, const std::string& readOnlyBaseFolder)
    : file(baseFolder),
      speaker(baseFolder, readOnlyBaseFolder)
{
    // Both stores share the same base folder, and getProvider gives the writable provider, so all
    // three folders are created side by side.
    file.getProvider().createFolder("Local");
    file.getProvider().createFolder("System");
    speaker.getProvider().createFolder("Speaker");
}

// The comparison is exact, so "speaker" in lower case goes to the plain store. As both write under
// one base, the choice decides only whether the read-only folder is consulted.
IPresetStorage& PresetStorage::route(const std::string& type)
{
    if (type == "Speaker")
        return speaker;
    return file;
}

bool PresetStorage::load(const std::string& type, const std::string& group, const std::string& name, std::string& text)
{
    return route(type).load(type, group, name, text);
}

bool PresetStorage::save(const std::string& type, const std::string& group, const std::string& name,
                         const std::string& text)
{
    return route(type).save(type, group, name, text);
}

bool PresetStorage::remove(const std::string& type, const std::string& group, const std::string& name)
{
    return route(type).remove(type, group, name);
}

bool PresetStorage::rename(const std::string& type, const std::string& group, const std::string& oldName,
                           const std::string& newName)
{
    return route(type).rename(type, group, oldName, newName);
}

bool PresetStorage::exists(const std::string& type, const std::string& group, const std::string& name)
{
    return route(type).exists(type, group, name);
}

bool PresetStorage::list(const std::string& type, const std::string& group, std::vector<std::string>& names,
                         bool folders)
{
    return route(type).list(type, group, names, folders);
}

} // namespace Veyra
