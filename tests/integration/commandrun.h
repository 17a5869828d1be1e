#pragma once
// A command run to its end for a test: posix_spawn (not QProcess, see spawnedgroup.h) in a working
// folder with a given environment, standard output and error kept apart in files of a folder,
// killed when it takes longer than its time. Test thread only.

#include "testsupport/tempfolder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PageTest {

struct CommandResult {
    bool started = false;
    bool ended = false; // by itself, within its time
    int exitCode = -1;  // -1 when a signal ended it
    std::string out, err;
};

// Runs argv (the first word a path) in `workFolder`; its output goes through files in `scratch`.
inline CommandResult RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                const std::filesystem::path& workFolder, const std::filesystem::path& scratch,
                                std::chrono::seconds limit = std::chrono::seconds(120))
{
    std::vector<std::string> words = argv;
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string out = (scratch / "command.out").string(), err = (scratch / "command.err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
    pid_t pid = 0;
    CommandResult result;
    result.started = ::posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!result.started)
        return result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    result.ended = true;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.ended = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = TestSupport::ReadFile(out);
    result.err = TestSupport::ReadFile(err);
    return result;
}

} // namespace PageTest
