#pragma once

#include "values/modeladdress.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Veyra {

class ModelObject;
class ParameterBase;

// What the EQ, delay and gain objects of the Odalin family share: how they find their
// parameters, read and write them as the library's own caller, and guard their change handlers.
// Plain functions over the object tree; the model's thread only, like the tree.
namespace OdalinRules {

// The caller every read and write of the rules is made on behalf of (user 1, every right).
inline constexpr InternalAddress caller{};

// An id that was not found.
inline constexpr std::uint16_t NoParameterId = 0xFFFF;
inline constexpr std::int32_t NoObjectId = -1;

// x rounded to the nearest 0.01, halves away from zero.
double nearest(double x);
// A number counts as on unless it is 0.0 (so NaN is on).
inline bool isOn(double x)
{
    return x != 0.0;
}

// The value as a number (notify on, write-only honoured).
double readNumber(ParameterBase& parameter);
// The value as a number, read with both flags set (temperatures, the delay's enable).
double readNumberAnyway(ParameterBase& parameter);
// The text is exactly "Enabled".
bool isEnabled(ParameterBase& parameter);
// Notifying, forced writes: the own handlers run and read-only targets take the value.
void writeNumber(ParameterBase& parameter, double x);
void writeText(ParameterBase& parameter, const std::string& text);
// "Enabled" or "Disabled".
void writeEnabled(ParameterBase& parameter, bool enabled);
// The definition's default value, when the parameter exists.
void writeDefault(ParameterBase* parameter);
// Minimum and maximum of the parameter's definition, as stored by the rules.
float minimumOf(ParameterBase& parameter);
float maximumOf(ParameterBase& parameter);

// The object's own parameter of the name, null when it has none.
ParameterBase* ownParameter(ModelObject& object, const std::string& name);
// The id of a parameter, NoParameterId when it is missing.
std::uint16_t idOf(ParameterBase* parameter);
// The id of a child, as the rules keep it.
std::int32_t objectIdOf(const ModelObject& child);
// Whether the object has the integer attribute of the name with a nonzero value. False when the
// attribute is missing; BadAttributeTypeException when it is not an integer attribute.
bool userAttributeSet(ModelObject& object, const std::string& name);

// The handle at index i, null past the end (a class with fewer bands or groups).
inline ParameterBase* at(const std::vector<ParameterBase*>& handles, std::size_t i)
{
    return i < handles.size() ? handles[i] : nullptr;
}
// How many of the fixed number of bands or groups the object really found.
inline std::size_t countOf(std::size_t fixed, const std::vector<std::int32_t>& objectIds)
{
    return std::min(fixed, objectIds.size());
}

// Room for a lookup's lists made once, before it fills them: a thousand devices' rule objects
// grown entry by entry made and freed a block at each doubling.
template <class... Lists>
void reserveLists(std::size_t count, Lists&... lists)
{
    (lists.reserve(count), ...);
}
// What a lookup that found fewer members than it made room for leaves unused, given back.
template <class... Lists>
void fitLists(Lists&... lists)
{
    ((lists.size() < lists.capacity() ? lists.shrink_to_fit() : void()), ...);
}

// A lookup's inputs by parameter (entries with a `parameter` member), sorted once the lookup has
// filled them, so that a change finds its entry by a binary search.
template <class Entry>
void sortByParameter(std::vector<Entry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::less<const ParameterBase*>()(a.parameter, b.parameter);
    });
}
// The entry of the parameter in a list sorted by sortByParameter; null when none is.
template <class Entry>
const Entry* findByParameter(const std::vector<Entry>& entries, const ParameterBase& parameter)
{
    const auto found = std::lower_bound(entries.begin(), entries.end(), &parameter,
                                        [](const Entry& entry, const ParameterBase* wanted) {
                                            return std::less<const ParameterBase*>()(entry.parameter, wanted);
                                        });
    return found != entries.end() && found->parameter == &parameter ? &*found : nullptr;
}

// Raises a reentry depth for as long as it lives, so the notifications of the rules' own writes
// are ignored; lowered again on every exit, errors included.
class ReentryScope {
public:
    explicit ReentryScope(std::int32_t& depth) : depth(depth) { ++depth; }
    ReentryScope(const ReentryScope&) = delete;
    ReentryScope& operator=(const ReentryScope&) = delete;
    ~ReentryScope() { --depth; }

private:
    std::int32_t& depth;
};

// While one lives on the model's thread, the rule objects that derive their totals once after a
// refresh do so for a batch of writes as well: each change below them is followed as far as it
// concerns that change alone, and what depends on all of them is derived once, when the outermost
// batch ends, or before a write to one of the object's own parameters (the writer calls
// BeforeWriting), which then finds it as it would have without the batch. A batch of writes to one
// device derives the device's totals once instead of after every write; the model ends as it would
// have after following every write in full. Batches nest; only the outermost finishes.
class DeferredChanges {
public:
    DeferredChanges();
    DeferredChanges(const DeferredChanges&) = delete;
    DeferredChanges& operator=(const DeferredChanges&) = delete;
    // Finishes every object that waits, in the order it first waited.
    ~DeferredChanges();

    // Whether a batch is open on this thread.
    static bool Active();
    // The object waits for the batch's end: `finish(object)` then runs once. An object waits once
    // until it is finished or forgotten.
    static void Wait(ModelObject& object, void (*finish)(ModelObject&));
    // A parameter of `owner` is about to be written: when the owner waits, it finishes first.
    static void BeforeWriting(ModelObject* owner);
    // An object that goes away no longer waits.
    static void Forget(const ModelObject* object);
};

} // namespace OdalinRules
} // namespace Veyra
