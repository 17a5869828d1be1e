/*
 * Keeps path and text pairs in memory behind the protocol library's storage interface. Both
 * setters turn their value into text and both getters read through one lookup, under the same
 * mutex, so a reader gets either the old text or the new one. The operations for objects, presets
 * and events do nothing or report failure.
 */
#include "gateway/gwmemorymodel.h"

#include <json/writer.h>

namespace Veyra {

GWMemoryModel::~GWMemoryModel()
{
    std::lock_guard<std::mutex> lock(mutex);
    values.clear();
}

std::ostream& GWMemoryModel::Stream(std::ostream& out)
{
    return out;
}

void GWMemoryModel::SetStorageEventHandler(Quenta::ISubscriptionService*) {}

bool GWMemoryModel::lookup(const char* path, std::string& value) const
{
    if (!path)
        return false;
    const std::string key(path);
    std::lock_guard<std::mutex> lock(mutex);
    // lower_bound gives the first key not less than the one sought, so the key must still be
    // compared: with only "/a/c" stored, a search for "/a/b" lands on "/a/c".
    const auto it = values.lower_bound(key);
    if (it == values.end() || it->first != key)
        return false;
    value = it->second;
    return true;
}

// The text comes back as a JSON string whatever it was set from: a number set as 5 is read as "5",
// and an array as its compact text, not parsed again.
Quenta::IStorage::STATUS GWMemoryModel::GetValueForPath(const char* path, const char*, Json::Value& value)
{
    std::string text;
    if (!lookup(path, text))
        return InvalidPath;
    value = Json::Value(text);
    return PathOk;
}

Quenta::IStorage::STATUS GWMemoryModel::GetValueForPath(const char* path, const char*, std::string& value)
{
    std::string text;
    if (!lookup(path, text))
        return InvalidPath;
    value = std::move(text);
    return PathOk;
}

bool GWMemoryModel::GetAttributesForPath(const char*, Json::Value&)
{
    return false;
}

Quenta::IStorage::STATUS GWMemoryModel::SetValueForPath(const char* path, const char*, const char* value, bool)
{
    if (!path)
        return InvalidPath;
    std::string key(path);
    // A null value is stored as empty text, so the path exists afterwards; only a null path is
    // refused.
    std::string text = value ? value : "";
    std::lock_guard<std::mutex> lock(mutex);
    values.insert_or_assign(std::move(key), std::move(text));
    return PathOk;
}

Quenta::IStorage::STATUS GWMemoryModel::SetValueForPath(const char* path, const char*, Json::Value value, bool)
{
    if (!path)
        return InvalidPath;
    std::string key(path);
    // Text for the scalars, as jsoncpp converts them; compact JSON for arrays and objects, which
    // have no such conversion.
    std::string text;
    // asString throws for arrays and objects, hence the separate branch. Among the scalars, true
    // becomes "true" and a JSON null becomes empty text.
    if (value.isArray() || value.isObject()) {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        text = Json::writeString(builder, value);
    } else {
        text = value.asString();
    }
    // Locked only after the conversion, so a slow or throwing one never holds up other callers.
    std::lock_guard<std::mutex> lock(mutex);
    values.insert_or_assign(std::move(key), std::move(text));
    return PathOk;
}

void GWMemoryModel::AddObjectToPath(const char*, const char*, std::string&) {}

std::string GWMemoryModel::GetStatusString(STATUS)
{
    return std::string();
}

bool GWMemoryModel::StorePreset(const std::string&, const std::map<std::string, std::string>&, std::string&)
{
    return false;
}

bool GWMemoryModel::RecallPreset(const std::string&, const std::map<std::string, std::string>&, std::string&)
{
    return false;
}

bool GWMemoryModel::AddPreset(const std::string&, const std::map<std::string, std::string>&, std::string&)
{
    return false;
}

void GWMemoryModel::GetObjectsParameters(Quenta::ObjectParamContainer&, bool) {}

void GWMemoryModel::SetObjectsParameters(Quenta::ObjectParamContainer&) {}

Quenta::IStorage::STATUS GWMemoryModel::VerifyPath(const char*, const char*)
{
    return InvalidPath;
}

std::vector<std::string> GWMemoryModel::GetDescriptorForPath(const char*, unsigned)
{
    return {};
}

bool GWMemoryModel::StoreEvent(const std::string&)
{
    return false;
}

bool GWMemoryModel::RetrieveEvents(int64_t, uint32_t, std::vector<std::string>&)
{
    return false;
}

std::size_t GWMemoryModel::Size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return values.size();
}

std::shared_ptr<GWMemoryModel> gatewayStorage()
{
    // A local static is initialised once even when several threads make the first call together.
    static const std::shared_ptr<GWMemoryModel> instance = std::make_shared<GWMemoryModel>();
    return instance;
}

} // namespace Veyra
