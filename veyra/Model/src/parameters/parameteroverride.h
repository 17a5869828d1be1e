#pragma once

#include "values/modelstream.h"
#include "values/valuetypes.h"

#include <concepts>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace Veyra {

// What an override copies from a parameter definition when it is created.
template <class D, class T>
concept OverrideSource = requires(const D& d)
{
    {
        d.getStep()
        } -> std::convertible_to<T>;
    {
        d.getMin()
        } -> std::convertible_to<T>;
    {
        d.getMax()
        } -> std::convertible_to<T>;
    {
        d.getDefault()
        } -> std::convertible_to<T>;
    {
        d.getFlags()
        } -> std::convertible_to<std::uint32_t>;
    {
        d.getValueTexts()
        } -> std::convertible_to<std::list<std::string>>;
};

// One parameter's own step, bounds, default, flags and value texts, copied from its shared
// definition on the first change; later definition changes no longer reach it. Copies of a
// parameter (the type's later devices) hold the same override until one of them changes it, when
// that one takes a copy of its own first (ensure). Held by its parameters (which write the fields
// directly, through ensure); an override held by several is never written, so any thread may read
// it; one thread at a time otherwise.
template <ModelValueType T>
class ParameterOverride {
public:
    ParameterOverride() = default;
    ParameterOverride(const T& step, const T& min, const T& max, const T& defaultValue, std::uint32_t flags,
                      std::list<std::string> valueTexts)
        : step(step),
          min(min),
          max(max),
          defaultValue(defaultValue),
          flags(flags),
          valueTexts(std::move(valueTexts))
    {}
    // A snapshot of the definition: nothing links back to it.
    template <OverrideSource<T> Definition>
    explicit ParameterOverride(const Definition& definition)
        : step(definition.getStep()),
          min(definition.getMin()),
          max(definition.getMax()),
          defaultValue(definition.getDefault()),
          flags(definition.getFlags()),
          valueTexts(definition.getValueTexts())
    {}
    ParameterOverride(const ParameterOverride&) = default;
    ParameterOverride& operator=(const ParameterOverride&) = default;
    virtual ~ParameterOverride() = default;

    virtual T getStep() const { return step; }
    virtual T getMin() const { return min; }
    virtual T getMax() const { return max; }
    virtual T getDefault() const { return defaultValue; }
    virtual std::uint32_t getFlags() const { return flags; }
    virtual std::list<std::string>& getValueTexts() { return valueTexts; }
    // step, min, max, default in T's stream form, then flags (u32). The value texts are not
    // part of the record.
    virtual void writeToStream(ModelStream& stream) const;
    virtual void readFromStream(ModelStream& stream);

    // The override in the slot for changing, first created from the definition when the slot is
    // empty, or copied when another parameter holds it too: the parameter's path to its own copy.
    template <OverrideSource<T> Definition>
    static ParameterOverride& ensure(std::shared_ptr<ParameterOverride>& slot, const Definition& definition)
    {
        if (!slot)
            slot = std::make_shared<ParameterOverride>(definition);
        else if (slot.use_count() > 1)
            slot = std::make_shared<ParameterOverride>(*slot);
        return *slot;
    }

    // Checked by nobody: a minimum above the maximum or a default outside is stored as given.
    T step{};
    T min{};
    T max{};
    T defaultValue{};
    std::uint32_t flags = 0;
    std::list<std::string> valueTexts;
};

#define VEYRA_DECLARE_OVERRIDE(T) extern template class ParameterOverride<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_OVERRIDE)
#undef VEYRA_DECLARE_OVERRIDE

} // namespace Veyra
