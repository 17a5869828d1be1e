#pragma once

#include "VenueLogic/AbstractLayer/valtypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_set>

class VenueAbstractLayer;
class VenueModelExecutor;

// One user group: a user-defined set of speakers sharing gain and delay contribution values and
// user-group EQ bands; its members in the order they joined. Name and membership live in the
// venue model under "usergroups". Created and removed by the abstract layer, owned by shared
// pointers. One thread at a time (the layer's).
class VALUserGroup : public std::enable_shared_from_this<VALUserGroup> {
public:
    // `layer` is the one that made it and hands it its services; `executor` holds its model entries.
    VALUserGroup(QString guid, VenueAbstractLayer& layer, VenueModelExecutor& executor);

    QString GetGuid() const { return guid; }
    QString GetParamPath(const QString& parameter) const;
    QString GetName() const;
    void SetName(const QString& name);
    VALSpeakerList GetSpeakers() const { return speakers; }
    int32_t GetSpeakerCount() const;
    // By object identity.
    bool HasSpeaker(const VALSpeakerPtr& speaker) const;

    // `writeModel`: the model entry, the contribution group and the EQ bands follow, and with
    // `copyFromReference` the new member takes the values of the group's first member. A speaker
    // already in the group is not added again.
    void AddSpeaker(const VALSpeakerPtr& speaker, bool writeModel, bool copyFromReference);
    // The services always release the member; `writeModel` also drops its model entry.
    // `speakerDeleted` tells them the speaker itself goes.
    void RemoveSpeaker(const VALSpeakerPtr& speaker, bool writeModel, bool speakerDeleted);

private:
    QString guid;
    VALSpeakerList speakers;
    std::unordered_set<VALSpeakerPtr> speakerSet;
    VenueAbstractLayer& layer;
    VenueModelExecutor& executor;
};
