#pragma once

#include "objects/deviceabstractionfactory.h"
#include "objects/modelroot.h"
#include "objects/users.h"

#include <cstdint>
#include <string>

namespace Veyra {

class LibContext;

// The device model as its objects reach it: the library context, the device-abstraction
// factory the class structures create blocks with, and the users table that rights settings
// name. Owns its object tree like any model object; the model's thread only.
class Device : public ModelRoot {
public:
    Device(LibContext* context, std::uint32_t deviceId, const std::string& className, const std::string& instanceName)
        : ModelRoot(className, instanceName, instanceName, nullptr),
          context(context),
          deviceId(deviceId)
    {
        device = this;
    }

    LibContext* getContext() const { return context; }
    std::uint32_t getDeviceId() const { return deviceId; }
    // NoDAFactoryException ("Device has no device abstraction factory") when the device has
    // none.
    DeviceAbstractionFactory& getDeviceAbstractionFactory() const;
    // The device's own users table, else the process-wide default one.
    UsersTable& getUsers() { return users ? *users : getDefaultUsers(); }
    const UsersTable& getUsers() const { return users ? *users : getDefaultUsers(); }
    // Not owned; null returns the device to the default table.
    void setUsers(UsersTable* table) { users = table; }

protected:
    // The factory in use: the embedded one unless a derived device replaces or clears it.
    DeviceAbstractionFactory* factory = &embeddedFactory;

private:
    LibContext* context;
    std::uint32_t deviceId;
    UsersTable* users = nullptr;
    DeviceAbstractionFactory embeddedFactory;
};

} // namespace Veyra
