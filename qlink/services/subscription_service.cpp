#include "services/subscription_service.h"

#include "messages/folder_lookup.h"
#include "messages/list_messages.h"
#include "messages/log_messages.h"
#include "messages/param_path.h"
#include "messages/subscribe_poll_worker.h"
#include "messages/subscription_messages.h"
#include "storage/istorage.h"
#include "storage/storagemodel.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"

#include <cstdio>
#include <string_view>

namespace Quenta {

namespace {

// The changes told on this thread between BeginChanges and EndChanges, for the service that
// gathers them.
struct GatheredChanges {
    const void* service = nullptr;
    int depth = 0;
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> changes;
};

thread_local GatheredChanges gathered;

constexpr const char* kNoStorage = "No storage layer found";
constexpr const char* kStorageFailed = "Exception in storage layer";

// The object path joined with a parameter name, as file-system paths join.
std::string JoinPath(const std::string& objectPath, const std::string& name)
{
    if (name.empty())
        return objectPath;
    if (name.front() == '/' || objectPath.empty())
        return name;
    if (objectPath.back() == '/')
        return objectPath + name;
    return objectPath + "/" + name;
}

// The last element of a path and what lies before it ("/a/b" gives "b" and "/a").
void SplitLast(const std::string& path, std::string& parent, std::string& last)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        parent.clear();
        last = path;
        return;
    }
    last = path.substr(slash + 1);
    parent = slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LastElement(const std::string& path)
{
    std::string parent, last;
    SplitLast(path, parent, last);
    return last;
}

// What a publication says a value is.
const char* TypeOf(const Json::Value& value)
{
    switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
        return "integer";
    case Json::realValue:
        return "float";
    case Json::booleanValue:
        return "boolean";
    default:
        return "string";
    }
}

// A value as the text a publication carries; structured values as their JSON.
std::string TextOf(const Json::Value& value)
{
    std::string text;
    if (!JsonToText(value, text))
        text = CompactJson(value);
    return text;
}

std::string Identity(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

void MarkAll(ObjectParamContainer& tree, const std::string& error)
{
    for (auto& [path, sets] : tree.objects)
        for (ContainerFormatValue& set : sets)
            for (auto& [name, pairs] : set.parameters)
                for (FormatValuePair& pair : pairs)
                    pair.error = error;
}

} // namespace

SubscriptionService::SubscriptionService(IServiceDriver* driver_, std::shared_ptr<IStorage> storage_)
    : driver(driver_),
      storage(std::move(storage_))
{
    SetLogModuleName("SUBS");
    MapWord("subscribe", subscribeSignal, [] { return std::make_unique<Subscribe>(); });
    MapWord("unsubscribe", unsubscribeSignal, [] { return std::make_unique<Unsubscribe>(); });
    MapWord("subscribepoll", subscribePollSignal, [] { return std::make_unique<SubscribePoll>(); });
    MapWord("unsubscribepoll", unsubscribePollSignal, [] { return std::make_unique<UnsubscribePoll>(); });
    MapWord("poll", pollSignal, [] { return std::make_unique<PollSubscription>(); });
    MapWord("publish", publishSignal, [] { return std::make_unique<MultiPublishValue>(true); });
    MapWord("log", logSignal, [] { return std::make_unique<LogRow>(); });
    MapWord("sublog", subLogSignal, [] { return std::make_unique<SubLog>(); });
    MapWord("unsublog", unsubLogSignal, [] { return std::make_unique<UnsubLog>(); });
    if (driver)
        connectionResultConnection.Connect(driver->ConnectionResultSignal(), this);
    for (MessageSignal* signal : {&subscribeSignal, &unsubscribeSignal, &subscribePollSignal, &unsubscribePollSignal,
                                  &pollSignal, &publishSignal, &logSignal, &subLogSignal, &unsubLogSignal})
        signalConnections.push_back(std::make_unique<ObserverConnection<MessageSignalData>>(*signal, this));
    if (storage)
        storage->SetStorageEventHandler(this);
}

