#include "transport/connectionstream.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>

namespace Quenta {

void ConnectionStream::OpenPlain(const boost::asio::ip::tcp& protocol, boost::system::error_code& ec)
{
    _plain.open(protocol, ec);
    if (!ec)
        _plainOpen.store(true);
}

ConnectionStream::TlsStream& ConnectionStream::MoveIntoTls(boost::asio::ssl::context& context)
{
    _tls = std::make_shared<TlsStream>(std::move(_plain), context);
    _plainOpen.store(false);
    _tlsOpen.store(true);
    return *_tls;
}

bool ConnectionStream::Close(boost::system::error_code& ec)
{
    bool wasOpen = false;
    if (_plain.is_open()) {
        wasOpen = true;
        _plain.close(ec);
    }
    if (_tls && _tls->next_layer().is_open()) {
        wasOpen = true;
        _tls->next_layer().close(ec);
    }
    _plainOpen.store(false);
    _tlsOpen.store(false);
    return wasOpen;
}

std::string ConnectionStream::CipherName()
{
    const char* cipher = _tls ? SSL_get_cipher_name(_tls->native_handle()) : nullptr;
    return cipher ? cipher : "";
}

std::optional<ConnectionStream::PeerCertificate> ConnectionStream::InspectPeer()
{
    X509* peer = _tls ? SSL_get1_peer_certificate(_tls->native_handle()) : nullptr;
    if (!peer)
        return std::nullopt;
    PeerCertificate shown;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(peer, EVP_sha256(), digest, &size) == 1) {
        char hex[4];
        for (unsigned int i = 0; i < size; ++i) {
            std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", digest[i]);
            shown.fingerprint += hex;
        }
    }
    char commonName[65] = {};
    const int length =
        X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, commonName, sizeof commonName);
    shown.commonName.assign(commonName, length > 0 ? std::min<std::size_t>(length, 64) : 0);
    X509_free(peer);
    return shown;
}

} // namespace Quenta
