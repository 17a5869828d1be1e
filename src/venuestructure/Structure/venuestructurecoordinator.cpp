/*
 * Carries out edits to the venue's structure (system groups, positions, speakers and user groups)
 * against the venue layer and brings the dependent state back in step. A typical edit looks its
 * target up by id, refuses bad input before changing anything, applies the change, and then has
 * the relation service and relation builder update what hangs on it. Batch edits first work
 * through their items, noting each success or refusal in a StructureEditOutcome, and afterwards
 * settle each touched group once. A refused item therefore does not undo the items before it.
 * After a venue load, InitializeAfterVenueLoad has to run so that configurations and relations
 * match the loaded data.
 */
#include "venuestructurecoordinator.h"

#include "GroupRelations/grouprelationbuilder.h"
#include "GroupRelations/grouprelationservice.h"
#include "systemgroupconfigutil.h"
#include "venue/VenueDataModel/VirtualParameters/mapvirtualparameter.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "venue/VenueLogic/wiredinstance.h"

#include "controlapi/parameters/parameterservice.h"
#include "logging/HLogger.h"
#include "modelcontract/interfaces/deviceguidcheck.h"

#include <map>
#include <set>
#include <utility>

namespace {

// The symmetries a group may take: 0 Off, 1 InsideOut, 2 AllSame.
constexpr int32_t MinSymmetry = 0;
constexpr int32_t MaxSymmetry = 2;

// Speakers joining or leaving a user group one by one: the EQ bands beside them are rebuilt once,
// when the batch ends, not after every speaker.
class EQMembershipBatch {
public:
    // The service pointer may be null, in which case the whole batch does nothing and speakers
    // join or leave without it.
    explicit EQMembershipBatch(VenueAbstractLayer& layer) : eq(layer.GetServices().eqBands)
    {
        if (eq)
            eq->BeginMembershipBatch();
    }
    // Ending the batch in the destructor means early returns from the enclosing scope still close
    // it.
    ~EQMembershipBatch()
    {
        if (eq)
            eq->EndMembershipBatch();
    }
    // A copy would call EndMembershipBatch a second time for a single Begin.
    EQMembershipBatch(const EQMembershipBatch&) = delete;
    EQMembershipBatch& operator=(const EQMembershipBatch&) = delete;

private:
    // Borrowed from the layer's services and not deleted here, so the batch must not outlive the
    // layer.
    IEQBandAllocationService* eq;
};

// Appends when the same object is not in the list yet, keeping the order of first appearance.
template <class Ptr>
void Collect(QList<Ptr>& list, const Ptr& item)
{
    // Null items are dropped, so loops over a collected list can dereference its entries without a
    // check. Items A, B, A, null give the list A, B.
    if (item && !list.contains(item))
        list.append(item);
}

} // namespace

// Nothing is constructed here: the object comes from the slot that Install fills.
VenueStructureCoordinator& VenueStructureCoordinator::GetInstance()
{
    return WiredInstance<VenueStructureCoordinator>::Get("VenueStructureCoordinator");
}

// Passes on the address of the caller's object, so that object has to stay alive for as long as
// GetInstance is used.
void VenueStructureCoordinator::Install(VenueStructureCoordinator& instance)
{
    WiredInstance<VenueStructureCoordinator>::Install(&instance);
}

// The listener and the EQ reload hook are not constructor arguments. Both are tested for null
// before use, so the coordinator also works without them.
VenueStructureCoordinator::VenueStructureCoordinator(DeviceModelExecutor& deviceModel,
                                                     GroupRelationBuilder& relationBuilder,
                                                     VenueAbstractLayer& venueLayer,
                                                     GroupRelationService& relationService,
                                                     ParameterService& parameterService)
    : deviceModel(deviceModel),
      relationBuilder(relationBuilder),
      venueLayer(venueLayer),
      relationService(relationService),
      parameterService(parameterService)
{}

// Tells whether an id from a request may name a new object. The length is measured in UTF-8 bytes,
// not characters, so an "é" counts as two. Whether the id is already taken is not tested here;
// each caller looks that up in its own kind of object.
bool VenueStructureCoordinator::IsUsableNewId(const QString& id)
{
    // A "/" would split the model path, a "," the stored id lists; and the project file's load takes
    // only names a device could carry.
    if (id.isEmpty() || static_cast<std::size_t>(id.toUtf8().size()) > MapVirtualParameter::MaxEntryIdLength)
        return false;
    return !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char(',')) && !id.contains(QChar(u'\0')) &&
           IsSafeDeviceGuid(id.toStdString());
}

