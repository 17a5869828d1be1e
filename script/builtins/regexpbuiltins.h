#pragma once

class CScriptVarScopeFnc;

// The RegExp constructor. Stateless; the native works for the interpreter of the scope it is
// called in, on the thread that runs that interpreter.
class CScriptRegExpBuiltins {
public:
    static void regExp(CScriptVarScopeFnc& scope, void* userData);
};
