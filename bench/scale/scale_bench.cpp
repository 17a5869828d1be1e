// A venue from one machine. 500 and 1,000 simulated loudspeakers, 250 to a simulator process, their
// meters changing at 10 Hz; against them, each in a process of its own, the program's road (the
// model control facade, its bridge and the library's driver, pumped as the control API server
// pumps it) and, as the baseline, a bare qlink controller doing the same. Each reports: time until
// every device is connected (found by directed discovery alone), its CPU (cores) and RSS at rest
// and with every meter subscribed, set-to-push p50/p99 without and with meters, and the share of
// meter values delivered (values seen over ticks x meters x devices in the window, which opens
// once delivery runs steady: meters_settle_s after the subscriptions).
#include "integration_tests/devicesimlist.h"
#include "integration_tests/spawnedgroup.h"
#include "qlink_testsupport/device_loopback.h"
#include "support/loopbackfacade.h"
#include "support/simulatedmeters.h"

#include "devicesim/simulateddevice.h"
#include "devicesim/simulator.h"
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"

#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/driver_services.h"
#include "qlink/driver/quentadriver.h"
#include "qlink/messages/object_param_container.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPerProcess = 250;
constexpr double kMeterHz = 10;
// Each phase sets this many devices once each: with 200 samples the p99 is not simply the largest.
constexpr int kSets = 200;
constexpr auto kSetPatience = std::chrono::seconds(2); // a push later than this counts as lost
constexpr auto kWindow = std::chrono::seconds(5);
constexpr const char* kGainPath = "/Audio/User/Gain/Actual Total Level";
constexpr const char* kControllerGuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

using Device = DeviceSimList::Entry;

// ---------------------------------------------------------------- measuring a controller

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double RssMb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Runs `idle` until the window ends; the cores the process used meanwhile.
template <class Idle>
double CoresOver(Idle idle)
{
    const double before = CpuSeconds();
    const auto start = Clock::now();
    while (Clock::now() - start < kWindow)
        idle();
    return (CpuSeconds() - before) / std::chrono::duration<double>(Clock::now() - start).count();
}

double Quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

// The run's number among every controller run on the same devices. Each run sets a level that
// neither the run before it nor the devices' defaults left there (a set that changes nothing
// pushes nothing); within a run every device is set at most once.
int runNumber = 0;

double Level()
{
    return -6.0 - 0.5 * (runNumber % 20);
}

using Results = std::map<std::string, double>;

