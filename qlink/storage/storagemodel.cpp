#include "storage/storagemodel.h"

#include <exception>
#include <sstream>

using Quenta::IStorage;

namespace {
std::string PathText(const char* path)
{
    return path ? std::string(path) : std::string();
}

std::shared_ptr<IStorage> Adopt(IStorage* storage)
{
    if (!storage)
        return nullptr;
    // A storage that already has a shared owner must not get a second, independent one.
    if (auto existing = storage->weak_from_this().lock())
        return existing;
    return std::shared_ptr<IStorage>(storage);
}
} // namespace

StorageModel::StorageModel(IStorage* storage) : _storage(Adopt(storage))
{
    SetLogModuleName("STOR");
}

StorageModel::StorageModel(std::shared_ptr<IStorage> storage) : _storage(std::move(storage))
{
    SetLogModuleName("STOR");
}

std::ostream& StorageModel::Stream(std::ostream& out)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5200I Stream begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5201E No storage");
        return out;
    }
    return _storage->Stream(out);
}

void StorageModel::SetStorageEventHandler(Quenta::ISubscriptionService* service)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5202I SetStorageEventHandler begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5203E No storage");
        return;
    }
    _storage->SetStorageEventHandler(service);
    LogAtLevel(Quenta::LogLevel::Trace, "QN5204I SetStorageEventHandler end");
}

IStorage::STATUS StorageModel::GetValueForPath(const char* path, const char* format, Json::Value& value)
{
    LogAtLevelWithText(Quenta::LogLevel::Trace, "QN5206I GetValueForPath(Json::Value) begin", PathText(path));
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5207E No storage");
        return InvalidAccess;
    }
    std::ostringstream address;
    address << static_cast<const void*>(_storage.get());
    LogTextAtLevel(Quenta::LogLevel::Trace, "QN5244I Storage address at GetValueForPath (" + address.str() + ")");
    STATUS status;
    try {
        status = _storage->GetValueForPath(path, format, value);
    } catch (const std::exception& e) {
        LogAtLevelWithText(Quenta::LogLevel::Error, "QN5208E Standard exception from GetValueForPath", e.what());
        status = ValueOutOfRange;
    } catch (...) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5209E Non-standard exception from GetValueForPath");
        status = ValueOutOfRange;
    }
    LogAtLevel(Quenta::LogLevel::Trace, "QN5210I GetValueForPath(Json::Value) end");
    return status;
}

IStorage::STATUS StorageModel::GetValueForPath(const char* path, const char* format, std::string& value)
{
    Json::Value json;
    const STATUS status = GetValueForPath(path, format, json);
    if (status != PathOk)
        return status;
    try {
        value = json.asString();
    } catch (const std::exception& e) {
        LogAtLevelWithText(Quenta::LogLevel::Error, "QN5205E Json::Value.asString exception", e.what());
        return ValueOutOfRange;
    }
    return PathOk;
}

bool StorageModel::GetAttributesForPath(const char* path, Json::Value& attributes)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5242I GetAttributesForPath begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5243E No storage");
        return false;
    }
    return _storage->GetAttributesForPath(path, attributes);
}

// Writers through the guard use the JSON form; the text form is refused on purpose.
IStorage::STATUS StorageModel::SetValueForPath(const char*, const char*, const char*, bool)
{
    return InvalidAccess;
}

IStorage::STATUS StorageModel::SetValueForPath(const char* path, const char* format, Json::Value value,
                                               bool enforceAccess)
{
    LogAtLevelWithText(Quenta::LogLevel::Trace, "QN5211I SetValueForPath begin", PathText(path));
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5212E No storage");
        return InvalidAccess;
    }
    STATUS status;
    try {
        status = _storage->SetValueForPath(path, format, value, enforceAccess);
    } catch (const std::exception& e) {
        LogAtLevelWithText(Quenta::LogLevel::Error, "QN5213E Standard exception from SetValueForPath", e.what());
        status = ValueOutOfRange;
    } catch (...) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5214E Non-standard exception from SetValueForPath");
        status = ValueOutOfRange;
    }
    LogAtLevel(Quenta::LogLevel::Trace, "QN5215I SetValueForPath end");
    return status;
}

void StorageModel::AddObjectToPath(const char* path, const char* name, std::string& json)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5216I AddObjectToPath begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5217E No storage");
        return;
    }
    _storage->AddObjectToPath(path, name, json);
    LogAtLevel(Quenta::LogLevel::Trace, "QN5218I AddObjectToPath end");
}

std::string StorageModel::GetStatusString(STATUS status)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5219I GetStatusString begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5220E No storage");
        return std::string();
    }
    return _storage->GetStatusString(status);
}

bool StorageModel::StorePreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                               std::string& result)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5221I StorePreset begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5222I No storage");
        return false;
    }
    return _storage->StorePreset(baseFolder, parameters, result);
}

bool StorageModel::RecallPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                                std::string& result)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5223I RecallPreset begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5224E No storage");
        return false;
    }
    return _storage->RecallPreset(baseFolder, parameters, result);
}

bool StorageModel::AddPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                             std::string& result)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5225I AddPreset begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5226I No storage");
        return false;
    }
    return _storage->AddPreset(baseFolder, parameters, result);
}

void StorageModel::GetObjectsParameters(Quenta::ObjectParamContainer& container, bool fill)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5227I GetObjectsParameters begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5228E No storage");
        return;
    }
    _storage->GetObjectsParameters(container, fill);
}

void StorageModel::SetObjectsParameters(Quenta::ObjectParamContainer& container)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5229I SetObjectsParameters begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5230E No storage");
        return;
    }
    _storage->SetObjectsParameters(container);
}

IStorage::STATUS StorageModel::VerifyPath(const char* path, const char* format)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5231I VerifyPath begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5232E No storage");
        return InvalidAccess;
    }
    return _storage->VerifyPath(path, format);
}

std::vector<std::string> StorageModel::GetDescriptorForPath(const char* path, unsigned recursive)
{
    LogAtLevelWithText(Quenta::LogLevel::Trace, "QN5233I GetDescriptorForPath begin", PathText(path));
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5234E No storage");
        return {std::string()};
    }
    std::vector<std::string> result;
    try {
        result = _storage->GetDescriptorForPath(path, recursive);
    } catch (const std::exception& e) {
        LogAtLevelWithText(Quenta::LogLevel::Error, "QN5235E Standard exception from GetDescriptorForPath", e.what());
        result.clear();
    } catch (...) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5236E Non-standard exception from GetDescriptorForPath");
        result.clear();
    }
    LogAtLevel(Quenta::LogLevel::Trace, "QN5237I GetDescriptorForPath end");
    return result;
}

bool StorageModel::StoreEvent(const std::string& json)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5238I StoreEvent begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5239E No storage");
        return false;
    }
    return _storage->StoreEvent(json);
}

bool StorageModel::RetrieveEvents(int64_t seqno, uint32_t priority, std::vector<std::string>& events)
{
    LogAtLevel(Quenta::LogLevel::Trace, "QN5240I RetrieveEvents begin");
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN5241E No storage");
        return false;
    }
    return _storage->RetrieveEvents(seqno, priority, events);
}
