// MB/s of a 100 MB file moved between two nodes over loopback TLS: qlink's file transfer (put
// and get: Base64 blocks in lock-step, MD5 on both sides, scratch file and rename, disk writes
// flushed) against two Boost.Asio SSL baselines: a plain copy of the same bytes (read the file,
// write it over TLS in chunks of the same size, write and flush it on the other side), and one
// that speaks the same protocol (Base64 block lines, MD5 on both sides, one acknowledged block in
// flight, scratch file flushed and renamed).

#include "qlink/messages/message_factory.h"
#include "qlink/messages/message_forward_info.h"
#include "qlink/services/file_transfer_service.h"
#include "qlink/services/idevice_state.h"
#include "qlink/transport/socketsink.h"
#include "qlink/transport/tcpsocket.h"
#include "support/scratchfolder.h"
#include "support/selfsignedtls.h"

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <openssl/evp.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using SocketPtr = std::shared_ptr<Quenta::TcpSocket>;

// Times moving one generated file between two endpoints in the same process, with each benchmark
// working in its own scratch folder. QlinkPair joins two Nodes, each with a FileTransferService
// and an I/O thread; Node passes received lines and socket events to its service, and Move turns
// the service's completion callback into a blocking call. The two Asio baselines use blocking
// calls instead, with a receiver thread per iteration and the benchmark thread as sender. In these
// baselines the receiver answers only after flushing the file, so the disk flush falls inside the
// measured time.
constexpr size_t kFileSize = 100u << 20;
constexpr uint64_t kBlockSize = 65536;        // Base64 characters per block, the default
// Base64 turns 3 bytes into 4 characters, so 65536 characters carry 49152 bytes. The file's
// 104857600 bytes make 2133 full blocks and a last one of 16384 bytes. As 49152 is divisible by 3,
// only that last block needs padding.
constexpr size_t kChunk = kBlockSize / 4 * 3; // file bytes per block

// Minimal answers for the state interface the service asks for; settings and firmware requests are
// refused. Both services share one instance, which works because it holds no data.
class NoDeviceState : public Quenta::IDeviceState {
public:
    std::string GetDeviceState() override { return "devicestate"; }
    std::string GetPresetPath() override { return ""; }
    bool SetNetworkSettings(std::string&, std::string&, std::string&, std::string&, bool&) override { return false; }
    bool FirmwareUpdate(std::string&, std::string) override { return false; }
};

