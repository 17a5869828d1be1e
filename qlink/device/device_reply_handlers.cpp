/*
 * Keeps the callbacks of one device handle and connects them to the lines of each command word. A
 * setter usually stores its callback in a member slot and connects the word only if it is not
 * connected yet; the handler reads the slot again for each line, so a later setter swaps the
 * callback without reconnecting. ConnectOnce goes through the driver's router, which matches lines
 * to the handle. Locate and raw replies connect directly, check the line with IsFor and end after
 * one answer. A connected handler keeps the handle alive until Release, Replace or DisconnectAll
 * cuts it.
 */
#include "device/device_reply_handlers.h"

#include "device/device_address.h"
#include "device/device_connect.h"
#include "discovery/idiscovery_service.h"
#include "driver/quentadriver.h"
#include "messages/device_state_messages.h"
#include "messages/folder_lookup.h"
#include "messages/message.h"
#include "messages/message_map.h"
#include "messages/multi_set_get_worker.h"
#include "messages/object_param_container.h"
#include "messages/param.h"
#include "messages/subscribe_poll_worker.h"
#include "services/file_reply_readers.h"
#include "services/idevice_state_service.h"
#include "services/ievent_subscription_service.h"
#include "services/ifile_transfer_service.h"
#include "services/isubscriptionservice.h"
#include "transport/tcpsocket.h"

#include <sstream>
#include <vector>

namespace Quenta {

namespace {

// Reads a leading number and gives zero when there is none, so a missing parameter counts as 0.
// Text after the digits is ignored: "17abc" gives 17. A value too large for T fails as well:
// 5000000000 read as uint32_t gives 0.
template <class T>
T ReadNumber(const std::string& text)
{
    std::istringstream in(text);
    T value{};
    if (!(in >> value))
        return T{};
    return value;
}

void DeliverContainer(const Message* message, const ParamContainerCallback& callback)
{
    // The cast gives null both for a null message and for one of another type, and either way the
    // callback is not called. The container is a local of this call, so it is gone once the
    // callback has returned.
    const auto* worker = dynamic_cast<const MultiSetGetWorker*>(message);
    if (!worker || !callback)
        return;
    ObjectParamContainer container;
    FolderLookup::BuildObjects(worker->GetValues(), container, true);
    callback(container);
}

} // namespace

DeviceReplyHandlers::DeviceReplyHandlers(QuentaDriver* driver) : driver_(driver)
{
    SetLogModuleName("DEVI");
    // These two slots start with functions that do nothing, while the others start empty. For
    // event_ this matters: the event handler stops when event_ is empty, so without this default
    // the string, map and vector event callbacks would get nothing until SetEventCallback was
    // called.
    log_ = [](uint64_t, int64_t, uint32_t, const std::string&, const std::string&) {};
    event_ = [](const std::string&) {};
}

// The same question the router asks, for handlers connected without it. A line with no header
// passes an empty source, so the owner has to decide by the connection alone.
bool DeviceReplyHandlers::IsFor(ILineOwner& owner, MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message)
        return false;
    const MessageForwardInfo& line = message->ForwardInfo();
    return owner.OwnsLine(line, line.IsEmpty() ? std::string() : line.GetSource(), data.ConnHandle().get());
}

// Accepts an optional sign and then digits only; port is written only on success. "+80" gives 80,
// while "", "-", "80x" and "65536" are refused.
bool DeviceReplyHandlers::ParseLocatePort(const std::string& text, uint16_t& port)
{
    std::size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        at = 1;
    }
    if (at >= text.size())
        return false;
    uint32_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        // The range check after each digit keeps value at 65535 or less, so the next step reaches
        // at most 655359 and cannot overflow, however long the text is.
        value = value * 10 + static_cast<uint32_t>(text[at] - '0');
        if (value > 65535)
            return false;
    }
    // A negative number wraps as a 16-bit value: "-1" gives 65536 - 1 = 65535. The remainder is
    // there for "-0", where 65536 - 0 would not fit and has to become 0.
    port = static_cast<uint16_t>(negative ? (65536 - value) % 65536 : value);
    return true;
}

// ---------------------------------------------------------------- connections

bool DeviceReplyHandlers::Connected(Word word) const
{
    std::lock_guard<std::mutex> lock(lock_);
    return connections_[word].connected();
}

