#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace TavrinShared::detail {

// The first-in first-out queue of finished lines between log callers and the writer, bounded in
// bytes: past the bound the oldest debug lines go first, then the oldest of the others, and the
// writer is told how many went. Owned by LoggerCore; any thread pushes, one thread at a time (the
// writer) takes. Callers push into shards of their own (a thread keeps to one), so that threads
// logging at once do not queue on one lock; a sequence number taken under the shard's lock puts
// the lines of every shard back in the one order they were pushed in.
class LogQueue {
public:
    // Far above what a writer that keeps up ever holds; a stalled disk or a logger not yet started
    // stops here.
    static constexpr std::size_t DefaultMaxBytes = 32u * 1024 * 1024;
    // What one queued line is counted at besides its text (its entry and the allocator's share).
    static constexpr std::size_t LineOverheadBytes = 64;

    // What the writer takes: the lines in queue order, and what was dropped since the last take.
    struct Batch {
        std::vector<std::string> lines;
        std::size_t dropped = 0;
        std::size_t droppedDebug = 0;
    };

    explicit LogQueue(std::size_t maxBytes = DefaultMaxBytes) : maxBytes_(maxBytes) {}

    // Appends at the back and wakes the writer; `debug` marks a line that may be dropped first.
    // May throw std::system_error (lock failure).
    void Push(std::string&& line, bool debug);
    // Moves every queued line into `out` (cleared first), waiting up to `wait` while the queue
    // is empty. Returns the number of lines taken, 0 when the wait ended with nothing queued
    // (drops are reported all the same).
    std::size_t WaitAndPopAll(Batch& out, std::chrono::milliseconds wait);
    std::size_t Length() const;
    // The bytes the queued lines are counted at; never above the bound.
    std::size_t Bytes() const;
    std::size_t MaxBytes() const { return maxBytes_; }
    // Wakes a waiting writer without a line (stop request).
    void Wake();

private:
    struct Entry {
        uint64_t sequence;
        std::string line;
    };
    // Lines of one kind in their order; the first `head` are gone (dropped while the bound was
    // reached), so that a drop moves nothing.
    struct Lane {
        std::vector<Entry> entries;
        std::size_t head = 0;
        bool Empty() const { return head == entries.size(); }
    };
    // One shard's lines, debug and others apart, with the taker's vectors that are swapped with
    // the lanes at each take and handed back emptied with their room: a push allocates nothing
    // under the lock once the lanes have grown.
    struct alignas(64) Shard {
        std::mutex mutex;
        Lane debugLines;
        Lane otherLines;
        std::vector<Entry> takenDebug;
        std::vector<Entry> takenOther;
        std::size_t debugHead = 0; // the takes' own heads, kept between the locked and unlocked parts
        std::size_t otherHead = 0;
    };
    static constexpr std::size_t ShardCount = 16;
    // Entries a lane's vector keeps room for between takes; a longer backlog gives its room back.
    static constexpr std::size_t KeptEntries = 1024;
    static std::size_t Cost(const std::string& line) { return line.capacity() + LineOverheadBytes; }
    Shard& OwnShard();
    // Past the bound: with every shard locked, the oldest lines go as the bound says.
    void PushOverBound(Shard& shard, std::string&& line, bool debug, std::size_t cost);
    // Drops the oldest line of that kind among every shard (all locked); false when there is none.
    bool DropOldest(bool debug);
    void CountDropped(bool debug);
    void WakeIfSleeping();
    static void Recycle(std::vector<Entry>& entries);

    const std::size_t maxBytes_;
    mutable std::array<Shard, ShardCount> shards_; // mutable: Length() locks them too
    // What the queued lines are counted at: reserved before a line goes in, so never above the
    // bound; changed under a shard's lock (a push) or every shard's (a drop, a take).
    alignas(64) std::atomic<std::size_t> bytes_{0};
    alignas(64) std::atomic<uint64_t> nextSequence_{0};
    std::atomic<std::size_t> dropped_{0};
    std::atomic<std::size_t> droppedDebug_{0};
    // The writer's wait: a push wakes it only while it sleeps.
    alignas(64) std::atomic<bool> sleeping_{false};
    std::mutex wakeMutex_;
    std::condition_variable condition_;
    bool woken_ = false; // under wakeMutex_
    // The writer's own: whether its last take found lines, and how long it then gathers more
    // before it looks again (what a line may wait beyond its push while the logger is busy).
    bool lastTakeHeldLines_ = false;
    static constexpr std::chrono::milliseconds GatherInterval{1};
};

} // namespace TavrinShared::detail
