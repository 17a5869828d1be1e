#pragma once

#include "values/scriptvar.h"

class CScriptVarScopeFnc;
class CTinyJS;

// The Error constructors (Error and its five derived types). Stateless; registerNatives runs as
// the interpreter is built, each native on the thread that runs the interpreter of its scope.
class CScriptErrorBuiltins {
public:
    // Adds the natives and their prototype to the interpreter, in the order scripts have always seen them.
    static void registerNatives(CTinyJS& js);
    static void error(CScriptVarScopeFnc& scope, void* userData);
    static void evalError(CScriptVarScopeFnc& scope, void* userData);
    static void rangeError(CScriptVarScopeFnc& scope, void* userData);
    static void referenceError(CScriptVarScopeFnc& scope, void* userData);
    static void syntaxError(CScriptVarScopeFnc& scope, void* userData);
    static void typeError(CScriptVarScopeFnc& scope, void* userData);
    // An Error of this type from a call's (message, fileName, lineNumber, column) arguments.
    static CScriptVarPtr fromArguments(CScriptVarScopeFnc& scope, int type);
};
