/*
 * Turns the venue's system groups, positions, speakers and user groups into registry relations,
 * and gives symmetric sets and circuits ids that survive an update where possible. An update first
 * removes the group from the venue, which cascades, then builds its relations again; inside a
 * batch, observers hear only what really differs. Standalone calls open and close their own batch
 * and sync the EQ state afterwards. RebuildAllRelations runs the same updates under a batch of its
 * own, since batches do not nest.
 */
#include "grouprelationbuilder.h"

#include "groupregistry.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/actiongroupscopes.h"
#include "venue/VenueLogic/wiredinstance.h"

#include "controlapi/parameters/parameterservice.h"

#include <QUuid>

#include <set>

namespace {

using namespace ActionGroupScopes;

// The one entity id under which the venue stands as parent of system groups and user groups;
// adding and removing must use the same id to meet.
const QString VenueGuid = QStringLiteral("VENUE_GUID");

void WriteVenueString(ParameterService& parameters, const QString& path, const QString& value)
{
    parameters.SetStringValue(VenueModelId, path.toStdString(), value.toStdString());
}

} // namespace

// Fresh ids for symmetric sets and circuits come through newId, which starts out as RandomId.
GroupRelationBuilder::GroupRelationBuilder(GroupRegistry& registry, VenueAbstractLayer& layer,
                                           ParameterService& parameters)
    : registry(registry),
      layer(layer),
      parameters(parameters),
      newId(&GroupRelationBuilder::RandomId)
{}

GroupRelationBuilder& GroupRelationBuilder::GetInstance()
{
    return WiredInstance<GroupRelationBuilder>::Get("GroupRelationBuilder");
}

void GroupRelationBuilder::Install(GroupRelationBuilder& instance)
{
    WiredInstance<GroupRelationBuilder>::Install(&instance);
}

QString GroupRelationBuilder::RandomId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void GroupRelationBuilder::SyncEQ()
{
    // Without an EQ sync set, updates still maintain the relations and skip only this step.
    if (eqSync)
        eqSync->SyncAllEQState();
}

// With `standalone` false the caller must have a batch open, or observers hear the removal and the
// rebuilding step by step.
void GroupRelationBuilder::UpdateSystemGroupRelations(const VALSystemGroupPtr& systemGroup, bool standalone)
{
    if (standalone)
        registry.BeginBatch();
    // From what the registry holds: positions and speakers that left since go as well.
    registry.RemoveRelations(VENUE, VenueGuid, SYSTEM_GROUP, {systemGroup->GetGuid()});
    // A group without speakers stays removed from the venue. Its remembered symmetry ids are kept,
    // so they can be used again once it has speakers.
    if (systemGroup->GetTotalSpeakerCount() > 0) {
        registry.AddRelations(VENUE, VenueGuid, SYSTEM_GROUP, {systemGroup->GetGuid()});
        BuildPositionRelations(systemGroup);
        BuildSymmetricCircuitRelations(systemGroup);
    }
    if (standalone) {
        registry.EndBatch();
        // Runs after the batch has ended, when the relation observers have already been told of
        // the changes.
        SyncEQ();
    }
}

