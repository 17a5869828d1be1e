// The pushes of the cloud update: their shapes, the rules that drop repeats, and the pushes as a
// WebSocket client of the running control API receives them.
#include "controlapi_testsupport/pushserverfixture.h"

#include "subject_info/cloudupdatepushes.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <optional>
#include <thread>
#include <vector>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using namespace PushTest;

namespace {

// The pushes a subject made, caught from its signal on the main thread (no server running).
class CloudPushShapeTest : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, so no shape is compared while a
    // server is running.
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        ASSERT_FALSE(ControlApiServer::GetInstance().IsRunning());
    }
    // The subject is both sender and context of the connection, so the connection ends with the
    // subject. The lambda holds the fixture, which outlives the subjects the test bodies create as
    // locals. Call this before the first publish, because a push made earlier is not caught.
    void Catch(SubjectInfo& subject)
    {
        QObject::connect(&subject, &SubjectInfo::valueChanged, &subject,
                         [this](const QJsonObject& push) { pushes.push_back(push); });
    }
    // Pushes in the order they were signalled. The list belongs to the fixture and not to one
    // subject, so a test that makes several subjects has to clear it between them.
    std::vector<QJsonObject> pushes;
};

// QJsonObject keeps its members by key, so expected objects built here compare equal to a push
// whatever order either one was filled in.
QJsonObject Envelope(const QJsonObject& data)
{
    return QJsonObject{{"topic", "CLOUD_UPDATER"}, {"data", data}};
}

// The optional members are added only when they are set. Download("0", false, false) therefore
// expects a push with no "message" and no "cancelled" key at all, and a push carrying an empty
// message would compare unequal.
QJsonObject Download(const QString& progress, bool complete, bool failed, const QString& message = {},
                     bool cancelled = false)
{
    QJsonObject data{{"command", "publish"},
                     {"downloadId", "d-1"},
                     {"progress", progress},
                     {"complete", complete},
                     {"updateType", "DOWNLOAD_STATUS"},
                     {"failed", failed}};
    if (!message.isEmpty())
        data.insert("message", message);
    if (cancelled)
        data.insert("cancelled", true);
    return Envelope(data);
}

// Follows the same rule as Download: an empty message or device id means the key must be absent
// from the push, not present with an empty text.
QJsonObject Apply(const QString& progress, const QString& status, bool complete, bool failed,
                  const QString& message = {}, const QString& deviceId = {})
{
    QJsonObject data{{"command", "publish"}, {"updateId", "u-1"},    {"progress", progress},
                     {"status", status},     {"complete", complete}, {"updateType", "APPLY_FIRMWARE"},
                     {"failed", failed}};
    if (!message.isEmpty())
        data.insert("message", message);
    if (!deviceId.isEmpty())
        data.insert("deviceId", deviceId);
    return Envelope(data);
}

TEST_F(CloudPushShapeTest, CloudInfoCarriesTheIndexUnderTheEnvelopesOwnMembers)
{
    CloudInfo info("r-7");
    Catch(info);
    // Four of the five members clash with names the envelope writes itself. The first expected
    // push shows that "devices" passes through while "command", "requestId", "updateType" and
    // "failed" hold the subject's own values, for example "r-7" instead of "other".
    const QJsonObject index{{"devices", QJsonArray{"a", "b"}},
                            {"command", "GET_CLOUD_INFO"},
                            {"requestId", "other"},
                            {"updateType", "X"},
                            {"failed", "no"}};
    info.processPublish(index, false, "");
    // A failure is published with an empty index, so the push holds only the envelope's members
    // and the message. The same call is made twice to show that cloud info has no repeat rule,
    // unlike the download and apply subjects below.
    info.processPublish(QJsonObject{}, true, "Cloud info request failed: no internet connection.");
    info.processPublish(QJsonObject{}, true, "Cloud info request failed: no internet connection.");
    ASSERT_EQ(pushes.size(), 3u); // every call publishes
    EXPECT_EQ(pushes[0], Envelope(QJsonObject{{"devices", QJsonArray{"a", "b"}},
                                              {"command", "publish"},
                                              {"requestId", "r-7"},
                                              {"updateType", "CLOUD_INFO"},
                                              {"failed", false}}));
    EXPECT_EQ(pushes[1], Envelope(QJsonObject{{"command", "publish"},
                                              {"requestId", "r-7"},
                                              {"updateType", "CLOUD_INFO"},
                                              {"failed", true},
                                              {"message", "Cloud info request failed: no internet connection."}}));
    EXPECT_EQ(pushes[2], pushes[1]);
}

