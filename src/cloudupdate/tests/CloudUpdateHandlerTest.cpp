// The topic "CLOUD_UPDATER" as a WebSocket client of the running control API sees it, with a
// loopback HTTPS peer as the cloud file store and the download cache in a temporary folder.
#include "httppeer.h"

#include "cloud_update_handler.h"
#include "networkaccessmanager.h"

#include "controlapi_testsupport/pushserverfixture.h"
#include "files/url_opener.h"

#include "testsupport/childprocess.h"
#include "testsupport/testcertificates.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>

using CloudTest::HttpPeer;
using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

namespace {

QString Md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray Bytes(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The firmware upgrade as the gateway would see it: the settings and each start, and the
// reports the test sends back through the progress callable.
class RecordingUpgrader : public FirmwareUpgrader {
public:
    bool Configure(const FirmwareUpgradeSettings& given) override
    {
        std::lock_guard<std::mutex> guard(lock);
        settings = given;
        ++configurations;
        return acceptConfiguration;
    }
    bool Upgrade(const std::vector<std::string>& devices, const std::string& address, Progress given) override
    {
        std::lock_guard<std::mutex> guard(lock);
        guids = devices;
        url = address;
        progress = std::move(given);
        ++upgrades;
        return acceptUpgrade;
    }
    void Report(const std::string& report)
    {
        Progress current;
        {
            std::lock_guard<std::mutex> guard(lock);
            current = progress;
        }
        // From a thread of its own, as the gateway reports.
        std::thread([current, report] { current(report); }).join();
    }
    struct Seen {
        std::optional<FirmwareUpgradeSettings> settings;
        std::vector<std::string> guids;
        std::string url;
        int configurations = 0, upgrades = 0;
    };
    // What the handler handed on so far, read under the lock (the handler runs on its own thread).
    Seen Observed()
    {
        std::lock_guard<std::mutex> guard(lock);
        return {settings, guids, url, configurations, upgrades};
    }
    void Answer(bool configuration, bool upgrade)
    {
        std::lock_guard<std::mutex> guard(lock);
        acceptConfiguration = configuration;
        acceptUpgrade = upgrade;
        guids = {"stale"};
    }

private:
    std::mutex lock;
    std::optional<FirmwareUpgradeSettings> settings;
    std::vector<std::string> guids;
    std::string url;
    Progress progress;
    int configurations = 0, upgrades = 0;
    bool acceptConfiguration = true, acceptUpgrade = true;
};

class CloudUpdateHandlerTest : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        PushServerTest::SetUp();
        before = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = before;
        trusting.addCaCertificate(QSslCertificate(QByteArray::fromStdString(authority.CertificatePem())));
        QSslConfiguration::setDefaultConfiguration(trusting);
        certificate = authority.Issue("localhost", "DNS:localhost,IP:127.0.0.1");
        peer = std::make_unique<HttpPeer>(&certificate);
        plainPeer = std::make_unique<HttpPeer>();

        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        qputenv("MALVENT_INTERNET_PROBE", "127.0.0.1:" + QByteArray::number(probe.serverPort()));
        nam = std::make_unique<NetworkAccessManager>();
        ASSERT_TRUE(WaitForQt([&] { return nam->isInternetAvailable(); }));

        data = QString::fromStdString(temp.Path().string()) + "/data";
        // The packaged index offers the classes the skip tests name.
        QJsonArray classes;
        for (const char* name : {"tavrin.t4", "a", "b"})
            classes.append(QJsonObject{{"classname", name}, {"versions", QJsonArray()}});
        WriteFile(data + "/firmwareInfo/defaultFirmwareInfo.json",
                  QJsonDocument(QJsonObject{{"products", classes}}).toJson());
        Initialize();
        ASSERT_TRUE(StartServer());
        ASSERT_TRUE(client.Connect(port));
    }
    void TearDown() override
    {
        client.socket.close();
        PushServerTest::TearDown();
        CloudUpdateHandler& handler = CloudUpdateHandler::GetInstance();
        handler.SetNetworkAccessManager(nullptr);
        handler.SetFirmwareUpgrader(nullptr);
        handler.SetInstallerOpener(nullptr);
        handler.SetQuit({});
        // Replies still queued for deletion go while the peers are there.
        WaitForQt([] { return true; });
        nam.reset();
        qunsetenv("MALVENT_INTERNET_PROBE");
        QSslConfiguration::setDefaultConfiguration(before);
    }

    void Initialize(const QString& endpoint = {})
    {
        CloudUpdateHandler& handler = CloudUpdateHandler::GetInstance();
        handler.SetNetworkAccessManager(nam.get());
        handler.SetFirmwareUpgrader(&upgrader);
        handler.SetInstallerOpener(&opener);
        handler.SetQuit([this] { ++quits; });
        handler.Initialize(
            data, "1.10.0.62", "1.10.0.61",
            [this](int kind, bool disable) {
                std::lock_guard<std::mutex> guard(sleepLock);
                sleeps.emplace_back(kind, disable);
            },
            endpoint.isEmpty() ? peer->Url("/file/index.json").toString() : endpoint, "KEY");
    }

    // Sends one command and waits for its reply.
    QJsonObject Call(TestClient& on, const QString& command, QJsonObject fields = {})
    {
        fields.insert("command", command);
        const QString id = QString::number(++commandCount);
        on.Send(on.Request("CLOUD_UPDATER", id, fields));
        QJsonObject reply;
        WaitForQt([&] {
            for (const QJsonObject& message : on.Messages())
                if (message.value("commandId").toString() == id) {
                    reply = message;
                    return true;
                }
            return false;
        });
        return reply;
    }
    QJsonObject Call(const QString& command, QJsonObject fields = {}) { return Call(client, command, fields); }

    // The pushes of one operation, by the member that names it.
    std::vector<QJsonObject> PushesOf(const TestClient& on, const QString& key, const QString& id) const
    {
        std::vector<QJsonObject> found;
        for (const QJsonObject& push : PushTest::Pushes(on, "CLOUD_UPDATER")) {
            const QJsonObject body = push.value("data").toObject();
            if (body.value("command") == QJsonValue("publish") && body.value(key).toString() == id)
                found.push_back(body);
        }
        return found;
    }
    // Waits for the operation's last push (one that completes, fails or is cancelled).
    std::vector<QJsonObject> WaitEnd(const QString& key, const QString& id, const TestClient* on = nullptr)
    {
        const TestClient& c = on ? *on : client;
        WaitForQt([&] {
            for (const QJsonObject& body : PushesOf(c, key, id))
                if (body.value("complete").toBool() || body.value("failed").toBool() ||
                    body.value("cancelled").toBool())
                    return true;
            return false;
        });
        return PushesOf(c, key, id);
    }

