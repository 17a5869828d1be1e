// The firmware index through the topic: fetched only as an HTTPS object, within the bound a push
// can carry, cached compact, and answered from the cache or the packaged copy.
#include "cloudhandlerfixture.h"

namespace {

using namespace CloudTest;

class FirmwareIndexTest : public CloudHandlerTest {};

TEST_F(FirmwareIndexTest, TheIndexIsFetchedOnlyAsAnHttpsObject)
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

TEST_F(FirmwareIndexTest, WithoutAnInternetProbeNoRequestLeaves)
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

// An index the page can be sent whole, or a clear refusal; either way the page stays connected.
TEST_F(FirmwareIndexTest, AnIndexReachesThePageWholeOrIsRefusedAndThePageStays)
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

TEST_F(FirmwareIndexTest, TheCachedIndexFallsBackToThePackagedOne)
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

} // namespace
