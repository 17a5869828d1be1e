// GET_REMOTE_FILE_SIZE end to end: pages on the real control API server ask the file management
// handler, which asks a loopback HTTP peer through the program's network access manager; the
// size, an error or an abort comes back as one FILE_SIZE push to the page that asked.

#include "cloudupdate_testsupport/httppeer.h"

#include "cloudupdate/headrequestnetwork.h"
#include "cloudupdate/networkaccessmanager.h"
#include "controlapi_testsupport/pushserverfixture.h"
#include "files/filemanagementhandler.h"
#include "files/qtfilesysteminterface.h"
#include "utils/loadangularview.h"

#include "testsupport/freeport.h"
#include "testsupport/tempfolder.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using PushTest::UpdatesOf;

namespace {

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// A command that every push queued for the page before it precedes.
void RoundTrip(TestClient& page, const QString& id)
{
    page.Ask("FILE_MANAGEMENT", id, QJsonObject{{"command", "GET_APPDATA_PATH"}});
}

class RemoteFileSize : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        PushTest::TopicHandler("FILE_MANAGEMENT");
        PushServerTest::SetUp();
        peerOwned = std::make_unique<CloudTest::HttpPeer>();
        peer = peerOwned.get();
        network = std::make_unique<NetworkAccessManager>();
        headRequests = std::make_unique<NetworkHeadRequests>(*network);
        const auto data = folder.Path() / "data";
        const auto documents = folder.Path() / "documents";
        handler = std::make_unique<FileManagementHandler>(ControlApiServer::GetInstance(), Q(data), Q(documents),
                                                          new QtFileSystemInterface(Q(data), Q(documents), nullptr),
                                                          &view, nullptr, nullptr, nullptr);
        handler->SetHeadRequestNetwork(headRequests.get());
        PushTest::RouteTo(PushTest::TopicHandler("FILE_MANAGEMENT"), *handler);
        ASSERT_TRUE(StartServer());
        ConnectTwoClients();
        peer->Serve("a.bin", QByteArray(1234, 'a'));
    }
    void TearDown() override
    {
        DropClients();
        PushServerTest::TearDown();
        PushTest::TopicHandler("FILE_MANAGEMENT").Set({});
        handler.reset();
        // Replies still held by the peer end with it; the manager goes once none is in flight.
        headRequests.reset();
        network.reset();
        peerOwned.reset();
        CoreTest::Pump();
    }

    QJsonObject Ask(TestClient& page, const QString& requestId, const QString& url)
    {
        return page.Ask("FILE_MANAGEMENT", "size-" + QString::number(++asked),
                        {{"command", "GET_REMOTE_FILE_SIZE"}, {"fileUrl", url}, {"requestId", requestId}});
    }
    bool WaitPushes(const TestClient& page, std::size_t count)
    {
        return WaitForQt([&] { return UpdatesOf(page, "FILE_SIZE").size() >= count; });
    }
    int Pending()
    {
        int count = -1;
        OnProcessingThread([&] { count = handler->PendingOperationCount(); });
        return count;
    }
    static std::string Text(const QJsonObject& object)
    {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }

    TestSupport::TempFolder folder;
    std::unique_ptr<CloudTest::HttpPeer> peerOwned; // made once the Qt application exists
    LoadAngularView view;
    std::unique_ptr<NetworkAccessManager> network;
    std::unique_ptr<NetworkHeadRequests> headRequests;
    std::unique_ptr<FileManagementHandler> handler;
    int asked = 0;
    CloudTest::HttpPeer* peer = nullptr;
};

