/*
 * Turns the page's ACTION_GROUP requests into calls on the executor and keeps a record of which
 * connection made which group. A request passes through the same stages: the command word is
 * looked up, sizes are checked, references are read through the model, then the executor acts and
 * the reply gets a status, a message and, for lists, its failures. The record per connection
 * decides who may delete a group and what goes when a connection closes, so it has to change
 * together with the executor's groups. Register must run before commands can be carried out.
 * Out-of-range notices take a separate path, from the installed push to the observers.
 */
#include "actiongrouphandler.h"

#include "actiongroups/actiongroupexecutor.h"
#include "actiongroups/outofrangepush.h"

#include "controlapi/caslogging.h"
#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/handlers/handler_utils.h"
#include "controlapi/parameteridentifier.h"
#include "controlapi/parameters/parameterkeys.h"
#include "controlapi/subject_info/parameteroutofrangeinfo.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <map>

// The header only declares this type. That is enough for its command map, because a scoped enum
// without a stated type is stored as an int.
enum class ActionGroupHandler::Command {
    AddActionGroup = 0,
    AddActionGroups = 1,
    DeleteActionGroup = 2,
    DeleteActionGroups = 3,
    AddToActionGroups = 4,
    RemoveFromActionGroups = 5,
    SubscribeOutOfRange = 6,
    UnsubscribeOutOfRange = 7,
};

namespace {

constexpr char Caller[] = "ActionGroupHandler::ProcessMessage";

// Inserting under "message" replaces an earlier text, so the last call before ProcessMessage
// returns decides what the page sees.
void Reply(HandlerResponse& response, int status, const QString& message)
{
    response.status = status;
    response.response.insert("message", message);
}

// A definition's or reference's group: device reference, path and format, as read.
struct Reference {
    // The first id goes into the group's name, the second is what replies report as "guid".
    handler_utils::DeviceIdPair ids;
    QString path;
    QString format;
    // The format is not part of the name: two references with the same device and path but
    // different formats mean the same group.
    QString Name() const { return handler_utils::MakeParameterKey(ids.first, path); }
};

// Callers return at once on false and add no reply of their own, so the refusal must already be in
// the response by then.
bool ReadReference(IModelInterface* model, Reference& reference, const QJsonObject& data, const QString& command,
                   HandlerResponse& response)
{
    return handler_utils::ParseIdPathAndFormat(model, reference.ids, reference.path, reference.format, data, command,
                                               response);
}

// The longest text the reader would take from the reference: the device id and the path.
bool ReferenceWithinCaps(const QJsonObject& data)
{
    // A field that is absent or not a string reads as an empty text of length 0 and passes here;
    // this check is about size alone. Lengths count UTF-16 units, so 1024 passes and 1025 is
    // refused.
    const QJsonObject idInfo = data.value("idInfo").toObject();
    return idInfo.value("deviceGuid").toString().size() <= ActionGroupHandler::MaxNameLength &&
           idInfo.value("deviceName").toString().size() <= ActionGroupHandler::MaxNameLength &&
           idInfo.value("path").toString().size() <= ActionGroupHandler::MaxNameLength &&
           data.value("format").toString().size() <= ActionGroupHandler::MaxNameLength;
}

// Exceeding a cap is answered with 400 throughout, and callers stop right after it.
void RefuseCaps(HandlerResponse& response, const QString& what)
{
    Reply(response, 400, "Error: " + what);
}

// The one shape in which failures name a group or a parameter, so both can be read the same way in
// a reply.
QJsonObject IdentifierObject(const QString& guid, const QString& path, const QString& format)
{
    return QJsonObject{{"guid", guid}, {"path", path}, {"format", format}};
}

// The executor refused the group's whole list (no such group, or past its binding cap): each of
// its parameters is a failure of the reply, the group itself when the list was empty.
void RefuseGroup(const ActionGroupExecutor& executor, QJsonArray& failures, const Reference& group,
                 const std::vector<ParameterIdentifier>& parameters, bool add)
{
    const QString name = group.Name();
    // The executor's refusal carries no reason, so it is worked out afterwards: if the group
    // cannot be found it is missing, otherwise the binding cap is given as the cause.
    const QString why = !executor.FindActionGroup(name)
                            ? "Action group " + name + " does not exist"
                            : "Action group " + name + " would hold more than " +
                                  QString::number(executor.GetLimits().maxBindingsPerGroup) + " bindings";
    const QString message = (add ? "Error occurred while adding to Action Group: "
                                 : "Error occurred while removing "
                                   "from Action Group: ") +
                            why;
    CAS_LOG(Warning, Caller, message.toStdString());
    const QJsonObject actionGroup = IdentifierObject(group.ids.second, group.path, group.format);
    // An empty list would leave no trace in the reply, which would then count as a success. With
    // the group itself appended there is 1 failure against 0 submitted parameters, and
    // ChangeBindings answers 500.
    if (parameters.empty()) {
        failures.append(QJsonObject{{"actiongroup", actionGroup}, {"message", message}});
        return;
    }
    // One failure per parameter keeps the count comparable with the number submitted, which
    // ChangeBindings uses to tell a partial failure from a total one.
    for (const ParameterIdentifier& parameter : parameters)
        failures.append(
            QJsonObject{{"parameter", IdentifierObject(parameter.deviceGuid, parameter.path, parameter.format)},
                        {"actiongroup", actionGroup},
                        {"message", message}});
}

} // namespace

