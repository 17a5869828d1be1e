#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class IModelInterface;
class VALSpeaker;
class VALUserGroup;

// What the abstract layer calls of the venue services that keep devices, contribution groups,
// EQ bands and group relations in step with the venue's structure. Each service implements its
// interface and is installed in the layer at start-up (VenueAbstractLayer::SetServices); a service
// that is not installed is not called. All calls on the thread that uses the layer.

// The device capability tables: the device class name of a speaker model.
class IDeviceCapabilities {
public:
    virtual ~IDeviceCapabilities() = default;
    // The class name of the speaker type (a device name of the tables); empty when the tables have
    // no such entry.
    virtual QString GetDeviceClassName(const QString& speakerType) = 0;
};

// The capability library's speaker entries.
class ICapabilityLibrary {
public:
    virtual ~ICapabilityLibrary() = default;
    // The feature names of the speaker entry of that class name, or null when there is none. The
    // pointer stays valid until the library is loaded again.
    virtual const QSet<QString>* GetSpeakerFeatures(const QString& className) = 0;
};

// The device-model devices behind the speakers.
class IDeviceModelExecutor {
public:
    virtual ~IDeviceModelExecutor() = default;
    // Creates the simulated device of the speaker from its type's capability record and names it;
    // failures are logged by the executor.
    virtual void CreateVeyraDevice(const QString& speakerGuid, const QString& speakerType,
                                   const QString& deviceName) = 0;
    virtual void DeleteVeyraDevice(const QString& speakerGuid) = 0;
};

// Gain and delay contribution groups.
class IContributionGroupService {
public:
    virtual ~IContributionGroupService() = default;
    // The speaker's venue, system-group, position and circuit groups.
    virtual void AssignHierarchicalGroups(const std::shared_ptr<VALSpeaker>& speaker) = 0;
    // Releases every index the circuit holds.
    virtual void RemoveCircuit(const QString& speakerGuid) = 0;
    virtual void AssignUserGroup(const std::shared_ptr<VALSpeaker>& speaker,
                                 const std::shared_ptr<VALUserGroup>& userGroup) = 0;
    // `releaseValues` true when the speaker stays: its slot's value parameters go with the slot.
    virtual void UnassignUserGroup(const std::shared_ptr<VALSpeaker>& speaker,
                                   const std::shared_ptr<VALUserGroup>& userGroup, bool releaseValues) = 0;
    // Every assignment again, from the speakers and user groups the layer lists.
    virtual void InitializeFromVenue() = 0;
};

// The levels at which EQ groups are named.
enum class GroupLevel : int32_t {
    Venue = 0,
    SystemGroup = 1,
    Position = 2,
    Section = 3,
    Circuit = 4,
    UserGroup = 5,
    Unknown = 6,
};

// EQ band allocation: every speaker is a circuit.
class IEQBandAllocationService {
public:
    virtual ~IEQBandAllocationService() = default;
    // `isFileLoad` false: the circuit also enters the circuit registry and the groups' existing bands.
    virtual void AddCircuit(const std::shared_ptr<VALSpeaker>& speaker, bool isFileLoad) = 0;
    virtual void RemoveCircuit(const std::shared_ptr<VALSpeaker>& speaker) = 0;
    // False when a band failed to deallocate.
    virtual bool DeallocateAllBandsForGroup(const QString& groupId, GroupLevel level) = 0;
    virtual void AddCircuitToUserGroup(const QString& circuitGuid, const QString& userGroupGuid, bool isFileLoad) = 0;
    virtual void RemoveCircuitFromUserGroup(const QString& circuitGuid, const QString& userGroupGuid,
                                            bool circuitDeleted) = 0;
    // Between the two, speakers joining or leaving groups one by one: the groups that share their
    // bands rebuild their free bands once, at the end, not after every speaker. Calls nest.
    virtual void BeginMembershipBatch() {}
    virtual void EndMembershipBatch() {}

