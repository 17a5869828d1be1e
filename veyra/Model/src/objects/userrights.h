#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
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

// The per-user rights of one model object, by user id; a user past the end has none. Only
// the entries with a mask set are stored, in ascending user id, so that a high user id costs
// one entry, not one per id below it, in this table and in every table computed from it.
// Held by value by its object (own and effective tables); the model's thread only.
class RightsTable {
public:
    // Guest {0, 0, 0} and administrator {0, 0xffff, 0}.
    RightsTable() { resetRights(); }

    void resetRights();
    // mask AND the user's rights; 0 for a user past the end.
    std::uint32_t getRights(std::uint16_t userId, std::uint32_t mask) const;
    // Reaches at least up to the user (ids are 16-bit, so a table spans at most 65536 users).
    void setRightsEntry(std::uint16_t userId, std::uint32_t rights, std::uint32_t grant, std::uint32_t deny);
    // rights = (parent's rights AND NOT deny) OR grant for every id the parent reaches;
    // ids at or past the parent's size keep what they had.
    void mergeRights(const RightsTable& parent);

    // u32 count, then rights, grant and deny per entry from user 0 on, zeros included;
    // reading replaces the content.
    void writeRights(ModelStream& stream) const;
    void readRights(ModelStream& stream);

    // The users the table reaches: one past the highest id it was given.
    std::size_t size() const { return length; }
    // A user's entry: zeros for one without masks or past the end.
    RightsEntry entry(std::uint16_t userId) const;
    // Every entry from user 0 to size() - 1, as the stream form lists them.
    std::vector<RightsEntry> getEntries() const;
    // Entries that hold a mask: what the table costs, whatever ids they name.
    std::size_t storedEntryCount() const { return many.empty() ? (holdsOne ? 1 : 0) : many.size(); }
    void clear();

    bool operator==(const RightsTable& other) const;

private:
    using Stored = std::pair<std::uint16_t, RightsEntry>;
    static std::vector<Stored>& scratch();
    void keep(std::vector<Stored>& built);

    // The stored entries: one sits in the table itself (a fresh table's, and most tables of a
    // device hold no more), two or more on the heap. Every object holds two tables.
    const Stored* begin() const { return many.empty() ? &one : many.data(); }
    const Stored* end() const { return begin() + storedEntryCount(); }
    Stored* begin() { return many.empty() ? &one : many.data(); }
    Stored* end() { return begin() + storedEntryCount(); }
    void assignStored(const Stored* first, const Stored* last);
    void insertStored(std::size_t at, const Stored& value);
    void eraseStored(std::size_t at);

    std::vector<Stored> many;
    Stored one{};
    std::uint32_t length = 0;
    bool holdsOne = false;
};

} // namespace Veyra
