#pragma once

#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>

class DeviceModelExecutor;
class SpeakerSettingsCopier;
class VenueAbstractLayer;
class VenueModelExecutor;

// New speakers in positions: their ids, device names and devices, and the reference speakers whose
// values they take over. Owned by GroupRelationService; threads: the message-processing thread
// only, one call at a time; no lock.
class NewSpeakerPlacement {
public:
    using IdSource = std::function<QString()>;

    // What a new speaker of one position and section copies from. Each member may be empty.
    struct ReferenceSpeakers {
        // The last speaker of the same section in the position.
        VALSpeakerPtr sameSection;
        // A speaker of another section, position or system group, and the smallest group it shares
        // with the position: Position, SystemGroup or Venue.
        VALSpeakerPtr fallback;
        GroupLevel fallbackLevel = GroupLevel::Unknown;
        // A speaker of the same section in an unlinked position of the same system group.
        VALSpeakerPtr sectionPeer;
    };

    // What one structure edit may create; a larger request is refused whole (logged).
    static constexpr int32_t MaxNewSpeakers = 4096;

    NewSpeakerPlacement(VenueModelExecutor& venueModel, DeviceModelExecutor& deviceModel,
                        VenueAbstractLayer& venueLayer, SpeakerSettingsCopier& copier, IdSource newId);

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

    void SetIdSource(IdSource source) { newId = std::move(source); }

private:
    VenueModelExecutor& venueModel;
    DeviceModelExecutor& deviceModel;
    VenueAbstractLayer& venueLayer;
    SpeakerSettingsCopier& copier;
    IdSource newId;
};
