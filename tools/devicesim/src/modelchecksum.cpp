// The device's answer to "checksum" on "/": what a controller asks to learn whether the device
// still holds the configuration it sent.

#include "modelstorage.h"

namespace DeviceSim {

bool ModelStorage::Checksum(const std::vector<std::string>& arguments, std::string& result)
{
    const std::string algorithm = arguments.empty() || arguments.front().empty() ? "fnv1a" : arguments.front();
    if (algorithm != "fnv1a") {
        result = "Unknown algorithm";
        return false;
    }
    std::lock_guard<std::mutex> lock(modelLock);
    result = model.GetChecksum();
    return !result.empty();
}

} // namespace DeviceSim
