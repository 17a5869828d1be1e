#pragma once

#include "laws/controllawstringformat.h"
#include "values/anyvalue.h"
#include "values/modelstream.h"
#include "values/valuetypes.h"

#include <cstdint>
#include <list>
#include <string>

namespace Veyra {

class ControlLawBase;
template <ModelValueType T>
class ControlLaw;
class ModelObject;

// What a parameter sees of its definition without knowing the value type: ids, names, flags,
// format, value texts, meta values and the law. Implemented by the typed definitions, which
// outlive their parameters; no data; the model's thread only.
class IParameterDefinitionBase {
public:
    virtual ~IParameterDefinitionBase() = default;

    virtual std::int32_t getIndex() const = 0;
    virtual std::uint16_t getId() const = 0;
    virtual bool isInGroup(std::int32_t groupId) const = 0;
    virtual const std::string& getClassName() const = 0;
    // The law the parameter works with; never null (the default law of the type without one).
    virtual ControlLawBase* getControlLawBase() const = 0;
    // The name the owning object gives the parameter id; empty without an owner.
    virtual std::string getMemberName(std::uint16_t id) const = 0;
    virtual const std::string& getName() const = 0;
    // The parameter alias template; empty when there is none.
    virtual std::string getAlias() const = 0;
    virtual std::uint32_t getFlags() const = 0;
    // The initial state flags of every parameter: enabled, use min out, use max out.
    virtual std::uint32_t getStateFlags() const = 0;
    virtual const ControlLawStringFormat& getStringFormat() const = 0;
    // The recorded value texts, else the law's value labels.
    virtual const std::list<std::string>& getValueTexts() const = 0;
    // The object of the last numbering walk; null (and a note on standard output) before one.
    virtual ModelObject* getOwner() const = 0;
    virtual AnyValue getMeta(const std::string& key, const AnyValue& defaultValue) const = 0;
    virtual ValueMap getMetaMap() const = 0;
};

// The typed part: default, step and bounds as T, and the law as a law of T.
template <ModelValueType T>
class IParameterDefinition : public IParameterDefinitionBase {
public:
    virtual T getDefault() const = 0;
    virtual T getStep() const = 0;
    virtual T getMin() const = 0;
    virtual T getMax() const = 0;
    // The definition's own law when it has one of type T, else the default law of T.
    virtual ControlLaw<T>& getControlLaw() const = 0;
};

} // namespace Veyra
