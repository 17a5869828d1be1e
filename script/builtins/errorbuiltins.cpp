#include "builtins/errorbuiltins.h"

#include "interpreter/tinyjs.h"

CScriptVarPtr CScriptErrorBuiltins::fromArguments(CScriptVarScopeFnc& scope, int type)
{
    const int count = scope.getArgumentsLength();
    auto textAt = [&](int index) { return count > index ? scope.getArgument(index)->valueAsString(0) : std::string(); };
    auto intAt = [&](int index) { return count > index ? scope.getArgument(index)->valueAsNumber().toInt32() : -1; };
    return scope.getContext()->makeError(type, textAt(0), textAt(1), intAt(2), intAt(3));
}

void CScriptErrorBuiltins::error(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(fromArguments(scope, CScriptException::Error));
}

void CScriptErrorBuiltins::evalError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(fromArguments(scope, CScriptException::EvalError));
}

void CScriptErrorBuiltins::rangeError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(fromArguments(scope, CScriptException::RangeError));
}

void CScriptErrorBuiltins::referenceError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(fromArguments(scope, CScriptException::ReferenceError));
}

void CScriptErrorBuiltins::syntaxError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(fromArguments(scope, CScriptException::SyntaxError));
}

void CScriptErrorBuiltins::typeError(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(fromArguments(scope, CScriptException::TypeError));
}

void CScriptErrorBuiltins::registerNatives(CTinyJS& js)
{
    const int methodFlags = SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE;
    CScriptVarPtr error = js.registerNative("function Error(message, fileName, lineNumber, column)",
                                            &CScriptErrorBuiltins::error, CTinyJS::modeData(0), 0);
    js.errorPrototypes[0] = error->findOwnProperty("prototype")->value;
    js.errorPrototypes[0]->addProperty("constructor", error, methodFlags);
    js.errorPrototypes[0]->addProperty("message", js.makeString(""));
    js.errorPrototypes[0]->addProperty("name", js.makeString("Error"));
    js.errorPrototypes[0]->addProperty("fileName", js.makeString(""));
    js.errorPrototypes[0]->addProperty("lineNumber", js.makeInt(-1));
    js.errorPrototypes[0]->addProperty("column", js.makeInt(-1));
    struct DerivedError {
        const char* declaration;
        JSCallback native;
    };
    const DerivedError derived[] = {
        {"function EvalError(message, fileName, lineNumber, column)", &CScriptErrorBuiltins::evalError},
        {"function RangeError(message, fileName, lineNumber, column)", &CScriptErrorBuiltins::rangeError},
        {"function ReferenceError(message, fileName, lineNumber, column)", &CScriptErrorBuiltins::referenceError},
        {"function SyntaxError(message, fileName, lineNumber, column)", &CScriptErrorBuiltins::syntaxError},
        {"function TypeError(message, fileName, lineNumber, column)", &CScriptErrorBuiltins::typeError},
    };
    for (int type = 1; type < 6; ++type) {
        CScriptVarPtr constructor =
            js.registerNative(derived[type - 1].declaration, derived[type - 1].native, CTinyJS::modeData(0), 0);
        js.errorPrototypes[type] = constructor->findOwnProperty("prototype")->value;
        js.errorPrototypes[type]->addProperty("constructor", constructor, methodFlags);
        js.errorPrototypes[type]->setProperty("__proto__", js.errorPrototypes[0]);
        js.errorPrototypes[type]->addProperty("name", js.makeString(CScriptException::typeName(type)));
    }
}
