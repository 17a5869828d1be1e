// The sorted vector an object's name index and id tables are held in: it must keep its order and
// answer as the ordered map it stands in for, whatever order the entries come in.
#include "objects/nameentry.h"
#include "objects/sortedtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Veyra::NameIndexOrder;
using Veyra::SortedTable;

// Steps through both containers together, so a key out of order fails just as a wrong value does.
template <class Table, class Map>
void expectSame(const Table& table, const Map& map)
{
    // The map's iterator moves on without being compared with its end, so unequal sizes have to
    // stop the comparison here. The assertion leaves this helper only; the calling test goes on.
    ASSERT_EQ(table.size(), map.size());
    auto it = map.begin();
    for (const auto& [key, value] : table) {
        EXPECT_EQ(key, it->first);
        EXPECT_EQ(value, it->second);
        ++it;
    }
}

struct OrderCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* label;
    std::vector<int> keys;
};

class SortedTableOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SortedTableOrder, AnswersAsAnOrderedMap)
{
    SortedTable<int, int> table;
    std::map<int, int> map;
    for (int key : GetParam().keys) {
        // Adding instead of assigning shows that a new entry starts at zero and a repeated key
        // finds its old one: three 4s give 41, 82, then 123.
        table[key] += key * 10 + 1;
        map[key] += key * 10 + 1;
        expectSame(table, map);
    }
    // The keys used lie between 0 and 29, so the probes also fall before the first entry and after
    // the last.
    for (int key = -2; key < 40; ++key) {
        SCOPED_TRACE(key);
        EXPECT_EQ(table.count(key), map.count(key));
        const auto found = table.find(key);
        ASSERT_EQ(found != table.end(), map.count(key) == 1);
        if (found != table.end()) {
            // map[key] would insert a missing key, but this branch is reached only when the map
            // has it.
            EXPECT_EQ(found->second, map[key]);
        }
    }
    // Every second key taken out by key, then the odd values by predicate.
    for (int key = 0; key < 40; key += 2) {
        EXPECT_EQ(table.eraseKey(key), map.erase(key) == 1);
    }
    expectSame(table, map);
    // A key given once has an odd value, so most cases end up empty here. In "repeated" the two 9s
    // sum to 182, and that entry must stay.
    table.eraseIf([](const auto& entry) { return entry.second % 2 != 0; });
    std::erase_if(map, [](const auto& entry) { return entry.second % 2 != 0; });
    expectSame(table, map);
    table.shrink();
    expectSame(table, map);
}

std::vector<int> shuffled()
{
    std::vector<int> keys;
    for (int i = 0; i < 30; ++i)
        keys.push_back(i);
    // The fixed seed repeats the order from run to run with one standard library. Another library
    // may shuffle differently, which does no harm as the map supplies the expected answers.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(139));
    return keys;
}

INSTANTIATE_TEST_SUITE_P(Keys, SortedTableOrder,
                         ::testing::Values(OrderCase{"ascending", {1, 2, 3, 5, 8, 13, 21}},
                                           OrderCase{"descending", {21, 13, 8, 5, 3, 2, 1}},
                                           OrderCase{"repeated", {4, 4, 2, 4, 2, 9, 9, 0}},
                                           OrderCase{"shuffled", shuffled()}, OrderCase{"empty", {}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SortedTable, KeepsANameIndexInItsOrderAndEntriesWhereTheyWere)
{
    SortedTable<std::string, std::unique_ptr<int>, NameIndexOrder> names;
    for (const char* name : {"Mute", "Q", "Frequency", "Band 10 Gain", "Band 2 Gain", "AA", "Z"})
        names[name] = std::make_unique<int>(static_cast<int>(std::string(name).size()));
    std::vector<std::string> order;
    for (const auto& [name, value] : names)
        order.push_back(name);
    // Shorter names come first and equal lengths go by character, so "Band 2 Gain" with 11
    // characters precedes "Band 10 Gain" with 12.
    EXPECT_EQ(order, (std::vector<std::string>{"Q", "Z", "AA", "Mute", "Frequency", "Band 2 Gain", "Band 10 Gain"}));

    // The values are held by pointer: growing and inserting before them leaves them in place.
    const int* frequency = names.find(std::string("Frequency"))->second.get();
    // These names have two or three characters, so each one sorts before "Frequency" and shifts
    // its entry along.
    for (int i = 0; i < 100; ++i)
        names["A" + std::to_string(i)] = std::make_unique<int>(i);
    EXPECT_EQ(names.find(std::string("Frequency"))->second.get(), frequency);
    EXPECT_EQ(*frequency, 9);
    EXPECT_EQ(names.count(std::string("A57")), 1u);
    EXPECT_EQ(names.count(std::string("A100")), 0u);
    EXPECT_FALSE(names.eraseKey(std::string("Nope")));
    EXPECT_TRUE(names.eraseKey(std::string("Q")));
    EXPECT_EQ(names.begin()->first, "Z");
}

} // namespace
