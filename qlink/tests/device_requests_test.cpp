// The device handle's remaining requests between two real drivers on loopback: event
// subscriptions, file operations and the firmware-update command, locate and set-IP with their
// reply callbacks, and the discovery service as the program reaches it through the driver.

#include "log_capture.h"
#include "messages/file_messages.h"
#include "qlink_testsupport/device_loopback.h"
#include "services/ievent_subscription_service.h"
#include "services/ifile_transfer_service.h"
#include "storage_test_support.h"
#include "transport/tcpsocket.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using DeviceTest::Node;
using DeviceTest::Tree;
using TestSupport::WaitFor;

constexpr const char* kDeviceGuid = "7a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
constexpr const char* kControllerGuid = "1b2c3d4e-5f6a-4b7c-8d9e-0f1a2b3c4d5e";
// How long an answer may take on a loaded machine (sanitizer builds, the whole suite at once);
// a passing run never waits this long.
constexpr std::chrono::seconds kPatience{30};

// One value handed over from the I/O thread, and how many were.
template <class T>
class Inbox {
public:
    void Put(T value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(std::move(value));
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values.size();
    }
    T Last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return values.empty() ? T{} : values.back();
    }
    bool WaitCount(std::size_t count)
    {
        return WaitFor([&] { return Count() >= count; }, kPatience);
    }

private:
    std::mutex mutex;
    std::vector<T> values;
};

class DeviceRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        Quenta::DriverServiceFactories::SetDiscovery({});
        Quenta::DriverServiceFactories::SetFileTransfer({});
    }

    // Finds the device by a disco request to its own address and port, then connects.
    std::shared_ptr<Quenta::DeviceImpl> DiscoverAndConnect(Node& controller, Node& device)
    {
        const auto service = controller.Discovery();
        if (!service)
            return nullptr;
        service->SetPort(std::to_string(controller.port));
        const auto address = boost::asio::ip::make_address("127.0.0.1");
        const std::string network = controller.driver->FindNetworkNameForAddress(address);
        auto next = std::chrono::steady_clock::now();
        WaitFor(
            [&] {
                if (controller.Device("spk-1"))
                    return true;
                if (std::chrono::steady_clock::now() >= next) {
                    service->SendDiscoRequestTo(address, device.port, network);
                    next += std::chrono::milliseconds(200);
                }
                return false;
            },
            kPatience);
        auto handle = controller.Device("spk-1");
        if (!handle)
            return nullptr;
        handle->Connect(false);
        WaitFor([&] { return handle->IsConnected() && handle->GetNetState() == Quenta::NetStateConnected; }, kPatience);
        return handle->IsConnected() ? handle : nullptr;
    }

    qlinktest::TempWorkDir workDir;
};

TEST_F(DeviceRequests, EventSubscriptionDeliversTheDevicesEventsUntilUnsubscribed)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";
    Quenta::IEventSubscriptionService* events = device.driver->GetEventSubscriptionService();
    ASSERT_NE(events, nullptr);

    Inbox<std::string> subscribed, unsubscribed;
    Inbox<std::pair<std::string, std::string>> received;
    handle->SetSubscribeEventCallback([&](const std::string& path) { subscribed.Put(path); });
    handle->SetUnsubscribeEventCallback([&](const std::string& path) { unsubscribed.Put(path); });
    handle->SetEventStrParamCallback([&](const std::string& path, const std::string& value) {
        received.Put({path, value});
    });

    handle->SubscribeEvent("/events/fault");
    ASSERT_TRUE(subscribed.WaitCount(1));
    EXPECT_EQ(subscribed.Last(), "/events/fault");

    events->PublishEvent("/events/fault", "overheat");
    ASSERT_TRUE(received.WaitCount(1));
    EXPECT_EQ(received.Last().first, "/events/fault");
    EXPECT_EQ(received.Last().second, "overheat");
    // An event under another path is not ours.
    events->PublishEvent("/events/other", "x");

    handle->UnsubscribeEvent("/events/fault");
    ASSERT_TRUE(unsubscribed.WaitCount(1));
    EXPECT_EQ(unsubscribed.Last(), "/events/fault");
    events->PublishEvent("/events/fault", "again");
    EXPECT_FALSE(WaitFor([&] { return received.Count() > 1; }, std::chrono::milliseconds(300)));
    handle->Close();
}

