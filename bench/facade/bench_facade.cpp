// A facade write to the subscriber's callback: the facade sets a text parameter on every device,
// the bridge posts the writes, the simulated loudspeakers store and publish the values, and the
// pump (called back to back, as the processing tick does) hands them to the subscribers.
// Baseline: the same set and publication through qlink's device handles alone, a controller
// driver of its own subscribed to the same parameter of the same devices, in the same run.

#include "devicesim/simulator.h"
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"
#include "qlink_testsupport/device_loopback.h"
#include "support/loopbackfacade.h"

#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/driver_services.h"
#include "qlink/driver/quentadriver.h"
#include "qlink/messages/object_param_container.h"

#include "testsupport/waitfor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Measures how long a text value takes from being set on every device to reaching every device's
// subscriber, over two roads that share the same simulated loudspeakers. RoundTrips is one
// template for both: it fetches the devices for the requested count, builds a road outside the
// timed loop, then times the road's RoundTrip with a new text per iteration. A road counts as
// ready only after a first round trip has succeeded. Seen is the meeting point of each road:
// subscriber callbacks write to it, and the waiting thread polls it until every entry equals the
// text just set.
constexpr const char* kLocation = "/configuration/device/location";
constexpr const char* kControllerGuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// Per device, the last value its subscriber received.
class Seen {
public:
    // Entries start empty, so no device counts as served before its callback has run.
    explicit Seen(std::size_t count) : values(count) {}
    // Locked because a callback may run on a thread other than the one polling All.
    void Set(std::size_t index, const std::string& value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values[index] = value;
    }
    // True only when every device has exactly the wanted text. With "Stage 7" wanted, one entry
    // still at "Stage 6" keeps the wait going, so a late value from the round before cannot end
    // it.
    bool All(const std::string& wanted)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& value : values)
            if (value != wanted)
                return false;
        return true;
    }

private:
    std::mutex mutex;
    std::vector<std::string> values;
};

// N simulated loudspeakers, shared by the two benchmarks of one size.
struct Devices {
    // The folder name carries the process id and the count, as in bench-facade-4242-50, which
    // keeps parallel runs and the two sizes apart. After a failed start the list stays empty and
    // started stays false, which the caller has to check.
    explicit Devices(int count)
    {
        Quenta::DriverServiceFactories::SetDiscovery({});
        folder = std::filesystem::temp_directory_path() /
                 ("bench-facade-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        DeviceSim::Options options;
        options.count = count;
        options.workFolder = folder.string();
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        started = simulator->Start(error);
        if (started)
            list = simulator->Devices();
    }
    ~Devices()
    {
        // The simulator ends before its work folder is removed, so nothing is still using the
        // files. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        simulator.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> list;
    bool started = false;
};

// The program's road: facade, bridge, the library's driver.
struct FacadeRoad {
    // The member initializers below have run by the time the body starts, so road and facade exist
    // when Connect uses them.
    FacadeRoad(const std::vector<DeviceSim::DeviceInfo>& devices) : devices(devices), seen(devices.size())
    {
        ready = Connect() && Subscribe();
    }
    // The queues pumped once, without the helper's rest: the round trips are timed.
    void Tick()
    {
        facade->ProcessMeterQueue();
        facade->ProcessResponseQueue();
    }
    bool Connect()
    {
        LoopbackFacade::Targets targets;
        for (const auto& device : devices)
            targets.emplace_back(boost::asio::ip::make_address(device.address), device.port);
        // Success means every target connected within the 60 seconds; one device short makes the
        // road not ready.
        return road.ConnectAll(targets, std::chrono::steady_clock::now() + std::chrono::seconds(60)) == devices.size();
    }
    bool Subscribe()
    {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            // The local callback is registered before the network subscription is requested, so a
            // value that arrives early already has a receiver. The index i ties each callback to
            // its own entry in seen.
            facade->SubscribeParameter(
                devices[i].guid, "bench", [this, i](std::string, std::string value) { seen.Set(i, value); }, kLocation,
                "string");
            facade->SubscribeNetworkParameter(devices[i].guid, kLocation, "string");
        }
        // Proves the whole path once, outside the timing: it succeeds only if every callback has
        // delivered this text.
        return RoundTrip("subscribed");
    }
    // Sets the value on every device and pumps until every subscriber has it.
    bool RoundTrip(const std::string& value)
    {
        for (const auto& device : devices)
            facade->SetParameter(device.guid, kLocation, value, "string");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Spins without sleeping, since a pause would be counted as round trip time. The first
        // check comes before any Tick, and the limit turns a lost value into a failure after 10
        // seconds.
        while (!seen.All(value)) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            Tick();
        }
        return true;
    }

    std::vector<DeviceSim::DeviceInfo> devices;
    // Declared before road and so destroyed after it: the callbacks held behind the facade write
    // here through a captured this.
    Seen seen;
    LoopbackFacade road{kControllerGuid};
    // Borrowed from road, which owns the facade; it has to stay below road because members are
    // initialized in declaration order.
    veyraInterface* facade = road.facade.get();
    bool ready = false;
};

