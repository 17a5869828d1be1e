/*
 * Manages a venue node whose children are entries added and removed by id, each built from the
 * same blueprint by the generator. The entries live in a list that keeps insertion order, and an
 * index maps each id to its place there; both change together under the mutex. After a change the
 * lock is released, then subscribers are notified and the dirty rule applied. The node's text
 * isn't stored: its container calls back into EntryList on each read, which takes the mutex again.
 */
#include "VenueDataModel/VirtualParameters/mapvirtualparameter.h"

#include "VenueDataModel/ParameterContainers/stringcontainer.h"
#include "VenueDataModel/venuedatamodel.h"

#include "modelcontract/formats/valueformats.h"
#include "modelcontract/interfaces/deviceguidcheck.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <algorithm>

// The value of a map node: its entry ids joined by ",", built by the map when read.
class MapListContainer : public StringContainer {
public:
    MapListContainer(std::string path, std::string parentName, std::string parentClassName)
        : StringContainer(std::move(path), std::string(), std::move(parentName), std::move(parentClassName), "map")
    {}
    void SetList(std::function<std::string()> provider) { list = std::move(provider); }
    // Replaces the base's stored text on reading: a text given to SetValue notifies subscribers,
    // but they still receive the entry list.
    std::string GetValue(int32_t) const override { return list ? list() : std::string(); }

private:
    std::function<std::string()> list;
};

// The downcast holds because the base was just given a MapListContainer. The pointer doesn't own
// it; the base does.
MapVirtualParameter::MapVirtualParameter(const VenueTree& tree, std::string name, std::string path,
                                         QJsonObject blueprint, std::string parentName, std::string parentClassName,
                                         VirtualParameterGenerator generator, bool save, bool skipdirty)
    : VirtualParameter(
          tree, std::move(name),
          std::make_unique<MapListContainer>(std::move(path), std::move(parentName), std::move(parentClassName)), save,
          skipdirty),
      generator(std::move(generator)),
      blueprint(std::move(blueprint)),
      listContainer(static_cast<MapListContainer*>(&GetContainer()))
{
    // The provider captures this map's address. It is set before the map is registered, so a map
    // found through the model can already list its entries.
    listContainer->SetList([this] { return EntryList(); });
    Tree().model.RegisterMapParameter(GetPath(), this);
}

// The entries are destroyed while the map is still registered; its own registration goes last.
MapVirtualParameter::~MapVirtualParameter()
{
    {
        std::lock_guard lock(mutex);
        for (auto& entry : entries)
            entry.reset();
        entries.clear();
        index.clear();
    }
    Tree().model.DeregisterMapParameter(GetPath(), this);
}

// Takes no lock itself; callers hold the mutex.
bool MapVirtualParameter::Holds(const std::string& entryId) const
{
    return index.count(entryId) != 0;
}

// Called with the mutex held. The first failed check decides the reason, and the length check
// comes first, so the later messages that quote the whole id stay bounded.
bool MapVirtualParameter::Admits(const std::string& entryId, std::string* refusal) const
{
    std::string reason;
    if (entryId.empty() || entryId.find('/') != std::string::npos || entryId.size() > MaxEntryIdLength)
        reason = FormatLogMessage("Refused to insert entry \"{}\" into map {}: an entry id is not empty, holds no "
                                  "\"/\" and has at most {} characters",
                                  entryId.substr(0, MaxEntryIdLength), GetPath(), MaxEntryIdLength);
    // A saved map's ids go into the project file, whose load takes only names a device could
    // carry: any other id would make a save that cannot be opened again.
    else if (GetSave() && !IsSafeDeviceGuid(entryId))
        reason = FormatLogMessage("Refused to insert entry \"{}\" into map {}: a saved entry id is a plain name of at "
                                  "most {} bytes, without \"\\\", \":\" or control characters and not \".\" or "
                                  "\"..\"",
                                  entryId.substr(0, MaxDeviceGuidLength), GetPath(), MaxDeviceGuidLength);
    else if (Holds(entryId))
        reason = FormatLogMessage("Refused to insert entry {} into map {}: the map holds that id already", entryId,
                                  GetPath());
    else if (Tree().model.GetParameterCount() >= MaxVenueParameters)
        reason = FormatLogMessage("Refused to insert entry {} into map {}: the venue holds {} parameters, its limit",
                                  entryId, GetPath(), MaxVenueParameters);
    if (reason.empty())
        return true;
    // A caller that passes a refusal text gets the reason there and nothing is logged; without one
    // it goes to the log.
    if (refusal)
        *refusal = std::move(reason);
    else
        TAVRIN_LOG(Warning, "MapVirtualParameter::InsertEntry", reason);
    return false;
}

