#pragma once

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
// writer) takes.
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
    // Entries a lane's vector keeps room for between takes; a longer backlog gives its room back.
    static constexpr std::size_t KeptEntries = 4096;
    static std::size_t Cost(const std::string& line) { return line.capacity() + LineOverheadBytes; }
    void DropFront(Lane& lane, bool debug);
    void CountDropped(bool debug);
    static void Recycle(std::vector<Entry>& entries);

    const std::size_t maxBytes_;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    // Two lanes in one order: the sequence numbers merge them back for the writer.
    Lane debugLines_;
    Lane otherLines_;
    // The taker's vectors, swapped with the lanes' at each take and handed back emptied with
    // their room: a push allocates nothing under the lock once the lanes have grown.
    std::vector<Entry> takenDebug_;
    std::vector<Entry> takenOther_;
    uint64_t nextSequence_ = 0;
    std::size_t bytes_ = 0;
    std::size_t dropped_ = 0;
    std::size_t droppedDebug_ = 0;
    bool woken_ = false;
};

} // namespace TavrinShared::detail
