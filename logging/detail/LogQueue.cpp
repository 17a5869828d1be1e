#include "detail/LogQueue.h"

#include <utility>

namespace TavrinShared::detail {

void LogQueue::DropFront(Lane& lane, bool debug)
{
    Entry& front = lane.entries[lane.head++];
    bytes_ -= Cost(front.line);
    std::string().swap(front.line);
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
        while (bytes_ + cost > maxBytes_ && !debugLines_.Empty())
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
        (debug ? debugLines_ : otherLines_).entries.push_back(Entry{nextSequence_++, std::move(line)});
    }
    condition_.notify_one();
}

void LogQueue::Recycle(std::vector<Entry>& entries)
{
    if (entries.capacity() > KeptEntries)
        std::vector<Entry>().swap(entries);
    else
        entries.clear();
}

std::size_t LogQueue::WaitAndPopAll(Batch& out, std::chrono::milliseconds wait)
{
    out.lines.clear();
    std::size_t debugHead = 0;
    std::size_t otherHead = 0;
    {
        std::unique_lock lock(mutex_);
        auto empty = [this] { return debugLines_.Empty() && otherLines_.Empty(); };
        if (empty() && dropped_ == 0 && wait.count() > 0)
            condition_.wait_for(lock, wait, [&] { return !empty() || dropped_ > 0 || woken_; });
        const bool nothing = empty();
        debugLines_.entries.swap(takenDebug_);
        otherLines_.entries.swap(takenOther_);
        debugHead = std::exchange(debugLines_.head, 0);
        otherHead = std::exchange(otherLines_.head, 0);
        bytes_ = 0;
        out.dropped = std::exchange(dropped_, 0);
        out.droppedDebug = std::exchange(droppedDebug_, 0);
        if (nothing)
            woken_ = false; // a wake-up is used up only by a wait that found nothing
    }
    // Merged, and the taken vectors emptied, outside the lock, so that callers never wait for it.
    out.lines.reserve(takenDebug_.size() - debugHead + takenOther_.size() - otherHead);
    auto d = takenDebug_.begin() + static_cast<std::ptrdiff_t>(debugHead);
    auto o = takenOther_.begin() + static_cast<std::ptrdiff_t>(otherHead);
    while (d != takenDebug_.end() && o != takenOther_.end()) {
        if (d->sequence < o->sequence)
            out.lines.push_back(std::move((d++)->line));
        else
            out.lines.push_back(std::move((o++)->line));
    }
    for (; d != takenDebug_.end(); ++d)
        out.lines.push_back(std::move(d->line));
    for (; o != takenOther_.end(); ++o)
        out.lines.push_back(std::move(o->line));
    Recycle(takenDebug_);
    Recycle(takenOther_);
    return out.lines.size();
}

std::size_t LogQueue::Length() const
{
    std::lock_guard lock(mutex_);
    return debugLines_.entries.size() - debugLines_.head + otherLines_.entries.size() - otherLines_.head;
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
