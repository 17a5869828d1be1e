#pragma once
// A test's child program started with posix_spawn in a session (and so a process group) of its own,
// its output appended to a file, killed when this process dies; ending the guard ends the program
// and then the whole group (the browser's renderers and helpers too). Not QProcess: under ThreadSanitizer a child that
// QProcess starts leaves the tool blind to the starting thread's locks, so every locked access of
// that thread then reads as a race. Test thread only.

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace PageTest {

class SpawnedGroup {
public:
    SpawnedGroup() = default;
    ~SpawnedGroup() { End(); }
    SpawnedGroup(const SpawnedGroup&) = delete;
    SpawnedGroup& operator=(const SpawnedGroup&) = delete;

    // False, with the reason in `why`, when the program could not be started. The environment
    // ("NAME=value" entries) is this process's when empty; so is the working folder.
    bool Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& outputFile,
               std::string& why, std::vector<std::string> environment = {}, const std::string& workingFolder = {})
    {
        // A guard may start a program again once the last one has ended.
        reaped = false;
        status = 0;
        // util-linux's setpriv sets the parent-death signal and execs in place.
        std::vector<std::string> words{"setpriv", "--pdeathsig", "KILL", "--", program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // Nothing else of the test's: an inherited listener (a simulated loudspeaker's) would hold its
        // port after the test closed it, so the loudspeaker could not listen there again.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        if (!workingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(),
                                         environment.empty() ? environ : envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            pid = 0;
            why = program + " did not start: " + std::to_string(error);
            return false;
        }
        return true;
    }

    // The program's process id (setpriv execs it in place); 0 when none was started.
    pid_t Pid() const { return pid; }

    bool Running()
    {
        if (pid <= 0 || reaped)
            return false;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            reaped = true;
        return !reaped;
    }

    // The exit code once the program has ended by itself; -1 while it runs or when a signal ended it.
    int ExitCode()
    {
        if (Running() || !reaped || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // Asks the program to end and returns at once: several programs asked one after the other end
    // side by side, and End then finds each gone or going.
    void AskToEnd()
    {
        if (pid > 0 && Running())
            ::kill(pid, SIGTERM);
    }

    // Asks the program to end, then kills what is left of the group. The program alone: it shuts
    // down on SIGTERM, and its helpers (the web engine's) must outlive that.
    void End()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The leader may be gone while its helpers still run.
        ::kill(-pid, SIGKILL);
        if (!reaped)
            ::waitpid(pid, &status, 0);
        pid = 0;
    }

private:
    pid_t pid = 0;
    bool reaped = false;
    int status = 0;
};

} // namespace PageTest
