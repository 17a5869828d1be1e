#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class CapabilityLibraryService;
class ContributionGroupService;
class IModelInterface;
class ParameterService;
class VenueAbstractLayer;

// The contribution tests every range check rests on (a speaker's gain or delay leaving or joining
// groups) and the checks of user-group membership, a new system group and imported values. Owned
// by GroupRelationService; threads: the message-processing thread only, one call at a time; no
// lock. Reads the venue, the devices and the EQ allocation and writes nothing.
class ContributionRangeChecks {
public:
    // `modelSlot`: where the speakers' total gain and delay are read (the control API server's
    // model slot); the contribution slots' values through `parameters`, their definitions from
    // `capabilities`. All outlive the checks.
    ContributionRangeChecks(std::unique_ptr<IModelInterface>& modelSlot, ParameterService& parameters,
                            CapabilityLibraryService& capabilities, ContributionGroupService& contributionGroups,
                            VenueAbstractLayer& venueLayer);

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

    // Not owned; null: a circuit joining a user group is not checked for free EQ bands.
    void SetEQBands(const IEQBandAllocationService* bands) { eqBands = bands; }

private:
    // The limit test on a device total; a total that cannot be read counts as within range.
    bool DeviceChangeWouldExceedLimits(int32_t type, const QString& deviceGuid, double change, const char* caller);

    std::unique_ptr<IModelInterface>& modelSlot;
    ParameterService& parameters;
    CapabilityLibraryService& capabilities;
    ContributionGroupService& contributionGroups;
    VenueAbstractLayer& venueLayer;
    const IEQBandAllocationService* eqBands = nullptr;
};
