#pragma once

#include "log/quenta_log.h"
#include "storage/logrow.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Quenta {

// The event log of a storage model: records numbered in the order stored, kept in memory and
// written to their file by a thread of its own shortly after. Owned by its JsonModel; every member
// may be called from any thread (the record lock guards the records, the flush lock the thread).
class JsonEventLog : public QuentaLoggable {
public:
    // How long after a record is stored it is written to the file (records stored in the
    // meantime go with it): what a crash can lose.
    static constexpr std::chrono::milliseconds kFlushDelay{200};

    // Joins the file's shared sequence counter; reads nothing yet.
    explicit JsonEventLog(std::filesystem::path file);
    // Writes what is not yet in the file, then leaves the counter.
    ~JsonEventLog();
    JsonEventLog(const JsonEventLog&) = delete;
    JsonEventLog& operator=(const JsonEventLog&) = delete;

    const std::filesystem::path& File() const { return _file; }

    // Reads the file's records; from a bad line on, the rest is kept unread (false then).
    bool Load();
    // Forgets the records read and keeps the whole file unread: the model could not be loaded,
    // so the file is written back as it is, new records in front.
    void KeepFileUnread();

    bool Store(const std::string& json);
    bool Store(LOGROW& row);
    bool Retrieve(int64_t seqno, uint32_t priority, std::vector<std::string>& events);
    // Writes the records not yet in the file now; false when the file could not be written.
    bool Flush();

private:
    using EventList = std::list<std::pair<uint32_t, std::string>>;

    // With the record lock held.
    bool NextSequenceNumber(uint64_t& seqno);
    void Append(uint64_t seqno, uint32_t priority, std::string text);
    void NoteUnread(std::string text);
    void Stored(std::string text);

    void RunFlusher();
    void StopFlusher();
    bool WriteFile(const std::vector<std::string>& batch);

    // Where the file is, fixed when the log is made.
    const std::filesystem::path _file;
    std::mutex _lock; // guards the records; the unread part changes under both locks
    EventList _events;
    std::map<uint64_t, EventList::iterator> _index;
    // Records stored and not yet in the file, oldest first.
    std::vector<std::string> _unsaved;
    // Lines of the file that were not loaded (from a bad line on, or the whole file when the
    // document failed); they stay in the file, new records go in front of them.
    std::string _unread;
    // The highest sequence number among the unread lines, so that new records continue after it.
    uint64_t _unreadHighest = 0;

    // One write of the file at a time; taken before the record lock. The writer reads the unread
    // part under this lock alone.
    std::mutex _writeLock;
    std::mutex _flushLock; // guards the three below
    std::condition_variable _flushWake;
    bool _flushDue = false;
    bool _stopFlusher = false;
    std::thread _flusher; // started with the first stored record
};

} // namespace Quenta
