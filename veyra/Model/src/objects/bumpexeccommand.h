#pragma once

#include "objects/execcommand.h"

namespace Veyra {

// The "bump" command every device carries on its root: steps the parameter named by the text
// argument "parameter" by the whole number of steps in "mult" (signed 32-bit) and answers its
// new value. Owned by the device; the model's thread only.
class BumpExecCommand : public ExecCommand {
public:
    // Registers itself on the owner.
    explicit BumpExecCommand(ModelObject* owner);

    // False with the result text "Invalid parameter or value" for a missing or mistyped argument
    // or an unknown parameter; nothing changes then.
    bool execOn(ModelObject* target, std::vector<AnyValue>& arguments, AnyValue& result,
                const GlobalAddress& caller) override;
    // execOn on the owner.
    bool execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& caller) override;
};

} // namespace Veyra
