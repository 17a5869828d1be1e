// Applying downloaded firmware through the topic: the checks before the start, the configuration
// handed on, and the pushes of the upgrade's reports until every device has ended.
#include "cloudhandlerfixture.h"

namespace {

using namespace CloudTest;

// Adds a helper that puts a file into the cache by a real download, because an application finds
// its firmware there by hash.
class FirmwareApplierTest : public CloudHandlerTest {
protected:
    // A validated firmware download in the cache and its record.
    QString Downloaded(const QString& name, const QByteArray& bytes)
    {
        // The peer must have the bytes before the download is asked for.
        peer->Serve(name, bytes);
        const QString id = "dl-" + name;
        // EXPECT is used because a function that returns a value cannot hold the ASSERT forms,
        // which return without one.
        EXPECT_EQ(Download(id, peer->Url("/file/" + name), Md5(bytes)).value("status").toInt(), 200);
        // Waiting for the end matters: the reply above says only that the download started. An end
        // that has not failed means the content matched its MD5.
        EXPECT_EQ(WaitEnd("downloadId", id).back().value("failed"), QJsonValue(false));
        // The hash is what the tests pass as fileHash to name this file.
        return Md5(bytes);
    }
};

// The content is checked again when the firmware is applied, so a match at download time is not
// enough.
TEST_F(FirmwareApplierTest, ATamperedFileIsRefusedAndForgotten)
{
    const QString hash = Downloaded("fw.bnd", Bytes(500, 'f'));
    // The same length with other bytes, so comparing sizes would not notice; the hash has to be
    // taken anew.
    WriteFile(FirmwareFolder() + "/fw.bnd", Bytes(500, 'z'));
    const QJsonObject reply = Call("APPLY_FIRMWARE_UPDATE", {{"updateId", "u"}, {"fileHash", hash}});
    EXPECT_EQ(reply.value("status").toInt(), 400);
    EXPECT_EQ(reply.value("data").toObject().value("error").toString(),
              "Firmware update failed: file is invalid or inaccessible");
    // The refusal removes the file and its record together, so a later request with this hash
    // cannot find a record that points to nothing.
    EXPECT_FALSE(QFileInfo::exists(FirmwareFolder() + "/fw.bnd"));
    EXPECT_EQ(RecordedDownloads(), QJsonArray());
    // The check comes before the upgrader is involved at all, neither configured nor started.
    EXPECT_EQ(upgrader.Observed().configurations, 0);
    EXPECT_EQ(upgrader.Observed().upgrades, 0);
}

// The configuration goes first and the start second, and each can be refused by the upgrader. The
// rows refuse one, then the other, and tell them apart by the error text.
TEST_F(FirmwareApplierTest, TheConfigurationAndTheStartAreHandedOn)
{
    const QString hash = Downloaded("fw.bnd", Bytes(500, 'f'));
    // Extra fields are merged into the request, and the two flags decide how the upgrader answers.
    struct Case {
        QJsonObject extra;
        bool acceptConfiguration, acceptUpgrade;
        int status;
        QString error;
        std::vector<std::string> guids;
    };
    // Guids that are not an array do not refuse the request: the text "not a list" starts an
    // application with no listed devices, like a request without the member.
    const std::vector<Case> cases{
        {{}, false, true, 500, "Firmware update failed: VeyraClient failed to set firmware configuration", {}},
        {{}, true, false, 500, "Firmware update failed: VeyraClient failed to apply firmware update", {}},
        {{{"guids", QJsonArray{"g1", "g2"}}}, true, true, 200, {}, {"g1", "g2"}},
        {{{"guids", "not a list"}}, true, true, 200, {}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Set before the call, since the upgrader is asked while the command is being handled.
        upgrader.Answer(c.acceptConfiguration, c.acceptUpgrade);
        // Each row gets its own id, u1 to u4. The trace above prints n before it is raised, so
        // trace 0 belongs to u1.
        QJsonObject fields{{"updateId", "u" + QString::number(++n)}, {"fileHash", hash}};
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            fields.insert(it.key(), it.value());
        const QJsonObject reply = Call("APPLY_FIRMWARE_UPDATE", fields);
        EXPECT_EQ(reply.value("status").toInt(), c.status);
        const QJsonObject body = reply.value("data").toObject();
        if (c.status != 200) {
            EXPECT_EQ(body.value("error").toString(), c.error);
        } else {
            // A started application answers in the shape of a first progress push; the end comes
            // later as a push.
            EXPECT_EQ(body.value("status").toString(), "Initiating");
            // Progress travels as text, so the number 0 would not match.
            EXPECT_EQ(body.value("progress"), QJsonValue("0"));
            EXPECT_EQ(body.value("updateType").toString(), "APPLY_FIRMWARE");
            EXPECT_EQ(body.value("message").toString(), "Successfully started applying firmware update");
            EXPECT_EQ(upgrader.Observed().guids, c.guids);
        }
        // Read for the refused rows too: in the first row the settings have been handed on even
        // though the upgrader then turns them down.
        const std::optional<FirmwareUpgradeSettings> settings = upgrader.Observed().settings;
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->algorithm, "RS256");
        EXPECT_EQ(settings->publicKey, "KEY");
        // The settings name the folder, while the file itself is named by the URL checked after
        // the loop.
        EXPECT_EQ(settings->dataPath, FirmwareFolder().toStdString());
        // The numeric settings are handed on as text as well.
        EXPECT_EQ(settings->blockSize, "65536");
        EXPECT_EQ(settings->retryEnable, "1");
        EXPECT_EQ(settings->maxRetry, "3");
        EXPECT_EQ(settings->retryTimeout, "10000");
    }
    // The URL is the file scheme followed by the cached file's full path, with the name it was
    // downloaded under.
    EXPECT_EQ(upgrader.Observed().url, "file://" + FirmwareFolder().toStdString() + "/fw.bnd");
    // Only the two started applications are running; the refused one left nothing behind.
    EXPECT_EQ(PendingOperations(), 2);
}

// The devices of one application are capped before anything is configured or started.

// The devices of one application are capped before anything is configured or started.
TEST_F(FirmwareApplierTest, MoreDevicesThanTheCapAreRefusedBeforeAnythingStarts)
{
    // The file is valid in the cache, so the number of devices is the one thing wrong with the
    // first request.
    const QString hash = Downloaded("fw.bnd", Bytes(500, 'f'));
    // Builds distinct names, g0, g1 and so on. Repeated ones would blur the count, since a device
    // listed twice counts as one.
    const auto guids = [](int count) {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append("g" + QString::number(i));
        return list;
    };
    // One above the cap, the smallest list that must be refused.
    const QJsonObject refused =
        Call("APPLY_FIRMWARE_UPDATE",
             {{"updateId", "over"}, {"fileHash", hash}, {"guids", guids(CloudUpdateHandler::MaxGuids + 1)}});
    EXPECT_EQ(refused.value("status").toInt(), 400);
    EXPECT_EQ(refused.value("data").toObject().value("error").toString(), "Firmware update failed: too many devices");
    EXPECT_EQ(upgrader.Observed().configurations, 0);
    EXPECT_EQ(upgrader.Observed().upgrades, 0);
    // The refusal leaves no operation behind that would wait for reports.
    EXPECT_EQ(PendingOperations(), 0);

    // Exactly at the cap is still accepted, so the limit is inclusive. Together the two requests
    // catch a comparison that is off by one.
    const QJsonObject taken =
        Call("APPLY_FIRMWARE_UPDATE",
             {{"updateId", "at the cap"}, {"fileHash", hash}, {"guids", guids(CloudUpdateHandler::MaxGuids)}});
    EXPECT_EQ(taken.value("status").toInt(), 200);
    // The list arrives whole; it is not cut to fit.
    EXPECT_EQ(upgrader.Observed().guids.size(), std::size_t(CloudUpdateHandler::MaxGuids));
    // The refused request started nothing, so this is the first start.
    EXPECT_EQ(upgrader.Observed().upgrades, 1);
}

// No devices are listed here, so the first report that completes or fails ends the application,
// whatever device it names.
TEST_F(FirmwareApplierTest, ReportsBecomePushesUntilTheFirstEnd)
{
    const QString hash = Downloaded("fw.bnd", Bytes(500, 'f'));
    struct Case {
        std::vector<std::string> reports;
        std::vector<QJsonObject> pushes; // progress, status, complete, failed, message
    };
    // Leaves out an empty message, and the comparison below walks only the members given here, so
    // pushes without an expected message are not checked for one.
    auto push = [](const QString& progress, const QString& status, bool complete, bool failed,
                   const QString& message = {}) {
        QJsonObject p{{"progress", progress}, {"status", status}, {"complete", complete}, {"failed", failed}};
        if (!message.isEmpty())
            p.insert("message", message);
        return p;
    };
    // In the first row four reports give two pushes: the second repeats the same progress and
    // status and is dropped, and the fourth comes after the end. An error resets the shown
    // progress: 10 with an error is pushed as "0", failed and not complete. In the last row "x" is
    // no number and shows as "0" without ending anything; the array "[1]" then does.
    const std::vector<Case> cases{
        {{R"({"progress":40,"message":"Transferring","device_id":"g"})", R"({"progress":40,"message":"Transferring"})",
          R"({"progress":100,"message":"Success"})", R"({"progress":50,"message":"late"})"},
         {push("40", "Transferring", false, false), push("100", "Success", true, false)}},
        {{"not json"},
         {push("0", "Error", false, true,
               "Firmware update failed: Unable to parse progress response for firmware update")}},
        {{R"({"progress":10,"error":"Signature check failed"})"},
         {push("0", "", false, true, "Signature check failed")}},
        {{R"({"progress":"x","message":"Rebooting"})", "[1]"},
         {push("0", "Rebooting", false, false),
          push("0", "Error", false, true,
               "Firmware update failed: Unable to parse progress response for firmware update")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString id = "u" + QString::number(++n);
        SCOPED_TRACE(id.toStdString());
        // The sleep log grows over the whole test, so its length is kept to look later at this
        // row's share alone.
        const auto before = Sleeps().size();
        // The start must be accepted, or the reports below would belong to no application.
        ASSERT_EQ(Call("APPLY_FIRMWARE_UPDATE", {{"updateId", id}, {"fileHash", hash}}).value("status").toInt(), 200);
        for (const std::string& report : c.reports)
            upgrader.Report(report);
        WaitEnd("updateId", id);
        // Reports after the end reach nobody.
        ASSERT_TRUE(OnProcessingThread([] {}));
        // The empty task just before gives the processing thread another turn after the end, so a
        // push wrongly made for a late report would be among these.
        const std::vector<QJsonObject> pushes = PushesOf(client, "updateId", id);
        // Stops on a different count, because the loop below indexes both lists together.
        ASSERT_EQ(pushes.size(), c.pushes.size());
        for (std::size_t i = 0; i < pushes.size(); ++i)
            for (auto it = c.pushes[i].begin(); it != c.pushes[i].end(); ++it)
                EXPECT_EQ(pushes[i].value(it.key()), it.value()) << i << " " << it.key().toStdString();
        const auto all = Sleeps();
        // The offset is cast because iterators are moved by a signed distance, while size() is
        // unsigned.
        const std::vector<std::pair<int, bool>> added(all.begin() + static_cast<long>(before), all.end());
        // One hold and one release for each application, both under 1; the downloads of the
        // fixture are logged under 0.
        EXPECT_EQ(added, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
    }
    // Every row has ended, by success, error or unreadable report, and none of these ways may
    // leave its operation pending.
    EXPECT_EQ(PendingOperations(), 0);
}

// Each listed device ends on its own; the application ends when every device has, and a
// failure of any one is reported, naming it.

// Each listed device ends on its own; the application ends when every device has, and a
// failure of any one is reported, naming it.
TEST_F(FirmwareApplierTest, EveryDeviceEndsBeforeTheApplicationAndAFailureNamesItsDevice)
{
    const QString hash = Downloaded("fw.bnd", Bytes(500, 'f'));
    // The parts of an ending push that tell which device it speaks for and why. The device stays
    // empty for a success, which speaks for all of them.
    struct End {
        bool complete, failed;
        QString deviceId, message;
    };
    struct Case {
        QString name;
        std::vector<std::string> reports;
        // Progress pushes are filtered out before the comparison, so a row need not list them.
        std::vector<End> ends; // the pushes that complete or fail, in order
    };
    // One success among failures is not pushed as an end. When g1 succeeds and g2 fails, the
    // single ending push is g2's failure; when both fail there are two; when both succeed there is
    // one completing push with no device.
    const std::vector<Case> cases{
        {"the second fails after the first succeeds",
         {R"({"device_id":"g1","progress":100,"message":"Success"})",
          R"({"device_id":"g2","progress":30,"message":"Transferring"})",
          R"({"device_id":"g2","error":"Version check failed"})"},
         {{false, true, "g2", "Version check failed"}}},
        {"the first fails, the second succeeds later",
         {R"({"device_id":"g1","error":"Transfer failed"})", R"({"device_id":"g2","progress":60,"message":"Flashing"})",
          R"({"device_id":"g2","progress":100,"message":"Success"})"},
         {{false, true, "g1", "Transfer failed"}}},
        {"both succeed",
         {R"({"device_id":"g2","progress":100,"message":"Success"})",
          R"({"device_id":"g1","progress":100,"message":"Success"})"},
         {{true, false, "", ""}}},
        {"the request fails for both",
         {R"({"device_id":"g1","error":"Validation Error"})", R"({"device_id":"g2","error":"Validation Error"})"},
         {{false, true, "g1", "Validation Error"}, {false, true, "g2", "Validation Error"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString id = "two" + QString::number(++n);
        const auto before = Sleeps().size();
        // g1 is listed twice on purpose. If it counted as two devices, the application would go on
        // waiting after g1 and g2 had ended.
        ASSERT_EQ(Call("APPLY_FIRMWARE_UPDATE",
                       {{"updateId", id}, {"fileHash", hash}, {"guids", QJsonArray{"g1", "g2", "g1"}}})
                      .value("status")
                      .toInt(),
                  200);
        // Nothing ends while a device still runs.
        for (std::size_t i = 0; i + 1 < c.reports.size(); ++i)
            upgrader.Report(c.reports[i]);
        // All reports but the last have been handed in. The empty task gives the processing thread
        // its turn, so that a premature end would be visible below.
        ASSERT_TRUE(OnProcessingThread([] {}));
        // Progress may have been pushed by now, but an end, even the failure of a device that has
        // already failed, is held back.
        for (const QJsonObject& push : PushesOf(client, "updateId", id)) {
            EXPECT_FALSE(push.value("complete").toBool());
            EXPECT_FALSE(push.value("failed").toBool());
        }
        // The application itself must still be there, not merely silent.
        EXPECT_EQ(PendingOperations(), 1);
        // The last report ends the last running device, and with it the application.
        upgrader.Report(c.reports.back());
        WaitEnd("updateId", id);
        // The row where both fail ends in two pushes, so the thread gets another turn before they
        // are collected.
        ASSERT_TRUE(OnProcessingThread([] {}));
        // Keeps the order of arrival, which for two failures is the order of the list.
        std::vector<QJsonObject> ends;
        for (const QJsonObject& push : PushesOf(client, "updateId", id))
            if (push.value("complete").toBool() || push.value("failed").toBool())
                ends.push_back(push);
        // A count that differs stops the row, since the loop below reads both lists by the same
        // index.
        ASSERT_EQ(ends.size(), c.ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            EXPECT_EQ(ends[i].value("complete").toBool(), c.ends[i].complete) << i;
            EXPECT_EQ(ends[i].value("failed").toBool(), c.ends[i].failed) << i;
            EXPECT_EQ(ends[i].value("deviceId").toString(), c.ends[i].deviceId) << i;
            EXPECT_EQ(ends[i].value("message").toString(), c.ends[i].message) << i;
            EXPECT_EQ(ends[i].value("updateType").toString(), "APPLY_FIRMWARE");
            // Only a success has a fixed status. A failure takes its status from the report, and
            // the failing reports here carry none.
            if (c.ends[i].complete) {
                EXPECT_EQ(ends[i].value("status").toString(), "Success");
            }
        }
        const auto all = Sleeps();
        const std::vector<std::pair<int, bool>> added(all.begin() + static_cast<long>(before), all.end());
        // Two devices still make one hold and one release; the computer is kept awake for the
        // application, not for each device.
        EXPECT_EQ(added, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
        EXPECT_EQ(PendingOperations(), 0);
    }
}

} // namespace
