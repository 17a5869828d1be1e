/*
 * Keeps the per-band action groups of every scope as descriptions and lets the executor have the
 * real groups made when their names are first used. A rescan compares each band read with the
 * assignments last scanned, then tracks new bands, moves circuits in and out of changed ones and
 * destroys bands that are gone. Each tracked band has one record from circuit to physical index,
 * shared by its groups: groups already made are edited along with it, and the others are bound
 * from it when made. That record may itself wait, marked as unbuilt, until something reads or
 * edits it; it is then built from the scanned assignments, so the two must be handled in order.
 */
#include "eqperbandags.h"

#include "actiongroups/actiongroupexecutor.h"

#include "actiongroups/controller/actiongroupcontroller.h"
#include "eqbandparametertables.h"
#include "eqbandpoolservice.h"
#include "eqbindingsupport.h"
#include "eqcircuitregistry.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "logging/HLogger.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The first table row of the band type, or null when the type has no row. The scan uses it to tell
// whether there is anything to bind for a type and to name the band in its log lines.
const BandActionGroupDefinition* FirstRow(const QString& bandType)
{
    for (const BandActionGroupDefinition& row : BandActionGroupDefinitions)
        if (bandType == QLatin1String(row.bandType))
            return &row;
    return nullptr;
}

// The index goes first: when it differs, the texts need no comparing.
bool SameAssignment(const PBAssignment& x, const PBAssignment& y)
{
    return x.physicalIndex == y.physicalIndex && x.circuitId == y.circuitId;
}

// Length and order both count here. The same circuits in another order compare as different, and
// the scan then settles the matter by circuit instead.
bool SameAssignments(const std::vector<PBAssignment>& a, const std::vector<PBAssignment>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameAssignment);
}

// Whether `whole` begins with every entry of `start`, in order.
bool LeadsWith(const std::vector<PBAssignment>& whole, const std::vector<PBAssignment>& start)
{
    // The size test has to come first, since this form of std::equal reads `whole` as far as
    // `start` is long without checking its end. An empty `start` leads any list.
    return start.size() <= whole.size() && std::equal(start.begin(), start.end(), whole.begin(), SameAssignment);
}

// The most entries a band may have gained at its end for a rescan to look up only those; past it
// the whole comparison costs no more.
constexpr std::size_t MaxGrownEntries = 64;

// A row of the table with its texts made once: a rescan walks the rows of every band it makes or
// destroys.
struct RowTexts {
    // Points into the static table, so it stays valid for the whole run.
    const BandActionGroupDefinition* row = nullptr;
    QString name;          // the row's parameterName
    QString suffix;        // its valueKind
    QString definition;    // its definitionName
    QString poolParameter; // the device parameter it drives, empty when there is none
};

// The rows of the band type, in table order.
const std::vector<RowTexts>& RowsOf(const QString& bandType)
{
    // Filled on the first call and unchanged afterwards, so references to the rows and pointers to
    // their texts can be held without copying; the definition lookup and the tracked groups rely
    // on that.
    static const std::map<QString, std::vector<RowTexts>> rows = [] {
        std::map<QString, std::vector<RowTexts>> byType;
        for (const BandActionGroupDefinition& row : BandActionGroupDefinitions) {
            const QString bandType = QString::fromLatin1(row.bandType);
            const QString name = QString::fromLatin1(row.parameterName);
            // Null when the row drives no device parameter. The row is still listed, with an empty
            // text, and CreatePerBandAGs passes over it with a warning.
            const char* poolParameter = FindBandParameterKey(bandType, name);
            byType[bandType].push_back({&row, name, QString::fromLatin1(row.valueKind),
                                        QString::fromLatin1(row.definitionName),
                                        poolParameter ? QString::fromLatin1(poolParameter) : QString()});
        }
        return byType;
    }();
    // One shared empty list, so that an unknown type also yields a reference that outlives the
    // call.
    static const std::vector<RowTexts> none;
    const auto found = rows.find(bandType);
    return found == rows.end() ? none : found->second;
}

// Makes the whole path in one call, for the scan's log lines. The tracked paths are built from a
// stem and a leaf instead, which must come to the same text.
QString RowPath(const QString& scopeId, const VirtualBand& band, const BandActionGroupDefinition& row)
{
    return EQBandPoolService::MakeBandAGPath(scopeId, band.bandType, band.vbNumber,
                                             QString::fromLatin1(row.parameterName),
                                             QString::fromLatin1(row.valueKind));
}

} // namespace

EQPerBandAGs::EQPerBandAGs(ActionGroupExecutor& executor, EQBindingSupport& support)
    : executor(executor),
      support(support)
{
    executor.AddDeferredGroups(this);
}

EQPerBandAGs::~EQPerBandAGs()
{
    // The action groups made stay in the executor; those not made yet go with this.
    executor.RemoveDeferredGroups(this);
}