// Derives the configuration value from the group's present parameters and stores it beside them.
// It has to run after an edit to positions or speakers is complete, or the stored value would
// describe the state before the edit.
void VenueStructureCoordinator::UpdateSystemGroupConfiguration(const QString& systemGroupId)
{
    const int32_t value = SystemGroupConfigUtil::InspectConfiguration(parameterService, systemGroupId);
    parameterService.SetIntegerValue(
        VenueModelId,
        VDMUtils::GetSystemGroupParamPath(systemGroupId, QString::fromLatin1(VenueKeys::Configuration)).toStdString(),
        value);
}

// The common last step of edits that change a group's positions or speakers: first the stored
// configuration, then the relations. A null group is ignored, which lets callers pass
// position->GetSystemGroup() straight in.
void VenueStructureCoordinator::RefreshSystemGroup(const VALSystemGroupPtr& systemGroup)
{
    if (!systemGroup)
        return;
    UpdateSystemGroupConfiguration(systemGroup->GetGuid());
    relationBuilder.UpdateSystemGroupRelations(systemGroup, true);
}

// Does nothing when no listener is set. Callers invoke it as their last step, so the listener sees
// the finished state.
void VenueStructureCoordinator::NotifySystemGroupsChanged()
{
    if (groupsListener)
        groupsListener->OnWorkspaceSystemGroupsChanged();
}

// Adds one position, or notes a refusal in the outcome and returns null so that the caller can go
// on with the next. The group is dereferenced without a test: callers must pass one that exists.
// The id is looked up in the whole venue, not just this group, because positions are later found
// by id alone.
VALPositionPtr VenueStructureCoordinator::AddCheckedPosition(const VALSystemGroupPtr& systemGroup,
                                                             const NewPositionData& data, const char* caller,
                                                             StructureEditOutcome& outcome)
{
    // Tested first so that an unusable id is not looked up at all; the flag later picks which of
    // the two reasons is reported.
    const bool usable = IsUsableNewId(data.id);
    if (!usable || venueLayer.GetPosition(data.id)) {
        // The id comes from the request and may be of any length, so the log keeps its first 64
        // characters.
        TAVRIN_LOG(Critical, caller,
                   "Position \"" + data.id.left(64).toStdString() + "\" refused: its id is unusable or taken");
        // Both texts go into one arg call, which fills the places in a single pass. With two
        // chained calls, a "%2" inside the quoted id would be replaced by the reason.
        outcome.Refuse(QStringLiteral("position %1: %2")
                           .arg(StructureEditOutcome::Quoted(data.id),
                                usable ? QStringLiteral("its id is taken") : QStringLiteral("its id is not usable")));
        return nullptr;
    }
    outcome.Did();
    return systemGroup->AddPosition(data);
}

// An empty result means the type can be used; a filled one is the finished refusal for the caller
// to return. Callers ask before they change anything, so a refusal leaves the venue as it was.
std::optional<StructureEditOutcome> VenueStructureCoordinator::RefuseSpeakerType(const QString& speakerType,
                                                                                 const char* caller) const
{
    if (deviceModel.HasDeviceFiles(speakerType))
        return std::nullopt;
    TAVRIN_LOG(Error, caller,
               "Speaker type \"" + speakerType.left(64).toStdString() + "\" refused: it has no device files");
    return StructureEditOutcome::Refused(
        QStringLiteral("Speaker type %1 has no device files: no speaker of it can be made")
            .arg(StructureEditOutcome::Quoted(speakerType)));
}

