/*
 * Runs preset exchanges between a network device and the simulated device matched to it, and sends
 * single preset commands to the device. Sync asks the device for its listing; OnExecResult passes
 * the answer to Receive, which files it in the device's record and calls Continue. Continue
 * compares kind by kind and sends one request per difference, and OnExecResult crosses each answer
 * off the list. The exchange closes in finishSync once nothing is awaited, or in giveUp on a
 * missed deadline, a refusal or an abandonment. Its state lives in the device's record, got
 * through the host; the mutex here guards the pending commands.
 */
#include "bridge/bridgepresets.h"

#include "bridge/matchedmodels.h"
#include "clientlog/clientlog.h"
#include "presets/veyraclientpresetstorage.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace Veyra {

namespace {

constexpr const char* PresetsPath = BridgePresets::PresetsPath;
constexpr std::size_t MaxDevicePresets = BridgePresets::MaxDevicePresets;
// A preset command's answer is a status and a version; longer ones are not read.
constexpr std::size_t MaxCommandAnswer = 1u << 20;
constexpr std::size_t MaxPresetVersion = 256;
// The kinds a synchronisation carries, in the order their requests go out.
constexpr int SyncedKinds[] = {PresetType::Local, PresetType::Speaker, PresetType::Scene};

bool parseJsonText(const std::string& text, Json::Value& out)
{
    // Too long a text is turned away before the parser builds a tree from it.
    if (text.size() > MaxCollectionTextSize)
        return false;
    Json::CharReaderBuilder builder;
    // The reader wants a place for its messages; they are dropped, and callers learn only that the
    // text did not parse.
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The reader throws, rather than answer false, for a text nested past its depth limit.
    try {
        return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
    } catch (const Json::Exception&) {
        return false;
    }
}

// An empty indentation puts the whole value on one line without padding, as in {"a":1}. The text
// is handed to the collection's parser and also stands in for a missing checksum.
std::string compactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// The collection type mask of a kinds mask: only Local, Speaker and Scene travel.
std::uint32_t syncTypeMask(int kinds)
{
    // A kind outside the three adds no bit, so a mask of such kinds alone gives 0, which Sync
    // takes as nothing to ask for.
    std::uint32_t mask = 0;
    for (const int kind : SyncedKinds)
        if (kinds & kind)
            mask |= PresetTypeMask(kind);
    return mask;
}

// A time in the standard ctime form (24 characters and a newline).
std::string ctimeText(std::time_t time)
{
    // ctime_r needs room for at least 26 characters, the terminating zero included, and answers
    // null for a time it cannot express; the text is then empty.
    char text[32] = {};
    if (!ctime_r(&time, text))
        return {};
    return text;
}

// What an exchange given up still waited for.
std::string missingAnswers(const CDiscoveredDevice& record)
{
    // Continue clears these flags before it sends requests, so a flag still set means that the
    // exchange is waiting for the listing and not for single presets.
    if (record.fetchPresetsPending || record.pushPresetsPending)
        return "its preset list never came";
    return std::to_string(record.pendingPresetRequests.size()) + " of its preset requests went unanswered";
}

// Drops every listed preset whose type, group or name the preset storage would refuse, with an
// error line each; false (nothing kept) when the list is longer than a collection may be.
bool dropRefusedPresets(const std::string& guid, Json::Value& collection)
{
    if (!collection.isObject() || !collection.isMember("presets"))
        return true;
    const Json::Value& listed = collection["presets"];
    if (!listed.isArray())
        return true; // the collection's own parser refuses it
    // Counted before any element is looked at, so an overlong list costs no name checks and at
    // most one error line.
    if (listed.size() > MaxCollectionPresets) {
        VCLIENT_ERROR("Preset list of device " + guid + " refused: " + std::to_string(listed.size()) + " presets");
        return false;
    }
    // The kept presets are gathered aside because `listed` refers into the collection; it must not
    // be read once the list is replaced below.
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& element : listed) {
        bool admitted = true;
        if (element.isObject())
            for (const char* field : {"type", "group", "name"}) {
                // Only a field that is present as a string can be refused here. A missing or
                // non-string field, like an element that is no object, passes through to the
                // collection's parser.
                const Json::Value& part = element[field];
                if (part.isString() && !xClientPreset::IsValidName(part.asString())) {
                    VCLIENT_ERROR(std::string("Preset from device ") + guid + " skipped: invalid " + field + " [" +
                                  part.asString().substr(0, xClientPreset::MaxNameLength) + "]");
                    admitted = false;
                    // One bad field condemns the preset, so the rest go unchecked and each preset
                    // gives one error line at most.
                    break;
                }
            }
        if (admitted)
            kept.append(element);
    }
    collection["presets"] = std::move(kept);
    return true;
}

} // namespace

