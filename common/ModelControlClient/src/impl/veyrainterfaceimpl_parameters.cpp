// Parameter access of the implementation: each call goes to the simulated model, to the network
// device that model mirrors, or to a pure network device.
#include "impl/veyrainterfaceimpl.h"

#include "bridge/modelbridge.h"
#include "clientlog/clientlog.h"
#include "modelcontract/formats/valueformats.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "veyra/dsp/odalinrules.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace Veyra {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using ModelGuard = std::lock_guard<ModelMutex>;

} // namespace

// ---- reading ----

bool veyraInterfaceImpl::GetParameter(const std::string& guid, const std::string& path, std::string& value,
                                      const std::string& formatName)
{
    // A guid with a record is answered from its model, even while the simulated device mirrors a
    // network device; the bridge is asked just for guids without one. The record is declared
    // before the guard, so the model mutex is released before the reference to the record, whose
    // destructor takes the same mutex.
    if (const auto record = find(guid)) {
        ModelGuard model(modelMutex);
        return record->client->GetParameter(path, value, formatName);
    }
    IModelBridge* network = bridge();
    return network && network->GetParameter(guid, path, formatName);
}

// Texts are written into the requests themselves. With a record the list is read under one hold of
// the model, so no other holder of the mutex can change a value between two of its entries.
bool veyraInterfaceImpl::GetParameterValues(const std::string& guid, ParameterRequests& requests)
{
    if (const auto record = find(guid)) {
        bool result = false;
        ModelGuard model(modelMutex);
        for (ParameterRequest& request : requests)
            result = record->client->GetParameter(request.path, request.value, request.formatName);
        return result;
    }
    IModelBridge* network = bridge();
    return network && network->GetParameterValue(guid, requests);
}

bool veyraInterfaceImpl::GetParametersValues(std::map<std::string, ParameterRequests>& requests)
{
    bool result = true;
    // A device that fails does not stop the rest: with three devices and the second failing, the
    // third is still read and the result is false. An empty map gives true.
    for (auto& [guid, list] : requests)
        if (!GetParameterValues(guid, list))
            result = false;
    return result;
}

// Defaults come from the model alone, so a pure network device gives false and leaves the value as
// the caller passed it.
bool veyraInterfaceImpl::GetParameterDefault(const std::string& guid, const std::string& path, std::string& value,
                                             const std::string& formatName)
{
    const auto record = find(guid);
    if (!record)
        return false;
    ModelGuard model(modelMutex);
    return record->client->GetDefaultValue(path, value, formatName);
}

// Without a record the flag is left untouched, so a caller must look at the result before using
// it.
bool veyraInterfaceImpl::IsParameterDefault(const std::string& guid, const std::string& path, bool& isDefault)
{
    const auto record = find(guid);
    if (!record)
        return false;
    ModelGuard model(modelMutex);
    return record->client->IsDefaultValue(path, isDefault);
}

// An empty optional means that the guid has no record, which keeps an unknown device distinct from
// one whose stamp is 0.
std::optional<std::uint64_t> veyraInterfaceImpl::GetChangeStamp(const std::string& guid)
{
    const auto record = find(guid);
    if (!record)
        return std::nullopt;
    return record->client->GetChangeStamp();
}

// The result keeps the order and length of the paths: an empty optional stands for a value at its
// default, a text for one that was read. With paths A, B, C and B at its default, the slots are
// text, empty, text.
void veyraInterfaceImpl::GetValuesUnlessDefault(const std::string& guid, const std::vector<std::string>& paths,
                                                const std::string& formatName,
                                                std::vector<std::optional<std::string>>& values)
{
    values.clear();
    values.reserve(paths.size());
    const auto record = find(guid);
    if (!record) {
        // No defaults known: every value read as one read would (a network device's through the
        // bridge).
        for (const std::string& path : paths) {
            std::string value;
            GetParameter(guid, path, value, formatName);
            values.emplace_back(std::move(value));
        }
        return;
    }
    // Held across the whole list, so that a default check and the read that follows it see the
    // same state of the model.
    ModelGuard model(modelMutex);
    for (const std::string& path : paths) {
        bool isDefault = false;
        // Both parts are needed: when the check itself fails, the flag says nothing and the value
        // is read like one that is not at its default.
        if (record->client->IsDefaultValue(path, isDefault) && isDefault) {
            values.emplace_back();
            continue;
        }
        std::string value;
        // The result is not looked at. A failed read must still take its slot, or the values after
        // it would no longer line up with their paths.
        record->client->GetParameter(path, value, formatName);
        values.emplace_back(std::move(value));
    }
}

