#include "transport/tcpsocket.h"

#include "transport/connectionstream.h"

#include "messages/message_forward_info.h"
#include "runtime/priority_lane.h"
#include "util/secret_mask.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>

namespace Quenta {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// How much of a line a traffic log line shows.
constexpr std::size_t kTrafficExcerpt = 80;

SocketTime Now()
{
    return std::chrono::time_point_cast<SocketTime::duration>(std::chrono::system_clock::now());
}

int64_t SecondsSinceEpoch()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The peer has sent all it will send; what we still owe it may go out.
bool PeerStoppedSending(const boost::system::error_code& error)
{
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

} // namespace

TcpSocket::TcpSocket(asio::io_context& ioContext, asio::ssl::context& tlsContext, bool client, unsigned short port,
                     bool redundant)
    : Socket(ioContext, port),
      _tlsContext(tlsContext),
      _strand(asio::make_strand(ioContext)),
      _stream(std::make_unique<ConnectionStream>(ioContext)),
      _client(client),
      _redundant(redundant),
      _work(
          [this](const char* what) { Log(Quenta::LogLevel::Warning, "QN7268W Exception on connection strand", what); }),
      _closeTimer(ioContext),
      _handshakeTimer(ioContext)
{
    SetLogModuleName("TCPS");
    std::ostringstream address;
    address << static_cast<const void*>(this);
    _tag = address.str();
    if (_tag.size() > 4)
        _tag = _tag.substr(_tag.size() - 4);
    _flags.SetTag(_tag);
}

TcpSocket::~TcpSocket() = default;

// --- strand ------------------------------------------------------------------------------

template <class Work>
void TcpSocket::Run(Work&& work)
{
    // Inside the connection's work already (a handler, or a sink callback it made): run now.
    if (_work.InsideOnThisThread()) {
        work();
        return;
    }
    auto self = shared_from_this();
    // Nothing runs the strand any more (the caller does the work, once no handler of this
    // connection still runs: one may, when the context was stopped from inside it), or this is
    // an I/O thread, which runs it at once unless another piece runs now. Enter keeps the pieces
    // apart either way.
    if (_ioContext.stopped() || PriorityLane::InContext(_ioContext)) {
        _work.Enter(std::forward<Work>(work));
        return;
    }
    // Any other thread hands it over and returns; the strand keeps the order of what one thread
    // hands it.
    asio::post(_strand, [self, work = std::forward<Work>(work)]() mutable { self->_work.Enter(std::move(work)); });
}

template <class Handler>
auto TcpSocket::AsWork(Handler handler)
{
    // Bound to the connection's work: the TLS stream's own steps between a call and its
    // completion (each touches the stream's engine and its timers) run as its pieces too, never
    // beside its other work when more than one thread runs the I/O context, and without a trip
    // through the strand's queue.
    return asio::bind_executor(
        ConnectionWork::Executor(_ioContext, _work),
        [self = shared_from_this(), handler = std::move(handler)](auto... args) mutable { handler(args...); });
}

// --- logging -----------------------------------------------------------------------------

void TcpSocket::Log(uint64_t level, const char* message) const
{
    LogAtLevel(static_cast<uint64_t>(level), message);
}

void TcpSocket::Log(uint64_t level, std::string_view message, const std::string& detail) const
{
    LogAtLevelWithText(static_cast<uint64_t>(level), message, detail);
}

void TcpSocket::Log(uint64_t level, const std::string& message) const
{
    LogTextAtLevel(static_cast<uint64_t>(level), message);
}

void TcpSocket::LogTraffic(const char* code, const char* verb, std::size_t bytes, const std::string& text,
                           const char* direction, const char* ending)
{
    if (!ShouldLog(Quenta::LogLevel::Notice) || bytes < 2)
        return;
    // The excerpt always starts at the line's beginning (a piece cut from the middle could
    // begin inside a secret, past the name that masking looks for) and reads no further.
    std::string line = std::string(code) + " " + Layer() + " " + verb + " " + std::to_string(bytes - 1) + " bytes on " +
                       _tag + " " + direction + " " + GetRemoteIP().to_string() + " (" +
                       MaskedExcerpt(text, kTrafficExcerpt) + ending;
    Log(Quenta::LogLevel::Notice, line);
}

void TcpSocket::Trace(bool incoming, const std::string& line)
{
    SocketSink* sink = Sink();
    if (!sink || !sink->TracesTcp())
        return;
    // A line without secrets goes as it is: a long one is not copied for its trace.
    if (NeedsMasking(line))
        sink->TraceTcp(incoming, RemoteEndpoint(), MaskSecrets(line), IsEncrypted());
    else
        sink->TraceTcp(incoming, RemoteEndpoint(), line, IsEncrypted());
}

// --- state, flags and accessors ----------------------------------------------------------

bool TcpSocket::SocketIsOpen() const
{
    return _myState.load() == Tls ? _stream->TlsOpen() : _stream->PlainOpen();
}

tcp::socket& TcpSocket::GetBasicSocket()
{
    return _stream->Basic(_myState.load() == Tls);
}

asio::ip::address TcpSocket::GetLocalIP() const
{
    return _endpoints.Local().address();
}

unsigned short TcpSocket::GetLocalPort() const
{
    return _endpoints.Local().port();
}

asio::ip::address TcpSocket::GetRemoteIP() const
{
    return _endpoints.Remote().address();
}

unsigned short TcpSocket::GetRemotePort() const
{
    return _endpoints.Remote().port();
}

tcp::endpoint TcpSocket::RemoteEndpoint() const
{
    return _endpoints.Remote();
}

void TcpSocket::SetState(State state)
{
    _myState.store(state);
    LogAtLevelWithInt(Quenta::LogLevel::Trace, "QN7200I State set to", static_cast<int32_t>(state));
}

bool TcpSocket::IsPeer(const std::shared_ptr<TcpSocket>& other) const
{
    if (!other)
        return false;
    const tcp::endpoint mine = RemoteEndpoint();
    return mine == other->RemoteEndpoint();
}

void TcpSocket::SetCompletionCallback(CompletionCallback callback)
{
    std::lock_guard<std::mutex> lock(_completionLock);
    _completion = std::move(callback);
}

void TcpSocket::ReportCompletion(Completion::Code code, const std::string& text)
{
    CompletionCallback callback;
    {
        std::lock_guard<std::mutex> lock(_completionLock);
        callback.swap(_completion);
    }
    if (callback)
        callback(code, text);
}

void TcpSocket::ReturnRoute(std::shared_ptr<TcpSocket> socket)
{
    _route.ReturnRoute(std::move(socket));
}

std::shared_ptr<TcpSocket> TcpSocket::ReturnRoute() const
{
    return _route.ReturnRoute();
}

void TcpSocket::SetMessageForwardInfo(const MessageForwardInfo& header)
{
    _route.Set(header);
}

MessageForwardInfo TcpSocket::GetMessageForwardInfo() const
{
    return _route.Get();
}

void TcpSocket::SetNegotiatedBlockSize(uint64_t blockSize)
{
    _gate.SetNegotiatedBlockSize(blockSize);
}

uint64_t TcpSocket::LineLimit() const
{
    return _gate.LineLimit(_client.load());
}

// --- connecting --------------------------------------------------------------------------

void TcpSocket::Connect(const asio::ip::address& address, unsigned short port, const std::string& /*interfaceName*/,
                        ConnectCallback callback)
{
    if (_finalized.load())
        return;
    Run([this, address, port, callback = std::move(callback)]() mutable {
        DoConnect(address, port, std::move(callback));
    });
}

void TcpSocket::DoConnect(const asio::ip::address& address, unsigned short port, ConnectCallback callback)
{
    if (_finalized.load())
        return;
    const tcp::endpoint endpoint(address, port);
    boost::system::error_code ec;
    _stream->OpenPlain(endpoint.protocol(), ec);
    if (ec) {
        Log(Quenta::LogLevel::Error, "QN7203E Error opening socket", ec.message());
        return;
    }
    SetSocketOptions();
    Log(Quenta::LogLevel::Notice, "QN7206I Connecting to " + address.to_string() + ":" + std::to_string(port));
    _connecting.store(true);
    _stream->Plain().async_connect(
        endpoint, AsWork([this, endpoint, callback = std::move(callback)](const boost::system::error_code& error) {
            _connecting.store(false);
            if (_finalized.load())
                return;
            OnConnect(endpoint, error);
            if (callback)
                callback(shared_from_this(), error);
        }));
}

void TcpSocket::RecordEndpoints(int localCode, int remoteCode)
{
    boost::system::error_code ec;
    const tcp::endpoint local = _stream->Plain().local_endpoint(ec);
    if (ec)
        Log(Quenta::LogLevel::Warning,
            localCode == 7210 ? "QN7210W Exception on local_endpoint" : "QN7213W Exception on local_endpoint",
            ec.message());
    const tcp::endpoint remote = _stream->Plain().remote_endpoint(ec);
    const bool remoteKnown = !ec;
    if (ec)
        Log(Quenta::LogLevel::Warning,
            remoteCode == 7211 ? "QN7211W Exception on remote_endpoint" : "QN7214W Exception on remote_endpoint",
            ec.message());
    _endpoints.Record(local, remoteKnown ? &remote : nullptr);
}

void TcpSocket::OnConnect(const tcp::endpoint& endpoint, const boost::system::error_code& error)
{
    auto self = shared_from_this();
    if (error) {
        Log(Quenta::LogLevel::Warning, "QN7209W Connect failed to " + endpoint.address().to_string() + ":" +
                                           std::to_string(endpoint.port()) + " (" + error.message() + ")");
        if (SocketSink* sink = Sink())
            sink->OnConnectFailed(self);
        return;
    }
    RecordEndpoints(7210, 7211);
    _connected.store(true);
    Log(Quenta::LogLevel::Info,
        "QN7212I Connected to " + GetRemoteIP().to_string() + ":" + std::to_string(GetRemotePort()));
    if (SocketSink* sink = Sink())
        sink->OnConnected(self, true);
    StartRead();
}

void TcpSocket::OnAccept()
{
    Run([this]() { DoAccept(); });
}

void TcpSocket::DoAccept()
{
    _stream->PlainAccepted();
    RecordEndpoints(7213, 7214);
    SetSocketOptions();
    _connected.store(true);
    if (SocketSink* sink = Sink())
        sink->OnConnected(shared_from_this(), false);
    StartRead();
}

void TcpSocket::SetSocketOptions()
{
    tcp::socket& socket = GetBasicSocket();
    boost::system::error_code ec;
    socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        socket.set_option(asio::socket_base::keep_alive(true), ec);
    if (!ec)
        socket.set_option(tcp::no_delay(true), ec);
    if (ec)
        throw boost::system::system_error(ec, "set_option");
}

bool TcpSocket::SocketIsConnected()
{
    if (!SocketIsOpen())
        return false;
    if (!_work.InsideOnThisThread()) {
        // Other threads see the state the connection's work last recorded, never the stream itself.
        return _connected.load();
    }
    if (_myState.load() == Tls && !_stream->Tls())
        return false;
    boost::system::error_code ec;
    GetBasicSocket().remote_endpoint(ec);
    if (ec) {
        Log(Quenta::LogLevel::Debug, "QN7201I TcpSocket::SocketIsConnected remote_endpoint returned error",
            ec.message());
        return false;
    }
    return true;
}

// --- TLS ---------------------------------------------------------------------------------

void TcpSocket::Handshake()
{
    if (!_stream->PlainOpen())
        throw boost::system::system_error(asio::error::bad_descriptor, "cancel");
    Run([this]() { DoHandshake(); });
}

void TcpSocket::DoHandshake()
{
    if (!_stream->Plain().is_open() || _closePending || _finalized.load())
        throw boost::system::system_error(asio::error::bad_descriptor, "cancel");
    boost::system::error_code ec;
    _stream->Plain().cancel(ec);
    if (ec)
        throw boost::system::system_error(ec, "cancel");
    SetState(Authentication);
    // The cancelled plain read no longer counts; reading resumes on the TLS stream.
    ++_readGeneration;
    _reading = false;

    // The plain socket moves into the TLS stream. Complete lines already read still pass the
    // gate; an unfinished one cannot be plaintext protocol and is void.
    TlsStream& tls = _stream->MoveIntoTls(_tlsContext);
    _pending.DropUnfinished();
    tls.set_verify_mode(asio::ssl::verify_peer);
    tls.set_verify_callback(
        [this](bool preverified, asio::ssl::verify_context& context) { return VerifyCert(preverified, context); });

    const bool client = _client.load();
    Log(Quenta::LogLevel::Notice, "QN7215I Starting handshake", client ? "client" : "server");
    tls.async_handshake(client ? asio::ssl::stream_base::client : asio::ssl::stream_base::server,
                        AsWork([this](const boost::system::error_code& error) { OnHandshake(error); }));

    // A peer that never completes the handshake must not hold the connection.
    _handshakeTimer.expires_after(std::chrono::milliseconds(_handshakeDeadline.load()));
    _handshakeTimer.async_wait(AsWork([this](const boost::system::error_code& error) {
        if (error == asio::error::operation_aborted || _finalized.load() || _myState.load() != Authentication)
            return;
        Log(Quenta::LogLevel::Warning, "QN7272W TLS handshake not completed in time, closing connection", _tag);
        DoClose();
    }));
}

void TcpSocket::HandshakeAfterReply()
{
    if (!_stream->PlainOpen())
        throw boost::system::system_error(asio::error::bad_descriptor, "cancel");
    Run([this]() { DoHandshakeAfterReply(); });
}

void TcpSocket::DoHandshakeAfterReply()
{
    _client.store(false);
    SetState(Authentication);
    if (_flags.SendingMsg()) {
        // The acceptance is still being written, or waits behind another write: moving the
        // socket into TLS now would strand it, and the peer would wait for it for ever.
        _tlsAfterReply = true;
        return;
    }
    DoHandshake();
}

bool TcpSocket::ContinueTlsSwitch(const Pending* written)
{
    if (!_tlsAfterReply)
        return false;
    std::shared_ptr<Pending> next;
    if (!written || written->key != "@starttls")
        next = _queues.PopReply();
    if (next) {
        BeginWrite(std::move(next));
        return true;
    }
    _tlsAfterReply = false;
    try {
        DoHandshake();
    } catch (const boost::system::system_error& error) {
        Log(Quenta::LogLevel::Warning, "QN7217I TLS Handshake failed on conn: " + _tag, error.what());
        DoClose();
    }
    return true;
}

void TcpSocket::OnHandshake(const boost::system::error_code& error)
{
    auto self = shared_from_this();
    if (_finalized.load())
        return;
    _handshakeTimer.cancel();
    if (error) {
        if (SocketSink* sink = Sink())
            sink->OnConnectFailed(self);
        Log(Quenta::LogLevel::Warning, "QN7217I TLS Handshake failed on conn: " + _tag);
        return;
    }
    SetState(Tls);
    Log(Quenta::LogLevel::Info, "QN7218I TLS handshake OK (" + _stream->CipherName() + ") on " + _tag);
    // Peer certificates are self-signed; record which one this peer showed.
    if (const auto peer = _stream->InspectPeer()) {
        if (!peer->fingerprint.empty())
            Log(Quenta::LogLevel::Info, "QN7267I TLS peer certificate SHA-256", peer->fingerprint);
        std::lock_guard<std::mutex> lock(_peerNameLock);
        _peerCommonName = peer->commonName;
    }

    if (SocketSink* sink = Sink())
        sink->OnSecured(self);
    StartRead();
}

std::string TcpSocket::PeerCommonName() const
{
    std::lock_guard<std::mutex> lock(_peerNameLock);
    return _peerCommonName;
}

bool TcpSocket::VerifyCert(bool /*preverified*/, asio::ssl::verify_context& context)
{
    char subject[512] = {};
    if (X509* cert = X509_STORE_CTX_get_current_cert(context.native_handle()))
        X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject - 1);
    Log(Quenta::LogLevel::Detail, "QN7216I TLS verify cert", subject);
    return true;
}