// Writes 4+2+2+2+6 = 16 random bytes as hex digits with a dash between the groups, 36 characters
// in all.
std::string BridgePresets::NewRequestGuid()
{
    // One generator per thread, seeded on first use, lets any thread make identifiers without a
    // lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::string id;
    for (const int bytes : {4, 2, 2, 2, 6}) {
        if (!id.empty())
            id += '-';
        for (int i = 0; i < bytes; ++i) {
            char text[3];
            // The generator gives 32 bits and the shift keeps the top 8: 0xa1b2c3d4 becomes 0xa1,
            // written "a1". The buffer holds the two digits and the terminating zero.
            std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(generator() >> 24));
            id += text;
        }
    }
    return id;
}

// Takes the mutex itself, so it must not be called with the mutex held. An identifier that is not
// pending is ignored.
void BridgePresets::forgetCommand(const std::string& requestId)
{
    std::lock_guard<std::mutex> lock(mutex);
    pendingCommands.erase(requestId);
}

// Returns the identifier the answer will carry, or an empty text when nothing was posted. The
// lists in the record do not change here; onCommandResult changes them once the device has
// confirmed the command.
std::string BridgePresets::SendCommand(const std::string& guid, const std::string& command, const std::string& name,
                                       int presetType, const std::string& group, const std::string& newName)
{
    std::map<std::string, std::string> arguments{
        {"preset name", name}, {"preset type", PresetInfo::PresetTypeName(presetType)}, {"group name", group}};
    if (!newName.empty())
        arguments["preset newname"] = newName;
    const std::string id = NewRequestGuid();
    {
        // Filed before the work is posted, since the answer may arrive on another thread before
        // this method returns. The lock ends with the block and is not held while posting.
        std::lock_guard<std::mutex> lock(mutex);
        pendingCommands[id] = {presetType, name, group, newName};
    }
    const bool posted = host.PresetDriverRunning() && host.PresetPost([this, guid, command, arguments,
                                                                       id](Quenta::IQuentaDriver&) {
        // The device is looked up when the work runs, not when it is posted, as it may have gone
        // or lost its connection in between.
        const auto device = host.PresetDevice(guid);
        if (!device || !device->IsConnected()) {
            forgetCommand(id); // never answered
            return;
        }
        device->Exec(PresetsPath, command.c_str(), arguments, id,
                     [this, guid, command, id](const std::string& path, const std::string& replyCommand, bool success,
                                               const std::string& result, const std::string& replyId) {
                         if (!host.PresetDriverRunning())
                             return;
                         // A lost connection answers every waiting exec without its path,
                         // command or identifier: it still ends this command.
                         if (!success && replyId.empty())
                             host.PresetExecAnswer(guid, PresetsPath, command, false, result, id);
                         else
                             host.PresetExecAnswer(guid, path, replyCommand, success, result, replyId);
                     });
    });
    if (!posted) {
        // Nothing will ever answer it.
        forgetCommand(id);
        return {};
    }
    return id;
}

std::size_t BridgePresets::PendingCommandCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return pendingCommands.size();
}

void BridgePresets::SetClock(Clock newClock)
{
    // An empty function brings the steady clock back.
    clock = std::move(newClock);
}

void BridgePresets::SetSyncTimeout(unsigned milliseconds)
{
    // At least 1 ms, since a deadline equal to the present moment counts as already passed. The
    // new value applies from the next extendSync on.
    syncTimeoutMs = std::max(milliseconds, 1u);
}

