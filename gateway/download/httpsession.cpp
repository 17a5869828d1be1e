#include "download/httpsession.h"

#include "abslog.h"

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <string>

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

HttpSession::HttpSession(boost::asio::io_context& io, std::shared_ptr<ssl::context> tls, Callback callback)
    : _strand(boost::asio::make_strand(io)),
      _resolver(_strand),
      _tlsContext(std::move(tls)),
      _tls(_strand, *_tlsContext),
      _plain(_strand),
      _stallTimer(_strand),
      _callback(std::move(callback))
{
    _parser.header_limit(kDefaultHeaderLimit);
}

void HttpSession::SetLimits(uint32_t headerBytes, uint64_t bodyBytes)
{
    _parser.header_limit(headerBytes);
    _bodyLimit = bodyBytes;
}

beast::tcp_stream& HttpSession::Tcp()
{
    return _useTls ? beast::get_lowest_layer(_tls) : _plain;
}

void HttpSession::Get(const ParsedUrl& url)
{
    ABSLoggable::GetInstance(INFO) << "HTTP GET: " << url.ToString() << "endabsl";
    _request.method(http::verb::get);
    boost::asio::post(_strand, [self = shared_from_this(), url] { self->Run(url); });
}

void HttpSession::Run(const ParsedUrl& url)
{
    _useTls = url.scheme == "https";
    if (_useTls) {
        // The name the server must present: sent for SNI and checked against its certificate.
        if (!SSL_set_tlsext_host_name(_tls.native_handle(), url.host.c_str())) {
            const beast::error_code error(static_cast<int>(::ERR_get_error()), boost::asio::error::get_ssl_category());
            ABSLoggable::GetInstance(INFO) << error.message() << "endabsl";
            Fail(error, "run");
            return;
        }
        _tls.set_verify_mode(ssl::verify_peer);
        _tls.set_verify_callback(ssl::host_name_verification(url.host));
    }
    std::string target = url.LocalPath() + url.query;
    if (target.empty() || target.front() != '/')
        target.insert(target.begin(), '/'); // "http://host" asks for the root
    _request.version(11);
    _request.target(target);
    _request.set(http::field::host, url.host);
    _request.set(http::field::user_agent, "Boost.Beast/306");
    _resolver.async_resolve(url.host, url.port,
                            [self = shared_from_this()](beast::error_code error, tcp::resolver::results_type results) {
                                self->OnResolve(error, std::move(results));
                            });
}

void HttpSession::OnResolve(beast::error_code error, tcp::resolver::results_type endpoints)
{
    if (error)
        return Fail(error, "resolve");
    Tcp().expires_after(std::chrono::seconds(_timeout));
    Tcp().async_connect(endpoints, [self = shared_from_this()](beast::error_code error, const tcp::endpoint&) {
        self->OnConnect(error);
    });
}

void HttpSession::OnConnect(beast::error_code error)
{
    if (error)
        return Fail(error, "connect");
    if (_useTls) {
        _tls.async_handshake(ssl::stream_base::client,
                             [self = shared_from_this()](beast::error_code error) { self->OnHandshake(error); });
        return;
    }
    Tcp().expires_after(std::chrono::seconds(_timeout));
    http::async_write(_plain, _request,
                      [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnWrite(error); });
}

void HttpSession::OnHandshake(beast::error_code error)
{
    if (error)
        return Fail(error, "handshake");
    Tcp().expires_after(std::chrono::seconds(_timeout));
    http::async_write(_tls, _request,
                      [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnWrite(error); });
}

void HttpSession::OnWrite(beast::error_code error)
{
    if (error)
        return Fail(error, "write");
    _parser.body_limit(_bodyLimit);
    ArmStallWatch();
    ReadSome();
}

void HttpSession::ArmStallWatch()
{
    if (_stallSeconds <= 0 || _ended)
        return;
    _windowBytes = 0;
    _stallTimer.expires_after(std::chrono::seconds(_stallSeconds));
    _stallTimer.async_wait([self = shared_from_this()](beast::error_code error) { self->OnStallWatch(error); });
}

void HttpSession::OnStallWatch(beast::error_code error)
{
    if (error || _ended)
        return;
    if (_windowBytes >= kStallMinimumBytes) {
        ArmStallWatch();
        return;
    }
    // The pending read ends with the cancellation and reports the stall.
    _stalled = true;
    Tcp().cancel();
}

void HttpSession::Ended()
{
    _ended = true;
    _stallTimer.cancel();
}

void HttpSession::ReadSome()
{
    Tcp().expires_after(std::chrono::seconds(_timeout));
    auto handler = [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
        self->_windowBytes += bytes;
        self->OnRead(error);
    };
    if (_useTls)
        http::async_read_some(_tls, _buffer, _parser, std::move(handler));
    else
        http::async_read_some(_plain, _buffer, _parser, std::move(handler));
}

void HttpSession::OnRead(beast::error_code error)
{
    if (error && _stalled)
        return Fail(boost::asio::error::timed_out, "read",
                    "download stalled: fewer than " + std::to_string(kStallMinimumBytes) + " bytes in " +
                        std::to_string(_stallSeconds) + " s");
    if (error)
        return Fail(error, "read");
    const bool done = _parser.is_done();
    if (_parser.is_header_done()) {
        std::optional<uint64_t> length;
        std::optional<uint64_t> remaining;
        if (const auto announced = _parser.content_length()) {
            length = *announced;
            if (const auto left = _parser.content_length_remaining())
                remaining = *left;
        }
        _callback(static_cast<int>(_parser.get().result_int()), _parser.get().body(), done, length, remaining);
    }
    if (!done) {
        _parser.get().body().clear(); // each call carries only the new bytes
        ReadSome();
        return;
    }
    Ended();
    if (_useTls) {
        Tcp().expires_after(std::chrono::seconds(_timeout));
        _tls.async_shutdown([self = shared_from_this()](beast::error_code error) { self->OnShutdown(error); });
        return;
    }
    beast::error_code ignored;
    _plain.socket().shutdown(tcp::socket::shutdown_both, ignored);
    _plain.socket().close(ignored);
}

void HttpSession::OnShutdown(beast::error_code error)
{
    // The response is delivered already: a server that closes without its TLS close is no error,
    // and nothing of the shutdown reaches the callback.
    if (error && error != boost::asio::error::eof && error != ssl::error::stream_truncated)
        ABSLoggable::GetInstance(DEBUG) << "shutdown: " << error.message() << "endabsl";
    beast::error_code ignored;
    beast::get_lowest_layer(_tls).socket().close(ignored);
}

void HttpSession::Fail(beast::error_code error, const char* operation)
{
    Fail(error, operation, error.message());
}

void HttpSession::Fail(beast::error_code error, const char* operation, const std::string& text)
{
    Ended();
    ABSLoggable::GetInstance(WARNING) << operation << ": " << text << "endabsl";
    _callback(error.value(), text, true, std::nullopt, std::nullopt);
}
