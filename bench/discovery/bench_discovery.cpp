// Discovery traffic. A disco reply read member by member into DeviceInfo (validation, text
// form, changed mark) against jsoncpp reading the same text into a map of texts; and disco
// lines received through qlink's UdpSocket (framing per sender, filters, header parse, sink)
// against a bare Boost.Asio UDP receive loop that cuts each datagram at its first newline.

#include "qlink/messages/message_forward_info.h"
#include "qlink/transport/deviceinfo.h"
#include "qlink/transport/socketsink.h"
#include "qlink/transport/udpsocket.h"
#include "qlink/util/json_text.h"

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// The literals join into one line with no newline inside, so kDatagram below holds exactly one, at
// its end.
const std::string kReply =
    R"({"classname":"loudspeaker.array","container":"","descriptorversion":"12","devicelisttime":"1700000000",)"
    R"("devicestate":"ok","dhcp":"DHCP","exclusions":"","family":"Odalin","fingerprint":"9f2c41d0",)"
    R"("gateway":"192.168.1.1","guid":"0123abcd-4567-89ab-cdef-0123456789ab","inclusions":"redundant",)"
    R"("ip":"192.168.1.20","label":"Main left","locating":"false","location":"Stage","mac":"00:1a:2b:3c:4d:5e",)"
    R"("manufacturer":"Tavrin","mode":"","model":"O12","name":"Main L 1","port":"4197",)"
    R"("protocolversion":"1.9.0.2","replyport":"4197","serialnumber":"SN0001","subnetmask":"255.255.255.0",)"
    R"("version":"2.1.0"})";

