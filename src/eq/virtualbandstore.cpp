/*
 * Keeps the virtual bands of each group and band type, and the physical bands of each circuit that
 * are still free. The base store looks up and edits bands in a nested map of group, type and band
 * number, and reports edits through Changed. On top of it, the allocated store tells its listeners
 * of an edit once the map holds it, while the available store keeps a reverse index from physical
 * band to band number and a pool of free indices. That reverse index has to follow the bands, so
 * the available store's edits ask the base which physical index was replaced or dropped.
 */
#include "virtualbandstore.h"

#include "logging/HLogger.h"

#include <algorithm>
#include <atomic>

namespace {

// Up to this many circuits a band is searched; past it, looked up.
constexpr std::size_t IndexedPast = 16;

} // namespace

// ---- VirtualBandStore

std::vector<VirtualBand> VirtualBandStore::GetBands(const QString& groupId, const QString& bandType) const
{
    // The bands are copied out, so a caller may change the result without touching the store. An
    // unknown group or type gives an empty vector.
    std::vector<VirtualBand> result;
    const auto group = bands.find(groupId);
    if (group == bands.end())
        return result;
    const auto type = group->second.find(bandType);
    if (type == group->second.end())
        return result;
    result.reserve(type->second.size());
    for (const auto& entry : type->second)
        result.push_back(entry.second.band);
    return result;
}

// Returns a copy of the band, unlike PeekBand, which points into the store. The const_cast only
// lets the const method share the one lookup in Stored; nothing is written through it.
std::optional<VirtualBand> VirtualBandStore::FindBand(const QString& groupId, const QString& bandType,
                                                      int32_t vbNumber) const
{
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

// A group leaves the map with its last band when EraseBand or EraseAllBands removes it, so an id
// listed here does not linger after such a removal.
QStringList VirtualBandStore::GetGroupIds() const
{
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(bands.size()));
    for (const auto& entry : bands)
        ids.append(entry.first);
    return ids;
}

// Reads the numbers without copying the bands, which GetBands would do along with all their
// assignments.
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

// The pointer leads into the store itself and is good only while the band stays stored; use
// FindBand where the band may be removed in the meantime.
const VirtualBand* VirtualBandStore::PeekBand(const QString& groupId, const QString& bandType, int32_t vbNumber) const
{
    return const_cast<VirtualBandStore*>(this)->Band(groupId, bandType, vbNumber);
}

// Null means either no such band or a band without the circuit. The pointer leads into the band's
// vector of assignments, so adding or removing a share of that band can invalidate it.
const PBAssignment* VirtualBandStore::PeekAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                                     const QString& circuitId) const
{
    StoredBand* stored = const_cast<VirtualBandStore*>(this)->Stored(groupId, bandType, vbNumber);
    return stored ? FindAssignment(*stored, circuitId) : nullptr;
}

VirtualBand* VirtualBandStore::Band(const QString& groupId, const QString& bandType, int32_t vbNumber)
{
    StoredBand* stored = Stored(groupId, bandType, vbNumber);
    return stored ? &stored->band : nullptr;
}

// The lookup behind the reads and edits of a single band. It uses find at each level rather than
// operator[], so asking for an unknown group, type or number leaves no empty entries behind.
VirtualBandStore::StoredBand* VirtualBandStore::Stored(const QString& groupId, const QString& bandType,
                                                       int32_t vbNumber)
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

// Finds a circuit's share in one of two ways. A small band has no keys and is searched from the
// front. A large one maps the circuit to a key, and the key's place in the order vector is the
// share's place in the assignments. Null if the band lacks the circuit.
PBAssignment* VirtualBandStore::FindAssignment(StoredBand& stored, const QString& circuitId)
{
    std::vector<PBAssignment>& assignments = stored.band.assignments;
    if (!stored.keys.empty()) {
        const uint64_t* found = stored.keys.find(circuitId);
        if (!found)
            return nullptr;
        // Keys are not positions once a share has been erased. With keys 0 to 19 and the share at
        // place 5 gone, order runs 0 to 4, then 6 to 19, so key 10 is found at place 9. The binary
        // search needs order to stay ascending.
        const auto at = std::lower_bound(stored.order.begin(), stored.order.end(), *found);
        return &assignments[static_cast<std::size_t>(at - stored.order.begin())];
    }
    const auto found = std::find_if(assignments.begin(), assignments.end(),
                                    [&](const PBAssignment& assignment) { return assignment.circuitId == circuitId; });
    return found == assignments.end() ? nullptr : &*found;
}

