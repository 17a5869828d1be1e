#pragma once

#include "objects/objectcallback.h"
#include "parameters/daparameterbase.h"
#include "runtime/scriptvariablecontext.h"
#include "values/daparameterindex.h"
#include "values/modelstream.h"

#include <cstdint>
#include <string>

namespace Veyra {

class DeviceAbstraction;
class LibContext;
class ParameterBase;

// What a binding ties together: a parameter of an object, one element of one control of one
// of its device abstractions, the script a copied number passes through and the binding
// flags. A plain value; kept in the binding and in the object's stream form.
class ParameterBindingInfo {
public:
    static constexpr std::uint32_t RawCopy = 0x1;       // the typed value, unchanged, both ways
    static constexpr std::uint32_t OnChange = 0x2;      // to the control only when the value changed
    static constexpr std::uint32_t ConvertToFS = 0x4;   // to the control through the block's scale
    static constexpr std::uint32_t ConvertFromFS = 0x8; // from the control through the block's scale

    ParameterBindingInfo() = default;
    ParameterBindingInfo(std::uint16_t parameterId, std::uint32_t daId, std::uint32_t controlId, std::string script,
                         std::uint32_t flags, const DAParameterIndex& index)
        : parameterId(parameterId),
          daId(daId),
          controlId(controlId),
          index(index),
          script(std::move(script)),
          flags(flags)
    {}
    virtual ~ParameterBindingInfo() = default;
    ParameterBindingInfo(const ParameterBindingInfo&) = default;
    ParameterBindingInfo& operator=(const ParameterBindingInfo&) = default;

    // u16 parameter id, u32 abstraction id, u32 control id, u32 X, u32 Y, script, u32 flags.
    virtual void writeToStream(ModelStream& stream) const;
    virtual void readFromStream(ModelStream& stream);

    bool operator==(const ParameterBindingInfo&) const = default;

    std::uint16_t parameterId = 0;
    std::uint32_t daId = 0;
    std::uint32_t controlId = 0;
    DAParameterIndex index;
    std::string script;
    std::uint32_t flags = 0;
};

// Keeps a parameter and a control element in step in one direction: a write binding copies
// the parameter into the control when the parameter is set, a read binding (on a read
// control) copies the control into the parameter when the device sets it. Held by its
// BindingCallback, which the object owns; listens to the control, which must outlive it.
// The model's thread only.
class ParameterBinding : public ScriptVariableContext, public DAParameterListener {
public:
    // Looks the control up (BadDAParameterException when the block lacks it) and listens to it.
    ParameterBinding(LibContext* context, ModelObject* owner, ParameterBase* parameter, DeviceAbstraction* block,
                     const ParameterBindingInfo& info);
    ParameterBinding(const ParameterBinding&) = delete;
    ParameterBinding& operator=(const ParameterBinding&) = delete;

    // "parameter": the control's number being copied (read binding) or the parameter's number.
    AnyValue getVariable(const std::string& name) override;
    bool hasVariable(const std::string& name) override;
    ScriptVariableContext* getParent() override;
    ModelObject* getOwner() const { return owner; }
    ~ParameterBinding() override;

    // Parameter to control (write bindings).
    virtual void copyToControl(ParameterBase* changedParameter, bool changed);
    // Control to parameter (read bindings), on every set of the bound element.
    virtual void copyToParameter(DAParameterBase* changedControl);
    // A read binding asks the block for the element's value from the device.
    virtual void requestControlValue();

    bool onControlChanged(DAParameterBase* changedControl, const DAParameterIndex& changedIndex, bool changed) override;

    const ParameterBindingInfo& getInfo() const { return info; }
    ParameterBase* getParameter() const { return parameter; }
    DeviceAbstraction* getBlock() const { return block; }
    DAParameterBase* getControl() const { return control; }
    bool isReadBinding() const { return readMode; }

private:
    // The number through the script, when there is one.
    double throughScript(double number);

    LibContext* context;
    ModelObject* owner;
    ParameterBase* parameter;
    DeviceAbstraction* block;
    DAParameterBase* control;
    ParameterBindingInfo info;
    bool hasScript;
    bool readMode;
    double lastValue = 0.0;
};

// The callback that drives a binding from its parameter's changes. Owned by the object that
// holds the binding; the model's thread only.
class BindingCallback : public ObjectCallback {
public:
    BindingCallback(LibContext* context, ModelObject* owner, ParameterBase* parameter, DeviceAbstraction* block,
                    const ParameterBindingInfo& info)
        : binding(context, owner, parameter, block, info)
    {}

    void onParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                            const GlobalAddress& caller) override;
    void onValueRequest(ModelObject* source, ParameterBase* parameter) override;
    // "Binding callback to " and the parameter id.
    void describe(std::string& text) override;
    std::uint32_t getKind() override { return 1; }
    std::uint16_t getParameterId() override { return binding.getInfo().parameterId; }

    ParameterBinding& getBinding() { return binding; }

private:
    ParameterBinding binding;
};

} // namespace Veyra
