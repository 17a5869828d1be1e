#pragma once
// Two real drivers on loopback: one serves a JsonModel tree as the device, the other acts as
// the controller. Each runs its own I/O context on a thread of its own, with the library's own
// discovery service. Used by the device handle's end-to-end tests and the benchmarks.

#include "qlink/device/device_impl.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/quentadriver.h"
#include "qlink/services/idevice_state.h"
#include "qlink/storage/jsonmodel.h"

#include "testsupport/freeport.h"
#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace DeviceTest {

// A tree with a name, a GUID and a few audio values; `connect` switches lazy connect.
inline std::string Tree(const std::string& name, const std::string& guid, double gain = -6.5)
{
    return R"({"configuration": {".kind": "obj",
      "device": {".kind": "obj",
        "name": {".kind": "param", ".type": "string", ".access": "rw", ".value": ")" +
           name + R"("},
        "guid": {".kind": "param", ".type": "string", ".access": "ro", ".value": ")" +
           guid + R"("},
        "classname": {".kind": "param", ".type": "string", ".access": "ro", ".value": "loudspeaker"},
        "model": {".kind": "param", ".type": "string", ".access": "ro", ".value": "LS-1"}},
      "audio": {".kind": "obj",
        "gain": {".kind": "param", ".type": "float", ".access": "rw", ".value": )" +
           std::to_string(gain) + R"(},
        "mute": {".kind": "param", ".type": "boolean", ".access": "rw", ".value": false}}}})";
}

inline uint16_t FreePort(const char* address)
{
    return TestSupport::FreeLoopbackPort(address);
}

class Node {
public:
    // A certificate and key may be handed in to spare the key generation (benchmarks make many).
    // `limitedBroadcast` false keeps the node from sending to 255.255.255.255, which would leave
    // 127.0.0.0/8; it is set before the driver runs, whose start sends its first disco at once.
    Node(const std::string& tree, const char* address, uint64_t connectMode = 0, const std::string& certificate = {},
         const std::string& key = {}, bool limitedBroadcast = true)
    {
        driver = std::make_shared<Quenta::QuentaDriver>(io);
        driver->SetLimitedBroadcast(limitedBroadcast);
        if (!certificate.empty()) {
            driver->SetCertificate(certificate);
            driver->SetPrivateKey(key);
        }
        driver->SetConnectMode(connectMode);
        store = std::make_shared<Quenta::JsonModel>(tree);
        driver->InitDiscovery(store);
        driver->InitDeviceState(&host);
        driver->InitCommandInterface();
        // The port counts once the node listens on it: another process may take a free port
        // before the listener opens, and the wish then stands unopened.
        for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
            port = FreePort(address);
            if (driver->AddListener(address, port) != 0)
                continue;
            std::vector<std::pair<std::string, uint16_t>> endpoints;
            driver->GetListeningEndpoints(endpoints);
            listening = std::find(endpoints.begin(), endpoints.end(), std::make_pair(std::string(address), port)) !=
                        endpoints.end();
            if (!listening)
                driver->RemoveListener(address, port);
        }
        driver->SetTrafficTrace(std::getenv("QLINK_TRACE") != nullptr);
        if (const char* level = std::getenv("QLINK_TRACE")) {
            uint64_t value = std::strtoull(level, nullptr, 10);
            driver->SetLogLevel(value);
        }
        runner = std::thread([this] { driver->Run(); });
        TestSupport::WaitFor([&] { return !driver->GetCertificate().empty(); });
    }
    ~Node()
    {
        driver->Shutdown();
        if (runner.joinable())
            runner.join();
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    std::shared_ptr<Quenta::DiscoveryService> Discovery() const
    {
        const auto link = driver->GetDiscovery();
        return link ? link->Service() : nullptr;
    }
    std::shared_ptr<Quenta::DeviceImpl> Device(const std::string& name) const
    {
        return std::dynamic_pointer_cast<Quenta::DeviceImpl>(driver->GetDevice(name));
    }

    class Host : public Quenta::IDeviceState {
    public:
        std::string GetDeviceState() override { return "devicestate"; }
        std::string GetPresetPath() override { return ""; }
        bool SetNetworkSettings(std::string&, std::string&, std::string&, std::string&, bool&) override
        {
            return false;
        }
        bool FirmwareUpdate(std::string& error, std::string) override
        {
            error = "Firmware update not supported";
            return false;
        }
    };

    boost::asio::io_context io;
    Host host;
    std::shared_ptr<Quenta::QuentaDriver> driver;
    std::shared_ptr<Quenta::JsonModel> store;
    uint16_t port = 0;
    bool listening = false;
    std::thread runner;
};

} // namespace DeviceTest
