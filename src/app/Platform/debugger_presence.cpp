/*
 * Reads /proc/self/status into a stack buffer with plain open, read and close, then scans it by
 * hand for the tracer line, so neither the heap nor stdio is involved.
 */
#include "Platform/debugger_presence.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool IsDebuggerPresent()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The status is a few kilobytes; the tracer line comes early in it.
    char buffer[4096];
    // One byte is kept back for the terminator, which stops the value scan below at the end of the
    // text.
    std::size_t size = 0;
    while (size < sizeof buffer - 1) {
        const ssize_t got = ::read(fd, buffer + size, sizeof buffer - 1 - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    buffer[size] = '\0';

    // The leading newline ties a match to the start of a line.
    static const char key[] = "\nTracerPid:";
    for (std::size_t at = 0; at + sizeof key - 1 <= size; ++at) {
        std::size_t matched = 0;
        while (matched < sizeof key - 1 && buffer[at + matched] == key[matched])
            ++matched;
        if (matched != sizeof key - 1)
            continue;
        const char* value = buffer + at + matched;
        while (*value == ' ' || *value == '\t')
            ++value;
        // Any tracer other than none ("0").
        return *value >= '1' && *value <= '9';
    }
    return false;
}
