#pragma once

#include "values/anyvalue.h"

#include <string>

namespace Veyra {

// A scope that definition expressions read their free names from: a model object, a class
// structure or a definition member, chained outward through getParent. No data of its own.
class ScriptVariableContext {
public:
    virtual ~ScriptVariableContext() = default;

    virtual AnyValue getVariable(const std::string& name) = 0;
    virtual bool hasVariable(const std::string& name) = 0;
    // The next scope outward, or null at the end of the chain.
    virtual ScriptVariableContext* getParent() = 0;
};

} // namespace Veyra
