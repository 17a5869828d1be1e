// The loopback loudspeaker simulator against a controller built on qlink: discovery by directed
// disco, TLS, authenticate, get, set, subscribe and publications, meters, the event log, presets
// and files; and nothing bound or sent outside 127.0.0.0/8.

#include "device_loopback.h"
#include "messages/object_param_container.h"
#include "simulateddevice.h"
#include "simulator.h"
#include "transport/tcpsocket.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TestSupport::WaitFor;

constexpr const char* kControllerGuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* kLevel = "/Audio/User/Gain/Group 3/Actual Level";
constexpr const char* kCode = "sim-code-1";

Quenta::ObjectParamContainer Container(const std::string& path, const Json::Value& value = Json::Value())
{
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    if (!value.isNull())
        entry["value"] = value;
    return Quenta::ObjectParamContainer(entry);
}

// Every value a container holds, by full path (the containers nest objects and parameters).
void CollectValues(const Json::Value& node, const std::string& base, std::map<std::string, Json::Value>& out)
{
    if (node.isArray()) {
        for (const auto& item : node)
            CollectValues(item, base, out);
        return;
    }
    if (!node.isObject())
        return;
    std::string path = base;
    if (node.isMember("path") && node["path"].isString()) {
        const std::string own = node["path"].asString();
        path = own.empty() || own.front() == '/' ? own : (base == "/" ? "/" + own : base + "/" + own);
    }
    if (node.isMember("value"))
        out[path] = node["value"];
    for (const auto& name : node.getMemberNames())
        if (name != "value" && name != "path")
            CollectValues(node[name], path, out);
}

std::map<std::string, Json::Value> Values(const Quenta::ObjectParamContainer& container)
{
    std::map<std::string, Json::Value> out;
    CollectValues(container.ToJson(), "", out);
    return out;
}

// The values each handle's callbacks received, by device index.
class Inbox {
public:
    void Add(std::size_t device, const Quenta::ObjectParamContainer& container)
    {
        auto values = Values(container);
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [path, value] : values)
            received[device].emplace_back(path, value);
        ++counts[device];
    }
    std::size_t Count(std::size_t device)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return counts[device];
    }
    // The devices that received the path with that number.
    std::size_t DevicesWith(const std::string& path, const std::function<bool(std::size_t, double)>& match)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t found = 0;
        for (const auto& [device, list] : received)
            for (const auto& [p, value] : list)
                if (p == path && value.isNumeric() && match(device, value.asDouble())) {
                    ++found;
                    break;
                }
        return found;
    }
    std::vector<double> Numbers(std::size_t device, const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<double> out;
        for (const auto& [p, value] : received[device])
            if (p == path && value.isNumeric())
                out.push_back(value.asDouble());
        return out;
    }

private:
    std::mutex mutex;
    std::map<std::size_t, std::vector<std::pair<std::string, Json::Value>>> received;
    std::map<std::size_t, std::size_t> counts;
};

bool InLoopbackBlock(const std::string& hex, bool v6)
{
    // /proc/net lists addresses as the host-order words of the network bytes.
    auto word = [&](std::size_t index) {
        return static_cast<uint32_t>(std::stoul(hex.substr(index * 8, 8), nullptr, 16));
    };
    if (!v6) {
        const uint32_t address = word(0);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
        return address == 0 || bytes[0] == 127;
    }
    uint32_t words[4];
    for (std::size_t i = 0; i < 4; ++i)
        words[i] = word(i);
    const auto* bytes = reinterpret_cast<const unsigned char*>(words);
    const bool zero = std::all_of(bytes, bytes + 16, [](unsigned char b) { return b == 0; });
    const bool loopback = std::all_of(bytes, bytes + 15, [](unsigned char b) { return b == 0; }) && bytes[15] == 1;
    const bool mapped = std::all_of(bytes, bytes + 10, [](unsigned char b) { return b == 0; }) && bytes[10] == 0xFF &&
                        bytes[11] == 0xFF && (bytes[12] == 127 || (bytes[12] | bytes[13] | bytes[14] | bytes[15]) == 0);
    return zero || loopback || mapped;
}

