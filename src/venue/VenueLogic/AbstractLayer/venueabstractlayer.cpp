/*
 * Holds the venue's objects in ordered lists and in maps by GUID, and changes both together as
 * groups come and go. Creating or removing a group goes through the executor to the model as well,
 * and user-group changes are reported to the relation builder when one is installed. A rebuild
 * runs the other way: it reads comma-separated GUID lists from the model and makes the objects
 * again from them, top down. Shutdown and the destructor both end in Forget, which lets go of
 * everything without touching the model.
 */
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "VenueDataModel/venuekeys.h"
#include "VenueLogic/AbstractLayer/valposition.h"
#include "VenueLogic/AbstractLayer/valspeaker.h"
#include "VenueLogic/AbstractLayer/valsystemgroup.h"
#include "VenueLogic/AbstractLayer/valusergroup.h"
#include "VenueLogic/wiredinstance.h"

#include "VenueDataModel/venuemodelexecutor.h"

#include "logging/HLogger.h"

namespace {

// An empty text would give one empty part, not none, so callers return on an empty string before
// splitting. "a,,b" gives three parts with an empty one in the middle.
QStringList SplitList(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

} // namespace

VenueAbstractLayer& VenueAbstractLayer::GetInstance()
{
    return WiredInstance<VenueAbstractLayer>::Get("VenueAbstractLayer");
}

void VenueAbstractLayer::Install(VenueAbstractLayer& layer)
{
    WiredInstance<VenueAbstractLayer>::Install(&layer);
}

VenueAbstractLayer::VenueAbstractLayer(VenueModelExecutor& executor) : executor(executor) {}

VenueAbstractLayer::~VenueAbstractLayer()
{
    Forget();
}

void VenueAbstractLayer::SetServices(const AbstractLayerServices& newServices)
{
    services = newServices;
}

// Registries

void VenueAbstractLayer::RegisterPosition(const VALPositionPtr& position)
{
    // A GUID that is already present has its object replaced, so the map holds one position per
    // GUID.
    positionsByGuid.insert(position->GetGuid(), position);
}

void VenueAbstractLayer::RegisterSpeaker(const VALSpeakerPtr& speaker)
{
    speakersByGuid.insert(speaker->GetGuid(), speaker);
}

void VenueAbstractLayer::RemovePosition(const VALPositionPtr& position)
{
    positionsByGuid.remove(position->GetGuid());
}

void VenueAbstractLayer::RemoveSpeaker(const VALSpeakerPtr& speaker)
{
    speakersByGuid.remove(speaker->GetGuid());
}

VALSystemGroupPtr VenueAbstractLayer::GetSystemGroup(const QString& guid) const
{
    return systemGroupsByGuid.value(guid);
}

VALPositionPtr VenueAbstractLayer::GetPosition(const QString& guid) const
{
    return positionsByGuid.value(guid);
}

VALSpeakerPtr VenueAbstractLayer::GetSpeaker(const QString& guid) const
{
    return speakersByGuid.value(guid);
}

VALUserGroupPtr VenueAbstractLayer::GetUserGroup(const QString& guid) const
{
    return userGroupsByGuid.value(guid);
}

VALPositionList VenueAbstractLayer::GetAllPositions() const
{
    // Collected from the groups instead of positionsByGuid, which iterates in GUID order; this way
    // the result follows the order of the system groups.
    VALPositionList positions;
    for (const VALSystemGroupPtr& group : systemGroups)
        positions += group->GetPositions();
    return positions;
}

VALSpeakerList VenueAbstractLayer::GetAllSpeakers() const
{
    // The counts only size the allocation; the list's contents come from GetSpeakers alone.
    qsizetype count = 0;
    for (const VALSystemGroupPtr& group : systemGroups)
        count += group->GetTotalSpeakerCount();
    VALSpeakerList speakers;
    speakers.reserve(count);
    for (const VALSystemGroupPtr& group : systemGroups)
        speakers += group->GetSpeakers();
    return speakers;
}

// Structure changes

VALSystemGroupPtr VenueAbstractLayer::CreateSystemGroup(NewSystemGroupData data)
{
    // Must come before the executor call, so that the model receives the forced value. The data is
    // passed by value, so the caller's copy keeps its own setting.
    if (!VDMUtils::IsHardwareLinkedParamConfigurableForSystemGroupType(data.groupType))
        data.hwLinked = VDMUtils::GetDefaultHardwareLinkedValueForSystemGroupType(data.groupType);
    executor.CreateSystemGroup(data);
    auto group = std::make_shared<VALSystemGroup>(data.id, *this, executor);
    systemGroups.append(group);
    systemGroupsByGuid.insert(data.id, group);
    return group;
}

void VenueAbstractLayer::RemoveSystemGroup(const VALSystemGroupPtr& systemGroup, bool layerOnly)
{
    if (!systemGroup)
        return;
    for (const VALPositionPtr& position : systemGroup->GetPositions())
        systemGroup->RemovePosition(position, false, layerOnly);
    if (!layerOnly)
        executor.DeleteSystemGroup(systemGroup->GetGuid());
    // The argument is used again after this line, so it must not refer to the element inside
    // systemGroups that is being removed; callers looping over the groups loop over a copy.
    systemGroups.removeOne(systemGroup);
    systemGroupsByGuid.remove(systemGroup->GetGuid());
}

VALUserGroupPtr VenueAbstractLayer::CreateUserGroup(const QString& guid)
{
    executor.CreateUserGroup(guid);
    auto group = std::make_shared<VALUserGroup>(guid, *this, executor);
    userGroups.append(group);
    userGroupsByGuid.insert(guid, group);
    return group;
}

void VenueAbstractLayer::RemoveUserGroup(const VALUserGroupPtr& userGroup, bool deleteModel)
{
    if (!userGroup)
        return;
    // GetSpeakers returns a copy, so the group's own list can shrink during the loop. Member
    // entries are not dropped from the model one by one, because deleteModel removes the whole
    // group entry below; the services still release each speaker.
    for (const VALSpeakerPtr& speaker : userGroup->GetSpeakers())
        userGroup->RemoveSpeaker(speaker, false, false);
    if (deleteModel)
        executor.DeleteUserGroup(userGroup->GetGuid());
    userGroups.removeOne(userGroup);
    userGroupsByGuid.remove(userGroup->GetGuid());
}

void VenueAbstractLayer::RemoveSpeakerFromUserGroups(const VALSpeakerPtr& speaker, bool speakerDeleted)
{
    // The copy keeps the loop valid when RemoveUserGroup shortens userGroups, and keeps the
    // removed group alive for the relation builder call that follows.
    for (const VALUserGroupPtr& group : VALUserGroupList(userGroups)) {
        if (!group->HasSpeaker(speaker))
            continue;
        group->RemoveSpeaker(speaker, true, speakerDeleted);
        if (group->GetSpeakerCount() == 0) {
            RemoveUserGroup(group, true);
            if (services.groupRelationBuilder)
                services.groupRelationBuilder->RemoveUserGroupRelations(group);
        } else if (services.groupRelationBuilder) {
            services.groupRelationBuilder->UpdateUserGroupMembership(group, true);
        }
    }
}

void VenueAbstractLayer::AddSpeakersToMatchingUserGroups(const VALSpeakerPtr& reference,
                                                         const VALSpeakerList& newSpeakers)
{
    // Groups are gathered once each and reported after all changes: two new speakers joining the
    // same group cause one relation update, not two.
    VALUserGroupList touched;
    auto touch = [&touched](const VALUserGroupPtr& group) {
        if (!touched.contains(group))
            touched.append(group);
    };
    for (const VALUserGroupPtr& group : VALUserGroupList(userGroups)) {
        for (const VALSpeakerPtr& speaker : newSpeakers) {
            // The reference's membership decides in both directions. If G1 holds the reference and
            // G2 holds only the new speaker N, then N joins G1 and leaves G2, which is now empty
            // and is deleted.
            if (group->HasSpeaker(reference)) {
                if (!group->HasSpeaker(speaker)) {
                    group->AddSpeaker(speaker, true, true);
                    touch(group);
                }
            } else if (group->HasSpeaker(speaker)) {
                group->RemoveSpeaker(speaker, true, false);
                if (group->GetSpeakerCount() == 0) {
                    RemoveUserGroup(group, true);
                    // An earlier speaker may have put this group in the list. With members N1 and
                    // N2 both leaving, N1 marks it as touched and N2 empties it; left in the list,
                    // the deleted group would get its relations updated again.
                    touched.removeOne(group);
                    if (services.groupRelationBuilder)
                        services.groupRelationBuilder->RemoveUserGroupRelations(group);
                } else {
                    touch(group);
                }
            }
        }
    }
    if (!services.groupRelationBuilder)
        return;
    for (const VALUserGroupPtr& group : touched)
        services.groupRelationBuilder->UpdateUserGroupMembership(group, true);
}

// Rebuild

void VenueAbstractLayer::RebuildVenue()
{
    // The order matters: user groups find their members in speakersByGuid, which has to be filled
    // by the system groups first, and the contribution groups start from the finished venue.
    RebuildSystemGroups();
    RebuildUserGroups();
    if (services.contributionGroups)
        services.contributionGroups->InitializeFromVenue();
}

void VenueAbstractLayer::RebuildSystemGroups()
{
    // Loops over a copy because RemoveSystemGroup edits systemGroups. layerOnly is true so that
    // the model keeps the entries that are read back below.
    for (const VALSystemGroupPtr& group : VALSystemGroupList(systemGroups))
        RemoveSystemGroup(group, true);
    const QString guids = executor.GetParameterString(VDMUtils::GetVenuePath(QLatin1String(VenueKeys::SystemGroups)));
    if (guids.isEmpty())
        return;
    for (const QString& guid : SplitList(guids)) {
        auto group = std::make_shared<VALSystemGroup>(guid, *this, executor);
        systemGroups.append(group);
        systemGroupsByGuid.insert(guid, group);
        RebuildPositions(group);
    }
}

void VenueAbstractLayer::RebuildPositions(const VALSystemGroupPtr& systemGroup)
{
    const QString guids = executor.GetParameterString(systemGroup->GetParamPath(QLatin1String(VenueKeys::Positions)));
    if (guids.isEmpty())
        return;
    for (const QString& guid : SplitList(guids)) {
        const VALPositionPtr position = systemGroup->AddExistingPosition(guid);
        for (SectionType sectionType : VDMUtils::GetAllSectionTypes())
            RebuildSpeakers(position, sectionType);
    }
    systemGroup->UpdateArrayCount();
}

void VenueAbstractLayer::RebuildSpeakers(const VALPositionPtr& position, SectionType sectionType)
{
    // The list belongs to the system group and covers all its positions for this section, so the
    // loop below has to pick out this position's items.
    const QString items = executor.GetParameterString(
        position->GetSystemGroup()->GetParamPath(VDMUtils::GetSpeakerIdsParamNameForSection(sectionType)));
    if (items.isEmpty())
        return;
    const QString speakerType =
        executor.GetParameterString(position->GetParamPath(VDMUtils::GetSpeakerTypeParamNameForSection(sectionType)));
    // Each item is the position's GUID, "_" and the speaker's GUID, split at the last "_" as
    // position ids may hold one; an item without a speaker part names no speaker.
    for (const QString& item : SplitList(items)) {
        const qsizetype separator = item.lastIndexOf(QLatin1Char('_'));
        // For position "p_1", the item "p_1_s7" splits into "p_1" and "s7" and is added. "p_2_s8"
        // belongs to another position, "p_1_" has nothing after its last separator, and "s7" has
        // no separator, so all three are skipped.
        if (separator < 0 || separator == item.size() - 1 || item.left(separator) != position->GetGuid())
            continue;
        position->AddExistingSpeaker(item.mid(separator + 1), sectionType, speakerType);
    }
    position->UpdateSpeakerCountParameter(sectionType);
}

void VenueAbstractLayer::RebuildUserGroups()
{
    // Cleared directly, not through RemoveUserGroup, whose RemoveSpeaker calls would reach the
    // services even with model writes off.
    userGroups.clear();
    userGroupsByGuid.clear();
    const QString guids = executor.GetParameterString(VDMUtils::GetVenuePath(QLatin1String(VenueKeys::UserGroups)));
    if (guids.isEmpty())
        return;
    for (const QString& guid : SplitList(guids)) {
        auto group = std::make_shared<VALUserGroup>(guid, *this, executor);
        userGroups.append(group);
        userGroupsByGuid.insert(guid, group);
        const QString members = executor.GetParameterString(group->GetParamPath(QLatin1String(VenueKeys::Speakers)));
        // The group is already in the list and the map, so it stays in the layer without members.
        if (members.isEmpty()) {
            TAVRIN_LOG(Critical, "VenueAbstractLayer::RebuildUserGroups", "RebuildUserGroups() found empty user group");
            continue;
        }
        for (const QString& speakerGuid : SplitList(members)) {
            const VALSpeakerPtr speaker = speakersByGuid.value(speakerGuid);
            if (!speaker) {
                TAVRIN_LOG(Critical, "VenueAbstractLayer::RebuildUserGroups",
                           "RebuildUserGroups() failed to find speaker");
                continue;
            }
            // The membership was just read from the model, so nothing is written back; with
            // writeModel false, AddSpeaker returns before it reaches the services.
            group->AddSpeaker(speaker, false, false);
        }
    }
}

// Life cycle

void VenueAbstractLayer::Shutdown()
{
    Forget();
}

void VenueAbstractLayer::Forget()
{
    // The objects' links to each other are cut while the containers can still reach them. Clearing
    // first would leave objects that hold each other alive with nothing left to release them. A
    // second run, from the destructor after Shutdown, finds empty containers and does nothing.
    for (const VALSystemGroupPtr& group : systemGroups)
        group->ForgetPositions();
    for (const VALPositionPtr& position : positionsByGuid)
        position->ForgetSpeakers();
    systemGroups.clear();
    systemGroupsByGuid.clear();
    positionsByGuid.clear();
    speakersByGuid.clear();
    userGroups.clear();
    userGroupsByGuid.clear();
}