// Tracks a description for each usable row of the band and resets the band's circuit record; no
// group is made in the executor here. With `recordLater` the record is left empty and marked as
// unbuilt, and the caller must then store the band's assignments in scannedAssignments, because
// BuildRecord has no other source and would otherwise leave the record empty.
void EQPerBandAGs::CreatePerBandAGs(const QString& scopeId, const VirtualBand& band, bool recordLater)
{
    static const char* const caller = "EQActionGroupManager::CreatePerBandAGs";
    TAVRIN_LOG(Trace, caller,
               "EQActionGroupManager::CreatePerBandAGs: groupID=" + Utf8(scopeId) + "bandType=" + Utf8(band.bandType) +
                   "vbNumber=" + std::to_string(band.vbNumber) + "isAllocated=" + (band.isAllocated ? "1" : "0") +
                   "circuits=" + std::to_string(band.assignments.size()));
    // An unknown type returns before anything is changed, so no record and no unbuilt mark exist
    // for it. The scan tells this case by the absent mark.
    if (!EQCircuitRegistry::GetBandTypes().contains(band.bandType)) {
        TAVRIN_LOG(Warning, caller, "EQActionGroupManager::CreatePerBandAGs: Unknown bandType:" + Utf8(band.bandType));
        return;
    }
    const CapabilityLibraryService& library = support.Services().library;
    const EQBandKey bandKey{band.bandType, band.vbNumber};
    const QString stem = EQBandPoolService::MakeBandAGPathStem(scopeId, band.bandType, band.vbNumber);
    // The executor's name of a row is its path behind one prefix: the stem takes it once per band.
    const QString keyStem = EQBindingSupport::AGInfoKey(stem);
    // The rows share a few definitions: each is looked up once per band.
    std::vector<std::pair<const QString*, const AGDefinition*>> definitions;
    // The names are compared as text, while the list keeps pointers to them, which is fine because
    // the row texts are static. A null result is remembered too, so a definition that is missing
    // is searched for once per band and not once per row.
    const auto definitionOf = [&](const QString& name) {
        for (const auto& [known, found] : definitions)
            if (*known == name)
                return found;
        const AGDefinition* found = library.GetAGDefinition(name);
        definitions.emplace_back(&name, found);
        return found;
    };
    std::vector<QString>* scopePaths = nullptr;
    // A band not tracked yet has none of its rows tracked (they come and go together), so only the
    // made groups and the executor's other owners can hold its names.
    const auto scope = perBandAGsByScope.find(scopeId);
    const bool tracked = scope != perBandAGsByScope.end() && scope->second.contains(bandKey);
    for (const RowTexts& texts : RowsOf(band.bandType)) {
        const BandActionGroupDefinition& row = *texts.row;
        const AGDefinition* definition = definitionOf(texts.definition);
        if (!definition) {
            TAVRIN_LOG(Warning, caller,
                       std::string("EQActionGroupManager::CreatePerBandAGs: AG definition not found:") +
                           row.definitionName);
            continue;
        }
        const QString agPath = EQBandPoolService::AppendBandAGPathLeaf(stem, texts.name, texts.suffix);
        const QString key = EQBandPoolService::AppendBandAGPathLeaf(keyStem, texts.name, texts.suffix);
        if (tracked ? executor.HasActionGroup(key) : executor.HasActionGroupBesides(key, this)) {
            TAVRIN_LOG(Warning, caller, "EQActionGroupManager::CreatePerBandAGs: AG already exists:" + Utf8(agPath));
            continue;
        }
        if (texts.poolParameter.isEmpty()) {
            TAVRIN_LOG(Warning, caller,
                       std::string("EQActionGroupManager::CreatePerBandAGs: Could not find device param name for:") +
                           row.parameterName);
            continue;
        }
        // Made at its first use, bound to the band's circuits as they stand then.
        perBandAGs.insert_or_assign(agPath,
                                    PerBandAG{agPath, key, scopeId, bandKey, &row, texts.poolParameter, definition});
        // The band's entry is made with its first usable row. A band whose rows were all passed
        // over therefore gets no empty entry here, counts as untracked and is tried again at the
        // next scan.
        if (!scopePaths)
            scopePaths = &perBandAGsByScope[scopeId][bandKey];
        scopePaths->push_back(agPath);
        TAVRIN_LOG(Trace, caller,
                   "EQDEBUG: EQAGManager::CreatePerBandAGs() - Created AG:" + Utf8(agPath) +
                       "attempted=" + std::to_string(band.assignments.size()) + "actualBindings=0");
    }
    // The record is about to be reset, so the list last scanned no longer describes it. The scan
    // stores a new list after this call, not before, or it would be lost here.
    ForgetScanned(scopeId, bandKey);
    // The entry is made even when no row was usable, so BandCircuits gives an empty map for this
    // band rather than null.
    std::map<QString, int32_t>& circuits = bandCircuits[scopeId][bandKey];
    circuits.clear();
    if (recordLater) {
        unbuiltRecords[scopeId].insert(bandKey);
        return;
    }
    // The record is filled right below, so a mark left from an earlier call has to go: BuildRecord
    // would otherwise clear this record and fill it from the scanned list.
    if (const auto unbuilt = unbuiltRecords.find(scopeId); unbuilt != unbuiltRecords.end()) {
        unbuilt->second.erase(bandKey);
        if (unbuilt->second.empty())
            unbuiltRecords.erase(unbuilt);
    }
    for (const PBAssignment& assignment : band.assignments)
        circuits[assignment.circuitId] = assignment.physicalIndex;
}

