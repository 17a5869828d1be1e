// The driver thread's work per poll round trip. Simulated loudspeakers (one simulator process,
// meters at 10 Hz) are polled every 50 ms for a fixed number of periods: by the program's road (the
// bridge's poll groups on the library's driver, each answer handed to the meter queue as the
// program's going online hands it) and, as the baseline, by a plain Asio client on one thread
// writing the same poll line to each connection and comparing each answer's bytes with the one
// before. Each reports the CPU time of its I/O thread per round trip (user and kernel: the sends
// and reads are much of it) and the share of the polls answered.
#include "integration_tests/devicesimlist.h"
#include "integration_tests/spawnedgroup.h"
#include "qlink_testsupport/device_loopback.h"
#include "support/loopbackfacade.h"
#include "support/simulatedmeters.h"

#include "devicesim/simulateddevice.h"
#include "devicesim/simulator.h"
#include "modelclient/bridge/quentadriverinterface.h"
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"

#include "qlink/device/idevice.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/driver_services.h"
#include "qlink/driver/quentadriver.h"
#include "qlink/transport/tcpsocket.h"

#include "testsupport/tempfolder.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <valgrind/callgrind.h>

namespace {

using Clock = std::chrono::steady_clock;
using Device = DeviceSimList::Entry;
constexpr int kPeriodMs = 50;
constexpr int kPeriods = 60;     // measured
constexpr int kWarmPeriods = 20; // before the measure: connections and groups settle
constexpr const char* kGroup = "_meters";
constexpr const char* kControllerGuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// ---------------------------------------------------------------- one thread's costs

// A thread's time on a processor, in ns. Instructions: under callgrind (--separate-threads=yes),
// which counts only the measured periods (its counters are zeroed when they begin and dumped as
// "periods" when they end).
uint64_t ThreadCpuNs(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    uint64_t ns = 0;
    in >> ns;
    return ns;
}

// Under callgrind every thread shares one core at a fraction of its speed: the period is ten times
// longer, so that each poll is still answered before the next is due.
int PeriodMs()
{
    return RUNNING_ON_VALGRIND ? 10 * kPeriodMs : kPeriodMs;
}

struct Figures {
    double roundTrips = 0;
    double cpuNs = 0;
    double seconds = 0;
    bool ok = false;
};

void Report(benchmark::State& state, const Figures& figures, std::size_t devices)
{
    if (!figures.ok || figures.roundTrips <= 0) {
        state.SkipWithError("no poll was answered");
        return;
    }
    state.counters["round_trips_per_s"] = figures.roundTrips / figures.seconds;
    state.counters["answered_share"] = figures.roundTrips / (static_cast<double>(devices) * kPeriods);
    state.counters["cpu_us_per_rt"] = figures.cpuNs / 1000.0 / figures.roundTrips;
    state.counters["thread_cores"] = figures.cpuNs / 1e9 / figures.seconds;
}

// ---------------------------------------------------------------- the program's road

Figures PollThroughBridge(const std::vector<Device>& devices, const std::vector<std::string>& meters)
{
    Figures out;
    auto rig = std::make_unique<LoopbackFacade>(kControllerGuid);
    Veyra::quentaDriverInterface* bridge = rig->bridge.get();
    const auto stop = [&] { rig.reset(); };
    const auto tick = [&] { rig->Tick(); };
    LoopbackFacade::Targets targets;
    for (const Device& device : devices)
        targets.emplace_back(boost::asio::ip::make_address(device.address), device.port);
    if (rig->ConnectAll(targets, Clock::now() + std::chrono::minutes(2)) < devices.size()) {
        stop();
        return out;
    }
    std::promise<pid_t> driverThread;
    bridge->PostedCall([&driverThread](Quenta::IQuentaDriver&) { driverThread.set_value(::gettid()); });
    const pid_t tid = driverThread.get_future().get();

    // Each answer that changed goes to the meter queue as the program's going online sends it;
    // the pump here stands in for the processing thread.
    std::atomic<uint64_t> values{0};
    Veyra::quentaDriverInterface* network = bridge;
    for (const Device& device : devices) {
        auto callback = [network, &values](const std::string& guid, const char*, std::vector<std::string> paths,
                                           std::vector<std::string> changed) {
            auto message = std::make_shared<Veyra::MeterQueueMessage>();
            message->guid = guid;
            message->target = guid;
            message->paths = std::move(paths);
            message->values = std::move(changed);
            message->apply = [&values](const Veyra::MeterQueueMessage& meter) { values += meter.values.size(); };
            network->PushMeter(message);
        };
        bridge->SubscribeGroup(device.guid, kGroup, meters, callback, "variant", PeriodMs(), 1);
        bridge->StartGroupPoll(device.guid, kGroup, PeriodMs());
    }
    // Each connection counts its answered requests.
    std::promise<std::vector<std::shared_ptr<Quenta::TcpSocket>>> found;
    bridge->PostedCall([&found, &devices](Quenta::IQuentaDriver& driver) {
        std::vector<std::shared_ptr<Quenta::TcpSocket>> sockets;
        if (const auto service = Quenta::DiscoveryServiceOf(driver))
            for (const Device& device : devices)
                if (const auto handle = Quenta::DeviceOf(service->GetDeviceByGuid(device.guid)))
                    if (auto socket = handle->GetConnectedSocket())
                        sockets.push_back(std::move(socket));
        found.set_value(std::move(sockets));
    });
    const std::vector<std::shared_ptr<Quenta::TcpSocket>> sockets = found.get_future().get();
    const auto roundTrips = [&] {
        uint64_t sum = 0;
        for (const auto& socket : sockets)
            sum += socket->GetRoundTripCount();
        return sum;
    };
    const auto runFor = [&](int periods) {
        const auto until = Clock::now() + std::chrono::milliseconds(PeriodMs() * periods);
        while (Clock::now() < until)
            tick();
    };
    runFor(kWarmPeriods);
    const uint64_t trips = roundTrips();
    const uint64_t ns = ThreadCpuNs(tid);
    CALLGRIND_ZERO_STATS;
    const auto begin = Clock::now();
    runFor(kPeriods);
    CALLGRIND_DUMP_STATS_AT("periods");
    out.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    out.roundTrips = static_cast<double>(roundTrips() - trips);
    out.cpuNs = static_cast<double>(ThreadCpuNs(tid) - ns);
    out.ok = values.load() > 0;
    stop();
    return out;
}

// ---------------------------------------------------------------- the baseline

// One thread, one connection a loudspeaker: the same "subscribepoll" once, then at each period a
// "poll" on every connection whose last poll was answered; an answer's line is compared whole
// with the one before and kept when it differs.
class PlainPoller {
public:
    PlainPoller(const std::vector<Device>& devices, const std::vector<std::string>& meters) : timer(io)
    {
        for (const Device& device : devices) {
            auto link = std::make_unique<Link>(io);
            boost::system::error_code error;
            link->socket.connect({boost::asio::ip::make_address(device.address), device.port}, error);
            if (error)
                return;
            link->socket.set_option(boost::asio::ip::tcp::no_delay(true));
            const std::string name = device.guid + kGroup;
            std::string subscribe = "subscribepoll {\"name\":\"" + name + "\",\"format\":\"variant\",\"targets\":[";
            for (std::size_t i = 0; i < meters.size(); ++i)
                subscribe += (i ? ",\"" : "\"") + meters[i] + "\"";
            subscribe += "]}\n";
            link->poll = "poll {\"name\":\"" + name + "\"}\n";
            boost::asio::write(link->socket, boost::asio::buffer(subscribe), error);
            std::string answer;
            if (error || !readLine(*link, answer) || answer.rfind("@subscribepoll", 0) != 0)
                return;
            links.push_back(std::move(link));
        }
        ready = true;
    }

