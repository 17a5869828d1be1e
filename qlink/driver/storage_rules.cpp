#include "driver/storage_rules.h"

#include "driver/driver_services.h"
#include "storage/istorage.h"
#include "transport/networkinterface.h"

namespace Quenta {

namespace {

constexpr const char* kDeviceNameKey = "/configuration/device/name";
constexpr const char* kLazyConnectKey = "/configuration/network/rules/connect/lazy";
constexpr const char* kParentPathsKey = "/configuration/network/rules/security/allowparentpaths";

// "<prefix><key> returned": the status text follows as the logged value.
std::string StatusMessage(const char* prefix)
{
    std::string text(prefix);
    text.append(kDeviceNameKey);
    text.append(" returned");
    return text;
}

} // namespace

StorageRules::StorageRules()
{
    SetLogModuleName("QDRV");
}

bool StorageRules::ReadConfigFlag(DriverDiscovery* service) const
{
    const auto storage = service ? service->GetStorage() : nullptr;
    if (!storage)
        return false;
    Json::Value value;
    if (storage->GetValueForPath(kLazyConnectKey, "variant", value) != IStorage::PathOk)
        return false;
    return value.isBool() && value.asBool();
}

bool StorageRules::ParentPathsAllowed(DriverDiscovery* service) const
{
    if (!service)
        return false;
    const auto storage = service->GetStorage();
    if (!storage) {
        LogAtLevel(LogLevel::Warning, "QN7885W ParentPathsAllowed: Storage not found");
        return false;
    }
    Json::Value value;
    if (storage->GetValueForPath(kParentPathsKey, "variant", value) != IStorage::PathOk) {
        LogAtLevel(LogLevel::Detail, "QN7884W ParentPathsAllowed: Parameter not found");
        return false;
    }
    if (!value.isBool()) {
        LogAtLevel(LogLevel::Error, "QN7883E ParentPathsAllowed: Parameter is not boolean");
        return false;
    }
    return value.asBool();
}

bool StorageRules::UpdateDeviceName(DriverDiscovery* service) const
{
    const auto storage = service ? service->GetStorage() : nullptr;
    if (!storage)
        return true;
    std::string name;
    const IStorage::STATUS status = storage->GetValueForPath(kDeviceNameKey, "variant", name);
    if (status != IStorage::PathOk) {
        LogAtLevelWithText(LogLevel::Error, StatusMessage("QN7856E GetValueForPath on "),
                           storage->GetStatusString(status));
        return false;
    }
    if (!name.empty()) {
        LogAtLevelWithText(LogLevel::Info, "QN7860I Device Name", name);
        return true;
    }
    std::string host;
    try {
        host = QuentaHost().Name();
    } catch (const std::exception&) {
        host.clear();
    }
    if (host.empty()) {
        LogAtLevel(LogLevel::Error, "QN7857E host_name returned empty");
        return false;
    }
    const IStorage::STATUS written = storage->SetValueForPath(kDeviceNameKey, "variant", Json::Value(host), false);
    if (written != IStorage::PathOk) {
        LogAtLevelWithText(LogLevel::Error, StatusMessage("QN7858E SetValueForPath on "),
                           storage->GetStatusString(written));
        return false;
    }
    LogAtLevelWithText(LogLevel::Info, "QN7859I Device name changed to", host);
    return true;
}

} // namespace Quenta
