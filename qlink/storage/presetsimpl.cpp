#include "storage/presetsimpl.h"

#include "storage/istorage.h"
#include "util/json_text.h"

#include <json/writer.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace Quenta {

namespace {
// Preset names come from requests: each must be one plain file or folder name.
bool IsPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

std::string JoinFile(const std::string& left, const std::string& right)
{
    if (right.empty())
        return left;
    if (left.empty())
        return right;
    if (left.back() == '/' || right.front() == '/')
        return left + right;
    return left + "/" + right;
}

std::string ValueText(const Json::Value& value)
{
    std::string text;
    if (!JsonToText(value, text))
        throw std::runtime_error("value has no text form");
    return text;
}

std::string Lookup(const std::map<std::string, std::string>& parameters, const char* key)
{
    auto it = parameters.find(key);
    return it == parameters.end() ? std::string() : it->second;
}
} // namespace

PresetsImpl::PresetsImpl(Json::Value* root, IStorage* storage) : _root(root), _storage(storage)
{
    SetLogModuleName("PRST");
}

Json::Value PresetsImpl::MakeReadOnlyParamNode(const std::string& type, const std::string& value,
                                               const std::string& name)
{
    Json::Value node(Json::objectValue);
    node[".kind"] = "param";
    node[".type"] = type;
    node[".access"] = "ro";
    node[".name"] = name;
    node[".value"] = value;
    return node;
}

bool PresetsImpl::StorePreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                              std::string& result)
{
    if (!ProcessPresetCommand("update", baseFolder, parameters, result))
        return false;
    result = "store preset success";
    return true;
}

bool PresetsImpl::RecallPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                               std::string& result)
{
    if (!ProcessPresetCommand("recall", baseFolder, parameters, result))
        return false;
    result = "recall-preset success";
    if (parameters.count("group name"))
        RecordLastRecalled(Lookup(parameters, "preset name"), Lookup(parameters, "group name"),
                           Lookup(parameters, "preset type"));
    return true;
}

bool PresetsImpl::AddPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                            std::string& result)
{
    if (!ProcessPresetCommand("new", baseFolder, parameters, result))
        return false;
    result = "Add preset success";
    return true;
}

bool PresetsImpl::ProcessPresetCommand(const std::string& action, const std::string& baseFolder,
                                       const std::map<std::string, std::string>& parameters, std::string& result)
{
    PresetFileData data = ProcessPresetParams(action, baseFolder, parameters);
    if (!data.success) {
        result = "ProcessPresetParams failed";
        return false;
    }
    if (action == "recall") {
        auto entries = ApplyPresetEntries(data.document);
        if (parameters.count("group name"))
            recalled.emplace(data.path, std::move(entries));
        return true;
    }
    if (!StoreAttributesToFile(data.document, data.path)) {
        result = "StoreAttributesToFile failed";
        return false;
    }
    return true;
}

PresetFileData PresetsImpl::ProcessPresetParams(const std::string& action, const std::string& baseFolder,
                                                const std::map<std::string, std::string>& parameters)
{
    PresetFileData data;
    if (!parameters.count("preset name") || !parameters.count("preset type"))
        return data;
    if (action == "new" && !parameters.count("new preset name"))
        return data;
    const std::string name = Lookup(parameters, "preset name");
    const std::string type = Lookup(parameters, "preset type");
    const std::string group = Lookup(parameters, "group name");
    const std::string newName = Lookup(parameters, "new preset name");
    // Names that could leave the base folder are refused.
    if (!IsPlainName(name) || !IsPlainName(type) || (!group.empty() && !IsPlainName(group)) ||
        (action == "new" && !IsPlainName(newName)))
        return data;
    const std::string folder = JoinFile(JoinFile(baseFolder, type), group);
    const std::string path = JoinFile(folder, name);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    const std::string content = text.str();
    std::string errors;
    if (!in || !ParseJsonText(content.data(), content.data() + content.size(), data.document, &errors)) {
        LogAtLevelWithText(Quenta::LogLevel::Error,
                           "QN6111E Json Parser Error : ", in ? errors : "cannot open " + path);
        return data;
    }
    data.path = action == "new" ? JoinFile(folder, newName) : path;
    data.success = true;
    return data;
}

std::vector<PresetEntry> PresetsImpl::ReadPresetEntries(const Json::Value& document)
{
    std::vector<PresetEntry> entries;
    const Json::Value& parameters = document.isObject() ? document["parameters"] : Json::Value::nullSingleton();
    if (!parameters.isArray()) {
        LogAtLevel(Quenta::LogLevel::Error, "QN6110E parameters is not array");
        return entries;
    }
    for (const Json::Value& element : parameters) {
        if (!element.isObject())
            continue;
        // An element whose path, format or value has no text form (an array, an object where a
        // text belongs) cannot be applied: it is skipped and the others still are.
        try {
            const std::string format = element.isMember("format") ? ValueText(element["format"]) : "variant";
            const std::string path = ValueText(element["path"]);
            const Json::Value& value = element["value"];
            if (value.isObject()) {
                for (const std::string& member : value.getMemberNames()) {
                    const std::string memberPath = JoinFile(path, member);
                    try {
                        entries.push_back({memberPath, ValueText(value[member]), format});
                    } catch (const std::exception& e) {
                        LogAtLevelWithText(Quenta::LogLevel::Warning,
                                           "QN6107W set failed for path : ", memberPath + " (" + e.what() + ")");
                    }
                }
            } else {
                entries.push_back({path, ValueText(value), format});
            }
        } catch (const std::exception& e) {
            const Json::Value& path = element["path"];
            LogAtLevelWithText(Quenta::LogLevel::Warning, "QN6107W set failed for path : ",
                               (path.isString() ? path.asString() : CompactJson(path)) + " (" + e.what() + ")");
        }
    }
    return entries;
}

