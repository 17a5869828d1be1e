/*
 * Keeps one subject for each subscribed parameter or attribute, with the client connections
 * observing it, and keeps the engine's subscriptions in step with these tables. The first
 * subscriber of a key creates the subject and has the engine file it as a listener; later ones
 * only join as observers. When the last observer leaves, the engine is asked to drop the listener
 * before the subject is destroyed, because it holds plain pointers to subjects; if it refuses, the
 * subject stays for another try. Two indexes tell which keys a connection observes and which may
 * have no observer, so a disconnect need not walk whole tables.
 */
#include "paramsubscriptions.h"

#include "param_handler_support.h"

#include "controlapi/handlers/handler_utils.h"

#include "controlapi/subject_info/parameterattributeinfo.h"
#include "controlapi/subject_info/parameterinfo.h"

#include "controlapi/caslogging.h"
#include "controlapi/clientmanager.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

using handler_utils::ExceptionText;

} // namespace

ParamSubscriptions::ParamSubscriptions(ParameterSourceRegistry& registry, ClientManager& clients,
                                       ParameterSubscriptionEngine& engine, std::unique_ptr<IModelInterface>& model)
    : registry(registry),
      clients(clients),
      engine(engine),
      model(model)
{}

// Reset calls the engine for each subject, so the engine must outlive this object whenever a table
// still holds entries.
ParamSubscriptions::~ParamSubscriptions()
{
    if (!parameterInfos.empty() || !attributeInfos.empty())
        Reset();
}

bool ParamSubscriptions::HasParameterSource(const ParameterSourceRegistry& registry, const QString& deviceId)
{
    return registry.HasParameterSource(Utf8(deviceId));
}

void ParamSubscriptions::InvalidConnection()
{
    PARAM_LOG(Warning, "ParamHandler::InvalidConnection", "Error: Subscription failed: Client connection invalid");
}

// False is returned only for an empty connection id. An id the client manager does not know gives
// true with no observer registered, so callers must read ObserverCount rather than take true to
// mean observed. A connection that already observes the subject is left as it is, so subscribing
// twice registers it once.
bool ParamSubscriptions::AddObserver(SubjectInfo& subject, const std::string& connectionId)
{
    if (connectionId.empty())
        return false;
    if (subject.GetObserver(connectionId))
        return true;
    if (auto client = clients.GetClient(connectionId))
        subject.RegisterObserver(connectionId, std::move(client));
    return true;
}

// Reads the subject's observers as they are now, so it must be called after the change, not
// before. Take a key watched by A and B: when A leaves, the key goes from A's set and the subject
// still counts one observer; when B leaves, the key goes from B's set and into maybeUnobserved. An
// empty connection id updates only maybeUnobserved.
void ParamSubscriptions::ObserverIndex::Note(const QString& key, SubjectInfo& subject, const std::string& connectionId)
{
    if (!connectionId.empty()) {
        if (subject.GetObserver(connectionId)) {
            keysByConnection[connectionId].insert(key);
        } else if (const auto keys = keysByConnection.find(connectionId); keys != keysByConnection.end()) {
            keys->second.erase(key);
            // A connection with no keys left loses its set, so the map does not grow with
            // connections that observe nothing.
            if (keys->second.empty())
                keysByConnection.erase(keys);
        }
    }
    if (subject.ObserverCount() == 0)
        maybeUnobserved.insert(key);
    else
        maybeUnobserved.erase(key);
}

// Clears the key for one connection only. That is enough for the callers here: they erase either a
// subject made in the same call, watched by that one connection at most, or a subject whose last
// observer has already left.
void ParamSubscriptions::ObserverIndex::Forget(const QString& key, const std::string& connectionId)
{
    maybeUnobserved.erase(key);
    if (const auto keys = keysByConnection.find(connectionId); keys != keysByConnection.end()) {
        keys->second.erase(key);
        if (keys->second.empty())
            keysByConnection.erase(keys);
    }
}