SubscriptionService::~SubscriptionService()
{
    alive.reset();
    // The storage outlives the driver; it must not report changes to a service that is gone.
    if (storage)
        storage->SetStorageEventHandler(nullptr);
}

void SubscriptionService::GiveMessageMap(ICombineMessageSignalMaps* receiver)
{
    GiveMapTo(receiver);
}

void SubscriptionService::Finalize()
{
    finalized.store(true);
}

void SubscriptionService::OnIoThread(std::function<void()> work)
{
    if (!driver) {
        work();
        return;
    }
    std::weak_ptr<int> token = alive;
    driver->RunOnIoThread([token, work = std::move(work)] {
        if (!token.expired())
            work();
    });
}

SubscriptionService::Counts SubscriptionService::TableCounts() const
{
    Counts counts;
    counts.paths = valueSubscriptions.size();
    for (const auto& [path, formats] : valueSubscriptions)
        for (const auto& [format, connections] : formats)
            counts.valueEntries += connections.size();
    counts.pollConnections = pollSubscriptions.size();
    counts.logSubscribers = logSubscribers.size();
    return counts;
}

bool SubscriptionService::HasSubscribers(const std::string& path) const
{
    const auto found = valueSubscriptions.find(path);
    return found != valueSubscriptions.end() && !found->second.empty();
}

void SubscriptionService::Reply(MessageSignalData& data, Message& reply)
{
    if (const Message* request = data.Command())
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
    if (driver)
        driver->BuildAndSendMessage(static_cast<Socket*>(data.Source()), reply, false);
}

void SubscriptionService::Send(TcpSocket* connection, Message& request)
{
    if (driver)
        driver->BuildAndSendMessage(connection, request, true);
}

// ------------------------------------------------------------------ requests

void SubscriptionService::OnSignal(MessageSignalData& data)
{
    Message* message = data.GetCommand();
    if (finalized.load() || !message || message->GetIsReply())
        return;
    const std::string word = AsciiLower(message->CommandName());
    if (word == "publish") {
        MultiPublishValue reply(true);
        Reply(data, reply);
    } else if (word == "subscribe" || word == "unsubscribe") {
        auto* request = dynamic_cast<MultiSetGetWorker*>(message);
        if (!request)
            return;
        if (word == "subscribe")
            AddSubscriptionPrepareReply(data, *request);
        else
            RemoveSubscriptions(data, *request);
    } else if (word == "subscribepoll") {
        AddPolledSubscription(data);
    } else if (word == "unsubscribepoll") {
        RemovePolledSubscription(data);
    } else if (word == "poll") {
        PollValues(data);
    } else if (word == "list") {
        ReplyListPublishers(data);
    } else if (word == "log") {
        StoreLogRow(data);
    } else if (word == "sublog") {
        AddLogSubscriber(data);
    } else if (word == "unsublog") {
        RemoveLogSubscriber(data);
    }
}

void SubscriptionService::ReadTargets(MultiSetGetWorker& request, ObjectParamContainer& tree)
{
    FolderLookup::BuildObjects(request.GetValues(), tree, false);
    if (!storage) {
        MarkAll(tree, kNoStorage);
        return;
    }
    try {
        storage->GetObjectsParameters(tree, true);
    } catch (const std::exception&) {
        // The answer carries it, entry by entry.
        MarkAll(tree, kStorageFailed);
    }
}

void SubscriptionService::AddSubscriptionPrepareReply(MessageSignalData& data, MultiSetGetWorker& request)
{
    ObjectParamContainer tree;
    ReadTargets(request, tree);
    if (storage)
        VerifySubscriptionTargets(tree);
    Subscribe reply;
    FolderLookup::ProcessObjectsIntoWorkerMessage(true, reply, tree);

    const ConnectionId connection(data.ConnHandle());
    const Json::Value elements = tree.ToJson();
    for (const Json::Value& element : elements) {
        if (element.isMember("error") || !element["path"].isString())
            continue;
        std::string path = element["path"].asString();
        LogAtLevelWithText(LogLevel::Debug, "QN6500I AddSubscriptionPrepareReply path", path);
        if (path.empty() || path.front() != '/') {
            path.insert(0, "/");
            LogAtLevelWithText(LogLevel::Debug, "QN6501I Path prepended", path);
        }
        const std::string format = element["format"].isString() ? element["format"].asString() : "variant";
        // A datagram has no connection to publish to later.
        if (!connection.IsEmpty())
            AddSubscriber(connection, path, format, request.GetMessageForwardInfo());
    }
    Reply(data, reply);
}

