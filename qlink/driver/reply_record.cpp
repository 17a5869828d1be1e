#include "driver/reply_record.h"

namespace Quenta {

ReplyRecord::ReplyRecord()
{
    SetLogModuleName("QDRV");
}

bool ReplyRecord::SeenBefore(const std::string& key, bool isReply, const std::shared_ptr<TcpSocket>& connection,
                             const std::string& tag, std::string& replay)
{
    replay.clear();
    std::lock_guard<std::mutex> guard(lock);
    const auto now = std::chrono::steady_clock::now();
    while (!order.empty() && (order.size() >= kMaxEntries || now - order.front().first > kMaxAge)) {
        const auto stale = entries.find(order.front().second);
        if (stale != entries.end() && stale->second.created == order.front().first)
            entries.erase(stale);
        order.pop_front();
    }
    const auto it = entries.find(key);
    if (it == entries.end()) {
        Entry entry;
        entry.created = now;
        entries.emplace(key, std::move(entry));
        order.emplace_back(now, key);
        LogAtLevel(LogLevel::Detail, "QN7878I Handling (" + key + ") on (" + tag + ")");
        return false;
    }
    if (isReply) {
        entries.erase(it);
        LogAtLevel(LogLevel::Detail, "QN7878I Discarding reply (" + key + ") on (" + tag + ")");
    } else if (!it->second.reply.empty()) {
        replay = it->second.reply;
        entries.erase(it);
    } else if (connection) {
        it->second.waiting.emplace(connection.get(), connection);
        LogAtLevel(LogLevel::Detail, "QN7878I Reply pending for (" + key + ") to (" + tag + ")");
    }
    return true;
}

ReplyRecord::Waiting ReplyRecord::Record(const std::string& key, const std::string& line)
{
    Waiting result;
    if (key.empty())
        return result;
    std::map<const TcpSocket*, std::weak_ptr<TcpSocket>> waiting;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = entries.find(key);
        if (it == entries.end())
            return result;
        if (!it->second.reply.empty()) {
            LogAtLevel(LogLevel::Detail, "QN7865I Reply already recorded for (" + key + ")");
            return result;
        }
        it->second.reply = line;
        LogAtLevel(LogLevel::Detail, "QN7865I Reply recorded for (" + key + ")");
        waiting.swap(it->second.waiting);
    }
    for (auto& [tag, weak] : waiting)
        if (auto connection = weak.lock())
            result.emplace_back(tag, std::move(connection));
    return result;
}

std::size_t ReplyRecord::Count() const
{
    std::lock_guard<std::mutex> guard(lock);
    return entries.size();
}

} // namespace Quenta
