#pragma once

// The action-group executor's periodic step, run once per tick on the message-processing thread.
// The executor implements it and registers itself with the control API server.
class IActionGroupProcessor {
public:
    virtual ~IActionGroupProcessor() = default;
    virtual void ProcessActionGroups() = 0;
};