// Answers the same question as FindAssignment but skips the search for the share's place, as only
// its presence matters here.
bool VirtualBandStore::HoldsCircuit(const StoredBand& stored, const QString& circuitId)
{
    if (!stored.keys.empty())
        return stored.keys.contains(circuitId);
    const std::vector<PBAssignment>& assignments = stored.band.assignments;
    return std::any_of(assignments.begin(), assignments.end(),
                       [&](const PBAssignment& assignment) { return assignment.circuitId == circuitId; });
}

// Rebuilds the lookup of one band from its assignments. It must run whenever the assignments are
// replaced as a whole, since order has to hold exactly one key per assignment, in the same
// sequence. Empty keys mark a band that is searched instead.
void VirtualBandStore::Index(StoredBand& stored)
{
    const std::vector<PBAssignment>& assignments = stored.band.assignments;
    stored.keys.clear();
    stored.order.clear();
    // At 16 circuits the band stays without an index; the 17th brings one.
    if (assignments.size() <= IndexedPast)
        return;
    stored.order.reserve(assignments.size());
    stored.keys.reserve(assignments.size());
    // Should a band hold a circuit twice, the first one counts, as when searched.
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        // Right after a rebuild the key equals the position; the two part only when a share is
        // erased.
        stored.order.push_back(i);
        stored.keys.try_emplace(assignments[i].circuitId, i);
    }
    // The next key is above every key handed out so far, so appending it keeps order ascending
    // without a sort. With 17 assignments the keys are 0 to 16 and the next is 17.
    stored.nextKey = assignments.size();
}

// Adds a share at the end without looking for an existing one, so the caller must have made sure
// that the circuit is not in the band yet.
void VirtualBandStore::AppendAssignment(StoredBand& stored, const PBAssignment& assignment)
{
    stored.band.assignments.push_back(assignment);
    // A band without keys may just have grown past the limit. Index sees the new share too, as it
    // is already in the vector, and does nothing more than clear if the band is still small.
    if (stored.keys.empty()) {
        Index(stored);
        return;
    }
    stored.order.push_back(stored.nextKey);
    stored.keys.try_emplace(assignment.circuitId, stored.nextKey++);
}

// Removes one share and keeps keys and order in step. The pointer must lead into this band's own
// assignments, because the position is worked out from it. Later shares move up by one but keep
// their keys, so only order has to shift with them.
void VirtualBandStore::EraseAssignment(StoredBand& stored, const PBAssignment* assignment)
{
    std::vector<PBAssignment>& assignments = stored.band.assignments;
    // Taken before anything is erased, while the pointer is still valid.
    const auto position = static_cast<std::ptrdiff_t>(assignment - assignments.data());
    if (stored.keys.empty()) {
        assignments.erase(assignments.begin() + position);
        return;
    }
    // The key is dropped only if it belongs to this very place: should the circuit be in the band
    // twice, erasing the second share must not remove the entry of the first. This also has to
    // come before the erase below, which overwrites the share that the pointer leads to.
    const uint64_t key = stored.order[static_cast<std::size_t>(position)];
    if (const uint64_t* entry = stored.keys.find(assignment->circuitId); entry && *entry == key)
        stored.keys.erase(assignment->circuitId);
    assignments.erase(assignments.begin() + position);
    stored.order.erase(stored.order.begin() + position);
    // Going from 17 circuits to 16 returns the band to plain searching. Both containers are
    // cleared together, since FindAssignment takes empty keys to mean that there is no index.
    if (assignments.size() <= IndexedPast) {
        stored.keys.clear();
        stored.order.clear();
    }
}

const VirtualBandStore::BandsOfType* VirtualBandStore::BandsOf(const QString& groupId, const QString& bandType) const
{
    const auto group = bands.find(groupId);
    if (group == bands.end())
        return nullptr;
    const auto type = group->second.find(bandType);
    return type == group->second.end() ? nullptr : &type->second;
}

// Gives the band a revision that no other edit has received, so whoever remembered an earlier
// number can tell that the band has changed since.
void VirtualBandStore::Revised(StoredBand& stored)
{
    // One sequence for both stores and every band; only ever compared for equality.
    static std::atomic<uint64_t> last{0};
    // The first number given is 1. Relaxed order is enough, as the addition itself makes each
    // number unique and no other data is published through it.
    stored.revision = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Adds the band or replaces the one already stored under the same group, type and number. The
// band's own fields are the keys, so they must be set before the call.
void VirtualBandStore::StoreBand(const VirtualBand& band)
{
    StoredBand& stored = bands[band.groupId][band.bandType][band.vbNumber];
    stored.band = band;
    // The lookup of a replaced band describes its old assignments, so it is rebuilt before anyone
    // searches the new ones.
    Index(stored);
    Revised(stored);
    Changed(band.groupId);
}

// Takes the band out of the map and hands it to the caller, or gives nullopt if any of the three
// levels is missing.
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
    // Moved out first, because the erase below destroys the stored entry.
    std::optional<VirtualBand> removed(std::move(band->second.band));
    Changed(groupId);
    type->second.erase(band);
    // Emptied levels go as well, the type before its group. Otherwise GetGroupIds would still list
    // a group without bands.
    if (type->second.empty())
        group->second.erase(type);
    if (group->second.empty())
        bands.erase(group);
    return removed;
}

