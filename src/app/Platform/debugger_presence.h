#pragma once
// Whether a debugger is attached to this process: on Linux, whether a tracer is named in the
// process status. Safe to call from a fault signal handler.

bool IsDebuggerPresent();
