#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QString>

#include <cstdint>

class NewSpeakerPlacement;
class SpeakerSettingsCopier;
class VenueAbstractLayer;

// Linked positions that follow each other: what symmetry or a hardware link makes copies or mirror
// images of one another after each kind of structure edit. Owned by GroupRelationService, beside
// the placement and the copier it uses; threads: the message-processing thread only, one call at
// a time; no lock.
class LinkedPositionSync {
public:
    LinkedPositionSync(VenueAbstractLayer& venueLayer, SpeakerSettingsCopier& copier, NewSpeakerPlacement& placement);

    // Target takes source's orientation, speaker types and counts, speaker settings and, with
    // copyEQ, its band structure and band values; mirror reverses a row pair under InsideOut.
    void SyncLinkedPosition(const VALPositionPtr& source, const VALPositionPtr& target, bool mirror,
                            bool unlinkUserGroups, bool copyEQ);
    // Nothing unless both lists have one non-zero length.
    void CopySpeakerSettingsPairwise(const VALSpeakerList& sources, const VALSpeakerList& targets, bool mirror);
    // The symmetry inside the only position of a row system group.
    void ApplySinglePositionSymmetry(const VALPositionPtr& position);
    void RemoveCenterPositionFromUserGroups(const VALSystemGroupPtr& systemGroup);
    // The first speaker's circuit delay goes to every other speaker of the position.
    void SyncCircuitDelaysInPosition(const VALPositionPtr& position, bool unlinkUserGroups);

    // Follow-ups after the coordinator wrote an edit.
    void UpdatePositionsAfterSpeakerCountChange(const VALPositionList& positions, bool speakersAdded);
    void UpdatePositionsAfterOrientationChange(const VALPositionList& positions);
    void UpdateSystemGroupAfterPositionDeletion(const VALSystemGroupPtr& systemGroup);
    void UpdateSystemGroupAfterSymmetryChange(const VALSystemGroupPtr& systemGroup, int32_t previousSymmetry);
    // newPositions are the last entries of the group's positions.
    void UpdateSystemGroupWithNewPositions(const VALSystemGroupPtr& systemGroup, const VALPositionList& newPositions);

    // Not owned; null leaves band structures alone.
    void SetBandCopies(IEQBandCopies* copies) { bandCopies = copies; }

private:
    // Positions from..n/2-1 onto their mirrors, then the centre out of its user groups.
    void CopyFirstHalfToMirrors(const VALSystemGroupPtr& systemGroup, qsizetype from);
    // SyncLinkedPosition's band structure and values.
    void SyncLinkedPositionEQ(const VALPositionPtr& source, const VALPositionPtr& target, const VALSpeakerList& kept);

    VenueAbstractLayer& venueLayer;
    SpeakerSettingsCopier& copier;
    NewSpeakerPlacement& placement;
    IEQBandCopies* bandCopies = nullptr;
};
