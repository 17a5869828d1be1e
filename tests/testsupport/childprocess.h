#pragma once
// Runs one test of this very executable again in a child process (disabled tests included), for
// what needs a process of its own: killing it, dropping its rights, giving it another display.

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <limits.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace CoreTest {

inline std::string SelfPath()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

// Starts `prefix... <this executable> --gtest_filter=<test>` with the extra environment entries
// ("NAME=value"); its output goes to outputFile. Returns the child's pid, or -1.
inline pid_t SpawnSelf(const std::string& test, const std::vector<std::string>& extraEnvironment,
                       const std::string& outputFile, const std::vector<std::string>& prefix = {})
{
    std::vector<std::string> arguments = prefix;
    arguments.push_back(SelfPath());
    arguments.push_back("--gtest_filter=" + test);
    arguments.push_back("--gtest_also_run_disabled_tests");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The extra entries replace inherited ones of the same name.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string inherited(*entry);
        bool replaced = false;
        for (const std::string& extra : extraEnvironment)
            replaced = replaced || nameOf(extra) == nameOf(inherited);
        if (!replaced)
            environment.push_back(inherited);
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int result = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// The child's exit code; -1 when it was killed by a signal or did not end within the timeout
// (it is then killed).
inline int WaitExit(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    int status = 0;
    const bool ended = TestSupport::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the tests of this executable that the filter names (disabled ones, which the parent run
// skips) in a child process, each twice, as they must pass when repeated in one process. For
// tests that leave process-wide traces, such as a parameter source registered for good. A failure
// shows the child's output.
inline void ExpectChildTestsPass(const std::string& filter)
{
    TestSupport::TempFolder folder("malvent-child");
    const std::string outputFile = (folder / "child.log").string();
    const pid_t child = SpawnSelf(filter, {"GTEST_REPEAT=2"}, outputFile);
    ASSERT_GT(child, 0) << filter;
    // A hang ends here, short of the test runner's own 300 s, so that the child's output is shown;
    // under a sanitizer on a loaded machine the two rounds can take minutes.
    const int exitCode = WaitExit(child, std::chrono::seconds(280));
    const std::string output = TestSupport::ReadFile(outputFile);
    EXPECT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  PASSED  ] 0 tests"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  FAILED  ]"), std::string::npos) << output;
}

// The ordinary user a child becomes to see what root would not be refused.
constexpr uid_t NobodyId = 65534;

// True when a child of this process can give up root and become that user. Inside a user
// namespace that maps only uid 0 (an unprivileged `unshare --map-root-user`) it cannot.
inline bool CanBecomeAnOrdinaryUser()
{
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(NobodyId) == 0 && ::setuid(NobodyId) == 0;
        ::_exit(dropped ? 0 : 1);
    }
    if (child < 0)
        return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs work in a forked child, as that ordinary user where asked (supplementary groups dropped
// first), and returns its exit code, -1 when it ended by a signal or did not end within the
// timeout (it is then killed); nothing where this process cannot change its user (not root, or no
// such user in this user namespace). The child may only make system calls: the parent has
// threads. `waitStep` runs between looks at the child, for a parent whose event loop must keep
// turning meanwhile.
inline std::optional<int> RunInChild(const std::function<int()>& work, bool asOtherUser,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                     const std::function<void()>& waitStep = {})
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (asOtherUser && (::setgroups(0, nullptr) != 0 || ::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0))
            ::_exit(125);
        ::_exit(work());
    }
    int status = 0;
    const bool ended = TestSupport::WaitFor(
        [&] {
            if (waitStep)
                waitStep();
            return ::waitpid(child, &status, WNOHANG) == child;
        },
        timeout);
    if (!ended) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        return -1;
    }
    if (!WIFEXITED(status))
        return -1;
    if (asOtherUser && WEXITSTATUS(status) == 125)
        return std::nullopt;
    return WEXITSTATUS(status);
}

inline std::optional<int> RunAsOtherUser(const std::function<int()>& work,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                         const std::function<void()>& waitStep = {})
{
    return RunInChild(work, true, timeout, waitStep);
}

} // namespace CoreTest