// Fills a record that was put off, and does nothing for a band without the mark. It is const yet
// changes the maps, as the readers call it too. It must run before a record is read or edited and
// before ForgetScanned, which drops the list it reads. The first entry of a circuit counts: A at 3
// followed by A at 7 gives A at 3.
void EQPerBandAGs::BuildRecord(const QString& scopeId, const EQBandKey& band) const
{
    const auto unbuilt = unbuiltRecords.find(scopeId);
    if (unbuilt == unbuiltRecords.end() || unbuilt->second.erase(band) == 0)
        return;
    // The mark is already gone at this point, so the record is built once, and later edits to it
    // are not overwritten.
    if (unbuilt->second.empty())
        unbuiltRecords.erase(unbuilt);
    std::map<QString, int32_t>& circuits = bandCircuits[scopeId][band];
    circuits.clear();
    const auto scope = scannedAssignments.find(scopeId);
    if (scope == scannedAssignments.end())
        return;
    if (const auto scanned = scope->second.find(band); scanned != scope->second.end())
        for (const PBAssignment& assignment : scanned->second.assignments)
            circuits.try_emplace(assignment.circuitId, assignment.physicalIndex);
}

// Removes the band's groups from the executor and everything kept about the band here. Of the band
// it needs the group id, type and number, so callers may pass one with just those filled in. A
// band that is not tracked is accepted as well.
void EQPerBandAGs::DestroyPerBandAGs(const VirtualBand& band)
{
    static const char* const caller = "EQActionGroupManager::DestroyPerBandAGs";
    const QString& scopeId = band.groupId;
    TAVRIN_LOG(Trace, caller,
               "EQActionGroupManager::DestroyPerBandAGs: groupID=" + Utf8(scopeId) + "bandType=" + Utf8(band.bandType) +
                   "vbNumber=" + std::to_string(band.vbNumber) + "isAllocated=" + (band.isAllocated ? "1" : "0"));
    const EQBandKey bandKey{band.bandType, band.vbNumber};
    // The executor's names are the paths behind one prefix.
    const QString stem = EQBandPoolService::MakeBandAGPathStem(scopeId, band.bandType, band.vbNumber);
    const QString keyStem = EQBindingSupport::AGInfoKey(stem);
    // Goes by the table and not by the tracked paths, so that a group standing under one of the
    // row names is removed even when it is not tracked here.
    for (const RowTexts& texts : RowsOf(band.bandType)) {
        const QString agPath = EQBandPoolService::AppendBandAGPathLeaf(stem, texts.name, texts.suffix);
        // No longer ours first, so that only a group made (or made by another) is removed.
        perBandAGs.erase(agPath);
        if (executor.RemoveActionGroup(EQBandPoolService::AppendBandAGPathLeaf(keyStem, texts.name, texts.suffix)))
            TAVRIN_LOG(Trace, caller, "EQActionGroupManager::DestroyPerBandAGs: Destroyed AG:" + Utf8(agPath));
    }
    // The band's record goes whole: it holds only paths of its type's rows, all destroyed above.
    if (const auto scope = perBandAGsByScope.find(scopeId); scope != perBandAGsByScope.end()) {
        // An emptied scope is dropped along with its last band, here and in the maps below.
        // Iterators to the scope held by a caller end with it, which is why the scan looks its own
        // up again.
        scope->second.erase(bandKey);
        if (scope->second.empty())
            perBandAGsByScope.erase(scope);
    }
    // A mark left behind would let a later BuildRecord create a circuit record for a band that no
    // longer exists.
    if (const auto unbuilt = unbuiltRecords.find(scopeId); unbuilt != unbuiltRecords.end()) {
        unbuilt->second.erase(bandKey);
        if (unbuilt->second.empty())
            unbuiltRecords.erase(unbuilt);
    }
    ForgetScanned(scopeId, bandKey);
    const auto recorded = bandCircuits.find(scopeId);
    if (recorded != bandCircuits.end()) {
        recorded->second.erase(bandKey);
        if (recorded->second.empty())
            bandCircuits.erase(recorded);
    }
}

