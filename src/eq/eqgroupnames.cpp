/*
 * Counts the read-write bands of each group and, while a count is above zero, follows the group's
 * name in the venue model. The first holder subscribes and the last one unsubscribes, or hands the
 * path to a related group that still has holders. When a name changes, the synchronizer calls back
 * into UpdateParentGroupName, which reads the names again and writes them to each assigned circuit
 * through the parameter service. A rename acts only on groups whose level is cached, so the level
 * must be set before names arrive and stay as long as the bands do.
 */
#include "eqgroupnames.h"

#include "eqbandpoolservice.h"
#include "eqbandviews.h"
#include "eqcircuitregistry.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/ContributionGroups/namesynchronizer.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/HLogger.h"

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

// The callback captures this object's address, so the object must stay where it was built for as
// long as the synchronizer can call it.
EQGroupNames::EQGroupNames(ParameterService& parameters, const EQGroupHierarchy& hierarchy, const EQGroupLevels& levels,
                           const AllocatedVirtualBandStore& allocatedBands)
    : hierarchy(hierarchy),
      levels(levels),
      allocatedBands(allocatedBands),
      nameSynchronizer(
          std::make_unique<NameSynchronizer>(parameters, [this](const QString& groupId, const QString& newName) {
              UpdateParentGroupName(groupId, newName);
          }))
{}

// Defined here because the header only forward-declares NameSynchronizer, and the unique_ptr needs
// the complete type to delete it.
EQGroupNames::~EQGroupNames() = default;

void EQGroupNames::Clear()
{
    nameSynchronizer->UnsubscribeAll();
    nameSubscriptionCounts.clear();
}

void EQGroupNames::DropHolders(const QString& groupId, GroupLevel level)
{
    // A group without a count entry is left alone: unsubscribing for it could disturb a path that
    // its position or a sibling section still uses.
    if (nameSubscriptionCounts.erase(groupId) != 0)
        UnsubscribeFromGroupName(groupId, level);
}

void EQGroupNames::SubscribeToGroupName(const QString& groupId, GroupLevel level)
{
    const QString path = hierarchy.GetGroupNameParameterPath(groupId, level);
    // A group without a name path gets no subscription, though its holders are still counted. On
    // release the same empty path makes UnsubscribeFromGroupName return early.
    if (!path.isEmpty()) {
        nameSynchronizer->SubscribeToGroup(groupId, path);
        TAVRIN_LOG(Debug, "EQBandAllocationService::SubscribeToGroupName",
                   "EQBAS: Subscribed to name changes for" + Utf8(GroupLevelToString(level)) + "group" + Utf8(groupId));
    } else if (level == GroupLevel::Venue) {
        TAVRIN_LOG(Debug, "EQBandAllocationService::SubscribeToGroupName",
                   "EQBAS: Skipping name subscription for Venue (name is always 'Venue')");
    }
}

void EQGroupNames::UnsubscribeFromGroupName(const QString& groupId, GroupLevel level)
{
    const QString path = hierarchy.GetGroupNameParameterPath(groupId, level);
    if (path.isEmpty())
        return;
    // A position and its sections share the path: it stays while any of them holds bands, bound to
    // one that does, because the leaving group may be gone (and its level with it) by the next rename.
    for (const GroupRef& member : EQGroupHierarchy::NameFamily(groupId, level))
        if (member.groupId != groupId && GetNameSubscriptionCount(member.groupId) > 0) {
            // The removal names only the path and not a group, so it has to come before the new
            // subscription on that same path. If position P loses its last band while its section
            // S holds two, the path ends up bound to S.
            nameSynchronizer->UnsubscribeFromGroup(path);
            nameSynchronizer->SubscribeToGroup(member.groupId, path);
            return;
        }
    nameSynchronizer->UnsubscribeFromGroup(path);
    TAVRIN_LOG(Debug, "EQBandAllocationService::UnsubscribeFromGroupName",
               "EQBAS: Unsubscribed from name changes for group" + Utf8(groupId));
}

void EQGroupNames::AddNameSubscriptionHolder(const QString& groupId, GroupLevel level)
{
    // A new entry starts at 0, so the first band makes it 1 and subscribes, while a second makes
    // it 2 and changes nothing.
    if (++nameSubscriptionCounts[groupId] == 1)
        SubscribeToGroupName(groupId, level);
}

void EQGroupNames::RemoveNameSubscriptionHolder(const QString& groupId, GroupLevel level)
{
    const auto found = nameSubscriptionCounts.find(groupId);
    // A band counted nowhere (or counted out already) takes nothing below 0.
    if (found == nameSubscriptionCounts.end() || found->second <= 0)
        return;
    if (--found->second > 0)
        return;
    // The entry goes rather than staying at 0, because DropHolders takes the mere presence of an
    // entry as proof that the group had holders. With a count of 2, the first removal leaves 1 and
    // returns above; the second reaches this line.
    nameSubscriptionCounts.erase(found);
    UnsubscribeFromGroupName(groupId, level);
}