    // ---- what the group relations read of the bands
    // One entry per read-write band of the type allocated in the group, by band number: the
    // circuit's physical band behind it, or none where the circuit has none.
    virtual std::vector<std::optional<int32_t>>
    GetAllocatedPhysicalBands(const QString& groupId, const QString& bandType, const QString& circuitGuid) const = 0;
    // The band types ("PEQ", "HPF", "LPF" first, then the others by name) of which the user group
    // holds more read-write bands than the circuit has free for it: each keeps the circuit out.
    virtual QStringList GetBandTypesShortForCircuit(const QString& circuitGuid, const QString& userGroupId) const = 0;
    // The device path of a band parameter of the device class (the band pool's, with the band's
    // index where given); empty when the pool, the key or the indexed path is missing.
    virtual QString GetBandParameterPath(const QString& deviceClass, const QString& poolName,
                                         std::optional<int32_t> bandIndex, const QString& parameterKey) const = 0;
};

// The band structure a following position takes over from its reference: as many read-write bands
// under the same band numbers. The EQ band allocation implements it; until one is installed the
// structure is not copied (logged) and only band values follow.
class IEQBandCopies {
public:
    virtual ~IEQBandCopies() = default;
    virtual bool CopyAllocatedReadWriteBands(const QString& sourceGroupId, GroupLevel sourceLevel,
                                             const QString& targetGroupId, GroupLevel targetLevel) = 0;
    virtual void CopyBandsOrder(const QString& referenceGroupId, const QString& newGroupId, GroupLevel newLevel) = 0;
};

// What the relation builder asks of the EQ system after a stand-alone change: bring every EQ state
// in line with the relations. The EQ coordinator implements it; until one is installed nothing is
// called.
class IEQStateSync {
public:
    virtual ~IEQStateSync() = default;
    virtual void SyncAllEQState() = 0;
};

// What the structure coordinator asks of the EQ system after a load: drop every EQ state and read
// it again from the venue. The EQ coordinator implements it; until one is installed nothing is
// called.
class IEQVenueReload {
public:
    virtual ~IEQVenueReload() = default;
    virtual void InitializeAfterVenueDataModelChange() = 0;
};

// The group registry's relationships of user groups.
class IGroupRelationBuilder {
public:
    virtual ~IGroupRelationBuilder() = default;
    // For a group just deleted: its relationships and their dependents go, in one batch.
    virtual void RemoveUserGroupRelations(const std::shared_ptr<VALUserGroup>& userGroup) = 0;
    // Rewrites the group's relationships from its current members; `standalone` true: one batch
    // of its own, then an EQ resynchronisation.
    virtual void UpdateUserGroupMembership(const std::shared_ptr<VALUserGroup>& userGroup, bool standalone) = 0;
};

// Copies of a group's values from one speaker to another.
class IGroupRelationService {
public:
    virtual ~IGroupRelationService() = default;
    // Gain, then delay contribution-group parameters of the group.
    virtual void CopyAllContributionGroupParams(const std::shared_ptr<VALSpeaker>& source,
                                                const std::shared_ptr<VALSpeaker>& target, const QString& sourceGroupId,
                                                const QString& targetGroupId) = 0;
    // The values of the EQ bands allocated in the group (PEQ, HPF, LPF).
    virtual void CopyAllocatedEQBandValues(const std::shared_ptr<VALSpeaker>& source, const QString& sourceGroupId,
                                           const std::shared_ptr<VALSpeaker>& target, const QString& targetGroupId) = 0;
};

// The services installed in the layer; not owned (each is a process-wide service).
struct AbstractLayerServices {
    // Where the speakers read and write their devices (the control API server's model slot); a
    // speaker takes it when it is made.
    std::unique_ptr<IModelInterface>* modelSlot = nullptr;
    IDeviceCapabilities* deviceCapabilities = nullptr;
    ICapabilityLibrary* capabilityLibrary = nullptr;
    IDeviceModelExecutor* deviceModelExecutor = nullptr;
    IContributionGroupService* contributionGroups = nullptr;
    IEQBandAllocationService* eqBands = nullptr;
    IGroupRelationBuilder* groupRelationBuilder = nullptr;
    IGroupRelationService* groupRelationService = nullptr;
};
