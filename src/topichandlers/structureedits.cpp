/*
 * Carries out one structure edit per request. Run picks the case for the command, reads its record
 * or list out of the JSON data, bounds it, and for edits that make speakers asks the device cap
 * before it calls the coordinator. A refusal on the way writes its error into the response and
 * returns, so the coordinator is not reached. Otherwise the coordinator's outcome comes back, and
 * the answer lambda copies its status and text into the response unless it succeeded. The speaker
 * counts come from reading the layer, so they must be taken before the edit changes it.
 */
#include "structureedits.h"

#include "structurerequests.h"

#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/structureeditoutcome.h"
#include "venuestructure/Structure/venuejsonutil.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "controlapi/handlers/handler_utils.h"
#include "logging/HLogger.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

using namespace StructureRequests;

namespace {

// A missing key, or a value that is not an object, comes back as an empty object.
// CREATE_SYS_GROUPS relies on this: its parser sees the empty record and gives the refusal.
QJsonObject Object(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toObject();
}

// The edit's outcome with the entries the readers could not read counted as refused.
StructureEditOutcome WithUnread(StructureEditOutcome outcome, qsizetype unread)
{
    // A request refused whole says only why.
    if (outcome.RefusedWhole())
        return outcome;
    // One refusal is added per unreadable entry, so two bad entries out of five add two to the
    // outcome. With `unread` at zero the outcome passes through unchanged.
    for (qsizetype i = 0; i < unread; ++i)
        outcome.Refuse(QStringLiteral("a position could not be read: it lacks \"x\", \"y\", \"name\" or "
                                      "\"orientation\""));
    return outcome;
}

// ---- the one cap on simulated devices, before an edit that makes speakers starts: every new
// speaker is a simulated device, so an edit that would pass the cap is refused whole.

// True, with the refusal in the response, when `added` more speakers (`removed` going first)
// would pass the cap.
bool RefusedByDeviceCap(IModelInterface* model, HandlerResponse& response, qint64 added, qint64 removed = 0)
{
    // Filled by the cap check when it says no, then used for both the log line and the reply, so
    // the two give the same reason.
    std::string reason;
    // Only the net growth matters: 6 added with 4 removed asks room for 2. The numbers are signed
    // because an edit may remove more than it adds.
    const qint64 growth = added - removed;
    // The test for growth of zero or less must come first. It lets a shrinking edit pass without
    // asking the cap, and it keeps a negative number from being cast to std::size_t, where it
    // would become enormous.
    if (growth <= 0 || handler_utils::CanAddSimulatedDevices(model, static_cast<std::size_t>(growth), &reason))
        return false;
    TAVRIN_LOG(Warning, Caller, "Edit refused: " + reason);
    Refuse(response, "Too many speakers: " + QString::fromStdString(reason));
    return true;
}

// New positions take the speakers of a position their group has already: at most its fullest.
qint64 SpeakersOfNewPositions(const VenueAbstractLayer& layer, const std::vector<NewPositionData>& positions)
{
    // Entries are counted one by one, so two new positions in the same group each add that group's
    // figure.
    qint64 speakers = 0;
    for (const NewPositionData& position : positions) {
        const VALSystemGroupPtr group = layer.GetSystemGroup(position.systemGroupId);
        // A position whose group is unknown adds no speakers here and is not refused for it; it
        // still goes on to the coordinator.
        if (!group)
            continue;
        // For a group whose positions hold 2, 4 and 3 speakers this ends at 4, so two new
        // positions count as 8. It is an upper bound, and a group without positions gives 0.
        qint64 fullest = 0;
        for (const VALPositionPtr& existing : group->GetPositions())
            fullest = std::max<qint64>(fullest, existing->GetSpeakerCount());
        speakers += fullest;
    }
    return speakers;
}

// A section's speakers are replaced in every position linked with a listed one.
std::pair<qint64, qint64> SpeakersOfReplacement(const VenueAbstractLayer& layer,
                                                const SectionReplacementData& replacement)
{
    const auto section = static_cast<SectionType>(replacement.section);
    // The positions already counted as emptied, compared by pointer. It keeps linked positions
    // from being counted again when the request lists several of them.
    std::set<VALPositionPtr> emptied;
    qint64 added = 0;
    qint64 removed = 0;
    for (const QString& id : replacement.positionIds) {
        const VALPositionPtr position = layer.GetPosition(id);
        // An id the layer does not know is passed over, and so is a position reached through the
        // links of an earlier one. If A and B are linked and both listed, A's turn covers both and
        // B is skipped.
        if (!position || emptied.count(position) != 0)
            continue;
        const qint64 count = position->GetSpeakerCountForSection(section);
        // A position with no speakers in the section makes none in its linked positions, so it
        // neither adds nor marks anything as emptied.
        if (count == 0)
            continue;
        const VALPositionList linked = position->GetLinkedPositions();
        // Each linked position is counted as receiving as many speakers as the listed one has in
        // the section. With 3 speakers and 2 linked positions that makes 6 added; if those two
        // held 3 and 1 before, 4 are removed and the net growth is 2.
        added += count * linked.size();
        // The insert reports true only the first time, so a position's old speakers are subtracted
        // once even if several listed positions link to it.
        for (const VALPositionPtr& each : linked)
            if (emptied.insert(each).second)
                removed += each->GetSpeakersForSection(section).size();
    }
    return {added, removed};
}

} // namespace

