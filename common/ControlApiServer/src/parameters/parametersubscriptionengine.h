#pragma once

#include "internaleventbus.h"
#include "parameteridentifier.h"
#include "parameters/iparametersource.h"

#include "modelcontract/interfaces/bulksubscriptionrequest.h"
#include "modelcontract/interfaces/valuecallback.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// The hash of the engine's tables keyed by text (listener ids, subscription keys, device GUIDs).
// Not noexcept on purpose: libstdc++ then keeps each entry's hash in its node, so a search walking
// a bucket, an erase and a table growing do not hash again every key they pass.
struct SubscriptionKeyHash {
    std::size_t operator()(const QString& key) const { return qHash(key); }
};

class IModelInterface;
class IServiceThread;
class ParameterAttributeListener;
class ParameterListener;
class ParameterSourceRegistry;
class ParameterSubscriptionEngine;
class ParameterSubscription;

// One device's records in an engine, by subscription key.
using SubscriptionRecords = std::unordered_map<QString, std::shared_ptr<ParameterSubscription>, SubscriptionKeyHash>;

// One subscribed (device, path, format): its listeners (not owned), its handle at the model client
// and the last value. Owned by the engine through a shared pointer; the callback it makes for the
// source or the model client holds it weakly, so a value that arrives after the record is gone
// reaches nobody. Each listener in it keeps a weak link to it and its place in the
// list, so that taking a listener out looks nothing up; a listener is in one record at a time.
// Threads: the message-processing thread. A value that arrives on another thread (the model
// client's timer or driver thread) is posted to that thread and delivered there.
class ParameterSubscription : public std::enable_shared_from_this<ParameterSubscription> {
    struct Key {};

public:
    // Values that arrive off `serviceThread`'s thread are posted there (null: delivered where they
    // arrive); it outlives the record.
    static std::shared_ptr<ParameterSubscription> Create(const ParameterIdentifier& identifier,
                                                         IServiceThread* serviceThread);
    ParameterSubscription(Key, const ParameterIdentifier& identifier, IServiceThread* serviceThread);

    // The record the listener is in, by its link; null when it is in none.
    static std::shared_ptr<ParameterSubscription> Holding(const ParameterListener& listener);

    // A listener already in the record keeps its first entry. With a value already received the
    // new listener gets (path, last value) at once, before this returns.
    void AddListener(ParameterListener* listener);
    // One that is not in the record changes nothing.
    void RemoveListener(ParameterListener* listener);
    int ListenerCount() const { return listenerCount; }
    // A callback that hands values to this record while it lives; made for each taker, who keeps
    // it (the record keeps none of its own).
    ValueCallback MakeCallback();
    QString GetHandle() const { return QString::fromStdString(handleUtf8); }
    const ParameterIdentifier& GetIdentifier() const { return identifier; }
    bool HasValue() const { return hasValue; }
    // Stores the value and hands (path, value) to every listener. Any thread: off the
    // message-processing thread it posts itself there and returns.
    void OnValueChanged(const std::string& path, const std::string& value);

private:
    friend class ParameterSubscriptionEngine;
    bool Holds(const ParameterListener* listener) const;
    void Deliver(const QString& path, const QString& value);

    void Compact();

    // Listeners in the order they came, each knowing its place; one removed while a value is being
    // delivered is left as a null entry until the delivery ends, so the delivery walks the list by
    // position safely.
    std::vector<ParameterListener*> entries;
    int listenerCount = 0;
    int delivering = 0;           // deliveries running (more than one when a listener sets the value)
    std::uint64_t deliveries = 0; // values delivered so far
    bool hasHoles = false;
    // The engine whose table holds the record; null once it is dropped from the table.
    const ParameterSubscriptionEngine* engine = nullptr;
    // Its device's table in that engine while `engine` is set (a table's address holds while its
    // device is in the engine): the record leaves it without its device being searched for.
    SubscriptionRecords* table = nullptr;
    ParameterIdentifier identifier; // spare: the last value
    std::string pathUtf8;           // identifier.path as sources and the model client name it
    std::string guidUtf8;           // identifier.deviceGuid, the same way
    std::string handleUtf8;         // the handle at the model client, kept in this form only
    bool hasValue = false;
    bool unsubscribeWaits = false; // left without listeners, its unsubscribe kept for a batch's end
    IServiceThread* serviceThread;
};

