// The processing tick's meter drain: 100 simulated devices, 20 meters each, one queued poll result
// per device (as the poll groups of 100 online devices leave them), drained by the facade's meter
// pump into the devices' models, with one subscriber callback per meter. Baseline, same run, same
// messages: the values written into an unordered_map<string, double> keyed by device and path,
// calling the same callback for every value that changed. Each iteration drains 2000 values; the
// values alternate between two sets, so every value changes every iteration.

#include "bridge/quentadriverinterface.h"
#include "facade/veyrainterface.h"
#include "gateway/gwmemorymodel.h"
#include "impl/veyrainterfaceimpl.h"
#include "support/t4device.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <unistd.h>
#include <vector>

namespace {

constexpr int kDevices = 100;
constexpr std::size_t kMeters = 20;

std::vector<std::string> ClassFiles()
{
    const std::string root = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/";
    std::vector<std::string> files;
    for (const char* name : BenchSupport::T4ClassFiles)
        files.push_back(root + name);
    return files;
}

bool IsNumber(const std::string& text)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

// 100 simulated devices on a running bridge (no interfaces: nothing leaves the host), each meter
// subscribed once, and the two sets of poll results.
struct Rig {
    Rig()
    {
        folder = std::filesystem::temp_directory_path() / ("meterdrain-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        bridge = std::make_unique<Veyra::quentaDriverInterface>(Veyra::DriverLibrary::Qlink(),
                                                                std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                                                std::make_shared<Veyra::GWMemoryModel>());
        facade = std::make_unique<veyraInterface>(*bridge);
        InterfaceConfiguration configuration;
        configuration.name = "Malvent";
        configuration.guid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
        configuration.className = "Malvent.Gateway";
        facade->Configure(configuration);
        facade->SetModelStorageRoot((folder / "models").string());
        facade->Start(0);

        std::vector<std::pair<std::string, std::string>> pairs;
        for (int i = 0; i < kDevices; ++i)
            pairs.emplace_back("Speaker " + std::to_string(i), "{meter-" + std::to_string(i) + "}");
        const std::string design =
            std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml";
        std::vector<std::string> failed;
        facade->AddSimulatedDevice(pairs, design, ClassFiles(), {}, {}, failed);
        for (const auto& pair : pairs)
            sims.push_back(pair.second);

        // The meters first, then other numeric values, up to 20 per device.
        std::vector<std::string> meters, others;
        facade->Implementation().ForEachParameterValue(
            sims.front(), [&](const std::string& path, const std::string& value, const std::string&) {
                if (!IsNumber(value))
                    return;
                (path.find("/Meters/") != std::string::npos ? meters : others).push_back(path);
            });
        paths = meters;
        for (const auto& path : others)
            if (paths.size() < kMeters)
                paths.push_back(path);
        paths.resize(std::min(paths.size(), kMeters));

        for (const auto& sim : sims)
            for (std::size_t i = 0; i < paths.size(); ++i)
                facade->SubscribeParameter(
                    sim, "meter-" + std::to_string(i),
                    [this](std::string, std::string) { callbacks.fetch_add(1, std::memory_order_relaxed); }, paths[i],
                    "number");

        // As the facade's poll-result callback builds them (it holds the implementation weakly).
        Veyra::veyraInterfaceImpl* owner = &facade->Implementation();
        for (int set = 0; set < 2; ++set)
            for (const auto& sim : sims) {
                auto message = std::make_shared<Veyra::MeterQueueMessage>();
                message->guid = sim;
                message->target = sim;
                message->paths = paths;
                for (std::size_t i = 0; i < paths.size(); ++i)
                    message->values.push_back(std::to_string(set == 0 ? -10.0 - 0.5 * i : -30.0 + 0.25 * i));
                message->apply = [owner](const Veyra::MeterQueueMessage& meter) {
                    for (std::size_t i = 0; i < meter.paths.size(); ++i)
                        owner->SetParameterByFormat(meter.target, meter.paths[i], meter.values[i],
                                                    Veyra::ValueFormat::Variant, true);
                };
                messages[set].push_back(message);
            }
    }

    ~Rig()
    {
        facade->Stop();
        facade.reset();
        bridge.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    boost::asio::io_context io;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;
    std::unique_ptr<veyraInterface> facade;
    std::vector<std::string> sims;
    std::vector<std::string> paths;
    std::vector<std::shared_ptr<Veyra::MeterQueueMessage>> messages[2];
    std::atomic<std::uint64_t> callbacks{0};
};

// Made on first use and destroyed before main returns: the facade's process-wide registries must
// still be there when it goes.
std::unique_ptr<Rig>& RigHolder()
{
    static std::unique_ptr<Rig> rig;
    return rig;
}

Rig& TheRig()
{
    if (!RigHolder())
        RigHolder() = std::make_unique<Rig>();
    return *RigHolder();
}

void BM_FacadeMeterDrain(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (rig.paths.size() != kMeters || !rig.bridge->IsRunning()) {
        state.SkipWithError("the rig has not 20 numeric paths or the bridge is not running");
        return;
    }
    int set = 0;
    const std::uint64_t before = rig.callbacks.load();
    for (auto _ : state) {
        for (const auto& message : rig.messages[set])
            rig.bridge->PushMeter(message);
        rig.facade->ProcessMeterQueue();
        set ^= 1;
    }
    state.counters["callbacks_per_drain"] =
        static_cast<double>(rig.callbacks.load() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kDevices * static_cast<std::int64_t>(kMeters));
}
BENCHMARK(BM_FacadeMeterDrain)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapMeterUpdate(benchmark::State& state)
{
    Rig& rig = TheRig();
    std::unordered_map<std::string, double> values;
    std::atomic<std::uint64_t> callbacks{0};
    const std::function<void(std::string, std::string)> callback = [&](std::string, std::string) {
        callbacks.fetch_add(1, std::memory_order_relaxed);
    };
    int set = 0;
    for (auto _ : state) {
        for (const auto& message : rig.messages[set])
            for (std::size_t i = 0; i < message->paths.size(); ++i) {
                const double value = std::strtod(message->values[i].c_str(), nullptr);
                double& slot = values[message->target + message->paths[i]];
                if (slot != value) {
                    slot = value;
                    callback(message->paths[i], message->values[i]);
                }
            }
        set ^= 1;
    }
    state.counters["callbacks_per_drain"] =
        static_cast<double>(callbacks.load()) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kDevices * static_cast<std::int64_t>(kMeters));
}
BENCHMARK(BM_UnorderedMapMeterUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RigHolder().reset();
    return 0;
}