// Built on the first call and destroyed at process exit, so the push installed by the constructor
// is in place only once someone has asked for the instance.
ActionGroupHandler& ActionGroupHandler::GetInstance()
{
    static ActionGroupHandler handler;
    return handler;
}

// The table is the single source of the accepted words: CommandNames reports from it and
// ProcessMessage looks words up in it. outOfRangeInfo is created in the initializer list, so it
// exists before the push installed in the body can use it.
ActionGroupHandler::ActionGroupHandler()
    : commands{{QStringLiteral("ADD_ACTION_GROUP"), Command::AddActionGroup},
               {QStringLiteral("ADD_ACTION_GROUPS"), Command::AddActionGroups},
               {QStringLiteral("DELETE_ACTION_GROUP"), Command::DeleteActionGroup},
               {QStringLiteral("DELETE_ACTION_GROUPS"), Command::DeleteActionGroups},
               {QStringLiteral("ADD_TO_ACTION_GROUPS"), Command::AddToActionGroups},
               {QStringLiteral("REMOVE_FROM_ACTION_GROUPS"), Command::RemoveFromActionGroups},
               {QStringLiteral("SUBSCRIBE_CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE"), Command::SubscribeOutOfRange},
               {QStringLiteral("UNSUBSCRIBE_CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE"),
                Command::UnsubscribeOutOfRange}},
      outOfRangeInfo(std::make_unique<ParameterOutOfRangeInfo>())
{
    // The contribution rules' refusals reach the page through this handler's push.
    OutOfRangePush::Install([this](bool causedByEnableChange, bool attemptedEnableValue) {
        PublishParameterOutOfRange(causedByEnableChange, attemptedEnableValue);
    });
}

// The installed push captures this handler's address. Replacing it with an empty function keeps a
// later refusal from calling into a destroyed object.
ActionGroupHandler::~ActionGroupHandler()
{
    OutOfRangePush::Install({});
}

void ActionGroupHandler::Register(ControlApiServer& server, ActionGroupExecutor& groups)
{
    // A second call changes nothing, even with another server or executor; the first pair stays in
    // use.
    if (registered)
        return;
    registered = true;
    // Neither the executor nor the client manager is owned here, so both must outlive their use by
    // this handler. They are stored before RegisterHandler, so a message that arrives after it
    // finds them set.
    executor = &groups;
    clientManager = &server.GetClientManager();
    server.RegisterHandler("ACTION_GROUP", this);
}

// Reached through the push installed in the constructor; who receives the notice depends on the
// observers that the subscribe command registered.
void ActionGroupHandler::PublishParameterOutOfRange(bool causedByEnableChange, bool attemptedEnableValue)
{
    outOfRangeInfo->ProcessPublish(causedByEnableChange, attemptedEnableValue);
}

QSet<QString> ActionGroupHandler::GetClientActionGroups(const std::string& connectionId) const
{
    // A lookup with find leaves the map unchanged, where the index operator would add an empty
    // record for an unknown connection. The caller gets its own set, which does not follow later
    // changes.
    const auto found = clientActionGroups.find(connectionId);
    return found == clientActionGroups.end() ? QSet<QString>() : found->second;
}

