#pragma once

class ScriptVM;

// The firmware natives of an upgrade script's host: TransferFile, ExecuteCommand,
// WaitForOffline, WaitForOnline, SendProgressToClient, WriteToLog, CreateProgressStep,
// ProgressEnd, CheckProgress and WaitForAll, each reading its arguments from the call and
// answering through the host. No state. Threads: the script's own thread.
struct ScriptVMNatives {
    // Registers them in the host's interpreter, with the host as their data.
    static void Register(ScriptVM& host);

private:
    struct Members;
};
