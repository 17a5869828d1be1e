#include "detail/LogQueue.h"

#include <utility>

namespace TavrinShared::detail {

void LogQueue::DropFront(std::deque<Entry>& lines, bool debug)
{
    bytes_ -= Cost(lines.front().line);
    lines.pop_front();
    CountDropped(debug);
}

void LogQueue::CountDropped(bool debug)
{
    ++dropped_;
    if (debug)
        ++droppedDebug_;
}

void LogQueue::Push(std::string&& line, bool debug)
{
    const std::size_t cost = Cost(line);
    {
        std::lock_guard lock(mutex_);
        if (cost > maxBytes_) {
            // Longer than the whole bound: it goes alone.
            CountDropped(debug);
            return;
        }
        while (bytes_ + cost > maxBytes_ && !debugLines_.empty())
            DropFront(debugLines_, true);
        if (bytes_ + cost > maxBytes_) {
            // A debug line never pushes out a line that matters more.
            if (debug) {
                CountDropped(true);
                return;
            }
            while (bytes_ + cost > maxBytes_)
                DropFront(otherLines_, false);
        }
        bytes_ += cost;
        (debug ? debugLines_ : otherLines_).push_back(Entry{nextSequence_++, std::move(line)});
    }
    condition_.notify_one();
}

std::size_t LogQueue::WaitAndPopAll(Batch& out, std::chrono::milliseconds wait)
{
    out.lines.clear();
    std::deque<Entry> debug;
    std::deque<Entry> other;
    {
        std::unique_lock lock(mutex_);
        auto empty = [this] { return debugLines_.empty() && otherLines_.empty(); };
        if (empty() && dropped_ == 0 && wait.count() > 0)
            condition_.wait_for(lock, wait, [&] { return !empty() || dropped_ > 0 || woken_; });
        debug.swap(debugLines_);
        other.swap(otherLines_);
        bytes_ = 0;
        out.dropped = std::exchange(dropped_, 0);
        out.droppedDebug = std::exchange(droppedDebug_, 0);
        if (debug.empty() && other.empty())
            woken_ = false; // a wake-up is used up only by a wait that found nothing
    }
    // Merged outside the lock, so that callers never wait for it.
    out.lines.reserve(debug.size() + other.size());
    auto d = debug.begin();
    auto o = other.begin();
    while (d != debug.end() && o != other.end()) {
        if (d->sequence < o->sequence)
            out.lines.push_back(std::move((d++)->line));
        else
            out.lines.push_back(std::move((o++)->line));
    }
    for (; d != debug.end(); ++d)
        out.lines.push_back(std::move(d->line));
    for (; o != other.end(); ++o)
        out.lines.push_back(std::move(o->line));
    return out.lines.size();
}

std::size_t LogQueue::Length() const
{
    std::lock_guard lock(mutex_);
    return debugLines_.size() + otherLines_.size();
}

std::size_t LogQueue::Bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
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