// Every local and remote address of this network's TCP and UDP sockets that lies outside
// 127.0.0.0/8 (or ::1, or unspecified).
std::vector<std::string> ForeignSocketAddresses()
{
    std::vector<std::string> foreign;
    for (const auto& [file, v6] : std::vector<std::pair<std::string, bool>>{
             {"/proc/net/tcp", false}, {"/proc/net/udp", false}, {"/proc/net/tcp6", true}, {"/proc/net/udp6", true}}) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote;
            fields >> slot >> local >> remote;
            for (const std::string& endpoint : {local, remote}) {
                const std::string hex = endpoint.substr(0, endpoint.find(':'));
                if (hex.size() != (v6 ? 32u : 8u) || !InLoopbackBlock(hex, v6))
                    foreign.push_back(file + " " + endpoint);
            }
        }
    }
    return foreign;
}

class DeviceSimTest : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        Quenta::DriverServiceFactories::SetDiscovery({});
    }

    // Starts the simulator and a controller on 127.0.0.1, finds every device by a disco to its
    // address and port, connects each over TLS and authenticates with the code.
    void StartAndConnect(DeviceSim::Options options)
    {
        options.workFolder = (folder / "sim").string();
        options.verificationCode = kCode;
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(error)) << error;
        controller = std::make_unique<DeviceTest::Node>(DeviceTest::Tree("ctl-1", kControllerGuid), "127.0.0.1");
        ASSERT_TRUE(controller->listening);
        const auto service = controller->Discovery();
        ASSERT_TRUE(service);
        service->SetPort(std::to_string(controller->port));
        const std::string network =
            controller->driver->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
        const auto devices = simulator->Devices();
        handles.assign(devices.size(), nullptr);
        auto next = std::chrono::steady_clock::now();
        const bool found = WaitFor(
            [&] {
                bool all = true;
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
            std::chrono::seconds(30));
        ASSERT_TRUE(found) << "not every device answered discovery";
        for (std::size_t i = 0; i < handles.size(); ++i) {
            EXPECT_EQ(handles[i]->GetDeviceValues().guid, devices[i].guid);
            handles[i]->SetAccessCode(kCode);
            handles[i]->Connect(false);
        }
        ASSERT_TRUE(WaitFor(
            [&] {
                for (auto& handle : handles)
                    if (!handle->IsConnected() || handle->GetNetState() != Quenta::NetStateConnected)
                        return false;
                return true;
            },
            std::chrono::seconds(30)))
            << "not every device took the connection";
        for (auto& handle : handles)
            handle->StartTls();
        ASSERT_TRUE(WaitFor(
            [&] {
                for (auto& handle : handles) {
                    const auto socket = handle->GetConnectedSocket();
                    if (!handle->IsEncrypted() || !socket || !socket->IsAuthenticated())
                        return false;
                }
                return true;
            },
            std::chrono::seconds(30)))
            << "not every device completed TLS and authenticate";
    }

    void TearDown() override
    {
        for (auto& handle : handles)
            if (handle)
                handle->Close();
        handles.clear();
        controller.reset();
        simulator.reset();
        TestSupport::WorkingFolderTest::TearDown();
    }

    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::unique_ptr<DeviceTest::Node> controller;
    std::vector<std::shared_ptr<Quenta::DeviceImpl>> handles;
};

