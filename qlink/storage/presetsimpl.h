#pragma once

#include "log/quenta_log.h"

#include <json/value.h>

#include <map>
#include <string>
#include <vector>

namespace Quenta {

class IStorage;

// One value a recalled preset applied.
struct PresetEntry {
    std::string path;
    std::string value;
    std::string format;
};

// The result of reading a preset file.
struct PresetFileData {
    Json::Value document;
    std::string path;
    bool success = false;
};

// The JSON storage model's preset store: preset files on disk that list storage paths, stored
// from and recalled into the storage. Owned (shared) by its JsonModel and called on the thread
// that uses the model; takes no lock.
class PresetsImpl : public QuentaLoggable {
public:
    PresetsImpl(Json::Value* root, IStorage* storage);

    bool StorePreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                     std::string& result);
    bool RecallPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                      std::string& result);
    bool AddPreset(const std::string& baseFolder, const std::map<std::string, std::string>& parameters,
                   std::string& result);
    void ValueChanged(const char* path, const char* format);

    static Json::Value MakeReadOnlyParamNode(const std::string& type, const std::string& value,
                                             const std::string& name);

private:
    bool ProcessPresetCommand(const std::string& action, const std::string& baseFolder,
                              const std::map<std::string, std::string>& parameters, std::string& result);
    PresetFileData ProcessPresetParams(const std::string& action, const std::string& baseFolder,
                                       const std::map<std::string, std::string>& parameters);
    std::vector<PresetEntry> ReadPresetEntries(const Json::Value& document);
    std::vector<PresetEntry> ApplyPresetEntries(const Json::Value& document);
    bool StoreAttributesToFile(Json::Value& document, const std::string& path);
    void RecordLastRecalled(const std::string& name, const std::string& group, const std::string& type);

    std::map<std::string, std::vector<PresetEntry>> recalled;
    Json::Value* _root;
    IStorage* _storage;
};

} // namespace Quenta
