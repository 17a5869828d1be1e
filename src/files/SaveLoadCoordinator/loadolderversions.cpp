/*
 * Converts a save in an older JSON layout into venue parameters, simulated devices and device
 * parameters. Convert takes the JSON section by section, and the order matters: HandleArrays
 * creates groups and devices and records the group ids by linked group name, which
 * HandleLinkedGroups then looks up. The two migrations do not read the JSON. They walk the device
 * lists already in the venue and either write group slots on each device or move its EQ band lists
 * into the venue. For that, the venue's system groups and their lists have to be in place first.
 */
#include "SaveLoadCoordinator/loadolderversions.h"

#include "SaveLoadCoordinator/paramlookup.h"

#include "fsinternal.h"

#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/capabilities.h"

#include "controlapi/handlers/handler_utils.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <QUuid>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

constexpr int32_t StringFormat = 4;
const QString SystemGroups = QStringLiteral("venue/systemgroups");
const QString EqGroups = QStringLiteral("venue/eq/groups");

std::vector<std::string> ToStd(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& item : list)
        out.push_back(item.toStdString());
    return out;
}

// A missing value, a string or a number with a fraction gives "0", since toInteger falls back to
// zero for them. Callers that may meet strings have to test for them first.
QString Decimal(const QJsonValue& value)
{
    return QString::number(value.toInteger());
}

QString Group(const QString& id)
{
    return SystemGroups + "/" + id;
}

// A value list ("values") of an object, as ParamLookup reads it.
QJsonObject Values(const QJsonObject& object, const char* key)
{
    // A missing level yields an empty object, so an absent section ends as an empty value list and
    // not as an error.
    return object.value(QLatin1String(key)).toObject().value(QStringLiteral("values")).toObject();
}

// The sections of a group, main first: their list's name and their EQ section name.
struct Section {
    SectionType type;
    QString list;
};
std::vector<Section> Sections()
{
    return {{SectionType::MAINS, VDMUtils::GetSpeakerIdsParamNameForSection(SectionType::MAINS)},
            {SectionType::SUBS, VDMUtils::GetSpeakerIdsParamNameForSection(SectionType::SUBS)}};
}

// Position id and device of a "<position>_<device>" entry; false (warned) for one without "_",
// which names no device.
bool SplitDeviceEntry(const QString& entry, QString& position, QString& device, const char* caller)
{
    // "3_ab12" gives position "3" and device "ab12". Anything after a second "_" is dropped, so
    // neither id may contain one.
    const QStringList parts = entry.split(QLatin1Char('_'));
    if (parts.size() < 2) {
        // The entry comes from the file, so only its first 128 characters go into the log.
        FS_LOG(Warning, caller, "Skipped a device list entry without \"_\": {}", entry.left(128));
        return false;
    }
    position = parts.at(0);
    device = parts.at(1);
    return true;
}

// Every "<position>_<device>" entry of every system group's lists, main section first.
void ForEachDeviceEntry(VenueModelExecutor& executor, const char* caller,
                        const std::function<void(const QString& systemGroup, SectionType section,
                                                 const QString& position, const QString& device)>& visit)
{
    const QString groups = executor.GetParameterString(SystemGroups);
    // Splitting an empty string yields one empty item, not none. Without this test, and the same
    // one on the list below, an empty name would be processed.
    if (groups.isEmpty())
        return;
    for (const QString& sg : groups.split(QLatin1Char(','))) {
        for (const Section& section : Sections()) {
            const QString list = executor.GetParameterString(VDMUtils::GetSystemGroupParamPath(sg, section.list));
            if (list.isEmpty())
                continue;
            for (const QString& entry : list.split(QLatin1Char(','))) {
                QString position, device;
                // A device that appears in several entries is visited once for each of them.
                if (SplitDeviceEntry(entry, position, device, caller))
                    visit(sg, section.type, position, device);
            }
        }
    }
}

} // namespace

LoadOlderVersions::LoadOlderVersions(const QJsonObject& root, IModelInterface* model, VenueModelExecutor& executor,
                                     const Capabilities& capabilities)
    : root(root),
      model(model),
      executor(executor),
      capabilities(capabilities)
{}

void LoadOlderVersions::InsertVdm(const QString& path, const QString& key)
{
    executor.InsertMapEntry(path, key);
    FS_LOG(Information, "LoadOlderVersions::InsertVdm", "older: VDMInsert {} {}", path, key);
}

