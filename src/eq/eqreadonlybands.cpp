/*
 * Intersects a parent's band with a child's circuits and keeps the result in the child as an
 * allocated, read-only band. Where the child already offers available bands, the copy takes one of
 * their numbers and the physical bands it covers are withdrawn from the offer; during
 * initialisation it goes straight into the allocated store, at its saved number or in the first
 * gap. Each copy carries the parent's id and VB#, and removal and renumbering find it again by
 * that pair alone, so a parent's change of number has to reach its copies before they are looked
 * up under the new one.
 */
#include "eqreadonlybands.h"

#include "eqavailablebands.h"
#include "eqbandviews.h"
#include "eqcircuitregistry.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"

#include "logging/HLogger.h"

#include <QSet>

#include <algorithm>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

std::string Number(int64_t value)
{
    return std::to_string(value);
}

// The parent's assignments whose circuit is among the child's, in the parent's order. Past a few
// circuits the child's are looked up, not searched: a venue's band copied into each of its
// hundreds of groups would otherwise cost its circuits times theirs, group by group.
std::vector<PBAssignment> Common(const std::vector<PBAssignment>& parentAssignments, const QStringList& circuits)
{
    // With parent entries S1:3, S2:3, S4:5 and child circuits S2, S4, S9 the result is S2:3, S4:5.
    // Both branches below give the same list; it is empty when no circuit is shared, and the
    // callers then make no copy.
    std::vector<PBAssignment> common;
    if (circuits.size() <= 8) {
        for (const PBAssignment& assignment : parentAssignments)
            if (circuits.contains(assignment.circuitId))
                common.push_back(assignment);
        return common;
    }
    // Building the set hashes every child circuit once, which pays off only when many parent
    // entries are then tested against it.
    const QSet<QString> members(circuits.begin(), circuits.end());
    for (const PBAssignment& assignment : parentAssignments)
        if (members.contains(assignment.circuitId))
            common.push_back(assignment);
    return common;
}

// The parent id and VB# set here are what later tells this copy from the child's other bands. The
// copy counts as allocated as well as read-only, so it occupies its VB# in the child like a band
// the child allocated itself.
VirtualBand Copy(const QString& childId, const QString& bandType, int32_t vb, std::vector<PBAssignment> assignments,
                 const QString& parentId, int32_t parentVB)
{
    VirtualBand band;
    band.groupId = childId;
    band.bandType = bandType;
    band.vbNumber = vb;
    band.assignments = std::move(assignments);
    band.parentGroupId = parentId;
    band.parentVBNumber = parentVB;
    band.isReadOnly = true;
    band.isAllocated = true;
    return band;
}

} // namespace

EQReadOnlyBands::EQReadOnlyBands(AllocatedVirtualBandStore& allocatedBands, AvailableVirtualBandStore& availableBands,
                                 EQGroupLevels& levels, const EQGroupHierarchy& hierarchy,
                                 EQAvailableBands& availableLogic)
    : allocatedBands(allocatedBands),
      availableBands(availableBands),
      levels(levels),
      hierarchy(hierarchy),
      availableLogic(availableLogic)
{}

void EQReadOnlyBands::CreateReadOnlyBandsForChildren(const QString& parentId, GroupLevel level, const QString& bandType,
                                                     int32_t parentVB)
{
    // The parent's band has to be in the allocated store before this is called, because the copies
    // take their physical bands from it; otherwise only a warning is logged and no child is
    // touched.
    const std::optional<VirtualBand> parent = allocatedBands.FindBand(parentId, bandType, parentVB);
    if (!parent) {
        TAVRIN_LOG(Warning, "EQBandAllocationService::CreateReadOnlyBandsForChildren",
                   "EQBandAllocationService: Cannot create RO bands - parent VB not found");
        return;
    }
    const QString parentName = hierarchy.GetGroupName(parentId, level);
    const std::vector<PBAssignment> assignments = parent->assignments;
    const std::vector<GroupRef> children = hierarchy.GetChildGroups(parentId, level);
    TAVRIN_LOG(Debug, "EQBandAllocationService::CreateReadOnlyBandsForChildren",
               "EQBandAllocationService: Creating RO bands in" + std::to_string(children.size()) +
                   "child groups for parent" + Utf8(parentName) + "VB#" + std::to_string(parentVB));
    for (const GroupRef& child : children)
        CreateReadOnlyBandForChild(child.groupId, child.level, bandType, parentId, parentName, parentVB, assignments);
}

