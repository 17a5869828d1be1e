#include "networkrequests.h"

#include "qlink/messages/discovery_messages.h"
#include "qlink/messages/security_messages.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cctype>

namespace DeviceSim {

namespace {

bool IsLoopbackV4(const boost::asio::ip::address& address)
{
    return address.is_v4() && (address.to_v4().to_uint() >> 24) == 127;
}

template <typename T>
void Append(std::deque<T>& records, T record, std::size_t limit)
{
    records.push_back(std::move(record));
    while (records.size() > limit)
        records.pop_front();
}

} // namespace

// ---------------------------------------------------------------- the log

void NetworkRequestLog::AddSetIp(SetIpRecord record)
{
    std::lock_guard<std::mutex> lock(mutex);
    Append(setIps, std::move(record), kMaxRecords);
}

void NetworkRequestLog::AddLocate(const std::string& timeout)
{
    std::lock_guard<std::mutex> lock(mutex);
    Append(locates, timeout, kMaxRecords);
}

std::vector<SetIpRecord> NetworkRequestLog::SetIps() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return {setIps.begin(), setIps.end()};
}

std::vector<std::string> NetworkRequestLog::Locates() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return {locates.begin(), locates.end()};
}

// ---------------------------------------------------------------- the relay

// The way back to one sender: the devices answer this socket, which passes the answers on.
struct BroadcastRelay::Route {
    explicit Route(boost::asio::io_context& io) : socket(io), buffer(kMaxDatagram) {}
    boost::asio::ip::udp::socket socket;
    Endpoint sender;
    std::vector<char> buffer;
    Endpoint from;
    std::chrono::steady_clock::time_point used;
};

BroadcastRelay::BroadcastRelay() : socket(io), buffer(kMaxDatagram) {}

BroadcastRelay::~BroadcastRelay()
{
    Stop();
}

namespace {

// The word of a line: the last token before its body (a routing header may come before it).
std::string WordOf(const std::string& line)
{
    const std::string head = line.substr(0, line.find_first_of("{["));
    std::size_t end = head.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(head[end - 1])))
        --end;
    std::size_t begin = end;
    while (begin > 0 && !std::isspace(static_cast<unsigned char>(head[begin - 1])))
        --begin;
    return head.substr(begin, end - begin);
}

bool IsRelayed(const std::string& word)
{
    return word == "locate" || word == "identify" || word == "setip";
}

} // namespace

std::string BroadcastRelay::RelayedWord(const std::string& line)
{
    std::string word = WordOf(line);
    return IsRelayed(word) ? word : std::string();
}

bool BroadcastRelay::Start(std::uint16_t port, const std::vector<std::pair<std::string, std::uint16_t>>& devices,
                           std::string& error)
{
    // The nodes must know the words handed to them and "starttls": naming their classes keeps the
    // library's registrations of them in a static link (without them a node echoes "starttls"
    // back as an unknown word and never switches to TLS).
    {
        const Quenta::Locate locate;
        const Quenta::Identify identify;
        const Quenta::StartTLS startTls;
    }
    if (runner.joinable()) {
        error = "the relay already runs";
        return false;
    }
    targets.clear();
    for (const auto& [address, devicePort] : devices) {
        boost::system::error_code parseError;
        const auto parsed = boost::asio::ip::make_address(address, parseError);
        if (parseError || !IsLoopbackV4(parsed) || devicePort == 0) {
            error = "not a loopback device address: " + address;
            return false;
        }
        targets.emplace_back(parsed, devicePort);
    }
    boost::system::error_code failure;
    socket.open(boost::asio::ip::udp::v4(), failure);
    if (!failure)
        socket.set_option(boost::asio::socket_base::reuse_address(true), failure);
    if (!failure)
        socket.set_option(boost::asio::socket_base::broadcast(true), failure);
    if (!failure)
        socket.bind({boost::asio::ip::address_v4::any(), port}, failure);
    if (failure) {
        error = "UDP port " + std::to_string(port) + ": " + failure.message();
        boost::system::error_code ignored;
        socket.close(ignored);
        return false;
    }
    io.restart();
    work.emplace(io.get_executor());
    Receive();
    runner = std::thread([this] { io.run(); });
    return true;
}

