/*
 * Turns a crash context into stack frames, then reports them by one of two routes. StackWalk64
 * fills the frames with addresses and raw names; RunSymbolizer passes the addresses to a child
 * process and tells whether it succeeded, while WriteShortForms prints the frames from what the
 * walk itself found. Working data sits in static buffers or on the stack, so the functions that
 * use those buffers must not run twice at once.
 */
#include "Platform/stack_walker.h"

#include "Platform/signal_safe_text.h"

#include <libunwind.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using SignalSafe::Text;

// Room for the symboliser's command line: its options and one address a frame.
constexpr std::size_t MaxArguments = 32 + 4 * StackWalker::MaxNotes + StackWalker::MaxFrames;
char argumentStorage[64 * 1024];
char* argumentVector[MaxArguments + 1];

// The symboliser's command line, built in the static storage above (the handler allocates
// nothing); one per crash, on the reporting thread.
class Arguments {
public:
    Arguments() : text(argumentStorage, sizeof argumentStorage) {}

    // False when the storage or the vector is full.
    bool Add(const char* argument)
    {
        if (count >= MaxArguments)
            return false;
        // The terminator counts towards the size, so arguments lie end to end: "--pid" at offset
        // 10 fills bytes 10 to 15 and the next starts at 16. A null argument becomes an empty
        // string.
        const std::size_t start = text.Size();
        text.Append(argument).Append('\0');
        // The truncated mark is not cleared here, so after one overflow later additions fail too.
        if (text.Truncated())
            return false;
        argumentVector[count++] = argumentStorage + start;
        argumentVector[count] = nullptr;
        return true;
    }
    bool AddHex(std::uintptr_t value)
    {
        char digits[24];
        Text hex(digits, sizeof digits);
        hex.Append("0x").Hex(value);
        return Add(hex.CString());
    }
    bool AddDecimal(long long value)
    {
        char digits[24];
        Text decimal(digits, sizeof digits);
        decimal.Decimal(static_cast<std::int64_t>(value));
        return Add(decimal.CString());
    }
    std::size_t Count() const { return count; }

private:
    Text text;
    std::size_t count = 0;
};

long long MonotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 3 s and 250,000,000 ns give 3250. The monotonic clock does not jump when the wall clock is
    // set.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The file of the module that holds address, from /proc/self/maps; empty when none does.
void ModuleOf(std::uintptr_t address, Text& module)
{
    module.Clear();
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    static char chunk[4096];
    static char line[1024];
    // Kept across reads, since a line may begin in one chunk and end in the next.
    std::size_t lineSize = 0;
    bool found = false;
    for (;;) {
        const ssize_t got = ::read(maps, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || found)
            break;
        for (ssize_t i = 0; i < got && !found; ++i) {
            if (chunk[i] != '\n') {
                // An overlong line loses its tail, not the address range at its start.
                if (lineSize + 1 < sizeof line)
                    line[lineSize++] = chunk[i];
                continue;
            }
            line[lineSize] = '\0';
            lineSize = 0;
            // "start-end perms offset dev inode   path"
            std::uintptr_t start = 0, end = 0;
            const char* p = line;
            auto hexDigit = [](char c) -> int {
                if (c >= '0' && c <= '9')
                    return c - '0';
                if (c >= 'a' && c <= 'f')
                    return c - 'a' + 10;
                return -1;
            };
            for (; hexDigit(*p) >= 0; ++p)
                start = start * 16 + static_cast<std::uintptr_t>(hexDigit(*p));
            if (*p++ != '-')
                continue;
            for (; hexDigit(*p) >= 0; ++p)
                end = end * 16 + static_cast<std::uintptr_t>(hexDigit(*p));
            // The end is exclusive: 7f00-7f80 holds 7f7f but not 7f80.
            if (address < start || address >= end)
                continue;
            found = true;
            // Steps over perms, offset, dev and inode, which leaves only the path.
            for (int field = 0; field < 4 && *p; ++field) {
                while (*p == ' ')
                    ++p;
                while (*p && *p != ' ')
                    ++p;
            }
            while (*p == ' ')
                ++p;
            // The module's file name, at most 256 characters; anonymous memory has none.
            if (*p == '/')
                module.Append(p, std::min<std::size_t>(SignalSafe::Length(p), 256));
        }
    }
    ::close(maps);
}

} // namespace

