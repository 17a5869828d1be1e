// New speakers, linked positions that follow each other and what new speakers copy, on real
// simulated loudspeakers built from the project's files, with values read back from the devices.
// Each case runs twice in a process of its own (see venueservicesfixture.h).
#include "venue_testsupport/venueservicesfixture.h"

#include "GroupRelations/grouprelationbuilder.h"
#include "GroupRelations/grouprelationservice.h"
#include "eq/eqbandallocationservice.h"
#include "eq/eqbandpoolservice.h"
#include "venue/capabilities.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

// Drives the group relation service against simulated devices and judges it by values read back,
// by the model's write log and by counted log lines. The fixture plugs the service into the layer
// with a predictable id source, and its helpers build groups, fill positions and give speakers
// distinct circuit gains, so that a copied value can be traced to the speaker it came from. Most
// cases build a layout, mark it, make one call and compare. The services are shared instances, so
// TearDown undoes what SetUp installed and looping cases remove their group before the next round.
// The last test uses no fixture and only checks file lookups.
const char* const PointType = "POINT-MODEL-A";
const char* const GainLevel = "Actual Level";
const char* const DelayMs = "Actual ms";

class NewSpeakers : public VenueServicesFixture {
protected:
    // The base fixture comes up first here and goes down last in TearDown, so the lines between
    // can use its layer in both methods.
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        nextId = 0;
        // The counter is raised before use, so the first new speaker is "N1". The lambda captures
        // this fixture, so it must not stay installed after the test; TearDown puts the random
        // source back.
        service().SetIdSource([this] { return QStringLiteral("N%1").arg(++nextId); });
        // The services are fetched, changed in one member and set again, so whatever else the base
        // fixture installed stays in place.
        AbstractLayerServices services = layer().GetServices();
        services.groupRelationService = &service();
        layer().SetServices(services);
        service().SetEQBands(&EQBandAllocationService::GetInstance());
    }
    void TearDown() override
    {
        // The service is detached from the band allocations before these are cleared. The clearing
        // matters because AllocateBands() puts its bands into the shared instance, not into the
        // fixture.
        service().SetEQBands(nullptr);
        EQBandAllocationService::GetInstance().ClearAllState();
        service().SetIdSource(&GroupRelationBuilder::RandomId);
        VenueServicesFixture::TearDown();
    }
    static GroupRelationService& service() { return GroupRelationService::GetInstance(); }

    // The symmetry is set after creation, apart from the creation data. The cases below use 0 for
    // Off, 1 for InsideOut and 2 for AllSame; 3 appears only to check that it is logged and
    // changes nothing.
    VALSystemGroupPtr MakeGroupOf(const QString& id, SystemGroupType type, int32_t symmetry = 0)
    {
        NewSystemGroupData data;
        data.id = id;
        data.name = "Group " + id;
        data.groupType = static_cast<int32_t>(type);
        const VALSystemGroupPtr group = layer().CreateSystemGroup(data);
        group->SetSymmetryType(symmetry);
        return group;
    }
    // `count` speakers "<position>-<i>" of the type in a section, devices named from 500 up.
    VALSpeakerList Fill(const VALPositionPtr& position, int count, const QString& type = PointType,
                        SectionType section = SectionType::MAINS)
    {
        VALSpeakerList added;
        for (int i = 0; i < count; ++i) {
            // The suffix is the speaker count at that moment, so a second Fill() of the same
            // position carries on instead of repeating ids: after three speakers in "L" the next
            // one is "L-3".
            const QString id = position->GetGuid() + "-" + QString::number(position->GetSpeakerCount());
            // The number runs on over all positions of a test, so no two filled speakers share a
            // device name. Starting at 500 keeps them apart from the names near 100 that the
            // service hands out in these cases.
            added.append(position->AddSpeaker(id, section, type, QString::number(500 + qnid++), true));
        }
        return added;
    }

    // The device path of a contribution slot parameter of the circuit for the group.
    std::string SlotPath(const VALSpeakerPtr& speaker, const QString& group, const char* bank, const char* leaf)
    {
        // The slot is looked up per speaker and group on every call, as the same group may sit in
        // a different slot on another speaker. With no slot assigned the test is marked failed,
        // and index 0 merely keeps the path well formed so that the helper can still return a
        // string.
        const std::optional<int32_t> index = cg().GetAssignedIndex(speaker->GetGuid(), group);
        EXPECT_TRUE(index.has_value()) << speaker->GetGuid().toStdString() << " in " << group.toStdString();
        return std::string("/Audio/User/") + bank + "/Group " + std::to_string(index.value_or(0)) + "/" + leaf;
    }
    // The gain is returned as the device's text, not as a number. Comparisons between two speakers
    // are therefore exact, and any formatting by the device affects both sides alike.
    std::string Gain(const VALSpeakerPtr& speaker, const QString& group)
    {
        return model->Value(speaker->GetGuid().toStdString(), SlotPath(speaker, group, "Gain", GainLevel));
    }
    // The assertions make this helper return early on failure, but they do not end the calling
    // test, which goes on with its next line.
    void SetGain(const VALSpeakerPtr& speaker, const QString& group, const std::string& value)
    {
        ASSERT_TRUE(model->SetParameter(speaker->GetGuid().toStdString(), SlotPath(speaker, group, "Gain", GainLevel),
                                        value, "string"));
        ASSERT_EQ(Gain(speaker, group),
                  model->Value(speaker->GetGuid().toStdString(), SlotPath(speaker, group, "Gain", GainLevel)));
    }
    // Distinct circuit gains, -1 dB for the first speaker, -2 for the second, ...
    std::vector<std::string> MarkCircuits(const VALSpeakerList& speakers, int first = 1)
    {
        std::vector<std::string> values;
        for (const VALSpeakerPtr& speaker : speakers) {
            // A circuit's own contribution is kept under the speaker's id used as the group id.
            // With first = 10 the marks are -10, -11 and so on, which keeps a second set distinct
            // from one that starts at -1.
            SetGain(speaker, speaker->GetGuid(), "-" + std::to_string(first++));
            // The value is read back rather than taken from the text just written, so expected
            // values have the form the device gives them.
            values.push_back(Gain(speaker, speaker->GetGuid()));
        }
        return values;
    }
    // The values come in the position's speaker order, so comparing this list with marks checks
    // the order of speakers as well as their gains.
    std::vector<std::string> CircuitGains(const VALPositionPtr& position)
    {
        std::vector<std::string> values;
        for (const VALSpeakerPtr& speaker : position->GetSpeakers())
            values.push_back(Gain(speaker, speaker->GetGuid()));
        return values;
    }
    std::vector<std::string> Ids(const VALSpeakerList& speakers)
    {
        std::vector<std::string> ids;
        for (const VALSpeakerPtr& speaker : speakers)
            ids.push_back(speaker->GetGuid().toStdString());
        return ids;
    }
    // The paths written to the device since `from` in the write log.
    std::vector<std::string> WritesTo(const VALSpeakerPtr& speaker, std::size_t from)
    {
        std::vector<std::string> paths;
        // Callers note the log's size before the call under test and pass it as the start, which
        // leaves out writes made while the devices were set up. The paths keep the order in which
        // they were written.
        for (std::size_t i = from; i < model->writeLog.size(); ++i) {
            if (model->writeLog[i].guid == speaker->GetGuid().toStdString())
                paths.push_back(model->writeLog[i].path);
        }
        return paths;
    }
    double Number(const VALSpeakerPtr& speaker, const char* path)
    {
        // A value that is not a number makes std::stod throw, which fails the test instead of
        // passing as zero.
        return std::stod(model->Value(speaker->GetGuid().toStdString(), path, "number"));
    }

    // The last number handed out by the id source. SetUp clears it, so expected ids can be written
    // out as "N1", "N2" and so on.
    int nextId = 0;
    // Offset of the next device name in Fill(), counted over all positions of the test.
    int qnid = 0;
};

