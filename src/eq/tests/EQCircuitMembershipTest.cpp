// Speakers entering and leaving groups with the EQ band parts wired over stores, registry, caches
// and name subscriptions of the test's own (not the service's), on the real venue abstract layer
// with real simulated loudspeakers: a speaker's first group numbers its bands, every later circuit
// takes the same physical band in each, a second registration is refused, and leaving circuits give
// their bands back until an empty group goes whole. Each case runs twice in a process of its own
// (see venueservicesfixture.h).
#include "eqcircuitmembership.h"
#include "eqavailablebands.h"
#include "eqcircuitregistry.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"
#include "eqgroupnames.h"
#include "eqreadonlybands.h"
#include "eqtestservices.h"
#include "venue/VenueDataModel/vdmutils.h"

#include "venue_testsupport/venueservicesfixture.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

const QString VenueId = QStringLiteral("VENUE_GUID");

// Position "P" of system group "G" with S1 and S2 in MAINS; user group "U" holds S1.
class EQCircuitMembershipTest : public VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        position = AddPosition(MakeGroup("G"), "P");
        s1 = AddSpeaker(position, "S1", "Speaker 1");
        s2 = AddSpeaker(position, "S2", "Speaker 2");
        MakeUserGroup("U", "Fills")->AddSpeaker(s1, true, false);
    }
    void TearDown() override
    {
        names.Clear();
        VenueServicesFixture::TearDown();
    }
    static QString Mains() { return VDMUtils::GetPositionSectionId("P", SectionType::MAINS); }
    std::vector<QString> Hierarchy() const { return {VenueId, "G", "P", Mains()}; }

    // Empty when the group's available bands of the type are VB# 1 to `count`, each holding
    // physical band n of every circuit listed; else the first difference.
    std::string Uniform(const QString& group, const QString& type, int32_t count, const QStringList& circuits)
    {
        const std::vector<VirtualBand> bands = available.GetBands(group, type);
        if (int32_t(bands.size()) != count)
            return group.toStdString() + " " + type.toStdString() + ": " + std::to_string(bands.size()) + " bands";
        for (int32_t n = 1; n <= count; ++n) {
            const VirtualBand& band = bands[n - 1];
            std::vector<PBAssignment> expected;
            for (const QString& circuit : circuits)
                expected.push_back({circuit, n});
            if (band.vbNumber != n || band.assignments.size() != expected.size())
                return group.toStdString() + " VB#" + std::to_string(band.vbNumber) + " differs";
            for (std::size_t i = 0; i < expected.size(); ++i)
                if (band.assignments[i].circuitId != expected[i].circuitId ||
                    band.assignments[i].physicalIndex != expected[i].physicalIndex)
                    return group.toStdString() + " VB#" + std::to_string(n) + " assignment differs";
        }
        return "";
    }
    void ExpectUniform(const QString& group, const QStringList& circuits)
    {
        EXPECT_EQ(Uniform(group, "PEQ", EQCircuitRegistry::PeqBandCount, circuits), "");
        EXPECT_EQ(Uniform(group, "HPF", 1, circuits), "");
        EXPECT_EQ(Uniform(group, "LPF", 1, circuits), "");
        EXPECT_TRUE(allocated.GetBands(group, "PEQ").empty());
    }

    // The log capture goes in before the parts below log for the first time.
    const bool logCaptured = (HLoggerOutput::Get(), true);
    VALPositionPtr position;
    VALSpeakerPtr s1;
    VALSpeakerPtr s2;
    EQCircuitRegistry registry{ParameterService::GetInstance()};
    AvailableVirtualBandStore available;
    AllocatedVirtualBandStore allocated;
    EQGroupLevels levels;
    EQGroupHierarchy hierarchy{registry, EQTest::ProcessServices()};
    EQGroupNames names{ParameterService::GetInstance(), hierarchy, levels, allocated};
    EQAvailableBands availableLogic{registry, available, allocated, levels, hierarchy};
    EQReadOnlyBands readOnly{allocated, available, levels, hierarchy, availableLogic};
    EQCircuitMembership membership{registry, available, allocated, levels, hierarchy, availableLogic, readOnly, names};
};

TEST_F(EQCircuitMembershipTest, CircuitsJoinEveryGroupOfTheirHierarchyAndLeaveIt)
{
    membership.AddCircuit(s1, false);
    ASSERT_NE(registry.GetCircuit("S1"), nullptr);
    for (const QString& group : Hierarchy()) {
        SCOPED_TRACE(group.toStdString());
        ExpectUniform(group, {"S1"});
        EXPECT_TRUE(levels.Has(group));
    }
    EXPECT_EQ(levels.Get(Mains()), GroupLevel::Section);

    // A second registration would forget which groups own its bands: refused.
    LogDelta again("EQBandAllocationService::AddCircuit: circuit already registered - ignored", 'W');
    membership.AddCircuit(s1, false);
    EXPECT_EQ(again.Count(), 1);
    ExpectUniform("P", {"S1"});

    membership.AddCircuit(s2, false);
    for (const QString& group : Hierarchy()) {
        SCOPED_TRACE(group.toStdString());
        ExpectUniform(group, {"S1", "S2"});
    }

    // S2 deleted: its physical bands leave every band, the registry forgets it.
    membership.RemoveCircuit(s2);
    EXPECT_EQ(registry.GetCircuit("S2"), nullptr);
    for (const QString& group : Hierarchy()) {
        SCOPED_TRACE(group.toStdString());
        ExpectUniform(group, {"S1"});
    }

    // The last one: every group goes with its level.
    membership.RemoveCircuit(s1);
    for (const QString& group : Hierarchy()) {
        SCOPED_TRACE(group.toStdString());
        EXPECT_TRUE(available.GetBands(group, "PEQ").empty());
        EXPECT_FALSE(levels.Has(group));
    }
    // A speaker without a position is ignored.
    membership.AddCircuit(nullptr, false);
    EXPECT_EQ(registry.GetCircuit("S1"), nullptr);
}

TEST_F(EQCircuitMembershipTest, AUserGroupFormsItsBandsFromItsFirstCircuitAndGoesWithItsLast)
{
    membership.AddCircuit(s1, false);
    membership.AddCircuitToUserGroup("S1", "U", false);
    EXPECT_EQ(levels.Get("U"), GroupLevel::UserGroup);
    ExpectUniform("U", {"S1"});
    // A circuit the layer does not know joins nothing.
    LogDelta unknown("EQBAS::AddCircuitToUserGroup: Circuit not found:S9", 'W');
    membership.AddCircuitToUserGroup("S9", "U", false);
    EXPECT_EQ(unknown.Count(), 1);
    ExpectUniform("U", {"S1"});

    // The layer lets S1 go first, as it does before telling the bands.
    layer().GetUserGroup("U")->RemoveSpeaker(s1, true, false);
    membership.RemoveCircuitFromUserGroup("S1", "U", false);
    EXPECT_TRUE(available.GetBands("U", "PEQ").empty());
    EXPECT_FALSE(levels.Has("U"));
    // The hierarchy's groups are untouched.
    ExpectUniform("P", {"S1"});
}

} // namespace