TEST_F(DeviceRequests, TheFirstEventSetterFixesTheFormOfDelivery)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";
    Quenta::IEventSubscriptionService* events = device.driver->GetEventSubscriptionService();
    ASSERT_NE(events, nullptr);

    Inbox<std::map<std::string, std::string>> named;
    Inbox<std::string> texts;
    Inbox<std::string> subscribed;
    handle->SetEventMapParamCallback(
        [&](const std::string&, const std::map<std::string, std::string>& params) { named.Put(params); });
    // Stored, but the map form is the one connected.
    handle->SetEventStrParamCallback([&](const std::string&, const std::string& value) { texts.Put(value); });
    handle->SetSubscribeEventCallback([&](const std::string& path) { subscribed.Put(path); });
    handle->SubscribeEvent("/events/level");
    ASSERT_TRUE(subscribed.WaitCount(1));

    events->PublishEventWithMap("/events/level", {{"channel", "2"}, {"peak", "-3"}});
    ASSERT_TRUE(named.WaitCount(1));
    EXPECT_EQ(named.Last().at("channel"), "2");
    EXPECT_EQ(named.Last().at("peak"), "-3");
    EXPECT_EQ(texts.Count(), 0u);
    handle->Close();
}

// The device serves a folder; the controller drives every file operation through its handle.
class DeviceFiles : public DeviceRequests {
protected:
    void SetUp() override
    {
        DeviceRequests::SetUp();
        std::filesystem::create_directories(root.Path() / "served");
        std::filesystem::create_directories(root.Path() / "local");
    }
    std::string Served() const { return (root.Path() / "served").string(); }
    std::string Local(const std::string& name) const { return (root.Path() / "local" / name).string(); }
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TestSupport::TempFolder root{"qlink-device-files"};
};

TEST_F(DeviceFiles, PutListGetDeleteAndFoldersOverLoopback)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    ASSERT_NE(device.driver->GetFileTransferService(), nullptr);
    ASSERT_EQ(device.driver->GetFileTransferService()->SetStorageRootPath(Served()), "");
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";

    Inbox<std::pair<bool, std::string>> made, removed, deleted, done;
    Inbox<std::pair<bool, int64_t>> space;
    Inbox<std::vector<std::string>> listed;
    handle->SetCreateDirResultCallback([&](bool ok, const std::string& error) { made.Put({ok, error}); });
    handle->SetRemoveDirResultCallback([&](bool ok, const std::string& error) { removed.Put({ok, error}); });
    handle->SetDeletefileResultCallback([&](bool ok, const std::string& error) { deleted.Put({ok, error}); });
    handle->SetFreespaceResultCallback([&](bool ok, int64_t bytes, const std::string&) { space.Put({ok, bytes}); });
    handle->SetListFilesResultCallback(
        [&](bool ok, const std::vector<Quenta::FileEntry>& entries, const std::string& error) {
            std::vector<std::string> names{ok ? "ok" : "failed:" + error};
            for (const auto& entry : entries)
                names.push_back(entry.name + ":" + std::to_string(entry.size));
            listed.Put(names);
        });

    handle->CreateDir("shows");
    ASSERT_TRUE(made.WaitCount(1));
    EXPECT_TRUE(made.Last().first) << made.Last().second;
    EXPECT_TRUE(std::filesystem::is_directory(root.Path() / "served" / "shows"));

    const std::string content(200000, 'q');
    std::ofstream(Local("preset.bin"), std::ios::binary) << content;
    Inbox<double> progress;
    handle->SetFileTransferProgressCallback(
        [&](double& percent, const std::string&, const std::string&) { progress.Put(percent); });
    ASSERT_TRUE(handle->PutFile(Local("preset.bin"), "shows/preset.bin", 64000, [&](bool ok, const std::string& text) {
        done.Put({ok, text});
    }));
    ASSERT_TRUE(done.WaitCount(1));
    EXPECT_TRUE(done.Last().first) << done.Last().second;
    EXPECT_EQ(ReadText(Served() + "/shows/preset.bin"), content);
    EXPECT_GE(progress.Count(), 1u);

    handle->ListFiles("shows");
    ASSERT_TRUE(listed.WaitCount(1));
    const auto names = listed.Last();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "ok");
    EXPECT_NE(names[1].find("preset.bin:200000"), std::string::npos) << names[1];

    handle->SendFreespaceCommand("shows");
    ASSERT_TRUE(space.WaitCount(1));
    EXPECT_TRUE(space.Last().first);
    EXPECT_GT(space.Last().second, 0);

    ASSERT_TRUE(handle->GetFile(Local("back.bin"), "shows/preset.bin", 64000, [&](bool ok, const std::string& text) {
        done.Put({ok, text});
    }));
    ASSERT_TRUE(done.WaitCount(2));
    EXPECT_TRUE(done.Last().first) << done.Last().second;
    EXPECT_EQ(ReadText(Local("back.bin")), content);

    handle->SendDeletefileCommand("shows/preset.bin");
    ASSERT_TRUE(deleted.WaitCount(1));
    EXPECT_TRUE(deleted.Last().first) << deleted.Last().second;
    EXPECT_FALSE(std::filesystem::exists(root.Path() / "served" / "shows" / "preset.bin"));
    // A second delete finds nothing: the error reaches the callback.
    handle->SendDeletefileCommand("shows/preset.bin");
    ASSERT_TRUE(deleted.WaitCount(2));
    EXPECT_FALSE(deleted.Last().first);
    EXPECT_FALSE(deleted.Last().second.empty());

    handle->RemoveDir("shows");
    ASSERT_TRUE(removed.WaitCount(1));
    EXPECT_TRUE(removed.Last().first) << removed.Last().second;
    EXPECT_FALSE(std::filesystem::exists(root.Path() / "served" / "shows"));
    handle->Close();
}

