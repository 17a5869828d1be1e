#pragma once

#include "values/scriptvar.h"

#include <string>

class CScriptVarScopeFnc;
class CTinyJS;

// The natives that run texts: eval, require and JSON.parse. Stateless; each native works for the
// interpreter of the scope it is called in, on the thread that runs that interpreter.
class CScriptTextBuiltins {
public:
    static void eval(CScriptVarScopeFnc& scope, void* userData);
    static void require(CScriptVarScopeFnc& scope, void* userData);
    static void jsonParse(CScriptVarScopeFnc& scope, void* userData);
    // Runs text as statements in the scope below the native's own (eval and require).
    static CScriptVarPtr evaluateText(CTinyJS& js, CScriptVarScopeFnc& scope, const std::string& text);
    // The value of one JSON text; only literal forms are evaluated.
    static CScriptVarPtr parseJsonText(CTinyJS& js, const std::string& text);
};
