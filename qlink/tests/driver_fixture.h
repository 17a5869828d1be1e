#pragma once
// Test support for the driver: a stand-in for the discovery service (registered through the
// driver's factory hook, answering from the real storage tree), a host IDeviceState, a raw line
// client, and a fixture that runs a driver on its own thread listening on loopback.

#include "driver/quentadriver.h"
#include "log_capture.h"
#include "services/idevice_state.h"
#include "storage/jsonmodel.h"
#include "storage/storagemodel.h"
#include "storage_test_support.h"
#include "transport/tcpsocket.h"

#include "testsupport/freeport.h"
#include "testsupport/rawtcpclient.h"
#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DriverTest {

inline const char* kTree = R"({
  "configuration": {
    ".kind": "obj",
    "device": {
      ".kind": "obj",
      "name": {".kind": "param", ".type": "string", ".access": "rw", ".value": "spk-1"},
      "guid": {".kind": "param", ".type": "string", ".access": "ro", ".value": "6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab"}
    },
    "audio": {
      ".kind": "obj",
      "gain": {".kind": "param", ".type": "float", ".access": "rw", ".value": -6.5},
      "mute": {".kind": "param", ".type": "boolean", ".access": "rw", ".value": false}
    },
    "network": {
      ".kind": "obj",
      "rules": {
        ".kind": "obj",
        "connect": {".kind": "obj", "lazy": {".kind": "param", ".type": "boolean", ".value": true}},
        "security": {".kind": "obj",
                     "allowparentpaths": {".kind": "param", ".type": "string", ".value": "true"}}
      }
    }
  }
})";

// What the driver asks of its discovery service, answered from the storage tree the driver was
// given: own name and GUID, a verification code switch, and records of what reached it. Made on
// the caller's thread; the records are read under the lock.
class DiscoveryStandIn : public Quenta::DriverDiscovery {
public:
    explicit DiscoveryStandIn(std::shared_ptr<Quenta::IStorage> storage)
        : storage_(std::make_shared<StorageModel>(std::move(storage)))
    {}

    Quenta::IDiscoveryService* Interface() override { return nullptr; }
    void Initialize(Quenta::ICombineMessageSignalMaps*) override { initialized = true; }
    Quenta::ISignalObserver<Quenta::MessageSignalData>* DeviceListHandler() override { return nullptr; }
    std::shared_ptr<Quenta::IStorage> GetStorage() override { return storage_; }
    std::string OwnName() override { return Read("/configuration/device/name"); }
    std::string OwnGuid() override { return guidOverride.empty() ? Read("/configuration/device/guid") : guidOverride; }
    bool HasVerificationCode() override { return verificationCode.load(); }
    bool GetAnswerUdpDisco() override { return true; }
    bool IsEnabled() override { return true; }
    bool Claims(const std::string&) override { return false; }
    void HandleMessage(Quenta::MessageSignalData&) override {}
    void HandleDisco(Quenta::Packet& packet) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        discoLines.push_back((packet.overTcp ? "tcp " : "udp ") + packet.line.GetCommand() + " " +
                             packet.line.GetParams());
    }
    std::shared_ptr<Quenta::IDevice> GetDevice(const std::string&) override { return nullptr; }
    bool FindDevice(const std::string& name, std::shared_ptr<Quenta::TcpSocket>& connected) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = devices.find(name);
        if (it == devices.end())
            return false;
        connected = it->second;
        return true;
    }
    void AddRoundTripSample(Quenta::TcpSocket*, int64_t, int64_t) override { ++roundTrips; }
    bool IsValidConnection(Quenta::Socket*) override { return true; }
    void OnSecured(std::shared_ptr<Quenta::TcpSocket>) override {}
    void OnRequestSent(std::shared_ptr<Quenta::TcpSocket>, int64_t) override {}
    void OnReplyReceived(std::shared_ptr<Quenta::TcpSocket>) override {}
    std::uintptr_t GetMaxQueueDepth() override { return 0; }
    void SetNetworkValue(const std::string& network, const std::string& key, const std::string& value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        networkValues[network + "/" + key] = value;
    }
    bool GetInterfaceDhcpSetting(const std::string&, std::string&) override { return false; }
    void OnStorageValueChanged(const std::string&, const std::string&) override {}
    void SendSendDisco() override { ++sendDiscos; }
    void StartMaintenance() override { ++maintenanceStarts; }
    void Stop() override { stopped = true; }
    void DisconnectAll() override {}
    void DisconnectAllExcept(Quenta::TcpSocket*) override {}

    std::vector<std::string> DiscoLines()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return discoLines;
    }

    std::atomic<bool> verificationCode{false};
    std::atomic<bool> initialized{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> sendDiscos{0};
    std::atomic<int> maintenanceStarts{0};
    std::atomic<int> roundTrips{0};
    std::string guidOverride;
    std::mutex mutex;
    std::vector<std::string> discoLines;
    std::map<std::string, std::shared_ptr<Quenta::TcpSocket>> devices;
    std::map<std::string, std::string> networkValues;

private:
    std::string Read(const char* path)
    {
        std::string value;
        storage_->GetValueForPath(path, "variant", value);
        return value;
    }
    std::shared_ptr<StorageModel> storage_;
};