TEST_F(DeviceFiles, ResultCallbacksConnectOnceAndAgainAfterADisconnect)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    ASSERT_EQ(device.driver->GetFileTransferService()->SetStorageRootPath(Served()), "");
    auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";

    Inbox<bool> made;
    handle->SetCreateDirResultCallback([&](bool ok, const std::string&) { made.Put(ok); });
    handle->SetCreateDirResultCallback([&](bool ok, const std::string&) { made.Put(ok); });
    handle->CreateDir("once");
    ASSERT_TRUE(made.WaitCount(1));
    EXPECT_FALSE(WaitFor([&] { return made.Count() > 1; }, std::chrono::milliseconds(200)));

    // A disconnect drops the connection; the setter connects anew.
    handle->Disconnect(false);
    handle->Connect(false);
    ASSERT_TRUE(WaitFor([&] { return handle->IsConnected(); }, kPatience));
    handle->CreateDir("twice");
    EXPECT_FALSE(WaitFor([&] { return made.Count() > 1; }, std::chrono::milliseconds(300)));
    handle->SetCreateDirResultCallback([&](bool ok, const std::string&) { made.Put(ok); });
    handle->CreateDir("thrice");
    ASSERT_TRUE(made.WaitCount(2));
    EXPECT_TRUE(std::filesystem::is_directory(root.Path() / "served" / "thrice"));
    handle->Close();
}