// Builds the group in stages: the group itself, its positions, then its speakers. Up to the
// creation a problem refuses the whole request; after it, problems are noted in the outcome and
// the group stays.
StructureEditOutcome VenueStructureCoordinator::CreateSystemGroup(const NewSystemGroupData& data)
{
    static const char* const caller = "VenueStructureCoordinator::CreateSystemGroup";
    const bool usable = IsUsableNewId(data.id);
    if (!usable || venueLayer.GetSystemGroup(data.id)) {
        TAVRIN_LOG(Critical, caller,
                   "System group \"" + data.id.left(64).toStdString() + "\" refused: its id is unusable or taken");
        return StructureEditOutcome::Refused(
            usable ? QStringLiteral("System group %1 already exists").arg(StructureEditOutcome::Quoted(data.id))
                   : QStringLiteral("System group id %1 is not usable").arg(StructureEditOutcome::Quoted(data.id)));
    }
    // A count of 0 or an empty type asks for a group without speakers and is no error. A count of
    // 4 with an empty type also makes none.
    const bool wantsSpeakers = data.speakerCount > 0 && !data.speakerType.isEmpty();
    // Has to come before the creation, or a bad type would leave a new group behind.
    if (wantsSpeakers)
        if (auto refused = RefuseSpeakerType(data.speakerType, caller))
            return *refused;
    const VALSystemGroupPtr group = venueLayer.CreateSystemGroup(data);
    if (!group)
        return StructureEditOutcome::Refused(
            QStringLiteral("System group %1 could not be created").arg(StructureEditOutcome::Quoted(data.id)));
    StructureEditOutcome outcome(
        QStringLiteral("positions of system group %1 created").arg(StructureEditOutcome::Quoted(data.id)));
    // A refused position is skipped and the remaining ones are still tried.
    for (const NewPositionData& position : data.positions)
        AddCheckedPosition(group, position, caller, outcome);
    if (wantsSpeakers) {
        // Works on the positions the group now holds rather than those in the request, so refused
        // ones get no speakers. The default preset is applied just when the speakers were made,
        // since it is meant for them.
        if (relationService.AddSpeakers(group->GetPositions(), data.speakerType, data.sectionType, data.speakerCount,
                                        true))
            relationService.ApplyDefaultPresetToNewSpeakers(group->GetPositions(), data.speakerType, data.sectionType,
                                                            data.speakerCount);
        else
            outcome.Fail(QStringLiteral("the speakers of type %1 could not be made")
                             .arg(StructureEditOutcome::Quoted(data.speakerType)));
    }
    // Runs even when the speakers failed, because the group and its positions exist by then.
    RefreshSystemGroup(group);
    return outcome;
}

// Removes the group from the venue, then its relations, and tells the listener when both are done.
// The group handle is still needed after the removal, to find the relations. A null group is the
// one case that is refused.
StructureEditOutcome VenueStructureCoordinator::DeleteSystemGroup(const VALSystemGroupPtr& systemGroup)
{
    if (!systemGroup)
        return StructureEditOutcome::Refused(QStringLiteral("No system group to delete"));
    venueLayer.RemoveSystemGroup(systemGroup, false);
    relationBuilder.RemoveSystemGroupRelations(systemGroup);
    NotifySystemGroupsChanged();
    return StructureEditOutcome();
}

// Each entry names its own group, so one call may spread positions over several. The entries are
// added first and the relations updated afterwards, once per group: entries for A, B, A lead to
// one update of A with two positions and one of B.
StructureEditOutcome VenueStructureCoordinator::AddPositions(const std::vector<NewPositionData>& positions)
{
    static const char* const caller = "VenueStructureCoordinator::AddPositions";
    StructureEditOutcome outcome(QStringLiteral("positions added"));
    VALSystemGroupList groups;
    // The map is ordered by its pointer keys, not by the request. The separate groups list keeps
    // the order of first appearance for the loop at the end.
    std::map<VALSystemGroupPtr, VALPositionList> added;
    for (const NewPositionData& data : positions) {
        const VALSystemGroupPtr group = venueLayer.GetSystemGroup(data.systemGroupId);
        if (!group) {
            outcome.Refuse(
                QStringLiteral("position %1: no system group %2")
                    .arg(StructureEditOutcome::Quoted(data.id), StructureEditOutcome::Quoted(data.systemGroupId)));
            continue;
        }
        const VALPositionPtr position = AddCheckedPosition(group, data, caller, outcome);
        if (!position)
            continue;
        Collect(groups, group);
        added[group].append(position);
    }
    // Groups come in here only after at least one position was added, so a group whose entries
    // were all refused is left untouched.
    for (const VALSystemGroupPtr& group : groups) {
        relationService.UpdateSystemGroupWithNewPositions(group, added[group]);
        RefreshSystemGroup(group);
    }
    return outcome;
}

