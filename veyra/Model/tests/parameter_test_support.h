#pragma once

#include "definitions/parameterdefinition.h"
#include "laws/controllawtable.h"
#include "objects/modelobject.h"
#include "parameters/parameter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ParameterTest {

using namespace Veyra;

// A caller from outside the library: user 5, whose rights the owner decides.
inline LocalObjectAddress userCaller()
{
    LocalObjectAddress caller(99);
    caller.setUserId(5);
    return caller;
}

// A model object that owns the parameters under test and writes one line per hook call, in
// call order; it can refuse rights, enforce flags, replace values on their way, or take over
// the store.
class RecordingOwner : public ModelObject {
public:
    LocalObjectAddress getAddress() const override { return LocalObjectAddress(7); }
    std::string getPath() const override { return path; }
    void getParameterName(std::uint16_t id, std::string& name, const GlobalAddress&) override
    {
        name = "member" + std::to_string(id);
    }

    bool hasRights(const GlobalAddress& caller, std::uint32_t wanted) override
    {
        calls.push_back("hasRights " + std::to_string(wanted));
        return caller.getUserId() == 1 || (granted & wanted) == wanted;
    }
    void parameterChanged(ParameterBase*, bool changed, const GlobalAddress&) override
    {
        calls.push_back(std::string("parameterChanged ") + (changed ? "changed" : "same"));
    }
    void parameterStateChanged(ParameterBase*, std::uint32_t code, const GlobalAddress&) override
    {
        calls.push_back("parameterStateChanged " + std::to_string(code));
    }
    bool refreshSensor(ParameterBase*) override
    {
        calls.push_back("refreshSensor");
        return true;
    }
    void beforeParameterRead(std::uint16_t id, ParameterBase*) override
    {
        calls.push_back("beforeParameterRead " + std::to_string(id));
    }
    bool onParameterRead(ParameterBase*, AnyValue& value, const GlobalAddress&) override
    {
        calls.push_back("onParameterRead " + value.toString());
        if (!readReplacement)
            return false;
        value = *readReplacement;
        return true;
    }
    void beforeParameterSet(ParameterBase*, AnyValue& value, const GlobalAddress&) override
    {
        calls.push_back("beforeParameterSet " + value.toString());
        if (setReplacement)
            value = *setReplacement;
    }
    bool interceptParameterStore(ParameterBase*, AnyValue& value, bool& changed, const GlobalAddress&) override
    {
        calls.push_back("interceptParameterStore " + value.toString() + (changed ? " changed" : " same"));
        if (interceptChanged)
            changed = *interceptChanged;
        return intercept;
    }
    void adjustParameterFlags(ParameterBase*, std::uint32_t& flags) override
    {
        calls.push_back("adjustParameterFlags");
        flags |= addedFlags;
    }

    std::uint32_t granted = ReadRight | WriteRight;
    std::string path = "/Main/Input";
    std::optional<AnyValue> readReplacement;
    std::optional<AnyValue> setReplacement;
    bool intercept = false;
    std::optional<bool> interceptChanged;
    std::uint32_t addedFlags = 0;
    std::vector<std::string> calls;
};

// A real typed definition with a law from the common table attached, as a copied structure
// has it, and the owner the member walk gives it.
template <ModelValueType T>
class TestDefinition : public ParameterDefinition<T> {
public:
    TestDefinition() : ParameterDefinition<T>(nullptr) {}
    void attachLaw(ControlLawBase* law) { this->controlLaw = law; }
    void recordValueTexts(const std::list<std::string>& texts) { this->setValueTexts(texts); }
};

struct DefinitionSpec {
    std::string lawKey;
    std::uint32_t flags = ParameterFlags::Default;
    std::uint32_t stateFlags = ParameterStateFlags::Default;
    std::string name = "Gain";
};

// The common laws, filled once for the whole test program; read-only afterwards.
inline ControlLawTable& commonLaws()
{
    static ControlLawTable table;
    table.registerCommonLaws(nullptr); // fills once; later calls do nothing
    return table;
}

template <ModelValueType T>
std::unique_ptr<TestDefinition<T>> makeDefinition(ModelObject* owner, const DefinitionSpec& spec, const T& minimum,
                                                  const T& maximum, const T& defaultValue, const T& stepSize)
{
    auto definition = std::make_unique<TestDefinition<T>>();
    definition->init(nullptr, 5, spec.lawKey, spec.name, "", spec.flags, spec.stateFlags, AnyValue(minimum),
                     AnyValue(maximum), AnyValue(defaultValue), AnyValue(stepSize));
    if (!spec.lawKey.empty())
        definition->attachLaw(commonLaws().find(spec.lawKey));
    std::int32_t counter = 1;
    definition->visitMembers(owner, counter, 14);
    return definition;
}

// A parameter made the way a model build makes it: by its definition, at the default.
template <ModelValueType T>
std::unique_ptr<Parameter<T>> makeParameter(TestDefinition<T>& definition)
{
    ParameterBase* made = definition.createParameter(definition.getId());
    return std::unique_ptr<Parameter<T>>(static_cast<Parameter<T>*>(made));
}

} // namespace ParameterTest