// A case that refuses a request has written the reply before it returns; a case that succeeds
// leaves the response as the caller passed it in. The case labels are the enumerators of
// StructureRequests, reached through the using directive.
void StructureEdits::Run(int command, HandlerResponse& response, const QJsonObject& data)
{
    // The model is asked for again on each request, since it may have changed since the last. The
    // first test guards against an empty std::function, which would throw when called.
    IModelInterface* const model = currentModel ? currentModel() : nullptr;
    // An edit answers what it did: refused or done in part, the reply says so.
    const auto answer = [&response](const StructureEditOutcome& outcome) {
        if (outcome.Succeeded())
            return;
        // Partial results take this path too: whatever the outcome does not count as success
        // brings its own status and text.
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
        // The count matters only when a speaker type is named. Ten positions of 8 speakers make
        // 80, a negative count is taken as zero, and the product is formed in 64 bits so that a
        // large request cannot wrap round below the limit.
        if (!group.speakerType.isEmpty() && speakers > GroupRelationService::MaxNewSpeakers) {
            TAVRIN_LOG(Warning, Caller,
                       "Create new group refused: " + std::to_string(speakers) + " speakers, at most " +
                           std::to_string(GroupRelationService::MaxNewSpeakers));
            return Refuse(response, "Too many speakers");
        }
        // The second bound, after the fixed limit per request: the simulated devices that exist
        // already count here too. On true the response is already filled.
        if (!group.speakerType.isEmpty() && RefusedByDeviceCap(model, response, speakers))
            return;
        // The positions the reader left out were asked for too.
        const QJsonValue listed = groupData.value(QLatin1String("positions"));
        // The reader hands back just the positions it could read, so the rest are found by
        // subtraction: 5 listed and 3 read leave 2 unread. If "positions" is not a list, nothing
        // counts as unread.
        const qsizetype unread =
            listed.isArray() ? listed.toArray().size() - static_cast<qsizetype>(group.positions.size()) : 0;
        answer(WithUnread(coordinator.CreateSystemGroup(group), unread));
        break;
    }
    case DeleteSysGroups: {
        TAVRIN_LOG(Debug, Caller, "Delete group");
        // RequiredObject has already written the 400 when it returns nothing, so a bare return is
        // enough. The same holds for the other cases that use it or RequiredArray.
        const std::optional<QJsonObject> groupData = RequiredObject(data, "groupData", response);
        if (!groupData)
            return;
        QString id;
        VenueJsonUtil::ParseSystemGroupId(*groupData, id);
        const VALSystemGroupPtr group = layer.GetSystemGroup(id);
        // Whatever id was read has to name a group of the layer, because the coordinator takes the
        // group itself here and not its id.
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
            // One bad entry does not stop the others. An element that is not an object is read as
            // an empty one, and a failed read is counted so that the reply can mention it.
            if (VenueJsonUtil::ParsePosition(element.toObject(), position)) {
                positions.push_back(position);
            } else {
                TAVRIN_LOG(Warning, Caller, "Position parse failed: invalid position in list");
                ++unread;
            }
        }
        // Only the readable positions are counted, as only those are passed on.
        if (RefusedByDeviceCap(model, response, SpeakersOfNewPositions(layer, positions)))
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
            // Every element adds an id, in request order, so the coordinator gets a list as long
            // as the one sent.
            ids.append(id);
        }
        answer(coordinator.RemovePositions(ids, true));
        break;
    }
    case AddDevices:
    case RemoveDevices:
        if (BoundedArray(data, "speakers", response))
            SpeakerList(data);
        break;
    case AddSpeakersLinked: {
        const std::optional<QJsonObject> speakerData = RequiredObject(data, "speakerData", response);
        if (!speakerData)
            return;
        SpeakerAdditionData addition;
        VenueJsonUtil::ParseSpeakerAddition(*speakerData, addition);
        // Checked on the count alone, before the position is looked up and the count is multiplied
        // by its links.
        if (addition.speakerCount > GroupRelationService::MaxNewSpeakers)
            return Refuse(response, "Too many speakers");
        // Each linked position takes the same number: 3 speakers on a position with 4 linked
        // positions ask the cap for 12. An unknown position is not refused here; the coordinator's
        // outcome answers for it.
        if (const VALPositionPtr position = layer.GetPosition(addition.positionId);
            position && RefusedByDeviceCap(model, response,
                                           static_cast<qint64>(std::max(addition.speakerCount, 0)) *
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
        // A false result is reported as a list that is too long, so this check also bounds the
        // loop over the ids in SpeakersOfReplacement.
        if (!VenueJsonUtil::ParseSectionReplacement(*replacementData, replacement))
            return Refuse(response, "Too many entries in \"positionIds\"");
        // The speakers that go are set against those that come. Replacing 4 by 4 is no growth and
        // passes even when the cap is reached.
        if (const auto [added, removed] = SpeakersOfReplacement(layer, replacement);
            RefusedByDeviceCap(model, response, added, removed))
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
        // Unlike the deletion of a system group, the id goes to the coordinator without a lookup
        // here, and its outcome decides the reply.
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
