#include "objects/execcommand.h"

#include "objects/modelobject.h"
#include "values/valueconversions.h"
#include "values/veyraexception.h"

namespace Veyra {

ExecCommand::ExecCommand(ModelObject* owner) : owner(owner) {}

bool ExecCommand::exec(std::vector<AnyValue>& args, AnyValue& result, const GlobalAddress& caller)
{
    return execute(args, result, caller);
}

bool ExecCommand::execOn(ModelObject* target, std::vector<AnyValue>& args, AnyValue& result,
                         const GlobalAddress& caller)
{
    target->executeCommand(this, args, result, caller);
    return true;
}

bool ExecCommand::execute(std::vector<AnyValue>& args, AnyValue& result, const GlobalAddress& caller)
{
    owner->executeCommand(this, args, result, caller);
    return true;
}

ExecCommand::Argument& ExecCommand::addArgument(const std::string& argumentName, std::uint32_t type)
{
    arguments.push_back(Argument{argumentName, type, {}});
    return arguments.back();
}

std::size_t ExecCommand::getArgumentIndex(const std::string& argumentName) const
{
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i].name == argumentName)
            return i;
    throw BadExecParameterException(argumentName);
}

std::string ExecCommand::describe(bool withResultType) const
{
    std::string text;
    if (withResultType)
        text += ValueTypeName(static_cast<int>(resultType)) + " ";
    text += "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += ValueTypeName(static_cast<int>(arguments[i].type)) + " " + arguments[i].name;
    }
    text += ")";
    return text;
}

} // namespace Veyra
