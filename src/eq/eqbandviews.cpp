/*
 * Builds lists of one group's virtual bands out of the two band stores. The caller gets its own
 * vector and may reorder or trim it without touching the stores. AllBands merges both stores,
 * while the other two read allocated bands only, one across the band types and one without the
 * read-only copies.
 */
#include "eqbandviews.h"

#include "eqcircuitregistry.h"

#include <algorithm>
#include <iterator>

namespace EQBandViews {

std::vector<VirtualBand> AllBands(const AllocatedVirtualBandStore& allocated,
                                  const AvailableVirtualBandStore& available, const QString& groupId,
                                  const QString& bandType)
{
    std::vector<VirtualBand> bands = allocated.GetBands(groupId, bandType);
    std::vector<VirtualBand> free = available.GetBands(groupId, bandType);
    bands.insert(bands.end(), std::make_move_iterator(free.begin()), std::make_move_iterator(free.end()));
    // Allocated bands were put in first and the sort is stable, so they stay ahead on equal
    // numbers: allocated 1, 4 and free 2, 4 give 1, 2, allocated 4, free 4.
    std::stable_sort(bands.begin(), bands.end(),
                     [](const VirtualBand& a, const VirtualBand& b) { return a.vbNumber < b.vbNumber; });
    return bands;
}

std::vector<VirtualBand> AllocatedAllTypes(const AllocatedVirtualBandStore& allocated, const QString& groupId)
{
    std::vector<VirtualBand> bands;
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        std::vector<VirtualBand> ofType = allocated.GetBands(groupId, type);
        bands.insert(bands.end(), std::make_move_iterator(ofType.begin()), std::make_move_iterator(ofType.end()));
    }
    return bands;
}

std::vector<VirtualBand> AllocatedReadWrite(const AllocatedVirtualBandStore& allocated, const QString& groupId,
                                            const QString& bandType)
{
    std::vector<VirtualBand> bands = allocated.GetBands(groupId, bandType);
    bands.erase(std::remove_if(bands.begin(), bands.end(), [](const VirtualBand& band) { return band.isReadOnly; }),
                bands.end());
    return bands;
}

} // namespace EQBandViews