void LoadOlderVersions::SetVdm(const QString& path, const QString& value)
{
    // Values go in as text, numbers and flags included, so callers format them beforehand.
    executor.SetParameter(VenueModelId, path.toStdString(), StringFormat, value.toStdString());
    FS_LOG(Information, "LoadOlderVersions::SetVdm", "older: VdmSet {} {}", path, value);
}

// Absent sections read as empty, and the handlers that loop over them then do nothing. The result
// is true whenever the function returns; a simulated device that cannot be created ends it with an
// exception from HandleArrays instead.
bool LoadOlderVersions::Convert()
{
    HandleConfigurationSettings();
    // Both array passes come before the linked groups, which find their system groups only through
    // the ids recorded here.
    HandleArrays(root.value(QStringLiteral("repeatingArray")).toArray(), false);
    HandleArrays(root.value(QStringLiteral("distributedSubwoofers")).toArray(), true);
    HandleLinkedGroups(root.value(QStringLiteral("linkedGroup")).toArray());
    HandleAudioSettings(root.value(QStringLiteral("audioSettings")).toObject());
    const QJsonArray groups = root.value(QStringLiteral("venueDataModel"))
                                  .toObject()
                                  .value(QStringLiteral("systemGroups"))
                                  .toObject()
                                  .value(QStringLiteral("value"))
                                  .toArray();
    // Each element is a pair, the group's key followed by its settings. The device, function and
    // position lists further down have the same shape.
    for (const QJsonValue& group : groups)
        HandleSystemGroup(group.toArray());
    HandleMuteGroups(root.value(QStringLiteral("muteGroups")).toObject());
    return true;
}

// The three counters sit directly under the root, apart from the other settings. One that is
// missing is written as "0".
void LoadOlderVersions::HandleConfigurationSettings()
{
    SetVdm(QStringLiteral("venue/configsettings/nextarrayindex"), Decimal(root.value("lastusedRepeatingNumber")));
    SetVdm(QStringLiteral("venue/configsettings/nextsubwooferindex"), Decimal(root.value("lastusedWooferNumber")));
    SetVdm(QStringLiteral("venue/configsettings/speakerindex"), Decimal(root.value("lastUsedSpeakerIndex")));
    ParamLookup::ConfigurationSettings().SetVenueParameters(executor, Values(root, "configurationSettings"));
}

