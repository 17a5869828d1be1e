/*
 * Carries values both ways between callers and network devices. A request is posted to the driver
 * thread with its own copies, and the device is looked up when that work runs. Its answer, like an
 * update the device sends by itself, is queued and mirrored under the bridge's mutex; the Deliver
 * methods later hand queued values to the subscription engine. Values pushed with publish are
 * filtered first and travel as text instead of a tree. Posted work and device callbacks capture
 * this object, so it must outlive them.
 */
#include "bridge/bridgevaluepath.h"
#include "bridge/bridgestatusevents.h"
#include "bridge/parametertrees.h"

#include "clientlog/clientlog.h"
#include "modelcontract/formats/valueformats.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "qlink/device/idevice.h"

#include <memory>
#include <utility>

namespace Veyra {

// The mutex, the tables and the host are held by reference, so they must live as long as this
// object.
BridgeValuePath::BridgeValuePath(std::mutex& mutex, Tables tables, ValuePathHost& host)
    : mutex(mutex),
      tables(tables),
      host(host)
{
    formats.max_load_factor(1.0F);
}

// ---------------------------------------------------------------- requests

bool BridgeValuePath::Request(bool set, const std::string& guid, const ParameterRequests& requests)
{
    return post(set, guid, requests, {});
}

void BridgeValuePath::RequestConfirmed(const std::string& guid, const ParameterRequests& requests, SetCompletion done)
{
    // Both refusals in this method call `done` on the caller's thread, before it returns; a later
    // outcome comes from the posted work or the device's answer.
    if (!host.ValuesRunning()) {
        done(false, "the device network is not running");
        return;
    }
    // The completion is shared by the posted work and its reply: whichever ends the request tells.
    auto once = std::make_shared<SetCompletion>(std::move(done));
    if (!post(true, guid, requests,
              [once](bool taken, const std::string& error) {
                  // Emptied before it is called, so the caller's function runs at most once even
                  // if a second outcome comes.
                  if (*once)
                      std::exchange(*once, {})(taken, error);
              }) &&
        *once)
        std::exchange(*once, {})(false, "the device is not connected");
}

bool BridgeValuePath::post(bool set, const std::string& guid, const ParameterRequests& requests, SetCompletion done)
{
    if (!host.ValuesRunning())
        return false;
    // A device that is not connected cannot take the request: the caller hears so now rather
    // than the request vanishing on the driver thread.
    if (!tables.records.IsConnected(guid)) {
        VCLIENT_INFO(std::string(set ? "Set" : "Get") + " refused: device " + guid + " is not connected");
        return false;
    }
    // Everything is captured by value, since the caller's strings and list may be gone when the
    // work runs. True means only that the work was posted.
    return host.ValuesPost([this, set, guid, requests, done](Quenta::IQuentaDriver&) {
        // The check above read the record; the device itself may have gone since. The caller
        // already has its true by now, so only `done` can still hear of it.
        const auto device = host.ValuesDevice(guid);
        if (!device || !device->IsConnected()) {
            if (done)
                done(false, "the device is not connected");
            return;
        }
        Quenta::ObjectParamContainer tree = ParameterTrees::RequestTree(requests);
        // The outcome is the answer to the request itself, never to the read-back behind a set.
        const auto tell = [done](const Quenta::ObjectParamContainer& answer) {
            // Empty for a plain Request. An answer without an error gives true and an empty text;
            // one entry with an error refuses the whole request, even when the others have none.
            if (done) {
                const std::string error = ParameterTrees::FirstError(answer);
                done(error.empty(), error);
            }
        };
        // Asked when the answer arrives, not when the request goes out: the run may have ended in
        // between, and the answer is then dropped.
        auto reply = [this, guid](Quenta::ObjectParamContainer& answer) {
            if (host.ValuesDelivering())
                Dispatch(guid, answer);
        };
        if (!set) {
            device->GetParameter(
                tree,
                [reply, tell](Quenta::ObjectParamContainer& answer) {
                    tell(answer);
                    reply(answer);
                },
                false, std::string());
            return;
        }
        const bool mirrored = host.ValuesMirrored(guid);
        // Worked out before the set goes out, because the set's callback must know whether a read
        // follows. A mirrored device set only as Variant, with no subscribers of other forms,
        // gives no reads, so the set's answer is mirrored whole.
        const ParameterRequests reads = FollowedForms(guid, requests, mirrored);
        const bool readBack = mirrored && !reads.empty();
        device->SetParameter(
            tree,
            [this, guid, readBack, tell](Quenta::ObjectParamContainer& answer) {
                // Told whether or not the run still delivers, and before setAnswer takes the
                // bridge's mutex, so `done` does not run under that lock.
                tell(answer);
                if (host.ValuesDelivering())
                    setAnswer(guid, answer, readBack);
            },
            false, std::string());
        // Behind the set on the same link: the device answers in order, with the value as set.
        if (!reads.empty()) {
            Quenta::ObjectParamContainer readTree = ParameterTrees::RequestTree(reads);
            device->GetParameter(readTree, reply, false, std::string());
        }
    });
}

ParameterRequests BridgeValuePath::FollowedForms(const std::string& guid, const ParameterRequests& written,
                                                 bool mirrored)
{
    static constexpr std::uint32_t forms[] = {ValueFormat::Number, ValueFormat::String, ValueFormat::Norm,
                                              ValueFormat::Variant};
    ParameterRequests reads;
    const auto add = [&](const ParameterRequest& request, std::uint32_t wanted) {
        // The written form is cleared, as the set's own answer brings it. Take a path written as
        // Number on a mirrored device with subscribers of Number and String: Variant, Number and
        // String are wanted, less Number, so String and Variant are read, in the order of `forms`.
        wanted &= ~ParseValueFormat(request.formatName);
        for (const std::uint32_t form : forms)
            if (wanted & form)
                reads.push_back({ValueFormatName(form), std::string(), request.path});
    };
    // Variant is wanted for the mirror even when nobody subscribes to it; 0 adds nothing for a
    // device without a mirror.
    const std::uint32_t own = mirrored ? ValueFormat::Variant : 0;
    const bool engine = tables.engine.With([&](veyraClientSubscriptionEngine& subscriptions) {
        for (const ParameterRequest& request : written)
            add(request, own | subscriptions.SubscribedFormats(guid, request.path));
    });
    // `engine` is false when there was no engine to ask about subscribers; the mirror's form must
    // still be read then.
    if (!engine && own != 0)
        for (const ParameterRequest& request : written)
            add(request, own);
    return reads;
}

bool BridgeValuePath::Get(const std::string& guid, const std::string& path, const std::string& formatName)
{
    VCLIENT_TRACE(":: GUID=" + guid + ", Path=" + path + ", Format=" + formatName);
    return Request(false, guid, {{formatName, std::string(), path}});
}

bool BridgeValuePath::Get(const std::string& guid, const ParameterRequests& requests)
{
    return Request(false, guid, requests);
}

bool BridgeValuePath::Subscribe(const std::string& guid, const std::string& path, const std::string& formatName)
{
    if (!host.ValuesRunning())
        return false;
    // Done before the post and without asking whether the device is connected, so a subscription
    // made while it is away is kept, and the work below already finds it in the remembered list.
    // True therefore does not say that the device was reached.
    tables.remembered.Remember(guid, path, formatName);
    return host.ValuesPost([this, guid, path, formatName](Quenta::IQuentaDriver&) {
        const auto device = host.ValuesDevice(guid);
        if (!device || !device->IsConnected())
            return;
        const ParameterRequests subscribed = {{formatName, std::string(), path}};
        Quenta::ObjectParamContainer tree = ParameterTrees::RequestTree(subscribed);
        device->Subscribe(tree);
        // What the device's groups poll comes by poll: published as well, it would only be dropped.
        const ParameterRequests left =
            ParameterTrees::PolledLeftOut(subscribed, host.ValuesPolled(guid), tables.remembered.Of(guid));
        // Never an empty list: that unsubscribes everything.
        if (!left.empty()) {
            Quenta::ObjectParamContainer polled = ParameterTrees::RequestTree(left);
            device->Unsubscribe(polled);
        }
    });
}

// ---------------------------------------------------------------- exec commands

void BridgeValuePath::runExec(const std::string& guid, const std::string& path, const std::string& command,
                              const std::vector<std::string>& arguments, const std::string& requestId)
{
    // Runs inside posted work, so the run and the device are asked afresh. A command that finds no
    // connected device is dropped: ExecResult is not called for it, and the preset exchange hears
    // nothing.
    if (!host.ValuesRunning())
        return;
    const auto device = host.ValuesDevice(guid);
    if (!device || !device->IsConnected())
        return;
    device->Exec(path.c_str(), command.c_str(), arguments, requestId,
                 [this, guid](const std::string& replyPath, const std::string& replyCommand, bool success,
                              const std::string& result, const std::string& replyId) {
                     if (host.ValuesDelivering())
                         ExecResult(guid, replyPath, replyCommand, success, result, replyId);
                 });
}

void BridgeValuePath::ExecResult(const std::string& guid, const std::string& path, const std::string& command,
                                 bool success, const std::string& result, const std::string& requestId)
{
    // Declared before the lock and so destroyed after it: this lock is released before the queued
    // events are raised. In the other order, a handler that calls Checksum would lock a mutex its
    // own thread holds. Each method here that opens a Scope keeps this order.
    BridgeStatusEvents::Scope events; // a completed preset sync may take the pair online
    std::lock_guard<std::mutex> lock(mutex);
    execResultLocked(guid, path, command, success, result, requestId);
}

void BridgeValuePath::execResultLocked(const std::string& guid, const std::string& path, const std::string& command,
                                       bool success, const std::string& result, const std::string& requestId)
{
    // Hears failures too, so it must come before the return on `success`.
    tables.presets.OnExecResult(guid, path, command, success, result, requestId);
    if (!success)
        return;
    // Kept in the record for Checksum to read. The checksum of a path other than the root, or of a
    // device whose record is gone, is not stored.
    if (command == "checksum" && path == "/") {
        if (const auto found = tables.records.Find(guid))
            found->checksum = result;
        return;
    }
    // The reply is plain text, so it is wrapped as a one-value tree and treated like an update: a
    // result of "7" is queued and mirrored as 7 in the number form. ValuesDevice is called under
    // the bridge's mutex here, so the host must not take that mutex in it.
    if (command == "bump") {
        // The device answers a step with the parameter's new value.
        if (const auto device = host.ValuesDevice(guid))
            changeLocked(device, ParameterTrees::ValueTree(path, result, "number"));
    }
}

bool BridgeValuePath::Exec(const std::string& guid, const std::string& path, const std::string& command,
                           const std::vector<std::string>& arguments, const std::string& requestId)
{
    if (!host.ValuesRunning())
        return false;
    return host.ValuesPost([this, guid, path, command, arguments, requestId](Quenta::IQuentaDriver&) {
        runExec(guid, path, command, arguments, requestId);
    });
}

bool BridgeValuePath::RequestChecksum(const std::string& guid, const std::string& algorithm)
{
    // The answer arrives later through ExecResult, which files it only for the root path. Checksum
    // called right after this may still give the earlier text.
    return Exec(guid, "/", "checksum", {algorithm}, std::string());
}

std::string BridgeValuePath::Checksum(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Asked under the mutex, so the host must answer without taking it. Between runs the result is
    // empty even if the record still holds a text.
    if (!host.ValuesRunning())
        return {};
    const auto found = tables.records.Find(guid);
    return found ? found->checksum : std::string();
}

bool BridgeValuePath::Bump(const std::string& guid, const std::string& path, std::int32_t steps)
{
    if (!host.ValuesRunning())
        return false;
    return host.ValuesPost([this, guid, path, steps](Quenta::IQuentaDriver&) {
        // The steps travel as decimal text, so -3 goes out as "-3"; the new value comes back
        // through the bump branch of execResultLocked.
        runExec(guid, path, "bump", {std::to_string(steps)}, std::string());
    });
}

// ---------------------------------------------------------------- what devices send

void BridgeValuePath::Dispatch(const std::string& guid, const Quenta::ObjectParamContainer& tree)
{
    BridgeStatusEvents::Scope events;
    const auto device = host.ValuesDevice(guid);
    if (!device)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    changeLocked(device, tree);
}

void BridgeValuePath::setAnswer(const std::string& guid, const Quenta::ObjectParamContainer& answer, bool readBack)
{
    BridgeStatusEvents::Scope events;
    const auto device = host.ValuesDevice(guid);
    if (!device)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // Without a read-back the whole answer goes to the mirror. With one, only its Variant entries
    // do: an answer of Number values alone is queued, but the mirror waits for the read.
    if (!readBack) {
        changeLocked(device, answer);
        return;
    }
    // An enumerated value written as a number, say, comes back as the device renders that
    // number; the read that follows brings the value itself.
    changeLocked(device, answer, ParameterTrees::OfFormat(answer, ValueFormat::Variant));
}

void BridgeValuePath::changeLocked(const std::shared_ptr<Quenta::IDevice>& device,
                                   const Quenta::ObjectParamContainer& tree)
{
    changeLocked(device, tree, tree);
}

void BridgeValuePath::changeLocked(const std::shared_ptr<Quenta::IDevice>& device,
                                   const Quenta::ObjectParamContainer& tree,
                                   const Quenta::ObjectParamContainer& mirrored)
{
    // Queue and mirror go by the GUID the device itself reports, not by the one the request named.
    const std::string guid = device->GetDeviceValues().guid;
    if (!tables.records.Contains(guid)) {
        VCLIENT_ERROR("OnParameterChange: Unknown device id");
        return;
    }
    // The application sees every change, before anything is filtered.
    tables.queues.Push(BridgeQueues::Kind::Response, std::make_shared<ParamChangeQueueMessage>(tree, guid));
    // Empty when setAnswer left nothing for the mirror; the change has been queued all the same.
    if (!mirrored.objects.empty())
        tables.mirror.Mirror(guid, mirrored);
}

void BridgeValuePath::Mirror(const std::string& guid, const Quenta::ObjectParamContainer& tree)
{
    BridgeStatusEvents::Scope events; // a changed fingerprint takes the pair offline
    std::lock_guard<std::mutex> lock(mutex);
    // Only the mirror gets this tree: it is not queued here, and the GUID is not checked against
    // the records.
    tables.mirror.Mirror(guid, tree);
}

void BridgeValuePath::Deliver(const std::string& guid, const Quenta::ObjectParamContainer& tree)
{
    // Asked again because the device may have been lost while its change waited in the queue.
    if (!tables.records.Contains(guid)) {
        VCLIENT_ERROR("OnParameterChange: Unknown device id");
        return;
    }
    tables.engine.With([&](veyraClientSubscriptionEngine& engine) {
        ParameterTrees::ForEachPair(tree, [&](const std::string& path, const Quenta::FormatValuePair& pair) {
            engine.Publish(guid, path, pair.format, ParameterTrees::ValueText(pair.value));
        });
    });
}

void BridgeValuePath::FilterPublished(const std::string& guid, const Quenta::ObjectParamContainer& tree)
{
    if (!host.ValuesDelivering())
        return;
    // Filtered before this method takes the mutex, so a publication with nothing the program
    // follows ends here without a device look-up.
    PublishedValues values = ParameterTrees::FilterPublished(tree);
    if (values.Empty())
        return;
    BridgeStatusEvents::Scope events;
    // The GUID is the one the device's callbacks were installed with, read from the device then.
    if (!host.ValuesDevice(guid))
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (!tables.records.Contains(guid)) {
        VCLIENT_ERROR("OnParameterChange: Unknown device id");
        return;
    }
    // Mirrored before it is queued: once queued, the values may merge into the device's
    // publication that still waits.
    auto message = std::make_shared<PublishedQueueMessage>(guid, std::move(values));
    // `values` was moved into the message and must not be read any more; the message in turn is
    // given away on the next line.
    tables.mirror.Mirror(guid, message->values);
    tables.queues.PushPublished(std::move(message));
}

void BridgeValuePath::Deliver(const std::string& guid, const PublishedValues& values)
{
    if (!tables.records.Contains(guid)) {
        VCLIENT_ERROR("OnParameterChange: Unknown device id");
        return;
    }
    tables.engine.With([&](veyraClientSubscriptionEngine& engine) {
        // Values are grouped by object and carry bare names, so each full path is put together
        // here. Format and text pass on as filtered, without the conversion the tree version
        // needs.
        for (const PublishedValues::Object& object : values.objects)
            for (const PublishedValues::Value& value : object.values)
                engine.Publish(guid, ParameterTrees::FullPath(object.path, value.name), value.format, value.text);
    });
}

bool BridgeValuePath::AddSubscription(const std::string& guid, const std::string& handle, const ValueCallback& callback,
                                      const std::string& path, std::uint32_t formatCode)
{
    if (!tables.records.Contains(guid))
        return false;
    // Stays false when With does not run the function, so true means that the engine took the
    // subscription.
    bool subscribed = false;
    tables.engine.With([&](veyraClientSubscriptionEngine& engine) {
        subscribed = engine.Subscribe(guid, handle, path, formatCode, callback);
    });
    return subscribed;
}

// ---------------------------------------------------------------- the followed formats

void BridgeValuePath::SetFormat(const std::string& path, const std::string& format)
{
    std::lock_guard<std::mutex> lock(formatsMutex);
    formats[path] = format;
}

std::string BridgeValuePath::Format(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(formatsMutex);
    const auto found = formats.find(path);
    // An unknown path and one filed with an empty format both give an empty text; Followed tells
    // them apart.
    return found == formats.end() ? std::string() : found->second;
}

bool BridgeValuePath::Followed(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(formatsMutex);
    return formats.count(path) > 0;
}

} // namespace Veyra