TEST_F(NewSpeakers, TwoSpeakersIntoThreePositionsMakeSixIdsSixNamesAndOneBatchInPositionOrder)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionList positions{AddPosition(group, "P0"), AddPosition(group, "P1"), AddPosition(group, "P2")};
    // Both counts are taken before the call because the model may already have built something;
    // the checks look only at the growth.
    const int batches = model->batchBuilds;
    const std::size_t built = model->builds.size();

    service().AddSpeakers(positions, PointType, SectionType::MAINS, 2, true);

    EXPECT_EQ(model->batchBuilds - batches, 1);
    // This check is fatal because the loop below indexes the six new builds.
    ASSERT_EQ(model->builds.size() - built, 6u);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(model->builds[built + k].guid, "N" + std::to_string(k + 1));
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("position " + std::to_string(p));
        const VALSpeakerList speakers = positions[p]->GetSpeakersForSection(SectionType::MAINS);
        // Ids are dealt out position by position, not speaker by speaker across positions. For p =
        // 2 the expected ids are N5 and N6, with the device names 104 and 105.
        ASSERT_EQ(Ids(speakers),
                  (std::vector<std::string>{"N" + std::to_string(2 * p + 1), "N" + std::to_string(2 * p + 2)}));
        for (int i = 0; i < 2; ++i) {
            const VALSpeakerPtr& speaker = speakers[i];
            EXPECT_EQ(speaker->GetDeviceName().toStdString(), std::to_string(100 + 2 * p + i));
            EXPECT_EQ(Number(speaker, "/Audio/User/Ch-1/Mute/Mute"), 1.0);
            EXPECT_EQ(Number(speaker, "/Audio/User/Ch-2/Mute/Mute"), 1.0);
            // Both units are written, and they must agree: 22 C times 9 / 5 plus 32 is 71.6 F.
            EXPECT_DOUBLE_EQ(Number(speaker, "/Audio/User/Delay/Actual Ambient TempC"), 22.0);
            // The device keeps single precision.
            EXPECT_NEAR(Number(speaker, "/Audio/User/Delay/Actual Ambient TempF"), 71.6, 1e-4);
        }
    }
    // The names 100 to 105 are used up, so the stored counter points at 106, the next number to
    // look at.
    EXPECT_EQ(executor().GetParameterInt(VenueKeys::SpeakerIndexPath), 106);
    // Every new device had its temperatures written as six-decimal numbers.
    int celsius = 0, fahrenheit = 0;
    // The comparison is on the written text, so a plain "22" would not be counted. Each match adds
    // one, and because the whole log is searched a second write to a device would push the count
    // above six.
    for (const auto& write : model->writeLog) {
        celsius += write.path == "/Audio/User/Delay/Actual Ambient TempC" && write.value == "22.000000";
        fahrenheit += write.path == "/Audio/User/Delay/Actual Ambient TempF" && write.value == "71.600000";
    }
    EXPECT_EQ(celsius, 6);
    EXPECT_EQ(fahrenheit, 6);
}

TEST_F(NewSpeakers, DeviceNamesSkipTakenNumbersAndLeaveTheCounterPastTheLastOneLookedAt)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    AddSpeaker(position, "S1", "100");
    AddSpeaker(position, "S2", "102");
    // The counter is put on a number that is already taken, so the very first candidate has to be
    // skipped.
    ASSERT_TRUE(executor().SetParameterInt(VenueKeys::SpeakerIndexPath, 100));

    // From 100 on: 100 is taken, 101 is free, 102 is taken, 103 and 104 are free. That makes three
    // names, and the counter stops at 105.
    EXPECT_EQ(service().AllocateQnids(3), (QStringList{"101", "103", "104"}));
    EXPECT_EQ(executor().GetParameterInt(VenueKeys::SpeakerIndexPath), 105);
    // Asking for no names gives an empty list and must leave the counter where it was.
    EXPECT_TRUE(service().AllocateQnids(0).isEmpty());
    EXPECT_EQ(executor().GetParameterInt(VenueKeys::SpeakerIndexPath), 105);

    // A request beyond the bound is refused before anything is made or counted.
    const int batches = model->batchBuilds;
    LogDelta refused("AddSpeakers() refused", 'C');
    // One more than the bound is asked for. The checks below cover the batch count, the position
    // and the name counter, so a refusal that had already used up names or built a device would
    // show.
    service().AddSpeakers({position}, PointType, SectionType::MAINS, GroupRelationService::MaxNewSpeakers + 1, true);
    EXPECT_EQ(refused.Count(), 1);
    EXPECT_EQ(model->batchBuilds, batches);
    EXPECT_EQ(position->GetSpeakerCount(), 2);
    EXPECT_EQ(executor().GetParameterInt(VenueKeys::SpeakerIndexPath), 105);
}

