/*
 * Keeps virtual bands in maps nested by group id, band type and band number, with one set of
 * lookup, store and erase helpers used by two stores. The allocated store changes a band first,
 * calls Changed, and only then tells its listeners, so a listener that reads the store sees the
 * new state. The available store has no listeners; instead it maintains a reverse index from a
 * physical band to the virtual band number, and beside it a separate pool of free physical
 * indices. Bands and the free pool are independent: no method here moves an index from one to the
 * other, so a caller that takes a band apart has to add the freed indices itself.
 */
#include "VenueLogic/EQ/virtualbandstore.h"

#include "logging/HLogger.h"

#include <algorithm>

namespace {

// Returns the first entry for the circuit, or end() if there is none. The iterator points into the
// caller's vector, so it must be used before anything is added to or erased from that vector.
auto FindAssignment(std::vector<PBAssignment>& assignments, const QString& circuitId)
{
    return std::find_if(assignments.begin(), assignments.end(),
                        [&](const PBAssignment& assignment) { return assignment.circuitId == circuitId; });
}

} // namespace

// ---- VirtualBandStore

std::vector<VirtualBand> VirtualBandStore::GetBands(const QString& groupId, const QString& bandType) const
{
    // The bands are copied out, so the caller may change the store while walking the result. An
    // unknown group or type gives an empty vector, the same as having no bands.
    std::vector<VirtualBand> result;
    const auto group = bands.find(groupId);
    if (group == bands.end())
        return result;
    const auto type = group->second.find(bandType);
    if (type == group->second.end())
        return result;
    result.reserve(type->second.size());
    for (const auto& entry : type->second)
        result.push_back(entry.second);
    return result;
}

std::optional<VirtualBand> VirtualBandStore::FindBand(const QString& groupId, const QString& bandType,
                                                      int32_t vbNumber) const
{
    // Band only looks up and changes nothing; the cast lets const methods share that lookup. The
    // result is copied into the optional, so it stays valid after the stored band is erased,
    // unlike the pointer from PeekBand.
    const VirtualBand* band = const_cast<VirtualBandStore*>(this)->Band(groupId, bandType, vbNumber);
    return band ? std::optional<VirtualBand>(*band) : std::nullopt;
}

int32_t VirtualBandStore::GetBandCount(const QString& groupId, const QString& bandType) const
{
    const auto group = bands.find(groupId);
    if (group == bands.end())
        return 0;
    const auto type = group->second.find(bandType);
    return type == group->second.end() ? 0 : static_cast<int32_t>(type->second.size());
}

QStringList VirtualBandStore::GetGroupIds() const
{
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(bands.size()));
    for (const auto& entry : bands)
        ids.append(entry.first);
    return ids;
}

// Cheaper than GetBands when only the numbers are needed, since no band with its assignments is
// copied.
std::vector<int32_t> VirtualBandStore::GetBandNumbers(const QString& groupId, const QString& bandType) const
{
    std::vector<int32_t> numbers;
    if (const BandsOfType* type = BandsOf(groupId, bandType)) {
        numbers.reserve(type->size());
        for (const auto& entry : *type)
            numbers.push_back(entry.first);
    }
    return numbers;
}

// Gives a view into the store without copying. The pointer is null if the band is absent and must
// not be used once that band has been erased; a later StoreBand with the same number overwrites
// the object it points to.
const VirtualBand* VirtualBandStore::PeekBand(const QString& groupId, const QString& bandType, int32_t vbNumber) const
{
    return const_cast<VirtualBandStore*>(this)->Band(groupId, bandType, vbNumber);
}

// Each level is searched with find rather than operator[], so asking for an unknown group or type
// does not create an empty entry that GetGroupIds would then list. Callers that alter the band
// through this pointer must call Changed themselves.
VirtualBand* VirtualBandStore::Band(const QString& groupId, const QString& bandType, int32_t vbNumber)
{
    const auto group = bands.find(groupId);
    if (group == bands.end())
        return nullptr;
    const auto type = group->second.find(bandType);
    if (type == group->second.end())
        return nullptr;
    const auto band = type->second.find(vbNumber);
    return band == type->second.end() ? nullptr : &band->second;
}

