// Cost of a log call below the threshold, of an accepted call from 1 and 16 threads (each logger
// alone, and both side by side in turns), and the sustained rate of lines reaching the disk; each
// for HLogger and for spdlog's asynchronous file logger writing the same CSV line. Run: build/bench/logging/logging_bench
#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"
#include "logging/LoggerCore.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

using TavrinShared::HLogger;
using TavrinShared::LoggerCore;
using TavrinShared::Severity;

constexpr int kSingleThreadCalls = 200000;
constexpr int kPerThreadCallsOf16 = 20000;
constexpr int kSustainedLines = 200000;

// HLogger's line is "<time>,I,Malvent,TID:<tid>,Bench.cpp,"Processed item N",Bench::Run,42,Bench.cpp";
// spdlog gets a pattern and message that print the same characters.
constexpr const char* kSpdlogPattern = "%Y-%m-%d %H:%M:%S.%e,%L,Malvent,TID:%t,%v";
constexpr const char* kSpdlogMessage = "Bench.cpp,\"Processed item {}\",Bench::Run,42,Bench.cpp";

class BenchDir {
public:
    BenchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "logging-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~BenchDir() { std::filesystem::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::unique_ptr<LoggerCore> StartFileLogger(const std::string& folder)
{
    auto core = std::make_unique<LoggerCore>();
    core->Start("Malvent", false, false, false, Severity::Debug, 7, 100);
    core->SetLogBaseFilename("Bench");
    core->SetLogDirectory(folder, false);
    core->SetOutputDiskFile(true);
    return core;
}

std::shared_ptr<spdlog::async_logger> StartSpdlog(const std::string& folder, std::size_t queueSize,
                                                  std::shared_ptr<spdlog::details::thread_pool>& pool)
{
    pool = std::make_shared<spdlog::details::thread_pool>(queueSize, 1);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "/spdlog.log", true);
    auto logger =
        std::make_shared<spdlog::async_logger>("bench", std::move(sink), pool, spdlog::async_overflow_policy::block);
    logger->set_pattern(kSpdlogPattern, spdlog::pattern_time_type::utc);
    logger->set_level(spdlog::level::info);
    return logger;
}

void LogOne(LoggerCore& core, int i)
{
    core.Log(Severity::Information, FormatLogMessage("Processed item {}", i), "Bench.cpp", "", "Bench::Run", 42,
             "Bench.cpp");
}

// ---- below the threshold ----

void BM_HLogger_BelowThreshold(benchmark::State& state)
{
    HLogger::SetLogSeverityThreshold(Severity::Warning);
    const std::string message = "Processed item";
    for (auto _ : state)
        HLogger::Debug(message, "Bench.cpp", "", "Bench::Run", 42, "Bench.cpp");
}
BENCHMARK(BM_HLogger_BelowThreshold);

// Call sites format before the call, so a dropped message still pays for its formatting.
void BM_HLogger_BelowThresholdFormatted(benchmark::State& state)
{
    HLogger::SetLogSeverityThreshold(Severity::Warning);
    int i = 0;
    for (auto _ : state)
        HLogger::Debug(FormatLogMessage("Processed item {}", ++i), "Bench.cpp", "", "Bench::Run", 42, "Bench.cpp");
}
BENCHMARK(BM_HLogger_BelowThresholdFormatted);

