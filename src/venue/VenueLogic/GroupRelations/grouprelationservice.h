#pragma once

#include "VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "VenueLogic/AbstractLayer/valtypes.h"
#include "VenueLogic/GroupRelations/contributionrangechecks.h"
#include "VenueLogic/GroupRelations/linkedpositionsync.h"
#include "VenueLogic/GroupRelations/newspeakerplacement.h"
#include "VenueLogic/GroupRelations/speakersettingscopier.h"
#include "VenueLogic/GroupRelations/structureeditchecks.h"
#include "VenueLogic/vdmutils.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

class VenueAbstractLayer;

// The rules between the groups of the venue: which structure edits are allowed, how linked
// positions follow an edit and what a new speaker takes over from the speakers that exist. One per
// process (GetInstance), alive until exit; a facade over the parts it owns by value, which it
// forwards to. Threads: the message-processing thread only, one call at a time; no lock.
class GroupRelationService : public IGroupRelationService {
    // First: the constants below are read from it.
    SpeakerSettingsCopier copier;

public:
    using IdSource = NewSpeakerPlacement::IdSource;

    static GroupRelationService& GetInstance();
    GroupRelationService(const GroupRelationService&) = delete;
    GroupRelationService& operator=(const GroupRelationService&) = delete;

    // ---- range checks: group relations and structure edits
    // Checks read the venue, the devices and the EQ allocation and write nothing. "OutOfRange"
    // answers true when the edit must be refused, "Allowed" true when it may go ahead.

    // The value of the speaker's contribution group for `groupId` ("gain"/"value" or
    // "delay"/"valueMs"); nothing when the group is disabled, unassigned or unreadable.
    std::optional<double> GetEnabledValueOfContributionGroupParameter(const VALSpeakerPtr& speaker,
                                                                      const QString& groupId, const QString& typeText,
                                                                      const QString& valueName);
    // Gain only: leaving groups never tests delay.
    bool SpeakerRemovalFromGroupsWouldDriveGainOutOfRange(const VALSpeakerPtr& speaker, const QStringList& groupIds);
    // The removal test over every user group holding the speaker.
    bool UserGroupReleaseWouldDriveGainOutOfRange(const VALSpeakerPtr& speaker);
    bool AnyUserGroupReleaseWouldDriveGainOutOfRange(const VALSpeakerList& speakers);
    // The group's value is its first member's.
    bool SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange(const VALSpeakerPtr& speaker,
                                                                         const VALUserGroupPtr& userGroup,
                                                                         const QString& typeText,
                                                                         const QString& valueName);
    bool SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(const VALSpeakerPtr& speaker,
                                                            const VALUserGroupPtr& userGroup);
    bool SpeakerAdditionToUserGroupWouldDriveDelayOutOfRange(const VALSpeakerPtr& speaker,
                                                             const VALUserGroupPtr& userGroup);
    // `reasons`: gain, delay, then one per band type short of free bands (PEQ, HPF, LPF order).
    bool IsCircuitAdditionToUserGroupAllowed(const VALSpeakerPtr& speaker, const VALUserGroupPtr& userGroup,
                                             QStringList& reasons);
    bool IsCircuitRemovalFromUserGroupAllowed(const VALSpeakerPtr& speaker, const VALUserGroupPtr& userGroup,
                                              QStringList& reasons);
    // Tests only the venue's gain value of the venue's first speaker.
    bool IsNewSystemGroupAllowed();
    // Imported values: a + the venue's value + b + c. Type 0 gain, any other delay.
    bool IsContributionValueAllowed(int32_t type, double a, double b, double c);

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

    // ---- new speakers, linked positions that follow each other, what new speakers copy

    // What a new speaker of one position and section copies from. Each member may be empty.
    using ReferenceSpeakers = NewSpeakerPlacement::ReferenceSpeakers;

    // What one structure edit may create; a larger request is refused whole (logged).
    static constexpr int32_t MaxNewSpeakers = NewSpeakerPlacement::MaxNewSpeakers;

