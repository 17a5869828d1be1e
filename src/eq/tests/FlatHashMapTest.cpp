// The band stores' one-array hash map: after any seeded run of additions, replacements and
// erasures it holds exactly what a node-based map given the same calls holds, also when most
// keys share a slot, probes wrap past the end of the array and erasures shift entries back.
#include "flathashmap.h"

#include <QHashFunctions>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

namespace {

// Few distinct hashes, so that probes run long and cross the array's end.
struct CrowdedHash {
    std::size_t operator()(int key) const { return static_cast<std::size_t>(key % 5); }
};

struct TextHash {
    std::size_t operator()(const QString& key) const { return qHash(key); }
};

template <typename Map, typename Key>
void ExpectSame(const Map& flat, const std::unordered_map<Key, int>& reference, const std::vector<Key>& universe)
{
    ASSERT_EQ(flat.size(), reference.size());
    EXPECT_EQ(flat.empty(), reference.empty());
    for (const Key& key : universe) {
        const auto expected = reference.find(key);
        const int* found = flat.find(key);
        ASSERT_EQ(found != nullptr, expected != reference.end());
        if (found) {
            EXPECT_EQ(*found, expected->second);
        }
        EXPECT_EQ(flat.contains(key), found != nullptr);
    }
}

template <typename Key, typename Hash>
void RunSeeded(const std::vector<Key>& universe, unsigned seed)
{
    FlatHashMap<Key, int, Hash> flat;
    std::unordered_map<Key, int> reference;
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, universe.size() - 1);
    std::uniform_int_distribution<int> action(0, 9);
    for (int step = 0; step < 4000; ++step) {
        const Key& key = universe[pick(random)];
        const int value = step;
        switch (action(random)) {
        case 0:
        case 1:
        case 2: {
            const auto [entry, made] = flat.try_emplace(key, value);
            const auto [expected, fresh] = reference.try_emplace(key, value);
            ASSERT_EQ(made, fresh);
            ASSERT_EQ(*entry, expected->second);
            break;
        }
        case 3:
            flat.insert_or_assign(key, value);
            reference.insert_or_assign(key, value);
            break;
        case 4:
            if (step % 997 == 0) {
                flat.clear();
                reference.clear();
            } else {
                flat.reserve(reference.size() + 40);
            }
            break;
        default:
            ASSERT_EQ(flat.erase(key), reference.erase(key) == 1);
            break;
        }
        if (step % 50 == 0)
            ExpectSame(flat, reference, universe);
    }
    ExpectSame(flat, reference, universe);
    // Emptied one by one, nothing stays behind.
    for (const Key& key : universe)
        ASSERT_EQ(flat.erase(key), reference.erase(key) == 1);
    ExpectSame(flat, reference, universe);
}

TEST(FlatHashMapTest, SeededRunsMatchANodeMap)
{
    std::vector<int> numbers;
    for (int i = 0; i < 120; ++i)
        numbers.push_back(i * 7);
    std::vector<QString> circuits;
    for (int i = 0; i < 300; ++i)
        circuits.push_back(QStringLiteral("{6f1c2a4e-0000-4000-8000-%1}").arg(i, 12, 10, QLatin1Char('0')));
    for (const unsigned seed : {1u, 2u, 3u, 17u, 2026u}) {
        SCOPED_TRACE(seed);
        RunSeeded<int, CrowdedHash>(numbers, seed);
        RunSeeded<QString, TextHash>(circuits, seed);
    }
}

TEST(FlatHashMapTest, AnEntryFoundStaysWhereItWasUntilTheMapChanges)
{
    FlatHashMap<int, int, CrowdedHash> flat;
    EXPECT_EQ(flat.find(3), nullptr);
    EXPECT_FALSE(flat.erase(3));
    for (int key = 0; key < 6; ++key)
        flat.try_emplace(key, key * 10);
    const auto [entry, made] = flat.try_emplace(4, 99);
    EXPECT_FALSE(made);
    EXPECT_EQ(*entry, 40);
    EXPECT_EQ(entry, flat.find(4));
    *entry = 41;
    EXPECT_EQ(*flat.find(4), 41);
    // Keys 0 and 5 share a slot: erasing 0 moves 5 back, and it is still found.
    EXPECT_TRUE(flat.erase(0));
    ASSERT_NE(flat.find(5), nullptr);
    EXPECT_EQ(*flat.find(5), 50);
    EXPECT_EQ(flat.size(), 5u);
}

} // namespace
