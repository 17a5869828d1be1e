// Lines per second and round trips over loopback TLS: qlink's TcpSocket (strand, framing, gate,
// queues, lock-step) against a minimal Boost.Asio SSL client and echo server of the same lines.
// Both sides run the same way: client and server on one I/O thread of their own, the bench thread
// handing each line over to it and watching a counter; same TLS contexts, same lines. Round trips
// report their median and 99th percentile (µs) besides the rate.

#include "qlink/messages/message_forward_info.h"
#include "qlink/transport/socketsink.h"
#include "qlink/transport/tcpsocket.h"
#include "support/selfsignedtls.h"

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

const std::string kLine = "[dev][host] publish {\"path\":\"/device/meters/level\",\"value\":\"-12.5\"}\n";
const std::string kRequest = "get {\"path\":\"/device/name\"}\n";
const std::string kReply = "@get {\"path\":\"/device/name\",\"value\":\"speaker\"}\n";

// Counts lines and answers requests the way the driver would, on the I/O thread.
class CountingSink : public Quenta::SocketSink {
public:
    std::atomic<uint64_t> lines{0};
    std::atomic<uint64_t> replies{0};
    std::atomic<int> secured{0};

    void Attach(std::shared_ptr<Quenta::Socket>) override {}
    void OnConnected(std::shared_ptr<Quenta::TcpSocket>, bool) override {}
    void OnSecured(std::shared_ptr<Quenta::TcpSocket>) override { ++secured; }
    void OnConnectFailed(std::shared_ptr<Quenta::TcpSocket>) override {}
    void OnClosed(std::shared_ptr<Quenta::TcpSocket>) override {}
    void OnUdpMessage(std::shared_ptr<Quenta::UdpSocket>, Quenta::MessageForwardInfo&) override {}
    void OnTcpMessage(std::shared_ptr<Quenta::TcpSocket> s, Quenta::MessageForwardInfo& header, Quenta::SocketTime,
                      Quenta::SocketTime) override
    {
        const std::string word = header.GetCommand();
        if (word == "starttls") {
            if (header.IsReply()) {
                s->IsClient(true);
                s->Handshake();
            } else {
                s->SendData("@starttls\n", false);
                s->SetState(Quenta::TcpSocket::Authentication);
                s->IsClient(false);
                s->Handshake();
            }
            return;
        }
        if (header.IsReply()) {
            ++replies;
        } else if (word == "get") {
            s->SendData(kReply, false);
        } else {
            ++lines;
        }
    }
    void OnBlockSent(std::shared_ptr<Quenta::TcpSocket>, Quenta::MessageForwardInfo&) override {}
    void OnBlockReplySent(std::shared_ptr<Quenta::TcpSocket>) override {}
    void TraceUdp(bool, const UdpEndpoint&, const std::string&) override {}
    void TraceTcp(bool, const TcpEndpoint&, const std::string&, bool) override {}
    bool TracesTcp() const override { return false; } // as a driver with its traffic trace off
    bool IsOwnEndpoint(const asio::ip::address&, unsigned short) override { return false; }
    bool RemoveListener(const std::string&, unsigned short) override { return true; }
    void GetNetworkAddress(const std::string&, std::string&, unsigned short&) override {}
    void CloseLater(std::shared_ptr<Quenta::Socket>) override {}
    void GetInterfaces(std::vector<Quenta::InterfaceAddress>&, std::string&) override {}
    void OnRequestSent(std::shared_ptr<Quenta::TcpSocket>, int64_t) override {}
    void OnReplyReceived(std::shared_ptr<Quenta::TcpSocket>) override {}
    std::uintptr_t GetMaxQueueDepth() override { return 0; }
};

// The library's log lines would distort the timings; a host logger that drops them stands in.
const bool kQuietLog = [] {
    QuentaLoggable logger;
    logger.RegisterExternalLogger([](std::string&) {});
    return true;
}();

// Pins the calling thread to the nth core the process may use. Side by side, the bench thread and
// both pairs' I/O threads keep the same two cores, so that neither side is placed apart.
void PinTo(std::size_t nth)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    std::size_t seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed) || seen++ != nth)
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        return;
    }
}

