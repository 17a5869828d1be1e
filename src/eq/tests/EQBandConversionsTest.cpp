// Allocating and freeing one band with the EQ band parts wired over stores, registry, caches and
// name subscriptions of the test's own (not the service's), on the real venue abstract layer with
// real simulated loudspeakers: the registry records the owner, the peers above stop offering the
// physical bands (and get them back), the child gets a read-only copy (and an available band in its
// place), the name is followed while the band is held, and read-only copies are refused. Each case
// runs twice in a process of its own (see venueservicesfixture.h).
#include "eqbandconversions.h"
#include "eqavailablebands.h"
#include "eqcircuitregistry.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"
#include "eqgroupnames.h"
#include "eqreadonlybands.h"
#include "eqtestservices.h"
#include "venue/VenueDataModel/vdmutils.h"

#include "venue_testsupport/venueservicesfixture.h"

#include "eqbandstext.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace VenueServicesTest;

namespace {

const QString VenueId = QStringLiteral("VENUE_GUID");

// Position "P" of system group "G" with S1 and S2 in MAINS, both registered; the system group,
// the position and its section each offer PEQ bands 1 to 3 of both.
class EQBandConversionsTest : public VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
        AddSpeaker(position, "S1", "Speaker 1");
        AddSpeaker(position, "S2", "Speaker 2");
        registry.AddCircuit("S1");
        registry.AddCircuit("S2");
        levels.Set("G", GroupLevel::SystemGroup);
        levels.Set("P", GroupLevel::Position);
        levels.Set(Mains(), GroupLevel::Section);
        for (const auto& [group, level] :
             {std::pair{QString("G"), GroupLevel::SystemGroup}, std::pair{QString("P"), GroupLevel::Position},
              std::pair{Mains(), GroupLevel::Section}}) {
            for (const char* circuit : {"S1", "S2"})
                for (int32_t index : {1, 2, 3})
                    available.AddFreePB(group, circuit, "PEQ", index);
            availableLogic.TryCreateAvailableVBsFromFreedPBs(group, level, "PEQ");
        }
    }
    void TearDown() override
    {
        names.Clear();
        VenueServicesFixture::TearDown();
    }
    static QString Mains() { return VDMUtils::GetPositionSectionId("P", SectionType::MAINS); }
    std::string Available(const QString& group) const { return BandsText(available.GetBands(group, "PEQ")); }
    std::string Allocated(const QString& group) const { return BandsText(allocated.GetBands(group, "PEQ")); }
    // The registry's owner of the circuit's PEQ band, "-" when unassigned or inactive.
    std::string Owner(const char* circuit, int32_t index)
    {
        const CircuitState* state = registry.GetCircuit(circuit);
        if (!state)
            return "no circuit";
        const PhysicalBand& band = state->bands.at("PEQ").at(index - 1);
        if (band.groupId.isEmpty() || !band.active)
            return "-";
        return band.groupId.toStdString() + "/" + band.groupName.toStdString();
    }

    // The log capture goes in before the parts below log for the first time.
    const bool logCaptured = (HLoggerOutput::Get(), true);
    EQCircuitRegistry registry{ParameterService::GetInstance()};
    AvailableVirtualBandStore available;
    AllocatedVirtualBandStore allocated;
    EQGroupLevels levels;
    EQGroupHierarchy hierarchy{registry, EQTest::ProcessServices()};
    EQGroupNames names{ParameterService::GetInstance(), hierarchy, levels, allocated};
    EQAvailableBands availableLogic{registry, available, allocated, levels, hierarchy};
    EQReadOnlyBands readOnly{allocated, available, levels, hierarchy, availableLogic};
    EQBandConversions conversions{registry, available, allocated, hierarchy, availableLogic, readOnly, names};
};

TEST_F(EQBandConversionsTest, AllocatingAndFreeingABandReachesPeersAndChildren)
{
    const std::string all = "1{S1:1,S2:1,} 2{S1:2,S2:2,} 3{S1:3,S2:3,} ";
    ASSERT_EQ(Available("P"), all);

    ASSERT_TRUE(conversions.ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, false));
    EXPECT_EQ(Allocated("P"), "2{S1:2,S2:2,} ");
    EXPECT_EQ(Available("P"), "1{S1:1,S2:1,} 3{S1:3,S2:3,} ");
    EXPECT_EQ(Owner("S1", 2), "P/Position P");
    EXPECT_EQ(Owner("S2", 2), "P/Position P");
    EXPECT_EQ(Owner("S1", 1), "-");
    EXPECT_EQ(names.GetNameSubscriptionCount("P"), 1);
    // The system group above no longer offers band 2.
    EXPECT_EQ(Available("G"), "1{S1:1,S2:1,} 3{S1:3,S2:3,} ");
    // The section shows the band read-only in its lowest number; its band 1 moved up.
    EXPECT_EQ(Allocated(Mains()), "1{S1:2,S2:2,}^2 ");
    EXPECT_EQ(Available(Mains()), "2{S1:1,S2:1,} 3{S1:3,S2:3,} ");

    // The copy is not the section's to free.
    EXPECT_FALSE(conversions.ConvertAllocatedToAvailable(Mains(), GroupLevel::Section, "PEQ", 1, false));
    EXPECT_EQ(Allocated(Mains()), "1{S1:2,S2:2,}^2 ");
    // Nothing under a number the group does not offer or hold.
    EXPECT_FALSE(conversions.ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, false));
    EXPECT_FALSE(conversions.ConvertAllocatedToAvailable("P", GroupLevel::Position, "PEQ", 1, false));

    ASSERT_TRUE(conversions.ConvertAllocatedToAvailable("P", GroupLevel::Position, "PEQ", 2, false));
    EXPECT_EQ(Allocated("P"), "");
    EXPECT_EQ(Available("P"), all);
    EXPECT_EQ(Owner("S1", 2), "-");
    EXPECT_EQ(Owner("S2", 2), "-");
    EXPECT_EQ(names.GetNameSubscriptionCount("P"), 0);
    EXPECT_EQ(Available("G"), all);
    // The venue gets the freed bands in its pools and forms a band of them.
    EXPECT_EQ(Available(VenueId), "1{S1:2,S2:2,} ");
    EXPECT_EQ(Allocated(Mains()), "");
    EXPECT_EQ(Available(Mains()), "1{S1:2,S2:2,} 2{S1:1,S2:1,} 3{S1:3,S2:3,} ");
}