const VirtualBandStore::BandsOfType* VirtualBandStore::BandsOf(const QString& groupId, const QString& bandType) const
{
    const auto group = bands.find(groupId);
    if (group == bands.end())
        return nullptr;
    const auto type = group->second.find(bandType);
    return type == group->second.end() ? nullptr : &type->second;
}

void VirtualBandStore::StoreBand(const VirtualBand& band)
{
    // Missing group and type levels are created here. A band with the same number is replaced as a
    // whole, including its assignments; nothing is merged.
    bands[band.groupId][band.bandType].insert_or_assign(band.vbNumber, band);
    Changed(band.groupId);
}

std::optional<VirtualBand> VirtualBandStore::EraseBand(const QString& groupId, const QString& bandType,
                                                       int32_t vbNumber)
{
    const auto group = bands.find(groupId);
    if (group == bands.end())
        return std::nullopt;
    const auto type = group->second.find(bandType);
    if (type == group->second.end())
        return std::nullopt;
    const auto band = type->second.find(vbNumber);
    if (band == type->second.end())
        return std::nullopt;
    // The band is moved out before its map node is destroyed, because the caller needs its
    // contents after the erase.
    std::optional<VirtualBand> removed(std::move(band->second));
    Changed(groupId);
    type->second.erase(band);
    // Empty levels are pruned from the inside out. If band 3 is the only band of the only type in
    // a group, erasing it removes the type and then the group, so GetGroupIds no longer reports
    // that group.
    if (type->second.empty())
        group->second.erase(type);
    if (group->second.empty())
        bands.erase(group);
    return removed;
}

bool VirtualBandStore::EraseAllBands(const QString& groupId, const QString& bandType)
{
    const auto group = bands.find(groupId);
    // The erase by key returns how many entries went, so 0 means the type was not there. In that
    // case nothing is marked as changed and the false result keeps RemoveAllBands of the allocated
    // store from notifying.
    if (group == bands.end() || group->second.erase(bandType) == 0)
        return false;
    Changed(groupId);
    if (group->second.empty())
        bands.erase(group);
    return true;
}

// ---- AllocatedVirtualBandStore

template <typename Call>
void AllocatedVirtualBandStore::Notify(const Call& call)
{
    // By index: a listener may register another while being told.
    for (std::size_t i = 0; i < listeners.size(); ++i)
        call(*listeners[i]);
}

// Null is ignored, but duplicates are not filtered: a listener added twice is called twice per
// event. The pointer is kept and dereferenced on every later event, so the listener must stay
// alive. One that is added during a notification also receives that same event, since Notify
// rereads the size on each pass.
void AllocatedVirtualBandStore::AddListener(IAllocatedVirtualBandStoreListener* listener)
{
    if (listener)
        listeners.push_back(listener);
}

// Listeners get OnBandAdded even when the number already existed and the band was replaced. The
// restoring flag does not affect storing; it is only passed on.
void AllocatedVirtualBandStore::AddBand(const VirtualBand& band, bool restoring)
{
    StoreBand(band);
    Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnBandAdded(band, restoring); });
}

bool AllocatedVirtualBandStore::SetAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                              const PBAssignment& assignment)
{
    VirtualBand* band = Band(groupId, bandType, vbNumber);
    if (!band)
        return false;
    const auto existing = FindAssignment(band->assignments, assignment.circuitId);
    // A circuit already in the band gets its index updated in place instead of a second entry.
    // With C1 at 4, setting C1 to 9 leaves one entry, C1 at 9.
    if (existing != band->assignments.end())
        existing->physicalIndex = assignment.physicalIndex;
    else
        band->assignments.push_back(assignment);
    Changed(groupId);
    // Listeners receive a copy because one of them may change or erase this band through the
    // store, which would leave the pointer dangling for those called after it.
    const VirtualBand changed = *band;
    Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnAssignmentSet(changed, assignment); });
    return true;
}

