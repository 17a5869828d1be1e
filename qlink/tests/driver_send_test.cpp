// The sending half, between two drivers over loopback: a controller driver opens a connection to
// a device driver, sends folder requests and raw commands, and hears the replies and the
// connection events.

#include "driver_fixture.h"

#include "messages/message_factory.h"

#include <chrono>
#include <future>

using namespace DriverTest;
using TestSupport::WaitFor;

namespace {

// Runs two drivers in one process and checks what the sending one sees. The base fixture starts
// the device driver; SetUp then builds a controller on its own io_context and thread and joins the
// two through one socket, connection. A request leaves through a controller call, is handled by
// driver, and its reply comes back to a callback on the controller, so a test sets its callback
// before it sends. Connection results gather in events under mutex, because the test thread reads
// them while the controller runs on another.
class DriverSendTest : public RunningDriver {
protected:
    DriverSendTest() : RunningDriver(RealDiscovery) {}
    void SetUp() override
    {
        RunningDriver::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // controller would be built against a device side that never started.
        if (HasFatalFailure())
            return;
        controller = std::make_shared<Quenta::QuentaDriver>(controllerIo);
        controller->InitDiscovery(std::make_shared<Quenta::JsonModel>(std::string(kTree)));
        controller->InitDeviceState(&controllerHost);
        // Hooked up before the thread starts and the socket connects, so the first result cannot
        // slip by. A connected result with client set is stored as "up client", one with neither
        // as "down".
        controller->ConnectionResultSignal().Connect([this](Quenta::ConnectionResult& result) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(std::string(result.connected ? "up" : "down") + (result.client ? " client" : ""));
        });
        controllerRunner = std::thread([this] { controller->Run(); });