// Makes the next scan compare the band by circuit instead of skipping it as unchanged. Whatever
// edits the record calls this, since the stored list then no longer matches it. The record itself
// is left alone, but an unbuilt one loses its source, so BuildRecord goes first.
void EQPerBandAGs::ForgetScanned(const QString& scopeId, const EQBandKey& band)
{
    const auto scope = scannedAssignments.find(scopeId);
    if (scope == scannedAssignments.end())
        return;
    scope->second.erase(band);
    if (scope->second.empty())
        scannedAssignments.erase(scope);
}

void EQPerBandAGs::DestroyPerBandAGsOfScope(const QString& scopeId)
{
    const auto scope = perBandAGsByScope.find(scopeId);
    if (scope == perBandAGsByScope.end())
        return;
    // The keys are copied because each destruction erases from the map being walked, and the last
    // one erases the scope's whole entry.
    std::vector<EQBandKey> keys;
    for (const auto& [key, paths] : scope->second)
        keys.push_back(key);
    for (const EQBandKey& key : keys) {
        VirtualBand band;
        band.groupId = scopeId;
        band.bandType = key.bandType;
        band.vbNumber = key.vbNumber;
        DestroyPerBandAGs(band);
    }
}

// Null means the band has no record, an empty map that it has no circuits. The record is built
// first if it was put off, so even this reader may change the maps. The pointer leads into the
// record and ends when the band is destroyed.
const std::map<QString, int32_t>* EQPerBandAGs::BandCircuits(const QString& scopeId, const EQBandKey& band) const
{
    BuildRecord(scopeId, band);
    const auto scope = bandCircuits.find(scopeId);
    if (scope == bandCircuits.end())
        return nullptr;
    const auto found = scope->second.find(band);
    return found == scope->second.end() ? nullptr : &found->second;
}

// True once the group exists in the executor; a group that is tracked but not yet made gives
// false. It takes the path, not the executor's name.
bool EQPerBandAGs::IsBound(const QString& agPath) const
{
    const auto found = perBandAGs.find(agPath);
    return found != perBandAGs.end() && executor.FindActionGroup(found->second.key);
}

// Sets up a walk over one band type for AsIs. The iterators lead into the live maps, so the result
// must be used before bands are created or destroyed. They are set just when both maps hold the
// scope, and AsIs tests `any` before it touches them.
EQPerBandAGs::ScannedBands EQPerBandAGs::ScannedOf(const QString& scopeId, const QString& bandType) const
{
    ScannedBands bands;
    const auto scanned = scannedAssignments.find(scopeId);
    const auto tracked = perBandAGsByScope.find(scopeId);
    if (scanned == scannedAssignments.end() || tracked == perBandAGsByScope.end())
        return bands;
    // The type's entries are one run of each map, walked by VB# alone from here.
    const EQBandKey first{bandType, std::numeric_limits<int32_t>::min()};
    const EQBandKey last{bandType, std::numeric_limits<int32_t>::max()};
    bands.any = true;
    bands.scanned = scanned->second.lower_bound(first);
    bands.scannedEnd = scanned->second.upper_bound(last);
    bands.tracked = tracked->second.lower_bound(first);
    bands.trackedEnd = tracked->second.upper_bound(last);
    return bands;
}

// Tells whether a band can be left out of a rescan: it must be scanned, tracked and read from the
// same revisions. Both cursors move forward only, so the numbers must be asked in ascending order.
// With bands 1, 3 and 5 held, asking for 3 passes over 1, and asking for 1 afterwards gives false.
bool EQPerBandAGs::ScannedBands::AsIs(int32_t vbNumber, const std::vector<uint64_t>& revisions)
{
    // Empty revisions mean that the source of the band is not known, which cannot prove it
    // unchanged.
    if (!any || revisions.empty())
        return false;
    while (scanned != scannedEnd && scanned->first.vbNumber < vbNumber)
        ++scanned;
    while (tracked != trackedEnd && tracked->first.vbNumber < vbNumber)
        ++tracked;
    return scanned != scannedEnd && scanned->first.vbNumber == vbNumber && tracked != trackedEnd &&
           tracked->first.vbNumber == vbNumber && scanned->second.revisions == revisions;
}

