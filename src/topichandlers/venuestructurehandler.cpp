#include "venuestructurehandler.h"

#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/GroupRelations/grouprelationservice.h"
#include "venue/VenueLogic/Structure/structureeditoutcome.h"
#include "venue/VenueLogic/Structure/venuejsonutil.h"
#include "venue/VenueLogic/Structure/venuestructurecoordinator.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/handlers/handler_utils.h"
#include "logging/HLogger.h"

#include <QJsonArray>

#include <algorithm>
#include <optional>
#include <set>

namespace {

const char* const Caller = "VenueStructureHandler::ProcessMessage";

enum Command : int {
    CheckCreateSysGroup = 0,
    CreateSysGroups,
    DeleteSysGroups,
    CheckChangePositionCount,
    AddPositions,
    RemovePositions,
    CheckDeletePositions,
    AddDevices,
    RemoveDevices,
    CheckAddSpeakers,
    AddSpeakersLinked,
    RemoveDevicesLinked,
    CheckChangeSymmetry,
    ChangeSymmetry,
    CheckChangeOrientation,
    ChangeOrientation,
    CheckChangeSpeakerCount,
    CheckReplaceSectionSpeakers,
    ReplaceSectionSpeakers,
    CreateUserGroup,
    DeleteUserGroup,
    EditUserGroup,
    FirstEQCommand,
    GetEQBandAvailability = 33,
    CheckAddCircuitToUserGroup = 34,
    CheckRemoveCircuitFromUserGroup,
    CheckDeleteUserGroup,
};

const char* const Words[] = {
    "CHECK_ALLOWED_TO_CREATE_SYS_GROUP",
    "CREATE_SYS_GROUPS",
    "DELETE_SYS_GROUPS",
    "CHECK_ALLOWED_TO_CHANGE_POSITION_COUNT",
    "ADD_POSITIONS",
    "REMOVE_POSITIONS",
    "CHECK_ALLOWED_TO_DELETE_POSITIONS",
    "ADD_DEVICES",
    "REMOVE_DEVICES",
    "CHECK_ALLOWED_TO_ADD_SPEAKERS",
    "ADD_SPEAKERS_LINKED",
    "REMOVE_DEVICES_LINKED",
    "CHECK_ALLOWED_TO_CHANGE_SYS_GROUP_SYMMETRY",
    "CHANGE_SYS_GROUP_SYMMETRY",
    "CHECK_ALLOWED_TO_CHANGE_POSITION_ORIENTATION",
    "CHANGE_POSITION_ORIENTATION",
    "CHECK_ALLOWED_TO_CHANGE_SPEAKER_COUNT",
    "CHECK_ALLOWED_TO_REPLACE_POSITION_SECTION_SPEAKERS",
    "REPLACE_POSITION_SECTION_SPEAKERS",
    "CREATE_USER_GROUP",
    "DELETE_USER_GROUP",
    "EDIT_USER_GROUP",
    "ALLOCATE_EQ_BAND",
    "DEALLOCATE_EQ_BAND",
    "EQ_COPY_BAND",
    "EQ_COPY_GROUP",
    "EQ_PASTE_TO_EXISTING",
    "EQ_PASTE_AS_NEW",
    "EQ_PASTE_ALL",
    "EQ_RESET_BAND",
    "EQ_RESET_GROUP",
    "SUBSCRIBE_TO_EQ_STRUCTURE",
    "UNSUBSCRIBE_FROM_EQ_STRUCTURE",
    "GET_EQ_BAND_AVAILABILITY",
    "CHECK_ALLOWED_TO_ADD_CIRCUIT_TO_USER_GROUP",
    "CHECK_ALLOWED_TO_REMOVE_CIRCUIT_FROM_USER_GROUP",
    "CHECK_ALLOWED_TO_DELETE_USER_GROUP",
};

QJsonObject Object(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toObject();
}

// The key's array, or nothing (the reply set to 400) when it holds more than the limit.
std::optional<QJsonArray> BoundedArray(const QJsonObject& object, const char* key, HandlerResponse& response)
{
    const QJsonArray array = object.value(QLatin1String(key)).toArray();
    if (array.size() > VenueStructureHandler::MaxListEntries) {
        TAVRIN_LOG(Warning, Caller,
                   "List \"" + std::string(key) + "\" refused: " + std::to_string(array.size()) + " entries, at most " +
                       std::to_string(VenueStructureHandler::MaxListEntries));
        response.status = 400;
        response.response.insert("error", QStringLiteral("Too many entries in \"%1\"").arg(QLatin1String(key)));
        return std::nullopt;
    }
    return array;
}

QStringList Texts(const QJsonArray& array)
{
    QStringList texts;
    for (const QJsonValue& value : array)
        texts.append(value.isString() ? value.toString() : QString());
    return texts;
}

void Refuse(HandlerResponse& response, const QString& error)
{
    response.status = 400;
    response.response.insert("error", error);
}

// The key's object; nothing (the reply set to 400) when it is absent or of another type: an edit
// without its record would do nothing.
std::optional<QJsonObject> RequiredObject(const QJsonObject& object, const char* key, HandlerResponse& response)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isObject()) {
        Refuse(response, QStringLiteral("\"%1\" must be an object").arg(QLatin1String(key)));
        return std::nullopt;
    }
    return value.toObject();
}

