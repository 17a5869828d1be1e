/*
 * Lets many listeners share one subscription per parameter. The engine keeps records by device
 * GUID and key: the first listener of a key creates the record and subscribes it at the device's
 * source or at the model, later ones join it, and the last to leave has it unsubscribed and
 * erased. Values come back through a callback that holds the record weakly, move to the processing
 * thread and are handed to the record's listeners. Batches gather model requests until the
 * outermost one ends, and waiting subscribes go out before a removal. A deletion event drops the
 * records concerned without sending an unsubscribe.
 */
#include "parameters/parametersubscriptionengine.h"

#include "caslogging.h"
#include "iservicethread.h"
#include "modelcontract/interfaces/imodelinterface.h"
#include "parameters/parameterkeys.h"
#include "parameters/parameterlistener.h"
#include "parameters/parametersourceregistry.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

QString NewHandle()
{
    return NewRandomUuidText();
}

// A record's handle at the model client: unique in the process, and short enough that every copy
// the model client keeps of it (its request, its subscription, its table of handles) stays inside
// the string itself; a UUID's 36 characters took a block of their own in each, by the thousand in a
// structure edit. The prefix keeps it apart from the handles other subscribers choose.
std::string NewRecordHandle()
{
    static std::atomic<std::uint64_t> next{0};
    // Sixteen hexadecimal digits hold any 64-bit count, so to_chars cannot run out of room. It
    // writes no terminating zero, hence the append by range. The first handle is "ps-1", the 26th
    // "ps-1a"; the longest has 19 characters.
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), ++next, 16).ptr;
    std::string handle = "ps-";
    handle.append(digits, end);
    return handle;
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

// ParameterSubscription

std::shared_ptr<ParameterSubscription> ParameterSubscription::Create(const ParameterIdentifier& identifier,
                                                                     IServiceThread* serviceThread)
{
    // One allocation: the record and the count its listeners' links read.
    return std::make_shared<ParameterSubscription>(Key{}, identifier, serviceThread);
}

// Handed to a source or the model client, which may keep it longer than the record lives. The weak
// link neither prolongs the record's life nor lets a late value reach a destroyed one. A record
// must be owned by a shared pointer before this is called, or the link is empty and its values are
// dropped.
ValueCallback ParameterSubscription::MakeCallback()
{
    return [weak = weak_from_this()](std::string path, std::string value) {
        if (const auto alive = weak.lock())
            alive->OnValueChanged(path, value);
    };
}

ParameterSubscription::ParameterSubscription(Key, const ParameterIdentifier& identifier, IServiceThread* serviceThread)
    : identifier(identifier),
      pathUtf8(identifier.path.toStdString()),
      guidUtf8(identifier.deviceGuid.toStdString()),
      handleUtf8(NewRecordHandle()),
      serviceThread(serviceThread)
{}

// The listener's link finds its record without a search by key. An expired link, or one to a
// record that no longer lists the listener, gives null.
std::shared_ptr<ParameterSubscription> ParameterSubscription::Holding(const ParameterListener& listener)
{
    std::shared_ptr<ParameterSubscription> record = listener.record.lock();
    return record && record->Holds(&listener) ? record : nullptr;
}

bool ParameterSubscription::Holds(const ParameterListener* listener) const
{
    // The stored place makes this a single lookup instead of a search. The slot has to be compared
    // too: a listener that has joined nothing has place 0, which another listener may fill.
    return listener->place < entries.size() && entries[listener->place] == listener &&
           listener->record.lock().get() == this;
}

void ParameterSubscription::AddListener(ParameterListener* listener)
{
    if (!listener || Holds(listener))
        return;
    listener->record = weak_from_this();
    listener->place = entries.size();
    entries.push_back(listener);
    ++listenerCount;
    // A late listener gets the last value at once, which Deliver left in identifier.spare. Before
    // the first value there is nothing to give, and the listener waits for Deliver.
    if (hasValue) {
        // Held while the listener runs: it may end the subscription and so drop the record.
        const auto self = shared_from_this();
        listener->OnParameterChanged(identifier.path, identifier.spare);
    }
}

void ParameterSubscription::RemoveListener(ParameterListener* listener)
{
    if (!listener || !Holds(listener))
        return;
    const std::size_t position = listener->place;
    listener->record.reset();
    --listenerCount;
    // Deliver is walking the entries by index, so nothing may move: the slot becomes a hole that
    // the loop skips, and Compact closes it afterwards. The count has gone down already, so
    // callers see the record as empty even while holes remain.
    if (delivering > 0) {
        entries[position] = nullptr;
        hasHoles = true;
        return;
    }
    // The last listener fills the gap: removing B from A, B, C, D leaves A, D, C with D's place
    // set to 1. No search or shifting is needed, but the order of listeners is not kept.
    if (position + 1 != entries.size()) {
        entries[position] = entries.back();
        entries[position]->place = position;
    }
    entries.pop_back();
}

