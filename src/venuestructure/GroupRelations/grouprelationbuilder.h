#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

class GroupRegistry;
class ParameterService;
class VenueAbstractLayer;

// Writes the group registry from the venue abstract layer's objects: a system group's positions,
// sections, circuits and symmetric sets and circuits, and user groups' circuits. Symmetry-linked
// positions and speakers get shared ids, kept from one update of a group to the next and published
// in the venue model. The registry's only writer; one per process (GetInstance, built and installed
// by the start-up wiring), tests may make their own. Confined to the thread that processes control API requests.
class GroupRelationBuilder : public IGroupRelationBuilder {
public:
    using IdSource = std::function<QString()>;

    // The shared ids are published through `parameters`. All three outlive the builder.
    GroupRelationBuilder(GroupRegistry& registry, VenueAbstractLayer& layer, ParameterService& parameters);
    static GroupRelationBuilder& GetInstance();
    // Makes `instance` the one GetInstance answers with.
    static void Install(GroupRelationBuilder& instance);

    // `standalone`: a registry batch of its own, then the EQ resync. Old relations always go first.
    void UpdateSystemGroupRelations(const VALSystemGroupPtr& systemGroup, bool standalone);
    // Also forgets the group's symmetric ids.
    void RemoveSystemGroupRelations(const VALSystemGroupPtr& systemGroup);
    // A user group stays related to the venue without speakers. The registry dump follows, always.
    void UpdateUserGroupMembership(const VALUserGroupPtr& userGroup, bool standalone) override;
    void RemoveUserGroupRelations(const VALUserGroupPtr& userGroup) override;
    // The group's relations alone, without the EQ resync; a later RemoveUserGroupRelations finds
    // them gone and only resyncs.
    void DropUserGroupRelations(const VALUserGroupPtr& userGroup);
    // Every relation of the previous venue goes, then those of the current one arrive; every
    // symmetric id is new. No EQ resync: the caller re-initialises the EQ state next.
    void RebuildAllRelations();

    void SetEQStateSync(IEQStateSync* sync) { eqSync = sync; }
    // Random UUIDs by default; tests put a counter here.
    void SetIdSource(IdSource source) { newId = std::move(source); }
    static QString RandomId();

private:
    void BuildPositionRelations(const VALSystemGroupPtr& systemGroup);
    void BuildSymmetricCircuitRelations(const VALSystemGroupPtr& systemGroup);
    void SyncEQ();

    GroupRegistry& registry;
    VenueAbstractLayer& layer;
    ParameterService& parameters;
    IEQStateSync* eqSync = nullptr;
    IdSource newId;
    // Keyed by the objects themselves: a recreated group or position gets new ids.
    std::map<VALSystemGroupPtr, std::map<VALPositionPtr, QString>> symmetricSetIds;
    std::map<VALSystemGroupPtr, std::map<VALSpeakerPtr, QString>> symmetricCircuitIds;
};

// Start-up: `builder` becomes the layer's group relation builder.
void InstallGroupRelationBuilder(VenueAbstractLayer& layer, GroupRelationBuilder& builder);