void SubscriptionService::VerifySubscriptionTargets(ObjectParamContainer& tree)
{
    for (auto& [objectPath, sets] : tree.objects) {
        bool anyObject = false;
        for (const ContainerFormatValue& set : sets)
            anyObject = anyObject || set.IsObject();
        ContainerFormatValue added;
        if (anyObject)
            AddDynamicAttributes(objectPath, added);
        for (ContainerFormatValue& set : sets) {
            const bool isObject = set.IsObject();
            for (const std::string& name : set.GetContainerNames()) {
                const std::string fullPath = JoinPath(objectPath, name);
                AddDynamicAttributes(fullPath, set);
                std::vector<FormatValuePair>* entries = set.GetContainer(name);
                if (!entries)
                    continue;
                for (FormatValuePair& entry : *entries) {
                    const IStorage::STATUS status = storage->VerifyPath(fullPath.c_str(), entry.format.c_str());
                    switch (status) {
                    case IStorage::PathReadonly:
                    case IStorage::PathReadWrite:
                        break;
                    case IStorage::PathWriteonly:
                    case IStorage::PathLocked:
                    case IStorage::PathConstant:
                    case IStorage::PathNoSubscribe:
                        if (isObject)
                            entry.error = storage->GetStatusString(status);
                        break;
                    default:
                        entry.error = storage->GetStatusString(status);
                        break;
                    }
                }
            }
        }
        if (!added.parameters.empty())
            sets.push_back(std::move(added));
    }
}

void SubscriptionService::AddDynamicAttributes(const std::string& path, ContainerFormatValue& set)
{
    Json::Value attributes;
    if (!storage->GetAttributesForPath(path.c_str(), attributes) || !attributes.isObject())
        return;
    const Json::Value& dynamic = attributes[".dynamic"];
    if (!dynamic.isBool() || !dynamic.asBool())
        return;
    for (const std::string& name : attributes.getMemberNames())
        if (!name.empty() && name.front() == '.')
            set.AddContainer(name, attributes[name], nullptr, false, false);
}

void SubscriptionService::AddSubscriber(const ConnectionId& connection, const std::string& path,
                                        const std::string& format, const MessageForwardInfo& forwardInfo)
{
    valueSubscriptions[path][format][connection] = forwardInfo;
}

void SubscriptionService::RemoveSubscriptions(MessageSignalData& data, MultiSetGetWorker& request)
{
    ObjectParamContainer tree;
    ReadTargets(request, tree);
    Unsubscribe reply;
    FolderLookup::ProcessObjectsIntoWorkerMessage(true, reply, tree);

    const ConnectionId connection(data.ConnHandle());
    const Json::Value elements = tree.ToJson();
    if (!connection.IsEmpty()) {
        if (elements.empty()) {
            RemoveConnectionNow(connection);
        } else {
            for (const Json::Value& element : elements) {
                if (element.isMember("error") || !element["path"].isString())
                    continue;
                std::string path = element["path"].asString();
                if (path.empty() || path.front() != '/')
                    path.insert(0, "/");
                RemoveSubscriber(connection, path, element["format"].isString() ? element["format"].asString() : "");
            }
        }
    }
    Reply(data, reply);
}

void SubscriptionService::RemoveSubscriber(const ConnectionId& connection, const std::string& path,
                                           const std::string& format)
{
    const auto entry = valueSubscriptions.find(path);
    if (entry == valueSubscriptions.end())
        return;
    auto& formats = entry->second;
    if (!format.empty()) {
        const auto found = formats.find(format);
        if (found == formats.end())
            return;
        found->second.erase(connection);
        if (found->second.empty())
            formats.erase(found);
    } else {
        for (auto it = formats.begin(); it != formats.end();) {
            it->second.erase(connection);
            it = it->second.empty() ? formats.erase(it) : std::next(it);
        }
    }
    if (formats.empty())
        valueSubscriptions.erase(entry);
}