// The driver's part for one node: routing of received lines to the service, sending, block
// notifications, one known device and the I/O context. Runs on the I/O thread.
class Node : public Quenta::SocketSink,
             public Quenta::IServiceDriver,
             public Quenta::ICombineMessageSignalMaps,
             public Quenta::IFileTransferHost {
public:
    // Keeps only a reference, so the I/O context has to outlive the node.
    explicit Node(asio::io_context& io_) : io(io_) {}

    // The entries are collected but not consulted for routing; OnTcpMessage asks the service
    // itself which commands it handles.
    void CombineMessageSignalMap(const Quenta::MessageMapEntry& entry) override { CombineEntry(combined, entry); }
    void BuildAndSendMessage(Quenta::Socket* socket, Quenta::Message& message, bool request) override
    {
        // Any socket that is not a TcpSocket fails the cast, and its message is dropped silently.
        if (auto* connection = dynamic_cast<Quenta::TcpSocket*>(socket))
            connection->SendData(message.Build(request), request);
    }
    void BuildAndSendMessageDelayed(Quenta::Socket* s, Quenta::Message& m, bool r) override
    {
        // No delay is applied: the message goes out at once like any other.
        BuildAndSendMessage(s, m, r);
    }
    void BuildAndSendToSender(Quenta::Socket* s, Quenta::Message& m, bool r) override { BuildAndSendMessage(s, m, r); }
    Quenta::ObserverSignal<Quenta::ConnectionResult>& ConnectionResultSignal() override { return results; }
    bool IsOwnEndpoint(const asio::ip::address&, unsigned short) override { return false; }
    bool IsLocalMacAddress(const std::string&) override { return false; }
    void OnStorageValueChanged(const std::string&, const std::string&) override {}
    // Posting never runs the work inside this call, even when the caller is already on the I/O
    // thread.
    void RunOnIoThread(std::function<void()> work) override { asio::post(io, std::move(work)); }

    asio::io_context* TransferIoContext() override { return &io; }
    bool HasDeviceList() override { return true; }
    // Always reports the device as known, but fills in the connection only while the peer is idle.
    // A caller can therefore get true and an untouched connection, meaning that the device exists
    // and its line is busy. Only the controller is given a peer, so a lookup on the device node
    // never yields a connection.
    bool FindTransferDevice(const std::string&, SocketPtr& connection, Quenta::MessageForwardInfo& route) override
    {
        if (peer && !peer->Transferring())
            connection = peer;
        route = Quenta::MessageForwardInfo();
        return true;
    }
    bool RefreshDeviceRoute(const std::string&, Quenta::MessageForwardInfo& route) override
    {
        route = Quenta::MessageForwardInfo();
        return true;
    }
    void ConnectionsToSameAddress(const SocketPtr& connection, std::vector<SocketPtr>& out) override
    {
        out.push_back(connection);
    }
    uint64_t GetLockStepTimeout() override { return 0; }

    void Attach(std::shared_ptr<Quenta::Socket>) override {}
    void OnConnected(SocketPtr, bool) override {}
    // Counted on the I/O thread and polled by the thread that builds the pair, hence the atomic.
    void OnSecured(SocketPtr) override { ++secured; }
    void OnConnectFailed(SocketPtr) override {}
    void OnClosed(SocketPtr connection) override
    {
        // The service is told at once, so transfers on a closed connection are aborted rather than
        // left waiting.
        if (service)
            service->AbortConnectionTransfers(connection.get());
    }
    void OnUdpMessage(std::shared_ptr<Quenta::UdpSocket>, Quenta::MessageForwardInfo&) override {}
    void OnTcpMessage(SocketPtr connection, Quenta::MessageForwardInfo& header, Quenta::SocketTime,
                      Quenta::SocketTime) override
    {
        const std::string word = header.GetCommand();
        const bool request = !header.IsReply();
        // The TLS upgrade is settled here and never reaches the service. The side that receives
        // the request answers first and then handshakes as server; the side that receives
        // "@starttls" handshakes as client. The answer is handed over before Handshake because the
        // other side begins its own handshake only on reading it.
        if (word == "starttls") {
            if (request) {
                connection->SendData("@starttls\n", false);
                connection->SetState(Quenta::TcpSocket::Authentication);
                connection->IsClient(false);
                connection->Handshake();
            } else {
                connection->IsClient(true);
                connection->Handshake();
            }
            return;
        }
        // The header arrives already split, while the message parses a whole line, so the line is
        // put together again. A reply to "block" with the parameters {"blockno":3} becomes "@block
        // {"blockno":3}". Unknown commands and lines that do not parse are dropped.
        auto message = Quenta::MessageFactory::Instance().Create(word);
        std::string line = (request ? "" : "@") + word;
        if (!header.GetParamsText().empty())
            line += " " + header.GetParamsText();
        std::string error;
        if (!message || !message->FromNetworkFormat(request, line, error))
            return;
        // Routing data and the reply flag are set before the message is moved into the record,
        // after which the local pointer is empty.
        message->SetMessageForwardInfo(header);
        message->SetIsReply(!request);
        Quenta::MessageSignalData record(static_cast<Quenta::Socket*>(connection.get()), connection, true,
                                         std::string(), std::move(message));
        if (service && service->IsFileTransferCommand(word))
            service->OnSignal(record);
    }
    void OnBlockSent(SocketPtr connection, Quenta::MessageForwardInfo& header) override
    {
        // Passes on that a block has left, which is the service's cue to prepare the one after it.
        if (service)
            service->PrepareNextBlock(connection, header);
    }
    void OnBlockReplySent(SocketPtr connection) override
    {
        // The storing step is started from here, after the acknowledgement has been sent, so the
        // sender is not kept waiting for the disk.
        if (service)
            service->StoreReceivedBlock(connection);
    }
    void TraceUdp(bool, const UdpEndpoint&, const std::string&) override {}
    // As the driver with its traffic trace off: lines are neither scanned nor traced.
    bool TracesTcp() const override { return false; }
    void TraceTcp(bool, const TcpEndpoint&, const std::string&, bool) override {}
    bool RemoveListener(const std::string&, unsigned short) override { return false; }
    void GetNetworkAddress(const std::string&, std::string&, unsigned short&) override {}
    void CloseLater(std::shared_ptr<Quenta::Socket>) override {}
    void GetInterfaces(std::vector<Quenta::InterfaceAddress>&, std::string&) override {}
    void OnRequestSent(SocketPtr, int64_t) override {}
    void OnReplyReceived(SocketPtr) override {}
    std::uintptr_t GetMaxQueueDepth() override { return 0; }

    asio::io_context& io;
    Quenta::MessageMap combined;
    Quenta::ObserverSignal<Quenta::ConnectionResult> results;
    // Not owned. It is null until the pair has created the service and again after the threads
    // have ended, so each handler tests it first.
    Quenta::FileTransferService* service = nullptr;
    // The one connection offered for transfers; left empty on the device side.
    SocketPtr peer;
    std::atomic<int> secured{0};
};

