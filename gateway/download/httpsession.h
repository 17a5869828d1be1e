#pragma once

#include "download/parsedurl.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// One GET of a package URL over HTTPS or HTTP on the gateway's I/O context; the response comes
// back piece by piece through one callback and is never held whole. Always shared: every pending
// operation holds the session, so it lives until its last step even when its owner lets go.
// Besides the time each step may take, a response that brings fewer than kStallMinimumBytes in a
// stall period fails: a server that trickles a byte at a time ends like a silent one.
// Runs on the threads of the I/O context only, its steps and its stall watch on one strand, so no
// lock.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // status: the HTTP status, or the error value of a failed step; body: the bytes since the last
    // call, or the error's text; done: the last call of this GET. length and remaining are the
    // announced Content-Length and the bytes still to come, when the header carried one.
    using Callback = std::function<void(int status, const std::string& body, bool done, std::optional<uint64_t> length,
                                        std::optional<uint64_t> remaining)>;

    static constexpr uint32_t kDefaultHeaderLimit = 8192;
    static constexpr uint64_t kStallMinimumBytes = 1024;

    // tls: a client context that verifies peers (the session keeps a share of it).
    HttpSession(boost::asio::io_context& io, std::shared_ptr<boost::asio::ssl::context> tls, Callback callback);

    void SetTimeout(int seconds) { _timeout = seconds; }
    // The stall period of the response (0: none); set before Get.
    void SetStallTimeout(int seconds) { _stallSeconds = seconds; }
    // Limits of the response: a larger header or body fails the read.
    void SetLimits(uint32_t headerBytes, uint64_t bodyBytes);
    // Starts the GET and returns at once.
    void Get(const ParsedUrl& url);

private:
    void Run(const ParsedUrl& url);
    void OnResolve(boost::beast::error_code error, boost::asio::ip::tcp::resolver::results_type endpoints);
    void OnConnect(boost::beast::error_code error);
    void OnHandshake(boost::beast::error_code error);
    void OnWrite(boost::beast::error_code error);
    void OnRead(boost::beast::error_code error);
    void OnShutdown(boost::beast::error_code error);
    void ReadSome();
    void ArmStallWatch();
    void OnStallWatch(boost::beast::error_code error);
    void Ended();
    void Fail(boost::beast::error_code error, const char* operation);
    void Fail(boost::beast::error_code error, const char* operation, const std::string& text);
    boost::beast::tcp_stream& Tcp();

    boost::asio::strand<boost::asio::io_context::executor_type> _strand;
    boost::asio::ip::tcp::resolver _resolver;
    std::shared_ptr<boost::asio::ssl::context> _tlsContext;
    boost::beast::ssl_stream<boost::beast::tcp_stream> _tls;
    boost::beast::tcp_stream _plain;
    boost::beast::flat_buffer _buffer;
    boost::beast::http::request<boost::beast::http::empty_body> _request;
    boost::beast::http::response_parser<boost::beast::http::string_body> _parser;
    int _timeout = 30;
    int _stallSeconds = 0;
    boost::asio::steady_timer _stallTimer;
    uint64_t _windowBytes = 0; // read since the stall watch last looked
    bool _stalled = false;
    bool _ended = false;
    uint64_t _bodyLimit = UINT64_MAX;
    Callback _callback;
    bool _useTls = true;
};