bool AllocatedVirtualBandStore::RemoveAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                                 const QString& circuitId)
{
    VirtualBand* band = Band(groupId, bandType, vbNumber);
    if (!band)
        return false;
    const auto existing = FindAssignment(band->assignments, circuitId);
    if (existing == band->assignments.end())
        return false;
    // The band itself stays stored even when its last assignment goes; only RemoveBand or
    // RemoveAllBands take it out.
    band->assignments.erase(existing);
    Changed(groupId);
    const VirtualBand changed = *band;
    Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnAssignmentRemoved(changed, circuitId); });
    return true;
}

std::optional<VirtualBand> AllocatedVirtualBandStore::RemoveBand(const QString& groupId, const QString& bandType,
                                                                 int32_t vbNumber)
{
    std::optional<VirtualBand> removed = EraseBand(groupId, bandType, vbNumber);
    // The band is already gone from the store at this point, so listeners must use the one passed
    // to them rather than look it up. Nothing is reported if there was no such band.
    if (removed)
        Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnBandRemoved(*removed); });
    return removed;
}

void AllocatedVirtualBandStore::RemoveAllBands(const QString& groupId, const QString& bandType)
{
    if (EraseAllBands(groupId, bandType))
        Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnAllBandsRemoved(groupId, bandType); });
}

bool AllocatedVirtualBandStore::SetParentVBNumber(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                                  int32_t parentVBNumber)
{
    VirtualBand* band = Band(groupId, bandType, vbNumber);
    if (!band)
        return false;
    // The parent number is stored as given, without looking up a band of that number.
    band->parentVBNumber = parentVBNumber;
    Changed(groupId);
    const VirtualBand changed = *band;
    Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnParentVBNumberSet(changed); });
    return true;
}

void AllocatedVirtualBandStore::Clear()
{
    // Makes no Notify call, unlike RemoveAllBands, so listeners that mirror the store have to be
    // reset separately.
    ClearBands();
}

// ---- AvailableVirtualBandStore

QString AvailableVirtualBandStore::PBKey(const QString& groupId, const QString& bandType, const QString& circuitId,
                                         int32_t physicalIndex)
{
    // Joins the four parts into one flat key: group G1, type T, circuit C1 and index 7 give
    // "G1:T:C1:7". Every insert, lookup and erase on pbIndex must build its key here, with the
    // arguments in this order.
    return groupId + QLatin1Char(':') + bandType + QLatin1Char(':') + circuitId + QLatin1Char(':') +
           QString::number(physicalIndex);
}

void AvailableVirtualBandStore::AddBand(const VirtualBand& band)
{
    StoreBand(band);
    // One index entry per assignment. If the key is already present, it is redirected to this
    // band, so the last band added wins.
    for (const PBAssignment& assignment : band.assignments)
        pbIndex.insert_or_assign(PBKey(band.groupId, band.bandType, assignment.circuitId, assignment.physicalIndex),
                                 band.vbNumber);
}

bool AvailableVirtualBandStore::SetAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                              const PBAssignment& assignment)
{
    VirtualBand* band = Band(groupId, bandType, vbNumber);
    if (!band)
        return false;
    const auto existing = FindAssignment(band->assignments, assignment.circuitId);
    if (existing != band->assignments.end()) {
        // The old key has to be erased while existing still holds the old index. Moving C1 from 4
        // to 9 drops the key ending in ":4" here, and the one ending in ":9" is written below;
        // updating the index first would leave the old key behind.
        pbIndex.erase(PBKey(groupId, bandType, assignment.circuitId, existing->physicalIndex));
        existing->physicalIndex = assignment.physicalIndex;
    } else {
        band->assignments.push_back(assignment);
    }
    pbIndex.insert_or_assign(PBKey(groupId, bandType, assignment.circuitId, assignment.physicalIndex), vbNumber);
    Changed(groupId);
    return true;
}