void EQReadOnlyBands::CreateReadOnlyBandForChild(const QString& childId, GroupLevel childLevel, const QString& bandType,
                                                 const QString& parentId, const QString&, int32_t parentVB,
                                                 const std::vector<PBAssignment>& parentAssignments)
{
    const char* const caller = "EQBandAllocationService::CreateReadOnlyBandForChild";
    // The child is checked for shared circuits before its stores are touched, so a child with
    // nothing in common keeps all its available bands and free physical bands.
    const std::vector<PBAssignment> common =
        Common(parentAssignments, hierarchy.GetCircuitsInGroup(childId, childLevel));
    if (common.empty()) {
        TAVRIN_LOG(Debug, caller,
                   "EQBandAllocationService: Child" + Utf8(childId) +
                       "has no circuits in common with parent - skipping RO band creation");
        return;
    }
    // A snapshot taken before any change. The search further down still reads it after the store
    // has been edited, and the reference to the chosen band points into it.
    const std::vector<VirtualBand> available = availableBands.GetBands(childId, bandType); // ascending
    if (available.empty()) {
        TAVRIN_LOG(Warning, caller,
                   "EQBandAllocationService: Cannot create RO band - no available bands in child" + Utf8(childId));
        return;
    }
    const VirtualBand& chosen = available.front();
    // The chosen band gives up its own physical bands first, because the copy needs its number but
    // the parent's physical bands. Freed first, those the two have in common are found in the free
    // pool by the loop below. Example: the parent band holds S1:3 and S2:3, the child's lowest
    // band VB#2 holds S1:2 and S2:2. Both entries go to the pool, and VB#2 leaves the available
    // store.
    for (const PBAssignment& assignment : chosen.assignments)
        availableBands.AddFreePB(childId, assignment.circuitId, bandType, assignment.physicalIndex);
    availableBands.TakeBand(childId, bandType, chosen.vbNumber);

    // Each physical band of the copy must stop being on offer in the child, or it could be
    // allocated a second time. It is either in the free pool or inside one of the remaining
    // available bands.
    for (const PBAssignment& pb : common) {
        if (availableBands.HasFreePB(childId, pb.circuitId, bandType, pb.physicalIndex)) {
            if (!availableBands.RemoveFreePB(childId, pb.circuitId, bandType, pb.physicalIndex))
                TAVRIN_LOG(Warning, caller,
                           "EQBandAllocationService: Failed to remove PB from free pool" + Utf8(pb.circuitId) +
                               "index" + std::to_string(pb.physicalIndex));
            continue;
        }
        // The search starts at the second band because the first was dissolved into the free pool
        // above. Circuit and physical index must both match. In the example S1:3 and S2:3 sit in
        // VB#3, which loses first one and then the other.
        const auto holder = std::find_if(available.begin() + 1, available.end(), [&](const VirtualBand& band) {
            return std::any_of(band.assignments.begin(), band.assignments.end(), [&](const PBAssignment& a) {
                return a.circuitId == pb.circuitId && a.physicalIndex == pb.physicalIndex;
            });
        });
        // Only this circuit's entry is taken out, so the holder stays in the store with fewer
        // circuits until the rebuild at the end. A physical band found in neither place is logged,
        // and the copy below still includes it.
        if (holder != available.end())
            availableBands.RemoveAssignment(childId, bandType, holder->vbNumber, pb.circuitId);
        else
            TAVRIN_LOG(Warning, caller,
                       "EQBandAllocationService: Could not find PB" + Utf8(pb.circuitId) + "index" +
                           std::to_string(pb.physicalIndex) + "in child's available VBs or free pool");
    }
    const int32_t vb = chosen.vbNumber;
    allocatedBands.AddBand(Copy(childId, bandType, vb, common, parentId, parentVB), false);
    TAVRIN_LOG(Debug, caller,
               "EQBandAllocationService: Created RO band VB#" + std::to_string(vb) + "in child" + Utf8(childId) +
                   "with" + std::to_string(common.size()) + "physical bands (subset of parent VB#" +
                   std::to_string(parentVB) + ")");
    // Has to come last: the loop above can leave available bands short of circuits and loose
    // physical bands in the pool, and the rebuild should see the child as it is with the copy in
    // place.
    availableLogic.DissolveAndRebuildIncompleteVBs(childId, childLevel, bandType);
}