// Removes the positions first and settles their groups afterwards. An id given twice counts as
// done both times: for p1, p1 and an unknown p9, the outcome notes two successes and one refusal.
StructureEditOutcome VenueStructureCoordinator::RemovePositions(const QStringList& positionIds, bool deleteEmptyGroups)
{
    StructureEditOutcome outcome(QStringLiteral("positions removed"));
    VALSystemGroupList groups;
    // Once a position is gone, its lookup fails just as for an unknown id. This set tells the two
    // apart.
    std::set<QString> removed;
    for (const QString& id : positionIds) {
        const VALPositionPtr position = venueLayer.GetPosition(id);
        if (!position) {
            if (removed.count(id))
                outcome.Did();
            else
                outcome.Refuse(QStringLiteral("position %1 not found").arg(StructureEditOutcome::Quoted(id)));
            continue;
        }
        // Read before the removal, while the position still belongs to its group.
        const VALSystemGroupPtr group = position->GetSystemGroup();
        Collect(groups, group);
        if (group)
            group->RemovePosition(position, true, false);
        removed.insert(id);
        outcome.Did();
    }
    // Whether a group is empty can be judged only now. Inside the loop above, a later id might
    // still take its last position.
    for (const VALSystemGroupPtr& group : groups) {
        if (group->GetPositionCount() > 0 || !deleteEmptyGroups) {
            relationService.UpdateSystemGroupAfterPositionDeletion(group);
            RefreshSystemGroup(group);
        } else {
            // The outcome can be ignored: deletion refuses nothing but a null group, and Collect
            // lets none into this list.
            DeleteSystemGroup(group);
        }
    }
    return outcome;
}

// Speakers are added to the named position and the positions linked with it, so that the linked
// set stays alike. Position, count and type are checked before anything changes.
StructureEditOutcome VenueStructureCoordinator::AddLinkedSpeakers(const SpeakerAdditionData& data)
{
    static const char* const caller = "VenueStructureCoordinator::AddLinkedSpeakers";
    const VALPositionPtr position = venueLayer.GetPosition(data.positionId);
    if (!position) {
        TAVRIN_LOG(Critical, caller, "AddLinkedSpeakers() failed");
        return StructureEditOutcome::Refused(
            QStringLiteral("Position %1 not found").arg(StructureEditOutcome::Quoted(data.positionId)));
    }
    // A request without the key ends here too, because a missing number reads as 0.
    if (data.speakerCount < 1)
        return StructureEditOutcome::Refused(QStringLiteral("\"speakerCount\" must be at least 1"));
    if (auto refused = RefuseSpeakerType(data.speakerType, caller))
        return *refused;
    // Taken once, so that the positions given speakers and those updated afterwards are the same
    // list.
    const VALPositionList linked = position->GetLinkedPositions();
    StructureEditOutcome outcome;
    // On failure the updates below are skipped and the outcome carries the reason.
    if (!relationService.AddSpeakers(linked, data.speakerType, static_cast<SectionType>(data.section),
                                     data.speakerCount, true)) {
        outcome.Fail(QStringLiteral("The speakers of type %1 could not be made")
                         .arg(StructureEditOutcome::Quoted(data.speakerType)));
        return outcome;
    }
    relationService.UpdatePositionsAfterSpeakerCountChange(linked, true);
    RefreshSystemGroup(position->GetSystemGroup());
    return outcome;
}

