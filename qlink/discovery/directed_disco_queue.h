#pragma once
// The paced directed disco requests: many targets are asked a batch at a time on the I/O
// thread, so that their replies do not overflow the receive buffer.

#include "qlink_export.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Quenta {

class DiscoverySettings;
class IDiscoveryDriver;

// Owned by the disco exchange. Enqueue from any thread; the batches run on the I/O thread, one
// at a time. One plain mutex guards the queue, the queued set, the running mark and the timer;
// the sender is called with it released.
class QLINK_API DirectedDiscoQueue {
public:
    using Address = boost::asio::ip::address;
    using Sender = std::function<void(const Address& address, uint16_t port, const std::string& interfaceName)>;
    static constexpr std::size_t kBatch = 50;
    static constexpr int64_t kSpacingMs = 20;
    static constexpr std::size_t kMaxPending = 4096;

    DirectedDiscoQueue(IDiscoveryDriver* driver, const DiscoverySettings& settings, Sender send);

    // A target still waiting is not queued twice; at most kMaxPending wait. The timer's work
    // runs only while `owner` (whoever owns this queue) is alive.
    void Enqueue(const std::vector<std::pair<Address, uint16_t>>& targets, const std::string& interfaceName,
                 std::weak_ptr<void> owner);
    // Targets queued and not yet asked.
    std::size_t Pending() const;

private:
    using Target = std::tuple<Address, uint16_t, std::string>;
    void SendBatch(const std::weak_ptr<void>& owner);

    IDiscoveryDriver* const _driver;
    const DiscoverySettings& _settings;
    const Sender _send;
    mutable std::mutex _lock;
    std::deque<Target> _queue;
    std::set<Target> _queued;
    bool _running = false;
    std::unique_ptr<boost::asio::steady_timer> _timer;
};

} // namespace Quenta