// The model does the conversion because the meaning of the text depends on the parameter at the
// path. Nothing is read or set, and without a record the number stays as it was.
bool veyraInterfaceImpl::ConvertValueToNumber(const std::string& guid, const std::string& path,
                                              const std::string& value, double& number)
{
    const auto record = find(guid);
    if (!record)
        return false;
    ModelGuard model(modelMutex);
    return record->client->ValueFromText(path, value, number);
}

// Properties are known for simulated devices only; a mirrored pair is described by its model, not
// by the network device.
bool veyraInterfaceImpl::GetParameterInfo(const std::string& guid, const std::string& path,
                                          ParameterProperties& properties)
{
    const auto record = find(guid);
    if (!record)
        return false;
    ModelGuard model(modelMutex);
    return record->client->GetParameterInfo(path, properties);
}

// ---- writing ----

bool veyraInterfaceImpl::SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                                      std::uint32_t formatCode, bool fromDevice)
{
    // The value stays out of the trace: it may be a password.
    if (fromDevice)
        VCLIENT_TRACE_DEVICE_VALUE("SetParameter GUID: " + guid + " Param:" + path);
    else
        VCLIENT_TRACE("SetParameter GUID: " + guid + " Param:" + path);
    // The route is taken once and used for the whole call, so the choice of target and the guid
    // sent to the bridge belong to the same state of the pair.
    const Route target = route(guid);
    // With a record, a value reported by the device goes into the model, and so does a user's
    // write while nothing is mirrored. A user's write to a mirroring device falls through to the
    // bridge. Sending reported values that way too would return them to the device they came from.
    if (target.record && (fromDevice || !target.mirroring)) {
        ModelGuard model(modelMutex);
        return target.record->client->SetParameterValue(path, value, formatCode, fromDevice);
    }
    // A pure network device, or the network device the simulated one mirrors: the model learns
    // the value when the device reports it.
    IModelBridge* network = bridge();
    // The network knows the mirrored device by its own guid, so the matched one replaces the
    // caller's when there is a record.
    return network && network->SetValues(target.record ? target.matchedGuid : guid, path, formatCode, value);
}

// Asks the model whether it would take the value, without writing it. A mirroring device is
// checked against its model too, although the write itself would go to the network.
bool veyraInterfaceImpl::CheckParameterSet(const std::string& guid, const std::string& path, const std::string& value,
                                           std::uint32_t formatCode, std::string& refusal)
{
    const auto record = find(guid);
    // No model means no rules to check against: the write is let through here and the refusal text
    // is not touched.
    if (!record)
        return true;
    ModelGuard model(modelMutex);
    return record->client->CheckSetValue(path, value, formatCode, refusal);
}

// Differs from SetParameter in how the outcome is told. The refusals and the model's answer reach
// the callback before this returns, once on each of these paths; otherwise the callback is handed
// to the bridge with the write.
void veyraInterfaceImpl::SetParameterConfirmed(const std::string& guid, const std::string& path,
                                               const std::string& value, std::uint32_t formatCode,
                                               std::function<void(bool, const std::string&)> done)
{
    VCLIENT_TRACE("SetParameter GUID: " + guid + " Param:" + path);
    const Route target = route(guid);
    // Must come before the plain model case below, which has the same first two conditions and
    // would take the value. Mirroring false with online true is the pair that lost its link; both
    // false is a simulated device on its own.
    if (target.record && !target.mirroring && target.online) {
        // An online pair whose loudspeaker is away (its link lost, or back and not yet taken
        // online again): only the model would take the value, and the loudspeaker's own values
        // replace it there when it comes back.
        done(false, "the loudspeaker of the online pair is not connected");
        return;
    }
    if (target.record && !target.mirroring) {
        // Kept outside the inner block so that the model mutex is released before the callback
        // runs; the callback is the caller's code and may take long or call back into this class.
        bool taken = false;
        {
            ModelGuard model(modelMutex);
            taken = target.record->client->SetParameterValue(path, value, formatCode, false);
        }
        done(taken, taken ? std::string() : std::string("the device's model refused the value"));
        return;
    }
    IModelBridge* network = bridge();
    if (!network) {
        done(false, "the device network is not running");
        return;
    }
    // The callback is moved away here, so nothing after this line may call it.
    network->SetValueConfirmed(target.record ? target.matchedGuid : guid, path, formatCode, value, std::move(done));
}