template <class Condition>
void SpinUntil(Condition done)
{
    while (!done())
        std::this_thread::yield();
}

// A qlink client and server connected over loopback and switched to TLS, authenticated.
struct QlinkPair {
    explicit QlinkPair(bool pinned = false)
    {
        BenchSupport::ProvisionSelfSigned(serverTls);
        BenchSupport::ProvisionSelfSigned(clientTls);
        server = std::make_shared<Quenta::TcpSocket>(io, serverTls, false, 4197, false);
        client = std::make_shared<Quenta::TcpSocket>(io, clientTls, true, 4197, false);
        server->Subscribe(&serverSink);
        client->Subscribe(&clientSink);
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        auto s = server;
        acceptor.async_accept(server->GetBasicSocket(), [s](const boost::system::error_code& ec) {
            if (!ec)
                s->OnAccept();
        });
        thread = std::thread([this, pinned] {
            if (pinned)
                PinTo(1);
            io.run();
        });
        client->Connect(acceptor.local_endpoint().address(), acceptor.local_endpoint().port(), "", nullptr);
        client->SendData("starttls\n", true);
        SpinUntil([&] { return clientSink.secured == 1 && serverSink.secured == 1; });
        client->IsAuthenticated(true);
        server->IsAuthenticated(true);
    }
    ~QlinkPair()
    {
        client->Close();
        server->Close();
        work.reset();
        io.stop();
        thread.join();
    }

    CountingSink clientSink;
    CountingSink serverSink;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    ssl::context serverTls{ssl::context::tls};
    ssl::context clientTls{ssl::context::tls};
    std::shared_ptr<Quenta::TcpSocket> server;
    std::shared_ptr<Quenta::TcpSocket> client;
    std::thread thread;
};

// The bare baseline: an Asio SSL server that reads lines and answers "get" requests.
class EchoServer {
public:
    explicit EchoServer(asio::io_context& io) : _acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        BenchSupport::ProvisionSelfSigned(_tls);
        _stream = std::make_unique<ssl::stream<tcp::socket>>(io, _tls);
        _acceptor.async_accept(_stream->next_layer(), [this](const boost::system::error_code& ec) {
            if (ec)
                return;
            _stream->next_layer().set_option(tcp::no_delay(true)); // as qlink's sockets do
            _stream->async_handshake(ssl::stream_base::server, [this](const boost::system::error_code& e) {
                if (!e)
                    Read();
            });
        });
    }
    tcp::endpoint Endpoint() const { return _acceptor.local_endpoint(); }
    std::atomic<uint64_t> lines{0};

private:
    void Read()
    {
        asio::async_read_until(*_stream, _buffer, '\n', [this](const boost::system::error_code& ec, size_t n) {
            if (ec)
                return;
            const bool request = n > 3 && std::string(asio::buffers_begin(_buffer.data()),
                                                      asio::buffers_begin(_buffer.data()) + 4) == "get ";
            _buffer.consume(n);
            if (request) {
                asio::async_write(*_stream, asio::buffer(kReply), [this](const boost::system::error_code& e, size_t) {
                    if (!e)
                        Read();
                });
                return;
            }
            ++lines;
            Read();
        });
    }

    ssl::context _tls{ssl::context::tls};
    tcp::acceptor _acceptor;
    std::unique_ptr<ssl::stream<tcp::socket>> _stream;
    asio::streambuf _buffer;
};

// The bare client: a write queue and a read loop on the I/O thread, counting the replies.
class AsyncClient {
public:
    AsyncClient(asio::io_context& io, ssl::context& tls) : _stream(io, tls) {}

