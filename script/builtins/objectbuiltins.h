#pragma once

#include "values/scriptvar.h"

class CScriptVarScopeFnc;
class CTinyJS;

// Object and its functions (protection levels, keys, descriptors, create) and hasOwnProperty.
// Stateless; each native works for the interpreter of the scope it is called in, on the thread
// that runs that interpreter. The mode of a shared native is its user data.
class CScriptObjectBuiltins {
public:
    static void object(CScriptVarScopeFnc& scope, void* userData);
    static void getPrototypeOf(CScriptVarScopeFnc& scope, void* userData);
    // preventExtensions, seal, freeze (modes 0-2) and their tests.
    static void protect(CScriptVarScopeFnc& scope, void* userData);
    static void isProtected(CScriptVarScopeFnc& scope, void* userData);
    // keys (mode 0) and getOwnPropertyNames (mode 1).
    static void keys(CScriptVarScopeFnc& scope, void* userData);
    static void getOwnPropertyDescriptor(CScriptVarScopeFnc& scope, void* userData);
    static void defineProperty(CScriptVarScopeFnc& scope, void* userData);
    // defineProperties (mode 0) and create (mode 1).
    static void defineProperties(CScriptVarScopeFnc& scope, void* userData);
    static void hasOwnProperty(CScriptVarScopeFnc& scope, void* userData);
    // Object.prototype's valueOf and toString, which the other prototypes share.
    static void valueOf(CScriptVarScopeFnc& scope, void* userData);
    static void toString(CScriptVarScopeFnc& scope, void* userData);
    // Error when the keys of a value would pass the memory cap once listed.
    static void checkKeyCount(CTinyJS& js, const CScriptVarPtr& object);
};