void ParameterSubscription::Compact()
{
    // Keeps the order and renumbers: A, hole, C becomes A, C, and C's place goes from 2 to 1.
    // Without the new places Holds would fail to recognise C and it could not be removed.
    std::erase(entries, nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i]->place = i;
    hasHoles = false;
}

// Entry point for values from any thread. Without a service thread, or on the processing thread,
// listeners run before this returns; otherwise the texts are copied into a posted task and they
// run later.
void ParameterSubscription::OnValueChanged(const std::string& path, const std::string& value)
{
    if (serviceThread && !serviceThread->IsServiceThread()) {
        // The model client applies changes on its own threads; the records and their listeners
        // belong to the processing thread.
        serviceThread->PostToProcessingThread(
            [weak = weak_from_this(), path = QString::fromStdString(path), value = QString::fromStdString(value)] {
                if (const auto alive = weak.lock())
                    alive->Deliver(path, value);
            });
        return;
    }
    // Sources and the model client name the subscribed path again with nearly every value.
    Deliver(path == pathUtf8 ? identifier.path : QString::fromStdString(path), QString::fromStdString(value));
}

void ParameterSubscription::Deliver(const QString& path, const QString& value)
{
    // Holds the record while its listeners run: one of them may end the subscription.
    const auto self = shared_from_this();
    // Stored before the loop, so a listener that joins from inside another one's call is given
    // this value by AddListener; it lies beyond the count taken below and is not called twice.
    hasValue = true;
    identifier.spare = value;
    // Listeners that come during the delivery got the value on joining; those that leave are
    // skipped from then on. A newer value set from inside a listener has reached every listener
    // by the time that listener returns: this older one goes no further.
    const std::uint64_t generation = ++deliveries;
    ++delivering;
    const std::size_t count = entries.size();
    // If a listener of delivery 1 sets a new value in place, the nested call raises deliveries to
    // 2 and serves the listeners; back here 2 differs from 1 and the loop stops, so no listener
    // ends with the older value.
    for (std::size_t i = 0; i < count && deliveries == generation; ++i) {
        if (ParameterListener* listener = entries[i])
            listener->OnParameterChanged(path, value);
    }
    if (--delivering == 0 && hasHoles)
        Compact();
}

// ParameterAttributeSubscription

std::shared_ptr<ParameterAttributeSubscription> ParameterAttributeSubscription::Create(const QString& attributeKey)
{
    // The callback needs a weak link to the finished record, so it is set after the constructor,
    // when a shared pointer owns the record.
    std::shared_ptr<ParameterAttributeSubscription> record(new ParameterAttributeSubscription(attributeKey));
    record->callback = [weak = std::weak_ptr<ParameterAttributeSubscription>(record)](QString name,
                                                                                      QJsonObject attribute) {
        if (const auto alive = weak.lock())
            alive->OnAttributesChanged(name, attribute);
    };
    return record;
}

ParameterAttributeSubscription::ParameterAttributeSubscription(const QString& attributeKey)
    : handle(NewHandle()),
      attributeKey(attributeKey)
{}

void ParameterAttributeSubscription::AddListener(ParameterAttributeListener* listener)
{
    // Keyed by listener id, so adding the same listener again does nothing. Attribute reports are
    // not stored: a listener that joins later waits for the next one.
    if (listener)
        listeners.emplace(listener->GetListenerId(), listener);
}

void ParameterAttributeSubscription::RemoveListener(const ParameterAttributeListener* listener)
{
    if (listener)
        listeners.erase(listener->GetListenerId());
}

void ParameterAttributeSubscription::OnAttributesChanged(const QString& attributeName, const QJsonObject& attribute)
{
    const auto self = shared_from_this();
    // A listener may add or remove listeners during its call, which would upset an iteration over
    // the map. The ids are copied first and each is looked up again: one that has left is skipped,
    // one that has joined waits for the next report.
    std::vector<QString> ids;
    ids.reserve(listeners.size());
    for (const auto& entry : listeners)
        ids.push_back(entry.first);
    for (const QString& id : ids) {
        const auto found = listeners.find(id);
        if (found != listeners.end())
            found->second->OnAttributeChanged(attributeName, attribute);
    }
}

// ParameterSubscriptionEngine

ParameterSubscriptionEngine::ParameterSubscriptionEngine(ParameterSourceRegistry& registry,
                                                         std::unique_ptr<IModelInterface>& modelSlot,
                                                         IServiceThread& serviceThread, InternalEventBus& bus)
    : registry(registry),
      modelInterface(modelSlot),
      serviceThread(serviceThread),
      bus(bus)
{
    bus.Register(InternalEventType::DeviceDeleted, this);
    bus.Register(InternalEventType::ParameterDeleted, this);
}

