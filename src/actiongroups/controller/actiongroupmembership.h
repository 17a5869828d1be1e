#pragma once

#include "actiongroupservices.h"
#include "venue/VenueLogic/Capabilities/capabilitylibrarytypes.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

class ActionGroupOwnerTable;
class CapabilityLibraryService;

// Which action groups a circuit belongs to at each level of the venue, and by which of its device
// parameters: the capability library's action-group lists resolved for the circuit's class and
// group (direct paths, contribution-group slots, or EQ parameters the EQ manager binds), each
// action group made on its first circuit and recorded in the owner table. A base of the
// action-group controller; the neighbours are held by reference and must outlive it. Threads: the
// controller's, no lock.
class ActionGroupMembership {
public:
    ActionGroupMembership(const CapabilityLibraryService& library, IActionGroupValueReader& values,
                          IActionGroupExecutor& executor, IGroupRegistry& registry, ActionGroupOwnerTable& owners);

    // The venue's own action groups, unbound.
    void CreateVenueActionGroups();
    void ResolveAndAddCircuitToGroup(const QString& circuitId, const QString& ownerId, const QString& groupKey,
                                     const QString& deviceClass, const std::vector<ActionGroupTemplate>& entries,
                                     const QHash<QString, QString>& substitutions);
    // What the entries give the circuits of each device class, kept by a caller that adds many
    // circuits with the same entries and substitutions (the members of a user group joining it);
    // valid while those entries live and the library is not loaded again.
    class Plans;
    // The same, each template's definitions, capability, name and device paths looked up once per
    // device class in `plans` instead of once per circuit: the same bindings and warnings.
    void ResolveAndAddCircuitToGroup(const QString& circuitId, const QString& ownerId, const QString& groupKey,
                                     const QString& deviceClass, const std::vector<ActionGroupTemplate>& entries,
                                     const QHash<QString, QString>& substitutions, Plans& plans);
    QString ResolveContributionGroupID(const QString& circuitId, const QString& level, const QString& groupKey);
    // False, with a warning, when the type cannot be read or lies outside 0..3.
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

private:
    const CapabilityLibraryService& library;
    IActionGroupValueReader& values;
    IActionGroupExecutor& executor;
    IGroupRegistry& registry;
    ActionGroupOwnerTable& owners;
    // A template resolved: its path and the name of its action group.
    struct ResolvedTemplate {
        QString path, name;
    };
    // The templates resolved with the last substitutions: the members of a user group joining
    // together resolve each template, and name its action group, once. At most one entry per
    // template of the library.
    QHash<QString, QString> resolvedWith;
    std::unordered_map<QString, ResolvedTemplate> resolvedPaths;
    const QHash<QString, QString>* resolvingFor = nullptr; // the caller's substitutions compared last
    // Empties the cache when the substitutions differ from those it was filled with.
    void ResolveWith(const QHash<QString, QString>& substitutions);
    // The template resolved with the substitutions; compared again only when they are not the
    // ones ResolveWith was last handed.
    const ResolvedTemplate& Resolved(const QString& pathTemplate, const QHash<QString, QString>& substitutions);

    // What a template gives every circuit of one device class; only the contribution slot's
    // group, its index and the checks against the executor are the circuit's own.
    struct PlannedEntry {
        const ActionGroupTemplate* entry = nullptr;
        QString deviceClass;
        const AGDefinition* definition = nullptr; // none: warned for each circuit
        bool usable = false;                      // its definition and the class's capability found
        QString path, name;
        const ContributionGroupReference* slot = nullptr;
        const ContributionGroupDefinition* slotGroup = nullptr; // none: warned for each circuit
        bool slotParameterFound = false;
        QString slotHead;       // basePath "/"
        QStringList slotPieces; // the indexed path split where the index goes
        QString slotTail;       // "/" the parameter's name
        bool eqManaged = false;
        std::map<QString, QString> eqFormats; // empty: warned for each circuit
        QStringList paths;                    // a direct capability's; empty: warned for each circuit
    };
    std::vector<PlannedEntry> Plan(const QString& deviceClass, const std::vector<ActionGroupTemplate>& entries,
                                   const QHash<QString, QString>& substitutions);
    void AddWithPlan(const QString& circuitId, const QString& ownerId, const QString& groupKey,
                     const std::vector<PlannedEntry>& plan);
};

class ActionGroupMembership::Plans {
    friend class ActionGroupMembership;
    std::map<QString, std::vector<PlannedEntry>> byClass; // a venue has few classes
};
