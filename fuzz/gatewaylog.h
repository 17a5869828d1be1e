#pragma once
// The firmware gateway logs every refusal to its writer: in a fuzz target each record is built as
// the gateway builds it and dropped (no console, no log file; the working folder is the process's
// own, see fuzzfolder.h).

#include "gateway/abslog.h"

#include <sstream>
#include <string>

namespace Fuzz {

// Empties what was written so far; called once per input.
inline void DropGatewayLog()
{
    static std::ostringstream discarded;
    discarded.str(std::string());
    WriteToAbsLog::GetInstance()->SetConsoleStream(&discarded);
    WriteToAbsLog::GetInstance()->SetLevel(DEBUG);
}

} // namespace Fuzz