// The key's array, within its limit; nothing (the reply set to 400) when it is absent, of another
// type or too long.
std::optional<QJsonArray> RequiredArray(const QJsonObject& object, const char* key, HandlerResponse& response)
{
    if (!object.value(QLatin1String(key)).isArray()) {
        Refuse(response, QStringLiteral("\"%1\" must be a list").arg(QLatin1String(key)));
        return std::nullopt;
    }
    return BoundedArray(object, key, response);
}

// The edit's outcome with the entries the readers could not read counted as refused.
StructureEditOutcome WithUnread(StructureEditOutcome outcome, qsizetype unread)
{
    // A request refused whole says only why.
    if (outcome.RefusedWhole())
        return outcome;
    for (qsizetype i = 0; i < unread; ++i)
        outcome.Refuse(QStringLiteral("a position could not be read: it lacks \"x\", \"y\", \"name\" or "
                                      "\"orientation\""));
    return outcome;
}

// ---- the one cap on simulated devices, before an edit that makes speakers starts: every new
// speaker is a simulated device, so an edit that would pass the cap is refused whole.

// True, with the refusal in the response, when `added` more speakers (`removed` going first)
// would pass the cap.
bool RefusedByDeviceCap(HandlerResponse& response, qint64 added, qint64 removed = 0)
{
    std::string reason;
    const qint64 growth = added - removed;
    if (growth <= 0 || handler_utils::CanAddSimulatedDevices(static_cast<std::size_t>(growth), &reason))
        return false;
    TAVRIN_LOG(Warning, Caller, "Edit refused: " + reason);
    Refuse(response, "Too many speakers: " + QString::fromStdString(reason));
    return true;
}

// New positions take the speakers of a position their group has already: at most its fullest.
qint64 SpeakersOfNewPositions(const std::vector<NewPositionData>& positions)
{
    qint64 speakers = 0;
    for (const NewPositionData& position : positions) {
        const VALSystemGroupPtr group = VenueAbstractLayer::GetInstance().GetSystemGroup(position.systemGroupId);
        if (!group)
            continue;
        qint64 fullest = 0;
        for (const VALPositionPtr& existing : group->GetPositions())
            fullest = std::max<qint64>(fullest, existing->GetSpeakerCount());
        speakers += fullest;
    }
    return speakers;
}

// A section's speakers are replaced in every position linked with a listed one.
std::pair<qint64, qint64> SpeakersOfReplacement(const SectionReplacementData& replacement)
{
    const auto section = static_cast<SectionType>(replacement.section);
    std::set<VALPositionPtr> emptied;
    qint64 added = 0;
    qint64 removed = 0;
    for (const QString& id : replacement.positionIds) {
        const VALPositionPtr position = VenueAbstractLayer::GetInstance().GetPosition(id);
        if (!position || emptied.count(position) != 0)
            continue;
        const qint64 count = position->GetSpeakerCountForSection(section);
        if (count == 0)
            continue;
        const VALPositionList linked = position->GetLinkedPositions();
        added += count * linked.size();
        for (const VALPositionPtr& each : linked)
            if (emptied.insert(each).second)
                removed += each->GetSpeakersForSection(section).size();
    }
    return {added, removed};
}

} // namespace

