/*
 * Small helpers between native functions and the interpreter: they read a call's arguments by
 * parameter name as C++ values, wrap results as script values, and register lists of natives for a
 * host.
 */
#include "scripthost/scriptarguments.h"

#include "abslog.h"

namespace ScriptArguments {

std::string Text(CScriptVarScopeFnc& scope, const char* name)
{
    return scope.findChildValue(name)->valueAsString(0);
}

// Integers pass through and doubles are converted to 32 bits; any other kind of number gives 0.
int Number(CScriptVarScopeFnc& scope, const char* name)
{
    const CScriptNumber number = scope.findChildValue(name)->valueAsNumber();
    if (number.isInt())
        return number.intPart();
    if (number.isDouble())
        return number.toInt32();
    return 0;
}

bool Boolean(CScriptVarScopeFnc& scope, const char* name)
{
    return scope.findChildValue(name)->toBoolean();
}

void ReturnBool(CScriptVarScopeFnc& scope, bool value)
{
    scope.returnVariable(value ? scope.getContext()->constTrue : scope.getContext()->constFalse);
}

void ReturnText(CScriptVarScopeFnc& scope, const std::string& value)
{
    scope.returnVariable(scope.getContext()->makeString(value));
}

void Register(CTinyJS& interpreter, std::initializer_list<Native> natives, void* host, const char* area)
{
    for (const Native& native : natives) {
        // Caught for each native separately, so one bad declaration is logged and the rest are
        // still registered.
        try {
            interpreter.registerNative(native.declaration, native.entry, host, 3);
        } catch (CScriptException* e) {
            ABSLoggable::GetInstance(CRITICAL)
                << area << " :: Exception executing script : " << e->fullText() << "endabsl";
            // The interpreter throws a pointer, so the handler has to free it once the text is
            // logged.
            delete e;
        } catch (...) {
            ABSLoggable::GetInstance(CRITICAL) << area << " :: Exception executing script"
                                               << "endabsl";
        }
    }
}

} // namespace ScriptArguments
