// What reaches the callbacks a program registers on a device handle: a raw device on loopback
// sends replies, requests and log rows, and the handle passes on only the kinds each callback
// is for.

#include "log_capture.h"
#include "messages/object_param_container.h"
#include "qlink_testsupport/device_loopback.h"
#include "storage_test_support.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using DeviceTest::Node;
using DeviceTest::Tree;
using TestSupport::WaitFor;

// A device that is only a socket: the test writes its lines by hand.
class RawDevice {
public:
    RawDevice() : acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {}
    uint16_t Port() const { return acceptor.local_endpoint().port(); }
    void Accept() { acceptor.accept(socket); }
    std::string Line()
    {
        const std::size_t size = boost::asio::read_until(socket, buffer, '\n');
        std::string line(boost::asio::buffers_begin(buffer.data()),
                         boost::asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(size) - 1);
        buffer.consume(size);
        return line;
    }
    void Send(const std::string& line) { boost::asio::write(socket, boost::asio::buffer(line + "\n")); }

    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::ip::tcp::socket socket{io};
    boost::asio::streambuf buffer;
};

TEST(DeviceDelivery, EachCallbackGetsOnlyItsKind)
{
    Quenta::DriverServiceFactories::SetDiscovery({});
    qlinktest::TempWorkDir dir;
    LogCapture log(Quenta::LogLevel::Debug);
    Node controller(Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1");
    RawDevice raw;
    Quenta::DeviceInfo info(boost::asio::ip::make_address("127.0.0.1"), raw.Port());
    info.values.name = "raw-1";
    auto handle = std::make_shared<Quenta::DeviceImpl>(controller.driver.get(), info);
    handle->AddEndpoint(Quenta::Endpoint{"", boost::asio::ip::make_address("127.0.0.1"), raw.Port()});
    handle->Connect(false);
    raw.Accept();
    ASSERT_EQ(raw.Line().rfind("disco ", 0), 0u);
    raw.Send(R"(@disco {"classname":"loudspeaker","guid":"1f1c2d3e-4a5b-4c6d-8e7f-0123456789ab","name":"raw-1"})");
    ASSERT_TRUE(WaitFor([&] { return handle->GetNetState() == Quenta::NetStateConnected; }));

    std::mutex mutex;
    std::vector<std::string> published, subscribed, logs;
    handle->SetPublishCallback([&](const Quenta::ObjectParamContainer& values) {
        std::lock_guard<std::mutex> lock(mutex);
        published.push_back(values.ToJson().toStyledString());
    });
    handle->SetSubscribeCallback([&](const Quenta::ObjectParamContainer& values) {
        std::lock_guard<std::mutex> lock(mutex);
        subscribed.push_back(values.ToJson().toStyledString());
    });
    handle->SetLogCallback([&](uint64_t, int64_t, uint32_t, const std::string&, const std::string&) {});
    handle->SetLogCallback(
        [&](uint64_t seqno, int64_t time, uint32_t priority, const std::string& category, const std::string& event) {
            std::lock_guard<std::mutex> lock(mutex);
            logs.push_back(std::to_string(seqno) + "|" + std::to_string(time) + "|" + std::to_string(priority) + "|" +
                           category + "|" + event);
        });
    EXPECT_TRUE(LogCapture::Has("QN6629I Log callback function is overwritten"));
    EXPECT_TRUE(LogCapture::Has("QN6630I Log Cookie is already connected"));

    // A publication marked as a reply and a "subscribe" request are not what those callbacks
    // are for; the publication request and the log row are.
    raw.Send(R"(@publish {"path":"/a/b","value":1})");
    raw.Send(R"(subscribe {"path":"/a/b"})");
    raw.Send(R"(publish {"path":"/a/gain","value":2.5})");
    raw.Send(R"(log {"seqno":"42","time":"-17","priority":"3","category":"amp","event":"clip"})");
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return published.size() == 1 && logs.size() == 1;
    }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_NE(published[0].find("2.5"), std::string::npos) << published[0];
    EXPECT_TRUE(subscribed.empty());
    EXPECT_EQ(logs[0], "42|-17|3|amp|clip");
}

} // namespace