void GroupRelationBuilder::BuildPositionRelations(const VALSystemGroupPtr& systemGroup)
{
    // Takes the ids of the last build out for lookup, while the stored map is filled anew;
    // positions that have left the group thereby drop out of it.
    const std::map<VALPositionPtr, QString> previous = std::move(symmetricSetIds[systemGroup]);
    std::map<VALPositionPtr, QString>& ids = symmetricSetIds[systemGroup];
    // A moved-from map has no guaranteed content, so it is emptied explicitly.
    ids.clear();
    std::set<VALPositionPtr> visited;
    std::set<QString> allPositions;
    std::set<QString> usedSetIds;
    for (const VALPositionPtr& position : systemGroup->GetPositions()) {
        if (visited.count(position))
            continue;
        // Only the set's first member decides whether the old id carries over.
        const auto old = previous.find(position);
        // An old id is given out once per build. If P1 and P2 shared X and are now separate, P1,
        // met first, keeps X; P2 finds X used and gets a new id.
        const QString setId = old != previous.end() && !usedSetIds.count(old->second) ? old->second : newId();
        std::set<QString> members;
        // The linked positions must include the position itself, as nothing else adds it to the
        // set or gives it an id.
        for (const VALPositionPtr& linked : position->GetSymmetryLinkedPositions()) {
            visited.insert(linked);
            allPositions.insert(linked->GetGuid());
            members.insert(linked->GetGuid());
            ids[linked] = setId;
            WriteVenueString(parameters, linked->GetParamPath(QStringLiteral("symmetricpositionguid")), setId);
            // A position without speakers still belongs to its symmetric set and system group, but
            // gets no section or circuit relations.
            if (linked->GetSpeakerCount() <= 0)
                continue;
            std::set<QString> circuits;
            std::set<QString> subsections;
            for (const SectionType section : linked->GetOrderedSectionTypes()) {
                const VALSpeakerList speakers = linked->GetSpeakersForSection(section);
                if (speakers.isEmpty())
                    continue;
                std::set<QString> sectionCircuits;
                for (const VALSpeakerPtr& speaker : speakers)
                    sectionCircuits.insert(speaker->GetGuid());
                circuits.insert(sectionCircuits.begin(), sectionCircuits.end());
                const QString sectionId = VDMUtils::GetPositionSectionId(linked->GetGuid(), section);
                registry.ReplaceRelations(SUBSECTION, sectionId, CIRCUIT, sectionCircuits);
                subsections.insert(sectionId);
            }
            registry.ReplaceRelations(POSITION, linked->GetGuid(), SUBSECTION, subsections);
            registry.ReplaceRelations(POSITION, linked->GetGuid(), CIRCUIT, circuits);
        }
        registry.ReplaceRelations(SYMMETRIC_SET, setId, POSITION, members);
        usedSetIds.insert(setId);
    }
    // Replacing does not cascade; relations below positions that have left are dealt with by the
    // removal at the start of UpdateSystemGroupRelations.
    registry.ReplaceRelations(SYSTEM_GROUP, systemGroup->GetGuid(), POSITION, allPositions);
    registry.ReplaceRelations(SYSTEM_GROUP, systemGroup->GetGuid(), SYMMETRIC_SET, usedSetIds);
}

// Follows the scheme of BuildPositionRelations with speakers: if A and B shared X and C now joins
// them, the first of the three to be met decides the id for all.
void GroupRelationBuilder::BuildSymmetricCircuitRelations(const VALSystemGroupPtr& systemGroup)
{
    const std::map<VALSpeakerPtr, QString> previous = std::move(symmetricCircuitIds[systemGroup]);
    std::map<VALSpeakerPtr, QString>& ids = symmetricCircuitIds[systemGroup];
    ids.clear();
    std::set<VALSpeakerPtr> visited;
    std::set<QString> usedIds;
    for (const VALSpeakerPtr& speaker : systemGroup->GetSpeakers()) {
        if (visited.count(speaker))
            continue;
        const auto old = previous.find(speaker);
        const QString id = old != previous.end() && !usedIds.count(old->second) ? old->second : newId();
        std::set<QString> members;
        // As with positions, the speaker itself has to be among its linked speakers to become a
        // member.
        for (const VALSpeakerPtr& linked : speaker->GetSymmetryLinkedSpeakers()) {
            visited.insert(linked);
            members.insert(linked->GetGuid());
            ids[linked] = id;
            WriteVenueString(parameters, linked->GetParamPath(QStringLiteral("symmetriccircuitguid")), id);
        }
        registry.ReplaceRelations(SYMMETRIC_CIRCUIT, id, CIRCUIT, members);
        usedIds.insert(id);
    }
    registry.ReplaceRelations(SYSTEM_GROUP, systemGroup->GetGuid(), SYMMETRIC_CIRCUIT, usedIds);
}

