#pragma once
// Faults a test can put on a process's sockets from outside its code: the listening socket of a
// port shut down under the process (its next accept fails), and a connection reset instead of
// closed (the peer sees it vanish).

#include <cerrno>
#include <filesystem>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace TestSupport {

namespace detail {

inline bool IsListenerOn(int descriptor, unsigned short port)
{
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return false;
    unsigned short localPort = 0;
    if (local.ss_family == AF_INET)
        localPort = ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
    else if (local.ss_family == AF_INET6)
        localPort = ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
    int listening = 0;
    socklen_t optionSize = sizeof listening;
    return localPort == port && ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optionSize) == 0 &&
           listening != 0;
}

} // namespace detail

// Shuts down the TCP socket listening on `port` in process `pid` (0: this process), so that the
// owner's next accept fails. The socket is reached through a duplicate of its descriptor, which
// needs the right to trace the process (a child of the test, or the test itself). False, with the
// reason, when no such socket was found or reached.
inline bool ShutDownListener(pid_t pid, unsigned short port, std::string& why)
{
    const bool own = pid == 0 || pid == ::getpid();
    int process = -1;
    if (!own) {
        process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (process < 0) {
            why = "pidfd_open: " + std::to_string(errno);
            return false;
        }
    }
    const std::string folder = own ? "/proc/self/fd" : "/proc/" + std::to_string(pid) + "/fd";
    bool done = false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        int number = -1;
        try {
            number = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        const int descriptor = own ? number : static_cast<int>(::syscall(SYS_pidfd_getfd, process, number, 0));
        if (descriptor < 0)
            continue;
        if (!done && detail::IsListenerOn(descriptor, port))
            done = ::shutdown(descriptor, SHUT_RDWR) == 0;
        if (!own)
            ::close(descriptor);
    }
    if (process >= 0)
        ::close(process);
    if (!done)
        why = "no listening socket on port " + std::to_string(port) + " reached";
    return done;
}

// Shuts down every connected TCP socket of this process whose local port is `port` (the peer sees
// the link drop); the number of sockets shut down.
inline int ShutDownConnections(unsigned short port)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int descriptor = -1;
        try {
            descriptor = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 || local.ss_family != AF_INET)
            continue;
        if (ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port) == port &&
            ::shutdown(descriptor, SHUT_RDWR) == 0)
            ++count;
    }
    return count;
}

// Makes the next close of the socket a reset (RST) instead of an orderly end (FIN).
inline bool ResetOnClose(int descriptor)
{
    const linger option{1, 0};
    return ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &option, sizeof option) == 0;
}

} // namespace TestSupport