std::size_t DeviceReplyHandlers::ConnectedCount() const
{
    std::lock_guard<std::mutex> lock(lock_);
    std::size_t count = 0;
    for (const auto& connection : connections_)
        count += connection.connected() ? 1 : 0;
    return count;
}

void DeviceReplyHandlers::ConnectOnce(Word word, const Owner& owner, IServiceBase* service, const char* wire,
                                      Handler handler)
{
    // A word already connected is left alone, which is what lets setters be called repeatedly.
    // When the router returns an empty connection because the service does not serve the word, the
    // slot stays unconnected and the next setter call tries again.
    if (Connected(word) || !service || !driver_)
        return;
    // An owner that is already being destroyed can no longer be locked, and then nothing is
    // attached.
    const auto self = owner.lock();
    if (!self)
        return;
    // The owner rides along: the handle (and so this) lives as long as the handler is connected.
    auto deliver = [self, handler = std::move(handler)](MessageSignalData& data) { handler(data); };
    // Through the driver's router a line is matched to its handle once, not by every handle.
    Replace(word, driver_->LineRouter().Attach(*service, wire, self, std::move(deliver)));
}

void DeviceReplyHandlers::Replace(Word word, boost::signals2::connection made)
{
    // The old connection is only swapped out under the lock and is cut after it is released,
    // because a handler may be running and need the same lock. The comparison keeps a connection
    // from being cut when it replaces itself.
    boost::signals2::connection previous;
    {
        std::lock_guard<std::mutex> lock(lock_);
        previous = connections_[word];
        connections_[word] = made;
    }
    // Two setters racing: only the last connection stays.
    if (previous.connected() && previous != made)
        previous.disconnect();
}

// Empties the slot and cuts what was in it; the result tells whether it was still connected.
// Calling it for an empty or already cut connection does no harm. One-shot handlers call it from
// inside themselves, which signals2 allows: the running call finishes.
bool DeviceReplyHandlers::Release(Word word)
{
    boost::signals2::connection mine;
    {
        std::lock_guard<std::mutex> lock(lock_);
        mine = connections_[word];
        connections_[word] = boost::signals2::connection();
    }
    const bool was = mine.connected();
    mine.disconnect();
    return was;
}

void DeviceReplyHandlers::DisconnectAll()
{
    // The swap leaves a table of empty connections in one step, so setters called from now on
    // connect afresh. The stored callbacks stay in their slots. Cutting the handlers also drops
    // the owner references they hold, which would otherwise keep the handle alive.
    std::array<boost::signals2::connection, WordCount> all;
    {
        std::lock_guard<std::mutex> lock(lock_);
        all.swap(connections_);
        eventFormat_.clear();
    }
    // Outside the lock: a handler running right now may be waiting for it.
    for (auto& connection : all)
        connection.disconnect();
}

// ---------------------------------------------------------------- subscriptions and logs

void DeviceReplyHandlers::SetLogCallback(const Owner& owner, DeviceLogCallback callback)
{
    // Stored before the connection check, so that on a word already connected the new callback
    // still takes over from the next line.
    Store(log_, std::move(callback));
    LogAtLevel(LogLevel::Debug, "QN6629I Log callback function is overwritten");
    if (Connected(Log)) {
        LogAtLevel(LogLevel::Debug, "QN6630I Log Cookie is already connected");
        return;
    }
    ISubscriptionService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetSubscriptionService, "QN6631W Driver is not avaliable",
                      "QN6632W Subscription Service is not avaliable");
    ConnectOnce(Log, owner, service, "log", [this](MessageSignalData& data) {
        const Message* m = data.Command();
        auto cb = Copy(log_);
        // Log entries arrive as requests from the device; a reply to the word is not an entry and
        // is skipped.
        if (m->GetIsReply() || !cb)
            return;
        // Numbers that are missing or unreadable are passed on as 0, so an entry is delivered even
        // when it is incomplete.
        cb(ReadNumber<uint64_t>(m->GetParamValue(PARAM_SEQNO)), ReadNumber<int64_t>(m->GetParamValue(PARAM_TIME)),
           ReadNumber<uint32_t>(m->GetParamValue(PARAM_PRIORITY)), m->GetParamValue(PARAM_CATEGORY),
           m->GetParamValue(PARAM_EVENT));
    });
}

