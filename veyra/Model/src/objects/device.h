#pragma once

#include "objects/modelobject.h"
#include "objects/users.h"

#include <cstdint>
#include <string>

namespace Veyra {

class LibContext;

// The device model as its objects reach it: the library context and the users table that
// rights settings name. The root's relays, tables and commands build on this. Owns its object
// tree like any model object; the model's thread only.
class Device : public ModelObject {
public:
    Device(LibContext* context, std::uint32_t deviceId, const std::string& className, const std::string& instanceName)
        : ModelObject(0, className, instanceName, instanceName, nullptr),
          context(context),
          deviceId(deviceId)
    {
        device = this;
    }

    LibContext* getContext() const { return context; }
    std::uint32_t getDeviceId() const { return deviceId; }
    // The device's own users table, else the process-wide default one.
    UsersTable& getUsers() { return users ? *users : getDefaultUsers(); }
    const UsersTable& getUsers() const { return users ? *users : getDefaultUsers(); }
    // Not owned; null returns the device to the default table.
    void setUsers(UsersTable* table) { users = table; }

private:
    LibContext* context;
    std::uint32_t deviceId;
    UsersTable* users = nullptr;
};

} // namespace Veyra
