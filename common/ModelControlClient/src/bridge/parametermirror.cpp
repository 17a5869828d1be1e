/*
 * Walks the values a device reported and carries each into the paired simulated device or the
 * device's record. Both entry points decide once whether the pair is held back, pass every usable
 * value through mirrorValue and end in finish. Plain values gather in an Outcome and reach the
 * model in batches, while recalls and fingerprint changes act at once, after a flush, so the model
 * sees things in the order of the tree. A changed preset version only sets a mark, which finish
 * acts on last.
 */
#include "bridge/parametermirror.h"

#include "bridge/matchedmodels.h"
#include "bridge/parametertrees.h"
#include "clientlog/clientlog.h"
#include "records/presetinfo.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

namespace Veyra {

// True only for an online pair whose simulated device is marked as not connected. An unmatched,
// offline or ownerless device is never held back.
bool ParameterMirror::heldBack(const std::string& guid)
{
    DeviceMatchInfo match;
    if (!host.MirrorMatch(guid, match) || !match.online || !match.owner)
        return false;
    // Starts as true so that the pair is not held back if the lambda is never run for this GUID.
    bool connected = true;
    match.owner->WithSimInfo(match.simulatedGuid, [&](CSimDeviceInfo& info) { connected = info.connected; });
    return !connected;
}

void ParameterMirror::Mirror(const std::string& guid, const Quenta::ObjectParamContainer& tree)
{
    Outcome outcome;
    // Asked once before the loop, so all values of one tree are treated alike even if the
    // connection state changes on the way.
    outcome.heldBack = heldBack(guid);
    for (const auto& [objectPath, sets] : tree.objects)
        for (const auto& set : sets)
            for (const auto& [name, pairs] : set.parameters)
                for (const auto& pair : pairs) {
                    // A failed entry (refused by the device, or its request ended by a lost
                    // connection) carries no value to mirror, nor does one the device did not
                    // show (write-only, locked).
                    if (!host.MirrorRunning() || !pair.error.empty() || pair.value.isNull())
                        continue;
                    mirrorValue(guid, objectPath, name, ParameterTrees::FullPath(objectPath, name),
                                ParameterTrees::ValueText(pair.value), pair.format, outcome);
                }
    finish(guid, outcome);
}

void ParameterMirror::Mirror(const std::string& guid, const PublishedValues& values)
{
    // Nothing below pairs a device that was not matched when its values came.
    DeviceMatchInfo match;
    if (!host.MirrorRunning() || !host.MirrorMatch(guid, match))
        return;
    Outcome outcome;
    outcome.heldBack = heldBack(guid);
    for (const PublishedValues::Object& object : values.objects)
        for (const PublishedValues::Value& value : object.values) {
            // Asked again for each value because mirroring one calls out to the host and the
            // model. After a stop the remaining values are skipped, but finish still runs.
            if (!host.MirrorRunning())
                continue;
            const std::string path = ParameterTrees::FullPath(object.path, value.name);
            if (host.MirrorPolled(guid, path))
                continue;
            mirrorValue(guid, object.path, value.name, path, value.text, value.format, outcome);
        }
    finish(guid, outcome);
}

void ParameterMirror::mirrorValue(const std::string& guid, const std::string& objectPath, const std::string& name,
                                  const std::string& path, const std::string& value, const std::string& format,
                                  Outcome& outcome)
{
    // Copies: what is called below may change or drop the entry.
    DeviceMatchInfo entry;
    // Fetched anew for each value, since an earlier one may have ended the pairing. The shared
    // pointer keeps the record alive through the calls below even if the host drops it.
    const std::shared_ptr<CDiscoveredDevice> record = host.MirrorRecord(guid);
    if (!host.MirrorMatch(guid, entry) || !record)
        return;

    if (path == "/configuration/device/fingerprint" && value != entry.matchFingerprint && entry.online) {
        VCLIENT_INFO("onParameterChange FINGERPRINT MISMATCHED FOUND, appfingerprint: " + entry.matchFingerprint +
                     " newfingerprint: " + value);
        // Values gathered so far belong to the pairing as it stood, so they are written before the
        // host may change it. The rest of this method goes on with the copy in `entry`.
        flush(outcome);
        host.MirrorFingerprintChanged(guid);
    }
    // Comes after the fingerprint check, so a held-back pair still reports a changed fingerprint
    // although its values are dropped.
    if (outcome.heldBack && entry.online)
        return;
    if (!entry.online && !host.MirrorFollowed(path) && !ParameterTrees::IsMatchedSubscribedPath(path))
        return;
    IMatchedModels* owner = entry.owner;
    if (!owner)
        return;
    const std::string& simulated = entry.simulatedGuid;
    // The batch and the cached configuration path belong to one simulated device. When the target
    // changes, the old batch is written to the old target and the path must be asked for again.
    if (owner != outcome.owner || simulated != outcome.simulated) {
        flush(outcome);
        outcome.owner = owner;
        outcome.simulated = simulated;
        outcome.haveBase = false;
    }

    if (name == "Last recalled") {
        flush(outcome); // what came before it in the tree is in the model it reads
        // "/Presets/" is nine characters long, so "/Presets/Local" leaves "Local"; "Presets/Local"
        // first gets its leading "/" to give the same result.
        const std::string object = objectPath.size() > 1 && objectPath.front() != '/' ? "/" + objectPath : objectPath;
        const std::string type = object.size() > 9 ? object.substr(9) : std::string();
        if (type != "Local" && type != "Speaker")
            return;
        std::string changed;
        std::string modelName;
        owner->GetParameter(simulated, "/Presets/Local/Last recalled changed", changed, "string");
        owner->GetParameter(simulated, path, modelName, "string");
        std::vector<PresetInfo> presets;
        const std::int32_t code = type == "Local" ? PresetType::Local : PresetType::Speaker;
        // Without a pairing or a preset list nothing is recalled, and the name is not queued as a
        // plain value either.
        if (host.MirrorPaired(guid) && owner->GetPresetGroup(simulated, code, presets)) {
            // After a connect-and-send the model's own choice stands.
            std::string wanted = value;
            // Normally the preset the device names is recalled. With connectSendWanted the model's
            // own last recalled name is used instead, and only while the model does not say "true"
            // for having been changed since, as a recall would overwrite those changes.
            bool recall = true;
            if (record->connectSendWanted) {
                wanted = modelName;
                recall = changed != "true";
            }
            // The first preset of that name wins; a name the model does not have recalls nothing.
            const auto preset =
                std::find_if(presets.begin(), presets.end(), [&](const PresetInfo& p) { return p.name == wanted; });
            if (preset != presets.end() && recall)
                owner->PresetRecall(simulated, preset->name, preset->type, preset->group);
        }
    } else if (name == "Last recalled changed") {
        // Only read alongside "Last recalled".
    } else if (path == "/Presets/Version") {
        // The version is noted at once, so the same one reported again asks for no second sync. It
        // stays in the record and is not queued for the model.
        if (value != record->presetVersion) {
            outcome.sync = true;
            outcome.kinds = entry.presetKinds;
            record->presetVersion = value;
        }
    } else {
        outcome.pending.push_back({format, value, path});
    }

    // Asked of the model once a tree, and only for a path that can be one of these.
    static constexpr std::string_view noted[] = {"/device/name", "/device/label", "/device/location",
                                                 "/device/container"};
    // A cheap test on the ending alone, which spares most paths the call into the model.
    if (std::none_of(std::begin(noted), std::end(noted), [&](std::string_view end) { return path.ends_with(end); }))
        return;
    if (!outcome.haveBase) {
        outcome.base = owner->GetConfigurationPath(simulated);
        outcome.haveBase = true;
    }
    const std::string& base = outcome.base;
    // The ending is not enough, so the whole path is compared: with a base of "/configuration",
    // only "/configuration/device/name" sets the name, not another object's "/device/name".
    if (path == base + "/device/name")
        record->name = value;
    else if (path == base + "/device/label")
        record->label = value;
    else if (path == base + "/device/location")
        record->location = value;
    else if (path == base + "/device/container")
        record->container = value;
}

void ParameterMirror::flush(Outcome& outcome)
{
    if (outcome.pending.empty() || !outcome.owner)
        return;
    // Swapped out before the call, so the batch is already empty when the model runs and a later
    // flush cannot write it twice.
    ParameterRequests values;
    values.swap(outcome.pending);
    outcome.owner->SetValuesFromDevice(outcome.simulated, values);
}

void ParameterMirror::finish(const std::string& guid, Outcome& outcome)
{
    // The last values must be in the model before a preset sync starts.
    flush(outcome);
    if (!outcome.sync)
        return;
    // Looked up again because mirroring may have changed the pairing; a pair that is not online
    // gets no sync, though its new version is already noted.
    if (DeviceMatchInfo entry; host.MirrorMatch(guid, entry) && entry.online) {
        VCLIENT_INFO("/Presets/Version changed; Synching presets...");
        host.MirrorPresetsChanged(guid, outcome.kinds);
    }
}

} // namespace Veyra
