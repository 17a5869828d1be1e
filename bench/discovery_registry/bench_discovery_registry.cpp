// Disco replies of known devices, as the registry handles them every disco interval: the reply's
// checks, the GUID text, the exclusion rules, the lookup, the device's record read and the time
// index, against the floor of the same work: the record read into a DeviceInfo found with one
// hash lookup by the reply's GUID text. Registries of 10, 100 and 1000 devices.

#include "qlink/discovery/discovery_service.h"
#include "qlink/storage/jsonmodel.h"
#include "qlink/transport/interfaceaddress.h"
#include "qlink/transport/networkinfo.h"
#include "qlink/transport/udpsocket.h"
#include "qlink/util/json_text.h"
#include "qlink/util/uuid_text.h"

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Address = boost::asio::ip::address;

// A device object that keeps its record; nothing else.
class Device : public Quenta::IDiscoveryDevice {
public:
    explicit Device(const Quenta::DeviceInfo& description) : info(description) {}
    // Returned by value, so each call hands out a copy of the whole record.
    Quenta::DeviceInfo GetDeviceInfo() const override { return info; }
    bool ReadDiscoReply(const Quenta::MessageForwardInfo& reply) override { return info.ReadDiscoReply(reply); }
    Quenta::MessageForwardInfo GetMessageForwardInfo() const override { return {}; }
    void SetStateCallback(Quenta::DeviceStateCallback callback) override { stateCallback = std::move(callback); }
    Quenta::DeviceNetState GetNetState() const override { return state; }
    // NetStateDiscoUpdate never replaces the state held, and no callback is made from here.
    void SetNetState(Quenta::DeviceNetState next) override
    {
        if (next != Quenta::NetStateDiscoUpdate)
            state = next;
    }
    // Compares with the last entry only: A, A, B, A leaves A, B, A. A device whose replies repeat
    // one endpoint thus keeps a single entry however many iterations run.
    void AddEndpoint(const Quenta::Endpoint& endpoint) override
    {
        if (endpoints.empty() || !(endpoints.back() == endpoint))
            endpoints.push_back(endpoint);
    }
    void Connect(bool) override {}
    void Disconnect(bool) override {}
    void Close() override {}
    void Finalize() override { stateCallback = nullptr; }
    bool IsPrimaryConnected() const override { return false; }
    bool HasSocketSet() const override { return false; }
    std::shared_ptr<Quenta::TcpSocket> GetConnectedSocket() const override { return nullptr; }
    std::shared_ptr<Quenta::TcpSocket> GetPrimarySocket() const override { return nullptr; }
    std::shared_ptr<Quenta::TcpSocket> GetSecondarySocket() const override { return nullptr; }
    bool HasSecondary() const override { return false; }
    void AdoptSocket(std::shared_ptr<Quenta::TcpSocket>) override {}
    bool GetWantsConnections() const override { return false; }
    void SetWantsConnections(bool) override {}
    void SetEncryptedAtRegistration(bool) override {}
    void SetAuthenticated(bool) override {}
    void SetRegisteredAsDiscovered(bool) override {}
    bool GetRegisteredAsDiscovered() const override { return true; }
    void SetLastSeen(int64_t) override {}
    void SetDeviceListTimeSeen(int64_t) override {}
    void SetListTime(int64_t) override {}
    void SetRouter(Quenta::DiscoveryDeviceHandle) override {}
    std::string GetRouterName() const override { return {}; }
    void RequestDiscoReply() override {}
    std::string GetAccessCode() const override { return {}; }
    void SetAccessCode(const std::string&) override {}
    std::string GetPendingAccessCode() const override { return {}; }
    bool IsConnected() const override { return false; }
    bool GetIsRunningScript() const override { return false; }
    bool HasHandle(const Quenta::TcpSocket*) const override { return false; }
    void OnSocketClosed(const std::shared_ptr<Quenta::TcpSocket>&) override {}
    void OnLinkAnswered(const std::shared_ptr<Quenta::TcpSocket>&) override {}
    void SetDisconnectTime(int64_t) override {}
    bool HostHoldsDescriptor() const override { return false; }
    void SendKeepAliveOrAuthenticate(const std::string&, const std::shared_ptr<Quenta::TcpSocket>&) override {}

    Quenta::DeviceInfo info;
    Quenta::DeviceStateCallback stateCallback;
    Quenta::DeviceNetState state = Quenta::NetStateNone;
    std::vector<Quenta::Endpoint> endpoints;
};