bool veyraInterfaceImpl::SetParameterByFormat(const std::string& guid, const std::string& path,
                                              const std::string& value, std::uint32_t formatCode, bool fromDevice)
{
    return SetParameter(guid, path, value, formatCode, fromDevice);
}

bool veyraInterfaceImpl::SetParametersFromDevice(const std::string& guid, const std::vector<std::string>& paths,
                                                 const std::vector<std::string>& values, std::uint32_t formatCode)
{
    // Paths and values are paired by index and the shorter list sets the end. With 3 paths and 2
    // values, two pairs are written and the result is false from the start.
    const std::size_t count = std::min(paths.size(), values.size());
    const Route target = route(guid);
    bool result = paths.size() == values.size();
    if (!target.record) {
        // The call stands left of the && on purpose: with the operands swapped, the first failure
        // would skip all the writes after it.
        for (std::size_t i = 0; i < count; ++i)
            result = SetParameter(guid, paths[i], values[i], formatCode, true) && result;
        return result;
    }
    // The record's route is settled before the loop, so the values are written directly under one
    // hold instead of going through SetParameter, which would look up the route and lock again for
    // each.
    ModelGuard model(modelMutex);
    for (std::size_t i = 0; i < count; ++i) {
        VCLIENT_TRACE_DEVICE_VALUE("SetParameter GUID: " + guid + " Param:" + paths[i]);
        result = target.record->client->SetParameterValue(paths[i], values[i], formatCode, true) && result;
    }
    return result;
}

// Like SetParametersFromDevice, but each value brings its own format name, so one answer may mix
// formats.
bool veyraInterfaceImpl::SetValuesFromDevice(const std::string& guid, const ParameterRequests& requests)
{
    const Route target = route(guid);
    bool result = true;
    if (!target.record) {
        for (const ParameterRequest& request : requests)
            result = SetParameterByFormatName(guid, request.path, request.value, request.formatName, true) && result;
        return result;
    }
    // One hold of the model for a whole answer: the driver thread otherwise waits its turn behind
    // the processing thread once per value of a device's few hundred.
    ModelGuard model(modelMutex);
    for (const ParameterRequest& request : requests) {
        // The name is turned into a code here because the model's device write takes codes. An
        // unknown name costs that one value: the result becomes false and the loop goes on.
        const std::uint32_t code = ParseValueFormat(request.formatName);
        if (code == ValueFormat::Invalid) {
            VCLIENT_ERROR("Invalid Format, Path=" + request.path + ", Value=" + request.value +
                          ", Format:" + request.formatName);
            result = false;
            continue;
        }
        VCLIENT_TRACE_DEVICE_VALUE("SetParameter GUID: " + guid + " Param:" + request.path);
        result = target.record->client->SetParameterValue(request.path, request.value, code, true) && result;
    }
    return result;
}

bool veyraInterfaceImpl::SetParameterByFormatName(const std::string& guid, const std::string& path,
                                                  const std::string& value, const std::string& formatName,
                                                  bool fromDevice)
{
    // Parsed before anything is routed, so an unknown format name reaches neither the model nor
    // the network.
    const std::uint32_t code = ParseValueFormat(formatName);
    if (code == ValueFormat::Invalid) {
        VCLIENT_ERROR("Invalid Format, Path=" + path + ", Value=" + value + ", Format:" + formatName);
        return false;
    }
    return SetParameter(guid, path, value, code, fromDevice);
}