    // A network access manager made afresh (it reads its settings when made), handed to the handler.
    void RenewNetworkAccess()
    {
        auto fresh = std::make_unique<NetworkAccessManager>();
        ASSERT_TRUE(WaitForQt([&] { return fresh->isInternetAvailable(); }));
        NetworkAccessManager* raw = fresh.get();
        ASSERT_TRUE(OnProcessingThread([raw] { CloudUpdateHandler::GetInstance().SetNetworkAccessManager(raw); }));
        nam.swap(fresh);
        fresh.reset();
    }
    // Waits until the operation has published at least `count` pushes.
    std::vector<QJsonObject> WaitPushes(const QString& key, const QString& id, std::size_t count)
    {
        WaitForQt([&] { return PushesOf(client, key, id).size() >= count; }, std::chrono::seconds(30));
        return PushesOf(client, key, id);
    }

    QJsonObject Download(const QString& id, const QUrl& url, const QString& hash, const QString& type = "FIRMWARE",
                         TestClient* on = nullptr)
    {
        return Call(on ? *on : client, "DOWNLOAD",
                    {{"downloadId", id}, {"bndUrl", url.toString()}, {"fileHash", hash}, {"downloadType", type}});
    }

    template <typename T>
    T OnService(std::function<T()> read)
    {
        T value{};
        EXPECT_TRUE(OnProcessingThread([&] { value = read(); }));
        return value;
    }
    int ActiveDownloads()
    {
        return OnService<int>([] { return CloudUpdateHandler::GetInstance().ActiveDownloads(); });
    }
    int PendingOperations()
    {
        return OnService<int>([] { return CloudUpdateHandler::GetInstance().PendingOperations(); });
    }
    std::vector<std::pair<int, bool>> Sleeps()
    {
        std::lock_guard<std::mutex> guard(sleepLock);
        return sleeps;
    }
    QString FirmwareFolder() const { return data + "/firmwareUpdates"; }
    QStringList FilesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QJsonArray RecordedDownloads()
    {
        return Call("GET_FIRMWARE_DOWNLOAD_RECORD").value("data").toObject()["downloads"].toArray();
    }

    TestSupport::TestCertificateAuthority authority;
    TestSupport::PemCertificate certificate;
    QSslConfiguration before;
    std::unique_ptr<HttpPeer> peer, plainPeer;
    QTcpServer probe;
    std::unique_ptr<NetworkAccessManager> nam;
    QString data;
    TestClient client;
    RecordingUpgrader upgrader;
    RecordingUrlOpener opener;
    std::atomic<int> quits{0};
    std::mutex sleepLock;
    std::vector<std::pair<int, bool>> sleeps;
    int commandCount = 0;
};

// ---- the command table

TEST_F(CloudUpdateHandlerTest, CommandsAnswerAsTheTableSays)
{
    struct Case {
        QString command;
        QJsonObject fields;
        int status;
        QJsonObject expected; // members of the reply's data besides "command"
        QStringList absent;
    };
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
        SCOPED_TRACE((c.command + " " + QJsonDocument(c.fields).toJson(QJsonDocument::Compact)).toStdString());
        const QJsonObject reply = Call(c.command, c.fields);
        ASSERT_FALSE(reply.isEmpty());
        EXPECT_EQ(reply.value("status").toInt(), c.status);
        const QJsonObject body = reply.value("data").toObject();
        EXPECT_EQ(body.value("command").toString(), "AT_" + c.command);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(body.value(it.key()), it.value()) << it.key().toStdString();
        for (const QString& key : c.absent)
            EXPECT_FALSE(body.contains(key)) << key.toStdString();
    }
    // The refused downloads left nothing counted and never asked the store.
    EXPECT_EQ(ActiveDownloads(), 0);
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_TRUE(peer->Requests().empty());
    EXPECT_EQ(upgrader.Observed().configurations, 0);
    // The skip record on disk is what the last write left.
    EXPECT_EQ(QJsonDocument::fromJson(ReadFile(data + "/updateData/skippedUpdates.json")).array(), QJsonArray());
}

TEST_F(CloudUpdateHandlerTest, SkippedVersionsSurviveARestart)
{
    ASSERT_EQ(Call("SKIP_VERSION", {{"className", "a"}, {"version", "1"}}).value("status").toInt(), 200);
    ASSERT_EQ(Call("SKIP_VERSION", {{"className", "b"}, {"version", "2"}}).value("status").toInt(), 200);
    // A new start reads the record and rewrites it whole on the next change.
    ASSERT_TRUE(OnProcessingThread([&] { Initialize(); }));
    ASSERT_EQ(Call("DELETE_SKIPPED_VERSION", {{"className", "a"}}).value("status").toInt(), 200);
    EXPECT_EQ(Call("GET_SKIPPED_VERSIONS").value("data").toObject().value("skippedVersions").toArray(),
              (QJsonArray{QJsonObject{{"className", "b"}, {"version", "2"}}}));
}

// ---- downloads