VenueStructureHandler& VenueStructureHandler::GetInstance()
{
    static VenueStructureHandler handler;
    return handler;
}

VenueStructureHandler::VenueStructureHandler() : coordinator(VenueStructureCoordinator::GetInstance())
{
    int number = 0;
    for (const char* word : Words)
        commands.insert(QString::fromLatin1(word), number++);
}

void VenueStructureHandler::Initialize(EQActionGroupManager* manager)
{
    TAVRIN_LOG(Debug, "VenueStructureHandler::Initialize", "VenueStructureHandler: Initialize");
    if (!registered) {
        registered = true;
        ControlApiServer::GetInstance().RegisterHandler("VENUE_STRUCTURE", this);
    }
    eqManager = manager;
    TAVRIN_LOG(Debug, "VenueStructureHandler::Initialize",
               "VenueStructureHandler: Initialized with EQActionGroupManager reference");
}

std::vector<SpeakerData> VenueStructureHandler::GetSpeakerList(const QJsonObject& data)
{
    std::vector<SpeakerData> speakers;
    for (const QJsonValue& element : data.value("speakers").toArray()) {
        SpeakerData speaker;
        if (VenueJsonUtil::parseSpeaker(element.toObject(), speaker))
            speakers.push_back(speaker);
        else
            TAVRIN_LOG(Warning, Caller, "Device parse failed: invalid speaker in list");
    }
    return speakers;
}

bool VenueStructureHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    const QString command = VenueJsonUtil::ReadString(data, "command");
    response.response.insert("command", "AT_" + command);
    const auto found = commands.constFind(command);
    if (found == commands.constEnd()) {
        response.status = 400;
        response.response.insert("message", "Error: Invalid command");
        return true;
    }
    response.status = 200;
    const int number = found.value();
    switch (number) {
    case CheckCreateSysGroup:
    case CheckChangePositionCount:
    case CheckDeletePositions:
    case CheckChangeSymmetry:
    case CheckChangeOrientation:
    case CheckChangeSpeakerCount:
    case CheckReplaceSectionSpeakers:
    case CheckAddCircuitToUserGroup:
    case CheckRemoveCircuitFromUserGroup:
    case CheckDeleteUserGroup:
        RunCheck(number, response, data);
        break;
    case CheckAddSpeakers:
    case GetEQBandAvailability:
        break;
    default:
        if (number >= FirstEQCommand && number < GetEQBandAvailability) {
            RunEQCommand(command, response, info, data);
        } else {
            RunEdit(number, response, data);
        }
        break;
    }
    return true;
}

