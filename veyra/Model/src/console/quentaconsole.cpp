#include "console/quentaconsole.h"

#include "objects/device.h"
#include "objects/modelinterface.h"
#include "parameters/parameterbase.h"
#include "parameters/parameterflags.h"
#include "values/anyvalue.h"
#include "values/veyraexception.h"

#include <array>
#include <list>

namespace Veyra {

namespace {

constexpr std::array<const char*, 4> attributeNames{"stepsize", "min", "max", "flags"};

} // namespace

QuentaConsole::QuentaConsole(ModelInterface* model, bool keepOutput) : Console(model, keepOutput)
{
    setCategoryTokens(false);
    setValueElements(false);
    setRootToken("/");
    setSeparator("/");
    setQuote(std::string());
}

void QuentaConsole::listBuiltInAttributes(std::uint32_t deviceId, const LocalObjectAddress& parameter,
                                          std::vector<std::string>& names, std::vector<std::string>& values)
{
    for (const char* name : attributeNames) {
        names.emplace_back(name);
        std::string text;
        attributeText(deviceId, parameter, name, text);
        values.push_back(std::move(text));
    }
}

bool QuentaConsole::isBuiltInAttribute(const std::string& name) const
{
    for (const char* known : attributeNames)
        if (name == known)
            return true;
    return false;
}

void QuentaConsole::attributeText(std::uint32_t deviceId, const LocalObjectAddress& address, const std::string& name,
                                  std::string& text)
{
    ModelInterface& target = findDevice(deviceId);
    ParameterBase* parameter = target.getDevice()
                                   ->getObject(static_cast<std::uint32_t>(address.objectId), internalCaller)
                                   ->getParameter(static_cast<std::uint16_t>(address.memberId), internalCaller);
    std::uint16_t kind = 0;
    if (name == "stepsize")
        kind = ParameterAttribute::StepSize;
    else if (name == "min")
        kind = ParameterAttribute::Min;
    else if (name == "max")
        kind = ParameterAttribute::Max;
    if (kind != 0) {
        const AnyValue value = target.getParameterProperty(address, kind, getCallerAddress());
        text = AnyValue(parameter->toNumeric(value)).toString(textFormat());
        return;
    }
    if (name == "flags") {
        std::list<std::string> flags;
        parameter->getFlagNames(flags, true, 0xFFFFFFFF, 0xFFFF);
        std::string joined;
        for (const std::string& flag : flags)
            joined += (joined.empty() ? "" : ",") + flag;
        text = "[" + joined + "]";
        return;
    }
    throw ConsoleException("Attribute not found");
}

std::string QuentaConsole::modelAttributeName(const std::string& name) const
{
    if (name == "stepsize")
        return "StepSize";
    if (name == "min")
        return "Min";
    if (name == "max")
        return "Max";
    if (name == "flags")
        return "Flags";
    return name;
}

} // namespace Veyra
