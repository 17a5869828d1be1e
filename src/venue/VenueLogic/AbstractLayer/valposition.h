#pragma once

#include "VenueDataModel/vdmutils.h"
#include "VenueLogic/AbstractLayer/valtypes.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class VenueAbstractLayer;
class VenueModelExecutor;

// One position of a system group: its speakers in two sections (MAINS, SUBS), each in order of
// addition. The venue model holds the position's settings; this object holds the live structure
// and is the one place where speakers are added and removed, keeping the venue model, the layer's
// registries and the venue services in step. Owned by shared pointers (its system group and the
// layer's registry); it only points back to its group, which owns it, and a position whose group
// has gone answers for itself alone. One thread at a time (the layer's thread).
class VALPosition : public std::enable_shared_from_this<VALPosition> {
public:
    // `layer` is its group's, where its speakers are registered; `executor` holds its model entries.
    VALPosition(QString guid, const VALSystemGroupPtr& systemGroup, VenueAbstractLayer& layer,
                VenueModelExecutor& executor);

    QString GetGuid() const { return guid; }
    // Null once the group has gone.
    VALSystemGroupPtr GetSystemGroup() const { return systemGroup.lock(); }
    QString GetSystemGroupGuid() const { return systemGroupGuid; }
    QString GetName() const;
    QString GetParamPath(const QString& parameter) const;
    // SUBS first for a repeating array, MAINS first for the other kinds.
    std::vector<SectionType> GetOrderedSectionTypes() const;
    // Section by section in GetOrderedSectionTypes order.
    VALSpeakerList GetSpeakers() const;
    // Every speaker it holds, also those of a section that is neither of the two.
    VALSpeakerList GetAllSpeakers() const;
    VALSpeakerList GetSpeakersForSection(SectionType sectionType) const;
    int32_t GetSpeakerCount() const;
    int32_t GetSpeakerCountForSection(SectionType sectionType) const;
    // By object identity in the list of the speaker's own section; -1 when absent.
    int32_t GetSpeakerIndexInSection(const VALSpeakerPtr& speaker) const;
    // The type of the section's first speaker; empty for an empty section.
    QString GetSpeakerTypeForSection(SectionType sectionType) const;

    // Answered by the system group; -1 when the group does not list this position.
    int32_t GetIndex();
    VALPositionList GetLinkedPositions();
    VALPositionList GetSymmetryLinkedPositions();
    VALPositionPtr GetInsideOutPosition();
    bool IsOwnInsideOutPosition();
    // False for a repeating array; otherwise whether "orientation" is not 0.
    bool IsRow() const;
    // Writes "orientation" (1 row, 0 column); a repeating array keeps its model unchanged.
    void SetIsRow(bool row);

    // A new speaker in the model, the layer and the services: its device (when asked), its model
    // entry, the section's count, its contribution groups and its EQ circuit.
    VALSpeakerPtr AddSpeaker(const QString& speakerGuid, SectionType sectionType, const QString& speakerType,
                             const QString& deviceName, bool createDevice);
    // The object of a speaker the model already holds, entered in the layer only.
    VALSpeakerPtr AddExistingSpeaker(const QString& speakerGuid, SectionType sectionType, const QString& speakerType);
    // `layerOnly`: no device, user group, contribution group or EQ circuit is touched.
    // `removeFromModel`: the speakers' model entries go and the section counts are rewritten.
    void RemoveSpeakers(const VALSpeakerList& speakers, bool removeFromModel, bool layerOnly);
    // Writes the section's speaker count ("devicecountla" or "devicecountsub").
    void UpdateSpeakerCountParameter(SectionType sectionType);

private:
    friend class VenueAbstractLayer;
    friend class VALSystemGroup;
    // Drops every speaker without telling anyone: the layer's last resort at exit.
    void ForgetSpeakers();

    // The group's type: what the venue model holds under its GUID.
    int32_t GroupType() const;

    QString guid;
    std::weak_ptr<VALSystemGroup> systemGroup;
    QString systemGroupGuid;
    QMap<SectionType, VALSpeakerList> speakersBySection;
    QMap<QString, VALSpeakerPtr> speakersByGuid;
    VenueAbstractLayer& layer;
    VenueModelExecutor& executor;
};
