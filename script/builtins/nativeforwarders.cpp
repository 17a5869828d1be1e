#include "builtins/errorbuiltins.h"
#include "builtins/objectbuiltins.h"
#include "interpreter/tinyjs.h"

// Member spellings of natives that moved to their own classes, kept for the callers that name them.

void CTinyJS::builtinObjectProtect(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptObjectBuiltins::protect(scope, userData);
}

void CTinyJS::builtinObjectIsProtected(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptObjectBuiltins::isProtected(scope, userData);
}

void CTinyJS::builtinObjectGetOwnPropertyDescriptor(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptObjectBuiltins::getOwnPropertyDescriptor(scope, userData);
}

void CTinyJS::builtinObjectDefineProperty(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptObjectBuiltins::defineProperty(scope, userData);
}

void CTinyJS::builtinObjectDefineProperties(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptObjectBuiltins::defineProperties(scope, userData);
}

void CTinyJS::builtinRangeError(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptErrorBuiltins::rangeError(scope, userData);
}

void CTinyJS::builtinTypeError(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptErrorBuiltins::typeError(scope, userData);
}
