// Simulated loudspeakers made by the model client implementation: 200 devices of the T4 design
// made as one batch (the files parsed once, every further device a copy of the first model's
// stream), against the same 200 devices made one by one (the implementation parses the files for
// the first device of a type only, so both ways now read the type's model). And the client log:
// lines per second into its file sink from 1 and 8 threads, against spdlog's synchronous file sink
// writing the same lines, both flushed after every line.
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/impl/veyrainterfaceimpl.h"
#include "modelclient/subscriptions/veyraclientsubscriptionengine.h"

#include "support/scratchfolder.h"
#include "support/t4device.h"

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string definitionFiles = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/";
constexpr int Devices = 200;

std::vector<std::string> classFiles()
{
    std::vector<std::string> classes;
    for (const char* file : BenchSupport::T4ClassFiles)
        classes.push_back(definitionFiles + file);
    return classes;
}

Veyra::veyraInterfaceImpl::NameGuidPairs pairs()
{
    Veyra::veyraInterfaceImpl::NameGuidPairs result;
    for (int i = 0; i < Devices; ++i)
        result.emplace_back("Speaker " + std::to_string(i), "GUID-" + std::to_string(i));
    return result;
}

// Builds the 200 devices into a fresh implementation per iteration; only `add` is timed.
template <class Add>
void MakeDevices(benchmark::State& state, Add add)
{
    BenchSupport::ScratchWorkingFolder scratch("simdevices-bench");
    const auto classes = classFiles();
    const auto devices = pairs();
    const std::string design = definitionFiles + "OdalinDesignFiles/OdalinDesign_T4.xml";
    for (auto _ : state) {
        state.PauseTiming();
        Veyra::veyraClientSubscriptionEngine engine;
        auto impl = std::make_unique<Veyra::veyraInterfaceImpl>();
        impl->SetSubscriptionEngine(&engine);
        state.ResumeTiming();
        if (!add(*impl, devices, design, classes))
            std::abort();
        state.PauseTiming();
        impl.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Devices);
}

void BM_Make200ByBatch(benchmark::State& state)
{
    MakeDevices(state, [](Veyra::veyraInterfaceImpl& impl, const auto& devices, const std::string& design,
                          const std::vector<std::string>& classes) {
        return impl.AddSimulatedDevices(devices, design, classes, {}, {});
    });
}

void BM_Make200ParsingEach(benchmark::State& state)
{
    MakeDevices(state, [](Veyra::veyraInterfaceImpl& impl, const auto& devices, const std::string& design,
                          const std::vector<std::string>& classes) {
        for (const auto& [name, guid] : devices)
            if (!impl.AddSimulatedDevice(name, guid, design, classes, {}, {}))
                return false;
        return true;
    });
}

BENCHMARK(BM_Make200ByBatch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Make200ParsingEach)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Both loggers write into one scratch folder for the whole run; made once, before any thread logs.
struct LogFiles {
    LogFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "clientlog-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        if (!Veyra::ClientLog::AddFile(folder + "/veyraClient.log", true, Veyra::ClientLog::Verbosity::Max))
            std::abort();
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(folder + "/spdlog.log", true);
        spdlog = std::make_shared<spdlog::logger>("clientlog-bench", std::move(sink));
        // The client log's own preamble: date, time, uptime, thread, file:line, level.
        spdlog->set_pattern("%Y-%m-%d %H:%M:%S.%e (%8o) [%t] %s:%# %l| %v");
        spdlog->flush_on(spdlog::level::trace);
    }
    ~LogFiles()
    {
        Veyra::ClientLog::RemoveSink(folder + "/veyraClient.log");
        spdlog.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::shared_ptr<spdlog::logger> spdlog;
};

LogFiles& logFiles()
{
    static LogFiles files;
    return files;
}

void BM_ClientLogLines(benchmark::State& state)
{
    logFiles();
    std::int64_t i = 0;
    for (auto _ : state)
        VCLIENT_INFO("Processed item " + std::to_string(++i));
    state.SetItemsProcessed(state.iterations());
}

void BM_SpdlogFileLines(benchmark::State& state)
{
    spdlog::logger& logger = *logFiles().spdlog;
    std::int64_t i = 0;
    for (auto _ : state)
        logger.log(spdlog::source_loc{__FILE__, __LINE__, ""}, spdlog::level::info, "Processed item {}", ++i);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ClientLogLines)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SpdlogFileLines)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
