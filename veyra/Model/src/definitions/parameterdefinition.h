#pragma once

#include "definitions/iparameterdefinition.h"
#include "definitions/parameterdefinitionbase.h"
#include "values/anyvalue.h"
#include "values/valuetypes.h"

#include <cstdint>
#include <list>
#include <string>

namespace Veyra {

// The definition of one parameter of an object class: the untyped part plus step, minimum,
// maximum and default as T. Parameters keep a pointer to its IParameterDefinition<T> face.
// Owned by its parent member, outlives its parameters; the model's thread only.
template <ModelValueType T>
class ParameterDefinition : public ParameterDefinitionBase, public IParameterDefinition<T> {
public:
    // The type factory's empty definition. Block, string, list and null definitions format
    // with the largest precision and no scale letters (".2147483647fZU[A]").
    explicit ParameterDefinition(LibContext* context);

    // "id" is the definition's id as a UWord; every other name is not found.
    AnyValue getVariable(const std::string& name) override;
    bool hasVariable(const std::string& name) override;
    // For its own id: the name as the own-name prefix and the id as the one-based index.
    bool describeParameter(std::uint16_t id, MemberInfo& info) override;
    // True with the id when the name template occurs anywhere in the text.
    bool resolveParameterId(const std::string& fullName, std::int32_t& id) override;
    // Member record, the untyped fields, three bound records (step, minimum, maximum) in the
    // form of an attribute, the default, the text format.
    void writeToStream(ModelStream& stream) const override;
    // Takes only the value of each bound record; looks the law up again by class name.
    void readFromStream(ModelStream& stream) override;

    // Stores the untyped fields, then minimum, maximum, default and step, each of which must
    // hold T (AnyValueTypeException at the first that does not; the fields before it stay).
    void init(LibContext* context, std::uint16_t id, const std::string& className, const std::string& name,
              const std::string& alias, std::uint32_t flags, std::uint32_t access, const AnyValue& minimum,
              const AnyValue& maximum, const AnyValue& defaultValue, const AnyValue& step) override;
    // A new parameter of this definition set to the default by the internal caller, owned by
    // the caller; the second form also gives it its two names.
    ParameterBase* createParameter(std::uint16_t id) override;
    ParameterBase* createParameter(std::uint16_t id, const std::string& name, const std::string& alias) override;
    // Made with the default as it stands, without the checked set the record's value replaces.
    ParameterBase* createRecordParameter(std::uint16_t id) override;
    std::uint8_t getValueType() const override { return static_cast<std::uint8_t>(valueTypeCode<T>); }
    ControlLawBase* getControlLawBase() const override;

    virtual AnyValue getIdValue() const { return AnyValue(id); }
    // Stored as given: nothing is checked against the other values.
    virtual void setStep(const T& value);
    virtual void setMin(const T& value);
    virtual void setMax(const T& value);
    virtual bool isSensor() const { return (flags & 0x2) != 0; }
    virtual bool isStoredInPresets() const { return (flags & 0x10000) != 0; }

    std::int32_t getIndex() const override { return index; }
    std::uint16_t getId() const override { return id; }
    bool isInGroup(std::int32_t groupId) const override { return ParameterDefinitionBase::isInGroup(groupId); }
    const std::string& getClassName() const override { return className; }
    std::string getMemberName(std::uint16_t id) const override;
    const std::string& getName() const override { return name; }
    std::string getAlias() const override { return getOptionalText(); }
    std::uint32_t getFlags() const override { return flags; }
    std::uint32_t getStateFlags() const override { return access; }
    const ControlLawStringFormat& getStringFormat() const override { return stringFormat; }
    const std::list<std::string>& getValueTexts() const override;
    ModelObject* getOwner() const override;
    AnyValue getMeta(const std::string& key, const AnyValue& defaultValue) const override
    {
        return StructureMember::getMeta(key, defaultValue);
    }
    ValueMap getMetaMap() const override { return StructureMember::getMetaMap(); }

    T getDefault() const override { return defaultValue; }
    T getStep() const override { return step; }
    T getMin() const override { return min; }
    T getMax() const override { return max; }
    ControlLaw<T>& getControlLaw() const override;

private:
    T step{};
    T min{};
    T max{};
    T defaultValue{};
    // The law last checked to be of type T; a law of another type is not used as one.
    mutable const ControlLawBase* checkedLaw = nullptr;
    mutable ControlLaw<T>* typedLaw = nullptr;
};

#define VEYRA_DECLARE_PARAMETER_DEFINITION(T) extern template class ParameterDefinition<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_PARAMETER_DEFINITION)
#undef VEYRA_DECLARE_PARAMETER_DEFINITION

} // namespace Veyra