// Writes one value to several devices, one after the other and without undoing earlier writes when
// a later one fails. The optional list names the devices that failed, in call order; a guid given
// twice and failing twice appears twice.
bool veyraInterfaceImpl::SetParameters(const std::vector<std::string>& guids, const std::string& path,
                                       const std::string& value, std::uint32_t formatCode, bool fromDevice,
                                       std::vector<std::string>* failedGuids)
{
    if (failedGuids)
        failedGuids->clear();
    bool result = true;
    for (const std::string& guid : guids) {
        if (!SetParameter(guid, path, value, formatCode, fromDevice)) {
            result = false;
            if (failedGuids)
                failedGuids->push_back(guid);
        }
    }
    return result;
}

// Writes several values to one device: in one bridge call for a network or mirrored device,
// otherwise one by one into the model.
bool veyraInterfaceImpl::SetDeviceValues(const std::string& guid, const ParameterRequests& requests)
{
    const Route target = route(guid);
    if (!target.record || target.mirroring) {
        IModelBridge* network = bridge();
        return network && network->SetValue(target.record ? target.matchedGuid : guid, requests);
    }
    // Taken before the batch below and so released after it: the derived values are worked out
    // while the model is still held, and no other thread sees the writes without them.
    ModelGuard model(modelMutex);
    // One pass: the device's rules derive what depends on all the writes once, after the last.
    const OdalinRules::DeferredChanges batch;
    // Each entry stands alone: a bad one is logged by the client and the rest still go in.
    for (const ParameterRequest& request : requests)
        target.record->client->SetParameter(request.path, request.value, request.formatName, false);
    // True says that the entries were handed to the model, not that it accepted each of them;
    // SetDevicesValues therefore does not list such a device as failed.
    return true;
}

bool veyraInterfaceImpl::SetDevicesValues(const std::map<std::string, ParameterRequests>& requests,
                                          std::vector<std::string>* failedGuids)
{
    if (failedGuids)
        failedGuids->clear();
    bool result = true;
    // Each device is its own batch, so there is no common hold of the model and a failing device
    // leaves the others written.
    for (const auto& [guid, list] : requests) {
        if (!SetDeviceValues(guid, list)) {
            result = false;
            if (failedGuids)
                failedGuids->push_back(guid);
        }
    }
    return result;
}

bool veyraInterfaceImpl::BumpParamBySteps(const std::string& guid, const std::string& path, std::int32_t steps)
{
    VCLIENT_INFO(" veyraInterfaceImpl::BumpParamBySteps GUID: " + guid + " Param:" + path + " Steps" +
                 std::to_string(steps));
    const Route target = route(guid);
    // A network device is stepped only through the simulated device matched to it.
    if (!target.record)
        return false;
    // A mirroring device is stepped on the network and its model is left alone here, as with a
    // user's write in SetParameter.
    if (target.mirroring) {
        IModelBridge* network = bridge();
        return network && network->BumpParamBySteps(target.matchedGuid, path, steps);
    }
    ModelGuard model(modelMutex);
    return target.record->client->BumpParamBySteps(path, steps);
}

// Steps each device from its own current value, so devices that differ before the call are not
// brought to one value. A failure is noted and the remaining devices are still stepped.
bool veyraInterfaceImpl::BumpParamsBySteps(const std::vector<std::string>& guids, const std::string& path,
                                           std::int32_t steps, std::vector<std::string>* failedGuids)
{
    if (failedGuids)
        failedGuids->clear();
    bool result = true;
    for (const std::string& guid : guids) {
        if (!BumpParamBySteps(guid, path, steps)) {
            result = false;
            if (failedGuids)
                failedGuids->push_back(guid);
        }
    }
    return result;
}

// ---- subscriptions ----

veyraInterfaceImpl::PollGroup veyraInterfaceImpl::notePolledPath(veyraClientSubscriptionEngine& subscriptions,
                                                                 const std::string& guid, veyraClient& client,
                                                                 const std::string& path)
{
    // Call this with the model mutex held, since it enters the client and the engine. Meters are
    // tested first, so a path that were both would count as a meter. The group is returned rather
    // than started here, so that the bridge can be called after the mutex is released.
    if (client.IsMeterPath(path)) {
        subscriptions.AddMeterPath(guid, path);
        return PollGroup::Meters;
    }
    if (client.IsSensorPath(path)) {
        subscriptions.AddSensorPath(guid, path);
        return PollGroup::Sensors;
    }
    return PollGroup::None;
}

