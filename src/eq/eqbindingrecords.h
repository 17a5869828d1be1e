#pragma once

#include "virtualbandstore.h"

#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

// One band of one circuit bound into a scope's group-enable or EQ-managed action groups.
struct EQBindingRecord {
    QString circuitId;
    QString groupId; // the group owning the virtual band
    int32_t physicalIndex = 0;
    QString bandType;

    bool operator<(const EQBindingRecord& other) const
    {
        return std::tie(circuitId, groupId, physicalIndex, bandType) <
               std::tie(other.circuitId, other.groupId, other.physicalIndex, other.bandType);
    }
    bool operator==(const EQBindingRecord&) const = default;
};

struct EQBandKey {
    QString bandType;
    int32_t vbNumber = 0;

    bool operator==(const EQBandKey&) const = default;
    bool operator<(const EQBandKey& other) const
    {
        return std::tie(bandType, vbNumber) < std::tie(other.bandType, other.vbNumber);
    }
};

// A scope's bands of one type: every virtual band by VB# (circuits of all its groups merged) and
// the records its allocated read-write bands call for. A band found as at the scope's last rescan
// may be left out of `bands` and named in `unchanged` instead: nothing of it was copied.
struct EQBandTypeState {
    QString bandType;
    std::map<int32_t, VirtualBand> bands;
    std::set<EQBindingRecord> expectedBindings;
    // The VB#s of the scope's bands left out of `bands` as unchanged since the last rescan,
    // ascending.
    std::vector<int32_t> unchanged;
    // Per VB# in `bands`, the revisions of the stored bands merged into it, in the order merged
    // (see VirtualBandStore::VisitBandRevisions); none when the state was not read from the stores.
    std::map<int32_t, std::vector<uint64_t>> revisions;
};
