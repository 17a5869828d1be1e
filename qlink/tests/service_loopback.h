#pragma once
// Test support for the services: the part of the driver they rely on (routing received lines to
// the service that owns their word, sending what they build, publishing connection events), over
// real sockets on loopback, and a fixture with a device side and a controller side.

#include "messages/message_factory.h"
#include "services/service_base.h"
#include "transport/connection_result.h"
#include "transport/udpsocket.h"
#include "transport_fixture.h"
#include "util/json_text.h"

#include "testsupport/waitfor.h"

#include <boost/asio/post.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ServiceTest {

using SocketPtr = std::shared_ptr<Quenta::TcpSocket>;

// Routes every received line to the services whose maps it combined, as the driver does: the
// word's message class reads the line, the record goes out on the word's signal. Sends lines
// for the services, publishes connection events and runs work on the I/O thread it is given.
// Socket events arrive on that thread; the recorded lists are read under the sink's lock.
class LoopbackDispatcher : public TransportTest::RecordingSink,
                           public Quenta::IServiceDriver,
                           public Quenta::ICombineMessageSignalMaps {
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
            sent.push_back(line);
        }
        if (!connection)
            return; // no datagrams here
        // Never wait for the I/O thread: the services send while holding their locks.
        auto shared = connection->shared_from_this();
        if (shared->GetIoContext().get_executor().running_in_this_thread())
            shared->SendData(line, request);
        else
            boost::asio::post(shared->GetIoContext(), [shared, line, request] { shared->SendData(line, request); });
    }

    void BuildAndSendMessageDelayed(Quenta::Socket* socket, Quenta::Message& message, bool request) override
    {
        auto* connection = dynamic_cast<Quenta::TcpSocket*>(socket);
        const std::string line = message.Build(request);
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(line);
            ++delayed;
        }
        if (!connection)
            return;
        auto shared = connection->shared_from_this();
        boost::asio::post(shared->GetIoContext(), [shared, line, request] { shared->SendData(line, request); });
    }

    // A datagram's sender is answered by UDP to the address and port the datagram came from.
    void BuildAndSendToSender(Quenta::Socket* socket, Quenta::Message& message, bool request) override
    {
        if (!socket)
            return;
        if (dynamic_cast<Quenta::TcpSocket*>(socket)) {
            BuildAndSendMessage(socket, message, request);
            return;
        }
        const std::string line = message.Build(request);
        {
            std::lock_guard<std::mutex> lock(mutex);
            toSender.emplace_back(socket, line);
        }
        if (auto* datagrams = dynamic_cast<Quenta::UdpSocket*>(socket))
            datagrams->SendDataTo(line, datagrams->GetRemoteIP(), datagrams->GetRemotePort());
    }

    Quenta::ObserverSignal<Quenta::ConnectionResult>& ConnectionResultSignal() override { return connectionResults; }

    bool IsOwnEndpoint(const boost::asio::ip::address& address, unsigned short port) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ownEndpoints.count({address.to_string(), port}) > 0;
    }
    bool IsLocalMacAddress(const std::string& mac) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return localMacs.count(mac) > 0;
    }
    void OnStorageValueChanged(const std::string& path, const std::string& value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        storageChanges.emplace_back(path, value);
    }
    void RunOnIoThread(std::function<void()> work) override
    {
        if (!io || io->get_executor().running_in_this_thread())
            work();
        else
            boost::asio::post(*io, std::move(work));
    }

    void OnConnected(SocketPtr connection, bool client) override
    {
        Publish(connection, true, client);
        RecordingSink::OnConnected(connection, client);
    }
    void OnClosed(SocketPtr connection) override
    {
        Publish(connection, false, false);
        RecordingSink::OnClosed(connection);
    }
    void OnTcpMessage(SocketPtr connection, Quenta::MessageForwardInfo& header, Quenta::SocketTime requestTime,
                      Quenta::SocketTime replyTime) override
    {
        // Recorded first, so that a handler that has run finds its line recorded.
        RecordingSink::OnTcpMessage(connection, header, requestTime, replyTime);
        Route(connection.get(), connection, header);
        std::lock_guard<std::mutex> lock(mutex);
        ++delivered;
    }
    void OnUdpMessage(std::shared_ptr<Quenta::UdpSocket> socket, Quenta::MessageForwardInfo& header) override
    {
        Route(socket.get(), nullptr, header);
        std::lock_guard<std::mutex> lock(mutex);
        ++delivered;
    }

    std::vector<std::string> Sent() { return Read(sent); }
    std::vector<std::pair<Quenta::Socket*, std::string>> ToSender() { return Read(toSender); }
    std::vector<std::pair<std::string, std::string>> StorageChanges() { return Read(storageChanges); }
    int Unrouted() { return Read(unrouted); }
    // Lines whose delivery to the services has ended.
    size_t Delivered() { return Read(delivered); }

    Quenta::MessageMap combined;
    Quenta::ObserverSignal<Quenta::ConnectionResult> connectionResults;
    std::vector<std::string> sent;
    std::vector<std::pair<Quenta::Socket*, std::string>> toSender;
    std::vector<std::pair<std::string, std::string>> storageChanges;
    std::set<std::pair<std::string, unsigned short>> ownEndpoints;
    std::set<std::string> localMacs;
    int unrouted = 0;
    size_t delayed = 0;
    size_t delivered = 0;
    // The I/O thread's context; null runs posted work at once.
    TransportTest::asio::io_context* io = nullptr;

