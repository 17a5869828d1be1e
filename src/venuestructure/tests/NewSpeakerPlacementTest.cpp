// The new-speaker placement on its own, with ids from a source of its own, on real simulated
// loudspeakers built from the project's files: ids, device names and devices of new speakers, the
// reference speakers they copy from, and the bound on one request. Each case runs twice in a
// process of its own (see venueservicesfixture.h).
#include "venue_testsupport/venueservicesfixture.h"

#include "controlapi/parameters/parameterservice.h"

#include "GroupRelations/newspeakerplacement.h"
#include "GroupRelations/speakersettingscopier.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

const char* const PointType = "POINT-MODEL-A";

class NewSpeakerPlacementTest : public VenueServicesFixture {
protected:
    // Returns the ids in list order, so the tests can check where new speakers were put as well as
    // which ones exist.
    std::vector<std::string> Ids(const VALSpeakerList& speakers)
    {
        std::vector<std::string> ids;
        for (const VALSpeakerPtr& speaker : speakers)
            ids.push_back(speaker->GetGuid().toStdString());
        return ids;
    }
    // A fatal assertion can't be used in a function that returns a value. A missing index is
    // therefore reported as a failure and the path is built with 0 instead of reading an empty
    // optional.
    std::string CircuitGainPath(const VALSpeakerPtr& speaker)
    {
        const std::optional<int32_t> index = cg().GetAssignedIndex(speaker->GetGuid(), speaker->GetGuid());
        EXPECT_TRUE(index.has_value()) << speaker->GetGuid().toStdString();
        return "/Audio/User/Gain/Group " + std::to_string(index.value_or(0)) + "/Actual Level";
    }

    // Made after the fixture's set-up, so that the log is captured from its first line.
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        copier = std::make_unique<SpeakerSettingsCopier>(
            ControlApiServer::GetInstance().GetModelInterface(), ParameterService::GetInstance(),
            CapabilityLibraryService::GetInstance(), ContributionGroupService::GetInstance());
        // The id source raises the counter before using it, so the first speaker made is A1. It
        // captures the fixture, whose counter is declared before the placement and so outlives it.
        placement = std::make_unique<NewSpeakerPlacement>(
            VenueModelExecutor::GetInstance(), DeviceModelExecutor::GetInstance(), VenueAbstractLayer::GetInstance(),
            *copier, [this] { return QStringLiteral("A%1").arg(++next); });
    }

    std::unique_ptr<SpeakerSettingsCopier> copier;
    // Doubles as the number of ids handed out so far; it stays 0 as long as the placement asks for
    // none.
    int next = 0;
    std::unique_ptr<NewSpeakerPlacement> placement;
};

TEST_F(NewSpeakerPlacementTest, NewSpeakersTakeIdsFromThePlacementsSourceNamesFromTheCounterAndOneBatch)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionList positions{AddPosition(group, "P0"), AddPosition(group, "P1")};
    const VALSpeakerPtr existing = AddSpeaker(positions[0], "E", "200");
    // The counter starts just below the name that E already has, so the allocation has to step
    // over a taken name: 199 is free, 200 is skipped, then come 201, 202 and 203.
    ASSERT_TRUE(executor().SetParameterInt(VenueKeys::SpeakerIndexPath, 199));
    // Gives E a circuit gain of its own, by which a copy of it can be recognised in the new
    // speakers.
    ASSERT_TRUE(model->SetParameter("E", CircuitGainPath(existing), "-6", "number"));
    // Taken after the set-up, so that only batches built by the placement are counted.
    const int batches = model->batchBuilds;

    // The count applies to each position: two positions with two speakers each make four, filled
    // position by position, and all of them share one batch.
    placement->AddSpeakers(positions, PointType, SectionType::MAINS, 2, true);

    EXPECT_EQ(model->batchBuilds - batches, 1);
    EXPECT_EQ(Ids(positions[0]->GetSpeakers()), (std::vector<std::string>{"E", "A1", "A2"}));
    EXPECT_EQ(Ids(positions[1]->GetSpeakers()), (std::vector<std::string>{"A3", "A4"}));
    const std::vector<std::string> names{"199", "201", "202", "203"};
    for (int k = 0; k < 4; ++k) {
        const VALSpeakerPtr speaker = layer().GetSpeaker(QStringLiteral("A%1").arg(k + 1));
        ASSERT_TRUE(speaker);
        SCOPED_TRACE(speaker->GetGuid().toStdString());
        EXPECT_EQ(speaker->GetDeviceName().toStdString(), names[k]);
        // Compared as a number, so the check doesn't depend on how the model writes the value as
        // text.
        EXPECT_EQ(std::stod(model->Value(speaker->GetGuid().toStdString(), "/Audio/User/Ch-1/Mute/Mute", "number")),
                  1.0);
    }
    // The counter is left one past the last name used, 203, with the skipped 200 included in its
    // advance.
    EXPECT_EQ(executor().GetParameterInt(VenueKeys::SpeakerIndexPath), 204);
    // The new speakers of P0 copy E's circuit gain; P1's copy from the group up, not the circuit.
    for (const char* id : {"A1", "A2"}) {
        const VALSpeakerPtr speaker = layer().GetSpeaker(id);
        EXPECT_EQ(model->Value(id, CircuitGainPath(speaker)), model->Value("E", CircuitGainPath(existing))) << id;
    }
    // P1 had no speaker of its own, so its reference is E in the neighbouring position. E's
    // circuit gain of -6 belongs to E's own circuit and must not spread that far.
    EXPECT_NE(model->Value("A3", CircuitGainPath(layer().GetSpeaker("A3"))),
              model->Value("E", CircuitGainPath(existing)));
}