void VenueStructureHandler::RunCheck(int command, HandlerResponse& response, const QJsonObject& data)
{
    GroupRelationService& relations = GroupRelationService::GetInstance();
    VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    bool allowed = true;
    bool refactor = false;
    switch (command) {
    case CheckCreateSysGroup:
        allowed = relations.IsNewSystemGroupAllowed();
        break;
    case CheckChangePositionCount: {
        const std::optional<QJsonArray> entries = BoundedArray(data, "positionCounts", response);
        if (!entries)
            return;
        for (const QJsonValue& value : *entries) {
            const QJsonObject entry = value.toObject();
            const VALSystemGroupPtr group = layer.GetSystemGroup(VenueJsonUtil::ReadString(entry, "systemGroupGuid"));
            if (!group)
                continue;
            const int wanted = VenueJsonUtil::ReadInt(entry, "newCount");
            const int current = group->GetPositionCount();
            if (wanted > current) {
                allowed = !relations.AddingNewPositionsWouldDriveGainOutOfRange(group);
            } else if (wanted < current) {
                const VALPositionList positions = group->GetPositions();
                allowed =
                    !relations.RemovingPositionsWouldDriveGainOutOfRange(group, positions.mid(std::max(wanted, 0)));
            }
            if (!allowed)
                break;
        }
        break;
    }
    case CheckDeletePositions: {
        const std::optional<QJsonArray> entries = BoundedArray(data, "systemGroupPositions", response);
        if (!entries)
            return;
        for (const QJsonValue& value : *entries) {
            const QJsonObject entry = value.toObject();
            const VALSystemGroupPtr group = layer.GetSystemGroup(VenueJsonUtil::ReadString(entry, "systemGroupGuid"));
            if (!group)
                continue;
            const std::optional<QJsonArray> ids = BoundedArray(entry, "positionIds", response);
            if (!ids)
                return;
            VALPositionList positions;
            for (const QString& id : Texts(*ids))
                if (const VALPositionPtr position = layer.GetPosition(id))
                    positions.append(position);
            allowed = !relations.RemovingPositionsWouldDriveGainOutOfRange(group, positions);
            if (!allowed)
                break;
        }
        break;
    }
    case CheckChangeSymmetry: {
        const std::optional<QJsonArray> ids = BoundedArray(data, "systemGroupGuids", response);
        if (!ids)
            return;
        const int symmetry = VenueJsonUtil::ReadInt(data, "symmetryType");
        for (const QString& id : Texts(*ids)) {
            const VALSystemGroupPtr group = layer.GetSystemGroup(id);
            if (!group)
                continue;
            bool required = false;
            allowed = relations.IsSymmetryChangeAllowed(group, symmetry, required);
            if (!allowed)
                break;
            refactor = refactor || required;
        }
        response.response.insert("symmetryRefactorRequired", refactor);
        break;
    }
    case CheckChangeOrientation: {
        const std::optional<QJsonArray> ids = BoundedArray(data, "positionIds", response);
        if (!ids)
            return;
        const bool row = VenueJsonUtil::ReadInt(data, "orientation") != 0;
        std::set<VALPositionPtr> examined;
        for (const QString& id : Texts(*ids)) {
            const VALPositionPtr position = layer.GetPosition(id);
            if (!position)
                continue;
            for (const VALPositionPtr& linked : position->GetLinkedPositions()) {
                if (examined.count(linked))
                    continue;
                examined.insert(linked);
                allowed = !relations.OrientationChangeWouldDriveGainOutOfRange(linked, row);
                if (!allowed)
                    break;
            }
            if (!allowed)
                break;
        }
        break;
    }
    case CheckChangeSpeakerCount: {
        const std::optional<QJsonArray> entries = BoundedArray(data, "speakerCounts", response);
        if (!entries)
            return;
        std::set<VALPositionPtr> examined;
        for (const QJsonValue& value : *entries) {
            const QJsonObject entry = value.toObject();
            const VALPositionPtr position = layer.GetPosition(VenueJsonUtil::ReadString(entry, "positionId"));
            if (!position || examined.count(position))
                continue;
            const int wanted = VenueJsonUtil::ReadInt(entry, "newSpeakerCount");
            const auto section = static_cast<SectionType>(VenueJsonUtil::ReadInt(entry, "sectionType"));
            for (const VALPositionPtr& linked : position->GetLinkedPositions()) {
                examined.insert(linked);
                const int current = linked->GetSpeakerCountForSection(section);
                bool required = false;
                if (wanted > current) {
                    allowed =
                        relations.AddingSpeakersToPositionAllowed(linked, static_cast<int32_t>(section), required);
                } else if (wanted < current) {
                    const VALSpeakerList going = linked->GetSpeakersForSection(section).mid(std::max(wanted, 0));
                    allowed = relations.RemovingSpeakersFromPositionAllowed(linked, going,
                                                                            static_cast<int32_t>(section), required);
                } else {
                    continue;
                }
                if (!allowed)
                    break;
                refactor = refactor || required;
            }
            if (!allowed)
                break;
        }
        response.response.insert("symmetryRefactorRequired", refactor);
        break;
    }
    case CheckReplaceSectionSpeakers: {
        const std::optional<QJsonArray> ids = BoundedArray(data, "positionIds", response);
        if (!ids)
            return;
        allowed = !relations.ReplacingSectionSpeakersWouldDriveGainOutOfRange(
            Texts(*ids), VenueJsonUtil::ReadInt(data, "sectionType"));
        break;
    }
    case CheckAddCircuitToUserGroup:
    case CheckRemoveCircuitFromUserGroup: {
        const VALSpeakerPtr speaker = layer.GetSpeaker(VenueJsonUtil::ReadString(data, "circuitGuid"));
        if (!speaker)
            return Refuse(response, "Circuit not found");
        const VALUserGroupPtr group = layer.GetUserGroup(VenueJsonUtil::ReadString(data, "userGroupGuid"));
        if (!group)
            return Refuse(response, "User group not found");
        QStringList reasons;
        allowed = command == CheckAddCircuitToUserGroup
                      ? relations.IsCircuitAdditionToUserGroupAllowed(speaker, group, reasons)
                      : relations.IsCircuitRemovalFromUserGroupAllowed(speaker, group, reasons);
        response.response.insert("reasons", QJsonArray::fromStringList(reasons));
        break;
    }
    case CheckDeleteUserGroup: {
        const VALUserGroupPtr group = layer.GetUserGroup(VenueJsonUtil::ReadString(data, "userGroupGuid"));
        if (!group)
            return Refuse(response, "User group not found");
        for (const VALSpeakerPtr& speaker : group->GetSpeakers()) {
            QStringList reasons;
            allowed = relations.IsCircuitRemovalFromUserGroupAllowed(speaker, group, reasons) && allowed;
        }
        break;
    }
    default:
        break;
    }
    response.response.insert("allowed", allowed);
}

