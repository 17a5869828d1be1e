#include "objects/userrights.h"

#include "values/modelstream.h"

namespace Veyra {

namespace {
constexpr std::size_t MaxEntries = 65536;
}

void RightsTable::resetRights()
{
    entries.assign({RightsEntry{0, 0, 0}, RightsEntry{0, 0xffff, 0}});
}

std::uint32_t RightsTable::getRights(std::uint16_t userId, std::uint32_t mask) const
{
    return userId < entries.size() ? (mask & entries[userId].rights) : 0;
}

void RightsTable::setRightsEntry(std::uint16_t userId, std::uint32_t rights, std::uint32_t grant, std::uint32_t deny)
{
    if (userId >= entries.size())
        entries.resize(std::size_t(userId) + 1);
    entries[userId] = RightsEntry{rights, grant, deny};
}

void RightsTable::mergeRights(const RightsTable& parent)
{
    if (entries.size() < parent.entries.size())
        entries.resize(parent.entries.size());
    for (std::size_t i = 0; i < parent.entries.size(); ++i) {
        RightsEntry& own = entries[i];
        own.rights = (parent.entries[i].rights & ~own.deny) | own.grant;
    }
}

void RightsTable::writeRights(ModelStream& stream) const
{
    stream.writeUInt(static_cast<std::uint32_t>(entries.size()));
    for (const RightsEntry& e : entries) {
        stream.writeUInt(e.rights);
        stream.writeUInt(e.grant);
        stream.writeUInt(e.deny);
    }
}

void RightsTable::readRights(ModelStream& stream)
{
    const std::uint32_t count = stream.readUInt();
    std::vector<RightsEntry> read;
    // Grow as entries arrive: a corrupt count must not reserve gigabytes up front, and ids
    // are 16-bit, so a table never holds more than 65536 users.
    for (std::uint32_t i = 0; i < count; ++i) {
        RightsEntry e;
        e.rights = stream.readUInt();
        e.grant = stream.readUInt();
        e.deny = stream.readUInt();
        if (read.size() < MaxEntries)
            read.push_back(e);
    }
    entries = std::move(read);
}

} // namespace Veyra