// Takes the guid of the network device, not of the simulated one. Without a bridge, or for a path
// that is not polled, nothing happens.
void veyraInterfaceImpl::startPoll(const std::string& matchedGuid, PollGroup group)
{
    IModelBridge* network = bridge();
    if (!network || group == PollGroup::None)
        return;
    if (group == PollGroup::Meters)
        network->StartGroupPoll(matchedGuid, MeterGroup, network->GetMeterPollInterval(matchedGuid));
    else
        network->StartGroupPoll(matchedGuid, SensorGroup, network->GetSensorPollInterval(matchedGuid));
}

// Needs both guids: subscriptions are counted under the simulated device's, while polls run under
// the network device's.
void veyraInterfaceImpl::stopIdlePolls(const std::string& guid, const std::string& matchedGuid)
{
    // The answers are copied out of the locked block, so that the bridge is called without the
    // model mutex.
    bool meters = false;
    bool sensors = false;
    {
        ModelGuard model(modelMutex);
        veyraClientSubscriptionEngine* subscriptions = engine();
        if (!subscriptions)
            return;
        meters = subscriptions->HasMeterSubscriptions(guid);
        sensors = subscriptions->HasSensorSubscriptions(guid);
    }
    IModelBridge* network = bridge();
    if (!network)
        return;
    // Both groups are checked whatever was unsubscribed. With one meter subscription left and no
    // sensor subscription, just the sensor poll is stopped.
    if (!meters)
        network->StopGroupPoll(matchedGuid, MeterGroup);
    if (!sensors)
        network->StopGroupPoll(matchedGuid, SensorGroup);
}

bool veyraInterfaceImpl::SubscribeParameter(const std::string& guid, const std::string& handle,
                                            const ValueCallback& callback, const std::string& path,
                                            std::uint32_t formatCode)
{
    const Route target = route(guid);
    veyraClientSubscriptionEngine* subscriptions = engine();
    if (!target.record || !subscriptions)
        return false;
    PollGroup group = PollGroup::None;
    {
        ModelGuard model(modelMutex);
        if (!subscriptions->Subscribe(guid, handle, path, formatCode, callback))
            return true;
        group = notePolledPath(*subscriptions, guid, *target.record->client, path);
    }
    // Done between two holds of the model, not inside one, because it calls the bridge. A device
    // that is not part of an online pair has nothing to poll.
    if (target.online)
        startPoll(target.matchedGuid, group);
    // The current value at once, to the new subscriber only.
    ModelGuard model(modelMutex);
    target.record->client->SubscribeParameter(path, callback, formatCode);
    return true;
}

bool veyraInterfaceImpl::SubscribeParameters(BulkSubscriptionRequests& requests)
{
    if (!engine())
        return false;
    bool result = true;
    for (auto& [guid, list] : requests) {
        const Route target = route(guid);
        if (!target.record)
            continue;
        // The device's requests under one hold of the model; those the engine did not take go to
        // the bridge afterwards, outside it.
        std::vector<BulkSubscriptionRequest*> untaken;
        {
            // The pointers collected under this hold stay valid after it, as the request list is
            // neither resized nor reordered.
            ModelGuard model(modelMutex);
            for (BulkSubscriptionRequest& request : list) {
                // Read again each time: a first value's callback may have changed it.
                veyraClientSubscriptionEngine* subscriptions = engine();
                if (!subscriptions) {
                    untaken.push_back(&request);
                    continue;
                }
                const std::uint32_t code = ParseValueFormat(request.formatName);
                // The engine keeps the request's callback itself, and the first value goes
                // through it: a request taken leaves its callback behind.
                const auto callback = std::make_shared<const ValueCallback>(std::move(request.callback));
                request.subscribed = subscriptions->Subscribe(guid, request.handle, request.path, code, callback);
                if (request.subscribed) {
                    notePolledPath(*subscriptions, guid, *target.record->client, request.path);
                    target.record->client->SubscribeParameter(request.path, *callback, code);
                    continue;
                }
                // The callback was moved out above, so it is put back for the bridge call below.
                // It is a copy because the shared one is const.
                request.callback = *callback;
                untaken.push_back(&request);
            }
        }
        for (BulkSubscriptionRequest* request : untaken) {
            IModelBridge* network = bridge();
            // The overall result turns false here, when the bridge does not take the request
            // either; being refused by the engine alone is no failure.
            request->subscribed =
                network && network->AddSubscription(guid, request->handle, request->callback, request->path,
                                                    ParseValueFormat(request->formatName));
            if (!request->subscribed)
                result = false;
        }
        // Polls are started from what the engine holds after the whole list, not per request:
        // twenty new meter paths lead to one start of the meter poll.
        if (target.online) {
            bool meters = false;
            bool sensors = false;
            {
                ModelGuard model(modelMutex);
                if (veyraClientSubscriptionEngine* subscriptions = engine()) {
                    meters = subscriptions->HasMeterSubscriptions(guid);
                    sensors = subscriptions->HasSensorSubscriptions(guid);
                }
            }
            if (meters)
                startPoll(target.matchedGuid, PollGroup::Meters);
            if (sensors)
                startPoll(target.matchedGuid, PollGroup::Sensors);
        }
    }
    return result;
}

