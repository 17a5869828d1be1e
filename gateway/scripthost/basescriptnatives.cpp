/*
 * Connects the script's function calls to the host. Each entry gets the call's scope and the
 * host's address as untyped data, reads its arguments by the names in its registered declaration,
 * calls the host or reads its fields, and hands the result back through the scope. With null data
 * an entry returns no value. Nothing is kept here between calls; lasting state such as the last
 * error sits in the host.
 */
#include "scripthost/basescriptnatives.h"

#include "scripthost/basescript.h"
#include "scripthost/scriptarguments.h"
#include "semanticversion.h"

#include <cstdlib>
#include <ctime>

namespace {

// The cast is valid only because Register passes a BaseScript pointer as the data; registering
// these entries with another type would break it.
BaseScript* HostOf(void* data)
{
    return static_cast<BaseScript*>(data);
}

void jsVersionCheck(CScriptVarScopeFnc& scope, void* data)
{
    if (data)
        ScriptArguments::ReturnBool(scope, HostOf(data)->VersionCheck());
}

void jsSetValue(CScriptVarScopeFnc& scope, void* data)
{
    const std::string path = ScriptArguments::Text(scope, "path");
    const std::string value = ScriptArguments::Text(scope, "value");
    if (!data)
        return;
    int seconds = 0;
    const bool accepted = HostOf(data)->ReadTimeoutArgument(scope, "timeout", seconds);
    // The && keeps a refused timeout from sending anything: the script gets false and finds the
    // reason through GetLastError.
    ScriptArguments::ReturnBool(scope, accepted && HostOf(data)->SetValue(path, value, seconds));
}

// Settles the wait in three steps: a valid timeout argument, else the number the format text
// starts with, else 5 seconds. Called with format "10" and no timeout it waits 10 seconds; with
// "string" strtol gives 0, so it waits 5. The format goes no further than this.
void jsGetValue(CScriptVarScopeFnc& scope, void* data)
{
    const int count = scope.getArgumentsLength();
    const std::string path = ScriptArguments::Text(scope, "path");
    const std::string format = ScriptArguments::Text(scope, "format");
    if (!data)
        return;
    // The format text's leading number is the fallback wait.
    int seconds = static_cast<int>(std::strtol(format.c_str(), nullptr, 10));
    // Read only when a third argument was passed, so a two-argument call does not set the last
    // error. A refused timeout sets it, but the read still goes ahead with the fallback.
    if (count > 2) {
        int given = 0;
        if (HostOf(data)->ReadTimeoutArgument(scope, "timeout", given))
            seconds = given;
    }
    if (seconds <= 0)
        seconds = 5;
    ScriptArguments::ReturnText(scope, HostOf(data)->GetValue(path, seconds));
}

void jsCompareVersions(CScriptVarScopeFnc& scope, void* data)
{
    const SemanticVersion first(ScriptArguments::Text(scope, "version1"));
    const SemanticVersion second(ScriptArguments::Text(scope, "version2"));
    if (!data)
        return;
    // Gives -1, 0 or 1 for a first version lower than, equal to or higher than the second.
    const int result = first == second ? 0 : (first < second ? -1 : 1);
    scope.returnVariable(scope.getContext()->makeInt(result));
}

void jsMarkForResume(CScriptVarScopeFnc&, void* data)
{
    if (data)
        HostOf(data)->MarkForResume();
}

} // namespace

// The natives that reach members the entries cannot see.
struct BaseScriptNatives::Members {
    static void Resuming(CScriptVarScopeFnc& scope, void* data)
    {
        if (data)
            ScriptArguments::ReturnBool(scope, HostOf(data)->resuming);
    }
    static void GetLastError(CScriptVarScopeFnc& scope, void* data)
    {
        if (data)
            ScriptArguments::ReturnText(scope, HostOf(data)->lastError);
    }
    static void GetDateTime(CScriptVarScopeFnc& scope, void* data)
    {
        if (!data)
            return;
        const std::time_t now = HostOf(data)->clock();
        std::tm parts{};
        // UTC, as the Z at the end of the text promises. A clock value of 0 gives
        // "19700101T000000Z".
        gmtime_r(&now, &parts);
        char text[32] = {};
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
        ScriptArguments::ReturnText(scope, text);
    }
    static void Begins(CScriptVarScopeFnc& scope, void* data) { Find(scope, data, true); }
    static void Contains(CScriptVarScopeFnc& scope, void* data) { Find(scope, data, false); }
    // Shared by Begins and Contains. A variable that is not a string gives false rather than being
    // converted. The comparison is case-sensitive, and an empty value is found in any string.
    static void Find(CScriptVarScopeFnc& scope, void* data, bool atStart)
    {
        const CScriptVarPtr variable = scope.findChildValue("variable");
        const std::string value = ScriptArguments::Text(scope, "value");
        if (!data)
            return;
        bool found = false;
        if (variable->isString()) {
            const std::string text = variable->valueAsString(0);
            // compare cuts its range at the end of the text, so a value longer than the text is
            // simply unequal: "ab" does not begin with "abc".
            found = atStart ? text.compare(0, value.size(), value) == 0 && text.size() >= value.size()
                            : text.find(value) != std::string::npos;
        }
        ScriptArguments::ReturnBool(scope, found);
    }
};

void BaseScriptNatives::Register(BaseScript& host)
{
    // The parameter names in these declarations are the ones the entries look up, so both must
    // change together. The interpreter gets the host's bare address, which stays valid because the
    // host owns the interpreter and cannot be copied.
    ScriptArguments::Register(host.interpreter,
                              {
                                  {"function VersionCheck()", &jsVersionCheck},
                                  {"function SetValue(path,value,timeout)", &jsSetValue},
                                  {"function GetValue(path,format,timeout)", &jsGetValue},
                                  {"function CompareVersions(version1,version2)", &jsCompareVersions},
                                  {"function MarkForResume()", &jsMarkForResume},
                                  {"function Resuming()", &Members::Resuming},
                                  {"function GetDateTime()", &Members::GetDateTime},
                                  {"function Begins(variable,value)", &Members::Begins},
                                  {"function Contains(variable,value)", &Members::Contains},
                                  {"function GetLastError()", &Members::GetLastError},
                              },
                              &host, "DEPLOY");
}
