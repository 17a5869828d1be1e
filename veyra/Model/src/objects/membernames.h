#pragma once

#include "objects/nameentry.h"

#include <memory>
#include <string>
#include <vector>

namespace Veyra {

// The one name index of an object's members: children, parameters, attributes, commands and
// device abstractions share it, so that one name never stands for two members. It points at
// members the object owns. An object read from its type's model may hold the names themselves
// with the type's other objects of that record (shareNames): then only the entries are its own,
// and it takes the names back as its own before a name comes or goes. Owned by its object and
// confined to the thread of the object's tree (the model's); no lock. Shared names never change,
// so other trees may read them at the same time.
class MemberNames {
public:
    using Names = std::vector<std::string>;

    bool contains(const std::string& name) const;
    // The entry of the name; kind 0 when there is none.
    NameEntry find(const std::string& name) const;
    // The member of the name when it is of that kind; null otherwise.
    ModelObject* findObject(const std::string& name) const;
    ParameterBase* findParameter(const std::string& name) const;
    const AttributeBase* findAttribute(const std::string& name) const;
    DeviceAbstractionEntry* findAbstraction(const std::string& name) const;
    // Enters the name, over any entry it had.
    void enter(const std::string& name, const NameEntry& entry);
    // What the position of a name entered answers when it is none among shared names.
    static constexpr std::size_t NoPosition = static_cast<std::size_t>(-1);
    // As enter, for a name likely at `hint` among the shared names (where the same member of another
    // object read from the same record went): found there without a search. Answers where it went
    // among the shared names, NoPosition when it went elsewhere.
    std::size_t enterNear(std::size_t hint, const std::string& name, const NameEntry& entry);
    void erase(const std::string& name);
    // Erases the name only when it stands for the object.
    void eraseObject(const std::string& name, const ModelObject* object);
    // Erases every name of the parameter.
    void forgetParameter(const ParameterBase* parameter);
    // The parameter's names give way to the new one, unless another member holds that.
    void renameParameter(ParameterBase* parameter, const std::string& name);
    void clear();
    void shrink();

    // The names in index order.
    Names listNames() const;
    // Holds the names as `names` (the same names in index order, shared with other objects)
    // instead of its own; false, and nothing changes, when they are not the same.
    bool shareNames(std::shared_ptr<const Names> names);
    bool sharesNames() const { return shared != nullptr; }

    // For an empty index about to be filled with exactly these names (a record of the type's
    // model read again): holds them shared from the start, each enter of one of them filling its
    // entry in place instead of copying the name. Until a name is entered it counts as absent.
    // finishFilling ends it: an index left with a name not entered takes the entered ones back as
    // its own. False, and nothing changes, when the index is not empty.
    bool startFilling(std::shared_ptr<const Names> names);
    void finishFilling();

private:
    // Takes the shared names back as its own index.
    void unshare();
    // The position of the name in the shared names, or their size.
    std::size_t sharedPosition(const std::string& name) const;

    NameIndex index;
    // While set, the names; entries[i] is the entry of (*shared)[i] and the index is empty.
    std::shared_ptr<const Names> shared;
    std::vector<NameEntry> entries;
};

} // namespace Veyra