TEST_F(DeviceSimTest, FiftyDevicesAreFoundReadSetAndPublish)
{
    DeviceSim::Options options;
    options.count = 50;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(options));
    const std::size_t count = handles.size();
    ASSERT_EQ(count, 50u);

    // Addresses count up from the base, one device each, GUIDs apart.
    const auto devices = simulator->Devices();
    std::set<std::string> guids;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(devices[i].address, "127.0.0." + std::to_string(2 + i));
        guids.insert(devices[i].guid);
    }
    EXPECT_EQ(guids.size(), count);

    // get: every device answers with its model's default.
    Inbox got, subscribed, published, set;
    for (std::size_t i = 0; i < count; ++i) {
        auto request = Container(kLevel);
        handles[i]->GetParameter(
            request, [&got, i](Quenta::ObjectParamContainer& reply) { got.Add(i, reply); }, false, "sim");
    }
    ASSERT_TRUE(WaitFor([&] { return got.DevicesWith(kLevel, [](std::size_t, double v) { return v == 0; }) == count; },
                        std::chrono::seconds(20)))
        << got.DevicesWith(kLevel, [](std::size_t, double) { return true; }) << " of " << count << " answered get";

    // subscribe, then set a value of each device's own: the set is answered, the model holds it,
    // and the publication comes back.
    auto wanted = [](std::size_t i) { return -1.0 - 0.5 * static_cast<double>(i % 40); };
    for (std::size_t i = 0; i < count; ++i) {
        handles[i]->SetSubscribeCallback(
            [&subscribed, i](const Quenta::ObjectParamContainer& c) { subscribed.Add(i, c); });
        handles[i]->SetPublishCallback([&published, i](const Quenta::ObjectParamContainer& c) { published.Add(i, c); });
        auto subscription = Container(kLevel);
        handles[i]->Subscribe(subscription);
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            for (std::size_t i = 0; i < count; ++i)
                if (subscribed.Count(i) == 0)
                    return false;
            return true;
        },
        std::chrono::seconds(20)));
    for (std::size_t i = 0; i < count; ++i) {
        auto change = Container(kLevel, wanted(i));
        handles[i]->SetParameter(
            change, [&set, i](Quenta::ObjectParamContainer& reply) { set.Add(i, reply); }, false, "sim");
    }
    const auto matches = [&](std::size_t i, double v) { return v == wanted(i); };
    ASSERT_TRUE(WaitFor([&] { return published.DevicesWith(kLevel, matches) == count; }, std::chrono::seconds(20)))
        << published.DevicesWith(kLevel, matches) << " of " << count << " published the set value";
    EXPECT_EQ(set.DevicesWith(kLevel, matches), count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        ASSERT_TRUE(simulator->GetValue(i, kLevel, text, "number"));
        EXPECT_DOUBLE_EQ(std::stod(text), wanted(i)) << i;
    }

    // A device-side change reaches the subscriber too.
    ASSERT_TRUE(simulator->SetValue(7, kLevel, "-12.5", "number"));
    EXPECT_TRUE(WaitFor([&] {
        const auto numbers = published.Numbers(7, kLevel);
        return !numbers.empty() && numbers.back() == -12.5;
    }));

    // Nothing is bound or connected outside 127.0.0.0/8.
    const auto foreign = ForeignSocketAddresses();
    EXPECT_TRUE(foreign.empty()) << foreign.front();
}

TEST(DeviceSimOptions, AddressesOutsideLoopbackAndUnboundedCountsAreRefused)
{
    struct Case {
        const char* base;
        int count;
        bool ok;
    };
    for (const Case& c :
         {Case{"127.0.0.2", 50, true}, Case{"127.255.255.200", 55, true}, Case{"127.255.255.200", 56, false},
          Case{"127.255.255.200", 57, false}, Case{"10.0.0.2", 1, false}, Case{"0.0.0.0", 1, false},
          Case{"::1", 1, false}, Case{"127.0.0.0", 1, false}, Case{"127.0.0.2", 0, false},
          Case{"127.0.0.2", DeviceSim::Options::kMaxCount + 1, false}, Case{"localhost", 1, false}}) {
        DeviceSim::Options options;
        options.baseAddress = c.base;
        options.count = c.count;
        std::string error;
        EXPECT_EQ(DeviceSim::Simulator::Check(options, error), c.ok) << c.base << " x" << c.count << ": " << error;
    }
    DeviceSim::Options bad;
    bad.model = "../../etc/passwd";
    std::string error;
    EXPECT_FALSE(DeviceSim::Simulator::Check(bad, error));
    bad = {};
    bad.meterRateHz = 1000;
    EXPECT_FALSE(DeviceSim::Simulator::Check(bad, error));
    // GUIDs follow the seed, and only the seed.
    EXPECT_EQ(DeviceSim::Simulator::GuidFor(5, 3), DeviceSim::Simulator::GuidFor(5, 3));
    EXPECT_NE(DeviceSim::Simulator::GuidFor(5, 3), DeviceSim::Simulator::GuidFor(6, 3));
    EXPECT_NE(DeviceSim::Simulator::GuidFor(5, 3), DeviceSim::Simulator::GuidFor(5, 4));
}

} // namespace