// Returns the connection's own keys plus those that may have no observer, so a removal the engine
// refused earlier is tried again when any client leaves. With own keys a and b and an unobserved
// c, the result is a, b and c in no fixed order. The connection's set is gone from the index
// afterwards, while maybeUnobserved stays until the caller notes or erases its keys.
std::vector<QString> ParamSubscriptions::ObserverIndex::TakeKeysFor(const std::string& connectionId)
{
    std::unordered_set<QString> own;
    // Extracting moves the set out without copying it; an unknown connection gives an empty node,
    // and own stays empty.
    if (auto node = keysByConnection.extract(connectionId))
        own = std::move(node.mapped());
    std::vector<QString> keys(own.begin(), own.end());
    for (const QString& key : maybeUnobserved)
        if (own.count(key) == 0)
            keys.push_back(key);
    return keys;
}

void ParamSubscriptions::ObserverIndex::Clear()
{
    keysByConnection.clear();
    maybeUnobserved.clear();
}

// The index is noted even when attaching failed, so a subject that gained no observer is recorded
// as such and looked at again on a later disconnect.
bool ParamSubscriptions::Attach(ObserverIndex& index, const QString& key, SubjectInfo& subject,
                                const std::string& connectionId)
{
    const bool attached = AddObserver(subject, connectionId);
    index.Note(key, subject, connectionId);
    return attached;
}

// The pointer is good until the key's entry is erased. Subjects sit behind unique_ptr, so their
// addresses do not move when the table grows; the engine's listener pointers depend on that.
ParameterInfo* ParamSubscriptions::FindParameterInfo(const QString& key) const
{
    const auto found = parameterInfos.find(key);
    return found == parameterInfos.end() ? nullptr : found->second.get();
}

ParameterAttributeInfo* ParamSubscriptions::FindAttributeInfo(const QString& key) const
{
    const auto found = attributeInfos.find(key);
    return found == attributeInfos.end() ? nullptr : found->second.get();
}

// The order of the questions decides: a GUID with a registered parameter source is a Source
// whatever the model says of it, and the model is asked only when the registry does not know the
// GUID.
ParamSubscriptions::DeviceKind ParamSubscriptions::KindOf(const QString& guid) const
{
    if (HasParameterSource(registry, guid))
        return DeviceKind::Source;
    if (handler_utils::IsDeviceSimulated(model.get(), guid))
        return DeviceKind::Simulated;
    if (handler_utils::IsDevicePhysical(model.get(), guid))
        return DeviceKind::Network;
    return DeviceKind::Unknown;
}

// Only a network device needs a request to the model ahead of the engine's subscription; without a
// model the request is skipped. The kind comes back unchanged so that the caller can refuse an
// Unknown device.
ParamSubscriptions::DeviceKind ParamSubscriptions::PrepareDevice(const QString& guid, const QString& path,
                                                                 const QString& format, DeviceKind kind)
{
    // Its result tells nothing the engine's subscription does not tell again.
    if (kind == DeviceKind::Network)
        if (IModelInterface* facade = model.get())
            facade->SubscribeNetworkParameter(Utf8(guid), Utf8(path), Utf8(format));
    return kind;
}

ParamSubscriptions::DeviceKind ParamSubscriptions::PrepareDevice(const QString& guid, const QString& path,
                                                                 const QString& format)
{
    return PrepareDevice(guid, path, format, KindOf(guid));
}

// The form for bulk requests, which remembers each GUID's kind in the caller's map. For 500
// parameters on 2 devices KindOf runs twice, while the request to the model is still made for each
// network parameter.
ParamSubscriptions::DeviceKind ParamSubscriptions::PrepareDevice(const QString& guid, const QString& path,
                                                                 const QString& format,
                                                                 std::unordered_map<QString, DeviceKind>& kinds)
{
    auto known = kinds.find(guid);
    if (known == kinds.end())
        known = kinds.emplace(guid, KindOf(guid)).first;
    return PrepareDevice(guid, path, format, known->second);
}