// A peer rebuilds only the bands that lost a physical band to the allocation; what it leaves is
// what searching all its bands would leave: no band lacks a circuit, and a full search and rebuild
// afterwards changes nothing.
TEST_F(EQBandConversionsTest, PeersRebuildTheBandsTheyLostAsAFullSearchWould)
{
    struct Step {
        QString group;
        GroupLevel level;
        int32_t vb;
        std::string systemGroupAfter; // G's available bands
    };
    const Step steps[] = {
        {Mains(), GroupLevel::Section, 3, "1{S1:1,S2:1,} 2{S1:2,S2:2,} "},
        {"P", GroupLevel::Position, 1, "2{S1:2,S2:2,} "},
        {"G", GroupLevel::SystemGroup, 2, ""},
    };
    const std::vector<std::pair<QString, GroupLevel>> groups = {
        {"G", GroupLevel::SystemGroup}, {"P", GroupLevel::Position}, {Mains(), GroupLevel::Section}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.group.toStdString() + " VB#" + std::to_string(step.vb));
        ASSERT_TRUE(conversions.ConvertAvailableToAllocated(step.group, step.level, "PEQ", step.vb, false));
        EXPECT_EQ(Available("G"), step.systemGroupAfter);
        for (const auto& [group, level] : groups) {
            const QStringList circuits = hierarchy.GetCircuitsForGroup(group, level);
            EXPECT_TRUE(available.GetIncompleteBands(group, "PEQ", circuits).empty()) << group.toStdString();
            const std::string before = Available(group) + "|" + Allocated(group);
            availableLogic.DissolveAndRebuildIncompleteVBs(group, level, "PEQ");
            EXPECT_EQ(Available(group) + "|" + Allocated(group), before) << group.toStdString();
        }
    }
}

// Only the listed bands are looked at; bands not stored are left out.
TEST(AvailableBandStoreIncomplete, AmongTheListedBandsOnly)
{
    AvailableVirtualBandStore store;
    const auto band = [](int32_t vb, std::vector<PBAssignment> assignments) {
        VirtualBand made;
        made.groupId = "G";
        made.bandType = "PEQ";
        made.vbNumber = vb;
        made.assignments = std::move(assignments);
        return made;
    };
    store.AddBand(band(1, {{"a", 1}, {"b", 1}}));
    store.AddBand(band(2, {{"a", 2}}));
    store.AddBand(band(3, {}));
    const QStringList circuits{"a", "b"};
    const struct {
        std::set<int32_t> candidates;
        std::vector<int32_t> incomplete;
    } cases[] = {
        {{1, 2, 3}, {2, 3}},
        {{1}, {}},
        {{3, 9}, {3}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.GetIncompleteBandsAmong("G", "PEQ", circuits, c.candidates), c.incomplete);
        std::vector<int32_t> full;
        for (const int32_t vb : store.GetIncompleteBands("G", "PEQ", circuits))
            if (c.candidates.count(vb))
                full.push_back(vb);
        EXPECT_EQ(store.GetIncompleteBandsAmong("G", "PEQ", circuits, c.candidates), full);
    }
    EXPECT_TRUE(store.GetIncompleteBandsAmong("G", "PEQ", {}, {1, 2}).empty());
    EXPECT_TRUE(store.GetIncompleteBandsAmong("H", "PEQ", circuits, {1, 2}).empty());
}

TEST_F(EQBandConversionsTest, AGroupWithoutANameKeepsItsBand)
{
    // A position the layer does not know has no name: its band stays available.
    for (const char* circuit : {"S1", "S2"})
        available.AddFreePB("gone", circuit, "PEQ", 1);
    levels.Set("gone", GroupLevel::Position);
    VirtualBand band;
    band.groupId = "gone";
    band.bandType = "PEQ";
    band.vbNumber = 1;
    band.assignments = {{"S1", 3}, {"S2", 3}};
    available.AddBand(band);
    EXPECT_FALSE(conversions.ConvertAvailableToAllocated("gone", GroupLevel::Position, "PEQ", 1, false));
    EXPECT_EQ(Available("gone"), "1{S1:3,S2:3,} ");
    EXPECT_EQ(Allocated("gone"), "");
    EXPECT_EQ(Owner("S1", 3), "-");
    EXPECT_EQ(names.GetNameSubscriptionCount("gone"), 0);
}

} // namespace