TEST_F(RemoteFileSize, EachAnswerBecomesOnePushToThePageThatAsked)
{
    const quint16 closed = TestSupport::FreeLoopbackPort();
    struct Case {
        QString url;
        qint64 size;
        bool failed;
        QString message; // empty: none; "*": the network layer's own text
        QString wants;   // a word that text holds
    };
    const QString base = QStringLiteral("127.0.0.1:%1").arg(peer->Port());
    const std::vector<Case> cases{
        {peer->Url("/file/a.bin").toString(), 1234, false, "", ""},
        // A bare host is read as a web address.
        {base + "/file/a.bin", 1234, false, "", ""},
        {peer->Url("/chunked/a.bin").toString(), 0, true, "Failed to get file size, no content found", ""},
        {peer->Url("/status/404").toString(), 0, true, "*", ""},
        {QStringLiteral("http://127.0.0.1:%1/file/a.bin").arg(closed), 0, true, "*", "refused"},
        // Only web addresses are asked.
        {"file:///etc/hostname", 0, true, "Failed to get file size: only http and https addresses are asked", ""},
        {"/etc/hostname", 0, true, "Failed to get file size: only http and https addresses are asked", ""},
        {"ftp://" + base + "/file/a.bin", 0, true, "Failed to get file size: only http and https addresses are asked",
         ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const QString id = "r" + QString::number(++index);
        const QJsonObject reply = Ask(*a, id, c.url);
        EXPECT_EQ(Text(reply), Text({{"message", "Successfully issued file size request"},
                                     {"updateType", "FILE_SIZE"},
                                     {"requestId", id},
                                     {"status", 200}}));
        ASSERT_TRUE(WaitPushes(*a, static_cast<std::size_t>(index)));
        const QJsonObject push = UpdatesOf(*a, "FILE_SIZE").back();
        EXPECT_EQ(push.value("command"), "publish");
        EXPECT_EQ(push.value("requestId"), id);
        EXPECT_EQ(push.value("size").toInteger(), c.size);
        EXPECT_EQ(push.value("failed").toBool(), c.failed);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(push.contains("message")) << Text(push);
        } else if (c.message == "*") {
            EXPECT_FALSE(push.value("message").toString().isEmpty()) << Text(push);
        } else {
            EXPECT_EQ(push.value("message"), c.message);
        }
        EXPECT_TRUE(push.value("message").toString().contains(c.wants, Qt::CaseInsensitive)) << Text(push);
    }
    EXPECT_EQ(peer->Count("/file/a.bin"), 2) << "a refused address reached the peer";
    RoundTrip(*b, "b-flush");
    EXPECT_TRUE(UpdatesOf(*b, "FILE_SIZE").empty()) << "the other page received an answer it never asked for";
    EXPECT_EQ(Pending(), 0);
}

TEST_F(RemoteFileSize, AMissingFieldIsRefusedAndNothingIsAsked)
{
    for (const QJsonObject& data : {QJsonObject{{"command", "GET_REMOTE_FILE_SIZE"}, {"requestId", "x"}},
                                    QJsonObject{{"command", "GET_REMOTE_FILE_SIZE"}, {"fileUrl", "http://h/"}}}) {
        const QJsonObject reply = a->Ask("FILE_MANAGEMENT", "missing-" + QString::number(++asked), data);
        EXPECT_EQ(Text(reply),
                  Text({{"error", "Failed to get remote file size: fileUrl and requestID fields must not be empty"},
                        {"status", 400}}));
    }
    EXPECT_EQ(Pending(), 0);
    RoundTrip(*a, "flush");
    EXPECT_TRUE(UpdatesOf(*a, "FILE_SIZE").empty());
}