void SubscriptionService::RemoveConnection(TcpSocket* connection)
{
    const ConnectionId id = ConnectionId::Of(connection);
    if (id.IsEmpty())
        return;
    OnIoThread([this, id] { RemoveConnectionNow(id); });
}

void SubscriptionService::OnSignal(ConnectionResult& result)
{
    if (result.connected)
        return;
    const ConnectionId id = result.handle ? ConnectionId(result.handle) : ConnectionId::Of(result.connection);
    if (!id.IsEmpty())
        RemoveConnectionNow(id);
}

void SubscriptionService::RemoveConnectionNow(const ConnectionId& connection)
{
    for (auto entry = valueSubscriptions.begin(); entry != valueSubscriptions.end();) {
        auto& formats = entry->second;
        for (auto it = formats.begin(); it != formats.end();) {
            it->second.erase(connection);
            it = it->second.empty() ? formats.erase(it) : std::next(it);
        }
        entry = formats.empty() ? valueSubscriptions.erase(entry) : std::next(entry);
    }
    pollSubscriptions.erase(connection);
    logSubscribers.erase(connection);
}

// ------------------------------------------------------------------ polled subscriptions

void SubscriptionService::AddPolledSubscription(MessageSignalData& data)
{
    auto* request = dynamic_cast<SubscribePoll*>(data.GetCommand());
    if (!request)
        return;
    SubscribePoll reply;
    const std::string name = request->GetParamValue(PARAM_NAME);
    std::string format = request->GetParamValue(PARAM_FORMAT);
    if (format.empty())
        format = "variant";
    reply.SetParameter(PARAM_NAME, name.c_str());
    reply.SetParameter(PARAM_FORMAT, format.c_str());

    const ConnectionId connection(data.ConnHandle());
    const Json::Value& targets = request->GetTargets();
    const auto held = pollSubscriptions.find(connection);
    const bool known = held != pollSubscriptions.end() && held->second.count(name) > 0;
    if (!storage) {
        reply.SetParameter(PARAM_ERROR, kNoStorage);
    } else if (targets.size() > kMaxPollTargets) {
        reply.SetParameter(PARAM_ERROR, "Too many targets");
    } else if (!known && held != pollSubscriptions.end() && held->second.size() >= kMaxPolledSubscriptions) {
        reply.SetParameter(PARAM_ERROR, "Too many polled subscriptions");
    }
    if (reply.GetParameter(PARAM_ERROR)) {
        Reply(data, reply);
        return;
    }

    std::vector<std::string> accepted;
    for (const Json::Value& target : targets) {
        if (!target.isString())
            continue;
        const std::string path = target.asString();
        IStorage::STATUS status = storage->VerifyPath(path.c_str(), format.c_str());
        if (status == IStorage::PathWriteonly || status == IStorage::InvalidPath || status == IStorage::InvalidFormat ||
            status == IStorage::PathConstant || status == IStorage::InvalidAccess)
            continue;
        if (status == IStorage::PathOk) {
            const std::string last = LastElement(path);
            if (last.empty() || last.front() != '.') {
                std::string access;
                if (storage->GetValueForPath(JoinPath(path, ".access").c_str(), "variant", access) ==
                        IStorage::PathOk &&
                    (access == "c" || access == "wo"))
                    continue;
            }
        }
        Json::Value value;
        status = storage->GetValueForPath(path.c_str(), format.c_str(), value);
        if (status != IStorage::PathOk) {
            Json::Value entry(Json::objectValue);
            entry["path"] = path;
            entry["error"] = storage->GetStatusString(status);
            reply.AddReplyTarget(entry);
            continue;
        }
        ContainerFormatValue attributes;
        AddDynamicAttributes(path, attributes);
        if (attributes.parameters.empty()) {
            Json::Value entry(Json::objectValue);
            entry["path"] = path;
            entry["value"] = value;
            reply.AddReplyTarget(entry);
        } else {
            for (const auto& [attribute, entries] : attributes.parameters) {
                for (const FormatValuePair& pair : entries) {
                    Json::Value entry(Json::objectValue);
                    entry["path"] = attribute;
                    entry["value"] = pair.value;
                    reply.AddReplyTarget(entry);
                }
            }
        }
        accepted.push_back(path);
    }

    if (accepted.empty()) {
        reply.SetParameter(PARAM_ERROR, "No subscribable targets");
    } else if (!connection.IsEmpty()) {
        pollSubscriptions[connection][name] = {std::move(accepted), request->GetMessageForwardInfo(), format};
    }
    Reply(data, reply);
}