// Destroys the subject and every record of its key without telling the engine. Call it only once
// the engine has dropped the listener, refused it or never had it; otherwise the engine would keep
// a pointer to a destroyed subject. A key missing from the table is harmless, and its index
// records are still cleared.
void ParamSubscriptions::EraseParameterInfo(const QString& key, const std::string& connectionId)
{
    awaitingDevice.erase(key);
    parameterIndex.Forget(key, connectionId);
    const auto found = parameterInfos.find(key);
    if (found == parameterInfos.end())
        return;
    found->second->RemoveAllObservers();
    parameterInfos.erase(found);
}

// Differs from the parameter form only in leaving awaitingDevice alone: HandleEvent marks
// parameter subjects, not attribute subjects.
void ParamSubscriptions::EraseAttributeInfo(const QString& key, const std::string& connectionId)
{
    attributeIndex.Forget(key, connectionId);
    const auto found = attributeInfos.find(key);
    if (found == attributeInfos.end())
        return;
    found->second->RemoveAllObservers();
    attributeInfos.erase(found);
}

// A deleted device's parameter subjects lose their value but keep their observers and their place
// in the table; the mark in awaitingDevice remembers that they need filing again. When the device
// is created, the mark is taken off and the subject rejoins. A second creation event then finds no
// mark and does nothing, as does one for a device not seen deleted.
void ParamSubscriptions::HandleEvent(const InternalEvent& event)
{
    const bool deleted = event.GetType() == InternalEventType::DeviceDeleted;
    if (!deleted && event.GetType() != InternalEventType::DeviceCreated)
        return;
    // The event's type has been settled above, which these casts rely on, as static_cast checks
    // nothing at run time.
    const QString guid = deleted ? static_cast<const DeviceDeletedEvent&>(event).GetGuid()
                                 : static_cast<const DeviceCreatedEvent&>(event).GetGuid();
    // Rejoin is called inside this walk, so it must not add or remove entries of parameterInfos.
    for (const auto& [key, subject] : parameterInfos) {
        if (subject->GetIdentifier().deviceGuid != guid)
            continue;
        if (deleted) {
            subject->ForgetValue();
            awaitingDevice.insert(key);
        } else if (awaitingDevice.erase(key) != 0) {
            Rejoin(*subject, "SUBSCRIBE_PARAMETER");
        }
    }
}

// A false answer is only logged, and the subject stays with its observers. That differs from a
// first registration, where a refusal erases the subject: here clients may already be observing
// it.
void ParamSubscriptions::Rejoin(ParameterInfo& subject, const QString& command)
{
    // An entry without observers is one whose removal at the engine failed (its listener is off
    // the engine's record) or one whose connection the client manager did not know (still filed):
    // filing it again feeds the new observer either way, and files nothing twice.
    try {
        if (!engine.AddSubscription(&subject))
            PARAM_LOG(Warning, "ParamHandler::RegisterParameterInfo", "Error: VeyraClient failed to subscribe");
    } catch (const std::exception& failure) {
        handler_utils::CommandException(command, failure);
    }
}

// A new key goes through three steps: the entry is made, the connection is attached, and only then
// does the engine get the listener. The observer is in place before the engine call, so a value
// arriving during that call would find it. A failure at any step erases the new entry, while a
// known key merely gains an observer.
void ParamSubscriptions::RegisterParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                               const QString& format, const QString& path, const QString& command)
{
    const char* const function = "ParamHandler::RegisterParameterInfo";
    const ParameterIdentifier identifier(ids.first, ids.second, path, format);
    const QString key = identifier.key;
    if (ParameterInfo* existing = FindParameterInfo(key)) {
        // Registered with the engine when it was made; the device is not checked again.
        const bool leftOver = existing->ObserverCount() == 0;
        if (!Attach(parameterIndex, key, *existing, info.connectionId)) {
            PARAM_LOG(Warning, function,
                      Utf8("Error: Unable to register parameter info " + key +
                           " failed to add to client with connection ID ") +
                          info.connectionId);
            return;
        }
        if (leftOver)
            Rejoin(*existing, command);
        return;
    }
    ParameterInfo* subject =
        parameterInfos.emplace(key, std::make_unique<ParameterInfo>(identifier)).first->second.get();
    // The engine has not seen the subject yet, so on failure the entry can go without an engine
    // call.
    if (!Attach(parameterIndex, key, *subject, info.connectionId)) {
        InvalidConnection();
        EraseParameterInfo(key, info.connectionId);
        return;
    }
    bool registered = false;
    try {
        // The conditions run in order, so an unrecognized device never reaches the engine. An
        // unknown device, a refusal and an exception all leave registered false and share the
        // clean-up below.
        if (PrepareDevice(ids.second, path, format) == DeviceKind::Unknown)
            PARAM_LOG(Warning, function, Utf8("Error: Guid " + ids.second + " is not recognized"));
        else if (!engine.AddSubscription(subject))
            PARAM_LOG(Warning, function, "Error: VeyraClient failed to subscribe");
        else
            registered = true;
    } catch (const std::exception& failure) {
        handler_utils::CommandException(command, failure);
    }
    // The engine keeps nothing of a refused listener: a subject that nothing feeds goes, so the
    // next subscriber of the key registers afresh.
    if (!registered)
        EraseParameterInfo(key, info.connectionId);
}