ParameterSubscriptionEngine::~ParameterSubscriptionEngine()
{
    bus.Unregister(this);
    // A record can outlive the engine while someone else holds it. Its back links are cleared so
    // that they do not point to the destroyed engine and table.
    for (const auto& [guid, records] : parameterSubscriptions)
        for (const auto& [key, record] : records) {
            record->engine = nullptr;
            record->table = nullptr;
        }
}

bool ParameterSubscriptionEngine::HasSource(const QString& deviceGuid) const
{
    return registry.HasParameterSource(Utf8(deviceGuid));
}

IParameterSource& ParameterSubscriptionEngine::SourceOf(const QString& deviceGuid) const
{
    return registry.GetParameterSource(Utf8(deviceGuid));
}

IModelInterface* ParameterSubscriptionEngine::Model() const
{
    return modelInterface.get();
}

std::shared_ptr<ParameterSubscription> ParameterSubscriptionEngine::RecordOf(const ParameterListener& listener) const
{
    // The listener's own link is tried first, provided the record is still in this engine's table.
    // A listener that has already left finds its record by key instead: this is how a removal the
    // model client refused can be repeated, when the record remains without listeners.
    if (std::shared_ptr<ParameterSubscription> linked = ParameterSubscription::Holding(listener);
        linked && linked->engine == this)
        return linked;
    const ParameterIdentifier& id = listener.GetIdentifier();
    const auto device = parameterSubscriptions.find(id.deviceGuid);
    if (device == parameterSubscriptions.end())
        return nullptr;
    const auto found = device->second.find(id.key);
    return found == device->second.end() ? nullptr : found->second;
}

void ParameterSubscriptionEngine::EraseRecord(const QString& deviceGuid, const QString& key)
{
    const auto device = parameterSubscriptions.find(deviceGuid);
    if (device == parameterSubscriptions.end())
        return;
    if (const auto found = device->second.find(key); found != device->second.end()) {
        found->second->engine = nullptr;
        found->second->table = nullptr;
        device->second.erase(found);
    }
    if (device->second.empty())
        parameterSubscriptions.erase(device);
}

void ParameterSubscriptionEngine::EraseRecord(ParameterSubscription& record)
{
    if (record.engine != this || !record.table)
        return;
    Records& records = *record.table;
    // The key may lead to nothing or to a newer record by now; only this very record is taken out.
    const auto found = records.find(record.identifier.key);
    if (found == records.end() || found->second.get() != &record)
        return;
    // Out of the table but alive to the end here: the table may have held its last owner.
    const auto taken = records.extract(found);
    record.engine = nullptr;
    record.table = nullptr;
    if (records.empty())
        parameterSubscriptions.erase(record.identifier.deviceGuid);
}

bool ParameterSubscriptionEngine::AddSubscription(ParameterListener* listener)
{
    if (!listener)
        return false;
    // A copy: a listener may keep the last path and value in its own identifier.
    const ParameterIdentifier id = listener->GetIdentifier();
    Records& records = parameterSubscriptions[id.deviceGuid];
    if (const auto existing = records.find(id.key); existing != records.end()) {
        existing->second->AddListener(listener);
        return true;
    }
    // The record is in the table and has its listener before the subscribe call, so a value
    // delivered during that call reaches the listener, and a listener added for the same key
    // meanwhile joins this record instead of subscribing again.
    const auto record = ParameterSubscription::Create(id, &serviceThread);
    records.emplace(id.key, record);
    record->engine = this;
    record->table = &records;
    record->AddListener(listener);

    // Nothing of the listener stays behind a refusal or an exception.
    const auto undo = [&] {
        record->RemoveListener(listener);
        // Searched afresh, since the table may have been erased while the subscribe call ran. The
        // record goes if it is still the one under its key and nobody else has joined it.
        const auto device = parameterSubscriptions.find(id.deviceGuid);
        if (device == parameterSubscriptions.end())
            return;
        const auto found = device->second.find(id.key);
        if (found != device->second.end() && found->second == record && record->ListenerCount() == 0) {
            record->engine = nullptr;
            record->table = nullptr;
            device->second.erase(found);
        }
        if (device->second.empty())
            parameterSubscriptions.erase(device);
    };
    bool subscribed = false;
    try {
        if (HasSource(id.deviceGuid)) {
            subscribed =
                SourceOf(id.deviceGuid)
                    .SubscribeParameter(Utf8(id.deviceGuid), Utf8(id.path), Utf8(id.format), record->MakeCallback());
        } else if (IModelInterface* model = Model()) {
            // The model client knows the subscription by the record's handle, a source by GUID,
            // path and format; the unsubscribe calls have to name it the same way.
            subscribed = model->SubscribeParameter(Utf8(id.deviceGuid), record->handleUtf8, record->MakeCallback(),
                                                   Utf8(id.path), Utf8(id.format));
        }
    } catch (...) {
        undo();
        throw;
    }
    if (!subscribed)
        undo();
    return subscribed;
}

