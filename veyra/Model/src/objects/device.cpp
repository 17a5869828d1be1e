#include "objects/device.h"

#include "values/veyraexception.h"

namespace Veyra {

DeviceAbstractionFactory& Device::getDeviceAbstractionFactory() const
{
    if (!factory)
        throw NoDAFactoryException();
    return *factory;
}

} // namespace Veyra