// Brings the scope's tracked bands in line with the states read: creates those missing, edits
// those whose circuits differ and destroys those a state no longer has. Band types without a state
// in the list are left as they are.
void EQPerBandAGs::ScanPerBandAGs(const QString& scopeId, const std::vector<EQBandTypeState>& states)
{
    static const char* const caller = "EQActionGroupManager::ScanPerBandAGs";
    // The scope's entries, found once, and again only after a step that may have changed the maps:
    // a scope holds two dozen bands, most of them as at the last rescan.
    auto scope = perBandAGsByScope.find(scopeId);
    auto scanned = scannedAssignments.find(scopeId);
    bool stale = false;
    // Stands in for a band without revisions. It is static because `revisions` below is a
    // reference to it.
    static const std::vector<uint64_t> unread;
    for (const EQBandTypeState& state : states) {
        for (const auto& entry : state.bands) {
            // Not a structured binding: the lambda below captures the band, and clang refuses that.
            const int32_t vbNumber = entry.first;
            const VirtualBand& band = entry.second;
            // What the band was read from, kept with its assignments once scanned.
            const auto read = state.revisions.find(vbNumber);
            const std::vector<uint64_t>& revisions = read == state.revisions.end() ? unread : read->second;
            // Stores what the record now matches. It has to be the last step for a band, as
            // creating it and adding or removing a circuit each forget the stored list.
            const auto keep = [&](const EQBandKey& key) {
                scannedAssignments[scopeId][key] = ScannedBand{band.assignments, revisions};
            };
            // The flag is read and cleared in one step. A scope's entry may have been inserted or
            // erased since, and an iterator to an erased entry must not be used.
            if (std::exchange(stale, false)) {
                scope = perBandAGsByScope.find(scopeId);
                scanned = scannedAssignments.find(scopeId);
            }
            // The key takes its number from the map while CreatePerBandAGs takes it from the band,
            // so the two numbers must agree for the band to be found again.
            const EQBandKey key{band.bandType, vbNumber};
            if (scope == perBandAGsByScope.end() || !scope->second.contains(key)) {
                TAVRIN_LOG(Debug, caller,
                           "  Creating per-band AGs for VB" + std::to_string(vbNumber) +
                               "bandType=" + Utf8(band.bandType) + "scopeID=" + Utf8(scopeId));
                CreatePerBandAGs(scopeId, band, true);
                scope = perBandAGsByScope.find(scopeId);
                scanned = scannedAssignments.find(scopeId);
                // Made from these very assignments: the record is what the comparison below would
                // bring it to, built from them when first needed.
                const auto unbuilt = unbuiltRecords.find(scopeId);
                // The mark shows that creation got past its type check. Storing the list at once
                // is what gives BuildRecord its source when a group of this band is first used.
                if (unbuilt != unbuiltRecords.end() && unbuilt->second.contains(key) && FirstRow(band.bandType)) {
                    keep(key);
                    stale = true;
                    continue;
                }
                BuildRecord(scopeId, key);
            }
            // Where the band's new entries start, when all it did since its record was brought to it
            // was gain entries at its end.
            std::optional<std::size_t> grownFrom;
            if (scanned != scannedAssignments.end())
                if (const auto same = scanned->second.find(key); same != scanned->second.end()) {
                    const std::vector<PBAssignment>& before = same->second.assignments;
                    // Equal lists mean that the record is already right, so neither the record nor
                    // the executor is touched.
                    if (SameAssignments(before, band.assignments)) {
                        // The same circuits from newer revisions: those are what to compare next time.
                        if (same->second.revisions != revisions)
                            same->second.revisions = revisions;
                        continue;
                    }
                    // With 1000 entries before and 1003 now, the first 1000 unchanged, just
                    // entries 1000 to 1002 are looked at. An entry put in the middle or 65 new
                    // ones lead to the whole comparison. The start is kept as a number because
                    // `before` lies in an entry that the steps below erase.
                    if (before.size() < band.assignments.size() &&
                        band.assignments.size() - before.size() <= MaxGrownEntries &&
                        LeadsWith(band.assignments, before))
                        grownFrom = before.size();
                }
            // What follows may change both maps.
            stale = true;
            const BandActionGroupDefinition* reference = FirstRow(band.bandType);
            if (!reference)
                continue;
            // One record of circuits for all the band's action groups.
            BuildRecord(scopeId, key);
            std::map<QString, int32_t>& recorded = bandCircuits[scopeId][key];
            if (grownFrom) {
                // A speaker joins at the end of its groups' bands: in a venue's band of a thousand
                // circuits, only its entries are looked up, not every circuit compared.
                std::vector<PBAssignment> added;
                // The entries are gathered before any is bound, so a repeated circuit has to be
                // checked against those gathered as well as the record. New entries A at 2 and A
                // at 5 bring in A at 2 alone.
                for (std::size_t i = *grownFrom; i < band.assignments.size(); ++i) {
                    const PBAssignment& entry = band.assignments[i];
                    // A circuit's first entry counts.
                    if (!recorded.contains(entry.circuitId) &&
                        std::none_of(added.begin(), added.end(),
                                     [&](const PBAssignment& taken) { return taken.circuitId == entry.circuitId; }))
                        added.push_back(entry);
                }
                for (const PBAssignment& entry : added)
                    AddCircuitToPerBandAGs(scopeId, band, entry);
                keep(key);
                TAVRIN_LOG(Debug, caller,
                           "  Scanned AG" + Utf8(RowPath(scopeId, band, *reference)) +
                               "- added:" + std::to_string(added.size()) + "removed:0updated:0");
                continue;
            }
            std::map<QString, int32_t> expected;
            // A circuit's first entry counts.
            for (const PBAssignment& entry : band.assignments)
                expected.try_emplace(entry.circuitId, entry.physicalIndex);
            // Reached for instance when the entries merely changed order: the bindings stay, and
            // the new list is stored so that the next scan can skip the band.
            if (recorded == expected) {
                keep(key);
                continue;
            }

            // The differences are listed before any is applied, since applying them edits
            // `recorded`. From A at 1 and B at 2 to A at 3 and C at 2, B is removed, C is added
            // and A is updated.
            std::vector<QString> added, removed;
            std::vector<std::pair<QString, int32_t>> updated;
            for (const auto& [circuitId, index] : expected) {
                const auto old = recorded.find(circuitId);
                if (old == recorded.end())
                    added.push_back(circuitId);
                else if (old->second != index)
                    updated.emplace_back(circuitId, old->second);
            }
            for (const auto& [circuitId, index] : recorded)
                if (!expected.contains(circuitId))
                    removed.push_back(circuitId);

            for (const QString& circuitId : removed)
                RemoveCircuitFromPerBandAGs(scopeId, band, circuitId, recorded.at(circuitId));
            // A changed index means another parameter path, so the circuit is unbound at the old
            // path and bound at the new one.
            for (const auto& [circuitId, oldIndex] : updated) {
                RemoveCircuitFromPerBandAGs(scopeId, band, circuitId, oldIndex);
                AddCircuitToPerBandAGs(scopeId, band, {circuitId, expected.at(circuitId)});
            }
            for (const QString& circuitId : added)
                AddCircuitToPerBandAGs(scopeId, band, {circuitId, expected.at(circuitId)});
            keep(key);
            TAVRIN_LOG(Debug, caller,
                       "  Scanned AG" + Utf8(RowPath(scopeId, band, *reference)) +
                           "- added:" + std::to_string(added.size()) + "removed:" + std::to_string(removed.size()) +
                           "updated:" + std::to_string(updated.size()));
        }

        const auto owned = perBandAGsByScope.find(scopeId);
        if (owned == perBandAGsByScope.end())
            continue;
        // A tracked band is an orphan when the state neither read it nor lists it as unchanged.
        // With 1, 2 and 3 tracked, 1 read and 2 unchanged, 3 is destroyed. The unchanged numbers
        // must be in ascending order for the binary search. The keys are gathered first because
        // destroying erases from the map being walked.
        std::vector<EQBandKey> orphans;
        for (const auto& [key, paths] : owned->second)
            if (key.bandType == state.bandType && !state.bands.contains(key.vbNumber) &&
                !std::binary_search(state.unchanged.begin(), state.unchanged.end(), key.vbNumber))
                orphans.push_back(key);
        for (const EQBandKey& key : orphans) {
            TAVRIN_LOG(Debug, caller,
                       "  Destroying orphaned per-band AGs for VB" + std::to_string(key.vbNumber) +
                           "bandType=" + Utf8(key.bandType) + "scopeID=" + Utf8(scopeId));
            VirtualBand gone;
            gone.groupId = scopeId;
            gone.bandType = key.bandType;
            gone.vbNumber = key.vbNumber;
            DestroyPerBandAGs(gone);
            stale = true;
        }
    }
}

