/*
 * Carries out structure edits on the venue: system groups, positions, speakers, symmetry,
 * orientation and user groups. An edit resolves ids through the abstract layer, changes the
 * objects there, lets the relation service bring linked positions into line and then has the
 * relation builder update the relations. That order matters, because the later steps read what the
 * earlier ones wrote. Edits touching several items collect the affected groups first and refresh
 * each of them once at the end. Ids that resolve to nothing are skipped or logged, and the rest of
 * the request goes on where it can.
 */
#include "VenueLogic/Structure/venuestructurecoordinator.h"

#include "VenueDataModel/VirtualParameters/mapvirtualparameter.h"
#include "VenueDataModel/venuemodelid.h"
#include "VenueLogic/AbstractLayer/valposition.h"
#include "VenueLogic/AbstractLayer/valspeaker.h"
#include "VenueLogic/AbstractLayer/valsystemgroup.h"
#include "VenueLogic/AbstractLayer/valusergroup.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "VenueLogic/GroupRelations/grouprelationbuilder.h"
#include "VenueLogic/GroupRelations/grouprelationservice.h"
#include "VenueLogic/Structure/systemgroupconfigutil.h"
#include "VenueLogic/vdmutils.h"
#include "VenueLogic/venuekeys.h"

#include "controlapi/parameters/parameterservice.h"
#include "logging/HLogger.h"

#include <map>
#include <utility>

namespace {

// Speakers joining or leaving a user group one by one: the EQ bands beside them are rebuilt once,
// when the batch ends, not after every speaker.
class EQMembershipBatch {
public:
    // The service is looked up once and kept, so that begin and end reach the same object even if
    // the layer's services are replaced in between.
    explicit EQMembershipBatch(VenueAbstractLayer& layer) : eq(layer.GetServices().eqBands)
    {
        if (eq)
            eq->BeginMembershipBatch();
    }
    // Ending in the destructor covers early exits too, such as the return in
    // ModifySpeakersInUserGroupSymmetryLinked when no partner is pending.
    ~EQMembershipBatch()
    {
        if (eq)
            eq->EndMembershipBatch();
    }
    // A copy would end the batch a second time for a single begin.
    EQMembershipBatch(const EQMembershipBatch&) = delete;
    EQMembershipBatch& operator=(const EQMembershipBatch&) = delete;

private:
    // Not owned. Null when the layer has no EQ band service, and the batch then does nothing.
    IEQBandAllocationService* eq;
};

// Appends when the same object is not in the list yet, keeping the order of first appearance.
template <class Ptr>
void Collect(QList<Ptr>& list, const Ptr& item)
{
    // Null items are dropped, so callers can pass the result of GetSystemGroup() or GetPosition()
    // unchecked. Collecting A, B, A leaves A, B.
    if (item && !list.contains(item))
        list.append(item);
}

} // namespace

VenueStructureCoordinator& VenueStructureCoordinator::GetInstance()
{
    static VenueStructureCoordinator coordinator;
    return coordinator;
}

VenueStructureCoordinator::VenueStructureCoordinator()
    : relationBuilder(GroupRelationBuilder::GetInstance()),
      venueLayer(VenueAbstractLayer::GetInstance()),
      relationService(GroupRelationService::GetInstance()),
      parameterService(ParameterService::GetInstance())
{}

// Checks the form of an id; whether it is taken is left to the callers, each of which looks it up
// among its own kind of object. The length limit counts UTF-8 bytes, not characters: ten "é" count
// as twenty.
bool VenueStructureCoordinator::IsUsableNewId(const QString& id)
{
    // A "/" would split the model path, a "," the stored id lists.
    if (id.isEmpty() || static_cast<std::size_t>(id.toUtf8().size()) > MapVirtualParameter::MaxEntryIdLength)
        return false;
    return !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char(',')) && !id.contains(QChar(u'\0'));
}

// The value is worked out from the group as it is now, so this has to run after positions or
// speakers have changed, not before.
void VenueStructureCoordinator::UpdateSystemGroupConfiguration(const QString& systemGroupId)
{
    const int32_t value = SystemGroupConfigUtil::InspectConfiguration(systemGroupId);
    parameterService.SetIntegerValue(
        VenueModelId,
        VDMUtils::GetSystemGroupParamPath(systemGroupId, QString::fromLatin1(VenueKeys::Configuration)).toStdString(),
        value);
}

