#pragma once
// Linux layer for the stack walk and the symbol engine. The walk (libunwind, from the signal
// context) runs inside the fault handler; names, source files and lines come from the symboliser,
// a small program of ours (tools/crashsymbolizer, libdw) started with fork/execve, which prints
// and logs the frames and writes the stack text. Everything here is async-signal-safe.

#include "Platform/crash_report_writer.h"

#include <cstddef>
#include <cstdint>

struct StackFrame {
    std::uintptr_t programCounter = 0;
    // An address inside the frame's call: the program counter where the frame was interrupted,
    // one byte before it for a return address.
    std::uintptr_t lookupAddress = 0;
    // Start of the symbol around the program counter, 0 when the ELF tables have none.
    std::uintptr_t symbolStart = 0;
    // The symbol's name as the ELF tables give it (not demangled: that allocates), or empty.
    char name[160] = {};
};

// A line the symboliser logs at Debug before the frames, under the caller name given.
struct CrashLogNote {
    const char* caller = nullptr;
    const char* message = nullptr;
};

namespace StackWalker {

constexpr std::size_t MaxFrames = 512;
constexpr std::size_t MaxNotes = 8;

// Walks the crashed thread's stack from its signal context, innermost frame first; returns the
// number of frames written (at most capacity).
std::size_t StackWalk64(const ucontext_t& context, StackFrame* frames, std::size_t capacity);

struct SymbolizerRequest {
    const CrashReportSettings* settings = nullptr;
    const char* stackTextPath = nullptr; // null: the symboliser writes no stack text
    const CrashLogNote* notes = nullptr;
    std::size_t noteCount = 0;
    const StackFrame* frames = nullptr;
    std::size_t frameCount = 0;
};

// Runs the symboliser and waits for it up to the settings' time limit (then it is killed).
// True when it ran to its end and named the frames.
bool RunSymbolizer(const SymbolizerRequest& request);

// The frames in the short line form, from what the walk found: into the stack text (made anew)
// and onto standard output, each followed there by the file of the module it lies in.
void WriteShortForms(const StackFrame* frames, std::size_t count, const char* stackTextPath);

// Creates path anew for writing (an existing file or link of that name is removed first), with
// mode 0600: reports hold memory of the process. -1 when it cannot be made.
int CreateReportFile(const char* path);

} // namespace StackWalker