void SubscriptionService::PollValues(MessageSignalData& data)
{
    const Message* request = data.Command();
    PollSubscription reply;
    const char* name = request->GetParameter(PARAM_NAME);
    if (!name) {
        Reply(data, reply);
        return;
    }
    reply.SetParameter(PARAM_NAME, name);
    const PolledSubscription* found = nullptr;
    if (const auto held = pollSubscriptions.find(ConnectionId(data.ConnHandle())); held != pollSubscriptions.end())
        if (const auto named = held->second.find(name); named != held->second.end())
            found = &named->second;
    if (!found || found->format.empty() || found->paths.empty() || !storage) {
        reply.SetParameter(PARAM_ERROR, "Polled Subscription Not Found");
        Reply(data, reply);
        return;
    }
    reply.SetParameter(PARAM_FORMAT, found->format.c_str());
    for (const std::string& path : found->paths) {
        Json::Value value;
        try {
            const IStorage::STATUS status = storage->GetValueForPath(path.c_str(), found->format.c_str(), value);
            if (status == IStorage::PathOk) {
                reply.AddTarget(value);
                continue;
            }
            if (ShouldLog(LogLevel::Warning))
                LogWarningText("QN6502W Storage layer returned non-zero result from GetValueForPath path: (" + path +
                               ") format: (" + found->format + ") value: (" + TextOf(value) + ") result: (" +
                               std::to_string(static_cast<int>(status)) + ")");
            // An empty text keeps the values in the order of the paths.
            reply.AddTarget(Json::Value(""));
        } catch (const std::exception& e) {
            LogErrorWithName("QN6503E GetValueForPath error", e.what());
        }
    }
    Reply(data, reply);
}

void SubscriptionService::RemovePolledSubscription(MessageSignalData& data)
{
    const Message* request = data.Command();
    UnsubscribePoll reply;
    const ConnectionId connection(data.ConnHandle());
    const auto held = pollSubscriptions.find(connection);
    if (held == pollSubscriptions.end()) {
        reply.SetParameter(PARAM_ERROR, "No polled subscription found");
    } else if (const char* name = request->GetParameter(PARAM_NAME)) {
        if (held->second.erase(name) == 0)
            reply.SetParameter(PARAM_ERROR, "Named polled subscription not found");
    } else {
        held->second.clear();
    }
    if (held != pollSubscriptions.end() && held->second.empty())
        pollSubscriptions.erase(held);
    Reply(data, reply);
}

void SubscriptionService::ReplyListPublishers(MessageSignalData& data)
{
    if (!dynamic_cast<const ListPublishers*>(data.Command()))
        return;
    ListPublishers reply;
    for (const auto& [path, formats] : valueSubscriptions)
        for (const auto& [format, connections] : formats)
            reply.AddPublisher(path.c_str(), format.c_str());
    Reply(data, reply);
}

// ------------------------------------------------------------------ sending for devices

void SubscriptionService::SendSubscribe(TcpSocket* connection, const char* path, const char* format)
{
    if (!path)
        return;
    Subscribe request;
    request.AddValue(path, "", format, "string", nullptr, false);
    Send(connection, request);
}

void SubscriptionService::SendUnsubscribe(TcpSocket* connection, const char* path)
{
    Unsubscribe request;
    if (path)
        request.AddValue(path, "", nullptr, "string", nullptr, false);
    Send(connection, request);
}

