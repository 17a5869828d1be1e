#pragma once

#include <memory>

namespace Veyra {
class LogStore;
}

// What the control API server calls of the device log manager, which follows the devices' event
// logs. The manager implements it and is handed to the server at start-up; it locks itself, so
// the main and the message-processing thread may call it.
class IDeviceLogManager {
public:
    virtual ~IDeviceLogManager() = default;
    virtual void SetLogLevel(int level) = 0;
    virtual void SetLogStore(std::shared_ptr<Veyra::LogStore> store) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};