// Attributes are followed only for devices with a registered parameter source; for others the
// request ends here without an entry or a log line. The rest follows RegisterParameterInfo, except
// after an exception, when the engine may still hold the listener.
void ParamSubscriptions::RegisterAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                               const QString& path, const QString& format)
{
    const char* const function = "ParamHandler::RegisterAttributeInfo";
    if (!HasParameterSource(registry, ids.second))
        return;
    // The table key includes the format, while the parameter key given to the subject below is
    // built from device id and path alone. Two formats of one path therefore make two subjects
    // that share a parameter key.
    const QString key = ids.first + ":" + path + ":" + format;
    if (ParameterAttributeInfo* existing = FindAttributeInfo(key)) {
        const bool leftOver = existing->ObserverCount() == 0;
        if (!Attach(attributeIndex, key, *existing, info.connectionId)) {
            PARAM_LOG(Warning, function, "Error: Parameter attribute subscription failed: Client connection invalid");
            return;
        }
        // Left behind by a refused removal, its listener is off the engine's record: filed again
        // (never twice) so the new observer is fed.
        if (leftOver) {
            try {
                engine.AddAttributeSubscription(existing);
            } catch (const std::exception& failure) {
                PARAM_LOG(Warning, function,
                          Utf8("Error: Failed to subscribe to attribute, exception: " + ExceptionText(failure)));
            }
        }
        return;
    }
    const QString parameterKey = handler_utils::MakeParameterKey(ids.first, path);
    ParameterAttributeInfo* subject =
        attributeInfos.emplace(key, std::make_unique<ParameterAttributeInfo>(ids.first, ids.second, path, parameterKey))
            .first->second.get();
    if (!Attach(attributeIndex, key, *subject, info.connectionId)) {
        PARAM_LOG(Warning, function, "Error: Parameter attribute subscription failed: Client connection invalid");
        EraseAttributeInfo(key, info.connectionId);
        return;
    }
    bool registered = false;
    try {
        registered = engine.AddAttributeSubscription(subject);
    } catch (const std::exception& failure) {
        PARAM_LOG(Warning, function,
                  Utf8("Error: Failed to subscribe to attribute, exception: " + ExceptionText(failure)));
        // The engine filed the listener before the source threw.
        try {
            // Erased only when the engine confirms that it let go. After a false answer the
            // subject stays as well, still with its observer, and the removal is tried again when
            // that connection unsubscribes or disconnects.
            if (engine.RemoveAttributeSubscription(subject))
                EraseAttributeInfo(key, info.connectionId);
        } catch (const std::exception&) {
            // The entry stays with its observer; the engine still points to it.
        }
        return;
    }
    // A plain refusal is taken to leave nothing filed, so the subject goes without the removal
    // call an exception needs.
    if (!registered) {
        PARAM_LOG(Warning, function, "Error: Failed to subscribe to attribute");
        EraseAttributeInfo(key, info.connectionId);
    }
}

