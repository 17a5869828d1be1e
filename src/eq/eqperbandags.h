#pragma once

#include "actiongroups/deferredactiongroups.h"

#include "eqbindingrecords.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

class ActionGroupExecutor;
class EQBindingSupport;
struct AGDefinition;
struct BandActionGroupDefinition;

// Per-band membership: per virtual band of a scope one action group per parameter and value kind,
// binding the band's parameter on every circuit the band maps to a physical band, and nothing
// else. A band's action groups exist by name from the band's first rescan but are made, bound to
// the band's circuits, when first used (the executor asks, as registered from construction to
// destruction): a scope of 500 speakers carries 370 of them, and a page drives the few it shows.
// Until then the band's circuits are recorded once, for all its action groups. A base of the EQ
// action-group manager; the action groups made live in the executor. Threads: the
// message-processing thread, one call at a time; no lock.
class EQPerBandAGs : public IDeferredActionGroups {
    // A band's assignments, as collected, that the last rescan brought its record to, with the
    // revisions of the stored bands they were read from (see scannedAssignments).
    struct ScannedBand {
        std::vector<PBAssignment> assignments;
        std::vector<uint64_t> revisions;
    };
    using ScannedOfScope = std::map<EQBandKey, ScannedBand>;
    using PathsOfScope = std::map<EQBandKey, std::vector<QString>>;

public:
    EQPerBandAGs(ActionGroupExecutor& executor, EQBindingSupport& support);
    ~EQPerBandAGs() override;
    EQPerBandAGs(const EQPerBandAGs&) = delete;
    EQPerBandAGs& operator=(const EQPerBandAGs&) = delete;

    // The band's groupId is the scope id.
    void CreatePerBandAGs(const VirtualBand& band) { CreatePerBandAGs(band.groupId, band, false); }
    // Walks the table, so action groups of the band that were never tracked go too.
    void DestroyPerBandAGs(const VirtualBand& band);
    // Every tracked band of the scope, as DestroyPerBandAGs.
    void DestroyPerBandAGsOfScope(const QString& scopeId);

    void ScanPerBandAGs(const QString& scopeId, const std::vector<EQBandTypeState>& states);
    // Into the band's per-band action groups that are made already; the others bind the band's
    // recorded circuits when first used.
    void AddCircuitToPerBandAGs(const QString& scopeId, const VirtualBand& band, const PBAssignment& entry);
    void AddCircuitsToPerBandAG(const QString& scopeId, const VirtualBand& band, const QString& agPath,
                                const QString& poolParameter, const AGDefinition& definition,
                                const std::vector<PBAssignment>& entries);
    void RemoveCircuitFromPerBandAGs(const QString& scopeId, const VirtualBand& band, const QString& circuitId,
                                     int32_t physicalIndex);

    // The executor's calls for a per-band action group not made yet: it is made at its first use,
    // bound to the band's recorded circuits.
    bool ProvidesActionGroup(const QString& name) const override;
    void MakeDeferredActionGroup(const QString& name) override;
    int DeferredBindingCount(const QString& name) const override;

    // The circuits (with their physical bands) a band's per-band action groups are made for.
    const std::map<QString, int32_t>* BandCircuits(const QString& scopeId, const EQBandKey& band) const;
    // Whether the per-band action group at the path is made (and bound) yet.
    bool IsBound(const QString& agPath) const;
    // One scope's bands of one type as its last rescan left them. Asked in ascending VB# order,
    // whether a band is tracked and was last scanned from stored bands of exactly the revisions
    // given (see VirtualBandStore::VisitBandRevisions), nothing having changed its record since:
    // a rescan would find nothing to do. Valid while the scope's bands are left alone.
    class ScannedBands {
    public:
        bool AsIs(int32_t vbNumber, const std::vector<uint64_t>& revisions);

    private:
        friend class EQPerBandAGs;
        bool any = false;
        ScannedOfScope::const_iterator scanned, scannedEnd;
        PathsOfScope::const_iterator tracked, trackedEnd;
    };
    ScannedBands ScannedOf(const QString& scopeId, const QString& bandType) const;
    std::size_t PerBandAGCount() const { return perBandAGs.size(); }
    const std::map<QString, PathsOfScope>& PerBandAGsByScope() const { return perBandAGsByScope; }

private:
    // A tracked per-band action group: its scope, band and table row, and whether it is bound.
    struct PerBandAG {
        QString path;
        QString key; // its name in the executor
        QString scopeId;
        EQBandKey band;
        const BandActionGroupDefinition* row = nullptr;
        QString poolParameter;
        const AGDefinition* definition = nullptr;
    };
    // The band's action groups in `scopeId`, whatever its groupId. `recordLater`: the band's
    // circuits are recorded from the assignments a rescan keeps for it, when first read or changed
    // (see unbuiltRecords).
    void CreatePerBandAGs(const QString& scopeId, const VirtualBand& band, bool recordLater);
    // The band's record of circuits built from its scanned assignments, if still unbuilt.
    void BuildRecord(const QString& scopeId, const EQBandKey& band) const;
    // The tracked per-band action group of the executor's name, or null.
    const PerBandAG* PerBandAGNamed(const QString& name) const;
    // The band's per-band action groups that are made, in table order.
    std::vector<const PerBandAG*> BoundAGsOf(const QString& scopeId, const EQBandKey& band) const;

    ActionGroupExecutor& executor;
    EQBindingSupport& support;
    // Per scope and band: the circuits its per-band action groups are made for.
    mutable std::map<QString, std::map<EQBandKey, std::map<QString, int32_t>>> bandCircuits;
    // Bands a rescan made whose record above is not built yet: it is what the assignments kept
    // for them in scannedAssignments make it (a circuit's first entry counting), built when first
    // read or changed. A structure edit gives the peers hundreds of new bands, few of them used.
    mutable std::map<QString, std::set<EQBandKey>> unbuiltRecords;
    // Per scope and band: the assignments, as collected, that the last rescan brought the record
    // above to. The same list again needs nothing, so a rescan compares lists in place of building
    // and comparing a map per band; any other change of the record drops the entry. With them the
    // revisions of the stored bands they were read from: the same revisions again need not even
    // be read (a venue's band holds a circuit of every speaker).
    std::map<QString, ScannedOfScope> scannedAssignments;
    void ForgetScanned(const QString& scopeId, const EQBandKey& band);
    std::unordered_map<QString, PerBandAG, ActionGroupNameHash> perBandAGs; // by path
    std::map<QString, PathsOfScope> perBandAGsByScope;
};
