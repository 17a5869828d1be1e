#include "presets/presetexeccommands.h"

#include "objects/device.h"
#include "objects/modelobject.h"
#include "presets/presetinterfaces.h"
#include "presets/presetjson.h"
#include "values/valuetypes.h"

#include <json/value.h>

#include <stdexcept>

namespace Veyra {

namespace {

constexpr auto TextType = static_cast<std::uint32_t>(ValueType::String);

bool isGroupLessType(const std::string& type)
{
    return type == "Local" || type == "System" || type == "Speaker";
}

void setResult(AnyValue& result, const std::string& json)
{
    result = AnyValue(MString(json));
}

} // namespace

PresetExecCommandBase::PresetExecCommandBase(ModelObject* owner) : ExecCommand(owner) {}

void PresetExecCommandBase::declare(const std::string& commandName, const std::vector<std::string>& argumentNames)
{
    setName(commandName);
    for (const std::string& argument : argumentNames)
        addArgument(argument, TextType);
    setResultType(TextType);
}

IPresetCommands* PresetExecCommandBase::presetCommands() const
{
    return dynamic_cast<IPresetCommands*>(getOwner());
}

std::string PresetExecCommandBase::getArgument(const std::string& argumentName,
                                               const std::vector<AnyValue>& given) const
{
    const std::size_t index = getArgumentIndex(argumentName);
    return given.at(index).get<MString>();
}

std::string PresetExecCommandBase::makeResultJson(const std::string& status, const std::string& version,
                                                  const std::string& presets)
{
    Json::Value root(Json::objectValue);
    root["status"] = status;
    if (!version.empty())
        root["version"] = version;
    if (!presets.empty()) {
        Json::Value parsed;
        if (parsePresetJson(presets, parsed))
            root["presets"] = std::move(parsed);
        else
            root["presets"] = presets;
    }
    return writePresetJson(root);
}

// ---- recall, update, new, delete ----

PresetAddressedExecCommand::PresetAddressedExecCommand(ModelObject* owner, Operation operation)
    : PresetExecCommandBase(owner),
      operation(operation)
{
    static const char* const names[] = {"recall", "update", "new", "delete"};
    const char* name = names[static_cast<int>(operation)];
    statusWord = name;
    declare(name, {"preset type", "group name", "preset name"});
}

bool PresetAddressedExecCommand::execute(std::vector<AnyValue>& arguments, AnyValue& result,
                                         const GlobalAddress& caller)
{
    std::string type;
    std::string group;
    std::string name;
    bool addressed = false;
    if (arguments.size() == 3) {
        type = getArgument("preset type", arguments);
        group = getArgument("group name", arguments);
        name = getArgument("preset name", arguments);
        addressed = true;
    } else if (arguments.size() == 2) {
        type = getArgument("preset type", arguments);
        // The short form: the name stands where the group would.
        name = getArgument("group name", arguments);
        addressed = isGroupLessType(type);
    }
    IPresetCommands* commands = presetCommands();
    std::string version;
    bool ok = false;
    if (addressed && commands) {
        switch (operation) {
        case Operation::Recall:
            ok = commands->recallPreset(type, group, name, caller);
            break;
        case Operation::Store:
            ok = commands->storePreset(type, group, name, version, caller);
            break;
        case Operation::Add:
            ok = commands->addPreset(type, group, name, version, caller);
            break;
        case Operation::Delete:
            ok = commands->deletePreset(type, group, name, version, caller);
            break;
        }
    }
    const std::string status = "Preset " + statusWord + (ok ? " success" : " failed");
    setResult(result, makeResultJson(status, operation == Operation::Recall ? std::string() : version, std::string()));
    return ok;
}

// ---- rename ----

PresetRenameExecCommand::PresetRenameExecCommand(ModelObject* owner) : PresetExecCommandBase(owner)
{
    declare("rename", {"preset type", "group name", "preset name", "preset newname"});
}

bool PresetRenameExecCommand::execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller)
{
    std::string type;
    std::string group;
    std::string name;
    std::string newName;
    bool addressed = false;
    if (arguments.size() == 4) {
        type = getArgument("preset type", arguments);
        group = getArgument("group name", arguments);
        name = getArgument("preset name", arguments);
        newName = getArgument("preset newname", arguments);
        addressed = true;
    } else if (arguments.size() == 3) {
        type = getArgument("preset type", arguments);
        name = getArgument("group name", arguments);
        newName = getArgument("preset name", arguments);
        addressed = isGroupLessType(type);
    }
    IPresetCommands* commands = presetCommands();
    std::string version;
    const bool ok = addressed && commands && commands->renamePreset(type, group, name, newName, version, caller);
    setResult(result, makeResultJson(ok ? "Preset rename success" : "Preset rename failed", version, std::string()));
    return ok;
}

// ---- send, receive ----

PresetSendExecCommand::PresetSendExecCommand(ModelObject* owner) : PresetExecCommandBase(owner)
{
    declare("send", {"presets"});
}

bool PresetSendExecCommand::execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller)
{
    std::string answer;
    bool ok = false;
    if (arguments.size() == 1) {
        const std::string request = getArgument("presets", arguments);
        if (IPresetCommands* commands = presetCommands())
            ok = commands->sendPresets(request, std::string(), answer, caller);
    }
    setResult(result, makeResultJson(ok ? "Preset send success" : "Preset send failed", std::string(), answer));
    return ok;
}

PresetReceiveExecCommand::PresetReceiveExecCommand(ModelObject* owner) : PresetExecCommandBase(owner)
{
    declare("receive", {"presets"});
}

bool PresetReceiveExecCommand::execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller)
{
    std::string version;
    bool ok = false;
    if (arguments.size() == 1) {
        const std::string collection = getArgument("presets", arguments);
        if (IPresetCommands* commands = presetCommands())
            ok = commands->receivePresets(collection, std::string(), version, caller);
    }
    setResult(result, makeResultJson(ok ? "Preset receive success" : "Preset receive failed", version, std::string()));
    return ok;
}

// ---- reset ----

FactoryResetExecCommand::FactoryResetExecCommand(ModelObject* device) : PresetExecCommandBase(device)
{
    declare("reset", {"level"});
}

bool FactoryResetExecCommand::execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress&)
{
    std::string level;
    if (arguments.size() == 1)
        level = getArgument("level", arguments);
    std::string message;
    ModelObject* target = getOwner();
    if (Device* device = target ? target->getDevice() : nullptr)
        target = device;
    const bool ok = target && target->applyFactoryReset(level, message);
    setResult(result, makeResultJson(ok ? "Factory reset success" : "Factory reset failed", message, std::string()));
    return ok;
}

} // namespace Veyra