// Works in two phases. The loop attaches the connection, prepares each device and gathers the new
// subjects; then one engine call subscribes them all, and those it could not place are taken out
// again. A bad identifier is recorded in failures and skipped, so it does not hold back the
// others.
void ParamSubscriptions::RegisterBulkParameterInfo(const MessageInfo& info,
                                                   const std::vector<ParameterIdentifier>& identifiers)
{
    const char* const function = "ParamHandler::RegisterBulkParameterInfo";
    QJsonArray failures;
    // Grows together with fresh: one holds the pointers the engine needs, the other the
    // identifiers by which refused subjects are found again afterwards.
    std::vector<ParameterListener*> listeners;
    std::vector<ParameterIdentifier> fresh; // the identifiers of the subjects made by this call
    std::unordered_set<QString> freshKeys;
    // What each GUID is stays so for the call: asked once per GUID, not once per parameter.
    std::unordered_map<QString, DeviceKind> kinds;
    // Entries have the same guid, path and format fields as those read back from the engine below,
    // so one array serves both and its size counts the failures of both phases.
    const auto fail = [&](const ParameterIdentifier& id, const QString& message) {
        failures.append(
            QJsonObject{{"guid", id.deviceGuid}, {"path", id.path}, {"format", id.format}, {"message", message}});
        PARAM_LOG(Warning, function, Utf8(message));
    };
    const auto invalidClient = [](const ParameterIdentifier& id) {
        return "Error occurred in SUBSCRIBE_PARAMETERS, detected invalid client while trying to subscribe to " +
               id.deviceGuid + ", " + id.path;
    };

    for (const ParameterIdentifier& request : identifiers) {
        // Built anew from the four parts, so the key used below follows from them and not from
        // whatever key the request carried.
        const ParameterIdentifier id(request.deviceId, request.deviceGuid, request.path, request.format);
        if (ParameterInfo* existing = FindParameterInfo(id.key)) {
            const bool leftOver = existing->ObserverCount() == 0;
            if (!Attach(parameterIndex, id.key, *existing, info.connectionId))
                fail(id, invalidClient(id));
            else if (leftOver && freshKeys.count(id.key) == 0)
                Rejoin(*existing, "SUBSCRIBE_PARAMETERS"); // not one this call made: that one goes below
            continue;
        }
        ParameterInfo* subject =
            parameterInfos.emplace(id.key, std::make_unique<ParameterInfo>(id)).first->second.get();
        if (!Attach(parameterIndex, id.key, *subject, info.connectionId)) {
            fail(id, invalidClient(id));
            EraseParameterInfo(id.key, info.connectionId);
            continue;
        }
        try {
            if (PrepareDevice(id.deviceGuid, id.path, id.format, kinds) == DeviceKind::Unknown) {
                fail(id, "Error occurred in SUBSCRIBE_PARAMETERS, Unrecognized guid " + id.deviceGuid +
                             " detected while subscribing to " + id.path);
                EraseParameterInfo(id.key, info.connectionId);
                continue;
            }
            // Listed only after the device was prepared, so a subject erased for an unknown device
            // or an exception never leaves its pointer in listeners.
            listeners.push_back(subject);
            fresh.push_back(id);
            freshKeys.insert(id.key);
        } catch (const std::exception& failure) {
            fail(id, "Error occurred in SUBSCRIBE_PARAMETERS, exception occurred while trying to subscribe to " +
                         id.deviceGuid + ", " + id.path + ", exception: " + ExceptionText(failure));
            EraseParameterInfo(id.key, info.connectionId);
        }
    }

    if (!listeners.empty()) {
        // Marks where the engine's own entries begin. If the loop recorded 2 failures and the
        // array holds 5 after the call, only entries 2, 3 and 4 are read as refused by the engine.
        const int before = static_cast<int>(failures.size());
        bool subscribed = false;
        try {
            // An exception leaves subscribed false, so it is handled below just like a false
            // answer.
            subscribed = engine.SubscribeParameters(listeners, failures);
        } catch (const std::exception& failure) {
            PARAM_LOG(Warning, function,
                      Utf8("Error occurred in SUBSCRIBE_PARAMETERS, exception: " + ExceptionText(failure)));
        }
        // The subjects whose requests the engine could not place leave it and the table again.
        // Failure entries name the device by GUID; a false answer placed none of the model client's.
        const auto placeKey = [](const QString& guid, const QString& path, const QString& format) {
            return guid + QChar(0) + path + QChar(0) + format;
        };
        std::unordered_set<QString> notPlaced;
        for (int i = before; i < failures.size(); ++i) {
            const QJsonObject entry = failures.at(i).toObject();
            notPlaced.insert(placeKey(entry.value("guid").toString(), entry.value("path").toString(),
                                      entry.value("format").toString()));
        }
        // After a false answer, each new subject whose GUID has no parameter source counts as
        // refused, and those with a source stay. After a true answer, only the subjects named in
        // the engine's failure entries are refused.
        const auto refused = [&](const ParameterIdentifier& id) {
            if (!subscribed)
                return !HasParameterSource(registry, id.deviceGuid);
            return !notPlaced.empty() && notPlaced.count(placeKey(id.deviceGuid, id.path, id.format)) != 0;
        };
        for (const ParameterIdentifier& id : fresh) {
            ParameterInfo* subject = FindParameterInfo(id.key);
            if (!subject || !refused(id))
                continue;
            try {
                // The engine gives up its pointer before the subject is destroyed; the reverse
                // order would leave it dangling in between.
                engine.AbandonSubscription(subject);
            } catch (const std::exception&) {
                continue; // still filed at the engine: the subject must stay
            }
            EraseParameterInfo(id.key, info.connectionId);
        }
        if (!subscribed) {
            PARAM_LOG(Warning, function, "Error: VeyraClient failed to bulk subscribe");
            return;
        }
    }

    // Compares failures with the number of identifiers asked for: 2 failures out of 5 are logged
    // as some, 5 out of 5 as any.
    if (!failures.isEmpty()) {
        PARAM_LOG(Warning, function,
                  static_cast<std::size_t>(failures.size()) < identifiers.size()
                      ? "Error occurred in SUBSCRIBE_PARAMETERS: Failed to subscribe some of the parameters specified"
                      : "Error occurred in SUBSCRIBE_PARAMETERS: Failed to subscribe to any of the parameters "
                        "specified");
    }
}

