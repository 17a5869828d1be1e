#pragma once
// How the device handle and its collaborators find a service of the driver, or warn of what is
// missing.

#include "driver/quentadriver.h"
#include "log/quenta_log.h"

namespace Quenta {

// The driver's service that `get` names, or null after the warning (through `log`) of what is
// missing.
template <class Service>
Service* ServiceOrWarn(const QuentaLoggable& log, QuentaDriver* driver, Service* (QuentaDriver::*get)(),
                       const char* noDriver, const char* noService)
{
    if (!driver) {
        log.LogAtLevel(LogLevel::Warning, noDriver);
        return nullptr;
    }
    Service* service = (driver->*get)();
    if (!service)
        log.LogAtLevel(LogLevel::Warning, noService);
    return service;
}

} // namespace Quenta
