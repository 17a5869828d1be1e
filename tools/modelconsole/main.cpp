// modelconsole: the model client's developer console on standard input. One command a line,
// tokens separated by blanks; each reply is printed on its own line. "exit" or "q" ends it.
//
//   modelconsole [--storage <folder>]   (--help lists the options)
//
// Its storage, log and event database lie under --storage, by default the user's state folder.
// The facade is configured as a gateway named "ModelConsole" and started without listeners
// ("infaddall <port>" or "addListener <ip> <port>" adds them).

#include "logfiles/statefolder.h"
#include "modelclient/console/xclientconsoleinterface.h"
#include "modelclient/facade/veyrainterface.h"
#include "toolcli/commandline.h"
#include "veyra/runtime/libcontext.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    ToolCli::CommandLine options("modelconsole", "[options]",
                                 "The model client's developer console: one command a line on standard input, each "
                                 "reply on its own\nline; \"exit\" or \"q\" ends it.");
    options.AddOption({"storage", 0, "DIR",
                       "the model's storage folder, with its logs and event database (default: "
                       "$XDG_STATE_HOME/malvent/modelconsole)"});
    if (options.Parse(argc, argv, std::cout, std::cerr) == ToolCli::CommandLine::Outcome::Exit)
        return options.ExitCode();
    std::string storage = options.Value("storage");
    if (!options.Has("storage") && !LogFiles::StateFolder().empty())
        storage = LogFiles::StateFolder() + "/modelconsole";
    if (storage.empty())
        return options.Refuse(std::cerr, "no storage folder: give one with --storage");
    std::error_code folderError;
    std::filesystem::create_directories(storage, folderError);
    if (folderError)
        return options.Refuse(std::cerr, "cannot make the storage folder " + storage + ": " + folderError.message());
    // The client's log and the model's event database go there too, never where the console was
    // started.
    SetInitialClientLogFolder(storage);
    Veyra::LibContext::SetDefaultFilesFolder(storage);

    veyraInterface facade;
    facade.SetModelStorageRoot(storage);
    InterfaceConfiguration configuration;
    configuration.name = "ModelConsole";
    configuration.guid = "{ModelConsole}";
    configuration.className = "Malvent.Gateway";
    if (facade.Configure(configuration))
        facade.Start(0);

    xClientConsoleInterface& console = facade.Console();
    std::string line;
    bool running = true;
    // Lines longer than this are refused rather than parsed.
    constexpr std::size_t maxLine = 64 * 1024;
    while (running && std::getline(std::cin, line)) {
        if (line.size() > maxLine) {
            std::cout << "Line too long\n";
            continue;
        }
        std::string reply;
        try {
            running = console.ExecuteLine(line, reply);
        } catch (const std::exception& e) {
            // Commands other than bump, paramProp and getparam let their callees' exceptions through.
            reply += "Exception: ";
            reply += e.what();
        }
        facade.ProcessMeterQueue();
        facade.ProcessResponseQueue();
        if (!reply.empty())
            std::cout << reply << '\n' << std::flush;
    }
    facade.Stop();
    return 0;
}