// One followed parameter's attributes: listeners (not owned) and the callback given to the source.
// Owned by the engine like ParameterSubscription; message-processing thread.
class ParameterAttributeSubscription : public std::enable_shared_from_this<ParameterAttributeSubscription> {
public:
    static std::shared_ptr<ParameterAttributeSubscription> Create(const QString& attributeKey);

    void AddListener(ParameterAttributeListener* listener);
    void RemoveListener(const ParameterAttributeListener* listener);
    int ListenerCount() const { return static_cast<int>(listeners.size()); }
    const AttributeCallback& GetCallback() const { return callback; }
    const QString& GetHandle() const { return handle; }
    const QString& GetAttributeKey() const { return attributeKey; }
    void OnAttributesChanged(const QString& attributeName, const QJsonObject& attribute);

private:
    explicit ParameterAttributeSubscription(const QString& attributeKey);

    std::unordered_map<QString, ParameterAttributeListener*> listeners;
    AttributeCallback callback;
    QString handle;
    QString attributeKey;
};

// Lets any number of listeners follow one parameter while it is subscribed once, at the source
// registered for the device or at the model client: one record per subscription key, values fanned
// out to every listener, a late listener starts with the last value, the last one to leave
// unsubscribes. Drops the records of deleted devices and parameters announced on the internal bus.
// The process-wide one is the control API server's, built over its model slot; listeners are
// never owned.
// Threads: every operation, value and bus event on the message-processing thread (the main thread
// while the control API server is stopped), one at a time; no lock. Values from other threads are
// posted there by the records.
class ParameterSubscriptionEngine : public InternalEventHandler {
public:
    // The control API server's engine.
    static ParameterSubscriptionEngine& GetInstance();
    // Sources come from `registry`, devices without one go to the model in `modelSlot` (read at
    // every use), values are delivered on `serviceThread`'s thread, and deleted devices and
    // parameters are heard on `bus`; all of them outlive the engine. Registers on the bus here and
    // leaves it on destruction.
    ParameterSubscriptionEngine(ParameterSourceRegistry& registry, std::unique_ptr<IModelInterface>& modelSlot,
                                IServiceThread& serviceThread, InternalEventBus& bus);
    ~ParameterSubscriptionEngine() override;
    ParameterSubscriptionEngine(const ParameterSubscriptionEngine&) = delete;
    ParameterSubscriptionEngine& operator=(const ParameterSubscriptionEngine&) = delete;

    // True when the listener is registered and the parameter is (or already was) subscribed. On
    // false, or when the source or model client throws (the exception passes on), nothing of the
    // listener is kept and the caller may destroy it.
    bool AddSubscription(ParameterListener* listener);
    // Registers every listener; new parameters are subscribed at their sources one by one and at
    // the model client in one call. Each request the model client did not take becomes an entry
    // {"guid", "path", "format", "message"} in `errors`. False only when the model client's bulk
    // call failed.
    bool SubscribeParameters(const std::vector<ParameterListener*>& listeners, QJsonArray& errors);
    // The same, for a caller that does not read the failures (null `errors`): none is built, they
    // are only logged. Inside a subscribe batch such a caller's listeners join their records at
    // once, but the model client is asked for the new records when the batch ends.
    bool SubscribeParameters(const std::vector<ParameterListener*>& listeners, QJsonArray* errors);
    // While one lives, the model client's part of SubscribeParameters calls that read no failures
    // waits, and goes in one call, device by device, when the outermost ends: the bindings of many
    // action groups made at once. Any removal of a subscription meanwhile hands over what waits
    // first, so that nothing is unsubscribed before it was subscribed.
    class SubscribeBatch {
    public:
        explicit SubscribeBatch(ParameterSubscriptionEngine& engine);
        SubscribeBatch(const SubscribeBatch&) = delete;
        SubscribeBatch& operator=(const SubscribeBatch&) = delete;
        ~SubscribeBatch();

