/*
 * Makes one group's band layout follow another's, type by type, across the available and the
 * allocated store. Allocating and freeing go through the band conversions, which also deal with
 * devices, peers and children, while renumbering moves bands in the stores directly. The loops run
 * over copies of the band lists, since the stores change underneath them. A failed band or a type
 * short of bands is logged and the rest still runs; nothing already done is rolled back.
 */
#include "eqbandcopies.h"

#include "eqbandconversions.h"
#include "eqbandviews.h"
#include "eqcircuitregistry.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"
#include "eqreadonlybands.h"

#include "logging/HLogger.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

std::string Number(int64_t value)
{
    return std::to_string(value);
}

} // namespace

EQBandCopies::EQBandCopies(AvailableVirtualBandStore& availableBands, AllocatedVirtualBandStore& allocatedBands,
                           const EQGroupLevels& levels, const EQGroupHierarchy& hierarchy,
                           EQBandConversions& conversions, EQReadOnlyBands& readOnlyBands)
    : availableBands(availableBands),
      allocatedBands(allocatedBands),
      levels(levels),
      hierarchy(hierarchy),
      conversions(conversions),
      readOnlyBands(readOnlyBands)
{}

// Reads both stores afresh on each call, so a caller placing several bands must add each one
// before asking for the next number. With 1, 2 and 4 in use the answer is 3; with none in use it
// is 1.
int32_t EQBandCopies::LowestUnusedVB(const QString& groupId, const QString& bandType) const
{
    std::set<int32_t> used;
    for (const VirtualBand& band : allocatedBands.GetBands(groupId, bandType))
        used.insert(band.vbNumber);
    for (const VirtualBand& band : availableBands.GetBands(groupId, bandType))
        used.insert(band.vbNumber);
    int32_t vb = 1;
    while (used.count(vb))
        ++vb;
    return vb;
}

// A type with no read-write bands in the source counts as success. Bands the target already has
// allocated are not looked at, so the copy comes on top of them.
bool EQBandCopies::CopyAllocatedReadWriteBands(const QString& sourceId, GroupLevel sourceLevel, const QString& targetId,
                                               GroupLevel targetLevel)
{
    const char* const caller = "EQBandAllocationService::CopyAllocatedReadWriteBands";
    const std::string sourceName = Utf8(hierarchy.GetGroupName(sourceId, sourceLevel));
    const std::string targetName = Utf8(hierarchy.GetGroupName(targetId, targetLevel));
    TAVRIN_LOG(Debug, caller, "EQBAS: CopyAllocatedBands -source group" + sourceName + "target group" + targetName);
    bool result = true;
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        const std::vector<VirtualBand> source = EQBandViews::AllocatedReadWrite(allocatedBands, sourceId, type);
        if (source.empty()) {
            TAVRIN_LOG(Debug, caller, "EQBAS: No non-read-only allocated bands to copy for" + Utf8(type));
            continue;
        }
        TAVRIN_LOG(Debug, caller,
                   "EQBAS: Copying" + Number(int64_t(source.size())) + Utf8(type) + "bands from" + sourceName + "to" +
                       targetName);
        const std::vector<VirtualBand> available = availableBands.GetBands(targetId, type);
        // Checked before anything of this type is allocated, so a shortage leaves the type
        // untouched. It also keeps the offered numbers from running out below, provided that the
        // target's available bands have distinct numbers.
        if (available.size() < source.size()) {
            TAVRIN_LOG(Warning, caller,
                       "EQBAS: Target group does not have enough available bands -need" +
                           Number(int64_t(source.size())) + "but only have" + Number(int64_t(available.size())) +
                           "for" + Utf8(type));
            result = false;
            continue;
        }
        // The source's own numbers where the target offers them: a position following its
        // reference then holds each band under the same number and, on new speakers, on the same
        // physical bands, so that the groups above and beside it lose the same bands as the
        // reference's did. The rest take the lowest numbers left, in order.
        std::set<int32_t> offered;
        for (const VirtualBand& band : available)
            offered.insert(band.vbNumber);
        // Zero marks a band with no number yet. Matches are claimed for the whole list before any
        // other number is handed out: with source 2 and 3 and offered 3 and 4, band 3 keeps its
        // number and band 2 gets 4. A single pass would give 3 to band 2 and push band 3 to 4.
        std::vector<int32_t> chosen(source.size(), 0);
        for (std::size_t i = 0; i < source.size(); ++i)
            if (offered.erase(source[i].vbNumber))
                chosen[i] = source[i].vbNumber;
        for (int32_t& vb : chosen)
            if (vb == 0) {
                vb = *offered.begin();
                offered.erase(offered.begin());
            }
        for (std::size_t i = 0; i < source.size(); ++i) {
            const int32_t vb = chosen[i];
            if (conversions.ConvertAvailableToAllocated(targetId, targetLevel, type, vb, false)) {
                TAVRIN_LOG(Debug, caller,
                           "EQBAS: Successfully allocated VB#" + Number(vb) +
                               "in target group (copying from source VB#" + Number(source[i].vbNumber) + ")");
            } else {
                TAVRIN_LOG(Warning, caller,
                           "EQBAS: Failed to allocate VB#" + Number(vb) + "in target group for" + Utf8(type));
                result = false;
            }
        }
    }
    if (result)
        TAVRIN_LOG(Debug, caller,
                   "EQBAS: Successfully copied all allocated bands from" + sourceName + "to" + targetName);
    else
        TAVRIN_LOG(Warning, caller, "EQBAS: Some bands failed to copy from" + sourceName + "to" + targetName);
    return result;
}