TEST_F(NewSpeakers, ANewSpeakerCopiesFromTheLastSpeakerOfItsSection)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerList existing = Fill(position, 2);
    MarkCircuits(existing);
    // Set on the last speaker only, so the position contribution has a value that tells it from
    // the circuit marks -1 and -2.
    SetGain(existing[1], "P", "-4");
    // The two speakers get opposite settings, so a new speaker that reads 1 cannot have copied
    // from the first one.
    ASSERT_TRUE(model->SetParameter("P-1", "/Speaker/High Pass Enable", "1", "number"));
    ASSERT_TRUE(model->SetParameter("P-0", "/Speaker/High Pass Enable", "0", "number"));

    service().AddSpeakers({position}, PointType, SectionType::MAINS, 1, true);

    const VALSpeakerPtr added = position->GetSpeakersForSection(SectionType::MAINS).last();
    ASSERT_EQ(added->GetGuid(), "N1");
    // The circuit contribution changes its group id on the way, from "P-1" to "N1", since it
    // belongs to the speaker itself. The position's contribution has the same id "P" on both
    // sides.
    EXPECT_EQ(Gain(added, "N1"), Gain(existing[1], "P-1"));
    EXPECT_EQ(Gain(added, "P"), Gain(existing[1], "P"));
    EXPECT_EQ(Number(added, "/Speaker/High Pass Enable"), 1.0);
}

TEST_F(NewSpeakers, AnEmptySectionCopiesFromThePositionUpAndAFirstGroupFromTheVenueOnly)
{
    // SUBS speaker in P: a new MAINS speaker there takes position, group and venue values.
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionPtr position = AddPosition(group, "P");
    // The only speaker in the position is of another section and another type, so there is no
    // speaker in MAINS to copy from.
    const VALSpeakerPtr sub = Fill(position, 1, "SUB-MODEL-A", SectionType::SUBS).first();
    // All four levels get different gains, so a value copied from the wrong level would be
    // noticed.
    SetGain(sub, "P-0", "-9");
    SetGain(sub, "P", "-4");
    SetGain(sub, "G", "-3");
    SetGain(sub, VENUE_GUID, "-1");

    service().AddSpeakers({position}, PointType, SectionType::MAINS, 1, true);
    const VALSpeakerPtr main = layer().GetSpeaker("N1");
    ASSERT_TRUE(main);
    EXPECT_EQ(Gain(main, "P"), Gain(sub, "P"));
    EXPECT_EQ(Gain(main, "G"), Gain(sub, "G"));
    EXPECT_EQ(Gain(main, VENUE_GUID), Gain(sub, VENUE_GUID));
    // The circuit gain of -9 belongs to the subwoofer alone. Levels the two speakers share are
    // taken over, but a speaker of another section is no source for the circuit level.
    EXPECT_NE(Gain(main, "N1"), Gain(sub, "P-0"));

    // The first speaker of another group copies the venue's values only.
    const VALPositionPtr other = AddPosition(MakeGroup("H"), "Q");
    service().AddSpeakers({other}, PointType, SectionType::MAINS, 1, true);
    const VALSpeakerPtr first = layer().GetSpeaker("N2");
    ASSERT_TRUE(first);
    EXPECT_EQ(Gain(first, VENUE_GUID), Gain(sub, VENUE_GUID));
    EXPECT_NE(Gain(first, "H"), Gain(sub, "G"));
    EXPECT_NE(Gain(first, "Q"), Gain(sub, "P"));
}

TEST_F(NewSpeakers, AHardwareLinkedEmptySectionGetsNoPeer)
{
    struct Case {
        SystemGroupType type;
        bool peer;
    };
    // Both rounds use the same layout, one filled and one empty position in a group. Only the
    // group type differs, so it alone decides whether a speaker of the neighbouring position
    // counts as a peer.
    for (const Case& c : {Case{SystemGroupType::POINT_SOURCE, true}, Case{SystemGroupType::REPEATING_ARRAY, false}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        const QString id = QString::number(static_cast<int>(c.type));
        const VALSystemGroupPtr group = MakeGroupOf("G" + id, c.type);
        const VALPositionPtr filled = AddPosition(group, "F" + id);
        const VALPositionPtr empty = AddPosition(group, "E" + id);
        const VALSpeakerList speakers = Fill(filled, 2);

        const GroupRelationService::ReferenceSpeakers refs = service().FindReferenceSpeakers(empty, SectionType::MAINS);
        // The searched position holds no speakers at all, so there can be no reference in its own
        // section for either type.
        EXPECT_FALSE(refs.sameSection);
        // For the point source group the peer is the first speaker of the filled position, not the
        // last. For the repeating array a null pointer is expected.
        EXPECT_EQ(refs.sectionPeer, c.peer ? speakers.first() : VALSpeakerPtr());
        if (c.peer) {
            EXPECT_EQ(refs.fallback, speakers.first());
            EXPECT_EQ(refs.fallbackLevel, GroupLevel::SystemGroup);
        } else {
            // Although the group has speakers in its other position, an array must not fall back
            // to the system group level.
            EXPECT_NE(refs.fallbackLevel, GroupLevel::SystemGroup);
        }
        // Removing the group keeps its speakers from being found as references in the next round.
        layer().RemoveSystemGroup(group, false);
    }
}

TEST_F(NewSpeakers, AFollowingPositionOfAnotherTypeIsReplacedAndALongerOneLosesItsLastSpeakers)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionPtr source = AddPosition(group, "S");
    const VALPositionPtr replaced = AddPosition(group, "R");
    const VALPositionPtr longer = AddPosition(group, "L");
    Fill(source, 3);
    const VALSpeakerList others = Fill(replaced, 2, "POINT-MODEL-B");
    const VALSpeakerList five = Fill(longer, 5);

    // The target has two speakers of another type and the source has three, so both the type and
    // the count must change.
    service().SyncLinkedPosition(source, replaced, false, false, false);
    const VALSpeakerList now = replaced->GetSpeakersForSection(SectionType::MAINS);
    ASSERT_EQ(now.size(), 3);
    for (const VALSpeakerPtr& speaker : now) {
        EXPECT_EQ(speaker->GetSpeakerType(), PointType);
        // The old speakers must be gone from the section, not merely given a new type. Their
        // devices are checked as well: the new ones exist and those of "R-0" and "R-1" do not.
        EXPECT_FALSE(others.contains(speaker));
        EXPECT_TRUE(model->HasDevice(speaker->GetGuid().toStdString()));
    }
    EXPECT_FALSE(model->HasDevice("R-0"));
    EXPECT_FALSE(model->HasDevice("R-1"));

    service().SyncLinkedPosition(source, longer, false, false, false);
    // With the same type, the speakers that fit are kept under their old ids and the surplus is
    // taken from the end: five against three removes "L-3" and "L-4".
    EXPECT_EQ(Ids(longer->GetSpeakersForSection(SectionType::MAINS)), (std::vector<std::string>{"L-0", "L-1", "L-2"}));
    EXPECT_FALSE(model->HasDevice("L-3"));
    EXPECT_FALSE(model->HasDevice("L-4"));
    // The device count is also stored as a parameter of the position, apart from the speaker list,
    // and must follow the removal.
    EXPECT_EQ(
        executor().GetParameterInt(VDMUtils::GetPositionParamPath("G", "L", QLatin1String(VenueKeys::DeviceCountLa))),
        3);
}

