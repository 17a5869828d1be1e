// The crash symboliser: started by the program's fault handler (fork/execve) while the crashed
// process waits, it names the crashed thread's frames and writes them in the crash report's line
// forms to standard output, to the stack text and to the program's log.
//
//   malvent-crash-symbolizer --pid PID [--stack-text PATH]
//       [--log-folder DIR --log-name BASE --log-process NAME] [--note-caller CALLER --note MESSAGE]...
//       [--] [ADDRESS...]
//
// Exit 0 when the frames were named (the stack text may still be impossible to write, when its
// folder is missing); otherwise the handler writes the short forms itself.

#include "symbol_engine.h"

#include "logging/LoggerCore.h"
#include "toolcli/commandline.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// What one command line may ask for; the handler sends far less.
constexpr std::size_t MaxFrames = 4096;
constexpr std::size_t MaxNotes = 16;
constexpr std::size_t MaxModuleName = 256;
constexpr const char* LogArea = "coredumpgeneration.cpp";

struct Request {
    pid_t pid = 0;
    std::string stackText;
    std::string logFolder, logName, logProcess;
    std::vector<std::pair<std::string, std::string>> notes;
    std::vector<std::uintptr_t> frames;
};

bool ParseNumber(const char* text, int base, std::uint64_t& value)
{
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text, &end, base);
    return errno == 0 && end != text && *end == '\0';
}

ToolCli::CommandLine Options()
{
    ToolCli::CommandLine line("malvent-crash-symbolizer", "--pid PID [options] [--] [ADDRESS...]",
                              "Names the frames of a crashed thread (hexadecimal addresses in the process PID) in the "
                              "crash report's\nline forms, on standard output, in the stack text and in the "
                              "program's log. The program's\nfault handler starts it.");
    line.AddOption({"pid", 0, "PID", "the crashed process"});
    line.AddOption({"stack-text", 0, "PATH", "write the named frames into this file (mode 0600)"});
    line.AddOption({"log-folder", 0, "DIR", "the program's log folder"});
    line.AddOption({"log-name", 0, "BASE", "the base name of the program's log files"});
    line.AddOption({"log-process", 0, "NAME", "the process name of the log's lines"});
    line.AddOption({"note-caller", 0, "CALLER", "the caller of the next --note"});
    line.AddOption({"note", 0, "MESSAGE", "a line for the log, from the last --note-caller"});
    line.SetPositionalCount(0, MaxFrames);
    return line;
}

// False with the reason when the command line asks for what the tool cannot do.
bool Read(const ToolCli::CommandLine& line, Request& request, std::string& problem)
{
    std::string caller;
    for (const auto& [option, value] : line.Given()) {
        if (option == "pid") {
            std::uint64_t pid = 0;
            if (!ParseNumber(value.c_str(), 10, pid) || pid == 0 || pid > INT32_MAX) {
                problem = "bad process id '" + value + "'";
                return false;
            }
            request.pid = static_cast<pid_t>(pid);
        } else if (option == "stack-text") {
            request.stackText = value;
        } else if (option == "log-folder") {
            request.logFolder = value;
        } else if (option == "log-name") {
            request.logName = value;
        } else if (option == "log-process") {
            request.logProcess = value;
        } else if (option == "note-caller") {
            caller = value;
        } else if (option == "note") {
            if (request.notes.size() >= MaxNotes) {
                problem = "more than " + std::to_string(MaxNotes) + " notes";
                return false;
            }
            request.notes.emplace_back(caller, value);
        }
    }
    for (const std::string& text : line.Positional()) {
        std::uint64_t address = 0;
        if (!ParseNumber(text.c_str(), 16, address)) {
            problem = "bad frame address '" + text + "'";
            return false;
        }
        request.frames.push_back(static_cast<std::uintptr_t>(address));
    }
    if (request.pid == 0) {
        problem = "--pid is needed";
        return false;
    }
    return true;
}

// The program's log, when it has a folder: a file of its own beside the program's, same format.
class CrashLog {
public:
    explicit CrashLog(const Request& request)
    {
        if (request.logFolder.empty() || request.logName.empty())
            return;
        core.Start(request.logProcess, false, false, false, TavrinShared::Severity::Debug, 7, 100);
        core.SetLogBaseFilename(request.logName);
        core.SetLogDirectory(request.logFolder, false);
        open = core.SetOutputDiskFile(true);
    }
    ~CrashLog() { core.Stop(); }
    CrashLog(const CrashLog&) = delete;
    CrashLog& operator=(const CrashLog&) = delete;

    void Debug(const std::string& message, const char* caller)
    {
        if (open)
            core.Log(TavrinShared::Severity::Debug, message, LogArea, std::string(), caller, 0, LogArea);
    }

private:
    TavrinShared::LoggerCore core;
    bool open = false;
};

std::string UpperHex(std::uintptr_t value)
{
    std::ostringstream text;
    text << std::uppercase << std::hex << value;
    return text.str();
}

// Lower-case hexadecimal, right-aligned in at least 5 characters.
std::string PaddedHex(std::uintptr_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%5" PRIxPTR, value);
    return text;
}

bool WriteStackText(const std::string& path, const std::string& text)
{
    // Made anew with mode 0600: a planted link is removed, not followed.
    ::unlink(path.c_str());
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return false;
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(file, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(file);
    return left == 0;
}

} // namespace

int main(int argc, char** argv)
{
    ToolCli::CommandLine line = Options();
    if (line.Parse(argc, argv, std::cout, std::cerr) == ToolCli::CommandLine::Outcome::Exit)
        return line.ExitCode();
    Request request;
    std::string problem;
    if (!Read(line, request, problem))
        return line.Refuse(std::cerr, problem);
    CrashLog log(request);
    for (const auto& [caller, message] : request.notes)
        log.Debug(message, caller.c_str());
    if (request.frames.empty() && request.stackText.empty())
        return 0;

    SymbolEngine engine;
    if (!engine.Initialize(request.pid))
        return 2;
    // All lookups first: when the time limit cuts them short, nothing is printed twice.
    std::vector<FrameSymbol> symbols;
    symbols.reserve(request.frames.size());
    for (const std::uintptr_t address : request.frames)
        symbols.push_back(engine.Lookup(address));
    std::string text;
    for (const FrameSymbol& symbol : symbols) {
        const std::string name = symbol.hasSymbol ? symbol.name : std::string("??");
        if (symbol.hasLine) {
            std::printf("\tat %s in %s: line: %lu: address: 0x%0llX\n", name.c_str(), symbol.file.c_str(), symbol.line,
                        static_cast<unsigned long long>(symbol.address));
            text += "\tat " + name + " in " + symbol.file + ": line: " + std::to_string(symbol.line) +
                    ": address: " + PaddedHex(symbol.address) + "\n";
            log.Debug("\tat " + name + " in " + symbol.file + ": line: " + std::to_string(symbol.line) +
                          ": address: 0x" + UpperHex(symbol.address),
                      "printStack");
        } else {
            std::printf("\tat %s, address 0x%0llX.\n", name.c_str(), static_cast<unsigned long long>(symbol.address));
            text += "\tat " + name + ", address " + PaddedHex(symbol.address) + ".\n";
            log.Debug("\tat " + name + ", address 0x" + UpperHex(symbol.address), "printStack");
            std::printf("in %s\n", symbol.module.substr(0, MaxModuleName).c_str());
        }
    }
    std::fflush(stdout);
    if (!request.stackText.empty())
        WriteStackText(request.stackText, text);
    return 0;
}
