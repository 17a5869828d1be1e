// modelconsole: the model client's developer console on standard input. One command a line,
// tokens separated by blanks; each reply is printed on its own line. "exit" or "q" ends it.
//
//   modelconsole [--storage <folder>]
//
// The facade is configured as a gateway named "ModelConsole" and started without listeners
// ("infaddall <port>" or "addListener <ip> <port>" adds them).

#include "modelclient/console/xclientconsoleinterface.h"
#include "modelclient/facade/veyrainterface.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    std::string storage = "./modelconsole-storage";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--storage" && i + 1 < argc) {
            storage = argv[++i];
        } else {
            std::cerr << "usage: modelconsole [--storage <folder>]\n";
            return 2;
        }
    }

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