// Drops all bands of one type at once and tells whether there were any, so that callers can stay
// silent when nothing changed.
bool VirtualBandStore::EraseAllBands(const QString& groupId, const QString& bandType)
{
    const auto group = bands.find(groupId);
    if (group == bands.end() || group->second.erase(bandType) == 0)
        return false;
    Changed(groupId);
    if (group->second.empty())
        bands.erase(group);
    return true;
}

// Writes one share into an existing band and returns that band, or null if it is not stored; a
// band is not created here. If the circuit was already in the band, previousIndex receives its old
// physical index. It is left untouched for a new circuit, so pass it in empty.
VirtualBandStore::StoredBand* VirtualBandStore::WriteAssignment(const QString& groupId, const QString& bandType,
                                                                int32_t vbNumber, const PBAssignment& assignment,
                                                                std::optional<int32_t>* previousIndex)
{
    StoredBand* stored = Stored(groupId, bandType, vbNumber);
    if (!stored)
        return nullptr;
    WriteShare(*stored, assignment, previousIndex);
    Revised(*stored);
    Changed(groupId);
    return stored;
}

// Sets a circuit's physical index in the band or adds the circuit. It calls neither Revised nor
// Changed, which lets SetAssignments write many bands and report the group once; each caller must
// do both itself.
void VirtualBandStore::WriteShare(StoredBand& stored, const PBAssignment& assignment,
                                  std::optional<int32_t>* previousIndex)
{
    if (!stored.keys.empty()) {
        // One search of the index finds the share or makes its place: a user group's member joins
        // each of the group's bands of hundreds of circuits.
        const auto [entry, fresh] = stored.keys.try_emplace(assignment.circuitId, stored.nextKey);
        // The key map already holds nextKey for the new circuit, so the same number must go into
        // order and the counter move on only now. For a band with nextKey 20 the circuit gets key
        // 20 in both, and the next one gets 21.
        if (fresh) {
            stored.band.assignments.push_back(assignment);
            stored.order.push_back(stored.nextKey++);
        } else {
            const auto at = std::lower_bound(stored.order.begin(), stored.order.end(), *entry);
            PBAssignment& existing = stored.band.assignments[static_cast<std::size_t>(at - stored.order.begin())];
            if (previousIndex)
                *previousIndex = existing.physicalIndex;
            // Only the index changes; the share keeps its place, so keys and order remain right.
            existing.physicalIndex = assignment.physicalIndex;
        }
    } else if (PBAssignment* existing = FindAssignment(stored, assignment.circuitId)) {
        if (previousIndex)
            *previousIndex = existing->physicalIndex;
        existing->physicalIndex = assignment.physicalIndex;
    } else {
        // Also reached when the band is at the limit: AppendAssignment then builds the index.
        AppendAssignment(stored, assignment);
    }
}

// The same lookup as BandsOf, for callers that go on to write into the bands.
VirtualBandStore::BandsOfType* VirtualBandStore::EditableBandsOf(const QString& groupId, const QString& bandType)
{
    const auto group = bands.find(groupId);
    if (group == bands.end())
        return nullptr;
    const auto type = group->second.find(bandType);
    return type == group->second.end() ? nullptr : &type->second;
}

// Removes a circuit's share and returns the band, or null if the band or the share is missing, in
// which case nothing is marked as changed. A band that loses its last share stays stored with no
// assignments.
VirtualBandStore::StoredBand* VirtualBandStore::DropAssignment(const QString& groupId, const QString& bandType,
                                                               int32_t vbNumber, const QString& circuitId,
                                                               std::optional<int32_t>* previousIndex)
{
    StoredBand* stored = Stored(groupId, bandType, vbNumber);
    if (!stored)
        return nullptr;
    const PBAssignment* existing = FindAssignment(*stored, circuitId);
    if (!existing)
        return nullptr;
    // Read before the erase, which leaves the pointer to the share invalid.
    if (previousIndex)
        *previousIndex = existing->physicalIndex;
    EraseAssignment(*stored, existing);
    Revised(*stored);
    Changed(groupId);
    return stored;
}

// ---- AllocatedVirtualBandStore

template <typename Call>
void AllocatedVirtualBandStore::Notify(const Call& call)
{
    // By index: a listener may register another while being told.
    for (std::size_t i = 0; i < listeners.size(); ++i)
        call(*listeners[i]);
}