// --- closing -----------------------------------------------------------------------------

void TcpSocket::Close()
{
    if (_finalized.load())
        return;
    Run([this]() { DoCloseAfterGoodbye(); });
}

void TcpSocket::DoCloseAfterGoodbye()
{
    if (_finalized.load())
        return;
    // With nothing running the strand, no write can finish: close here and now.
    if (_ioContext.stopped() || !GoodbyePending()) {
        DoClose();
        return;
    }
    if (_closePending)
        return;
    // The goodbye goes out after the write in flight, then the connection closes; a peer that
    // stops reading must not keep it open, so the wait is bounded.
    _closePending = true;
    StartCloseTimer("QN7269W Goodbye not written in time, closing anyway");
}

void TcpSocket::StartCloseTimer(const char* lateText)
{
    _closeTimer.expires_after(std::chrono::milliseconds(_closeDrainBound.load()));
    _closeTimer.async_wait(AsWork([this, lateText](const boost::system::error_code& error) {
        if (error == asio::error::operation_aborted)
            return;
        if (!_finalized.load())
            Log(Quenta::LogLevel::Warning, lateText);
        DoClose();
    }));
}

bool TcpSocket::GoodbyePending()
{
    return (_inFlight && _inFlight->goodbye) || _queues.GoodbyeQueued();
}

