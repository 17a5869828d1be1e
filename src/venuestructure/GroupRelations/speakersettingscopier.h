#pragma once

#include "venue/VenueDataModel/vdmutils.h"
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

// Copies of device values from one speaker to another (preset, calibration, contribution-group and
// EQ band values) and the first values of a new speaker. Owned by GroupRelationService; threads:
// the message-processing thread only, one call at a time; no lock.
class SpeakerSettingsCopier {
public:
    // `modelSlot`: where the devices are read and written (the control API server's model slot).
    SpeakerSettingsCopier(std::unique_ptr<IModelInterface>& modelSlot, ParameterService& parameters,
                          const CapabilityLibraryService& library, ContributionGroupService& contributionGroups);

    // A value goes as "variant" text: read, then written; a failed read writes nothing. Failures
    // are logged and the caller goes on with the next value.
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
                                        const QString& sourceGroupId, const QString& targetGroupId);
    // type "gain" or "delay"; a circuit without a slot in its group copies nothing.
    void CopyContributionGroupParamsToNewSpeaker(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                                 const QString& sourceGroupId, const QString& targetGroupId,
                                                 const QString& type, const QStringList& parameterNames);
    // Section, Position, SystemGroup, Venue: from the level's group up.
    void CopyAllocatedEQBandValuesUpToLevel(const VALSpeakerPtr& source, const VALSpeakerPtr& target, GroupLevel level);
    // Pairs the groups' read-write bands by rank, per band type.
    void CopyAllocatedEQBandValues(const VALSpeakerPtr& source, const QString& sourceGroupId,
                                   const VALSpeakerPtr& target, const QString& targetGroupId);
    void CopyPEQBandParameters(const VALSpeakerPtr& source, int32_t sourcePhysicalBand, const VALSpeakerPtr& target,
                               int32_t targetPhysicalBand);
    void CopyFilterBandParameters(const VALSpeakerPtr& source, int32_t sourcePhysicalBand, const VALSpeakerPtr& target,
                                  int32_t targetPhysicalBand, const QString& bandType);
    // Both channels muted, then the venue's ambient temperature.
    void InitializeNewSpeaker(const VALSpeakerPtr& speaker);
    // "/Speaker/Mode" of new line-array speakers from their count per position.
    static void ApplyDefaultPresetToNewSpeakers(const VALPositionList& positions, const QString& speakerType,
                                                SectionType sectionType, int32_t countPerPosition);

    // The group id of the speaker's group at the level (the venue's id for Venue); empty for a
    // level a speaker has no group of.
    static QString GroupIdOfSpeaker(const VALSpeakerPtr& speaker, GroupLevel level);

    // Not owned; null: no EQ band values are copied.
    void SetEQBands(const IEQBandAllocationService* bands) { eqBands = bands; }

    const QStringList calibrationParameterPaths;
    const QStringList lowPassParameterPaths;
    const QStringList gainParameterNames;
    const QStringList delayParameterNames;
    const QString channel1MutePath;
    const QString channel2MutePath;
    const int32_t newSpeakerMuteValue;

private:
    // Empty without the EQ bands.
    QString BandParameterPath(const QString& deviceClass, const QString& poolName, std::optional<int32_t> bandIndex,
                              const char* key) const;

    std::unique_ptr<IModelInterface>& modelSlot;
    ParameterService& parameters;
    const CapabilityLibraryService& library;
    ContributionGroupService& contributionGroups;
    const IEQBandAllocationService* eqBands = nullptr;
};