void EQReadOnlyBands::CreateReadOnlyBandForChildDirect(const QString& childId, GroupLevel childLevel,
                                                       const QString& bandType, const QString& parentId,
                                                       const QString& parentName, int32_t parentVB,
                                                       const std::vector<PBAssignment>& parentAssignments)
{
    const char* const caller = "EQBandAllocationService::CreateReadOnlyBandForChildDirect";
    TAVRIN_LOG(Debug, caller,
               "EQBAS::CreateReadOnlyBandForChildDirect() - Creating RO band in child" + Utf8(childId) + "from parent" +
                   Utf8(parentName) + "VB#" + std::to_string(parentVB));
    // Finds the lowest unused number by walking the allocated bands beside a counter, which relies
    // on their ascending order. Bands 1, 2, 4 stop the walk at 4 and give 3; bands 1, 2, 3 give 4;
    // no bands give 1.
    const std::vector<VirtualBand> allocated = allocatedBands.GetBands(childId, bandType);
    int32_t vb = 1;
    for (const VirtualBand& band : allocated) {
        if (band.vbNumber != vb)
            break;
        ++vb;
    }
    // Left non-const so that the list can be moved into the new band. When it is empty, the number
    // found above is simply not used.
    std::vector<PBAssignment> common = Common(parentAssignments, hierarchy.GetCircuitsInGroup(childId, childLevel));
    if (common.empty()) {
        TAVRIN_LOG(Debug, caller,
                   "EQBAS::CreateReadOnlyBandForChildDirect() - Child" + Utf8(childId) +
                       "has no circuits in common with parent - skipping RO band creation");
        return;
    }
    TAVRIN_LOG(Debug, caller,
               "EQBAS::CreateReadOnlyBandForChildDirect() - Creating new RO band at VB#" + std::to_string(vb) +
                   "(found first unused index among" + std::to_string(allocated.size()) + "existing allocated bands)");
    AddCopy(childId, bandType, parentId, parentVB, std::move(common), vb, false);
}

