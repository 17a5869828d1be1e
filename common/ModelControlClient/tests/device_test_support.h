/*
 * Puts a bridge on mock drivers and a single mock discovery service, so that a test plays the part
 * of the network. FakeLibrary fills a DriverLibrary with functions that hand out those mocks, then
 * builds the bridge from it. A test registers devices with AddDevice, announces their state with
 * Report and waits with Drain for handlers queued on the I/O context. Report works only once a
 * state callback has been installed through the discovery mock. That callback and the device map
 * share one mutex, while the atomic flag tells the loop in Run whether a stopped context means
 * shut-down.
 */
#pragma once
// gmock fake of the protocol library's device handle, and a bridge on fakes of the whole library
// whose discovery service hands the tests its device-state callback and fake devices by GUID.

#include "bridge_test_support.h"

#include "qlink/device/idevice.h"
#include "qlink/messages/object_param_container.h"

#include <boost/asio/executor_work_guard.hpp>

#include <gmock/gmock.h>

#include <boost/asio/post.hpp>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace BridgeTest {

// A method that the test does not stub does nothing and returns gmock's default: false, zero, a
// null pointer or an empty string. A fresh device therefore reads as not connected, without a
// router and not authenticated, and its socket getters return null.
class MockDevice : public Quenta::IDevice {
public:
    MOCK_METHOD(Quenta::DeviceValues, GetDeviceValues, (), (override));
    MOCK_METHOD(void, SetDeviceState, (const std::string&), (override));
    MOCK_METHOD(Quenta::TcpSocket*, GetSocket, (), (override));
    MOCK_METHOD(bool, IsConnected, (), (override));
    MOCK_METHOD(bool, IsDirectlyConnected, (), (override));
    MOCK_METHOD(bool, IsRouterConnected, (), (override));
    MOCK_METHOD(bool, HasHandle, (Quenta::TcpSocket*), (override));
    MOCK_METHOD(std::shared_ptr<Quenta::TcpSocket>, GetConnectedSocket, (), (override));
    MOCK_METHOD(bool, HasSocketSet, (), (override));
    MOCK_METHOD(std::string, GetRouterName, (), (override));
    MOCK_METHOD(std::string, GetRouterGuid, (), (override));
    MOCK_METHOD(bool, HasRouter, (), (override));
    MOCK_METHOD(bool, IsEncrypted, (), (override));
    MOCK_METHOD(bool, IsAuthenticated, (), (override));
    MOCK_METHOD(void, SetAuthenticated, (bool), (override));
    MOCK_METHOD(void, RefreshForwardInfo, (), (override));
    // The routing header's constructor is the library's own: the bridge never asks for it.
    Quenta::MessageForwardInfo GetMessageForwardInfo() override { std::abort(); }
    MOCK_METHOD(std::shared_ptr<Quenta::TcpSocket>, GetSendSocket, (bool), (override));
    MOCK_METHOD(Quenta::DeviceNetState, GetNetState, (), (override));
    MOCK_METHOD(void, Connect, (bool), (override));
    MOCK_METHOD(void, Disconnect, (bool), (override));
    MOCK_METHOD(bool, GetWantsConnections, (), (override));
    MOCK_METHOD(bool, IsLazy, (), (override));
    MOCK_METHOD(void, SetLazy, (bool), (override));
    MOCK_METHOD(bool, GetDescriptorHoldA, (), (override));
    MOCK_METHOD(void, SetDescriptorHoldA, (bool), (override));
    MOCK_METHOD(bool, GetDescriptorHoldB, (), (override));
    MOCK_METHOD(void, SetDescriptorHoldB, (bool), (override));
    MOCK_METHOD(bool, GetIsRunningScript, (), (override));
    MOCK_METHOD(bool, SetIsRunningScript, (bool), (override));
    // Three overloads take one argument each, so a bare wildcard in ON_CALL or EXPECT_CALL is
    // ambiguous. Pick one with a typed matcher, such as An<int64_t>().
    MOCK_METHOD(void, Locate, (const Quenta::LocateInfo&), (override));
    MOCK_METHOD(void, Locate, (const std::string&), (override));
    MOCK_METHOD(void, Locate, (int64_t), (override));
    MOCK_METHOD(void, Identify, (const Quenta::DeviceIdentity&), (override));
    MOCK_METHOD(void, SendLogRow, (const Quenta::LOGROW&), (override));
    // The callback setters forget what they are given. A test that wants to raise the event itself
    // has to catch the callback with an action such as SaveArg.
    MOCK_METHOD(void, SetLogCallback, (Quenta::DeviceLogCallback), (override));
    MOCK_METHOD(void, SubLog, (int64_t, uint32_t), (override));
    MOCK_METHOD(void, SetSubLogCallback, (Quenta::DeviceErrorCallback), (override));
    MOCK_METHOD(void, UnsubLog, (), (override));
    MOCK_METHOD(void, SetUnsubLogCallback, (Quenta::DeviceErrorCallback), (override));
    MOCK_METHOD(void, SubscribeEvent, (const std::string&), (override));
    MOCK_METHOD(void, UnsubscribeEvent, (const std::string&), (override));
    MOCK_METHOD(void, SetSubscribeEventCallback, (Quenta::DevicePathCallback), (override));
    MOCK_METHOD(void, SetUnsubscribeEventCallback, (Quenta::DevicePathCallback), (override));
    MOCK_METHOD(void, SetEventVecParamCallback, (Quenta::EventVecParamCallback), (override));
    MOCK_METHOD(void, SetEventMapParamCallback, (Quenta::EventMapParamCallback), (override));
    MOCK_METHOD(void, SetEventStrParamCallback, (Quenta::EventStrParamCallback), (override));
    MOCK_METHOD(void, SetEventCallback, (Quenta::DevicePathCallback), (override));
    // By default PutFile and GetFile return false and never call the completion callback, so a
    // test of a transfer that gets going must stub the result and call the callback itself.
    MOCK_METHOD(bool, PutFile, (const std::string&, const std::string&, uint64_t, Quenta::FileCompletionCallback),
                (override));
    MOCK_METHOD(bool, GetFile, (const std::string&, const std::string&, uint64_t, Quenta::FileCompletionCallback),
                (override));
    MOCK_METHOD(void, CancelPutFile, (), (override));
    MOCK_METHOD(void, SetFileTransferProgressCallback, (Quenta::FileProgressCallback), (override));
    // For const char* parameters a plain literal in an expectation compares pointers, not text;
    // use StrEq to match the contents.
    MOCK_METHOD(void, SendFirmwareUpdate, (const char*), (override));
    MOCK_METHOD(void, SetFwUpdateResultCallback, (Quenta::FwUpdateResultCallback), (override));
    MOCK_METHOD(void, SetFwUpdateCallback, (Quenta::FwUpdateCallback), (override));
    // The container comes by non-const reference, so an action sees the caller's own object and
    // should read it during the call, as it may be gone afterwards. The two overloads differ in
    // argument count, which is enough to tell them apart in an expectation.
    MOCK_METHOD(void, SetParameter, (Quenta::ObjectParamContainer&), (override));
    MOCK_METHOD(void, SetParameter, (Quenta::ObjectParamContainer&, Quenta::ParamReplyCallback, bool, std::string),
                (override));
    MOCK_METHOD(void, SetSetParameterCallback, (Quenta::ParamReplyCallback), (override));
    MOCK_METHOD(void, GetParameter, (Quenta::ObjectParamContainer&), (override));
    MOCK_METHOD(void, GetParameter, (Quenta::ObjectParamContainer&, Quenta::ParamReplyCallback, bool, std::string),
                (override));
    MOCK_METHOD(void, SetGetParameterCallback, (Quenta::ParamReplyCallback), (override));
    MOCK_METHOD(void, Subscribe, (Quenta::ObjectParamContainer&), (override));
    MOCK_METHOD(void, Unsubscribe, (Quenta::ObjectParamContainer&), (override));
    MOCK_METHOD(void, SetSubscribeCallback, (Quenta::ParamContainerCallback), (override));
    MOCK_METHOD(void, SetUnsubscribeCallback, (Quenta::ParamContainerCallback), (override));
    MOCK_METHOD(void, SetPublishCallback, (Quenta::ParamContainerCallback), (override));
    MOCK_METHOD(void, SetLocateCallback, (Quenta::LocateCallback), (override));
    MOCK_METHOD(void, SubscribePoll, (const char*, const std::vector<std::string>&, const char*), (override));
    MOCK_METHOD(void, UnsubscribePoll, (const char*), (override));
    MOCK_METHOD(void, Poll, (const char*), (override));
    MOCK_METHOD(void, SetSubscribePollCallback, (Quenta::SubscribePollCallback, std::string), (override));
    MOCK_METHOD(void, SetUnsubscribePollCallback, (Quenta::UnsubscribePollCallback), (override));
    MOCK_METHOD(void, SetPollCallback, (Quenta::PollCallback), (override));
    // The Exec overloads have the same number of arguments and differ only in the type of the
    // third, so an expectation needs a typed matcher there.
    MOCK_METHOD(void, Exec,
                (const char*, const char*, const std::string&, const std::string&, Quenta::ExecResultCallback),
                (override));
    // The map type stands in parentheses of its own because the macro would otherwise split it at
    // its comma into two parameters.
    MOCK_METHOD(void, Exec,
                (const char*, const char*, (const std::map<std::string, std::string>&), const std::string&,
                 Quenta::ExecResultCallback),
                (override));
    MOCK_METHOD(void, Exec,
                (const char*, const char*, const std::vector<std::string>&, const std::string&,
                 Quenta::ExecResultCallback),
                (override));
    MOCK_METHOD(void, SetDefaultExecCallback, (Quenta::ExecResultCallback), (override));
    MOCK_METHOD(void, Close, (), (override));
    MOCK_METHOD(void, CloseDevice, (), (override));
    MOCK_METHOD(void, SendFreespaceCommand, (const char*), (override));
    MOCK_METHOD(void, SetFreespaceResultCallback, (Quenta::FreeSpaceResultCallback), (override));
    MOCK_METHOD(void, SendDeletefileCommand, (const char*), (override));
    MOCK_METHOD(void, SetDeletefileResultCallback, (Quenta::FileResultCallback), (override));
    MOCK_METHOD(void, ListFiles, (const std::string&), (override));
    MOCK_METHOD(void, SetListFilesResultCallback, (Quenta::ListFilesResultCallback), (override));
    MOCK_METHOD(void, CreateDir, (const std::string&), (override));
    MOCK_METHOD(void, SetCreateDirResultCallback, (Quenta::FileResultCallback), (override));
    MOCK_METHOD(void, RemoveDir, (const std::string&), (override));
    MOCK_METHOD(void, SetRemoveDirResultCallback, (Quenta::FileResultCallback), (override));
    MOCK_METHOD(void, Execute, (const char*, Quenta::RawReplyCallback), (override));
    MOCK_METHOD(void, RequestDiscoReply, (), (override));
    MOCK_METHOD(void, Reboot, (const std::string&), (override));
    MOCK_METHOD(void, SetIp, (Quenta::NetworkSettings), (override));
    MOCK_METHOD(void, SetSetIpCallback, (Quenta::SetIpResultCallback), (override));
    MOCK_METHOD(std::string, GetAccessCode, (), (override));
    MOCK_METHOD(void, SetAccessCode, (const std::string&), (override));
    MOCK_METHOD(void, SetVerificationCode, (Quenta::VerificationCodeChange&), (override));
    MOCK_METHOD(void, SendKeepAliveOrAuthenticate, (Quenta::AuthenticationPass&, std::shared_ptr<Quenta::TcpSocket>),
                (override));
    MOCK_METHOD(void, StartTls, (), (override));
    MOCK_METHOD(void, ListFolder, (const char*), (override));
    MOCK_METHOD(void, ListFolderRecursive, (const char*), (override));
    MOCK_METHOD(void, ChangeFolder, (const char*), (override));
    MOCK_METHOD(void, AddRoundTripSample, (int64_t, int64_t), (override));
    MOCK_METHOD(double, GetMinRoundTripTime, (), (override));
    MOCK_METHOD(double, GetMaxRoundTripTime, (), (override));
    MOCK_METHOD(double, GetAvgRoundTripTime, (), (override));
    // Unless stubbed, this never calls the function it is given, which agrees with the default
    // GetEndpointCount of 0. Stub both together to keep them consistent.
    MOCK_METHOD(void, ForEachEndpoint, (std::function<void(const Quenta::Endpoint&)>), (override));
    MOCK_METHOD(uint64_t, GetEndpointCount, (), (override));
};

