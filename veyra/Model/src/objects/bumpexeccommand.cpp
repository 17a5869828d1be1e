/*
 * Steps a parameter of the target object and answers its new value, or a fixed text when that
 * fails. The constructor declares both arguments by name and type and enters the command on its
 * owner. execute passes the owner as target to execOn, which checks the arguments, then looks up,
 * steps and reads the parameter as internalCaller.
 */
#include "objects/bumpexeccommand.h"

#include "objects/modelobject.h"
#include "parameters/parameterbase.h"
#include "values/veyraexception.h"

#include <iostream>

namespace Veyra {

namespace {

// The argument of that name, which must hold the given type.
const AnyValue& argument(const ExecCommand& command, const std::vector<AnyValue>& arguments, const char* name,
                         ValueType type)
{
    // at() turns a list too short for the argument into an exception, which execOn catches like
    // the type mismatch below.
    const AnyValue& value = arguments.at(command.getArgumentIndex(name));
    if (value.getValueType() != type)
        throw AnyValueTypeException();
    return value;
}

} // namespace

BumpExecCommand::BumpExecCommand(ModelObject* owner) : ExecCommand(owner)
{
    setName("bump");
    addArgument("parameter", static_cast<std::uint32_t>(ValueType::String));
    addArgument("mult", static_cast<std::uint32_t>(ValueType::Long));
    owner->addCommand(this);
}

bool BumpExecCommand::execOn(ModelObject* target, std::vector<AnyValue>& arguments, AnyValue& result,
                             const GlobalAddress&)
{
    try {
        const std::string path = argument(*this, arguments, "parameter", ValueType::String).toString();
        const std::int32_t steps = argument(*this, arguments, "mult", ValueType::Long).get<std::int32_t>();
        ParameterBase* parameter = target->getParameter(path, internalCaller);
        parameter->step(steps, internalCaller, true, false);
        result = parameter->getAnyValue(internalCaller, false, true);
        return true;
    } catch (const std::exception& error) {
        std::cout << "Exception thrown, Invalid parameter or value; " << error.what() << "\n";
    } catch (...) {
        std::cout << "Exception thrown, Invalid parameter or value; Unknown exception\n";
    }
    // Both handlers continue here, so the caller learns of a failure from the false return and
    // this text, not from an exception.
    result = AnyValue(MString("Invalid parameter or value"));
    return false;
}

bool BumpExecCommand::execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller)
{
    return execOn(getOwner(), arguments, result, caller);
}

} // namespace Veyra
