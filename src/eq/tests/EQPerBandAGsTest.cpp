// Per-band action groups on the real executor: a band's table of action groups exists by name
// from its creation and is made, bound to the band's recorded circuits, at its first use; circuits
// coming and going reach the made ones at once and the others at their use; a rescan drops the
// bands its states no longer hold; and the executor forgets the groups never made with their owner.
#include "eqperbandags.h"
#include "eqtestservices.h"

#include "eqbandparametertables.h"
#include "eqbindingsupport.h"

#include "eqpartsfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace EQTest;

namespace {

const QString Gain = "AG/P/PEQ/Band 3/Gain_Number";
const QString Q = "AG/P/PEQ/Band 3/Q_Number";

VirtualBand Band3()
{
    VirtualBand band;
    band.groupId = "P";
    band.bandType = "PEQ";
    band.vbNumber = 3;
    band.assignments = {{"S1", 3}, {"S2", 3}, {"S3", 4}};
    return band;
}

std::size_t PEQRows()
{
    std::size_t rows = 0;
    for (const BandActionGroupDefinition& row : BandActionGroupDefinitions)
        rows += QLatin1String(row.bandType) == QLatin1String("PEQ") ? 1 : 0;
    return rows;
}

class EQPerBandAGsTest : public EQPartsFixture {
protected:
    void SetUp() override
    {
        EQPartsFixture::SetUp();
        ThreeCircuits();
        perBand = std::make_unique<EQPerBandAGs>(ags(), support);
        perBand->CreatePerBandAGs(Band3());
    }
    void TearDown() override
    {
        perBand.reset();
        EQPartsFixture::TearDown();
    }
    static void Use(const QString& agPath)
    {
        QString value;
        ags().GetActionGroupValue(Key(agPath), value);
    }

