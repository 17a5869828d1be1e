#pragma once

#include "bridge/bridgepresets.h"
#include "bridge/bridgequeues.h"
#include "bridge/devicerecordregistry.h"
#include "bridge/modelbridge.h"
#include "bridge/parametermirror.h"
#include "bridge/rememberedsubscriptions.h"
#include "bridge/subscriptionenginelink.h"

#include "records/parameterrequest.h"

#include "qlink/messages/object_param_container.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quenta {
class IDevice;
class IQuentaDriver;
} // namespace Quenta

namespace Veyra {

// What the value path asks of the bridge that owns it; each call means what the bridge operation
// it stands for means.
class ValuePathHost {
public:
    virtual ~ValuePathHost() = default;
    // Whether a run of the driver goes.
    virtual bool ValuesRunning() = 0;
    // Whether it goes and has its driver (device answers are delivered only then).
    virtual bool ValuesDelivering() = 0;
    // Posts work for this run of the driver; false when none goes.
    virtual bool ValuesPost(std::function<void(Quenta::IQuentaDriver&)> work) = 0;
    virtual std::shared_ptr<Quenta::IDevice> ValuesDevice(const std::string& guid) = 0;
    // Whether the device is paired with a simulated device that mirrors it now (online).
    virtual bool ValuesMirrored(const std::string& guid) = 0;
    // The paths the device's poll groups poll.
    virtual std::vector<std::string> ValuesPolled(const std::string& guid) = 0;
};

// The bridge's value path: reads, writes, subscriptions and exec commands posted to network
// devices, and the value trees the devices send back: queued for the processing thread, written
// into the simulated device a matched device pairs with, and handed there to the subscription
// engine. Keeps the formats of the followed parameters.
// Owned by the bridge; borrows its tables and its mutex. Threads: any; requests are posted to the
// driver thread, answers come on it, Deliver runs on the processing thread. Requests take no lock
// but the tables' leaf locks, so the model may make them from anything the bridge calls; the
// answers (ExecResult, Dispatch, Mirror) and Checksum take the bridge's mutex (plain: nothing
// called under it takes it again) and the tables' leaf locks under it. The formats have a leaf
// lock of their own.
class BridgeValuePath {
public:
    struct Tables {
        DeviceRecordRegistry& records;
        RememberedSubscriptions& remembered;
        BridgeQueues& queues;
        BridgePresets& presets;
        ParameterMirror& mirror;
        SubscriptionEngineLink& engine;
    };

    BridgeValuePath(std::mutex& mutex, Tables tables, ValuePathHost& host);
    BridgeValuePath(const BridgeValuePath&) = delete;
    BridgeValuePath& operator=(const BridgeValuePath&) = delete;

    // A set or a get of the values, posted to the driver thread; false, and nothing posted, when
    // no run goes or the device is not connected. A set is read back right behind it in every
    // other form the program follows of its paths (see FollowedForms), so that the mirrored model
    // and every subscriber get the device's value whatever its answer to the set held.
    bool Request(bool set, const std::string& guid, const ParameterRequests& requests);
    // A set whose outcome `done` hears exactly once: the device's answer (an entry with an error
    // refuses the set), its connection ending first, or (before this returns) nothing posted.
    using SetCompletion = std::function<void(bool taken, const std::string& error)>;
    void RequestConfirmed(const std::string& guid, const ParameterRequests& requests, SetCompletion done);
    // The reads that follow a set: per written path, the mirror's own form ("variant") when the
    // device is mirrored, and every format the engine has subscribers of, less the written one.
    // Driver thread (takes the engine's mutex).
    ParameterRequests FollowedForms(const std::string& guid, const ParameterRequests& written, bool mirrored);
    bool Get(const std::string& guid, const std::string& path, const std::string& formatName);
    bool Get(const std::string& guid, const ParameterRequests& requests);
    // Remembered for the device's reconnection, then posted.
    bool Subscribe(const std::string& guid, const std::string& path, const std::string& formatName);

    bool Exec(const std::string& guid, const std::string& path, const std::string& command,
              const std::vector<std::string>& arguments, const std::string& requestId);
    bool Bump(const std::string& guid, const std::string& path, std::int32_t steps);
    // Driver thread: the answer of an exec (the preset exchange hears every one).
    void ExecResult(const std::string& guid, const std::string& path, const std::string& command, bool success,
                    const std::string& result, const std::string& requestId);
    bool RequestChecksum(const std::string& guid, const std::string& algorithm);
    std::string Checksum(const std::string& guid);

    // Driver thread: a tree a device sent (subscription update, reply).
    void Dispatch(const std::string& guid, const Quenta::ObjectParamContainer& tree);
    // Driver thread: values the device pushed with "publish": what the program follows of them
    // is mirrored and queued for the processing thread as text, without a tree.
    void FilterPublished(const std::string& guid, const Quenta::ObjectParamContainer& tree);
    // Driver thread: what a matched device reports, into its simulated device.
    void Mirror(const std::string& guid, const Quenta::ObjectParamContainer& tree);
    // Processing thread: hands every value of the tree to the subscription engine.
    void Deliver(const std::string& guid, const Quenta::ObjectParamContainer& tree);
    // Processing thread: the same for pushed values.
    void Deliver(const std::string& guid, const PublishedValues& values);
    bool AddSubscription(const std::string& guid, const std::string& handle, const ValueCallback& callback,
                         const std::string& path, std::uint32_t formatCode);

    void SetFormat(const std::string& path, const std::string& format);
    std::string Format(const std::string& path) const;
    bool Followed(const std::string& path) const;

private:
    // Posts the request; `done`, when given, hears its outcome (also that it never went out).
    bool post(bool set, const std::string& guid, const ParameterRequests& requests, SetCompletion done);
    void runExec(const std::string& guid, const std::string& path, const std::string& command,
                 const std::vector<std::string>& arguments, const std::string& requestId);
    // A set's answer: delivered; mirrored only in the mirror's own form when the mirror reads the
    // value back in that form (the answer holds the value as the set's format renders it).
    void setAnswer(const std::string& guid, const Quenta::ObjectParamContainer& answer, bool readBack);
    // With the bridge's mutex held. `mirrored` is what of the tree goes to the mirror.
    void changeLocked(const std::shared_ptr<Quenta::IDevice>& device, const Quenta::ObjectParamContainer& tree);
    void changeLocked(const std::shared_ptr<Quenta::IDevice>& device, const Quenta::ObjectParamContainer& tree,
                      const Quenta::ObjectParamContainer& mirrored);
    void execResultLocked(const std::string& guid, const std::string& path, const std::string& command, bool success,
                          const std::string& result, const std::string& requestId);

    std::mutex& mutex;
    Tables tables;
    ValuePathHost& host;
    mutable std::mutex formatsMutex;
    std::unordered_map<std::string, std::string> formats; // under formatsMutex
};

} // namespace Veyra
