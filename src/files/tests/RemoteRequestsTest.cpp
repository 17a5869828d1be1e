// The later answers on their own, with the control API stopped (their completions then run at
// once on this thread): the fields and partners each command needs, the caps on the lists a
// request names, and the remote-size requests that a reply of their own address ends, or an abort.
// The HEAD requests against a real server are tested in tests/integration.

#include "remoterequests.h"

#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"

#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// A reply of the shared manager: an address and, when given, a length.
class ReplyDouble : public QNetworkReply {
public:
    // The setters for the address and the headers are protected in QNetworkReply, so a subclass
    // has to call them. Without a length the header stays unset. The parent owns the reply unless
    // a handler deletes it first.
    ReplyDouble(const QUrl& url, std::optional<qint64> length, QObject* parent) : QNetworkReply(parent)
    {
        setUrl(url);
        if (length)
            setHeader(QNetworkRequest::ContentLengthHeader, *length);
        open(QIODevice::ReadOnly);
    }
    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

// Keeps the reply handlers every request connects, as the shared manager would call them.
class HeadNetworkDouble : public IHeadRequestNetwork {
public:
    // The returned connection is empty, so disconnecting it has no effect and the handler stays in
    // the list after its request has ended. That is how the tests deliver late and repeated
    // replies to requests that are over.
    QMetaObject::Connection connectFinished(ReplyHandler handler) override
    {
        finished.push_back(std::move(handler));
        return {};
    }
    QMetaObject::Connection connectError(ReplyHandler handler) override
    {
        errors.push_back(std::move(handler));
        return {};
    }
    // Only the address is recorded. No reply follows by itself, so a request stays pending until
    // the test calls Finish or aborts it.
    void head(const QNetworkRequest& request) override { asked.push_back(request.url()); }
    void abortAllAndClearCache() override { ++clears; }

    // Every request sees every reply.
    void Finish(QNetworkReply* reply)
    {
        // The loop runs over a copy, because a handler that starts another request would append to
        // the list and could invalidate the iterators.
        for (const auto& handler : std::vector<ReplyHandler>(finished))
            handler(reply);
    }

    std::vector<ReplyHandler> finished;
    std::vector<ReplyHandler> errors;
    std::vector<QUrl> asked;
    int clears = 0;
};

// A partner for the download command whose lookup fails for any device. The lookup count shows
// whether a request got as far as asking about one.
class CountingDownloads : public IDeviceLogDownloads {
public:
    bool GetNetDeviceInfo(const std::string&, Veyra::CNetDeviceInfo&) override
    {
        ++lookups;
        return false;
    }
    std::future<void> DownloadLogs(std::vector<DeviceLogDownloadItem>, int, std::shared_ptr<std::atomic<bool>>,
                                   std::int64_t, std::function<void(double)>) override
    {
        // The test fails here, but the future returned is already complete, so a caller that waits
        // on it does not hang.
        ADD_FAILURE() << "no download was expected";
        std::promise<void> done;
        done.set_value();
        return done.get_future();
    }
    int lookups = 0;
};

// A partner for the export that writes no file. It keeps the number of keys and the proposed name
// for the test to read.
class CountingSaver : public IEventLogSaver {
public:
    void SaveEventLog(FileInfo& info, FileSystemError& error, bool,
                      const std::vector<Veyra::LogRecordKey>& keys) override
    {
        ++saves;
        lastKeys = keys.size();
        lastName = info.name;
        // Answering as a cancelled dialog gives the test a recognisable status: a 304 in the
        // response can be traced to this call.
        error.Set(304, "User canceled the operation.");
    }
    void WriteEventLog(FileInfo& info, FileSystemError& error, bool, const std::vector<Veyra::LogRecordKey>&) override
    {
        ++writes;
        lastName = info.name;
        error.Set(200, "OK");
    }
    int writes = 0;
    int saves = 0;
    std::size_t lastKeys = 0;
    QString lastName;
};

class RemoteRequestsTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        // The object starts without a network, a download partner or a log saver. Tests that need
        // one set it themselves, and the 501 test relies on their absence.
        requests = std::make_unique<RemoteRequests>(Q(folder / "data"), Q(folder / "documents"), nullptr,
                                                    ControlApiServer::GetInstance());
    }
    void TearDown() override
    {
        // The requests are destroyed before the pump, so whatever the pump runs finds them gone.
        requests.reset();
        CoreTest::Pump();
    }

    static HandlerResponse Fresh()
    {
        HandlerResponse response;
        // No test expects -1, so a handler that returns without setting a status is noticed.
        response.status = -1;
        return response;
    }
    // Returns the immediate answer to the command, which says whether the request was accepted.
    // The size is not part of it.
    HandlerResponse Size(const QString& url, const QString& id)
    {
        HandlerResponse response = Fresh();
        requests->getRemoteFileSize(response, page, QJsonObject{{"fileUrl", url}, {"requestId", id}});
        return response;
    }

    const MessageInfo page{"page", "FILE_MANAGEMENT"};
    std::unique_ptr<RemoteRequests> requests;
};

