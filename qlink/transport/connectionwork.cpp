#include "transport/connectionwork.h"

namespace Quenta {

void ConnectionWork::RunDeferred()
{
    // Checked again after each release: work added while the lock was held is never left behind.
    while (_deferredCount.load() > 0) {
        std::unique_lock<std::mutex> lock(_execLock, std::try_to_lock);
        if (!lock.owns_lock())
            return; // its holder runs it
        _owner.store(std::this_thread::get_id());
        while (true) {
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> queue(_deferredLock);
                if (_deferred.empty())
                    break;
                next = std::move(_deferred.front());
                _deferred.pop_front();
                --_deferredCount;
            }
            RunGuarded(next);
        }
        _owner.store(std::thread::id());
    }
}

} // namespace Quenta