int32_t EQGroupNames::GetNameSubscriptionCount(const QString& groupId) const
{
    // Looks up with find, as operator[] would leave a zero entry behind for each group merely
    // asked about.
    const auto found = nameSubscriptionCounts.find(groupId);
    return found == nameSubscriptionCounts.end() ? 0 : found->second;
}

void EQGroupNames::UpdateParentGroupName(const QString& groupId, const QString& newName)
{
    const char* const caller = "EQBandAllocationService::UpdateParentGroupName";
    TAVRIN_LOG(Debug, caller, "EQBAS::UpdateParentGroupName: Group" + Utf8(groupId) + "renamed to" + Utf8(newName));
    // Without a level the family of groups sharing the name can't be worked out, so an uncached
    // group ends the update with nothing written.
    const std::optional<GroupLevel> level = levels.Find(groupId);
    if (!level) {
        TAVRIN_LOG(Warning, caller, "EQBAS::UpdateParentGroupName: Group level not found in cache for" + Utf8(groupId));
        return;
    }
    // The shared path's subscription names only the group that made it first.
    for (const GroupRef& member : EQGroupHierarchy::NameFamily(groupId, *level)) {
        // The renamed group itself is never skipped here; with no bands it simply yields a count
        // of 0. Relatives need at least one allocated band of some type.
        if (member.groupId != groupId && EQBandViews::AllocatedAllTypes(allocatedBands, member.groupId).empty())
            continue;
        // Each member's name is read for itself, since a section's name differs from its
        // position's: a position named "Left" writes "Left", its section "Left MAINS". The name
        // passed in serves only the log.
        const int32_t count = WriteGroupName(member.groupId, hierarchy.GetGroupName(member.groupId, member.level));
        if (count > 0)
            TAVRIN_LOG(Debug, caller,
                       "EQBAS: Updated" + std::to_string(count) + "ParentGroupName parameters for group" +
                           Utf8(member.groupId));
    }
}

int32_t EQGroupNames::WriteGroupName(const QString& groupId, const QString& name)
{
    const char* const caller = "EQBandAllocationService::UpdateParentGroupName";
    const GroupLevel level = levels.Get(groupId);
    TAVRIN_LOG(Debug, caller,
               "EQBAS::UpdateParentGroupName: Using group name" + Utf8(name) + "for level" +
                   Utf8(GroupLevelToString(level)));
    const EQServices& services = hierarchy.Services();
    const VenueAbstractLayer& layer = services.layer;
    ParameterService& parameters = services.parameters;
    int32_t count = 0;
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        // Read-only copies stand on the parent's physical bands, which carry the parent's name.
        for (const VirtualBand& band : EQBandViews::AllocatedReadWrite(allocatedBands, groupId, type)) {
            const QString pool = EQBandPoolService::GetBandPoolName(type);
            // Stays empty on purpose: only PEQ paths carry a physical index. A PEQ assignment with
            // physicalIndex 3 passes 3, while other types pass no index at all.
            const std::optional<int32_t> noIndex;
            for (const PBAssignment& assignment : band.assignments) {
                const VALSpeakerPtr speaker = layer.GetSpeaker(assignment.circuitId);
                if (!speaker) {
                    TAVRIN_LOG(Warning, caller,
                               "EQBAS::UpdateParentGroupName: Speaker not found for circuit" +
                                   Utf8(assignment.circuitId));
                    // A circuit whose speaker is gone is passed over, and the band's remaining
                    // circuits still get the name.
                    continue;
                }
                const QString path = EQBandPoolService::BuildParameterPath(
                    services.library, speaker->GetClassName(), pool,
                    type == QLatin1String("PEQ") ? std::optional<int32_t>(assignment.physicalIndex) : noIndex,
                    QStringLiteral("groupName"));
                if (path.isEmpty()) {
                    TAVRIN_LOG(Warning, caller,
                               "EQBAS::UpdateParentGroupName: Failed to build parameter path for" +
                                   Utf8(speaker->GetClassName()) + Utf8(pool));
                    continue;
                }
                parameters.SetStringValue(Utf8(assignment.circuitId), Utf8(path), Utf8(name));
                // Counts writes, not bands: a band on 4 circuits with one speaker missing adds 3.
                ++count;
            }
            TAVRIN_LOG(Debug, caller,
                       "EQBAS: Updated ParentGroupName for" + Utf8(type) + "VB#" + std::to_string(band.vbNumber) +
                           "on" + std::to_string(band.assignments.size()) + "circuits" + "to" + Utf8(name));
        }
    }
    return count;
}
