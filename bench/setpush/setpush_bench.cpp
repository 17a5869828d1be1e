// Set-to-push latency over 50 simulated loudspeakers, p50 and p99 per set. The program's road: a
// page's SET_PARAMETER over the WebSocket, the control API server, the parameter handler, the model
// control facade, the bridge and qlink to the device, and the device's publication back as a
// PARAM_PUBLISH push frame to the page. Baseline, same run, same devices: a bare qlink controller
// setting the value and waiting for the device's publication.
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "devicesim/simulator.h"
#include "qlink/messages/object_param_container.h"
#include "qlink_testsupport/device_loopback.h"

#include "topichandlers/param_handler.h"

#include "controlapi/controlapiserver.h"
#include "controlapi_testsupport/qttestsupport.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"

#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/driver_services.h"
#include "qlink/driver/quentadriver.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <QCoreApplication>
#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Both roads visit the devices in turn, so a device is set again only after the other 49 have had
// their set.
constexpr int DeviceCount = 50;
// PublishedGain searches for the last segment of this path as text of its own, so a change here
// has to be made there too.
constexpr const char* GainPath = "/Audio/User/Gain/Actual Total Level";

// State that outlives a single benchmark call, so that both roads and all their repetitions use
// the same simulated devices and the program's road can look up the baseline's figures.
struct Shared {
    TestSupport::TempFolder folder;
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    // The bare road's p99 per repetition: the program's repetition k is set against the bare k.
    std::vector<double> bareP99;
    // Index into bareP99 for the next program run; only a run that gets as far as its report
    // advances it.
    size_t programRuns = 0;
};

// Starts the simulator on the first call and hands out the same state afterwards. A failed start
// leaves the simulator pointer null, which both benchmarks test before they touch the devices, and
// the next call tries again.
Shared& Devices()
{
    static Shared shared;
    if (!shared.simulator) {
        DeviceSim::Options options;
        options.count = DeviceCount;
        options.workFolder = (shared.folder / "sim").string();
        shared.simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        if (!shared.simulator->Start(error))
            shared.simulator.reset();
        else
            shared.devices = shared.simulator->Devices();
    }
    return shared;
}

// Alternating levels, so every set changes the value.
double Level(std::int64_t round)
{
    // The argument is the lap over all devices, not the single set: sets 0 to 49 are lap 0 and
    // give -6.0, sets 50 to 99 are lap 1 and give -7.5. Both numbers are exact in binary, so the
    // waits can compare with ==. A full run of 1000 sets is 20 laps and ends on -7.5, so the first
    // lap of the next run changes the value as well.
    return round % 2 == 0 ? -6.0 : -7.5;
}

// Sorts the samples in place, so their order in time is lost to the caller. With no samples it
// sets no counters, which is why the callers ask for p99_us with count() before they read it.
void Report(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        // Picks a measured sample without interpolating: of 1000 samples, 0.50 takes index 500 and
        // 0.99 takes index 990. The cap keeps the index inside the vector for a q of 1.
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * static_cast<double>(micros.size())))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// Without a value the entry holds the path alone, which is the form used to subscribe; with one it
// is the form used to set.
Quenta::ObjectParamContainer Container(const std::string& path, const Json::Value& value = Json::Value())
{
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    if (!value.isNull())
        entry["value"] = value;
    return Quenta::ObjectParamContainer(entry);
}

// The gain value a publication carries, when it carries it.
bool PublishedGain(const Json::Value& node, double& out)
{
    // Searches depth first through arrays and objects and stops at the first match, so it does not
    // depend on how deep a publication nests its entries. When nothing matches, out keeps its old
    // value.
    if (node.isArray()) {
        for (const auto& item : node)
            if (PublishedGain(item, out))
                return true;
        return false;
    }
    if (!node.isObject())
        return false;
    // The path is matched by a part of its text, so whatever stands before or after the name does
    // not matter. An entry with the right path but no numeric value is no match, and the search
    // goes on into its members.
    if (node.isMember("value") && node["value"].isNumeric() && node.isMember("path") && node["path"].isString() &&
        node["path"].asString().find("Actual Total Level") != std::string::npos) {
        out = node["value"].asDouble();
        return true;
    }
    for (const auto& name : node.getMemberNames())
        if (PublishedGain(node[name], out))
            return true;
    return false;
}