// Each record is one array, and records with the same groupName share a system group, created when
// the name first appears. Records named Main, Main, Side make two groups with array counts 2 and
// 1. Per-group totals are gathered on the way and written after the loop, when they are complete.
void LoadOlderVersions::HandleArrays(const QJsonArray& arrays, bool isSubwoofer)
{
    struct CallGroup {
        QString id;
        int arrays = 0;
        QStringList devices;
    };
    // Local to the call, unlike groupIdsByName. A name that occurs among both repeating arrays and
    // subwoofers therefore gets a separate group in each pass, and the later id replaces the
    // earlier one in the member map.
    std::map<QString, CallGroup> met;
    // The map sorts by name, so this list is what keeps the closing writes in the order of the
    // file.
    std::vector<QString> order; // group names in the order this call met them
    const QString arrayType = isSubwoofer ? QStringLiteral("Subwoofer Array") : QStringLiteral("Array");

    for (const QJsonValue& entry : arrays) {
        const QJsonObject record = entry.toObject();
        const QString id = Decimal(record.value("id"));
        const QString type = Decimal(record.value("type"));
        const QString linkedGroupName = record.value("linkedGroupName").toString();
        const bool isRow = record.value("isRow").toBool();
        const QString name = record.value("name").toString();
        const QString groupName = record.value("groupName").toString();

        auto found = met.find(groupName);
        QString groupId;
        if (found == met.end()) {
            groupId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
            groupIdsByName[groupName] = groupId;
            found = met.emplace(groupName, CallGroup{groupId, 0, {}}).first;
            order.push_back(groupName);
            InsertVdm(SystemGroups, groupId);
            SetVdm(Group(groupId) + "/name", groupName);
            // Taken from the first record of the group; the type of later records in it is not
            // looked at.
            SetVdm(Group(groupId) + "/grouptype", type);
        } else {
            groupId = groupIdsByName[groupName];
        }
        // The reference stays valid through the speaker loop: std::map does not move its elements.
        CallGroup& group = found->second;
        ++group.arrays;
        // Added once per array, so a group with two arrays under one linked name is listed twice.
        // HandleLinkedGroups then writes the same values to it again.
        groupIdsByLinkedGroup[linkedGroupName].append(groupId);
        FS_LOG(Information, "LoadOlderVersions::HandleArrays", "older group tracking {} {} {}", linkedGroupName,
               groupId, groupIdsByLinkedGroup.size());

        const QJsonObject canvas = record.value("containerUIDetails").toObject();
        QString x, y;
        // Coordinates may be stored as text or as numbers. Text is passed on unchanged, because
        // Decimal would turn it into "0". The form of x decides for y as well.
        if (canvas.value("x").isString()) {
            x = canvas.value("x").toString();
            y = canvas.value("y").toString();
        } else {
            x = Decimal(canvas.value("x"));
            y = Decimal(canvas.value("y"));
        }
        const QJsonValue colourValue = canvas.value("indicatorColor");
        const QString colour = colourValue.isString() ? colourValue.toString() : Decimal(colourValue);

        const QString g = Group(groupId);
        // The array's id becomes the position's key, and it is also the first half of the device
        // entries built below.
        InsertVdm(g + "/positions", id);
        const QString p = g + "/positions/" + id;
        SetVdm(p + "/arraytype", arrayType);
        SetVdm(g + "/systemtype", arrayType);
        SetVdm(p + "/name", name);
        // Written for each array in the group, so the colour of the last record is the one that
        // remains.
        SetVdm(g + "/groupcolor", colour);
        SetVdm(p + "/xpos", x);
        SetVdm(p + "/ypos", y);
        SetVdm(p + "/orientation", isRow ? QStringLiteral("1") : QStringLiteral("0"));

        QString deviceType;
        int deviceCount = 0;
        for (const QJsonValue& speakerValue : record.value("speakers").toArray()) {
            const QJsonObject speaker = speakerValue.toObject();
            // The id may be stored under either key; "uuid" wins when both are present.
            const QString deviceId =
                (speaker.contains("uuid") ? speaker.value("uuid") : speaker.value("guid")).toString();
            // Declared outside the loop because the subwoofer branch after it uses the type of the
            // last speaker.
            deviceType = speaker.value("type").toString();
            const QString matched = speaker.value("isMatched").toBool() ? QStringLiteral("1") : QStringLiteral("0");
            FS_LOG(Debug, "LoadOlderVersions::HandleArrays", "older adding simulated with guid {}", deviceId);
            const DeviceCapabilities files = capabilities.GetByDeviceName(deviceType);
            const std::string device = deviceId.toStdString();
            // The device is created before the venue lists it. A failure here ends the whole
            // conversion, with the parameters written up to this point already in the venue.
            if (!handler_utils::AddSimulatedDevice(model, device, device, files.designFile.toStdString(),
                                                   ToStd(files.objectFiles), ToStd(files.meterList),
                                                   ToStd(files.sensorList)))
                throw std::invalid_argument("older: trouble creating simulated device.");
            InsertVdm(p + "/devices", deviceId);
            const QString d = p + "/devices/" + deviceId;
            if (isSubwoofer) {
                SetVdm(p + "/arraytype", QStringLiteral("Subwoofer Array"));
                SetVdm(p + "/devicetypesub", deviceType);
            } else {
                SetVdm(p + "/devicetypela", deviceType);
            }
            SetVdm(d + "/ismatched", matched);
            SetVdm(d + "/veyralink", deviceId);
            // Builds the form SplitDeviceEntry takes apart: array 3 with device ab12 gives
            // "3_ab12".
            group.devices.append(id + "_" + deviceId);
            ++deviceCount;
        }
        // A subwoofer array carries its type under both names, and an array without speakers gets
        // an empty type in both.
        if (isSubwoofer) {
            SetVdm(p + "/devicetypesub", deviceType);
            SetVdm(p + "/devicetypela", deviceType);
        }
        // The count goes under this name for subwoofer arrays too.
        SetVdm(p + "/devicecountla", QString::number(deviceCount));
    }
    for (const QString& name : order)
        SetVdm(Group(met[name].id) + "/arraycount", QString::number(met[name].arrays));
    // Entries of all the group's arrays share one comma-separated list. Array 1 with devices a and
    // b and array 2 with device c give "1_a,1_b,2_c".
    for (const QString& name : order)
        SetVdm(Group(met[name].id) + "/deviceids", met[name].devices.join(QLatin1Char(',')));
}

