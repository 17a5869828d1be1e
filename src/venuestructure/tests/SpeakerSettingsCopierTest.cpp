// The speaker settings copier on its own, on real simulated loudspeakers: contribution values go
// from one group's slot to another's, the group ids it copies between, and the first values of a
// new speaker. Each case runs twice in a process of its own (see venueservicesfixture.h).
#include "venue_testsupport/venueservicesfixture.h"

#include "controlapi/parameters/parameterservice.h"
#include "controlapi_testsupport/memorymodel.h"

#include "GroupRelations/speakersettingscopier.h"
#include "venue/VenueDataModel/vdmutils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

class SpeakerSettingsCopierTest : public VenueServicesFixture {
protected:
    // Gives the path of one value in the slot a speaker has for a group. A speaker has a separate
    // index for each group it belongs to, and the same index serves the Gain and Delay banks:
    // index 2 gives "/Audio/User/Gain/Group 2/Enable".
    std::string SlotPath(const VALSpeakerPtr& speaker, const QString& group, const char* bank, const char* leaf)
    {
        const std::optional<int32_t> index = cg().GetAssignedIndex(speaker->GetGuid(), group);
        EXPECT_TRUE(index.has_value()) << speaker->GetGuid().toStdString() << " in " << group.toStdString();
        return std::string("/Audio/User/") + bank + "/Group " + std::to_string(index.value_or(0)) + "/" + leaf;
    }
    // Returns the model's text, so comparisons between two of these values are exact string
    // comparisons.
    std::string Value(const VALSpeakerPtr& speaker, const std::string& path)
    {
        return model->Value(speaker->GetGuid().toStdString(), path);
    }
    // A fatal assertion leaves only the function it stands in: if the write fails, the test is
    // marked as failed but its body runs on after the call.
    void Set(const VALSpeakerPtr& speaker, const std::string& path, const std::string& value)
    {
        ASSERT_TRUE(model->SetParameter(speaker->GetGuid().toStdString(), path, value, "number"));
    }

    // Built together with the fixture object, before SetUp runs. It is handed the slot that holds
    // the server's model rather than the model itself, so it uses whatever the slot holds when a
    // copy is made.
    SpeakerSettingsCopier copier{ControlApiServer::GetInstance().GetModelInterface(), ParameterService::GetInstance(),
                                 CapabilityLibraryService::GetInstance(), ContributionGroupService::GetInstance()};
};

TEST_F(SpeakerSettingsCopierTest, ContributionValuesGoFromTheSourceGroupsSlotToTheTargetGroupsSlot)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionPtr p = AddPosition(group, "P");
    const VALPositionPtr q = AddPosition(group, "Q");
    const VALSpeakerPtr source = AddSpeaker(p, "S", "100");
    const VALSpeakerPtr target = AddSpeaker(q, "T", "101");
    // Each speaker has slots for its circuit and its position. Writing to the source's P slot and
    // reading the target's Q slot shows that the index is looked up separately for speaker and
    // group.
    Set(source, SlotPath(source, "P", "Gain", "Actual Level"), "-7.5");
    Set(source, SlotPath(source, "P", "Gain", "Enable"), "1");
    Set(source, SlotPath(source, "P", "Delay", "Actual ms"), "3.25");
    // The opposite of the source's Enable, so this flag has to change from 0 to 1 for the check
    // below to hold.
    Set(target, SlotPath(target, "Q", "Gain", "Enable"), "0");
    // The target's own circuit slot is no part of a position copy.
    const std::string circuitGain = Value(target, SlotPath(target, "T", "Gain", "Actual Level"));
    // Guards the test itself: were the two levels equal beforehand, a copy that did nothing would
    // pass.
    ASSERT_NE(Value(target, SlotPath(target, "Q", "Gain", "Actual Level")),
              Value(source, SlotPath(source, "P", "Gain", "Actual Level")));

    // Afterwards the target's Q slot must hold the level -7.5, Enable 1 and the delay 3.25, while
    // its T slot keeps what it had.
    copier.CopyAllContributionGroupParams(source, target, "P", "Q");

    for (const auto& [bank, leaf] : {std::pair{"Gain", "Actual Level"}, std::pair{"Gain", "Enable"},
                                     std::pair{"Delay", "Actual ms"}, std::pair{"Delay", "Enable"}}) {
        SCOPED_TRACE(std::string(bank) + "/" + leaf);
        EXPECT_EQ(Value(target, SlotPath(target, "Q", bank, leaf)), Value(source, SlotPath(source, "P", bank, leaf)));
    }
    EXPECT_EQ(Value(target, SlotPath(target, "T", "Gain", "Actual Level")), circuitGain);

    // A group the circuit has no slot in copies nothing and writes nothing.
    const std::size_t mark = model->writeLog.size();
    // The write log is compared by length, so even writing back an unchanged value would be
    // noticed. An unknown target group and a null target speaker must both end without a write.
    copier.CopyAllContributionGroupParams(source, target, "P", "NoSuchGroup");
    copier.CopyAllContributionGroupParams(source, nullptr, "P", "Q");
    EXPECT_EQ(model->writeLog.size(), mark);
}

