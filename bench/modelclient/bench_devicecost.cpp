// What a simulated loudspeaker costs the program once its type is known: 1,000 T4 devices made one
// by one through the model client implementation (the first parses the files, every later one
// reads its type's model) and held, against a plain map per device of the same parameter paths
// and value texts. Counters: heap in use per device once all are held (glibc's count of bytes
// handed out), milliseconds per device for the second to the hundredth and for the last hundred
// (flat or not), and the client log's bytes per device at the program's file verbosity. And the
// 1,000 deleted with their stored files in one call, against removing the same folders in place.
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/impl/veyrainterfaceimpl.h"
#include "modelclient/impl/xclient.h"
#include "modelclient/presets/veyraclientpresetstorage.h"
#include "modelclient/subscriptions/veyraclientsubscriptionengine.h"

#include "support/scratchfolder.h"
#include "support/t4device.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string definitionFiles = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/";
constexpr int Devices = 1000;

std::vector<std::string> classFiles()
{
    std::vector<std::string> classes;
    for (const char* file : BenchSupport::T4ClassFiles)
        classes.push_back(definitionFiles + file);
    return classes;
}

std::string designFile()
{
    return definitionFiles + "OdalinDesignFiles/OdalinDesign_T4.xml";
}

std::string guidOf(int i)
{
    return "GUID-" + std::to_string(i);
}

double heapInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times each of the 1,000 `make(i)` calls; sets the per-device counters.
template <class Make>
void MakeAndHold(benchmark::State& state, double heapBefore, Make make)
{
    double firstHundred = 0;
    double lastHundred = 0;
    for (int i = 0; i < Devices; ++i) {
        const Clock::time_point start = Clock::now();
        if (!make(i)) {
            state.SkipWithError("a device was not made");
            return;
        }
        const double ms = millisecondsSince(start);
        if (i >= 1 && i < 100)
            firstHundred += ms;
        if (i >= Devices - 100)
            lastHundred += ms;
    }
    state.counters["heap_bytes_per_device"] = (heapInUse() - heapBefore) / Devices;
    state.counters["ms_per_device_2_to_100"] = firstHundred / 99;
    state.counters["ms_per_device_last_100"] = lastHundred / 100;
}

void BM_ThousandDevicesMadeAndHeld(benchmark::State& state)
{
    BenchSupport::ScratchWorkingFolder scratch("devicecost-bench");
    const std::string log = (std::filesystem::current_path() / "veyraClient.log").string();
    const auto classes = classFiles();
    const std::string design = designFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Veyra::veyraClientSubscriptionEngine>();
        auto impl = std::make_unique<Veyra::veyraInterfaceImpl>();
        impl->SetSubscriptionEngine(engine.get());
        if (!Veyra::ClientLog::AddFile(log, true, Veyra::ClientLog::Verbosity::Max))
            std::abort();
        malloc_trim(0);
        const double before = heapInUse();
        state.ResumeTiming();
        MakeAndHold(state, before, [&](int i) {
            return impl->AddSimulatedDevice("Speaker " + std::to_string(i), guidOf(i), design, classes, {}, {});
        });
        state.PauseTiming();
        Veyra::ClientLog::RemoveSink(log);
        state.counters["log_bytes_per_device"] = static_cast<double>(std::filesystem::file_size(log)) / Devices;
        const Clock::time_point freeing = Clock::now();
        impl.reset();
        state.counters["ms_to_free_all"] = millisecondsSince(freeing);
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Devices);
}

