#include "scripthost/scriptvmnatives.h"

#include "abslog.h"
#include "scripthost/scriptarguments.h"
#include "scripthost/scriptvm.h"

struct ScriptVMNatives::Members {
    static ScriptVM* Host(void* data) { return static_cast<ScriptVM*>(data); }
    static void TransferFile(CScriptVarScopeFnc& scope, void* data)
    {
        const std::string src = ScriptArguments::Text(scope, "src");
        const std::string dst = ScriptArguments::Text(scope, "dst");
        const int seconds = ScriptArguments::Number(scope, "progress");
        if (data)
            ScriptArguments::ReturnBool(scope, Host(data)->TransferFile(src, dst, seconds));
    }
    static void ExecuteCommand(CScriptVarScopeFnc& scope, void* data)
    {
        const std::string cmd = ScriptArguments::Text(scope, "cmd");
        const std::string param = ScriptArguments::Text(scope, "param");
        const int seconds = ScriptArguments::Number(scope, "maxDuration");
        if (data)
            ScriptArguments::ReturnBool(scope, Host(data)->ExecuteCommand(cmd, param, seconds));
    }
    static void WaitForOffline(CScriptVarScopeFnc& scope, void* data)
    {
        const int seconds = ScriptArguments::Number(scope, "progress");
        if (data)
            ScriptArguments::ReturnBool(scope, Host(data)->WaitForOffline(seconds));
    }
    static void WaitForOnline(CScriptVarScopeFnc& scope, void* data)
    {
        const int seconds = ScriptArguments::Number(scope, "progress");
        if (data)
            ScriptArguments::ReturnBool(scope, Host(data)->WaitForOnline(seconds));
    }
    static void SendProgressToClient(CScriptVarScopeFnc& scope, void* data)
    {
        const int progress = ScriptArguments::Number(scope, "progress");
        const std::string state = ScriptArguments::Text(scope, "state");
        if (data)
            Host(data)->SendProgressToClient(progress, state);
    }
    static void WriteToLog(CScriptVarScopeFnc& scope, void* data)
    {
        const std::string message = ScriptArguments::Text(scope, "message");
        if (data)
            ABSLoggable::GetInstance(INFO) << message << "endabsl";
    }
    static void CreateProgressStep(CScriptVarScopeFnc& scope, void* data)
    {
        const int seconds = ScriptArguments::Number(scope, "timeinseconds");
        const std::string info = ScriptArguments::Text(scope, "info");
        if (data)
            Host(data)->CreateProgressStep(seconds, info);
    }
    static void ProgressEnd(CScriptVarScopeFnc& scope, void* data)
    {
        const bool success = ScriptArguments::Boolean(scope, "success");
        const std::string info = ScriptArguments::Text(scope, "info");
        if (data)
            Host(data)->ProgressEnd(success, info);
    }
    static void CheckProgress(CScriptVarScopeFnc&, void* data)
    {
        if (data)
            Host(data)->CheckProgress();
    }
    static void WaitForAll(CScriptVarScopeFnc& scope, void* data)
    {
        const int timeout = ScriptArguments::Number(scope, "timeout");
        if (data)
            ScriptArguments::ReturnBool(scope, Host(data)->BaseScript::WaitForAll(timeout));
    }
};

void ScriptVMNatives::Register(ScriptVM& host)
{
    ScriptArguments::Register(host.interpreter,
                              {
                                  {"function TransferFile(src,dst,progress)", &Members::TransferFile},
                                  {"function ExecuteCommand(cmd,param,maxDuration)", &Members::ExecuteCommand},
                                  {"function WaitForOffline(progress)", &Members::WaitForOffline},
                                  {"function WaitForOnline(progress)", &Members::WaitForOnline},
                                  {"function SendProgressToClient(progress, state)", &Members::SendProgressToClient},
                                  {"function WriteToLog(message)", &Members::WriteToLog},
                                  {"function CreateProgressStep(timeinseconds, info)", &Members::CreateProgressStep},
                                  {"function ProgressEnd(success, info)", &Members::ProgressEnd},
                                  {"function CheckProgress()", &Members::CheckProgress},
                                  {"function WaitForAll(timeout)", &Members::WaitForAll},
                              },
                              &host, "FWUPGRADE");
}
