#include "storage/jsoneventlog.h"

#include "util/json_text.h"
#include "util/secret_mask.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace Quenta {

namespace {
const char* const kEventFile = "event.log";
constexpr uint64_t kLastSequenceNumber = std::numeric_limits<uint64_t>::max();

// Models of one process that keep their events in the same file take their sequence numbers
// from one counter per file, so their records never share a number.
std::mutex& SequenceLock()
{
    static std::mutex lock;
    return lock;
}
// Orders the writes of event files within the process (the folder lock orders processes).
std::mutex& EventFilesLock()
{
    static std::mutex lock;
    return lock;
}
struct SharedSequence {
    uint64_t highest = 0;
    int models = 0;
};
// Per event file, while models of it live.
std::map<std::string, SharedSequence>& SequencePerFile()
{
    static std::map<std::string, SharedSequence> files;
    return files;
}

// An exclusive lock on the folder that holds the event file, against other processes writing
// it at the same time; released when destroyed.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : _fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (_fd >= 0)
            while (::flock(_fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~FolderLock()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int _fd;
};

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies bytes [from, to) of a file into `fd` in pieces; false on a short read or a failed write.
bool CopyRange(std::ifstream& in, uint64_t from, uint64_t to, int fd)
{
    if (from >= to)
        return true;
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    char buffer[64 * 1024];
    uint64_t left = to - from;
    while (left > 0) {
        const auto want = static_cast<std::streamsize>(std::min<uint64_t>(left, sizeof buffer));
        in.read(buffer, want);
        if (in.gcount() != want || !WriteAll(fd, buffer, static_cast<size_t>(want)))
            return false;
        left -= static_cast<uint64_t>(want);
    }
    return true;
}

// An unsigned reading of a record member; missing and null count as 0. False for values that
// have no unsigned reading (negative numbers, texts, arrays, objects, fractions out of range).
template <class T>
bool ReadUnsigned(const Json::Value& record, const char* name, T& out)
{
    out = 0;
    if (!record.isMember(name))
        return true;
    const Json::Value& v = record[name];
    if (v.isNull())
        return true;
    if (v.isBool()) {
        out = v.asBool() ? 1 : 0;
        return true;
    }
    if (v.isUInt64() && v.asUInt64() <= std::numeric_limits<T>::max()) {
        out = static_cast<T>(v.asUInt64());
        return true;
    }
    if (v.type() == Json::realValue && v.asDouble() >= 0 &&
        v.asDouble() < static_cast<double>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(v.asDouble());
        return true;
    }
    return false;
}

bool ParseRecord(const std::string& text, Json::Value& record, std::string& error)
{
    if (text.empty()) {
        error = "empty line";
        return false;
    }
    if (!ParseJsonText(text.data(), text.data() + text.size(), record, &error))
        return false;
    if (!record.isObject() && !record.isNull()) {
        error = "event record is not an object";
        return false;
    }
    return true;
}
} // namespace

JsonEventLog::JsonEventLog(std::filesystem::path file) : _file(std::move(file))
{
    SetLogModuleName("JMOD");
    std::lock_guard<std::mutex> sequence(SequenceLock());
    ++SequencePerFile()[_file.string()].models;
}

JsonEventLog::~JsonEventLog()
{
    StopFlusher();
    Flush();
    std::lock_guard<std::mutex> sequence(SequenceLock());
    auto& files = SequencePerFile();
    auto it = files.find(_file.string());
    if (it != files.end() && --it->second.models <= 0)
        files.erase(it);
}

void JsonEventLog::KeepFileUnread()
{
    std::lock_guard<std::mutex> writing(_writeLock);
    std::lock_guard<std::mutex> lock(_lock);
    _events.clear();
    _index.clear();
    try {
        std::ifstream file(_file, std::ios::binary);
        if (file) {
            std::ostringstream all;
            all << file.rdbuf();
            NoteUnread(all.str());
        }
    } catch (const std::exception&) {
        // Too large to hold: new records then go at the end of the file.
        _unread.clear();
    }
}

bool JsonEventLog::NextSequenceNumber(uint64_t& seqno)
{
    uint64_t highest = _index.empty() ? 0 : _index.rbegin()->first;
    highest = std::max(highest, _unreadHighest);
    std::lock_guard<std::mutex> sequence(SequenceLock());
    uint64_t& shared = SequencePerFile()[_file.string()].highest;
    highest = std::max(highest, shared);
    // The numbers are used up: a record numbered 0 would sort before every other one.
    if (highest == kLastSequenceNumber)
        return false;
    seqno = highest + 1;
    shared = seqno;
    return true;
}

void JsonEventLog::NoteUnread(std::string text)
{
    _unread = std::move(text);
    _unreadHighest = 0;
    size_t start = 0;
    while (start < _unread.size()) {
        size_t end = _unread.find('\n', start);
        if (end == std::string::npos)
            end = _unread.size();
        Json::Value record;
        std::string error;
        uint64_t seqno = 0;
        if (ParseRecord(_unread.substr(start, end - start), record, error) && ReadUnsigned(record, "seqno", seqno))
            _unreadHighest = std::max(_unreadHighest, seqno);
        start = end + 1;
    }
}

void JsonEventLog::Append(uint64_t seqno, uint32_t priority, std::string text)
{
    _events.emplace_back(priority, std::move(text));
    _index[seqno] = std::prev(_events.end());
}

bool JsonEventLog::Load()
{
    std::lock_guard<std::mutex> writing(_writeLock);
    std::lock_guard<std::mutex> lock(_lock);
    std::ifstream file(_file, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream all;
    all << file.rdbuf();
    const std::string content = all.str();
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        const size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        Json::Value record;
        std::string error;
        uint64_t seqno = 0;
        uint32_t priority = 0;
        if (!ParseRecord(line, record, error)) {
            LogAtLevelWithText(Quenta::LogLevel::Error, "QN6002E JsonModel load failed", error);
        } else if (!ReadUnsigned(record, "seqno", seqno) || !ReadUnsigned(record, "priority", priority)) {
            LogAtLevelWithText(Quenta::LogLevel::Error, "QN6002E JsonModel load failed",
                               "seqno or priority is not an unsigned number");
        } else {
            Append(seqno, priority, line);
            start = next;
            continue;
        }
        // Keep what could not be read; new records go into the file in front of it.
        NoteUnread(content.substr(start));
        return false;
    }
    return true;
}

void JsonEventLog::Stored(std::string text)
{
    // Called with the record lock held.
    _unsaved.push_back(std::move(text));
    std::lock_guard<std::mutex> lock(_flushLock);
    _flushDue = true;
    if (!_flusher.joinable())
        _flusher = std::thread([this] { RunFlusher(); });
    _flushWake.notify_one();
}

void JsonEventLog::RunFlusher()
{
    std::unique_lock<std::mutex> lock(_flushLock);
    while (true) {
        _flushWake.wait(lock, [this] { return _flushDue || _stopFlusher; });
        // Records that follow within the delay go out with the first one.
        _flushWake.wait_for(lock, kFlushDelay, [this] { return _stopFlusher; });
        if (_stopFlusher)
            return;
        _flushDue = false;
        lock.unlock();
        Flush();
        lock.lock();
    }
}

void JsonEventLog::StopFlusher()
{
    {
        std::lock_guard<std::mutex> lock(_flushLock);
        _stopFlusher = true;
    }
    _flushWake.notify_one();
    if (_flusher.joinable())
        _flusher.join();
}

bool JsonEventLog::Flush()
{
    // Two writes of one batch would put its records into the file twice.
    std::lock_guard<std::mutex> writing(_writeLock);
    std::vector<std::string> batch;
    {
        std::lock_guard<std::mutex> lock(_lock);
        batch = _unsaved;
    }
    if (batch.empty())
        return true;
    if (!WriteFile(batch)) {
        LogAtLevel(Quenta::LogLevel::Error, "QN6003 Output event log file not opened");
        return false;
    }
    std::lock_guard<std::mutex> lock(_lock);
    _unsaved.erase(_unsaved.begin(), _unsaved.begin() + static_cast<std::ptrdiff_t>(batch.size()));
    return true;
}

bool JsonEventLog::WriteFile(const std::vector<std::string>& batch)
{
    // The file is shared with whatever else writes it: it is read again now and the new records
    // are put into what it holds, so no writer's records replace another's. They go in front of
    // the part that could not be loaded (the loading stopped there and will again), else at the
    // end. The new file is complete before it takes the old one's place.
    std::lock_guard<std::mutex> files(EventFilesLock());
    const std::filesystem::path folder = _file.parent_path();
    FolderLock folderLock(folder);
    const std::filesystem::path temporary = folder / (std::string(kEventFile) + ".tmp");

    std::ifstream current(_file, std::ios::binary | std::ios::ate);
    uint64_t size = 0;
    if (current) {
        const auto end = current.tellg();
        size = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    uint64_t insertAt = size;
    if (current && !_unread.empty() && _unread.size() <= size) {
        std::string tail(_unread.size(), '\0');
        current.seekg(static_cast<std::streamoff>(size - tail.size()));
        current.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        if (current && tail == _unread)
            insertAt = size - tail.size();
    }
    bool needsNewline = false;
    if (current && insertAt > 0) {
        current.clear();
        current.seekg(static_cast<std::streamoff>(insertAt - 1));
        needsNewline = current.get() != '\n';
    }

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = !current || CopyRange(current, 0, insertAt, fd);
    if (ok && needsNewline)
        ok = WriteAll(fd, "\n", 1);
    for (const std::string& record : batch) {
        if (!ok)
            break;
        ok = WriteAll(fd, record.data(), record.size()) && WriteAll(fd, "\n", 1);
    }
    if (ok && current)
        ok = CopyRange(current, insertAt, size, fd);
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), _file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool JsonEventLog::Store(const std::string& json)
{
    Json::Value record;
    std::string error;
    uint32_t priority = 0;
    if (!ParseRecord(json, record, error) || !ReadUnsigned(record, "priority", priority)) {
        LogAtLevelWithText(Quenta::LogLevel::Error, "QN6019E Invalid JSON event string", LoggedLine(json));
        return false;
    }
    if (record.isNull())
        record = Json::Value(Json::objectValue);
    if (!record.isMember("priority"))
        record["priority"] = Json::Value();
    std::lock_guard<std::mutex> lock(_lock);
    uint64_t seqno = 0;
    if (!NextSequenceNumber(seqno)) {
        LogAtLevel(Quenta::LogLevel::Error, "QN6021E Event sequence numbers used up, event not stored");
        return false;
    }
    record["seqno"] = Json::Value(static_cast<Json::UInt64>(seqno));
    std::string text = CompactJson(record);
    LogAtLevelWithText(Quenta::LogLevel::Notice, "QN6020I Log event stored", text);
    Append(seqno, priority, text);
    Stored(std::move(text));
    return true;
}

bool JsonEventLog::Store(LOGROW& row)
{
    Json::Value record(Json::objectValue);
    record["category"] = row.category;
    record["event"] = row.event;
    record["priority"] = Json::Value(static_cast<Json::UInt>(row.priority));
    record["time"] = Json::Value(static_cast<Json::Int64>(row.time));
    std::lock_guard<std::mutex> lock(_lock);
    uint64_t seqno = 0;
    if (!NextSequenceNumber(seqno)) {
        LogAtLevel(Quenta::LogLevel::Error, "QN6021E Event sequence numbers used up, event not stored");
        return false;
    }
    row.seqno = seqno;
    record["seqno"] = Json::Value(static_cast<Json::UInt64>(seqno));
    std::string text = CompactJson(record);
    LogAtLevelWithText(Quenta::LogLevel::Notice, "QN6018I Log event stored", text);
    Append(seqno, row.priority, text);
    Stored(std::move(text));
    return true;
}

bool JsonEventLog::Retrieve(int64_t seqno, uint32_t priority, std::vector<std::string>& events)
{
    std::lock_guard<std::mutex> lock(_lock);
    if (seqno > 0) {
        auto found = _index.find(static_cast<uint64_t>(seqno));
        if (found == _index.end())
            return true;
        for (auto it = found->second; it != _events.end(); ++it)
            if (it->first >= priority)
                events.push_back(it->second);
    } else if (seqno < 0) {
        const uint64_t wanted = seqno == std::numeric_limits<int64_t>::min()
                                    ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                                    : static_cast<uint64_t>(-seqno);
        auto it = _events.end();
        uint64_t taken = 0;
        while (it != _events.begin() && taken < wanted) {
            --it;
            ++taken;
        }
        std::vector<std::string> front;
        for (; it != _events.end(); ++it)
            if (it->first >= priority)
                front.push_back(it->second);
        events.insert(events.begin(), front.begin(), front.end());
    }
    return true;
}

} // namespace Quenta