TEST_F(CloudUpdateHandlerTest, DownloadsEndAsTheirContentSays)
{
    const QByteArray good = Bytes(1000, 'g');
    struct Case {
        QString name;
        QString path; // on the peer
        QByteArray served;
        QString hash;
        QString type;
        std::vector<QString> progress; // the pushes before the last, when the peer paces them
        QJsonObject last;
        bool recorded, installer;
    };
    const std::vector<Case> cases{
        {"fw1.bnd",
         "/part/",
         good,
         Md5(good),
         "FIRMWARE",
         {"25", "100"},
         {{"progress", "100"}, {"complete", true}, {"failed", false}},
         true,
         false},
        // A wrong MD5 in either letter case is told by content alone.
        {"fw2.bnd",
         "/file/",
         good,
         Md5(good).toUpper(),
         "FIRMWARE",
         {},
         {{"progress", "100"}, {"complete", true}, {"failed", false}},
         true,
         false},
        {"fw3.bnd",
         "/file/",
         good,
         Md5("other"),
         "FIRMWARE",
         {},
         {{"progress", "100"},
          {"complete", true},
          {"failed", true},
          {"message", "Download Failure, file is invalid or inaccessible"}},
         false,
         false},
        // Without a length there is no percentage until the end.
        {"fw4.bnd",
         "/chunked/",
         Bytes(20000, 'c'),
         Md5(Bytes(20000, 'c')),
         "FIRMWARE",
         {},
         {{"progress", "100"}, {"complete", true}, {"failed", false}},
         true,
         false},
        {"missing.bnd",
         "/file/",
         QByteArray(),
         Md5(""),
         "FIRMWARE",
         {},
         {{"progress", "0"}, {"complete", false}, {"failed", true}},
         false,
         false},
        {"setup.exe",
         "/file/",
         good,
         Md5(good),
         "SOFTWARE",
         {},
         {{"progress", "100"}, {"complete", true}, {"failed", false}},
         false,
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString id = "d" + QString::number(++n);
        if (c.name != "missing.bnd")
            peer->Serve(c.name, c.served);
        const QJsonObject reply = Download(id, peer->Url(c.path + c.name), c.hash, c.type);
        ASSERT_EQ(reply.value("status").toInt(), 200);
        const QJsonObject body = reply.value("data").toObject();
        EXPECT_EQ(body.value("downloadId").toString(), id);
        EXPECT_EQ(body.value("progress"), QJsonValue("0"));
        EXPECT_EQ(body.value("updateType").toString(), "DOWNLOAD_STATUS");
        EXPECT_EQ(body.value("message").toString(), "Successfully started download");
        if (c.path == "/part/") {
            // The first quarter arrives, is reported, then the rest follows.
            ASSERT_TRUE(WaitForQt([&] { return !PushesOf(client, "downloadId", id).empty(); }));
            peer->Release(c.name);
        }
        const std::vector<QJsonObject> pushes = WaitEnd("downloadId", id);
        ASSERT_FALSE(pushes.empty());
        std::vector<QString> progress;
        for (std::size_t i = 0; i + 1 < pushes.size(); ++i)
            progress.push_back(pushes[i].value("progress").toString());
        if (c.path == "/part/") {
            EXPECT_EQ(progress, c.progress);
        } else {
            // However the bytes arrived: rising whole percentages, never past 100, none without a total.
            int last = -1;
            for (const QString& p : progress) {
                EXPECT_GT(p.toInt(), last);
                EXPECT_LE(p.toInt(), 100);
                last = p.toInt();
            }
            if (c.path == "/chunked/") {
                EXPECT_TRUE(progress.empty() || progress == std::vector<QString>{"100"});
            }
        }
        for (auto it = c.last.begin(); it != c.last.end(); ++it)
            EXPECT_EQ(pushes.back().value(it.key()), it.value()) << it.key().toStdString();

        const QString folder = c.installer ? data + "/updateData" : FirmwareFolder();
        const bool kept = c.last.value("failed") == QJsonValue(false);
        EXPECT_EQ(QFileInfo::exists(folder + "/" + c.name), kept);
        if (kept) {
            EXPECT_EQ(ReadFile(folder + "/" + c.name), c.served);
        }
        bool listed = false;
        for (const QJsonValue& entry : RecordedDownloads())
            listed = listed || entry.toObject().value("fileName").toString() == c.name;
        EXPECT_EQ(listed, c.recorded);
        EXPECT_EQ(OnService<QString>([] { return CloudUpdateHandler::GetInstance().SoftwareFileName(); }),
                  c.installer ? c.name : QString());
    }
    // No half-written or refused file stays behind in the cache.
    QStringList expected{"firmwareRecord.json", "fw1.bnd", "fw2.bnd", "fw4.bnd"};
    EXPECT_EQ(FilesIn(FirmwareFolder()), expected);
    EXPECT_EQ(ActiveDownloads(), 0);
    EXPECT_EQ(PendingOperations(), 0);
    // Every download kept the computer awake while it ran, and let it sleep at its end.
    std::vector<std::pair<int, bool>> expectedSleeps;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        expectedSleeps.emplace_back(0, true);
        expectedSleeps.emplace_back(0, false);
    }
    EXPECT_EQ(Sleeps(), expectedSleeps);
}

TEST_F(CloudUpdateHandlerTest, AForgedDownloadNeverReplacesAGoodFile)
{
    const QByteArray good = Bytes(4096, 'a');
    peer->Serve("fw.bnd", good);
    ASSERT_EQ(Download("good", peer->Url("/file/fw.bnd"), Md5(good)).value("status").toInt(), 200);
    ASSERT_EQ(WaitEnd("downloadId", "good").back().value("failed"), QJsonValue(false));

    peer->Serve("fw.bnd", Bytes(4096, 'x'));
    ASSERT_EQ(Download("forged", peer->Url("/file/fw.bnd"), Md5(good)).value("status").toInt(), 200);
    EXPECT_EQ(WaitEnd("downloadId", "forged").back().value("failed"), QJsonValue(true));
    EXPECT_EQ(ReadFile(FirmwareFolder() + "/fw.bnd"), good);
    EXPECT_EQ(RecordedDownloads(), (QJsonArray{QJsonObject{{"fileHash", Md5(good)}, {"fileName", "fw.bnd"}}}));
    EXPECT_EQ(FilesIn(FirmwareFolder()), (QStringList{"firmwareRecord.json", "fw.bnd"}));
}

TEST_F(CloudUpdateHandlerTest, TwoDownloadsOfOneUrlEachReadTheirOwnReply)
{
    const QByteArray bytes = Bytes(3000, 't');
    peer->Serve("same.bnd", bytes);
    ASSERT_EQ(Download("one", peer->Url("/file/same.bnd"), Md5(bytes)).value("status").toInt(), 200);
    ASSERT_EQ(Download("two", peer->Url("/file/same.bnd"), Md5(bytes)).value("status").toInt(), 200);
    for (const QString id : {"one", "two"}) {
        const std::vector<QJsonObject> pushes = WaitEnd("downloadId", id);
        ASSERT_FALSE(pushes.empty());
        EXPECT_EQ(pushes.back().value("complete"), QJsonValue(true)) << id.toStdString();
        EXPECT_EQ(pushes.back().value("failed"), QJsonValue(false)) << id.toStdString();
    }
    EXPECT_EQ(peer->Count("/file/same.bnd"), 2);
    EXPECT_EQ(ReadFile(FirmwareFolder() + "/same.bnd"), bytes);
}