// The common last step of edits that can change a group's make-up. Null is accepted because a
// position may have no group.
void VenueStructureCoordinator::RefreshSystemGroup(const VALSystemGroupPtr& systemGroup)
{
    if (!systemGroup)
        return;
    UpdateSystemGroupConfiguration(systemGroup->GetGuid());
    relationBuilder.UpdateSystemGroupRelations(systemGroup, true);
}

void VenueStructureCoordinator::NotifySystemGroupsChanged()
{
    if (groupsListener)
        groupsListener->OnWorkspaceSystemGroupsChanged();
}

// Returns null when the id is refused, and callers carry on with the next position. The lookup
// covers the whole venue, so an id used in another system group is refused as well. systemGroup
// must not be null. The logged id is cut to 64 characters, since a refused one can have any
// length.
VALPositionPtr VenueStructureCoordinator::AddCheckedPosition(const VALSystemGroupPtr& systemGroup,
                                                             const NewPositionData& data, const char* caller)
{
    if (!IsUsableNewId(data.id) || venueLayer.GetPosition(data.id)) {
        TAVRIN_LOG(Critical, caller,
                   "Position \"" + data.id.left(64).toStdString() + "\" refused: its id is unusable or taken");
        return nullptr;
    }
    return systemGroup->AddPosition(data);
}

void VenueStructureCoordinator::CreateSystemGroup(const NewSystemGroupData& data)
{
    static const char* const caller = "VenueStructureCoordinator::CreateSystemGroup";
    if (!IsUsableNewId(data.id) || venueLayer.GetSystemGroup(data.id)) {
        TAVRIN_LOG(Critical, caller,
                   "System group \"" + data.id.left(64).toStdString() + "\" refused: its id is unusable or taken");
        return;
    }
    const VALSystemGroupPtr group = venueLayer.CreateSystemGroup(data);
    if (!group)
        return;
    // Positions have to exist before speakers can be placed in them. A refused position does not
    // undo the group or the positions already added.
    for (const NewPositionData& position : data.positions)
        AddCheckedPosition(group, position, caller);
    // Without both a count and a type the group keeps its positions but gets no speakers. The
    // positions are read back from the group, not from the request: with three requested, one
    // refused and a count of 4, 8 speakers are asked for.
    if (data.speakerCount > 0 && !data.speakerType.isEmpty()) {
        relationService.AddSpeakers(group->GetPositions(), data.speakerType, data.sectionType, data.speakerCount, true);
        relationService.ApplyDefaultPresetToNewSpeakers(group->GetPositions(), data.speakerType, data.sectionType,
                                                        data.speakerCount);
    }
    RefreshSystemGroup(group);
}

// The group object is still needed after it has left the layer, because its relations are removed
// through it. The caller's pointer must therefore keep it alive for the whole call.
void VenueStructureCoordinator::DeleteSystemGroup(const VALSystemGroupPtr& systemGroup)
{
    if (!systemGroup)
        return;
    venueLayer.RemoveSystemGroup(systemGroup, false);
    relationBuilder.RemoveSystemGroupRelations(systemGroup);
    NotifySystemGroupsChanged();
}

void VenueStructureCoordinator::AddPositions(const std::vector<NewPositionData>& positions)
{
    static const char* const caller = "VenueStructureCoordinator::AddPositions";
    VALSystemGroupList groups;
    // Keyed by pointer, so iterating over the map would follow addresses. The list beside it gives
    // the order of first appearance: entries for G1, G2, G1 give the groups G1, G2, with two
    // positions stored under G1.
    std::map<VALSystemGroupPtr, VALPositionList> added;
    for (const NewPositionData& data : positions) {
        const VALSystemGroupPtr group = venueLayer.GetSystemGroup(data.systemGroupId);
        if (!group)
            continue;
        const VALPositionPtr position = AddCheckedPosition(group, data, caller);
        if (!position)
            continue;
        Collect(groups, group);
        added[group].append(position);
    }
    for (const VALSystemGroupPtr& group : groups) {
        // The service expects the new positions to be the last entries of the group, so nothing
        // else may be appended to the group between adding them and this call. It runs once per
        // group, with all its new positions together.
        relationService.UpdateSystemGroupWithNewPositions(group, added[group]);
        RefreshSystemGroup(group);
    }
}

