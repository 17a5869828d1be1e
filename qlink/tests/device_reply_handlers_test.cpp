// The callbacks of one device handle by word: each reply or request reaches the callback of its
// own word and kind, a disconnected word hears nothing, and an owner no shared pointer holds
// connects nothing. A raw device on loopback writes the lines.

#include "device/device_impl.h"
#include "device/device_reply_handlers.h"
#include "log_capture.h"
#include "qlink_testsupport/device_loopback.h"
#include "storage_test_support.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using DeviceTest::Node;
using DeviceTest::Tree;
using TestSupport::WaitFor;

// The driver falls back on the real discovery service.
struct RealDiscovery {
    RealDiscovery() { Quenta::DriverServiceFactories::SetDiscovery({}); }
};

// A controller's driver, a handle of it connected to a device that is only a socket, and a
// second set of handlers (the one under test) owned by that handle.
class ReplyHandlers : public ::testing::Test {
protected:
    ReplyHandlers()
        : controller(Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1"),
          acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)),
          handlers(controller.driver.get())
    {}

    void SetUp() override
    {
        Quenta::DeviceInfo info(boost::asio::ip::make_address("127.0.0.1"), acceptor.local_endpoint().port());
        info.values.name = "raw-1";
        handle = std::make_shared<Quenta::DeviceImpl>(controller.driver.get(), info);
        handle->AddEndpoint(
            Quenta::Endpoint{"", boost::asio::ip::make_address("127.0.0.1"), acceptor.local_endpoint().port()});
        handle->Connect(false);
        acceptor.accept(socket);
        boost::asio::read_until(socket, buffer, '\n');
        Send(R"(@disco {"classname":"loudspeaker","guid":"1f1c2d3e-4a5b-4c6d-8e7f-0123456789ab","name":"raw-1"})");
        ASSERT_TRUE(WaitFor([&] { return handle->GetNetState() == Quenta::NetStateConnected; }));
    }
    void TearDown() override
    {
        handlers.DisconnectAll();
        handle->Finalize();
    }

    void Send(const std::string& line) { boost::asio::write(socket, boost::asio::buffer(line + "\n")); }
    void Heard(const std::string& word, const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        heard[word].push_back(what);
    }
    std::vector<std::string> Of(const std::string& word)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heard[word];
    }
    std::weak_ptr<Quenta::ILineOwner> Owner() const { return handle; }

    RealDiscovery discovery;
    qlinktest::TempWorkDir dir;
    Node controller;
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::ip::tcp::socket socket{io};
    boost::asio::streambuf buffer;
    std::shared_ptr<Quenta::DeviceImpl> handle;
    Quenta::DeviceReplyHandlers handlers;
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> heard;
};

TEST_F(ReplyHandlers, EachLineReachesTheCallbackOfItsWordAndKind)
{
    using Quenta::FileEntry;
    handlers.SetSubLogCallback(Owner(), [&](const std::string& error) { Heard("sublog", error); });
    handlers.SetUnsubLogCallback(Owner(), [&](const std::string& error) { Heard("unsublog", error); });
    handlers.SetDeletefileResultCallback(Owner(),
                                         [&](bool ok, const std::string& e) { Heard("deletefile", ok ? "ok" : e); });
    handlers.SetCreateDirResultCallback(Owner(), [&](bool ok, const std::string& e) { Heard("mkdir", ok ? "ok" : e); });
    handlers.SetRemoveDirResultCallback(Owner(), [&](bool ok, const std::string& e) { Heard("rmdir", ok ? "ok" : e); });
    handlers.SetFreespaceResultCallback(Owner(), [&](bool ok, int64_t bytes, const std::string& e) {
        Heard("freespace", ok ? std::to_string(bytes) : e);
    });
    handlers.SetFwUpdateResultCallback(Owner(), [&](const std::string& error) { Heard("fwupdate-result", error); });
    handlers.SetFwUpdateCallback(Owner(), [&](const std::string& arguments) { Heard("fwupdate-request", arguments); });
    handlers.SetEventStrParamCallback(
        Owner(), [&](const std::string& path, const std::string& value) { Heard("event-str", path + "=" + value); });
    handlers.SetEventCallback(Owner(), [&](const std::string& path) { Heard("event", path); });
    // The string form connected first: a later map setter does not change it.
    handlers.SetEventMapParamCallback(
        Owner(), [&](const std::string& path, const std::map<std::string, std::string>&) { Heard("event-map", path); });
    // The firmware-update pair and the event forms share one connection each.
    EXPECT_EQ(handlers.ConnectedCount(), 8u);

    struct Case {
        const char* line;
        const char* word;
        const char* expected;
    };
    const Case cases[] = {
        {R"(@sublog {"error":"busy"})", "sublog", "busy"},
        {R"(sublog {"error":"not a reply"})", "sublog", nullptr},
        {R"(@unsublog {"error":""})", "unsublog", ""},
        {R"(@deletefile {})", "deletefile", "ok"},
        {R"(@mkdir {"error":"exists"})", "mkdir", "exists"},
        {R"(@rmdir {})", "rmdir", "ok"},
        {R"(@freespace {"size":"1024"})", "freespace", "1024"},
        {R"(@fwupdate {"error":"bad image"})", "fwupdate-result", "bad image"},
        {R"(fwupdate {"arguments":"reboot"})", "fwupdate-request", "reboot"},
        {R"(event {"path":"/amp/clip","value":"1"})", "event-str", "/amp/clip=1"},
        {R"(@event {"path":"/amp/mute"})", "event", "/amp/mute"},
    };
    for (const Case& c : cases)
        Send(c.line);
    ASSERT_TRUE(WaitFor([&] { return Of("event").size() == 1; }));
    std::map<std::string, std::vector<std::string>> expected;
    for (const Case& c : cases) {
        if (c.expected)
            expected[c.word].push_back(c.expected);
    }
    for (const auto& [word, values] : expected)
        EXPECT_EQ(Of(word), values) << word;
    EXPECT_TRUE(Of("event-map").empty());
}

