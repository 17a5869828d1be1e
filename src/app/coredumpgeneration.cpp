#include "coredumpgeneration.h"

#include "Platform/debugger_presence.h"
#include "Platform/minidump_writer.h"
#include "Platform/signal_safe_text.h"
#include "Platform/stack_walker.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SignalSafe::Text;

// The log lines of one crash, written by the symboliser before the frames: the logger itself
// cannot be called inside the fault handler.
CrashLogNote notes[StackWalker::MaxNotes];
std::size_t noteCount = 0;

void Note(const char* caller, const char* message)
{
    if (noteCount < StackWalker::MaxNotes)
        notes[noteCount++] = CrashLogNote{caller, message};
}

// Whether "DumpFiles" exists as a folder after this crash's attempt to make it.
bool dumpFolderMade = false;

constexpr std::size_t PathRoom = 4096 + 64;
char dumpFolder[PathRoom];
char stackTextPath[PathRoom];

// "<working folder>/DumpFiles", created now (an existing folder counts as created).
bool MakeDumpFolder()
{
    Text folder(dumpFolder, sizeof dumpFolder);
    folder.Append(CrashReportWriter::Settings().workingFolder.c_str()).Append("/DumpFiles");
    if (folder.Truncated())
        return false;
    if (::mkdir(dumpFolder, 0777) == 0)
        return true;
    struct stat existing {};
    return errno == EEXIST && ::stat(dumpFolder, &existing) == 0 && S_ISDIR(existing.st_mode);
}

} // namespace

long ExceptionFilter(ExceptionPointers* pointers)
{
    noteCount = 0;
    Note("ExceptionFilter", "Crash Caught, Please check dump file for more detail");
    if (IsDebuggerPresent()) {
        // The debugger gets the signal; only the log line is written.
        StackWalker::SymbolizerRequest request;
        request.settings = &CrashReportWriter::Settings();
        request.notes = notes;
        request.noteCount = noteCount;
        StackWalker::RunSymbolizer(request);
        return ExceptionContinueSearch;
    }
    GenerateMiniDump(pointers);
    printStack(pointers ? pointers->contextRecord : nullptr);
    // With or without a dump the crashed code is never resumed: the process ends.
    return ExceptionExecuteHandler;
}

int GenerateMiniDump(ExceptionPointers* pointers)
{
    Note("GenerateMiniDump", "Generate Mini dump");
    const CrashLocalTime time =
        pointers && pointers->contextRecord ? pointers->contextRecord->time : CrashReportWriter::LocalTimeNow();
    dumpFolderMade = MakeDumpFolder();
    static char path[PathRoom];
    Text name(path, sizeof path);
    name.Append(CrashReportWriter::Settings().workingFolder.c_str()).Append('/');
    if (dumpFolderMade) {
        name.Append("DumpFiles/");
    } else {
        Note("GenerateMiniDump", "Unable to create DumpFiles");
    }
    name.Decimal(static_cast<std::uint64_t>(time.year), 4)
        .Decimal(static_cast<std::uint64_t>(time.month), 2)
        .Decimal(static_cast<std::uint64_t>(time.day), 2)
        .Append('-')
        .Decimal(static_cast<std::uint64_t>(time.hour), 2)
        .Decimal(static_cast<std::uint64_t>(time.minute), 2)
        .Decimal(static_cast<std::uint64_t>(time.second), 2)
        .Append(".dmp");
    if (name.Truncated())
        return -1;
    const int file = StackWalker::CreateReportFile(path);
    if (file < 0)
        return -1;
    // As on the platform this stands in for, the writer's own outcome is not examined.
    MiniDumpWriteDump(::getpid(), file, MiniDumpWithDataSegs, pointers);
    ::close(file);
    return 1;
}

void printStack(ContextRecord* context)
{
    static StackFrame frames[StackWalker::MaxFrames];
    const std::size_t count =
        context && context->machine ? StackWalker::StackWalk64(*context->machine, frames, StackWalker::MaxFrames) : 0;

    const CrashLocalTime time = context ? context->time : CrashReportWriter::LocalTimeNow();
    Text name(stackTextPath, sizeof stackTextPath);
    // Always in "DumpFiles": when the folder could not be made the file cannot be opened either.
    name.Append(CrashReportWriter::Settings().workingFolder.c_str())
        .Append("/DumpFiles/")
        .Decimal(static_cast<std::int64_t>(time.year))
        .Append('-')
        .Decimal(static_cast<std::int64_t>(time.month))
        .Append('-')
        .Decimal(static_cast<std::int64_t>(time.day))
        .Append('_')
        .Decimal(static_cast<std::int64_t>(time.hour))
        .Append('_')
        .Decimal(static_cast<std::int64_t>(time.minute))
        .Append('_')
        .Decimal(static_cast<std::int64_t>(time.second))
        .Append("_stacktrace.txt");
    const char* textPath = name.Truncated() ? nullptr : stackTextPath;

    StackWalker::SymbolizerRequest request;
    request.settings = &CrashReportWriter::Settings();
    request.stackTextPath = textPath;
    request.notes = notes;
    request.noteCount = noteCount;
    request.frames = frames;
    request.frameCount = count;
    if (StackWalker::RunSymbolizer(request))
        return;
    // No names from the symboliser (missing, failed or out of time): what the walk found.
    StackWalker::WriteShortForms(frames, count, dumpFolderMade ? textPath : nullptr);
}