// A fixed seed gives the same bytes on every run. The 32-bit state wraps on overflow, which is
// well defined for unsigned values, and the top byte is taken because the low bits of such a
// generator repeat quickly. The first step gives the state 87628868, whose top byte is 5. The
// temporary stream closes at the end of its statement, so the file is complete on return.
void WriteSourceFile(const fs::path& path)
{
    std::string bytes(kFileSize, '\0');
    uint32_t state = 12345;
    for (auto& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Two nodes, each with its own I/O thread as two machines would have, joined by one
// authenticated TLS connection.
struct QlinkPair {
    asio::io_context deviceIo;
    asio::io_context controllerIo;
    // Without a work guard, run() would return at once, as the threads start before there is a
    // socket to wait on.
    asio::executor_work_guard<asio::io_context::executor_type> deviceWork = asio::make_work_guard(deviceIo);
    asio::executor_work_guard<asio::io_context::executor_type> controllerWork = asio::make_work_guard(controllerIo);
    ssl::context serverTls{ssl::context::tls};
    ssl::context clientTls{ssl::context::tls};
    Node device{deviceIo};
    Node controller{controllerIo};
    NoDeviceState state;
    // Members are destroyed from the last to the first, so sockets go before services, services
    // before nodes, and the I/O contexts go last.
    std::unique_ptr<Quenta::FileTransferService> deviceService;
    std::unique_ptr<Quenta::FileTransferService> controllerService;
    SocketPtr deviceSide;
    SocketPtr controllerSide;
    std::thread deviceThread;
    std::thread controllerThread;

    explicit QlinkPair(const fs::path& root)
    {
        BenchSupport::ProvisionSelfSigned(serverTls);
        BenchSupport::ProvisionSelfSigned(clientTls);
        deviceThread = std::thread([this] { deviceIo.run(); });
        controllerThread = std::thread([this] { controllerIo.run(); });
        deviceService = std::make_unique<Quenta::FileTransferService>(&device, &state, &device);
        controllerService = std::make_unique<Quenta::FileTransferService>(&controller, &state, &controller);
        controllerService->SetTimerPeriod(50);
        // Only the device gets a storage root: remote names such as "copy.bin" are relative to it,
        // while the controller is given full local paths.
        deviceService->SetStorageRootPath(root.string());
        // The services are attached before the sockets are subscribed, so the first received line
        // already finds its handler.
        device.service = deviceService.get();
        controller.service = controllerService.get();
        deviceSide = std::make_shared<Quenta::TcpSocket>(deviceIo, serverTls, false, 4197, false);
        controllerSide = std::make_shared<Quenta::TcpSocket>(controllerIo, clientTls, true, 4197, false);
        deviceSide->Subscribe(&device);
        controllerSide->Subscribe(&controller);
        // Port 0 lets the system choose a free port, which is read back for the connect below. The
        // acceptor listens as soon as it is constructed, so the order of accept and connect does
        // not matter.
        tcp::acceptor acceptor(deviceIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        std::promise<void> accepted;
        acceptor.async_accept(deviceSide->GetBasicSocket(), [&](const boost::system::error_code&) {
            deviceSide->OnAccept();
            // The handler uses the local promise by reference on the device's I/O thread, so the
            // constructor has to wait for it before going on.
            accepted.set_value();
        });
        controllerSide->Connect(acceptor.local_endpoint().address(), acceptor.local_endpoint().port(), "", nullptr);
        accepted.get_future().wait();
        // The accepting side may finish first, and sending needs the controller's own side to be
        // connected too.
        while (!controllerSide->SocketIsConnected())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Starts the upgrade handled in OnTcpMessage: request to the device, reply to the
        // controller, then a handshake on both. Each node reports its own completion, so both
        // counters are awaited.
        controllerSide->SendData("starttls\n", true);
        while (device.secured.load() == 0 || controller.secured.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // No login exchange takes place here; both ends are marked authenticated directly, once
        // TLS is up.
        deviceSide->IsAuthenticated(true);
        controllerSide->IsAuthenticated(true);
        // Set last, so no transfer can pick the connection before it is secured and marked.
        controller.peer = controllerSide;
    }
    ~QlinkPair()
    {
        deviceSide->Close();
        controllerSide->Close();
        // Releasing the guards and stopping the contexts makes both run() calls return, even with
        // handlers still pending. The threads must be joined before the members go, since
        // destroying a joinable std::thread ends the program. The service pointers are cleared
        // only after the joins, when no handler can be reading them.
        deviceWork.reset();
        controllerWork.reset();
        deviceIo.stop();
        controllerIo.stop();
        deviceThread.join();
        controllerThread.join();
        device.service = nullptr;
        controller.service = nullptr;
    }

    // Queues one file and blocks until its callback reports. The promise and the callback's
    // captures live on this stack, which holds because get() does not return before the callback
    // has set the value. Local and remote path keep the same order in both directions; only the
    // queue call differs.
    bool Move(bool put, const std::string& localPath, const std::string& remote)
    {
        std::promise<bool> done;
        auto callback = [&](bool ok, const std::string&) { done.set_value(ok); };
        if (put)
            controllerService->QueuePutFile({"device"}, {{localPath, remote}}, kBlockSize, callback);
        else
            controllerService->QueueGetFile({"device"}, {{localPath, remote}}, kBlockSize, callback);
        return done.get_future().get();
    }
};

void BM_QlinkPut(benchmark::State& state)
{
    // Declared first so that it is destroyed last, after the pair has closed its connection and
    // ended its threads.
    BenchSupport::ScratchWorkingFolder scratch("bench-transfer");
    const fs::path root = fs::current_path() / "root";
    fs::create_directories(root);
    // For a put the source lies in the working folder and the copy arrives under root; each
    // iteration writes the same target name again.
    WriteSourceFile("source.bin");
    QlinkPair pair(root);
    for (auto _ : state) {
        if (!pair.Move(true, (fs::current_path() / "source.bin").string(), "copy.bin"))
            state.SkipWithError("put failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_QlinkGet(benchmark::State& state)
{
    BenchSupport::ScratchWorkingFolder scratch("bench-transfer");
    const fs::path root = fs::current_path() / "root";
    fs::create_directories(root);
    // For a get the source lies under the device's storage root, and the copy lands in the working
    // folder.
    WriteSourceFile(root / "source.bin");
    QlinkPair pair(root);
    for (auto _ : state) {
        if (!pair.Move(false, (fs::current_path() / "copy.bin").string(), "source.bin"))
            state.SkipWithError("get failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// The baseline: the same bytes read from disk, sent over one TLS stream in chunks of a block's
// file bytes, written and flushed on the other side.
void BM_AsioSslCopy(benchmark::State& state)
{
    BenchSupport::ScratchWorkingFolder scratch("bench-transfer");
    WriteSourceFile("source.bin");
    asio::io_context io;
    ssl::context serverTls{ssl::context::tls};
    ssl::context clientTls{ssl::context::tls};
    // Only the server presents a certificate in this handshake, so the client's context needs
    // none.
    BenchSupport::ProvisionSelfSigned(serverTls);
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    ssl::stream<tcp::socket> server(io, serverTls);
    ssl::stream<tcp::socket> client(io, clientTls);
    // Both handshakes block until the other side takes part, so the server's half needs its own
    // thread. It is joined before the streams are used any further.
    std::thread accepting([&] {
        acceptor.accept(server.next_layer());
        server.handshake(ssl::stream_base::server);
    });
    client.next_layer().connect(acceptor.local_endpoint());
    client.handshake(ssl::stream_base::client);
    accepting.join();

    for (auto _ : state) {
        std::thread receiver([&] {
            const int fd = ::open("copy.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            std::vector<char> buffer(kChunk);
            size_t received = 0;
            // The connection stays open between iterations, so the end of the file is recognised
            // by the byte count and not by the end of the stream. A read returns what is there: a
            // TLS record holds at most 16384 bytes, so one chunk of 49152 takes several reads.
            while (received < kFileSize) {
                const size_t n = server.read_some(asio::buffer(buffer));
                if (::write(fd, buffer.data(), n) != static_cast<ssize_t>(n))
                    break;
                received += n;
            }
            ::fsync(fd);
            ::close(fd);
            // The explicit length of 1 leaves out the literal's terminating zero, which would
            // otherwise stay in the stream and be taken for the next iteration's answer.
            asio::write(server, asio::buffer("k", 1));
        });
        const int fd = ::open("source.bin", O_RDONLY);
        std::vector<char> buffer(kChunk);
        ssize_t n = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            asio::write(client, asio::buffer(buffer.data(), static_cast<size_t>(n)));
        ::close(fd);
        char ack = 0;
        // Waits until the copy has been written and flushed, which also keeps the next iteration's
        // bytes out of this one.
        asio::read(client, asio::buffer(&ack, 1));
        receiver.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// An MD5 over fed bytes, as text.
class Md5 {
public:
    Md5() : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, EVP_md5(), nullptr); }
    ~Md5() { EVP_MD_CTX_free(ctx); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    void Update(const char* data, size_t size) { EVP_DigestUpdate(ctx, data, size); }
    // Finishes the digest, so it is called once, after the last Update. Each byte gives two
    // digits, high half first: 0xA7 becomes "a7", and the 16 bytes of an MD5 become 32 characters.
    std::string Hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        static const char* digits = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text += digits[digest[i] >> 4];
            text += digits[digest[i] & 15];
        }
        return text;
    }

private:
    EVP_MD_CTX* ctx;
};

// The text of a JSON string member written compactly by the sender ("name":"..."), or empty.
std::string_view Member(std::string_view line, std::string_view name)
{
    const std::string key = "\"" + std::string(name) + "\":\"";
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return {};
    const size_t start = at + key.size();
    const size_t end = line.find('"', start);
    return end == std::string_view::npos ? std::string_view() : line.substr(start, end - start);
}

// The digits of the line's "blockno".
std::string BlockNumber(std::string_view line)
{
    constexpr std::string_view key = "\"blockno\":";
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return "0";
    const size_t start = at + key.size();
    const size_t end = line.find_first_not_of("0123456789", start);
    return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

// The protocol-equal baseline: each chunk of file bytes goes as a Base64 "block" line, the
// receiver decodes it, feeds its MD5, writes it and acknowledges it before the next one leaves;
// the last line carries the sender's MD5, which the receiver checks before it flushes and
// renames the scratch file. What it leaves out: message objects, routing headers, the service's
// job queue and its timers.
void BM_AsioSslBlocks(benchmark::State& state)
{
    BenchSupport::ScratchWorkingFolder scratch("bench-transfer");
    WriteSourceFile("source.bin");
    asio::io_context io;
    ssl::context serverTls{ssl::context::tls};
    ssl::context clientTls{ssl::context::tls};
    BenchSupport::ProvisionSelfSigned(serverTls);
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    ssl::stream<tcp::socket> server(io, serverTls);
    ssl::stream<tcp::socket> client(io, clientTls);
    std::thread accepting([&] {
        acceptor.accept(server.next_layer());
        server.handshake(ssl::stream_base::server);
    });
    client.next_layer().connect(acceptor.local_endpoint());
    client.handshake(ssl::stream_base::client);
    accepting.join();
    // With one block in flight, each side waits for a short line from the other. Without this
    // option, small segments could be held back until earlier data is acknowledged, and that delay
    // would be measured.
    server.next_layer().set_option(tcp::no_delay(true));
    client.next_layer().set_option(tcp::no_delay(true));

    for (auto _ : state) {
        // Written by the receiver and read after its join; it stays false if the receiver leaves
        // before the closing line.
        std::atomic<bool> matched{false};
        std::thread receiver([&] {
            const int fd = ::open("copy.part", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            Md5 digest;
            asio::streambuf input;
            // A full block decodes to 49152 bytes; the four extra bytes leave some room.
            std::vector<unsigned char> decoded(kChunk + 4);
            for (;;) {
                const size_t n = asio::read_until(server, input, '\n');
                // read_until may have taken in more than one line, so only the first n bytes,
                // newline included, are copied and consumed. The copy gives one contiguous text
                // for the views below to point into.
                std::string line(asio::buffers_begin(input.data()),
                                 asio::buffers_begin(input.data()) + static_cast<std::ptrdiff_t>(n));
                input.consume(n);
                const std::string_view data = Member(line, "data");
                if (data.empty()) {
                    // A line without data is the closing one. The digest is compared first, then
                    // the scratch file is flushed and closed before it gets its final name, so
                    // that name never stands for content still on its way to the disk.
                    matched = Member(line, "checksum") == digest.Hex();
                    ::fsync(fd);
                    ::close(fd);
                    ::rename("copy.part", "copy.bin");
                    // Wrapped in a std::string because a buffer over the bare literal would also
                    // send its terminating zero.
                    asio::write(server, asio::buffer(std::string("@block {\"end\":true}\n")));
                    return;
                }
                // The limit is 4 * 49156 / 3 = 65541 characters, so a full block of 65536 passes
                // and anything that could overrun the decode buffer does not.
                if (data.size() > 4 * decoded.size() / 3)
                    return;
                int size = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                           static_cast<int>(data.size()));
                // EVP_DecodeBlock counts padding as decoded bytes, so the '=' characters are
                // subtracted. The last block has 21848 characters and decodes to 16386; its last
                // other character is at index 21845, so 21848 - 21845 - 1 = 2 come off and 16384
                // remain.
                size -= static_cast<int>(data.size() - data.find_last_not_of('=') - 1);
                digest.Update(reinterpret_cast<const char*>(decoded.data()), static_cast<size_t>(size));
                if (::write(fd, decoded.data(), static_cast<size_t>(size)) != size)
                    return;
                // Sent after the block has been written but not flushed; the flush happens once,
                // at the end.
                asio::write(server, asio::buffer("@block {\"blockno\":" + BlockNumber(line) + "}\n"));
            }
        });
        const int fd = ::open("source.bin", O_RDONLY);
        Md5 digest;
        std::vector<char> buffer(kChunk);
        // EVP_EncodeBlock adds a terminating zero after the 65536 characters, so the buffer must
        // be larger than a block. The returned length leaves that zero out.
        std::vector<unsigned char> encoded(kBlockSize + 4);
        asio::streambuf input;
        ssize_t n = 0;
        uint64_t blockno = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
            // The digest covers the raw file bytes, before encoding, and the receiver likewise
            // feeds its own after decoding.
            digest.Update(buffer.data(), static_cast<size_t>(n));
            const int length = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(buffer.data()),
                                               static_cast<int>(n));
            std::string line = "block {\"blockno\":" + std::to_string(++blockno) + ",\"data\":\"";
            line.append(reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(length));
            line += "\"}\n";
            asio::write(client, asio::buffer(line));
            // Blocks until the acknowledgement is in, which keeps a single block in flight. Its
            // content is not examined.
            input.consume(asio::read_until(client, input, '\n'));
        }
        ::close(fd);
        // Carries no "data" member, which is what marks it as the end. With 2134 blocks before it,
        // its number is 2135.
        asio::write(client, asio::buffer("block {\"blockno\":" + std::to_string(++blockno) + ",\"checksum\":\"" +
                                         digest.Hex() + "\"}\n"));
        // The final answer follows the flush and the rename, so both are part of the measured
        // time.
        input.consume(asio::read_until(client, input, '\n'));
        receiver.join();
        if (!matched)
            state.SkipWithError("checksum differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// The iteration count is fixed, so the setup is not repeated in search of a suitable number; each
// benchmark moves the file five times, 500 MiB in all. Real time is used because receiving and
// disk work happen on other threads.
BENCHMARK(BM_AsioSslCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AsioSslBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_QlinkPut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_QlinkGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
