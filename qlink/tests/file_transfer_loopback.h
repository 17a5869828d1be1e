#pragma once
// Test support for the file transfer service: the part of the driver it relies on (file words
// straight to the service, the other words through the combined map, the socket's block
// notifications, lost connections, a device list and the transfer timer's I/O context), over
// real TLS connections on loopback, with a serving node and a requesting node.

#include "messages/message_factory.h"
#include "services/file_transfer_service.h"
#include "services/idevice_state.h"
#include "transport/connection_result.h"
#include "transport_fixture.h"
#include "util/json_text.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/post.hpp>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace FileTransferTest {

using SocketPtr = std::shared_ptr<Quenta::TcpSocket>;
namespace asio = TransportTest::asio;
using tcp = TransportTest::tcp;

// The driver's routing and lookups for one node. Socket events and routing run on the I/O
// thread; the device table and the recorded lines are guarded by the sink's mutex.
class TransferDispatcher : public TransportTest::RecordingSink,
                           public Quenta::IServiceDriver,
                           public Quenta::ICombineMessageSignalMaps,
                           public Quenta::IFileTransferHost {
public:
    void CombineMessageSignalMap(const Quenta::MessageMapEntry& entry) override
    {
        Quenta::CombineEntry(combined, entry);
    }

    void BuildAndSendMessage(Quenta::Socket* socket, Quenta::Message& message, bool request) override
    {
        auto* connection = dynamic_cast<Quenta::TcpSocket*>(socket);
        const std::string line = message.Build(request);
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(line.size() > 200 ? line.substr(0, 200) : line);
        }
        if (connection)
            connection->shared_from_this()->SendData(line, request);
    }
    void BuildAndSendMessageDelayed(Quenta::Socket* socket, Quenta::Message& message, bool request) override
    {
        BuildAndSendMessage(socket, message, request);
    }
    void BuildAndSendToSender(Quenta::Socket* socket, Quenta::Message& message, bool request) override
    {
        BuildAndSendMessage(socket, message, request);
    }
    Quenta::ObserverSignal<Quenta::ConnectionResult>& ConnectionResultSignal() override { return connectionResults; }
    bool IsOwnEndpoint(const boost::asio::ip::address&, unsigned short) override { return false; }
    bool IsLocalMacAddress(const std::string&) override { return false; }
    void OnStorageValueChanged(const std::string&, const std::string&) override {}
    void RunOnIoThread(std::function<void()> work) override
    {
        if (!io || io->get_executor().running_in_this_thread())
            work();
        else
            asio::post(*io, std::move(work));
    }

    // IFileTransferHost
    asio::io_context* TransferIoContext() override { return io; }
    bool HasDeviceList() override { return hasDeviceList.load(); }
    bool FindTransferDevice(const std::string& key, SocketPtr& connection, Quenta::MessageForwardInfo& route) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = devices.find(key);
        if (it == devices.end())
            return false;
        SocketPtr candidate = it->second.lock();
        if (candidate && candidate->SocketIsConnected() && !candidate->Transferring())
            connection = candidate;
        route = Quenta::MessageForwardInfo();
        return true;
    }
    bool RefreshDeviceRoute(const std::string& key, Quenta::MessageForwardInfo& route) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        route = Quenta::MessageForwardInfo();
        return devices.count(key) > 0;
    }
    void ConnectionsToSameAddress(const SocketPtr& connection, std::vector<SocketPtr>& out) override
    {
        out.push_back(connection);
    }
    uint64_t GetLockStepTimeout() override { return lockStepTimeout.load(); }

    // Socket events, as the driver forwards them.
    void OnClosed(SocketPtr connection) override
    {
        RecordingSink::OnClosed(connection);
        // The discovery service's part: the transfers of a lost connection end.
        if (service)
            service->AbortConnectionTransfers(connection.get());
    }
    void OnTcpMessage(SocketPtr connection, Quenta::MessageForwardInfo& header, Quenta::SocketTime requestTime,
                      Quenta::SocketTime replyTime) override
    {
        RecordingSink::OnTcpMessage(connection, header, requestTime, replyTime);
        Route(connection, header);
    }
    void OnBlockSent(SocketPtr connection, Quenta::MessageForwardInfo& header) override
    {
        if (service)
            service->PrepareNextBlock(connection, header);
    }
    void OnBlockReplySent(SocketPtr connection) override
    {
        if (service)
            service->StoreReceivedBlock(connection);
    }

    void AddDevice(const std::string& key, const SocketPtr& connection)
    {
        std::lock_guard<std::mutex> lock(mutex);
        devices[key] = connection;
    }
    std::vector<std::string> Sent() { return Read(sent); }
    size_t Refused() { return Read(refused); }

    Quenta::MessageMap combined;
    Quenta::ObserverSignal<Quenta::ConnectionResult> connectionResults;
    Quenta::FileTransferService* service = nullptr;
    asio::io_context* io = nullptr;
    std::atomic<bool> hasDeviceList{true};
    std::atomic<uint64_t> lockStepTimeout{0};
    std::map<std::string, std::weak_ptr<Quenta::TcpSocket>> devices;
    std::vector<std::string> sent;
    size_t refused = 0;