TEST_F(ReplyHandlers, ADisconnectedWordHearsNothingUntilItsSetterConnectsAgain)
{
    int deleted = 0;
    handlers.SetDeletefileResultCallback(Owner(), [&](bool, const std::string&) { ++deleted; });
    handlers.DisconnectAll();
    EXPECT_EQ(handlers.ConnectedCount(), 0u);
    Send(R"(@deletefile {})");
    // Lines of one connection arrive in order: once the later one is heard, the earlier was read.
    handlers.SetCreateDirResultCallback(Owner(), [&](bool, const std::string&) { Heard("mkdir", "x"); });
    Send(R"(@mkdir {})");
    ASSERT_TRUE(WaitFor([&] { return Of("mkdir").size() == 1; }));
    EXPECT_EQ(deleted, 0);

    // The callback stayed: setting it again connects it.
    handlers.SetDeletefileResultCallback(Owner(), [&](bool, const std::string&) { Heard("deletefile", "x"); });
    Send(R"(@deletefile {})");
    ASSERT_TRUE(WaitFor([&] { return Of("deletefile").size() == 1; }));
}

TEST_F(ReplyHandlers, ALocateReplyLetsItsHandlerGoWhetherACallbackWaitedOrNot)
{
    const std::string reply = R"(@locate {"guid":"1f1c2d3e-4a5b-4c6d-8e7f-0123456789ab","port":"4000"})";
    // No callback waits: the reply still ends the handler, which would hold the handle for ever.
    handlers.SetLocateCallback(Owner(), {});
    ASSERT_EQ(handlers.ConnectedCount(), 1u);
    Send(reply);
    EXPECT_TRUE(WaitFor([&] { return handlers.ConnectedCount() == 0u; }));

    // One waits: it hears the first reply only, and the handler goes with it.
    handlers.SetLocateCallback(Owner(), [&](const Quenta::LocateInfo& info) { Heard("locate", info.guid); });
    ASSERT_EQ(handlers.ConnectedCount(), 1u);
    Send(reply);
    ASSERT_TRUE(WaitFor([&] { return Of("locate").size() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return handlers.ConnectedCount() == 0u; }));
    Send(reply);
    handlers.SetCreateDirResultCallback(Owner(), [&](bool, const std::string&) { Heard("mkdir", "x"); });
    Send(R"(@mkdir {})");
    ASSERT_TRUE(WaitFor([&] { return Of("mkdir").size() == 1; }));
    EXPECT_EQ(Of("locate"), (std::vector<std::string>{"1f1c2d3e-4a5b-4c6d-8e7f-0123456789ab"}));
}

TEST_F(ReplyHandlers, AnOwnerNoSharedPointerHoldsConnectsNothing)
{
    handlers.SetSubLogCallback({}, [&](const std::string& error) { Heard("sublog", error); });
    handlers.SetLocateCallback({}, [&](const Quenta::LocateInfo&) { Heard("locate", "x"); });
    handlers.ExpectRawReply({}, "get {}", [&](const std::string& line) { Heard("raw", line); });
    EXPECT_EQ(handlers.ConnectedCount(), 0u);
}

TEST(ReplyHandlersWithoutDriver, SettersWarnOfTheMissingDriverAndConnectNothing)
{
    LogCapture log(Quenta::LogLevel::Debug);
    Quenta::DeviceReplyHandlers handlers(nullptr);
    auto owner = std::make_shared<Quenta::DeviceImpl>(
        nullptr, Quenta::DeviceInfo(boost::asio::ip::make_address("127.0.0.1"), 4200));
    handlers.SetSubLogCallback(owner, [](const std::string&) {});
    handlers.SetEventCallback(owner, [](const std::string&) {});
    handlers.SetFwUpdateCallback(owner, [](const std::string&) {});
    handlers.SetFwUpdateResultCallback(owner, nullptr);
    EXPECT_EQ(handlers.ConnectedCount(), 0u);
    EXPECT_TRUE(LogCapture::Has("QN6636W Driver is not avaliable"));
    EXPECT_TRUE(LogCapture::Has("QN6652W Driver is not avaliable"));
    EXPECT_TRUE(LogCapture::Has("QN6672W Driver is not avaliable"));
    EXPECT_TRUE(LogCapture::Has("QN6674W FWUpdate Result Callback function is empty"));
}

} // namespace
