#pragma once
// The node's driver with faults on purpose: before a received request is handled it may be
// swallowed, held back, answered by a closed connection, or preceded by a line that is not
// protocol. The words that set a connection up (disco, starttls, authenticate, goodbye) pass,
// so a controller can always reach the state where the faults matter.

#include "simulator.h"

#include "qlink/driver/quentadriver.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>

namespace DeviceSim {

// The exec requests a device is told to swallow, so many of each path and command: a reply lost
// on a link that stays up. Owned by the device and kept across its restarts.
// Threads: any thread; one leaf lock.
class SwallowedExecs {
public:
    static constexpr unsigned kMaxCount = 1000;

    // The next `count` (at most kMaxCount) execs of that command on that path go unanswered.
    void Add(const std::string& path, const std::string& command, unsigned count);
    // True, and one fewer left, when an exec of that command on that path is to be swallowed.
    bool Take(const std::string& path, const std::string& command);
    bool Any() const { return waiting.load() != 0; }

private:
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, unsigned> left; // under mutex
    std::atomic<unsigned> waiting{0};
};

struct FaultCounts {
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> delayed{0};
    std::atomic<uint64_t> closed{0};
    std::atomic<uint64_t> malformed{0};
    std::atomic<uint64_t> silenced{0}; // lines a silent device took and never answered
};

class FaultyDriver : public Quenta::QuentaDriver {
public:
    // The most requests held behind a delayed one on one connection; past it the connection is
    // closed (a peer that keeps sending to a stalled device).
    static constexpr std::size_t kMaxHeld = 256;
    // What a malformed line looks like: no command word, an unterminated body.
    static constexpr const char* kMalformedLine = "\x01{\"path\": [unterminated\n";

    FaultyDriver(boost::asio::io_context& io, const Faults& faults, uint64_t seed, FaultCounts& counts,
                 SwallowedExecs& swallowed);

    void OnTcpMessage(std::shared_ptr<Quenta::TcpSocket> connection, Quenta::MessageForwardInfo& header,
                      Quenta::SocketTime lastRequestTime, Quenta::SocketTime lastReplyTime) override;
    void OnClosed(std::shared_ptr<Quenta::TcpSocket> connection) override;
    // A silent device keeps an accepted connection from the library: nothing is ever sent on it.
    void OnConnected(std::shared_ptr<Quenta::TcpSocket> connection, bool client) override;

private:
    struct Held {
        std::shared_ptr<Quenta::TcpSocket> connection;
        Quenta::MessageForwardInfo header;
        Quenta::SocketTime requestTime;
        Quenta::SocketTime replyTime;
        bool delay = false;
    };
    bool Chance(double fraction);
    bool Swallows(Quenta::MessageForwardInfo& header);
    void Handle(Held held);
    void Release(Quenta::TcpSocket* key);

    boost::asio::io_context& io;
    const Faults faults;
    FaultCounts& counts;
    SwallowedExecs& swallowed;
    std::mt19937_64 random; // I/O thread only
    // Per connection, the requests waiting behind a delayed one (front: the delayed one), so that
    // answers keep their order. I/O thread only.
    std::map<Quenta::TcpSocket*, std::deque<Held>> held;
};

} // namespace DeviceSim