    void Start(const tcp::endpoint& server)
    {
        _stream.next_layer().async_connect(server, [this](const boost::system::error_code& ec) {
            if (ec)
                return;
            _stream.next_layer().set_option(tcp::no_delay(true));
            _stream.async_handshake(ssl::stream_base::client, [this](const boost::system::error_code& e) {
                if (e)
                    return;
                secured = true;
                Read();
            });
        });
    }
    // I/O thread only.
    void Send(std::string line)
    {
        _out.push_back(std::move(line));
        if (_out.size() == 1)
            WriteNext();
    }
    void Close()
    {
        boost::system::error_code ec;
        _stream.next_layer().close(ec);
    }

    std::atomic<bool> secured{false};
    std::atomic<uint64_t> replies{0};

private:
    void WriteNext()
    {
        asio::async_write(_stream, asio::buffer(_out.front()), [this](const boost::system::error_code& ec, size_t) {
            if (ec)
                return;
            _out.pop_front();
            if (!_out.empty())
                WriteNext();
        });
    }
    void Read()
    {
        asio::async_read_until(_stream, _in, '\n', [this](const boost::system::error_code& ec, size_t n) {
            if (ec)
                return;
            _in.consume(n);
            ++replies;
            Read();
        });
    }

    ssl::stream<tcp::socket> _stream;
    std::deque<std::string> _out;
    asio::streambuf _in;
};

