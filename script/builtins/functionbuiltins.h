#pragma once

#include "values/scriptvar.h"

#include <string>

class CScriptVarScopeFnc;
class CTinyJS;

// The Function constructor and Function.prototype's call, apply and bind. Stateless; registerNatives
// runs as the interpreter is built, each native on the thread that runs the interpreter of its scope.
class CScriptFunctionBuiltins {
public:
    // Adds the natives and their prototype to the interpreter, in the order scripts have always seen them.
    static void registerNatives(CTinyJS& js);
    static void function(CScriptVarScopeFnc& scope, void* userData);
    static void call(CScriptVarScopeFnc& scope, void* userData);
    static void apply(CScriptVarScopeFnc& scope, void* userData);
    static void bind(CScriptVarScopeFnc& scope, void* userData);
    // A function made from parameter and body texts, closed over the root scope.
    static CScriptVarPtr makeFunctionFromText(CTinyJS& js, const std::string& parameters, const std::string& body);
};
