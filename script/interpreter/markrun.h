#pragma once

#include "interpreter/tinyjs.h"

#include <cstdint>

// One marking run of the interpreter, open for the scope: it ends on every path out, a throw too.
// Used on the thread running the interpreter.
class CScriptMarkRun {
public:
    explicit CScriptMarkRun(CTinyJS& js) : interpreter(js), mark(js.beginMarkRun()) {}
    ~CScriptMarkRun() { interpreter.endMarkRun(); }
    CScriptMarkRun(const CScriptMarkRun&) = delete;
    CScriptMarkRun& operator=(const CScriptMarkRun&) = delete;

    CTinyJS& interpreter;
    const uint32_t mark;
};