bool TcpSocket::RepliesPending()
{
    if (_inFlight && (!_inFlight->request || _inFlight->goodbye))
        return true;
    return GoodbyePending() || _queues.RepliesQueued();
}

void TcpSocket::PeerFinished()
{
    // The peer has half-closed: it reads on. The replies it is owed still go out, then the
    // connection closes; a peer that stops reading too cannot hold it, the wait is bounded.
    if (_closePending || _peerFinished)
        return;
    if (_ioContext.stopped() || !RepliesPending()) {
        DoClose();
        return;
    }
    _peerFinished = true;
    // Requests will not be answered any more; replies and a goodbye still go.
    _queues.DropRequests();
    StartCloseTimer("QN7271W Replies not written in time, closing anyway");
}

void TcpSocket::DoClose()
{
    if (_finalized.exchange(true))
        return;
    _closePending = false;
    _peerFinished = false;
    _closeTimer.cancel();
    _handshakeTimer.cancel();
    // Whichever layer holds the connection is closed, also after a failed handshake left it
    // inside the TLS stream.
    boost::system::error_code ec;
    const bool wasOpen = _stream->Close(ec);
    _connected.store(false);
    if (ec)
        Log(Quenta::LogLevel::Warning, "QN7208W Error closing TCP socket", ec.message());
    if (wasOpen) {
        if (SocketSink* sink = Sink())
            sink->OnClosed(shared_from_this());
    }
    // Nothing more is written: what waited is let go at once, not when the socket goes.
    _queues.Clear();
    _times.Clear();
}