// One call of a download's publish and the push it should make (none when dropped).
struct DownloadCall {
    // The first five fields are the arguments of processPublish in their order; the last is what
    // that call should add to the caught pushes.
    QString progress;
    bool complete, failed;
    QString message;
    bool cancelled;
    std::optional<QJsonObject> push;
};

TEST_F(CloudPushShapeTest, DownloadRepeatsAreDroppedButFailuresAndCancellationsGoOut)
{
    // Each inner list is one life of a subject, and every row depends on what the rows before it
    // left remembered. In the first run six calls make four pushes: the second "0" and the second
    // "10" are dropped, while the second "100" goes out because complete has changed from false to
    // true. In the last run the plain "5" is dropped because the failures before it had already
    // published that progress, whereas "05" is a different text and goes out.
    const std::vector<std::vector<DownloadCall>> runs{
        // The first "0" goes out (nothing remembered yet); a repeat does not, whatever its message.
        {{"0", false, false, "", false, Download("0", false, false)},
         {"0", false, false, "again", false, std::nullopt},
         {"10", false, false, "", false, Download("10", false, false)},
         {"10", false, false, "", false, std::nullopt},
         {"100", false, false, "", false, Download("100", false, false)},
         {"100", true, false, "done", false, Download("100", true, false, "done")}},
        // A cancellation right after the published "0" still reaches the page.
        {{"0", false, false, "", false, Download("0", false, false)},
         {"0", false, false, "Download cancelled", true, Download("0", false, false, "Download cancelled", true)}},
        // After other progress a cancellation goes out with its flag; never "cancelled": false.
        {{"42", false, false, "", false, Download("42", false, false)},
         {"0", false, false, "", true, Download("0", false, false, "", true)}},
        // Every failure goes out, repeated or not; the text compare is exact.
        {{"5", false, true, "lost", false, Download("5", false, true, "lost")},
         {"5", false, true, "lost", false, Download("5", false, true, "lost")},
         {"5", false, false, "", false, std::nullopt},
         {"05", false, false, "", false, Download("05", false, false)}},
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        // A new subject for each run starts with nothing remembered, so the last progress of one
        // run cannot suppress the first push of the next.
        DownloadInfo info("d-1");
        Catch(info);
        pushes.clear();
        std::vector<QJsonObject> expected;
        for (const DownloadCall& call : runs[r]) {
            // Every row is called, including those that expect no push, since a dropped call is
            // part of the sequence under test.
            info.processPublish(call.progress, call.complete, call.failed, call.message, call.cancelled);
            if (call.push)
                expected.push_back(*call.push);
        }
        // Comparing the whole lists catches a missing push, an extra one and a wrong order alike;
        // a dropped call that did publish would make the caught list longer than the expected one.
        EXPECT_EQ(pushes, expected) << "run " << r;
    }
}

// The device id comes last and has a default, so the rows that name no device can leave it out.
struct ApplyCall {
    QString progress, status;
    bool complete, failed;
    QString message;
    std::optional<QJsonObject> push;
    QString deviceId = {};
};

// All rows go to one subject, so each is judged against the state left by the rows above it and
// cannot be moved freely. Nine calls make seven pushes. "0" goes out again when the status turns
// from "Starting" to "Downloading", "50" goes out again when complete turns true, and the
// identical failure goes out twice.
TEST_F(CloudPushShapeTest, ApplyRepeatsAreDroppedUnlessTheStatusChangesOrItFailed)
{
    const std::vector<ApplyCall> calls{
        {"0", "Starting", false, false, "", Apply("0", "Starting", false, false)},
        {"0", "Starting", false, false, "same", std::nullopt},
        {"0", "Downloading", false, false, "", Apply("0", "Downloading", false, false)},
        {"50", "Downloading", false, false, "", Apply("50", "Downloading", false, false)},
        {"50", "Downloading", true, false, "", Apply("50", "Downloading", true, false)},
        {"50", "Downloading", true, false, "", std::nullopt},
        {"50", "Error", true, true, "device lost", Apply("50", "Error", true, true, "device lost")},
        {"50", "Error", true, true, "device lost", Apply("50", "Error", true, true, "device lost")},
        // A failure of one device of the list names it; no name, no member.
        {"0", "Error", false, true, "version check failed",
         Apply("0", "Error", false, true, "version check failed", "g2"), "g2"},
    };
    FirmwareUpdateInfo info("u-1");
    Catch(info);
    std::vector<QJsonObject> expected;
    for (const ApplyCall& call : calls) {
        // Argument order differs from the download's publish: the status follows the progress, and
        // a device id takes the place of the cancelled flag.
        info.processPublish(call.progress, call.status, call.complete, call.failed, call.message, call.deviceId);
        if (call.push)
            expected.push_back(*call.push);
    }
    EXPECT_EQ(pushes, expected);
}

