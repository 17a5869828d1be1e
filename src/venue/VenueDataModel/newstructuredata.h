#pragma once

#include "vdmutils.h"

#include <QString>

#include <cstdint>
#include <vector>

// A new position of a system group, as the structure requests, the design-file import and the
// venue model executor hand it along. A plain value.
struct NewPositionData {
    QString id;
    QString systemGroupId;
    double xpos = 0.0;
    double ypos = 0.0;
    QString name;
    int32_t orientation = 0; // 0 column, any other value row
};

// A new system group with the positions and speakers it starts with. The venue model executor
// writes the group's own settings; the positions and speakers are created by the layers above.
struct NewSystemGroupData {
    QString id;
    QString name;
    int32_t groupType = 0; // a SystemGroupType number
    int32_t symmetry = 0;  // 0 Off, 1 InsideOut, 2 AllSame
    bool hwLinked = false;
    int32_t color = 0;
    std::vector<NewPositionData> positions;
    QString speakerType;
    SectionType sectionType = SectionType::MAINS;
    int32_t speakerCount = 0;
};
