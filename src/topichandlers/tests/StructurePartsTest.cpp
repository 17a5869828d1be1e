// The parts of the "VENUE_STRUCTURE" topic on their own, on an empty venue and without a topic:
// how a request's lists and records are read and bounded, and what the checks, the edits and the
// EQ words answer before any venue object is reached. The topic's tests drive them on real venues.
#include "structurechecks.h"
#include "structureedits.h"
#include "structureeqcommands.h"
#include "structurerequests.h"

#include "eq/eqcopypasteservice.h"
#include "eq/eqsystemcoordinator.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "controlapi/controlapiserver.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>

using namespace StructureRequests;

namespace {

QJsonArray Numbers(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(i);
    return array;
}

QString Error(const HandlerResponse& response)
{
    return response.response.value("error").toString();
}

TEST(StructureRequestsTest, ListsAndRecordsAreReadWithinTheirBounds)
{
    const QJsonObject data{{"full", Numbers(MaxListEntries)},
                           {"over", Numbers(MaxListEntries + 1)},
                           {"record", QJsonObject{{"a", 1}}},
                           {"text", "t"}};
    const struct {
        const char* name;
        std::optional<QJsonArray> (*read)(const QJsonObject&, const char*, HandlerResponse&);
        const char* key;
        qsizetype size; // -1: refused
        const char* error;
    } cases[] = {
        {"bounded: at the limit", BoundedArray, "full", MaxListEntries, ""},
        {"bounded: one over", BoundedArray, "over", -1, "Too many entries in \"over\""},
        {"bounded: absent reads empty", BoundedArray, "absent", 0, ""},
        {"bounded: another type reads empty", BoundedArray, "text", 0, ""},
        {"required: at the limit", RequiredArray, "full", MaxListEntries, ""},
        {"required: one over", RequiredArray, "over", -1, "Too many entries in \"over\""},
        {"required: absent", RequiredArray, "absent", -1, "\"absent\" must be a list"},
        {"required: an object", RequiredArray, "record", -1, "\"record\" must be a list"},
    };
    for (const auto& c : cases) {
        HandlerResponse response;
        const std::optional<QJsonArray> array = c.read(data, c.key, response);
        EXPECT_EQ(array.has_value(), c.size >= 0) << c.name;
        if (array) {
            EXPECT_EQ(array->size(), c.size) << c.name;
        }
        EXPECT_EQ(response.status, std::strlen(c.error) == 0 ? 200 : 400) << c.name;
        EXPECT_EQ(Error(response), QString::fromLatin1(c.error)) << c.name;
    }

    const struct {
        const char* key;
        bool read;
    } records[] = {{"record", true}, {"absent", false}, {"text", false}, {"full", false}};
    for (const auto& c : records) {
        HandlerResponse response;
        const std::optional<QJsonObject> record = RequiredObject(data, c.key, response);
        EXPECT_EQ(record.has_value(), c.read) << c.key;
        EXPECT_EQ(Error(response), c.read ? QString() : "\"" + QString::fromLatin1(c.key) + "\" must be an object")
            << c.key;
    }

    EXPECT_EQ(Texts(QJsonArray{"a", 1, QJsonValue(), "b", QJsonObject()}), QStringList({"a", "", "", "b", ""}));
}

TEST(StructureRequestsTest, EveryWordHasItsOwnNumber)
{
    std::set<std::string> words;
    for (const char* word : Words)
        words.insert(word);
    EXPECT_EQ(words.size(), static_cast<std::size_t>(CommandCount));
    EXPECT_STREQ(Words[FirstEQCommand], "ALLOCATE_EQ_BAND");
    EXPECT_STREQ(Words[GetEQBandAvailability - 1], "UNSUBSCRIBE_FROM_EQ_STRUCTURE");
    EXPECT_STREQ(Words[GetEQBandAvailability], "GET_EQ_BAND_AVAILABILITY");
    EXPECT_STREQ(Words[CheckDeleteUserGroup], "CHECK_ALLOWED_TO_DELETE_USER_GROUP");
}

TEST(StructureChecksTest, ChecksOnAnEmptyVenueRefuseWhatTheyCannotFindAndAllowTheRest)
{
    const StructureChecks checks(GroupRelationService::GetInstance(), VenueAbstractLayer::GetInstance());
    const struct {
        const char* name;
        int command;
        QJsonObject data;
        int status;
        const char* error;
        bool answered; // "allowed" true in the reply
    } cases[] = {
        {"unknown circuit",
         CheckAddCircuitToUserGroup,
         {{"circuitGuid", "c"}, {"userGroupGuid", "u"}},
         400,
         "Circuit not found",
         false},
        {"unknown circuit, removal",
         CheckRemoveCircuitFromUserGroup,
         {{"circuitGuid", "c"}},
         400,
         "Circuit not found",
         false},
        {"unknown user group", CheckDeleteUserGroup, {{"userGroupGuid", "u"}}, 400, "User group not found", false},
        {"a list past its bound",
         CheckChangeSymmetry,
         {{"systemGroupGuids", Numbers(MaxListEntries + 1)}},
         400,
         "Too many entries in \"systemGroupGuids\"",
         false},
        {"the inner list of an unknown group goes unread",
         CheckDeletePositions,
         {{"systemGroupPositions", QJsonArray{QJsonObject{{"positionIds", Numbers(MaxListEntries + 1)}}}}},
         200,
         "",
         true},
        {"unknown groups change nothing",
         CheckChangeSymmetry,
         {{"systemGroupGuids", QJsonArray{"sg-x", "sg-y"}}},
         200,
         "",
         true},
        {"unknown positions", CheckChangeOrientation, {{"positionIds", QJsonArray{"p-x"}}}, 200, "", true},
    };
    for (const auto& c : cases) {
        HandlerResponse response;
        checks.Run(c.command, response, c.data);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(Error(response), QString::fromLatin1(c.error)) << c.name;
        EXPECT_EQ(response.response.contains("allowed"), c.answered) << c.name;
        if (c.answered) {
            EXPECT_TRUE(response.response.value("allowed").toBool()) << c.name;
        }
    }
    HandlerResponse symmetry;
    checks.Run(CheckChangeSymmetry, symmetry, {{"systemGroupGuids", QJsonArray{"sg-x"}}});
    EXPECT_EQ(symmetry.response.value("symmetryRefactorRequired"), QJsonValue(false));
}

TEST(StructureEditsTest, AnEditWithoutItsRecordOrPastItsBoundsIsRefusedBeforeTheVenue)
{
    StructureEdits edits(VenueStructureCoordinator::GetInstance(), VenueAbstractLayer::GetInstance(),
                         [] { return ControlApiServer::GetInstance().GetModelInterface().get(); });
    const size_t before = VenueAbstractLayer::GetInstance().GetSystemGroups().size();
    const struct {
        const char* name;
        int command;
        QJsonObject data;
        const char* error;
    } cases[] = {
        {"delete without its record", DeleteSysGroups, {}, "\"groupData\" must be an object"},
        {"delete with a list for its record",
         DeleteSysGroups,
         {{"groupData", QJsonArray()}},
         "\"groupData\" must be an object"},
        {"delete of an unknown group",
         DeleteSysGroups,
         {{"groupData", QJsonObject{{"systemGroupGuid", "sg-x"}}}},
         "System group \"sg-x\" not found"},
        {"positions not a list", AddPositions, {{"positions", QJsonObject()}}, "\"positions\" must be a list"},
        {"removals past the bound",
         RemovePositions,
         {{"positions", Numbers(MaxListEntries + 1)}},
         "Too many entries in \"positions\""},
        {"linked speakers past the bound",
         RemoveDevicesLinked,
         {{"speakers", Numbers(MaxListEntries + 1)}},
         "Too many entries in \"speakers\""},
        {"devices past the bound",
         AddDevices,
         {{"speakers", Numbers(MaxListEntries + 1)}},
         "Too many entries in \"speakers\""},
        {"symmetry without its record", ChangeSymmetry, {{"symmetryData", 1}}, "\"symmetryData\" must be an object"},
        {"orientation without its record", ChangeOrientation, {}, "\"orientationData\" must be an object"},
        {"replacement without its record", ReplaceSectionSpeakers, {}, "\"replacementData\" must be an object"},
        {"user group without its record", CreateUserGroup, {}, "\"groupData\" must be an object"},
        {"user group edit without its record", EditUserGroup, {}, "\"editData\" must be an object"},
    };
    for (const auto& c : cases) {
        HandlerResponse response;
        edits.Run(c.command, response, c.data);
        EXPECT_EQ(response.status, 400) << c.name;
        EXPECT_EQ(Error(response), QString::fromLatin1(c.error)) << c.name;
    }
    EXPECT_EQ(VenueAbstractLayer::GetInstance().GetSystemGroups().size(), before);
}

TEST(StructureEQCommandsTest, WithoutAManagerTheSubscriptionsAnswer500AndTheRestWaits)
{
    StructureEQCommands eq(EQSystemCoordinator::GetInstance(), EQCopyPasteService::GetInstance());
    const MessageInfo info{"connection-1", "VENUE_STRUCTURE"};
    for (const char* word : {"SUBSCRIBE_TO_EQ_STRUCTURE", "UNSUBSCRIBE_FROM_EQ_STRUCTURE"}) {
        HandlerResponse response;
        eq.Run(QString::fromLatin1(word), response, info, {{"groupID", "venue"}, {"level", "Venue"}});
        EXPECT_EQ(response.status, 500) << word;
        EXPECT_EQ(Error(response), "EQ subscription not initialized") << word;
    }
    // A word that is not an EQ word leaves the reply as it was.
    HandlerResponse untouched;
    eq.Run("CREATE_SYS_GROUPS", untouched, info, {});
    EXPECT_EQ(untouched.status, 200);
    EXPECT_TRUE(untouched.response.isEmpty());
    // Without publishers there is nothing to end.
    eq.ClientDisconnected(info.connectionId);
    eq.Reset();
}

} // namespace
