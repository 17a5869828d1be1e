// devicesim: simulated loudspeakers on loopback until SIGINT or SIGTERM. One line per device
// on standard output ("name address port guid"), then "ready". With --commands 1 it answers the
// commands of commands.h on standard input and ends when that closes.

#include "devicesim/commands.h"
#include "devicesim/simulator.h"

#include "logfiles/statefolder.h"
#include "qlink/log/quenta_log.h"
#include "toolcli/commandline.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

// Set by the signal handler and read by the waiting loops, which look at it at least every 100 ms
// while idle. A volatile sig_atomic_t is what a handler may portably write.
volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int)
{
    stopRequested = 1;
}

// The whole text must be a number: "0.5" passes, "0.5x" and an empty text do not. Only the form is
// tested, not the range.
bool ParseNumber(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// Reads a decimal number from 0 to max; out keeps its old value on failure.
bool ParseUnsigned(const char* text, uint64_t max, uint64_t& out)
{
    // strtoull accepts a minus sign and wraps: "-1" would become the largest 64-bit value, which
    // the limit of --guid-seed would let through.
    if (!text || !*text || *text == '-')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > max)
        return false;
    out = value;
    return true;
}

// The options, each with the line its help shows.
ToolCli::CommandLine Options()
{
    ToolCli::CommandLine line("devicesim", "[options]",
                              "Simulated loudspeakers on loopback until interrupted: one line per device (name, "
                              "address, port, GUID),\nthen \"ready\". Every address lies in 127.0.0.0/8; "
                              "fractions F are 0..1 per request.");
    // The limit shown is the constant the value is checked against in main, so help and check
    // cannot drift apart.
    line.AddOption({"count", 0, "N", "how many devices (1.." + std::to_string(DeviceSim::Options::kMaxCount) + ")"});
    line.AddOption({"base-address", 0, "127.0.0.X", "the first device's address; the next ones count up"});
    line.AddOption({"port", 0, "P", "the devices' port (0: a free one each)"});
    line.AddOption({"request-port", 0, "P", "where locate, identify and set-IP broadcasts are heard (0: none)"});
    line.AddOption({"family", 0, "NAME", "the device family (Odalin)"});
    line.AddOption({"model", 0, "NAME", "the design the devices are built from (T4)"});
    line.AddOption({"guid-seed", 0, "S", "device i's GUID is derived from S + i"});
    line.AddOption({"first-index", 0, "N", "the first device's place in a venue several simulators share"});
    line.AddOption({"meter-rate", 0, "HZ", "how often meters and sensors change (0: never)"});
    line.AddOption({"work-folder", 0, "DIR", "presets, files and event logs (default: a temporary folder)"});
    line.AddOption({"verification-code", 0, "TEXT", "the code peers off loopback must authenticate with"});
    line.AddOption({"drop-replies", 0, "F", "leave this share of requests unanswered"});
    line.AddOption({"delay-replies", 0, "F", "answer this share of requests late"});
    line.AddOption({"delay-ms", 0, "MS", "how late a delayed reply comes"});
    line.AddOption({"close-connections", 0, "F", "close the connection on this share of requests"});
    line.AddOption({"malformed-lines", 0, "F", "answer this share of requests with a malformed line"});
    line.AddOption({"log-level", 0, "0..6", "the protocol library's log level (1: errors)"});
    line.AddOption({"firmware-version", 0, "1.2.3", "the firmware version the devices report at start"});
    line.AddOption({"offline-ms", 0, "MS", "how long a device stays offline after a firmware update"});
    line.AddOption({"class-name", 0, "NAME", "the class name the devices report at start"});
    line.AddOption({"silent-links", 0, "0|1", "answer discovery and accept connections, then never speak on them"});
    line.AddOption({"commands", 0, "0|1", "answer get and restart commands on standard input; end when it closes"});
    // No positional count is set, so it stays at none and a stray word is refused.
    return line;
}

