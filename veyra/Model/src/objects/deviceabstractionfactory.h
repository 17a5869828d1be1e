#pragma once

#include "values/anyvalue.h"
#include "values/modelstream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Veyra {

class DeviceAbstraction;
class DeviceAbstractionDefinition;
class DeviceAbstractionInterface;
class ModelObject;

// The kinds of device abstraction a device offers, by type name, and the making of blocks of
// them. "SystemSources" and "SystemSinks" are there from the start. Owned by its device; the
// model's thread only.
class DeviceAbstractionFactory {
public:
    DeviceAbstractionFactory();
    DeviceAbstractionFactory(const DeviceAbstractionFactory&) = delete;
    DeviceAbstractionFactory& operator=(const DeviceAbstractionFactory&) = delete;
    virtual ~DeviceAbstractionFactory();

    // Registers the two system kinds again, replacing what is registered under their names.
    virtual void registerDefaultInterfaces();
    // The kind of the name; BadDeviceAbstractionTypeException when none is registered.
    virtual const DeviceAbstractionInterface& getInterface(const std::string& typeName) const;
    // Takes the kind, replacing (and deleting) one registered under its type name.
    virtual void registerInterface(std::unique_ptr<DeviceAbstractionInterface> kind);
    // A new block of the kind, owned by the caller. The owner and the settings are the
    // structure's to apply; this factory leaves them alone.
    virtual std::unique_ptr<DeviceAbstraction> create(const std::string& typeName, std::uint32_t id,
                                                      const std::string& name, DeviceAbstractionDefinition* member,
                                                      ModelObject* owner, const ValueMap& settings);

private:
    std::map<std::string, std::unique_ptr<DeviceAbstractionInterface>> interfaces;
};

} // namespace Veyra
