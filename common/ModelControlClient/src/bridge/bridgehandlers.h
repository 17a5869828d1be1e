#pragma once

#include "bridge/queuemessages.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Veyra {

// What the processing thread hands the bridge's queue messages to: the callbacks the program
// installs, one per kind of message, and the bridge's own handling of parameter changes and
// go-online where none is installed. The bridge owns it.
// Threads: the setters and getters from any thread; Dispatch from the processing thread. Its
// leaf lock guards the callbacks only: each is copied under it and called without it, so that a
// callback may call back in.
class BridgeHandlers {
public:
    using DiscoveryCallback = std::function<void(const CNetDeviceInfo&, bool)>;
    using FingerprintCallback = std::function<void(const CNetDeviceInfo&, bool, bool, bool)>;
    using ConnectSendCallback = std::function<void(const CNetDeviceInfo&)>;
    using ExecResultCallback = std::function<void(const std::string&, const std::string&, bool, const std::string&)>;
    using SetIpCallback = std::function<void(Quenta::NetworkSettings&)>;
    using IdentifyCallback = std::function<void(const xLocateInfo&, bool)>;
    using ParamChangeHandling = std::function<void(const std::string& guid, const Quenta::ObjectParamContainer&)>;
    using GoOnlineHandling = std::function<void(const std::string& guid, bool connectSend)>;
    using MeterHandling = std::function<void(const MeterQueueMessage&)>;
    using PublishedHandling = std::function<void(const std::string& guid, const PublishedValues&)>;

    // What parameter changes and go-online messages go to while no handling is installed; pushed
    // values go to `defaultPublished` then, or as a tree to the parameter change handling when
    // there is none or a parameter change handling is installed.
    BridgeHandlers(ParamChangeHandling defaultParamChange, GoOnlineHandling defaultGoOnline,
                   PublishedHandling defaultPublished = {});
    BridgeHandlers(const BridgeHandlers&) = delete;
    BridgeHandlers& operator=(const BridgeHandlers&) = delete;

    void SetDiscovery(DiscoveryCallback callback);
    void SetFingerprint(FingerprintCallback callback);
    void SetConnectSend(ConnectSendCallback callback);
    void SetIdentify(IdentifyCallback callback);
    void SetSetIp(SetIpCallback callback);
    void SetParamChange(ParamChangeHandling handling);
    void SetGoOnline(GoOnlineHandling handling);
    void SetMeter(MeterHandling handling);

    DiscoveryCallback Discovery() const;
    bool HasIdentify() const;
    bool HasConnectSend() const;
    MeterHandling Meter() const;

    // Hands a response message to its callback; a message no callback takes is dropped.
    void Dispatch(const std::shared_ptr<QueueMessage>& message) const;
    // A meter message: applied by its own function, else by the handling; dropped when it is no
    // meter or its paths and values differ in number.
    static void HandleMeter(const std::shared_ptr<QueueMessage>& message, const MeterHandling& handling);

private:
    const ParamChangeHandling defaultParamChange;
    const GoOnlineHandling defaultGoOnline;
    const PublishedHandling defaultPublished;
    mutable std::mutex mutex;
    DiscoveryCallback discovery;
    FingerprintCallback fingerprint;
    ConnectSendCallback connectSend;
    ExecResultCallback execResult; // nothing installs it
    IdentifyCallback identify;
    SetIpCallback setIp;
    ParamChangeHandling paramChange;
    GoOnlineHandling goOnline;
    MeterHandling meter;
};

} // namespace Veyra
