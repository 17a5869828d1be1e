/*
 * Turns the exec word and key/value arguments of a request into parameter steps or preset
 * operations. Both entry points parse ids, word and arguments first, then look the word up in one
 * shared table and branch on its code. A step goes to the device's parameter source if it has one,
 * otherwise to the model client; preset work goes to the model client alone. Exceptions of those
 * model-client calls are caught here, while a source's exception passes through to the caller.
 */
#include "paramexeccommands.h"

#include "param_handler_support.h"
#include "paramrequests.h"
#include "paramroads.h"

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/parameters/iparametersource.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <QJsonArray>

#include <charconv>
#include <optional>

using namespace ParamHandlerSupport;

namespace {

const QString ExecWord = QStringLiteral("EXEC");
constexpr const char* ExecFunction = "ParamHandler::ProcessExec";
constexpr const char* ExecsFunction = "ParamHandler::ProcessExecs";

// A whole signed decimal number within 32 bits ("3", "-2", "+4"); nothing for "", "1.5", "abc",
// " 3" or a number out of range.
std::optional<int32_t> ReadSteps(const QString& text)
{
    std::string digits = Utf8(text);
    // std::from_chars accepts a minus sign but no plus, so one leading '+' is dropped: "+4"
    // becomes "4". "+-4" keeps its plus and is refused; without the check on the second character
    // it would read as -4.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-')
        digits.erase(0, 1);
    int32_t steps = 0;
    const char* end = digits.data() + digits.size();
    const auto result = std::from_chars(digits.data(), end, steps);
    // The end check refuses trailing text: "1.5" reads as 1 and stops at the dot. The error code
    // covers text without a leading number and values such as 2147483648, one past the 32-bit
    // maximum.
    if (digits.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return steps;
}

QString PresetTypeName(int32_t type)
{
    // The codes are compared whole, not as bits: 3 gives "Unknown", and so does 0.
    switch (type) {
    case ParamExecCommands::PresetLocal:
        return QStringLiteral("Local");
    case ParamExecCommands::PresetSpeaker:
        return QStringLiteral("Speaker");
    case ParamExecCommands::PresetScene:
        return QStringLiteral("Scene");
    case ParamExecCommands::PresetSystem:
        return QStringLiteral("System");
    default:
        return QStringLiteral("Unknown");
    }
}

// A missing key and an empty value both come back empty, so callers treat them alike. The lookup
// adds no entry to the map.
QString ArgumentOf(const ParamExecCommands::ArgumentMap& args, const QString& key)
{
    const auto found = args.find(key);
    return found == args.end() ? QString() : found->second;
}

} // namespace

// Words match exactly, case included: "bump" is found, "Bump" is not. A new word also needs a case
// in the switches: without one, RunPreset returns with no model call and ProcessExecs ends
// silently.
ParamExecCommands::ParamExecCommands(const ParamRoads& roads)
    : roads(roads),
      execCommands{{"bump", Bump},     {"new", New},   {"delete", Delete}, {"recall", Recall},
                   {"update", Update}, {"list", List}, {"rename", Rename}}
{}

// An "args" that is absent or not an array counts as no arguments and succeeds; each command then
// checks for what it needs. On false the map may already hold the elements before the bad one.
bool ParamExecCommands::ParseArguments(ArgumentMap& args, const QJsonObject& data)
{
    const QJsonValue list = data.value(QStringLiteral("args"));
    if (!list.isArray())
        return true;
    const QJsonArray array = list.toArray();
    if (array.size() > MaxExecArguments) {
        Warn(ExecFunction,
             "Error: " + ExecWord + " request invalid, more than " + QString::number(MaxExecArguments) + " args");
        return false;
    }
    for (const QJsonValue& element : array) {
        const QJsonObject argument = element.toObject();
        QString key, value;
        if (!handler_utils::ParseBasicMandatoryField(key, argument, QStringLiteral("key"), ExecWord) ||
            !handler_utils::ParseBasicMandatoryField(value, argument, QStringLiteral("value"), ExecWord))
            return false;
        args[key] = value;
    }
    return true;
}

// The result tells whether a type was given, not whether it was a known one; `type` is set either
// way. Matching is case-sensitive: "Scene" gives 4, "scene" gives 0, and the callers hand that 0
// on to the model client.
bool ParamExecCommands::ParsePresetTypeArg(ArgumentMap& args, int32_t& type)
{
    const QString text = ArgumentOf(args, presetTypeArg);
    if (text.isEmpty()) {
        Debug("ParamHandler::ParsePresetTypeArg",
              QStringLiteral("Warning: No preset type found in argument list, use eLocal default"));
        type = PresetLocal;
        return false;
    }
    if (text == QLatin1String("Local"))
        type = PresetLocal;
    else if (text == QLatin1String("System"))
        type = PresetSystem;
    else if (text == QLatin1String("Speaker"))
        type = PresetSpeaker;
    else if (text == QLatin1String("Scene"))
        type = PresetScene;
    else
        type = 0;
    args.erase(presetTypeArg);
    return true;
}

// Type and group are already set when a missing name gives false. The group is optional: it is
// empty when absent and, unlike the other two, stays in the map.
bool ParamExecCommands::ParsePresetArgs(ArgumentMap& args, HandlerResponse& response, QString& name, int32_t& type,
                                        QString& group)
{
    ParsePresetTypeArg(args, type);
    group = ArgumentOf(args, groupNameArg);
    return TakeMandatoryArg(name, presetNameArg, args, response);
}

// On false both `out` and the map are unchanged, so an empty value stays in the map.
bool ParamExecCommands::TakeMandatoryArg(QString& out, const QString& key, ArgumentMap& args, HandlerResponse&)
{
    const QString value = ArgumentOf(args, key);
    if (value.isEmpty())
        return false;
    out = value;
    args.erase(key);
    return true;
}

// The result says whether `response` is to be answered. A listing gives true even after an
// exception, which ListPresets has then put into the response.
bool ParamExecCommands::ProcessExec(const QJsonObject& data, HandlerResponse& response)
{
    handler_utils::DeviceIdPair ids;
    QString word;
    ArgumentMap args;
    // Parsing takes the model client as it is, null included; the operations below go through
    // `Model`, which throws when there is none.
    if (!handler_utils::ParseSingleId(roads.CurrentModel(), ids, data, ExecWord) ||
        !handler_utils::ParseBasicMandatoryField(word, data, QStringLiteral("execCommand"), ExecWord) ||
        !ParseArguments(args, data))
        return false;
    const auto found = execCommands.constFind(word);
    if (found == execCommands.constEnd()) {
        Warn(ExecFunction, "Error: Invalid execCommand " + word);
        return false;
    }
    switch (found.value()) {
    case Bump:
        return BumpOne(ids.second, data, args, response);
    case List:
        ListPresets(Utf8(ids.second), args, response);
        return true;
    // Bump and List are handled above, so RunPreset gets New, Delete, Recall, Update or Rename.
    default:
        RunPreset(found.value(), Utf8(ids.second), args, response);
        return false;
    }
}

// Gives false on every path, as a step has nothing to answer. The path comes from the request
// itself, the step count from the "mult" argument: "-2" is passed on as -2.
bool ParamExecCommands::BumpOne(const QString& guid, const QJsonObject& data, const ArgumentMap& args,
                                HandlerResponse& response)
{
    QString path;
    if (!handler_utils::ParsePath(path, data, ExecWord))
        return false;
    const auto steps = ReadSteps(ArgumentOf(args, multArg));
    if (!steps) {
        Warn(ExecFunction,
             "Error: Exec Command 'BUMP' must include a valid multiplier in the " + multArg + " argument field");
        return false;
    }
    const std::string device = Utf8(guid);
    // A device takes one road only: a source's refusal is logged and does not fall back to the
    // model client.
    if (roads.HasParameterSource(guid)) {
        // A source's exception is the dispatcher's to answer.
        if (!roads.Source(device).BumpParameter(device, Utf8(path), *steps))
            Warn(ExecFunction,
                 QStringLiteral("Error occurred in BUMP EXEC_COMMAND: Param Source failed to return BUMP request"));
        return false;
    }
    // `Model` is called inside the try, so a missing model client is handled like a failure of the
    // step itself.
    try {
        if (!roads.Model().BumpParamBySteps(device, Utf8(path), *steps))
            Warn(ExecFunction, QStringLiteral("Error: VeyraClient failed to return BUMP request"));
    } catch (const std::exception& exception) {
        handler_utils::CommandException(response, ExecWord, exception);
    }
    return false;
}

void ParamExecCommands::ListPresets(const std::string& guid, ArgumentMap& args, HandlerResponse& response)
{
    int32_t type = PresetLocal;
    // Without "presetType" the Local presets are listed, answered 200 without an error text.
    ParsePresetTypeArg(args, type);
    try {
        QJsonArray presets;
        // When no list comes back, the answer is still 200, with an empty "presetList" array.
        if (const auto list = roads.Model().PresetList(guid, type))
            for (const PresetRecord& preset : *list)
                presets.append(QJsonObject{{QStringLiteral("_type"), PresetTypeName(preset.type)},
                                           {QStringLiteral("_name"), Text(preset.name)},
                                           {QStringLiteral("_group"), Text(preset.group)},
                                           {QStringLiteral("_checksum"), Text(preset.checksum)},
                                           {QStringLiteral("_modifiedTime"), Text(preset.modifiedTime)}});
        // Filled in only after the whole array is built, so an exception part-way leaves no
        // partial list in the response.
        response.status = 200;
        response.response.insert(QStringLiteral("presetList"), presets);
    } catch (const std::exception& exception) {
        handler_utils::CommandException(response, ExecWord, exception);
    }
}

// Serves the five operations that share device, name, type and group. Rename with "presetName"
// "A", "presetNewName" "B", "presetType" "Scene" and no group calls PresetRename(guid, "A", "B",
// 4, "").
void ParamExecCommands::RunPreset(int command, const std::string& guid, ArgumentMap& args, HandlerResponse& response)
{
    QString name, group, newName;
    int32_t type = PresetLocal;
    // A missing name ends the command without a word.
    if (!ParsePresetArgs(args, response, name, type, group))
        return;
    if (command == Rename && !TakeMandatoryArg(newName, presetNewNameArg, args, response))
        return;
    const std::string presetName = Utf8(name), groupName = Utf8(group);
    try {
        IModelInterface& model = roads.Model();
        bool done = false;
        const char* operation = "";
        switch (command) {
        case New:
            done = model.PresetNew(guid, presetName, type, groupName);
            operation = "NEW";
            break;
        case Delete:
            done = model.PresetDelete(guid, presetName, type, groupName);
            operation = "DELETE";
            break;
        case Recall:
            done = model.PresetRecall(guid, presetName, type, groupName);
            operation = "RECALL";
            break;
        case Update:
            done = model.PresetUpdate(guid, presetName, type, groupName);
            operation = "UPDATE";
            break;
        case Rename:
            done = model.PresetRename(guid, presetName, Utf8(newName), type, groupName);
            operation = "RENAME";
            break;
        default:
            return;
        }
        if (!done)
            Warn(ExecFunction, "Error: VeyraClient failed to return '" + QLatin1String(operation) + "' request");
    } catch (const std::exception& exception) {
        handler_utils::CommandException(response, ExecWord, exception);
    }
}

// Ids, word, arguments, path and multiplier are all checked before the first step, so a bad one
// leaves every device untouched. One id that cannot be resolved refuses the whole list.
void ParamExecCommands::ProcessExecs(const QJsonObject& data)
{
    ParamRequests::DeviceIdList ids;
    if (!ParamRequests::ParseMultiId(roads.CurrentModel(), ids, data, ExecWord)) {
        Warn(ExecsFunction,
             QStringLiteral("Error occurred in EXEC Bulk Command, unable to parse paramIds from message"));
        return;
    }
    QString word;
    if (!handler_utils::ParseBasicMandatoryField(word, data, QStringLiteral("execCommand"), ExecWord)) {
        Warn(ExecsFunction,
             QStringLiteral("Error occurred in EXEC Bulk Command, unable to parse execCommand from message"));
        return;
    }
    ArgumentMap args;
    if (!ParseArguments(args, data))
        return;
    const auto found = execCommands.constFind(word);
    if (found == execCommands.constEnd()) {
        Warn(ExecsFunction, "Error: Invalid execCommand " + word);
        return;
    }
    // Only Bump goes on past this switch; the preset operations are refused before the path is
    // read.
    switch (found.value()) {
    case Bump:
        break;
    case New:
        return Warn(ExecsFunction, QStringLiteral("Error: Bulk 'NEW_PRESET' Exec Commands are not supported"));
    case Delete:
        return Warn(ExecsFunction, QStringLiteral("Error: Bulk 'DELETE_PRESET' Exec Commands are not supported"));
    case Recall:
        return Warn(ExecsFunction, QStringLiteral("Error: Bulk 'RECALL_PRESET' Exec Commands are not supported"));
    case Update:
        return Warn(ExecsFunction, QStringLiteral("Error: Bulk 'UPDATE_PRESET' Exec Commands are not supported"));
    case List:
        return Warn(ExecsFunction, QStringLiteral("Error: Bulk 'LIST_PRESETS' Exec Commands are not supported"));
    case Rename:
        return Warn(ExecsFunction, QStringLiteral("Error: Bulk 'RENAME_PRESET' Exec Commands are not supported"));
    default:
        return;
    }

    QString path;
    if (!handler_utils::ParsePath(path, data, ExecWord))
        return;
    const auto steps = ReadSteps(ArgumentOf(args, multArg));
    if (!steps) {
        Warn(ExecsFunction,
             "Error: Bulk Exec Command 'BUMP' must include a valid multiplier in the " + multArg + " argument field");
        return;
    }
    // Model-client devices are collected in list order and stepped in one call after the loop, so
    // devices with a source go first. Duplicates are kept: a device listed twice with a source is
    // stepped twice.
    std::vector<std::string> clientList;
    for (const auto& [id, guid] : ids) {
        const std::string device = Utf8(guid);
        if (roads.HasParameterSource(guid))
            // Stepped at once; its result is not looked at, its exception is the dispatcher's.
            roads.Source(device).BumpParameter(device, Utf8(path), *steps);
        else
            clientList.push_back(device);
    }
    try {
        std::vector<std::string> failed;
        if (!roads.Model().BumpParamsBySteps(clientList, Utf8(path), *steps, failed))
            Warn(ExecsFunction, QStringLiteral("Error: VeyraClient failed to return Bulk BUMP request"));
    } catch (const std::exception& exception) {
        handler_utils::CommandException(ExecWord, exception);
    }
}