// A copier reads and writes the devices through the model slot it was handed, whatever model the
// slot holds at the moment, and never through the server's.
TEST_F(SpeakerSettingsCopierTest, ValuesGoThroughTheModelSlotTheCopierIsHanded)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerPtr source = AddSpeaker(position, "S", "100");
    const VALSpeakerPtr target = AddSpeaker(position, "T", "101");
    const std::string sourceId = source->GetGuid().toStdString();
    const std::string targetId = target->GetGuid().toStdString();
    // Empty at first, and declared before the copier that refers to it so that it outlives that
    // copier.
    std::unique_ptr<IModelInterface> slot;
    SpeakerSettingsCopier own{slot, ParameterService::GetInstance(), CapabilityLibraryService::GetInstance(),
                              ContributionGroupService::GetInstance()};
    // Taken once the speakers exist, so their set-up doesn't count; the mark covers both copies
    // below.
    const std::size_t mark = model->writeLog.size();
    // With no model in the slot the copy has to return quietly, and it must not turn to the
    // server's model instead.
    own.CopyVeyraParameter(source, target, "/Audio/Test");

    auto memory = std::make_unique<ControlApiTest::MemoryModel>();
    // The devices are registered under the speakers' guids, the ids by which the copier finds
    // them. The target starts at 0, so a 4.5 there can only come from the copy.
    memory->AddDevice(sourceId, sourceId, {{"/Audio/Test", "4.5"}});
    memory->AddDevice(targetId, targetId, {{"/Audio/Test", "0"}});
    // Taken before the move, which leaves the local pointer null. The model itself stays where it
    // is, so the reference remains valid while the slot owns it.
    ControlApiTest::MemoryModel& held = *memory;
    // Filled only after the copier was built: the same copier has to pick up the new model without
    // being told.
    slot = std::move(memory);
    own.CopyVeyraParameter(source, target, "/Audio/Test");
    std::string value;
    ASSERT_TRUE(held.GetParameter(targetId, "/Audio/Test", value, "string"));
    EXPECT_EQ(value, "4.5");
    EXPECT_EQ(model->writeLog.size(), mark) << "the server's model was written";
}

TEST_F(SpeakerSettingsCopierTest, EachLevelNamesTheSpeakersGroupAndTheVenueNeedsNoSpeaker)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerPtr speaker = AddSpeaker(position, "S", "100");
    // One speaker S in position P of group G, seen from each level. The circuit is named by the
    // speaker's own guid, and the section id is derived from the position's.
    const struct {
        GroupLevel level;
        QString id;
    } cases[] = {
        {GroupLevel::Circuit, "S"},      {GroupLevel::Section, VDMUtils::GetPositionSectionId("P", SectionType::MAINS)},
        {GroupLevel::Position, "P"},     {GroupLevel::SystemGroup, "G"},
        {GroupLevel::Venue, VENUE_GUID}, {GroupLevel::Unknown, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        EXPECT_EQ(SpeakerSettingsCopier::GroupIdOfSpeaker(speaker, c.level), c.id);
        // The venue's id is a constant and needs no speaker. The other levels read theirs from the
        // speaker, so a null one gives an empty id.
        EXPECT_EQ(SpeakerSettingsCopier::GroupIdOfSpeaker(nullptr, c.level),
                  c.level == GroupLevel::Venue ? QString(VENUE_GUID) : QString());
    }
}

TEST_F(SpeakerSettingsCopierTest, ANewSpeakerIsMutedOnBothChannelsAndANullOneWritesNothing)
{
    const VALSpeakerPtr speaker = AddSpeaker(AddPosition(MakeGroup("G"), "P"), "S", "100");
    // Unmuted first, so the mute found afterwards must have been written by InitializeNewSpeaker.
    for (const QString& path : {copier.channel1MutePath, copier.channel2MutePath})
        Set(speaker, path.toStdString(), "0");

    copier.InitializeNewSpeaker(speaker);

    // The value is read as text and converted, so "1" and "1.0" count as the same.
    for (const QString& path : {copier.channel1MutePath, copier.channel2MutePath})
        EXPECT_EQ(std::stod(model->Value("S", path.toStdString(), "number")), copier.newSpeakerMuteValue);
    // Set after the first call, whose writes would otherwise be counted against the null speaker.
    const std::size_t mark = model->writeLog.size();
    copier.InitializeNewSpeaker(nullptr);
    EXPECT_EQ(model->writeLog.size(), mark);
}

} // namespace