// A driver with one network and nothing to send to.
class Driver : public Quenta::IDiscoveryDriver {
public:
    std::string GetLibraryVersion() override { return "1.16.1.26"; }
    void UpdateDeviceName() override {}
    // The lookup and sweep baselines create their devices here as well, so both sides hold the
    // same kind of object.
    Quenta::DiscoveryDeviceHandle CreateDevice(const Quenta::DeviceInfo& info) override
    {
        return std::make_shared<Device>(info);
    }
    Quenta::IDeviceStateService* GetDeviceStateService() override { return nullptr; }
    void Post(std::function<void()>) override {}
    void SendUdpToAll(const std::string&, uint16_t) override {}
    void SendUdpTo(const std::string&, const Address&, uint16_t, uint16_t, const std::string&) override {}
    void SendFrame(const std::string&, const Address&, uint16_t, uint16_t) override {}
    void SendData(const std::shared_ptr<Quenta::TcpSocket>&, const std::string&, bool) override {}
    void SendIfConnected(const std::shared_ptr<Quenta::TcpSocket>&, const std::string&, bool) override {}
    void SendToDevice(Quenta::Socket*, const std::string&, bool) override {}
    void RecordReply(const std::shared_ptr<Quenta::TcpSocket>&, const std::string&, const std::string&) override {}
    void BuildAndSendMessage(Quenta::Socket*, Quenta::Message&, bool) override {}
    void BuildAndSendMessageDelayed(Quenta::Socket*, Quenta::Message&, bool) override {}
    void BuildAndSendToSender(Quenta::Socket*, Quenta::Message&, bool) override {}
    Quenta::ObserverSignal<Quenta::ConnectionResult>& ConnectionResultSignal() override { return results; }
    bool IsOwnEndpoint(const Address&, unsigned short) override { return false; }
    bool IsLocalMacAddress(const std::string&) override { return false; }
    void OnStorageValueChanged(const std::string&, const std::string&) override {}
    // Runs the work before returning, on the calling thread, so its cost falls within the timed
    // call. Post above drops its work instead.
    void RunOnIoThread(std::function<void()> work) override { work(); }
    std::string FindNetworkNameForAddress(const Address&) override { return "eth0"; }
    void GetNetworkEndpoints(const std::string&, std::set<std::pair<std::string, uint16_t>>&) override {}
    // Reports a match but leaves the NetworkInfo as the caller passed it in.
    bool FindNetworkForAddress(const Address&, Quenta::NetworkInfo&) override { return true; }
    void GetInterfaces(std::vector<Quenta::InterfaceAddress>&, std::string&) override {}
    void RemoveInterface(const std::string&) override {}
    bool ReadConfigFlag() override { return true; }
    boost::asio::io_context* GetIoContext() override { return nullptr; }
    void RefreshInterfaces() override {}
    void ForgetClosedConnection(const std::shared_ptr<Quenta::TcpSocket>&) override {}
    void DropSubscriptions(const std::shared_ptr<Quenta::TcpSocket>&) override {}
    void SetLimitedBroadcast(bool) override {}
    void SetSubnetBroadcast(bool) override {}
    void SetAnyAddressBroadcast(bool) override {}
    void SetSpareSwitch(bool) override {}
    void SetSubnetUdp(bool) override {}

    Quenta::ObserverSignal<Quenta::ConnectionResult> results;
};

// n goes in twice, as eight hex digits and as twelve decimal ones: 10 gives
// 0000000A-1111-4222-8333-000000000010. That is 36 characters and the terminator, 37 of the 40
// bytes. n must not be negative, since a minus sign would spoil the last group.
std::string GuidText(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08X-1111-4222-8333-%012d", n, n); // upper case: canonicalised
    return text;
}

// The reply line of device n, parsed as the driver hands it over.
Quenta::MessageForwardInfo ReplyOf(int n)
{
    const std::string line =
        "@disco {\"classname\":\"loudspeaker.array\",\"devicestate\":\"ok\",\"family\":\"Odalin\",\"guid\":\"" +
        GuidText(n) + "\",\"ip\":\"192.168.1." + std::to_string(n % 250 + 1) +
        "\",\"label\":\"Main left\",\"mac\":\"00:1a:2b:3c:4d:5e\",\"model\":\"O12\",\"name\":\"Main L " +
        std::to_string(n) + "\",\"port\":4197,\"protocolversion\":\"1.9.0.2\",\"version\":\"2.1.0\"}";
    Quenta::MessageForwardInfo header;
    header.Parse(line);
    return header;
}

