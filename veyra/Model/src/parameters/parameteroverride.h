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
// definition on the first change; later definition changes no longer reach it.
// Owned by its parameter (which writes the fields directly); one thread at a time.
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

    // The override in the slot, first created from the definition when the slot is empty:
    // the parameter's path to its own copy on the first change.
    template <OverrideSource<T> Definition>
    static ParameterOverride& ensure(std::unique_ptr<ParameterOverride>& slot, const Definition& definition)
    {
        if (!slot)
            slot = std::make_unique<ParameterOverride>(definition);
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
