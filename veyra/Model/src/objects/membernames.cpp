#include "objects/membernames.h"

#include <algorithm>

namespace Veyra {

std::size_t MemberNames::sharedPosition(const std::string& name) const
{
    const NameIndexOrder less;
    const auto it = std::lower_bound(shared->begin(), shared->end(), name, less);
    if (it == shared->end() || less(name, *it))
        return shared->size();
    return static_cast<std::size_t>(it - shared->begin());
}

bool MemberNames::contains(const std::string& name) const
{
    if (shared) {
        const std::size_t at = sharedPosition(name);
        return at != shared->size() && entries[at].getKind() != NameEntry::None;
    }
    return index.count(name) != 0;
}

NameEntry MemberNames::find(const std::string& name) const
{
    if (shared) {
        const std::size_t at = sharedPosition(name);
        return at != shared->size() ? entries[at] : NameEntry();
    }
    const auto it = index.find(name);
    return it != index.end() ? it->second : NameEntry();
}

ModelObject* MemberNames::findObject(const std::string& name) const
{
    const NameEntry entry = find(name);
    return entry.getKind() == NameEntry::Object ? entry.getObject() : nullptr;
}

ParameterBase* MemberNames::findParameter(const std::string& name) const
{
    const NameEntry entry = find(name);
    return entry.getKind() == NameEntry::Parameter ? entry.getParameter() : nullptr;
}

const AttributeBase* MemberNames::findAttribute(const std::string& name) const
{
    return find(name).getAttribute();
}

DeviceAbstractionEntry* MemberNames::findAbstraction(const std::string& name) const
{
    return find(name).getDeviceAbstractionEntry();
}

void MemberNames::enter(const std::string& name, const NameEntry& entry)
{
    if (shared) {
        // A name it has keeps the shared names; a new one makes them its own.
        if (const std::size_t at = sharedPosition(name); at != shared->size()) {
            entries[at] = entry;
            return;
        }
        unshare();
    }
    index[name] = entry;
}

std::size_t MemberNames::enterNear(std::size_t hint, const std::string& name, const NameEntry& entry)
{
    if (shared) {
        // The same text is the same name in any order the index keeps.
        std::size_t at = hint < shared->size() && (*shared)[hint] == name ? hint : sharedPosition(name);
        if (at != shared->size()) {
            entries[at] = entry;
            return at;
        }
        unshare();
    }
    index[name] = entry;
    return NoPosition;
}

void MemberNames::erase(const std::string& name)
{
    if (shared) {
        if (!contains(name))
            return;
        unshare();
    }
    index.eraseKey(name);
}

void MemberNames::eraseObject(const std::string& name, const ModelObject* object)
{
    const NameEntry entry = find(name);
    if (entry.getKind() == NameEntry::Object && entry.getObject() == object)
        erase(name);
}

void MemberNames::forgetParameter(const ParameterBase* parameter)
{
    const auto isParameter = [parameter](const NameEntry& entry) {
        return entry.getKind() == NameEntry::Parameter && entry.getParameter() == parameter;
    };
    if (shared) {
        if (std::none_of(entries.begin(), entries.end(), isParameter))
            return;
        unshare();
    }
    index.eraseIf([&isParameter](const NameIndex::Entry& entry) { return isParameter(entry.second); });
}

void MemberNames::renameParameter(ParameterBase* parameter, const std::string& name)
{
    forgetParameter(parameter);
    // The new name must not take over another member's entry.
    if (!contains(name))
        enter(name, NameEntry(parameter));
}

void MemberNames::clear()
{
    index.clear();
    shared.reset();
    entries.clear();
}

void MemberNames::shrink()
{
    index.shrink();
    entries.shrink_to_fit();
}

MemberNames::Names MemberNames::listNames() const
{
    Names names;
    if (shared) {
        names.reserve(shared->size());
        for (std::size_t i = 0; i < shared->size(); ++i)
            if (entries[i].getKind() != NameEntry::None)
                names.push_back((*shared)[i]);
        return names;
    }
    names.reserve(index.size());
    for (const auto& [name, entry] : index)
        names.push_back(name);
    return names;
}

bool MemberNames::shareNames(std::shared_ptr<const Names> names)
{
    if (!names)
        return false;
    if (shared) {
        if (names == shared)
            return true;
        if (*names != *shared)
            return false;
        shared = std::move(names);
        return true;
    }
    if (names->size() != index.size())
        return false;
    std::size_t i = 0;
    for (const auto& [name, entry] : index)
        if (name != (*names)[i++])
            return false;
    std::vector<NameEntry> taken;
    taken.reserve(index.size());
    for (const auto& [name, entry] : index)
        taken.push_back(entry);
    entries = std::move(taken);
    shared = std::move(names);
    NameIndex none;
    std::swap(index, none);
    return true;
}

bool MemberNames::startFilling(std::shared_ptr<const Names> names)
{
    if (!names || shared || !index.empty())
        return false;
    entries.assign(names->size(), NameEntry());
    shared = std::move(names);
    return true;
}

void MemberNames::finishFilling()
{
    if (!shared)
        return;
    if (std::any_of(entries.begin(), entries.end(),
                    [](const NameEntry& entry) { return entry.getKind() == NameEntry::None; }))
        unshare();
}

void MemberNames::unshare()
{
    NameIndex own;
    // A name not entered while filling is no member's.
    for (std::size_t i = 0; i < shared->size(); ++i)
        if (entries[i].getKind() != NameEntry::None)
            own[(*shared)[i]] = entries[i];
    index = std::move(own);
    shared.reset();
    entries.clear();
    entries.shrink_to_fit();
}

} // namespace Veyra
