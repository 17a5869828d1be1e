#pragma once
// What the cloud update's topic tests share: the handler registered with a running control API, a
// WebSocket client, a loopback HTTPS peer as the cloud file store (certificates made at test
// time), a probe listener, a recording firmware upgrade and installer opener, and the download
// cache in a temporary folder.

#include "cloudupdate_testsupport/httppeer.h"

#include "cloud_update_handler.h"
#include "firmwareupgrader.h"
#include "networkaccessmanager.h"

#include "controlapi_testsupport/pushserverfixture.h"
#include "files/url_opener.h"

#include "testsupport/testcertificates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace CloudTest {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

inline QString Md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

inline QByteArray Bytes(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

inline QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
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

// The handler under its topic, as a WebSocket client of the running control API sees it, with
// a loopback HTTPS peer as the cloud file store and the download cache in a temporary folder.
class CloudHandlerTest : public PushTest::PushServerTest {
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
            Server(), data, "1.10.0.62", "1.10.0.61",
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

} // namespace CloudTest
