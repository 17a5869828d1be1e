/*
 * Keeps the naming state of each category and composes parameter names from it. Setters store the
 * parts, setIndex turns them into the text of one instance, and compose arranges the active texts
 * around a base name. Numbered texts go before the base and texts taken from a names list go
 * behind it. The setters for prefix, space and names must run before setIndex, since changing them
 * later does not refresh the text already made.
 */
#include "definitions/memberinfo.h"

#include <string_view>

namespace Veyra {

namespace {

// A marker's position is its category number, which is also its place in the active array passed
// to compose.
constexpr std::string_view markers[5] = {"channel::", "band::", "group::", "slot::", "number::"};
// Number is absent here because sideOf never puts it in front.
constexpr int frontOrder[4] = {MemberInfo::Channel, MemberInfo::Band, MemberInfo::Group, MemberInfo::Slot};
constexpr int backOrder[5] = {MemberInfo::Number, MemberInfo::Slot, MemberInfo::Band, MemberInfo::Group,
                              MemberInfo::Channel};

const std::string& emptyText()
{
    // Static because compose's helpers return a reference that must outlive the call.
    static const std::string empty;
    return empty;
}

// The index-th comma-separated item; blanks belong to the item.
std::string nameAt(const std::string& names, std::uint32_t index)
{
    // Skips one comma per index: in "L,R,Sub", index 2 gives "Sub", while index 3 finds no further
    // comma and gives an empty text.
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < index; ++i) {
        const std::size_t comma = names.find(',', start);
        if (comma == std::string::npos)
            return {};
        start = comma + 1;
    }
    const std::size_t comma = names.find(',', start);
    std::string item = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item.size() > MemberInfo::MaxNameLength)
        item.resize(MemberInfo::MaxNameLength);
    return item;
}

} // namespace

MemberInfo::MemberInfo() = default;

const MemberInfo::Entry& MemberInfo::at(int category) const
{
    // Reads outside the valid categories share this blank entry, so getters can return references
    // without a check of their own.
    static const Entry none;
    return category >= 0 && category < CategoryCount ? entries[static_cast<std::size_t>(category)] : none;
}

MemberInfo::Entry* MemberInfo::writable(int category)
{
    return category >= 0 && category < CategoryCount ? &entries[static_cast<std::size_t>(category)] : nullptr;
}

// Writes to a category outside 0-5 are ignored.
void MemberInfo::setPrefix(int category, const std::string& text)
{
    if (Entry* entry = writable(category))
        entry->prefix = text;
}

void MemberInfo::setNames(int category, const std::string& text)
{
    if (Entry* entry = writable(category))
        entry->names = text;
}

void MemberInfo::setSpace(int category, const std::string& text)
{
    if (Entry* entry = writable(category))
        entry->space = text;
}

void MemberInfo::setDelimiter(int category, const std::string& text)
{
    if (Entry* entry = writable(category))
        entry->delimiter = text;
}

void MemberInfo::setIndex(int category, std::uint32_t index, std::uint32_t start)
{
    Entry* target = writable(category);
    if (!target)
        return;
    Entry& entry = *target;
    entry.index = index;
    // Widened to 64 bits so that index plus start cannot wrap.
    const std::string number = std::to_string(static_cast<std::uint64_t>(index) + start);
    // A names list wins over numbering. With index 2 and start 1, the names "L,R,Sub" give "Sub";
    // without names, prefix "Chan" and space "_" give "Chan_3", and the Number category gives
    // plain "3".
    if (!entry.names.empty())
        entry.value = nameAt(entry.names, index);
    else if (category == Number)
        entry.value = number;
    else
        entry.value = entry.prefix + entry.space + number;
}

std::uint32_t MemberInfo::getIndex(int category) const
{
    return at(category).index;
}
const std::string& MemberInfo::getPrefix(int category) const
{
    return at(category).prefix;
}
const std::string& MemberInfo::getValue(int category) const
{
    return at(category).value;
}
const std::string& MemberInfo::getNames(int category) const
{
    return at(category).names;
}
const std::string& MemberInfo::getSpace(int category) const
{
    return at(category).space;
}
const std::string& MemberInfo::getDelimiter(int category) const
{
    return at(category).delimiter;
}

MemberInfo::Side MemberInfo::sideOf(int category) const
{
    const Entry& entry = at(category);
    if (entry.names.empty())
        return category == Number ? Side::Back : Side::Front;
    // A names list with no item for this index takes the category out of the name, separator
    // included.
    return entry.value.empty() ? Side::None : Side::Back;
}

std::string MemberInfo::compose(const std::array<bool, 5>& active, const std::string& base, bool trimEmptyBase) const
{
    // With no own name, the separators that would have stood next to it go.
    int lastFront = -1;
    int lastBack = -1;
    for (int c = 0; c < 5; ++c) {
        if (!active[static_cast<std::size_t>(c)])
            continue;
        if (sideOf(c) == Side::Front)
            lastFront = c;
        else if (sideOf(c) == Side::Back)
            lastBack = c;
    }
    const bool trim = trimEmptyBase && base.empty();
    auto delimiterOf = [&](int c) -> const std::string& {
        return trim && c == lastFront ? emptyText() : at(c).delimiter;
    };
    auto spaceOf = [&](int c) -> const std::string& { return trim && c == lastBack ? emptyText() : at(c).space; };

    std::string out;
    int written = -1;
    // In front of the base each text is followed by its own delimiter, added only once something
    // comes after it, so no delimiter is left dangling. With "_" as separators, a numbered
    // "Chan_3", the base "Gain" and a named "L" compose to "Chan_3_Gain_L".
    for (int c : frontOrder) {
        if (!active[static_cast<std::size_t>(c)] || sideOf(c) != Side::Front)
            continue;
        if (written >= 0)
            out += delimiterOf(written);
        out += at(c).value;
        written = c;
    }
    if (!base.empty()) {
        if (written >= 0)
            out += delimiterOf(written);
        out += base;
    }
    bool backWritten = false;
    // Behind the base each text brings its own space before it; with an empty base the first one
    // is appended directly.
    for (int c : backOrder) {
        if (!active[static_cast<std::size_t>(c)] || sideOf(c) != Side::Back)
            continue;
        if (!base.empty() || backWritten)
            out += spaceOf(c);
        out += at(c).value;
        backWritten = true;
    }
    return out;
}

std::string MemberInfo::expandName(const std::string& nameTemplate) const
{
    std::array<bool, 5> active{};
    // Markers choose the categories explicitly: "channel::band::Gain" activates channel and band
    // and leaves "Gain" as the base. If the template has "::" but no known marker, no category is
    // active and only the text behind the last "::" remains.
    const std::size_t last = nameTemplate.rfind("::");
    if (last != std::string::npos) {
        for (std::size_t c = 0; c < 5; ++c)
            active[c] = nameTemplate.find(markers[c]) != std::string::npos;
        return compose(active, nameTemplate.substr(last + 2), false);
    }
    // Without markers, each category that has a prefix takes part, and the whole template is the
    // base.
    for (std::size_t c = 0; c < 5; ++c)
        active[c] = !entries[c].prefix.empty();
    return compose(active, nameTemplate, false);
}

std::string MemberInfo::composeFullName() const
{
    std::array<bool, 5> active{};
    for (std::size_t c = 0; c < 5; ++c)
        active[c] = !entries[c].prefix.empty();
    // The own name may be empty, and the name then consists of the category texts alone; this is
    // the caller that asks for trimming.
    return compose(active, entries[OwnName].prefix, true);
}

} // namespace Veyra