// Fields are read in the order input, output, attribute, and reading stops at the first that
// fails, so the reply concerns that one. The callers return on false without replying again.
bool ActionGroupHandler::ParseRules(QString& inputRule, QString& outputRule, QString& attributeRule,
                                    const QJsonObject& data, const QString& command, HandlerResponse& response) const
{
    return handler_utils::ParseMandatoryStringField(inputRule, data, "inputRule", command, response) &&
           handler_utils::ParseMandatoryStringField(outputRule, data, "outputRule", command, response) &&
           handler_utils::ParseMandatoryStringField(attributeRule, data, "attributeRule", command, response);
}

// Looks at the raw JSON alone, without model or executor, which lets AddActionGroups run it over a
// whole list before it makes the first group.
bool ActionGroupHandler::WithinCaps(const QJsonObject& definition, HandlerResponse& response)
{
    if (!ReferenceWithinCaps(definition)) {
        RefuseCaps(response, QString("action group names take at most %1 characters").arg(MaxNameLength));
        return false;
    }
    for (const char* field : {"inputRule", "outputRule", "attributeRule"}) {
        if (definition.value(field).toString().size() > MaxNameLength) {
            RefuseCaps(response, QString("rule names take at most %1 characters").arg(MaxNameLength));
            return false;
        }
    }
    // Missing options read as an empty object and pass. The entry count is tested first, so an
    // object with 65 entries is refused without being serialized. The size limit applies to the
    // compact UTF-8 text, 64 * 1024 = 65536 bytes, so long keys or nested values count too.
    const QJsonObject options = definition.value("ruleOptions").toObject();
    if (options.size() > MaxRuleOptions ||
        QJsonDocument(options).toJson(QJsonDocument::Compact).size() > MaxRuleOptionsBytes) {
        RefuseCaps(
            response,
            QString("rule options take at most %1 entries and %2 bytes").arg(MaxRuleOptions).arg(MaxRuleOptionsBytes));
        return false;
    }
    return true;
}

// Returns true on every path, refusals included; the outcome is in the response's status and
// message.
bool ActionGroupHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    const QString command = data.value("command").toString();
    // Set before the lookup so that refusals carry it too: ADD_ACTION_GROUP is answered as
    // AT_ADD_ACTION_GROUP, and an unknown word is echoed in the same way.
    response.response.insert("command", "AT_" + command);
    const auto found = commands.find(command);
    if (found == commands.end()) {
        Reply(response, 400, "Error: Invalid command " + command);
        return true;
    }
    // Only the server reaches it, after Register handed the executor; a direct call before is refused.
    if (!executor) {
        Reply(response, 503, "Error: Action groups are not ready");
        return true;
    }
    switch (found->second) {
    case Command::AddActionGroup:
        AddActionGroup(response, info.connectionId, data, command);
        break;
    case Command::AddActionGroups:
        AddActionGroups(response, info.connectionId, data, command);
        break;
    case Command::DeleteActionGroup:
        // The request itself is the reference here, so it is wrapped as a list of one and shares
        // the ownership check with the list command.
        DeleteActionGroups(response, info.connectionId, {data}, command);
        break;
    case Command::DeleteActionGroups: {
        CAS_LOG(Debug, Caller, "DELETE_ACTION_GROUPS");
        const QJsonValue list = data.value("actionGroups");
        // Deleting needs a real array: a missing field or a single object is answered with 500,
        // not treated as an empty list.
        if (!list.isArray()) {
            Reply(response, 500, "Error: Parsing error in actionGroups data structure, could not delete action groups");
            break;
        }
        const QJsonArray array = list.toArray();
        if (array.size() > MaxGroupsPerRequest) {
            RefuseCaps(response, QString("at most %1 action groups per request").arg(MaxGroupsPerRequest));
            break;
        }
        std::vector<QJsonObject> references;
        // An element that is not an object becomes an empty one and is left for the reference
        // reading in DeleteActionGroups to judge.
        for (const QJsonValue& element : array)
            references.push_back(element.toObject());
        DeleteActionGroups(response, info.connectionId, references, command);
        break;
    }
    case Command::AddToActionGroups:
        ChangeBindings(response, data, command, true);
        break;
    case Command::RemoveFromActionGroups:
        ChangeBindings(response, data, command, false);
        break;
    case Command::SubscribeOutOfRange:
        // The observer is kept under the connection id, the same key by which the unsubscribe
        // command and ClientDisconnected remove it.
        if (auto client = clientManager ? clientManager->GetClient(info.connectionId) : nullptr)
            outOfRangeInfo->RegisterObserver(info.connectionId, std::move(client));
        response.status = 200;
        break;
    case Command::UnsubscribeOutOfRange:
        outOfRangeInfo->RemoveObserver(info.connectionId);
        response.status = 200;
        break;
    }
    return true;
}