TEST_F(RemoteRequestsTest, ARequestWithoutItsFieldsIsRefusedBeforeItsPartnerMatters)
{
    using Run = std::function<void(HandlerResponse&)>;
    struct Case {
        Run run;
        QString error;
    };
    // No partner is set in this test either, so a 400 in place of a 501 shows that the fields are
    // checked first. Each case leaves out one required field, and the whole response object is
    // compared, which rules out extra fields.
    const std::vector<Case> cases{
        {[&](HandlerResponse& r) {
             requests->getRemoteFileSize(r, page, {{"requestId", "1"}});
         },
         "Failed to get remote file size: fileUrl and requestID fields must not be empty"},
        {[&](HandlerResponse& r) {
             requests->getRemoteFileSize(r, page, {{"fileUrl", "http://127.0.0.1/a"}});
         },
         "Failed to get remote file size: fileUrl and requestID fields must not be empty"},
        {[&](HandlerResponse& r) { requests->fetchRemoteSaves(r, page, {}); },
         "Failed to fetch remote save data: requestID field must not be empty"},
        {[&](HandlerResponse& r) {
             requests->downloadEventLogs({{"deviceGuids", QJsonArray{"a"}}}, r, "page");
         },
         "requestId is required"},
    };
    for (const Case& c : cases) {
        HandlerResponse response = Fresh();
        c.run(response);
        EXPECT_EQ(response.status, 400) << c.error.toStdString();
        EXPECT_EQ(response.response, QJsonObject({{"error", c.error}}));
    }
}

TEST_F(RemoteRequestsTest, ACommandWithoutItsPartnerAnswers501)
{
    using Run = std::function<void(HandlerResponse&)>;
    // These requests carry the fields whose absence gave a 400 above, so the partner is what they
    // lack. The first case replaces the response with the one Size made.
    const std::vector<std::pair<Run, QString>> cases{
        {[&](HandlerResponse& r) { r = Size("http://127.0.0.1/a", "1"); }, "GET_REMOTE_FILE_SIZE"},
        {[&](HandlerResponse& r) {
             requests->fetchRemoteSaves(r, page, {{"requestId", "1"}});
         },
         "FETCH_REMOTE_SAVES"},
        {[&](HandlerResponse& r) {
             requests->saveEventLogToFile({{"all", true}}, r, MessageInfo{});
         },
         "SAVE_EVENT_LOG_TO_FILE"},
        {[&](HandlerResponse& r) {
             requests->downloadEventLogs({{"requestId", "1"}}, r, "page");
         },
         "DOWNLOAD_EVENT_LOGS"},
    };
    for (const auto& [run, name] : cases) {
        HandlerResponse response = Fresh();
        run(response);
        EXPECT_EQ(response.status, 501) << name.toStdString();
        EXPECT_EQ(response.response, QJsonObject({{"error", "Not implemented: " + name}}));
    }
    // A refusal must leave nothing behind: no operation counted as pending and no download folder
    // created.
    EXPECT_EQ(requests->PendingOperationCount(), 0);
    EXPECT_FALSE(fs::exists(folder / "data" / "log_downloads"));
}