// Takes one observer off and turns to the engine only when none is left. If the engine refuses or
// throws, the subject stays in the table, unobserved; the next disconnect of any client tries the
// removal again, and a new subscriber of the key rejoins it instead.
void ParamSubscriptions::RemoveParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                             const QString& format, const QString& path, const QString& command)
{
    // Device id, path and format joined by colons, such as "dev1:gain:float". It must match the
    // key the subject was registered under, or the unsubscribe finds nothing and returns silently.
    const QString key = ids.first + ":" + path + ":" + format;
    ParameterInfo* subject = FindParameterInfo(key);
    if (!subject)
        return;
    subject->RemoveObserver(info.connectionId);
    // Follows RemoveObserver, since Note goes by the observers the subject has at that moment.
    parameterIndex.Note(key, *subject, info.connectionId);
    if (subject->ObserverCount() > 0)
        return;
    try {
        if (engine.RemoveSubscription(subject))
            EraseParameterInfo(key);
        else
            PARAM_LOG(Debug, "ParamHandler::RemoveParameterInfo",
                      Utf8("Error: Failed to unsubscribe from parameter guid: " + ids.second + ", path: " + path +
                           ", format: " + format));
    } catch (const std::exception& failure) {
        handler_utils::CommandException(command, failure);
    }
}