namespace StackWalker {

std::size_t StackWalk64(const ucontext_t& context, StackFrame* frames, std::size_t capacity)
{
    // libunwind takes the context as its own, which it may change.
    static ucontext_t copy;
    std::memcpy(&copy, &context, sizeof copy);
    unw_cursor_t cursor;
    // The flag says the context comes from a signal, so its program counter is the interrupted
    // instruction itself.
    if (capacity == 0 || unw_init_local2(&cursor, &copy, UNW_INIT_SIGNAL_FRAME) != 0)
        return 0;
    std::size_t count = 0;
    bool exact = true; // the first frame was interrupted, not called
    do {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
            break;
        StackFrame& frame = frames[count++];
        frame.programCounter = ip;
        // A return address points past its call and may belong to the next line or function. A
        // five-byte call at 0x1000 returns to 0x1005; looking up 0x1004 lands inside it.
        frame.lookupAddress = exact ? ip : ip - 1;
        unw_word_t offset = 0;
        const int named = unw_get_proc_name(&cursor, frame.name, sizeof frame.name, &offset);
        // UNW_ENOMEM means the name was cut to fit the buffer; the cut name and the offset are
        // still usable.
        if (named == 0 || named == -UNW_ENOMEM) {
            frame.symbolStart = ip - offset;
        } else {
            frame.name[0] = '\0';
            frame.symbolStart = 0;
        }
        // The frame after a signal trampoline was interrupted too.
        exact = unw_is_signal_frame(&cursor) > 0;
    } while (count < capacity && unw_step(&cursor) > 0);
    return count;
}

bool RunSymbolizer(const SymbolizerRequest& request)
{
    const CrashReportSettings& settings = *request.settings;
    if (settings.symbolizer.empty())
        return false;
    Arguments arguments;
    // The process id is taken before the fork, so it names the crashed process. Each step runs
    // only while the earlier ones succeeded.
    bool complete = arguments.Add(settings.symbolizer.c_str()) && arguments.Add("--pid") &&
                    arguments.AddDecimal(static_cast<long long>(::getpid()));
    if (request.stackTextPath)
        complete = complete && arguments.Add("--stack-text") && arguments.Add(request.stackTextPath);
    if (!settings.logFolder.empty())
        complete = complete && arguments.Add("--log-folder") && arguments.Add(settings.logFolder.c_str()) &&
                   arguments.Add("--log-name") && arguments.Add(settings.logBaseName.c_str()) &&
                   arguments.Add("--log-process") && arguments.Add(settings.processName.c_str());
    // Notes beyond MaxNotes are left out, which keeps within the four arguments a note that the
    // vector reserves.
    for (std::size_t i = 0; i < request.noteCount && i < MaxNotes; ++i)
        complete = complete && arguments.Add("--note-caller") && arguments.Add(request.notes[i].caller) &&
                   arguments.Add("--note") && arguments.Add(request.notes[i].message);
    // The frames' addresses follow the options.
    if (request.frameCount > 0)
        complete = complete && arguments.Add("--");
    for (std::size_t i = 0; i < request.frameCount && complete; ++i)
        complete = arguments.AddHex(request.frames[i].lookupAddress);
    if (!complete)
        return false;

    // _Fork: a fork without the atfork handlers, which may take locks the crash left held.
    const pid_t child = ::_Fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The signal mask survives fork and execve, so it is emptied here; otherwise signals
        // blocked during the handler would stay blocked in the symboliser. If execve fails, exit
        // code 127 makes the parent return false.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argumentVector[0], argumentVector, environ);
        ::_exit(127);
    }

    const long long deadline = MonotonicMs() + settings.symbolizerTimeLimitMs;
    int status = 0;
    for (;;) {
        // WNOHANG returns 0 while the child runs, so the loop checks about every 5 ms until the
        // deadline.
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR)
            return false;
        if (MonotonicMs() >= deadline)
            break;
        timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(child, SIGKILL);
    // Collects the killed child, so no zombie stays behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return false;
}

void WriteShortForms(const StackFrame* frames, std::size_t count, const char* stackTextPath)
{
    // Without a path, or when the file cannot be made, the frames still go to standard output.
    const int file = stackTextPath ? CreateReportFile(stackTextPath) : -1;
    static char lineBuffer[512];
    static char moduleBuffer[300];
    Text module(moduleBuffer, sizeof moduleBuffer);
    for (std::size_t i = 0; i < count; ++i) {
        const StackFrame& frame = frames[i];
        const char* name = frame.name[0] ? frame.name : "??";
        // The symbol's start is preferred; a frame without a symbol shows its program counter.
        const std::uintptr_t address = frame.symbolStart ? frame.symbolStart : frame.programCounter;
        Text line(lineBuffer, sizeof lineBuffer);
        if (file >= 0) {
            // Address 1a2b is padded to five places with a space here, while standard output gets
            // 0x1A2B.
            line.Append("\tat ").Append(name).Append(", address ").Hex(address, 5, ' ').Append(".\n");
            SignalSafe::WriteAll(file, line);
        }
        ModuleOf(frame.programCounter, module);
        line.Clear();
        line.Append("\tat ").Append(name).Append(", address 0x").Hex(address, 0, '0', true).Append(".\n");
        line.Append("in ").Append(module.CString()).Append('\n');
        SignalSafe::WriteAll(STDOUT_FILENO, line);
    }
    if (file >= 0)
        ::close(file);
}

int CreateReportFile(const char* path)
{
    ::unlink(path);
    // O_EXCL makes the open fail if the name exists again after the removal.
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace StackWalker