// Answers each command line of standard input until it closes or a signal asks to stop. A line
// past the longest command is answered once as refused and skipped to its end.
void AnswerCommands(DeviceSim::Simulator& simulator)
{
    // Carries an unfinished line from one read to the next, since a read may end in the middle of
    // a line or bring several.
    std::string pending;
    bool skipping = false;
    char chunk[4096];
    while (!stopRequested) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // The timeout brings the loop back to stopRequested when no input comes. A signal that
        // interrupts the wait gives EINTR, which also leads back to the loop condition.
        const int ready = ::poll(&input, 1, 100);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return; // whoever drove the simulator has gone
        for (ssize_t i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (c != '\n') {
                if (skipping)
                    continue;
                // Tested before the character is added, so a line of exactly kMaxCommandLine
                // characters is still accepted. The next character draws the refusal at once,
                // without waiting for the newline, and pending stays bounded.
                if (pending.size() >= DeviceSim::kMaxCommandLine) {
                    skipping = true;
                    pending.clear();
                    std::cout << "=error line too long" << std::endl;
                    continue;
                }
                pending.push_back(c);
                continue;
            }
            // A skipped line has had its refusal already; answering here too would give two
            // answers to one line and put the driver out of step. The endl flushes, as a driver on
            // a pipe waits for the answer.
            if (!skipping)
                std::cout << DeviceSim::AnswerCommand(simulator, pending) << std::endl;
            skipping = false;
            pending.clear();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    ToolCli::CommandLine line = Options();
    if (line.Parse(argc, argv, std::cout, std::cerr) == ToolCli::CommandLine::Outcome::Exit)
        return line.ExitCode();

    DeviceSim::Options options;
    bool commands = false;
    // The library's log shares standard output with the device list: errors only, unless asked.
    uint64_t logLevel = Quenta::LogLevel::Error;
    // Goes through the options in command line order, so a repeated one overwrites the earlier
    // value; still, each value is checked, and a bad one is refused even when a good one follows.
    // An option that is not given leaves its default. A new option needs a branch here besides its
    // AddOption: without one it would be accepted and do nothing.
    for (const auto& [name, text] : line.Given()) {
        const char* value = text.c_str();
        uint64_t number = 0;
        double fraction = 0;
        bool ok = true;
        if (name == "count") {
            ok = ParseUnsigned(value, DeviceSim::Options::kMaxCount, number);
            // After a failed parse this stores 0, but the check at the end of the loop body
            // refuses the command line before the options are used.
            options.count = static_cast<int>(number);
        } else if (name == "base-address") {
            options.baseAddress = value;
        } else if (name == "port") {
            ok = ParseUnsigned(value, 65535, number);
            // The limit of 65535 makes the cast lossless.
            options.port = static_cast<uint16_t>(number);
        } else if (name == "request-port") {
            ok = ParseUnsigned(value, 65535, number);
            options.requestPort = static_cast<uint16_t>(number);
        } else if (name == "family") {
            options.family = value;
        } else if (name == "model") {
            options.model = value;
        } else if (name == "guid-seed") {
            ok = ParseUnsigned(value, UINT64_MAX, number);
            options.guidSeed = number;
        } else if (name == "first-index") {
            ok = ParseUnsigned(value, DeviceSim::Options::kMaxFirstIndex, number);
            options.firstIndex = static_cast<int>(number);
        } else if (name == "meter-rate") {
            ok = ParseNumber(value, options.meterRateHz);
        } else if (name == "work-folder") {
            options.workFolder = value;
        } else if (name == "verification-code") {
            options.verificationCode = value;
        } else if (name == "drop-replies") {
            ok = ParseNumber(value, fraction);
            // Only the form was checked here; the options as a whole go through Simulator::Check
            // before a simulator is built.
            options.faults.dropReply = fraction;
        } else if (name == "delay-replies") {
            ok = ParseNumber(value, fraction);
            options.faults.delayReply = fraction;
        } else if (name == "delay-ms") {
            ok = ParseUnsigned(value, DeviceSim::Faults::kMaxDelayMs, number);
            options.faults.delayMs = static_cast<unsigned>(number);
        } else if (name == "close-connections") {
            ok = ParseNumber(value, fraction);
            options.faults.closeConnection = fraction;
        } else if (name == "malformed-lines") {
            ok = ParseNumber(value, fraction);
            options.faults.malformedLine = fraction;
        } else if (name == "silent-links") {
            // Disco answered, connections accepted, and then not a byte on them.
            ok = ParseUnsigned(value, 1, number);
            options.faults.silentLinks = number == 1;
        } else if (name == "commands") {
            ok = ParseUnsigned(value, 1, number);
            commands = number == 1;
        } else if (name == "firmware-version") {
            // A version text: digits and dots, as devices report it.
            options.firmwareVersion = value;
            // One to 64 characters: "1.2.3" passes, "1.2b" does not.
            ok = !options.firmwareVersion.empty() && options.firmwareVersion.size() <= 64 &&
                 options.firmwareVersion.find_first_not_of("0123456789.") == std::string::npos;
        } else if (name == "class-name") {
            options.className = value;
            ok = !options.className.empty(); // its form is checked with the other options
        } else if (name == "offline-ms") {
            ok = ParseUnsigned(value, DeviceSim::Options::kMaxOfflineMs, number);
            options.firmwareOfflineMs = static_cast<unsigned>(number);
        } else if (name == "log-level") {
            // Parsed straight into logLevel, which keeps the errors-only default unless the value
            // is good.
            ok = ParseUnsigned(value, Quenta::LogLevel::Trace, logLevel);
        }
        // The first bad value ends the run with code 2 before anything is started: "--port 70000"
        // gives "bad value '70000' of --port".
        if (!ok)
            return line.Refuse(std::cerr, "bad value '" + text + "' of --" + name);
    }

    // Installed, the simulator reads the definition files installed beside it (share/malvent);
    // in the build tree, the source tree's.
    std::error_code exeError;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", exeError);
    // Two steps up from the program: /usr/bin/devicesim leads to /usr/share/malvent.
    const std::filesystem::path installed = exe.parent_path().parent_path() / "share" / "malvent";
    // exeError is tested before is_directory reuses it, so a failed read_symlink skips the folder
    // test. In either failure resourcesDir keeps its default.
    if (!exeError && std::filesystem::is_directory(installed / "DefinitionFiles", exeError))
        options.resourcesDir = installed.string();

    std::string error;
    // Options that do not fit end with 2, as a bad command line does; a simulator that fails to
    // start ends with 1. The check comes before the log folder is made, so a refused run leaves
    // none behind.
    if (!DeviceSim::Simulator::Check(options, error)) {
        std::cerr << "devicesim: " << error << "\n";
        return 2;
    }
    Quenta::QuentaLog::Instance().SetLevel(logLevel);
    // The library's log file goes to the user's state folder, never where the simulator was started.
    std::string logFolder = LogFiles::StateFolder();
    std::error_code folderError;
    if (!logFolder.empty()) {
        logFolder += "/devicesim";
        // A folder that already exists is no error, so later runs reuse it.
        std::filesystem::create_directories(logFolder, folderError);
    }
    // Without a usable folder the file log is turned off and the simulator still runs.
    if (logFolder.empty() || folderError)
        Quenta::QuentaLog::Instance().SetWriteFile(false);
    else
        Quenta::QuentaLog::Instance().SetPath(logFolder);
    // Installed before Start, so a signal during start-up only sets the flag: the devices are
    // still listed, the loop below ends at once and Stop runs.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    DeviceSim::Simulator simulator(options);
    if (!simulator.Start(error)) {
        std::cerr << "devicesim: " << error << "\n";
        return 1;
    }
    for (const DeviceSim::DeviceInfo& device : simulator.Devices())
        std::cout << device.name << " " << device.address << " " << device.port << " " << device.guid << "\n";
    // The endl flushes the device lines along with "ready", so a reader that has seen "ready" has
    // the full list.
    std::cout << "ready" << std::endl;
    if (commands)
        AnswerCommands(simulator);
    // With --commands this loop is passed over: AnswerCommands has returned, which already means
    // the input ended or a stop was asked for. Both ways lead to the same Stop.
    while (!commands && !stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    simulator.Stop();
    return 0;
}