void EQReadOnlyBands::InitializeReadOnlyBandsFromParents(const QString& childId, GroupLevel level)
{
    const char* const caller = "EQBandAllocationService::InitializeReadOnlyBandsFromParents";
    TAVRIN_LOG(Debug, caller,
               "EQBAS::InitializeReadOnlyBandsFromParents() - child=" + Utf8(childId) +
                   "level=" + Utf8(GroupLevelToString(level)));
    // Set before the parents are looked at, so the level is cached also for a child that has none.
    levels.Set(childId, level);
    const std::vector<GroupRef> parents = hierarchy.GetParentGroups(childId, level);
    if (parents.empty()) {
        TAVRIN_LOG(Debug, caller, "EQBAS::InitializeReadOnlyBandsFromParents() - No parents found");
        return;
    }
    // One copy still to be made. All are collected before the first is placed, because the list is
    // gone through twice: once for saved numbers and once for fresh ones.
    struct Pending {
        QString parentId;
        QString parentName;
        QString bandType;
        VirtualBand band;
    };
    std::vector<Pending> pending;
    for (const GroupRef& parent : parents) {
        const QString parentName = hierarchy.GetGroupName(parent.groupId, parent.level);
        TAVRIN_LOG(Debug, caller, "EQBAS::InitializeReadOnlyBandsFromParents() - Processing parent" + Utf8(parentName));
        for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
            // Only bands the parent owns are taken. Its own read-only copies belong to groups
            // further up, and copying those too could give the child a second copy of the same
            // band.
            const std::vector<VirtualBand> bands =
                EQBandViews::AllocatedReadWrite(allocatedBands, parent.groupId, type);
            TAVRIN_LOG(Debug, caller,
                       "EQBAS::InitializeReadOnlyBandsFromParents() - Parent has" + std::to_string(bands.size()) +
                           "R/W allocated bands for" + Utf8(type));
            for (const VirtualBand& band : bands)
                pending.push_back({parent.groupId, parentName, type, band});
        }
    }
    // A restored venue's copies first, under the numbers they were saved with, so that the copies
    // numbered afresh cannot take them: live and after a load a copy keeps its number, and a
    // control addressed by its path stays on the same physical band.
    std::vector<bool> placed(pending.size(), false);
    // Without restored numbers the condition ends this pass at once, and every copy is numbered
    // afresh by the second loop.
    for (std::size_t i = 0; i < pending.size() && !restoredNumbers.empty(); ++i) {
        const Pending& copy = pending[i];
        const auto saved =
            restoredNumbers.find(ReadOnlyCopyKey{childId, copy.bandType, copy.parentId, copy.band.vbNumber});
        // A copy without a saved number, or whose number is already occupied in the child, is left
        // unplaced and gets the first gap later.
        if (saved == restoredNumbers.end() || allocatedBands.FindBand(childId, copy.bandType, saved->second))
            continue;
        // Marked even if no circuit turns out to be shared. The second pass would compute the same
        // empty intersection, so there is nothing to try again.
        placed[i] = true;
        std::vector<PBAssignment> common = Common(copy.band.assignments, hierarchy.GetCircuitsInGroup(childId, level));
        if (!common.empty())
            AddCopy(childId, copy.bandType, copy.parentId, copy.band.vbNumber, std::move(common), saved->second, true);
    }
    // Goes in the collected order, parent by parent, so that order decides which copy gets the
    // lower gap. Each call reads the child's allocated bands anew and therefore sees the copies
    // placed before it.
    for (std::size_t i = 0; i < pending.size(); ++i)
        if (!placed[i])
            CreateReadOnlyBandForChildDirect(childId, level, pending[i].bandType, pending[i].parentId,
                                             pending[i].parentName, pending[i].band.vbNumber,
                                             pending[i].band.assignments);
    TAVRIN_LOG(Debug, caller, "EQBAS::InitializeReadOnlyBandsFromParents() - Complete");
}

void EQReadOnlyBands::AddCopy(const QString& childId, const QString& bandType, const QString& parentId,
                              int32_t parentVB, std::vector<PBAssignment> common, int32_t vb, bool restoring)
{
    // Counted here because the list is moved into the band on the next line and the log message
    // still needs its size.
    const std::size_t count = common.size();
    allocatedBands.AddBand(Copy(childId, bandType, vb, std::move(common), parentId, parentVB), restoring);
    TAVRIN_LOG(Debug, "EQBandAllocationService::CreateReadOnlyBandForChildDirect",
               "EQBAS::CreateReadOnlyBandForChildDirect() - Created RO band VB#" + std::to_string(vb) + "in child" +
                   Utf8(childId) + "with" + std::to_string(count) + "physical bands (subset of parent VB#" +
                   std::to_string(parentVB) + ")");
}

