#pragma once

#include "VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "VenueLogic/Capabilities/capabilitylibrarytypes.h"
#include "VenueLogic/ContributionGroups/namesynchronizer.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CapabilityLibraryService;
class DeviceWriteBatch;
class ParameterService;
class VenueAbstractLayer;

// Which gain and delay contribution-group slot (1..50, one index for both banks) each
// (circuit, group) pair of the venue uses: the venue, the circuit's system group, its position,
// the circuit itself and every user group it joins. Writes each slot's id, name, enable and active
// to the circuit's device, rebuilds the assignments from the devices when a venue is opened, and
// rewrites slot names when a followed group is renamed. One per process (GetInstance, built and
// installed by the start-up wiring), alive until exit. Threads: no lock; every call, and the
// name-change callbacks, on the message-processing thread.
class ContributionGroupService : public IContributionGroupService {
public:
    static constexpr int32_t PoolSize = 50;
    static constexpr int32_t NoIndex = 0;

    static ContributionGroupService& GetInstance();
    // Makes `service` the one GetInstance answers with.
    static void Install(ContributionGroupService& service);
    // The slots are written and read through `parameterService`, their definitions come from
    // `capabilities`, a venue's speakers and groups from `layer`. All outlive the service.
    ContributionGroupService(ParameterService& parameterService, CapabilityLibraryService& capabilities,
                             VenueAbstractLayer& layer);
    ~ContributionGroupService() override = default;
    ContributionGroupService(const ContributionGroupService&) = delete;
    ContributionGroupService& operator=(const ContributionGroupService&) = delete;

    // IContributionGroupService
    // Venue, system group, position and circuit slots of a new circuit (1, 2, 3, 4 on a fresh pool).
    void AssignHierarchicalGroups(const std::shared_ptr<VALSpeaker>& circuit) override;
    void AssignUserGroup(const std::shared_ptr<VALSpeaker>& circuit,
                         const std::shared_ptr<VALUserGroup>& userGroup) override;
    // Empties the slot on the device (id, name, enable 0, active 0); with `resetValues` also the
    // gain "value" and the delay "valueMeter" parameters. The group's name stays followed.
    void UnassignUserGroup(const std::shared_ptr<VALSpeaker>& circuit, const std::shared_ptr<VALUserGroup>& userGroup,
                           bool resetValues) override;
    // Forgets the circuit's assignments and pool; writes nothing to the device.
    void RemoveCircuit(const QString& circuitId) override;
    // Every table again from the active gain slots of the venue's speakers; every position,
    // system group and user group name followed anew.
    void InitializeFromVenue() override;

    // The slot index of the pair; nothing when the circuit holds no slot for the group.
    std::optional<int32_t> GetAssignedIndex(const QString& circuitId, const QString& groupId) const;
    // The slot's base path: basePath "/" indexedPath with its first "[INDEX]" replaced by the index.
    static QString BuildIndexedPath(const ContributionGroupDefinition& definition, int32_t index);
    // The (circuit, index) pairs of a group, in the order of assignment; empty for an unknown group.
    std::vector<std::pair<QString, int32_t>> GetGroupAssignments(const QString& groupId) const;
    // The circuit's free indices; nothing when it has no pool.
    std::optional<std::set<int32_t>> GetFreeIndices(const QString& circuitId) const;

    // The name synchronizer's callback: the gain and delay Name slots of every circuit of the group.
    void UpdateGroupName(const QString& groupId, const QString& newName);
    // Empties the three tables; name subscriptions stay.
    void ClearAllAssignments();
    const NameSynchronizer& GetNameSynchronizer() const { return nameSynchronizer; }

private:
    const ContributionGroupDefinition* Definition(const QString& className, const QString& group) const;
    void EnsurePoolInitialized(const QString& circuitId);
    int32_t AllocateNextIndex(const QString& circuitId);
    // The active and id parameter paths of each slot of a gain definition, by index from 1.
    using SlotPaths = std::vector<std::pair<std::string, std::string>>;
    using SlotPathsByDefinition = std::unordered_map<const ContributionGroupDefinition*, SlotPaths>;
    // (index, group id) of the circuit's active gain slots, ascending. The slots' paths are made
    // once for each definition into `known`, for every circuit of the venue.
    std::vector<std::pair<int32_t, QString>>
    ReadAssignmentsFromParameters(const QString& circuitId, const QString& className, SlotPathsByDefinition& known);
    void RecordAssignment(const QString& circuitId, const QString& groupId, int32_t index);
    void WriteGroupActivation(DeviceWriteBatch& writes, const QString& circuitId, int32_t index, const QString& groupId,
                              const QString& groupName, const ContributionGroupDefinition& gain,
                              const ContributionGroupDefinition& delay);
    void WriteGroupParameters(DeviceWriteBatch& writes, const QString& circuitId,
                              const ContributionGroupDefinition& definition, int32_t index, const QString& groupId,
                              const QString& groupName, int32_t enable, int32_t active, const QString& valueKey);
    // The device parameters a slot's writes go to, in UTF-8; empty where the definition lacks the
    // role. A member joining or leaving writes ten of them.
    struct SlotWritePaths {
        std::string id, name, enable, active, value, valueMeter;
    };
    // A definition's texts and the slot paths made from them.
    struct DefinitionWritePaths {
        ContributionGroupDefinition definition;             // its texts, as they were when met
        std::vector<std::optional<SlotWritePaths>> byIndex; // by index from 1, made at first use
    };
    const SlotWritePaths& WritePaths(const ContributionGroupDefinition& definition, int32_t index);
    // Drops the circuit's pairs from the group's list, and the list when it empties.
    void RemoveFromGroupTable(const QString& groupId, const QString& circuitId);

    // A group's (circuit, index) pairs in the order of assignment. A pair taken out is marked
    // (index NoIndex) and found through its circuit's places, so that a user group's members
    // leaving one by one cost each one step, not a walk of the list; the list is packed again
    // once half of it is marked.
    struct GroupAssignments {
        std::vector<std::pair<QString, int32_t>> pairs;
        std::unordered_map<QString, std::vector<std::size_t>> places; // circuit -> its places in pairs
        std::size_t marked = 0;

        void Add(const QString& circuitId, int32_t index);
        void Remove(const QString& circuitId);
        bool Empty() const { return marked == pairs.size(); }
        std::vector<std::pair<QString, int32_t>> Live() const;
    };

    std::unordered_map<QString, GroupAssignments> groupTable;
    std::unordered_map<QString, std::unordered_map<QString, int32_t>> circuitTable;
    std::unordered_map<QString, std::set<int32_t>> poolTable;
    static constexpr std::size_t MaxKnownDefinitions = 8;
    std::vector<DefinitionWritePaths> writePaths;
    ParameterService& parameterService;
    CapabilityLibraryService& capabilities;
    VenueAbstractLayer& layer;
    NameSynchronizer nameSynchronizer;
};