// A value as the wire carries it: a number, or a number written as text.
bool NumberOf(const Json::Value& value, double& number)
{
    if (value.isNumeric()) {
        number = value.asDouble();
        return true;
    }
    if (!value.isString())
        return false;
    const std::string text = value.asString();
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

// Counts the values of a publication other than the gain (the meters: nothing else is
// subscribed), and the gain it carries. An entry is one value ({"path": ".../Name", "value": 1})
// or a group of them ({"path": "...", "value": {"Name": 1, ...}}).
void Walk(const Json::Value& node, std::size_t& meters, double& gain, bool& hasGain)
{
    if (node.isArray()) {
        for (const auto& item : node)
            Walk(item, meters, gain, hasGain);
        return;
    }
    if (!node.isObject())
        return;
    const std::string path = node.isMember("path") && node["path"].isString() ? node["path"].asString() : "";
    const auto count = [&](const std::string& where, const Json::Value& value) {
        double number = 0;
        if (!NumberOf(value, number))
            return;
        if (where.find("Actual Total Level") != std::string::npos) {
            gain = number;
            hasGain = true;
        } else {
            ++meters;
        }
    };
    if (node.isMember("value")) {
        const Json::Value& value = node["value"];
        if (value.isObject()) {
            for (const auto& name : value.getMemberNames())
                count(path + "/" + name, value[name]);
        } else {
            count(path, value);
        }
    }
}

// One controller's figures: at rest, `sets` without meters, then with every meter subscribed
// (`subscribe`) over a window in which `count` tells the meter values seen so far.
template <class Idle, class Sets, class Subscribe, class Count>
void Measure(Results& out, Idle idle, Sets sets, Subscribe subscribe, Count count, double metersPerTick)
{
    out["rest_cores"] = CoresOver(idle);
    out["rest_rss_mb"] = RssMb();
    // A phase whose every set was lost has no latency to report (not a latency of zero).
    const auto latencies = [&](const std::string& prefix, const std::vector<double>& micros) {
        out[prefix + "sets_lost"] = kSets - static_cast<double>(micros.size());
        if (micros.empty())
            return;
        out[prefix + "set_p50_us"] = Quantile(micros, 0.5);
        out[prefix + "set_p99_us"] = Quantile(micros, 0.99);
    };
    latencies("", sets(0));

    subscribe();
    // The window opens once delivery runs at its steady rate. Devices that publish faster than a
    // controller answers meanwhile hold their publications in their send queues, and a window that
    // drained such a backlog would count more values than the devices sent in it (a share above
    // 1). Steady: a second's rate no higher than 3 % above what the devices send, and either
    // within 3 % of it or within 5 % of the second before (a controller that cannot keep up). At
    // least 2 s, at most 10 s after the subscriptions.
    const double nominal = metersPerTick * kMeterHz;
    const auto subscribed = Clock::now();
    double previous = -1;
    while (Clock::now() - subscribed < std::chrono::seconds(10)) {
        const std::size_t first = count();
        const auto secondStart = Clock::now();
        while (Clock::now() - secondStart < std::chrono::seconds(1))
            idle();
        const double rate =
            static_cast<double>(count() - first) / std::chrono::duration<double>(Clock::now() - secondStart).count();
        const bool steady = rate <= 1.03 * nominal &&
                            (rate >= 0.97 * nominal || (previous > 0 && std::abs(rate - previous) <= 0.05 * previous));
        if (steady && Clock::now() - subscribed >= std::chrono::seconds(2))
            break;
        previous = rate;
    }
    out["meters_settle_s"] = std::chrono::duration<double>(Clock::now() - subscribed).count();
    const std::size_t before = count();
    const auto windowStart = Clock::now();
    out["meters_cores"] = CoresOver(idle);
    const double seconds = std::chrono::duration<double>(Clock::now() - windowStart).count();
    out["meters_share"] = static_cast<double>(count() - before) / (metersPerTick * kMeterHz * seconds);
    out["meters_rss_mb"] = RssMb();
    latencies("meters_", sets(kSets));
}

std::vector<std::pair<boost::asio::ip::address, uint16_t>> Targets(const std::vector<Device>& devices)
{
    std::vector<std::pair<boost::asio::ip::address, uint16_t>> targets;
    for (const Device& device : devices)
        targets.emplace_back(boost::asio::ip::make_address(device.address), device.port);
    return targets;
}

// The baseline: a controller of the library alone, the devices' handles and their callbacks.
Results RunBare(const std::vector<Device>& devices, const std::vector<std::string>& meters)
{
    Results out;
    const auto start = Clock::now();
    Quenta::DriverServiceFactories::SetDiscovery({});
    DeviceTest::Node controller(DeviceTest::Tree("ctl-1", kControllerGuid), "127.0.0.1", 0, std::string(),
                                std::string(), false);
    const auto service = controller.Discovery();
    service->SetPort(std::to_string(controller.port));
    const std::string network =
        controller.driver->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
    const auto targets = Targets(devices);
    const std::size_t n = devices.size();

    std::mutex lock;
    std::vector<double> gain(n, 1.0);
    std::vector<Clock::time_point> when(n);
    std::atomic<std::size_t> meterValues{0};
    std::vector<std::shared_ptr<Quenta::DeviceImpl>> handles(n);
    std::size_t found = 0;
    auto nextRound = Clock::now();
    while (found < n && Clock::now() - start < std::chrono::minutes(3)) {
        if (Clock::now() >= nextRound) {
            service->SendDiscoRequestsTo(targets, network);
            nextRound = Clock::now() + std::chrono::seconds(2);
        }
        for (std::size_t i = 0; i < n; ++i)
            if (!handles[i] && (handles[i] = controller.Device(devices[i].name))) {
                ++found;
                handles[i]->SetPublishCallback([&, i](const Quenta::ObjectParamContainer& container) {
                    std::size_t counted = 0;
                    double value = 0;
                    bool hasGain = false;
                    Walk(container.ToJson(), counted, value, hasGain);
                    meterValues += counted;
                    if (hasGain) {
                        std::lock_guard<std::mutex> guard(lock);
                        gain[i] = value;
                        when[i] = Clock::now();
                    }
                });
                handles[i]->Connect(false);
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool connected = TestSupport::WaitFor(
        [&] {
            if (found < n)
                return false;
            for (const auto& handle : handles)
                if (!handle->IsConnected() || handle->GetNetState() != Quenta::NetStateConnected)
                    return false;
            return true;
        },
        std::chrono::minutes(2));
    out["connected"] = static_cast<double>(found);
    if (!connected)
        return out;
    out["connect_s"] = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& handle : handles) {
        Json::Value entry(Json::objectValue);
        entry["path"] = kGainPath;
        Quenta::ObjectParamContainer subscription(entry);
        handle->Subscribe(subscription);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the subscriptions settle

    const auto sleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    const auto sets = [&](int first) {
        std::vector<double> micros;
        for (int round = first; round < first + kSets; ++round) {
            const std::size_t i = static_cast<std::size_t>(round) % n;
            const double level = Level();
            Json::Value entry(Json::objectValue);
            entry["path"] = kGainPath;
            entry["value"] = level;
            Quenta::ObjectParamContainer change(entry);
            const auto begin = Clock::now();
            handles[i]->SetParameter(
                change, [](Quenta::ObjectParamContainer&) {}, false, "bench");
            const bool back = TestSupport::WaitFor(
                [&] {
                    std::lock_guard<std::mutex> guard(lock);
                    return gain[i] == level && when[i] >= begin;
                },
                kSetPatience);
            std::lock_guard<std::mutex> guard(lock);
            if (back)
                micros.push_back(std::chrono::duration<double, std::micro>(when[i] - begin).count());
        }
        return micros;
    };
    // One request per device names every meter and the gain again, so the gain's pushes stay
    // whether a request adds to the device's subscription or replaces it.
    const auto subscribe = [&] {
        Json::Value paths(Json::arrayValue);
        for (const std::string& path : meters) {
            Json::Value entry(Json::objectValue);
            entry["path"] = path;
            paths.append(entry);
        }
        Json::Value gainEntry(Json::objectValue);
        gainEntry["path"] = kGainPath;
        paths.append(gainEntry);
        for (auto& handle : handles) {
            Quenta::ObjectParamContainer subscription(paths);
            handle->Subscribe(subscription);
        }
    };
    Measure(
        out, sleep, sets, subscribe, [&] { return meterValues.load(); }, static_cast<double>(n * meters.size()));
    for (auto& handle : handles)
        handle->Close();
    return out;
}

// The program's road: facade, bridge and driver, pumped on this thread.
Results RunFacade(const std::vector<Device>& devices, const std::vector<std::string>& meters)
{
    Results out;
    const auto start = Clock::now();
    LoopbackFacade rig(kControllerGuid);
    veyraInterface* facade = rig.facade.get();
    const auto tick = [&] { rig.Tick(); };
    const std::size_t n = devices.size();
    const std::size_t connectedCount = rig.ConnectAll(Targets(devices), start + std::chrono::minutes(3));
    out["connected"] = static_cast<double>(connectedCount);
    if (connectedCount < n)
        return out;
    out["connect_s"] = std::chrono::duration<double>(Clock::now() - start).count();

    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < n; ++i)
        index[devices[i].guid] = i;
    std::vector<double> gain(n, 1.0);
    std::vector<Clock::time_point> when(n);
    std::size_t meterValues = 0;
    for (std::size_t i = 0; i < n; ++i) {
        facade->SubscribeParameter(
            devices[i].guid, "gain",
            [&, i](std::string, std::string value) {
                gain[i] = std::atof(value.c_str());
                when[i] = Clock::now();
            },
            kGainPath, "number");
        facade->SubscribeNetworkParameter(devices[i].guid, kGainPath, "number");
    }
    for (const auto settle = Clock::now(); Clock::now() - settle < std::chrono::seconds(2);)
        tick();

    const auto sets = [&](int first) {
        std::vector<double> micros;
        for (int round = first; round < first + kSets; ++round) {
            const std::size_t i = static_cast<std::size_t>(round) % n;
            const double level = Level();
            const auto begin = Clock::now();
            facade->SetParameter(devices[i].guid, kGainPath, std::to_string(level), "number");
            const auto limit = Clock::now() + kSetPatience;
            const auto pushed = [&] { return gain[i] == level && when[i] >= begin; };
            while (!pushed() && Clock::now() < limit) {
                facade->ProcessMeterQueue();
                facade->ProcessResponseQueue();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (pushed())
                micros.push_back(std::chrono::duration<double, std::micro>(when[i] - begin).count());
        }
        return micros;
    };
    const auto subscribe = [&] {
        for (std::size_t i = 0; i < n; ++i)
            for (const std::string& path : meters) {
                facade->SubscribeParameter(
                    devices[i].guid, "meter", [&](std::string, std::string) { ++meterValues; }, path, "number");
                facade->SubscribeNetworkParameter(devices[i].guid, path, "number");
            }
    };
    Measure(
        out, tick, sets, subscribe, [&] { return meterValues; }, static_cast<double>(n * meters.size()));
    return out;
}

// ---------------------------------------------------------------- the venue and the children

struct Venue {
    TestSupport::TempFolder folder;
    std::vector<std::unique_ptr<PageTest::SpawnedGroup>> simulators;
    std::vector<Device> devices;
    std::string devicesFile;
};

std::unique_ptr<Venue> StartVenue(int count, std::string& why)
{
    auto venue = std::make_unique<Venue>();
    const int processes = (count + kPerProcess - 1) / kPerProcess;
    const uint32_t base = boost::asio::ip::make_address_v4("127.0.0.2").to_uint();
    for (int p = 0; p < processes; ++p) {
        const int first = p * kPerProcess;
        const int here = std::min(kPerProcess, count - first);
        auto group = std::make_unique<PageTest::SpawnedGroup>();
        const std::string tag = std::to_string(p);
        if (!group->Start(DEVICESIM_PROGRAM,
                          {"--count", std::to_string(here), "--first-index", std::to_string(first), "--base-address",
                           boost::asio::ip::address_v4(base + static_cast<uint32_t>(first)).to_string(),
                           "--request-port", "0", "--meter-rate", "10", "--work-folder",
                           (venue->folder / ("devices-" + tag)).string()},
                          (venue->folder / ("devices-" + tag + ".txt")).string(), why))
            return nullptr;
        venue->simulators.push_back(std::move(group));
    }
    for (int p = 0; p < processes; ++p) {
        const std::string file = (venue->folder / ("devices-" + std::to_string(p) + ".txt")).string();
        bool ready = false;
        std::vector<Device> listed;
        const auto limit = Clock::now() + std::chrono::minutes(5);
        while (!(listed = DeviceSimList::Read(file, ready), ready)) {
            if (!venue->simulators[p]->Running() || Clock::now() > limit) {
                why = "simulator " + std::to_string(p) + " did not start";
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        venue->devices.insert(venue->devices.end(), listed.begin(), listed.end());
    }
    venue->devicesFile = (venue->folder / "venue.txt").string();
    std::ofstream out(venue->devicesFile);
    for (const Device& device : venue->devices)
        out << device.name << " " << device.address << " " << device.port << " " << device.guid << "\n";
    out << "ready\n";
    return venue;
}

std::string self;

Results RunChild(const std::string& role, const std::string& devicesFile, const std::string& metersFile)
{
    static int runs = 0;
    const std::string run = std::to_string(runs++);
    PageTest::SpawnedGroup child;
    TestSupport::TempFolder folder;
    const std::string result = (folder / "result.txt").string();
    std::string why;
    if (!child.Start(self, {"--scale-child", role, devicesFile, metersFile, result, run}, (folder / "log.txt").string(),
                     why))
        return {};
    while (child.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Results out;
    std::ifstream in(result);
    std::string key;
    double value = 0;
    while (in >> key >> value)
        out[key] = value;
    return out;
}

struct Shared {
    std::unique_ptr<Venue> venue;
    int count = 0;
    std::string metersFile;
    TestSupport::TempFolder folder;
    std::map<int, Results> bare;
};

Shared& State()
{
    static Shared shared;
    return shared;
}

void BM_Venue(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool facade = state.range(1) == 1;
    Shared& shared = State();
    if (shared.metersFile.empty()) {
        shared.metersFile = (shared.folder / "meters.txt").string();
        std::ofstream out(shared.metersFile);
        for (const std::string& path : SimulatedMeterPaths())
            out << path << "\n";
    }
    if (shared.count != count) {
        shared.venue.reset();
        std::string why;
        shared.venue = StartVenue(count, why);
        shared.count = shared.venue ? count : 0;
        if (!shared.venue) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    Results results;
    for (auto _ : state)
        results = RunChild(facade ? "facade" : "bare", shared.venue->devicesFile, shared.metersFile);
    if (results.count("connect_s") == 0) {
        state.SkipWithError("not every device was connected");
        return;
    }
    for (const auto& [key, value] : results)
        state.counters[key] = value;
    if (!facade) {
        shared.bare[count] = results;
    } else if (shared.bare.count(count)) {
        const Results& bare = shared.bare[count];
        for (const char* key : {"connect_s", "rest_cores", "rest_rss_mb", "set_p99_us", "meters_cores", "meters_rss_mb",
                                "meters_set_p99_us"})
            if (results.count(key) && bare.count(key) && bare.at(key) > 0)
                state.counters[std::string(key) + "_x_bare"] = results.at(key) / bare.at(key);
    }
    if (results.count("meters_set_p99_us") && results.count("set_p99_us") && results.at("set_p99_us") > 0)
        state.counters["p99_meters_x_quiet"] = results.at("meters_set_p99_us") / results.at("set_p99_us");
}

} // namespace

// Each count: the baseline first, then the program's road, in the same run on the same devices.
BENCHMARK(BM_Venue)
    ->ArgNames({"devices", "facade"})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--scale-child") == 0) {
        runNumber = std::atoi(argv[6]);
        bool ready = false;
        const std::vector<Device> devices = DeviceSimList::Read(argv[3], ready);
        std::vector<std::string> meters;
        std::ifstream in(argv[4]);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                meters.push_back(line);
        const Results results =
            std::strcmp(argv[2], "facade") == 0 ? RunFacade(devices, meters) : RunBare(devices, meters);
        std::ofstream out(argv[5]);
        for (const auto& [key, value] : results)
            out << key << " " << value << "\n";
        return 0;
    }
    self = "/proc/self/exe";
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0)
        self.assign(path, static_cast<std::size_t>(length));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    State().venue.reset();
    return 0;
}