std::int64_t BridgePresets::now() const
{
    // The steady clock does not jump when the system time is set, so a deadline neither fires
    // early nor drags on for that reason.
    if (clock)
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the full timeout from now and replaces the old deadline. With a timeout of 5000, a start
// at 12000 is due at 17000, and an answer at 15000 moves that to 20000, so the timeout limits
// silence and not the whole exchange.
void BridgePresets::extendSync(const std::string& guid, CDiscoveredDevice& record)
{
    // Read once, so that the deadline and the watch use the same value even if the timeout is
    // changed meanwhile.
    const std::int64_t timeout = syncTimeoutMs.load();
    // 0 means no exchange: a clock that reads 0 still gives a deadline.
    record.presetSyncDeadline = std::max<std::int64_t>(now() + timeout, 1);
    host.PresetWatch(guid, timeout);
}

void BridgePresets::finishSync(const std::string& guid, CDiscoveredDevice& record)
{
    if (record.presetSyncDeadline == 0)
        return;
    record.presetSyncDeadline = 0;
    host.PresetUnwatch(guid);
}

// Clears all of the exchange's state but leaves the preset lists and the last listing as they are.
// Callers must build `why` beforehand, because missingAnswers reads the flags and identifiers that
// are emptied here.
void BridgePresets::giveUp(const std::string& guid, CDiscoveredDevice& record, const std::string& why)
{
    VCLIENT_WARNING("PresetSync [Net:" + guid + "] given up: " + why);
    record.fetchPresetsPending = false;
    record.pushPresetsPending = false;
    record.pendingPresetRequests.clear();
    record.presetSyncDeadline = 0;
    host.PresetUnwatch(guid);
    // Answers that still come find nothing of it; the go-online that waited failed.
    if (record.goOnlinePending)
        host.PresetSyncFailed(guid);
}

// Returns the milliseconds still to wait, or 0 when there is nothing to wait for. With a deadline
// of 17000, a call at 15000 returns 2000 and changes nothing, while a call at 17000 gives the
// exchange up.
std::int64_t BridgePresets::ExpireSync(const std::string& guid)
{
    const auto record = host.PresetRecord(guid);
    if (!record || record->presetSyncDeadline == 0)
        return 0;
    if (const std::int64_t left = record->presetSyncDeadline - now(); left > 0)
        return left;
    giveUp(guid, *record, "no answer for " + std::to_string(syncTimeoutMs.load()) + " ms, " + missingAnswers(*record));
    return 0;
}

// Does nothing when no deadline runs and no request is pending, so a go-online without an exchange
// is not reported as failed.
void BridgePresets::AbandonSync(const std::string& guid, const std::string& why)
{
    const auto record = host.PresetRecord(guid);
    if (!record || (record->presetSyncDeadline == 0 && record->pendingPresetRequests.empty()))
        return;
    giveUp(guid, *record, why + ", " + missingAnswers(*record));
}

// Works in two stages: the command decides what is taken in from the answer, then the identifier
// is crossed off the exchange. A listing's answer has no identifier and leaves after the first
// stage; a pushed delete goes through both.
void BridgePresets::OnExecResult(const std::string& guid, const std::string& path, const std::string& command,
                                 bool success, const std::string& result, const std::string& requestId)
{
    VCLIENT_TRACE("Exec answer [Net:" + guid + "] " + path + " " + command + (success ? " success" : " failed") +
                  " id " + requestId);
    if (success) {
        if (command == "reset") {
            // The command is closed and its version noted before a new exchange is started, in
            // direction 1, from the device.
            onCommandResult(guid, command, success, result, requestId);
            // What the device holds after its reset comes into the simulated device.
            if (DeviceMatchInfo match; host.PresetMatch(guid, match))
                Sync(guid, match.presetKinds, 1);
        } else if (command == "send") {
            // Serves both the listing and the presets asked for one by one afterwards; Receive
            // tells them apart by their metadata.
            Receive(guid, success, result);
        } else if (command == "receive") {
            const auto record = host.PresetRecord(guid);
            DeviceMatchInfo match;
            if (host.PresetOnline(guid) && record && host.PresetMatch(guid, match) && match.owner) {
                // The device has accepted pushed presets, so its list is taken anew from the
                // simulated device. The groups are read into a local map first, so that a failed
                // read leaves the old list standing.
                std::map<std::int32_t, std::vector<PresetInfo>> groups;
                if (match.owner->GetPresetGroups(match.simulatedGuid, groups))
                    record->devicePresets = std::move(groups);
            }
        } else if (path == PresetsPath) {
            onCommandResult(guid, command, success, result, requestId);
        }
    } else if (path == PresetsPath && !requestId.empty()) {
        // A failed command is over too: nothing else would remove it.
        forgetCommand(requestId);
    }

    const auto record = host.PresetRecord(guid);
    if (requestId.empty() || !record)
        return;
    auto& pending = record->pendingPresetRequests;
    const auto at = std::find(pending.begin(), pending.end(), requestId);
    // The identifier may belong to a command sent outside any exchange, or to an exchange given up
    // since; neither may move the deadline or complete a go-online.
    if (at == pending.end())
        return;
    // A failed request does not stall the synchronisation.
    pending.erase(at);
    if (!pending.empty()) {
        extendSync(guid, *record);
        return;
    }
    // A listing asked for since still keeps the exchange's deadline.
    if (!record->fetchPresetsPending && !record->pushPresetsPending)
        finishSync(guid, *record);
    if (record->goOnlinePending)
        host.PresetSyncComplete(guid);
}

void BridgePresets::onCommandResult(const std::string& guid, const std::string& command, bool success,
                                    const std::string& result, const std::string& requestId)
{
    // Any answer ends the command, whatever it says: nothing else would remove it.
    PendingCommand pendingCommand;
    bool wasPending = false;
    {
        // The entry is copied out and removed under the lock, so the work on the record below runs
        // without it.
        std::lock_guard<std::mutex> lock(mutex);
        if (const auto found = pendingCommands.find(requestId); found != pendingCommands.end()) {
            pendingCommand = found->second;
            wasPending = true;
            pendingCommands.erase(found);
        }
    }
    if (!success)
        return;
    Json::Value parsed;
    if (result.size() > MaxCommandAnswer || !parseJsonText(result, parsed) || !parsed.isObject() ||
        !parsed.isMember("version") || !parsed["version"].isString() ||
        parsed["version"].asString().size() > MaxPresetVersion)
        return;
    const auto found = host.PresetRecord(guid);
    if (!found)
        return;
    CDiscoveredDevice& record = *found;
    // The version is noted even when the command was not pending here. The lists below change only
    // for a pending one, since the preset's name, type and group come from the filed command and
    // not from the answer.
    record.presetVersion = parsed["version"].asString();
    if (!wasPending)
        return;
    const PendingCommand& p = pendingCommand;
    if (command == "new") {
        auto& list = record.devicePresets[p.type];
        // A full list stays as it is: the preset then exists on the device but is not listed here.
        if (list.size() < MaxDevicePresets) {
            PresetInfo info;
            info.type = p.type;
            info.name = p.name;
            info.group = p.group;
            info.modifiedTime = ctimeText(std::time(nullptr));
            list.push_back(std::move(info));
        }
    } else if (command == "delete") {
        // Looked up with find, as operator[] would create an empty list for the kind and make
        // DevicePresetList report it as known.
        if (const auto list = record.devicePresets.find(p.type); list != record.devicePresets.end())
            list->second.erase(std::remove_if(list->second.begin(), list->second.end(),
                                              [&](const PresetInfo& info) {
                                                  // Type, name and group must all agree, since presets
                                                  // of the same name may stand in different groups.
                                                  return info.type == p.type && info.name == p.name &&
                                                         info.group == p.group;
                                              }),
                               list->second.end());
    } else if (command == "rename") {
        if (const auto list = record.devicePresets.find(p.type); list != record.devicePresets.end())
            for (PresetInfo& info : list->second)
                if (info.name == p.name) {
                    info.name = p.newName;
                    break;
                }
    }
}

// Direction 1 fetches from the device and 0 pushes to it; any other value leaves both flags clear,
// so the listing is filed but no requests follow. True means only that the listing was asked for.
bool BridgePresets::Sync(const std::string& guid, int presetKinds, int direction)
{
    const std::uint32_t typeMask = syncTypeMask(presetKinds);
    // System presets alone map to nothing: no request, and a go-online waits.
    if (typeMask == 0)
        return false;
    const auto record = host.PresetRecord(guid);
    if (record) {
        // Set before the request goes out, because Continue reads the flags when the answer comes.
        // Both are written, so a new call replaces the direction of an earlier one.
        record->fetchPresetsPending = direction == 1;
        record->pushPresetsPending = direction == 0;
    }
    std::unique_ptr<PresetCollection> none;
    std::string request;
    if (!PresetCollection::writeJson(none, request, 2, typeMask, {}))
        return false;
    VCLIENT_INFO("SyncPresets [Net:" + guid + "] direction " + std::to_string(direction) + " request " + request);
    if (!host.PresetDriverRunning() || !host.PresetExec(guid, PresetsPath, "send", request, std::string()))
        return false;
    // The listing's answer carries no identifier: the deadline alone tells it never came.
    if (record)
        extendSync(guid, *record);
    return true;
}

void BridgePresets::Receive(const std::string& guid, bool success, const std::string& result)
{
    Json::Value answer;
    if (!parseJsonText(result, answer) || !answer.isObject() || !answer.isMember("presets")) {
        VCLIENT_WARNING("ReceivePresets [Net:" + guid + "]: the answer holds no preset list");
        // The pending flags are left set, so an exchange waiting for this listing runs on to its
        // deadline.
        return;
    }
    Json::Value presets = answer["presets"];
    if (!dropRefusedPresets(guid, presets))
        return;
    // Written out before the look-ups below: on a value that is not const, operator[] adds a null
    // member for a missing name, which would otherwise end up in this text.
    const std::string text = compactJson(presets);
    bool hasText = false;
    if (presets.isObject() && presets["metadata"].isArray())
        for (const Json::Value& item : presets["metadata"])
            hasText = hasText || (item.isString() && (item.asString() == "text" || item.asString() == "all"));
    // A listing may replace the kept lists only if it calls itself complete and brings no preset
    // texts. This and the text branch further down therefore exclude each other.
    const bool complete = presets.isObject() && presets["collection"].isString() &&
                          presets["collection"].asString() == "complete" && !hasText;

    const auto record = host.PresetRecord(guid);
    if (!success || !record)
        return;
    int kindsFound = 0;
    std::unique_ptr<PresetCollection> listing;
    const PresetEntries* entries = nullptr;
    // A listing the collection refuses leaves the last good one in place.
    if (complete && PresetCollection::parseJson(listing, text) && PresetCollection::getEntries(listing, entries) &&
        entries) {
        auto& kept = record->devicePresets;
        // Each kind the listing names is emptied before it is refilled, so presets deleted on the
        // device disappear. Kinds it does not name keep what they had.
        for (const Json::Value& type : presets["types"]) {
            const std::string name = type.isString() ? type.asString() : std::string();
            if (name == "all") {
                // "all" empties the whole map, whatever kinds it held, and counts as the three
                // kinds that are synchronised; further names could add nothing.
                kept.clear();
                kindsFound = PresetType::Local | PresetType::Speaker | PresetType::Scene;
                break;
            }
            for (const int kind : SyncedKinds)
                if (name == PresetInfo::PresetTypeName(kind)) {
                    // A named kind counts as found even if no entry follows, so that a push can
                    // still fill a device that has none of it.
                    kept[kind].clear();
                    kindsFound |= kind;
                }
        }
        const std::string received = ctimeText(std::time(nullptr));
        for (const auto& [key, entry] : *entries) {
            const std::int32_t kind = PresetTypeCode(key.type);
            auto& list = kept[kind];
            // Goes on to the next entry instead of stopping, as another kind may still have room.
            if (list.size() >= MaxDevicePresets)
                continue;
            PresetInfo info;
            info.type = kind;
            info.name = key.name;
            info.group = key.group;
            // When an entry has no checksum but holds its text, the compact text takes the
            // checksum's place: an empty checksum with the text {"a":1} is kept as {"a":1}.
            info.checksum = entry.checksum.empty() && !entry.text.isNull() ? compactJson(entry.text) : entry.checksum;
            // A modification time of 0 counts as unknown, and the time of receipt is used; it is
            // taken once, so all such entries of a listing share it.
            info.modifiedTime = entry.modifiedTime ? ctimeText(static_cast<std::time_t>(entry.modifiedTime)) : received;
            list.push_back(std::move(info));
        }
        // Must be in place before Continue runs, since RequestFromDevice and PushToDevice compare
        // the simulated device's presets with this collection.
        record->presetCollection = std::move(listing);
    }
    if (hasText) {
        DeviceMatchInfo match;
        if (host.PresetMatch(guid, match) && match.owner && host.PresetDriverRunning() && !record->matchedGuid.empty())
            match.owner->PresetReceive(match.simulatedGuid, text);
    }
    Continue(guid, kindsFound);
}

void BridgePresets::Continue(const std::string& guid, int kindsFound)
{
    const auto record = host.PresetRecord(guid);
    if (!record || !host.PresetPaired(guid))
        return;
    // A fetch goes before a push if both flags should be set, and one call serves only one of
    // them.
    const bool fetch = record->fetchPresetsPending;
    const bool push = !fetch && record->pushPresetsPending;
    if (!fetch && !push)
        return;
    // Cleared before any request goes out: each fetched preset comes back through Receive to this
    // method, and with the flag still set it would start the round again.
    if (fetch)
        record->fetchPresetsPending = false;
    else
        record->pushPresetsPending = false;
    // Identifiers left from an earlier round are dropped, so their late answers cannot count
    // towards this one.
    record->pendingPresetRequests.clear();
    bool refused = false;
    for (const int kind : SyncedKinds) {
        if (!(kindsFound & kind))
            continue;
        // A refusal does not end the loop, so requests for other kinds may still go out. Their
        // answers are processed when they come, but giveUp has by then removed their identifiers.
        if (!(fetch ? RequestFromDevice(guid, kind) : PushToDevice(guid, kind)))
            refused = true;
    }
    VCLIENT_INFO("ContinuePresetSync [Net:" + guid + "] " + (fetch ? "fetch" : "push") + ", " +
                 std::to_string(record->pendingPresetRequests.size()) + " requests");
    if (refused) {
        giveUp(guid, *record, "more presets differ than one synchronisation carries");
        return;
    }
    if (!record->pendingPresetRequests.empty()) {
        extendSync(guid, *record);
        return;
    }
    // The exchange is closed before the host is told, so the host finds no deadline running when
    // it carries on with the go-online.
    finishSync(guid, *record);
    // Nothing differed: the go-online goes on at once.
    if (record->goOnlinePending)
        host.PresetSyncComplete(guid);
}

// Whether `more` requests still fit in the exchange's pending list; the refusal is logged.
bool BridgePresets::roomFor(const std::string& guid, const CDiscoveredDevice& record, std::size_t more,
                            const char* step) const
{
    const std::size_t held = record.pendingPresetRequests.size();
    // The first test keeps the unsigned subtraction from wrapping, and comparing with the
    // remaining room avoids a sum that could overflow. With two places left, 2 more requests fit
    // and 3 are refused.
    if (held <= MaxSyncRequests && more <= MaxSyncRequests - held)
        return true;
    VCLIENT_ERROR(std::string(step) + " [Net:" + guid + "]: " + std::to_string(more) + " requests refused, past the " +
                  std::to_string(MaxSyncRequests) + " one synchronisation sends");
    return false;
}

// False means only that the requests do not fit; a missing record or match gives true and sends
// nothing, so it does not make Continue give up.
bool BridgePresets::RequestFromDevice(const std::string& guid, int kind)
{
    const auto record = host.PresetRecord(guid);
    DeviceMatchInfo match;
    if (!record || !host.PresetMatch(guid, match) || !match.owner)
        return true;
    const PresetEntries* device = record->presetCollection ? &record->presetCollection->getEntries() : nullptr;
    std::vector<std::string> requests;
    if (!match.owner->GetPresetList(match.simulatedGuid, kind, device, requests))
        VCLIENT_WARNING("RequestPresetsFromDevice [Net:" + guid + "]: the simulated device's list failed");
    // Checked for the whole kind before its first request is sent, so a kind is requested
    // completely or not at all.
    if (!roomFor(guid, *record, requests.size(), "RequestPresetsFromDevice"))
        return false;
    for (const std::string& request : requests) {
        const std::string id = NewRequestGuid();
        // Only a request that was accepted is counted; one that never went out would hold the
        // exchange until its deadline.
        if (host.PresetDriverRunning() && host.PresetExec(guid, PresetsPath, "send", request, id))
            record->pendingPresetRequests.push_back(id);
    }
    return true;
}

// Sends the device the simulated device's differing presets and deletes those found only on the
// device. False has the same meaning as in RequestFromDevice.
bool BridgePresets::PushToDevice(const std::string& guid, int kind)
{
    const auto record = host.PresetRecord(guid);
    DeviceMatchInfo match;
    if (!record || !host.PresetMatch(guid, match) || !match.owner)
        return true;
    const PresetEntries* device = record->presetCollection ? &record->presetCollection->getEntries() : nullptr;
    std::vector<std::string> collections;
    std::vector<PresetKey> onlyOnDevice;
    if (!match.owner->GetPresetListWithCollection(match.simulatedGuid, kind, device, collections, onlyOnDevice))
        VCLIENT_WARNING("PushPresetsToDevice [Net:" + guid + "]: the simulated device's list failed");
    // Both sorts share the limit: 3 collections and 2 deletions need 5 places.
    if (!roomFor(guid, *record, collections.size() + onlyOnDevice.size(), "PushPresetsToDevice"))
        return false;
    for (const std::string& collection : collections) {
        const std::string id = NewRequestGuid();
        if (host.PresetExec(guid, PresetsPath, "receive", collection, id))
            record->pendingPresetRequests.push_back(id);
    }
    // Deletions go through SendCommand, so the same identifier is pending twice: as a command,
    // whose answer removes the preset from the device's list, and as a request of this exchange.
    for (const PresetKey& key : onlyOnDevice) {
        const std::string id =
            SendCommand(guid, "delete", key.name, PresetTypeCode(key.type), key.group, std::string());
        if (!id.empty())
            record->pendingPresetRequests.push_back(id);
    }
    return true;
}

// Gives a copy, and leaves `presets` untouched when it returns false. A kind without presets gives
// true and an empty list if the listing named it, but false after a listing of "all", which
// creates lists only for kinds that have entries.
bool BridgePresets::DevicePresetList(const std::string& guid, int kind, std::vector<PresetInfo>& presets) const
{
    const auto record = host.PresetRecord(guid);
    if (!record)
        return false;
    const auto list = record->devicePresets.find(kind);
    if (list == record->devicePresets.end())
        return false;
    presets = list->second;
    return true;
}

bool BridgePresets::CollectionOf(const std::string& guid, PresetEntries& entries) const
{
    const auto record = host.PresetRecord(guid);
    if (!record || !record->presetCollection)
        return false;
    // Copied, so the caller's entries outlive the collection, which the next good listing
    // replaces.
    entries = record->presetCollection->getEntries();
    return true;
}

std::size_t BridgePresets::PendingRequestCount(const std::string& guid) const
{
    const auto record = host.PresetRecord(guid);
    // An unknown device gives 0, and so does an exchange still waiting for its listing, which has
    // no identifier to count.
    return record ? record->pendingPresetRequests.size() : 0;
}

} // namespace Veyra