private:
    void Route(const SocketPtr& connection, Quenta::MessageForwardInfo& header)
    {
        const std::string word = header.GetCommand();
        const bool request = !header.IsReply();
        if (word == "starttls")
            return;
        auto message = Quenta::MessageFactory::Instance().Create(word);
        std::string line = (request ? "" : "@") + word;
        if (!header.GetParamsText().empty())
            line += " " + header.GetParamsText();
        std::string error;
        if (!message || !message->FromNetworkFormat(request, line, error)) {
            // A request its class refuses is answered with the reason, as the driver does.
            if (message && request) {
                Json::Value body(Json::objectValue);
                body["error"] = error.empty() ? "Invalid message body" : error;
                connection->SendData("@" + word + " " + Quenta::CompactJson(body) + "\n", false);
            }
            std::lock_guard<std::mutex> lock(mutex);
            ++refused;
            return;
        }
        message->SetMessageForwardInfo(header);
        message->SetIsReply(!request);
        Quenta::MessageSignalData record(static_cast<Quenta::Socket*>(connection.get()), connection, true,
                                         std::string(), std::move(message));
        if (service && service->IsFileTransferCommand(word))
            service->OnSignal(record);
        else
            Quenta::EmitToService(combined, record);
    }
};

// The program's answers about the node: firmware updates are recorded and refused or accepted.
class RecordingDeviceState : public Quenta::IDeviceState {
public:
    std::string GetDeviceState() override { return "devicestate"; }
    std::string GetPresetPath() override { return ""; }
    bool SetNetworkSettings(std::string&, std::string&, std::string&, std::string&, bool&) override { return false; }
    bool FirmwareUpdate(std::string& error, std::string arguments) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        firmwareArguments.push_back(arguments);
        if (!accept)
            error = "Firmware update not supported";
        return accept;
    }
    std::mutex mutex;
    std::vector<std::string> firmwareArguments;
    bool accept = false;
};

// The outcome of one completion callback.
// The completion of one transfer. Its state is shared with the callback, so a completion that
// comes after the test let go of the outcome (a job still queued at tear-down) lands nowhere harmful.
struct Outcome {
    struct State {
        std::promise<std::pair<bool, std::string>> promise;
        std::atomic<int> calls{0};
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::shared_future<std::pair<bool, std::string>> future = state->promise.get_future().share();
    std::atomic<int>& calls = state->calls;

    Quenta::TransferCompletion Callback()
    {
        return [state = state](bool ok, const std::string& text) {
            if (state->calls.fetch_add(1) == 0)
                state->promise.set_value({ok, text});
        };
    }
    // The result, or (false, "no completion") when none came within the time.
    std::pair<bool, std::string> Wait(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        if (future.wait_for(limit) != std::future_status::ready)
            return {false, "no completion"};
        return future.get();
    }
};

// A serving node ("device", with its storage root) and a requesting node ("controller") on one
// I/O thread, joined by TLS connections made on demand.
class FileTransferLoopbackTest : public TransportTest::SocketFixture {
protected:
    void SetUp() override
    {
        SocketFixture::SetUp();
        if (const char* level = std::getenv("QLINK_TEST_LOG"))
            Quenta::QuentaLog::Instance().SetLevel(std::strtoull(level, nullptr, 10));
        device.io = &io;
        controller.io = &io;
        deviceService = std::make_unique<Quenta::FileTransferService>(&device, &deviceState, &device);
        controllerService = std::make_unique<Quenta::FileTransferService>(&controller, &deviceState, &controller);
        device.service = deviceService.get();
        controller.service = controllerService.get();
        deviceService->GiveMessageMap(&device);
        controllerService->GiveMessageMap(&controller);
        controllerService->SetTimerPeriod(50);
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(local);
        EXPECT_EQ(deviceService->SetStorageRootPath(root.string()), "");
    }

    void TearDown() override
    {
        SocketFixture::TearDown();
        device.service = nullptr;
        controller.service = nullptr;
        deviceService.reset();
        controllerService.reset();
    }

    // Runs the work on the I/O thread and waits for it.
    template <class Work>
    auto OnIo(Work work) -> decltype(work())
    {
        using Result = decltype(work());
        auto done = std::make_shared<std::promise<Result>>();
        auto result = done->get_future();
        asio::post(io, [done, work] {
            if constexpr (std::is_void_v<Result>) {
                work();
                done->set_value();
            } else {
                done->set_value(work());
            }
        });
        result.wait();
        return result.get();
    }