void TcpSocket::SendGoodbye()
{
    if (_finalized.load())
        return;
    MessageForwardInfo header = GetMessageForwardInfo();
    std::ostringstream line;
    header.PutMessageForwardHeader(line);
    line << "goodbye {\"reason\":\"shutdown\"}\n";
    SendGoodbye(line.str());
}

void TcpSocket::SendGoodbye(const std::string& line)
{
    if (_finalized.load())
        return;
    Run([this, line]() { DoSendGoodbye(line); });
}

void TcpSocket::DoSendGoodbye(const std::string& line)
{
    // Once Close() has been called nothing new goes out, as after the close itself.
    if (_finalized.load() || _closePending)
        return;
    if (_myState.load() == Tls) {
        if (!_stream->TlsOpen()) {
            Log(Quenta::LogLevel::Warning, "QN7261W SendData called on closed socket");
            return;
        }
    } else if (!_stream->PlainOpen()) {
        Log(Quenta::LogLevel::Warning, "QN7262W SendData called on closed socket");
        return;
    }
    auto entry = std::make_shared<Pending>();
    entry->line = line;
    MessageForwardInfo header;
    entry->key = CommandKey(line, header);
    entry->goodbye = true;
    if (_flags.SendingMsg()) {
        // Never two writes at once on one stream: the goodbye goes after this one, and after
        // the replies already handed over, ahead of requests still held for lock-step.
        _queues.PushGoodbye(std::move(entry));
        return;
    }
    BeginWrite(entry);
}

