#include "discovery/directed_disco_queue.h"

#include "discovery/discovery_driver.h"
#include "discovery/discovery_settings.h"

#include <chrono>

namespace Quenta {

DirectedDiscoQueue::DirectedDiscoQueue(IDiscoveryDriver* driver, const DiscoverySettings& settings, Sender send)
    : _driver(driver),
      _settings(settings),
      _send(std::move(send))
{}

void DirectedDiscoQueue::Enqueue(const std::vector<std::pair<Address, uint16_t>>& targets,
                                 const std::string& interfaceName, std::weak_ptr<void> owner)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (const auto& [address, port] : targets) {
            if (_queue.size() >= kMaxPending)
                break;
            Target target{address, port, interfaceName};
            if (_queued.insert(target).second)
                _queue.push_back(std::move(target));
        }
        start = !_running && !_queue.empty();
        if (start)
            _running = true;
    }
    if (start)
        SendBatch(owner);
}

std::size_t DirectedDiscoQueue::Pending() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _queue.size();
}

void DirectedDiscoQueue::SendBatch(const std::weak_ptr<void>& owner)
{
    boost::asio::io_context* io = _driver ? _driver->GetIoContext() : nullptr;
    std::vector<Target> batch;
    {
        std::lock_guard<std::mutex> lock(_lock);
        if (_settings.stopped.load() || !io) {
            _queue.clear();
            _queued.clear();
            _running = false;
            return;
        }
        while (batch.size() < kBatch && !_queue.empty()) {
            _queued.erase(_queue.front());
            batch.push_back(std::move(_queue.front()));
            _queue.pop_front();
        }
    }
    for (const auto& [address, port, network] : batch)
        _send(address, port, network);
    std::lock_guard<std::mutex> lock(_lock);
    if (_queue.empty()) {
        _running = false;
        return;
    }
    if (!_timer)
        _timer = std::make_unique<boost::asio::steady_timer>(*io);
    _timer->expires_after(std::chrono::milliseconds(kSpacingMs));
    // The owner keeps this queue alive while the handler runs; once it is gone, so is the queue.
    _timer->async_wait([this, owner](const boost::system::error_code& error) {
        const auto keep = owner.lock();
        if (!keep)
            return;
        if (error) {
            std::lock_guard<std::mutex> lock(_lock);
            _running = false;
            return;
        }
        SendBatch(owner);
    });
}

} // namespace Quenta
