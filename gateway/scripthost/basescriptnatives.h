#pragma once

class BaseScript;

// The deployment natives of a script host: VersionCheck, SetValue, GetValue, CompareVersions,
// MarkForResume, Resuming, GetDateTime, Begins, Contains and GetLastError, each reading its
// arguments from the call and answering through the host. No state.
// Threads: the script's own thread.
struct BaseScriptNatives {
    // Registers them in the host's interpreter, with the host as their data.
    static void Register(BaseScript& host);

private:
    struct Members;
};
