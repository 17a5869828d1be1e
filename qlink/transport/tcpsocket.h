#pragma once
// One TCP connection of the device protocol: plain at first, switched in place to TLS, with an
// authentication gate, newline framing, a request queue with lock-step and a reply queue.
// Owned by shared pointers. Every operation on the stream runs as the connection's work, one
// piece at a time, and so do the TLS stream's own steps: called from inside it (its own handlers
// and the sink callbacks they make) or from an I/O thread it runs at once, or right after the
// piece running now; called from any other thread it is handed to the strand and the call
// returns without waiting, so a caller may hold locks that sink callbacks take. Calls from one
// thread keep their order; outcomes come back through the sink. Once the I/O context has stopped,
// a caller runs the work itself, but never while a handler of this connection is still running.
// Flags and times are atomic; queues, endpoints, header and statistics are under their own locks.

#include "transport/admissiongate.h"
#include "transport/completion.h"
#include "transport/connectionroute.h"
#include "transport/connectionwork.h"
#include "transport/lockstepflags.h"
#include "transport/roundtriptimes.h"
#include "transport/sendqueues.h"
#include "transport/socket.h"
#include "transport/socketsink.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace boost::asio::ssl {
class context;
class verify_context;
template <typename Stream>
class stream;
} // namespace boost::asio::ssl

namespace Quenta {

class ConnectionStream;
class MessageForwardInfo;

class TcpSocket : public Socket, public std::enable_shared_from_this<TcpSocket> {
public:
    enum State { Tcp = 0, Authentication = 1, Tls = 2 };

    using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
    using ConnectCallback = std::function<void(std::shared_ptr<TcpSocket>, const boost::system::error_code&)>;
    using CompletionCallback = std::function<void(Completion::Code, const std::string&)>;

    // What a peer can make a connection hold. On a connection the peer opened, until the link is
    // authenticated (and on a plain link, which never is) a line may be at most
    // kUnauthenticatedMaxLine long, unless a block size has been negotiated; past it the
    // connection closes (QN7266E). Connections this side opened take lines up to kDeviceMaxLine,
    // the largest a device sends (a whole parameter tree, a preset collection).
    static constexpr uint64_t kUnauthenticatedMaxLine = AdmissionGate::kUnauthenticatedMaxLine;
    static constexpr uint64_t kDeviceMaxLine = AdmissionGate::kDeviceMaxLine;
    // Replies wait in their queue while a write is running; a peer that sends requests and does
    // not read fills it. Past these the connection closes (QN7270E). A reply always fits into an
    // empty queue, whatever its length.
    static constexpr std::size_t kMaxQueuedRepliesUnauthenticated = SendQueues::kMaxQueuedRepliesUnauthenticated;
    static constexpr uint64_t kMaxQueuedReplyBytesUnauthenticated = SendQueues::kMaxQueuedReplyBytesUnauthenticated;
    static constexpr std::size_t kMaxQueuedReplies = SendQueues::kMaxQueuedReplies;
    static constexpr uint64_t kMaxQueuedReplyBytes = SendQueues::kMaxQueuedReplyBytes;
    // Requests wait for the reply to the one before; a peer that never replies holds them. The
    // sink's queue depth drops the newest (QN7239W); past these the connection closes (QN7270E).
    static constexpr std::size_t kMaxQueuedRequests = SendQueues::kMaxQueuedRequests;
    static constexpr uint64_t kMaxQueuedRequestBytes = SendQueues::kMaxQueuedRequestBytes;
    // A TLS handshake that has not finished by then closes the connection (QN7272W).
    static constexpr std::chrono::milliseconds kDefaultHandshakeDeadline{10000};
    // How long a closing connection still waits for a goodbye, or, after the peer stopped
    // sending, for the replies it was owed.
    static constexpr std::chrono::milliseconds kCloseDrainBound{2000};

    TcpSocket(boost::asio::io_context& ioContext, boost::asio::ssl::context& tlsContext, bool client,
              unsigned short port, bool redundant);
    virtual ~TcpSocket();

    // Socket
    void Close() override;
    bool SocketIsOpen() const override;
    bool IsReliableTransport() const override { return true; }
    boost::asio::ip::address GetLocalIP() const override;
    unsigned short GetLocalPort() const override;
    boost::asio::ip::address GetRemoteIP() const override;
    unsigned short GetRemotePort() const override;
    void DoReceive() override;