// A silent server: the reset of message processing and a page leaving both end every page's
// requests, each with one "aborted" push; the answer that comes afterwards reaches nobody.
TEST_F(RemoteFileSize, ResetAndADisconnectAbortEveryPagesSilentRequests)
{
    for (const bool byReset : {true, false}) {
        SCOPED_TRACE(byReset ? "reset" : "disconnect");
        if (!a)
            ConnectTwoClients();
        const QString name = byReset ? "reset.bin" : "leave.bin";
        peer->Serve(name, QByteArray(10, 'x'));
        Ask(*a, "a1", peer->Url("/hold/" + name).toString());
        Ask(*b, "b1", peer->Url("/hold/" + name).toString());
        ASSERT_TRUE(WaitForQt([&] { return peer->Count("/hold/" + name) == 2; }));
        EXPECT_EQ(Pending(), 2);

        if (byReset)
            OnProcessingThread([&] { handler->Reset(); });
        else
            a.reset();
        std::vector<TestClient*> pages{b.get()};
        if (a)
            pages.push_back(a.get());
        for (TestClient* page : pages) {
            ASSERT_TRUE(WaitPushes(*page, 1));
            const QJsonObject push = UpdatesOf(*page, "FILE_SIZE").front();
            EXPECT_EQ(push.value("failed"), true);
            EXPECT_EQ(push.value("size").toInteger(), 0);
            EXPECT_EQ(push.value("message"), "File size request aborted");
        }
        EXPECT_EQ(Pending(), 0);
        // The answer arrives after all: it ends its reply and nothing else.
        peer->Release(name);
        ASSERT_TRUE(WaitForQt([&] { return network->repliesInFlight() == 0; }));
        for (TestClient* page : pages) {
            RoundTrip(*page, "flush-" + QString::number(++asked));
            EXPECT_EQ(UpdatesOf(*page, "FILE_SIZE").size(), 1u);
        }
        DropClients();
    }
}

// The manager is shared: the first reply for an address completes every request for it.
TEST_F(RemoteFileSize, OneReplyCompletesEveryRequestForItsAddress)
{
    peer->Serve("one.bin", QByteArray(77, 'o'));
    Ask(*a, "first", peer->Url("/hold/one.bin").toString());
    Ask(*b, "second", peer->Url("/hold/one.bin").toString());
    ASSERT_TRUE(WaitForQt([&] { return peer->Count("/hold/one.bin") == 2; }));
    peer->Release("one.bin");
    ASSERT_TRUE(WaitPushes(*a, 1));
    ASSERT_TRUE(WaitPushes(*b, 1));
    for (TestClient* page : {a.get(), b.get()}) {
        const QJsonObject push = UpdatesOf(*page, "FILE_SIZE").front();
        EXPECT_EQ(push.value("size").toInteger(), 77);
        EXPECT_EQ(push.value("failed"), false);
    }
    ASSERT_TRUE(WaitForQt([&] { return network->repliesInFlight() == 0; }));
    RoundTrip(*a, "flush");
    EXPECT_EQ(UpdatesOf(*a, "FILE_SIZE").size(), 1u);
    EXPECT_EQ(Pending(), 0);
}

// A second request under a taken id replaces the first's entry; the first's end removes the id,
// after which a reset no longer aborts the second, which still gets its own answer.
TEST_F(RemoteFileSize, TwoRequestsWithOneId)
{
    peer->Serve("early.bin", QByteArray(5, 'e'));
    peer->Serve("late.bin", QByteArray(9, 'l'));
    Ask(*a, "same", peer->Url("/hold/early.bin").toString());
    Ask(*a, "same", peer->Url("/hold/late.bin").toString());
    ASSERT_TRUE(WaitForQt([&] { return peer->Count("/hold/early.bin") == 1 && peer->Count("/hold/late.bin") == 1; }));
    EXPECT_EQ(Pending(), 1);
    peer->Release("early.bin");
    ASSERT_TRUE(WaitPushes(*a, 1));
    EXPECT_EQ(UpdatesOf(*a, "FILE_SIZE")[0].value("size").toInteger(), 5);
    EXPECT_EQ(Pending(), 0);

    OnProcessingThread([&] { handler->Reset(); });
    peer->Release("late.bin");
    ASSERT_TRUE(WaitPushes(*a, 2));
    const QJsonObject second = UpdatesOf(*a, "FILE_SIZE")[1];
    EXPECT_EQ(second.value("requestId"), "same");
    EXPECT_EQ(second.value("size").toInteger(), 9);
    EXPECT_EQ(second.value("failed"), false);
}

} // namespace