    bool ready = false;

    Figures Run(int warmPeriods, int periods)
    {
        Figures out;
        std::promise<pid_t> ioThread;
        std::thread thread([&] {
            ioThread.set_value(::gettid());
            next = Clock::now();
            arm();
            io.run();
        });
        const pid_t tid = ioThread.get_future().get();
        std::this_thread::sleep_for(std::chrono::milliseconds(PeriodMs() * warmPeriods));
        const uint64_t trips = answered.load();
        const uint64_t ns = ThreadCpuNs(tid);
        CALLGRIND_ZERO_STATS;
        const auto begin = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(PeriodMs() * periods));
        CALLGRIND_DUMP_STATS_AT("periods");
        out.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        out.roundTrips = static_cast<double>(answered.load() - trips);
        out.cpuNs = static_cast<double>(ThreadCpuNs(tid) - ns);
        out.ok = changed.load() > 0;
        io.stop();
        thread.join();
        return out;
    }

private:
    struct Link {
        explicit Link(boost::asio::io_context& io) : socket(io) {}
        boost::asio::ip::tcp::socket socket;
        boost::asio::streambuf in;
        std::string poll;
        std::string last;
        bool waiting = false;
    };

    static bool readLine(Link& link, std::string& line)
    {
        boost::system::error_code error;
        const std::size_t length = boost::asio::read_until(link.socket, link.in, '\n', error);
        if (error)
            return false;
        line.assign(boost::asio::buffers_begin(link.in.data()), boost::asio::buffers_begin(link.in.data()) + length);
        link.in.consume(length);
        return true;
    }