    // The TCP socket that carries the data: the TLS stream's once TLS is up, else the plain one.
    // Only for the listener's accept and for code already inside this connection's work.
    virtual boost::asio::ip::tcp::socket& GetBasicSocket();
    // Starts the TLS handshake in the role IsClient() gives; throws system_error("cancel") when
    // the plain socket is not open.
    virtual void Handshake();
    // The server's side of "starttls": the handshake starts once the plaintext answer that
    // accepts it has been written; until then only queued replies go out and nothing is read.
    void HandshakeAfterReply();
    virtual void OnHandshake(const boost::system::error_code& error);

    // Opens and connects; the callback runs after the connection event unless closed first.
    void Connect(const boost::asio::ip::address& address, unsigned short port, const std::string& interfaceName,
                 ConnectCallback callback);
    // Takes up a connection the listener accepted into GetBasicSocket().
    void OnAccept();
    // Accepts every peer certificate; the protocol's "authenticate" exchange vouches for peers.
    bool VerifyCert(bool preverified, boost::asio::ssl::verify_context& context);

    // The gate: which command words may pass before the link is authenticated, in this state.
    bool AllowedAtAuthentication(const std::string& word) const
    {
        return AdmissionGate::AllowedBeforeAuthentication(word, _myState.load() == Tls);
    }

    void SetState(State state);
    State GetState() const { return _myState.load(); }
    bool IsEncrypted() const { return _myState.load() == Tls; }
    // The common name of the certificate the peer showed in the TLS handshake (at most 64 bytes;
    // empty before TLS or when it had none).
    std::string PeerCommonName() const;
    void IsAuthenticated(bool on) { _gate.Authenticated(on); }
    bool IsAuthenticated() const { return _gate.Authenticated(); }
    void IsTavrinAuthenticated(bool on) { _gate.MakerAuthenticated(on); }
    bool IsTavrinAuthenticated() const { return _gate.MakerAuthenticated(); }
    bool SocketIsConnected();

    void SendGoodbye();
    void SendGoodbye(const std::string& line);

    void SetCompletionCallback(CompletionCallback callback);
    void ReportCompletion(Completion::Code code, const std::string& text);

    void ReturnRoute(std::shared_ptr<TcpSocket> socket);
    std::shared_ptr<TcpSocket> ReturnRoute() const;

    void SetMessageForwardInfo(const MessageForwardInfo& header);
    MessageForwardInfo GetMessageForwardInfo() const;

    bool IsPeer(const std::shared_ptr<TcpSocket>& other) const;

    void IsClient(bool on) { _client.store(on); }
    bool IsClient() const { return _client.load(); }
    void IsConnecting(bool on) { _connecting.store(on); }
    bool IsConnecting() const { return _connecting.load(); }
    void IsProvisioned(bool on) { _provisioned.store(on); }
    bool IsProvisioned() const { return _provisioned.load(); }
    void MustAuthenticate(bool on) { _gate.MustAuthenticate(on); }
    bool MustAuthenticate() const { return _gate.MustAuthenticate(); }
    void EncodeLengths(bool on) { _encodeLengths.store(on); }
    bool EncodeLengths() const { return _encodeLengths.load(); }
    bool IsRedundant() const { return _redundant; }

    // Sends or queues one line (newline included): request true for a request that waits for
    // its reply (lock-step), false for a reply. Pass the line by move where it is long.
    void SendData(std::string line, bool request);

    void SetUnresponsiveTimes();
    void ClearUnresponsiveTimes();
    SocketTime GetLastRequestTime() const;
    SocketTime GetLastReplyTime() const;
    std::chrono::duration<double> GetMinRoundTripTime() const;
    std::chrono::duration<double> GetMaxRoundTripTime() const;
    std::chrono::duration<double> GetAvgRoundTripTime() const;
    uint64_t GetRoundTripCount() const;
    uint64_t GetQueueDepth() const;
    uint64_t MaxQueueDepth() const;

    // The largest legal line follows the block size a transfer negotiated (plus 64 KiB), on any
    // link, authenticated or not.
    void SetNegotiatedBlockSize(uint64_t blockSize);
    // The largest line the peer may send now.
    uint64_t LineLimit() const;
    void SetHandshakeDeadline(std::chrono::milliseconds deadline) { _handshakeDeadline.store(deadline.count()); }
    // How long a closing connection may drain (kCloseDrainBound unless changed).
    void SetCloseDrainBound(std::chrono::milliseconds bound) { _closeDrainBound.store(bound.count()); }