// Null is ignored. The store keeps the bare pointer, so a listener has to live as long as edits
// can still be made. One registered twice is told twice.
void AllocatedVirtualBandStore::AddListener(IAllocatedVirtualBandStoreListener* listener)
{
    if (listener)
        listeners.push_back(listener);
}

// The band is stored before the listeners hear of it, so one that looks into the store finds it
// there. The restoring flag is passed on to them and does not alter how the band is stored.
void AllocatedVirtualBandStore::AddBand(const VirtualBand& band, bool restoring)
{
    StoreBand(band);
    Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnBandAdded(band, restoring); });
}

// Writes the share and tells the listeners, or returns false without telling anyone if the band is
// not stored. Listeners are told even if the circuit already had this index.
bool AllocatedVirtualBandStore::SetAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                              const PBAssignment& assignment)
{
    const StoredBand* stored = WriteAssignment(groupId, bandType, vbNumber, assignment, nullptr);
    if (!stored)
        return false;
    // The stored band itself: a copy per assignment would make filling a band quadratic.
    const VirtualBand& changed = stored->band;
    // Listeners get a reference into the store, so none of them may remove this band while the
    // round of calls is under way.
    Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnAssignmentSet(changed, assignment); });
    return true;
}

bool AllocatedVirtualBandStore::RemoveAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                                 const QString& circuitId)
{
    // The caller's id may be the assignment's own.
    const QString removed = circuitId;
    const StoredBand* stored = DropAssignment(groupId, bandType, vbNumber, removed, nullptr);
    if (!stored)
        return false;
    const VirtualBand& changed = stored->band;
    Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnAssignmentRemoved(changed, removed); });
    return true;
}

// The removed band is held here by value, so the listeners can still read its assignments although
// the store no longer has it.
std::optional<VirtualBand> AllocatedVirtualBandStore::RemoveBand(const QString& groupId, const QString& bandType,
                                                                 int32_t vbNumber)
{
    std::optional<VirtualBand> removed = EraseBand(groupId, bandType, vbNumber);
    if (removed)
        Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnBandRemoved(*removed); });
    return removed;
}

// Listeners get one call for the whole type rather than one per band, and none if there was
// nothing to remove.
void AllocatedVirtualBandStore::RemoveAllBands(const QString& groupId, const QString& bandType)
{
    if (EraseAllBands(groupId, bandType))
        Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnAllBandsRemoved(groupId, bandType); });
}

// Changes the parent number alone; the assignments and the read-only mark stay as they are. False
// means that the band is not stored, and then no listener is told.
bool AllocatedVirtualBandStore::SetParentVBNumber(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                                  int32_t parentVBNumber)
{
    StoredBand* stored = Stored(groupId, bandType, vbNumber);
    if (!stored)
        return false;
    stored->band.parentVBNumber = parentVBNumber;
    Revised(*stored);
    Changed(groupId);
    const VirtualBand& changed = stored->band;
    Notify([&](IAllocatedVirtualBandStoreListener& listener) { listener.OnParentVBNumberSet(changed); });
    return true;
}

// Listeners are not notified here, unlike in RemoveAllBands.
void AllocatedVirtualBandStore::Clear()
{
    ClearBands();
}

// ---- AvailableVirtualBandStore

QString AvailableVirtualBandStore::PBKey(const QString& groupId, const QString& bandType, const QString& circuitId,
                                         int32_t physicalIndex)
{
    // Built in one buffer: a user-group edit makes several per member and band.
    QString key;
    // The 16 spare characters cover the three colons and the longest 32-bit number, 11 characters
    // with its minus sign: 14 in all. Group G, type T, circuit S1 and index 3 give "G:T:S1:3".
    key.reserve(groupId.size() + bandType.size() + circuitId.size() + 16);
    key.append(groupId).append(QLatin1Char(':')).append(bandType).append(QLatin1Char(':')).append(circuitId);
    key.append(QLatin1Char(':')).append(QString::number(physicalIndex));
    return key;
}

// Mixes both parts of the slot, since one circuit has many slots that differ only in the index.
std::size_t AvailableVirtualBandStore::PBSlotHash::operator()(const PBSlot& slot) const
{
    // Going through uint32_t keeps a negative index from being sign-extended. The multiplier is
    // odd, so two indices of the same circuit cannot give the same hash, while index 0 leaves the
    // circuit's hash as it is.
    return qHash(slot.circuitId) ^ (static_cast<std::size_t>(static_cast<uint32_t>(slot.physicalIndex)) *
                                    static_cast<std::size_t>(0x9E3779B97F4A7C15ULL));
}

// Names one band for a physical band. A later call for the same slot replaces the earlier band
// number.
void AvailableVirtualBandStore::IndexPB(const QString& groupId, const QString& bandType, const QString& circuitId,
                                        int32_t physicalIndex, int32_t vbNumber)
{
    pbIndex[groupId][bandType].insert_or_assign(PBSlot{circuitId, physicalIndex}, vbNumber);
}

