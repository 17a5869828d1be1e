#pragma once

#include "virtualbandstore.h"

#include <QString>

#include <vector>

// Read-only views over the band stores, shared by the band allocation service's parts. Pure
// functions of the stores; callable wherever the stores may be read.
namespace EQBandViews {

// Allocated and available bands of the type, by VB#.
std::vector<VirtualBand> AllBands(const AllocatedVirtualBandStore& allocated,
                                  const AvailableVirtualBandStore& available, const QString& groupId,
                                  const QString& bandType);
// PEQ, then HPF, then LPF; read-only copies included.
std::vector<VirtualBand> AllocatedAllTypes(const AllocatedVirtualBandStore& allocated, const QString& groupId);
std::vector<VirtualBand> AllocatedReadWrite(const AllocatedVirtualBandStore& allocated, const QString& groupId,
                                            const QString& bandType);

} // namespace EQBandViews
