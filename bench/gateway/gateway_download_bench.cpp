// A 200 MB package over loopback HTTPS: the gateway's download manager (Boost.Beast session,
// written piece by piece to its file, renamed into place) against `curl -o` fetching the same
// package from the same peer in the same run. Run inside a loopback-only namespace:
// unshare --net --map-root-user bash -c 'ip link set lo up; build/bench/gateway/gateway_bench --benchmark_filter=Download'
#include "benchsupport.h"
#include "gateway/abslog.h"
#include "gateway/configmanager.h"
#include "gateway/download/downloadmanager.h"
#include "gateway/gatewayiocontext.h"

#include "gateway_testsupport/packagepeer.h"
#include "testsupport/testcertificates.h"

#include "qlink/storage/jsonmodel.h"
#include "qlink/storage/storagemodel.h"

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <json/json.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The number is also the last part of the package's URL and the name of the downloaded file, so
// the request, the path and the size check all follow from it.
constexpr uint64_t kPackageBytes = 200ull * 1000 * 1000;

// One peer, one certificate authority and one I/O thread for the whole run.
struct Rig {
    // The certificate file and the settings are in place before the I/O thread starts, so nothing
    // running on that thread can see them half prepared.
    Rig()
    {
        std::ofstream(folder / "ca.pem") << authority.CertificatePem();
        // OpenSSL reads this variable when a context loads its default trust paths, which lets the
        // peer's freshly issued certificate be verified. The 1 replaces a value already set in the
        // environment.
        setenv("SSL_CERT_FILE", (folder / "ca.pem").c_str(), 1);
        Json::Value root;
        root["gateway"]["filedownload"]["retryenable"][".value"] = "false";
        root["gateway"]["filedownload"]["maxretry"][".value"] = "0";
        root["gateway"]["filedownload"]["retrytimeout"][".value"] = "0";
        settings = std::make_shared<StorageModel>(std::shared_ptr<Quenta::IStorage>(
            std::make_shared<Quenta::JsonModel>(Json::writeString(Json::StreamWriterBuilder(), root))));
        // Only a raw pointer is handed over, so the settings member must stay alive until DeInit
        // in the destructor.
        ConfigManager::GetInstance()->Init(settings.get());
        WriteToAbsLog::GetInstance()->SetConsoleStream(&console);
        SetGatewayIoContext(&io);
        ioThread = std::thread([this] { io.run(); });
    }
    // The thread is joined before the shared context pointer is cleared and before any member goes
    // away. Destroying a std::thread that is still joinable would terminate the process.
    ~Rig()
    {
        work.reset();
        io.stop();
        ioThread.join();
        SetGatewayIoContext(nullptr);
        ConfigManager::GetInstance()->DeInit();
        WriteToAbsLog::GetInstance()->Reset();
    }
    std::string Url() const { return peer.Url("/pkg/" + std::to_string(kPackageBytes)); }

    // Member order matters here: the folder reference binds to scratch, the certificate is issued
    // by the authority, and the peer takes the certificate's address. Being first, scratch is
    // destroyed last, after everything that may use its files.
    GatewayBench::BenchFolder scratch{"gateway-download-bench"};
    const std::filesystem::path& folder = scratch.Path();
    TestSupport::TestCertificateAuthority authority;
    TestSupport::PemCertificate certificate = authority.Issue("127.0.0.1", "IP:127.0.0.1");
    GatewayTest::PackagePeer peer{&certificate};
    std::shared_ptr<StorageModel> settings;
    GatewayBench::NullStream console;
    boost::asio::io_context io;
    // Keeps io.run() from returning while no download is pending. It is optional so that the
    // destructor can drop it early.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{io.get_executor()};
    std::thread ioThread;
};

// Built on first use and shared by both benchmarks, so they fetch from the same peer.
Rig& TheRig()
{
    static Rig rig;
    return rig;
}

// The download runs on the rig's I/O thread while this thread sleeps until a callback reports the
// end.
void BM_Download_Gateway(benchmark::State& state)
{
    Rig& rig = TheRig();
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool ok = false;
        auto manager = std::make_shared<DownloadManager>(20);
        manager
            ->SetOnComplete([&](const std::string&) {
                // Both callbacks notify while holding the lock, so the waiting thread cannot wake
                // and destroy the condition variable before notify_all has returned.
                std::lock_guard<std::mutex> lock(mutex);
                done = ok = true;
                ended.notify_all();
            })
            .SetOnError([&](int, std::string) {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
                ended.notify_all();
            });
        manager->Download((rig.folder / "gateway").string(), rig.Url());
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a download that ends before the wait begins, when the notification
        // would already be gone.
        ended.wait(lock, [&] { return done; });
        std::error_code missing;
        // A success callback alone is not enough: the file must also have exactly 200000000 bytes.
        // The error code is tested last because file_size sets it.
        const bool whole = ok &&
                           std::filesystem::file_size(rig.folder / "gateway" / std::to_string(kPackageBytes),
                                                      missing) == kPackageBytes &&
                           !missing;
        // The folder is removed with the timer paused, so the next round starts without a finished
        // file.
        if (!GatewayBench::EndRound(state, whole, "download failed",
                                    [&] { std::filesystem::remove_all(rig.folder / "gateway"); }))
            break;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackageBytes));
}
// Wall time is used because the transfer happens on another thread, whose work this thread's CPU
// time would miss.
BENCHMARK(BM_Download_Gateway)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Download_Curl(benchmark::State& state)
{
    Rig& rig = TheRig();
    const std::string out = (rig.folder / "curl.bin").string();
    // With -f curl returns a failure status on an HTTP error instead of saving the error page, so
    // the status check below catches it.
    const std::string command =
        "curl -s -f --cacert '" + (rig.folder / "ca.pem").string() + "' -o '" + out + "' '" + rig.Url() + "'";
    for (auto _ : state) {
        std::error_code missing;
        const bool whole =
            std::system(command.c_str()) == 0 && std::filesystem::file_size(out, missing) == kPackageBytes && !missing;
        if (!GatewayBench::EndRound(state, whole, "curl failed", [&] { std::filesystem::remove(out, missing); }))
            break;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_Download_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