// Removing one speaker takes its hardware-linked speakers along. Removals come first; positions
// and groups touched by several refs are then updated once each.
StructureEditOutcome VenueStructureCoordinator::RemoveLinkedSpeakers(const std::vector<SpeakerRefData>& refs)
{
    StructureEditOutcome outcome(QStringLiteral("speakers removed"));
    VALPositionList positions;
    VALSystemGroupList groups;
    // Holds the partners' guids as well. If A and B are hardware linked and both are named, A's
    // turn removes B, B is then not found, and its ref still counts as done instead of being
    // refused.
    std::set<QString> removed;
    for (const SpeakerRefData& ref : refs) {
        const VALSpeakerPtr speaker = venueLayer.GetSpeaker(ref.speakerGuid);
        if (!speaker) {
            if (removed.count(ref.speakerGuid))
                outcome.Did();
            else
                outcome.Refuse(
                    QStringLiteral("speaker %1 not found").arg(StructureEditOutcome::Quoted(ref.speakerGuid)));
            continue;
        }
        // The group is taken before the speaker leaves its position.
        const VALSystemGroupPtr group = speaker->GetSystemGroup();
        for (const VALSpeakerPtr& linked : speaker->GetHardwareLinkedSpeakers()) {
            const VALPositionPtr position = linked->GetPosition();
            Collect(positions, position);
            removed.insert(linked->GetGuid());
            if (position)
                position->RemoveSpeakers(VALSpeakerList{linked}, true, false);
        }
        Collect(groups, group);
        outcome.Did();
    }
    // Waits until the removals are over, so that the update sees the final speaker count of each
    // position.
    relationService.UpdatePositionsAfterSpeakerCountChange(positions, false);
    for (const VALSystemGroupPtr& group : groups)
        RefreshSystemGroup(group);
    return outcome;
}

// Swaps the speakers of one section for another type and keeps their number. Old speakers are
// removed for the whole list before new ones are made.
StructureEditOutcome VenueStructureCoordinator::ReplacePositionSectionSpeakers(const SectionReplacementData& data)
{
    static const char* const caller = "VenueStructureCoordinator::ReplacePositionSectionSpeakers";
    // Checked before the old speakers go: a type that cannot be made would leave the section empty.
    if (auto refused = RefuseSpeakerType(data.speakerType, caller))
        return *refused;
    const auto section = static_cast<SectionType>(data.section);
    StructureEditOutcome outcome(QStringLiteral("positions given new speakers"));
    // The count has to be noted before the removal, since the section reads 0 afterwards. With p1
    // and p2 linked and four speakers in the section, p1 is stored with 4, p2 then finds 0 and is
    // skipped, and the linked set is refilled once through p1.
    std::vector<std::pair<VALPositionPtr, int32_t>> replaced;
    VALSystemGroupList groups;
    for (const QString& id : data.positionIds) {
        const VALPositionPtr position = venueLayer.GetPosition(id);
        if (!position) {
            outcome.Refuse(QStringLiteral("position %1 not found").arg(StructureEditOutcome::Quoted(id)));
            continue;
        }
        // An empty section (also one an earlier id of its linked set emptied) has nothing to replace.
        outcome.Did();
        const int32_t count = position->GetSpeakerCountForSection(section);
        if (count == 0)
            continue;
        for (const VALPositionPtr& linked : position->GetLinkedPositions())
            linked->RemoveSpeakers(linked->GetSpeakersForSection(section), true, false);
        replaced.emplace_back(position, count);
        Collect(groups, position->GetSystemGroup());
    }
    // Must stay a separate loop. If p1 were refilled in the loop above, its partner p2 would find
    // the new speakers and replace them again.
    for (const auto& [position, count] : replaced)
        if (!relationService.AddSpeakers(position->GetLinkedPositions(), data.speakerType, section, count, true))
            outcome.Fail(QStringLiteral("position %1: its old speakers were removed, but the new ones of type %2 "
                                        "could not be made")
                             .arg(StructureEditOutcome::Quoted(position->GetGuid()),
                                  StructureEditOutcome::Quoted(data.speakerType)));
    // Groups are refreshed even if making the new speakers failed, because the old ones are gone
    // and the stored state has to follow.
    for (const VALSystemGroupPtr& group : groups)
        RefreshSystemGroup(group);
    NotifySystemGroupsChanged();
    return outcome;
}

// Changes a group's symmetry within the allowed range. Setting the present value again succeeds
// without touching the relations.
StructureEditOutcome VenueStructureCoordinator::UpdateSystemGroupSymmetry(const SymmetryChangeData& data)
{
    const VALSystemGroupPtr group = venueLayer.GetSystemGroup(data.systemGroupGuid);
    if (!group) {
        TAVRIN_LOG(Critical, "VenueStructureCoordinator::UpdateSystemGroupSymmetry",
                   "UpdateSystemGroupSymmetry() failed");
        return StructureEditOutcome::Refused(
            QStringLiteral("System group %1 not found").arg(StructureEditOutcome::Quoted(data.systemGroupGuid)));
    }
    if (data.symmetry < MinSymmetry || data.symmetry > MaxSymmetry)
        return StructureEditOutcome::Refused(
            QStringLiteral("Symmetry %1 is not one of 0 (Off), 1 (InsideOut) and 2 (AllSame)").arg(data.symmetry));
    // Has to be read before the set below: the relation service is given the old symmetry along
    // with the changed group.
    const int32_t previous = group->GetSymmetryType();
    if (previous == data.symmetry)
        return StructureEditOutcome();
    group->SetSymmetryType(data.symmetry);
    relationService.UpdateSystemGroupAfterSymmetryChange(group, previous);
    // The configuration does not depend on symmetry: it is not rewritten.
    relationBuilder.UpdateSystemGroupRelations(group, true);
    return StructureEditOutcome();
}

