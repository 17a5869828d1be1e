// The pool's records by place: whatever order a reader asks in (the order they were kept, another,
// one asked twice, one never kept), each look-up finds what a plain map of places finds, and a
// kept value stays where it was while more are kept.

#include "objects/recordsequence.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace {

using Veyra::RecordSequence;

struct OrderCase {
    const char* name;
    // Positions in a stream of 16 bytes: kept in this order, each with its position as value.
    std::vector<std::size_t> kept;
    // Then looked up in this order.
    std::vector<std::size_t> asked;
};

TEST(RecordSequenceTest, EachLookUpFindsWhatAMapOfPlacesFinds)
{
    const OrderCase cases[] = {
        {"in the order kept", {0, 3, 5, 9}, {0, 3, 5, 9}},
        {"in the order kept, twice over", {0, 3, 5, 9}, {0, 3, 5, 9, 0, 3, 5, 9}},
        {"each asked twice", {0, 3, 5, 9}, {0, 0, 3, 3, 5, 5, 9, 9}},
        {"backwards", {0, 3, 5, 9}, {9, 5, 3, 0}},
        {"skipping ahead and back", {0, 3, 5, 9, 12}, {0, 5, 9, 3, 5, 12, 0}},
        {"places never kept, before, between and after", {2, 6, 10}, {0, 2, 4, 6, 8, 10, 15, 2}},
        {"kept out of place order", {9, 1, 7, 3}, {9, 1, 7, 3, 1, 3}},
        {"nothing kept", {}, {0, 1, 15}},
    };
    unsigned char stream[16] = {};
    for (const OrderCase& sample : cases) {
        SCOPED_TRACE(sample.name);
        RecordSequence<std::string> sequence;
        std::map<const unsigned char*, std::string> plain;
        for (std::size_t position : sample.kept) {
            sequence.keep(stream + position) = std::to_string(position);
            plain[stream + position] = std::to_string(position);
        }
        EXPECT_EQ(sequence.size(), plain.size());
        for (std::size_t position : sample.asked) {
            SCOPED_TRACE(position);
            const std::string* found = sequence.find(stream + position);
            const auto expected = plain.find(stream + position);
            if (expected == plain.end()) {
                EXPECT_EQ(found, nullptr);
            } else {
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(*found, expected->second);
            }
        }
    }
}

TEST(RecordSequenceTest, KeepingAgainReplacesInPlaceAndLaterFindsStillFollowTheOrder)
{
    unsigned char stream[8] = {};
    RecordSequence<int> sequence;
    for (int i = 0; i < 8; ++i)
        sequence.keep(stream + i) = i;
    // A reader half-way through finds one out of date and keeps it again.
    EXPECT_EQ(*sequence.find(stream + 0), 0);
    EXPECT_EQ(*sequence.find(stream + 1), 1);
    int& again = sequence.keep(stream + 2);
    EXPECT_EQ(again, 2);
    again = 20;
    EXPECT_EQ(sequence.size(), 8u);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(*sequence.find(stream + i), i);
    // The next reader from the start sees the one replaced.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(*sequence.find(stream + i), i == 2 ? 20 : i);
}

TEST(RecordSequenceTest, AKeptValueStaysWhereItWasWhileMoreAreKept)
{
    std::vector<unsigned char> stream(5000);
    RecordSequence<std::size_t> sequence;
    std::vector<std::size_t*> places;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        std::size_t& kept = sequence.keep(stream.data() + i);
        kept = i;
        places.push_back(&kept);
    }
    for (std::size_t i = 0; i < stream.size(); ++i) {
        EXPECT_EQ(sequence.find(stream.data() + i), places[i]);
        EXPECT_EQ(*places[i], i);
    }
}

} // namespace