void SubscriptionService::SendMultiSubscribe(TcpSocket* connection, ObjectParamContainer& tree,
                                             const MessageForwardInfo& forwardInfo)
{
    LogTrace("QN6519I SubscriptionService::SendMultiSubscribe begin");
    Subscribe request;
    FolderLookup::ProcessObjectsIntoWorkerMessage(false, request, tree);
    request.SetMessageForwardInfo(forwardInfo);
    Send(connection, request);
    LogTrace("QN6520I SubscriptionService::SendMultiSubscribe end");
}

void SubscriptionService::SendMultiUnsubscribe(TcpSocket* connection, ObjectParamContainer& tree,
                                               const MessageForwardInfo& forwardInfo)
{
    Unsubscribe request;
    FolderLookup::ProcessObjectsIntoWorkerMessage(false, request, tree);
    request.SetMessageForwardInfo(forwardInfo);
    Send(connection, request);
}

void SubscriptionService::SendSubscribePoll(TcpSocket* connection, const char* name,
                                            const std::vector<std::string>& targets,
                                            const MessageForwardInfo& forwardInfo, const char* format)
{
    if (!name)
        return;
    SubscribePoll request;
    request.SetParameter(PARAM_NAME, name);
    if (format)
        request.SetParameter(PARAM_FORMAT, format);
    request.AddTargets(targets);
    request.SetMessageForwardInfo(forwardInfo);
    Send(connection, request);
}

void SubscriptionService::SendUnsubscribePoll(TcpSocket* connection, const MessageForwardInfo& forwardInfo,
                                              const char* name)
{
    UnsubscribePoll request;
    if (name)
        request.SetParameter(PARAM_NAME, name);
    request.SetMessageForwardInfo(forwardInfo);
    Send(connection, request);
}

void SubscriptionService::SendPoll(TcpSocket* connection, const char* name, const MessageForwardInfo& forwardInfo)
{
    if (!name)
        return;
    // Sent under the lock, as every service sends: the driver never waits for its thread.
    std::lock_guard<std::mutex> lock(heldPollsLock);
    auto found = heldPolls.find(std::string_view(name));
    if (found == heldPolls.end()) {
        if (heldPolls.size() >= kMaxHeldPolls)
            heldPolls.clear();
        auto request = std::make_unique<PollSubscription>();
        request->SetParameter(PARAM_NAME, name);
        found = heldPolls.emplace(name, std::move(request)).first;
    }
    found->second->SetMessageForwardInfo(forwardInfo);
    Send(connection, *found->second);
}

void SubscriptionService::SendListPublishers(TcpSocket* connection, const MessageForwardInfo& forwardInfo)
{
    ListPublishers request;
    request.SetParameter(PARAM_COMMAND, "publishers");
    request.SetMessageForwardInfo(forwardInfo);
    Send(connection, request);
}

// ------------------------------------------------------------------ publication

void SubscriptionService::ValueChanged(const char* path, const char* format, const char* value, bool flag)
{
    LogAtLevelWithText(LogLevel::Trace,
                       std::string("QN6507I SubscriptionService::ValueChanged(A) path (") + (path ? path : "") +
                           ") value",
                       value ? value : "");
    ValueChanged(path, format, value, "string", flag);
    LogTrace("QN6508I SubscriptionService::ValueChanged(A) end");
}

void SubscriptionService::ValueChanged(const char* path, const char* format, const char* value, bool flag,
                                       std::weak_ptr<IStorage> source)
{
    LogAtLevelWithText(LogLevel::Trace,
                       std::string("QN6523I SubscriptionService::ValueChanged(C) path (") + (path ? path : "") +
                           ") value",
                       value ? value : "");
    ValueChanged(path, format, value, "string", flag, std::move(source));
    LogTrace("QN6524I SubscriptionService::ValueChanged(C) end");
}