// Forgets which band holds the physical band; a slot that is not indexed is ignored. It does not
// check the band number, so when a share changes, the old slot has to go before the new one is
// written.
void AvailableVirtualBandStore::UnindexPB(const QString& groupId, const QString& bandType, const QString& circuitId,
                                          int32_t physicalIndex)
{
    const auto group = pbIndex.find(groupId);
    if (group == pbIndex.end())
        return;
    const auto type = group->second.find(bandType);
    if (type == group->second.end())
        return;
    type->second.erase(PBSlot{circuitId, physicalIndex});
    // An emptied type or group leaves the index too, so references to the type's index must not be
    // kept across this call.
    if (type->second.empty()) {
        group->second.erase(type);
        if (group->second.empty())
            pbIndex.erase(group);
    }
}

void AvailableVirtualBandStore::AddBand(const VirtualBand& band)
{
    StoreBand(band);
    // Leaves before the operator[] below would create an empty index entry for a band without
    // shares.
    if (band.assignments.empty())
        return;
    // The group's index of the type found once: a band given back to a venue holds a physical band
    // of every speaker.
    PBIndexOfType& index = pbIndex[band.groupId][band.bandType];
    for (const PBAssignment& assignment : band.assignments)
        index.insert_or_assign(PBSlot{assignment.circuitId, assignment.physicalIndex}, band.vbNumber);
}

// Writes the share and then moves its index entry. If S1 goes from index 2 to 5, the slot S1:2 is
// dropped and S1:5 names the band.
bool AvailableVirtualBandStore::SetAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                              const PBAssignment& assignment)
{
    std::optional<int32_t> replaced;
    if (!WriteAssignment(groupId, bandType, vbNumber, assignment, &replaced))
        return false;
    // The order matters when the index is unchanged: setting S1 to 2 again drops S1:2 and then
    // adds it back. The other way round the entry would be lost.
    if (replaced)
        UnindexPB(groupId, bandType, assignment.circuitId, *replaced);
    IndexPB(groupId, bandType, assignment.circuitId, assignment.physicalIndex, vbNumber);
    return true;
}

// Gives one circuit its share in many bands of a type, each pair being a band number and a
// physical index. It does the work of SetAssignment per band, but finds the type's bands and index
// once and reports the group once. Returns how many bands were written.
std::size_t AvailableVirtualBandStore::SetAssignments(const QString& groupId, const QString& bandType,
                                                      const QString& circuitId,
                                                      const std::vector<std::pair<int32_t, int32_t>>& shares)
{
    BandsOfType* ofType = shares.empty() ? nullptr : EditableBandsOf(groupId, bandType);
    if (!ofType)
        return 0;
    // Each physical band's entry is replaced or added just after any it replaces goes, so the
    // index of the type is never left empty here and is found once.
    PBIndexOfType* index = nullptr;
    std::size_t set = 0;
    for (const auto& [vbNumber, physicalIndex] : shares) {
        const auto band = ofType->find(vbNumber);
        // Bands that are not stored are skipped and not counted: shares for bands 1, 2 and 9 with
        // only 1 and 2 stored give 2.
        if (band == ofType->end())
            continue;
        std::optional<int32_t> replaced;
        WriteShare(band->second, {circuitId, physicalIndex}, &replaced);
        Revised(band->second);
        // Looked up at the first band really written, so that a call matching no band leaves no
        // empty index behind.
        if (!index)
            index = &pbIndex[groupId][bandType];
        if (replaced)
            index->erase(PBSlot{circuitId, *replaced});
        index->insert_or_assign(PBSlot{circuitId, physicalIndex}, vbNumber);
        ++set;
    }
    if (set > 0)
        Changed(groupId);
    return set;
}

// Drops the share from the band and from the index. The physical band is not put into the free
// pool; that takes a separate AddFreePB.
bool AvailableVirtualBandStore::RemoveAssignment(const QString& groupId, const QString& bandType, int32_t vbNumber,
                                                 const QString& circuitId)
{
    // Copied because the caller's id may be the one inside the share, which is gone by the time
    // the index is updated.
    const QString removed = circuitId;
    std::optional<int32_t> previous;
    if (!DropAssignment(groupId, bandType, vbNumber, removed, &previous))
        return false;
    // The index is always set here, as DropAssignment fills it whenever it succeeds.
    UnindexPB(groupId, bandType, removed, *previous);
    return true;
}