// Follows the same steps as RemoveParameterInfo on the attribute table. The subject is erased only
// on a true answer; a refusal and an exception both keep it for a later try.
void ParamSubscriptions::RemoveAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                             const QString& path, const QString& format)
{
    const QString key = ids.first + ":" + path + ":" + format;
    ParameterAttributeInfo* subject = FindAttributeInfo(key);
    if (!subject)
        return;
    subject->RemoveObserver(info.connectionId);
    attributeIndex.Note(key, *subject, info.connectionId);
    if (subject->ObserverCount() > 0)
        return;
    bool removed = false;
    try {
        removed = engine.RemoveAttributeSubscription(subject);
    } catch (const std::exception& failure) {
        PARAM_LOG(Warning, "ParamHandler::RemoveAttributeInfo",
                  Utf8("Error: Failed to unsubscribe from parameter attributes " + key +
                       ", exception: " + ExceptionText(failure)));
        return;
    }
    if (removed)
        EraseAttributeInfo(key);
    else
        PARAM_LOG(Warning, "ParamHandler::RemoveAttributeInfo",
                  Utf8("Error: Failed to unsubscribe from parameter attributes " + key));
}

// First takes the connection off every listed subject, then asks the engine once for all those
// left without observers. Unknown keys are passed over without a failure, and subjects that others
// still observe are not handed to the engine.
void ParamSubscriptions::RemoveBulkParameterInfo(const MessageInfo& info,
                                                 const std::vector<ParameterIdentifier>& identifiers)
{
    const char* const function = "ParamHandler::RemoveBulkParameterInfo";
    std::vector<ParameterListener*> removals;
    for (const ParameterIdentifier& request : identifiers) {
        const QString key = request.deviceId + ":" + request.path + ":" + request.format;
        ParameterInfo* subject = FindParameterInfo(key);
        if (!subject)
            continue;
        subject->RemoveObserver(info.connectionId);
        parameterIndex.Note(key, *subject, info.connectionId);
        // Listed twice, the key is handed to the engine once.
        if (subject->ObserverCount() == 0 && std::find(removals.begin(), removals.end(), subject) == removals.end())
            removals.push_back(subject);
    }
    if (removals.empty())
        return;
    std::vector<QString> removedKeys;
    QJsonArray failures;
    try {
        engine.RemoveSubscriptions(removals, removedKeys, failures);
    } catch (const std::exception& failure) {
        PARAM_LOG(Warning, function,
                  Utf8("Error occurred in UNSUBSCRIBE_PARAMETERS, exception: " + ExceptionText(failure)));
    }
    // Runs after an exception too: keys the engine had already reported as removed are erased, and
    // the subjects it did not report stay for another try.
    for (const QString& key : removedKeys)
        EraseParameterInfo(key);
    if (!failures.isEmpty()) {
        PARAM_LOG(Warning, function,
                  static_cast<std::size_t>(failures.size()) < identifiers.size()
                      ? "Error occurred in UNSUBSCRIBE_PARAMETERS: Failed to unsubscribe some of the parameters "
                        "specified"
                      : "Error occurred in UNSUBSCRIBE_PARAMETERS: Failed to unsubscribe to any of the parameters "
                        "specified");
    }
}

