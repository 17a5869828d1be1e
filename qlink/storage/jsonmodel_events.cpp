#include "storage/jsonmodel.h"

#include "util/json_text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

namespace Quenta {

namespace {
const char* const kEventFile = "event.log";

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

uint64_t JsonModel::NextSequenceNumber() const
{
    const uint64_t highest = _eventIndex.empty() ? 0 : _eventIndex.rbegin()->first;
    return std::max(highest, _unreadHighest) + 1;
}

void JsonModel::NoteUnreadEvents(std::string text)
{
    _unreadEvents = std::move(text);
    _unreadHighest = 0;
    size_t start = 0;
    while (start < _unreadEvents.size()) {
        size_t end = _unreadEvents.find('\n', start);
        if (end == std::string::npos)
            end = _unreadEvents.size();
        Json::Value record;
        std::string error;
        uint64_t seqno = 0;
        if (ParseRecord(_unreadEvents.substr(start, end - start), record, error) &&
            ReadUnsigned(record, "seqno", seqno))
            _unreadHighest = std::max(_unreadHighest, seqno);
        start = end + 1;
    }
}

void JsonModel::AppendEvent(uint64_t seqno, uint32_t priority, std::string text)
{
    _events.emplace_back(priority, std::move(text));
    _eventIndex[seqno] = std::prev(_events.end());
}

bool JsonModel::LoadEvents()
{
    std::lock_guard<std::mutex> lock(_eventLock);
    std::ifstream file(kEventFile, std::ios::binary);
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
            AppendEvent(seqno, priority, line);
            start = next;
            continue;
        }
        // Keep what could not be read; it goes back into the file after the loaded records.
        NoteUnreadEvents(content.substr(start));
        return false;
    }
    return true;
}

bool JsonModel::StoreEvents()
{
    std::lock_guard<std::mutex> lock(_eventLock);
    const std::string temporary = std::string(kEventFile) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            LogAtLevel(Quenta::LogLevel::Error, "QN6003 Output event log file not opened");
            return false;
        }
        for (const auto& entry : _events)
            out << entry.second << '\n';
        out << _unreadEvents;
        out.flush();
        if (!out) {
            LogAtLevel(Quenta::LogLevel::Error, "QN6003 Output event log file not opened");
            std::remove(temporary.c_str());
            return false;
        }
    }
    // Replace the file only once the new one is complete.
    if (std::rename(temporary.c_str(), kEventFile) != 0) {
        LogAtLevel(Quenta::LogLevel::Error, "QN6003 Output event log file not opened");
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool JsonModel::StoreEvent(const std::string& json)
{
    Json::Value record;
    std::string error;
    uint32_t priority = 0;
    if (!ParseRecord(json, record, error) || !ReadUnsigned(record, "priority", priority)) {
        LogAtLevelWithText(Quenta::LogLevel::Error, "QN6019E Invalid JSON event string", json);
        return false;
    }
    if (record.isNull())
        record = Json::Value(Json::objectValue);
    if (!record.isMember("priority"))
        record["priority"] = Json::Value();
    std::lock_guard<std::mutex> lock(_eventLock);
    const uint64_t seqno = NextSequenceNumber();
    record["seqno"] = Json::Value(static_cast<Json::UInt64>(seqno));
    std::string text = CompactJson(record);
    LogAtLevelWithText(Quenta::LogLevel::Notice, "QN6020I Log event stored", text);
    AppendEvent(seqno, priority, std::move(text));
    return true;
}

bool JsonModel::StoreEvent(LOGROW& row)
{
    Json::Value record(Json::objectValue);
    record["category"] = row.category;
    record["event"] = row.event;
    record["priority"] = Json::Value(static_cast<Json::UInt>(row.priority));
    record["time"] = Json::Value(static_cast<Json::Int64>(row.time));
    std::lock_guard<std::mutex> lock(_eventLock);
    const uint64_t seqno = NextSequenceNumber();
    row.seqno = seqno;
    record["seqno"] = Json::Value(static_cast<Json::UInt64>(seqno));
    std::string text = CompactJson(record);
    LogAtLevelWithText(Quenta::LogLevel::Notice, "QN6018I Log event stored", text);
    AppendEvent(seqno, row.priority, std::move(text));
    return true;
}

bool JsonModel::RetrieveEvents(int64_t seqno, uint32_t priority, std::vector<std::string>& events)
{
    std::lock_guard<std::mutex> lock(_eventLock);
    if (seqno > 0) {
        auto found = _eventIndex.find(static_cast<uint64_t>(seqno));
        if (found == _eventIndex.end())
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