// Stores the callback and hands it the "error" text of every reply to the word.
void DeviceReplyHandlers::SetErrorReplyCallback(DeviceErrorCallback& slot, Word word, const char* wire,
                                                const Owner& owner, DeviceErrorCallback callback,
                                                const char* connectedText, const char* noDriver, const char* noService)
{
    // The handler below keeps a reference to slot, so slot must be a member of this object and
    // never a local; the owner held by the connection keeps that member alive.
    Store(slot, std::move(callback));
    if (Connected(word)) {
        LogAtLevel(LogLevel::Debug, connectedText);
        return;
    }
    ISubscriptionService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetSubscriptionService, noDriver, noService);
    ConnectOnce(word, owner, service, wire, [this, &slot](MessageSignalData& data) {
        auto cb = Copy(slot);
        if (data.Command()->GetIsReply() && cb)
            cb(data.Command()->GetParamValue(PARAM_ERROR));
    });
}

void DeviceReplyHandlers::SetSubLogCallback(const Owner& owner, DeviceErrorCallback callback)
{
    SetErrorReplyCallback(subLog_, SubLog, "sublog", owner, std::move(callback),
                          "QN6635I SubLog cookie is already connected", "QN6636W Driver is not avaliable",
                          "QN6637W Subscription Service is not avaliable");
}

void DeviceReplyHandlers::SetUnsubLogCallback(const Owner& owner, DeviceErrorCallback callback)
{
    SetErrorReplyCallback(unsubLog_, UnsubLog, "unsublog", owner, std::move(callback),
                          "QN6640I UnsubLog cookie is already connected", "QN6641W Driver is not avaliable",
                          "QN6642W Subscription Service is not avaliable");
}

// A parameter tree from the device: the replies to "subscribe" and "unsubscribe", the requests
// of "publish".
void DeviceReplyHandlers::SetContainerCallback(ParamContainerCallback& slot, Word word, const char* wire, bool replies,
                                               const Owner& owner, ParamContainerCallback callback)
{
    Store(slot, std::move(callback));
    ConnectOnce(word, owner, driver_ ? driver_->GetSubscriptionService() : nullptr, wire,
                [this, &slot, replies](MessageSignalData& data) {
                    // The flag picks the direction. With replies true, a request for the same word
                    // is ignored; with false, as for "publish", a reply is ignored.
                    if (data.Command()->GetIsReply() == replies)
                        DeliverContainer(data.Command(), Copy(slot));
                });
}

void DeviceReplyHandlers::SetSubscribeCallback(const Owner& owner, ParamContainerCallback callback)
{
    SetContainerCallback(subscribe_, Subscribe, "subscribe", true, owner, std::move(callback));
}

void DeviceReplyHandlers::SetUnsubscribeCallback(const Owner& owner, ParamContainerCallback callback)
{
    SetContainerCallback(unsubscribe_, Unsubscribe, "unsubscribe", true, owner, std::move(callback));
}

void DeviceReplyHandlers::SetPublishCallback(const Owner& owner, ParamContainerCallback callback)
{
    SetContainerCallback(publish_, Publish, "publish", false, owner, std::move(callback));
}

void DeviceReplyHandlers::SetSubscribePollCallback(const Owner& owner, SubscribePollCallback callback,
                                                   std::string defaultName)
{
    {
        // The callback and its default name are replaced under one hold of the lock and before
        // connecting, so the first reply finds both in place.
        std::lock_guard<std::mutex> lock(lock_);
        subscribePoll_ = std::move(callback);
        subscribePollDefaultName_ = std::move(defaultName);
    }
    ConnectOnce(SubscribePoll, owner, driver_ ? driver_->GetSubscriptionService() : nullptr, "subscribepoll",
                [this](MessageSignalData& data) {
                    const auto* worker = dynamic_cast<const SubscribePollWorker*>(data.Command());
                    auto cb = Copy(subscribePoll_);
                    if (!worker || !worker->GetIsReply() || !cb)
                        return;
                    std::string error;
                    const bool ok = !worker->GetIsError(error);
                    Json::Value values;
                    // The targets are read only from a successful reply; after an error the
                    // callback gets the error text and a null JSON value.
                    if (ok)
                        worker->GetReplyTargets(values);
                    const char* named = worker->GetParameter(PARAM_NAME);
                    // The name in the reply wins over the default. It is held in a local string
                    // because the callback receives a bare pointer, which is good only until the
                    // callback returns.
                    const std::string name = named ? std::string(named) : Copy(subscribePollDefaultName_);
                    cb(name.c_str(), ok, error, values);
                });
}