TEST_F(RemoteRequestsTest, ListsPastTheirCapsAreRefusedBeforeAnythingStarts)
{
    auto downloads = std::make_shared<CountingDownloads>();
    CountingSaver saver;
    requests->SetDeviceLogDownloads(downloads);
    requests->SetEventLogSaver(&saver);

    QJsonArray guids;
    // The bound is inclusive, so the list holds one device more than the cap allows.
    for (int i = 0; i <= RemoteRequests::MaxDownloadDevices; ++i)
        guids.append(QString::number(i));
    HandlerResponse download = Fresh();
    requests->downloadEventLogs({{"requestId", "d"}, {"deviceGuids", guids}}, download, "page");
    EXPECT_EQ(download.status, 400);
    EXPECT_EQ(download.response.value("error").toString(),
              QStringLiteral("Too many devices: at most %1").arg(RemoteRequests::MaxDownloadDevices));
    // With no lookup made and no folder created, the refusal came before the first device was
    // asked about.
    EXPECT_EQ(downloads->lookups, 0);
    EXPECT_FALSE(fs::exists(folder / "data" / "log_downloads"));

    QJsonArray ids;
    // This bound is exclusive, so the list holds exactly as many ids as the cap allows.
    for (int i = 0; i < RemoteRequests::MaxEventLogIds; ++i)
        ids.append(QJsonObject{{"senderGuid", "g"}, {"seqNumber", i}});
    // At the cap the export goes ahead with every key.
    HandlerResponse atCap = Fresh();
    requests->saveEventLogToFile({{"ids", ids}}, atCap, MessageInfo{});
    // The 304 is the saver's own answer, so the request passed the cap check and reached it.
    EXPECT_EQ(atCap.status, 304);
    EXPECT_EQ(saver.saves, 1);
    EXPECT_EQ(saver.lastKeys, static_cast<std::size_t>(RemoteRequests::MaxEventLogIds));
    EXPECT_TRUE(saver.lastName.startsWith("Malvent Event Log - "));

    // One id more puts the same list past the cap. The saver's count staying at 1 shows that the
    // export was not started with a shortened list.
    ids.append(QJsonObject{{"senderGuid", "g"}, {"seqNumber", -1}});
    HandlerResponse past = Fresh();
    requests->saveEventLogToFile({{"ids", ids}}, past, MessageInfo{});
    EXPECT_EQ(past.status, 400);
    EXPECT_EQ(past.response.value("error").toString(),
              QStringLiteral("Too many ids: at most %1").arg(RemoteRequests::MaxEventLogIds));
    EXPECT_EQ(saver.saves, 1);
}

TEST_F(RemoteRequestsTest, ASizeRequestEndsOnlyWithAReplyOfItsOwnAddress)
{
    HeadNetworkDouble network;
    requests->SetHeadRequestNetwork(&network);
    const HandlerResponse response = Size("http://127.0.0.1:9/a.bin", "one");
    // The 200 accepts the request and returns its id, while the operation itself remains pending.
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.response.value("requestId").toString(), "one");
    ASSERT_EQ(network.asked.size(), 1u);
    EXPECT_EQ(requests->PendingOperationCount(), 1);

    QObject replies; // the replies' parent: those not deleted by their handler go with it
    // The handlers see replies to other addresses too, so each request has to compare the address
    // before it ends.
    network.Finish(new ReplyDouble(QUrl("http://127.0.0.1:9/other.bin"), 7, &replies));
    EXPECT_EQ(requests->PendingOperationCount(), 1);
    network.Finish(new ReplyDouble(QUrl("http://127.0.0.1:9/a.bin"), 42, &replies));
    EXPECT_EQ(requests->PendingOperationCount(), 0);
    // A second reply of the address finds the request ended.
    network.Finish(new ReplyDouble(QUrl("http://127.0.0.1:9/a.bin"), 43, &replies));
    EXPECT_EQ(requests->PendingOperationCount(), 0);
}

TEST_F(RemoteRequestsTest, AbortsEndEveryPendingRequestAndTheirLateRepliesAreIgnored)
{
    HeadNetworkDouble network;
    requests->SetHeadRequestNetwork(&network);
    Size("http://127.0.0.1:9/a.bin", "a");
    // One address is http and the other https, and both are taken as web addresses.
    Size("https://127.0.0.1:9/b.bin", "b");
    EXPECT_EQ(requests->PendingOperationCount(), 2);

    requests->abortPendingOperations();
    EXPECT_EQ(requests->PendingOperationCount(), 0);
    // Aborting the pending requests leaves the shared manager alone. Its clearing is counted only
    // after abortAll below, which goes from 0 to 1.
    EXPECT_EQ(network.clears, 0);
    QObject replies;
    // The double still calls the handler of the aborted request. The count must stay at 0 and not
    // drop below it.
    network.Finish(new ReplyDouble(QUrl("http://127.0.0.1:9/a.bin"), 1, &replies));
    EXPECT_EQ(requests->PendingOperationCount(), 0);

    // The reset's abort clears the shared manager as well.
    Size("http://127.0.0.1:9/c.bin", "c");
    EXPECT_EQ(requests->PendingOperationCount(), 1);
    requests->abortAll();
    EXPECT_EQ(requests->PendingOperationCount(), 0);
    EXPECT_EQ(network.clears, 1);
}

TEST_F(RemoteRequestsTest, OnlyWebAddressesAreAsked)
{
    HeadNetworkDouble network;
    requests->SetHeadRequestNetwork(&network);
    for (const QString& url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://127.0.0.1/a")}) {
        const HandlerResponse response = Size(url, "x");
        EXPECT_EQ(response.status, 200) << url.toStdString(); // the failure comes as the push
    }
    // An address with another scheme is turned away before the network is asked, and nothing is
    // left pending.
    EXPECT_TRUE(network.asked.empty());
    EXPECT_EQ(requests->PendingOperationCount(), 0);
}

} // namespace
