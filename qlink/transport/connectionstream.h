#pragma once
// The byte stream under one connection: a TCP socket that is moved, in place, into a TLS stream
// when the link switches, and the peer certificate that stream was shown. Owned by its
// TcpSocket; only the connection's work calls it, except the open mirrors, which any thread reads.

#include "qlink_export.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace Quenta {

class QLINK_API ConnectionStream {
public:
    using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

    // What a TLS peer showed: its certificate's SHA-256 fingerprint (hex, colon-separated) and
    // the certificate's common name (at most 64 bytes).
    struct PeerCertificate {
        std::string fingerprint;
        std::string commonName;
    };

    explicit ConnectionStream(boost::asio::io_context& io) : _plain(io) {}

    boost::asio::ip::tcp::socket& Plain() { return _plain; }
    TlsStream* Tls() { return _tls.get(); }
    // The TCP socket that carries the data: the TLS stream's once TLS is up, else the plain one.
    boost::asio::ip::tcp::socket& Basic(bool tlsUp) { return tlsUp && _tls ? _tls->next_layer() : _plain; }

    bool PlainOpen() const { return _plainOpen.load(); }
    bool TlsOpen() const { return _tlsOpen.load(); }
    void OpenPlain(const boost::asio::ip::tcp& protocol, boost::system::error_code& ec);
    // A listener accepted into the plain socket.
    void PlainAccepted() { _plainOpen.store(_plain.is_open()); }
    // The plain socket moves into a new TLS stream; what it reads from now on is encrypted.
    TlsStream& MoveIntoTls(boost::asio::ssl::context& context);
    // Closes whichever layer holds the socket, also after a failed handshake left it inside the
    // TLS stream. True when one was open.
    bool Close(boost::system::error_code& ec);

    template <class Buffer, class Handler>
    void ReadSome(bool tlsUp, const Buffer& buffer, Handler&& handler)
    {
        if (tlsUp && _tls)
            _tls->async_read_some(buffer, std::forward<Handler>(handler));
        else
            _plain.async_read_some(buffer, std::forward<Handler>(handler));
    }
    template <class Buffer, class Handler>
    void WriteSome(bool tlsUp, const Buffer& buffer, Handler&& handler)
    {
        if (tlsUp && _tls)
            _tls->async_write_some(buffer, std::forward<Handler>(handler));
        else
            _plain.async_write_some(buffer, std::forward<Handler>(handler));
    }

    // After the handshake: the cipher in use, and the certificate the peer showed, if any.
    std::string CipherName();
    std::optional<PeerCertificate> InspectPeer();

private:
    boost::asio::ip::tcp::socket _plain;
    std::shared_ptr<TlsStream> _tls;
    std::atomic<bool> _plainOpen{false}; // mirrors of the stream state, for other threads
    std::atomic<bool> _tlsOpen{false};
};

} // namespace Quenta