void EQReadOnlyBands::RemoveReadOnlyBandsForChildren(const QString& parentId, GroupLevel level, const QString& bandType,
                                                     int32_t parentVB)
{
    const char* const caller = "EQBandAllocationService::RemoveReadOnlyBandsForChildren";
    const std::vector<GroupRef> children = hierarchy.GetChildGroups(parentId, level);
    TAVRIN_LOG(Debug, caller,
               "EQBandAllocationService: Removing RO bands from" + std::to_string(children.size()) +
                   "child groups for parent" + Utf8(parentId) + "VB#" + std::to_string(parentVB));
    for (const GroupRef& child : children) {
        // The band is still read after it has been removed from the store, so the loop needs a
        // list of its own and not a view into the store.
        for (const VirtualBand& band : allocatedBands.GetBands(child.groupId, bandType)) {
            // Parent id and VB# must both match, as a child can hold copies from several parents
            // and several from one parent. A band without a parent number compares unequal to any
            // number and is skipped.
            if (!band.isReadOnly || band.parentGroupId != parentId || band.parentVBNumber != parentVB)
                continue;
            TAVRIN_LOG(Debug, caller,
                       "EQBandAllocationService: Removing RO band VB#" + std::to_string(band.vbNumber) + "from child" +
                           Utf8(child.groupId) + "(parent VB#" + std::to_string(parentVB) + ")");
            allocatedBands.RemoveBand(child.groupId, bandType, band.vbNumber);
            // Built from scratch with just the identity and the physical bands, so that the
            // read-only flag, the allocated flag and the parent link do not travel into the
            // available store.
            VirtualBand freed;
            freed.groupId = band.groupId;
            freed.bandType = band.bandType;
            freed.vbNumber = band.vbNumber;
            freed.assignments = band.assignments;
            availableBands.AddBand(freed);
            break; // one copy per child
        }
    }
}

// Changes one number in all children. For several changes at once use RenumberParentVBsInChildren:
// calling this for 1 -> 2 and then for 2 -> 5 would take the copy of band 1 on to 5 as well.
void EQReadOnlyBands::UpdateParentVBNumberInChildren(const QString& parentId, GroupLevel level, const QString& bandType,
                                                     int32_t oldVB, int32_t newVB)
{
    for (const GroupRef& child : hierarchy.GetChildGroups(parentId, level)) {
        for (const VirtualBand& band : allocatedBands.GetBands(child.groupId, bandType)) {
            if (!band.isReadOnly || band.parentGroupId != parentId || band.parentVBNumber != oldVB)
                continue;
            TAVRIN_LOG(Debug, "EQBandAllocationService::UpdateParentVBNumberInChildren",
                       "EQBAS::UpdateParentVBNumberInChildren() - Updating child" + Utf8(child.groupId) +
                           "RO band VB#" + std::to_string(band.vbNumber) + "parentVBNumber from" +
                           std::to_string(oldVB) + "to" + std::to_string(newVB));
            allocatedBands.SetParentVBNumber(child.groupId, bandType, band.vbNumber, newVB);
        }
    }
}

void EQReadOnlyBands::RenumberParentVBsInChildren(const QString& parentId, GroupLevel level, const QString& bandType,
                                                  const std::map<int32_t, int32_t>& changes)
{
    struct Move {
        QString childId;
        int32_t vb;
        int32_t oldParentVB;
        int32_t newParentVB;
    };
    // Every copy is picked by its parent number before any changes, so chains move each once.
    std::vector<Move> moves;
    for (const GroupRef& child : hierarchy.GetChildGroups(parentId, level))
        for (const VirtualBand& band : allocatedBands.GetBands(child.groupId, bandType)) {
            // The parent number is optional and is dereferenced just below, so a band without one
            // has to be left out first.
            if (!band.isReadOnly || band.parentGroupId != parentId || !band.parentVBNumber)
                continue;
            const auto change = changes.find(*band.parentVBNumber);
            if (change != changes.end())
                moves.push_back({child.groupId, band.vbNumber, change->first, change->second});
        }
    // With changes 1 -> 2 and 2 -> 5, the copies of bands 1 and 2 are both noted under their old
    // numbers and end at 2 and 5, whichever is written first. The copy's own VB# in the child
    // stays the same and serves as its address here.
    for (const Move& move : moves) {
        TAVRIN_LOG(Debug, "EQBandAllocationService::UpdateParentVBNumberInChildren",
                   "EQBAS::UpdateParentVBNumberInChildren() - Updating child" + Utf8(move.childId) + "RO band VB#" +
                       Number(move.vb) + "parentVBNumber from" + Number(move.oldParentVB) + "to" +
                       Number(move.newParentVB));
        allocatedBands.SetParentVBNumber(move.childId, bandType, move.vb, move.newParentVB);
    }
}