// Registers the stand-in as the discovery service for the life of this object; the last one
// made is kept for the test to read.
class StandInRegistration {
public:
    StandInRegistration()
    {
        Quenta::DriverServiceFactories::SetDiscovery(
            [this](Quenta::QuentaDriver&, std::shared_ptr<Quenta::IStorage> storage) {
                auto made = std::make_shared<DiscoveryStandIn>(std::move(storage));
                made->guidOverride = guid;
                last = made;
                return made;
            });
    }
    ~StandInRegistration() { Quenta::DriverServiceFactories::SetDiscovery({}); }
    StandInRegistration(const StandInRegistration&) = delete;
    StandInRegistration& operator=(const StandInRegistration&) = delete;

    std::string guid; // given to the next stand-in when not empty
    std::shared_ptr<DiscoveryStandIn> last;
};

// The host's answers, recording the set-IP requests that reach it.
class HostState : public Quenta::IDeviceState {
public:
    std::string GetDeviceState() override { return "devicestate"; }
    std::string GetPresetPath() override { return ""; }
    bool SetNetworkSettings(std::string& ip, std::string&, std::string&, std::string& mac, bool&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        setIp.push_back(mac + " " + ip);
        return false;
    }
    bool FirmwareUpdate(std::string& error, std::string) override
    {
        error = "Firmware update not supported";
        return false;
    }
    std::size_t SetIpCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return setIp.size();
    }

private:
    std::mutex mutex;
    std::vector<std::string> setIp;
};

// One line sent and the whole first line that comes back.
struct RouteCase {
    const char* line;
    const char* reply;
};

// A port nobody listens on right now, on the given address.
inline uint16_t FreePort(const char* address = "127.0.0.1")
{
    return TestSupport::FreeLoopbackPort(address);
}

// A raw protocol peer: sends lines and takes the replies one line at a time.
class LineClient {
public:
    bool Connect(uint16_t port, const char* address = "127.0.0.1") { return client.Connect(port, address); }
    bool Send(const std::string& line) { return client.Send(line); }
    // The next complete line (without its newline); empty when none came in time.
    std::string NextLine(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        TestSupport::WaitFor(
            [&] {
                client.Poll();
                return client.Received().find('\n', consumed) != std::string::npos;
            },
            timeout);
        const std::size_t end = client.Received().find('\n', consumed);
        if (end == std::string::npos)
            return std::string();
        std::string line = client.Received().substr(consumed, end - consumed);
        consumed = end + 1;
        return line;
    }
    // Everything received and not yet taken as a line.
    std::string Rest()
    {
        client.Poll();
        return client.Received().substr(consumed);
    }
    TestSupport::RawTcpClient client;

private:
    std::size_t consumed = 0;
};

// A driver with the real services over a JsonModel tree, listening on 127.0.0.1 and run by a
// thread of its own. Its discovery service is the stand-in (tests that read what reached it or
// steer it), or the library's own when `RealDiscovery` is given.
class RunningDriver : public ::testing::Test {
protected:
    enum Discovery { StandIn, RealDiscovery };
    explicit RunningDriver(Discovery kind = StandIn) : kind_(kind) {}

    void SetUp() override
    {
        if (kind_ == RealDiscovery)
            Quenta::DriverServiceFactories::SetDiscovery({});
        driver = std::make_shared<Quenta::QuentaDriver>(io);
        store = std::make_shared<Quenta::JsonModel>(std::string(kTree));
        driver->InitDiscovery(store);
        discovery = registration.last;
        if (kind_ == StandIn)
            ASSERT_TRUE(discovery);
        else
            ASSERT_NE(driver->GetDiscoveryService(), nullptr);
        driver->InitDeviceState(&host);
        driver->InitCommandInterface();
        port = FreePort();
        ASSERT_EQ(driver->AddListener("127.0.0.1", port), 0);
        runner = std::thread([this] { driver->Run(); });
        ASSERT_TRUE(TestSupport::WaitFor([&] { return !driver->GetCertificate().empty(); }));
    }

    void TearDown() override
    {
        if (driver)
            driver->Shutdown();
        if (runner.joinable())
            runner.join();
    }

    qlinktest::TempWorkDir workDir;
    LogCapture log{Quenta::LogLevel::Debug};
    StandInRegistration registration;
    boost::asio::io_context io;
    std::shared_ptr<Quenta::QuentaDriver> driver;
    std::shared_ptr<Quenta::JsonModel> store;
    std::shared_ptr<DiscoveryStandIn> discovery;
    HostState host;
    uint16_t port = 0;
    std::thread runner;

private:
    Discovery kind_;
};

} // namespace DriverTest
