#pragma once

#include "objects/execcommand.h"

#include <string>
#include <vector>

namespace Veyra {

class IPresetCommands;

// The base of the preset exec commands and of the factory reset: text arguments read by their
// declared name, and the result JSON {"presets", "status", "version"}. Owned by the object that
// registers it; the model's thread only.
class PresetExecCommandBase : public ExecCommand {
public:
    explicit PresetExecCommandBase(ModelObject* owner);

    // The text of the argument at the position the name has among the declared arguments:
    // BadExecParameterException for an undeclared name, std::out_of_range past the arguments
    // given, AnyValueTypeException for a value that is not a text.
    std::string getArgument(const std::string& argumentName, const std::vector<AnyValue>& given) const;
    // Compact JSON: "status"; "version" when not empty; "presets" when not empty, as JSON when
    // it parses, else as a string.
    static std::string makeResultJson(const std::string& status, const std::string& version,
                                      const std::string& presets);

protected:
    // Declares the name, the text arguments and the text result.
    void declare(const std::string& commandName, const std::vector<std::string>& argumentNames);
    IPresetCommands* presetCommands() const;
};

// "recall", "update", "new", "delete": (type, group, name), or (type, name) for the group-less
// types "Local", "System" and "Speaker".
class PresetAddressedExecCommand : public PresetExecCommandBase {
public:
    enum class Operation { Recall, Store, Add, Delete };
    PresetAddressedExecCommand(ModelObject* owner, Operation operation);
    bool execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller) override;

private:
    Operation operation;
    std::string statusWord;
};

class PresetRecallExecCommand : public PresetAddressedExecCommand {
public:
    explicit PresetRecallExecCommand(ModelObject* owner) : PresetAddressedExecCommand(owner, Operation::Recall) {}
};

class PresetStoreExecCommand : public PresetAddressedExecCommand {
public:
    explicit PresetStoreExecCommand(ModelObject* owner) : PresetAddressedExecCommand(owner, Operation::Store) {}
};

class PresetAddExecCommand : public PresetAddressedExecCommand {
public:
    explicit PresetAddExecCommand(ModelObject* owner) : PresetAddressedExecCommand(owner, Operation::Add) {}
};

class PresetDeleteExecCommand : public PresetAddressedExecCommand {
public:
    explicit PresetDeleteExecCommand(ModelObject* owner) : PresetAddressedExecCommand(owner, Operation::Delete) {}
};

// "rename": (type, group, name, new name), or (type, name, new name) for the group-less types.
class PresetRenameExecCommand : public PresetExecCommandBase {
public:
    explicit PresetRenameExecCommand(ModelObject* owner);
    bool execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller) override;
};

// "send": one collection request in, the device's collection out.
class PresetSendExecCommand : public PresetExecCommandBase {
public:
    explicit PresetSendExecCommand(ModelObject* owner);
    bool execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller) override;
};

// "receive": one collection to store; answers the new presets version.
class PresetReceiveExecCommand : public PresetExecCommandBase {
public:
    explicit PresetReceiveExecCommand(ModelObject* owner);
    bool execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller) override;
};

// "reset" of every device: the factory reset of the whole tree at the level given ("" when
// none or more than one argument is given). Owned by the device.
class FactoryResetExecCommand : public PresetExecCommandBase {
public:
    explicit FactoryResetExecCommand(ModelObject* device);
    bool execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller) override;
};

} // namespace Veyra