// Caps, reference and rules are all checked before the executor is called, so a refused request
// leaves neither a group nor a record behind.
void ActionGroupHandler::AddActionGroup(HandlerResponse& response, const std::string& connectionId,
                                        const QJsonObject& data, const QString& command)
{
    if (!WithinCaps(data, response))
        return;
    Reference reference;
    if (!ReadReference(RegisteredModel(), reference, data, command, response))
        return;
    CAS_LOG(
        Debug, Caller,
        ("ADD_ACTION_GROUP " + reference.ids.second + " : " + reference.format + " : " + reference.path).toStdString());
    QString inputRule;
    QString outputRule;
    QString attributeRule;
    if (!ParseRules(inputRule, outputRule, attributeRule, data, command, response))
        return;
    const QJsonValue checkUnequalValue = data.value("checkUnequal");
    // Absent means true, but a present value that is not a boolean means false: {"checkUnequal":
    // "yes"} and {"checkUnequal": null} both give false, since a JSON null is not undefined.
    const bool checkUnequal = checkUnequalValue.isUndefined() ? true : checkUnequalValue.toBool(false);
    const QJsonObject ruleOptions = data.value("ruleOptions").toObject();
    const QString name = reference.Name();
    if (executor->AddActionGroup(name, reference.ids, reference.path, reference.format, inputRule, outputRule,
                                 attributeRule, checkUnequal, ruleOptions)) {
        // Recorded only after the executor accepted the group. A record for a refused name would
        // let this connection delete a group that another one holds under it.
        clientActionGroups[connectionId].insert(name);
        Reply(response, 200, "Action group successfully created");
        return;
    }
    Reply(response, 400,
          "Error: Action Group couldn't be created " + name + ":" + reference.format + " with input rule " + inputRule);
}

// Works in two passes, first the caps of the whole list, then the creation one by one. A refusal
// by the executor does not stop the list; it is collected and the next definition is tried. With
// three definitions, one refusal gives 206 and three give 400. An empty array has no failures and
// gives 200.
void ActionGroupHandler::AddActionGroups(HandlerResponse& response, const std::string& connectionId,
                                         const QJsonObject& data, const QString& command)
{
    CAS_LOG(Debug, Caller, "ADD_ACTION_GROUPS");
    const QJsonValue list = data.value("actionGroups");
    if (!list.isArray()) {
        Reply(response, 500, "Error: Parsing error in actionGroups data structure, could not add action groups");
        return;
    }
    const QJsonArray array = list.toArray();
    if (array.size() > MaxGroupsPerRequest) {
        RefuseCaps(response, QString("at most %1 action groups per request").arg(MaxGroupsPerRequest));
        return;
    }
    // Every definition within its caps before any group is made.
    for (const QJsonValue& element : array)
        if (!WithinCaps(element.toObject(), response))
            return;

    QJsonArray failures;
    int added = 0;
    bool anyAdded = false;
    for (const QJsonValue& element : array) {
        const QJsonObject definition = element.toObject();
        Reference reference;
        // Unlike a refusal by the executor, a definition that cannot be read ends the request.
        // Groups made from earlier elements stay, and stay recorded for the connection, so they
        // can still be deleted and still go when it closes.
        if (!ReadReference(RegisteredModel(), reference, definition, command, response)) {
            CAS_LOG(Warning, Caller,
                    "ParseParameterDefinition failed for action group index: " + std::to_string(added));
            return;
        }
        QString inputRule;
        QString outputRule;
        QString attributeRule;
        if (!ParseRules(inputRule, outputRule, attributeRule, definition, command, response)) {
            CAS_LOG(Warning, Caller, "ParseRules failed for action group index: " + std::to_string(added));
            return;
        }
        const QJsonValue checkUnequalValue = definition.value("checkUnequal");
        const bool checkUnequal = checkUnequalValue.isUndefined() ? true : checkUnequalValue.toBool(false);
        const QString name = reference.Name();
        if (executor->AddActionGroup(name, reference.ids, reference.path, reference.format, inputRule, outputRule,
                                     attributeRule, checkUnequal, definition.value("ruleOptions").toObject())) {
            // Recorded at once, not after the loop, because a later element may end the request
            // early.
            clientActionGroups[connectionId].insert(name);
            anyAdded = true;
            ++added;
            continue;
        }
        const QString text = "Error occurred in Action Group couldn't be created " + name + ":" + reference.format +
                             " with input rule " + inputRule;
        failures.append(QJsonObject{
            {"guid", reference.ids.second}, {"path", reference.path}, {"format", reference.format}, {"message", text}});
        CAS_LOG(Warning, Caller, text.toStdString());
    }
    if (failures.isEmpty()) {
        Reply(response, 200, "All action groups successfully added");
        return;
    }
    // The list names each refused definition, so the page can tell which groups are missing after
    // a 206.
    response.response.insert("failures", failures);
    if (anyAdded)
        Reply(response, 206, "Error occurred in ADD_ACTION_GROUPS: Failed to add some action groups");
    else
        Reply(response, 400, "Error occurred in ADD_ACTION_GROUPS: Failed to add any of the action groups");
}