// --- receiving ---------------------------------------------------------------------------

void TcpSocket::DoReceive()
{
    Run([this]() { StartRead(); });
}

void TcpSocket::StartRead()
{
    if (_finalized.load()) {
        Log(Quenta::LogLevel::Debug, "QN7229I TcpSocket is finalized");
        return;
    }
    if (_peerFinished)
        return;
    // The peer's first TLS bytes must reach the handshake, never a plaintext read; reading
    // resumes once the handshake is done.
    if (_tlsAfterReply || _myState.load() == Authentication)
        return;
    if (SocketIsOpen()) {
        // One read at a time: a second one on a TLS stream would corrupt it.
        if (_reading)
            return;
        _reading = true;
        const uint64_t generation = _readGeneration;
        auto handler = AsWork([this, generation](const boost::system::error_code& error, std::size_t bytes) {
            if (generation == _readGeneration)
                _reading = false;
            OnReceive(error, bytes);
            if (!error)
                StartRead();
        });
        auto buffer = asio::buffer(_receiveBuffer.data(), _receiveBuffer.size());
        _stream->ReadSome(_myState.load() == Tls, buffer, std::move(handler));
        return;
    }
    if (_myState.load() != Authentication) {
        Log(Quenta::LogLevel::Warning, "QN7230W DoReceive called on closed socket.");
        DoClose();
    }
}

void TcpSocket::OnReceive(const boost::system::error_code& error, std::size_t bytes)
{
    if (_ioContext.stopped()) {
        Log(Quenta::LogLevel::Debug, "QN7231I io_context is stopped");
        _finalized.store(true);
        return;
    }
    if (_finalized.load()) {
        Log(Quenta::LogLevel::Debug, "QN7232I TcpSocket is finalized");
        return;
    }
    if (error) {
        // A read cancelled by the switch to TLS is not the end of the connection.
        if (_myState.load() == Authentication)
            return;
        if (PeerStoppedSending(error))
            PeerFinished();
        else
            DoClose();
        return;
    }
    if (!_flags.ReceivingLockStep() && !_flags.SendingLockStep())
        _flags.SetReceivingLockStep(true);
    if (!_flags.ReceivingMsg())
        _flags.SetReceivingMsg(true);
    if (bytes == 0) {
        _flags.SetReceivingLockStep(false);
        _flags.SetReceivingMsg(false);
        return;
    }

    _pending.Append(_receiveBuffer.data(), bytes);
    std::string line;
    while (_pending.NextLine(line)) {
        // The limit is read per line: authentication may change it halfway through a read.
        if (line.size() - 1 > LineLimit()) {
            Log(Quenta::LogLevel::Error, "QN7266E Line exceeds the largest legal length, closing connection",
                std::to_string(line.size()) + " bytes from " + GetRemoteIP().to_string());
            _pending.Clear();
            DoClose();
            return;
        }
        bool stop = false;
        ProcessLine(line, stop);
        if (stop || _finalized.load())
            return;
        if (_pending.Pending() > 0) {
            if (!_flags.ReceivingLockStep() && !_flags.SendingLockStep())
                _flags.SetReceivingLockStep(true);
            if (!_flags.ReceivingMsg())
                _flags.SetReceivingMsg(true);
        }
    }
    _pending.SetMaxLine(LineLimit());
    if (_pending.Overflowed()) {
        // No legal line is this long: a peer that never ends its line would grow us without end.
        Log(Quenta::LogLevel::Error, "QN7266E Line exceeds the largest legal length, closing connection",
            std::to_string(_pending.Pending()) + " bytes from " + GetRemoteIP().to_string());
        _pending.Clear();
        DoClose();
    }
}

