#pragma once
// A peer script run as a child process of the test; its exit status is the verdict. Killed when
// the test ends first.

#include "testsupport/waitfor.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace DeviceTest {

class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& arguments)
    {
        // Built before the fork: the test's other threads may hold the allocator's lock at that
        // moment, and a child that allocates before exec would then wait for ever.
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~PeerProcess()
    {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The exit code, or -1 when it has not ended in time.
    int Wait(std::chrono::seconds timeout)
    {
        int status = 0;
        const bool ended = TestSupport::WaitFor(
            [&] {
                const pid_t done = ::waitpid(pid, &status, WNOHANG);
                return done == pid;
            },
            timeout);
        if (!ended)
            return -1;
        exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The port the script wrote to its port file once it listens; 0 when it did not in time or
    // ended first (its exit code is then in exitCode).
    uint16_t WaitForPort(const std::string& portFile)
    {
        uint16_t port = 0;
        TestSupport::WaitFor(
            [&] {
                std::ifstream in(portFile);
                if (in >> port)
                    return true;
                port = 0;
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    exited = true;
                    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    return true;
                }
                return false;
            },
            // A Python start with its TLS module takes seconds on a loaded machine.
            std::chrono::seconds(30));
        return port;
    }
    int exitCode = -1;
    pid_t pid = -1;
    bool exited = false;
};

} // namespace DeviceTest