// The pushes as the page receives them: registered by connection, stamped with its id.
class CloudPushServerTest : public PushServerTest {
protected:
    void SetUp() override
    {
        PushServerTest::SetUp();
        // The handler echoes the request's data at once with status 200. Fence relies on this, as
        // it needs a reply that no test has to trigger.
        Handler().Set([](HandlerResponse& response, const MessageInfo&, const QJsonObject& data) {
            response.status = 200;
            response.response = data;
            return true;
        });
        ASSERT_TRUE(StartServer());
    }
    // The echo of a fresh request arrives after every push published before it.
    bool Fence(TestClient& client)
    {
        // The command id is a fixed text and the client keeps the messages it has received, so a
        // second fence on the same client would be satisfied by the first one's echo. Use it once
        // per client.
        client.Send(client.Request("PUSHTEST", "fence", QJsonObject{}));
        return WaitForQt([&] {
            for (const QJsonObject& message : client.Messages())
                if (message.value("commandId").toString() == "fence")
                    return true;
            return false;
        });
    }
    // Takes the push by value, so the id goes into a copy and the caller's object stays as it was.
    static QJsonObject Stamped(QJsonObject push, const TestClient& client)
    {
        push.insert("connectionId", client.id);
        return push;
    }
};

TEST_F(CloudPushServerTest, TheClientReceivesEachKindOnceWithItsConnectionId)
{
    // Three subjects of different kinds share one connection, and the test compares everything the
    // client got under their topic. This covers the repeat rule, the connection id and the order
    // between subjects.
    TestClient a;
    ASSERT_TRUE(a.Connect(port));
    auto cloud = std::make_shared<CloudInfo>("r-1");
    auto download = std::make_shared<DownloadInfo>("d-1");
    auto apply = std::make_shared<FirmwareUpdateInfo>("u-1");
    // Registration and the first publishes run in one block on the processing thread, so the
    // client is an observer before anything is published. The second "0" repeats the first and
    // adds no push, leaving two from this block.
    ASSERT_TRUE(OnProcessingThread([&] {
        // The list is typed by the base class because the three subjects have different types and
        // are registered in the same way.
        for (SubjectInfo* subject : std::initializer_list<SubjectInfo*>{cloud.get(), download.get(), apply.get()})
            subject->RegisterObserver(a.id.toStdString(), ClientOf(a));
        cloud->processPublish(QJsonObject{{"version", "2.0"}}, false, "");
        download->processPublish("0", false, false, "", false);
        download->processPublish("0", false, false, "", false);
    }));
    // From another thread, as a download's progress arrives: posted to the processing thread.
    std::thread worker([&] {
        download->processPublish("0", false, false, "Download cancelled", true);
        apply->processPublish("3", "Updating", false, false, "");
    });
    // Joining means that both calls have returned and that the worker no longer uses the captured
    // locals. Their pushes may still be on the way, hence the wait that follows.
    worker.join();
    // Waits for at least four and not exactly four, so a surplus push ends the wait too and is
    // then reported by the comparison with its content.
    ASSERT_TRUE(WaitForQt([&] { return Pushes(a, "CLOUD_UPDATER").size() >= 4; }));
    // Reaching four pushes does not prove that no fifth is coming. Once the fence's echo has
    // arrived, anything published earlier has arrived as well, so the list can be compared as
    // final.
    ASSERT_TRUE(Fence(a));
    // Five publishes give four pushes in call order: two from the processing thread, then the
    // worker's two. The cancellation has the same progress "0" as the push before it and is still
    // expected.
    const std::vector<QJsonObject> expected{
        Stamped(Envelope(QJsonObject{{"version", "2.0"},
                                     {"command", "publish"},
                                     {"requestId", "r-1"},
                                     {"updateType", "CLOUD_INFO"},
                                     {"failed", false}}),
                a),
        Stamped(Download("0", false, false), a),
        Stamped(Download("0", false, false, "Download cancelled", true), a),
        Stamped(Apply("3", "Updating", false, false), a),
    };
    EXPECT_EQ(Pushes(a, "CLOUD_UPDATER"), expected);
    // The subjects are locals of this test, so their observers are removed on the processing
    // thread, where they were registered, before the subjects and the client are destroyed.
    ASSERT_TRUE(OnProcessingThread([&] {
        cloud->RemoveAllObservers();
        download->RemoveAllObservers();
        apply->RemoveAllObservers();
    }));
}

} // namespace
