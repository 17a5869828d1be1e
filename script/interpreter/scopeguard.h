#pragma once

#include "interpreter/tinyjs.h"

// Replaces the top of the interpreter's scope stack with nested let and with scopes, and puts
// the enclosing scopes back when it ends, however the block is left.
class CScriptScopeGuard {
public:
    explicit CScriptScopeGuard(CTinyJS& interpreter) : js(interpreter) {}
    ~CScriptScopeGuard();
    CScriptScopeGuard(const CScriptScopeGuard&) = delete;
    CScriptScopeGuard& operator=(const CScriptScopeGuard&) = delete;

    CScriptVarPtr pushLetScope();
    CScriptVarPtr pushWithScope(const CScriptVarPtr& object);
    int scopeCount() const { return count; }

private:
    CTinyJS& js;
    int count = 0;
};