// Records the circuit and binds it in the groups already made; the others take it from the record
// when they are made. An index already recorded is replaced without unbinding the old path, so a
// caller that moves a circuit removes it first, as the scan does.
void EQPerBandAGs::AddCircuitToPerBandAGs(const QString& scopeId, const VirtualBand& band, const PBAssignment& entry)
{
    static const char* const caller = "EQActionGroupManager::AddCircuitToPerBandAGs";
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::AddCircuitToPerBandAGs:scopeID=" + Utf8(scopeId) + "VB" +
                   std::to_string(band.vbNumber) + "circuit=" + Utf8(entry.circuitId) +
                   "PB=" + std::to_string(entry.physicalIndex));
    const EQBandKey key{band.bandType, band.vbNumber};
    // The order matters: building reads the scanned list that the next line drops. The other way
    // round, a record that was put off would come out with this one circuit alone.
    BuildRecord(scopeId, key);
    ForgetScanned(scopeId, key);
    bandCircuits[scopeId][key][entry.circuitId] = entry.physicalIndex;
    for (const PerBandAG* ag : BoundAGsOf(scopeId, key))
        AddCircuitsToPerBandAG(scopeId, band, ag->path, ag->poolParameter, *ag->definition, {entry});
}

// Binds the entries to one group that must already exist in the executor, in a single call. A
// circuit whose class or path cannot be had is left out and the others are still bound. The band's
// record is not touched here.
void EQPerBandAGs::AddCircuitsToPerBandAG(const QString& scopeId, const VirtualBand& band, const QString& agPath,
                                          const QString& poolParameter, const AGDefinition& definition,
                                          const std::vector<PBAssignment>& entries)
{
    static const char* const caller = "EQActionGroupManager::AddCircuitsToPerBandAG";
    if (entries.empty())
        return;
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::AddCircuitsToPerBandAG:scopeID=" + Utf8(scopeId) + "VB" +
                   std::to_string(band.vbNumber) + "agPath=" + Utf8(agPath) +
                   "circuits=" + std::to_string(entries.size()));
    std::vector<ParameterIdentifier> bindings;
    bindings.reserve(entries.size());
    bool incomplete = false;
    for (const PBAssignment& entry : entries) {
        const std::optional<QString> deviceClass = support.CacheDeviceClass(entry.circuitId);
        if (!deviceClass) {
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::AddCircuitsToPerBandAG: Circuit not found:" + Utf8(entry.circuitId));
            incomplete = true;
            continue;
        }
        const QString path = support.BandParameterPath(*deviceClass, band.bandType, entry.physicalIndex, poolParameter);
        // Unlike a circuit that is not found, one without a path does not lead to a rescan
        // request.
        if (path.isEmpty()) {
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::AddCircuitsToPerBandAG: Failed to build parameter path for circuit:" +
                           Utf8(entry.circuitId));
            continue;
        }
        bindings.emplace_back(entry.circuitId, entry.circuitId, path, definition.format);
    }
    // A speaker not yet known to the layer is tried again at the scope's next rescan.
    if (incomplete)
        support.RequestRescan(scopeId);
    // Comes after the rescan request, so that the request is made even when no circuit could be
    // bound.
    if (bindings.empty())
        return;
    QJsonArray failures;
    // A false result and a filled failure list both count as a failure. It is just logged: the
    // circuits stay in the band's record.
    if (!executor.AddToActionGroup(EQBindingSupport::AGInfoKey(agPath), bindings, failures) || !failures.isEmpty())
        TAVRIN_LOG(Warning, caller,
                   "EQActionGroupManager::AddCircuitsToPerBandAG: Failed to add some bindings to AG" + Utf8(agPath));
}

