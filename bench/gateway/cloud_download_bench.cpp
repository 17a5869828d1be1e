// A 180 MB firmware package over loopback HTTPS through the topic "CLOUD_UPDATER" (a WebSocket
// client asks, the body is streamed into the cache with its MD5 taken on the way and renamed into
// place) against `curl -o` followed by `md5sum` of the same package from the same peer in the same
// run. Counters of the topic's run: the growth of the process's peak memory over the download
// (MB) and the longest the main thread, which reads the replies, went without serving a 5 ms
// timer (ms). Run inside a loopback-only namespace:
// unshare --net --map-root-user bash -c 'ip link set lo up; build/bench/gateway/cloud_download_bench'
#include "benchsupport.h"

#include "cloudupdate/cloud_update_handler.h"
#include "cloudupdate/networkaccessmanager.h"
#include "controlapi/caslogging.h"
#include "controlapi/controlapiserver.h"
#include "controlapi_testsupport/qttestsupport.h"
#include "files/url_opener.h"

#include "gateway_testsupport/packagepeer.h"
#include "testsupport/linecapture.h"
#include "testsupport/qttestapp.h"
#include "testsupport/testcertificates.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr uint64_t kPackageBytes = 180ull * 1000 * 1000;

// Resident peak of this process in bytes, after an optional reset to the current size.
uint64_t PeakResidentBytes(bool reset)
{
    if (reset)
        std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

struct Rig {
    Rig()
    {
        CoreTest::EnsureGuiApp();
        CASLogging::SetCasLogCallback(
            [this](CASLogging::LogLevel, const std::string& message, const std::string&, int, const std::string&) {
                if (message.rfind("[WS-SERVER]", 0) == 0)
                    log.Add(message);
            });
        std::ofstream(folder / "ca.pem") << authority.CertificatePem();
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(QSslCertificate(QByteArray::fromStdString(authority.CertificatePem())));
        QSslConfiguration::setDefaultConfiguration(trusting);
        probe.listen(QHostAddress::LocalHost, 0);
        qputenv("MALVENT_INTERNET_PROBE", "127.0.0.1:" + QByteArray::number(probe.serverPort()));
        network = std::make_unique<NetworkAccessManager>();
        ControlApiTest::WaitForQt([&] { return network->isInternetAvailable(); });

        // The package's MD5, taken once from the peer by curl (not timed).
        const std::string once = (folder / "once.bin").string();
        const std::string fetch = Curl(once);
        if (std::system(fetch.c_str()) == 0) {
            QFile file(QString::fromStdString(once));
            QCryptographicHash digest(QCryptographicHash::Md5);
            if (file.open(QIODevice::ReadOnly) && digest.addData(&file))
                hash = QString::fromLatin1(digest.result().toHex());
        }
        std::filesystem::remove(once);

        CloudUpdateHandler& handler = CloudUpdateHandler::GetInstance();
        handler.SetNetworkAccessManager(network.get());
        handler.SetInstallerOpener(&opener);
        ControlApiServer& server = ControlApiServer::GetInstance();
        handler.Initialize(server, QString::fromStdString((folder / "app").string()), "1.10.0.62", "1.10.0.61", {},
                           QString(), std::string());
        server.SetModelInterface(std::make_unique<ControlApiTest::CountingModel>());
        const quint16 port = ControlApiTest::FreePort();
        server.Start((folder / "storage").string(), true, 0, "127.0.0.1", port, folder.string(), 2);
        ControlApiTest::WaitForQt([&] { return log.Has("ws://127.0.0.1:" + std::to_string(port)); });
        connected = client.Connect(port);
    }
    ~Rig()
    {
        ControlApiServer::GetInstance().Stop();
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
        CloudUpdateHandler::GetInstance().SetNetworkAccessManager(nullptr);
        CloudUpdateHandler::GetInstance().SetInstallerOpener(nullptr);
        CASLogging::SetCasLogCallback({});
    }
    std::string Url() const { return peer.Url("/pkg/" + std::to_string(kPackageBytes)); }
    std::string Curl(const std::string& out) const
    {
        return "curl -s -f --cacert '" + (folder / "ca.pem").string() + "' -o '" + out + "' '" + Url() + "'";
    }
    // The download's last push: complete, failed or cancelled.
    bool Ended(const QString& id) const
    {
        for (const QJsonObject& message : client.Messages()) {
            const QJsonObject body = message.value("data").toObject();
            if (body.value("command") == QJsonValue("publish") && body.value("downloadId").toString() == id &&
                (body.value("complete").toBool() || body.value("failed").toBool()))
                return true;
        }
        return false;
    }
    bool Failed(const QString& id) const
    {
        for (const QJsonObject& message : client.Messages()) {
            const QJsonObject body = message.value("data").toObject();
            if (body.value("downloadId").toString() == id && body.value("failed").toBool())
                return true;
        }
        return false;
    }

    GatewayBench::BenchFolder scratch{"cloud-download-bench"};
    const std::filesystem::path& folder = scratch.Path();
    TestSupport::TestCertificateAuthority authority;
    TestSupport::PemCertificate certificate = authority.Issue("localhost", "DNS:localhost,IP:127.0.0.1");
    GatewayTest::PackagePeer peer{&certificate};
    TestSupport::LineCapture log;
    QTcpServer probe;
    std::unique_ptr<NetworkAccessManager> network;
    RecordingUrlOpener opener;
    ControlApiTest::TestClient client;
    QString hash;
    bool connected = false;
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

void BM_CloudDownload_Topic(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.connected || rig.hash.isEmpty()) {
        state.SkipWithError("no control API or no package");
        return;
    }
    const std::filesystem::path file = rig.folder / "app" / "firmwareUpdates" / std::to_string(kPackageBytes);
    double peakGrowth = 0, longestStall = 0;
    // Ids stay unique over the repetitions: the client keeps every push it received, and an
    // earlier repetition's "complete" under the same id would end a round before its download.
    static int round = 0;
    for (auto _ : state) {
        const QString id = "bench-" + QString::number(++round);
        const uint64_t before = PeakResidentBytes(true);
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 stall = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { stall = std::max(stall, sinceTick.restart()); });
        tick.start(5);
        rig.client.Send(rig.client.Request("CLOUD_UPDATER", id,
                                           {{"command", "DOWNLOAD"},
                                            {"downloadId", id},
                                            {"bndUrl", QString::fromStdString(rig.Url())},
                                            {"fileHash", rig.hash},
                                            {"downloadType", "FIRMWARE"}}));
        const bool ended = ControlApiTest::WaitForQt([&] { return rig.Ended(id); }, std::chrono::minutes(5));
        tick.stop();
        // A missing file is a failed round, reported as such rather than thrown.
        std::error_code missing;
        const bool whole =
            ended && !rig.Failed(id) && std::filesystem::file_size(file, missing) == kPackageBytes && !missing;
        peakGrowth = std::max(peakGrowth, double(PeakResidentBytes(false) - before) / 1e6);
        longestStall = std::max(longestStall, double(stall));
        if (!GatewayBench::EndRound(state, whole, "download failed", [&] { std::filesystem::remove(file, missing); }))
            break;
    }
    state.counters["peak_growth_MB"] = peakGrowth;
    state.counters["main_stall_ms"] = longestStall;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_CloudDownload_Topic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CloudDownload_CurlMd5sum(benchmark::State& state)
{
    Rig& rig = TheRig();
    const std::string out = (rig.folder / "curl.bin").string();
    const std::string command = rig.Curl(out) + " && md5sum '" + out + "' > /dev/null";
    for (auto _ : state) {
        std::error_code missing;
        const bool whole =
            std::system(command.c_str()) == 0 && std::filesystem::file_size(out, missing) == kPackageBytes && !missing;
        if (!GatewayBench::EndRound(state, whole, "curl or md5sum failed",
                                    [&] { std::filesystem::remove(out, missing); }))
            break;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_CloudDownload_CurlMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
