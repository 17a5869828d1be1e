#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace Veyra {

// A small map held as one sorted vector: an object's tables have a few entries each and are read
// far more than changed, and a thousand devices hold some 3,000 of them, where a node per entry
// cost twice the entry itself. Inserting moves the entries after it; iterators and references
// do not survive a change (values that must stay put are held by pointer). One thread at a time.
template <class Key, class Value, class Less = std::less<Key>>
class SortedTable {
public:
    using Entry = std::pair<Key, Value>;
    using Entries = std::vector<Entry>;
    using iterator = typename Entries::iterator;
    using const_iterator = typename Entries::const_iterator;

    iterator begin() { return entries.begin(); }
    iterator end() { return entries.end(); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

    template <class K>
    iterator find(const K& key)
    {
        const iterator it = lowerBound(entries, key);
        return it != entries.end() && !less(key, it->first) ? it : entries.end();
    }
    template <class K>
    const_iterator find(const K& key) const
    {
        const const_iterator it = lowerBound(entries, key);
        return it != entries.end() && !less(key, it->first) ? it : entries.end();
    }
    template <class K>
    std::size_t count(const K& key) const
    {
        return find(key) != end() ? 1 : 0;
    }

    // The value of the key, a default one entered first when the key is new. Entries come in
    // mostly in order (a model stream's records), so the end is tried first.
    Value& operator[](const Key& key)
    {
        if (entries.empty() || less(entries.back().first, key))
            return entries.emplace_back(key, Value()).second;
        const iterator it = lowerBound(entries, key);
        if (it != entries.end() && !less(key, it->first))
            return it->second;
        return entries.emplace(it, key, Value())->second;
    }

    iterator erase(const_iterator position) { return entries.erase(position); }
    template <class K>
    bool eraseKey(const K& key)
    {
        const iterator it = find(key);
        if (it == entries.end())
            return false;
        entries.erase(it);
        return true;
    }
    template <class Predicate>
    void eraseIf(Predicate predicate)
    {
        std::erase_if(entries, predicate);
    }
    void clear() { entries.clear(); }
    void reserve(std::size_t count) { entries.reserve(count); }
    // Gives back what growing left unused; for a table that is filled and then mostly read.
    void shrink() { entries.shrink_to_fit(); }

private:
    template <class Vector, class K>
    auto lowerBound(Vector& vector, const K& key) const
    {
        return std::lower_bound(vector.begin(), vector.end(), key,
                                [this](const Entry& entry, const K& wanted) { return less(entry.first, wanted); });
    }

    Entries entries;
    [[no_unique_address]] Less less;
};

} // namespace Veyra
