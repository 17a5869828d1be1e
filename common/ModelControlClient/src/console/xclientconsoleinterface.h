#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class veyraInterface;

namespace Veyra {
class quentaDriverInterface;
class veyraInterfaceImpl;
class xClient;
} // namespace Veyra

class xClientConsoleInterface;

// Takes the console, the reply (appended to) and the tokens (the command word first); false ends
// the console's run.
using ConsoleCommandHandler = bool (*)(xClientConsoleInterface&, std::string&, const std::vector<std::string>&);

struct ConsoleCommand {
    std::string description;
    std::string usage;
    ConsoleCommandHandler handler = nullptr;
};

// The developer console over one facade: 52 named commands that list, pair, read and set
// simulated and network devices, and handle presets, files, firmware and listeners. It takes raw
// paths, URLs and device commands, so it has local callers only (tests, tools/modelconsole): never
// wire it to the network, the WebSocket or any request.
// Threads: one caller at a time; the operations it calls take their own locks.
class xClientConsoleInterface {
public:
    xClientConsoleInterface();

    // Links the console to the objects its commands call; all three must outlive it. The facade
    // links the console of its instance record when it is made.
    void Link(Veyra::quentaDriverInterface* bridge, veyraInterface* facade, Veyra::veyraInterfaceImpl* implementation);
    Veyra::quentaDriverInterface* LinkedBridge() const { return bridge; }
    veyraInterface* LinkedFacade() const { return facade; }
    Veyra::veyraInterfaceImpl* LinkedImplementation() const { return implementation; }
    // Detaches and empties the table (the instance record is going).
    void Reset();

    // Stores under the name in lower case (A-Z only); a same-named entry is replaced.
    void RegisterCommand(const std::string& name, ConsoleCommandHandler handler, const std::string& description,
                         const std::string& usage);
    const std::map<std::string, ConsoleCommand>& Commands() const { return commands; }

    // Runs one tokenised line: looks the command word up in lower case and calls its handler.
    // An unknown word answers "Unknown command: <word>" and keeps running; no tokens do nothing.
    bool Execute(const std::vector<std::string>& tokens, std::string& reply);
    // Splits a line at blanks and tabs (no quoting) and runs it.
    bool ExecuteLine(const std::string& line, std::string& reply);
    static std::vector<std::string> SplitLine(const std::string& line);

    // ---- reply writers; values are not escaped
    static void AppendTextMember(std::string& reply, const std::string& key, const std::string& value);
    static void AppendIntMember(std::string& reply, const std::string& key, long long number);
    static void AppendBoolMember(std::string& reply, const std::string& key, bool flag);
    static void OpenArray(std::string& reply, const std::string& key);
    static void DropTrailingComma(std::string& reply);
    static void CloseArray(std::string& reply);
    static void OpenObject(std::string& reply);
    static void CloseObject(std::string& reply);

    bool IsAttached() const { return attached; }
    const std::string& AttachedGuid() const { return attachedGuid; }

    // State and links, for the command handlers.
    struct Access;

private:
    friend struct Access;
    bool attached = false;
    std::string attachedGuid;
    std::shared_ptr<Veyra::xClient> attachedClient;
    std::map<std::string, ConsoleCommand> commands;
    Veyra::quentaDriverInterface* bridge = nullptr;
    veyraInterface* facade = nullptr;
    Veyra::veyraInterfaceImpl* implementation = nullptr;
};
