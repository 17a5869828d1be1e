#include "objects/deviceabstractionfactory.h"

#include "objects/deviceabstraction.h"
#include "objects/deviceabstractioninterface.h"
#include "values/veyraexception.h"

namespace Veyra {

DeviceAbstractionFactory::DeviceAbstractionFactory()
{
    registerInterface(std::make_unique<DA_SystemSourcesInterface>());
    registerInterface(std::make_unique<DA_SystemSinksInterface>());
}

DeviceAbstractionFactory::~DeviceAbstractionFactory() = default;

void DeviceAbstractionFactory::registerDefaultInterfaces()
{
    registerInterface(std::make_unique<DA_SystemSourcesInterface>());
    registerInterface(std::make_unique<DA_SystemSinksInterface>());
}

const DeviceAbstractionInterface& DeviceAbstractionFactory::getInterface(const std::string& typeName) const
{
    const auto found = interfaces.find(typeName);
    if (found == interfaces.end())
        throw BadDeviceAbstractionTypeException(typeName);
    return *found->second;
}

void DeviceAbstractionFactory::registerInterface(std::unique_ptr<DeviceAbstractionInterface> kind)
{
    const std::string key = kind->getTypeName();
    interfaces[key] = std::move(kind);
}

std::unique_ptr<DeviceAbstraction> DeviceAbstractionFactory::create(const std::string& typeName, std::uint32_t id,
                                                                    const std::string& name,
                                                                    DeviceAbstractionDefinition* member, ModelObject*,
                                                                    const ValueMap&)
{
    return std::make_unique<DeviceAbstraction>(id, name, getInterface(typeName), member);
}

} // namespace Veyra