std::vector<PresetEntry> PresetsImpl::ApplyPresetEntries(const Json::Value& document)
{
    std::vector<PresetEntry> entries = ReadPresetEntries(document);
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN6109E SetValueForPath no storage");
        return entries;
    }
    for (const PresetEntry& entry : entries) {
        try {
            const auto status =
                _storage->SetValueForPath(entry.path.c_str(), entry.format.c_str(), Json::Value(entry.value), false);
            if (status != IStorage::PathOk)
                LogAtLevelWithText(Quenta::LogLevel::Warning, "QN6107W set failed for path : ", entry.path);
        } catch (const std::exception& e) {
            LogAtLevelWithText(Quenta::LogLevel::Error, "QN6108E SetValueForPath error", e.what());
        }
    }
    return entries;
}

bool PresetsImpl::StoreAttributesToFile(Json::Value& document, const std::string& path)
{
    if (!document.isObject() || !document["parameters"].isArray()) {
        LogAtLevel(Quenta::LogLevel::Info, "QN6106I Unhandled case -> parameter not an array");
        return false;
    }
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN6101E StoreAttributesToFile no storage");
        return false;
    }
    for (Json::Value& element : document["parameters"]) {
        if (!element.isObject())
            continue;
        try {
            const std::string format = element.isMember("format") ? ValueText(element["format"]) : "variant";
            const std::string base = ValueText(element["path"]);
            Json::Value& value = element["value"];
            if (!value.isObject()) {
                Json::Value current;
                if (_storage->GetValueForPath(base.c_str(), format.c_str(), current) == IStorage::PathOk)
                    value = Json::Value(ValueText(current));
                else
                    LogAtLevel(Quenta::LogLevel::Warning, "QN6102W StoreAttributesToFile get failed");
                continue;
            }
            for (const std::string& member : value.getMemberNames()) {
                Json::Value current;
                const std::string memberPath = JoinFile(base, member);
                if (_storage->GetValueForPath(memberPath.c_str(), format.c_str(), current) == IStorage::PathOk)
                    value[member] = Json::Value(ValueText(current));
                else
                    LogAtLevel(Quenta::LogLevel::Warning, "QN6104W StoreAttributesToFile get failed");
            }
        } catch (const std::exception& e) {
            LogAtLevelWithText(Quenta::LogLevel::Error, "QN6103E GetValueForPath error", e.what());
            return false;
        }
    }
    // Written beside the target and renamed in, so a failed write keeps the old file.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        Json::StreamWriterBuilder builder;
        std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
        writer->write(document, &out);
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void PresetsImpl::RecordLastRecalled(const std::string& name, const std::string& group, const std::string& type)
{
    if (!_root || !(_root->isObject() || _root->isNull()))
        return;
    const Json::Value last = MakeReadOnlyParamNode("string", name, "Last Recalled");
    const Json::Value dirty = MakeReadOnlyParamNode("boolean", "false", "Last recalled changed");
    Json::Value& root = *_root;
    if (root.isMember("Presets") && root["Presets"].isObject()) {
        Json::Value& groupNode = root["Presets"]["Scene"][group];
        groupNode["last"] = last;
        groupNode["dirty"] = dirty;
        return;
    }
    Json::Value presets(Json::objectValue);
    presets[".kind"] = "obj";
    presets[type][".kind"] = "obj";
    presets[type][group]["last"] = last;
    presets[type][group]["dirty"] = dirty;
    root["Presets"] = presets;
}

void PresetsImpl::ValueChanged(const char* path, const char* format)
{
    if (!path || !format)
        return;
    if (!_storage) {
        LogAtLevel(Quenta::LogLevel::Error, "QN6101E PresetsImpl::ValueChanged no storage");
        return;
    }
    // Copy first: marking a group dirty writes to the storage, which calls back in here.
    const auto snapshot = recalled;
    for (const auto& [file, entries] : snapshot) {
        for (const PresetEntry& entry : entries) {
            if (entry.path != path)
                continue;
            try {
                const size_t at = file.find("/Presets/");
                if (at == std::string::npos)
                    throw std::runtime_error("preset file is not under a Presets folder: " + file);
                std::string groupPath = file.substr(at);
                groupPath.erase(groupPath.rfind('/'));
                const std::string dirtyPath = groupPath + "/dirty";
                _storage->SetValueForPath(dirtyPath.c_str(), format, Json::Value(true), false);
            } catch (const std::exception& e) {
                LogAtLevelWithText(Quenta::LogLevel::Error, "QN6100E GetValueForPath error", e.what());
            }
        }
    }
}

} // namespace Quenta