// The baseline road: a controller driver of its own and the devices' handles.
struct QlinkRoad {
    QlinkRoad(const std::vector<DeviceSim::DeviceInfo>& devices) : devices(devices), seen(devices.size())
    {
        controller = std::make_unique<DeviceTest::Node>(DeviceTest::Tree("ctl-1", kControllerGuid), "127.0.0.1");
        const auto service = controller->Discovery();
        if (!service)
            return;
        service->SetPort(std::to_string(controller->port));
        const std::string network =
            controller->driver->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
        // Null marks a device not found yet. The destructor tests for it, because a timeout can
        // leave some entries unset.
        handles.assign(devices.size(), nullptr);
        auto next = std::chrono::steady_clock::now();
        ready = TestSupport::WaitFor(
            [&] {
                bool all = true;
                // Decided once per pass, so all missing devices are asked in the same pass. The
                // first pass asks at once, later ones at least 300 ms apart, and with 48 of 50
                // found only the remaining two are asked again.
                const bool resend = std::chrono::steady_clock::now() >= next;
                for (std::size_t i = 0; i < devices.size(); ++i) {
                    if (!handles[i])
                        handles[i] = controller->Device(devices[i].name);
                    if (handles[i])
                        continue;
                    all = false;
                    if (resend)
                        service->SendDiscoRequestTo(boost::asio::ip::make_address(devices[i].address), devices[i].port,
                                                    network);
                }
                if (resend)
                    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                return all;
            },
            std::chrono::seconds(60));
        if (!ready)
            return;
        // All connections are started before any is waited for, so the setup time does not add up
        // device by device.
        for (auto& handle : handles)
            handle->Connect(false);
        ready = TestSupport::WaitFor(
            [&] {
                for (auto& handle : handles)
                    if (!handle->IsConnected() || handle->GetNetState() != Quenta::NetStateConnected)
                        return false;
                return true;
            },
            std::chrono::seconds(60));
        for (std::size_t i = 0; ready && i < handles.size(); ++i) {
            // One handler serves both the subscription and the publication callback. It walks
            // objects, sets and parameters down to the values and keeps those whose name contains
            // "location".
            const auto deliver = [this, i](const Quenta::ObjectParamContainer& tree) {
                for (const auto& [object, sets] : tree.objects)
                    for (const auto& set : sets)
                        for (const auto& [name, pairs] : set.parameters)
                            for (const auto& pair : pairs)
                                if (name.find("location") != std::string::npos)
                                    seen.Set(i, pair.value.asString());
            };
            // Both callbacks are in place before Subscribe, so its first answer is not missed.
            handles[i]->SetSubscribeCallback(deliver);
            handles[i]->SetPublishCallback(deliver);
            auto subscription = Request(std::string());
            handles[i]->Subscribe(subscription);
        }
        ready = ready && RoundTrip("subscribed");
    }
    ~QlinkRoad()
    {
        // Handles are closed and released before the controller that produced them, and all of
        // this happens while seen still exists for late callbacks.
        for (auto& handle : handles)
            if (handle)
                handle->Close();
        handles.clear();
        controller.reset();
    }
    static Quenta::ObjectParamContainer Request(const std::string& value)
    {
        Quenta::ContainerFormatValue set;
        set.AddContainer("configuration/device/location", value, "string", false, false);
        Quenta::ObjectParamContainer tree;
        tree.AddContainers("/", set);
        return tree;
    }
    bool RoundTrip(const std::string& value)
    {
        for (auto& handle : handles) {
            // Built anew for each device, so nothing a handle does to its request carries over to
            // the next. The reply callback is empty: a round ends on the published value, not on
            // the reply.
            auto request = Request(value);
            handle->SetParameter(
                request, [](Quenta::ObjectParamContainer&) {}, false, "bench");
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!seen.All(value)) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            // Nothing has to be pumped here, so the waiting thread only gives up its turn.
            std::this_thread::yield();
        }
        return true;
    }

    std::vector<DeviceSim::DeviceInfo> devices;
    Seen seen;
    std::unique_ptr<DeviceTest::Node> controller;
    std::vector<std::shared_ptr<Quenta::DeviceImpl>> handles;
    bool ready = false;
};

// Ended before main returns: simulated devices log as they end, and the client log is a static
// of its own that may go first.
std::map<int, std::unique_ptr<Devices>>& MadeDevices()
{
    static std::map<int, std::unique_ptr<Devices>> made;
    return made;
}

Devices& DevicesOf(int count)
{
    // The index operator inserts an empty pointer for a new count, and the simulator is started on
    // that first use. A failed start is kept too, so later benchmarks of that size skip instead of
    // retrying.
    auto& entry = MadeDevices()[count];
    if (!entry)
        entry = std::make_unique<Devices>(count);
    return *entry;
}

template <typename Road>
void RoundTrips(benchmark::State& state)
{
    Devices& devices = DevicesOf(static_cast<int>(state.range(0)));
    if (!devices.started) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    Road road(devices.list);
    if (!road.ready) {
        state.SkipWithError("the devices were not found, connected and subscribed");
        return;
    }
    std::uint64_t round = 0;
    for (auto _ : state) {
        // The text must differ each round: a repeated one would already be in seen, and the wait
        // would end before anything had travelled.
        if (!road.RoundTrip("Stage " + std::to_string(++round))) {
            state.SkipWithError("a round trip did not complete");
            return;
        }
    }
    // One item is one device's value, so 200 iterations with 50 devices count as 10000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_FacadeSetToSubscriber(benchmark::State& state)
{
    RoundTrips<FacadeRoad>(state);
}
void BM_QlinkSetToSubscriber(benchmark::State& state)
{
    RoundTrips<QlinkRoad>(state);
}

// Real time is used because much of the work happens on other threads, which the benchmark
// thread's CPU time would not include.
BENCHMARK(BM_QlinkSetToSubscriber)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FacadeSetToSubscriber)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The early return above needs no such step, since no devices have been made by then.
    MadeDevices().clear();
    return 0;
}
