#pragma once

#include "VenueLogic/AbstractLayer/valtypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class ContributionGroupService;
class ControlApiServer;
class DeviceModelExecutor;
class VenueAbstractLayer;
class VenueModelExecutor;

// The rules between the groups of the venue: which structure edits keep every speaker's total
// contribution gain and delay within limits, how linked positions follow an edit and what a new
// speaker takes over from an existing one. One per process (GetInstance), alive until exit; its
// members never change after construction. Threads: the message-processing thread, no lock.
class GroupRelationService {
public:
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

private:
    GroupRelationService();
    ~GroupRelationService() = default;

    // ---- range checks: helpers
    // The limit test on a device total; a total that cannot be read counts as within range.
    static bool DeviceChangeWouldExceedLimits(int32_t type, const QString& deviceGuid, double change,
                                              const char* caller);
    // One position's sections, each with more than one speaker: the release test on the leading half
    // (inside-out) or on the first speaker (all-same).
    bool AnySectionReleaseWouldDriveGainOutOfRange(const VALPositionPtr& position, bool leadingHalf, int32_t moreThan);
    // A row's section keeping `speakers` after speakers are added or removed, by its group's symmetry;
    // `failure` is logged (as `caller`) for an unknown symmetry, which refuses.
    bool RowSectionChangeAllowed(const VALPositionPtr& position, const VALSpeakerList& speakers, bool loneSpeakerPasses,
                                 const char* caller, const char* failure, bool& symmetryRefactorRequired);

    const QStringList calibrationParameterPaths;
    const QStringList lowPassParameterPaths;
    const QStringList gainParameterNames;
    const QStringList delayParameterNames;
    const QString channel1MutePath;
    const QString channel2MutePath;
    const int32_t newSpeakerMuteValue;
    VenueModelExecutor& venueModel;
    DeviceModelExecutor& deviceModel;
    VenueAbstractLayer& venueLayer;
    ControlApiServer& controlApiServer;
    ContributionGroupService& contributionGroups;
};