void DeviceReplyHandlers::SetUnsubscribePollCallback(const Owner& owner, UnsubscribePollCallback callback)
{
    Store(unsubscribePoll_, std::move(callback));
    ConnectOnce(UnsubscribePoll, owner, driver_ ? driver_->GetSubscriptionService() : nullptr, "unsubscribepoll",
                [this](MessageSignalData& data) {
                    auto cb = Copy(unsubscribePoll_);
                    if (!data.Command()->GetIsReply() || !cb)
                        return;
                    std::string error;
                    // A reply that is not a SubscribePollWorker leaves ok false and the error text
                    // empty, so the callback sees a failure without a reason.
                    bool ok = false;
                    if (const auto* worker = dynamic_cast<const SubscribePollWorker*>(data.Command()))
                        ok = !worker->GetIsError(error);
                    cb(ok, error);
                });
}

void DeviceReplyHandlers::SetPollCallback(const Owner& owner, PollCallback callback)
{
    Store(poll_, std::move(callback));
    ConnectOnce(Poll, owner, driver_ ? driver_->GetSubscriptionService() : nullptr, "poll",
                [this](MessageSignalData& data) {
                    auto cb = Copy(poll_);
                    if (!data.Command()->GetIsReply() || !cb)
                        return;
                    // The values are read where the message holds them, not copied.
                    static const Json::Value none;
                    // A message of another type yields the shared null value, which is static so
                    // that a reference to it outlives the handler. No default name is put in here,
                    // unlike for "subscribepoll".
                    const auto* worker = dynamic_cast<const SubscribePollWorker*>(data.Command());
                    cb(data.Command()->GetParameter(PARAM_NAME), worker ? worker->ReplyTargets() : none);
                });
}

// ---------------------------------------------------------------- events

void DeviceReplyHandlers::SetSubscribeEventCallback(const Owner& owner, DevicePathCallback callback)
{
    // The callback is replaced even when the word is connected; only the connecting is skipped
    // then.
    Store(subscribeEvent_, std::move(callback));
    LogAtLevel(LogLevel::Debug, "QN6647I Subscription Event callback is overwritten");
    if (Connected(SubscribeEvent)) {
        LogAtLevel(LogLevel::Debug, "QN6648I Subscription Event Cookie is already connected");
        return;
    }
    IEventSubscriptionService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetEventSubscriptionService, "QN6649W Driver is not avaliable",
                      "QN6650W Event Subscription Service is not avaliable");
    ConnectOnce(SubscribeEvent, owner, service, "subscribeevent", [this](MessageSignalData& data) {
        auto cb = Copy(subscribeEvent_);
        if (data.Command()->GetIsReply() && cb)
            cb(data.Command()->GetParamValue(PARAM_PATH));
    });
}

void DeviceReplyHandlers::SetUnsubscribeEventCallback(const Owner& owner, DevicePathCallback callback)
{
    Store(unsubscribeEvent_, std::move(callback));
    ConnectOnce(UnsubscribeEvent, owner, driver_ ? driver_->GetEventSubscriptionService() : nullptr, "unsubscribeevent",
                [this](MessageSignalData& data) {
                    auto cb = Copy(unsubscribeEvent_);
                    if (data.Command()->GetIsReply() && cb)
                        cb(data.Command()->GetParamValue(PARAM_PATH));
                });
}