    private:
        ParameterSubscriptionEngine& engine;
    };
    // False when the final unsubscribe failed; the record then stays, without listeners.
    bool RemoveSubscription(ParameterListener* listener);
    // RemoveSubscription of every listener in turn, but the model client's final unsubscribes go
    // in one call at the end: the listeners whose final unsubscribe failed are appended to
    // `failed` (their records stay, without listeners). An exception of a source or of the model
    // client passes on. Inside an unsubscribe batch the final unsubscribes at the model client wait
    // for the batch's end instead, and nothing is appended to `failed`.
    void DropSubscriptions(const std::vector<ParameterListener*>& listeners, std::vector<ParameterListener*>& failed);
    // Removes every listener; keys whose removal is complete go to `removedKeys`, failures of the
    // model client to `errors` as {"guid", "path", "format"}. True when `removedKeys` is not empty.
    bool RemoveSubscriptions(const std::vector<ParameterListener*>& listeners, std::vector<QString>& removedKeys,
                             QJsonArray& errors);
    // The same, for a caller that does not read the failures (null `errors`): none is built.
    // Inside an unsubscribe batch such a caller's listeners leave their records at once, but the
    // records they leave empty are unsubscribed when the batch ends, and their keys are not listed.
    bool RemoveSubscriptions(const std::vector<ParameterListener*>& listeners, std::vector<QString>& removedKeys,
                             QJsonArray* errors);
    // While one lives, the final unsubscribes of DropSubscriptions calls and of RemoveSubscriptions
    // calls that read no failures wait, and go to the model client in one call, device by device,
    // when the outermost ends: the bindings of many action groups leaving at once. A record joined
    // again meanwhile stays subscribed; one whose unsubscribe fails stays without listeners, as it
    // would have, and the refusals are logged once.
    class UnsubscribeBatch {
    public:
        explicit UnsubscribeBatch(ParameterSubscriptionEngine& engine);
        UnsubscribeBatch(const UnsubscribeBatch&) = delete;
        UnsubscribeBatch& operator=(const UnsubscribeBatch&) = delete;
        ~UnsubscribeBatch();

    private:
        ParameterSubscriptionEngine& engine;
    };
    // Takes a listener whose subscription did not come about (a bulk request the model client did
    // not take) off its record. A record left without listeners is unsubscribed where possible and
    // dropped whatever the answer, so the next subscriber of the key subscribes afresh instead of
    // joining a record that nothing feeds. The caller may destroy the listener afterwards.
    void AbandonSubscription(ParameterListener* listener);
    // Always true; devices without a source record the listener but subscribe nothing.
    bool AddAttributeSubscription(ParameterAttributeListener* listener);
    // False when the source refused the final unsubscribe (the record then stays).
    bool RemoveAttributeSubscription(ParameterAttributeListener* listener);

    void HandleEvent(const InternalEvent& event) override;

    // Inspection, for diagnostics and tests: records of a device, and one record by key.
    int RecordCount(const QString& deviceGuid) const;
    int AttributeRecordCount(const QString& deviceGuid) const;
    std::shared_ptr<const ParameterSubscription> FindRecord(const QString& deviceGuid, const QString& key) const;

private:
    IModelInterface* Model() const;
    bool HasSource(const QString& deviceGuid) const;
    IParameterSource& SourceOf(const QString& deviceGuid) const;
    // The listener's record in the table: the one its link names while that is still here, else
    // the one of its key (which then does not hold it).
    std::shared_ptr<ParameterSubscription> RecordOf(const ParameterListener& listener) const;
    void EraseRecord(const QString& deviceGuid, const QString& key);
    // Takes this record out of its device's table; a newer record of its key stays.
    void EraseRecord(ParameterSubscription& record);
    // The unsubscribes kept by the batches, in one call.
    void EndUnsubscribeBatch();
    // The subscribes kept by the batches, in one call; their failures are logged.
    void SendWaitingSubscribes();
    // The model client's part of a bulk subscribe; failures logged and, with `errors`, listed.
    bool SubscribeAtModel(BulkSubscriptionRequests& requests, QJsonArray* errors);

    using Records = SubscriptionRecords;
    using AttributeRecords = std::unordered_map<QString, std::shared_ptr<ParameterAttributeSubscription>>;
    std::unordered_map<QString, Records, SubscriptionKeyHash> parameterSubscriptions;
    std::unordered_map<QString, AttributeRecords> attributeSubscriptions;
    int subscribeBatches = 0;
    BulkSubscriptionRequests waitingSubscribes;
    int unsubscribeBatches = 0;
    std::vector<std::shared_ptr<ParameterSubscription>> waitingUnsubscribes; // in the order they emptied
    ParameterSourceRegistry& registry;
    std::unique_ptr<IModelInterface>& modelInterface; // the server's slot, read at every use
    IServiceThread& serviceThread;
    InternalEventBus& bus;
};