// Matches by name against what HandleArrays recorded. A linked group that no array named has no
// system group to write to and is skipped.
void LoadOlderVersions::HandleLinkedGroups(const QJsonArray& linkedGroups)
{
    for (const QJsonValue& entry : linkedGroups) {
        const QJsonObject record = entry.toObject();
        const auto found = groupIdsByLinkedGroup.find(record.value("name").toString());
        if (found == groupIdsByLinkedGroup.end())
            continue;
        // The link flag is written as the words true and false, while HandleArrays writes its
        // flags as 1 and 0.
        const QString symmetry = Decimal(record.value("symmetry"));
        const QString linked =
            record.value("isSpeakerLinked").toBool() ? QStringLiteral("true") : QStringLiteral("false");
        for (const QString& groupId : found->second) {
            SetVdm(Group(groupId) + "/symmetry", symmetry);
            SetVdm(Group(groupId) + "/hwlinked", linked);
        }
    }
}

void LoadOlderVersions::HandleAudioSettings(const QJsonObject& audioSettings)
{
    const QJsonArray devices = audioSettings.value("devices").toObject().value(QStringLiteral("value")).toArray();
    for (const QJsonValue& device : devices) {
        FS_LOG(Debug, "LoadOlderVersions::HandleAudioSettings", "older handling device");
        HandleDevice(device.toArray());
    }
}

// The entry is a pair of device id and settings. The device's own parameters are applied first,
// then those of its functions. A missing element reads as empty, not as an error.
void LoadOlderVersions::HandleDevice(const QJsonArray& entry)
{
    const QString deviceId = entry.at(0).toString();
    const QJsonObject settings = entry.at(1).toObject();
    ParamLookup::Device().SetXParameters(model, Values(settings, "parameterValues"), deviceId);
    const QJsonArray functions = settings.value("functionValues").toObject().value(QStringLiteral("value")).toArray();
    for (const QJsonValue& functionValue : functions) {
        const QJsonArray function = functionValue.toArray();
        const QString name = function.at(0).toString();
        const QJsonObject values = function.at(1).toObject().value(QStringLiteral("values")).toObject();
        // The names are compared exactly, case included, and a function with another name is
        // passed over.
        if (name == QLatin1String("Eq"))
            ParamLookup::EqBands().SetXParameters(model, values, deviceId);
        else if (name == QLatin1String("LPF"))
            ParamLookup::LowPass().SetXParameters(model, values, deviceId);
        else if (name == QLatin1String("HPF"))
            ParamLookup::HighPass().SetXParameters(model, values, deviceId);
    }
}

// The key is taken from the file, not made fresh as in HandleArrays. The group's own values are
// under "parameterValues", while "functionValues" holds the list of its positions.
void LoadOlderVersions::HandleSystemGroup(const QJsonArray& entry)
{
    const QString groupKey = entry.at(0).toString();
    const QJsonObject settings = entry.at(1).toObject();
    InsertVdm(SystemGroups, groupKey);
    ParamLookup::SystemGroup(groupKey).SetVenueParameters(executor, Values(settings, "parameterValues"));
    // Every position entry, each on its position, created first.
    const QJsonArray positions = settings.value("functionValues").toObject().value(QStringLiteral("value")).toArray();
    for (const QJsonValue& positionValue : positions) {
        const QJsonArray position = positionValue.toArray();
        const QString positionKey = position.at(0).toString();
        // Inserted before its values are set, because the paths of those values run through this
        // key.
        InsertVdm(Group(groupKey) + "/positions", positionKey);
        ParamLookup::Position(groupKey, positionKey)
            .SetVenueParameters(executor, position.at(1).toObject().value(QStringLiteral("values")).toObject());
    }
}

// A mute group is a pair of key and speaker list, and here the list is the second element itself,
// without a "value" object around it.
void LoadOlderVersions::HandleMuteGroups(const QJsonObject& muteGroups)
{
    const QJsonArray groups = muteGroups.value("customMuteGroups").toObject().value(QStringLiteral("value")).toArray();
    for (const QJsonValue& groupValue : groups) {
        const QJsonArray group = groupValue.toArray();
        const QString key = group.at(0).toString();
        const QString base = "venue/custommutegroups/" + key;
        InsertVdm(QStringLiteral("venue/custommutegroups"), key);
        for (const QJsonValue& speakerValue : group.at(1).toArray()) {
            const QString speaker = speakerValue.toObject().value("speakerGuid").toString();
            // The speaker's GUID is the key of the entry, so membership shows in the path and not
            // in a stored value.
            InsertVdm(base + "/speakers", speaker);
            SetVdm(base + "/speakers/" + speaker + "/placeholder", QString());
        }
    }
}