bool ParameterSubscriptionEngine::SubscribeParameters(const std::vector<ParameterListener*>& listeners,
                                                      QJsonArray& errors)
{
    return SubscribeParameters(listeners, &errors);
}

bool ParameterSubscriptionEngine::SubscribeParameters(const std::vector<ParameterListener*>& listeners,
                                                      QJsonArray* errors)
{
    // Inside a batch the requests are gathered in waitingSubscribes, except when the caller wants
    // the errors: those are known once the model client has answered, so that call goes out at
    // once.
    const bool waits = subscribeBatches > 0 && !errors;
    BulkSubscriptionRequests own;
    BulkSubscriptionRequests& requests = waits ? waitingSubscribes : own;
    for (ParameterListener* listener : listeners) {
        if (!listener)
            continue;
        // Its device and key never change (a listener keeps only its last path and value in its
        // identifier), and a new record takes the identifier before the listener joins.
        const ParameterIdentifier& id = listener->GetIdentifier();
        Records& records = parameterSubscriptions[id.deviceGuid];
        // One search: the key's record, or the place for a new one.
        const auto [slot, fresh] = records.try_emplace(id.key);
        // Listeners of one key in the same list share its record: three listeners on two keys make
        // two records, and at most two requests.
        if (!fresh) {
            slot->second->AddListener(listener);
            continue;
        }
        std::shared_ptr<ParameterSubscription> record;
        try {
            record = ParameterSubscription::Create(id, &serviceThread);
        } catch (...) {
            // try_emplace has left an empty pointer under the key; a later lookup would take it
            // for a record and call through null.
            records.erase(slot);
            throw;
        }
        slot->second = record;
        record->engine = this;
        record->table = &records;
        record->AddListener(listener);
        const QString& format = record->GetIdentifier().format;
        // The record's GUID, converted once already.
        if (registry.HasParameterSource(record->guidUtf8)) {
            // A source that refuses is not reported.
            registry.GetParameterSource(record->guidUtf8)
                .SubscribeParameter(record->guidUtf8, record->pathUtf8, Utf8(format), record->MakeCallback());
        } else {
            requests[record->guidUtf8].push_back(BulkSubscriptionRequest{record->handleUtf8, record->MakeCallback(),
                                                                         record->pathUtf8, Utf8(format), false});
        }
    }
    // True here says nothing about the requests that still wait; a failure among them shows up in
    // the log at the batch's end.
    if (waits || requests.empty())
        return true;
    return SubscribeAtModel(requests, errors);
}

bool ParameterSubscriptionEngine::SubscribeAtModel(BulkSubscriptionRequests& requests, QJsonArray* errors)
{
    IModelInterface* model = Model();
    try {
        // No model or a plain false ends the call without entries in errors. After an exception
        // the loop below still runs, and reports the requests not marked as subscribed.
        if (!model || !model->SubscribeParameters(requests)) {
            CAS_LOG(Debug, "ParameterSubscriptionEngine::SubscribeParameters",
                    "ParamSubEng SubParams Veyra bulk sub failed");
            return false;
        }
    } catch (const std::exception& failure) {
        CAS_LOG(Debug, "ParameterSubscriptionEngine::SubscribeParameters",
                std::string("ParamSubEng SubParams caught exception: ") + failure.what());
    } catch (...) {
        CAS_LOG(Debug, "ParameterSubscriptionEngine::SubscribeParameters",
                "ParamSubEng SubParams caught exception: Unknown exception");
    }
    for (const auto& [guid, list] : requests) {
        for (const BulkSubscriptionRequest& request : list) {
            if (request.subscribed)
                continue;
            const std::string message =
                "Error occurred while subscribing parameters, VeyraClient failed to subscribe to " + guid + ", " +
                request.path;
            if (errors)
                errors->append(QJsonObject{{"guid", QString::fromStdString(guid)},
                                           {"path", QString::fromStdString(request.path)},
                                           {"format", QString::fromStdString(request.formatName)},
                                           {"message", QString::fromStdString(message)}});
            CAS_LOG(Warning, "ParameterSubscriptionEngine::SubscribeParameters", message);
        }
    }
    return true;
}

ParameterSubscriptionEngine::SubscribeBatch::SubscribeBatch(ParameterSubscriptionEngine& engine) : engine(engine)
{
    ++engine.subscribeBatches;
}