// Unbinds the circuit from the groups already made, then takes it out of the record. The index
// must be the one the circuit was bound at, because the binding is found by the path built from
// it.
void EQPerBandAGs::RemoveCircuitFromPerBandAGs(const QString& scopeId, const VirtualBand& band,
                                               const QString& circuitId, int32_t physicalIndex)
{
    static const char* const caller = "EQActionGroupManager::RemoveCircuitFromPerBandAGs";
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::RemoveCircuitFromPerBandAGs:scopeID=" + Utf8(scopeId) + "VB" +
                   std::to_string(band.vbNumber) + "circuit=" + Utf8(circuitId) +
                   "PB=" + std::to_string(physicalIndex));
    const EQBandKey key{band.bandType, band.vbNumber};
    BuildRecord(scopeId, key);
    const std::vector<const PerBandAG*> bound = BoundAGsOf(scopeId, key);
    // With no group made there is nothing to unbind, so the device class is not needed and the
    // record alone changes.
    if (!bound.empty()) {
        const QString* cached = support.CachedDeviceClass(circuitId);
        if (!cached) {
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::RemoveCircuitFromPerBandAGs: Device class not cached for circuit:" +
                           Utf8(circuitId));
            return;
        }
        for (const PerBandAG* ag : bound) {
            // This is the executor's name of the group; inside the loop it hides the band key of
            // the same name, which is used again below.
            const QString key = EQBindingSupport::AGInfoKey(ag->path);
            const AGDefinition* definition = ag->definition;
            const QString path = support.BandParameterPath(*cached, band.bandType, physicalIndex, ag->poolParameter);
            if (path.isEmpty()) {
                TAVRIN_LOG(Warning, caller,
                           "EQActionGroupManager::RemoveCircuitFromPerBandAGs: Failed to build parameter path for "
                           "circuit:" +
                               Utf8(circuitId));
                continue;
            }
            TAVRIN_LOG(Debug, caller,
                       "EQActionGroupManager::RemoveCircuitFromPerBandAGs: Removing binding with details:agIdInfoKey=" +
                           Utf8(key) + "circuitID=" + Utf8(circuitId) + "paramPath=" + Utf8(path) +
                           "format=" + Utf8(definition->format));
            QJsonArray failures;
            // The identifier has to be put together just as in AddCircuitsToPerBandAG, from the
            // same circuit, path and format, to name the same binding.
            if (!executor.RemoveFromActionGroup(
                    key, {ParameterIdentifier(circuitId, circuitId, path, definition->format)}, failures) ||
                !failures.isEmpty())
                TAVRIN_LOG(Warning, caller,
                           "EQActionGroupManager::RemoveCircuitFromPerBandAGs: Failed to remove binding from AG" +
                               Utf8(ag->path));
        }
    }
    ForgetScanned(scopeId, key);
    const auto scope = bandCircuits.find(scopeId);
    if (scope == bandCircuits.end())
        return;
    const auto recorded = scope->second.find(key);
    if (recorded != scope->second.end())
        recorded->second.erase(circuitId);
}

