// The group-level cache of the EQ bands: cached levels win, the venue's id is the venue even
// uncached, anything else uncached is Unknown with a warning (Find stays quiet), and erasing or
// clearing forgets.
#include "eqgrouplevels.h"

#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

#include <optional>

using VenueTest::LogDelta;

namespace {

const char* const Missing = "EQBandAllocationService: Group level not found in cache for";

TEST(EQGroupLevels, LevelsComeFromTheCacheAndTheVenueIsKnownUncached)
{
    HLoggerOutput::Get(); // the log capture, before the first count
    struct Case {
        const char* id;
        std::optional<GroupLevel> cached;
        GroupLevel expected;
        int warnings;
    };
    const Case cases[] = {
        {"P", GroupLevel::Position, GroupLevel::Position, 0},
        {"P_MAINS", GroupLevel::Section, GroupLevel::Section, 0},
        {"VENUE_GUID", std::nullopt, GroupLevel::Venue, 0},
        // A cached level is taken even for the venue's id.
        {"VENUE_GUID", GroupLevel::UserGroup, GroupLevel::UserGroup, 0},
        {"U", std::nullopt, GroupLevel::Unknown, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EQGroupLevels levels;
        if (c.cached)
            levels.Set(c.id, *c.cached);
        LogDelta warned(Missing, 'W');
        EXPECT_EQ(levels.Get(c.id), c.expected);
        EXPECT_EQ(warned.Count(), c.warnings);
        EXPECT_EQ(levels.Has(c.id), c.cached.has_value());
        EXPECT_EQ(levels.Find(c.id), c.cached);
    }
}

TEST(EQGroupLevels, FindIsQuietAndSetReplaces)
{
    HLoggerOutput::Get();
    EQGroupLevels levels;
    LogDelta warned(Missing, 'W');
    EXPECT_EQ(levels.Find("G"), std::nullopt);
    EXPECT_EQ(levels.Find("VENUE_GUID"), std::nullopt);
    EXPECT_EQ(warned.Count(), 0);
    levels.Set("G", GroupLevel::SystemGroup);
    levels.Set("G", GroupLevel::Position);
    EXPECT_EQ(levels.Get("G"), GroupLevel::Position);
}

TEST(EQGroupLevels, EraseAndClearForget)
{
    EQGroupLevels levels;
    levels.Set("A", GroupLevel::Position);
    levels.Set("B", GroupLevel::Section);
    levels.Set("VENUE_GUID", GroupLevel::Venue);
    levels.Erase("A");
    levels.Erase("nothing"); // no entry, no harm
    EXPECT_FALSE(levels.Has("A"));
    EXPECT_TRUE(levels.Has("B"));
    levels.Clear();
    EXPECT_FALSE(levels.Has("B"));
    EXPECT_FALSE(levels.Has("VENUE_GUID"));
    EXPECT_EQ(levels.Get("VENUE_GUID"), GroupLevel::Venue);
}

} // namespace
