#pragma once

#include <cstddef>
#include <deque>
#include <unordered_map>
#include <utility>

namespace Veyra {

// Values kept by where their record lies in a model stream. Every device of a type reads the
// type's stream in one order, the order the values were kept in, so the entry after the one found
// last is tried first and a record is looked up by its place only when it comes out of that order:
// a hashed look-up among a type's thousands of scattered entries cost a cache miss or two for each
// record of each device. An entry never moves once kept, so a caller may hold on to its value.
// Owned by its pool (SharedRecords); one reader at a time.
template <class Value>
class RecordSequence {
public:
    // The value kept for the record there; null when none is.
    Value* find(const unsigned char* at)
    {
        if (next < entries.size() && entries[next].first == at)
            return &entries[next++].second;
        // The one found last, asked for again.
        if (next > 0 && entries[next - 1].first == at)
            return &entries[next - 1].second;
        const auto found = positions.find(at);
        if (found == positions.end())
            return nullptr;
        next = found->second + 1;
        return &entries[found->second].second;
    }

    // The value kept for the record there; a new one, made by default, when none is.
    Value& keep(const unsigned char* at)
    {
        if (Value* kept = find(at))
            return *kept;
        positions.emplace(at, entries.size());
        entries.emplace_back(at, Value{});
        next = entries.size();
        return entries.back().second;
    }

    std::size_t size() const { return entries.size(); }

private:
    std::deque<std::pair<const unsigned char*, Value>> entries;
    std::unordered_map<const unsigned char*, std::size_t> positions;
    // Where the next record is looked for first: after the one found or kept last.
    std::size_t next = 0;
};

} // namespace Veyra
