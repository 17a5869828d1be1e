#pragma once

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class ActionGroupExecutor;
class ClientManager;
class ControlApiServer;
class ParameterOutOfRangeInfo;
struct ParameterIdentifier;

// The handler of the topic "ACTION_GROUP": the page makes, deletes, fills and empties its own
// action groups, which belong to the connection that made them (only it may delete them; they
// go when it closes), and subscribes to the contribution rules' out-of-range push. One per
// process (GetInstance); every call on the message-processing thread, one at a time, no lock.
class ActionGroupHandler : public MessageHandler {
public:
    static ActionGroupHandler& GetInstance();
    ~ActionGroupHandler() override;

    // What one request may carry; past these the reply is 400 and nothing is made.
    static constexpr qsizetype MaxNameLength = 1024;
    static constexpr qsizetype MaxGroupsPerRequest = 10000;
    static constexpr qsizetype MaxBindingsPerRequest = 10000;
    static constexpr qsizetype MaxParametersPerRequest = 100000;
    static constexpr qsizetype MaxRuleOptions = 64;
    static constexpr qsizetype MaxRuleOptionsBytes = 64 * 1024;

    // Once, at start-up: registers under "ACTION_GROUP" with the server, whose connections the
    // out-of-range push goes to, over the executor that keeps the groups.
    void Register(ControlApiServer& server, ActionGroupExecutor& groups);

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commands); }
    // Every action group goes, the venue's too, and every subscriber of the push.
    void Reset() override;

    void PublishParameterOutOfRange(bool causedByEnableChange, bool attemptedEnableValue);

    ParameterOutOfRangeInfo& GetOutOfRangeInfo() { return *outOfRangeInfo; }
    // The names the connection made and still holds.
    QSet<QString> GetClientActionGroups(const std::string& connectionId) const;

private:
    ActionGroupHandler();

    enum class Command;
    void AddActionGroup(HandlerResponse& response, const std::string& connectionId, const QJsonObject& data,
                        const QString& command);
    void AddActionGroups(HandlerResponse& response, const std::string& connectionId, const QJsonObject& data,
                         const QString& command);
    void DeleteActionGroups(HandlerResponse& response, const std::string& connectionId,
                            const std::vector<QJsonObject>& references, const QString& command);
    void ChangeBindings(HandlerResponse& response, const QJsonObject& data, const QString& command, bool add);
    bool ParseRules(QString& inputRule, QString& outputRule, QString& attributeRule, const QJsonObject& data,
                    const QString& command, HandlerResponse& response) const;
    // 400 with a clear text when the definition's name or options are past their caps.
    static bool WithinCaps(const QJsonObject& definition, HandlerResponse& response);

    std::unordered_map<QString, Command> commands;
    std::unordered_map<std::string, QSet<QString>> clientActionGroups;
    ActionGroupExecutor* executor = nullptr;
    ClientManager* clientManager = nullptr;
    std::unique_ptr<ParameterOutOfRangeInfo> outOfRangeInfo;
    bool registered = false;
};
