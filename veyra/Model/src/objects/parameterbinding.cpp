/*
 * Copies a value between a model parameter and one control element, in the single direction that
 * the control's flag sets at construction. BindingCallback passes parameter changes to
 * copyToControl and value requests to requestControlValue, while the control reports its sets
 * through onControlChanged, which leads to copyToParameter. Both copies run the script first and
 * the scale second, and RawCopy skips both.
 */
#include "objects/parameterbinding.h"

#include "definitions/memberscripts.h"
#include "objects/deviceabstraction.h"
#include "objects/modelobject.h"
#include "parameters/parameterbase.h"
#include "values/modeladdress.h"

namespace Veyra {

void ParameterBindingInfo::writeToStream(ModelStream& stream) const
{
    stream.writeUShort(parameterId);
    stream.writeUInt(daId);
    stream.writeUInt(controlId);
    stream.writeUInt(index.x);
    stream.writeUInt(index.y);
    stream.writeString(script);
    stream.writeUInt(flags);
}

// The fields come in writeToStream's order with no tags between them, so a change to one method
// must be made in the other.
void ParameterBindingInfo::readFromStream(ModelStream& stream)
{
    parameterId = stream.readUShort();
    daId = stream.readUInt();
    controlId = stream.readUInt();
    index.x = stream.readUInt();
    index.y = stream.readUInt();
    stream.readString(script);
    flags = stream.readUInt();
}

// The block is used before the body runs, so it must not be null, and readMode is taken from
// control, which is declared ahead of it.
ParameterBinding::ParameterBinding(LibContext* context, ModelObject* owner, ParameterBase* parameter,
                                   DeviceAbstraction* block, const ParameterBindingInfo& info)
    : context(context),
      owner(owner),
      parameter(parameter),
      block(block),
      control(block->getControl(info.controlId)),
      info(info),
      hasScript(!info.script.empty()),
      readMode(control->isFlagBit0())
{
    control->addListener(this);
}

ParameterBinding::~ParameterBinding()
{
    control->removeListener(this);
}

AnyValue ParameterBinding::getVariable(const std::string&)
{
    if (readMode)
        return AnyValue(lastValue);
    return AnyValue(parameter->getNumeric(internalCaller, false, true));
}

ScriptVariableContext* ParameterBinding::getParent()
{
    return owner;
}

bool ParameterBinding::hasVariable(const std::string& name)
{
    return name == "parameter";
}

double ParameterBinding::throughScript(double number)
{
    if (!hasScript)
        return number;
    ScriptInterpreter* interpreter = memberScriptInterpreter(context);
    return interpreter ? interpreter->evaluateDouble(info.script, this, number) : number;
}

void ParameterBinding::copyToControl(ParameterBase*, bool changed)
{
    // Keeps a read binding from writing back to its control when the parameter it has just set
    // reports the change.
    if (readMode)
        return;
    if (!changed && (info.flags & ParameterBindingInfo::OnChange) != 0)
        return;
    // Returns ahead of the conversions, so ConvertToFS has no effect beside RawCopy: flags 0x5
    // copy the typed value as it is.
    if ((info.flags & ParameterBindingInfo::RawCopy) != 0) {
        block->setControlAnyValue(info.controlId, parameter->getAnyValue(internalCaller, false, true), info.index);
        return;
    }
    double value = throughScript(parameter->getNumeric(internalCaller, false, true));
    // The scale applies to the script's result: if the script doubles its number, a parameter at 3
    // gives convertToFS(6).
    if ((info.flags & ParameterBindingInfo::ConvertToFS) != 0)
        value = block->convertToFS(value);
    block->setControlValue(info.controlId, value, info.index);
}

void ParameterBinding::copyToParameter(DAParameterBase*)
{
    if (!readMode)
        return;
    if ((info.flags & ParameterBindingInfo::RawCopy) != 0) {
        parameter->setAnyValue(control->getValue(info.index), internalCaller, true, false);
        return;
    }
    // While the script runs, "parameter" reads the control's number.
    lastValue = control->getDouble(info.index);
    // lastValue has to be set before this call, since getVariable returns it to the script; the
    // result then replaces it.
    lastValue = throughScript(lastValue);
    if ((info.flags & ParameterBindingInfo::ConvertFromFS) != 0)
        lastValue = block->convertFromFS(lastValue);
    parameter->setNumeric(lastValue, internalCaller, true, false);
}

void ParameterBinding::requestControlValue()
{
    if (readMode)
        block->requestControl(control, info.index);
}

bool ParameterBinding::onControlChanged(DAParameterBase* changedControl, const DAParameterIndex& changedIndex, bool)
{
    // Listening is per control, so sets of its other elements arrive here too: a binding on X 0, Y
    // 1 ignores a set at X 0, Y 0.
    if (changedIndex == info.index)
        copyToParameter(changedControl);
    return true;
}

void BindingCallback::onParameterChanged(ModelObject*, ParameterBase* changedParameter, bool changed,
                                         const GlobalAddress&)
{
    binding.copyToControl(changedParameter, changed);
}

void BindingCallback::onValueRequest(ModelObject*, ParameterBase*)
{
    binding.requestControlValue();
}

void BindingCallback::describe(std::string& text)
{
    text = "Binding callback to " + std::to_string(binding.getInfo().parameterId);
}

} // namespace Veyra
