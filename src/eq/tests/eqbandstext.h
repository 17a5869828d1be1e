#pragma once
// The bands of an EQ store as one text for the EQ part tests to compare.

#include "virtualbandstore.h"

#include <string>
#include <vector>

// "<VB#>{S1:2,S2:2,}" per band, and "^<parent VB#>" for a copy.
inline std::string BandsText(const std::vector<VirtualBand>& bands)
{
    std::string text;
    for (const VirtualBand& band : bands) {
        text += std::to_string(band.vbNumber) + "{";
        for (const PBAssignment& a : band.assignments)
            text += a.circuitId.toStdString() + ":" + std::to_string(a.physicalIndex) + ",";
        text += "}";
        if (band.isReadOnly)
            text += "^" + (band.parentVBNumber ? std::to_string(*band.parentVBNumber) : std::string("?"));
        text += " ";
    }
    return text;
}