void TcpSocket::ProcessLine(std::string& line, bool& stop)
{
    auto skip = [this]() {
        _flags.SetReceivingLockStep(false);
        _flags.SetReceivingMsg(false);
    };
    // Trimmed in place: a long line is not copied for it.
    const std::size_t front = LineFramer::FrontLength(line);
    if (front == line.size()) {
        skip(); // an empty line ends nothing: the rest of the read still counts
        return;
    }
    if (front > 0)
        line.erase(0, front);
    MessageForwardInfo header;
    if (!header.ReadHeader(line)) {
        Log(Quenta::LogLevel::Error, "QN7233E Invalid message");
        skip();
        return;
    }
    const std::string word = header.GetCommand();
    if (_myState.load() == Authentication && !AllowedAtAuthentication(word)) {
        Log(Quenta::LogLevel::Error, "QN7234E Message not allowed at state authentication: " + word);
        skip();
        return;
    }
    const bool reply = header.IsReply();
    if (reply) {
        _times.ReplyReceived(Now());
        if (_flags.SendingLockStep())
            _flags.SetSendingLockStep(false);
    }
    if (line.size() > 1)
        LogTraffic("QN7235I", "read", line.size(), line, "from", "...) ");
    _flags.SetReceivingMsg(false);

    auto self = shared_from_this();
    if (SocketSink* sink = Sink()) {
        Trace(true, line);
        sink->OnTcpMessage(self, header, _times.LastRequest(), _times.LastReply());
    }
    if (reply) {
        _times.RequestAnswered();
        if (SocketSink* sink = Sink())
            sink->OnReplyReceived(self);
    }
    if (!_flags.SendingMsg())
        SendTheNextMsg(_flags.SendingLockStep());
    if (_finalized.load())
        stop = true;
}

// --- sending -----------------------------------------------------------------------------

std::shared_ptr<TcpSocket::Pending> TcpSocket::MakePending(std::string line, bool request)
{
    MessageForwardInfo header;
    auto entry =
        _lineMaker.Make(std::move(line), request, request && !_gate.Authenticated(), _myState.load() == Tls, header);
    // The socket's forward header becomes this line's. Only a "block" line keeps it beside the
    // socket; otherwise a header nobody else holds is overwritten in place rather than made anew
    // (it is only ever shared under the lock).
    if (entry->key == "block") {
        entry->header = std::make_shared<MessageForwardInfo>(std::move(header));
        _route.Share(entry->header);
        return entry;
    }
    _route.Take(std::move(header));
    return entry;
}

void TcpSocket::SendData(std::string line, bool request)
{
    Log(Quenta::LogLevel::Trace, "QN7240I TcpSocket::SendData begin");
    if (_finalized.load()) {
        Log(Quenta::LogLevel::Debug, "QN7241I TcpSocket::SendData _finalized is true");
        return;
    }
    // The caller only hands the line over: the I/O thread, which may be about to go to sleep,
    // sees it the sooner. Reading its header is strand work like the rest.
    Run([this, line = std::move(line), request]() mutable { DoSendData(MakePending(std::move(line), request)); });
}

void TcpSocket::QueueOrClose(SendQueues::Queue queue, std::shared_ptr<Pending> entry)
{
    if (const auto refusal = _queues.Push(queue, std::move(entry), _gate.Authenticated())) {
        LogRefusal(*refusal);
        DoClose();
    }
}

void TcpSocket::LogRefusal(const SendQueues::Refusal& refusal)
{
    Log(Quenta::LogLevel::Error, "QN7270E Send queue over its limit, closing connection",
        std::string(refusal.replies ? "replies " : "requests ") + std::to_string(refusal.lines) + " lines " +
            std::to_string(refusal.bytes) + " bytes to " + GetRemoteIP().to_string());
}