// Removes the band and hands it over with its assignments, whose slots leave the index so that
// FindVBForPB no longer leads to it.
std::optional<VirtualBand> AvailableVirtualBandStore::TakeBand(const QString& groupId, const QString& bandType,
                                                               int32_t vbNumber)
{
    std::optional<VirtualBand> taken = EraseBand(groupId, bandType, vbNumber);
    if (taken)
        for (const PBAssignment& assignment : taken->assignments)
            UnindexPB(groupId, bandType, assignment.circuitId, assignment.physicalIndex);
    return taken;
}

// The pool of free indices is left alone; RemoveFreePBsOfGroup empties that.
void AvailableVirtualBandStore::RemoveAllBands(const QString& groupId, const QString& bandType)
{
    // The index goes with the bands, or a later group of the same id would find their bands. The
    // group's index of the type names only bands of that group and type (or, after Clear, bands no
    // longer there), so it goes whole: a user group's bands hold a share per speaker, and erasing
    // them one by one hashed and searched each.
    const auto group = BandsOf(groupId, bandType) ? pbIndex.find(groupId) : pbIndex.end();
    if (group != pbIndex.end() && group->second.erase(bandType) > 0 && group->second.empty())
        pbIndex.erase(group);
    // Comes last, because the check above needs the bands to be still there.
    EraseAllBands(groupId, bandType);
}

// Lists the bands that lack at least one of the given circuits. With circuits S1 and S2, a band
// holding only S1 is listed and one holding S1, S2 and S3 is not. No circuits means nothing can be
// missing, so the list is empty.
std::vector<int32_t> AvailableVirtualBandStore::GetIncompleteBands(const QString& groupId, const QString& bandType,
                                                                   const QStringList& circuitIds) const
{
    std::vector<int32_t> incomplete;
    if (circuitIds.isEmpty())
        return incomplete;
    const BandsOfType* type = BandsOf(groupId, bandType);
    if (!type)
        return incomplete;
    for (const auto& [vbNumber, stored] : *type) {
        // A reference of its own: a structured binding is not captured by clang's lambdas.
        const auto& band = stored;
        const bool lacksOne = std::any_of(circuitIds.begin(), circuitIds.end(),
                                          [&](const QString& circuitId) { return !HoldsCircuit(band, circuitId); });
        if (lacksOne)
            incomplete.push_back(vbNumber);
    }
    return incomplete;
}

// The same test as GetIncompleteBands, limited to the candidate numbers, so its cost follows the
// candidates and not the number of stored bands. The result ascends, as the set does.
std::vector<int32_t> AvailableVirtualBandStore::GetIncompleteBandsAmong(const QString& groupId, const QString& bandType,
                                                                        const QStringList& circuitIds,
                                                                        const std::set<int32_t>& candidates) const
{
    std::vector<int32_t> incomplete;
    if (circuitIds.isEmpty())
        return incomplete;
    const BandsOfType* type = BandsOf(groupId, bandType);
    if (!type)
        return incomplete;
    for (const int32_t vbNumber : candidates) {
        const auto stored = type->find(vbNumber);
        // A candidate that is not stored is passed over, not reported as incomplete.
        if (stored == type->end())
            continue;
        const auto& band = stored->second;
        if (std::any_of(circuitIds.begin(), circuitIds.end(),
                        [&](const QString& circuitId) { return !HoldsCircuit(band, circuitId); }))
            incomplete.push_back(vbNumber);
    }
    return incomplete;
}

// Answers from the index alone and does not look into the band, so the removal methods below check
// the band itself before they erase.
std::optional<int32_t> AvailableVirtualBandStore::FindVBForPB(const QString& groupId, const QString& bandType,
                                                              const QString& circuitId, int32_t physicalIndex) const
{
    const auto group = pbIndex.find(groupId);
    if (group == pbIndex.end())
        return std::nullopt;
    const auto type = group->second.find(bandType);
    if (type == group->second.end())
        return std::nullopt;
    const int32_t* found = type->second.find(PBSlot{circuitId, physicalIndex});
    return found ? std::optional<int32_t>(*found) : std::nullopt;
}

// Takes a physical band out of whichever available band holds it. False means that none does. The
// band stays stored even if this was its last share.
bool AvailableVirtualBandStore::RemovePBFromAvailableBand(const QString& groupId, const QString& bandType,
                                                          const QString& circuitId, int32_t physicalIndex)
{
    const std::optional<int32_t> holder = FindVBForPB(groupId, bandType, circuitId, physicalIndex);
    if (!holder)
        return false;
    StoredBand* stored = Stored(groupId, bandType, *holder);
    if (!stored)
        return false;
    // A band holds a circuit once.
    const PBAssignment* match = FindAssignment(*stored, circuitId);
    // The circuit must still sit at the wanted index; a share of the same circuit at another index
    // is not the one asked for and stays.
    if (!match || match->physicalIndex != physicalIndex)
        return false;
    // The caller's id may be the assignment's own.
    const QString circuit = circuitId;
    EraseAssignment(*stored, match);
    Revised(*stored);
    UnindexPB(groupId, bandType, circuit, physicalIndex);
    Changed(groupId);
    return true;
}