// The same values held plainly: per device, a map of its parameter paths to their value texts.
void BM_ThousandPlainMapsMadeAndHeld(benchmark::State& state)
{
    BenchSupport::ScratchWorkingFolder scratch("devicecost-bench");
    using Values = std::vector<std::pair<std::string, std::string>>;
    Values values;
    {
        Veyra::veyraClientSubscriptionEngine engine;
        Veyra::veyraInterfaceImpl impl;
        impl.SetSubscriptionEngine(&engine);
        if (!impl.AddSimulatedDevice("Speaker", guidOf(0), designFile(), classFiles(), {}, {}) ||
            !impl.ForEachParameterValue(guidOf(0), [&](const std::string& path, const std::string& value,
                                                       const std::string&) { values.emplace_back(path, value); }))
            std::abort();
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto held = std::make_unique<std::vector<std::map<std::string, std::string>>>();
        held->reserve(Devices);
        malloc_trim(0);
        const double before = heapInUse();
        state.ResumeTiming();
        MakeAndHold(state, before, [&](int) {
            std::map<std::string, std::string>& device = held->emplace_back();
            for (const auto& [path, value] : values)
                device.emplace(path, value);
            return !device.empty();
        });
        state.PauseTiming();
        held.reset();
        state.ResumeTiming();
    }
    state.counters["values_per_device"] = static_cast<double>(values.size());
    state.SetItemsProcessed(state.iterations() * Devices);
}

// The devices' folders (and the folder their removal goes through) still under the storage root;
// the event log's database stays.
int deviceFoldersLeft(const std::filesystem::path& root)
{
    int left = 0;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(root))
        if (entry.is_directory())
            ++left;
    return left;
}

// An implementation holding the 1,000 devices, and their GUIDs. Their preset folders are on disk,
// as those of a venue's devices once changed (a first start's files wait for that), so that both
// ways of deleting them remove the same folders.
struct MadeDevices {
    MadeDevices()
    {
        impl.SetSubscriptionEngine(&engine);
        const auto classes = classFiles();
        const std::string design = designFile();
        for (int i = 0; i < Devices; ++i) {
            guids.push_back(guidOf(i));
            if (!impl.AddSimulatedDevice("Speaker " + std::to_string(i), guids.back(), design, classes, {}, {}))
                std::abort();
        }
        std::lock_guard<Veyra::ModelMutex> lock(impl.GetModelMutex());
        for (const std::string& guid : guids) {
            const std::shared_ptr<Veyra::xClient> record = impl.GetClient(guid);
            if (!record || !record->client->GetPresetStorage() || !record->client->GetPresetStorage()->WriteHeld())
                std::abort();
        }
    }

    Veyra::veyraClientSubscriptionEngine engine;
    Veyra::veyraInterfaceImpl impl;
    std::vector<std::string> guids;
};

// Emptying a venue's devices: the 1,000 devices made untimed, then deleted with their stored files
// in one call, as a project load or a new venue does. The caller's time is the figure; the
// counter is the time until their folders' files are removed too (off the caller's thread).
void BM_ThousandDevicesDeleted(benchmark::State& state)
{
    BenchSupport::ScratchWorkingFolder scratch("devicecost-bench");
    double untilRemoved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MadeDevices made;
        Veyra::veyraInterfaceImpl& impl = made.impl;
        const std::vector<std::string>& guids = made.guids;
        const Clock::time_point start = Clock::now();
        state.ResumeTiming();
        impl.DeleteXClientDevice(guids, true);
        state.PauseTiming();
        impl.FinishRemovals();
        untilRemoved += millisecondsSince(start);
        if (deviceFoldersLeft(impl.GetStorageRoot()) != 0)
            std::abort();
        state.ResumeTiming();
    }
    state.counters["ms_until_files_removed"] = untilRemoved / static_cast<double>(state.iterations());
}

// The same devices deleted one by one without their files, each folder removed on the caller's
// thread right after: what the deletion did before.
void BM_ThousandFoldersRemovedInPlace(benchmark::State& state)
{
    BenchSupport::ScratchWorkingFolder scratch("devicecost-bench");
    for (auto _ : state) {
        state.PauseTiming();
        MadeDevices made;
        Veyra::veyraInterfaceImpl& impl = made.impl;
        const std::vector<std::string>& guids = made.guids;
        const std::filesystem::path root = impl.GetStorageRoot();
        state.ResumeTiming();
        for (const std::string& guid : guids) {
            impl.DeleteXClientDevice({guid}, false);
            std::error_code error;
            std::filesystem::remove_all(root / guid, error);
        }
        state.PauseTiming();
        if (deviceFoldersLeft(root) != 0)
            std::abort();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ThousandDevicesMadeAndHeld)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ThousandDevicesDeleted)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ThousandFoldersRemovedInPlace)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ThousandPlainMapsMadeAndHeld)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
