// soak: the show-day soak. Simulated loudspeakers in several simulator processes, the program
// beside them, a venue paired to them, meters subscribed, steady sets and a fault every period;
// every confirmed set checked on its loudspeaker. Exit code 0 when no set was lost, 1 when one
// was (or the run broke off), 2 for a bad command line. Runs only where loopback is the sole
// network interface (a fresh network namespace).

#include "soak/soakoptions.h"
#include "soak/soakrun.h"

#include "toolcli/commandline.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>

int main(int argc, char** argv)
{
    ToolCli::CommandLine line("soak", "[options]",
                              "The show-day soak of the program beside simulated loudspeakers on loopback; "
                              "every limit is checked before anything starts.");
    const Soak::Options limits;
    line.AddOption(
        {"devices", 0, "N", "loudspeakers and speakers (1.." + std::to_string(limits.kMaxDevices) + ", 1000)"});
    line.AddOption(
        {"seconds", 0, "S", "how long the faults go on (1.." + std::to_string(limits.kMaxSeconds) + ", 3600)"});
    line.AddOption({"fault-period", 0, "S",
                    "seconds between faults (" + std::to_string(limits.kMinFaultPeriod) + ".." +
                        std::to_string(limits.kMaxFaultPeriod) + ", 60)"});
    line.AddOption({"per-process", 0, "N", "loudspeakers per simulator process (1..250, 250)"});
    line.AddOption({"meter-rate", 0, "HZ", "how often meters move (0..100, 10)"});
    line.AddOption({"sample-period", 0, "S", "seconds between records (1..600, 10)"});
    line.AddOption({"settle", 0, "S", "how long a confirmed set may take to reach its loudspeaker (1..600, 30)"});
    line.AddOption({"sets-per-second", 0, "N", "steady sets beside the faults (0..100, 2)"});
    line.AddOption({"burst", 0, "N", "speakers a burst of sets goes to (1..1000, 100)"});
    line.AddOption({"program", 0, "FILE", "the malvent program (default: the build tree's)"});
    line.AddOption({"simulator", 0, "FILE", "the devicesim program (default: the build tree's)"});
    line.AddOption({"record", 0, "FILE", "one tab-separated line per record"});
    line.AddOption({"keep", 0, "", "keep the work folder (logs of the program and simulators)"});
    if (line.Parse(argc, argv, std::cout, std::cerr) == ToolCli::CommandLine::Outcome::Exit)
        return line.ExitCode();

    std::vector<std::pair<std::string, std::string>> given{{"program", SOAK_PROGRAM}, {"simulator", SOAK_SIMULATOR}};
    given.insert(given.end(), line.Given().begin(), line.Given().end());
    Soak::Options options;
    std::string problem;
    if (!Soak::ReadOptions(given, options, problem))
        return line.Refuse(std::cerr, problem);
    std::string others;
    if (!Soak::OnlyLoopback(others)) {
        std::cerr << "soak: runs only beside loopback alone (unshare --net); this namespace also has " << others
                  << "\n";
        return ToolCli::CommandLine::BadCommandLine;
    }

    // Interrupted, it still settles the last sets, reports and ends what it started.
    std::signal(SIGINT, [](int) { Soak::AskToStop(); });
    std::signal(SIGTERM, [](int) { Soak::AskToStop(); });
    QCoreApplication app(argc, argv);
    const Soak::Outcome outcome = Soak::Run(options, std::cout);
    return outcome.Passed() ? 0 : 1;
}