bool veyraInterfaceImpl::UnsubscribeParameter(const std::string& guid, const std::string& handle)
{
    {
        // The engine is read under the mutex and used before it is released. The block ends before
        // stopIdlePolls, which takes the mutex itself and then calls the bridge.
        ModelGuard model(modelMutex);
        veyraClientSubscriptionEngine* subscriptions = engine();
        if (!subscriptions || !subscriptions->Unsubscribe(guid, handle))
            return false;
    }
    // Looked up after the removal, so the check for idle polls no longer counts the handle just
    // removed.
    const Route target = route(guid);
    if (target.record && target.online)
        stopIdlePolls(guid, target.matchedGuid);
    return true;
}

bool veyraInterfaceImpl::UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>& handles,
                                               std::vector<std::string>* failedHandles)
{
    if (!engine())
        return false;
    if (failedHandles)
        failedHandles->clear();
    bool result = true;
    for (const auto& [guid, list] : handles) {
        {
            // A device's handles under one hold of the model and one search of its entries.
            ModelGuard model(modelMutex);
            veyraClientSubscriptionEngine* subscriptions = engine();
            if (!subscriptions) {
                // Without an engine none of the handles can be removed, so all of them are
                // reported as failed; a device with an empty list does not spoil the result.
                result = result && list.empty();
                if (failedHandles)
                    failedHandles->insert(failedHandles->end(), list.begin(), list.end());
            } else if (!subscriptions->Unsubscribe(guid, list, failedHandles)) {
                result = false;
            }
        }
        // Runs even when some handles failed, since those removed may have been the last of their
        // group.
        const Route target = route(guid);
        if (target.record && target.online)
            stopIdlePolls(guid, target.matchedGuid);
    }
    return result;
}

// False covers both a device without meter subscriptions and a missing engine.
bool veyraInterfaceImpl::HasMeterSubscriptions(const std::string& guid)
{
    ModelGuard model(modelMutex);
    veyraClientSubscriptionEngine* subscriptions = engine();
    return subscriptions && subscriptions->HasMeterSubscriptions(guid);
}

bool veyraInterfaceImpl::HasSensorSubscriptions(const std::string& guid)
{
    ModelGuard model(modelMutex);
    veyraClientSubscriptionEngine* subscriptions = engine();
    return subscriptions && subscriptions->HasSensorSubscriptions(guid);
}

bool veyraInterfaceImpl::DumpSubscriptions()
{
    // Held for the whole dump, so that subscriptions do not change while they are listed.
    ModelGuard model(modelMutex);
    veyraClientSubscriptionEngine* subscriptions = engine();
    return subscriptions && subscriptions->DumpAll();
}

bool veyraInterfaceImpl::DumpSubscriptionsOf(const std::string& guid)
{
    ModelGuard model(modelMutex);
    veyraClientSubscriptionEngine* subscriptions = engine();
    return subscriptions && subscriptions->DumpGuid(guid);
}

} // namespace Veyra
