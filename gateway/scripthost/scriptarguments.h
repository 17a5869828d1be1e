#pragma once

#include "script/interpreter/tinyjs.h"

#include <initializer_list>
#include <string>

// How the hosts' natives read their arguments and give their results: by name from the call's
// scope, as the script passed them. Threads: the script's own thread.
namespace ScriptArguments {

std::string Text(CScriptVarScopeFnc& scope, const char* name);
// Whole numbers as they are; doubles cut toward zero; NaN, infinities and -0 read as 0.
int Number(CScriptVarScopeFnc& scope, const char* name);
bool Boolean(CScriptVarScopeFnc& scope, const char* name);
void ReturnBool(CScriptVarScopeFnc& scope, bool value);
void ReturnText(CScriptVarScopeFnc& scope, const std::string& value);

struct Native {
    const char* declaration;
    JSCallback entry;
};
// Registers the natives in the interpreter with the host as their data; a declaration the engine
// refuses is logged under the area ("DEPLOY", "FWUPGRADE") and the rest are still registered.
void Register(CTinyJS& interpreter, std::initializer_list<Native> natives, void* host, const char* area);

} // namespace ScriptArguments