    // countPerPosition speakers of the type in the section of every listed position: ids, names and
    // every device in one batch, then each speaker in its position, muted, at the venue's
    // temperature, and with copyFromReferences the values of its reference speakers. False, and
    // no speaker made, when the request is too large or its devices could not be made.
    bool AddSpeakers(const VALPositionList& positions, const QString& speakerType, SectionType sectionType,
                     int32_t countPerPosition, bool copyFromReferences);
    // count device names from the venue's counter that no speaker of the venue uses; the counter
    // is left one past the last number looked at (also for 0).
    QStringList AllocateQnids(int32_t count);
    ReferenceSpeakers FindReferenceSpeakers(const VALPositionPtr& position, SectionType sectionType);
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

    // Copies, always source first. A value goes as "variant" text: read, then written; a failed
    // read writes nothing. Failures are logged and the next value is copied.
    void CopyVeyraParameter(const VALSpeakerPtr& source, const VALSpeakerPtr& target, const QString& sourcePath,
                            const QString& targetPath);
    void CopyVeyraParameter(const VALSpeakerPtr& source, const VALSpeakerPtr& target, const QString& path);
    // Preset paths, calibration (when the source has the feature), then contribution values from
    // the circuit up to the venue.
    void CopySpeakerSettings(const VALSpeakerPtr& source, const VALSpeakerPtr& target);
    void CopySectionPeerParameters(const VALSpeakerPtr& source, const VALSpeakerPtr& target);
    // Circuit, Position, SystemGroup, Venue: from the level's group up (there are no section groups).
    void CopyContributionGroupParamsUpToLevel(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                              GroupLevel level);
    void CopyAllContributionGroupParams(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                        const QString& sourceGroupId, const QString& targetGroupId) override;
    // type "gain" or "delay"; a circuit without a slot in its group copies nothing.
    void CopyContributionGroupParamsToNewSpeaker(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                                 const QString& sourceGroupId, const QString& targetGroupId,
                                                 const QString& type, const QStringList& parameterNames);
    // Section, Position, SystemGroup, Venue: from the level's group up.
    void CopyAllocatedEQBandValuesUpToLevel(const VALSpeakerPtr& source, const VALSpeakerPtr& target, GroupLevel level);
    // Pairs the groups' read-write bands by rank, per band type.
    void CopyAllocatedEQBandValues(const VALSpeakerPtr& source, const QString& sourceGroupId,
                                   const VALSpeakerPtr& target, const QString& targetGroupId) override;
    void CopyPEQBandParameters(const VALSpeakerPtr& source, int32_t sourcePhysicalBand, const VALSpeakerPtr& target,
                               int32_t targetPhysicalBand);
    void CopyFilterBandParameters(const VALSpeakerPtr& source, int32_t sourcePhysicalBand, const VALSpeakerPtr& target,
                                  int32_t targetPhysicalBand, const QString& bandType);
    // Both channels muted, then the venue's ambient temperature.
    void InitializeNewSpeaker(const VALSpeakerPtr& speaker);
    // "/Speaker/Mode" of new line-array speakers from their count per position.
    void ApplyDefaultPresetToNewSpeakers(const VALPositionList& positions, const QString& speakerType,
                                         SectionType sectionType, int32_t countPerPosition);

    // The group id of the speaker's group at the level (the venue's id for Venue); empty for a
    // level a speaker has no group of.
    static QString GroupIdOfSpeaker(const VALSpeakerPtr& speaker, GroupLevel level);
    // Random UUIDs without braces by default (GroupRelationBuilder::RandomId); tests put a
    // counter here.
    void SetIdSource(IdSource source) { placement.SetIdSource(std::move(source)); }
    // Not owned; null leaves band structures alone.
    void SetBandCopies(IEQBandCopies* copies) { linkedPositions.SetBandCopies(copies); }

    const QStringList calibrationParameterPaths;
    const QStringList lowPassParameterPaths;
    const QStringList gainParameterNames;
    const QStringList delayParameterNames;
    const QString channel1MutePath;
    const QString channel2MutePath;
    const int32_t newSpeakerMuteValue;

private:
    GroupRelationService();
    ~GroupRelationService() override = default;

    ContributionRangeChecks contributionChecks;
    StructureEditChecks structureChecks;
    NewSpeakerPlacement placement;
    LinkedPositionSync linkedPositions;
};

// Start-up: the program's relation service answers the abstract layer's copies.
void InstallGroupRelationService(VenueAbstractLayer& layer);