    EQBindingSupport support{EQTest::ProcessServices()};
    std::unique_ptr<EQPerBandAGs> perBand;
};

TEST_F(EQPerBandAGsTest, ABandsGroupsAreMadeAtTheirFirstUseBoundToItsRecordedCircuits)
{
    ASSERT_GT(PEQRows(), 1u);
    EXPECT_EQ(perBand->PerBandAGCount(), PEQRows());
    EXPECT_EQ(perBand->PerBandAGsByScope().at("P").at(EQBandKey{"PEQ", 3}).size(), PEQRows());
    EXPECT_EQ(*perBand->BandCircuits("P", EQBandKey{"PEQ", 3}),
              (std::map<QString, int32_t>{{"S1", 3}, {"S2", 3}, {"S3", 4}}));
    // There by name, counted, not made.
    EXPECT_TRUE(perBand->ProvidesActionGroup(Key(Gain)));
    EXPECT_FALSE(perBand->ProvidesActionGroup(Key("AG/P/PEQ/Band 9/Gain_Number")));
    EXPECT_FALSE(perBand->ProvidesActionGroup(Gain)); // the executor's name, not the path
    EXPECT_EQ(perBand->DeferredBindingCount(Key(Gain)), 3);
    EXPECT_TRUE(ags().IsDeferred(Key(Gain)));
    EXPECT_FALSE(perBand->IsBound(Gain));

    Use(Gain);
    EXPECT_TRUE(perBand->IsBound(Gain));
    EXPECT_FALSE(perBand->IsBound(Q));
    EXPECT_EQ(Count(Gain), 3);
    EXPECT_TRUE(Binds(Gain, "S1", PBPath("PEQ", 3, "Gain")));
    EXPECT_TRUE(Binds(Gain, "S3", PBPath("PEQ", 4, "Gain")));
    // Made once: a second use changes nothing.
    Use(Gain);
    EXPECT_EQ(Count(Gain), 3);
}

TEST_F(EQPerBandAGsTest, CircuitsReachTheMadeGroupsAtOnceAndTheOthersAtTheirUse)
{
    Use(Gain);
    const VirtualBand band = Band3();
    perBand->RemoveCircuitFromPerBandAGs("P", band, "S2", 3);
    EXPECT_EQ(Count(Gain), 2);
    EXPECT_FALSE(Binds(Gain, "S2", PBPath("PEQ", 3, "Gain")));
    EXPECT_EQ(perBand->BandCircuits("P", EQBandKey{"PEQ", 3})->count("S2"), 0u);
    EXPECT_EQ(perBand->DeferredBindingCount(Key(Q)), 2);

    perBand->AddCircuitToPerBandAGs("P", band, {"S2", 5});
    EXPECT_TRUE(Binds(Gain, "S2", PBPath("PEQ", 5, "Gain")));
    EXPECT_EQ(Count(Gain), 3);
    Use(Q);
    EXPECT_TRUE(Binds(Q, "S2", PBPath("PEQ", 5, "Q")));
    EXPECT_EQ(Count(Q), 3);

    // A speaker the venue does not know is left for the scope's next rescan.
    perBand->AddCircuitToPerBandAGs("P", band, {"S9", 6});
    EXPECT_EQ(support.TakeScopesToRescan(), std::set<QString>{"P"});
    EXPECT_EQ(Count(Gain), 3);
}

TEST_F(EQPerBandAGsTest, ARescanDropsBandsItsStatesNoLongerHold)
{
    Use(Gain);
    // Another band of the same type, and one of an unknown type (refused).
    VirtualBand band5 = Band3();
    band5.vbNumber = 5;
    perBand->CreatePerBandAGs(band5);
    VirtualBand odd = Band3();
    odd.bandType = "XYZ";
    perBand->CreatePerBandAGs(odd);
    ASSERT_EQ(perBand->PerBandAGsByScope().at("P").size(), 2u);

    // The scope's PEQ states hold band 5 alone: band 3's groups go, the made one with them.
    EQBandTypeState peq;
    peq.bandType = "PEQ";
    peq.bands[5] = band5;
    perBand->ScanPerBandAGs("P", {peq});
    EXPECT_EQ(perBand->PerBandAGsByScope().at("P").size(), 1u);
    EXPECT_EQ(perBand->PerBandAGsByScope().at("P").count(EQBandKey{"PEQ", 5}), 1u);
    EXPECT_FALSE(ags().HasActionGroup(Key(Gain)));
    EXPECT_EQ(perBand->BandCircuits("P", EQBandKey{"PEQ", 3}), nullptr);

    perBand->DestroyPerBandAGsOfScope("P");
    EXPECT_TRUE(perBand->PerBandAGsByScope().empty());
    EXPECT_EQ(perBand->PerBandAGCount(), 0u);
}

// A name already taken, by a group made outside or by another owner of deferred groups, stays out
// of a band's table, whether a rescan makes the band or it is made by hand; the band's own names,
// made again, are not taken twice.
TEST_F(EQPerBandAGsTest, NamesTakenByOthersStayOutOfABandsTable)
{
    struct OtherOwner : IDeferredActionGroups {
        QString name;
        bool ProvidesActionGroup(const QString& asked) const override { return asked == name; }
        void MakeDeferredActionGroup(const QString&) override {}
        int DeferredBindingCount(const QString&) const override { return 0; }
    };
    const auto pathsOf = [&](int vb) {
        const std::vector<QString>& paths = perBand->PerBandAGsByScope().at("P").at(EQBandKey{"PEQ", vb});
        return std::set<QString>(paths.begin(), paths.end());
    };
    struct Case {
        const char* name;
        bool byRescan;
    };
    for (const Case& c : {Case{"made by a rescan", true}, Case{"made by hand", false}}) {
        SCOPED_TRACE(c.name);
        const int vb = c.byRescan ? 5 : 6;
        const QString stem = "AG/P/PEQ/Band " + QString::number(vb) + "/";
        OtherOwner other;
        other.name = Key(stem + "Gain_Number");
        ags().AddDeferredGroups(&other);
        ASSERT_TRUE(MakeOutside(stem + "Q_Number"));
        VirtualBand band = Band3();
        band.vbNumber = vb;
        if (c.byRescan) {
            EQBandTypeState peq;
            peq.bandType = "PEQ";
            peq.bands[3] = Band3();
            peq.bands[vb] = band;
            perBand->ScanPerBandAGs("P", {peq});
        } else {
            perBand->CreatePerBandAGs(band);
        }
        const std::set<QString> paths = pathsOf(vb);
        EXPECT_EQ(paths.size(), PEQRows() - 2);
        EXPECT_FALSE(paths.contains(stem + "Gain_Number"));
        EXPECT_FALSE(paths.contains(stem + "Q_Number"));
        EXPECT_FALSE(perBand->ProvidesActionGroup(other.name));
        EXPECT_TRUE(perBand->ProvidesActionGroup(Key(stem + "Frequency_Number")));
        // Made again by hand, the band keeps its table: its own names are not taken twice.
        const std::size_t count = perBand->PerBandAGCount();
        perBand->CreatePerBandAGs(band);
        EXPECT_EQ(pathsOf(vb), paths);
        EXPECT_EQ(perBand->PerBandAGCount(), count);
        ags().RemoveDeferredGroups(&other);
        ags().RemoveActionGroup(Key(stem + "Q_Number"));
    }
    EXPECT_EQ(pathsOf(3).size(), PEQRows());
}

// A band a rescan makes records its circuits from the assignments it was made from, a circuit's
// first entry counting, whatever comes first: a use, a change by hand or another rescan.
TEST_F(EQPerBandAGsTest, ABandARescanMakesRecordsItsCircuitsAsTheRescanFoundThem)
{
    const QString gain = "AG/P/PEQ/Band 4/Gain_Number";
    const std::vector<PBAssignment> made{{"S1", 4}, {"S2", 4}, {"S3", 5}};
    struct Case {
        const char* name;
        std::vector<PBAssignment> scanned;                           // what the first rescan finds
        std::function<void(EQPerBandAGs&, const VirtualBand&)> then; // before anything reads it
        std::map<QString, int32_t> expected;
    };
    const auto nothing = [](EQPerBandAGs&, const VirtualBand&) {};
    // The scope's PEQ states: band 3 as made, and band 4 as given.
    const auto rescan = [&](EQPerBandAGs& agent, const VirtualBand& band4) {
        EQBandTypeState peq;
        peq.bandType = "PEQ";
        peq.bands[3] = Band3();
        peq.bands[4] = band4;
        agent.ScanPerBandAGs("P", {peq});
    };
    const std::vector<Case> cases{
        {"as found", made, nothing, {{"S1", 4}, {"S2", 4}, {"S3", 5}}},
        {"a circuit twice", {{"S1", 4}, {"S2", 4}, {"S1", 6}}, nothing, {{"S1", 4}, {"S2", 4}}},
        {"one removed",
         made,
         [](EQPerBandAGs& agent, const VirtualBand& band) { agent.RemoveCircuitFromPerBandAGs("P", band, "S2", 4); },
         {{"S1", 4}, {"S3", 5}}},
        {"one moved by hand",
         made,
         [](EQPerBandAGs& agent, const VirtualBand& band) {
             agent.AddCircuitToPerBandAGs("P", band, {"S2", 7});
         },
         {{"S1", 4}, {"S2", 7}, {"S3", 5}}},
        {"rescanned the same",
         made,
         [&](EQPerBandAGs& agent, const VirtualBand& band) { rescan(agent, band); },
         {{"S1", 4}, {"S2", 4}, {"S3", 5}}},
        {"rescanned moved",
         made,
         [&](EQPerBandAGs& agent, const VirtualBand& band) {
             VirtualBand moved = band;
             moved.assignments = {{"S1", 4}, {"S3", 6}};
             rescan(agent, moved);
         },
         {{"S1", 4}, {"S3", 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualBand band = Band3();
        band.vbNumber = 4;
        band.assignments = c.scanned;
        rescan(*perBand, band);
        ASSERT_EQ(perBand->PerBandAGsByScope().at("P").at(EQBandKey{"PEQ", 4}).size(), PEQRows());
        c.then(*perBand, band);
        EXPECT_EQ(perBand->DeferredBindingCount(Key(gain)), static_cast<int>(c.expected.size()));
        const std::map<QString, int32_t>* recorded = perBand->BandCircuits("P", EQBandKey{"PEQ", 4});
        ASSERT_NE(recorded, nullptr);
        EXPECT_EQ(*recorded, c.expected);
        // Made at its use, bound to those circuits on those physical bands.
        Use(gain);
        EXPECT_EQ(Count(gain), static_cast<int>(c.expected.size()));
        for (const auto& [circuit, pb] : c.expected)
            EXPECT_TRUE(Binds(gain, circuit, PBPath("PEQ", pb, "Gain"))) << circuit.toStdString();
        perBand->DestroyPerBandAGs(band);
        EXPECT_EQ(perBand->BandCircuits("P", EQBandKey{"PEQ", 4}), nullptr);
        EXPECT_FALSE(ags().HasActionGroup(Key(gain)));
    }
}

// A band that gained entries at its end since its last rescan: its record and its made group gain
// the new circuits only, a circuit's first entry still counting; a band changed elsewhere as well
// is compared whole.
TEST_F(EQPerBandAGsTest, ABandGrownAtItsEndGainsItsNewCircuitsAlone)
{
    const QString gain = "AG/P/PEQ/Band 4/Gain_Number";
    struct Case {
        const char* name;
        std::vector<PBAssignment> first; // what the first rescan finds
        std::vector<PBAssignment> then;  // what the second finds
        std::map<QString, int32_t> expected;
    };
    const std::vector<Case> cases{
        {"a circuit added",
         {{"S1", 4}, {"S2", 4}},
         {{"S1", 4}, {"S2", 4}, {"S3", 5}},
         {{"S1", 4}, {"S2", 4}, {"S3", 5}}},
        {"two added", {{"S1", 4}}, {{"S1", 4}, {"S2", 6}, {"S3", 5}}, {{"S1", 4}, {"S2", 6}, {"S3", 5}}},
        {"from none", {}, {{"S2", 6}}, {{"S2", 6}}},
        {"an entry of a circuit it holds",
         {{"S1", 4}, {"S2", 4}},
         {{"S1", 4}, {"S2", 4}, {"S2", 7}},
         {{"S1", 4}, {"S2", 4}}},
        {"a new circuit twice", {{"S1", 4}}, {{"S1", 4}, {"S3", 5}, {"S3", 6}}, {{"S1", 4}, {"S3", 5}}},
        {"added and moved before",
         {{"S1", 4}, {"S2", 4}},
         {{"S1", 6}, {"S2", 4}, {"S3", 5}},
         {{"S1", 6}, {"S2", 4}, {"S3", 5}}},
        {"added at the start", {{"S2", 4}}, {{"S1", 4}, {"S2", 4}}, {{"S1", 4}, {"S2", 4}}},
        {"one gone, one added", {{"S1", 4}, {"S2", 4}}, {{"S1", 4}, {"S3", 5}}, {{"S1", 4}, {"S3", 5}}},
    };
    const auto rescan = [](EQPerBandAGs& agent, const VirtualBand& band4) {
        EQBandTypeState peq;
        peq.bandType = "PEQ";
        peq.bands[3] = Band3();
        peq.bands[4] = band4;
        agent.ScanPerBandAGs("P", {peq});
    };
    for (const bool made : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (made ? ", its group made" : ", its group not made"));
            VirtualBand band = Band3();
            band.vbNumber = 4;
            band.assignments = c.first;
            rescan(*perBand, band);
            if (made)
                Use(gain);
            band.assignments = c.then;
            rescan(*perBand, band);
            const std::map<QString, int32_t>* recorded = perBand->BandCircuits("P", EQBandKey{"PEQ", 4});
            ASSERT_NE(recorded, nullptr);
            EXPECT_EQ(*recorded, c.expected);
            EXPECT_EQ(perBand->DeferredBindingCount(Key(gain)), static_cast<int>(c.expected.size()));
            Use(gain);
            EXPECT_EQ(Count(gain), static_cast<int>(c.expected.size()));
            for (const auto& [circuit, pb] : c.expected)
                EXPECT_TRUE(Binds(gain, circuit, PBPath("PEQ", pb, "Gain"))) << circuit.toStdString();
            // The next rescan of the same finds nothing to do.
            rescan(*perBand, band);
            EXPECT_EQ(*perBand->BandCircuits("P", EQBandKey{"PEQ", 4}), c.expected);
            EXPECT_EQ(Count(gain), static_cast<int>(c.expected.size()));
            perBand->DestroyPerBandAGs(band);
        }
    }
}

TEST_F(EQPerBandAGsTest, GroupsNeverMadeGoWithTheirOwner)
{
    Use(Gain);
    perBand.reset();
    EXPECT_FALSE(ags().IsDeferred(Key(Q)));
    EXPECT_FALSE(ags().HasActionGroup(Key(Q)));
    EXPECT_TRUE(ags().HasActionGroup(Key(Gain))); // the one made stays
}

} // namespace
