#include "interpreter/tinyjs.h"

CScriptVarPtr CTinyJS::makeErrorFromArguments(CScriptVarScopeFnc& scope, int type)
{
    const int count = scope.getArgumentsLength();
    auto textAt = [&](int index) { return count > index ? scope.getArgument(index)->valueAsString(0) : std::string(); };
    auto intAt = [&](int index) { return count > index ? scope.getArgument(index)->valueAsNumber().toInt32() : -1; };
    return makeError(type, textAt(0), textAt(1), intAt(2), intAt(3));
}

void CTinyJS::builtinError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(makeErrorFromArguments(scope, CScriptException::Error));
}

void CTinyJS::builtinEvalError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(makeErrorFromArguments(scope, CScriptException::EvalError));
}

void CTinyJS::builtinRangeError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(makeErrorFromArguments(scope, CScriptException::RangeError));
}

void CTinyJS::builtinReferenceError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(makeErrorFromArguments(scope, CScriptException::ReferenceError));
}

void CTinyJS::builtinSyntaxError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(makeErrorFromArguments(scope, CScriptException::SyntaxError));
}

void CTinyJS::builtinTypeError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(makeErrorFromArguments(scope, CScriptException::TypeError));
}
