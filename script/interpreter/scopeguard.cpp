#include "interpreter/scopeguard.h"

CScriptScopeGuard::~CScriptScopeGuard()
{
    while (count > 0 && !js.scopes.empty()) {
        --count;
        CScriptVarPtr parent = js.scopes.back().as<CScriptVarScope>()->parentScope();
        if (parent)
            js.scopes.back() = parent;
        else
            js.scopes.pop_back();
    }
    count = -1;
}

CScriptVarPtr CScriptScopeGuard::pushLetScope()
{
    CScriptVarPtr scope = new (js.pools()) CScriptVarScopeLet(js.scopes.back());
    js.scopes.back() = scope;
    ++count;
    return scope;
}

CScriptVarPtr CScriptScopeGuard::pushWithScope(const CScriptVarPtr& object)
{
    CScriptVarPtr scope = new (js.pools()) CScriptVarScopeWith(js.scopes.back(), object);
    js.scopes.back() = scope;
    ++count;
    return scope;
}