ParameterSubscriptionEngine::SubscribeBatch::~SubscribeBatch()
{
    // Batches nest: an inner one lowers the count, and the outermost sends what they all gathered.
    // Exceptions are caught because one that left a destructor would end the program.
    if (--engine.subscribeBatches > 0)
        return;
    try {
        engine.SendWaitingSubscribes();
    } catch (const std::exception& failure) {
        CAS_LOG(Warning, "ParameterSubscriptionEngine::SubscribeBatch",
                std::string("Subscribing at the batch's end failed: ") + failure.what());
    } catch (...) {
        CAS_LOG(Warning, "ParameterSubscriptionEngine::SubscribeBatch", "Subscribing at the batch's end failed");
    }
}

void ParameterSubscriptionEngine::SendWaitingSubscribes()
{
    if (waitingSubscribes.empty())
        return;
    // Emptied before the call, so requests added while the model client runs form a new list and
    // none of these is sent twice.
    BulkSubscriptionRequests requests = std::exchange(waitingSubscribes, {});
    SubscribeAtModel(requests, nullptr);
}

bool ParameterSubscriptionEngine::RemoveSubscription(ParameterListener* listener)
{
    // A record may still have its subscribe waiting. Unsubscribing first would name a handle the
    // model client has not seen, and the subscribe sent later would set up a subscription nobody
    // wants.
    SendWaitingSubscribes();
    if (!listener)
        return true;
    const auto record = RecordOf(*listener);
    if (!record)
        return true;
    // A copy: a listener may keep the last path and value in its own identifier.
    const ParameterIdentifier id = listener->GetIdentifier();
    record->RemoveListener(listener);
    if (record->ListenerCount() > 0)
        return true;

    const ParameterIdentifier& recordId = record->GetIdentifier();
    bool unsubscribed = false;
    if (HasSource(id.deviceGuid))
        unsubscribed = SourceOf(id.deviceGuid)
                           .UnsubscribeParameter(Utf8(id.deviceGuid), Utf8(recordId.path), Utf8(recordId.format));
    // The model client is asked when there is no source or the source answers false. If it fails
    // as well, the record stays in the table without listeners, where a repeated call or a new
    // listener of the key finds it.
    if (!unsubscribed) {
        IModelInterface* model = Model();
        if (!model || !model->UnsubscribeParameter(Utf8(id.deviceGuid), record->handleUtf8))
            return false;
    }
    EraseRecord(*record);
    return true;
}

// The bulk form of RemoveSubscription for callers that need only the listeners whose removal
// failed. Listeners without a record are passed over, and a record with other listeners left stays
// subscribed.
void ParameterSubscriptionEngine::DropSubscriptions(const std::vector<ParameterListener*>& listeners,
                                                    std::vector<ParameterListener*>& failed)
{
    SendWaitingSubscribes();
    // The records left without listeners that wait for the model client, with the listener that
    // left each last.
    std::map<std::string, std::vector<std::string>> handlesByGuid;
    std::vector<std::pair<std::shared_ptr<ParameterSubscription>, ParameterListener*>> waiting;
    std::unordered_set<const ParameterSubscription*> queued;
    for (ParameterListener* listener : listeners) {
        if (!listener)
            continue;
        std::shared_ptr<ParameterSubscription> record = RecordOf(*listener);
        if (!record)
            continue;
        record->RemoveListener(listener);
        if (record->ListenerCount() > 0)
            continue;
        // A listener named twice (or a stray one of the key) finds the record waiting already: it
        // ends as that record does.
        if (unsubscribeBatches == 0 && !queued.insert(record.get()).second) {
            waiting.emplace_back(std::move(record), listener);
            continue;
        }
        const ParameterIdentifier& recordId = record->GetIdentifier();
        if (registry.HasParameterSource(record->guidUtf8) &&
            registry.GetParameterSource(record->guidUtf8)
                .UnsubscribeParameter(record->guidUtf8, Utf8(recordId.path), Utf8(recordId.format))) {
            EraseRecord(*record);
            continue;
        }
        if (unsubscribeBatches > 0) {
            // Its unsubscribe waits for the batch's end, with those of the other groups dropped.
            if (!record->unsubscribeWaits) {
                record->unsubscribeWaits = true;
                // The shared pointer keeps the record alive even if a deletion event takes it out
                // of the table before the batch ends. Its listener is not added to failed: the
                // answer is not known yet.
                waitingUnsubscribes.push_back(std::move(record));
            }
            continue;
        }
        handlesByGuid[record->guidUtf8].push_back(record->handleUtf8);
        waiting.emplace_back(std::move(record), listener);
    }
    if (waiting.empty())
        return;
    IModelInterface* model = Model();
    std::vector<std::string> failedHandles;
    const bool allRemoved = model && model->UnsubscribeParameters(handlesByGuid, failedHandles);
    // A false with nothing listed removed nothing; otherwise only the handles listed failed.
    const bool noneRemoved = !allRemoved && failedHandles.empty();
    std::sort(failedHandles.begin(), failedHandles.end());
    // With handles ps-1 and ps-2 sent and ps-2 listed as failed, the record of ps-1 is erased and
    // the listener of ps-2 goes into failed. The list is sorted because binary_search requires it.
    for (const auto& [record, listener] : waiting) {
        if (noneRemoved || std::binary_search(failedHandles.begin(), failedHandles.end(), record->handleUtf8)) {
            failed.push_back(listener);
            continue;
        }
        EraseRecord(*record);
    }
}

