// The bridge's value path: reads, writes, subscriptions and exec commands posted to network
// devices, and the value trees the devices send back: written into the simulated device a matched
// device pairs with, queued for the processing thread and handed there to the subscription engine.

#include "bridge/parametertrees.h"
#include "bridge/quentadriverinterface.h"

#include "client/valueformat.h"
#include "clientlog/clientlog.h"
#include "impl/veyrainterfaceimpl.h"
#include "records/presetinfo.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "qlink/device/idevice.h"
#include "qlink/messages/object_param_container.h"

namespace Veyra {

// ---------------------------------------------------------------- requests

bool quentaDriverInterface::PostParameterRequest(bool set, const std::string& guid, const ParameterRequests& requests)
{
    if (!runner.Running())
        return false;
    {
        // A device that is not connected cannot take the request: the caller hears so now rather
        // than the request vanishing on the driver thread.
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        const auto found = records.Find(guid);
        if (!found || !found->connected) {
            VCLIENT_INFO(std::string(set ? "Set" : "Get") + " refused: device " + guid + " is not connected");
            return false;
        }
    }
    // Everything is captured by value because the call runs later, after the caller's arguments
    // may be gone. A true result therefore does not mean that the device took the request, let
    // alone answered it.
    return PostedCall([this, set, guid, requests](Quenta::IQuentaDriver&) {
        // Looked up again on the driver's side: the device may have gone or disconnected since the
        // check above. The request is then dropped without a word to the caller.
        const auto device = findDevice(guid);
        if (!device || !device->IsConnected())
            return;
        Quenta::ObjectParamContainer tree = BuildParameterRequestTree(requests);
        // The reply holds the GUID, not the device, so a late answer does not keep the device
        // alive; DispatchParameterChange finds it anew. Answers that arrive once the bridge has
        // stopped are ignored.
        auto reply = [this, guid](Quenta::ObjectParamContainer& answer) {
            if (running())
                DispatchParameterChange(guid, answer);
        };
        // Both calls share one reply handler, so what a device answers to a write takes the same
        // path as a value that was read.
        if (set)
            device->SetParameter(tree, reply, false, std::string());
        else
            device->GetParameter(tree, reply, false, std::string());
    });
}

bool quentaDriverInterface::SetValues(const std::string& guid, const std::string& path, std::uint32_t formatCode,
                                      const std::string& value)
{
    // A request is ordered format, value, path. All three are strings, so swapped fields would
    // still compile.
    return PostParameterRequest(true, guid, {{FormatCodeName(formatCode), value, path}});
}

bool quentaDriverInterface::GetParameter(const std::string& guid, const std::string& path,
                                         const std::string& formatName)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    VCLIENT_TRACE(":: GUID=" + guid + ", Path=" + path + ", Format=" + formatName);
    // A read leaves the value field empty; the value comes back later through the reply, not
    // through this return.
    return PostParameterRequest(false, guid, {{formatName, std::string(), path}});
}

bool quentaDriverInterface::GetParameterValue(const std::string& guid, const ParameterRequests& requests)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // All requests travel in one tree and one device call, so a device that is not connected
    // refuses them together.
    return PostParameterRequest(false, guid, requests);
}

bool quentaDriverInterface::SubscribeParameter(const std::string& guid, const std::string& path,
                                               const std::string& formatName)
{
    // Refused before it is remembered: a subscription asked while the runner is stopped leaves no
    // trace and has to be asked again.
    if (!runner.Running())
        return false;
    // Remembered before posting, and without the connected check that reads and writes make. A
    // subscription for an absent device is thus kept for its next connection, although the posted
    // call below does nothing.
    rememberedSubscriptions.Remember(guid, path, formatName);
    return PostedCall([this, guid, path, formatName](Quenta::IQuentaDriver&) {
        const auto device = findDevice(guid);
        if (!device || !device->IsConnected())
            return;
        Quenta::ObjectParamContainer tree = BuildParameterRequestTree({{formatName, std::string(), path}});
        device->Subscribe(tree);
    });
}

// ---------------------------------------------------------------- exec commands

void quentaDriverInterface::RunExecCommand(const std::string& guid, const std::string& path, const std::string& command,
                                           const std::vector<std::string>& arguments, const std::string& requestId)
{
    // SendExecCommands and BumpParamBySteps post this to run later, so their callers have already
    // had their answer. The early returns below are silent, and no result follows for the request
    // id.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!runner.Running())
        return;
    const auto device = findDevice(guid);
    if (!device || !device->IsConnected())
        return;
    // Path and command in the reply are the ones the device sends back; only the GUID comes from
    // the request. OnExecResult decides by those returned values.
    device->Exec(path.c_str(), command.c_str(), arguments, requestId,
                 [this, guid](const std::string& replyPath, const std::string& replyCommand, bool success,
                              const std::string& result, const std::string& replyId) {
                     if (running())
                         OnExecResult(guid, replyPath, replyCommand, success, result, replyId);
                 });
}

