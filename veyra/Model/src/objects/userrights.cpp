#include "objects/userrights.h"

#include "values/modelstream.h"

#include <algorithm>

namespace Veyra {

namespace {

constexpr std::size_t MaxEntries = 65536;

bool isEmpty(const RightsEntry& entry)
{
    return entry == RightsEntry{};
}

} // namespace

void RightsTable::resetRights()
{
    length = 2;
    const Stored administrator{1, RightsEntry{0, 0xffff, 0}};
    assignStored(&administrator, &administrator + 1);
}

void RightsTable::assignStored(const Stored* first, const Stored* last)
{
    const std::size_t count = static_cast<std::size_t>(last - first);
    if (count <= 1) {
        // Storage the table had for more stays for the next table of many users it is given.
        many.clear();
        holdsOne = count == 1;
        one = holdsOne ? *first : Stored{};
        return;
    }
    many.assign(first, last);
    holdsOne = false;
}

void RightsTable::insertStored(std::size_t at, const Stored& value)
{
    if (many.empty()) {
        if (!holdsOne) {
            one = value;
            holdsOne = true;
            return;
        }
        many.reserve(2);
        many.push_back(one);
        holdsOne = false;
    }
    many.insert(many.begin() + static_cast<std::ptrdiff_t>(at), value);
}

void RightsTable::eraseStored(std::size_t at)
{
    if (many.empty()) {
        holdsOne = false;
        one = Stored{};
        return;
    }
    many.erase(many.begin() + static_cast<std::ptrdiff_t>(at));
    if (many.size() == 1) {
        one = many.front();
        holdsOne = true;
        many.clear();
    }
}

bool RightsTable::operator==(const RightsTable& other) const
{
    return length == other.length && std::equal(begin(), end(), other.begin(), other.end());
}

std::uint32_t RightsTable::getRights(std::uint16_t userId, std::uint32_t mask) const
{
    return userId < length ? (mask & entry(userId).rights) : 0;
}

RightsEntry RightsTable::entry(std::uint16_t userId) const
{
    const auto found =
        std::lower_bound(begin(), end(), userId, [](const Stored& held, std::uint16_t id) { return held.first < id; });
    return found != end() && found->first == userId ? found->second : RightsEntry{};
}

void RightsTable::setRightsEntry(std::uint16_t userId, std::uint32_t rights, std::uint32_t grant, std::uint32_t deny)
{
    length = std::max(length, std::uint32_t(userId) + 1);
    const RightsEntry value{rights, grant, deny};
    Stored* const found =
        std::lower_bound(begin(), end(), userId, [](const Stored& held, std::uint16_t id) { return held.first < id; });
    const bool present = found != end() && found->first == userId;
    const std::size_t at = static_cast<std::size_t>(found - begin());
    if (isEmpty(value)) {
        if (present)
            eraseStored(at);
    } else if (present) {
        found->second = value;
    } else {
        insertStored(at, Stored{userId, value});
    }
}

void RightsTable::mergeRights(const RightsTable& parent)
{
    // Both lists ascend by id: one pass over their union. A user neither holds has no rights
    // from the parent and no masks here, so stays without an entry.
    std::vector<Stored>& merged = scratch();
    merged.reserve(storedEntryCount() + parent.storedEntryCount());
    const Stored* own = begin();
    const Stored* const ownEnd = end();
    const Stored* theirs = parent.begin();
    const Stored* const theirEnd = parent.end();
    while (own != ownEnd || theirs != theirEnd) {
        const bool fromOwn = own != ownEnd && (theirs == theirEnd || own->first <= theirs->first);
        const bool fromParent = theirs != theirEnd && (own == ownEnd || theirs->first <= own->first);
        const std::uint16_t id = fromOwn ? own->first : theirs->first;
        RightsEntry result = fromOwn ? own->second : RightsEntry{};
        if (id < parent.length)
            result.rights = ((fromParent ? theirs->second.rights : 0u) & ~result.deny) | result.grant;
        if (!isEmpty(result))
            merged.emplace_back(id, result);
        if (fromOwn)
            ++own;
        if (fromParent)
            ++theirs;
    }
    keep(merged);
    length = std::max(length, parent.length);
}

std::vector<RightsEntry> RightsTable::getEntries() const
{
    std::vector<RightsEntry> entries(length);
    for (const Stored* it = begin(); it != end(); ++it)
        entries[it->first] = it->second;
    return entries;
}

// A read or merge is built aside, so that a table keeps its content when a read fails, then
// copied into the table's own storage, which it mostly fits: every object of a device reads its
// table and merges its parent's, and a fresh vector for each was a heap block made and one freed.
std::vector<RightsTable::Stored>& RightsTable::scratch()
{
    thread_local std::vector<Stored> aside;
    aside.clear();
    return aside;
}

void RightsTable::keep(std::vector<Stored>& built)
{
    assignStored(built.data(), built.data() + built.size());
    // A table of many users read once is not held on the thread after it.
    if (built.capacity() > 64)
        std::vector<Stored>().swap(built);
}

void RightsTable::clear()
{
    length = 0;
    assignStored(nullptr, nullptr);
}

void RightsTable::writeRights(ModelStream& stream) const
{
    stream.writeUInt(static_cast<std::uint32_t>(length));
    const Stored* next = begin();
    for (std::size_t id = 0; id < length; ++id) {
        RightsEntry e;
        if (next != end() && next->first == id)
            e = (next++)->second;
        stream.writeUInt(e.rights);
        stream.writeUInt(e.grant);
        stream.writeUInt(e.deny);
    }
}

void RightsTable::readRights(ModelStream& stream)
{
    const std::uint32_t count = stream.readUInt();
    std::vector<Stored>& read = scratch();
    // Every entry in the record is read, but a table reaches at most 65536 users (ids are
    // 16-bit), and only entries with a mask are kept.
    for (std::uint32_t i = 0; i < count; ++i) {
        RightsEntry e;
        e.rights = stream.readUInt();
        e.grant = stream.readUInt();
        e.deny = stream.readUInt();
        if (i < MaxEntries && !isEmpty(e))
            read.emplace_back(static_cast<std::uint16_t>(i), e);
    }
    keep(read);
    length = static_cast<std::uint32_t>(std::min<std::size_t>(count, MaxEntries));
}

} // namespace Veyra
