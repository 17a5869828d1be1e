#pragma once

#include "VenueDataModel/vdmutils.h"
#include "VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "VenueLogic/AbstractLayer/valtypes.h"

#include "VenueDataModel/newstructuredata.h"

#include <QMap>
#include <QString>

class VenueModelExecutor;

// The venue held in the venue data model as objects: system groups with their positions and
// speakers, and user groups, each one object per GUID, reachable as ordered lists and by GUID.
// Structure changes made here keep the venue model and the installed venue services in step;
// RebuildVenue makes every object anew from the model after a load. One per process
// (GetInstance, built and installed by the start-up wiring), alive until exit. Threads: no lock;
// one thread at a time (the message-processing thread, the main thread at start-up and shut-down).
class VenueAbstractLayer {
public:
    static VenueAbstractLayer& GetInstance();
    // Makes `layer` the one GetInstance answers with.
    static void Install(VenueAbstractLayer& layer);
    // The objects read and write the venue through `executor`, which outlives the layer.
    explicit VenueAbstractLayer(VenueModelExecutor& executor);
    ~VenueAbstractLayer();
    VenueAbstractLayer(const VenueAbstractLayer&) = delete;
    VenueAbstractLayer& operator=(const VenueAbstractLayer&) = delete;

    // The venue services the objects call; the ones left null are not called.
    void SetServices(const AbstractLayerServices& services);
    const AbstractLayerServices& GetServices() const { return services; }

    // Registries, filled by the system groups and positions.
    void RegisterPosition(const VALPositionPtr& position);
    void RegisterSpeaker(const VALSpeakerPtr& speaker);
    void RemovePosition(const VALPositionPtr& position);
    void RemoveSpeaker(const VALSpeakerPtr& speaker);

    // Empty references for GUIDs the layer does not hold.
    VALSystemGroupPtr GetSystemGroup(const QString& guid) const;
    VALPositionPtr GetPosition(const QString& guid) const;
    VALSpeakerPtr GetSpeaker(const QString& guid) const;
    VALUserGroupPtr GetUserGroup(const QString& guid) const;
    VALSystemGroupList GetSystemGroups() const { return systemGroups; }
    VALUserGroupList GetUserGroups() const { return userGroups; }
    VALPositionList GetAllPositions() const;
    VALSpeakerList GetAllSpeakers() const;

    // The group's model entry (the hardware link forced where its kind does not let the user
    // choose), then its object, without positions.
    VALSystemGroupPtr CreateSystemGroup(NewSystemGroupData data);
    // Every position with its speakers, then the group. `layerOnly`: the model, the devices and
    // the services are left as they are.
    void RemoveSystemGroup(const VALSystemGroupPtr& systemGroup, bool layerOnly);
    // An empty group in the model and the layer; its name is set with VALUserGroup::SetName.
    VALUserGroupPtr CreateUserGroup(const QString& guid);
    // Every member released from the services, then the group; `deleteModel`: its model entry too.
    void RemoveUserGroup(const VALUserGroupPtr& userGroup, bool deleteModel);
    // Out of every user group holding it; a group left empty is deleted, the others' relations
    // are rewritten.
    void RemoveSpeakerFromUserGroups(const VALSpeakerPtr& speaker, bool speakerDeleted);
    // The new speakers end up in exactly the user groups of the reference, taking the values of
    // each group's first member.
    void AddSpeakersToMatchingUserGroups(const VALSpeakerPtr& reference, const VALSpeakerList& newSpeakers);

    // Every object anew from the model: system groups (positions, speakers), then user groups,
    // then the contribution groups reassigned. No service hears of single objects.
    void RebuildVenue();
    void RebuildSystemGroups();
    void RebuildPositions(const VALSystemGroupPtr& systemGroup);
    void RebuildSpeakers(const VALPositionPtr& position, SectionType sectionType);
    void RebuildUserGroups();

    // Empties the layer without touching the model or the services, so that no object is left
    // holding another: before the venue tree goes at shut-down.
    void Shutdown();

private:
    // Breaks the objects' references to each other without reading the model.
    void Forget();

    VALSystemGroupList systemGroups;
    QMap<QString, VALSystemGroupPtr> systemGroupsByGuid;
    QMap<QString, VALPositionPtr> positionsByGuid;
    QMap<QString, VALSpeakerPtr> speakersByGuid;
    VALUserGroupList userGroups;
    QMap<QString, VALUserGroupPtr> userGroupsByGuid;
    VenueModelExecutor& executor;
    AbstractLayerServices services;
};
