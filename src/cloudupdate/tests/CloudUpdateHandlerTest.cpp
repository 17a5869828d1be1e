// The topic "CLOUD_UPDATER" itself: its command table, the answers of every command, and what a
// new start reads back.
#include "cloudhandlerfixture.h"

namespace {

using namespace CloudTest;

// Adds nothing to the shared fixture; the name gives these tests a suite of their own.
class CloudUpdateHandlerTest : public CloudHandlerTest {};

TEST_F(CloudUpdateHandlerTest, CommandsAnswerAsTheTableSays)
{
    // One request and what its answer must and must not hold. Members that are in neither list are
    // not checked, so a row with an empty expected list still pins the status and the echoed
    // command.
    struct Case {
        QString command;
        QJsonObject fields;
        int status;
        QJsonObject expected; // members of the reply's data besides "command"
        // Needed where a member's mere presence would be wrong, such as an error beside an empty
        // list, or a message beside a refusal.
        QStringList absent;
    };
    // GET_SKIPPED_VERSIONS appears three times because its status depends on history: 404 before
    // the first skip, 200 with one entry after the skips, and 200 with an empty array once that
    // entry is deleted. Deleting a class that was not skipped still answers 200. A DOWNLOAD
    // without its type answers 500, while the other refused downloads answer 400.
    const std::vector<Case> cases{
        {"", {}, 400, {{"message", "Error: Invalid command "}}, {}},
        {"get_os", {}, 400, {{"message", "Error: Invalid command get_os"}}, {}},
        {"FIRMWARE", {}, 400, {{"message", "Error: Invalid command FIRMWARE"}}, {}},
        {"GET_OS", {}, 200, {{"OS", "WINDOWS"}}, {}},
        {"GET_APP_VERSION", {}, 200, {{"currentVersion", "1.10.0.62"}, {"lastVersion", "1.10.0.61"}}, {}},
        {"GET_SKIPPED_VERSIONS", {}, 404, {{"skippedVersions", QJsonArray()}}, {"error"}},
        {"SKIP_VERSION",
         {{"className", "tavrin.t4"}},
         400,
         {{"error", "Failed to append to skip version: className and version fields must not be empty"}},
         {}},
        {"SKIP_VERSION",
         {{"className", "tavrin.t4"}, {"version", "1.0.0.1"}},
         200,
         {{"message", "Skipped version 1.0.0.1:tavrin.t4 successfully"}},
         {}},
        {"SKIP_VERSION",
         {{"className", "tavrin.t4"}, {"version", "1.0.0.2"}},
         200,
         {{"message", "Skipped version 1.0.0.2:tavrin.t4 successfully"}},
         {}},
        // A class the firmware index does not offer is refused, and nothing changes.
        {"SKIP_VERSION",
         {{"className", "tavrin.unknown"}, {"version", "9.9.9.9"}},
         400,
         {{"error", "Failed to append to skip version: tavrin.unknown is not a class of the firmware index"}},
         {"message"}},
        {"GET_SKIPPED_VERSIONS",
         {},
         200,
         {{"skippedVersions", QJsonArray{QJsonObject{{"className", "tavrin.t4"}, {"version", "1.0.0.2"}}}}},
         {}},
        {"DELETE_SKIPPED_VERSION",
         {},
         400,
         {{"error", "Failed to clear skipped version: className field must not be empty"}},
         {}},
        {"DELETE_SKIPPED_VERSION",
         {{"className", "never"}},
         200,
         {{"message", "Cleared skipped version for class never successfully"}},
         {}},
        {"DELETE_SKIPPED_VERSION",
         {{"className", "tavrin.t4"}},
         200,
         {{"message", "Cleared skipped version for class tavrin.t4 successfully"}},
         {}},
        {"GET_SKIPPED_VERSIONS", {}, 200, {{"skippedVersions", QJsonArray()}}, {}},
        {"GET_FIRMWARE_DOWNLOAD_RECORD", {}, 404, {}, {"downloads"}},
        {"DELETE_FIRMWARE_UPDATE",
         {},
         400,
         {{"error", "Deletion of firmware update failed: fileHash must not be empty"}},
         {}},
        {"DELETE_FIRMWARE_UPDATE", {{"fileHash", "0123"}}, 200, {}, {"error"}},
        {"CANCEL_DOWNLOAD", {}, 200, {}, {"message", "error"}},
        {"APPLY_SOFTWARE_UPDATE", {}, 400, {{"error", "Software update failed: update file not found"}}, {}},
        {"APPLY_FIRMWARE_UPDATE",
         {{"updateId", "u"}, {"fileHash", "0123"}},
         400,
         {{"error", "Firmware update failed: firmware not found in download cache"}},
         {}},
        {"APPLY_FIRMWARE_UPDATE", {{"updateId", "u"}}, 400, {}, {"updateId"}},
        {"DOWNLOAD",
         {{"downloadId", "d"}, {"bndUrl", "https://127.0.0.1/file/x.bnd"}, {"fileHash", "00"}},
         500,
         {{"error", "Download failed: bndUrl, downloadId, fileHash, and downloadType fields must not be empty"}},
         {}},
        {"DOWNLOAD",
         {{"downloadId", "d"},
          {"bndUrl", "https://127.0.0.1/file/x.bnd"},
          {"fileHash", "00"},
          {"downloadType", "firmware"}},
         400,
         {{"message", "Error: Invalid Download Type firmware"}},
         {}},
        {"DOWNLOAD",
         {{"downloadId", "d"},
          {"bndUrl", "http://127.0.0.1/file/x.bnd"},
          {"fileHash", "00"},
          {"downloadType", "FIRMWARE"}},
         400,
         {{"error", "Download failed: bndUrl must be an https URL"}},
         {}},
        {"DOWNLOAD",
         {{"downloadId", QString(300, 'd')},
          {"bndUrl", "https://127.0.0.1/file/x.bnd"},
          {"fileHash", "00"},
          {"downloadType", "FIRMWARE"}},
         400,
         {{"error", "Download failed: a field is longer than allowed"}},
         {}},
        {"DOWNLOAD",
         {{"downloadId", "d"}, {"bndUrl", "https://127.0.0.1/file/"}, {"fileHash", "00"}, {"downloadType", "SOFTWARE"}},
         400,
         {{"error", "Download failed: bndUrl names no file"}},
         {}},
    };
    for (const Case& c : cases) {
        // Many rows share a command, so the trace carries the fields as well to tell which row
        // failed.
        SCOPED_TRACE((c.command + " " + QJsonDocument(c.fields).toJson(QJsonDocument::Compact)).toStdString());
        const QJsonObject reply = Call(c.command, c.fields);
        // Stops here because an empty reply would make every check below read default values.
        ASSERT_FALSE(reply.isEmpty());
        EXPECT_EQ(reply.value("status").toInt(), c.status);
        const QJsonObject body = reply.value("data").toObject();
        // The command comes back as it was asked, even when it is unknown: "get_os" gives
        // "AT_get_os", and the empty command gives just "AT_".
        EXPECT_EQ(body.value("command").toString(), "AT_" + c.command);
        // A member missing from the body reads as an undefined value, which equals none of the
        // expected ones, so absence fails here too.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(body.value(it.key()), it.value()) << it.key().toStdString();
        // Asks for the key itself, since comparing values could not tell a missing member from one
        // holding an unexpected value.
        for (const QString& key : c.absent)
            EXPECT_FALSE(body.contains(key)) << key.toStdString();
    }
    // The refused downloads left nothing counted and never asked the store.
    EXPECT_EQ(ActiveDownloads(), 0);
    // No row gets as far as a running download or upgrade, so nothing may have asked to keep the
    // computer awake.
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_TRUE(peer->Requests().empty());
    // Both APPLY_FIRMWARE_UPDATE rows are refused before the upgrader is given a configuration.
    EXPECT_EQ(upgrader.Observed().configurations, 0);
    // The skip record on disk is what the last write left.
    EXPECT_EQ(QJsonDocument::fromJson(ReadFile(data + "/updateData/skippedUpdates.json")).array(), QJsonArray());
}

// Two classes are needed: one to change after the restart, and one to show that the change kept
// what was read back.
TEST_F(CloudUpdateHandlerTest, SkippedVersionsSurviveARestart)
{
    ASSERT_EQ(Call("SKIP_VERSION", {{"className", "a"}, {"version", "1"}}).value("status").toInt(), 200);
    ASSERT_EQ(Call("SKIP_VERSION", {{"className", "b"}, {"version", "2"}}).value("status").toInt(), 200);
    // A new start reads the record and rewrites it whole on the next change.
    ASSERT_TRUE(OnProcessingThread([&] { Initialize(); }));
    // This write is the real check. Had the new start begun with an empty list, the rewrite would
    // have dropped "b" along with "a".
    ASSERT_EQ(Call("DELETE_SKIPPED_VERSION", {{"className", "a"}}).value("status").toInt(), 200);
    // Compares the whole array, so a leftover "a" or a doubled "b" fails as well.
    EXPECT_EQ(Call("GET_SKIPPED_VERSIONS").value("data").toObject().value("skippedVersions").toArray(),
              (QJsonArray{QJsonObject{{"className", "b"}, {"version", "2"}}}));
}

} // namespace
