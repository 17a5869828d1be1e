#pragma once

#include "controlapi/handlers/handler_utils.h"

#include "controlapi/internaleventbus.h"
#include "controlapi/messagehandler.h"
#include "controlapi/parameteridentifier.h"

#include <QString>

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ClientManager;
class IModelInterface;
class ParameterAttributeInfo;
class ParameterInfo;
class ParameterSourceRegistry;
class ParameterSubscriptionEngine;
class SubjectInfo;

// The subscription bookkeeping of the "PARAMETER" topic: one push subject per subscription key
// (device id as the request named it, path, format), shared by every connection that subscribed
// it and registered with the subscription engine once, when the first connection came; attribute
// subjects likewise for devices served by a registered parameter source. The last observer to leave
// takes the subscription off the engine; a failed removal leaves the subject without observers and
// is tried again at the next disconnect of any connection. A registration that fails drops the new
// subject again, so the next subscriber of the key registers afresh. Nothing here answers the
// client: failures are log lines through the control API's log hook.
// Owned by the parameter handler, which forwards its four subscription commands, disconnects and
// resets here. Threads: the message-processing thread only, one call at a time, no lock.
class ParamSubscriptions : public InternalEventHandler {
public:
    ParamSubscriptions(ParameterSourceRegistry& registry, ClientManager& clients, ParameterSubscriptionEngine& engine,
                       std::unique_ptr<IModelInterface>& model);
    // Takes every remaining subject off the engine before destroying it (the engine only points to
    // them).
    ~ParamSubscriptions() override;
    ParamSubscriptions(const ParamSubscriptions&) = delete;
    ParamSubscriptions& operator=(const ParamSubscriptions&) = delete;

    // Value subscription of one parameter for the request's connection; `command` names the
    // request in the exception log.
    void RegisterParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids, const QString& format,
                               const QString& path, const QString& command);
    // Attribute subscription; does nothing for a device without a registered parameter source.
    void RegisterAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids, const QString& path,
                               const QString& format);
    // Value subscriptions of many parameters; the new ones go to the engine in one call.
    void RegisterBulkParameterInfo(const MessageInfo& info, const std::vector<ParameterIdentifier>& identifiers);
    void RemoveParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids, const QString& format,
                             const QString& path, const QString& command);
    void RemoveAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids, const QString& path,
                             const QString& format);
    void RemoveBulkParameterInfo(const MessageInfo& info, const std::vector<ParameterIdentifier>& identifiers);

    // The connection is gone: detached everywhere; subjects without observers leave the engine
    // and the tables (also those left behind by an earlier failed removal).
    void ClientDisconnected(const std::string& connectionId);
    // Every observer detached, every subscription taken off the engine, both tables emptied.
    void Reset();

    // A device deleted and created again under its GUID: the subjects of its parameters forget
    // the deleted device's last value (the engine has dropped their records with it), and are
    // filed with the engine again when the new device comes, so their observers follow it. Called
    // on the publisher's thread, which is the message-processing thread for these events.
    void HandleEvent(const InternalEvent& event) override;

    // Attaches the connection's client to the subject once; false only for an empty connection id.
    // A connection id the client manager does not know attaches nothing and still answers true.
    bool AddObserver(SubjectInfo& subject, const std::string& connectionId);
    // Whether the device id leads to a registered source rather than the logging source.
    static bool HasParameterSource(const ParameterSourceRegistry& registry, const QString& deviceId);
    // "Error: Subscription failed: Client connection invalid".
    static void InvalidConnection();

    // Inspection, for diagnostics and tests.
    std::size_t ParameterInfoCount() const { return parameterInfos.size(); }
    std::size_t AttributeInfoCount() const { return attributeInfos.size(); }
    ParameterInfo* FindParameterInfo(const QString& key) const;
    ParameterAttributeInfo* FindAttributeInfo(const QString& key) const;

private:
    // Which entries a disconnect must look at, so that it costs what the connection holds rather
    // than every entry: the keys each connection was attached to, and the keys of entries that may
    // have no observer. Either may name more than that (an entry is looked at again, never
    // trusted), never less.
    struct ObserverIndex {
        std::unordered_map<std::string, std::unordered_set<QString>> keysByConnection;
        std::unordered_set<QString> maybeUnobserved;

        // After the connection was attached to, or detached from, the subject of the key.
        void Note(const QString& key, SubjectInfo& subject, const std::string& connectionId);
        // The entry of the key is gone; the connection was the one that may have been attached.
        void Forget(const QString& key, const std::string& connectionId);
        // The keys a disconnect of the connection looks at; the connection's own are taken out.
        std::vector<QString> TakeKeysFor(const std::string& connectionId);
        void Clear();
    };

    enum class DeviceKind { Source, Simulated, Network, Unknown };
    // AddObserver, then noted in the index.
    bool Attach(ObserverIndex& index, const QString& key, SubjectInfo& subject, const std::string& connectionId);
    DeviceKind KindOf(const QString& guid) const;
    // Which road the GUID takes; a network device's parameter is prepared at the model client.
    DeviceKind PrepareDevice(const QString& guid, const QString& path, const QString& format);
    // The same, the GUID's road taken from `kinds` when one call asked already.
    DeviceKind PrepareDevice(const QString& guid, const QString& path, const QString& format,
                             std::unordered_map<QString, DeviceKind>& kinds);
    DeviceKind PrepareDevice(const QString& guid, const QString& path, const QString& format, DeviceKind kind);
    // Files an entry left without observers with the engine again, for its new observer.
    void Rejoin(ParameterInfo& subject, const QString& command);
    void EraseParameterInfo(const QString& key, const std::string& connectionId = {});
    void EraseAttributeInfo(const QString& key, const std::string& connectionId = {});

    std::unordered_map<QString, std::unique_ptr<ParameterInfo>> parameterInfos;
    std::unordered_map<QString, std::unique_ptr<ParameterAttributeInfo>> attributeInfos;
    ObserverIndex parameterIndex;
    ObserverIndex attributeIndex;
    // Keys of subjects whose device was deleted: off the engine until a device of the GUID comes.
    std::set<QString> awaitingDevice;
    ParameterSourceRegistry& registry;
    ClientManager& clients;
    ParameterSubscriptionEngine& engine;
    std::unique_ptr<IModelInterface>& model; // the server's slot, read at every use
};
