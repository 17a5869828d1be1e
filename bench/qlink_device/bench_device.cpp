// Set-to-publish over loopback, in the clear and over TLS: the controller's device handles set a
// value, the device driver stores it and publishes it back to the subscribed handle. Baseline:
// the same three lines ("set", "@set", "publish") exchanged over bare TCP or bare Asio TLS
// sockets, with a peer that only echoes them.

#include "qlink/messages/object_param_container.h"
#include "qlink/transport/tcpsocket.h"
#include "qlink_testsupport/device_loopback.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using DeviceTest::Node;
using DeviceTest::Tree;

// Each benchmark builds its connections outside the timed loop, then per iteration sends one new
// value on every connection and waits until all the answers are back. Road holds the qlink side:
// its constructor connects, optionally secures and subscribes the handles, and its Counter is the
// only link from the publish callbacks to the waiting benchmark thread. BarePeers holds the
// baseline: blocking sockets on the benchmark thread, with one answering thread per connection.
// Both sides report one item per connection per iteration, so their rates can be compared
// directly.
constexpr const char* kGain = "/configuration/audio/gain";

// The default null value leaves "value" out altogether, which is the form used to subscribe. With
// Json::Value(0.25) the entry holds both the path and "value": 0.25, the form used to set.
Quenta::ObjectParamContainer GainContainer(const Json::Value& value = Json::Value())
{
    Json::Value entry(Json::objectValue);
    entry["path"] = kGain;
    if (!value.isNull())
        entry["value"] = value;
    return Quenta::ObjectParamContainer(entry);
}

// Counts publications across all handles; waiters block until a count is reached.
class Counter {
public:
    // The lock is released before notifying, so a woken waiter does not run straight into a mutex
    // that is still held.
    void Add()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++count;
        }
        changed.notify_all();
    }
    // Returns at once if the target is already reached, and false if it is still not reached after
    // ten seconds. The predicate is checked under the mutex, so an Add between the caller's send
    // and this wait is not lost.
    bool WaitFor(uint64_t target)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= target; });
    }
    uint64_t Value()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
};

// A controller driver and `count` device drivers, each serving its own tree; the controller
// holds one handle per device, connected and subscribed to the gain.
class Road {
public:
    // Any failed step returns early and leaves `ready` false, so the caller has to check it before
    // using the handles.
    Road(int count, bool tls) : controller(Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1")
    {
        const std::string key = controller.driver->GetPrivateKey();
        const auto service = controller.Discovery();
        if (!service)
            return;
        for (int i = 0; i < count; ++i) {
            char guid[40];
            // The prefix has 24 characters and the number is padded to 12, so the text takes 37
            // bytes with its terminator and fits in guid. For i = 7 it ends in 000000000007.
            std::snprintf(guid, sizeof(guid), "6f1c2d3e-4a5b-4c6d-8e7f-%012d", i);
            // One key for all (key generation is slow); each certificate names its device's GUID, or
            // the controller refuses the device once TLS is up.
            std::string own;
            if (!Quenta::MakeSelfSignedCertificate(key, guid, own))
                return;
            devices.push_back(std::make_unique<Node>(Tree("spk-" + std::to_string(i), guid), "127.0.0.1", 0, own, key));
            // Every connection is requested before the first wait below, so the devices can come
            // up side by side instead of one after another.
            service->ConnectToEndpoint(boost::asio::ip::make_address("127.0.0.1"), devices.back()->port);
        }
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<Quenta::DeviceImpl> handle;
            const bool connected = TestSupport::WaitFor(
                [&] {
                    // The lambda assigns the outer `handle`, so once the wait succeeds it holds
                    // the handle that was last seen connected.
                    handle = controller.Device("spk-" + std::to_string(i));
                    return handle && handle->IsConnected();
                },
                std::chrono::seconds(20));
            if (!connected)
                return;
            if (tls) {
                // Secured and authenticated before anything is measured.
                handle->StartTls();
                const bool secured = TestSupport::WaitFor(
                    [&] {
                        const auto socket = handle->GetConnectedSocket();
                        return socket && socket->IsEncrypted() && socket->IsAuthenticated();
                    },
                    std::chrono::seconds(20));
                if (!secured)
                    return;
            }
            // The callback is in place before Subscribe is called, so no publication that follows
            // the subscription finds the handle without one.
            handle->SetPublishCallback([this](const Quenta::ObjectParamContainer&) { published.Add(); });
            auto subscription = GainContainer();
            handle->Subscribe(subscription);
            handlesMade.push_back(handle);
        }
        // Reached only when each of the `count` devices has a connected, subscribed handle in
        // handlesMade.
        ready = true;
    }