void VenueStructureCoordinator::RemovePositions(const QStringList& positionIds, bool deleteEmptyGroups)
{
    VALSystemGroupList groups;
    for (const QString& id : positionIds) {
        const VALPositionPtr position = venueLayer.GetPosition(id);
        if (!position)
            continue;
        // Read before the removal, while the position still belongs to its group. A position
        // without a group is left as it is.
        const VALSystemGroupPtr group = position->GetSystemGroup();
        Collect(groups, group);
        if (group)
            group->RemovePosition(position, true, false);
    }
    for (const VALSystemGroupPtr& group : groups) {
        // Decided after all removals, so it does not matter in which order the ids came. If both
        // positions of a pair are removed, the group is deleted when deleteEmptyGroups is set and
        // otherwise refreshed while empty. A group with one position left is refreshed in either
        // case.
        if (group->GetPositionCount() > 0 || !deleteEmptyGroups) {
            relationService.UpdateSystemGroupAfterPositionDeletion(group);
            RefreshSystemGroup(group);
        } else {
            DeleteSystemGroup(group);
        }
    }
}

void VenueStructureCoordinator::AddLinkedSpeakers(const SpeakerAdditionData& data)
{
    const VALPositionPtr position = venueLayer.GetPosition(data.positionId);
    if (!position) {
        TAVRIN_LOG(Critical, "VenueStructureCoordinator::AddLinkedSpeakers", "AddLinkedSpeakers() failed");
        return;
    }
    // The list has to include the position itself, since no other step adds speakers to it. The
    // count applies to each position: 3 speakers on a linked pair make 6. The same list goes to
    // the follow-up, so both steps cover the same positions.
    const VALPositionList linked = position->GetLinkedPositions();
    relationService.AddSpeakers(linked, data.speakerType, static_cast<SectionType>(data.section), data.speakerCount,
                                true);
    relationService.UpdatePositionsAfterSpeakerCountChange(linked, true);
    RefreshSystemGroup(position->GetSystemGroup());
}

void VenueStructureCoordinator::RemoveLinkedSpeakers(const std::vector<SpeakerRefData>& refs)
{
    VALPositionList positions;
    VALSystemGroupList groups;
    for (const SpeakerRefData& ref : refs) {
        const VALSpeakerPtr speaker = venueLayer.GetSpeaker(ref.speakerGuid);
        if (!speaker)
            continue;
        // The group is taken before the speaker leaves its position.
        const VALSystemGroupPtr group = speaker->GetSystemGroup();
        // Removing one speaker takes its hardware-linked speakers with it, each from its own
        // position. Every position touched is noted for the follow-up, even when several of its
        // speakers leave.
        for (const VALSpeakerPtr& linked : speaker->GetHardwareLinkedSpeakers()) {
            const VALPositionPtr position = linked->GetPosition();
            Collect(positions, position);
            if (position)
                position->RemoveSpeakers(VALSpeakerList{linked}, true, false);
        }
        Collect(groups, group);
    }
    // Runs after the last removal so that it works on the final speaker counts, not on those
    // halfway through the list.
    relationService.UpdatePositionsAfterSpeakerCountChange(positions, false);
    for (const VALSystemGroupPtr& group : groups)
        RefreshSystemGroup(group);
}