// Removes many physical bands in one go. The result has one flag per entry of physicalBands, in
// the same order, and the numbers of the bands that lost a share are added to holders without
// clearing it. Each band is compacted once, where erasing share by share would move its tail again
// and again.
std::vector<bool> AvailableVirtualBandStore::RemovePBsFromAvailableBands(const QString& groupId,
                                                                         const QString& bandType,
                                                                         const std::vector<PBAssignment>& physicalBands,
                                                                         std::set<int32_t>& holders)
{
    std::vector<bool> removed(physicalBands.size(), false);
    // The places to erase, by band: every one is found before any band changes, and a band holds
    // a circuit once, so each is found where one-by-one removal would find it.
    std::map<int32_t, std::vector<std::size_t>> erasing;
    for (std::size_t i = 0; i < physicalBands.size(); ++i) {
        const PBAssignment& wanted = physicalBands[i];
        const std::optional<int32_t> holder = FindVBForPB(groupId, bandType, wanted.circuitId, wanted.physicalIndex);
        if (!holder)
            continue;
        StoredBand* stored = Stored(groupId, bandType, *holder);
        if (!stored)
            continue;
        const PBAssignment* match = FindAssignment(*stored, wanted.circuitId);
        if (!match || match->physicalIndex != wanted.physicalIndex)
            continue;
        // A position rather than a pointer is kept, to be used in the second pass. It stays right
        // because this first loop changes no band.
        const auto place = static_cast<std::size_t>(match - stored->band.assignments.data());
        std::vector<std::size_t>& places = erasing[*holder];
        // Named twice: the first removes it, as one by one.
        if (std::find(places.begin(), places.end(), place) != places.end())
            continue;
        places.push_back(place);
        removed[i] = true;
    }
    for (auto& [vbNumber, places] : erasing) {
        // Cannot be null: the first loop entered only numbers whose band it had found, and no band
        // is erased in between.
        StoredBand& stored = *Stored(groupId, bandType, vbNumber);
        std::vector<PBAssignment>& assignments = stored.band.assignments;
        // For a band S1:2, S2:2, S3:2 losing S1 and S3 the places are 0 and 2, so gone is true,
        // false, true. The loop below then moves S2 to place 0 and the vector is cut to one share.
        std::vector<bool> gone(assignments.size(), false);
        for (const std::size_t place : places) {
            gone[place] = true;
            const PBAssignment& assignment = assignments[place];
            // As in EraseAssignment, the key goes only if it belongs to this place. Keys and index
            // entries are dealt with before the compaction, while every place still holds the
            // circuit it was noted for.
            if (!stored.keys.empty())
                if (const uint64_t* entry = stored.keys.find(assignment.circuitId);
                    entry && *entry == stored.order[place])
                    stored.keys.erase(assignment.circuitId);
            UnindexPB(groupId, bandType, assignment.circuitId, assignment.physicalIndex);
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < assignments.size(); ++i) {
            if (gone[i])
                continue;
            // Skips moving a share onto itself, as happens for those ahead of the first gap. The
            // order keys move along with the shares and keep their sequence, so they stay
            // ascending for the binary search.
            if (kept != i) {
                assignments[kept] = std::move(assignments[i]);
                if (!stored.order.empty())
                    stored.order[kept] = stored.order[i];
            }
            ++kept;
        }
        assignments.resize(kept);
        if (!stored.order.empty())
            stored.order.resize(kept);
        // Back at the limit or below, the band is searched again, the same rule as in
        // EraseAssignment.
        if (assignments.size() <= IndexedPast) {
            stored.keys.clear();
            stored.order.clear();
        }
        Revised(stored);
        holders.insert(vbNumber);
    }
    // One report for the group, however many bands were changed, and none if nothing matched.
    if (!erasing.empty())
        Changed(groupId);
    return removed;
}

void AvailableVirtualBandStore::AddFreePB(const QString& groupId, const QString& circuitId, const QString& bandType,
                                          int32_t index)
{
    TAVRIN_LOG(Trace, "AvailableVirtualBandStore::AddFreePB",
               "AvailableVirtualBandStore::AddFreePB: Adding PB to free pool: group=" + groupId.toStdString() +
                   "circuit=" + circuitId.toStdString() + "bandType=" + bandType.toStdString() +
                   "index=" + std::to_string(index));
    // Creates the group's and circuit's entries as needed, so the first free index of a circuit
    // needs no preparation.
    FreeOfTypes& types = *freePool[groupId].try_emplace(circuitId, FreeOfTypes{}).first;
    auto type = std::find_if(types.begin(), types.end(), [&](const auto& entry) { return entry.first == bandType; });
    if (type == types.end())
        type = types.emplace(types.end(), bandType, FreeIndices{});
    FreeIndices& free = type->second;
    // An index already in the pool is not added again, or it could be handed out twice. New ones
    // go to the back, while TakeFreePB takes from the front.
    if (std::find(free.begin(), free.end(), index) == free.end())
        free.push_back(index);
}

