#pragma once

#include <cstdint>
#include <vector>

namespace Veyra {

class ModelStream;

// One user's entry of a rights table: the effective mask and the masks that grant and
// deny on top of what the parent passes down. Bit 1 is read, bit 2 write.
struct RightsEntry {
    std::uint32_t rights = 0;
    std::uint32_t grant = 0;
    std::uint32_t deny = 0;

    bool operator==(const RightsEntry&) const = default;
};

// Rights bits the object model checks.
namespace Rights {
inline constexpr std::uint32_t Read = 1;
inline constexpr std::uint32_t Write = 2;
inline constexpr std::uint32_t All = 0xffff;
} // namespace Rights

// The per-user rights of one model object, indexed by user id; a user past the end has
// none. Held by value by its object (own and effective tables); the model's thread only.
class RightsTable {
public:
    // Guest {0, 0, 0} and administrator {0, 0xffff, 0}.
    RightsTable() { resetRights(); }

    void resetRights();
    // mask AND the user's rights; 0 for a user past the end.
    std::uint32_t getRights(std::uint16_t userId, std::uint32_t mask) const;
    // Grows the table with zero entries as needed (ids are 16-bit, so at most 65536).
    void setRightsEntry(std::uint16_t userId, std::uint32_t rights, std::uint32_t grant, std::uint32_t deny);
    // rights = (parent's rights AND NOT deny) OR grant for every id the parent holds;
    // ids at or past the parent's size keep what they had.
    void mergeRights(const RightsTable& parent);

    // u32 count, then rights, grant and deny per entry; reading replaces the content.
    void writeRights(ModelStream& stream) const;
    void readRights(ModelStream& stream);

    std::size_t size() const { return entries.size(); }
    const RightsEntry& entry(std::uint16_t userId) const { return entries.at(userId); }
    const std::vector<RightsEntry>& getEntries() const { return entries; }
    void clear() { entries.clear(); }

    bool operator==(const RightsTable&) const = default;

private:
    std::vector<RightsEntry> entries;
};

} // namespace Veyra