void TcpSocket::DoSendData(std::shared_ptr<Pending> entry)
{
    if (_finalized.load() || _closePending) {
        Log(Quenta::LogLevel::Debug, "QN7241I TcpSocket::SendData _finalized is true");
        return;
    }
    if (_myState.load() != Authentication && !SocketIsOpen()) {
        Log(Quenta::LogLevel::Warning, "QN7242W SendData called on closed socket");
        DoClose();
        return;
    }
    if (_peerFinished && entry->request) {
        // The peer sends nothing more, so no reply would come: only replies still go out.
        Log(Quenta::LogLevel::Debug, "QN7241I TcpSocket::SendData _finalized is true");
        return;
    }

    std::shared_ptr<Pending> toWrite;
    if (entry->request) {
        if (!_gate.Authenticated() && AllowedAtAuthentication(entry->key)) {
            Log(Quenta::LogLevel::Debug, "QN7243I TcpSocket::SendData request not queued", entry->key);
            if (_flags.SendingMsg()) {
                // Written at once, but never over a write that is still running.
                QueueOrClose(SendQueues::Queue::Gate, std::move(entry));
                return;
            }
            toWrite = std::move(entry);
        } else {
            Log(Quenta::LogLevel::Debug, "QN7244I TcpSocket::SendData queueing request", entry->key);
            const std::string key = entry->key;
            if (!PrepareAndQueueMessage(std::move(entry))) {
                DoClose();
                return;
            }
            if (_flags.SendingLockStep()) {
                Log(Quenta::LogLevel::Debug, "QN7245I TcpSocket::SendData queued request pending _sendingLockStep");
                return;
            }
            if (_flags.SendingMsg()) {
                Log(Quenta::LogLevel::Debug, "QN7246I TcpSocket::SendData queued request pending _sendingMsg");
                return;
            }
            if (!_gate.Authenticated()) {
                Log(Quenta::LogLevel::Debug, "QN7247I TcpSocket::SendData _authenticate is false");
                if (_myState.load() != Tcp) {
                    LogAtLevelWithInt(Quenta::LogLevel::Debug, "QN7248I TcpSocket::SendData _myState is not TCP",
                                      static_cast<int32_t>(_myState.load()));
                    return;
                }
            }
            Log(Quenta::LogLevel::Debug, "QN7249I TcpSocket::SendData request queued", key);
            toWrite = _queues.PopRequest();
            if (!toWrite)
                return;
        }
        _flags.SetSendingLockStep(true);
        SetUnresponsiveTimes();
        if (SocketSink* sink = Sink())
            sink->OnRequestSent(shared_from_this(), SecondsSinceEpoch());
    } else {
        if (_flags.SendingMsg()) {
            Log(Quenta::LogLevel::Debug, "QN7250I TcpSocket::SendData reply queued while sending", entry->key);
            QueueOrClose(SendQueues::Queue::Reply, std::move(entry));
            return;
        }
        Log(Quenta::LogLevel::Debug, "QN7251I TcpSocket::SendData sending reply", entry->key);
        toWrite = std::move(entry);
    }
    BeginWrite(std::move(toWrite));
    Log(Quenta::LogLevel::Trace, "QN7254I TcpSocket::SendData end");
}

bool TcpSocket::PrepareAndQueueMessage(std::shared_ptr<Pending> entry)
{
    // False when the queue is past its hard limit.
    SocketSink* sink = Sink();
    const uint64_t bound = sink ? sink->GetMaxQueueDepth() : 0;
    if (bound != 0 && _queues.RequestCount() >= bound) {
        Log(Quenta::LogLevel::Warning, "QN7239W Message queue full! Message lost  command: " + entry->key +
                                           " to IP: " + GetRemoteIP().to_string());
        return true;
    }
    if (entry->key == "disco" || entry->key == "poll") {
        if (_queues.RequestQueued(entry->line)) {
            Log(Quenta::LogLevel::Debug, "QN7237I TcpSocket:PrepareAndQueueMessage duplicate command not queued",
                entry->key);
            return true;
        }
        Log(Quenta::LogLevel::Debug, "QN7236I TcpSocket:PrepareAndQueueMessage command queued", entry->key);
    } else {
        Log(Quenta::LogLevel::Debug, "QN7238I TcpSocket:PrepareAndQueueMessage command queued", entry->key);
    }
    if (const auto refusal = _queues.Push(SendQueues::Queue::Request, std::move(entry), _gate.Authenticated())) {
        LogRefusal(*refusal);
        return false;
    }
    return true;
}

void TcpSocket::SendTheNextMsg(bool lockStepActive)
{
    if (_finalized.load())
        return;
    if (_closePending) {
        // Closing: only the goodbye still goes out, then the connection closes.
        if (auto goodbye = _queues.TakeTowardsGoodbye())
            BeginWrite(goodbye);
        else
            DoClose();
        return;
    }
    if (_peerFinished) {
        // The peer stopped sending: what it is owed goes out, then the connection closes.
        std::shared_ptr<Pending> next = _queues.PopGate();
        if (!next)
            next = _queues.PopReply();
        if (next)
            BeginWrite(next);
        else
            DoClose();
        return;
    }
    std::shared_ptr<Pending> next = _queues.Next(!_gate.Authenticated() && _myState.load() != Tcp, lockStepActive);
    if (!next)
        return;
    if (next->request && !next->goodbye) {
        // Only a request waits for an answer; a queued reply starts no wait.
        _flags.SetSendingLockStep(true);
        SetUnresponsiveTimes();
        if (SocketSink* sink = Sink())
            sink->OnRequestSent(shared_from_this(), SecondsSinceEpoch());
    }
    BeginWrite(next);
}