// Finds, connects and subscribes to every device outside the timed loop. Then it sets one device
// at a time and waits until that device's publish callback has reported the new level. The sample
// runs from just before the set to the time the callback noted.
void BM_SetToPush_BareQlink(benchmark::State& state)
{
    Shared& shared = Devices();
    if (!shared.simulator) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    Quenta::DriverServiceFactories::SetDiscovery({});
    DeviceTest::Node controller(DeviceTest::Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1");
    const auto service = controller.Discovery();
    service->SetPort(std::to_string(controller.port));
    const std::string network =
        controller.driver->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
    // Slot i belongs to shared.devices[i]; latest, when and subscribed below use the same index.
    std::vector<std::shared_ptr<Quenta::DeviceImpl>> handles(shared.devices.size());
    auto next = Clock::now();
    const bool found = TestSupport::WaitFor(
        [&] {
            bool all = true;
            // Decided once per poll, so that all devices still missing are asked in the same
            // round. As next starts at the current time, the first poll already sends; later ones
            // repeat the request every 300 ms, and only to devices without a handle.
            const bool resend = Clock::now() >= next;
            for (std::size_t i = 0; i < handles.size(); ++i) {
                if (!handles[i])
                    handles[i] = controller.Device(shared.devices[i].name);
                if (handles[i])
                    continue;
                all = false;
                if (resend)
                    service->SendDiscoRequestTo(boost::asio::ip::make_address(shared.devices[i].address),
                                                shared.devices[i].port, network);
            }
            if (resend)
                next = Clock::now() + std::chrono::milliseconds(300);
            return all;
        },
        std::chrono::seconds(30));
    if (!found) {
        state.SkipWithError("not every device answered discovery");
        return;
    }
    // Guards latest, when and subscribed, which the device callbacks write while the benchmark
    // waits on the condition variable.
    std::mutex lock;
    std::condition_variable changed;
    // 1.0 is neither of the two levels, so the first wait for a device cannot end before a
    // publication has arrived.
    std::vector<double> latest(handles.size(), 1.0);
    std::vector<Clock::time_point> when(handles.size());
    std::vector<int> subscribed(handles.size(), 0);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        handles[i]->Connect(false);
        // The index is captured by value because the loop variable is gone when the callback runs;
        // the rest is captured by reference and lives in this function's frame.
        handles[i]->SetSubscribeCallback([&, i](const Quenta::ObjectParamContainer&) {
            std::lock_guard<std::mutex> guard(lock);
            subscribed[i] = 1;
            changed.notify_all();
        });
        // Publications without the gain are passed over. The time is taken here, after the JSON
        // has been read, so a sample includes that reading but not the waking of the waiting
        // thread.
        handles[i]->SetPublishCallback([&, i](const Quenta::ObjectParamContainer& container) {
            double value = 0;
            if (!PublishedGain(container.ToJson(), value))
                return;
            std::lock_guard<std::mutex> guard(lock);
            latest[i] = value;
            when[i] = Clock::now();
            changed.notify_all();
        });
    }
    if (!TestSupport::WaitFor(
            [&] {
                for (auto& handle : handles)
                    if (!handle->IsConnected() || handle->GetNetState() != Quenta::NetStateConnected)
                        return false;
                return true;
            },
            std::chrono::seconds(30))) {
        state.SkipWithError("not every device took the connection");
        return;
    }
    for (auto& handle : handles) {
        auto subscription = Container(GainPath);
        handle->Subscribe(subscription);
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        // Holds the timed loop back until every device has confirmed its subscription, for twenty
        // seconds at most.
        changed.wait_for(guard, std::chrono::seconds(20),
                         [&] { return std::all_of(subscribed.begin(), subscribed.end(), [](int s) { return s; }); });
    }

    std::vector<double> micros;
    std::int64_t round = 0;
    for (auto _ : state) {
        // Set 53 goes to device 3 with lap 1, so -7.5; set 103 goes to the same device with lap 2,
        // so -6.0. Since latest[i] still holds the level of the lap before, the wait below cannot
        // be met by an old publication.
        const std::size_t i = static_cast<std::size_t>(round % DeviceCount);
        const double level = Level(round / DeviceCount);
        ++round;
        // Taken before the container is built, so building the request counts towards the latency,
        // as it does on the program's road.
        const auto start = Clock::now();
        auto change = Container(GainPath, level);
        handles[i]->SetParameter(
            change, [](Quenta::ObjectParamContainer&) {}, false, "bench");
        std::unique_lock<std::mutex> guard(lock);
        // The condition is tested under the lock before the thread sleeps, so a publication that
        // arrives between the set and this wait is not missed.
        if (!changed.wait_for(guard, std::chrono::seconds(5), [&] { return latest[i] == level; })) {
            state.SkipWithError("a publication did not come back");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(when[i] - start).count());
    }
    Report(state, micros);
    if (state.counters.count("p99_us"))
        shared.bareP99.push_back(state.counters["p99_us"]);
    // The handles are closed while the locals their callbacks refer to still exist.
    for (auto& handle : handles)
        handle->Close();
}

