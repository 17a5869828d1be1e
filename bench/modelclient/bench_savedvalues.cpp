// What a save reads of 100 T4 devices (the first 40 parameter paths of each, a parameter at its
// default left out), while another thread reads the model as the driver and the sets do: one call
// per device under one model lock, against the baseline of two locked calls per path (whether it
// holds its default, then its value), the same values read in the same run. Arg 0: no other
// thread; 1: one beside reading a device's paths at a time.
#include "modelclient/impl/veyrainterfaceimpl.h"
#include "modelclient/subscriptions/veyraclientsubscriptionengine.h"

#include "support/scratchfolder.h"
#include "support/t4device.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Devices = 100;
constexpr std::size_t PathsPerDevice = 40;

struct Venue {
    Venue()
    {
        const std::string files = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/";
        std::vector<std::string> classes;
        for (const char* file : BenchSupport::T4ClassFiles)
            classes.push_back(files + file);
        impl.SetSubscriptionEngine(&engine);
        for (int i = 0; i < Devices; ++i)
            if (!impl.AddSimulatedDevice("Speaker " + std::to_string(i), Guid(i),
                                         files + "OdalinDesignFiles/OdalinDesign_T4.xml", classes, {}, {}))
                std::abort();
        impl.ForEachParameterValue(Guid(0), [&](const std::string& path, const std::string&, const std::string&) {
            if (paths.size() < PathsPerDevice)
                paths.push_back(path);
        });
        // One value off its default on every device, as a renamed speaker has.
        for (int i = 0; i < Devices; ++i)
            impl.SetParameter(Guid(i), "/configuration/device/name", "Speaker " + std::to_string(i), 4, false);
    }
    static std::string Guid(int i) { return "GUID-" + std::to_string(i); }

    BenchSupport::ScratchWorkingFolder scratch{"savedvalues-bench"};
    Veyra::veyraClientSubscriptionEngine engine;
    Veyra::veyraInterfaceImpl impl;
    std::vector<std::string> paths;
};

Venue& TheVenue()
{
    static Venue venue;
    return venue;
}

// Another thread reading values of every device in turn until stopped.
class Beside {
public:
    Beside(Venue& venue, bool on)
    {
        if (!on)
            return;
        reader = std::thread([&venue, this] {
            // A device's paths at a time under the model lock, as a time step or a batch of the
            // driver holds it.
            Veyra::ParameterRequests requests;
            for (const std::string& path : venue.paths)
                requests.push_back({"number", "", path});
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
                venue.impl.GetParameterValues(Venue::Guid(i % Devices), requests);
        });
    }
    ~Beside()
    {
        stop = true;
        if (reader.joinable())
            reader.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread reader;
};

template <class ReadDevice>
void ReadAll(benchmark::State& state, ReadDevice read)
{
    Venue& venue = TheVenue();
    const Beside beside(venue, state.range(0) != 0);
    std::size_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (int i = 0; i < Devices; ++i)
            kept += read(venue, Venue::Guid(i));
    }
    state.counters["values_kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(state.iterations() * Devices);
}

void BM_SavedValuesOneCallPerDevice(benchmark::State& state)
{
    ReadAll(state, [](Venue& venue, const std::string& guid) {
        std::vector<std::optional<std::string>> values;
        venue.impl.GetValuesUnlessDefault(guid, venue.paths, "variant", values);
        std::size_t kept = 0;
        for (const auto& value : values)
            kept += value ? 1 : 0;
        return kept;
    });
}

void BM_SavedValuesTwoCallsPerPath(benchmark::State& state)
{
    ReadAll(state, [](Venue& venue, const std::string& guid) {
        std::size_t kept = 0;
        for (const std::string& path : venue.paths) {
            bool isDefault = false;
            if (venue.impl.IsParameterDefault(guid, path, isDefault) && isDefault)
                continue;
            std::string value;
            venue.impl.GetParameter(guid, path, value, "variant");
            ++kept;
        }
        return kept;
    });
}

} // namespace

BENCHMARK(BM_SavedValuesOneCallPerDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavedValuesTwoCallsPerPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
