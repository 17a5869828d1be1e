#pragma once

#include "VenueLogic/ActionGroups/actiongroupservices.h"
#include "VenueLogic/Capabilities/capabilitylibrarytypes.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class CapabilityLibraryService;

// Keeps the venue's action groups in step with its structure: which action groups exist for the
// venue and each system group, position, section, symmetric set/section/circuit, user group and
// circuit, and which device parameters of each circuit they drive. Follows the group registry
// through nine relation callbacks. Threads: no lock; construction at start-up, every later call
// inside a registry notification, one at a time.
class ActionGroupController {
public:
    static const QString SourceId;
    static const QString VenueModelId;
    static const QString VenueGroupKey;

    struct OwnedActionGroup {
        QString name;
        QString parameterCapability;
        QString format;
        bool eqManaged = false;
    };

    using EQManagerMaker = std::function<std::unique_ptr<IEQActionGroupManager>(IActionGroupExecutor&)>;

    // The neighbours are held by reference and must outlive the controller; the EQ manager is
    // owned, made (given the executor) right after the venue's action groups.
    ActionGroupController(const CapabilityLibraryService& library, IActionGroupValueReader& values,
                          IActionGroupExecutor& executor, IGroupRegistry& registry,
                          const EQManagerMaker& makeEQManager);
    ActionGroupController(const CapabilityLibraryService& library, IActionGroupValueReader& values,
                          IActionGroupExecutor& executor, IGroupRegistry& registry,
                          std::unique_ptr<IEQActionGroupManager> eqManager);
    ActionGroupController(const ActionGroupController&) = delete;
    ActionGroupController& operator=(const ActionGroupController&) = delete;

    // The program's one controller, made at start-up by StartActionGroupController
    // (actiongroupstartup.h); null before that and after StopActionGroupController.
    static ActionGroupController* GetInstance();

    IEQActionGroupManager& GetEQActionGroupManager() { return *eqManager; }

    void CreateVenueActionGroups();
    void ResolveAndAddCircuitToGroup(const QString& circuitId, const QString& ownerId, const QString& groupKey,
                                     const QString& deviceClass, const std::vector<ActionGroupTemplate>& entries,
                                     const QHash<QString, QString>& substitutions);
    void RemoveCircuitFromGroup(const QString& circuitId, const QString& ownerId, bool deleteIfEmpty);
    QString ResolveContributionGroupID(const QString& circuitId, const QString& level, const QString& groupKey);
    bool GetSystemGroupType(const QString& systemGroupId, int32_t& type);
    // Empty after an Emergency line when the hierarchy lacks the parent.
    QString GetRequiredParent(const QString& childName, const QString& childId, const QString& parentName);

    void AddCircuitToSystemGroupAGs(const QString& systemGroupId, const QString& circuitId, const QString& deviceClass);
    void AddCircuitToPositionAGs(const QString& positionId, const QString& circuitId, const QString& deviceClass);
    void AddCircuitToCircuitAGs(const QString& circuitId, const QString& deviceClass);
    void AddCircuitToSectionAGs(const QString& sectionId, const QString& circuitId, const QString& deviceClass);
    void AddCircuitToSymmetricSectionAGs(const QString& symmetricSectionId, const QString& circuitId,
                                         const QString& deviceClass);
    void AddCircuitToSymmetricPositionAGs(const QString& systemGroupId, const QString& symmetricSetId,
                                          const QString& circuitId, const QString& deviceClass);
    void AddCircuitToSymmetricCircuitAGs(const QString& systemGroupId, const QString& symmetricCircuitId,
                                         const QString& circuitId, const QString& deviceClass);

    // The relation handlers.
    using Ids = std::set<QString>;
    using Snapshot = std::optional<RelationSnapshot>;
    void OnVenueToSystemGroupChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnSystemGroupToPositionChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnPositionToCircuitChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnSubsectionToCircuitChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnSystemGroupToSymmetricSetChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnSymmetricSetToPositionChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnSymmetricCircuitToCircuitChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnVenueToUserGroupChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnUserGroupToCircuitChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);

    // What the controller holds, for the tests.
    const std::unordered_map<QString, std::unordered_map<QString, OwnedActionGroup>>& Owners() const
    {
        return ownerTable;
    }
    const std::unordered_map<QString, std::unordered_map<QString, QStringList>>& PathCache() const { return pathCache; }

private:
    QString DeviceClassOf(const QString& circuitId);
    std::set<QString> Related(const Snapshot& snapshot, const QString& from, const QString& id,
                              const QString& to) const;
    std::optional<QString> OptionalParent(const QString& childName, const QString& childId,
                                          const QString& parentName) const;
    std::optional<QString> FirstRelated(const Snapshot& snapshot, const QString& from, const QString& id,
                                        const QString& to) const;
    bool IsPositionMixed(const QString& positionId, const Snapshot& snapshot) const;
    void DropOwner(const QString& ownerId, const char* message);
    void Subscribe();

    const CapabilityLibraryService& library;
    IActionGroupValueReader& values;
    IActionGroupExecutor& executor;
    IGroupRegistry& registry;
    std::unique_ptr<IEQActionGroupManager> eqManager;
    std::unordered_map<QString, std::unordered_map<QString, OwnedActionGroup>> ownerTable;
    std::unordered_map<QString, std::unordered_map<QString, QStringList>> pathCache;
};