    // The command key of an outgoing line: its command word with any parameters cut off.
    static std::string CommandKey(const std::string& line, MessageForwardInfo& header)
    {
        return OutgoingLine::CommandKey(line, header);
    }

protected:
    void OnConnect(const boost::asio::ip::tcp::endpoint& endpoint, const boost::system::error_code& error);
    void OnReceive(const boost::system::error_code& error, std::size_t bytes);
    void SetSocketOptions();

private:
    using Pending = OutgoingLine;

    // Runs work as the connection's: at once on an I/O thread or inside it already, else handed
    // to the strand; never waits for the I/O thread.
    template <class Work>
    void Run(Work&& work);
    // Binds a completion handler, and the steps of a composed operation before it, to the
    // connection's work.
    template <class Handler>
    auto AsWork(Handler handler);

    void StartRead();
    void DoConnect(const boost::asio::ip::address& address, unsigned short port, ConnectCallback callback);
    void DoAccept();
    void DoHandshake();
    void DoHandshakeAfterReply();
    // Sends the next queued reply while the switch to TLS waits; starts the handshake once
    // the acceptance is out. True when it took over from the normal send order.
    bool ContinueTlsSwitch(const Pending* written);
    void DoClose();
    void DoCloseAfterGoodbye();
    bool GoodbyePending();
    bool RepliesPending();
    void PeerFinished();
    void StartCloseTimer(const char* lateText);
    std::shared_ptr<Pending> MakePending(std::string line, bool request);
    void DoSendData(std::shared_ptr<Pending> entry);
    void DoSendGoodbye(const std::string& line);
    void ProcessLine(std::string& line, bool& stop);
    bool PrepareAndQueueMessage(std::shared_ptr<Pending> entry);
    void LogRefusal(const SendQueues::Refusal& refusal);
    // Appends to a queue within its limit, else closes the connection.
    void QueueOrClose(SendQueues::Queue queue, std::shared_ptr<Pending> entry);
    void SendTheNextMsg(bool lockStepActive);
    void StartWrite(std::shared_ptr<Pending> entry, std::size_t offset);
    void OnSendData(const boost::system::error_code& error, std::size_t written, std::shared_ptr<Pending> entry,
                    std::size_t offset);
    void BeginWrite(std::shared_ptr<Pending> entry);
    void RecordEndpoints(int localCode, int remoteCode);
    boost::asio::ip::tcp::endpoint RemoteEndpoint() const;
    void Trace(bool incoming, const std::string& line);
    void LogTraffic(const char* code, const char* verb, std::size_t bytes, const std::string& text,
                    const char* direction, const char* ending);
    void Log(uint64_t level, const char* message) const;
    void Log(uint64_t level, std::string_view message, const std::string& detail) const;
    void Log(uint64_t level, const std::string& message) const;
    const char* Layer() const { return _myState.load() == Tls ? "TLS" : "TCP"; }

    boost::asio::ssl::context& _tlsContext;
    boost::asio::strand<boost::asio::io_context::executor_type> _strand;
    std::unique_ptr<ConnectionStream> _stream;
    ConnectionEndpoints _endpoints;
    std::atomic<bool> _client;
    std::atomic<bool> _provisioned{false};
    std::atomic<bool> _connecting{false};
    std::atomic<bool> _encodeLengths{false};
    AdmissionGate _gate;
    RoundTripTimes _times;
    ForwardRoute _route;
    SendQueues _queues;
    OutgoingLineMaker _lineMaker; // strand only
    std::mutex _completionLock;
    CompletionCallback _completion;
    LockStepFlags _flags;
    const bool _redundant;
    std::atomic<State> _myState{Tcp};
    bool _tlsAfterReply = false; // strand only: "@starttls" still to be written before the handshake
    std::atomic<bool> _connected{false};
    std::atomic<int64_t> _handshakeDeadline{kDefaultHandshakeDeadline.count()};
    std::atomic<int64_t> _closeDrainBound{kCloseDrainBound.count()};

    ConnectionWork _work; // every piece of the connection's work runs through it

    bool _reading = false;                     // a read is outstanding (strand only)
    std::shared_ptr<Pending> _inFlight;        // the line being written (strand only)
    bool _closePending = false;                // Close() waits for a goodbye to go out (strand only)
    bool _peerFinished = false;                // the peer stopped sending; replies drain (strand only)
    boost::asio::steady_timer _closeTimer;     // bounds those two waits
    boost::asio::steady_timer _handshakeTimer; // bounds the TLS handshake
    uint64_t _readGeneration = 0;              // reads started before the switch to TLS are void
    std::string _tag;                          // connection tag in log lines
    mutable std::mutex _peerNameLock;          // the handshake writes it, the program's threads read it
    std::string _peerCommonName;
};

} // namespace Quenta