TEST_F(DeviceFiles, ALostConnectionEndsItsTransferAndTheStopEndsWhatIsLeft)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    auto controller = std::make_unique<Node>(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    ASSERT_EQ(device.driver->GetFileTransferService()->SetStorageRootPath(Served()), "");
    const auto handle = DiscoverAndConnect(*controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";
    // Small blocks: the transfer takes many round trips, long enough to be cut.
    std::ofstream(Served() + "/big.bin", std::ios::binary) << std::string(4 << 20, 'z');

    Inbox<int> progressed;
    handle->SetFileTransferProgressCallback(
        [&](double&, const std::string&, const std::string&) { progressed.Put(1); });
    Inbox<std::pair<bool, std::string>> done;
    ASSERT_TRUE(handle->GetFile(Local("big.bin"), "big.bin", 512, [&](bool ok, const std::string& text) {
        done.Put({ok, text});
    }));
    ASSERT_TRUE(progressed.WaitCount(1));
    handle->Disconnect(false);
    ASSERT_TRUE(done.WaitCount(1));
    EXPECT_FALSE(done.Last().first);
    EXPECT_EQ(done.Last().second, "end-point disconnected");
    EXPECT_FALSE(std::filesystem::exists(Local("big.bin")));

    // Transfers running or waiting when the driver stops are told so, and leave no files.
    handle->Connect(false);
    ASSERT_TRUE(WaitFor([&] { return handle->IsConnected(); }, kPatience));
    controller->driver->GetFileTransferService()->SetMaxConcurrentJobs(1);
    const std::size_t before = progressed.Count();
    for (const char* name : {"first.bin", "second.bin"})
        ASSERT_TRUE(handle->GetFile(Local(name), "big.bin", 512, [&](bool ok, const std::string& text) {
            done.Put({ok, text});
        }));
    ASSERT_TRUE(WaitFor([&] { return progressed.Count() > before; }, kPatience));
    controller.reset();
    ASSERT_TRUE(done.WaitCount(3));
    EXPECT_FALSE(done.Last().first);
    EXPECT_EQ(done.Last().second, "transfer stopped");
    EXPECT_FALSE(std::filesystem::exists(Local("first.bin")));
    EXPECT_FALSE(std::filesystem::exists(Local("second.bin")));
    // No scratch file is left beside them either.
    EXPECT_TRUE(std::filesystem::is_empty(root.Path() / "local"));
}

TEST_F(DeviceFiles, FirmwareUpdateReplyCarriesTheDevicesRefusal)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";

    Inbox<std::string> results;
    handle->SetFwUpdateResultCallback([&](const std::string& error) { results.Put(error); });
    handle->SendFirmwareUpdate("--image fw.bin");
    ASSERT_TRUE(results.WaitCount(1));
    EXPECT_EQ(results.Last(), "Firmware update not supported");
    handle->Close();
}

TEST_F(DeviceFiles, RefusedPathsSendNothing)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    ASSERT_EQ(device.driver->GetFileTransferService()->SetStorageRootPath(Served()), "");
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";
    LogCapture log;

    std::ofstream(Local("a.txt")) << "a";
    // Parent references are refused unless the storage allows them.
    EXPECT_FALSE(handle->PutFile(Local("a.txt"), "../escape.txt", 64000, {}));
    EXPECT_TRUE(LogCapture::Has("QN6656W"));
    EXPECT_FALSE(handle->PutFile(Local("a.txt"), "shows\\..\\escape.txt", 64000, {}));

    Inbox<bool> space;
    handle->SetFreespaceResultCallback([&](bool ok, int64_t, const std::string&) { space.Put(ok); });
    handle->SendFreespaceCommand(nullptr);
    EXPECT_TRUE(LogCapture::Has("QN6694E"));
    handle->SendFreespaceCommand("");
    const std::string tooLong(260, 'p');
    handle->SendFreespaceCommand(tooLong.c_str());
    EXPECT_TRUE(LogCapture::Has("QN6695E"));
    handle->SendDeletefileCommand(nullptr);
    EXPECT_TRUE(LogCapture::Has("QN6696E"));
    handle->ListFiles("");
    EXPECT_TRUE(LogCapture::Has("QN6698E"));
    EXPECT_FALSE(WaitFor([&] { return space.Count() > 0; }, std::chrono::milliseconds(200)));
    // A path of 259 characters still goes out (and is answered).
    const std::string longest(259, 'p');
    handle->SendFreespaceCommand(longest.c_str());
    EXPECT_TRUE(space.WaitCount(1));
    handle->Close();
}

TEST_F(DeviceRequests, LocateReplyReachesTheCallbackOnce)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";

    Inbox<Quenta::LocateInfo> asked;
    device.Discovery()->SetLocateCallback([&](Quenta::LocateInfo& info) {
        asked.Put(info);
        return true;
    });
    Inbox<Quenta::LocateInfo> answers;
    handle->SetLocateCallback([&](const Quenta::LocateInfo& info) { answers.Put(info); });
    handle->Locate(static_cast<int64_t>(10));
    ASSERT_TRUE(answers.WaitCount(1));
    ASSERT_EQ(asked.Count(), 1u);
    EXPECT_EQ(asked.Last().timeout, "10");
    EXPECT_EQ(asked.Last().guid, kDeviceGuid);
    const Quenta::LocateInfo reply = answers.Last();
    EXPECT_TRUE(reply.isReply);
    EXPECT_EQ(reply.guid, kDeviceGuid);
    EXPECT_EQ(reply.name, "spk-1");
    EXPECT_EQ(reply.timeout, "10");
    EXPECT_EQ(reply.address.to_string(), "127.0.0.1");
    EXPECT_EQ(reply.port, device.port);

    // One-shot: the next reply finds no callback.
    handle->Locate(std::string("5"));
    ASSERT_TRUE(asked.WaitCount(2));
    EXPECT_FALSE(WaitFor([&] { return answers.Count() > 1; }, std::chrono::milliseconds(300)));
    handle->Close();
}

