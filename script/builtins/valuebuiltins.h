#pragma once

class CScriptVarScopeFnc;

// The value constructors (Array, Number, String, Boolean, Iterator) and the global number
// functions. Stateless; each native works for the interpreter of the scope it is called in, on
// the thread that runs that interpreter. Mode 1 of a constructor is its variant for new.
class CScriptValueBuiltins {
public:
    static void array(CScriptVarScopeFnc& scope, void* userData);
    static void number(CScriptVarScopeFnc& scope, void* userData);
    static void string(CScriptVarScopeFnc& scope, void* userData);
    static void boolean(CScriptVarScopeFnc& scope, void* userData);
    static void iterator(CScriptVarScopeFnc& scope, void* userData);
    static void isNaN(CScriptVarScopeFnc& scope, void* userData);
    static void isFinite(CScriptVarScopeFnc& scope, void* userData);
    static void parseInt(CScriptVarScopeFnc& scope, void* userData);
    static void parseFloat(CScriptVarScopeFnc& scope, void* userData);
};
