#pragma once

#include "interfaces/interfaceconfiguration.h"

#include <string>

// What the control API server and its message processor call of the model control client's
// facade (veyraInterface). The facade implements it and is handed to the server at start-up; it
// may be called from the main and the message-processing thread and guards itself with its own
// re-entrant instance lock, taken blocking by every operation here, the tick steps included.
class IModelInterface {
public:
    virtual ~IModelInterface() = default;

    virtual bool Configure(const InterfaceConfiguration& configuration) = 0;
    // Failures of the driver start arrive as std::exception.
    virtual void Start(int interfacePort) = 0;
    virtual void Stop() = 0;
    virtual void DisconnectAllEndpoints() = 0;
    // The protocol driver's log folder and level.
    virtual void ConfigureEndpoint(const std::string& logPath, int level) = 0;
    virtual void SetveyraClientLogPath(const std::string& folder, int logFileCount) = 0;
    // Folder of the simulated devices' storage (file-based presets).
    virtual void SetModelStorageRoot(const std::string& path) = 0;

    // Tick steps, on the message-processing thread: the bridge's meter queue, then its response
    // queue followed by the cull of unresponsive devices.
    virtual void ProcessMeterQueue() = 0;
    virtual void ProcessResponseQueue() = 0;
};
