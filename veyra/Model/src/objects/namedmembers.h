#pragma once

#include <map>
#include <memory>
#include <string>

namespace Veyra {

// Members of one kind that an object lists by name without owning them (its exec commands,
// its events); the map is made with the first, since most objects have none. Owned by its
// object and confined to the thread of the object's tree (the model's); no lock.
template <class Member>
class NamedMembers {
public:
    using Map = std::map<std::string, Member*>;

    // Over any member of the name.
    void add(const std::string& name, Member* member)
    {
        if (!members)
            members = std::make_unique<Map>();
        (*members)[name] = member;
    }
    // The member of the name, or null.
    Member* find(const std::string& name) const
    {
        if (!members)
            return nullptr;
        const auto it = members->find(name);
        return it != members->end() ? it->second : nullptr;
    }
    bool contains(const std::string& name) const { return members && members->count(name) != 0; }
    // Enters every member into out, over entries of the same names there.
    void copyTo(Map& out) const
    {
        if (!members)
            return;
        for (const auto& [name, member] : *members)
            out[name] = member;
    }

private:
    std::unique_ptr<Map> members;
};

} // namespace Veyra