// The first event setter that connects decides the form in which the device's event requests
// are delivered, for as long as the connection stays.
void DeviceReplyHandlers::ConnectEventSignal(const Owner& owner, const std::string& format)
{
    // When SetEventMapParamCallback connects first and SetEventStrParamCallback follows, the
    // second stores its callback but returns here, so requests still go to the map callback. The
    // string form can take over only after the connection has been cut and a setter called again.
    if (Connected(Event)) {
        LogAtLevel(LogLevel::Debug, "QN6651I Event Cookie is already connected");
        return;
    }
    IEventSubscriptionService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetEventSubscriptionService, "QN6652W Driver is not avaliable",
                      "QN6653W Event Subscription Service is not avaliable");
    // Leaves before the format is recorded, so a failed attempt does not fix a form for later
    // setters.
    if (!service)
        return;
    {
        std::lock_guard<std::mutex> lock(lock_);
        eventFormat_ = format;
    }
    ConnectOnce(Event, owner, service, "event", [this, format](MessageSignalData& data) {
        const Message* message = data.Command();
        const char* path = message->GetParameter(PARAM_PATH);
        // This slot gates both directions: an event without a path, or with event_ set to an empty
        // function, reaches none of the callbacks.
        const auto any = Copy(event_);
        if (!path || !any)
            return;
        // A reply carries only its path to event_. A request goes to the callback of the format
        // captured at connect time, and not to event_.
        if (message->GetIsReply()) {
            any(path);
            return;
        }
        if (format == "EVENT_STR_PARAM") {
            if (const auto cb = Copy(eventStr_))
                cb(path, message->GetParamValue(PARAM_VALUE));
        } else if (format == "EVENT_MAP_PARAM") {
            if (const auto cb = Copy(eventMap_))
                cb(path, message->GetNamedParms());
        } else if (format == "EVENT_VEC_PARAM") {
            // The slot is read for each event, so a vector callback replaced later is used from
            // the next event on.
            if (const auto cb = Copy(eventVec_))
                cb(path, message->GetOrderedParms());
        }
    });
}

void DeviceReplyHandlers::SetEventVecParamCallback(const Owner& owner, EventVecParamCallback callback)
{
    Store(eventVec_, std::move(callback));
    ConnectEventSignal(owner, "EVENT_VEC_PARAM");
}

void DeviceReplyHandlers::SetEventMapParamCallback(const Owner& owner, EventMapParamCallback callback)
{
    Store(eventMap_, std::move(callback));
    ConnectEventSignal(owner, "EVENT_MAP_PARAM");
}

void DeviceReplyHandlers::SetEventStrParamCallback(const Owner& owner, EventStrParamCallback callback)
{
    Store(eventStr_, std::move(callback));
    ConnectEventSignal(owner, "EVENT_STR_PARAM");
}

void DeviceReplyHandlers::SetEventCallback(const Owner& owner, DevicePathCallback callback)
{
    Store(event_, std::move(callback));
    // Uses the string form: if this setter is the one that connects, event requests go to the
    // string callback, and the callback given here gets the replies.
    ConnectEventSignal(owner, "EVENT_STR_PARAM");
}

// ---------------------------------------------------------------- files and firmware

void DeviceReplyHandlers::SetFileTransferProgressCallback(FileProgressCallback callback)
{
    // An empty callback is refused and the earlier one stays, so this setter cannot be used to
    // switch progress reports off.
    if (!callback) {
        LogAtLevel(LogLevel::Warning, "QN6676W File Transfer Progress Callback is empty");
        return;
    }
    // Copied rather than moved, because the same callback is handed to the service at the end.
    Store(progress_, callback);
    IFileTransferService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetFileTransferService, "QN6677W Driver is not avaliable",
                      "QN6678W File Transfer Service is not avaliable");
    if (!service)
        return;
    // Set on the service itself, with no owner and no connection in the table, so DisconnectAll
    // does not remove it.
    service->SetProgressCallback(std::move(callback));
}

// Both firmware-update callbacks share one connection: replies carry the result, requests from
// the device its own arguments.
void DeviceReplyHandlers::ConnectFirmwareUpdateSignal(const Owner& owner)
{
    // Returning here loses nothing: the handler reads both slots for each line, so the callback
    // the second setter has just stored works over the connection the first one made.
    if (Connected(FwUpdate)) {
        LogAtLevel(LogLevel::Debug, "QN6671I FWUpdate cookie is already connected");
        return;
    }
    IFileTransferService* service =
        ServiceOrWarn(*this, driver_, &QuentaDriver::GetFileTransferService, "QN6672W Driver is not avaliable",
                      "QN6673W File Transfer Service is not avaliable");
    ConnectOnce(FwUpdate, owner, service, "fwupdate", [this](MessageSignalData& data) {
        const Message* message = data.Command();
        if (message->GetIsReply()) {
            if (const auto cb = Copy(fwUpdateResult_))
                cb(message->GetParamValue(PARAM_ERROR));
        } else if (const auto cb = Copy(fwUpdate_)) {
            cb(message->GetParamValue(PARAM_ARGUMENTS));
        }
    });
}