TEST_F(NewSpeakerPlacementTest, ReferencesComeFromTheSectionThePositionTheGroupOrTheVenue)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionPtr filled = AddPosition(group, "F");
    const VALPositionPtr subsOnly = AddPosition(group, "S");
    const VALPositionPtr empty = AddPosition(group, "E");
    // Two mains in one position tell the two rules apart: within its own section the last speaker,
    // F1, is the reference, while other positions fall back on F0.
    const VALSpeakerPtr f0 = AddSpeaker(filled, "F0", "100");
    const VALSpeakerPtr f1 = AddSpeaker(filled, "F1", "101");
    // This position has a speaker but none in the mains section asked for below, which forces the
    // search out of the section yet keeps it within the position.
    const VALSpeakerPtr sub = subsOnly->AddSpeaker("S0", SectionType::SUBS, "SUB-MODEL-A", "102", true);
    const VALPositionPtr alone = AddPosition(MakeGroup("H"), "A");

    const struct {
        const char* name;
        VALPositionPtr position;
        VALSpeakerPtr sameSection, fallback;
        // The narrowest level that the position shares with the fallback speaker; Unknown where
        // there is no fallback.
        GroupLevel level;
        // In these cases it is set when the position lacks the section but another position of its
        // group has it: F0 for S and E. A stands alone in group H, so it gets none, although its
        // fallback is F0 too.
        VALSpeakerPtr peer;
    } cases[] = {
        {"the last of the section", filled, f1, nullptr, GroupLevel::Unknown, nullptr},
        {"another section of the position", subsOnly, nullptr, sub, GroupLevel::Position, f0},
        {"another position of the group", empty, nullptr, f0, GroupLevel::SystemGroup, f0},
        {"another group", alone, nullptr, f0, GroupLevel::Venue, nullptr},
        {"no position", nullptr, nullptr, nullptr, GroupLevel::Unknown, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NewSpeakerPlacement::ReferenceSpeakers refs =
            placement->FindReferenceSpeakers(c.position, SectionType::MAINS);
        EXPECT_EQ(refs.sameSection, c.sameSection);
        EXPECT_EQ(refs.fallback, c.fallback);
        EXPECT_EQ(refs.fallbackLevel, c.level);
        EXPECT_EQ(refs.sectionPeer, c.peer);
    }
}

TEST_F(NewSpeakerPlacementTest, TooManyNamesAreRefusedBeforeAnyIsCounted)
{
    // A known starting value, so that any name counted by the refused request would show.
    ASSERT_TRUE(executor().SetParameterInt(VenueKeys::SpeakerIndexPath, 100));
    LogDelta refused("AllocateQnids() refused", 'C');
    // One name over the bound turns down the whole request: the list comes back empty and is not
    // cut to the permitted length.
    EXPECT_TRUE(placement->AllocateQnids(NewSpeakerPlacement::MaxNewSpeakers + 1).isEmpty());
    EXPECT_EQ(refused.Count(), 1);
    EXPECT_EQ(executor().GetParameterInt(VenueKeys::SpeakerIndexPath), 100);
    // The next valid request starts at 100, so the refusal used up no names.
    EXPECT_EQ(placement->AllocateQnids(2), (QStringList{"100", "101"}));
    EXPECT_EQ(next, 0); // names take no ids
}

} // namespace
