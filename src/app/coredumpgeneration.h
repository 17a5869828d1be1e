#pragma once
// Crash reports: the process's unhandled-exception filter and its two steps, a dump of the
// process and a text of the crashed thread's stack, both in "DumpFiles" under the working folder.
// All three run on the crashing thread inside the fault handler (Platform/crash_report_writer.h)
// and do only async-signal-safe work.

#include "Platform/crash_report_writer.h"

// Writes the crash report and answers whether the process may end: ExceptionContinueSearch when
// a debugger is attached (nothing is written), else ExceptionExecuteHandler.
long ExceptionFilter(ExceptionPointers* pointers);

// Writes the dump: 1 when the file was made and written, -1 when it could not be made.
int GenerateMiniDump(ExceptionPointers* pointers);

// Writes the stack text and prints and logs the frames.
void printStack(ContextRecord* context);