// A disco reply at port 4000 with a fixed MAC address.
inline Quenta::DeviceValues DiscoReply(const std::string& guid, const std::string& name, const std::string& className,
                                       const std::string& ip = "127.0.0.2")
{
    // Devices made with the defaults share address, port and MAC, and differ only in GUID, name
    // and class name. A test that tells devices apart by address must pass its own ip.
    Quenta::DeviceValues values;
    values.guid = guid;
    values.name = name;
    values.classname = className;
    values.ip = ip;
    values.mac = "00:11:22:33:44:55";
    values.port = 4000;
    return values;
}

// A fake device with a disco reply of its own; connected as the test says.
inline std::shared_ptr<::testing::NiceMock<MockDevice>> MakeDevice(const std::string& guid, const std::string& name,
                                                                   const std::string& className,
                                                                   const std::string& ip = "127.0.0.2")
{
    // NiceMock keeps calls without an expectation quiet, so a test's output is not filled with
    // warnings for methods it does not care about.
    auto device = std::make_shared<::testing::NiceMock<MockDevice>>();
    // The reply is built once, here, and each call returns a copy of it. To change what the device
    // reports later, set a new ON_CALL, which takes precedence over this one.
    ON_CALL(*device, GetDeviceValues()).WillByDefault(::testing::Return(DiscoReply(guid, name, className, ip)));
    return device;
}