TEST_F(NewSpeakers, InsideOutRowsMirrorSpeakerOrderAndColumnsKeepIt)
{
    struct Case {
        bool row;
        std::vector<int> sourceOfTarget;
    };
    // In a row, target speaker i takes the values of source speaker 3 - i, so marks of -1, -2, -3,
    // -4 arrive as -4, -3, -2, -1. In a column speaker i copies from speaker i.
    for (const Case& c : {Case{true, {3, 2, 1, 0}}, Case{false, {0, 1, 2, 3}}}) {
        SCOPED_TRACE(c.row ? "row" : "column");
        const VALSystemGroupPtr group = MakeGroupOf(c.row ? "GR" : "GC", SystemGroupType::POINT_SOURCE, 1);
        const VALPositionPtr left = AddPosition(group, c.row ? "AR" : "AC");
        const VALPositionPtr right = AddPosition(group, c.row ? "BR" : "BC");
        // Only the source gets its orientation set. The check after the call shows that the target
        // takes it over.
        left->SetIsRow(c.row);
        const std::vector<std::string> marks = MarkCircuits(Fill(left, 4));
        // The target starts with marks from -10 down, so none of its old values can be mistaken
        // for a copied one.
        MarkCircuits(Fill(right, 4), 10);

        // The arguments are the same in both rounds, so only the orientation can make the order
        // differ.
        service().SyncLinkedPosition(left, right, true, true, false);
        EXPECT_EQ(right->IsRow(), c.row);
        std::vector<std::string> expected;
        for (int i : c.sourceOfTarget)
            expected.push_back(marks[static_cast<std::size_t>(i)]);
        EXPECT_EQ(CircuitGains(right), expected);
        layer().RemoveSystemGroup(group, false);
    }
}

TEST_F(NewSpeakers, ASingleRowOfFiveFollowsItsSymmetry)
{
    struct Case {
        int32_t symmetry;
        std::vector<int> sourceOf; // speaker i ends with the mark of speaker sourceOf[i]
    };
    // With symmetry 1 the row is mirrored about its centre: marks -1 to -5 become -1, -2, -3, -2,
    // -1, and speaker 2 keeps its own value. With symmetry 2 everyone takes the first speaker's
    // -1, and with 0 nothing changes.
    for (const Case& c : {Case{1, {0, 1, 2, 1, 0}}, Case{2, {0, 0, 0, 0, 0}}, Case{0, {0, 1, 2, 3, 4}}}) {
        SCOPED_TRACE(c.symmetry);
        const QString id = QString::number(c.symmetry);
        const VALSystemGroupPtr group = MakeGroupOf("G" + id, SystemGroupType::POINT_SOURCE, c.symmetry);
        const VALPositionPtr position = AddPosition(group, "P" + id);
        position->SetIsRow(true);
        const std::vector<std::string> marks = MarkCircuits(Fill(position, 5));

        service().ApplySinglePositionSymmetry(position);
        std::vector<std::string> expected;
        for (int i : c.sourceOf)
            expected.push_back(marks[static_cast<std::size_t>(i)]);
        EXPECT_EQ(CircuitGains(position), expected);
        layer().RemoveSystemGroup(group, false);
    }
    // Symmetry 3 is only logged.
    const VALSystemGroupPtr group = MakeGroupOf("G3", SystemGroupType::POINT_SOURCE, 3);
    const VALPositionPtr position = AddPosition(group, "P3");
    position->SetIsRow(true);
    const std::vector<std::string> marks = MarkCircuits(Fill(position, 3));
    LogDelta logged("ApplySinglePositionSymmetry() failed", 'C');
    service().ApplySinglePositionSymmetry(position);
    // One critical line is expected, and the gains must be just as they were marked, with no
    // speaker changed before the failure was noticed.
    EXPECT_EQ(logged.Count(), 1);
    EXPECT_EQ(CircuitGains(position), marks);
}

TEST_F(NewSpeakers, NewPositionsOfAnInsideOutGroupOfFourFollowTheirReferences)
{
    // Three positions added to one: 1 and 2 from 0 (2 mirrored), 3 copies its mirror 0.
    {
        const VALSystemGroupPtr group = MakeGroupOf("G", SystemGroupType::POINT_SOURCE, 1);
        const VALPositionPtr p0 = AddPosition(group, "A0");
        p0->SetIsRow(true);
        const std::vector<std::string> marks = MarkCircuits(Fill(p0, 2));
        // The new positions are still empty, so the call below has to give them speakers before
        // any values can be copied.
        const VALPositionList added{AddPosition(group, "A1"), AddPosition(group, "A2"), AddPosition(group, "A3")};

        service().UpdateSystemGroupWithNewPositions(group, added);
        const std::vector<std::string> same = marks;
        // The marks are -1 and -2, so the mirrored order is -2, -1. Positions 0 and 1 have the
        // plain order and positions 2 and 3 the mirrored one, which makes the group symmetrical
        // about its middle.
        const std::vector<std::string> mirrored{marks[1], marks[0]};
        EXPECT_EQ(CircuitGains(added[0]), same);
        EXPECT_EQ(CircuitGains(added[1]), mirrored);
        EXPECT_EQ(CircuitGains(added[2]), mirrored);
        for (const VALPositionPtr& position : added)
            EXPECT_TRUE(position->IsRow());
        layer().RemoveSystemGroup(group, false);
    }
    // One position added to three: 3 copies 0, and 1 (the former centre) is copied to 2.
    {
        const VALSystemGroupPtr group = MakeGroupOf("H", SystemGroupType::POINT_SOURCE, 1);
        VALPositionList old{AddPosition(group, "B0"), AddPosition(group, "B1"), AddPosition(group, "B2")};
        for (const VALPositionPtr& position : old)
            position->SetIsRow(true);
        // The three old positions differ in both count and marks: -1, -2 in the first, -3, -4, -5
        // in the centre and -6 in the last. The result therefore shows which position each one was
        // copied from.
        const std::vector<std::string> first = MarkCircuits(Fill(old[0], 2), 1);
        const std::vector<std::string> centre = MarkCircuits(Fill(old[1], 3), 3);
        MarkCircuits(Fill(old[2], 1), 6);
        const VALPositionPtr added = AddPosition(group, "B3");

        // With three positions the middle one had no partner. With four the pairs are 0 with 3 and
        // 1 with 2, so the old third position must give up its single speaker's settings and grow
        // to three speakers.
        service().UpdateSystemGroupWithNewPositions(group, {added});
        EXPECT_EQ(CircuitGains(added), (std::vector<std::string>{first[1], first[0]}));
        // The former centre read -3, -4, -5, so its new partner reads -5, -4, -3. The centre is
        // the source and must stay unchanged, as the next check shows.
        EXPECT_EQ(CircuitGains(old[2]), (std::vector<std::string>{centre[2], centre[1], centre[0]}));
        EXPECT_EQ(CircuitGains(old[1]), centre);
        layer().RemoveSystemGroup(group, false);
    }
}