// The same call through the macro: the threshold is tested before the message is formatted.
void BM_HLogger_BelowThresholdMacro(benchmark::State& state)
{
    HLogger::SetLogSeverityThreshold(Severity::Warning);
    int i = 0;
    for (auto _ : state) {
        TAVRIN_LOG(Debug, "Bench::Run", FormatLogMessage("Processed item {}", ++i));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_HLogger_BelowThresholdMacro);

void BM_Spdlog_BelowThreshold(benchmark::State& state)
{
    BenchDir dir;
    std::shared_ptr<spdlog::details::thread_pool> pool;
    auto logger = StartSpdlog(dir.Path(), 8192, pool);
    logger->set_level(spdlog::level::warn);
    int i = 0;
    for (auto _ : state)
        logger->debug(kSpdlogMessage, ++i);
}
BENCHMARK(BM_Spdlog_BelowThreshold);

// ---- accepted calls: the caller's cost. HLogger's queue is unbounded; spdlog's queue is
// sized to hold the whole run, so neither caller waits for the disk. ----

struct SharedRun {
    std::unique_ptr<BenchDir> dir;
    std::unique_ptr<LoggerCore> core;
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<spdlog::async_logger> spdlog;
};
SharedRun g_run;

void BM_HLogger_Accepted(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_run.dir = std::make_unique<BenchDir>();
        g_run.core = StartFileLogger(g_run.dir->Path());
    }
    int i = 0;
    for (auto _ : state)
        LogOne(*g_run.core, ++i);
    if (state.thread_index() == 0) {
        g_run.core->Stop(); // drains the queue, outside the timed loop
        g_run.core.reset();
        g_run.dir.reset();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HLogger_Accepted)->Threads(1)->Iterations(kSingleThreadCalls)->UseRealTime();
BENCHMARK(BM_HLogger_Accepted)->Threads(16)->Iterations(kPerThreadCallsOf16)->UseRealTime();

void BM_Spdlog_Accepted(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        g_run.dir = std::make_unique<BenchDir>();
        g_run.spdlog = StartSpdlog(g_run.dir->Path(), 16 * kPerThreadCallsOf16 + kSingleThreadCalls, g_run.pool);
    }
    int i = 0;
    for (auto _ : state)
        g_run.spdlog->info(kSpdlogMessage, ++i);
    if (state.thread_index() == 0) {
        g_run.spdlog.reset();
        g_run.pool.reset(); // joins its worker once the queue is written
        g_run.dir.reset();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_Accepted)->Threads(1)->Iterations(kSingleThreadCalls)->UseRealTime();
BENCHMARK(BM_Spdlog_Accepted)->Threads(16)->Iterations(kPerThreadCallsOf16)->UseRealTime();

// ---- accepted calls side by side: both loggers at once, each thread taking its calls in turns
// of kTurn, the side that goes first swapped every turn. Whatever the machine does to one side's
// timings for a while it does to the other's, on the same cores, so the ratio holds from run to
// run where two runs one after the other do not. ----

constexpr int kTurn = 100;
constexpr int kSideBySideTurnsOf1 = kSingleThreadCalls / kTurn;
constexpr int kSideBySideTurnsOf16 = kPerThreadCallsOf16 / kTurn;

void BM_AcceptedSideBySide(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    if (state.thread_index() == 0) {
        g_run.dir = std::make_unique<BenchDir>();
        g_run.core = StartFileLogger(g_run.dir->Path());
        // Room for every call of the larger run: neither caller waits for the disk.
        g_run.spdlog = StartSpdlog(
            g_run.dir->Path(), std::size_t{16} * kSideBySideTurnsOf16 * kTurn + std::size_t{kTurn} * 16, g_run.pool);
    }
    Clock::duration ours{};
    Clock::duration theirs{};
    int i = 0;
    bool oursFirst = state.thread_index() % 2 == 0;
    const auto oursTurn = [&] {
        const auto start = Clock::now();
        for (int k = 0; k < kTurn; ++k)
            LogOne(*g_run.core, ++i);
        ours += Clock::now() - start;
    };
    const auto theirsTurn = [&] {
        const auto start = Clock::now();
        for (int k = 0; k < kTurn; ++k)
            g_run.spdlog->info(kSpdlogMessage, ++i);
        theirs += Clock::now() - start;
    };
    for (auto _ : state) {
        if (oursFirst) {
            oursTurn();
            theirsTurn();
        } else {
            theirsTurn();
            oursTurn();
        }
        oursFirst = !oursFirst;
    }
    const double calls = static_cast<double>(state.iterations()) * kTurn;
    const double oursNs = std::chrono::duration<double, std::nano>(ours).count() / calls;
    const double theirsNs = std::chrono::duration<double, std::nano>(theirs).count() / calls;
    state.counters["hlogger_ns"] = benchmark::Counter(oursNs, benchmark::Counter::kAvgThreads);
    state.counters["spdlog_ns"] = benchmark::Counter(theirsNs, benchmark::Counter::kAvgThreads);
    state.counters["ratio"] = benchmark::Counter(oursNs / theirsNs, benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        g_run.core->Stop(); // both drain outside the timed turns
        g_run.core.reset();
        g_run.spdlog.reset();
        g_run.pool.reset();
        g_run.dir.reset();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kTurn);
}
BENCHMARK(BM_AcceptedSideBySide)->Threads(1)->Iterations(kSideBySideTurnsOf1)->UseRealTime();
BENCHMARK(BM_AcceptedSideBySide)->Threads(16)->Iterations(kSideBySideTurnsOf16)->UseRealTime();

// ---- sustained: from the first call until the last line is in the file ----

void BM_HLogger_SustainedToDisk(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BenchDir dir;
        auto core = StartFileLogger(dir.Path());
        state.ResumeTiming();
        for (int i = 0; i < kSustainedLines; ++i)
            LogOne(*core, i);
        int written = 0, errors = 0, highWater = 0;
        do {
            std::this_thread::yield();
            core->GetStatistics(written, errors, highWater);
        } while (written < kSustainedLines + 1); // + the opening notice
        core->Stop();
        state.PauseTiming();
        core.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSustainedLines);
}
BENCHMARK(BM_HLogger_SustainedToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Spdlog_SustainedToDisk(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BenchDir dir;
        std::shared_ptr<spdlog::details::thread_pool> pool;
        auto logger = StartSpdlog(dir.Path(), 8192, pool);
        state.ResumeTiming();
        for (int i = 0; i < kSustainedLines; ++i)
            logger->info(kSpdlogMessage, i);
        logger->flush();
        logger.reset();
        pool.reset(); // returns once every queued line is written
    }
    state.SetItemsProcessed(state.iterations() * kSustainedLines);
}
BENCHMARK(BM_Spdlog_SustainedToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