// A bridge over fake drivers: Run runs the test's I/O context until the shut-down; the
// discovery service keeps the state callback and finds the registered fake devices.
class FakeLibrary {
public:
    FakeLibrary()
    {
        using ::testing::_;
        using ::testing::Return;
        ON_CALL(discovery, AddDeviceStateCallback(_))
            .WillByDefault([this](Veyra::IDiscoveryControl::StateCallback callback) {
                // Only the callback installed last is kept. The lock is needed because the
                // installing thread need not be the one that calls Report.
                std::lock_guard<std::mutex> lock(mutex);
                stateCallback = std::move(callback);
            });
        ON_CALL(discovery, GetDevice(_)).WillByDefault([this](const std::string& guid) {
            std::lock_guard<std::mutex> lock(mutex);
            const auto found = devices.find(guid);
            // An unregistered GUID gives an empty handle, not a failure, so a test can play a
            // device that discovery does not know.
            return found == devices.end() ? Veyra::IDiscoveryControl::DeviceHandle() : found->second;
        });
        // Each call adds a driver and returns a plain pointer to it, while the vector keeps
        // ownership. The context passed in is ignored: Run works on the member io, the same one
        // the bridge is built with.
        library.create = [this](boost::asio::io_context&) -> Quenta::IQuentaDriver* {
            drivers.push_back(std::make_unique<::testing::NiceMock<MockDriver>>());
            auto* driver = drivers.back().get();
            // Cleared for each new driver, or Run would leave its loop after the first return of
            // io.run() when a bridge is started again after a shut-down.
            destroyed.store(false);
            ON_CALL(*driver, Run()).WillByDefault([this] {
                // The guard keeps io.run() from returning merely because no handler is queued.
                auto guard = boost::asio::make_work_guard(io);
                // A shut-down leaves the context stopped, so on a second start the first io.run()
                // returns at once. With the flag false again, the loop restarts the context and
                // the next io.run() serves it, including handlers posted in between.
                for (;;) {
                    io.run();
                    if (destroyed.load())
                        break;
                    io.restart();
                }
            });
            ON_CALL(*driver, AddAllInterfaces(_, _)).WillByDefault(Return(0));
            return driver;
        };
        library.destroy = [this] {
            // The flag must be set before the stop. In the other order Run could wake, still read
            // false, restart the context and go on running with nothing left to stop it.
            destroyed.store(true);
            io.stop();
        };
        // Nothing to free: destroyed drivers stay in the vector, so a test can still check them
        // after the shut-down.
        library.release = [] {};
        library.discovery = [this](Quenta::IQuentaDriver&) -> Veyra::IDiscoveryControl* { return &discovery; };
        // Built last, so that the function table and the discovery defaults are complete whenever
        // the bridge first uses them.
        bridge = std::make_unique<Veyra::quentaDriverInterface>(
            library, std::make_shared<Veyra::FirmwareGatewayStandIn>(), io, std::make_shared<Veyra::GWMemoryModel>());
    }
    // Stops the driver while all members still exist. The device map, the callback and the mutex
    // are declared after the bridge and so are destroyed before it, yet the discovery mock uses
    // them.
    ~FakeLibrary() { bridge->StopDriver(); }