// The canonical text of device n's GUID, as the registry keys it.
std::string CanonicalGuidText(int n)
{
    boost::uuids::uuid id{};
    // Parsing and writing out again gives the one form used as key, which the upper-case
    // GuidText(n) need not match.
    Quenta::ParseUuidText(GuidText(n), id);
    return Quenta::UuidText(id);
}

// Members are initialised in declaration order and destroyed in reverse. The service takes a plain
// pointer to driver and the socket is built on io, so those two must stay declared first. The
// clock callback captures this, so a Registry must stay where it was built.
struct Registry {
    explicit Registry(int devices)
        : storage(std::make_shared<Quenta::JsonModel>(std::string(R"({"configuration":{".kind":"obj"}})"))),
          service(std::make_shared<Quenta::DiscoveryService>(&driver, storage)),
          socket(std::make_shared<Quenta::UdpSocket>(io, 0))
    {
        Quenta::QuentaLog::Instance().SetLevel(0);
        // Time comes from the now field, which stands still unless a benchmark moves it, so
        // devices do not age during a long run. Set before Initialize, so that start-up has this
        // clock too.
        service->SetClock([this] { return now; });
        service->Initialize();
        for (int n = 0; n < devices; ++n)
            replies.push_back(ReplyOf(n));
        // Each reply is handled for the first time here, before any timed loop, so
        // BM_RegistryKnownDeviceReply meets devices already seen. With devices at 0 both loops do
        // nothing.
        for (auto& reply : replies)
            Handle(reply);
    }
    void Handle(const Quenta::MessageForwardInfo& reply)
    {
        // Built afresh for each call, so this assembly is timed in the registry row; the baseline
        // has no such step.
        Quenta::Packet packet;
        packet.source = socket.get();
        packet.isReply = true;
        packet.line = reply;
        service->HandleDiscoReply(packet);
    }

    boost::asio::io_context io;
    Driver driver;
    std::shared_ptr<Quenta::JsonModel> storage;
    std::shared_ptr<Quenta::DiscoveryService> service;
    std::shared_ptr<Quenta::UdpSocket> socket;
    // Parsed once ahead of the handling, so that JSON parsing is not part of the measured work.
    std::vector<Quenta::MessageForwardInfo> replies;
    int64_t now = 1000000; // seconds, the service's clock
};