TEST_F(NewSpeakers, CalibrationIsCopiedOnlyFromASpeakerWithTheFeature)
{
    struct Case {
        const char* type;
        std::size_t calibrationWrites;
    };
    for (const Case& c : {Case{PointType, 0u}, Case{"ARRAY-MODEL-A", 6u}}) {
        SCOPED_TRACE(c.type);
        const VALSystemGroupPtr group = MakeGroupOf(QString("G") + c.type, SystemGroupType::REPEATING_ARRAY);
        const VALPositionPtr position = AddPosition(group, QString("P") + c.type);
        const VALSpeakerList speakers = Fill(position, 2, c.type);
        // Taken after Fill(), so that writes made while the devices were created are not counted
        // as copies.
        const std::size_t mark = model->writeLog.size();

        service().CopySpeakerSettings(speakers[0], speakers[1]);
        std::vector<std::string> calibration;
        for (const std::string& path : WritesTo(speakers[1], mark)) {
            // rfind() with start 0 can match only at the beginning of the path, which makes it a
            // prefix test.
            if (path.rfind("/Audio/User/ASC/", 0) == 0 || path.rfind("/Audio/User/TDC/", 0) == 0)
                calibration.push_back(path);
        }
        EXPECT_EQ(calibration.size(), c.calibrationWrites);
        if (c.calibrationWrites) {
            // The six writes are three for each of the two blocks, and their order is part of the
            // check.
            EXPECT_EQ(calibration, (std::vector<std::string>{"/Audio/User/ASC/Enable", "/Audio/User/ASC/Active",
                                                             "/Audio/User/ASC/Level", "/Audio/User/TDC/Enable",
                                                             "/Audio/User/TDC/Active", "/Audio/User/TDC/Level"}));
        }
        layer().RemoveSystemGroup(group, false);
    }
}

TEST_F(NewSpeakers, SubwooferSettingsGoInOrderFromPresetToVenue)
{
    const VALSystemGroupPtr group = MakeGroupOf("G", SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY);
    const VALPositionPtr position = AddPosition(group, "P");
    const VALSpeakerList subs = Fill(position, 2, "SUB-MODEL-A", SectionType::SUBS);
    // One contribution is changed from its initial value, so the last check proves that a value
    // was carried over and not just that paths were written.
    SetGain(subs[0], "G", "-5");
    const std::size_t mark = model->writeLog.size();

    service().CopySpeakerSettings(subs[0], subs[1]);

    // The full list has 18 writes: two speaker settings, then four for each of four levels. As the
    // whole list is compared, an extra write to this device, or one out of order, fails the test.
    std::vector<std::string> expected{"/Speaker/Low Pass Frequency", "/Speaker/Polar Pattern"};
    // The levels run from the narrowest to the widest: circuit, position, group, venue. The slot
    // paths are those of the target, so the circuit level uses "P-1" and not the source's id.
    for (const QString& level : {QString("P-1"), QString("P"), QString("G"), QString(VENUE_GUID)}) {
        expected.push_back(SlotPath(subs[1], level, "Gain", "Enable"));
        expected.push_back(SlotPath(subs[1], level, "Gain", GainLevel));
        expected.push_back(SlotPath(subs[1], level, "Delay", "Enable"));
        expected.push_back(SlotPath(subs[1], level, "Delay", DelayMs));
    }
    EXPECT_EQ(WritesTo(subs[1], mark), expected);
    EXPECT_EQ(Gain(subs[1], "G"), Gain(subs[0], "G"));
}

TEST_F(NewSpeakers, NewLineArraysGetTheirDefaultModeFromTheirCountPerPosition)
{
    struct Case {
        const char* type;
        int32_t count;
        const char* mode;
    };
    int n = 0;
    // The count is per position, not in total: two speakers in each of two positions are four
    // together and still give "Fill". Three speakers give "SA" for one type and "Array" for the
    // other, so the type matters as well.
    for (const Case& c :
         {Case{"ARRAY-MODEL-A", 3, "SA"}, Case{"ARRAY-MODEL-B", 3, "Array"}, Case{"ARRAY-MODEL-B", 2, "Fill"},
          Case{"ARRAY-MODEL-A", 4, "Array"}, Case{"ARRAY-MODEL-A", 1, "Fill"}}) {
        SCOPED_TRACE(std::string(c.type) + " x" + std::to_string(c.count));
        const QString id = QString::number(++n);
        const VALSystemGroupPtr group = MakeGroupOf("G" + id, SystemGroupType::REPEATING_ARRAY);
        const VALPositionList positions{AddPosition(group, "A" + id), AddPosition(group, "B" + id)};
        service().AddSpeakers(positions, c.type, SectionType::MAINS, c.count, true);
        // A separate step that comes after AddSpeakers(), because the mode is set on speakers that
        // must already be in the positions.
        service().ApplyDefaultPresetToNewSpeakers(positions, c.type, SectionType::MAINS, c.count);
        for (const VALPositionPtr& position : positions) {
            ASSERT_EQ(position->GetSpeakerCount(), c.count);
            for (const VALSpeakerPtr& speaker : position->GetSpeakers())
                EXPECT_EQ(model->Value(speaker->GetGuid().toStdString(), "/Speaker/Mode"), c.mode);
        }
        layer().RemoveSystemGroup(group, false);
    }
}