    void AddDevice(const std::shared_ptr<Quenta::IDevice>& device)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The key is the GUID the device itself reports, so GetDeviceValues must be stubbed before
        // this call, as MakeDevice does. A second device with the same GUID replaces the first.
        devices[device->GetDeviceValues().guid] = device;
    }
    // What the driver reports about a device, as its device-state callback.
    void Report(const std::shared_ptr<Quenta::IDevice>& device, Quenta::DeviceNetState state)
    {
        Veyra::IDiscoveryControl::StateCallback callback;
        {
            // Copies the callback under the lock and calls it without. A handler that asks
            // discovery for the device takes this same non-recursive mutex and would deadlock if
            // it were still held.
            std::lock_guard<std::mutex> lock(mutex);
            callback = stateCallback;
        }
        // Fails the test and returns from Report only; the test body goes on unless it checks for
        // the failure.
        ASSERT_TRUE(callback) << "no device-state callback installed";
        callback(device, state);
    }
    // Runs on the driver thread and waits for it: what was posted before has run.
    void Drain()
    {
        // Call this from a thread other than the one inside Run, since the handler cannot start
        // there until this function returns.
        std::promise<void> done;
        boost::asio::post(io, [&] { done.set_value(); });
        done.get_future().wait_for(std::chrono::seconds(5));
    }

    // Declared first and so destroyed last, after the bridge and the drivers whose Run uses it.
    boost::asio::io_context io;
    ::testing::NiceMock<MockDiscovery> discovery;
    std::vector<std::unique_ptr<::testing::NiceMock<MockDriver>>> drivers;
    // Atomic because the thread that destroys the driver writes it while the one in Run reads it.
    std::atomic<bool> destroyed{false};
    Veyra::DriverLibrary library;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;

private:
    // Guards stateCallback and devices, not the list of drivers.
    std::mutex mutex;
    Veyra::IDiscoveryControl::StateCallback stateCallback;
    std::map<std::string, std::shared_ptr<Quenta::IDevice>> devices;
};

} // namespace BridgeTest
