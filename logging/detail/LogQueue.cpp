#include "detail/LogQueue.h"

namespace TavrinShared::detail {

void LogQueue::Push(std::string&& line)
{
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    condition_.notify_one();
}

std::size_t LogQueue::WaitAndPopAll(std::deque<std::string>& out, std::chrono::milliseconds wait)
{
    out.clear();
    std::unique_lock lock(mutex_);
    if (lines_.empty() && wait.count() > 0)
        condition_.wait_for(lock, wait, [this] { return !lines_.empty() || woken_; });
    out.swap(lines_);
    if (out.empty())
        woken_ = false; // a wake-up is used up only by a wait that found nothing
    return out.size();
}

std::size_t LogQueue::Length() const
{
    std::lock_guard lock(mutex_);
    return lines_.size();
}

void LogQueue::Wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    condition_.notify_all();
}

} // namespace TavrinShared::detail