// Takes one particular index out of the pool and returns false if it was not free. The others keep
// their order.
bool AvailableVirtualBandStore::RemoveFreePB(const QString& groupId, const QString& circuitId, const QString& bandType,
                                             int32_t index)
{
    FreeIndices* free = const_cast<FreeIndices*>(FreeSet(groupId, circuitId, bandType));
    if (!free)
        return false;
    const auto found = std::find(free->begin(), free->end(), index);
    if (found == free->end())
        return false;
    free->erase(found);
    return true;
}

// Hands out the index that has waited longest. From 1, 2, 3 it gives 1; if 1 is then returned, the
// pool reads 2, 3, 1 and the next call gives 2.
std::optional<int32_t> AvailableVirtualBandStore::TakeFreePB(const QString& groupId, const QString& circuitId,
                                                             const QString& bandType)
{
    FreeIndices* free = const_cast<FreeIndices*>(FreeSet(groupId, circuitId, bandType));
    if (!free || free->empty())
        return std::nullopt;
    const int32_t index = free->front();
    free->erase(free->begin());
    return index;
}

// Takes one free index for each circuit, or none at all: the result follows the order of
// circuitIds, and nullopt means that some circuit had nothing free. A circuit named twice gives
// two indices.
std::optional<std::vector<PBAssignment>> AvailableVirtualBandStore::TakeFreePBOfEach(const QString& groupId,
                                                                                     const QStringList& circuitIds,
                                                                                     const QString& bandType)
{
    const auto group = freePool.find(groupId);
    // A group without a pool gives nullopt even for an empty list of circuits, whereas a group
    // with one gives an empty vector.
    if (group == freePool.end())
        return std::nullopt;
    std::vector<PBAssignment> taken;
    taken.reserve(circuitIds.size());
    for (const QString& circuitId : circuitIds) {
        const FreeOfTypes* types = group->second.find(circuitId);
        FreeIndices* free = types ? const_cast<FreeIndices*>(OfType(*types, bandType)) : nullptr;
        // If S1 has 1, 2 free and S2 has none, 1 is taken from S1 before S2 fails. It goes back to
        // the end, so S1's pool then reads 2, 1: the same indices in another order.
        if (!free || free->empty()) {
            // Given back as AddFreePB gives them, so the pools end as if taken and returned one by one.
            for (const PBAssignment& back : taken)
                AddFreePB(groupId, back.circuitId, bandType, back.physicalIndex);
            return std::nullopt;
        }
        taken.push_back({circuitId, free->front()});
        free->erase(free->begin());
    }
    return taken;
}

bool AvailableVirtualBandStore::HasFreePB(const QString& groupId, const QString& circuitId, const QString& bandType,
                                          int32_t index) const
{
    const FreeIndices* free = FreeSet(groupId, circuitId, bandType);
    return free && std::find(free->begin(), free->end(), index) != free->end();
}

// An unknown circuit and one whose indices are all taken both count as 0.
int32_t AvailableVirtualBandStore::GetFreePBCount(const QString& groupId, const QString& circuitId,
                                                  const QString& bandType) const
{
    const FreeIndices* free = FreeSet(groupId, circuitId, bandType);
    return free ? static_cast<int32_t>(free->size()) : 0;
}

// Forgets the circuit's free indices of every band type. Shares it holds in bands are not touched.
void AvailableVirtualBandStore::RemoveFreePBsOfCircuit(const QString& groupId, const QString& circuitId)
{
    const auto group = freePool.find(groupId);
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

// Null means that nothing was ever entered for this group, circuit and type, or that it was
// removed since. A pool whose indices have all been taken is still there, but empty, so callers
// that take an index test for both.
const AvailableVirtualBandStore::FreeIndices*
AvailableVirtualBandStore::FreeSet(const QString& groupId, const QString& circuitId, const QString& bandType) const
{
    const auto group = freePool.find(groupId);
    if (group == freePool.end())
        return nullptr;
    const FreeOfTypes* types = group->second.find(circuitId);
    return types ? OfType(*types, bandType) : nullptr;
}

// A plain search through the circuit's list of types, where AddFreePB enters each type once.
const AvailableVirtualBandStore::FreeIndices* AvailableVirtualBandStore::OfType(const FreeOfTypes& types,
                                                                                const QString& bandType)
{
    for (const auto& [type, free] : types)
        if (type == bandType)
            return &free;
    return nullptr;
}