void ParameterSubscriptionEngine::AbandonSubscription(ParameterListener* listener)
{
    SendWaitingSubscribes();
    if (!listener)
        return;
    const auto record = RecordOf(*listener);
    if (!record)
        return;
    const ParameterIdentifier id = listener->GetIdentifier();
    record->RemoveListener(listener);
    if (record->ListenerCount() > 0)
        return;
    // Erased whatever the unsubscribe below answers, unlike in RemoveSubscription, so the next
    // listener of the key starts with a new record and a new subscription. The local shared
    // pointer keeps the handle readable after this.
    EraseRecord(*record);
    // A model client that took the request after all would feed a record that is gone: release it.
    try {
        if (HasSource(id.deviceGuid))
            SourceOf(id.deviceGuid).UnsubscribeParameter(Utf8(id.deviceGuid), Utf8(id.path), Utf8(id.format));
        else if (IModelInterface* model = Model())
            model->UnsubscribeParameter(Utf8(id.deviceGuid), record->handleUtf8);
    } catch (const std::exception& failure) {
        CAS_LOG(Debug, "ParameterSubscriptionEngine::AbandonSubscription",
                std::string("ParamSubEng abandon caught exception: ") + failure.what());
    }
}

bool ParameterSubscriptionEngine::RemoveSubscriptions(const std::vector<ParameterListener*>& listeners,
                                                      std::vector<QString>& removedKeys, QJsonArray& errors)
{
    return RemoveSubscriptions(listeners, removedKeys, &errors);
}

// Ends many subscriptions with one call to the model client. removedKeys gets the keys of
// listeners that are gone, including those without a record; the result tells whether removedKeys
// holds anything, not whether all went well.
bool ParameterSubscriptionEngine::RemoveSubscriptions(const std::vector<ParameterListener*>& listeners,
                                                      std::vector<QString>& removedKeys, QJsonArray* errors)
{
    SendWaitingSubscribes();
    std::map<std::string, std::vector<std::string>> handlesByGuid;
    // handle -> the record, and the listener's names for an error entry (only when they are read)
    struct Pending {
        // Held here so that the record's identifier can still be read after EraseRecord has taken
        // it out of the table.
        std::shared_ptr<ParameterSubscription> record;
        QString deviceId, path, format;
    };
    std::unordered_map<std::string, Pending> pending;
    pending.reserve(listeners.size());

    for (ParameterListener* listener : listeners) {
        if (!listener)
            continue;
        const std::shared_ptr<ParameterSubscription> record = RecordOf(*listener);
        // Its key and device never change; the rest is copied where it is kept.
        const ParameterIdentifier& current = listener->GetIdentifier();
        if (!record) {
            removedKeys.push_back(current.key);
            continue;
        }
        record->RemoveListener(listener);
        if (record->ListenerCount() > 0) {
            removedKeys.push_back(current.key);
            continue;
        }
        if (registry.HasParameterSource(record->guidUtf8)) {
            const ParameterIdentifier& recordId = record->GetIdentifier();
            if (registry.GetParameterSource(record->guidUtf8)
                    .UnsubscribeParameter(record->guidUtf8, Utf8(recordId.path), Utf8(recordId.format))) {
                const QString key = current.key;
                EraseRecord(*record);
                removedKeys.push_back(key);
            }
            continue;
        }
        if (unsubscribeBatches > 0 && !errors) {
            // Its unsubscribe waits for the batch's end; a record emptied again is kept once.
            if (!record->unsubscribeWaits) {
                record->unsubscribeWaits = true;
                waitingUnsubscribes.push_back(record);
            }
            continue;
        }
        // A copy: a listener may keep the last path and value in its own identifier.
        Pending entry{record, {}, {}, {}};
        if (errors) {
            entry.deviceId = current.deviceId;
            entry.path = current.path;
            entry.format = current.format;
        }
        // Two listeners of one record can lead here twice; the handle is sent once and the first
        // listener's names are kept for the error entry.
        if (pending.try_emplace(record->handleUtf8, std::move(entry)).second)
            handlesByGuid[record->guidUtf8].push_back(record->handleUtf8);
    }
    if (handlesByGuid.empty())
        return !removedKeys.empty();

    const auto addError = [errors](const Pending& entry) {
        if (errors)
            errors->append(QJsonObject{{"guid", entry.deviceId}, {"path", entry.path}, {"format", entry.format}});
    };
    std::vector<std::string> failedHandles;
    IModelInterface* model = Model();
    const bool allRemoved = model && model->UnsubscribeParameters(handlesByGuid, failedHandles);
    // The model client answers false as soon as one handle failed, but then it has removed the
    // others and listed the failures: their records go, or a later listener of such a key would
    // join a record that nothing feeds any more. Only a false with nothing listed removed nothing.
    if (allRemoved || !failedHandles.empty()) {
        // Failures leave pending first, so the loop after this finds the handles that were
        // removed. With handles 1, 2 and 3 sent and 2 failed, 2 gets an error entry and the keys
        // of 1 and 3 go into removedKeys.
        for (const std::string& handle : failedHandles) {
            const auto found = pending.find(handle);
            if (found == pending.end())
                continue;
            addError(found->second);
            pending.erase(found);
        }
        for (const auto& [guid, handles] : handlesByGuid) {
            for (const std::string& handle : handles) {
                const auto found = pending.find(handle);
                if (found == pending.end())
                    continue;
                // The record's device and key are the listener's.
                const ParameterIdentifier& id = found->second.record->GetIdentifier();
                EraseRecord(*found->second.record);
                removedKeys.push_back(id.key);
            }
        }
    } else if (errors) {
        for (const auto& [guid, handles] : handlesByGuid)
            for (const std::string& handle : handles)
                addError(pending.at(handle));
    }
    return !removedKeys.empty();
}