// Works in two passes: every section is emptied first, then refilled with the new type at the
// count it had. Adding inside the first loop would let a linked position listed later find the new
// speakers and replace them again.
void VenueStructureCoordinator::ReplacePositionSectionSpeakers(const SectionReplacementData& data)
{
    const auto section = static_cast<SectionType>(data.section);
    std::vector<std::pair<VALPositionPtr, int32_t>> replaced;
    VALSystemGroupList groups;
    for (const QString& id : data.positionIds) {
        const VALPositionPtr position = venueLayer.GetPosition(id);
        if (!position)
            continue;
        // The count must be read before the removal. It also filters linked positions: if L and R
        // are linked with 4 speakers each and both are listed, L empties both, R then counts 0 and
        // is skipped, and the refill through L asks for 4 in each, 8 in all.
        const int32_t count = position->GetSpeakerCountForSection(section);
        if (count == 0)
            continue;
        for (const VALPositionPtr& linked : position->GetLinkedPositions())
            linked->RemoveSpeakers(linked->GetSpeakersForSection(section), true, false);
        replaced.emplace_back(position, count);
        Collect(groups, position->GetSystemGroup());
    }
    for (const auto& [position, count] : replaced)
        relationService.AddSpeakers(position->GetLinkedPositions(), data.speakerType, section, count, true);
    for (const VALSystemGroupPtr& group : groups)
        RefreshSystemGroup(group);
    NotifySystemGroupsChanged();
}

void VenueStructureCoordinator::UpdateSystemGroupSymmetry(const SymmetryChangeData& data)
{
    const VALSystemGroupPtr group = venueLayer.GetSystemGroup(data.systemGroupGuid);
    if (!group) {
        TAVRIN_LOG(Critical, "VenueStructureCoordinator::UpdateSystemGroupSymmetry",
                   "UpdateSystemGroupSymmetry() failed");
        return;
    }
    // Kept before the write because the follow-up needs both values: it can read the new one from
    // the group, but the old one survives here alone.
    const int32_t previous = group->GetSymmetryType();
    if (previous == data.symmetry)
        return;
    group->SetSymmetryType(data.symmetry);
    relationService.UpdateSystemGroupAfterSymmetryChange(group, previous);
    // The configuration does not depend on symmetry: it is not rewritten.
    relationBuilder.UpdateSystemGroupRelations(group, true);
}

void VenueStructureCoordinator::UpdatePositionOrientation(const OrientationChangeData& data)
{
    static const char* const caller = "VenueStructureCoordinator::UpdatePositionOrientation";
    const VALPositionPtr position = venueLayer.GetPosition(data.positionId);
    if (!position) {
        TAVRIN_LOG(Critical, caller, "UpdatePositionOrientation() failed");
        return;
    }
    // Any non-zero value means a row, and the comparison below uses the reduced value. A 2 sent to
    // a position that is already a row therefore changes nothing.
    const bool row = data.orientation != 0;
    if (position->IsRow() == row) {
        TAVRIN_LOG(Debug, caller, "UpdatePositionOrientation() ignored since setting to same value");
        return;
    }
    const VALPositionList linked = position->GetLinkedPositions();
    // The whole linked set gets the new orientation before the follow-up runs, so that it does not
    // meet a set with mixed orientations.
    for (const VALPositionPtr& each : linked)
        each->SetIsRow(row);
    relationService.UpdatePositionsAfterOrientationChange(linked);
    RefreshSystemGroup(position->GetSystemGroup());
}

void VenueStructureCoordinator::CreateUserGroup(const UserGroupData& data)
{
    if (!IsUsableNewId(data.userGroupGuid) || venueLayer.GetUserGroup(data.userGroupGuid)) {
        TAVRIN_LOG(Critical, "VenueStructureCoordinator::CreateUserGroup",
                   "User group \"" + data.userGroupGuid.left(64).toStdString() +
                       "\" refused: its id is unusable or taken");
        return;
    }
    const VALUserGroupPtr group = venueLayer.CreateUserGroup(data.userGroupGuid);
    if (!group)
        return;
    group->SetName(data.name);
    // Symmetry partners missing from the list join as well. An empty list leaves an empty group in
    // place, whereas EditUserGroup deletes a group that ends up empty.
    ModifySpeakersInUserGroupSymmetryLinked(group, data.speakerList, true, false);
    relationBuilder.UpdateUserGroupMembership(group, true);
}

void VenueStructureCoordinator::DeleteUserGroup(const QString& userGroupId)
{
    const VALUserGroupPtr group = venueLayer.GetUserGroup(userGroupId);
    if (!group) {
        TAVRIN_LOG(Critical, "VenueStructureCoordinator::DeleteUserGroup", "DeleteUserGroup() failed to find group");
        return;
    }
    {
        // The inner braces end the batch, and with it the band rebuild, before the group's
        // relations are removed.
        const EQMembershipBatch batch(venueLayer);
        venueLayer.RemoveUserGroup(group, true);
    }
    relationBuilder.RemoveUserGroupRelations(group);
}