    // A new TLS connection from the controller to the device; the controller knows the device
    // under `key`.
    std::pair<SocketPtr, SocketPtr> Connect(const std::string& key = "device-1")
    {
        TransportTest::SocketFixture::AnswerStartTls(device);
        TransportTest::SocketFixture::FollowStartTlsReply(controller);
        const int securedBefore = controller.Read(controller.secured);
        const int deviceBefore = device.Read(device.secured);
        auto deviceSide = AcceptOnDevice();
        auto controllerSide = MakeSocket(true, controller);
        controllerSide->Connect(endpoint.address(), endpoint.port(), "", nullptr);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return controllerSide->SocketIsConnected(); }));
        controllerSide->SendData("starttls\n", true);
        EXPECT_TRUE(TestSupport::WaitFor([&] { return controller.Read(controller.secured) == securedBefore + 1; }));
        EXPECT_TRUE(TestSupport::WaitFor([&] { return device.Read(device.secured) == deviceBefore + 1; }));
        // The authenticate exchange is the discovery service's; requests wait for it.
        controllerSide->IsAuthenticated(true);
        deviceSide->IsAuthenticated(true);
        controller.AddDevice(key, controllerSide);
        return {controllerSide, deviceSide};
    }

    // A device socket that takes up the next connection to `endpoint`.
    SocketPtr AcceptOnDevice()
    {
        auto deviceSide = MakeSocket(false, device);
        auto acceptor = std::make_shared<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        endpoint = acceptor->local_endpoint();
        acceptor->async_accept(deviceSide->GetBasicSocket(),
                               [acceptor, deviceSide](const boost::system::error_code& e) {
                                   if (!e)
                                       deviceSide->OnAccept();
                               });
        return deviceSide;
    }

    // A peer written here, connected to the device over TLS, which speaks raw lines.
    SocketPtr ConnectPeer(TransportTest::RawPeer& peer)
    {
        TransportTest::SocketFixture::AnswerStartTls(device);
        const int before = device.Read(device.secured);
        auto deviceSide = AcceptOnDevice();
        EXPECT_TRUE(peer.Connect(endpoint));
        EXPECT_TRUE(peer.Write("starttls\n"));
        std::string line;
        EXPECT_TRUE(peer.ReadLine(line));
        EXPECT_EQ(line, "@starttls");
        EXPECT_TRUE(peer.HandshakeAsClient());
        EXPECT_TRUE(TestSupport::WaitFor([&] { return device.Read(device.secured) == before + 1; }));
        deviceSide->IsAuthenticated(true);
        return deviceSide;
    }

    // A controller connection to a peer written here that plays the device over TLS.
    SocketPtr ControllerToPeer(TransportTest::RawPeer& peer, const std::string& key = "device-1")
    {
        TransportTest::SocketFixture::FollowStartTlsReply(controller);
        const auto peerEndpoint = peer.Listen();
        const int before = controller.Read(controller.secured);
        auto controllerSide = MakeSocket(true, controller);
        controllerSide->Connect(peerEndpoint.address(), peerEndpoint.port(), "", nullptr);
        EXPECT_TRUE(peer.Accept());
        EXPECT_TRUE(TestSupport::WaitFor([&] { return controllerSide->SocketIsConnected(); }));
        controllerSide->SendData("starttls\n", true);
        std::string line;
        EXPECT_TRUE(peer.ReadLine(line));
        EXPECT_EQ(line, "starttls");
        EXPECT_TRUE(peer.Write("@starttls\n"));
        EXPECT_TRUE(peer.HandshakeAsServer());
        EXPECT_TRUE(TestSupport::WaitFor([&] { return controller.Read(controller.secured) == before + 1; }));
        controllerSide->IsAuthenticated(true);
        controller.AddDevice(key, controllerSide);
        return controllerSide;
    }

    // Files in the test's folders.
    static std::string Bytes(size_t count, unsigned seed = 7)
    {
        std::string out(count, '\0');
        uint32_t state = seed;
        for (auto& c : out) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        return out;
    }
    // Names in the folder other than the given ones (scratch files left behind).
    static std::vector<std::string> Leftovers(const std::filesystem::path& folder,
                                              const std::vector<std::string>& expected)
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                out.push_back(name);
        }
        return out;
    }

    TransferDispatcher device;
    TransferDispatcher controller;
    RecordingDeviceState deviceState;
    TestSupport::TempFolder temp{"qlink-transfer"};
    std::filesystem::path root = temp / "root";
    std::filesystem::path local = temp / "local";
    std::unique_ptr<Quenta::FileTransferService> deviceService;
    std::unique_ptr<Quenta::FileTransferService> controllerService;
    tcp::endpoint endpoint;
};

} // namespace FileTransferTest