        connection = std::make_shared<Quenta::TcpSocket>(controllerIo, controller->GetTlsContext(), true, port, false);
        controller->Attach(connection);
        connection->Connect(boost::asio::ip::make_address("127.0.0.1"), port, "", nullptr);
        // The controller's I/O thread makes its key pair first, which takes seconds on a loaded machine.
        ASSERT_TRUE(WaitFor([&] { return connection->SocketIsConnected(); }, std::chrono::seconds(30)));
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed early, so the controller may be null and
        // its thread never started; joining such a thread would throw.
        if (controller)
            controller->Shutdown();
        // The thread's handlers use members of this fixture, so it must have ended before they are
        // destroyed.
        if (controllerRunner.joinable())
            controllerRunner.join();
        RunningDriver::TearDown();
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    // Declared first and therefore destroyed last, after the socket and the driver that were
    // constructed on it.
    boost::asio::io_context controllerIo;
    std::shared_ptr<Quenta::QuentaDriver> controller;
    HostState controllerHost;
    std::thread controllerRunner;
    std::shared_ptr<Quenta::TcpSocket> connection;
    std::mutex mutex;
    std::vector<std::string> events;
};

TEST_F(DriverSendTest, FolderRequestsComeBackToTheReplyCallbacks)
{
    // A promise takes one value: a second reply to the same callback would throw
    // std::future_error.
    std::promise<std::string> listed, changed, recursive;
    controller->SetListReplyCallback(
        [&](Quenta::MessageSignalData& data) { listed.set_value(data.Command()->GetRawMessage()); });
    controller->SetChangeFolderReplyCallback(
        [&](Quenta::MessageSignalData& data) { changed.set_value(data.Command()->GetRawMessage()); });
    controller->SetRecursiveListReplyCallback(
        [&](Quenta::MessageSignalData& data) { recursive.set_value(data.Command()->GetRawMessage()); });

    controller->RequestCd(connection.get(), "/configuration/audio");
    auto cd = changed.get_future();
    ASSERT_EQ(cd.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(cd.get(), R"(@cd {"path":"/configuration/audio"})");
    // The folder changed on the device's side; the controller only asked for it.
    EXPECT_EQ(driver->GetCurrentFolder(), "/configuration/audio");

    // The "." is resolved against the folder the cd left behind, so this request has to follow the
    // cd reply. It yields the gain and mute entries of /configuration/audio.
    controller->RequestLs(connection.get(), ".");
    auto ls = listed.get_future();
    ASSERT_EQ(ls.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(ls.get(), R"(@ls [{"path":"/configuration/audio/gain","value":"-6.5"},)"
                        R"({"path":"/configuration/audio/mute","value":"false"}])");

    controller->RequestRls(connection.get(), "/configuration/network");
    auto rls = recursive.get_future();
    ASSERT_EQ(rls.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The path looked for lies three levels below the requested folder, which a listing of direct
    // entries would not reach.
    EXPECT_NE(rls.get().find("/configuration/network/rules/connect/lazy"), std::string::npos);

    // Nothing is sent without a path or a target.
    controller->RequestLs(connection.get(), nullptr);
    controller->RequestLs(static_cast<Quenta::TcpSocket*>(nullptr), "/");
}

TEST_F(DriverSendTest, ARawCommandGoesOutAsARequestAndItsReplyReachesTheHandler)
{
    std::promise<std::string> replied;
    // The handler is keyed by word, so the reply check keeps a request of the same word from
    // fulfilling the promise.
    auto handlerConnection = controller->ConnectRawReplyHandler("getdevicestate", [&](Quenta::MessageSignalData& data) {
        if (data.Command()->GetIsReply())
            replied.set_value(data.Command()->GetRawMessage());
    });
    ASSERT_TRUE(handlerConnection.connected());
    controller->DispatchRawCommand(connection.get(), "getdevicestate", Quenta::MessageForwardInfo(), nullptr);
    auto reply = replied.get_future();
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reply.get(), R"(@getdevicestate {"devicestate":"devicestate"})");
    // The handler refers to the local promise and must be gone before that goes out of scope.
    handlerConnection.disconnect();
    // A word no service knows connects nothing.
    EXPECT_FALSE(controller->ConnectRawReplyHandler("frobnicate {}", [](Quenta::MessageSignalData&) {}).connected());
}

TEST_F(DriverSendTest, ConnectionEventsArePublishedOnceEach)
{
    // SetUp waits for the socket, not for the event, so the event may still be on its way here.
    ASSERT_TRUE(WaitFor([&] { return !Events().empty(); }));
    EXPECT_EQ(Events().front(), "up client");
    connection->Close();
    ASSERT_TRUE(WaitFor([&] { return Events().size() == 2; }));
    EXPECT_EQ(Events().back(), "down");
    // Leaves a duplicate event time to arrive; checked at once, the size would merely repeat the
    // wait above.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Events().size(), 2u);
}

TEST_F(DriverSendTest, TracedTrafficIsLoggedOneLinePerLine)
{
    // Tracing is on for the device driver, hence the request shows up as IN and the reply as OUT.
    driver->SetTrafficTrace(true);
    std::promise<void> done;
    controller->SetChangeFolderReplyCallback([&](Quenta::MessageSignalData&) { done.set_value(); });
    controller->RequestCd(connection.get(), "~");
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    bool in = false, out = false;
    // Direction and text must stand in the same log line, so a match split over two lines does not
    // count.
    for (const auto& line : log.Lines()) {
        if (line.find("QDUMP   IN  TCP 127.0.0.1:") != std::string::npos &&
            line.find(R"(cd {"path":"~"})") != std::string::npos)
            in = true;
        if (line.find("QDUMP   OUT TCP 127.0.0.1:") != std::string::npos &&
            line.find(R"(@cd {"path":"/"})") != std::string::npos)
            out = true;
    }
    EXPECT_TRUE(in) << log.All();
    EXPECT_TRUE(out) << log.All();

    // Secrets of a traced line never reach the log.
    LineClient peer;
    ASSERT_TRUE(peer.Connect(port));
    peer.Send("authenticate {\"code\":\"c2VjcmV0LWNvZGU=\"}\n");
    // What the answer says is unimportant: its arrival shows the line was processed before the log
    // is searched.
    EXPECT_FALSE(peer.NextLine().empty());
    EXPECT_TRUE(log.Has("QDUMP   IN  TCP"));
    EXPECT_FALSE(log.Has("c2VjcmV0LWNvZGU="));
}

} // namespace
