#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class CapabilityLibraryService;
struct ContributionGroupDefinition;

// Names and paths of EQ bands: the band pool of a band type, the device path of a band parameter
// (from the capability library's band pools) and the paths of EQ action groups. Stateless; the
// same coordinates always give the same text. Callers take an empty path as "no such parameter".
// Threads: the venue-logic thread (the capability library is filled before EQ runs).
namespace EQBandPoolService {

// "peqBandPool", "hpfBandPool" or "lpfBandPool"; empty (and a Critical line) for any other type.
QString GetBandPoolName(const QString& bandType);

// basePath ["/" indexedPath with the index] "/" leaf, or empty with a Warning when the pool, the
// key or (for an index) the pool's indexed path is missing in the library's band pools.
QString BuildParameterPath(const CapabilityLibraryService& library, const QString& deviceClass, const QString& poolName,
                           std::optional<int32_t> bandIndex, const QString& parameterKey);

// The paths of one band's parameters, as BuildParameterPath gives them, with the pool looked up
// and the band's part built once for all of them: a band reset on each member of a group writes
// several of its parameters.
class BandParameterPaths {
public:
    BandParameterPaths(const CapabilityLibraryService& library, const QString& deviceClass, const QString& poolName,
                       std::optional<int32_t> bandIndex);
    QString Path(const QString& parameterKey) const;

private:
    const ContributionGroupDefinition* pool = nullptr;
    QString poolName;
    QString stem; // basePath ["/" the band], empty when the band has no path
};

// "AG/" scope "/" name ["_" suffix].
QString MakeAGPath(const QString& scopeId, const QString& name, const QString& suffix);

// "AG/" scope "/" type ["/Band " vb, for "PEQ" only] "/" name ["_" suffix].
QString MakeBandAGPath(const QString& scopeId, const QString& bandType, int32_t virtualBandNumber, const QString& name,
                       const QString& suffix);
// The two halves of that path, for a walk over one band's action groups: the band's stem, up to
// and with the "/" before the name, and a stem with the name and suffix appended.
QString MakeBandAGPathStem(const QString& scopeId, const QString& bandType, int32_t virtualBandNumber);
QString AppendBandAGPathLeaf(const QString& stem, const QString& name, const QString& suffix);

} // namespace EQBandPoolService