TEST_F(NewSpeakers, AFailedReadWritesNothingAndAMissingNameStillCopiesTheOthers)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerList speakers = Fill(position, 2);
    std::size_t mark = model->writeLog.size();
    LogDelta unread("GetParam() failed for /No/Such/Parameter", 'C');
    // The source path cannot be read, so the valid target path must not be written with an empty
    // or default value.
    service().CopyVeyraParameter(speakers[0], speakers[1], "/No/Such/Parameter", "/Speaker/High Pass Enable");
    EXPECT_EQ(unread.Count(), 1);
    EXPECT_TRUE(WritesTo(speakers[1], mark).empty());

    LogDelta unwritten("SetParam() failed for /No/Such/Parameter", 'C');
    // The other way round: reading works and writing fails, which is reported by a different log
    // line.
    service().CopyVeyraParameter(speakers[0], speakers[1], "/Speaker/High Pass Enable", "/No/Such/Parameter");
    EXPECT_EQ(unwritten.Count(), 1);

    // A delay definition without "valueMs": one warning, "enable" still copied.
    QJsonObject root = LibraryRoot();
    // toObject() returns a copy, so removing the name from the innermost object does not touch the
    // root. Each level is therefore put back into its parent, from the inside out.
    QJsonObject traits = root["ampTraits"].toObject();
    QJsonObject common = traits["common"].toObject();
    QJsonObject groups = common["contributionGroups"].toObject();
    QJsonObject delay = groups["delay"].toObject();
    QJsonObject parameters = delay["parameters"].toObject();
    parameters.remove("valueMs");
    delay["parameters"] = parameters;
    groups["delay"] = delay;
    common["contributionGroups"] = groups;
    traits["common"] = common;
    root["ampTraits"] = traits;
    ASSERT_TRUE(CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(root));
    // The mark is taken again so that only writes of the call below are looked at.
    mark = model->writeLog.size();
    LogDelta missing("CopyContributionGroupParamsToNewSpeaker() failed to find parameter name: valueMs", 'W');
    service().CopyContributionGroupParamsToNewSpeaker(speakers[0], speakers[1], "P-0", "P-1", "delay",
                                                      service().delayParameterNames);
    EXPECT_EQ(missing.Count(), 1);
    // One write is expected, the slot's "Enable". The missing name stops neither the call nor the
    // parameter that is still defined.
    EXPECT_EQ(WritesTo(speakers[1], mark), (std::vector<std::string>{SlotPath(speakers[1], "P-1", "Delay", "Enable")}));
}

// Read-write allocated bands of a group, one per physical band pair (source PB, target PB).
void AllocateBands(const QString& group, const QString& type, const std::vector<std::pair<QString, int32_t>>& pbs,
                   int count)
{
    // Virtual bands are numbered from 1, and each is tied to one physical band per listed circuit.
    // With {"P-1", 3} and a count of 2, band 1 goes to physical band 3 and band 2 to physical band
    // 4.
    for (int vb = 1; vb <= count; ++vb) {
        VirtualBand band;
        band.groupId = group;
        band.bandType = type;
        band.vbNumber = vb;
        band.isAllocated = true;
        for (const auto& [circuit, first] : pbs)
            band.assignments.push_back({circuit, first + vb - 1});
        EQBandAllocationService::GetInstance().GetAllocatedBandStore().AddBand(band, true);
    }
}

TEST_F(NewSpeakers, FollowUpsBringLinkedPositionsInLine)
{
    // Speakers added to one of an inside-out row pair: its mirror takes the count, mirrored.
    {
        const VALSystemGroupPtr group = MakeGroupOf("G", SystemGroupType::POINT_SOURCE, 1);
        const VALPositionList pair{AddPosition(group, "A0"), AddPosition(group, "A1")};
        pair[0]->SetIsRow(true);
        pair[1]->SetIsRow(true);
        const std::vector<std::string> marks = MarkCircuits(Fill(pair[0], 3));
        Fill(pair[1], 1);
        // Both positions are passed, and the expected result shows the first one to be the source:
        // the second grows from one speaker to three and reads -3, -2, -1.
        service().UpdatePositionsAfterSpeakerCountChange(pair, true);
        EXPECT_EQ(CircuitGains(pair[1]), (std::vector<std::string>{marks[2], marks[1], marks[0]}));
        layer().RemoveSystemGroup(group, false);
    }
    // Off to AllSame: every position becomes a copy of the first; a column keeps the order.
    {
        const VALSystemGroupPtr group = MakeGroupOf("H", SystemGroupType::POINT_SOURCE, 2);
        const VALPositionList positions{AddPosition(group, "B0"), AddPosition(group, "B1"), AddPosition(group, "B2")};
        const std::vector<std::string> marks = MarkCircuits(Fill(positions[0], 2));
        Fill(positions[2], 4, "POINT-MODEL-B");
        // The group already has its new symmetry; the second argument is the one it had before.
        // The two followers start out differently, one empty and one with four speakers of another
        // type, and both must end as two speakers with the first position's marks.
        service().UpdateSystemGroupAfterSymmetryChange(group, 0);
        EXPECT_EQ(CircuitGains(positions[1]), marks);
        EXPECT_EQ(CircuitGains(positions[2]), marks);
        EXPECT_EQ(positions[2]->GetSpeakerTypeForSection(SectionType::MAINS), PointType);
        layer().RemoveSystemGroup(group, false);
    }
    // InsideOut to AllSame in a single row of at most two speakers per section: nothing changes.
    {
        const VALSystemGroupPtr group = MakeGroupOf("I", SystemGroupType::POINT_SOURCE, 2);
        const VALPositionPtr position = AddPosition(group, "C0");
        position->SetIsRow(true);
        const std::vector<std::string> marks = MarkCircuits(Fill(position, 2));
        const std::size_t mark = model->writeLog.size();
        // The marks -1 and -2 are left as they are, although copying the first speaker would have
        // made both -1. The length of the whole write log is compared, so no device at all may
        // have been written.
        service().UpdateSystemGroupAfterSymmetryChange(group, 1);
        EXPECT_EQ(CircuitGains(position), marks);
        EXPECT_EQ(model->writeLog.size(), mark);
        layer().RemoveSystemGroup(group, false);
    }
    // After a deletion under InsideOut, the first position is copied onto its mirror.
    {
        const VALSystemGroupPtr group = MakeGroupOf("J", SystemGroupType::POINT_SOURCE, 1);
        const VALPositionList positions{AddPosition(group, "D0"), AddPosition(group, "D1"), AddPosition(group, "D2")};
        positions[0]->SetIsRow(true);
        const std::vector<std::string> marks = MarkCircuits(Fill(positions[0], 2));
        // No position is removed here; the follow-up is called directly on the layout a deletion
        // would leave. Of three positions the first is mirrored by the third, and the one in the
        // middle has no partner and stays empty.
        service().UpdateSystemGroupAfterPositionDeletion(group);
        EXPECT_EQ(CircuitGains(positions[2]), (std::vector<std::string>{marks[1], marks[0]}));
        EXPECT_TRUE(CircuitGains(positions[1]).empty());
        layer().RemoveSystemGroup(group, false);
    }
    // A single column position: the first speaker's circuit delay goes to the others.
    {
        const VALSystemGroupPtr group = MakeGroupOf("K", SystemGroupType::POINT_SOURCE, 0);
        const VALPositionPtr position = AddPosition(group, "E0");
        const VALSpeakerList speakers = Fill(position, 3);
        auto delay = [&](const VALSpeakerPtr& speaker) {
            return model->Value(speaker->GetGuid().toStdString(),
                                SlotPath(speaker, speaker->GetGuid(), "Delay", DelayMs));
        };
        ASSERT_TRUE(model->SetParameter("E0-0", SlotPath(speakers[0], "E0-0", "Delay", DelayMs), "12.5", "number"));
        // The delays must differ beforehand, or the checks after the call would hold even if
        // nothing had been copied.
        ASSERT_NE(delay(speakers[1]), delay(speakers[0]));
        service().UpdatePositionsAfterOrientationChange({position});
        EXPECT_EQ(delay(speakers[1]), delay(speakers[0]));
        EXPECT_EQ(delay(speakers[2]), delay(speakers[0]));
        layer().RemoveSystemGroup(group, false);
    }
}