void GroupRelationBuilder::RemoveSystemGroupRelations(const VALSystemGroupPtr& systemGroup)
{
    registry.BeginBatch();
    registry.RemoveRelations(VENUE, VenueGuid, SYSTEM_GROUP, {systemGroup->GetGuid()});
    // Forgetting the ids also releases the position and speaker pointers held as keys; a group
    // added again later starts with new ids.
    symmetricSetIds.erase(systemGroup);
    symmetricCircuitIds.erase(systemGroup);
    registry.EndBatch();
    SyncEQ();
}

void GroupRelationBuilder::UpdateUserGroupMembership(const VALUserGroupPtr& userGroup, bool standalone)
{
    if (standalone)
        registry.BeginBatch();
    registry.RemoveRelations(VENUE, VenueGuid, USER_GROUP, {userGroup->GetGuid()});
    // Unlike a system group, a user group is related to the venue even when it has no speakers.
    registry.AddRelations(VENUE, VenueGuid, USER_GROUP, {userGroup->GetGuid()});
    std::set<QString> circuits;
    // Collecting guids in a set makes a speaker listed twice count once.
    for (const VALSpeakerPtr& speaker : userGroup->GetSpeakers())
        circuits.insert(speaker->GetGuid());
    registry.ReplaceRelations(USER_GROUP, userGroup->GetGuid(), CIRCUIT, circuits);
    if (standalone) {
        registry.EndBatch();
        SyncEQ();
    }
    registry.PrintAllRelationships();
}

void GroupRelationBuilder::RemoveUserGroupRelations(const VALUserGroupPtr& userGroup)
{
    DropUserGroupRelations(userGroup);
    SyncEQ();
    registry.PrintAllRelationships();
}

void GroupRelationBuilder::DropUserGroupRelations(const VALUserGroupPtr& userGroup)
{
    // Dropped already, before its members left: no second batch for nothing to notify.
    const QString id = userGroup->GetGuid();
    // Both reads may create empty entries, which stay until the next batch ends. The group counts
    // as dropped only if neither the venue link nor any circuit is left.
    if (!registry.GetRelated(VENUE, VenueGuid, USER_GROUP).contains(id) &&
        registry.GetRelated(USER_GROUP, id, CIRCUIT).empty())
        return;
    registry.BeginBatch();
    registry.RemoveRelations(VENUE, VenueGuid, USER_GROUP, {id});
    registry.EndBatch();
}

void GroupRelationBuilder::RebuildAllRelations()
{
    // With no remembered ids, every symmetric set and circuit gets a new id in the rebuild.
    symmetricSetIds.clear();
    symmetricCircuitIds.clear();

    // Removal and rebuilding are two batches on purpose of the result: observers hear everything
    // go and then everything come. In a single batch, unchanged relations would cancel out and not
    // be reported.
    registry.BeginBatch();
    registry.RemoveRelations(VENUE, VenueGuid, SYSTEM_GROUP, registry.GetRelated(VENUE, VenueGuid, SYSTEM_GROUP));
    registry.RemoveRelations(VENUE, VenueGuid, USER_GROUP, registry.GetRelated(VENUE, VenueGuid, USER_GROUP));
    registry.EndBatch();

    registry.BeginBatch();
    // Passing false matters: a nested BeginBatch would take the snapshot anew, and the changes
    // made so far would never be reported.
    for (const VALSystemGroupPtr& systemGroup : layer.GetSystemGroups())
        UpdateSystemGroupRelations(systemGroup, false);
    for (const VALUserGroupPtr& userGroup : layer.GetUserGroups())
        UpdateUserGroupMembership(userGroup, false);
    registry.EndBatch();
}

void InstallGroupRelationBuilder(VenueAbstractLayer& layer, GroupRelationBuilder& builder)
{
    // The services are read, changed in one field and set back as a whole, so the others stay as
    // they were.
    AbstractLayerServices services = layer.GetServices();
    services.groupRelationBuilder = &builder;
    layer.SetServices(services);
}
