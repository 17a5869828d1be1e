/*
 * Routes queue messages to installed callbacks or to the defaults given at construction. Setters
 * replace a callback under the mutex, and Dispatch picks one by the message's type code, confirms
 * the class with dynamic_cast, copies the callback, unlocks and then calls it. A message that was
 * already copied out may therefore still reach the old callback after a setter returns. Meter
 * messages have no case in Dispatch: they go through HandleMeter, which takes the handling as an
 * argument and touches no shared state.
 */
#include "bridge/bridgehandlers.h"

#include "clientlog/clientlog.h"

namespace Veyra {

// The defaults are const from here on, so Dispatch may call them without holding the lock. An
// empty default is allowed; it is tested before the call.
BridgeHandlers::BridgeHandlers(ParamChangeHandling defaultParamChange, GoOnlineHandling defaultGoOnline,
                               PublishedHandling defaultPublished)
    : defaultParamChange(std::move(defaultParamChange)),
      defaultGoOnline(std::move(defaultGoOnline)),
      defaultPublished(std::move(defaultPublished))
{}

void BridgeHandlers::SetDiscovery(DiscoveryCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    discovery = std::move(callback);
}

void BridgeHandlers::SetFingerprint(FingerprintCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    fingerprint = std::move(callback);
}

void BridgeHandlers::SetConnectSend(ConnectSendCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    connectSend = std::move(callback);
}

void BridgeHandlers::SetIdentify(IdentifyCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    identify = std::move(callback);
}

void BridgeHandlers::SetSetIp(SetIpCallback callback)
{
    std::lock_guard<std::mutex> lock(mutex);
    setIp = std::move(callback);
}

// Installing a handling also redirects pushed values, which then arrive as a tree instead of going
// to defaultPublished. Passing an empty function brings the defaults back.
void BridgeHandlers::SetParamChange(ParamChangeHandling handling)
{
    std::lock_guard<std::mutex> lock(mutex);
    paramChange = std::move(handling);
}

void BridgeHandlers::SetGoOnline(GoOnlineHandling handling)
{
    std::lock_guard<std::mutex> lock(mutex);
    goOnline = std::move(handling);
}

void BridgeHandlers::SetMeter(MeterHandling handling)
{
    std::lock_guard<std::mutex> lock(mutex);
    meter = std::move(handling);
}

BridgeHandlers::DiscoveryCallback BridgeHandlers::Discovery() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return discovery;
}

// The answer holds for the moment of the call; another thread may install or clear the callback
// right after, so Dispatch tests it again for itself.
bool BridgeHandlers::HasIdentify() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<bool>(identify);
}

bool BridgeHandlers::HasConnectSend() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<bool>(connectSend);
}

// Returns a copy, possibly empty, that the caller can pass to HandleMeter for many messages
// without locking for each one.
BridgeHandlers::MeterHandling BridgeHandlers::Meter() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return meter;
}

// Paths and values are parallel lists, so a message with 3 paths and 2 values is dropped whole
// rather than paired up wrongly. A null message is dropped too, since dynamic_cast of a null
// pointer gives null.
void BridgeHandlers::HandleMeter(const std::shared_ptr<QueueMessage>& message, const MeterHandling& handling)
{
    const auto* meter = dynamic_cast<const MeterQueueMessage*>(message.get());
    if (!meter || meter->paths.empty() || meter->paths.size() != meter->values.size())
        return;
    if (meter->apply)
        meter->apply(*meter);
    else if (handling)
        handling(*meter);
}

// When a cast fails or no callback is installed, the case falls to its break with the lock still
// held, and the destructor of the unique_lock releases it.
void BridgeHandlers::Dispatch(const std::shared_ptr<QueueMessage>& message) const
{
    if (!message)
        return;
    // Each callback is copied under the lock and called outside it: it may call back.
    std::unique_lock<std::mutex> lock(mutex);
    switch (message->type) {
    case DiscoMessageType:
        if (const auto* disco = dynamic_cast<const DiscoQueueMessage*>(message.get()); disco && discovery) {
            const auto callback = discovery;
            lock.unlock();
            callback(disco->info, disco->connected);
        }
        break;
    case FingerprintMessageType:
        if (const auto* print = dynamic_cast<const FingerprintResponseMessage*>(message.get()); print && fingerprint) {
            const auto callback = fingerprint;
            lock.unlock();
            VCLIENT_INFO("VYCRQ: Fingerprint.");
            callback(print->info, print->fingerprintChanged, print->nameChanged, print->containerChanged);
        }
        break;
    case ParamChangeMessageType:
        if (const auto* change = dynamic_cast<const ParamChangeQueueMessage*>(message.get())) {
            // The choice between installed and default handling is made under the lock, and the
            // chosen function is copied because paramChange may be replaced once the lock is gone.
            const auto handling = paramChange ? paramChange : defaultParamChange;
            lock.unlock();
            if (handling)
                handling(change->guid, change->container);
        }
        break;
    case PublishedMessageType:
        if (const auto* published = dynamic_cast<const PublishedQueueMessage*>(message.get())) {
            // The default takes the values as they were pushed, which spares building the tree. It
            // is tried only while no parameter change handling is installed, so an installed one
            // sees pushed values as well.
            if (!paramChange && defaultPublished) {
                lock.unlock();
                defaultPublished(published->guid, published->values);
                break;
            }
            const auto handling = paramChange ? paramChange : defaultParamChange;
            lock.unlock();
            // Tree() is called after unlocking and only when something will take the result.
            if (handling)
                handling(published->guid, published->values.Tree());
        }
        break;
    case ExecResultMessageType:
        if (const auto* exec = dynamic_cast<const ExecResultQueueMessage*>(message.get()); exec && execResult) {
            const auto callback = execResult;
            lock.unlock();
            callback(exec->guid, exec->command, exec->success, exec->result);
        }
        break;
    case SetIpRequestMessageType:
        if (const auto* request = dynamic_cast<const SetIpReqQueueMessage*>(message.get()); request && setIp) {
            const auto callback = setIp;
            lock.unlock();
            VCLIENT_INFO("VYCRQ: Set IP Request.");
            // The callback takes a mutable reference while the message is const here, so it gets a
            // local copy to work on.
            auto settings = request->settings;
            callback(settings);
        }
        break;
    case ConnectSendMessageType:
        if (const auto* send = dynamic_cast<const ConnectSendResponseMessage*>(message.get()); send && connectSend) {
            const auto callback = connectSend;
            lock.unlock();
            VCLIENT_INFO("VYCRQ: Connect Send.");
            callback(send->info);
        }
        break;
    case LocateMessageType:
        if (const auto* locate = dynamic_cast<const LocateResponseMessage*>(message.get()); locate && identify) {
            const auto callback = identify;
            lock.unlock();
            callback(locate->info, locate->isLocate);
        }
        break;
    case GoOnlineMessageType:
        if (const auto* online = dynamic_cast<const GoOnlineMessage*>(message.get())) {
            const auto handling = goOnline ? goOnline : defaultGoOnline;
            lock.unlock();
            VCLIENT_INFO("VYCRQ: Go Online.");
            if (handling)
                handling(online->guid, online->connectSend);
        }
        break;
    default:
        break;
    }
}

} // namespace Veyra
