#pragma once

#include "bridge/bridgerecords.h"
#include "bridge/matchedmodels.h"
#include "bridge/publishedvalues.h"
#include "records/parameterrequest.h"

#include "qlink/messages/object_param_container.h"

#include <memory>
#include <string>

namespace Veyra {

// What the mirror needs of its owner: the device records and pairings, which paths are followed,
// and where a changed fingerprint or preset version goes. The bridge implements it.
// Threads: called on the driver thread, with the owner's lock held.
class MirrorHost {
public:
    virtual ~MirrorHost() = default;
    virtual bool MirrorRunning() = 0;
    // The device's record; null when unknown.
    virtual std::shared_ptr<CDiscoveredDevice> MirrorRecord(const std::string& guid) = 0;
    // A copy of the device's pairing; false when it is not matched.
    virtual bool MirrorMatch(const std::string& guid, DeviceMatchInfo& match) = 0;
    // Running and matched.
    virtual bool MirrorPaired(const std::string& guid) = 0;
    // A path the program asked a format of: followed before the pair is online.
    virtual bool MirrorFollowed(const std::string& path) = 0;
    // A path a poll group of the device reads (its meters, its sensors).
    virtual bool MirrorPolled(const std::string& guid, const std::string& path) = 0;
    // An online pair's device reports a fingerprint other than the one it was matched with.
    virtual void MirrorFingerprintChanged(const std::string& guid) = 0;
    // The device's preset version changed: its presets of the kinds come into the simulated device.
    virtual void MirrorPresetsChanged(const std::string& guid, int presetKinds) = 0;
};

// Writes what a matched device reports into the simulated device it pairs with (every path once
// online, before that only the followed ones; nothing between an online pair's reconnection and
// its going online again), recalls the preset a device reports recalled, and
// notes the name, label, location, container and preset version in the device's record. Owned by
// the bridge; no state of its own.
// Threads: the driver thread, with the owner's lock held (the records are the owner's).
class ParameterMirror {
public:
    explicit ParameterMirror(MirrorHost& host) : host(host) {}
    ParameterMirror(const ParameterMirror&) = delete;
    ParameterMirror& operator=(const ParameterMirror&) = delete;

    void Mirror(const std::string& guid, const Quenta::ObjectParamContainer& tree);
    // The same for values a device pushed (every one carries a value), but for the paths its
    // poll groups read: those come by poll alone, so that one meter has one source, in order.
    void Mirror(const std::string& guid, const PublishedValues& values);

private:
    // What mirroring a tree's values leaves to do once all are in: a preset sync of those kinds.
    struct Outcome {
        bool sync = false;
        int kinds = 0;
        // An online pair whose loudspeaker is back and not yet taken online again: going online
        // sends it the model, so what it reports meanwhile must not overwrite the model first.
        bool heldBack = false;
        // The plain values not yet written, for that simulated device of that owner: written in
        // one call, before anything that reads the model and at the end.
        IMatchedModels* owner = nullptr;
        std::string simulated;
        ParameterRequests pending;
        // The simulated device's configuration path, once asked for.
        bool haveBase = false;
        std::string base;
    };
    bool heldBack(const std::string& guid);
    void mirrorValue(const std::string& guid, const std::string& objectPath, const std::string& name,
                     const std::string& path, const std::string& value, const std::string& format, Outcome& outcome);
    static void flush(Outcome& outcome);
    void finish(const std::string& guid, Outcome& outcome);

    MirrorHost& host;
};

} // namespace Veyra