void BM_DeviceInfoReadDiscoReply(benchmark::State& state)
{
    // The record outlives the iterations: the first pass fills it, and each later pass reads the
    // same reply into a record that has already taken it.
    Quenta::DeviceInfo info(boost::uuids::uuid{});
    for (auto _ : state) {
        Json::Value parameters;
        // The jsoncpp baseline times the same parse, so the two rows differ by what follows it.
        Quenta::ParseJsonText(kReply.data(), kReply.data() + kReply.size(), parameters);
        benchmark::DoNotOptimize(info.ReadDiscoReply(parameters));
        benchmark::DoNotOptimize(info.replyText.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceInfoReadDiscoReply);

void BM_JsoncppReadReplyBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        Json::Value parameters;
        Quenta::ParseJsonText(kReply.data(), kReply.data() + kReply.size(), parameters);
        // Built and freed in each pass, so its allocations are timed, whereas the DeviceInfo above
        // is reused.
        std::map<std::string, std::string> values;
        for (auto it = parameters.begin(); it != parameters.end(); ++it)
            values[it.name()] = it->asString();
        benchmark::DoNotOptimize(values.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JsoncppReadReplyBaseline);

// Counts the lines a UdpSocket delivers.
class CountingSink : public Quenta::SocketSink {
public:
    // Raised on the I/O thread and read by the sending thread, hence atomic. It is never set back,
    // so readers count from a start value. Relaxed order is enough because no other data is handed
    // over through it.
    std::atomic<int64_t> lines{0};
    void Attach(std::shared_ptr<Quenta::Socket>) override {}
    void OnConnected(std::shared_ptr<Quenta::TcpSocket>, bool) override {}
    void OnSecured(std::shared_ptr<Quenta::TcpSocket>) override {}
    void OnConnectFailed(std::shared_ptr<Quenta::TcpSocket>) override {}
    void OnClosed(std::shared_ptr<Quenta::TcpSocket>) override {}
    void OnUdpMessage(std::shared_ptr<Quenta::UdpSocket>, Quenta::MessageForwardInfo& header) override
    {
        benchmark::DoNotOptimize(header.GetCommand());
        lines.fetch_add(1, std::memory_order_relaxed);
    }
    void OnTcpMessage(std::shared_ptr<Quenta::TcpSocket>, Quenta::MessageForwardInfo&, Quenta::SocketTime,
                      Quenta::SocketTime) override
    {}
    void OnBlockSent(std::shared_ptr<Quenta::TcpSocket>, Quenta::MessageForwardInfo&) override {}
    void OnBlockReplySent(std::shared_ptr<Quenta::TcpSocket>) override {}
    void TraceUdp(bool, const UdpEndpoint&, const std::string&) override {}
    void TraceTcp(bool, const TcpEndpoint&, const std::string&, bool) override {}
    bool IsOwnEndpoint(const asio::ip::address&, unsigned short) override { return false; }
    bool RemoveListener(const std::string&, unsigned short) override { return true; }
    void GetNetworkAddress(const std::string&, std::string&, unsigned short&) override {}
    void CloseLater(std::shared_ptr<Quenta::Socket>) override {}
    void GetInterfaces(std::vector<Quenta::InterfaceAddress>&, std::string&) override {}
    void OnRequestSent(std::shared_ptr<Quenta::TcpSocket>, int64_t) override {}
    void OnReplyReceived(std::shared_ptr<Quenta::TcpSocket>) override {}
    std::uintptr_t GetMaxQueueDepth() override { return 0; }
};

// Initialised at run time from kReply, which therefore has to stay defined above it.
const std::string kDatagram = "@disco " + kReply + "\n";
constexpr int kWindow = 32; // datagrams in flight, so that loopback never drops one

// Sends `count` datagrams to `to`, never more than kWindow ahead of what `received` says.
void SendWindowed(udp::socket& from, const udp::endpoint& to, int64_t count, const std::atomic<int64_t>& received,
                  int64_t start)
{
    for (int64_t sent = 0; sent < count; ++sent) {
        // With start at 2000 and received at 2010, ten lines of this run have arrived: a sent
        // value of 41 still passes and 42 waits, which leaves 32 in flight.
        while (sent - (received.load(std::memory_order_relaxed) - start) >= kWindow)
            std::this_thread::yield();
        from.send_to(asio::buffer(kDatagram), to);
    }
    // Waits for the tail, so that the iteration covers the receipt of each datagram and nothing is
    // in flight when the next start value is read. A lost datagram would keep this loop spinning.
    while (received.load(std::memory_order_relaxed) - start < count)
        std::this_thread::yield();
}

void BM_UdpSocketDiscoLines(benchmark::State& state)
{
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    CountingSink sink;
    auto socket = std::make_shared<Quenta::UdpSocket>(io, 4197);
    socket->Subscribe(&sink);
    socket->BindTo(asio::ip::make_address("127.0.0.1"), 0, "lo");
    const udp::endpoint to = socket->GetBasicSocket().local_endpoint();
    std::thread runner([&] { io.run(); });
    // Never run: send_to works on the calling thread and needs no handler.
    asio::io_context peerIo;
    udp::socket from(peerIo, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    for (auto _ : state)
        SendWindowed(from, to, state.range(0), sink.lines, sink.lines.load());
    socket->Close();
    work.reset();
    // Makes run() return even with handlers pending. The join has to come before sink and socket
    // leave scope, since handlers on that thread use them.
    io.stop();
    runner.join();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UdpSocketDiscoLines)->Arg(2000)->UseRealTime();

void BM_AsioUdpLinesBaseline(benchmark::State& state)
{
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    udp::socket socket(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const udp::endpoint to = socket.local_endpoint();
    std::atomic<int64_t> lines{0};
    // Larger than any UDP payload over IPv4, so no datagram is cut short. One buffer is enough
    // because a single receive is pending at a time.
    std::string buffer(65535, '\0');
    udp::endpoint sender;
    // A named std::function, so that the handler can start the next receive. It is captured by
    // reference and has to outlive the runner thread.
    std::function<void()> receive = [&] {
        socket.async_receive_from(asio::buffer(buffer), sender, [&](const boost::system::error_code& error, size_t n) {
            // Closing the socket ends the pending receive with an error, and returning without
            // re-arming ends the chain.
            if (error)
                return;
            const auto newline = std::string_view(buffer.data(), n).find('\n');
            if (newline != std::string_view::npos) {
                std::string line(buffer.data(), newline + 1);
                benchmark::DoNotOptimize(line.data());
                lines.fetch_add(1, std::memory_order_relaxed);
            }
            // Comes last, since the next receive may overwrite the buffer the line was cut from.
            receive();
        });
    };
    receive();
    std::thread runner([&] { io.run(); });
    asio::io_context peerIo;
    udp::socket from(peerIo, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    for (auto _ : state)
        SendWindowed(from, to, state.range(0), lines, lines.load());
    // Closed on the I/O thread, because an asio socket must not be used from two threads at once.
    // No stop() is needed: with the guard gone and no receive re-armed, run() is out of work and
    // returns.
    asio::post(io, [&] { socket.close(); });
    work.reset();
    runner.join();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AsioUdpLinesBaseline)->Arg(2000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