void SubscriptionService::ValueChanged(const char* path, const char* format, const char* value, const char* type,
                                       bool flag, std::weak_ptr<IStorage> source)
{
    LogTrace("QN6525I SubscriptionService::ValueChanged(D) begin");
    if (finalized.load())
        return;
    if (!storage) {
        LogWarning("QN6526W SubscriptionService::_storage is null");
        return;
    }
    const auto* model = dynamic_cast<const StorageModel*>(storage.get());
    const IStorage* original = model ? model->GetStorage().get() : storage.get();
    if (!original) {
        LogWarning("QN6527W StorageModel::GetStorage returned null");
        return;
    }
    const std::shared_ptr<IStorage> current = source.lock();
    if (!current) {
        LogWarning("QN6528W SubscriptionService::ValueChanged(D) storage is nullptr");
        return;
    }
    LogTraceText("QN6529I storage original (" + Identity(original) + ") current (" + Identity(current.get()) + ")");
    if (original != current.get())
        LogWarning("QN6530W Original storage address differs from current address");
    ValueChanged(path, format, value, type, flag);
    LogTrace("QN6531I SubscriptionService::ValueChanged(D) end");
}

void SubscriptionService::ValueChanged(const char* path, const char*, const char* value, const char*, bool flag)
{
    LogTrace("QN6509I SubscriptionService::ValueChanged(B) begin");
    if (finalized.load())
        return;
    if (!path) {
        LogWarning("QN6521W SubscriptionService::ValueChanged(B) no path");
        return;
    }
    if (!value) {
        LogWarning("QN6522W SubscriptionService::ValueChanged(B) no value");
        return;
    }
    if (gathered.service == this && gathered.depth > 0) {
        gathered.changes.emplace_back(path, std::make_pair(std::string(value), flag));
        return;
    }
    // The tables belong to the I/O thread: the change is published from there.
    OnIoThread([this, changed = std::string(path), text = std::string(value), flag] { Publish(changed, text, flag); });
    LogTrace("QN6518I SubscriptionService::ValueChanged(B) end");
}

void SubscriptionService::BeginChanges()
{
    if (gathered.depth > 0 && gathered.service != this)
        return; // another service gathers on this thread: this one's changes leave singly
    gathered.service = this;
    ++gathered.depth;
}

void SubscriptionService::EndChanges()
{
    if (gathered.service != this || gathered.depth == 0)
        return;
    if (--gathered.depth > 0)
        return;
    gathered.service = nullptr;
    std::vector<Change> changes;
    changes.reserve(gathered.changes.size());
    for (auto& [path, told] : gathered.changes)
        changes.push_back(Change{std::move(path), std::move(told.first), told.second});
    gathered.changes.clear();
    if (changes.empty() || finalized.load())
        return;
    OnIoThread([this, changes = std::move(changes)] { PublishTogether(changes); });
}

bool SubscriptionService::SubscribersOf(const std::string& path, FormatsByConnection& byConnection)
{
    auto entry = valueSubscriptions.find(path);
    if (entry == valueSubscriptions.end()) {
        std::string parent, attribute;
        SplitLast(path, parent, attribute);
        LogDebugWithText("QN6512I ValueChanged attributePath (" + attribute + ") parentPath", parent);
        const std::string parentLast = LastElement(parent);
        if ((attribute.empty() || attribute.front() != '.') && !parentLast.empty() && parentLast.front() == '.') {
            // An element of an attribute array, as an index under ".flags".
            attribute = parentLast;
            std::string grandParent, unused;
            SplitLast(parent, grandParent, unused);
            parent = grandParent;
            LogDebugWithText("QN6513I ValueChanged attributePath .flags array index (" + attribute + ") parentPath",
                             parent);
        }
        if (attribute.empty() || attribute == parent || attribute.front() != '.')
            return false;
        entry = valueSubscriptions.find(parent);
        if (entry == valueSubscriptions.end())
            return false;
    }
    for (const auto& [format, connections] : entry->second)
        for (const auto& [connection, forwardInfo] : connections)
            byConnection[connection].emplace_back(format, forwardInfo);
    return true;
}

