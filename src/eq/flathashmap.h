#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// A hash map held in one array (open addressing, linear probing, erase by backward shift): the
// band stores' per-circuit look-ups hold hundreds of entries per band, and a node per entry made a
// user group's bands cost one allocation per member and band to build and as many scattered frees
// to drop. Entries move when the map grows or an entry is erased, so a pointer handed out is valid
// until the map next changes. No iteration: its users only look up, add and erase.
template <typename Key, typename Value, typename Hash, typename Equal = std::equal_to<Key>>
class FlatHashMap {
public:
    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }

    void clear()
    {
        table.clear();
        count = 0;
    }

    // Room for `wanted` entries without growing.
    void reserve(std::size_t wanted)
    {
        std::size_t capacity = MinimumCapacity;
        while (capacity * MaxLoadNumerator < wanted * MaxLoadDenominator)
            capacity *= 2;
        if (capacity > table.size())
            Rehash(capacity);
    }

    Value* find(const Key& key) { return const_cast<Value*>(FindHashed(key, Hash{}(key))); }
    const Value* find(const Key& key) const { return FindHashed(key, Hash{}(key)); }

    bool contains(const Key& key) const { return find(key) != nullptr; }

    // The entry of the key, made with `value` when there was none; true when made.
    std::pair<Value*, bool> try_emplace(const Key& key, const Value& value)
    {
        const std::size_t hash = Hash{}(key);
        if (const Value* found = FindHashed(key, hash))
            return {const_cast<Value*>(found), false};
        return {Place(key, hash, value), true};
    }

    void insert_or_assign(const Key& key, const Value& value)
    {
        const auto [entry, made] = try_emplace(key, value);
        if (!made)
            *entry = value;
    }

    bool erase(const Key& key)
    {
        if (count == 0)
            return false;
        const std::size_t hash = Hash{}(key);
        std::size_t hole = Home(hash);
        for (;; hole = Next(hole)) {
            const Slot& slot = table[hole];
            if (!slot.full)
                return false;
            if (slot.hash == hash && Equal{}(slot.key, key))
                break;
        }
        // Every entry after the hole that its probe would not find past the hole moves back into it.
        for (std::size_t at = Next(hole);; at = Next(at)) {
            Slot& slot = table[at];
            if (!slot.full)
                break;
            const std::size_t home = Home(slot.hash);
            const bool reachable = hole <= at ? (home <= hole || home > at) : (home <= hole && home > at);
            if (reachable) {
                table[hole] = std::move(slot);
                hole = at;
            }
        }
        table[hole] = Slot{};
        --count;
        return true;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        Key key{};
        Value value{};
        bool full = false;
    };
    static constexpr std::size_t MinimumCapacity = 8;
    // Grows past three quarters full.
    static constexpr std::size_t MaxLoadNumerator = 3, MaxLoadDenominator = 4;

    std::size_t Home(std::size_t hash) const
    {
        // Spread first: the slot is taken from the low bits.
        return static_cast<std::size_t>((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ULL) >> 32) &
               (table.size() - 1);
    }
    std::size_t Next(std::size_t at) const { return (at + 1) & (table.size() - 1); }

    const Value* FindHashed(const Key& key, std::size_t hash) const
    {
        if (count == 0)
            return nullptr;
        for (std::size_t at = Home(hash);; at = Next(at)) {
            const Slot& slot = table[at];
            if (!slot.full)
                return nullptr;
            if (slot.hash == hash && Equal{}(slot.key, key))
                return &slot.value;
        }
    }

    Value* Place(const Key& key, std::size_t hash, const Value& value)
    {
        if ((count + 1) * MaxLoadDenominator > table.size() * MaxLoadNumerator)
            Rehash(table.empty() ? MinimumCapacity : table.size() * 2);
        std::size_t at = Home(hash);
        while (table[at].full)
            at = Next(at);
        table[at] = Slot{hash, key, value, true};
        ++count;
        return &table[at].value;
    }

    void Rehash(std::size_t capacity)
    {
        std::vector<Slot> old = std::exchange(table, std::vector<Slot>(capacity));
        for (Slot& slot : old) {
            if (!slot.full)
                continue;
            std::size_t at = Home(slot.hash);
            while (table[at].full)
                at = Next(at);
            table[at] = std::move(slot);
        }
    }

    std::vector<Slot> table; // a power of two long, or empty
    std::size_t count = 0;
};
