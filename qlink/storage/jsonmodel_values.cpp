#include "storage/jsonmodel.h"

#include "services/isubscriptionservice.h"
#include "storage/jsonmodel_paths.h"
#include "storage/jsonvaluerules.h"
#include "storage/presetsimpl.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace Quenta {

using namespace jsonmodel;

namespace {
constexpr int kLock = 0x200;

// The JSON library's text of a value; arrays and objects throw, as callers expect.
std::string Text(const Json::Value& value)
{
    return value.asString();
}
} // namespace

// ---------------------------------------------------------------- reading

IStorage::STATUS JsonModel::GetValueForPath(const char* path, const char* format, Json::Value& value)
{
    if (!path)
        return InvalidPath;
    const Format f = valueformat::FromParameter(format, true);
    if (f == Format::Invalid)
        return InvalidFormat;
    const Json::Value& node = valueForPath(path);
    if (IsEmptyNode(node))
        return InvalidPath;
    if (IsInsideWriteOnly(path))
        return PathWriteonly;
    if (node.isArray()) {
        value = node;
        return PathOk;
    }
    if (node.isObject()) {
        if (MemberText(node, ".access") == "wo")
            return PathWriteonly;
        if (node.isMember(".default"))
            value = node[".default"];
        if (node.isMember(".value"))
            value = node[".value"];
        return JsonValueRules::Read(node, f, value);
    }
    value = node;
    return JsonValueRules::ReadPlain(f, value);
}

IStorage::STATUS JsonModel::GetValueForPath(const char* path, const char* format, std::string& value)
{
    return GetStringForPath(path, format, value);
}

IStorage::STATUS JsonModel::GetStringForPath(const char* path, const char* format, std::string& value)
{
    if (!_root.isObject())
        return NoModel;
    Json::Value json;
    IStorage& self = *this;
    const STATUS status = self.GetValueForPath(path, format, json);
    value = Text(json);
    return status;
}

// ---------------------------------------------------------------- writing

IStorage::STATUS JsonModel::SetValueForPath(const char* path, const char* format, const char* value,
                                            bool /*enforceAccess*/)
{
    IStorage& self = *this;
    return self.SetValueForPath(path, format, value ? Json::Value(value) : Json::Value(), true);
}

IStorage::STATUS JsonModel::SetValueForPath(const char* path, const char* format, Json::Value value, bool enforceAccess)
{
    if (!path)
        return InvalidPath;
    const Format f = valueformat::FromParameter(format, false);
    if (f == Format::Invalid)
        return InvalidFormat;
    Json::Value& node = valueForPath(path);
    if (IsEmptyNode(node))
        return InvalidPath;
    if (node.isObject())
        return SetDescriptorValue(node, path, f, value, enforceAccess);

    const auto elements = SplitPath(path);
    const size_t count = elements.size();
    const std::string last = count >= 1 ? elements[count - 1] : std::string();
    const std::string arrayName = count >= 2 ? elements[count - 2] : std::string();
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6012I SetValueForPath arrayName", arrayName);
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6013I SetValueForPath indexName", last);
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6014I SetValueForPath parentPath",
                       PathOf(elements, count >= 2 ? count - 2 : 0));
    if (last == ".flags" || last == ".enums" || arrayName == ".flags" || arrayName == ".enums")
        return ProcessListEntry(path, f, value, enforceAccess);
    return ProcessAttribute(path, f, value, enforceAccess);
}

IStorage::STATUS JsonModel::SetDescriptorValue(Json::Value& node, const std::string& path, Format format,
                                               Json::Value& value, bool enforceAccess)
{
    const std::string access = node.isMember(".access") ? MemberText(node, ".access") : "rw";
    if (access == "c")
        return PathConstant;
    const int flags = GetFlagInt(node);
    if (enforceAccess) {
        if (access == "ro")
            return PathReadonly;
        if (flags & kLock)
            return PathLocked;
    }
    const std::string type = JsonValueRules::TypeOf(node);
    const STATUS status = JsonValueRules::Write(node, format, value);
    if (status != PathOk)
        return status;

    const Json::Value current = node.isMember(".value")     ? node[".value"]
                                : node.isMember(".default") ? node[".default"]
                                                            : Json::Value();
    if (current == value)
        return PathOk;
    node[".value"] = value;
    if (_presets)
        _presets->ValueChanged(path.c_str(), valueformat::Name(format));
    if (_subscriptionService && !(flags & kLock) && access != "wo") {
        const std::string text = ConvertJsonValueToString(value);
        _subscriptionService->ValueChanged(path.c_str(), valueformat::Name(format), text.c_str(), type.c_str(), true,
                                           weak_from_this());
        LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6010I SetValueForPath _subscriptionService->ValueChanged Path",
                           path);
        LogAtLevelWithText(Quenta::LogLevel::Detail,
                           "QN6011I SetValueForPath _subscriptionService->ValueChanged newval", Text(value));
    }
    return PathOk;
}