// Lifts the new group's bands out of the stores, then walks the reference in VB# order and puts a
// band of the same kind at each number: read-only copies by their parent, the others from the
// front of their queue. With reference read-write bands at 2 and 5 and new ones at 1 and 3, band 1
// becomes 2 and band 3 becomes 5.
void EQBandCopies::CopyBandsOrder(const QString& referenceId, const QString& newGroupId, GroupLevel level)
{
    const char* const caller = "EQBandAllocationService::CopyBandsOrder";
    TAVRIN_LOG(Debug, caller,
               "EQBAS::CopyBandsOrder() - new position=" + Utf8(newGroupId) +
                   "reference position=" + Utf8(referenceId));
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        // The lists are copied before any band is removed, because between removal and return
        // these copies are what keeps the new group's bands.
        const std::vector<VirtualBand> referenceAllocated = allocatedBands.GetBands(referenceId, type);
        const std::vector<VirtualBand> referenceAvailable = availableBands.GetBands(referenceId, type);
        const std::vector<VirtualBand> newAllocated = allocatedBands.GetBands(newGroupId, type);
        const std::vector<VirtualBand> newAvailable = availableBands.GetBands(newGroupId, type);
        TAVRIN_LOG(Debug, caller,
                   "EQBAS::CopyBandsOrder() - bandType=" + Utf8(type) + "reference has" +
                       Number(int64_t(referenceAllocated.size())) + "allocated," +
                       Number(int64_t(referenceAvailable.size())) + "available" + "new has" +
                       Number(int64_t(newAllocated.size())) + "allocated," + Number(int64_t(newAvailable.size())) +
                       "available");

        // Read-only copies by (parent level, parent VB#); the rest of the new group's bands in VB# order.
        std::map<std::pair<int32_t, int32_t>, VirtualBand> readOnly;
        std::vector<VirtualBand> readOnlyUnkeyed;
        std::deque<VirtualBand> readWrite;
        for (const VirtualBand& band : newAllocated) {
            if (!band.isReadOnly)
                readWrite.push_back(band);
            else if (band.parentGroupId && band.parentVBNumber) {
                // Keyed on the parent's level rather than its id, because the new group can sit
                // under another parent than the reference does. The parent's VB# then tells apart
                // several copies from one level.
                const auto key =
                    std::make_pair(static_cast<int32_t>(levels.Get(*band.parentGroupId)), *band.parentVBNumber);
                // The later band takes the key; the earlier one is kept as unmatched.
                const auto [slot, inserted] = readOnly.try_emplace(key, band);
                if (!inserted) {
                    readOnlyUnkeyed.push_back(slot->second);
                    slot->second = band;
                }
            } else
                readOnlyUnkeyed.push_back(band);
        }
        std::deque<VirtualBand> available(newAvailable.begin(), newAvailable.end());
        // Every band leaves before the first one returns under a new number; otherwise a
        // renumbered band could meet one still holding that number, as when a read-write 1 and an
        // available 2 change places.
        for (const VirtualBand& band : newAllocated)
            allocatedBands.RemoveBand(newGroupId, type, band.vbNumber);
        for (const VirtualBand& band : newAvailable)
            availableBands.TakeBand(newGroupId, type, band.vbNumber);

        // Merged and sorted so that the queues are used up in rising VB# order. From here on each
        // entry's own flags, not the store it came from, decide the branch.
        std::vector<VirtualBand> reference = referenceAllocated;
        reference.insert(reference.end(), referenceAvailable.begin(), referenceAvailable.end());
        std::stable_sort(reference.begin(), reference.end(),
                         [](const VirtualBand& a, const VirtualBand& b) { return a.vbNumber < b.vbNumber; });

        // Old to new numbers of read-write bands only. Unchanged ones are left out, so an empty
        // map means that the children need no update.
        std::map<int32_t, int32_t> changes;
        for (const VirtualBand& ref : reference) {
            const int32_t n = ref.vbNumber;
            if (ref.isAllocated && ref.isReadOnly) {
                // Without its parent the reference's copy cannot be matched; its number stays open
                // and may go to a leftover band later.
                if (!ref.parentGroupId || !ref.parentVBNumber)
                    continue;
                const auto key =
                    std::make_pair(static_cast<int32_t>(levels.Get(*ref.parentGroupId)), *ref.parentVBNumber);
                const auto match = readOnly.find(key);
                if (match == readOnly.end()) {
                    TAVRIN_LOG(Warning, caller,
                               "EQBAS::CopyBandsOrder() - Reference has RO band at VB#" + Number(n) + "from parent" +
                                   Utf8(*ref.parentGroupId) + "but new position doesn't have matching RO band!");
                    continue;
                }
                VirtualBand band = match->second;
                // Taken out of the map so that it serves one reference band only, and so that what
                // remains at the end is the unmatched rest.
                readOnly.erase(match);
                band.vbNumber = n;
                allocatedBands.AddBand(band, false);
                TAVRIN_LOG(Debug, caller,
                           "EQBAS::CopyBandsOrder() - Mapped RO band from parent" + Utf8(*band.parentGroupId) + "VB#" +
                               Number(*band.parentVBNumber) + "to new position VB#" + Number(n));
            } else if (ref.isAllocated) {
                // An exhausted queue leaves this number unfilled; the walk goes on because later
                // numbers may belong to another kind.
                if (readWrite.empty()) {
                    TAVRIN_LOG(Warning, caller,
                               "EQBAS::CopyBandsOrder() - Reference has RW allocated band at VB#" + Number(n) +
                                   "but new position has no more RW bands to map!");
                    continue;
                }
                VirtualBand band = readWrite.front();
                readWrite.pop_front();
                const int32_t old = band.vbNumber;
                band.vbNumber = n;
                allocatedBands.AddBand(band, false);
                TAVRIN_LOG(Debug, caller,
                           "EQBAS::CopyBandsOrder() - Mapped RW allocated band from VB#" + Number(old) + "to VB#" +
                               Number(n));
                if (old != n)
                    changes[old] = n;
            } else {
                if (available.empty()) {
                    TAVRIN_LOG(Warning, caller,
                               "EQBAS::CopyBandsOrder() - Reference has available band at VB#" + Number(n) +
                                   "but new position has no more available bands to map!");
                    continue;
                }
                VirtualBand band = available.front();
                available.pop_front();
                band.vbNumber = n;
                availableBands.AddBand(band);
                TAVRIN_LOG(Debug, caller, "EQBAS::CopyBandsOrder() - Mapped available band to VB#" + Number(n));
            }
        }
        if (!available.empty())
            TAVRIN_LOG(Warning, caller,
                       "EQBAS::CopyBandsOrder() - New position has" + Number(int64_t(available.size())) +
                           "extra available bands that weren't in reference position!");
        if (!readWrite.empty())
            TAVRIN_LOG(Warning, caller,
                       "EQBAS::CopyBandsOrder() - New position has" + Number(int64_t(readWrite.size())) +
                           "extra RW allocated bands that weren't in reference position!");

        // Bands without a counterpart stay in the group under its lowest free numbers, so that no
        // physical band is lost: available ones as they are, read-write ones freed as usual below,
        // read-only ones while their parent holds the band.
        for (VirtualBand band : available) {
            // Leftovers wait until the reference's numbers are filled, since placed earlier they
            // could take one that is still needed. With 1 to 3 filled, two leftover bands get 4
            // and 5.
            band.vbNumber = LowestUnusedVB(newGroupId, type);
            availableBands.AddBand(band);
        }
        std::vector<int32_t> toFree;
        for (VirtualBand band : readWrite) {
            const int32_t old = band.vbNumber;
            band.vbNumber = LowestUnusedVB(newGroupId, type);
            allocatedBands.AddBand(band, false);
            if (old != band.vbNumber)
                changes[old] = band.vbNumber;
            toFree.push_back(band.vbNumber);
        }
        // Runs in key order, parent level first and then parent VB#, which settles who gets the
        // lower number.
        for (auto& [key, band] : readOnly) {
            band.vbNumber = LowestUnusedVB(newGroupId, type);
            allocatedBands.AddBand(band, false);
        }
        // Copies without full parent details, and those displaced by a later band with the same
        // key; the walk over the reference cannot claim them.
        for (VirtualBand band : readOnlyUnkeyed) {
            band.vbNumber = LowestUnusedVB(newGroupId, type);
            allocatedBands.AddBand(band, false);
        }

        if (!changes.empty()) {
            TAVRIN_LOG(Debug, caller,
                       "EQBAS::CopyBandsOrder() - Updating child groups for" + Number(int64_t(changes.size())) +
                           "RW band VB number changes");
            // The whole map goes over in one call because its entries can overlap. With 1 to 2 and
            // 2 to 3 applied one after the other, the copies of band 1 would end up at 3.
            readOnlyBands.RenumberParentVBsInChildren(newGroupId, level, type, changes);
        }
        // Freed only now, so that the conversion, which also takes the children's copies away,
        // finds parent and children agreeing on the number.
        for (int32_t vb : toFree)
            conversions.ConvertAllocatedToAvailable(newGroupId, level, type, vb, true);
    }
}

