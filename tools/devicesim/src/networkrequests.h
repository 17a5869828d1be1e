#pragma once
// Requests that reach a loudspeaker without a connection: "locate", "identify" and "setip" go to
// the protocol's UDP port as broadcasts. The simulated devices listen on their own 127.0.0.x
// address and port, which a broadcast never reaches, so the relay keeps one socket on the
// protocol's port and hands each such request to every device, as a network segment would; each
// device's own protocol code decides whether the request names it, and its answer goes back to
// the sender. Only senders inside 127.0.0.0/8 are heard and only loopback addresses are sent to.
//
// A set-IP request a device accepts is only recorded (NetworkRequestLog): nothing of the host's
// network is ever changed.

#include "simulator.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace DeviceSim {

// What one device was asked without a connection. Any thread.
class NetworkRequestLog {
public:
    // The most records kept of each kind; older ones go first.
    static constexpr std::size_t kMaxRecords = 256;

    void AddSetIp(SetIpRecord record);
    void AddLocate(const std::string& timeout);
    std::vector<SetIpRecord> SetIps() const;
    // The time-out text of each locate request.
    std::vector<std::string> Locates() const;

private:
    mutable std::mutex mutex;
    std::deque<SetIpRecord> setIps;
    std::deque<std::string> locates;
};

class BroadcastRelay {
public:
    static constexpr std::size_t kMaxDatagram = 8192; // a longer datagram is dropped
    static constexpr std::size_t kMaxSenders = 32;    // reply routes kept; the least recent goes
    static constexpr std::size_t kMaxRecent = 64;     // requests remembered to drop repeats
    // The same request from the same sender within this time is one request (a broadcast may
    // arrive once per broadcast address).
    static constexpr std::chrono::milliseconds kRepeatWindow{1000};

    BroadcastRelay();
    ~BroadcastRelay();
    BroadcastRelay(const BroadcastRelay&) = delete;
    BroadcastRelay& operator=(const BroadcastRelay&) = delete;

    // Binds the port on the any-address (shared with other sockets that allow it) and relays to
    // the targets, every one a loopback address; false with a reason.
    bool Start(std::uint16_t port, const std::vector<std::pair<std::string, std::uint16_t>>& targets,
               std::string& error);
    void Stop();
    // Requests handed on so far (each counted once, however many devices got it).
    std::uint64_t Relayed() const { return relayed.load(); }

    // The word of a request line the relay hands on; empty for anything else (replies too).
    static std::string RelayedWord(const std::string& line);

private:
    struct Route;
    using Endpoint = boost::asio::ip::udp::endpoint;

    void Receive();
    void OnRequest(const Endpoint& sender, std::string line);
    bool IsRepeat(const Endpoint& sender, const std::string& line);
    std::shared_ptr<Route> RouteFor(const Endpoint& sender);
    void ReceiveReplies(const std::shared_ptr<Route>& route);
    bool IsTarget(const boost::asio::ip::address& address) const;

    boost::asio::io_context io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    boost::asio::ip::udp::socket socket;
    std::vector<Endpoint> targets;
    std::vector<char> buffer;
    Endpoint from;
    // The I/O thread's alone.
    std::map<Endpoint, std::shared_ptr<Route>> routes;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> recent;
    std::thread runner;
    std::atomic<std::uint64_t> relayed{0};
};

} // namespace DeviceSim
