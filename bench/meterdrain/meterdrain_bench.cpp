// The processing tick's meter drain: 100 simulated T4 loudspeakers, each with the meters the
// capability library subscribes for it ("_meters" poll group), one queued poll result per device
// (as the poll groups of 100 online devices leave them), drained by the facade's meter pump into
// the devices' models, with one subscriber callback per meter. Baseline, same run, same messages:
// the values written into an unordered_map<string, double> keyed by device and path, calling the
// same callback for every value that changed. The values alternate between two sets, so every
// value changes every iteration.

#include "modelclient/bridge/quentadriverinterface.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"
#include "modelclient/impl/veyrainterfaceimpl.h"
#include "support/t4device.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <json/json.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <unistd.h>
#include <vector>

namespace {

constexpr int kDevices = 100;
constexpr const char* kDesign = "DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml";

std::vector<std::string> ClassFiles()
{
    const std::string root = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/";
    std::vector<std::string> files;
    for (const char* name : BenchSupport::T4ClassFiles)
        files.push_back(root + name);
    return files;
}

// The meter paths the capability library lists for the design, as the program subscribes them.
std::vector<std::string> LibraryMeters(const Json::Value& node)
{
    if (node.isObject()) {
        if (node["designFile"].asString() == kDesign && node["meterList"].isArray()) {
            std::vector<std::string> meters;
            for (const auto& path : node["meterList"])
                meters.push_back(path.asString());
            return meters;
        }
        for (const auto& name : node.getMemberNames())
            if (auto found = LibraryMeters(node[name]); !found.empty())
                return found;
    } else if (node.isArray()) {
        for (const auto& each : node)
            if (auto found = LibraryMeters(each); !found.empty())
                return found;
    }
    return {};
}

std::vector<std::string> LibraryMeters()
{
    std::ifstream in(std::string(MALVENT_RESOURCES_DIR) + "/capability-library.json");
    Json::Value library;
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &library, &errors))
        return {};
    return LibraryMeters(library);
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

        // Only meters the model has: a path it lacks would be dropped, not drained.
        for (const auto& path : LibraryMeters()) {
            std::string value;
            if (facade->Implementation().GetParameter(sims.front(), path, value, "variant"))
                paths.push_back(path);
        }
        meterCount = LibraryMeters().size();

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
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    // Levels in dBFS, limiter reductions in dB: each within its range.
                    const bool limiter = paths[i].find("Limiter") != std::string::npos;
                    const double value = limiter ? (set == 0 ? 3.0 : 6.0) + 0.5 * static_cast<double>(i)
                                                 : (set == 0 ? -10.0 : -30.0) - 0.5 * static_cast<double>(i);
                    message->values.push_back(std::to_string(value));
                }
                message->apply = [owner](const Veyra::MeterQueueMessage& meter) {
                    owner->SetParametersFromDevice(meter.target, meter.paths, meter.values,
                                                   Veyra::ValueFormat::Variant);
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
    std::size_t meterCount = 0; // listed by the library; all must be in the model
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
    if (rig.paths.empty() || rig.paths.size() != rig.meterCount || !rig.bridge->IsRunning()) {
        state.SkipWithError("the model lacks a listed meter or the bridge is not running");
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
    state.SetItemsProcessed(state.iterations() * kDevices * static_cast<std::int64_t>(rig.paths.size()));
}
BENCHMARK(BM_FacadeMeterDrain)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapMeterUpdate(benchmark::State& state)
{
    Rig& rig = TheRig();
    // Device, then path: found by the message's own strings, as the drain finds its records, with
    // no key built per value.
    std::unordered_map<std::string, std::unordered_map<std::string, double>> values;
    std::atomic<std::uint64_t> callbacks{0};
    const std::function<void(std::string, std::string)> callback = [&](std::string, std::string) {
        callbacks.fetch_add(1, std::memory_order_relaxed);
    };
    int set = 0;
    for (auto _ : state) {
        for (const auto& message : rig.messages[set]) {
            auto& device = values[message->target];
            for (std::size_t i = 0; i < message->paths.size(); ++i) {
                const double value = std::strtod(message->values[i].c_str(), nullptr);
                double& slot = device[message->paths[i]];
                if (slot != value) {
                    slot = value;
                    callback(message->paths[i], message->values[i]);
                }
            }
        }
        set ^= 1;
    }
    state.counters["callbacks_per_drain"] =
        static_cast<double>(callbacks.load()) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kDevices * static_cast<std::int64_t>(rig.paths.size()));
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
