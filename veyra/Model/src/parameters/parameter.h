#pragma once

#include "definitions/iparameterdefinition.h"
#include "laws/controllaw.h"
#include "parameters/parameterbase.h"
#include "parameters/parameteroverride.h"
#include "values/anyvalue.h"
#include "values/valuetypes.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace Veyra {

// The text index that a number names among value texts: truncated toward zero to 64 bits,
// then its low 32 bits unsigned (-1 gives 4294967295); NaN and numbers beyond 64 bits give 0.
std::uint32_t valueTextIndex(double number);

// One live, typed value of a model object, made by its definition, which supplies the law,
// limits, default, flags and value texts until the parameter holds its own override.
// Every read and write goes through the owner (access, hooks, change notice) and every
// conversion through the law. Owned by its model object; that model's thread only.
template <ModelValueType T>
class Parameter : public ParameterBase {
public:
    // Starts at the definition's default with its state flags; no override, no hooks run.
    // The definition outlives the parameter.
    Parameter(IParameterDefinition<T>& definition, std::uint16_t id);
    ~Parameter() override = default;

    std::string getClassName() const override { return definition->getClassName(); }
    ControlLawBase& getControlLawBase() const override { return getControlLaw(); }
    ModelObject* getOwner() const override { return owner ? owner : definition->getOwner(); }
    std::string getName() const override;
    std::uint8_t getType() const override { return static_cast<std::uint8_t>(valueTypeCode<T>); }
    IParameterDefinition<T>* getDefinition() const override { return definition; }

    std::uint32_t getFlags(bool resolved) override;
    void setFlags(std::uint32_t flags, bool resolved) override;
    bool isDefault() override;

    void setNumeric(double x, const GlobalAddress& caller, bool notify, bool force) override;
    void offsetNumeric(double delta, const GlobalAddress& caller, bool notify, bool force) override;
    double getNumeric(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly) override;
    void setNormalised(double x, const GlobalAddress& caller, bool notify, bool force) override;
    void offsetNormalised(double delta, const GlobalAddress& caller, bool notify, bool force) override;
    double getNormalised(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly) override;
    void setAnyValue(const AnyValue& value, const GlobalAddress& caller, bool notify, bool force) override;
    bool holdsValue(const AnyValue& value) const override;
    void step(std::int32_t steps, const GlobalAddress& caller, bool notify, bool force) override;
    void prepareAnyValue(AnyValue& value, const GlobalAddress& caller) override;
    double toPreparedNormalised(const AnyValue& value, const GlobalAddress& caller) override;

    AnyValue getMeta(const std::string& key, const AnyValue& defaultValue) const override;
    ValueMap getMetaMap() const override;
    bool isInGroup(std::int32_t groupId) const override { return definition->isInGroup(groupId); }

    void writeToStream(ModelStream& stream) override;
    void readFromStream(ModelStream& stream) override;
    void writeValue(ModelStream& stream) override;
    void readValue(ModelStream& stream, const GlobalAddress& caller) override;
    AnyValue getAnyValue(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly) override;
    AnyValue getAttribute(std::uint16_t kind) override;
    void setAttribute(std::uint16_t kind, const AnyValue& value, const GlobalAddress& caller) override;

    void setText(const std::string& text, const GlobalAddress& caller, bool notify, bool force) override;
    void offsetByText(const std::string& text, const GlobalAddress& caller, bool notify, bool force) override;
    std::string getText(const GlobalAddress& caller, const ControlLawStringFormat& format, bool notify,
                        bool ignoreWriteOnly) override;
    bool isAtMinOut() override;
    bool isAtMaxOut() override;
    const std::list<std::string>& getValueTexts() const override;
    void setValueTexts(const std::list<std::string>& texts) override;

    double toNormalised(const AnyValue& value) override;
    std::string toText(const AnyValue& value, const ControlLawStringFormat& format) override;
    double toNumeric(const AnyValue& value) override;
    AnyValue fromNormalised(double x) override;
    AnyValue fromNumeric(double x) override;
    AnyValue fromText(const std::string& text) override;
    void revalidate(const GlobalAddress& caller) override;
    std::uint32_t getMemoryUsage() const override;
    std::unique_ptr<ParameterBase> copyRecord() const override;

    // The definition's law (the default law of T when it has none); shared, not owned.
    virtual ControlLaw<T>& getControlLaw() const { return definition->getControlLaw(); }
    // The one path by which the value is stored: write access, enforcement, the owner's
    // pre-set hook, type check, clamp and snap, change test, the owner's store hook, notice.
    virtual void setValue(const T& newValue, const GlobalAddress& caller, bool notify, bool force);
    // What a set by this caller would make of the value, without storing it (read access;
    // limits first, then the owner's pre-set hook).
    virtual void prepareValue(T& candidate, const GlobalAddress& caller);
    // The value as the owner lets the caller see it.
    virtual T getValue(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly);
    virtual T getStepSize() const;
    virtual T getMin() const;
    virtual T getMax() const;
    virtual T getDefault() const;
    // The limit setters revalidate the value (as the library); the default setter does not.
    virtual void setStepSize(const T& stepSize);
    virtual void setMin(const T& minimum);
    virtual void setMax(const T& maximum);
    virtual void setDefault(const T& defaultValue);
    // The law's out value when it has one, else getMin / getMax; the state flags are not asked.
    virtual T getLowestValue() const;
    virtual T getHighestValue() const;

    // The parameter's own copy of step, limits, default, flags and texts, made on first use (or
    // when a copy of the parameter holds it too); for changing it.
    ParameterOverride<T>& ensureOverride() { return ParameterOverride<T>::ensure(overrideRecord, *definition); }
    const ParameterOverride<T>* getOverride() const { return overrideRecord.get(); }
    // Clamps (to the limits or the law's out values) and snaps to the step; true when changed.
    bool checkValue(T& candidate);
    // The stored value as it is, without asking anyone; for the model's own bookkeeping.
    const T& peekValue() const { return value; }

private:
    // The same value, by the payload equality of T (a NaN never equals anything).
    static bool sameValue(const T& a, const T& b);

    T value;
    IParameterDefinition<T>* definition;
    // Shared with the copies taken of the parameter until one changes it (ensureOverride).
    std::shared_ptr<ParameterOverride<T>> overrideRecord;
};

#define VEYRA_DECLARE_PARAMETER(T) extern template class Parameter<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_PARAMETER)
#undef VEYRA_DECLARE_PARAMETER

} // namespace Veyra