bool AvailableVirtualBandStore::RemoveAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                                 const QString& circuitId)
{
    VirtualBand* band = Band(groupId, bandType, vbNumber);
    if (!band)
        return false;
    const auto existing = FindAssignment(band->assignments, circuitId);
    if (existing == band->assignments.end())
        return false;
    // The key needs the index stored in the assignment, so it is built before the assignment is
    // erased.
    pbIndex.erase(PBKey(groupId, bandType, circuitId, existing->physicalIndex));
    band->assignments.erase(existing);
    Changed(groupId);
    return true;
}

std::optional<VirtualBand> AvailableVirtualBandStore::TakeBand(const QString& groupId, const QString& bandType,
                                                               int32_t vbNumber)
{
    std::optional<VirtualBand> taken = EraseBand(groupId, bandType, vbNumber);
    // The index is keyed by physical band, not by band number, so the keys to drop are rebuilt
    // from the assignments of the band just taken out.
    if (taken)
        for (const PBAssignment& assignment : taken->assignments)
            pbIndex.erase(PBKey(groupId, bandType, assignment.circuitId, assignment.physicalIndex));
    return taken;
}

void AvailableVirtualBandStore::RemoveAllBands(const QString& groupId, const QString& bandType)
{
    EraseAllBands(groupId, bandType);
}

// Lists the bands that lack at least one of the given circuits. Asked for A, B and C, a band
// holding A and C is listed, while one holding A, B, C and D is not, as extra circuits do not
// matter. An empty circuit list yields no bands, because nothing can be missing.
std::vector<int32_t> AvailableVirtualBandStore::GetIncompleteBands(const QString& groupId, const QString& bandType,
                                                                   const QStringList& circuitIds) const
{
    std::vector<int32_t> incomplete;
    if (circuitIds.isEmpty())
        return incomplete;
    const BandsOfType* type = BandsOf(groupId, bandType);
    if (!type)
        return incomplete;
    // Each band's circuits as a set: a band of a thousand circuits is checked in linear time.
    QSet<QString> held;
    for (const auto& [vbNumber, band] : *type) {
        held.clear();
        for (const PBAssignment& assignment : band.assignments)
            held.insert(assignment.circuitId);
        const bool lacksOne = std::any_of(circuitIds.begin(), circuitIds.end(),
                                          [&](const QString& circuitId) { return !held.contains(circuitId); });
        if (lacksOne)
            incomplete.push_back(vbNumber);
    }
    return incomplete;
}

// Answers with a single key lookup instead of scanning the assignments of each band; nullopt means
// the key is not indexed.
std::optional<int32_t> AvailableVirtualBandStore::FindVBForPB(const QString& groupId, const QString& bandType,
                                                              const QString& circuitId, int32_t physicalIndex) const
{
    const auto found = pbIndex.find(PBKey(groupId, bandType, circuitId, physicalIndex));
    return found == pbIndex.end() ? std::nullopt : std::optional<int32_t>(found->second);
}

bool AvailableVirtualBandStore::RemovePBFromAvailableBand(const QString& groupId, const QString& bandType,
                                                          const QString& circuitId, int32_t physicalIndex)
{
    const QString key = PBKey(groupId, bandType, circuitId, physicalIndex);
    const auto entry = pbIndex.find(key);
    if (entry == pbIndex.end())
        return false;
    VirtualBand* band = Band(groupId, bandType, entry->second);
    if (!band)
        return false;
    // Both circuit and index must match, not the circuit alone, so an assignment of that circuit
    // to a different index is never removed by this call. Without a match the method returns false
    // and changes nothing.
    const auto match = std::find_if(band->assignments.begin(), band->assignments.end(), [&](const PBAssignment& a) {
        return a.circuitId == circuitId && a.physicalIndex == physicalIndex;
    });
    if (match == band->assignments.end())
        return false;
    // The band remains available with its other assignments, and the removed index is not put into
    // the free pool.
    band->assignments.erase(match);
    pbIndex.erase(entry);
    Changed(groupId);
    return true;
}