void quentaDriverInterface::OnExecResult(const std::string& guid, const std::string& path, const std::string& command,
                                         bool success, const std::string& result, const std::string& requestId)
{
    // Declared before the lock so that it is destroyed after it: the status events go out once
    // this call has let go of the mutex. Swapping the two lines would raise them under it.
    StatusScope events; // a completed preset sync may take the pair online
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The preset exchange sees each result before failures are filtered out, so it also learns of
    // a command that failed.
    presets.OnExecResult(guid, path, command, success, result, requestId);
    if (!success)
        return;
    // Only the checksum of the root path is kept, matching what RequestNetworkChecksum sends. A
    // failed request never gets here, so the earlier checksum stays in the record.
    if (command == "checksum" && path == "/") {
        if (const auto found = records.Find(guid))
            found->checksum = result;
        return;
    }
    // The result text becomes a tree with a single "number" value and is treated as a change sent
    // by the device: a result of "-3" for a path reaches the application and the mirror as that
    // path's new value.
    if (command == "bump") {
        // The device answers a step with the parameter's new value.
        DispatchParameterChange(guid, ParameterTrees::ValueTree(path, result, "number"));
    }
}

bool quentaDriverInterface::SendExecCommands(const std::string& guid, const std::string& path,
                                             const std::string& command, const std::vector<std::string>& arguments,
                                             const std::string& requestId)
{
    if (!runner.Running())
        return false;
    // True here does not mean the command ran: whether the device is connected is only checked in
    // RunExecCommand.
    return PostedCall([this, guid, path, command, arguments, requestId](Quenta::IQuentaDriver&) {
        RunExecCommand(guid, path, command, arguments, requestId);
    });
}

bool quentaDriverInterface::SendExecCommand(const std::string& guid, const std::string& path,
                                            const std::string& command, const std::string& argument,
                                            const std::string& requestId)
{
    // The list has exactly one element, even when the argument is an empty string; a command
    // without arguments needs SendExecCommands with an empty list.
    return SendExecCommands(guid, path, command, {argument}, requestId);
}

bool quentaDriverInterface::RequestNetworkChecksum(const std::string& guid, const std::string& algorithm)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The answer is not returned here. OnExecResult stores it in the record, and
    // GetNetworkChecksum reads it from there.
    return SendExecCommands(guid, "/", "checksum", {algorithm}, std::string());
}

std::string quentaDriverInterface::GetNetworkChecksum(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!runner.Running())
        return {};
    const auto found = records.Find(guid);
    // The last checksum stored, not necessarily the answer to the latest request: asking again
    // does not clear the old one.
    return found ? found->checksum : std::string();
}

bool quentaDriverInterface::BumpParamBySteps(const std::string& guid, const std::string& path, std::int32_t steps)
{
    if (!runner.Running())
        return false;
    return PostedCall([this, guid, path, steps](Quenta::IQuentaDriver&) {
        // Steps travel as decimal text with their sign, so -3 is sent as "-3". The new value comes
        // back through OnExecResult.
        RunExecCommand(guid, path, "bump", {std::to_string(steps)}, std::string());
    });
}

// ---------------------------------------------------------------- what devices send

void quentaDriverInterface::DispatchParameterChange(const std::string& guid, const Quenta::ObjectParamContainer& tree)
{
    StatusScope events;
    const auto device = findDevice(guid);
    if (device)
        OnParameterChange(device, tree);
}

void quentaDriverInterface::OnParameterChange(const std::shared_ptr<Quenta::IDevice>& device,
                                              const Quenta::ObjectParamContainer& tree)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // The GUID is read from the device itself. A device that is known to the driver but has no
    // record is logged and goes no further.
    const std::string guid = device->GetDeviceValues().guid;
    if (!records.Contains(guid)) {
        VCLIENT_ERROR("OnParameterChange: Unknown device id");
        return;
    }
    // The application sees every change, before anything is filtered.
    PushResponse(std::make_shared<ParamChangeQueueMessage>(tree, guid));
    // Comes after the message has been queued with its own copy of the tree, so nothing done while
    // mirroring alters what the application receives.
    MirrorParameterChange(guid, tree);
}

void quentaDriverInterface::MirrorParameterChange(const std::string& guid, const Quenta::ObjectParamContainer& tree)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    mirror.Mirror(guid, tree);
}

// ---------------------------------------------------------------- what the mirror asks

bool quentaDriverInterface::MirrorFollowed(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _parameterFormats.count(path) > 0;
}

void quentaDriverInterface::DeliverParameterChange(const std::string& guid, const Quenta::ObjectParamContainer& tree)
{
    // Checked again at delivery, since the record may have been removed while the change was
    // waiting in the queue.
    if (!records.Contains(guid)) {
        VCLIENT_ERROR("OnParameterChange: Unknown device id");
        return;
    }
    // The whole tree is published inside one With call, so the engine's mutex is taken once, not
    // per value. With no engine registered, the change is dropped.
    engineLink.With([&](veyraClientSubscriptionEngine& engine) {
        ParameterTrees::ForEachPair(tree, [&](const std::string& path, const Quenta::FormatValuePair& pair) {
            engine.Publish(guid, path, pair.format, ParameterTrees::ValueText(pair.value));
        });
    });
}

void quentaDriverInterface::FilterPublishedParameters(const std::string& guid, const Quenta::ObjectParamContainer& tree)
{
    if (!running())
        return;
    const Quenta::ObjectParamContainer output = ParameterTrees::FilterPublished(tree);
    // When the filter leaves nothing, the push ends here; otherwise an empty change would be
    // queued and mirrored.
    if (!output.objects.empty())
        DispatchParameterChange(guid, output);
}

} // namespace Veyra
