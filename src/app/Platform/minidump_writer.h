#pragma once
// Linux layer for the dump writer: writes a dump of this process in our own text format, with
// write(2) only, so that it can run inside a fault signal handler.
//
//   MALVENT CRASH DUMP 1
//   type: 1
//   process: <pid>
//   thread: <tid>
//   signal: <number> <name>          (these three only with exception information)
//   code: <si_code>
//   address: 0x<fault address>
//   registers:                       one "<name> 0x<value>" line per general register
//   memory map:                      the lines of /proc/self/maps, at most MaxMapLines
//   stack: 0x<stack pointer> <bytes>  then 16 bytes a line, "0x<address>: <hex bytes>"
//   end

#include "Platform/crash_report_writer.h"

#include <cstddef>
#include <sys/types.h>

// The dump kind the program asks for (data segments are not copied in our format).
constexpr int MiniDumpWithDataSegs = 1;

namespace MiniDump {
// Bounds of what a dump copies.
constexpr std::size_t MaxMapLines = 4096;
constexpr std::size_t MaxStackBytes = 16 * 1024;
} // namespace MiniDump

// Writes the dump of process (this process) to fd. exception may be null: then the dump holds
// no signal, registers or stack. Returns false when a write failed.
bool MiniDumpWriteDump(pid_t process, int fd, int dumpType, const ExceptionPointers* exception);