private:
    // The source is the receiving socket; the connection is set for TCP only.
    void Route(Quenta::Socket* source, const SocketPtr& connection, Quenta::MessageForwardInfo& header)
    {
        const std::string word = header.GetCommand();
        const bool request = !header.IsReply();
        auto message = Quenta::MessageFactory::Instance().Create(word);
        std::string line = (request ? "" : "@") + word;
        if (!header.GetParams().empty())
            line += " " + header.GetParams();
        std::string error;
        if (!message || !message->FromNetworkFormat(request, line, error)) {
            // A request the word's class refuses is answered with the reason, as the driver does.
            if (message && request && connection) {
                Json::Value body(Json::objectValue);
                body["error"] = error.empty() ? "Invalid message body" : error;
                connection->SendData("@" + word + " " + Quenta::CompactJson(body) + "\n", false);
            }
            std::lock_guard<std::mutex> lock(mutex);
            ++unrouted;
            return;
        }
        message->SetMessageForwardInfo(header);
        message->SetIsReply(!request);
        Quenta::MessageSignalData record(source, connection, connection != nullptr, line, std::move(message));
        if (!Quenta::EmitToService(combined, record)) {
            std::lock_guard<std::mutex> lock(mutex);
            ++unrouted;
        }
    }

    void Publish(const SocketPtr& connection, bool connected, bool client)
    {
        Quenta::ConnectionResult result;
        result.connection = connection.get();
        result.handle = connection;
        result.connected = connected;
        result.client = client;
        connectionResults.Emit(result);
    }
};

// A device side (answers with its services) and a controller side (sends through its own), on
// one loopback connection run by one I/O thread, as the driver runs it.
class ServiceLoopbackTest : public TransportTest::SocketFixture {
protected:
    ServiceLoopbackTest()
    {
        device.io = &io;
        controller.io = &io;
    }

    // Runs the work on the I/O thread and waits for it (what belongs to that thread, read by a test).
    template <class Work>
    auto OnIo(Work work) -> decltype(work())
    {
        using Result = decltype(work());
        auto done = std::make_shared<std::promise<Result>>();
        auto result = done->get_future();
        TransportTest::asio::post(io, [done, work] {
            if constexpr (std::is_void_v<Result>) {
                work();
                done->set_value();
            } else {
                done->set_value(work());
            }
        });
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the I/O thread did not run the work";
            if constexpr (!std::is_void_v<Result>)
                return Result{};
            else
                return;
        }
        return result.get();
    }

    // Connects a new controller socket to a new device socket; both report to their dispatchers.
    std::pair<SocketPtr, SocketPtr> Connect()
    {
        const int controllerBefore = controller.Read(controller.connected);
        const int deviceBefore = device.Read(device.connected);
        auto deviceSide = MakeSocket(false, device);
        auto controllerSide = MakeSocket(true, controller);
        auto acceptor = std::make_shared<TransportTest::tcp::acceptor>(
            io, TransportTest::tcp::endpoint(TransportTest::asio::ip::make_address("127.0.0.1"), 0));
        const auto endpoint = acceptor->local_endpoint();
        acceptor->async_accept(deviceSide->GetBasicSocket(),
                               [acceptor, deviceSide](const boost::system::error_code& error) {
                                   if (!error)
                                       deviceSide->OnAccept();
                               });
        controllerSide->Connect(endpoint.address(), endpoint.port(), "", nullptr);
        EXPECT_TRUE(
            TestSupport::WaitFor([&] { return controller.Read(controller.connected) == controllerBefore + 1; }));
        EXPECT_TRUE(TestSupport::WaitFor([&] { return device.Read(device.connected) == deviceBefore + 1; }));
        return {controllerSide, deviceSide};
    }

    // A controller socket connected to a peer written by the test, which answers by hand.
    SocketPtr ConnectToPeer(TransportTest::RawPeer& peer)
    {
        const auto endpoint = peer.Listen();
        const int before = controller.Read(controller.connected);
        auto controllerSide = MakeSocket(true, controller);
        controllerSide->Connect(endpoint.address(), endpoint.port(), "", nullptr);
        EXPECT_TRUE(peer.Accept());
        EXPECT_TRUE(TestSupport::WaitFor([&] { return controller.Read(controller.connected) == before + 1; }));
        return controllerSide;
    }

    // Writes the line as the peer, then a device-state request (the node must answer those): the
    // line's answer, or "none" when the first answer read is the device state's.
    std::string AnswerTo(TransportTest::RawPeer& peer, const std::string& line)
    {
        EXPECT_TRUE(peer.Write(line + "\ngetdevicestate\n"));
        std::string answer;
        EXPECT_TRUE(peer.ReadLine(answer)) << line;
        if (answer.rfind("@getdevicestate", 0) == 0)
            return "none";
        std::string next;
        EXPECT_TRUE(peer.ReadLine(next));
        return answer;
    }

    // Dispatchers before the services that keep pointers to them.
    LoopbackDispatcher device;
    LoopbackDispatcher controller;
};

} // namespace ServiceTest