// The answer holds only while the lock does, so InsertEntry checks again. A refusal is logged here
// as well.
bool MapVirtualParameter::AcceptsEntry(const std::string& entryId) const
{
    std::lock_guard lock(mutex);
    return Admits(entryId, nullptr);
}

bool MapVirtualParameter::InsertEntry(const std::string& entryId, std::string* refusal)
{
    {
        // One lock covers the check, the build and the insertion, so two calls with the same id
        // can't both pass.
        std::lock_guard lock(mutex);
        if (!Admits(entryId, refusal))
            return false;
        auto entry =
            generator ? generator(Tree(), entryId, JoinPath(GetPath(), entryId), blueprint, GetName(), "map") : nullptr;
        if (!entry) {
            TAVRIN_LOG(
                Warning, "MapVirtualParameter::InsertEntry",
                FormatLogMessage("Skipped entry {} of map {}: its blueprint builds no parameter", entryId, GetPath()));
            // In this case the reason is only logged; the caller's refusal text stays as it was.
            return false;
        }
        // The index keeps the new element's iterator, so removal needs no walk. This relies on
        // iterators staying valid while other entries come and go.
        index.emplace(entryId, entries.insert(entries.end(), std::move(entry)));
    }
    // Outside the lock, since the notification runs callbacks and reads EntryList, which locks the
    // same mutex.
    EntryListChanged();
    ApplyDirtyRule();
    return true;
}

// An unknown id removes nothing, yet subscribers are still notified and the dirty rule still runs.
void MapVirtualParameter::RemoveEntry(const std::string& entryId)
{
    {
        std::lock_guard lock(mutex);
        const auto found = index.find(entryId);
        if (found != index.end()) {
            // Copied out first, because erasing the index element invalidates found.
            const Entries::iterator entry = found->second;
            index.erase(found);
            entry->reset(); // the subtree's destructors run here, under the lock
            entries.erase(entry);
        }
    }
    EntryListChanged();
    ApplyDirtyRule();
}

// The first pass sums the name lengths plus one each, so the text is allocated once: "a" and "bc"
// reserve 5 characters for "a,bc".
std::string MapVirtualParameter::EntryList() const
{
    std::lock_guard lock(mutex);
    std::size_t length = 0;
    for (const auto& entry : entries)
        length += entry->GetName().size() + 1;
    std::string list;
    list.reserve(length);
    for (const auto& entry : entries) {
        if (!list.empty())
            list += ',';
        list += entry->GetName();
    }
    return list;
}

void MapVirtualParameter::EntryListChanged()
{
    // Must be called without the mutex held: every subscriber's value is read through EntryList.
    listContainer->NotifySubscribers();
}

void MapVirtualParameter::PrintTree() const
{
    PrintLine();
    // Held while the children print, so nested maps are locked from parent to child.
    std::lock_guard lock(mutex);
    for (const auto& entry : entries)
        entry->PrintTree();
}

std::vector<std::string> MapVirtualParameter::GetChildPaths() const
{
    std::lock_guard lock(mutex);
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const auto& entry : entries)
        paths.push_back(entry->GetPath());
    return paths;
}

// Same order as GetChildPaths, but the two calls lock separately, so a change between them can
// make their results differ.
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

// A map's default is to have no entries. However many are dropped, subscribers get one
// notification with the empty list, even if the map was empty already.
void MapVirtualParameter::ResetToDefaults()
{
    {
        std::lock_guard lock(mutex);
        for (auto& entry : entries)
            entry.reset();
        entries.clear();
        // The index goes with the list, since its iterators would otherwise point to destroyed
        // elements.
        index.clear();
    }
    EntryListChanged();
    ApplyDirtyRule();
}