ParameterSubscriptionEngine::UnsubscribeBatch::UnsubscribeBatch(ParameterSubscriptionEngine& engine) : engine(engine)
{
    ++engine.unsubscribeBatches;
}

ParameterSubscriptionEngine::UnsubscribeBatch::~UnsubscribeBatch()
{
    // An inner batch leaves the waiting records to the outermost one. As in SubscribeBatch,
    // nothing may be thrown from the destructor.
    if (--engine.unsubscribeBatches > 0)
        return;
    try {
        engine.EndUnsubscribeBatch();
    } catch (const std::exception& failure) {
        CAS_LOG(Warning, "ParameterSubscriptionEngine::UnsubscribeBatch",
                std::string("Unsubscribing at the batch's end failed: ") + failure.what());
    } catch (...) {
        CAS_LOG(Warning, "ParameterSubscriptionEngine::UnsubscribeBatch", "Unsubscribing at the batch's end failed");
    }
}

void ParameterSubscriptionEngine::EndUnsubscribeBatch()
{
    // Taking the list also keeps the records alive through this method, which handed relies on
    // with its bare pointers.
    const std::vector<std::shared_ptr<ParameterSubscription>> waiting = std::exchange(waitingUnsubscribes, {});
    std::map<std::string, std::vector<std::string>> handlesByGuid;
    // Each device's list found once by its table, not searched by GUID for each of its records.
    std::unordered_map<const Records*, std::vector<std::string>*> handlesOfTable;
    std::vector<ParameterSubscription*> handed;
    handed.reserve(waiting.size());
    for (const std::shared_ptr<ParameterSubscription>& record : waiting) {
        // Cleared for each record, joined again or not, so that the next time it loses its last
        // listener it can be queued again.
        record->unsubscribeWaits = false;
        // Joined again meanwhile: still subscribed, and fed.
        if (record->ListenerCount() > 0)
            continue;
        // A record a deleted device or parameter took out of the table is still held by the model
        // client: it is released all the same.
        std::vector<std::string>* handles = nullptr;
        if (record->engine == this && record->table) {
            // The pointer stays valid while other devices are added, because a std::map does not
            // move its elements.
            std::vector<std::string>*& known = handlesOfTable[record->table];
            if (!known)
                known = &handlesByGuid[record->guidUtf8];
            handles = known;
        } else {
            handles = &handlesByGuid[record->guidUtf8];
        }
        handles->push_back(record->handleUtf8);
        handed.push_back(record.get());
    }
    if (handed.empty())
        return;
    IModelInterface* model = Model();
    std::vector<std::string> failedHandles;
    const bool allRemoved = model && model->UnsubscribeParameters(handlesByGuid, failedHandles);
    if (!allRemoved) {
        // Their callers have gone on: the refusal is told here, once for the batch.
        const std::size_t refused = failedHandles.empty() ? handed.size() : failedHandles.size();
        CAS_LOG(Warning, "ParameterSubscriptionEngine::EndUnsubscribeBatch",
                "The model client kept " + std::to_string(refused) + " of " + std::to_string(handed.size()) +
                    " subscriptions left without listeners");
    }
    if (!allRemoved && failedHandles.empty())
        return; // nothing removed: every record stays, without listeners
    std::sort(failedHandles.begin(), failedHandles.end());
    // Records whose handle failed stay in the table for a later listener. Those a deletion has
    // already taken out have no engine and need no erasing.
    for (ParameterSubscription* record : handed) {
        if (std::binary_search(failedHandles.begin(), failedHandles.end(), record->handleUtf8) ||
            record->engine != this)
            continue;
        EraseRecord(*record);
    }
}