// Records the band structure copies a following position asks for.
class BandCopyLog : public IEQBandCopies {
public:
    // Only records the request and reports success, so the caller carries on but no band is really
    // copied. An entry such as "copy S/2 T/2" holds the source id and level number, then those of
    // the target.
    bool CopyAllocatedReadWriteBands(const QString& sourceGroupId, GroupLevel sourceLevel, const QString& targetGroupId,
                                     GroupLevel targetLevel) override
    {
        calls.push_back("copy " + sourceGroupId.toStdString() + "/" + std::to_string(static_cast<int>(sourceLevel)) +
                        " " + targetGroupId.toStdString() + "/" + std::to_string(static_cast<int>(targetLevel)));
        return true;
    }
    // This call has no level for its source, so the recorded entry names the reference by its id
    // alone.
    void CopyBandsOrder(const QString& referenceGroupId, const QString& newGroupId, GroupLevel newLevel) override
    {
        calls.push_back("order " + referenceGroupId.toStdString() + " " + newGroupId.toStdString() + "/" +
                        std::to_string(static_cast<int>(newLevel)));
    }
    std::vector<std::string> calls;
};

TEST_F(NewSpeakers, AFollowingPositionTakesTheBandStructureThenTheBandValues)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionPtr source = AddPosition(group, "S");
    const VALPositionPtr target = AddPosition(group, "T");
    const VALSpeakerList sources = Fill(source, 1);
    const VALSpeakerList kept = Fill(target, 1);
    const QString className = sources[0]->GetClassName();
    const std::string band =
        EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(), className, "peqBandPool", 1, "q")
            .toStdString();
    ASSERT_TRUE(model->SetParameter("S-0", band, "2.5", "number"));
    // Both positions get their band beforehand, since the recorder installed below does not create
    // any on the target.
    AllocateBands("S", "PEQ", {{"S-0", 1}}, 1);
    AllocateBands("T", "PEQ", {{"T-0", 1}}, 1);
    ASSERT_NE(model->Value("T-0", band), model->Value("S-0", band));

    BandCopyLog log;
    // The service is given the address of a local object, so it must be set back to null before
    // that object goes out of scope.
    service().SetBandCopies(&log);
    service().SyncLinkedPosition(source, target, false, false, true);
    service().SetBandCopies(nullptr);

    // The position is brought in line again once its sections have their bands.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"copy S/2 T/2", "order S T/2", "copy S_MAINS/3 T_MAINS/3",
                                                   "order S_MAINS T_MAINS/3", "order S T/2"}));
    EXPECT_EQ(model->Value("T-0", band), model->Value("S-0", band));
    // Type and count already match, so the target keeps its own speaker and only takes over bands
    // and values.
    EXPECT_EQ(Ids(target->GetSpeakers()), Ids(kept));
}

