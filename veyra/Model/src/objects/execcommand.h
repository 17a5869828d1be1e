#pragma once

#include "values/anyvalue.h"
#include "values/modelstream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

class GlobalAddress;
class ModelObject;

// A named operation an object offers besides its parameters, with a typed signature that
// callers fill by position. Not owned by the object's command map (its creator owns it);
// the model's thread only.
class ExecCommand {
public:
    // One declared argument: its name, value type code and metadata.
    struct Argument {
        std::string name;
        std::uint32_t type = 0;
        ValueMap meta;
    };

    explicit ExecCommand(ModelObject* owner);
    ExecCommand(const ExecCommand&) = delete;
    ExecCommand& operator=(const ExecCommand&) = delete;
    virtual ~ExecCommand() = default;

    // Entry point: runs execute.
    virtual bool exec(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller);
    // Asks the target object to execute this command.
    virtual bool execOn(ModelObject* target, std::vector<AnyValue>& arguments, AnyValue& result,
                        const GlobalAddress& caller);
    // The command's work; the base hands it to the owner, which relays it to the device.
    virtual bool execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller);
    virtual ModelObject* getOwner() const { return owner; }

    void setName(const std::string& text) { name = text; }
    const std::string& getName() const { return name; }
    // Appends an argument with empty meta; the caller may fill the meta it returns.
    Argument& addArgument(const std::string& argumentName, std::uint32_t type);
    void setResultType(std::uint32_t type) { resultType = type; }
    std::uint32_t getResultType() const { return resultType; }
    const std::vector<Argument>& getArguments() const { return arguments; }
    ValueMap& getMeta() { return meta; }

    // Position of the first argument of that exact name; BadExecParameterException otherwise.
    std::size_t getArgumentIndex(const std::string& argumentName) const;
    // "[<result type> ](<type> <name>, ...)" with the value type names.
    std::string describe(bool withResultType) const;

protected:
    ModelObject* owner;
    std::string name;
    std::uint32_t resultType = 14;
    ValueMap meta;
    std::vector<Argument> arguments;
};

} // namespace Veyra
