#include "structurechecks.h"

#include "structurerequests.h"

#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuejsonutil.h"

#include <QJsonArray>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

using namespace StructureRequests;

namespace {

// The entries of the key's list, within its bound, each with the system group it names by
// "systemGroupGuid"; an entry naming no group of the venue is left out. Nothing (the reply set to
// 400) past the bound.
std::optional<std::vector<std::pair<QJsonObject, VALSystemGroupPtr>>>
GroupEntries(VenueAbstractLayer& layer, const QJsonObject& data, const char* key, HandlerResponse& response)
{
    const std::optional<QJsonArray> list = BoundedArray(data, key, response);
    if (!list)
        return std::nullopt;
    std::vector<std::pair<QJsonObject, VALSystemGroupPtr>> entries;
    for (const QJsonValue& value : *list) {
        const QJsonObject entry = value.toObject();
        if (VALSystemGroupPtr group = layer.GetSystemGroup(VenueJsonUtil::ReadString(entry, "systemGroupGuid")))
            entries.emplace_back(entry, std::move(group));
    }
    return entries;
}

} // namespace

void StructureChecks::Run(int command, HandlerResponse& response, const QJsonObject& data) const
{
    bool allowed = true;
    bool refactor = false;
    switch (command) {
    case CheckCreateSysGroup:
        allowed = relations.IsNewSystemGroupAllowed();
        break;
    case CheckChangePositionCount: {
        const auto entries = GroupEntries(layer, data, "positionCounts", response);
        if (!entries)
            return;
        for (const auto& [entry, group] : *entries) {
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
        const auto entries = GroupEntries(layer, data, "systemGroupPositions", response);
        if (!entries)
            return;
        for (const auto& [entry, group] : *entries) {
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