void DeviceReplyHandlers::SetFwUpdateResultCallback(const Owner& owner, FwUpdateResultCallback callback)
{
    // Refused before Store, so an empty function leaves the earlier callback working.
    if (!callback) {
        LogAtLevel(LogLevel::Warning, "QN6674W FWUpdate Result Callback function is empty");
        return;
    }
    Store(fwUpdateResult_, std::move(callback));
    ConnectFirmwareUpdateSignal(owner);
}

void DeviceReplyHandlers::SetFwUpdateCallback(const Owner& owner, FwUpdateCallback callback)
{
    if (!callback) {
        LogAtLevel(LogLevel::Warning, "QN6675W FWUpdate Callback function is empty");
        return;
    }
    Store(fwUpdate_, std::move(callback));
    ConnectFirmwareUpdateSignal(owner);
}

// The three commands that answer with an error text or nothing.
void DeviceReplyHandlers::ConnectFileCommandResult(Word word, const char* wire, const Owner& owner,
                                                   FileResultCallback& slot)
{
    // The handler holds slot by reference, so it must be one of this object's members. Each
    // command has its own slot and word, which lets deletefile, mkdir and rmdir share this code
    // without mixing up their results.
    ConnectOnce(word, owner, driver_ ? driver_->GetFileTransferService() : nullptr, wire,
                [this, &slot](MessageSignalData& data) {
                    const auto cb = Copy(slot);
                    if (!data.Command()->GetIsReply() || !cb)
                        return;
                    // These are the values reported if the reader leaves them untouched: a failure
                    // with no error text.
                    bool ok = false;
                    std::string error;
                    ReadFileCommandReply(*data.Command(), ok, error);
                    cb(ok, error);
                });
}

void DeviceReplyHandlers::SetFreespaceResultCallback(const Owner& owner, FreeSpaceResultCallback callback)
{
    Store(freeSpace_, std::move(callback));
    ConnectOnce(FreeSpace, owner, driver_ ? driver_->GetFileTransferService() : nullptr, "freespace",
                [this](MessageSignalData& data) {
                    const auto cb = Copy(freeSpace_);
                    if (!data.Command()->GetIsReply() || !cb)
                        return;
                    // The byte count starts at 0, so it is never passed on uninitialized when the
                    // reply reports an error.
                    bool ok = false;
                    int64_t bytes = 0;
                    std::string error;
                    ReadFreeSpaceReply(*data.Command(), ok, bytes, error);
                    cb(ok, bytes, error);
                });
}

void DeviceReplyHandlers::SetDeletefileResultCallback(const Owner& owner, FileResultCallback callback)
{
    Store(deleteFile_, std::move(callback));
    ConnectFileCommandResult(DeleteFile, "deletefile", owner, deleteFile_);
}

void DeviceReplyHandlers::SetListFilesResultCallback(const Owner& owner, ListFilesResultCallback callback)
{
    Store(listFiles_, std::move(callback));
    ConnectOnce(ListFiles, owner, driver_ ? driver_->GetFileTransferService() : nullptr, "listfiles",
                [this](MessageSignalData& data) {
                    const auto cb = Copy(listFiles_);
                    if (!data.Command()->GetIsReply() || !cb)
                        return;
                    bool ok = false;
                    // A fresh list for each reply, so entries of an earlier listing cannot show up
                    // in this one.
                    std::vector<FileEntry> entries;
                    std::string error;
                    ReadListFilesReply(*data.Command(), ok, entries, error);
                    cb(ok, entries, error);
                });
}

void DeviceReplyHandlers::SetCreateDirResultCallback(const Owner& owner, FileResultCallback callback)
{
    Store(createDir_, std::move(callback));
    ConnectFileCommandResult(CreateDir, "mkdir", owner, createDir_);
}

void DeviceReplyHandlers::SetRemoveDirResultCallback(const Owner& owner, FileResultCallback callback)
{
    Store(removeDir_, std::move(callback));
    ConnectFileCommandResult(RemoveDir, "rmdir", owner, removeDir_);
}

// ---------------------------------------------------------------- network replies