void TcpSocket::BeginWrite(std::shared_ptr<Pending> entry)
{
    _flags.SetSendingMsg(true);
    _inFlight = entry;
    Trace(false, entry->line);
    Log(Quenta::LogLevel::Debug,
        IsEncrypted() ? "QN7252I TcpSocket::SendData state is TLS" : "QN7253I TcpSocket::SendData state is not TLS");
    StartWrite(std::move(entry), 0);
}

void TcpSocket::StartWrite(std::shared_ptr<Pending> entry, std::size_t offset)
{
    auto buffer = asio::buffer(entry->line.data() + offset, entry->line.size() - offset);
    auto handler = AsWork([this, entry, offset](const boost::system::error_code& error, std::size_t written) {
        OnSendData(error, written, entry, offset);
    });
    _stream->WriteSome(_myState.load() == Tls, buffer, std::move(handler));
}

void TcpSocket::OnSendData(const boost::system::error_code& error, std::size_t written, std::shared_ptr<Pending> entry,
                           std::size_t offset)
{
    Log(Quenta::LogLevel::Trace, "QN7255I TcpSocket::OnSendData begin");
    if (_finalized.load())
        return;
    if (error) {
        _inFlight.reset();
        DoClose();
        if (entry->goodbye)
            Log(Quenta::LogLevel::Warning, std::string("QN7264W ") + Layer() + " write failed");
        else
            Log(Quenta::LogLevel::Warning, std::string("QN7256W ") + Layer() + " write failed", error.message());
        return;
    }
    const std::size_t length = entry->line.size() - offset;
    if (written >= 2)
        LogTraffic(entry->goodbye ? "QN7265I" : "QN7257I", "wrote", written, entry->line, "to",
                   entry->goodbye ? "...) " : "...)");
    if (written < length) {
        if (ShouldLog(Quenta::LogLevel::Notice))
            Log(Quenta::LogLevel::Notice, std::string("QN7258I ") + Layer() + " write incomplete. Remaining bytes: " +
                                              std::to_string(length - written));
        StartWrite(std::move(entry), offset + written);
        return;
    }
    Log(Quenta::LogLevel::Debug, "QN7259I TcpSocket::OnSendData message is sent", entry->key);
    _inFlight.reset();
    _flags.SetReceivingLockStep(false);
    _flags.SetSendingMsg(false);
    if (CloseAfterSend())
        DoClose();
    if (SocketSink* sink = Sink()) {
        if (entry->key == "block" && entry->header)
            sink->OnBlockSent(shared_from_this(), *entry->header);
        else if (entry->key == "@block")
            sink->OnBlockReplySent(shared_from_this());
    }
    if (ContinueTlsSwitch(entry.get()))
        return;
    SendTheNextMsg(_flags.SendingLockStep());
    Log(Quenta::LogLevel::Trace, "QN7260I TcpSocket::OnSendData end");
}

// --- times and statistics ---------------------------------------------------------

void TcpSocket::SetUnresponsiveTimes()
{
    _times.RequestSent(Now());
    if (ShouldLog(Quenta::LogLevel::Detail))
        Log(Quenta::LogLevel::Detail, std::string("QN7207I ") + Layer() + " wait for reply started");
}

void TcpSocket::ClearUnresponsiveTimes()
{
    _times.Clear();
}

SocketTime TcpSocket::GetLastRequestTime() const
{
    return _times.LastRequest();
}

SocketTime TcpSocket::GetLastReplyTime() const
{
    return _times.LastReply();
}

std::chrono::duration<double> TcpSocket::GetMinRoundTripTime() const
{
    return _times.Minimum();
}

std::chrono::duration<double> TcpSocket::GetMaxRoundTripTime() const
{
    return _times.Maximum();
}

std::chrono::duration<double> TcpSocket::GetAvgRoundTripTime() const
{
    return _times.Average();
}

uint64_t TcpSocket::GetRoundTripCount() const
{
    return _times.Count();
}

uint64_t TcpSocket::GetQueueDepth() const
{
    return _queues.RequestCount();
}

uint64_t TcpSocket::MaxQueueDepth() const
{
    SocketSink* sink = Sink();
    return sink ? sink->GetMaxQueueDepth() : 0;
}

} // namespace Quenta