void SubscriptionService::AddCurrentValues(MultiPublishValue& publication, const std::string& path,
                                           const std::vector<std::pair<std::string, MessageForwardInfo>>& formats,
                                           bool typed)
{
    for (const auto& [format, forwardInfo] : formats) {
        LogDebugText("QN6514I Calling _storage->GetValueForPath");
        Json::Value current;
        IStorage::STATUS status = IStorage::NoModel;
        try {
            status = storage ? storage->GetValueForPath(path.c_str(), format.c_str(), current) : IStorage::NoModel;
        } catch (const std::exception& e) {
            LogErrorWithName("QN6503E GetValueForPath error", e.what());
        }
        if (status == IStorage::PathOk && typed) {
            LogDebugText("QN6515I ValueChanged publish values added");
            const PathSplit split = SplitLastElement(path);
            const std::string group = path == "/" ? path : split.rest;
            publication.AddValue(path.c_str(), group.c_str(), path == "/" ? "" : split.last.c_str(), current,
                                 format.c_str(), TypeOf(current), nullptr, false, true);
        } else if (status == IStorage::PathOk) {
            LogDebugText("QN6515I ValueChanged publish values added");
            publication.AddValue(path.c_str(), TextOf(current).c_str(), format.c_str(), TypeOf(current), nullptr,
                                 false);
        } else {
            LogAtLevelWithInt(LogLevel::Debug, "QN6516I GetValueForPath returned", static_cast<int32_t>(status));
        }
        publication.SetMessageForwardInfo(forwardInfo);
    }
}

void SubscriptionService::Publish(const std::string& path, const std::string& value, bool flag)
{
    if (finalized.load())
        return;
    if (driver)
        driver->OnStorageValueChanged(path, value);
    if (valueSubscriptions.empty()) {
        LogDebugText("QN6510I Onchange subscription map is empty");
        return;
    }
    LogDebugWithText("QN6511I ValueChanged path (" + path + ") value", value);

    FormatsByConnection byConnection;
    if (!SubscribersOf(path, byConnection))
        return;
    for (const auto& [connection, formats] : byConnection) {
        const std::shared_ptr<TcpSocket> socket = connection.Lock();
        if (!socket)
            continue; // its loss is on the way and will clean the tables
        MultiPublishValue publication(flag);
        AddCurrentValues(publication, path, formats, false);
        LogDebugText("QN6517I ValueChanged BuildAndSendMessageDelayed called");
        if (driver)
            driver->BuildAndSendMessageDelayed(socket.get(), publication, true);
    }
}

void SubscriptionService::PublishTogether(const std::vector<Change>& changes)
{
    if (finalized.load())
        return;
    if (driver)
        for (const Change& change : changes)
            driver->OnStorageValueChanged(change.path, change.value);
    if (valueSubscriptions.empty()) {
        LogDebugText("QN6510I Onchange subscription map is empty");
        return;
    }
    // Each run of changes with one flag: per connection one publication with all of them.
    for (std::size_t first = 0; first < changes.size();) {
        std::size_t end = first;
        while (end < changes.size() && changes[end].flag == changes[first].flag)
            ++end;
        std::map<ConnectionId, std::unique_ptr<MultiPublishValue>> publications;
        for (std::size_t i = first; i < end; ++i) {
            LogDebugWithText("QN6511I ValueChanged path (" + changes[i].path + ") value", changes[i].value);
            FormatsByConnection byConnection;
            if (!SubscribersOf(changes[i].path, byConnection))
                continue;
            for (const auto& [connection, formats] : byConnection) {
                auto& publication = publications[connection];
                if (!publication)
                    publication = std::make_unique<MultiPublishValue>(changes[first].flag);
                AddCurrentValues(*publication, changes[i].path, formats, true);
            }
        }
        for (const auto& [connection, publication] : publications) {
            const std::shared_ptr<TcpSocket> socket = connection.Lock();
            if (!socket)
                continue;
            LogDebugText("QN6517I ValueChanged BuildAndSendMessageDelayed called");
            if (driver)
                driver->BuildAndSendMessageDelayed(socket.get(), *publication, true);
        }
        first = end;
    }
}

} // namespace Quenta