    void arm()
    {
        next += std::chrono::milliseconds(PeriodMs()); // the schedule kept when a tick is late
        timer.expires_at(next);
        timer.async_wait([this](const boost::system::error_code& error) {
            if (error)
                return;
            for (auto& link : links)
                if (!link->waiting)
                    send(*link);
            arm();
        });
    }

    void send(Link& link)
    {
        link.waiting = true;
        boost::asio::async_write(link.socket, boost::asio::buffer(link.poll),
                                 [](const boost::system::error_code&, std::size_t) {});
        boost::asio::async_read_until(
            link.socket, link.in, '\n', [this, &link](const boost::system::error_code& error, std::size_t length) {
                if (error)
                    return;
                const auto data = link.in.data();
                const char* begin = static_cast<const char*>(data.data());
                if (link.last.size() != length || std::memcmp(link.last.data(), begin, length) != 0) {
                    link.last.assign(begin, length);
                    ++changed;
                }
                link.in.consume(length);
                link.waiting = false;
                ++answered;
            });
    }

    boost::asio::io_context io;
    boost::asio::steady_timer timer;
    Clock::time_point next{};
    std::vector<std::unique_ptr<Link>> links;
    std::atomic<uint64_t> answered{0};
    std::atomic<uint64_t> changed{0};
};

// ---------------------------------------------------------------- the loudspeakers

struct Venue {
    TestSupport::TempFolder folder;
    PageTest::SpawnedGroup simulator;
    std::vector<Device> devices;
    std::vector<std::string> meters;
};

std::unique_ptr<Venue> StartVenue(int count, std::string& why)
{
    auto venue = std::make_unique<Venue>();
    venue->meters = SimulatedMeterPaths();
    if (venue->meters.empty()) {
        why = "no meters";
        return nullptr;
    }
    const std::string list = (venue->folder / "devices.txt").string();
    if (!venue->simulator.Start(DEVICESIM_PROGRAM,
                                {"--count", std::to_string(count), "--base-address", "127.0.0.2", "--request-port", "0",
                                 "--meter-rate", "10", "--work-folder", (venue->folder / "devices").string()},
                                list, why))
        return nullptr;
    bool ready = false;
    const auto limit = Clock::now() + std::chrono::minutes(2);
    while (!(venue->devices = DeviceSimList::Read(list, ready), ready)) {
        if (!venue->simulator.Running() || Clock::now() > limit) {
            why = "the simulator did not start";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return venue;
}

constexpr int kVenue = 250; // one simulator process; a benchmark polls the first of them

// The first `count` loudspeakers of the venue, started once for every benchmark.
// The shared venue and its first state.range(0) loudspeakers; null, the bench skipped, when the
// venue is not there or smaller.
const Venue* Shared(benchmark::State& state, std::vector<Device>& devices)
{
    static std::string failed;
    static std::unique_ptr<Venue> venue = StartVenue(kVenue, failed);
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::string why = !venue ? failed : count > venue->devices.size() ? "the venue is smaller" : "";
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return nullptr;
    }
    devices.assign(venue->devices.begin(), venue->devices.begin() + static_cast<std::ptrdiff_t>(count));
    return venue.get();
}

void BM_PlainPolls(benchmark::State& state)
{
    std::vector<Device> devices;
    const Venue* venue = Shared(state, devices);
    if (!venue)
        return;
    Figures figures;
    for (auto _ : state) {
        PlainPoller poller(devices, venue->meters);
        if (!poller.ready) {
            state.SkipWithError("a loudspeaker did not answer");
            return;
        }
        figures = poller.Run(kWarmPeriods, kPeriods);
    }
    Report(state, figures, devices.size());
}

void BM_BridgePolls(benchmark::State& state)
{
    std::vector<Device> devices;
    const Venue* venue = Shared(state, devices);
    if (!venue)
        return;
    Figures figures;
    for (auto _ : state)
        figures = PollThroughBridge(devices, venue->meters);
    Report(state, figures, devices.size());
}

} // namespace

// The baseline first, then the program's road, on the same loudspeakers in the same run.
// 50 devices for callgrind's instruction counts, 250 (one simulator process) for the times.
BENCHMARK(BM_PlainPolls)->ArgName("devices")->Arg(50)->Arg(250)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BridgePolls)->ArgName("devices")->Arg(50)->Arg(250)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
