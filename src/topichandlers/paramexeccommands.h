#pragma once

#include "controlapi/messagehandler.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <map>

class ParamRoads;

// The exec commands of the "PARAMETER" topic: EXEC_PARAMETER steps one parameter of one device or
// works on its presets, EXEC_PARAMETERS steps a parameter on many devices and refuses every preset
// operation. Fire and forget: only a preset listing is answered; everything else is done, or
// refused, with at most a log line. Owned by the parameter handler; message-processing thread
// only, no state between requests.
class ParamExecCommands {
public:
    enum ExecCommand { Bump = 0, New = 1, Delete = 2, Recall = 3, Update = 4, List = 5, Rename = 6 };
    // Preset type codes handed to the model client.
    static constexpr int32_t PresetLocal = 1;
    static constexpr int32_t PresetSpeaker = 2;
    static constexpr int32_t PresetScene = 4;
    static constexpr int32_t PresetSystem = 8;
    // "args" elements one exec command may carry; more are refused whole.
    static constexpr int MaxExecArguments = 64;

    // An exec command's arguments: key -> value text, a later key replacing an earlier one.
    using ArgumentMap = std::map<QString, QString>;

    explicit ParamExecCommands(const ParamRoads& roads);

    // EXEC_PARAMETER: true only when a preset listing is answered.
    bool ProcessExec(const QJsonObject& data, HandlerResponse& response);
    // EXEC_PARAMETERS: never answered.
    void ProcessExecs(const QJsonObject& data);
    // "presetType" ("Local", "Speaker", "Scene", "System"; any other text gives 0), taken out of the
    // map; false, and Local, when it is missing or empty.
    bool ParsePresetTypeArg(ArgumentMap& args, int32_t& type);
    // "presetType", "groupName" and the mandatory "presetName"; false when the name is missing.
    bool ParsePresetArgs(ArgumentMap& args, HandlerResponse& response, QString& name, int32_t& type, QString& group);
    // A non-empty value, taken out of the map; false otherwise.
    bool TakeMandatoryArg(QString& out, const QString& key, ArgumentMap& args, HandlerResponse& response);

private:
    // "args" into the map; false (logged) for an element without "key" or "value".
    bool ParseArguments(ArgumentMap& args, const QJsonObject& data);
    bool BumpOne(const QString& guid, const QJsonObject& data, const ArgumentMap& args, HandlerResponse& response);
    // A preset operation on one device; the model client's refusal is logged.
    void RunPreset(int command, const std::string& guid, ArgumentMap& args, HandlerResponse& response);
    void ListPresets(const std::string& guid, ArgumentMap& args, HandlerResponse& response);

    const ParamRoads& roads;
    QHash<QString, int> execCommands;
    // The argument key words.
    const QString multArg = QStringLiteral("mult");
    const QString presetTypeArg = QStringLiteral("presetType");
    const QString presetNameArg = QStringLiteral("presetName");
    const QString groupNameArg = QStringLiteral("groupName");
    const QString presetNewNameArg = QStringLiteral("presetNewName");
};