TEST_F(DeviceRequests, SetIpReplyTellsTheDevicesRefusal)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";

    Inbox<Quenta::NetworkSettings> replies;
    handle->SetSetIpCallback([&](const Quenta::NetworkSettings& settings) { replies.Put(settings); });
    Quenta::NetworkSettings settings;
    settings.ip = "10.1.2.3";
    settings.subnetmask = "255.255.255.0";
    settings.gateway = "10.1.2.1";
    settings.mac = "02:00:00:00:00:01";
    handle->SetIp(settings);
    ASSERT_TRUE(replies.WaitCount(1));
    // The device's program does not take the settings: the reply says so.
    EXPECT_FALSE(replies.Last().success);
    EXPECT_TRUE(replies.Last().error.empty());
    handle->Close();
}

TEST_F(DeviceRequests, DiscoveryServiceInterfaceAndNetworkValuesThroughTheDriver)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    Quenta::IDiscoveryService* discovery = controller.driver->GetDiscoveryService();
    ASSERT_NE(discovery, nullptr);
    EXPECT_EQ(discovery, controller.Discovery().get());
    EXPECT_FALSE(discovery->IsController());
    EXPECT_TRUE(discovery->SetMode("controller"));
    EXPECT_TRUE(discovery->IsController());
    EXPECT_EQ(discovery->SetDiscoInterval(90000), 23000);

    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";
    ASSERT_NE(discovery->GetDeviceList(), nullptr);
    EXPECT_EQ(discovery->GetDeviceList()->GetDeviceByGuid(kDeviceGuid), handle);
    EXPECT_EQ(discovery->FindDevice("spk-1"), handle);

    const std::string network =
        controller.driver->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
    Json::Value values;
    controller.driver->GetNetworkValue(network, values);
    EXPECT_EQ(values["ip"].asString(), "127.0.0.1");
    EXPECT_EQ(values["port"].asString(), std::to_string(controller.port));
    Json::Value none;
    controller.driver->GetNetworkValue("no-such-network", none);
    EXPECT_TRUE(none.isNull());
    handle->Close();
}

TEST_F(DeviceRequests, WithoutAConnectionLocateGoesByUdpToTheLastAddressAndItsReplyIsNotTheHandles)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";
    handle->Close();
    ASSERT_FALSE(handle->IsConnected());
    ASSERT_EQ(handle->GetDeviceValues().ip, "127.0.0.1");

    Inbox<Quenta::LocateInfo> asked;
    device.Discovery()->SetLocateCallback([&](Quenta::LocateInfo& info) {
        asked.Put(info);
        return true;
    });
    Inbox<Quenta::LocateInfo> answers;
    handle->SetLocateCallback([&](const Quenta::LocateInfo& info) { answers.Put(info); });
    handle->Locate(static_cast<int64_t>(25));
    ASSERT_TRUE(asked.WaitCount(1));
    EXPECT_EQ(asked.Last().timeout, "25");
    EXPECT_EQ(asked.Last().guid, kDeviceGuid);
    // The answer comes by UDP, not on one of the device's own connections.
    EXPECT_FALSE(WaitFor([&] { return answers.Count() > 0; }, std::chrono::milliseconds(300)));
}

