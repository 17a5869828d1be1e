#pragma once

#include "VenueDataModel/VirtualParameters/virtualparameter.h"

#include <QJsonObject>

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

class MapListContainer;

// Builds one node (with its subtree) from a schema object in a tree: (tree, name, path, schema,
// parentName, parentClassName); nothing when the schema is rejected.
using VirtualParameterGenerator = std::function<std::unique_ptr<VirtualParameter>(
    const VenueTree& tree, const std::string& name, const std::string& path, const QJsonObject& schema,
    const std::string& parentName, const std::string& parentClassName)>;

// A venue node whose entries come and go, each built from the map's blueprint and named by an id
// (a GUID in practice); its own value lists the entry ids in insertion order, separated by ",",
// built when read. An index by id keeps finding, inserting and removing one entry independent of
// the map's size.
// Owns its entries; owned by its parent. Registered with the VenueDataModel as a map as well.
// Threads: its mutex guards the entries; entries are built and destroyed under it, so value
// callbacks and parameter-deleted receivers reached from InsertEntry, RemoveEntry and
// ResetToDefaults must not call back into this map.
class MapVirtualParameter : public VirtualParameter {
public:
    // Entry ids become path segments, and every entry adds its subtree's nodes: both are bounded,
    // since requests choose them.
    static constexpr std::size_t MaxEntryIdLength = 256;
    static constexpr std::size_t MaxVenueParameters = 1'000'000;

    // Its entries are built in the same tree.
    MapVirtualParameter(const VenueTree& tree, std::string name, std::string path, QJsonObject blueprint,
                        std::string parentName, std::string parentClassName, VirtualParameterGenerator generator,
                        bool save, bool skipdirty);
    ~MapVirtualParameter() override;

    // Builds the entry from the blueprint at path "map path/id" and appends it. Refused, with a
    // warning and nothing changed, for an empty id, an id holding "/", an id already present, an
    // id longer than MaxEntryIdLength, a venue of MaxVenueParameters nodes, and a blueprint that
    // builds nothing. True when the entry was added. With `refusal` the reason of a refused id is
    // handed back there instead of logged, for a caller that reports many at once.
    bool InsertEntry(const std::string& entryId, std::string* refusal = nullptr);
    // Whether InsertEntry would take the id (its blueprint aside); a refusal is logged as there.
    bool AcceptsEntry(const std::string& entryId) const;
    // Destroys the first entry of that id with its subtree. The list text is rewritten and the
    // dirty rule applied also when no entry matched.
    void RemoveEntry(const std::string& entryId);

    void PrintTree() const override;
    std::vector<std::string> GetChildPaths() const override;
    std::vector<std::string> GetChildNames() const override;
    uint32_t GetChildCount() const override;
    // Destroys every entry.
    void ResetToDefaults() override;

private:
    // The entry ids joined by ","; takes the mutex.
    std::string EntryList() const;
    // Tells the value's subscribers that the list changed; the mutex is not held, so they may read it.
    void EntryListChanged();
    bool Holds(const std::string& entryId) const;
    // The id checks of InsertEntry, each refusal logged or handed back; the mutex is held.
    bool Admits(const std::string& entryId, std::string* refusal) const;

    mutable std::mutex mutex;
    using Entries = std::list<std::unique_ptr<VirtualParameter>>;
    Entries entries;                                          // in insertion order
    std::unordered_map<std::string, Entries::iterator> index; // entry id -> its entry
    VirtualParameterGenerator generator;
    QJsonObject blueprint;
    MapListContainer* listContainer; // the value's container, owned by the base
};