TEST_F(NewSpeakers, BandValuesArePairedByRankAndAMismatchedCountCopiesNoPeq)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerList speakers = Fill(position, 2);
    const QString className = speakers[0]->GetClassName();
    auto peqGain = [&](const VALSpeakerPtr& speaker, int32_t pb) {
        return model->Value(speaker->GetGuid().toStdString(),
                            EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(), className,
                                                                  "peqBandPool", pb, "gain")
                                .toStdString());
    };
    // The high-pass pool is addressed without a band number, unlike the PEQ pool, which needs one
    // for each path.
    const std::string hpf = EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(), className,
                                                                  "hpfBandPool", std::nullopt, "frequency")
                                .toStdString();
    ASSERT_FALSE(hpf.empty());
    // The two source gains, -6 and 4, are different so that swapped bands would be noticed.
    ASSERT_TRUE(model->SetParameter("P-0",
                                    EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(),
                                                                          className, "peqBandPool", 1, "gain")
                                        .toStdString(),
                                    "-6", "number"));
    ASSERT_TRUE(model->SetParameter("P-0",
                                    EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(),
                                                                          className, "peqBandPool", 2, "gain")
                                        .toStdString(),
                                    "4", "number"));
    ASSERT_TRUE(model->SetParameter("P-0", hpf, "120", "number"));

    // Two bands each: source PB 1 and 2 go to target PB 3 and 4.
    AllocateBands("SRC", "PEQ", {{"P-0", 1}}, 2);
    AllocateBands("DST", "PEQ", {{"P-1", 3}}, 2);
    AllocateBands("SRC", "HPF", {{"P-0", 1}}, 1);
    AllocateBands("DST", "HPF", {{"P-1", 1}}, 1);
    // Bands are matched by their rank in the group, not by their physical number: the -6 of band 1
    // arrives in band 3 and the 4 of band 2 in band 4.
    service().CopyAllocatedEQBandValues(speakers[0], "SRC", speakers[1], "DST");
    EXPECT_EQ(peqGain(speakers[1], 3), peqGain(speakers[0], 1));
    EXPECT_EQ(peqGain(speakers[1], 4), peqGain(speakers[0], 2));
    EXPECT_EQ(model->Value("P-1", hpf), model->Value("P-0", hpf));

    // Three target bands against two: the critical line, no PEQ value; HPF still copied.
    AllocateBands("MORE", "PEQ", {{"P-1", 5}}, 3);
    AllocateBands("MORE", "HPF", {{"P-1", 1}}, 1);
    // The earlier copy already made the two frequencies equal. A new value on the source is needed
    // for the last check to show that this call copied it.
    ASSERT_TRUE(model->SetParameter("P-0", hpf, "80", "number"));
    const std::size_t mark = model->writeLog.size();
    LogDelta mismatch("CopyAllocatedEQBandValues() failed with mismatching band allocation count", 'C');
    service().CopyAllocatedEQBandValues(speakers[0], "SRC", speakers[1], "MORE");
    EXPECT_EQ(mismatch.Count(), 1);
    // The three writes are all accounted for by the high-pass, which leaves none for the PEQ
    // bands.
    EXPECT_EQ(WritesTo(speakers[1], mark).size(), 3u); // frequency, enable, group enable of the HPF
    EXPECT_EQ(model->Value("P-1", hpf), model->Value("P-0", hpf));
}

TEST_F(NewSpeakers, ASpeakerJoiningAUserGroupTakesItsFirstMembersValues)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerList speakers = Fill(position, 2);
    const VALUserGroupPtr group = MakeUserGroup("U1", "Front fill");
    group->AddSpeaker(speakers[0], true, false);
    // The gain is set after the speaker has joined, because SlotPath() needs a slot assigned for
    // "U1" on that speaker.
    SetGain(speakers[0], "U1", "-7");
    const QString className = speakers[0]->GetClassName();
    const std::string sourceBand = EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(),
                                                                         className, "peqBandPool", 2, "frequency")
                                       .toStdString();
    const std::string targetBand = EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(),
                                                                         className, "peqBandPool", 5, "frequency")
                                       .toStdString();
    ASSERT_TRUE(model->SetParameter("P-0", sourceBand, "250", "number"));
    // One virtual band of the user group sits in physical band 2 on the first speaker and in band
    // 5 on the second. The value must therefore move to another band number when it is copied.
    AllocateBands("U1", "PEQ", {{"P-0", 2}, {"P-1", 5}}, 1);
    ASSERT_NE(model->Value("P-1", targetBand), model->Value("P-0", sourceBand));

    // The test makes no copy call of its own; joining the group must bring the values. The last
    // argument differs from the first speaker's call, which had no member to copy from.
    group->AddSpeaker(speakers[1], true, true);

    EXPECT_EQ(Gain(speakers[1], "U1"), Gain(speakers[0], "U1"));
    EXPECT_EQ(model->Value("P-1", targetBand), model->Value("P-0", sourceBand));
}

TEST_F(NewSpeakers, StartedLikeTheProgramANewSpeakerGetsItsDeviceFromTheStoresFiles)
{
    Capabilities& store = Capabilities::GetInstance();
    // The store has to be filled first, because the capability library and the speaker model files
    // are both installed from it.
    store.LoadCapabilities(":/device-definitions/capability-library.json", QString::fromStdString(ResourcesDir()));
    ASSERT_GT(store.RecordCount(), 0);
    ASSERT_TRUE(InstallCapabilityLibrary(store, CapabilityLibraryService::GetInstance(), layer()));
    InstallSpeakerModelFiles(store, DeviceModelExecutor::GetInstance());
    InstallGroupRelationService(layer(), service());
    EXPECT_EQ(layer().GetServices().groupRelationService, &service());

    const VALPositionPtr position = AddPosition(MakeGroupOf("G", SystemGroupType::REPEATING_ARRAY), "P");
    position->AddSpeaker("T4", SectionType::MAINS, "ARRAY-MODEL-A", "100", true);
    std::map<std::string, std::string> devices;
    // The map is filled by the call. Finding "T4" in it shows that the device was really built
    // from the store's files and not just entered in the layer.
    model->GetSimulatedDeviceMap(devices);
    EXPECT_EQ(devices.count("T4"), 1u);
    EXPECT_EQ(model->Value("T4", "/configuration/device/name"), "100");
}

} // namespace

TEST(GroupRelationNewSpeakersTest, TheStoresFilesReachTheExecutorByDeviceName)
{
    Capabilities store;
    // "/base" need not exist: the test compares path strings and builds no device. A store of its
    // own is used here instead of the shared one.
    store.LoadCapabilities(":/device-definitions/capability-library.json", "/base");
    const CapabilitySpeakerModelFiles files(store);
    const SpeakerModelFiles t4 = files.GetByDeviceName("ARRAY-MODEL-A");
    // The expected values come from the store's own record, so the test does not depend on
    // particular file names in the library.
    const DeviceCapabilities record = store.GetByDeviceName("ARRAY-MODEL-A");
    // Without this check, two empty paths would count as a match.
    ASSERT_FALSE(record.designFile.isEmpty());
    EXPECT_EQ(t4.designFile, record.designFile.toStdString());
    EXPECT_EQ(t4.designFile.rfind("/base/", 0), 0u);
    ASSERT_EQ(t4.objectFiles.size(), static_cast<std::size_t>(record.objectFiles.size()));
    EXPECT_EQ(t4.meterList.size(), static_cast<std::size_t>(record.meterList.size()));
    EXPECT_EQ(t4.sensorList.size(), static_cast<std::size_t>(record.sensorList.size()));
    // A name the store does not know gives an empty result that callers can test for.
    const SpeakerModelFiles unknown = files.GetByDeviceName("NO-SUCH-MODEL");
    EXPECT_TRUE(unknown.designFile.empty());
    EXPECT_TRUE(unknown.objectFiles.empty());
}