// The band's groups that exist in the executor by now, leaving out those still waiting for their
// first use. The pointers lead into perBandAGs and must not be kept past the destruction of the
// band.
std::vector<const EQPerBandAGs::PerBandAG*> EQPerBandAGs::BoundAGsOf(const QString& scopeId,
                                                                     const EQBandKey& band) const
{
    std::vector<const PerBandAG*> bound;
    const auto scope = perBandAGsByScope.find(scopeId);
    if (scope == perBandAGsByScope.end())
        return bound;
    const auto paths = scope->second.find(band);
    if (paths == scope->second.end())
        return bound;
    for (const QString& path : paths->second)
        if (const auto found = perBandAGs.find(path);
            found != perBandAGs.end() && executor.FindActionGroup(found->second.key))
            bound.push_back(&found->second);
    return bound;
}

// Turns an executor name back into a tracked description, or null for a name that is not ours. It
// relies on AGInfoKey putting a fixed prefix before the path and changing nothing else.
const EQPerBandAGs::PerBandAG* EQPerBandAGs::PerBandAGNamed(const QString& name) const
{
    static const QString prefix = EQBindingSupport::AGInfoKey(QString());
    if (!name.startsWith(prefix))
        return nullptr;
    // The path behind the prefix, read in place: the executor asks this of every name it is given.
    const QString path = QString::fromRawData(name.constData() + prefix.size(), name.size() - prefix.size());
    const auto found = perBandAGs.find(path);
    return found == perBandAGs.end() ? nullptr : &found->second;
}

// Goes by what is tracked, so it stays true after the group has been made, until its band is
// destroyed.
bool EQPerBandAGs::ProvidesActionGroup(const QString& name) const
{
    return PerBandAGNamed(name) != nullptr;
}

// Makes the group in the executor and binds the circuits its band has at this moment. An unknown
// name or a group already made is left alone, so repeated calls do no harm.
void EQPerBandAGs::MakeDeferredActionGroup(const QString& name)
{
    static const char* const caller = "EQActionGroupManager::MakeDeferredActionGroup";
    const PerBandAG* ag = PerBandAGNamed(name);
    if (!ag || executor.FindActionGroup(ag->key))
        return;
    // Copies: making and binding may reach code that changes the tracking maps.
    const QString agPath = ag->path;
    const QString scopeId = ag->scopeId;
    const EQBandKey key = ag->band;
    const QString poolParameter = ag->poolParameter;
    const AGDefinition* definition = ag->definition;
    // The group has to exist before circuits can be added to it. When making it fails, the
    // description stays tracked, and a later call for the name tries again.
    if (!executor.AddActionGroup(name, {ActionGroupController::SourceId, ActionGroupController::SourceId}, agPath,
                                 definition->format, definition->input, definition->output, definition->attribute,
                                 definition->checkUnequal, definition->ruleOptions)) {
        TAVRIN_LOG(Warning, caller, "EQActionGroupManager::CreatePerBandAGs: Failed to create AG:" + Utf8(agPath));
        return;
    }
    // The circuits are copied out of the record for the same reason as the texts above. Without a
    // record the list stays empty and the group is left with no bindings.
    std::vector<PBAssignment> entries;
    if (const std::map<QString, int32_t>* circuits = BandCircuits(scopeId, key))
        for (const auto& [circuitId, index] : *circuits)
            entries.push_back({circuitId, index});
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::MakeDeferredActionGroup: Made AG:" + Utf8(agPath) +
                   "at its first use, circuits=" + std::to_string(entries.size()));
    // Filled just as far as the binding step reads it: the type selects the parameter path and the
    // number goes into the log.
    VirtualBand band;
    band.groupId = scopeId;
    band.bandType = key.bandType;
    band.vbNumber = key.vbNumber;
    AddCircuitsToPerBandAG(scopeId, band, agPath, poolParameter, *definition, entries);
}

// Counts the circuits recorded for the band, building the record if it was put off. This is not
// the number of bindings in the executor, as a circuit without a class or a path is counted too. A
// name that is not tracked gives 0.
int EQPerBandAGs::DeferredBindingCount(const QString& name) const
{
    const PerBandAG* ag = PerBandAGNamed(name);
    if (!ag)
        return 0;
    const std::map<QString, int32_t>* circuits = BandCircuits(ag->scopeId, ag->band);
    return circuits ? static_cast<int>(circuits->size()) : 0;
}
