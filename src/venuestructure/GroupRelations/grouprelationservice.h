#pragma once

#include "contributionrangechecks.h"
#include "linkedpositionsync.h"
#include "newspeakerplacement.h"
#include "speakersettingscopier.h"
#include "structureeditchecks.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

class VenueAbstractLayer;

// The rules between the groups of the venue: which structure edits are allowed, how linked
// positions follow an edit and what a new speaker takes over from the speakers that exist. The
// program's one (GetInstance) is built and installed by the start-up wiring and lives until exit; a
// facade whose parts are its bases, so each part's own
// header is the one place its calls are declared (checks read the venue, the devices and the EQ
// allocation and write nothing; "OutOfRange" answers true when the edit must be refused, "Allowed"
// true when it may go ahead). Bases are built in the order listed: the later ones are handed the
// earlier. Threads: the message-processing thread only, one call at a time; no lock.
class GroupRelationService : public IGroupRelationService,
                             public SpeakerSettingsCopier,
                             public ContributionRangeChecks,
                             public StructureEditChecks,
                             public NewSpeakerPlacement,
                             public LinkedPositionSync {
public:
    static GroupRelationService& GetInstance();
    static void Install(GroupRelationService& instance);

    // `modelSlot`: where the speakers' devices are read and written (the control API server's
    // model slot); the others are the services each part reads and writes through.
    GroupRelationService(std::unique_ptr<IModelInterface>& modelSlot, ParameterService& parameters,
                         CapabilityLibraryService& capabilities, ContributionGroupService& contributionGroups,
                         VenueAbstractLayer& venueLayer, VenueModelExecutor& venueModel,
                         DeviceModelExecutor& deviceModel);
    ~GroupRelationService() override = default;
    GroupRelationService(const GroupRelationService&) = delete;
    GroupRelationService& operator=(const GroupRelationService&) = delete;

    // The abstract layer's two copies, answered by the settings copier.
    void CopyAllContributionGroupParams(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                        const QString& sourceGroupId, const QString& targetGroupId) override;
    void CopyAllocatedEQBandValues(const VALSpeakerPtr& source, const QString& sourceGroupId,
                                   const VALSpeakerPtr& target, const QString& targetGroupId) override;

    // Not owned; null: no EQ band values are copied and joins are not checked for free bands.
    void SetEQBands(const IEQBandAllocationService* bands);

private:
};

// Start-up: `service` answers the abstract layer's copies.
void InstallGroupRelationService(VenueAbstractLayer& layer, GroupRelationService& service);