// Turns the named position and its linked positions together, then updates their relations and the
// group.
StructureEditOutcome VenueStructureCoordinator::UpdatePositionOrientation(const OrientationChangeData& data)
{
    static const char* const caller = "VenueStructureCoordinator::UpdatePositionOrientation";
    const VALPositionPtr position = venueLayer.GetPosition(data.positionId);
    if (!position) {
        TAVRIN_LOG(Critical, caller, "UpdatePositionOrientation() failed");
        return StructureEditOutcome::Refused(
            QStringLiteral("Position %1 not found").arg(StructureEditOutcome::Quoted(data.positionId)));
    }
    // Any value but 0 means row: 1, 2 and -1 read the same.
    const bool row = data.orientation != 0;
    if (position->IsRow() == row) {
        TAVRIN_LOG(Debug, caller, "UpdatePositionOrientation() ignored since setting to same value");
        return StructureEditOutcome();
    }
    // The whole set is turned before the service runs, so it does not meet a half-turned set.
    const VALPositionList linked = position->GetLinkedPositions();
    for (const VALPositionPtr& each : linked)
        each->SetIsRow(row);
    relationService.UpdatePositionsAfterOrientationChange(linked);
    RefreshSystemGroup(position->GetSystemGroup());
    return StructureEditOutcome();
}

// Creates the group, names it and adds its speakers with their symmetry partners. An unknown
// speaker is noted in the outcome but does not undo the group. Unlike an edit, creation keeps a
// group that ends up with no speakers.
StructureEditOutcome VenueStructureCoordinator::CreateUserGroup(const UserGroupData& data)
{
    const bool usable = IsUsableNewId(data.userGroupGuid);
    if (!usable || venueLayer.GetUserGroup(data.userGroupGuid)) {
        TAVRIN_LOG(Critical, "VenueStructureCoordinator::CreateUserGroup",
                   "User group \"" + data.userGroupGuid.left(64).toStdString() +
                       "\" refused: its id is unusable or taken");
        return StructureEditOutcome::Refused(
            usable
                ? QStringLiteral("User group %1 already exists").arg(StructureEditOutcome::Quoted(data.userGroupGuid))
                : QStringLiteral("User group id %1 is not usable")
                      .arg(StructureEditOutcome::Quoted(data.userGroupGuid)));
    }
    const VALUserGroupPtr group = venueLayer.CreateUserGroup(data.userGroupGuid);
    if (!group)
        return StructureEditOutcome::Refused(
            QStringLiteral("User group %1 could not be created").arg(StructureEditOutcome::Quoted(data.userGroupGuid)));
    group->SetName(data.name);
    StructureEditOutcome outcome(
        QStringLiteral("speakers of user group %1 added").arg(StructureEditOutcome::Quoted(data.userGroupGuid)));
    outcome.Absorb(ModifySpeakersInUserGroupSymmetryLinked(group, data.speakerList, true, false));
    // Comes after the members are in, since the relations are built from the membership.
    relationBuilder.UpdateUserGroupMembership(group, true);
    return outcome;
}

// Relations go in two steps around the removal: dropped before the members leave and removed once
// the group is out of the venue.
StructureEditOutcome VenueStructureCoordinator::DeleteUserGroup(const QString& userGroupId)
{
    const VALUserGroupPtr group = venueLayer.GetUserGroup(userGroupId);
    if (!group) {
        TAVRIN_LOG(Critical, "VenueStructureCoordinator::DeleteUserGroup", "DeleteUserGroup() failed to find group");
        return StructureEditOutcome::Refused(
            QStringLiteral("User group %1 not found").arg(StructureEditOutcome::Quoted(userGroupId)));
    }
    // Its action groups go before its members leave: the contribution slots reset on each member
    // would otherwise be delivered to bindings about to be dropped.
    relationBuilder.DropUserGroupRelations(group);
    {
        // The inner scope ends the batch, and with it the band rebuild, before the remaining
        // relations are removed.
        const EQMembershipBatch batch(venueLayer);
        venueLayer.RemoveUserGroup(group, true);
    }
    relationBuilder.RemoveUserGroupRelations(group);
    return StructureEditOutcome();
}