TEST_F(CloudUpdateHandlerTest, CancelEndsEveryRunningDownloadAndReleasesSleepOnce)
{
    peer->Serve("a.bnd", Bytes(100, 'a'));
    peer->Serve("b.bnd", Bytes(100, 'b'));
    ASSERT_EQ(Download("a", peer->Url("/hold/a.bnd"), Md5(Bytes(100, 'a'))).value("status").toInt(), 200);
    ASSERT_EQ(Download("b", peer->Url("/hold/b.bnd"), Md5(Bytes(100, 'b'))).value("status").toInt(), 200);
    ASSERT_TRUE(WaitForQt([&] { return peer->Requests().size() == 2; }));
    EXPECT_EQ(ActiveDownloads(), 2);
    EXPECT_EQ(nam->repliesInFlight(), 2);

    const QJsonObject reply = Call("CANCEL_DOWNLOAD");
    EXPECT_EQ(reply.value("status").toInt(), 200);
    for (const QString id : {"a", "b"}) {
        const std::vector<QJsonObject> pushes = WaitEnd("downloadId", id);
        ASSERT_EQ(pushes.size(), 1u) << id.toStdString();
        EXPECT_EQ(pushes.back().value("cancelled"), QJsonValue(true));
        EXPECT_EQ(pushes.back().value("message").toString(), "Cancel download");
        EXPECT_EQ(pushes.back().value("failed"), QJsonValue(false));
    }
    EXPECT_EQ(ActiveDownloads(), 0);
    EXPECT_EQ(PendingOperations(), 0);
    const auto all = Sleeps();
    EXPECT_EQ(std::count(all.begin(), all.end(), std::make_pair(0, false)), 1);
    // The replies went with their downloads.
    EXPECT_TRUE(WaitForQt([&] { return nam->repliesInFlight() == 0; }));
    // A release after the cancel writes nothing into the cache.
    peer->Release("a.bnd");
    peer->Release("b.bnd");
    WaitForQt([&] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(FilesIn(FirmwareFolder()), QStringList());
}

TEST_F(CloudUpdateHandlerTest, ADownloadCancelledBeforeItsRequestLeftDropsItsReply)
{
    peer->Serve("late.bnd", Bytes(100, 'l'));
    // Asked and cancelled in one batch: the request goes on the wire after the download ended.
    client.Send(client.Request("CLOUD_UPDATER", "d",
                               {{"command", "DOWNLOAD"},
                                {"downloadId", "late"},
                                {"bndUrl", peer->Url("/hold/late.bnd").toString()},
                                {"fileHash", Md5(Bytes(100, 'l'))},
                                {"downloadType", "FIRMWARE"}}));
    const QJsonObject cancelled = Call("CANCEL_DOWNLOAD");
    EXPECT_EQ(cancelled.value("status").toInt(), 200);
    EXPECT_EQ(WaitEnd("downloadId", "late").back().value("cancelled"), QJsonValue(true));
    // Whenever its request went out, the reply is dropped with it.
    WaitForQt([&] { return peer->Count("/hold/late.bnd") == 1; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(WaitForQt([&] { return nam->repliesInFlight() == 0; }));
    EXPECT_EQ(ActiveDownloads(), 0);
    EXPECT_EQ(FilesIn(FirmwareFolder()), QStringList());
}

TEST_F(CloudUpdateHandlerTest, AnyDisconnectAbortsEveryClientsDownloads)
{
    peer->Serve("a.bnd", Bytes(100, 'a'));
    ASSERT_EQ(Download("a", peer->Url("/hold/a.bnd"), Md5(Bytes(100, 'a'))).value("status").toInt(), 200);
    ASSERT_TRUE(WaitForQt([&] { return peer->Requests().size() == 1; }));
    {
        TestClient second;
        ASSERT_TRUE(second.Connect(port));
        second.socket.close();
    }
    const std::vector<QJsonObject> pushes = WaitEnd("downloadId", "a");
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes.back().value("message").toString(), "Download aborted");
    EXPECT_EQ(pushes.back().value("failed"), QJsonValue(true));
    EXPECT_EQ(ActiveDownloads(), 0);
    EXPECT_EQ(Sleeps(), (std::vector<std::pair<int, bool>>{{0, true}, {0, false}}));
    EXPECT_TRUE(WaitForQt([&] { return nam->repliesInFlight() == 0; }));
    peer->Release("a.bnd");
    WaitForQt([&] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(FilesIn(FirmwareFolder()), QStringList());
}

// ---- the firmware index

TEST_F(CloudUpdateHandlerTest, TheIndexIsFetchedOnlyAsAnHttpsObject)
{
    const QByteArray index = R"({"products":[{"classname":"tavrin.t4","versions":[]}]})";
    peer->Serve("index.json", index);
    peer->Serve("list.json", "[1,2]");
    plainPeer->Serve("index.json", index);
    const QString cached = data + "/firmwareInfo/firmwareInfo.json";
    struct Case {
        QString endpoint;
        int status;
        QString error;       // of the reply
        QString pushMessage; // of the push, when one comes
        bool failed;
    };
    const std::vector<Case> cases{
        {peer->Url("/file/list.json").toString(), 200, {}, "Failed to get cloud info, no content found", true},
        {peer->Url("/status/500").toString(), 200, {}, {}, true},
        {plainPeer->Url("/file/index.json").toString(),
         500,
         "Cloud info request failed: the cloud info endpoint must be an https URL",
         {},
         false},
        {peer->Url("/file/index.json").toString(), 200, {}, {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint.toStdString());
        ASSERT_TRUE(OnProcessingThread([&] { Initialize(c.endpoint); }));
        const QString id = "r" + QString::number(++n);
        const QJsonObject reply = Call("GET_CLOUD_INFO", {{"requestId", id}});
        EXPECT_EQ(reply.value("status").toInt(), c.status);
        if (c.status != 200) {
            EXPECT_EQ(reply.value("data").toObject().value("error").toString(), c.error);
            continue;
        }
        EXPECT_EQ(reply.value("data").toObject().value("message").toString(), "Successfully issued cloud info request");
        const std::vector<QJsonObject> pushes = WaitEnd("requestId", id);
        ASSERT_EQ(pushes.size(), 1u);
        EXPECT_EQ(pushes[0].value("failed").toBool(), c.failed);
        EXPECT_EQ(pushes[0].value("updateType").toString(), "CLOUD_INFO");
        if (!c.pushMessage.isEmpty()) {
            EXPECT_EQ(pushes[0].value("message").toString(), c.pushMessage);
        }
        if (c.failed) {
            EXPECT_FALSE(QFileInfo::exists(cached));
        } else {
            EXPECT_EQ(pushes[0].value("products"), QJsonDocument::fromJson(index).object().value("products"));
            EXPECT_EQ(QJsonDocument::fromJson(ReadFile(cached)).object(), QJsonDocument::fromJson(index).object());
        }
    }
    EXPECT_EQ(PendingOperations(), 0);
}

TEST_F(CloudUpdateHandlerTest, WithoutAnInternetProbeNoRequestLeaves)
{
    qunsetenv("MALVENT_INTERNET_PROBE");
    auto offline = std::make_unique<NetworkAccessManager>();
    CloudUpdateHandler::GetInstance().SetNetworkAccessManager(offline.get());
    peer->Serve("index.json", "{}");
    const QJsonObject reply = Call("GET_CLOUD_INFO", {{"requestId", "r"}});
    EXPECT_EQ(reply.value("status").toInt(), 500);
    EXPECT_EQ(reply.value("data").toObject().value("error").toString(),
              "Cloud info request failed: no internet connection.");
    // Once a probe connects, the next request goes out.
    qputenv("MALVENT_INTERNET_PROBE", "127.0.0.1:" + QByteArray::number(probe.serverPort()));
    offline->checkInternetConnection();
    ASSERT_TRUE(WaitForQt([&] { return offline->isInternetAvailable(); }));
    // The same id twice at once: the second is refused, the first still ends with its push.
    ASSERT_TRUE(OnProcessingThread([&] { Initialize(peer->Url("/hold/index.json").toString()); }));
    CloudUpdateHandler::GetInstance().SetNetworkAccessManager(offline.get());
    EXPECT_EQ(Call("GET_CLOUD_INFO", {{"requestId", "r2"}}).value("status").toInt(), 200);
    const QJsonObject twice = Call("GET_CLOUD_INFO", {{"requestId", "r2"}});
    EXPECT_EQ(twice.value("status").toInt(), 500);
    EXPECT_EQ(twice.value("data").toObject().value("error").toString(),
              "Cloud info request failed: requestId is already in use");
    ASSERT_TRUE(WaitForQt([&] { return peer->Count("/hold/index.json") == 1; }));
    peer->Release("index.json");
    EXPECT_EQ(WaitEnd("requestId", "r2").back().value("failed"), QJsonValue(false));
    EXPECT_EQ(PendingOperations(), 0);
    CloudUpdateHandler::GetInstance().SetNetworkAccessManager(nam.get());
    WaitForQt([] { return true; });
}

// An index the page can be sent whole, or a clear refusal; either way the page stays connected.
TEST_F(CloudUpdateHandlerTest, AnIndexReachesThePageWholeOrIsRefusedAndThePageStays)
{
    const auto index = [](int products) {
        QJsonArray list;
        for (int i = 0; i < products; ++i) {
            const QString n = QString::number(i);
            list.append(
                QJsonObject{{"classname", "tavrin.class." + n},
                            {"versions", QJsonArray{QJsonObject{{"version", "1.0.0." + n},
                                                                {"bndurl", "https://store.example/fw/" + n + ".bnd"},
                                                                {"bndhash", QString(32, 'a')}}}}});
        }
        return QJsonObject{{"products", list}};
    };
    struct Case {
        int products; // about 150 bytes each compact, and about 360 as a push is written
        bool reaches;
        bool fitsCompact; // whether the body itself is within the bound
    };
    const QString cached = data + "/firmwareInfo/firmwareInfo.json";
    int n = 0;
    for (const Case& c : {Case{15000, true, true}, Case{35000, false, true}, Case{140000, false, false}}) {
        const QJsonObject sent = index(c.products);
        const QByteArray text = QJsonDocument(sent).toJson(QJsonDocument::Compact);
        SCOPED_TRACE(text.size());
        ASSERT_EQ(text.size() <= FsHelper::MaxIndexBytes, c.fitsCompact);
        peer->Serve("index.json", text);
        const QString id = "big" + QString::number(++n);
        ASSERT_EQ(Call("GET_CLOUD_INFO", {{"requestId", id}}).value("status").toInt(), 200);
        const std::vector<QJsonObject> pushes = WaitPushes("requestId", id, 1);
        ASSERT_EQ(pushes.size(), 1u);
        if (c.reaches) {
            EXPECT_FALSE(pushes[0].value("failed").toBool());
            EXPECT_EQ(pushes[0].value("products"), sent.value("products"));
            // The cache holds it compact, and it reads back.
            EXPECT_EQ(ReadFile(cached), text);
            const QJsonObject again = Call("GET_CACHED_FIRMWARE_INFO");
            EXPECT_EQ(again.value("data").toObject().value("products"), sent.value("products"));
        } else {
            EXPECT_TRUE(pushes[0].value("failed").toBool());
            EXPECT_EQ(pushes[0].value("message").toString(),
                      "Failed to get cloud info: the index is larger than 8 MiB");
            EXPECT_FALSE(pushes[0].contains("products"));
        }
        // The page is still there.
        EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
        EXPECT_EQ(Call("GET_OS").value("status").toInt(), 200);
    }
    // The refused indexes left the one before them in the cache.
    EXPECT_EQ(ReadFile(cached), QJsonDocument(index(15000)).toJson(QJsonDocument::Compact));
    // A cached copy the page could not be sent (written by hand) is refused the same way.
    WriteFile(cached, QJsonDocument(index(35000)).toJson(QJsonDocument::Compact));
    const QJsonObject refused = Call("GET_CACHED_FIRMWARE_INFO");
    EXPECT_EQ(refused.value("status").toInt(), 500);
    EXPECT_EQ(refused.value("data").toObject().value("error").toString(),
              "Failed to get cloud info: the index is larger than 8 MiB");
    EXPECT_EQ(Call("GET_OS").value("status").toInt(), 200);
}

// The cloud update's HTTPS trusts the store the setting names, and only it.
TEST_F(CloudUpdateHandlerTest, APrivateAuthorityIsTrustedThroughTheSettingAlone)
{
    // The system's store, as the program starts with.
    QSslConfiguration::setDefaultConfiguration(before);
    const QString store = QString::fromStdString((temp.Path() / "private-ca.pem").string());
    WriteFile(store, QByteArray::fromStdString(authority.CertificatePem()));
    const QByteArray bytes = Bytes(3000, 't');
    peer->Serve("trust.bnd", bytes);
    struct Case {
        QByteArray setting; // empty: unset
        bool trusted;
    };
    const std::vector<Case> cases{{{}, false}, {store.toUtf8(), true}, {store.toUtf8() + ".missing", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        if (c.setting.isEmpty())
            qunsetenv("MALVENT_CLOUD_CA_FILE");
        else
            qputenv("MALVENT_CLOUD_CA_FILE", c.setting);
        RenewNetworkAccess();
        const QString id = "trust" + QString::number(++n);
        ASSERT_EQ(Download(id, peer->Url("/file/trust.bnd"), Md5(bytes)).value("status").toInt(), 200);
        const QJsonObject last = WaitEnd("downloadId", id).back();
        EXPECT_EQ(last.value("failed").toBool(), !c.trusted) << last.value("message").toString().toStdString();
        EXPECT_EQ(last.value("complete").toBool(), c.trusted);
    }
    qunsetenv("MALVENT_CLOUD_CA_FILE");
    EXPECT_EQ(ActiveDownloads(), 0);
}

// A server that trickles a byte at a time fails the download after the stall time, and the
// machine may sleep again.
TEST_F(CloudUpdateHandlerTest, ATricklingDownloadFailsAfterTheStallTime)
{
    qputenv("MALVENT_DOWNLOAD_STALL_SECONDS", "1");
    RenewNetworkAccess();
    qunsetenv("MALVENT_DOWNLOAD_STALL_SECONDS");
    const QByteArray bytes = Bytes(5000, 's');
    peer->Serve("slow.bnd", bytes);
    ASSERT_EQ(Download("slow", peer->Url("/trickle/slow.bnd"), Md5(bytes)).value("status").toInt(), 200);
    const QJsonObject last = WaitEnd("downloadId", "slow").back();
    EXPECT_TRUE(last.value("failed").toBool());
    EXPECT_EQ(last.value("message").toString(), "Download stalled: fewer than 1024 bytes in 1 s");
    EXPECT_EQ(ActiveDownloads(), 0);
    EXPECT_EQ(Sleeps().back(), std::make_pair(0, false));
    EXPECT_FALSE(QFileInfo::exists(FirmwareFolder() + "/slow.bnd"));
}

TEST_F(CloudUpdateHandlerTest, ARedirectToAnotherHostIsRefusedUnlessTheSettingAllowsIt)
{
    const QByteArray bytes = Bytes(2000, 'r');
    peer->Serve("moved.bnd", bytes);
    plainPeer->Serve("moved.bnd", bytes);
    struct Case {
        QUrl target;
        bool allowForeign;
        QString refusal; // empty: followed
    };
    const std::vector<Case> cases{
        {peer->Url("/file/moved.bnd"), false, {}},
        {peer->Url("/file/moved.bnd", "localhost"), false, "Redirect to another host refused: localhost"},
        {peer->Url("/file/moved.bnd", "localhost"), true, {}},
        {plainPeer->Url("/file/moved.bnd"), true, "Redirect from https to http refused"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toString().toStdString() + (c.allowForeign ? " allowed" : ""));
        if (c.allowForeign)
            qputenv("MALVENT_CLOUD_ALLOW_REDIRECTS", "1");
        else
            qunsetenv("MALVENT_CLOUD_ALLOW_REDIRECTS");
        RenewNetworkAccess();
        const QString id = "moved" + QString::number(++n);
        const QUrl url = peer->Url("/redirect?to=" + QString::fromLatin1(QUrl::toPercentEncoding(c.target.toString())));
        ASSERT_EQ(Download(id, url, Md5(bytes)).value("status").toInt(), 200);
        const QJsonObject last = WaitEnd("downloadId", id).back();
        if (c.refusal.isEmpty()) {
            EXPECT_FALSE(last.value("failed").toBool()) << last.value("message").toString().toStdString();
            EXPECT_TRUE(last.value("complete").toBool());
        } else {
            EXPECT_TRUE(last.value("failed").toBool());
            EXPECT_EQ(last.value("message").toString(), c.refusal);
        }
    }
    qunsetenv("MALVENT_CLOUD_ALLOW_REDIRECTS");
    // The refused targets were never asked.
    EXPECT_EQ(plainPeer->Count("/file/moved.bnd"), 0);
}

TEST_F(CloudUpdateHandlerTest, TheCachedIndexFallsBackToThePackagedOne)
{
    const QJsonObject packaged{{"products", QJsonArray{QJsonObject{{"classname", "packaged"}}}}};
    const QJsonObject cloud{{"products", QJsonArray{QJsonObject{{"classname", "cloud"}}}}};
    struct Case {
        std::optional<QJsonObject> packagedFile, cloudFile;
        int status;
        QJsonObject data;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, 404,
         QJsonObject{{"command", "AT_GET_CACHED_FIRMWARE_INFO"},
                     {"error", "The firmware info cache is not available and cannot be opened."}}},
        {packaged, std::nullopt, 200, packaged},
        {packaged, cloud, 200, cloud},
    };
    for (const Case& c : cases) {
        QDir(data + "/firmwareInfo").removeRecursively();
        if (c.packagedFile)
            WriteFile(data + "/firmwareInfo/defaultFirmwareInfo.json", QJsonDocument(*c.packagedFile).toJson());
        if (c.cloudFile)
            WriteFile(data + "/firmwareInfo/firmwareInfo.json", QJsonDocument(*c.cloudFile).toJson());
        const QJsonObject reply = Call("GET_CACHED_FIRMWARE_INFO");
        EXPECT_EQ(reply.value("status").toInt(), c.status);
        // The index is the whole reply: no "command" member beside it.
        EXPECT_EQ(reply.value("data").toObject(), c.data);
    }
}

// ---- applying firmware

class CloudApplyTest : public CloudUpdateHandlerTest {
protected:
    // A validated firmware download in the cache and its record.
    QString Downloaded(const QString& name, const QByteArray& bytes)
    {
        peer->Serve(name, bytes);
        const QString id = "dl-" + name;
        EXPECT_EQ(Download(id, peer->Url("/file/" + name), Md5(bytes)).value("status").toInt(), 200);
        EXPECT_EQ(WaitEnd("downloadId", id).back().value("failed"), QJsonValue(false));
        return Md5(bytes);
    }
};

TEST_F(CloudApplyTest, ATamperedFileIsRefusedAndForgotten)
{
    const QString hash = Downloaded("fw.bnd", Bytes(500, 'f'));
    WriteFile(FirmwareFolder() + "/fw.bnd", Bytes(500, 'z'));
    const QJsonObject reply = Call("APPLY_FIRMWARE_UPDATE", {{"updateId", "u"}, {"fileHash", hash}});
    EXPECT_EQ(reply.value("status").toInt(), 400);
    EXPECT_EQ(reply.value("data").toObject().value("error").toString(),
              "Firmware update failed: file is invalid or inaccessible");
    EXPECT_FALSE(QFileInfo::exists(FirmwareFolder() + "/fw.bnd"));
    EXPECT_EQ(RecordedDownloads(), QJsonArray());
    EXPECT_EQ(upgrader.Observed().configurations, 0);
    EXPECT_EQ(upgrader.Observed().upgrades, 0);
}

TEST_F(CloudApplyTest, TheConfigurationAndTheStartAreHandedOn)
{
    const QString hash = Downloaded("fw.bnd", Bytes(500, 'f'));
    struct Case {
        QJsonObject extra;
        bool acceptConfiguration, acceptUpgrade;
        int status;
        QString error;
        std::vector<std::string> guids;
    };
    const std::vector<Case> cases{
        {{}, false, true, 500, "Firmware update failed: VeyraClient failed to set firmware configuration", {}},
        {{}, true, false, 500, "Firmware update failed: VeyraClient failed to apply firmware update", {}},
        {{{"guids", QJsonArray{"g1", "g2"}}}, true, true, 200, {}, {"g1", "g2"}},
        {{{"guids", "not a list"}}, true, true, 200, {}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        upgrader.Answer(c.acceptConfiguration, c.acceptUpgrade);
        QJsonObject fields{{"updateId", "u" + QString::number(++n)}, {"fileHash", hash}};
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            fields.insert(it.key(), it.value());
        const QJsonObject reply = Call("APPLY_FIRMWARE_UPDATE", fields);
        EXPECT_EQ(reply.value("status").toInt(), c.status);
        const QJsonObject body = reply.value("data").toObject();
        if (c.status != 200) {
            EXPECT_EQ(body.value("error").toString(), c.error);
        } else {
            EXPECT_EQ(body.value("status").toString(), "Initiating");
            EXPECT_EQ(body.value("progress"), QJsonValue("0"));
            EXPECT_EQ(body.value("updateType").toString(), "APPLY_FIRMWARE");
            EXPECT_EQ(body.value("message").toString(), "Successfully started applying firmware update");
            EXPECT_EQ(upgrader.Observed().guids, c.guids);
        }
        const std::optional<FirmwareUpgradeSettings> settings = upgrader.Observed().settings;
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->algorithm, "RS256");
        EXPECT_EQ(settings->publicKey, "KEY");
        EXPECT_EQ(settings->dataPath, FirmwareFolder().toStdString());
        EXPECT_EQ(settings->blockSize, "65536");
        EXPECT_EQ(settings->retryEnable, "1");
        EXPECT_EQ(settings->maxRetry, "3");
        EXPECT_EQ(settings->retryTimeout, "10000");
    }
    EXPECT_EQ(upgrader.Observed().url, "file://" + FirmwareFolder().toStdString() + "/fw.bnd");
    // Only the two started applications are running; the refused one left nothing behind.
    EXPECT_EQ(PendingOperations(), 2);
}

// The devices of one application are capped before anything is configured or started.
TEST_F(CloudApplyTest, MoreDevicesThanTheCapAreRefusedBeforeAnythingStarts)
{
    const QString hash = Downloaded("fw.bnd", Bytes(500, 'f'));
    const auto guids = [](int count) {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append("g" + QString::number(i));
        return list;
    };
    const QJsonObject refused =
        Call("APPLY_FIRMWARE_UPDATE",
             {{"updateId", "over"}, {"fileHash", hash}, {"guids", guids(CloudUpdateHandler::MaxGuids + 1)}});
    EXPECT_EQ(refused.value("status").toInt(), 400);
    EXPECT_EQ(refused.value("data").toObject().value("error").toString(), "Firmware update failed: too many devices");
    EXPECT_EQ(upgrader.Observed().configurations, 0);
    EXPECT_EQ(upgrader.Observed().upgrades, 0);
    EXPECT_EQ(PendingOperations(), 0);

    const QJsonObject taken =
        Call("APPLY_FIRMWARE_UPDATE",
             {{"updateId", "at the cap"}, {"fileHash", hash}, {"guids", guids(CloudUpdateHandler::MaxGuids)}});
    EXPECT_EQ(taken.value("status").toInt(), 200);
    EXPECT_EQ(upgrader.Observed().guids.size(), std::size_t(CloudUpdateHandler::MaxGuids));
    EXPECT_EQ(upgrader.Observed().upgrades, 1);
}

TEST_F(CloudApplyTest, ReportsBecomePushesUntilTheFirstEnd)
{
    const QString hash = Downloaded("fw.bnd", Bytes(500, 'f'));
    struct Case {
        std::vector<std::string> reports;
        std::vector<QJsonObject> pushes; // progress, status, complete, failed, message
    };
    auto push = [](const QString& progress, const QString& status, bool complete, bool failed,
                   const QString& message = {}) {
        QJsonObject p{{"progress", progress}, {"status", status}, {"complete", complete}, {"failed", failed}};
        if (!message.isEmpty())
            p.insert("message", message);
        return p;
    };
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
        const auto before = Sleeps().size();
        ASSERT_EQ(Call("APPLY_FIRMWARE_UPDATE", {{"updateId", id}, {"fileHash", hash}}).value("status").toInt(), 200);
        for (const std::string& report : c.reports)
            upgrader.Report(report);
        WaitEnd("updateId", id);
        // Reports after the end reach nobody.
        ASSERT_TRUE(OnProcessingThread([] {}));
        const std::vector<QJsonObject> pushes = PushesOf(client, "updateId", id);
        ASSERT_EQ(pushes.size(), c.pushes.size());
        for (std::size_t i = 0; i < pushes.size(); ++i)
            for (auto it = c.pushes[i].begin(); it != c.pushes[i].end(); ++it)
                EXPECT_EQ(pushes[i].value(it.key()), it.value()) << i << " " << it.key().toStdString();
        const auto all = Sleeps();
        const std::vector<std::pair<int, bool>> added(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(added, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
    }
    EXPECT_EQ(PendingOperations(), 0);
}

// Each listed device ends on its own; the application ends when every device has, and a
// failure of any one is reported, naming it.
TEST_F(CloudApplyTest, EveryDeviceEndsBeforeTheApplicationAndAFailureNamesItsDevice)
{
    const QString hash = Downloaded("fw.bnd", Bytes(500, 'f'));
    struct End {
        bool complete, failed;
        QString deviceId, message;
    };
    struct Case {
        QString name;
        std::vector<std::string> reports;
        std::vector<End> ends; // the pushes that complete or fail, in order
    };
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
        ASSERT_EQ(Call("APPLY_FIRMWARE_UPDATE",
                       {{"updateId", id}, {"fileHash", hash}, {"guids", QJsonArray{"g1", "g2", "g1"}}})
                      .value("status")
                      .toInt(),
                  200);
        // Nothing ends while a device still runs.
        for (std::size_t i = 0; i + 1 < c.reports.size(); ++i)
            upgrader.Report(c.reports[i]);
        ASSERT_TRUE(OnProcessingThread([] {}));
        for (const QJsonObject& push : PushesOf(client, "updateId", id)) {
            EXPECT_FALSE(push.value("complete").toBool());
            EXPECT_FALSE(push.value("failed").toBool());
        }
        EXPECT_EQ(PendingOperations(), 1);
        upgrader.Report(c.reports.back());
        WaitEnd("updateId", id);
        ASSERT_TRUE(OnProcessingThread([] {}));
        std::vector<QJsonObject> ends;
        for (const QJsonObject& push : PushesOf(client, "updateId", id))
            if (push.value("complete").toBool() || push.value("failed").toBool())
                ends.push_back(push);
        ASSERT_EQ(ends.size(), c.ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            EXPECT_EQ(ends[i].value("complete").toBool(), c.ends[i].complete) << i;
            EXPECT_EQ(ends[i].value("failed").toBool(), c.ends[i].failed) << i;
            EXPECT_EQ(ends[i].value("deviceId").toString(), c.ends[i].deviceId) << i;
            EXPECT_EQ(ends[i].value("message").toString(), c.ends[i].message) << i;
            EXPECT_EQ(ends[i].value("updateType").toString(), "APPLY_FIRMWARE");
            if (c.ends[i].complete) {
                EXPECT_EQ(ends[i].value("status").toString(), "Success");
            }
        }
        const auto all = Sleeps();
        const std::vector<std::pair<int, bool>> added(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(added, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
        EXPECT_EQ(PendingOperations(), 0);
    }
}

// ---- the installer

TEST_F(CloudUpdateHandlerTest, OnlyAnInstallerTheIndexOffersIsLaunched)
{
    const QByteArray installer = Bytes(2000, 'i');
    peer->Serve("setup.exe", installer);
    const QUrl url = peer->Url("/file/setup.exe");
    auto indexWith = [&](const QString& className, const QString& bndurl, const QString& bndhash) {
        return QJsonDocument(
                   QJsonObject{{"products",
                                QJsonArray{QJsonObject{
                                    {"classname", className},
                                    {"versions", QJsonArray{QJsonObject{{"bndurl", bndurl}, {"bndhash", bndhash}}}}}}}})
            .toJson();
    };
    struct Case {
        QByteArray index;
        bool tamper;
        int status;
    };
    const std::vector<Case> cases{
        {indexWith("nimbrel.malvent.mac", url.toString(), Md5(installer)), false, 400},
        {indexWith("nimbrel.malvent.win", url.toString(), Md5("other")), false, 400},
        {indexWith("nimbrel.malvent.win", peer->Url("/file/other.exe").toString(), Md5(installer)), false, 400},
        {indexWith("nimbrel.malvent.win", url.toString(), Md5(installer)), true, 400},
        {indexWith("nimbrel.malvent.win", url.toString(), Md5(installer)), false, 200},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        WriteFile(data + "/firmwareInfo/firmwareInfo.json", c.index);
        const QString id = "s" + QString::number(++n);
        ASSERT_EQ(Download(id, url, Md5(installer), "SOFTWARE").value("status").toInt(), 200);
        ASSERT_EQ(WaitEnd("downloadId", id).back().value("failed"), QJsonValue(false));
        if (c.tamper)
            WriteFile(data + "/updateData/setup.exe", "changed");
        const QJsonObject reply = Call("APPLY_SOFTWARE_UPDATE");
        EXPECT_EQ(reply.value("status").toInt(), c.status);
        const QJsonObject body = reply.value("data").toObject();
        if (c.status == 200) {
            EXPECT_EQ(body.value("message").toString(), "Successfully launched software update");
            EXPECT_EQ(opener.opened(), (std::vector<QUrl>{QUrl::fromLocalFile(data + "/updateData/setup.exe")}));
            EXPECT_EQ(quits.load(), 1);
        } else {
            EXPECT_EQ(body.value("error").toString(), "Software update failed: file is invalid or inaccessible");
            EXPECT_TRUE(opener.opened().empty());
            EXPECT_EQ(quits.load(), 0);
            // The reference is gone: the next try finds no installer.
            EXPECT_EQ(Call("APPLY_SOFTWARE_UPDATE").value("data").toObject().value("error").toString(),
                      "Software update failed: update file not found");
        }
    }
}

// Run by the next test in a child process: the real quit ends the child's event loop.
TEST_F(CloudUpdateHandlerTest, DISABLED_AcceptedInstallerEndsTheEventLoop)
{
    const QByteArray installer = Bytes(2000, 'i');
    peer->Serve("setup.exe", installer);
    const QUrl url = peer->Url("/file/setup.exe");
    WriteFile(data + "/firmwareInfo/firmwareInfo.json",
              QJsonDocument(
                  QJsonObject{{"products", QJsonArray{QJsonObject{
                                               {"classname", "nimbrel.malvent.win"},
                                               {"versions", QJsonArray{QJsonObject{{"bndurl", url.toString()},
                                                                                   {"bndhash", Md5(installer)}}}}}}}})
                  .toJson());
    ASSERT_EQ(Download("s", url, Md5(installer), "SOFTWARE").value("status").toInt(), 200);
    ASSERT_EQ(WaitEnd("downloadId", "s").back().value("failed"), QJsonValue(false));
    CloudUpdateHandler::GetInstance().SetQuit({});
    // Straight into the event loop, so that the quit finds it running.
    client.Send(client.Request("CLOUD_UPDATER", "apply", {{"command", "APPLY_SOFTWARE_UPDATE"}}));
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(WaitForQt([&] {
        for (const QJsonObject& message : client.Messages())
            if (message.value("commandId").toString() == "apply")
                return message.value("status").toInt() == 200;
        return false;
    }));
    EXPECT_EQ(opener.opened(), (std::vector<QUrl>{QUrl::fromLocalFile(data + "/updateData/setup.exe")}));
}

TEST(CloudUpdateInstaller, AnAcceptedInstallerQuitsTheProgram)
{
    TestSupport::TempFolder output;
    const std::string log = (output / "child.txt").string();
    const pid_t child =
        CoreTest::SpawnSelf("CloudUpdateHandlerTest.DISABLED_AcceptedInstallerEndsTheEventLoop", {}, log);
    ASSERT_GT(child, 0);
    EXPECT_EQ(CoreTest::WaitExit(child), 0);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

} // namespace