    Node controller;
    std::vector<std::unique_ptr<Node>> devices;
    std::vector<std::shared_ptr<Quenta::DeviceImpl>> handlesMade;
    Counter published;
    bool ready = false;
};

void SetToPublish(benchmark::State& state, bool tls)
{
    Quenta::DriverServiceFactories::SetDiscovery({});
    Road road(static_cast<int>(state.range(0)), tls);
    if (!road.ready) {
        state.SkipWithError("devices did not connect");
        return;
    }
    double value = 0;
    for (auto _ : state) {
        // A quarter is exact in binary, so the values run 0.25, 0.5, 0.75 without rounding, and
        // each round sends a value different from the last.
        value += 0.25;
        // The target is taken before the first set, because publications may arrive while later
        // handles are still being set. With 100 handles and 300 publications counted so far, the
        // round ends at 400.
        const uint64_t target = road.published.Value() + road.handlesMade.size();
        for (auto& handle : road.handlesMade) {
            auto change = GainContainer(Json::Value(value));
            handle->SetParameter(change);
        }
        if (!road.published.WaitFor(target)) {
            // SkipWithError does not leave the loop by itself, hence the return.
            state.SkipWithError("publications did not arrive");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(road.handlesMade.size()));
}

void BM_SetToPublish(benchmark::State& state)
{
    SetToPublish(state, false);
}

void BM_SetToPublishTls(benchmark::State& state)
{
    SetToPublish(state, true);
}

// The bare exchange: per connection, the client writes one "set" line; the peer answers "@set"
// and "publish"; the client reads both. With TLS both ends are Asio SSL streams, the server
// using a certificate made by a qlink driver (the same kind the library's sides use).
template <class Stream>
class BarePeers {
public:
    // Connects and accepts in turn on one thread. This works because the acceptor is already
    // listening, so the system completes a connect before accept is called. Port 0 lets the system
    // pick a free port, which local_endpoint then reports. The certificate and key are used only
    // when Stream is a TLS stream.
    BarePeers(int connections, const std::string& certificate = {}, const std::string& key = {})
        : serverContext(boost::asio::ssl::context::tls_server),
          clientContext(boost::asio::ssl::context::tls_client),
          acceptor(serverIo, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
    {
        // A compile-time constant, so the handshake code is discarded for a plain socket, which
        // has no such member.
        constexpr bool tls = !std::is_same_v<Stream, boost::asio::ip::tcp::socket>;
        if constexpr (tls) {
            serverContext.use_certificate_chain(boost::asio::buffer(certificate));
            serverContext.use_private_key(boost::asio::buffer(key), boost::asio::ssl::context::pem);
            clientContext.set_verify_mode(boost::asio::ssl::verify_none);
        }
        const auto endpoint = acceptor.local_endpoint();
        for (int i = 0; i < connections; ++i) {
            boost::asio::ip::tcp::socket client(clientIo), accepted(serverIo);
            client.connect(endpoint);
            // Without no_delay, TCP could hold back a small line until earlier data is
            // acknowledged, and the delay would be measured as part of the exchange.
            client.set_option(boost::asio::ip::tcp::no_delay(true));
            acceptor.accept(accepted);
            accepted.set_option(boost::asio::ip::tcp::no_delay(true));
            if constexpr (tls) {
                auto clientStream = std::make_unique<Stream>(std::move(client), clientContext);
                auto serverStream = std::make_unique<Stream>(std::move(accepted), serverContext);
                // Each side of a handshake blocks until the other answers, so the two need
                // separate threads. The join comes before serverStream is moved, because the
                // thread uses it by reference.
                std::thread handshake([&] { serverStream->handshake(boost::asio::ssl::stream_base::server); });
                clientStream->handshake(boost::asio::ssl::stream_base::client);
                handshake.join();
                clients.push_back(std::move(clientStream));
                servers.emplace_back(std::make_unique<Server>(std::move(serverStream)));
            } else {
                clients.push_back(std::make_unique<Stream>(std::move(client)));
                servers.emplace_back(std::make_unique<Server>(std::make_unique<Stream>(std::move(accepted))));
            }
            // One buffer per connection, kept between rounds: read_until may take in bytes past
            // the newline, and those belong to the next line of the same connection.
            buffers.push_back(std::make_unique<boost::asio::streambuf>());
        }
    }
    // `value` is pasted in unquoted, so it must already be valid JSON text, such as 0.250000. All
    // lines are written before any answer is read, which lets the peers work at the same time.
    void Round(const std::string& value)
    {
        const std::string line = std::string("set {\"path\":\"") + kGain + "\",\"value\":" + value + "}\n";
        for (auto& client : clients)
            boost::asio::write(*client, boost::asio::buffer(line));
        for (std::size_t i = 0; i < clients.size(); ++i) {
            for (int lines = 0; lines < 2; ++lines) {
                const std::size_t size = boost::asio::read_until(*clients[i], *buffers[i], '\n');
                // Removes just the line found; a "publish" line that arrived together with "@set"
                // stays for the second pass.
                buffers[i]->consume(size);
            }
        }
    }

private:
    // Gives the TCP socket under either kind of stream. For a plain socket this non-template
    // overload is preferred; a TLS stream takes the template and goes through next_layer.
    static boost::asio::ip::tcp::socket& Lowest(boost::asio::ip::tcp::socket& socket) { return socket; }
    template <class Layered>
    static boost::asio::ip::tcp::socket& Lowest(Layered& stream)
    {
        return stream.next_layer();
    }

    // Owns one accepted stream and the thread that answers on it. The thread captures `this`, so
    // the object must stay at one address, which the unique_ptr in `servers` ensures even when the
    // vector grows.
    struct Server {
        explicit Server(std::unique_ptr<Stream> accepted) : stream(std::move(accepted))
        {
            thread = std::thread([this] {
                boost::asio::streambuf in;
                boost::system::error_code error;
                while (true) {
                    const std::size_t size = boost::asio::read_until(*stream, in, '\n', error);
                    // The end of the connection, including the shutdown made by the destructor,
                    // arrives here as an error and ends the thread.
                    if (error)
                        return;
                    std::string line(boost::asio::buffers_begin(in.data()),
                                     boost::asio::buffers_begin(in.data()) + static_cast<std::ptrdiff_t>(size));
                    in.consume(size);
                    // Drops the four characters of "set " and keeps the newline, so both answer
                    // lines end properly: "set {...}\n" becomes "@set {...}\npublish {...}\n",
                    // sent in one write.
                    const std::string body = line.substr(4);
                    const std::string answer = "@set " + body + "publish " + body;
                    boost::asio::write(*stream, boost::asio::buffer(answer), error);
                    if (error)
                        return;
                }
            });
        }
        ~Server()
        {
            boost::system::error_code ignored;
            // Wakes the thread from its blocking read. The client ends are still open at this
            // point, so without the shutdown the join below would wait forever.
            Lowest(*stream).shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
            thread.join();
        }
        std::unique_ptr<Stream> stream;
        std::thread thread;
    };

    // Declaration order matters: the contexts come first, so they are destroyed after the streams
    // and the acceptor that use them. Nothing calls run() on the io_contexts, as every operation
    // here is a blocking one.
    boost::asio::ssl::context serverContext, clientContext;
    boost::asio::io_context serverIo, clientIo;
    boost::asio::ip::tcp::acceptor acceptor;
    std::vector<std::unique_ptr<Stream>> clients;
    // Declared after `clients`, so the answering threads are stopped and joined while the client
    // streams still exist.
    std::vector<std::unique_ptr<Server>> servers;
    std::vector<std::unique_ptr<boost::asio::streambuf>> buffers;
};

template <class Peers>
void RunBare(benchmark::State& state, Peers& peers)
{
    double value = 0;
    for (auto _ : state) {
        value += 0.25;
        // std::to_string writes six decimals, so 0.25 is sent as 0.250000.
        peers.Round(std::to_string(value));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BareSetToPublish(benchmark::State& state)
{
    BarePeers<boost::asio::ip::tcp::socket> peers(static_cast<int>(state.range(0)));
    RunBare(state, peers);
}

void BM_BareSetToPublishTls(benchmark::State& state)
{
    // A driver makes the certificate, as the library's sides have one each.
    std::string certificate, key;
    {
        // The inner scope ends the node before the peers are built; only the copied certificate
        // and key remain during the measurement.
        Node maker(Tree("cert-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4e"), "127.0.0.1");
        certificate = maker.driver->GetCertificate();
        key = maker.driver->GetPrivateKey();
    }
    BarePeers<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> peers(static_cast<int>(state.range(0)),
                                                                            certificate, key);
    RunBare(state, peers);
}

// Real time is used because much of the work happens on other threads, whose effort the benchmark
// thread's own CPU time would not show.
BENCHMARK(BM_SetToPublish)->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSetToPublish)->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetToPublishTls)->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSetToPublishTls)->Arg(1)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