// Handles references in order and stops at the first that is refused; deletions already done stay
// done. If the second of three belongs to another connection, the first is gone, the third is
// untouched and the reply is 401. An empty list gives 200.
void ActionGroupHandler::DeleteActionGroups(HandlerResponse& response, const std::string& connectionId,
                                            const std::vector<QJsonObject>& references, const QString& command)
{
    const bool single = references.size() == 1 && command == QLatin1String("DELETE_ACTION_GROUP");
    for (const QJsonObject& data : references) {
        if (!ReferenceWithinCaps(data)) {
            RefuseCaps(response, QString("action group names take at most %1 characters").arg(MaxNameLength));
            return;
        }
        Reference reference;
        if (!ReadReference(RegisteredModel(), reference, data, command, response))
            return;
        if (single)
            CAS_LOG(Debug, Caller,
                    ("DELETE_ACTION_GROUP " + reference.ids.second + " : " + reference.format + " : " + reference.path)
                        .toStdString());
        const QString name = reference.Name();
        // The index operator adds an empty record for a connection that has made nothing. That is
        // harmless to the ownership test, which then finds no name in it.
        QSet<QString>& owned = clientActionGroups[connectionId];
        // Only the connection that made a group may delete it; an absent name is no error.
        if (!owned.contains(name) && executor->HasActionGroup(name)) {
            Reply(response, 401, "Error: Action group not owned by this connection " + name);
            return;
        }
        // Group and record go together. A name left in the record would let this connection delete
        // a group that someone else makes under it later.
        executor->RemoveActionGroup(name);
        owned.remove(name);
    }
    Reply(response, 200, "Action groups successfully deleted");
}