void BM_RegistryKnownDeviceReply(benchmark::State& state)
{
    Registry registry(static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        registry.Handle(registry.replies[i]);
        // Takes the devices in turn, 0 to 9 and then 0 again for 10 devices. The replies must not
        // be empty, or the remainder would divide by zero.
        i = (i + 1) % registry.replies.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryKnownDeviceReply)->Arg(10)->Arg(100)->Arg(1000);

void BM_RecordAndHashLookupBaseline(benchmark::State& state)
{
    std::unordered_map<std::string, Quenta::DeviceInfo> records;
    std::vector<Quenta::MessageForwardInfo> replies;
    for (int n = 0; n < state.range(0); ++n) {
        replies.push_back(ReplyOf(n));
        boost::uuids::uuid id{};
        Quenta::ParseUuidText(GuidText(n), id);
        // Records start with the GUID alone, so the first lap fills them and only later laps read
        // a repeated reply. The Registry has done that first reading in its constructor.
        records.emplace(Quenta::UuidText(id), Quenta::DeviceInfo(id));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& reply = replies[i];
        boost::uuids::uuid id{};
        // The reply carries the upper-case text, so it is parsed and written out again to match
        // the keys.
        Quenta::ParseUuidText(reply.GetRoot()["guid"].asString(), id);
        auto found = records.find(Quenta::UuidText(id));
        // found needs no check: the set-up loop made a record for each reply from the same n.
        benchmark::DoNotOptimize(found->second.ReadDiscoReply(reply));
        i = (i + 1) % replies.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordAndHashLookupBaseline)->Arg(10)->Arg(100)->Arg(1000);

// Lookups in a full registry (4096 devices, the default bound): the device of a canonical GUID
// text, as replies, requests and state changes find it, against one hash lookup of the same texts.
void BM_RegistryLookupByGuid(benchmark::State& state)
{
    const int devices = static_cast<int>(state.range(0));
    Registry registry(devices);
    std::vector<std::string> guids;
    // 7919 shares no factor with 4096, so the indexes form a permutation that names each device
    // once, beginning 0, 3823, 3550. The largest product, 4095 * 7919 = 32,428,305, fits an int.
    for (int n = 0; n < devices; ++n)
        guids.push_back(CanonicalGuidText((n * 7919) % devices)); // scattered order
    // A missing device would turn its lookup into a miss. After SkipWithError the loop below does
    // not run.
    if (registry.service->GetDeviceCount() != static_cast<std::size_t>(devices))
        state.SkipWithError("the registry did not take every device");
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.service->GetDeviceByGuid(guids[i]));
        i = (i + 1) % guids.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistryLookupByGuid)->Arg(4096);

void BM_HashLookupBaseline(benchmark::State& state)
{
    const int devices = static_cast<int>(state.range(0));
    Driver driver;
    std::unordered_map<std::string, Quenta::DiscoveryDeviceHandle> table;
    std::vector<std::string> guids;
    for (int n = 0; n < devices; ++n) {
        boost::uuids::uuid id{};
        Quenta::ParseUuidText(GuidText(n), id);
        table.emplace(Quenta::UuidText(id), driver.CreateDevice(Quenta::DeviceInfo(id)));
        // The same scattered order as in the registry row, so neither gains from looking devices
        // up in the order they were created.
        guids.push_back(CanonicalGuidText((n * 7919) % devices));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const auto found = table.find(guids[i]);
        // The conditional yields a handle by value, so the copy of the handle is timed with the
        // lookup.
        benchmark::DoNotOptimize(found == table.end() ? nullptr : found->second);
        i = (i + 1) % guids.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashLookupBaseline)->Arg(4096);

// The time-out sweep of a maintenance pass when every device has been silent on UDP past the
// limit and none is connected: the time index walked, each device found, checked and removed.
// The registry is filled again outside the timing. 1000 devices.
void BM_SilentDeviceSweep(benchmark::State& state)
{
    const int devices = static_cast<int>(state.range(0));
    // Starts empty and gets its replies directly, so that the first fill happens inside the loop
    // like the later ones.
    Registry registry(0);
    for (int n = 0; n < devices; ++n)
        registry.replies.push_back(ReplyOf(n));
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& reply : registry.replies)
            registry.Handle(reply);
        // Devices seen at 1000000 are 61 seconds old at 1000061; the next pass fills at 1000061
        // and sweeps at 1000122.
        registry.now += 61; // past the minute of UDP silence
        state.ResumeTiming();
        registry.service->RunDiscoveryMaintenance();
        state.PauseTiming();
        // A device left over would already be known in the next fill, and the passes would no
        // longer do equal work.
        if (registry.service->GetDeviceCount() != 0)
            state.SkipWithError("the sweep left devices behind");
        // The library stops the timer itself when the loop ends, and PauseTiming at the top needs
        // it running, so each pass ends with the timer on.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * devices);
}
BENCHMARK(BM_SilentDeviceSweep)->Arg(1000)->Arg(4000);

// The same sweep as a plain loop: (time, GUID) records walked, each past the limit found in a hash
// map of devices, asked whether it is connected and erased.
void BM_PlainSweepBaseline(benchmark::State& state)
{
    const int devices = static_cast<int>(state.range(0));
    Driver driver;
    std::vector<std::pair<int64_t, std::string>> times;
    std::unordered_map<std::string, Quenta::DiscoveryDeviceHandle> table;
    int64_t now = 1000000;
    for (auto _ : state) {
        state.PauseTiming();
        // Only times is cleared, because the sweep of the pass before has emptied table.
        times.clear();
        for (int n = 0; n < devices; ++n) {
            boost::uuids::uuid id{};
            Quenta::ParseUuidText(GuidText(n), id);
            const std::string guid = Quenta::UuidText(id);
            table.emplace(guid, driver.CreateDevice(Quenta::DeviceInfo(id)));
            // The records of a pass carry one time, so the list is in ascending order, which the
            // break below depends on.
            times.emplace_back(now, guid);
        }
        now += 61;
        state.ResumeTiming();
        // In the first pass the records hold 1000000 and now is 1000061, so limit is 1000001 and
        // the walk reaches the end. A record exactly 60 seconds old would go too; one of 59
        // seconds would stop the walk.
        const int64_t limit = now - 60;
        for (const auto& [time, guid] : times) {
            if (time > limit)
                break;
            const auto found = table.find(guid);
            // Erasing by the found iterator saves a second hash, and the walk goes over times, so
            // it is not disturbed. The table holds the only handle, so destroying the device is
            // timed too.
            if (found != table.end() && !found->second->IsConnected())
                table.erase(found);
        }
        benchmark::DoNotOptimize(table.size());
    }
    state.SetItemsProcessed(state.iterations() * devices);
}
BENCHMARK(BM_PlainSweepBaseline)->Arg(1000)->Arg(4000);

} // namespace

BENCHMARK_MAIN();