// Handles parameters and then attributes, each in two passes: take the observer off, then remove
// what nobody observes any more. If the connection watched p1 alone and p2 together with another
// client, p1 goes from the engine and the table while p2 only loses an observer. Subjects left
// over from refused removals are tried again here, whichever connection they came from.
void ParamSubscriptions::ClientDisconnected(const std::string& connectionId)
{
    const char* const function = "ParamHandler::ClientDisconnected";
    // Keys first, removals afterwards: the tables stay unchanged while they are walked. The
    // entries looked at are the connection's and those without observers, not every entry.
    std::vector<QString> orphans;
    for (const QString& key : parameterIndex.TakeKeysFor(connectionId)) {
        ParameterInfo* subject = FindParameterInfo(key);
        if (!subject)
            continue;
        subject->RemoveObserver(connectionId);
        // The connection's set has already been taken out of the index, so what this call settles
        // is whether the key belongs in maybeUnobserved. It stays listed there until it is erased
        // or observed again.
        parameterIndex.Note(key, *subject, connectionId);
        if (subject->ObserverCount() == 0)
            orphans.push_back(key);
    }
    for (const QString& key : orphans) {
        ParameterInfo* subject = FindParameterInfo(key);
        if (!subject)
            continue;
        // Caught for each subject, so one failing removal does not keep the remaining orphans
        // subscribed.
        try {
            if (engine.RemoveSubscription(subject))
                EraseParameterInfo(key);
            else
                PARAM_LOG(Warning, function,
                          Utf8("Error: Unable to unsubscribe from parameter " + key + " on client disconnect"));
        } catch (const std::exception& failure) {
            PARAM_LOG(
                Warning, function,
                Utf8("VeyraClient exception thrown while unsubscribing from parameter : " + ExceptionText(failure)));
        }
    }

    // The vector is used again for attributes; parameter keys left in it would be looked up in the
    // wrong table.
    orphans.clear();
    for (const QString& key : attributeIndex.TakeKeysFor(connectionId)) {
        ParameterAttributeInfo* subject = FindAttributeInfo(key);
        if (!subject)
            continue;
        subject->RemoveObserver(connectionId);
        attributeIndex.Note(key, *subject, connectionId);
        if (subject->ObserverCount() == 0)
            orphans.push_back(key);
    }
    for (const QString& key : orphans) {
        ParameterAttributeInfo* subject = FindAttributeInfo(key);
        if (!subject)
            continue;
        bool removed = false;
        try {
            removed = engine.RemoveAttributeSubscription(subject);
        } catch (const std::exception& failure) {
            PARAM_LOG(Warning, function,
                      Utf8("Exception thrown while unsubscribing from attribute : " + ExceptionText(failure)));
            // Skips the erase: after an exception the engine may still point to the subject, so it
            // stays for the next disconnect.
            continue;
        }
        if (removed)
            EraseAttributeInfo(key);
        else
            PARAM_LOG(Warning, function,
                      Utf8("Error: Unable to unsubscribe from parameter attribute " + subject->GetAttributeKey() +
                           " on client disconnect"));
    }
}

// Takes the listeners off the engine while the subjects still exist and clears the tables only
// afterwards, since erasing entries inside the loops would break the walks. A failure is logged
// and the loop goes on to the next subject.
void ParamSubscriptions::Reset()
{
    const char* const function = "ParamHandler::Reset";
    PARAM_LOG(Debug, function, "Resetting ParamHandler");
    for (const auto& [key, subject] : parameterInfos) {
        // Observers go first, so a value arriving while the engine removes the listener would
        // reach no client.
        subject->RemoveAllObservers();
        // Reset also runs from the destructor, where an exception getting out would end the
        // program.
        try {
            if (!engine.RemoveSubscription(subject.get())) {
                const ParameterIdentifier& id = subject->GetIdentifier();
                PARAM_LOG(Debug, function,
                          Utf8("Error: ParamHandler Reset failure: Unable to unsubscribe from parameter: " +
                               id.deviceId + ", " + id.path + ", " + id.format));
                // The subject goes below: the engine must not keep pointing to it.
                engine.AbandonSubscription(subject.get());
            }
        } catch (const std::exception& failure) {
            PARAM_LOG(
                Debug, function,
                Utf8("VeyraClient exception thrown while unsubscribing from parameter : " + ExceptionText(failure)));
            // An exception does not tell whether the listener was taken off, so the engine is
            // asked to drop it here as well; one more exception must not stop the walk.
            try {
                engine.AbandonSubscription(subject.get());
            } catch (const std::exception&) {}
        }
    }
    for (const auto& [key, subject] : attributeInfos) {
        subject->RemoveAllObservers();
        try {
            if (!engine.RemoveAttributeSubscription(subject.get()))
                PARAM_LOG(Debug, function,
                          Utf8("Error: ParamHandler Reset failure: Unable to unsubscribe from attribute: " + key));
        } catch (const std::exception& failure) {
            PARAM_LOG(Debug, function,
                      Utf8("Exception thrown while unsubscribing from attribute : " + ExceptionText(failure)));
        }
    }
    // Tables, marks and indexes are emptied together. A mark left in awaitingDevice, for example,
    // would make a later device creation rejoin a subject registered afresh under the same key.
    parameterInfos.clear();
    awaitingDevice.clear();
    attributeInfos.clear();
    parameterIndex.Clear();
    attributeIndex.Clear();
}