// Goes through a copy of each list, because a conversion takes its band out of the allocated
// store. A group with nothing allocated counts as success.
bool EQBandCopies::DeallocateAllBandsForGroup(const QString& groupId, GroupLevel level)
{
    const char* const caller = "EQBandAllocationService::DeallocateAllBandsForGroup";
    const std::string name = Utf8(hierarchy.GetGroupName(groupId, level));
    TAVRIN_LOG(Debug, caller,
               "EQBAS: DeallocateAllBandsForGroup -group" + name + "level" + Utf8(GroupLevelToString(level)));
    bool result = true;
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        const std::vector<VirtualBand> bands = EQBandViews::AllocatedReadWrite(allocatedBands, groupId, type);
        if (bands.empty()) {
            TAVRIN_LOG(Debug, caller, "EQBAS: No allocated bands to deallocate for" + Utf8(type));
            continue;
        }
        TAVRIN_LOG(Debug, caller,
                   "EQBAS: Deallocating" + Number(int64_t(bands.size())) + Utf8(type) + "bands for group" + name);
        // Walks the list backwards: bands listed as 1, 3 and 4 are freed as 4, 3 and 1. A failure
        // clears the result without stopping the rest.
        for (auto band = bands.rbegin(); band != bands.rend(); ++band) {
            if (conversions.ConvertAllocatedToAvailable(groupId, level, type, band->vbNumber, true))
                continue;
            TAVRIN_LOG(Warning, caller,
                       "EQBAS: Failed to deallocate VB#" + Number(band->vbNumber) + "for" + Utf8(type));
            result = false;
        }
    }
    if (result)
        TAVRIN_LOG(Debug, caller, "EQBAS: Successfully deallocated all bands for group" + name);
    else
        TAVRIN_LOG(Warning, caller, "EQBAS: Some bands failed to deallocate for group" + name);
    return result;
}