// Works in three stages: count the parameters, read every reference, then bind or unbind group by
// group. Nothing reaches the executor until the whole request has been read, so a malformed
// binding at the end leaves all groups as they were.
void ActionGroupHandler::ChangeBindings(HandlerResponse& response, const QJsonObject& data, const QString& command,
                                        bool add)
{
    // The reply texts use the singular form, while the commands themselves end in GROUPS.
    const QString context = add ? "ADD_TO_ACTION_GROUP" : "REMOVE_FROM_ACTION_GROUP";
    const QJsonValue list = data.value("bindings");
    if (!list.isArray()) {
        Reply(response, 400, "Error occurred in " + context + ", parameters field malformed");
        return;
    }
    const QJsonArray bindings = list.toArray();
    if (bindings.size() > MaxBindingsPerRequest) {
        RefuseCaps(response, QString("at most %1 bindings per request").arg(MaxBindingsPerRequest));
        return;
    }
    // Every count within its cap before anything is read or bound.
    qsizetype submitted = 0;
    // The sum runs over all bindings: 10000 bindings of 10 parameters make 100000 and pass, one
    // more is refused. A parameterList that is not an array adds nothing.
    for (const QJsonValue& element : bindings) {
        const QJsonValue parameters = element.toObject().value("parameterList");
        if (parameters.isArray())
            submitted += parameters.toArray().size();
        if (submitted > MaxParametersPerRequest) {
            RefuseCaps(response, QString("at most %1 parameters per request").arg(MaxParametersPerRequest));
            return;
        }
    }

    // Both maps are keyed by the group's name, so bindings that name the same group are merged and
    // the executor gets one list for it. Two bindings of 3 and 2 parameters for one group become a
    // single call with 5.
    std::map<QString, std::vector<ParameterIdentifier>> byGroup;
    std::map<QString, Reference> groups;
    for (const QJsonValue& element : bindings) {
        const QJsonValue group = element.toObject().value("actiongroup");
        if (!group.isObject()) {
            const QString text = "Error occurred in " + context + ", internal actiongroup field malformed";
            Reply(response, 400, text);
            CAS_LOG(Warning, Caller, text.toStdString());
            return;
        }
        if (!ReferenceWithinCaps(group.toObject())) {
            RefuseCaps(response, QString("action group names take at most %1 characters").arg(MaxNameLength));
            return;
        }
        Reference reference;
        if (!ReadReference(RegisteredModel(), reference, group.toObject(), command, response))
            return;
        // emplace keeps the first reference seen for a name, so failures report the format given
        // in the group's first binding.
        groups.emplace(reference.Name(), reference);
        std::vector<ParameterIdentifier>& parameters = byGroup[reference.Name()];
        const QJsonValue parameterList = element.toObject().value("parameterList");
        // The group already has its entry in byGroup, so the executor is still called for it with
        // an empty list, and a missing group is reported.
        if (!parameterList.isArray())
            continue;
        for (const QJsonValue& entry : parameterList.toArray()) {
            if (!ReferenceWithinCaps(entry.toObject())) {
                RefuseCaps(response, QString("parameter names take at most %1 characters").arg(MaxNameLength));
                return;
            }
            Reference parameter;
            if (!ReadReference(RegisteredModel(), parameter, entry.toObject(), command, response))
                return;
            parameters.emplace_back(parameter.ids.first, parameter.ids.second, parameter.path, parameter.format);
        }
    }

    // Filled from two sides: the executor adds parameters it refuses singly, RefuseGroup adds the
    // whole list when the call itself returns false.
    QJsonArray failures;
    for (const auto& [name, parameters] : byGroup) {
        const bool changed = add ? executor->AddToActionGroup(name, parameters, failures)
                                 : executor->RemoveFromActionGroup(name, parameters, failures);
        // at() finds its entry because each binding that filled byGroup also put its reference
        // into groups.
        if (!changed)
            RefuseGroup(*executor, failures, groups.at(name), parameters, add);
    }
    if (failures.isEmpty()) {
        Reply(response, 200,
              add ? "All parameters successfully added to action groups"
                  : "All parameters successfully removed from action groups");
        return;
    }
    // The choice below compares counts: 2 failures out of 5 submitted give 206, 5 out of 5 give
    // 500.
    response.response.insert("failures", failures);
    // Some of the parameters sent, or all of them.
    if (failures.size() < submitted)
        Reply(response, 206,
              add ? "Error occurred in ADD_TO_ACTION_GROUP: Failed to add some of the parameters to the specified "
                    "action groups"
                  : "Error occurred in REMOVE_FROM_ACTION_GROUP: Failed to remove some of the parameters from the "
                    "specified action groups");
    else
        Reply(response, 500,
              add ? "Error occurred in ADD_TO_ACTION_GROUP: Failed to add any of the parameters to the specified "
                    "action groups"
                  : "Error occurred in REMOVE_FROM_ACTION_GROUP: Failed to remove any of the parameters from the "
                    "specified action groups");
}

// Executor is used without a test here: records come into being only in commands that
// ProcessMessage lets through once it is set. The groups are removed before the record is erased,
// since the loop reads the names from it.
void ActionGroupHandler::ClientDisconnected(std::string connectionId)
{
    const auto found = clientActionGroups.find(connectionId);
    if (found != clientActionGroups.end()) {
        for (const QString& name : found->second)
            executor->RemoveActionGroup(name);
        clientActionGroups.erase(found);
    }
    // Outside the condition, because a connection may have subscribed without ever making a group.
    outOfRangeInfo->RemoveObserver(connectionId);
}

void ActionGroupHandler::Reset()
{
    CASLogging::Log(CASLogging::Debug, "Resetting Action Group Handler", "ActionGroupHandler::Reset", __LINE__,
                    __FILE__);
    // Reset may come before Register, when there is no executor and so no group to remove.
    if (executor)
        executor->RemoveAllActionGroups();
    outOfRangeInfo->RemoveAllObservers();
    // Every group is gone: no record may later name a group someone else makes under that name.
    clientActionGroups.clear();
}