// Builds the whole chain anew for each run: bridge, facade, server and a page connected over a
// WebSocket. Waiting happens in WaitForQt, since the page's messages reach this thread through
// Qt's event handling. Every exit after the server has started goes through stop.
void BM_SetToPush_ProgramRoad(benchmark::State& state)
{
    Shared& shared = Devices();
    if (!shared.simulator) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they must not
    // be locals of a single run.
    static int argc = 1;
    static char name[] = "setpush_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // kept for the process
    Quenta::DriverServiceFactories::SetDiscovery({});
    ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                           {ParameterSourceRegistry::GetInstance(),
                                            ParameterSubscriptionEngine::GetInstance(), ParameterService::GetInstance(),
                                            InternalEventBus::GetInstance()});

    boost::asio::io_context io;
    auto bridge = std::make_unique<Veyra::quentaDriverInterface>(Veyra::DriverLibrary::Qlink(),
                                                                 std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                                                 std::make_shared<Veyra::GWMemoryModel>());
    auto owned = std::make_unique<veyraInterface>(*bridge);
    // The server takes ownership of the facade further down; this plain pointer is for the calls
    // made on it until stop takes it away from the server.
    veyraInterface* facade = owned.get();
    InterfaceConfiguration configuration;
    configuration.name = "Malvent";
    configuration.guid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4e";
    configuration.className = "Malvent.Gateway";
    facade->Configure(configuration); // no autoconnect classes: every device is connected
    std::mutex lock;
    std::map<std::string, bool> connected;
    facade->SubscribeDiscovery([&](const Veyra::CNetDeviceInfo& info, bool isConnected) {
        std::lock_guard<std::mutex> guard(lock);
        connected[info.guid] = isConnected;
    });
    ControlApiServer& server = ControlApiServer::GetInstance();
    server.SetModelInterface(std::move(owned));
    const quint16 serverPort = ControlApiTest::FreePort();
    server.Start((shared.folder / "storage").string(), true, 0, "127.0.0.1", serverPort, shared.folder.Path().string(),
                 2);
    const quint16 driverPort = ControlApiTest::FreePort();
    facade->AddInterface("127.0.0.1", driverPort);

    // The order matters: the server stops first, the endpoints are disconnected while the facade
    // is still there, then the server gives up the facade, and the bridge it was built on goes
    // last. The facade pointer must not be used afterwards.
    auto stop = [&] {
        server.Stop();
        facade->DisconnectAllEndpoints();
        server.SetModelInterface(nullptr);
        bridge.reset();
    };
    // A copy, which the posted call below copies again, so that call does not depend on this
    // function's frame when the driver runs it.
    const auto devices = shared.devices;
    auto next = Clock::now();
    const bool all = ControlApiTest::WaitForQt(
        [&] {
            if (Clock::now() >= next) {
                // The requests are sent from a call handed to the driver, not directly from here.
                // Unlike the baseline, each repeat asks all devices, including those already
                // connected.
                bridge->PostedCall([devices, driverPort](Quenta::IQuentaDriver& driver) {
                    const auto discovery = Quenta::DiscoveryServiceOf(driver);
                    auto* library = dynamic_cast<Quenta::QuentaDriver*>(&driver);
                    if (!discovery || !library)
                        return;
                    discovery->SetPort(std::to_string(driverPort));
                    const std::string network =
                        library->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
                    for (const auto& device : devices)
                        discovery->SendDiscoRequestTo(boost::asio::ip::make_address(device.address), device.port,
                                                      network);
                });
                next = Clock::now() + std::chrono::milliseconds(300);
            }
            std::lock_guard<std::mutex> guard(lock);
            // The lookup adds a false entry for a device not heard of yet, so unknown and
            // disconnected devices both keep the wait going.
            for (const auto& device : devices)
                if (!connected[device.guid])
                    return false;
            return true;
        },
        std::chrono::seconds(30));
    if (!all) {
        state.SkipWithError("the facade did not connect every device");
        stop();
        return;
    }

    ControlApiTest::TestClient page;
    if (!page.Connect(serverPort)) {
        state.SkipWithError("the page was not let in");
        stop();
        return;
    }
    // The pushes as they come: the latest gain per device, and when it came.
    std::map<QString, double> latest;
    // These two maps need no lock: the handler below runs on this thread, inside the WaitForQt
    // calls.
    std::map<QString, Clock::time_point> when;
    QObject::connect(&page.socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        // Taken before the frame is parsed, so the page's own JSON reading is not in the sample.
        // All entries of one frame share this time.
        const auto now = Clock::now();
        for (const QJsonValue& entry : ControlApiTest::ParseObject(text).value("messages").toArray()) {
            const QJsonObject data = entry.toObject().value("data").toObject();
            if (data.value("command") != QLatin1String("PARAM_PUBLISH"))
                continue;
            const QString guid = data.value("idInfo").toObject().value("deviceGuid").toString();
            const QJsonValue value = data.value("value");
            // The value may come as a number or as text. Text that is no number converts to 0,
            // which equals neither level and so cannot end a wait.
            latest[guid] = value.isDouble() ? value.toDouble() : value.toString().toDouble();
            when[guid] = now;
        }
    });
    int requests = 0;
    auto request = [&](const char* command, const QString& guid, const QJsonValue& value = QJsonValue()) {
        QJsonObject data{{"command", command},
                         {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", GainPath}}},
                         {"format", "number"}};
        // The default argument is a JSON null, so subscriptions go out without a value and only
        // sets carry one.
        if (!value.isUndefined() && !value.isNull())
            data.insert("value", value);
        page.Send(page.Request("PARAMETER", "r" + QString::number(++requests), data));
    };
    std::vector<QString> guids;
    for (const auto& device : devices)
        guids.push_back(QString::fromStdString(device.guid));
    for (const QString& guid : guids)
        request("SUBSCRIBE_PARAMETER", guid);
    // The condition is never true, so this always lasts the full half second while Qt goes on
    // delivering the answers.
    ControlApiTest::WaitForQt([&] { return false; }, std::chrono::milliseconds(500)); // subscriptions settle
    page.frames.clear();

    std::vector<double> micros;
    std::int64_t round = 0;
    for (auto _ : state) {
        const std::size_t i = static_cast<std::size_t>(round % DeviceCount);
        const double level = Level(round / DeviceCount);
        ++round;
        const auto start = Clock::now();
        request("SET_PARAMETER", guids[i], level);
        if (!ControlApiTest::WaitForQt(
                [&] {
                    // Uses find because a plain lookup would add a 0 entry for a device that has
                    // not pushed yet.
                    const auto found = latest.find(guids[i]);
                    return found != latest.end() && found->second == level;
                },
                std::chrono::seconds(5))) {
            state.SkipWithError("a push did not come back");
            break;
        }
        // The handler writes the time together with the level, so this is when the push arrived
        // and not when the wait noticed it.
        micros.push_back(std::chrono::duration<double, std::micro>(when[guids[i]] - start).count());
        // The page collects the frames it receives; the samples come from latest and when, so
        // dropping the frames only keeps memory bounded.
        if (page.frames.size() > 1000)
            page.frames.clear();
    }
    Report(state, micros);
    // The index advances even if no ratio can be given, as when the baseline was filtered out and
    // bareP99 is empty. A p99 of 900 us against a bare 300 us would be reported as 3.
    const size_t run = shared.programRuns++;
    if (run < shared.bareP99.size() && shared.bareP99[run] > 0 && state.counters.count("p99_us"))
        state.counters["p99_ratio_to_bare"] = state.counters["p99_us"] / shared.bareP99[run];
    // Closed while the maps its handler writes to are still alive; they are declared after the
    // page and so are destroyed before it.
    page.socket.close();
    stop();
}

} // namespace

// The baseline first: the program's road reports its p99 as a ratio to it.
BENCHMARK(BM_SetToPush_BareQlink)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetToPush_ProgramRoad)->Iterations(1000)->Unit(benchmark::kMicrosecond);
// No Qt application is made here: the program's road creates it on its first run, and the baseline
// does without one.
int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv, so the check that follows sees only what is left
    // over.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The simulated devices stop before the process's singletons go.
    Devices().simulator.reset();
    return 0;
}
