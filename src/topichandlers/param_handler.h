#pragma once

#include "controlapi/handlers/handler_utils.h"

#include "controlapi/messagehandler.h"
#include "controlapi/parameteridentifier.h"
#include "topichandlers/parambulkcommands.h"
#include "topichandlers/paramexeccommands.h"
#include "topichandlers/paramrequests.h"
#include "topichandlers/paramroads.h"
#include "topichandlers/paramsetconfirmations.h"
#include "topichandlers/paramsubscriptions.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ControlApiServer;
class InternalEventBus;
class ParameterService;
class ParameterSourceRegistry;
class ParameterSubscriptionEngine;

// The handler of the topic "PARAMETER": the page reads, writes, describes and steps any parameter
// of any device the program knows, singly or in bulk, follows parameters, and manages a device's
// presets. Each device id goes its own road (ParamRoads): an id with a registered parameter source
// (the venue model, the action groups) straight to that source, any other id to the model client.
// Every reply carries "command" = "AT_" + the request's command; the subscription commands,
// EXEC_PARAMETERS and every EXEC_PARAMETER but "list" send no reply. Numbers cross the wire the
// same under every process locale. The single-parameter commands are its own; the bulk commands,
// the exec commands and the subscription bookkeeping are the collaborators it owns.
// One per process (GetInstance), registered at start-up; every call on the message-processing
// thread, one at a time, without a lock.
class ParamHandler : public MessageHandler {
public:
    enum Command {
        SubscribeParameterCommand = 0,
        SubscribeParametersCommand = 1,
        UnsubscribeParameterCommand = 2,
        UnsubscribeParametersCommand = 3,
        SetParameterCommand = 4,
        SetParametersCommand = 5,
        GetParameterCommand = 6,
        GetParametersCommand = 7,
        GetParameterInfoCommand = 8,
        SetParametersByPathCommand = 9,
        ExecParameterCommand = 10,
        ExecParametersCommand = 11,
    };
    using ExecCommand = ParamExecCommands::ExecCommand;
    // Preset type codes handed to the model client.
    static constexpr int32_t PresetLocal = ParamExecCommands::PresetLocal;
    static constexpr int32_t PresetSpeaker = ParamExecCommands::PresetSpeaker;
    static constexpr int32_t PresetScene = ParamExecCommands::PresetScene;
    static constexpr int32_t PresetSystem = ParamExecCommands::PresetSystem;
    // What one request may carry: parameters of a bulk command, ids of a device list, "args"
    // elements of an exec command. A longer list is refused whole.
    static constexpr int MaxParametersPerRequest = ParamRequests::MaxParametersPerRequest;
    static constexpr int MaxDevicesPerRequest = ParamRequests::MaxDevicesPerRequest;
    static constexpr int MaxExecArguments = ParamExecCommands::MaxExecArguments;

    using ArgumentMap = ParamExecCommands::ArgumentMap;
    using DeviceIdList = ParamRequests::DeviceIdList;

    static ParamHandler& GetInstance();

    // What the handler reaches parameters through, handed in by the start-up.
    struct Sources {
        ParameterSourceRegistry& registry;
        ParameterSubscriptionEngine& engine;
        ParameterService& parameters;
        InternalEventBus& events;
    };

    // Once, at start-up: registers the handler under "PARAMETER" with the server, whose connections
    // the subscriptions push to and whose processing thread the late write replies go out on, over
    // the sources it is handed. Until then every word is answered 503.
    void Initialize(ControlApiServer& server, const Sources& sources);

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commands); }
    void Reset() override;

    // True when a parameter source other than the logging one serves the device id.
    bool HasParameterSource(const QString& guid) const;
    // The multi-device "idInfo" ("deviceGuids" or "deviceNames") as (id, GUID) pairs in array
    // order; failures are logged only. An empty array gives an empty list.
    bool ParseMultiId(DeviceIdList& ids, const QJsonObject& data, const QString& cmd);
    // "value" as text: a JSON number written with "%f" for "number" and "norm", any other format's
    // value read as text. A failure is a reply 400.
    bool ParseValue(QString& value, const QJsonObject& object, const QString& format, const QString& cmd,
                    HandlerResponse& response);
    // The reply of one read: 200 and "idInfo", "format", "value" (a number for "number" and
    // "norm"; 206 with a warning and the text when the text does not start with a finite number).
    void BuildGetParameterReply(HandlerResponse& response, const QString& id, const QString& format,
                                const QString& path, const QString& value);
    void InvalidConnection();

    // EXEC_PARAMETER: true only when a preset listing is answered.
    bool ProcessExec(QJsonObject data, HandlerResponse& response);
    // EXEC_PARAMETERS: never answered.
    void ProcessExecs(QJsonObject data);
    // "presetType" ("Local", "Speaker", "Scene", "System"; any other text gives 0), taken out of the
    // map; false, and Local, when it is missing or empty.
    bool ParsePresetTypeArg(ArgumentMap& args, int32_t& type);
    // "presetType", "groupName" and the mandatory "presetName"; false when the name is missing.
    bool ParsePresetArgs(ArgumentMap& args, HandlerResponse& response, QString& name, int32_t& type, QString& group);
    // A non-empty value, taken out of the map; false otherwise.
    bool TakeMandatoryArg(QString& out, const QString& key, ArgumentMap& args, HandlerResponse& response);

    // The subscription bookkeeping behind the four subscription commands: per connection, one push
    // subject per parameter and per attribute key (ParamSubscriptions).
    void RegisterParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids, const QString& format,
                               const QString& path, const QString& cmd);
    void RegisterAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids, const QString& path,
                               const QString& format);
    void RegisterBulkParameterInfo(const MessageInfo& info, const std::vector<ParameterIdentifier>& parameters);
    void RemoveParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids, const QString& format,
                             const QString& path, const QString& cmd);
    void RemoveAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids, const QString& path,
                             const QString& format);
    void RemoveBulkParameterInfo(const MessageInfo& info, const std::vector<ParameterIdentifier>& parameters);
    // The tables behind them, for diagnostics and tests; made by Initialize.
    static ParamSubscriptions& GetSubscriptions();

private:
    ParamHandler();

    void Subscribe(const MessageInfo& info, const QJsonObject& data, const QString& cmd, bool remove);
    void SubscribeMany(const MessageInfo& info, const QJsonObject& data, const QString& cmd, bool remove);
    // True when the reply is to be sent now; false when it waits for the device's answer.
    bool SetOne(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data, const QString& cmd);
    void GetOne(HandlerResponse& response, const QJsonObject& data, const QString& cmd);
    void Describe(HandlerResponse& response, const QJsonObject& data, const QString& cmd);

    QHash<QString, int> commands;
    // Made by Initialize, over the sources and the server's connections; kept for the life of the
    // handler, as the event bus keeps the subscriptions as a receiver.
    std::optional<ParamRoads> roads;
    std::optional<ParamBulkCommands> bulk;
    std::optional<ParamExecCommands> exec;
    std::unique_ptr<ParamSubscriptions> subscriptions;
    // Writes to network devices whose replies wait for the device's answer.
    std::unique_ptr<ParamSetConfirmations> confirmations;
};
