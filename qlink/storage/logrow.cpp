#include "storage/logrow.h"

#include "util/json_text.h"

#include <json/value.h>

namespace Quenta {

namespace {

// A whole number that fits 64 unsigned bits (a negative time was written as its unsigned
// reading; a negative one is taken back as it is).
bool ReadWhole(const Json::Value& member, bool signedAllowed, uint64_t& out)
{
    if (member.isNull()) {
        out = 0;
        return true;
    }
    if (member.isUInt64()) {
        out = member.asUInt64();
        return true;
    }
    if (signedAllowed && member.isInt64()) {
        out = static_cast<uint64_t>(member.asInt64());
        return true;
    }
    return false;
}

bool ReadText(const Json::Value& member, std::string& out)
{
    if (member.isNull()) {
        out.clear();
        return true;
    }
    if (!member.isString())
        return false;
    out = member.asString();
    return true;
}

} // namespace

LOGROW::LOGROW() = default;
LOGROW::LOGROW(const LOGROW& other) = default;
LOGROW::~LOGROW() = default;
LOGROW& LOGROW::operator=(const LOGROW& other) = default;

LOGROW::LOGROW(LOGROW&& other) noexcept
    : seqno(other.seqno),
      time(other.time),
      priority(other.priority),
      category(std::move(other.category)),
      event(std::move(other.event))
{
    other.category.clear();
    other.event.clear();
}

LOGROW& LOGROW::operator=(LOGROW&& other) noexcept
{
    if (this != &other) {
        seqno = other.seqno;
        time = other.time;
        priority = other.priority;
        category = std::move(other.category);
        event = std::move(other.event);
        other.category.clear();
        other.event.clear();
    }
    return *this;
}

std::string LOGROW::to_json() const
{
    Json::Value row(Json::objectValue);
    row["seqno"] = Json::Value(static_cast<Json::UInt64>(seqno));
    row["time"] = Json::Value(static_cast<Json::UInt64>(static_cast<uint64_t>(time)));
    row["priority"] = Json::Value(static_cast<Json::UInt64>(priority));
    row["category"] = category;
    row["event"] = event;
    return CompactJson(row);
}

bool LOGROW::from_json(const std::string& text)
{
    const size_t start = text.find('{');
    if (start == std::string::npos)
        return false;
    Json::Value row;
    if (!ParseJsonText(text.data() + start, text.data() + text.size(), row) || !row.isObject())
        return false;
    uint64_t newSeqno = 0, newTime = 0, newPriority = 0;
    std::string newCategory, newEvent;
    if (!ReadWhole(row["seqno"], false, newSeqno) || !ReadWhole(row["time"], true, newTime) ||
        !ReadWhole(row["priority"], false, newPriority) || newPriority > UINT32_MAX ||
        !ReadText(row["category"], newCategory) || !ReadText(row["event"], newEvent))
        return false;
    seqno = newSeqno;
    time = static_cast<int64_t>(newTime);
    priority = static_cast<uint32_t>(newPriority);
    category = std::move(newCategory);
    event = std::move(newEvent);
    return true;
}

} // namespace Quenta