// The first listener of a key creates the record and subscribes at the device's source; later ones
// join it. Without a source the record is kept all the same.
bool ParameterSubscriptionEngine::AddAttributeSubscription(ParameterAttributeListener* listener)
{
    if (!listener)
        return true;
    AttributeRecords& records = attributeSubscriptions[listener->GetDeviceGuid()];
    if (const auto existing = records.find(listener->GetAttributeKey()); existing != records.end()) {
        existing->second->AddListener(listener);
        return true;
    }
    const auto record = ParameterAttributeSubscription::Create(listener->GetAttributeKey());
    records.emplace(listener->GetAttributeKey(), record);
    record->AddListener(listener);
    if (HasSource(listener->GetDeviceGuid()))
        SourceOf(listener->GetDeviceGuid())
            .SubscribeAttributes(Utf8(listener->GetDeviceGuid()), Utf8(listener->GetPath()), record->GetCallback());
    return true;
}

bool ParameterSubscriptionEngine::RemoveAttributeSubscription(ParameterAttributeListener* listener)
{
    if (!listener)
        return true;
    const auto device = attributeSubscriptions.find(listener->GetDeviceGuid());
    if (device == attributeSubscriptions.end())
        return true;
    const auto found = device->second.find(listener->GetAttributeKey());
    if (found == device->second.end())
        return true;
    found->second->RemoveListener(listener);
    if (found->second->ListenerCount() > 0)
        return true;
    // Reached when the last listener has left. If the source refuses, the record stays, so the
    // call can be repeated; without a source there is nothing to ask and the record is simply
    // erased.
    if (HasSource(listener->GetDeviceGuid()) &&
        !SourceOf(listener->GetDeviceGuid())
             .UnsubscribeAttributes(Utf8(listener->GetDeviceGuid()), Utf8(listener->GetPath())))
        return false;
    device->second.erase(found);
    if (device->second.empty())
        attributeSubscriptions.erase(device);
    return true;
}

void ParameterSubscriptionEngine::HandleEvent(const InternalEvent& event)
{
    switch (event.GetType()) {
    case InternalEventType::DeviceDeleted: {
        const QString guid = static_cast<const DeviceDeletedEvent&>(event).GetGuid();
        if (const auto device = parameterSubscriptions.find(guid); device != parameterSubscriptions.end()) {
            // The links are cleared before the table goes, since record->table points into it and
            // a record may live on in a running delivery or in waitingUnsubscribes.
            for (const auto& [key, record] : device->second) {
                record->engine = nullptr;
                record->table = nullptr;
            }
            parameterSubscriptions.erase(device);
        }
        attributeSubscriptions.erase(guid);
        break;
    }
    case InternalEventType::ParameterDeleted: {
        const ParameterIdentifier& id = static_cast<const ParameterDeletedEvent&>(event).GetParameter();
        EraseRecord(id.deviceGuid, id.key);
        const auto device = attributeSubscriptions.find(id.deviceGuid);
        if (device != attributeSubscriptions.end()) {
            // Attribute records lie under the device GUID, but their key is made from the device
            // id as the requester names it, so both names of the event's identifier are used.
            device->second.erase(handler_utils::MakeParameterKey(id.deviceId, id.path));
            if (device->second.empty())
                attributeSubscriptions.erase(device);
        }
        break;
    }
    default:
        break;
    }
}

int ParameterSubscriptionEngine::RecordCount(const QString& deviceGuid) const
{
    // Counts records, not listeners: one left without listeners counts until it is erased.
    const auto device = parameterSubscriptions.find(deviceGuid);
    return device == parameterSubscriptions.end() ? 0 : static_cast<int>(device->second.size());
}

int ParameterSubscriptionEngine::AttributeRecordCount(const QString& deviceGuid) const
{
    const auto device = attributeSubscriptions.find(deviceGuid);
    return device == attributeSubscriptions.end() ? 0 : static_cast<int>(device->second.size());
}

std::shared_ptr<const ParameterSubscription> ParameterSubscriptionEngine::FindRecord(const QString& deviceGuid,
                                                                                     const QString& key) const
{
    const auto device = parameterSubscriptions.find(deviceGuid);
    if (device == parameterSubscriptions.end())
        return nullptr;
    const auto found = device->second.find(key);
    return found == device->second.end() ? nullptr : found->second;
}