void VenueStructureCoordinator::EditUserGroup(const UserGroupEditData& data)
{
    static const char* const caller = "VenueStructureCoordinator::EditUserGroup";
    const VALUserGroupPtr group = venueLayer.GetUserGroup(data.userGroupGuid);
    if (!group) {
        TAVRIN_LOG(Critical, caller, "EditUserGroup() failed to find group");
        return;
    }
    // Additions come before removals, so a speaker named in both lists ends up outside the group.
    // With A as sole member, adding B and removing A leaves B, and the group is not empty in
    // between. Each call runs its own EQ batch.
    ModifySpeakersInUserGroupSymmetryLinked(group, data.speakersToAdd, true, true);
    ModifySpeakersInUserGroupSymmetryLinked(group, data.speakersToRemove, false, false);
    if (group->GetSpeakerCount() <= 0) {
        TAVRIN_LOG(Critical, caller, "EditUserGroup() removed all user group speakers. Going to delete.");
        // The deletion also removes the relations, so the membership update below must not run for
        // this group.
        DeleteUserGroup(group->GetGuid());
        return;
    }
    relationBuilder.UpdateUserGroupMembership(group, true);
}

// Adds or removes the listed speakers and whatever symmetry partners the list left out, so that a
// symmetric set joins or leaves as a whole. Partners wait in a pending list and are struck off
// when their own id turns up; what remains is applied at the end.
void VenueStructureCoordinator::ModifySpeakersInUserGroupSymmetryLinked(const VALUserGroupPtr& userGroup,
                                                                        const QStringList& speakerIds, bool add,
                                                                        bool copySettings)
{
    static const char* const caller = "VenueStructureCoordinator::ModifySpeakersInUserGroupSymmetryLinked";
    if (!userGroup)
        return;
    const EQMembershipBatch batch(venueLayer);
    const auto apply = [&](const VALSpeakerPtr& speaker) {
        if (add)
            userGroup->AddSpeaker(speaker, true, copySettings);
        else
            userGroup->RemoveSpeaker(speaker, true, false);
    };
    // In order of first appearance, so that the partners join in a repeatable order.
    VALSpeakerList pending;
    for (const QString& id : speakerIds) {
        const VALSpeakerPtr speaker = venueLayer.GetSpeaker(id);
        if (!speaker) {
            TAVRIN_LOG(Critical, caller, "ModifySpeakersInUserGroupSymmetryLinked() failed to find speaker");
            continue;
        }
        apply(speaker);
        // A speaker found here was queued by a partner already handled, so its own partners are
        // not collected again; that would queue the earlier one a second time. With A, B and C
        // linked and A, B listed, A queues B and C, B strikes itself off, and C is applied after
        // the loop.
        if (pending.removeOne(speaker))
            continue;
        for (const VALSpeakerPtr& partner : speaker->GetSymmetryLinkedSpeakers())
            if (partner != speaker)
                Collect(pending, partner);
    }
    if (pending.isEmpty())
        return;
    TAVRIN_LOG(Critical, caller,
               "ModifySpeakersInUserGroupSymmetryLinked() speaker guid list didn't include all the symmetry linked "
               "speakers for every speaker. Going to include.");
    for (const VALSpeakerPtr& partner : pending)
        apply(partner);
}

// The objects are rebuilt first because the groups are read from them. Configurations are written
// one by one, but relations are rebuilt once for the whole venue, which is why RefreshSystemGroup
// is not used here. The listener is told last, when everything is in place.
void VenueStructureCoordinator::InitializeAfterVenueLoad()
{
    venueLayer.RebuildVenue();
    const VALSystemGroupList groups = venueLayer.GetSystemGroups();
    for (const VALSystemGroupPtr& group : groups)
        UpdateSystemGroupConfiguration(group->GetGuid());
    relationBuilder.RebuildAllRelations();
    if (eqReload)
        eqReload->InitializeAfterVenueDataModelChange();
    NotifySystemGroupsChanged();
}