void VenueStructureHandler::RunEdit(int command, HandlerResponse& response, const QJsonObject& data)
{
    // An edit answers what it did: refused or done in part, the reply says so.
    const auto answer = [&response](const StructureEditOutcome& outcome) {
        if (outcome.Succeeded())
            return;
        response.status = outcome.Status();
        response.response.insert("error", outcome.Text());
    };
    switch (command) {
    case CreateSysGroups: {
        TAVRIN_LOG(Debug, Caller, "Create new group");
        NewSystemGroupData group;
        const QJsonObject groupData = Object(data, "groupData");
        if (!VenueJsonUtil::ParseSystemGroup(groupData, group))
            return Refuse(response, "Could not parse group info");
        // Every speaker asked for is a device: the whole request is bounded before any is made.
        const qint64 speakers = static_cast<qint64>(group.positions.size()) * std::max(group.speakerCount, 0);
        if (!group.speakerType.isEmpty() && speakers > GroupRelationService::MaxNewSpeakers) {
            TAVRIN_LOG(Warning, Caller,
                       "Create new group refused: " + std::to_string(speakers) + " speakers, at most " +
                           std::to_string(GroupRelationService::MaxNewSpeakers));
            return Refuse(response, "Too many speakers");
        }
        if (!group.speakerType.isEmpty() && RefusedByDeviceCap(response, speakers))
            return;
        // The positions the reader left out were asked for too.
        const QJsonValue listed = groupData.value(QLatin1String("positions"));
        const qsizetype unread =
            listed.isArray() ? listed.toArray().size() - static_cast<qsizetype>(group.positions.size()) : 0;
        answer(WithUnread(coordinator.CreateSystemGroup(group), unread));
        break;
    }
    case DeleteSysGroups: {
        TAVRIN_LOG(Debug, Caller, "Delete group");
        const std::optional<QJsonObject> groupData = RequiredObject(data, "groupData", response);
        if (!groupData)
            return;
        QString id;
        VenueJsonUtil::ParseSystemGroupId(*groupData, id);
        const VALSystemGroupPtr group = VenueAbstractLayer::GetInstance().GetSystemGroup(id);
        if (!group)
            return Refuse(response, QStringLiteral("System group %1 not found").arg(StructureEditOutcome::Quoted(id)));
        answer(coordinator.DeleteSystemGroup(group));
        break;
    }
    case AddPositions: {
        TAVRIN_LOG(Debug, Caller, "Add to group");
        const std::optional<QJsonArray> elements = RequiredArray(data, "positions", response);
        if (!elements)
            return;
        std::vector<NewPositionData> positions;
        qsizetype unread = 0;
        for (const QJsonValue& element : *elements) {
            NewPositionData position;
            if (VenueJsonUtil::ParsePosition(element.toObject(), position)) {
                positions.push_back(position);
            } else {
                TAVRIN_LOG(Warning, Caller, "Position parse failed: invalid position in list");
                ++unread;
            }
        }
        if (RefusedByDeviceCap(response, SpeakersOfNewPositions(positions)))
            return;
        answer(WithUnread(coordinator.AddPositions(positions), unread));
        break;
    }
    case RemovePositions: {
        TAVRIN_LOG(Debug, Caller, "Remove from group");
        const std::optional<QJsonArray> elements = RequiredArray(data, "positions", response);
        if (!elements)
            return;
        QStringList ids;
        for (const QJsonValue& element : *elements) {
            QString id;
            VenueJsonUtil::ParsePositionId(element.toObject(), id);
            ids.append(id);
        }
        answer(coordinator.RemovePositions(ids, true));
        break;
    }
    case AddDevices:
    case RemoveDevices:
        if (BoundedArray(data, "speakers", response))
            GetSpeakerList(data);
        break;
    case AddSpeakersLinked: {
        const std::optional<QJsonObject> speakerData = RequiredObject(data, "speakerData", response);
        if (!speakerData)
            return;
        SpeakerAdditionData addition;
        VenueJsonUtil::ParseSpeakerAddition(*speakerData, addition);
        if (addition.speakerCount > GroupRelationService::MaxNewSpeakers)
            return Refuse(response, "Too many speakers");
        if (const VALPositionPtr position = VenueAbstractLayer::GetInstance().GetPosition(addition.positionId);
            position && RefusedByDeviceCap(response, static_cast<qint64>(std::max(addition.speakerCount, 0)) *
                                                         position->GetLinkedPositions().size()))
            return;
        answer(coordinator.AddLinkedSpeakers(addition));
        break;
    }
    case RemoveDevicesLinked: {
        const std::optional<QJsonArray> elements = RequiredArray(data, "speakers", response);
        if (!elements)
            return;
        std::vector<SpeakerRefData> refs;
        for (const QJsonValue& element : *elements) {
            SpeakerRefData ref;
            VenueJsonUtil::ParseSpeakerRef(element.toObject(), ref);
            refs.push_back(ref);
        }
        answer(coordinator.RemoveLinkedSpeakers(refs));
        break;
    }
    case ChangeSymmetry: {
        const std::optional<QJsonObject> symmetryData = RequiredObject(data, "symmetryData", response);
        if (!symmetryData)
            return;
        SymmetryChangeData change;
        VenueJsonUtil::ParseSymmetryChange(*symmetryData, change);
        answer(coordinator.UpdateSystemGroupSymmetry(change));
        break;
    }
    case ChangeOrientation: {
        const std::optional<QJsonObject> orientationData = RequiredObject(data, "orientationData", response);
        if (!orientationData)
            return;
        OrientationChangeData change;
        VenueJsonUtil::ParseOrientationChange(*orientationData, change);
        answer(coordinator.UpdatePositionOrientation(change));
        break;
    }
    case ReplaceSectionSpeakers: {
        const std::optional<QJsonObject> replacementData = RequiredObject(data, "replacementData", response);
        if (!replacementData)
            return;
        SectionReplacementData replacement;
        if (!VenueJsonUtil::ParseSectionReplacement(*replacementData, replacement))
            return Refuse(response, "Too many entries in \"positionIds\"");
        if (const auto [added, removed] = SpeakersOfReplacement(replacement);
            RefusedByDeviceCap(response, added, removed))
            return;
        answer(coordinator.ReplacePositionSectionSpeakers(replacement));
        break;
    }
    case CreateUserGroup: {
        const std::optional<QJsonObject> groupData = RequiredObject(data, "groupData", response);
        if (!groupData)
            return;
        UserGroupData group;
        if (!VenueJsonUtil::ParseUserGroup(*groupData, group))
            return Refuse(response, "Too many entries in \"speakerList\"");
        answer(coordinator.CreateUserGroup(group));
        break;
    }
    case DeleteUserGroup: {
        const std::optional<QJsonObject> groupData = RequiredObject(data, "groupData", response);
        if (!groupData)
            return;
        QString id;
        VenueJsonUtil::ParseUserGroupId(*groupData, id);
        answer(coordinator.DeleteUserGroup(id));
        break;
    }
    case EditUserGroup: {
        const std::optional<QJsonObject> editData = RequiredObject(data, "editData", response);
        if (!editData)
            return;
        UserGroupEditData edit;
        if (!VenueJsonUtil::ParseUserGroupEdit(*editData, edit))
            return Refuse(response, "Too many entries in \"editData\"");
        answer(coordinator.EditUserGroup(edit));
        break;
    }
    default:
        break;
    }
}
