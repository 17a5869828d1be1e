#include "detail/LogQueue.h"

#include <algorithm>
#include <queue>
#include <thread>
#include <utility>

namespace TavrinShared::detail {
namespace {

// Every shard's lock, taken in one order, for as long as this lives.
template <class Shards>
class AllLocked {
public:
    explicit AllLocked(Shards& shards) : shards_(shards)
    {
        for (auto& shard : shards_)
            shard.mutex.lock();
    }
    ~AllLocked()
    {
        for (auto& shard : shards_)
            shard.mutex.unlock();
    }
    AllLocked(const AllLocked&) = delete;
    AllLocked& operator=(const AllLocked&) = delete;

private:
    Shards& shards_;
};

} // namespace

LogQueue::Shard& LogQueue::OwnShard()
{
    // Threads take the shards in turn, once each.
    static std::atomic<std::size_t> nextShard{0};
    thread_local const std::size_t index = nextShard.fetch_add(1, std::memory_order_relaxed) % ShardCount;
    return shards_[index];
}

void LogQueue::CountDropped(bool debug)
{
    dropped_.fetch_add(1);
    if (debug)
        droppedDebug_.fetch_add(1);
}

void LogQueue::WakeIfSleeping()
{
    // Seen asleep: the writer holds the wake lock until it waits, so this notice cannot miss it.
    // Seen awake: the writer looks at the bytes after saying it sleeps, and finds this line.
    if (!sleeping_.load())
        return;
    std::lock_guard lock(wakeMutex_);
    condition_.notify_one();
}

bool LogQueue::DropOldest(bool debug)
{
    Lane* oldest = nullptr;
    for (Shard& shard : shards_) {
        Lane& lane = debug ? shard.debugLines : shard.otherLines;
        if (!lane.Empty() && (!oldest || lane.entries[lane.head].sequence < oldest->entries[oldest->head].sequence))
            oldest = &lane;
    }
    if (!oldest)
        return false;
    Entry& front = oldest->entries[oldest->head++];
    bytes_.fetch_sub(Cost(front.line));
    std::string().swap(front.line);
    CountDropped(debug);
    return true;
}

void LogQueue::Push(std::string&& line, bool debug)
{
    const std::size_t cost = Cost(line);
    if (cost > maxBytes_) {
        // Longer than the whole bound: it goes alone.
        CountDropped(debug);
        WakeIfSleeping();
        return;
    }
    Shard& shard = OwnShard();
    {
        std::unique_lock lock(shard.mutex);
        std::size_t held = bytes_.load(std::memory_order_relaxed);
        bool reserved = false;
        while (held + cost <= maxBytes_ && !(reserved = bytes_.compare_exchange_weak(held, held + cost))) {}
        if (reserved) {
            (debug ? shard.debugLines : shard.otherLines)
                .entries.push_back(Entry{nextSequence_.fetch_add(1, std::memory_order_relaxed), std::move(line)});
        } else {
            lock.unlock();
            PushOverBound(shard, std::move(line), debug, cost);
        }
    }
    WakeIfSleeping();
}

void LogQueue::PushOverBound(Shard& shard, std::string&& line, bool debug, std::size_t cost)
{
    AllLocked locked(shards_);
    while (bytes_.load() + cost > maxBytes_ && DropOldest(true)) {}
    if (bytes_.load() + cost > maxBytes_) {
        // A debug line never pushes out a line that matters more.
        if (debug) {
            CountDropped(true);
            return;
        }
        while (bytes_.load() + cost > maxBytes_ && DropOldest(false)) {}
    }
    bytes_.fetch_add(cost);
    (debug ? shard.debugLines : shard.otherLines)
        .entries.push_back(Entry{nextSequence_.fetch_add(1, std::memory_order_relaxed), std::move(line)});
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
    const auto empty = [&] { return bytes_.load() == 0 && dropped_.load() == 0; };
    // While lines keep coming, the writer naps unsignalled between takes and gathers them: a
    // caller wakes it only once it has found the queue empty, not for every line.
    if (wait.count() > 0 && lastTakeHeldLines_ && empty())
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(wait, GatherInterval));
    if (wait.count() > 0 && empty()) {
        std::unique_lock lock(wakeMutex_);
        sleeping_.store(true);
        condition_.wait_for(lock, wait, [&] { return bytes_.load() > 0 || dropped_.load() > 0 || woken_; });
        sleeping_.store(false);
    }
    bool nothing = true;
    {
        AllLocked locked(shards_);
        for (Shard& shard : shards_) {
            nothing = nothing && shard.debugLines.Empty() && shard.otherLines.Empty();
            shard.debugLines.entries.swap(shard.takenDebug);
            shard.otherLines.entries.swap(shard.takenOther);
            shard.debugHead = std::exchange(shard.debugLines.head, 0);
            shard.otherHead = std::exchange(shard.otherLines.head, 0);
        }
        bytes_.store(0);
        out.dropped = dropped_.exchange(0);
        out.droppedDebug = droppedDebug_.exchange(0);
    }
    lastTakeHeldLines_ = !nothing;
    if (nothing) {
        std::lock_guard lock(wakeMutex_);
        woken_ = false; // a wake-up is used up only by a wait that found nothing
    }
    // Merged by sequence, and the taken vectors emptied, outside the locks, so that callers never
    // wait for it. Each taken lane is in order already: the merge takes the lowest front.
    struct Cursor {
        std::vector<Entry>::iterator at, end;
    };
    const auto later = [](const Cursor& a, const Cursor& b) { return a.at->sequence > b.at->sequence; };
    std::priority_queue<Cursor, std::vector<Cursor>, decltype(later)> fronts(later);
    std::size_t total = 0;
    for (Shard& shard : shards_) {
        const auto add = [&](std::vector<Entry>& taken, std::size_t head) {
            if (head < taken.size()) {
                fronts.push({taken.begin() + static_cast<std::ptrdiff_t>(head), taken.end()});
                total += taken.size() - head;
            }
        };
        add(shard.takenDebug, shard.debugHead);
        add(shard.takenOther, shard.otherHead);
    }
    out.lines.reserve(total);
    while (!fronts.empty()) {
        Cursor cursor = fronts.top();
        fronts.pop();
        out.lines.push_back(std::move(cursor.at->line));
        if (++cursor.at != cursor.end)
            fronts.push(cursor);
    }
    for (Shard& shard : shards_) {
        Recycle(shard.takenDebug);
        Recycle(shard.takenOther);
    }
    return out.lines.size();
}

std::size_t LogQueue::Length() const
{
    AllLocked locked(shards_);
    std::size_t length = 0;
    for (const Shard& shard : shards_)
        length += shard.debugLines.entries.size() - shard.debugLines.head + shard.otherLines.entries.size() -
                  shard.otherLines.head;
    return length;
}

std::size_t LogQueue::Bytes() const
{
    return bytes_.load();
}

void LogQueue::Wake()
{
    {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
    }
    condition_.notify_all();
}

} // namespace TavrinShared::detail