void DeviceReplyHandlers::SetLocateCallback(const Owner& owner, LocateCallback callback)
{
    Store(locate_, std::move(callback));
    IDiscoveryService* const discovery = driver_ ? driver_->GetDiscoveryService() : nullptr;
    const auto self = owner.lock();
    if (!discovery || !self)
        return;
    // Connected straight to the service and not through the router, so the handler sees locate
    // lines of other devices too and must filter them with IsFor. It does not use ConnectOnce,
    // because each call installs a new handler that serves one reply.
    auto made = discovery->ConnectMessageHandler("locate", [this, self](MessageSignalData& data) {
        const Message* message = data.Command();
        if (!message || !message->GetIsReply() || !IsFor(*self, data))
            return;
        LocateCallback cb;
        {
            // The callback is taken out under the lock, so if two replies arrive together only one
            // finds it. A moved-from std::function has an unspecified state, hence the explicit
            // null.
            std::lock_guard<std::mutex> lock(lock_);
            cb = std::move(locate_);
            locate_ = nullptr;
        }
        // Answered or not, this handler is done: it would hold the handle for ever.
        Release(Locate);
        if (!cb)
            return;
        LocateInfo reply;
        reply.isReply = true;
        reply.guid = message->GetParamValue(PARAM_GUID);
        reply.mac = message->GetParamValue(PARAM_MAC);
        reply.name = message->GetParamValue(PARAM_NAME);
        reply.timeout = message->GetParamValue(PARAM_TIMEOUT);
        const std::string ip = message->GetParamValue(PARAM_IP);
        // An address that cannot be parsed is logged but does not hold back the reply; the caller
        // still gets the guid, MAC and name.
        if (!ParseDeviceAddress(ip, reply.address))
            LogAtLevelWithText(LogLevel::Error, "QN6687E Could not parse ip parameter", ip);
        const std::string port = message->GetParamValue(PARAM_PORT);
        if (!ParseLocatePort(port, reply.port)) {
            // Port 0 marks a port that could not be read, such as an empty one or "70000".
            reply.port = 0;
            LogAtLevelWithText(LogLevel::Error, "QN6688E Could not parse port parameter", port);
        }
        // Called last, with no lock held and the old connection already cut, so the callback may
        // itself call SetLocateCallback without its new handler being removed.
        cb(reply);
    });
    // Only the newest handler may answer; an older one would hold the handle for ever.
    Replace(Locate, std::move(made));
}

void DeviceReplyHandlers::SetSetIpCallback(const Owner& owner, SetIpResultCallback callback)
{
    // Unlike the locate callback, this one stays in its slot and is called for each "setip" reply.
    Store(setIp_, std::move(callback));
    ConnectOnce(SetIp, owner, driver_ ? driver_->GetDeviceStateService() : nullptr, "setip",
                [this](MessageSignalData& data) {
                    auto cb = Copy(setIp_);
                    if (!data.Command()->GetIsReply() || !cb)
                        return;
                    NetworkSettings settings;
                    ReadSetIpReply(*data.Command(), settings);
                    cb(settings);
                });
}

// Waits for one reply to rawCommand and passes on its raw text. Only one wait exists at a time: a
// second call replaces the first, whose callback is then not called. An empty callback is ignored
// and leaves a wait already in place.
void DeviceReplyHandlers::ExpectRawReply(const Owner& owner, const std::string& rawCommand, RawReplyCallback callback)
{
    const auto self = owner.lock();
    if (!driver_ || !self || !callback)
        return;
    // The callback lives in the handler itself and not in a slot, so it goes away together with
    // the connection.
    auto made = driver_->ConnectRawReplyHandler(rawCommand, [this, self, callback](MessageSignalData& data) {
        const Message* message = data.Command();
        if (!message || !message->GetIsReply() || !IsFor(*self, data))
            return;
        // Cut before the callback runs, so that the callback can start the next wait without this
        // release removing it.
        Release(RawReply);
        callback(message->GetRawMessage());
    });
    boost::signals2::connection previous;
    {
        // Reading the old connection and storing the new one under one lock means that of two
        // racing calls, the later one always finds the earlier connection and cuts it. On the
        // first call previous is empty, and disconnecting it does nothing.
        std::lock_guard<std::mutex> lock(lock_);
        previous = connections_[RawReply];
        connections_[RawReply] = made;
    }
    // A handler replaced before its reply came would hold the handle for ever.
    previous.disconnect();
}

} // namespace Quenta