void BroadcastRelay::Stop()
{
    if (!runner.joinable())
        return;
    boost::asio::post(io, [this] {
        boost::system::error_code ignored;
        socket.close(ignored);
        for (auto& [sender, route] : routes)
            route->socket.close(ignored);
        routes.clear();
    });
    work.reset();
    runner.join();
}

void BroadcastRelay::Receive()
{
    socket.async_receive_from(boost::asio::buffer(buffer), from,
                              [this](const boost::system::error_code& error, std::size_t size) {
                                  if (error == boost::asio::error::operation_aborted || !socket.is_open())
                                      return;
                                  // Only this machine's senders; a full buffer may hold a cut datagram.
                                  if (!error && size < buffer.size() && IsLoopbackV4(from.address()))
                                      OnRequest(from, std::string(buffer.data(), size));
                                  Receive();
                              });
}

bool BroadcastRelay::IsRepeat(const Endpoint& sender, const std::string& line)
{
    const auto now = std::chrono::steady_clock::now();
    while (!recent.empty() && (now - recent.front().first > kRepeatWindow || recent.size() >= kMaxRecent))
        recent.pop_front();
    std::string key = sender.address().to_string() + ":" + std::to_string(sender.port()) + "\n" + line;
    for (const auto& entry : recent)
        if (entry.second == key)
            return true;
    recent.emplace_back(now, std::move(key));
    return false;
}

void BroadcastRelay::OnRequest(const Endpoint& sender, std::string line)
{
    if (RelayedWord(line).empty() || IsRepeat(sender, line))
        return;
    const auto route = RouteFor(sender);
    if (!route)
        return;
    ++relayed;
    const auto text = std::make_shared<const std::string>(std::move(line));
    for (const auto& target : targets)
        route->socket.async_send_to(boost::asio::buffer(*text), target,
                                    [text](const boost::system::error_code&, std::size_t) {});
}

std::shared_ptr<BroadcastRelay::Route> BroadcastRelay::RouteFor(const Endpoint& sender)
{
    const auto now = std::chrono::steady_clock::now();
    if (const auto found = routes.find(sender); found != routes.end()) {
        found->second->used = now;
        return found->second;
    }
    if (routes.size() >= kMaxSenders) {
        const auto oldest = std::min_element(
            routes.begin(), routes.end(), [](const auto& a, const auto& b) { return a.second->used < b.second->used; });
        boost::system::error_code ignored;
        oldest->second->socket.close(ignored);
        routes.erase(oldest);
    }
    auto route = std::make_shared<Route>(io);
    boost::system::error_code failure;
    route->socket.open(boost::asio::ip::udp::v4(), failure);
    if (!failure)
        route->socket.bind({boost::asio::ip::make_address_v4("127.0.0.1"), 0}, failure);
    if (failure)
        return nullptr;
    route->sender = sender;
    route->used = now;
    routes.emplace(sender, route);
    ReceiveReplies(route);
    return route;
}

bool BroadcastRelay::IsTarget(const boost::asio::ip::address& address) const
{
    return std::any_of(targets.begin(), targets.end(),
                       [&](const Endpoint& target) { return target.address() == address; });
}

void BroadcastRelay::ReceiveReplies(const std::shared_ptr<Route>& route)
{
    route->socket.async_receive_from(
        boost::asio::buffer(route->buffer), route->from,
        [this, route](const boost::system::error_code& error, std::size_t size) {
            if (error == boost::asio::error::operation_aborted || !route->socket.is_open())
                return;
            // Only a device's answer goes back, and only to the sender that asked.
            std::string line =
                !error && size < route->buffer.size() ? std::string(route->buffer.data(), size) : std::string();
            const std::string word = WordOf(line);
            if (IsTarget(route->from.address()) && word.size() > 1 && word[0] == '@' && IsRelayed(word.substr(1))) {
                const auto text = std::make_shared<const std::string>(std::move(line));
                route->socket.async_send_to(boost::asio::buffer(*text), route->sender,
                                            [text](const boost::system::error_code&, std::size_t) {});
            }
            ReceiveReplies(route);
        });
}

} // namespace DeviceSim