// Fills four group slots per device, from widest to narrowest: the venue, its system group, its
// position and the device itself. Entry "3_ab12" in group g1 gets the ids VENUE_GUID, g1, 3 and
// ab12 in slots 1 to 4.
void LoadOlderVersions::MigrateDeviceGroups(IModelInterface* model, VenueModelExecutor& executor)
{
    ForEachDeviceEntry(
        executor, "LoadOlderVersions::MigrateDeviceGroups",
        [&](const QString& sg, SectionType, const QString& position, const QString& device) {
            const QString groupName = executor.GetParameterString(VDMUtils::GetSystemGroupParamPath(sg, "name"));
            const QString positionName =
                executor.GetParameterString(VDMUtils::GetPositionParamPath(sg, position, "name"));
            std::string deviceName;
            // After a failed read the text is cleared, so nothing the call may have left there is
            // used; slot 4 is then written with an empty name.
            if (model &&
                !model->GetParameter(device.toStdString(), "/configuration/device/name", deviceName, "variant"))
                deviceName.clear();
            SetGainAndDelayGroup(model, device, 1, QStringLiteral("VENUE_GUID"), QStringLiteral("Venue"));
            SetGainAndDelayGroup(model, device, 2, sg, groupName);
            SetGainAndDelayGroup(model, device, 3, position, positionName);
            SetGainAndDelayGroup(model, device, 4, device, QString::fromStdString(deviceName));
        });
}

// Gain and delay keep separate group trees on the device, and both get the same id and name for a
// slot.
void LoadOlderVersions::SetGainAndDelayGroup(IModelInterface* model, const QString& device, int slot, const QString& id,
                                             const QString& name)
{
    SetDeviceGroup(model, device, QStringLiteral("/Audio/User/Gain/"), slot, id, name);
    SetDeviceGroup(model, device, QStringLiteral("/Audio/User/Delay/"), slot, id, name);
}

void LoadOlderVersions::SetDeviceGroup(IModelInterface* model, const QString& device, const QString& prefix, int slot,
                                       const QString& id, const QString& name)
{
    if (!model)
        return;
    const std::string guid = device.toStdString();
    // For gain and slot 2 this gives "/Audio/User/Gain/Group 2/", and the four parameters below
    // are appended to it.
    const std::string base = (prefix + "Group " + QString::number(slot) + "/").toStdString();
    model->SetParameter(guid, base + "ID", id.toStdString(), "variant");
    model->SetParameter(guid, base + "Name", name.toStdString(), "variant");
    // The id and name are already written at this point, so the slot is not enabled while it still
    // lacks them.
    model->SetParameter(guid, base + "Enable", "1", "variant");
    model->SetParameter(guid, base + "Active", "1", "variant");
}

// Level 4 is keyed by the section of the position, not by the device as in MigrateDeviceGroups, so
// devices of one section at one position share its bands.
void LoadOlderVersions::MigrateEQBands(IModelInterface* model, VenueModelExecutor& executor)
{
    ForEachDeviceEntry(
        executor, "LoadOlderVersions::MigrateEQBands",
        [model, &executor](const QString& sg, SectionType section, const QString& position, const QString& device) {
            const QString sectionId = VDMUtils::GetPositionSectionId(position, section);
            // If the venue level uses two parametric bands they become 1 and 2, and the system
            // group level goes on at 3. The count restarts for the next entry, so two devices with
            // the same layout arrive at the same virtual bands and join them as separate circuits.
            int nextVirtualBand = 1; // one count across the device's four levels
            MigrateEQBandsForLevel(model, executor, device, QStringLiteral("VENUE_GUID"),
                                   "/Grouping/Groups/1/Parameters", nextVirtualBand);
            MigrateEQBandsForLevel(model, executor, device, sg, "/Grouping/Groups/2/Parameters", nextVirtualBand);
            MigrateEQBandsForLevel(model, executor, device, position, "/Grouping/Groups/3/Parameters", nextVirtualBand);
            MigrateEQBandsForLevel(model, executor, device, sectionId, "/Grouping/Groups/4/Parameters",
                                   nextVirtualBand);
        });
}