// The free pool methods take circuit before band type, while the band methods take band type
// first. All are QString, so the compiler does not catch a swap.
void AvailableVirtualBandStore::AddFreePB(const QString& groupId, const QString& circuitId, const QString& bandType,
                                          int32_t index)
{
    TAVRIN_LOG(Debug, "AvailableVirtualBandStore::AddFreePB",
               "AvailableVirtualBandStore::AddFreePB: Adding PB to free pool: group=" + groupId.toStdString() +
                   "circuit=" + circuitId.toStdString() + "bandType=" + bandType.toStdString() +
                   "index=" + std::to_string(index));
    FreeIndices& free = freePool[groupId][circuitId][bandType];
    // Skipping an index that is already free keeps each one in the list once; otherwise TakeFreePB
    // could hand out the same index twice. Adding 5, 2, 5 leaves 5, 2.
    if (std::find(free.begin(), free.end(), index) == free.end())
        free.push_back(index);
}

bool AvailableVirtualBandStore::RemoveFreePB(const QString& groupId, const QString& circuitId, const QString& bandType,
                                             int32_t index)
{
    // FreeSet is shared with the const queries; the cast is needed because this method alters the
    // list it finds.
    FreeIndices* free = const_cast<FreeIndices*>(FreeSet(groupId, circuitId, bandType));
    if (!free)
        return false;
    const auto found = std::find(free->begin(), free->end(), index);
    if (found == free->end())
        return false;
    free->erase(found);
    return true;
}

std::optional<int32_t> AvailableVirtualBandStore::TakeFreePB(const QString& groupId, const QString& circuitId,
                                                             const QString& bandType)
{
    FreeIndices* free = const_cast<FreeIndices*>(FreeSet(groupId, circuitId, bandType));
    // Both checks are needed: a list emptied by earlier removals stays in the pool, so it can
    // exist and still have nothing to give.
    if (!free || free->empty())
        return std::nullopt;
    // Indices leave in the order they were added, not by size: after adding 5 and then 2, the
    // first call returns 5 and the second returns 2.
    const int32_t index = free->front();
    free->erase(free->begin());
    return index;
}

bool AvailableVirtualBandStore::HasFreePB(const QString& groupId, const QString& circuitId, const QString& bandType,
                                          int32_t index) const
{
    const FreeIndices* free = FreeSet(groupId, circuitId, bandType);
    return free && std::find(free->begin(), free->end(), index) != free->end();
}

int32_t AvailableVirtualBandStore::GetFreePBCount(const QString& groupId, const QString& circuitId,
                                                  const QString& bandType) const
{
    const FreeIndices* free = FreeSet(groupId, circuitId, bandType);
    // Returns 0 both for a list that was never created and for one that has been used up.
    return free ? static_cast<int32_t>(free->size()) : 0;
}

void AvailableVirtualBandStore::RemoveFreePBsOfCircuit(const QString& groupId, const QString& circuitId)
{
    const auto group = freePool.find(groupId);
    // Drops the circuit's free indices for all band types at once. An unknown group or circuit is
    // a no-op.
    if (group != freePool.end())
        group->second.erase(circuitId);
}

void AvailableVirtualBandStore::RemoveFreePBsOfGroup(const QString& groupId)
{
    freePool.erase(groupId);
}

void AvailableVirtualBandStore::Clear()
{
    ClearBands();
    freePool.clear();
}

// Returns null if any of the three levels is missing and creates none of them; only AddFreePB does
// that. The pointer refers to the pool itself and is invalid once the circuit or group is removed.
const AvailableVirtualBandStore::FreeIndices*
AvailableVirtualBandStore::FreeSet(const QString& groupId, const QString& circuitId, const QString& bandType) const
{
    const auto group = freePool.find(groupId);
    if (group == freePool.end())
        return nullptr;
    const auto circuit = group->second.find(circuitId);
    if (circuit == group->second.end())
        return nullptr;
    const auto type = circuit->second.find(bandType);
    return type == circuit->second.end() ? nullptr : &type->second;
}
