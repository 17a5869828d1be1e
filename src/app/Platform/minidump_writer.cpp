/*
 * Writes the dump as text, section by section, through one fixed buffer. MiniDumpWriteDump sets
 * the order: header and signal lines, registers, memory map, stack. Each section appends through
 * DumpOutput::Line(), which makes room first. The large buffers are static, which keeps them off
 * the small stack a signal handler may run on, but also means that two dumps must not run at once.
 * A failed write is remembered for the return value, and the later sections are still attempted.
 */
#include "Platform/minidump_writer.h"

#include "Platform/signal_safe_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const char* SignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Output through a fixed buffer, flushed with write(2).
class DumpOutput {
public:
    explicit DumpOutput(int fd) : fd(fd), text(buffer, sizeof buffer) {}

    // Flushes once more than half of the 16384 bytes are used, so the caller has at least 8192
    // free for what it appends before the next Line(). The largest piece appended in one go is a
    // 4096-byte map chunk.
    SignalSafe::Text& Line()
    {
        if (text.Size() > sizeof buffer / 2)
            Flush();
        return text;
    }
    void Flush()
    {
        // WriteAll stands first so that it runs even after an earlier failure; once false, ok
        // stays false.
        ok = SignalSafe::WriteAll(fd, text) && ok;
        text.Clear();
    }
    bool Ok() const { return ok; }

private:
    int fd;
    bool ok = true;
    // One dump at a time (the filter reports one crash per process).
    static inline char buffer[16384];
    SignalSafe::Text text;
};

void WriteRegisters(DumpOutput& out, const ucontext_t& context)
{
    out.Line().Append("registers:\n");
#if defined(__x86_64__)
    // The position in this table labels the value: the names follow the index order of gregs, from
    // REG_R8 to REG_CR2. The loop stops at the shorter of the two arrays.
    static const char* const names[] = {"r8",  "r9",  "r10",    "r11", "r12",    "r13",     "r14", "r15",
                                        "rdi", "rsi", "rbp",    "rbx", "rdx",    "rax",     "rcx", "rsp",
                                        "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    for (int index = 0; index < NGREG && index < static_cast<int>(sizeof names / sizeof names[0]); ++index)
        out.Line()
            .Append(names[index])
            .Append(" 0x")
            .Hex(static_cast<std::uint64_t>(context.uc_mcontext.gregs[index]), 16)
            .Append('\n');
#else
    (void)context;
    out.Line().Append("not recorded on this machine\n");
#endif
}

void WriteMemoryMap(DumpOutput& out)
{
    out.Line().Append("memory map:\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    static char chunk[4096];
    std::size_t lines = 0;
    // Tells whether the copied text ends in a newline, so that the next section starts on its own
    // line. It starts true because an empty map needs no extra newline.
    bool endsLine = true;
    while (lines < MiniDump::MaxMapLines) {
        const ssize_t got = ::read(maps, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Only the part of the chunk up to the last permitted newline is taken, so reaching the
        // limit cuts the map between lines, not inside one.
        std::size_t take = 0;
        while (take < static_cast<std::size_t>(got) && lines < MiniDump::MaxMapLines) {
            if (chunk[take++] == '\n')
                ++lines;
        }
        out.Line().Append(chunk, take);
        endsLine = chunk[take - 1] == '\n';
    }
    ::close(maps);
    if (!endsLine)
        out.Line().Append('\n');
}

// Returns 0 on a machine it has no register for, which makes WriteStack copy nothing and report 0
// bytes.
std::uintptr_t StackPointer(const ucontext_t& context)
{
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(context.uc_mcontext.sp);
#else
    (void)context;
    return 0;
#endif
}

// Copies the top of the stack through the kernel, which refuses unmapped pages instead of
// faulting; the copy ends at the first page it cannot read.
void WriteStack(DumpOutput& out, pid_t process, const ucontext_t& context)
{
    static unsigned char bytes[MiniDump::MaxStackBytes];
    const std::uintptr_t top = StackPointer(context);
    std::size_t copied = 0;
    while (top != 0 && copied < sizeof bytes) {
        // Up to the next page boundary at most, so that one bad page ends the copy cleanly.
        const std::uintptr_t at = top + copied;
        // With an address ending in 0xff8, at & 4095 is 4088 and want is 8; the next pass then
        // starts exactly on the page boundary.
        std::size_t want = 4096 - (at & 4095);
        if (want > sizeof bytes - copied)
            want = sizeof bytes - copied;
        iovec local{bytes + copied, want};
        iovec remote{reinterpret_cast<void*>(at), want};
        const ssize_t got = ::process_vm_readv(process, &local, 1, &remote, 1, 0);
        if (got <= 0)
            break;
        copied += static_cast<std::size_t>(got);
    }
    out.Line().Append("stack: 0x").Hex(top, 16).Append(' ').Decimal(static_cast<std::int64_t>(copied)).Append('\n');
    for (std::size_t offset = 0; offset < copied; offset += 16) {
        // Held for one row only, since the next Line() may flush and clear the text. The last row
        // is shorter when copied is not a multiple of 16.
        SignalSafe::Text& line = out.Line();
        line.Append("0x").Hex(top + offset, 16).Append(':');
        for (std::size_t i = offset; i < offset + 16 && i < copied; ++i)
            line.Append(' ').Hex(bytes[i], 2);
        line.Append('\n');
    }
}

} // namespace

bool MiniDumpWriteDump(pid_t process, int fd, int dumpType, const ExceptionPointers* exception)
{
    DumpOutput out(fd);
    out.Line().Append("MALVENT CRASH DUMP 1\n");
    out.Line().Append("type: ").Decimal(static_cast<std::int64_t>(dumpType)).Append('\n');
    out.Line().Append("process: ").Decimal(static_cast<std::int64_t>(process)).Append('\n');
    // The exception, either of its two records and the machine context may each be null; the
    // sections that depend on them are then left out.
    const ExceptionRecord* record = exception ? exception->exceptionRecord : nullptr;
    const ContextRecord* context = exception ? exception->contextRecord : nullptr;
    if (record) {
        out.Line().Append("thread: ").Decimal(static_cast<std::int64_t>(record->thread)).Append('\n');
        out.Line()
            .Append("signal: ")
            .Decimal(static_cast<std::int64_t>(record->signalNumber))
            .Append(' ')
            .Append(SignalName(record->signalNumber))
            .Append('\n');
        out.Line().Append("code: ").Decimal(static_cast<std::int64_t>(record->code)).Append('\n');
        out.Line().Append("address: 0x").Hex(record->address, 16).Append('\n');
    }
    if (context && context->machine)
        WriteRegisters(out, *context->machine);
    WriteMemoryMap(out);
    if (context && context->machine)
        WriteStack(out, process, *context->machine);
    out.Line().Append("end\n");
    // The tail is still in the buffer, so this must come before Ok() for the result to cover it.
    out.Flush();
    return out.Ok();
}