// Moves one level's list from the device into the venue, with the device's id as the circuit.
// Bands 3 and 25, with the count at 1, become PEQ virtual band 1 with physical index 3 and LPF
// virtual band 1 with physical index 1. The count then stands at 2.
void LoadOlderVersions::MigrateEQBandsForLevel(IModelInterface* model, VenueModelExecutor& executor,
                                               const QString& circuit, const QString& group, const QString& listPath,
                                               int& nextVirtualBand)
{
    // An empty result also covers a failed read; in both cases the device's list is left as it is.
    const std::vector<int> bands = ReadEQPhysicalBands(model, circuit, listPath);
    if (bands.empty())
        return;
    for (const int physical : bands) {
        QString type;
        int vb = 1;
        int index = 1;
        // Only these 24 bands draw on the running count. The two filters exist once each, so their
        // virtual band and index stay at 1.
        if (physical >= 1 && physical <= 24) {
            type = QStringLiteral("PEQ");
            vb = nextVirtualBand++;
            index = physical;
        } else if (physical == 25) {
            type = QStringLiteral("LPF");
        } else if (physical == 26) {
            type = QStringLiteral("HPF");
        } else {
            // Below 1 names no band either: nothing on the device would take it.
            FS_LOG(Critical, "LoadOlderVersions::MigrateEQBandsForLevel",
                   "MigrateEQBandsForLevel: Unknown physical band{}", physical);
            // Leaves the count alone, so an unknown band makes no gap in the numbering. The 0 that
            // ReadEQPhysicalBands returns for unreadable numbers ends up here.
            continue;
        }
        const QString groupPath = EqGroups + "/" + group;
        const QString typesPath = groupPath + "/bandtypes";
        const QString listOfBands = typesPath + "/" + type + "/virtualbands";
        const QString bandPath = listOfBands + "/" + QString::number(vb);
        // The missing levels are inserted from the outside in, each below one that exists by then.
        // If the band is already there, so are its parents, and the checks inside can be skipped.
        if (!executor.HasParameter(bandPath)) {
            if (!executor.HasParameter(groupPath))
                executor.InsertMapEntry(EqGroups, group);
            if (!executor.HasParameter(typesPath + "/" + type))
                executor.InsertMapEntry(typesPath, type);
            executor.InsertMapEntry(listOfBands, QString::number(vb));
        }
        // Tested apart from the band, which may have been created for another device and then
        // lacks only this circuit.
        if (!executor.HasParameter(bandPath + "/circuits/" + circuit))
            executor.InsertMapEntry(bandPath + "/circuits", circuit);
        executor.SetParameterInt(bandPath + "/circuits/" + circuit + "/physicalindex", index);
    }
    // Emptying the list marks the level as moved: a second run reads empty text and returns early.
    // It comes last, after the bands are in the venue, and also drops entries that were skipped as
    // unknown.
    if (!model || !model->SetParameter(circuit.toStdString(), listPath.toStdString(), std::string(), "variant"))
        FS_LOG(Debug, "LoadOlderVersions::MigrateEQBandsForLevel",
               "MigrateEQBandsForLevel() failed to clear groups parameter");
}

// Reads comma-separated pairs and takes the number after the colon: "a:Band5,b:Band25" gives 5 and
// 25. The part before the colon is not used.
std::vector<int> LoadOlderVersions::ReadEQPhysicalBands(IModelInterface* model, const QString& device,
                                                        const QString& listPath)
{
    std::string text;
    if (!model || !model->GetParameter(device.toStdString(), listPath.toStdString(), text, "variant")) {
        FS_LOG(Critical, "LoadOlderVersions::ReadEQPhysicalBands",
               "ReadEQVirtualBands() failed to read groups parameter");
        return {};
    }
    // Empty text is the normal state of a level without bands. Splitting it would give one empty
    // entry, which would be logged below as a parse failure.
    if (text.empty())
        return {};
    std::vector<int> bands;
    for (const QString& entry : QString::fromStdString(text).split(QLatin1Char(','))) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        // An entry needs exactly one colon; others are logged, shortened, and left out of the
        // result.
        if (parts.size() != 2) {
            FS_LOG(Critical, "LoadOlderVersions::ReadEQPhysicalBands", "ReadEQPhysicalBands() failed to parse{}",
                   entry.left(128));
            continue;
        }
        QString number = parts.at(1);
        // A bare number is accepted as well, since removing a word that is not there changes
        // nothing.
        number.remove(QStringLiteral("Band"), Qt::CaseSensitive);
        bool ok = false;
        const int physical = number.toInt(&ok);
        // An unreadable number is kept as 0, which is no valid band, so that the caller reports
        // and skips it.
        bands.push_back(ok ? physical : 0);
    }
    return bands;
}
