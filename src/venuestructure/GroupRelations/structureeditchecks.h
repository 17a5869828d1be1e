#pragma once

#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QStringList>

#include <cstdint>

class ContributionRangeChecks;
class VenueAbstractLayer;

// The range checks of structure edits (positions and speakers added or removed, symmetry and
// orientation changes, replaced section speakers): each picks the speakers whose user groups the
// edit would rebuild and asks the gain release test about them. Owned by GroupRelationService,
// beside the ContributionRangeChecks it asks; threads: the message-processing thread only, one
// call at a time; no lock. Writes nothing.
class StructureEditChecks {
public:
    StructureEditChecks(ContributionRangeChecks& gain, VenueAbstractLayer& venueLayer);

    bool AddingNewPositionsWouldDriveGainOutOfRange(const VALSystemGroupPtr& systemGroup);
    bool RemovingPositionsWouldDriveGainOutOfRange(const VALSystemGroupPtr& systemGroup,
                                                   const VALPositionList& positionsToRemove);
    bool ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange(const VALPositionPtr& position);
    // `symmetryRefactorRequired` is set false first, true where the edit rebuilds symmetric sets.
    bool AddingSpeakersToPositionAllowed(const VALPositionPtr& position, int32_t sectionType,
                                         bool& symmetryRefactorRequired);
    bool RemovingSpeakersFromPositionAllowed(const VALPositionPtr& position, const VALSpeakerList& speakersToRemove,
                                             int32_t sectionType, bool& symmetryRefactorRequired);
    bool IsSymmetryChangeAllowed(const VALSystemGroupPtr& systemGroup, int32_t symmetryType,
                                 bool& symmetryRefactorRequired);
    bool OrientationChangeWouldDriveGainOutOfRange(const VALPositionPtr& position, bool newIsRow);
    // The section's speakers of the positions and of every position linked to them; ids naming no
    // position are skipped.
    bool ReplacingSectionSpeakersWouldDriveGainOutOfRange(const QStringList& positionIds, int32_t sectionType);

private:
    // One position's sections, each with more than one speaker: the release test on the leading half
    // (inside-out) or on the first speaker (all-same).
    bool AnySectionReleaseWouldDriveGainOutOfRange(const VALPositionPtr& position, bool leadingHalf, int32_t moreThan);
    // A row's section keeping `speakers` after speakers are added or removed, by its group's symmetry;
    // `failure` is logged (as `caller`) for an unknown symmetry, which refuses.
    bool RowSectionChangeAllowed(const VALPositionPtr& position, const VALSpeakerList& speakers, bool loneSpeakerPasses,
                                 const char* caller, const char* failure, bool& symmetryRefactorRequired);

    ContributionRangeChecks& gain;
    VenueAbstractLayer& venueLayer;
};
