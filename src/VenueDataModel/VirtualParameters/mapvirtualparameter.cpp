/*
 * Keeps a set of named parameter subtrees that grows and shrinks at run time, each built by one
 * generator from one blueprint. The entries live in a vector under the map's mutex, and the map's
 * own value is the comma-separated list of their names, rewritten on insertion, removal and reset.
 * An insertion is checked, built and stored under a single lock; the dirty rule runs once the lock
 * is released. The venue model knows the map from construction to destruction.
 */
#include "VenueDataModel/VirtualParameters/mapvirtualparameter.h"

#include "VenueDataModel/ParameterContainers/stringcontainer.h"
#include "VenueDataModel/venuedatamodel.h"

#include "parameters/valueformats.h"

#include "FormatLogMessage.h"
#include "HLogger.h"

#include <algorithm>

MapVirtualParameter::MapVirtualParameter(std::string name, std::string path, QJsonObject blueprint,
                                         std::string parentName, std::string parentClassName,
                                         VirtualParameterGenerator generator, bool save, bool skipdirty)
    : VirtualParameter(std::move(name),
                       std::make_unique<StringContainer>(std::move(path), std::string(), std::move(parentName),
                                                         std::move(parentClassName), "map"),
                       save, skipdirty),
      generator(std::move(generator)),
      blueprint(std::move(blueprint))
{
    // Registered last, once the container that supplies the path exists and the members are set.
    VenueDataModel::GetInstance().RegisterMapParameter(GetPath(), this);
}

MapVirtualParameter::~MapVirtualParameter()
{
    {
        std::lock_guard lock(mutex);
        for (auto& entry : entries)
            entry.reset();
        entries.clear();
    }
    VenueDataModel::GetInstance().DeregisterMapParameter(GetPath(), this);
}

bool MapVirtualParameter::Holds(const std::string& entryId) const
{
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry->GetName() == entryId; });
}

// Expects the mutex held by the caller, as it reads the entries. Logs the reason for a refusal, so
// callers only pass on the result.
bool MapVirtualParameter::Admits(const std::string& entryId) const
{
    // The id becomes one step of the entry's path, so a slash inside it would read as a further
    // level.
    if (entryId.empty() || entryId.find('/') != std::string::npos || entryId.size() > MaxEntryIdLength) {
        TAVRIN_LOG(Warning, "MapVirtualParameter::InsertEntry",
                   FormatLogMessage("Refused to insert entry \"{}\" into map {}: an entry id is not empty, holds no "
                                    "\"/\" and has at most {} characters",
                                    entryId.substr(0, MaxEntryIdLength), GetPath(), MaxEntryIdLength));
        return false;
    }
    if (Holds(entryId)) {
        TAVRIN_LOG(Warning, "MapVirtualParameter::InsertEntry",
                   FormatLogMessage("Refused to insert entry {} into map {}: the map holds that id already", entryId,
                                    GetPath()));
        return false;
    }
    // Counts the parameters of the whole venue, not of this map, and refuses as soon as the limit
    // is reached.
    if (VenueDataModel::GetInstance().GetParameterCount() >= MaxVenueParameters) {
        TAVRIN_LOG(Warning, "MapVirtualParameter::InsertEntry",
                   FormatLogMessage("Refused to insert entry {} into map {}: the venue holds {} parameters, its "
                                    "limit",
                                    entryId, GetPath(), MaxVenueParameters));
        return false;
    }
    return true;
}

// A true answer holds only until the lock is released, and InsertEntry can still refuse when the
// blueprint builds nothing.
bool MapVirtualParameter::AcceptsEntry(const std::string& entryId) const
{
    std::lock_guard lock(mutex);
    return Admits(entryId);
}

bool MapVirtualParameter::InsertEntry(const std::string& entryId)
{
    {
        // Check and insertion share one lock, so two calls with the same id cannot both pass.
        std::lock_guard lock(mutex);
        if (!Admits(entryId))
            return false;
        // A map without a generator gets a null entry too and takes the same refusal below.
        auto entry =
            generator ? generator(entryId, JoinPath(GetPath(), entryId), blueprint, GetName(), "map") : nullptr;
        if (!entry) {
            TAVRIN_LOG(
                Warning, "MapVirtualParameter::InsertEntry",
                FormatLogMessage("Skipped entry {} of map {}: its blueprint builds no parameter", entryId, GetPath()));
            return false;
        }
        entries.push_back(std::move(entry));
        UpdateEntryList();
    }
    ApplyDirtyRule();
    return true;
}

void MapVirtualParameter::RemoveEntry(const std::string& entryId)
{
    {
        std::lock_guard lock(mutex);
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& entry) { return entry->GetName() == entryId; });
        if (found != entries.end()) {
            found->reset(); // the subtree's destructors run here, under the lock
            entries.erase(found);
        }
        UpdateEntryList();
    }
    ApplyDirtyRule();
}

// Writes the names in insertion order, an empty string for no entries. The caller holds the mutex.
void MapVirtualParameter::UpdateEntryList()
{
    std::size_t length = 0;
    // One extra byte per name for its comma: "a" and "bc" reserve 5 bytes for the 4 of "a,bc".
    for (const auto& entry : entries)
        length += entry->GetName().size() + 1;
    std::string list;
    list.reserve(length);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            list += ',';
        list += entries[i]->GetName();
    }
    GetContainer().SetValue(list, ValueFormat::String);
}

void MapVirtualParameter::PrintTree() const
{
    PrintLine();
    std::lock_guard lock(mutex);
    for (const auto& entry : entries)
        entry->PrintTree();
}

// Returns copies, so the result stays valid when entries are removed after the lock is gone.
std::vector<std::string> MapVirtualParameter::GetChildPaths() const
{
    std::lock_guard lock(mutex);
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const auto& entry : entries)
        paths.push_back(entry->GetPath());
    return paths;
}

std::vector<std::string> MapVirtualParameter::GetChildNames() const
{
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& entry : entries)
        names.push_back(entry->GetName());
    return names;
}

uint32_t MapVirtualParameter::GetChildCount() const
{
    std::lock_guard lock(mutex);
    return static_cast<uint32_t>(entries.size());
}

// The default of a map is no entries at all: they are destroyed, not reset one by one.
void MapVirtualParameter::ResetToDefaults()
{
    {
        std::lock_guard lock(mutex);
        for (auto& entry : entries)
            entry.reset();
        entries.clear();
        UpdateEntryList();
    }
    ApplyDirtyRule();
}
