#pragma once

#include "structureeditoutcome.h"
#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valtypes.h"
#include "venuejsonutil.h"

#include "venue/VenueDataModel/newstructuredata.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class DeviceModelExecutor;
class GroupRelationBuilder;
class GroupRelationService;
class ParameterService;
class VenueAbstractLayer;

// What the coordinator tells the design-file import when the workspace's system groups change.
class ISystemGroupsChangedListener {
public:
    virtual ~ISystemGroupsChangedListener() = default;
    virtual void OnWorkspaceSystemGroupsChanged() = 0;
};

// Applies every structure edit of the venue as a fixed sequence of calls into the abstract layer,
// the relation rules, the system-group configuration and the group registry, and brings them all
// in line after a load. Keeps no state of its own; each edit tells its caller what it did (what it
// refused is also logged). One per process (GetInstance, built and installed by the start-up
// wiring), alive until exit. Threads: the
// message-processing thread only; no lock.
class VenueStructureCoordinator {
public:
    static VenueStructureCoordinator& GetInstance();
    // Makes `instance` the one GetInstance answers with.
    static void Install(VenueStructureCoordinator& instance);
    // Every collaborator outlives the coordinator.
    VenueStructureCoordinator(DeviceModelExecutor& deviceModel, GroupRelationBuilder& relationBuilder,
                              VenueAbstractLayer& venueLayer, GroupRelationService& relationService,
                              ParameterService& parameterService);
    VenueStructureCoordinator(const VenueStructureCoordinator&) = delete;
    VenueStructureCoordinator& operator=(const VenueStructureCoordinator&) = delete;

    // Ids of new groups and positions become keys of the venue model: one that is empty, holds
    // "/", "," or NUL, is too long, or is taken is refused and nothing is made of it. Speakers of a
    // type whose device files are missing are refused before anything is made.
    StructureEditOutcome CreateSystemGroup(const NewSystemGroupData& data);
    StructureEditOutcome DeleteSystemGroup(const VALSystemGroupPtr& systemGroup);
    StructureEditOutcome AddPositions(const std::vector<NewPositionData>& positions);
    // `deleteEmptyGroups`: a group left without positions goes too. An id named twice is removed
    // once.
    StructureEditOutcome RemovePositions(const QStringList& positionIds, bool deleteEmptyGroups);
    StructureEditOutcome AddLinkedSpeakers(const SpeakerAdditionData& data);
    // A speaker already removed by this edit (as an earlier entry's partner) counts as removed.
    StructureEditOutcome RemoveLinkedSpeakers(const std::vector<SpeakerRefData>& refs);
    StructureEditOutcome ReplacePositionSectionSpeakers(const SectionReplacementData& data);
    StructureEditOutcome UpdateSystemGroupSymmetry(const SymmetryChangeData& data);
    StructureEditOutcome UpdatePositionOrientation(const OrientationChangeData& data);
    StructureEditOutcome CreateUserGroup(const UserGroupData& data);
    StructureEditOutcome DeleteUserGroup(const QString& userGroupId);
    StructureEditOutcome EditUserGroup(const UserGroupEditData& data);
    // Keeps the group closed under symmetry: a speaker's partners join or leave with it. Ids that
    // name no speaker are refused in the outcome.
    StructureEditOutcome ModifySpeakersInUserGroupSymmetryLinked(const VALUserGroupPtr& userGroup,
                                                                 const QStringList& speakerIds, bool add,
                                                                 bool copySettings);
    // Writes the group's "configuration", Invalid (6) included.
    void UpdateSystemGroupConfiguration(const QString& systemGroupId);
    // After a load or a new venue: objects, configurations, relations, EQ state, design import.
    void InitializeAfterVenueLoad();

    // Whether an id may name a new entry of the venue model (not whether it is taken).
    static bool IsUsableNewId(const QString& id);

    // Not owned; null leaves them uncalled.
    void SetEQVenueReload(IEQVenueReload* reload) { eqReload = reload; }
    void SetSystemGroupsChangedListener(ISystemGroupsChangedListener* listener) { groupsListener = listener; }
    ISystemGroupsChangedListener* GetSystemGroupsChangedListener() const { return groupsListener; }

private:
    // Configuration, then the group's relations in a batch of their own.
    void RefreshSystemGroup(const VALSystemGroupPtr& systemGroup);
    void NotifySystemGroupsChanged();
    // The new position, or null when its id is refused (logged, and told in the outcome).
    VALPositionPtr AddCheckedPosition(const VALSystemGroupPtr& systemGroup, const NewPositionData& data,
                                      const char* caller, StructureEditOutcome& outcome);
    // Null when devices of the type can be made; else the refusal, logged.
    std::optional<StructureEditOutcome> RefuseSpeakerType(const QString& speakerType, const char* caller) const;

    DeviceModelExecutor& deviceModel;
    GroupRelationBuilder& relationBuilder;
    VenueAbstractLayer& venueLayer;
    GroupRelationService& relationService;
    ParameterService& parameterService;
    IEQVenueReload* eqReload = nullptr;
    ISystemGroupsChangedListener* groupsListener = nullptr;
};