struct AsioPair {
    explicit AsioPair(bool pinned = false) : server(io), client(io, clientTls)
    {
        client.Start(server.Endpoint());
        thread = std::thread([this, pinned] {
            if (pinned)
                PinTo(1);
            io.run();
        });
        SpinUntil([&] { return client.secured.load(); });
    }
    ~AsioPair()
    {
        asio::post(io, [this] { client.Close(); });
        work.reset();
        io.stop();
        thread.join();
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    EchoServer server;
    ssl::context clientTls{ssl::context::tls};
    AsyncClient client;
    std::thread thread;
};

// Round-trip times of one run, in µs, as counters next to the rate.
class Latencies {
public:
    explicit Latencies(benchmark::State& state, std::string prefix = "") : _state(state), _prefix(std::move(prefix)) {}
    ~Latencies()
    {
        if (_samples.empty())
            return;
        _state.counters[_prefix + "median_us"] = Quantile(0.5);
        _state.counters[_prefix + "p99_us"] = Quantile(0.99);
        if (_prefix.empty())
            _state.SetItemsProcessed(static_cast<int64_t>(_samples.size()));
    }
    template <class Trip>
    void Measure(Trip trip)
    {
        const auto start = std::chrono::steady_clock::now();
        trip();
        _samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        _sorted = false;
    }
    double Quantile(double q)
    {
        if (_samples.empty())
            return 0;
        if (!_sorted)
            std::sort(_samples.begin(), _samples.end());
        _sorted = true;
        return _samples[static_cast<size_t>(q * static_cast<double>(_samples.size() - 1))];
    }

private:
    benchmark::State& _state;
    const std::string _prefix;
    std::vector<double> _samples;
    bool _sorted = false;
};

// ---- lines one way, each handed over from the bench thread ----

void BM_QlinkTlsLines(benchmark::State& state)
{
    QlinkPair pair;
    const auto batch = static_cast<uint64_t>(state.range(0));
    uint64_t sent = 0;
    for (auto _ : state) {
        for (uint64_t i = 0; i < batch; ++i)
            pair.client->SendData(kLine, false);
        sent += batch;
        SpinUntil([&] { return pair.serverSink.lines.load() == sent; });
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_QlinkTlsLines)->Arg(1000)->UseRealTime();

void BM_AsioTlsLines(benchmark::State& state)
{
    AsioPair pair;
    const auto batch = static_cast<uint64_t>(state.range(0));
    uint64_t sent = 0;
    for (auto _ : state) {
        for (uint64_t i = 0; i < batch; ++i)
            asio::post(pair.io, [&pair] { pair.client.Send(kLine); });
        sent += batch;
        SpinUntil([&] { return pair.server.lines.load() == sent; });
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_AsioTlsLines)->Arg(1000)->UseRealTime();

// ---- the same lines handed over as one batch to the I/O thread: the sockets' own cost ----

void BM_QlinkTlsLinesFromIoThread(benchmark::State& state)
{
    QlinkPair pair;
    const auto batch = static_cast<uint64_t>(state.range(0));
    uint64_t sent = 0;
    for (auto _ : state) {
        auto client = pair.client;
        asio::post(pair.io, [client, batch] {
            for (uint64_t i = 0; i < batch; ++i)
                client->SendData(kLine, false);
        });
        sent += batch;
        SpinUntil([&] { return pair.serverSink.lines.load() == sent; });
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_QlinkTlsLinesFromIoThread)->Arg(1000)->UseRealTime();

void BM_AsioTlsLinesFromIoThread(benchmark::State& state)
{
    AsioPair pair;
    const auto batch = static_cast<uint64_t>(state.range(0));
    uint64_t sent = 0;
    for (auto _ : state) {
        asio::post(pair.io, [&pair, batch] {
            for (uint64_t i = 0; i < batch; ++i)
                pair.client.Send(kLine);
        });
        sent += batch;
        SpinUntil([&] { return pair.server.lines.load() == sent; });
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_AsioTlsLinesFromIoThread)->Arg(1000)->UseRealTime();

// ---- request and reply: handed over, answered by the server, the reply counted ----

void BM_QlinkTlsRoundTrip(benchmark::State& state)
{
    QlinkPair pair;
    Latencies latencies(state);
    uint64_t done = 0;
    for (auto _ : state) {
        latencies.Measure([&] {
            pair.client->SendData(kRequest, true);
            ++done;
            SpinUntil([&] { return pair.clientSink.replies.load() == done; });
        });
    }
}
BENCHMARK(BM_QlinkTlsRoundTrip)->UseRealTime();

void BM_AsioTlsRoundTrip(benchmark::State& state)
{
    AsioPair pair;
    Latencies latencies(state);
    uint64_t done = 0;
    for (auto _ : state) {
        latencies.Measure([&] {
            asio::post(pair.io, [&pair] { pair.client.Send(kRequest); });
            ++done;
            SpinUntil([&] { return pair.client.replies.load() == done; });
        });
    }
}
BENCHMARK(BM_AsioTlsRoundTrip)->UseRealTime();

// Both pairs at once, their round trips taken in turns, the side that goes first swapped each
// turn: whatever the machine does to one side's timings for a while it does to the other's, and
// the ratio of their medians holds from run to run where two runs one after the other do not.
void BM_TlsRoundTripSideBySide(benchmark::State& state)
{
    constexpr int kTurn = 50;
    PinTo(0);
    QlinkPair qlink(true);
    AsioPair bare(true);
    Latencies qlinkTrips(state, "qlink_");
    Latencies bareTrips(state, "asio_");
    uint64_t qlinkDone = 0;
    uint64_t bareDone = 0;
    const auto qlinkTurn = [&] {
        for (int i = 0; i < kTurn; ++i)
            qlinkTrips.Measure([&] {
                qlink.client->SendData(kRequest, true);
                ++qlinkDone;
                SpinUntil([&] { return qlink.clientSink.replies.load() == qlinkDone; });
            });
    };
    const auto bareTurn = [&] {
        for (int i = 0; i < kTurn; ++i)
            bareTrips.Measure([&] {
                asio::post(bare.io, [&bare] { bare.client.Send(kRequest); });
                ++bareDone;
                SpinUntil([&] { return bare.client.replies.load() == bareDone; });
            });
    };
    bool qlinkFirst = true;
    for (auto _ : state) {
        if (qlinkFirst) {
            qlinkTurn();
            bareTurn();
        } else {
            bareTurn();
            qlinkTurn();
        }
        qlinkFirst = !qlinkFirst;
    }
    state.counters["ratio_median"] = qlinkTrips.Quantile(0.5) / bareTrips.Quantile(0.5);
    state.counters["ratio_p99"] = qlinkTrips.Quantile(0.99) / bareTrips.Quantile(0.99);
    state.SetItemsProcessed(static_cast<int64_t>(qlinkDone + bareDone));
}
BENCHMARK(BM_TlsRoundTripSideBySide)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
