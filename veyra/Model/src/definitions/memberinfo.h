#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Veyra {

// The naming state of a class build: per category (channel, band, group, slot, number, own
// name) the group's prefix, the instance's value and index, a names list and separators.
// Copied down the member tree by value; one thread at a time.
class MemberInfo {
public:
    enum Category : int { Channel = 0, Band = 1, Group = 2, Slot = 3, Number = 4, OwnName = 5 };
    static constexpr int CategoryCount = 6;
    // Longest instance name taken from a names list.
    static constexpr std::size_t MaxNameLength = 199;

    MemberInfo();
    MemberInfo(const MemberInfo&) = default;
    MemberInfo& operator=(const MemberInfo&) = default;
    virtual ~MemberInfo() = default;

    void setPrefix(int category, const std::string& text);
    void setNames(int category, const std::string& text);
    void setSpace(int category, const std::string& text);
    void setDelimiter(int category, const std::string& text);
    // Stores the index and sets the value: the index-th name of the names list, else for the
    // number category the decimal index + start, else prefix + space + (index + start).
    void setIndex(int category, std::uint32_t index, std::uint32_t start);
    std::uint32_t getIndex(int category) const;

    const std::string& getPrefix(int category) const;
    const std::string& getValue(int category) const;
    const std::string& getNames(int category) const;
    const std::string& getSpace(int category) const;
    const std::string& getDelimiter(int category) const;

    // The name of a member built under the current groups. "channel::", "band::", "group::",
    // "slot::" and "number::" in the template choose the categories; the base name follows
    // the last "::". Without markers every category with a prefix takes part.
    std::string expandName(const std::string& nameTemplate) const;
    // As expandName, with the own-name category's prefix as the base name.
    std::string composeFullName() const;

private:
    struct Entry {
        std::string prefix;
        std::string value;
        std::uint32_t index = 0;
        std::string names;
        std::string space = " ";
        std::string delimiter = " ";
    };

    enum class Side { None, Front, Back };
    Side sideOf(int category) const;
    std::string compose(const std::array<bool, 5>& active, const std::string& base, bool trimEmptyBase) const;
    const Entry& at(int category) const;
    Entry* writable(int category);

    std::array<Entry, CategoryCount> entries;
};

} // namespace Veyra
