// The read-only views over the band stores: all bands of a type merged by VB# (allocated before
// available on a tie), allocated bands of every type in PEQ, HPF, LPF order, and read-write bands
// without the read-only copies. The stores are left as they were.
#include "eqbandviews.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

VirtualBand Band(const QString& group, const QString& type, int32_t vb, bool allocated, bool readOnly = false)
{
    VirtualBand band;
    band.groupId = group;
    band.bandType = type;
    band.vbNumber = vb;
    band.assignments = {{"S1", vb}};
    band.isAllocated = allocated;
    band.isReadOnly = readOnly;
    return band;
}

// "<type><VB#><a|f><r|w>" for each band: allocated or free, read-only or writable.
std::vector<std::string> Describe(const std::vector<VirtualBand>& bands)
{
    std::vector<std::string> text;
    for (const VirtualBand& band : bands)
        text.push_back(band.bandType.toStdString() + std::to_string(band.vbNumber) + (band.isAllocated ? "a" : "f") +
                       (band.isReadOnly ? "r" : "w"));
    return text;
}

class EQBandViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        allocated.AddBand(Band("P", "PEQ", 4, true), false);
        allocated.AddBand(Band("P", "PEQ", 1, true, true), false);
        allocated.AddBand(Band("P", "LPF", 1, true), false);
        allocated.AddBand(Band("P", "HPF", 1, true, true), false);
        allocated.AddBand(Band("Q", "PEQ", 2, true), false);
        available.AddBand(Band("P", "PEQ", 2, false));
        available.AddBand(Band("P", "PEQ", 6, false));
        available.AddBand(Band("Q", "PEQ", 1, false));
    }
    AllocatedVirtualBandStore allocated;
    AvailableVirtualBandStore available;
};

TEST_F(EQBandViewsTest, AllBandsMergeBothStoresByNumber)
{
    using Expected = std::vector<std::string>;
    EXPECT_EQ(Describe(EQBandViews::AllBands(allocated, available, "P", "PEQ")),
              (Expected{"PEQ1ar", "PEQ2fw", "PEQ4aw", "PEQ6fw"}));
    EXPECT_EQ(Describe(EQBandViews::AllBands(allocated, available, "Q", "PEQ")), (Expected{"PEQ1fw", "PEQ2aw"}));
    EXPECT_TRUE(EQBandViews::AllBands(allocated, available, "none", "PEQ").empty());
    // A number both stores hold: the allocated band comes first.
    available.AddBand(Band("P", "LPF", 1, false));
    EXPECT_EQ(Describe(EQBandViews::AllBands(allocated, available, "P", "LPF")), (Expected{"LPF1aw", "LPF1fw"}));
}

TEST_F(EQBandViewsTest, AllocatedBandsOfEveryTypeInTypeOrder)
{
    using Expected = std::vector<std::string>;
    EXPECT_EQ(Describe(EQBandViews::AllocatedAllTypes(allocated, "P")),
              (Expected{"PEQ1ar", "PEQ4aw", "HPF1ar", "LPF1aw"}));
    EXPECT_EQ(Describe(EQBandViews::AllocatedAllTypes(allocated, "Q")), (Expected{"PEQ2aw"}));
    EXPECT_TRUE(EQBandViews::AllocatedAllTypes(allocated, "none").empty());
}

TEST_F(EQBandViewsTest, ReadWriteBandsLeaveTheCopiesOut)
{
    using Expected = std::vector<std::string>;
    EXPECT_EQ(Describe(EQBandViews::AllocatedReadWrite(allocated, "P", "PEQ")), (Expected{"PEQ4aw"}));
    EXPECT_TRUE(EQBandViews::AllocatedReadWrite(allocated, "P", "HPF").empty());
    EXPECT_EQ(Describe(EQBandViews::AllocatedReadWrite(allocated, "P", "LPF")), (Expected{"LPF1aw"}));
    // The copies are still in the store.
    EXPECT_EQ(allocated.GetBandCount("P", "PEQ"), 2);
}

} // namespace