IStorage::STATUS JsonModel::ProcessAttribute(const std::string& path, Format format, Json::Value& value,
                                             bool enforceAccess)
{
    const auto elements = SplitPath(path);
    const std::string attribute = elements.empty() ? std::string() : elements.back();
    const std::string parentPath = PathOf(elements, elements.empty() ? 0 : elements.size() - 1);
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6006I ProcessAttribute fullPath", path);
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6007I ProcessAttribute parentPath", parentPath);
    LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6008I ProcessAttribute attribute", attribute);
    if (attribute.empty() || attribute[0] != '.')
        return InvalidPath;
    if (enforceAccess || attribute == ".dynamic")
        return AttributeDisabled;
    Json::Value& parent = valueForPath(parentPath);
    if (!parent.isObject() || parent.empty())
        return InvalidPath;
    const Json::Value& dynamic = parent[".dynamic"];
    if (!dynamic.isBool() || !dynamic.asBool())
        return AttributeDisabled;
    parent[attribute] = value;
    if (_presets)
        _presets->ValueChanged(path.c_str(), valueformat::Name(format));
    if (_subscriptionService) {
        const std::string text = ConvertJsonValueToString(value);
        _subscriptionService->ValueChanged(path.c_str(), valueformat::Name(format), text.c_str(), true,
                                           weak_from_this());
        LogAtLevel(Quenta::LogLevel::Detail, "QN6009I ProcessAttribute _subscriptionService->ValueChanged");
    }
    return PathOk;
}

// A write to a descriptor's ".flags" or ".enums" list replaces one entry. The list is named by
// the path; the value is an object with one member: the entry's index (from 0) and its new text.
IStorage::STATUS JsonModel::ProcessListEntry(const std::string& path, Format format, Json::Value& value,
                                             bool enforceAccess)
{
    const auto elements = SplitPath(path);
    if (elements.size() < 2 || (elements.back() != ".flags" && elements.back() != ".enums"))
        return InvalidPath;
    const std::string listName = elements.back();
    Json::Value& descriptor = valueForPath(PathOf(elements, elements.size() - 1));
    if (!descriptor.isObject())
        return InvalidPath;
    const Json::Value& dynamic = descriptor[".dynamic"];
    if (enforceAccess || !dynamic.isBool() || !dynamic.asBool())
        return AttributeDisabled;
    Json::Value& list = descriptor[listName];
    if (!value.isObject() || value.size() != 1)
        return ValueOutOfRange;
    const std::string indexText = value.getMemberNames().front();
    const Json::Value& entry = value[indexText];
    if (indexText.empty() || !std::all_of(indexText.begin(), indexText.end(), ::isdigit) || indexText.size() > 9 ||
        !entry.isString())
        return ValueOutOfRange;
    const auto index = static_cast<Json::ArrayIndex>(std::stoul(indexText));
    if (index >= list.size())
        return ValueOutOfRange;
    if (list[index].isString() && list[index].asString() == entry.asString())
        return PathOk;
    list[index] = entry;
    if (_presets)
        _presets->ValueChanged(path.c_str(), valueformat::Name(format));
    if (_subscriptionService) {
        const std::string text = entry.asString();
        _subscriptionService->ValueChanged(path.c_str(), valueformat::Name(format), text.c_str(), listName.c_str(),
                                           true, weak_from_this());
        LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6015I SetValueForPath _subscriptionService->ValueChanged Path",
                           path);
        LogAtLevelWithText(Quenta::LogLevel::Detail, "QN6016I SetValueForPath _subscriptionService->ValueChanged value",
                           text);
    }
    return PathOk;
}

} // namespace Quenta