TEST_F(DeviceRequests, IdentifyAndRebootReachTheDevicesProgram)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";

    Inbox<Quenta::DeviceIdentity> identified;
    device.Discovery()->SetIdentifyCallback([&](Quenta::DeviceIdentity& identity) {
        identified.Put(identity);
        return true;
    });
    Inbox<std::string> reboots;
    device.Discovery()->SetRebootRequestCallback([&](Quenta::RebootRecord& record) {
        reboots.Put(record.mac);
        return true;
    });

    Quenta::DeviceIdentity identity;
    identity.guid = kDeviceGuid;
    identity.name = "spk-1";
    identity.address = boost::asio::ip::make_address("127.0.0.1");
    identity.port = device.port;
    handle->Identify(identity);
    ASSERT_TRUE(identified.WaitCount(1));
    EXPECT_EQ(identified.Last().guid, kDeviceGuid);
    EXPECT_EQ(identified.Last().port, device.port);

    // A MAC that is none of the device's is refused before its program is asked.
    handle->Reboot("02:00:00:00:00:99");
    EXPECT_FALSE(WaitFor([&] { return reboots.Count() > 0; }, std::chrono::milliseconds(300)));
    handle->Reboot("");
    ASSERT_TRUE(reboots.WaitCount(1));
    EXPECT_EQ(reboots.Last(), "");
    handle->Close();
}

TEST_F(DeviceRequests, ANewVerificationCodeIsTakenOnlyOnceTheDeviceConfirmsIt)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not connected";
    std::mutex codeLock;
    std::string deviceCode;
    device.Discovery()->SetVerificationCodeCallback([&](int mode, std::string& code) {
        std::lock_guard<std::mutex> lock(codeLock);
        if (mode == 0)
            code = deviceCode;
        else
            deviceCode = code;
        return true;
    });

    // The confirmation is taken while the program follows the replies.
    Inbox<std::string> confirmed;
    controller.Discovery()->SetVerificationCodeReplyCallback(
        [&](Quenta::VerificationCodeParams& params) { confirmed.Put(params.error); });

    // Plain TCP: nothing goes out, though the request counts as sent.
    Quenta::VerificationCodeChange change;
    change.replacement = "s3cret";
    handle->SetVerificationCode(change);
    EXPECT_TRUE(change.sent);
    EXPECT_TRUE(handle->GetPendingAccessCode().empty());

    handle->StartTls();
    ASSERT_TRUE(WaitFor([&] { return handle->IsEncrypted(); }, kPatience));
    Quenta::VerificationCodeChange secured;
    secured.replacement = "s3cret";
    handle->SetVerificationCode(secured);
    EXPECT_EQ(handle->GetPendingAccessCode(), "s3cret");
    ASSERT_TRUE(WaitFor([&] { return handle->GetAccessCode() == "s3cret"; }, kPatience));
    std::lock_guard<std::mutex> lock(codeLock);
    EXPECT_EQ(deviceCode, "s3cret");
    EXPECT_EQ(confirmed.Last(), "");
    handle->Close();
}

TEST(DeviceRouter, OnlyARoutingDeviceBecomesTheRouteAndAnythingElseClearsIt)
{
    auto Make = [](const std::string& name, const std::string& mode) {
        Quenta::DeviceInfo info(boost::asio::ip::make_address("127.0.0.2"), 4200);
        info.values.name = name;
        info.values.mode = mode;
        return std::make_shared<Quenta::DeviceImpl>(nullptr, info);
    };
    const auto device = Make("spk-1", "device");
    const auto router = Make("rtr-1", "router");
    device->SetRouter(router);
    EXPECT_TRUE(device->HasRouter());
    EXPECT_EQ(device->GetRouterName(), "rtr-1");
    device->SetRouter(Make("spk-2", "device"));
    EXPECT_FALSE(device->HasRouter());
    device->SetRouter(router);
    device->SetRouter(nullptr);
    EXPECT_FALSE(device->HasRouter());
    router->SetRouter(router);
    EXPECT_FALSE(router->HasRouter());
}

TEST(DeviceLocatePort, ParsesSignedDecimalUpTo65535)
{
    struct Case {
        const char* text;
        bool ok;
        uint16_t port;
    } cases[] = {{"4197", true, 4197}, {"+80", true, 80},   {"-1", true, 65535}, {"65535", true, 65535},
                 {"0", true, 0},       {"65536", false, 0}, {"", false, 0},      {"12a", false, 0},
                 {"+", false, 0},      {" 80", false, 0}};
    for (const auto& c : cases) {
        uint16_t port = 0;
        EXPECT_EQ(Quenta::DeviceImpl::ParseLocatePort(c.text, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

} // namespace
