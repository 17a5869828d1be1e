// The gateway log: records from 1 and 8 threads until every line is in the file, against the
// project's shared logger writing the same message text to its own file in the same run.
// Run: build/bench/gateway/gateway_bench --benchmark_filter=Log
#include "benchsupport.h"
#include "gateway/abslog.h"
#include "gateway/configmanager.h"

#include "logging/FormatLogMessage.h"
#include "logging/LoggerCore.h"

#include "qlink/storage/jsonmodel.h"
#include "qlink/storage/storagemodel.h"

#include <benchmark/benchmark.h>

#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The total for one iteration, not per thread: 8 threads write 10000 records each.
constexpr int kRecordsPerRun = 80000;

// Builds the settings in memory as JSON, where each leaf holds a ".type" and a ".value" and even
// numbers and switches are strings. The folder becomes the gateway's data path, so every round
// logs into its own directory.
std::shared_ptr<StorageModel> LogSettings(const std::string& folder)
{
    Json::Value root;
    const auto put = [&root](const char* a, const char* b, const std::string& value) {
        root["gateway"][a][b][".type"] = "string";
        root["gateway"][a][b][".value"] = value;
    };
    put("log", "enablesyslog", "false");
    put("log", "loglevel", "default");
    put("log", "maxlogfiles", "3");
    put("log", "maxlogfilesize", "2000000000");
    root["gateway"]["datapath"][".type"] = "string";
    root["gateway"]["datapath"][".value"] = folder;
    auto model = std::make_shared<Quenta::JsonModel>(Json::writeString(Json::StreamWriterBuilder(), root));
    return std::make_shared<StorageModel>(std::shared_ptr<Quenta::IStorage>(model));
}

// Thread t takes the indices t, t + threads and so on, so each record is written exactly once:
// with 8 threads, thread 3 writes 3, 11, 19. All threads are joined before the return, which is
// why they can hold work by reference.
template <class Work>
void OnThreads(int threads, Work work)
{
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&work, t, threads] {
            for (int i = t; i < kRecordsPerRun; i += threads)
                work(i);
        });
    for (auto& thread : running)
        thread.join();
}

void BM_Log_Gateway(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    GatewayBench::NullStream console;
    for (auto _ : state) {
        state.PauseTiming();
        GatewayBench::BenchFolder dir("gateway-log-bench");
        auto settings = LogSettings(dir.Path().string());
        // The settings must be loaded before writer.Init(), and the writer is reset first so that
        // nothing from an earlier round carries over.
        ConfigManager::GetInstance()->Init(settings.get());
        WriteToAbsLog& writer = *WriteToAbsLog::GetInstance();
        writer.Reset();
        writer.SetConsoleStream(&console);
        if (!writer.Init()) {
            state.SkipWithError("log settings"); // the timer stays paused: the run ends here
            break;
        }
        state.ResumeTiming();
        // Every line is written and flushed before its record returns.
        OnThreads(threads, [](int i) { ABSLoggable::GetInstance(INFO) << "Processed item " << i << "endabsl"; });
        state.PauseTiming();
        // The writer is closed before the settings are withdrawn, in the reverse order of the
        // setup.
        writer.Reset();
        ConfigManager::GetInstance()->DeInit();
        state.ResumeTiming();
    }
    // Counts records, so the results for 1 and 8 threads can be compared as records per second.
    state.SetItemsProcessed(state.iterations() * kRecordsPerRun);
}
// The argument arrives as state.range(0), the thread count. The library itself runs the function
// on one thread, so OnThreads does the spreading.
BENCHMARK(BM_Log_Gateway)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each round starts a new logger on an empty folder while the timer is paused.
void BM_Log_SharedLogger(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        GatewayBench::BenchFolder dir("gateway-log-bench");
        auto core = std::make_unique<TavrinShared::LoggerCore>();
        core->Start("Gateway", false, false, false, TavrinShared::Severity::Debug, 7, 100);
        core->SetLogBaseFilename("Bench");
        core->SetLogDirectory(dir.Path().string(), false);
        core->SetOutputDiskFile(true);
        state.ResumeTiming();
        // The message text matches the gateway's, "Processed item 5" for record 5, so both sides
        // format the same content.
        OnThreads(threads, [&core](int i) {
            core->Log(TavrinShared::Severity::Information, FormatLogMessage("Processed item {}", i), "Gateway.cpp", "",
                      "Gateway::Run", 42, "Gateway.cpp");
        });
        // Stays inside the timed part because Log only queues: without it the run would measure
        // queueing rather than writing.
        core->Stop(); // returns once every queued line is in the file
        state.PauseTiming();
        core.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecordsPerRun);
}
BENCHMARK(BM_Log_SharedLogger)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