// Adds first, removes second, and looks at the size only after both. Replacing the sole member A
// by B therefore never empties the group on the way. An id found in both lists ends up removed.
StructureEditOutcome VenueStructureCoordinator::EditUserGroup(const UserGroupEditData& data)
{
    static const char* const caller = "VenueStructureCoordinator::EditUserGroup";
    const VALUserGroupPtr group = venueLayer.GetUserGroup(data.userGroupGuid);
    if (!group) {
        TAVRIN_LOG(Critical, caller, "EditUserGroup() failed to find group");
        return StructureEditOutcome::Refused(
            QStringLiteral("User group %1 not found").arg(StructureEditOutcome::Quoted(data.userGroupGuid)));
    }
    StructureEditOutcome outcome(
        QStringLiteral("speakers of user group %1 changed").arg(StructureEditOutcome::Quoted(data.userGroupGuid)));
    // New members are added with copySettings set, unlike at creation.
    outcome.Absorb(ModifySpeakersInUserGroupSymmetryLinked(group, data.speakersToAdd, true, true));
    outcome.Absorb(ModifySpeakersInUserGroupSymmetryLinked(group, data.speakersToRemove, false, false));
    // A user group is not kept without speakers after an edit. The return skips the membership
    // update, which would otherwise run for a group that has just been deleted.
    if (group->GetSpeakerCount() <= 0) {
        TAVRIN_LOG(Critical, caller, "EditUserGroup() removed all user group speakers. Going to delete.");
        DeleteUserGroup(group->GetGuid());
        return outcome;
    }
    relationBuilder.UpdateUserGroupMembership(group, true);
    return outcome;
}

// Applies one add or remove to the named speakers and to their symmetry partners, even when the
// request left the partners out. Unknown ids are refused one by one and the others still go
// through. The outcome counts the named ids, not the partners brought in.
StructureEditOutcome VenueStructureCoordinator::ModifySpeakersInUserGroupSymmetryLinked(
    const VALUserGroupPtr& userGroup, const QStringList& speakerIds, bool add, bool copySettings)
{
    static const char* const caller = "VenueStructureCoordinator::ModifySpeakersInUserGroupSymmetryLinked";
    StructureEditOutcome outcome;
    if (!userGroup)
        return StructureEditOutcome::Refused(QStringLiteral("No user group"));
    // Lives until the function returns, so the partners handled after the loop fall into the same
    // batch as the named speakers.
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
            outcome.Refuse(QStringLiteral("speaker %1 not found").arg(StructureEditOutcome::Quoted(id)));
            continue;
        }
        apply(speaker);
        outcome.Did();
        // A speaker found here was waiting as the partner of an earlier one. It has now been
        // handled by name, and its partners were collected on that earlier turn. With A, B and C
        // linked and A, B named, A leaves B and C pending, B takes itself off, and C is handled
        // after the loop.
        if (pending.removeOne(speaker))
            continue;
        for (const VALSpeakerPtr& partner : speaker->GetSymmetryLinkedSpeakers())
            if (partner != speaker)
                Collect(pending, partner);
    }
    // Nothing pending means the request named the partners itself.
    if (pending.isEmpty())
        return outcome;
    TAVRIN_LOG(Critical, caller,
               "ModifySpeakersInUserGroupSymmetryLinked() speaker guid list didn't include all the symmetry linked "
               "speakers for every speaker. Going to include.");
    for (const VALSpeakerPtr& partner : pending)
        apply(partner);
    return outcome;
}

// Brings derived state in line with a freshly loaded venue. The rebuild has to come first, as the
// groups are read from it. Configurations are written group by group, but the relations are
// rebuilt in one go rather than through RefreshSystemGroup for each group. The listener is told
// last, when the EQ reload is done too.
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
