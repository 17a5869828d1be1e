/*
 * Turns lists of action-group templates into bindings of one circuit. The methods for the venue's
 * levels pick a list, by system group type or device class where the level needs it, and hand it
 * on with one substitution for the owning group's id. Plan does the lookups that depend only on
 * the device class; AddWithPlan adds what is the circuit's own, makes missing action groups in the
 * executor and passes the device paths to the owner table. A template that cannot be resolved is
 * skipped alone, so the rest of its list still takes effect.
 */
#include "actiongroupmembership.h"

#include "actiongroupcontroller.h"
#include "actiongroupownertable.h"
#include "actiongroupscopenames.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "logging/FormatLogMessage.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

using namespace ActionGroupScopeNames;

namespace {

// Action groups are looked up by this name, so two templates that resolve to the same path share
// one action group. The path has to carry the owner's id wherever groups are to stay apart.
QString NameOf(const QString& path)
{
    return ActionGroupController::SourceId + ":" + path;
}

// Keeps the symmetric or the plain half of a list, in its order; an entry without the flag counts
// as plain. The result is a copy, and a plan made from it points into that copy. The callers below
// pass it as a temporary, which lives until their call returns, so the plan must not be kept
// longer than that.
std::vector<ActionGroupTemplate> Filter(const std::vector<ActionGroupTemplate>& entries, bool symmetric)
{
    std::vector<ActionGroupTemplate> kept;
    for (const ActionGroupTemplate& entry : entries)
        if (entry.symmetric.value_or(false) == symmetric)
            kept.push_back(entry);
    return kept;
}

} // namespace

ActionGroupMembership::ActionGroupMembership(const CapabilityLibraryService& library, IActionGroupValueReader& values,
                                             IActionGroupExecutor& executor, IGroupRegistry& registry,
                                             ActionGroupOwnerTable& owners)
    : library(library),
      values(values),
      executor(executor),
      registry(registry),
      owners(owners)
{}

void ActionGroupMembership::CreateVenueActionGroups()
{
    // These action groups go to the executor only, with no record in the owner table, so removing
    // circuits or dropping an owner does not reach them. Their path templates are used as they
    // stand, without substitutions.
    for (const ActionGroupTemplate& entry : library.GetVenueActionGroups()) {
        const AGDefinition* definition = library.GetAGDefinition(entry.agDefinition);
        if (!definition) {
            AGC_LOG(Error, FormatLogMessage("CreateVenueActionGroups() failed: AG definition not found: {}",
                                            Utf8(entry.agDefinition)));
            continue;
        }
        const QString& path = entry.pathTemplate;
        executor.AddActionGroup(NameOf(path), {ActionGroupController::SourceId, ActionGroupController::SourceId}, path,
                                definition->format, definition->input, definition->output, definition->attribute,
                                definition->checkUnequal, definition->ruleOptions);
        AGC_LOG(Debug, FormatLogMessage("AGC: Creating AG: {}", Utf8(path)));
    }
}

// Notes the address of the caller's substitutions, then compares their content with what the cache
// was filled with. The address is only compared, not followed. Since a later temporary may lie at
// the same address with other content, Plan calls this for each plan with substitutions instead of
// relying on the address check in Resolved.
void ActionGroupMembership::ResolveWith(const QHash<QString, QString>& substitutions)
{
    resolvingFor = &substitutions;
    if (substitutions != resolvedWith) {
        resolvedWith = substitutions;
        resolvedPaths.clear();
    }
}

const ActionGroupMembership::ResolvedTemplate&
ActionGroupMembership::Resolved(const QString& pathTemplate, const QHash<QString, QString>& substitutions)
{
    // A nested resolution with other substitutions may have refilled the cache meanwhile.
    if (resolvingFor != &substitutions)
        ResolveWith(substitutions);
    const auto found = resolvedPaths.find(pathTemplate);
    if (found != resolvedPaths.end())
        return found->second;
    QString path = CapabilityLibraryService::ResolvePathTemplate(pathTemplate, substitutions);
    // Made before the path is moved into the cache entry, as the name is built from it. The
    // returned reference holds until ResolveWith next clears the cache.
    QString name = NameOf(path);
    return resolvedPaths.emplace(pathTemplate, ResolvedTemplate{std::move(path), std::move(name)}).first->second;
}

// ownerId files the record in the owner table, while groupKey answers for "UserGroup" slots and is
// the key of the EQ registration. The methods for the single levels below pass the same id for
// both. The plan here serves one circuit and is gone when the call returns.
void ActionGroupMembership::ResolveAndAddCircuitToGroup(const QString& circuitId, const QString& ownerId,
                                                        const QString& groupKey, const QString& deviceClass,
                                                        const std::vector<ActionGroupTemplate>& entries,
                                                        const QHash<QString, QString>& substitutions)
{
    AddWithPlan(circuitId, ownerId, groupKey, Plan(deviceClass, entries, substitutions));
}

void ActionGroupMembership::ResolveAndAddCircuitToGroup(const QString& circuitId, const QString& ownerId,
                                                        const QString& groupKey, const QString& deviceClass,
                                                        const std::vector<ActionGroupTemplate>& entries,
                                                        const QHash<QString, QString>& substitutions, Plans& plans)
{
    // The key is the device class alone, so one Plans object fits one list of entries and one set
    // of substitutions; used with others it would return the earlier plan. Looking first keeps
    // Plan from running again for a known class.
    auto plan = plans.byClass.find(deviceClass);
    if (plan == plans.byClass.end())
        plan = plans.byClass.emplace(deviceClass, Plan(deviceClass, entries, substitutions)).first;
    AddWithPlan(circuitId, ownerId, groupKey, plan->second);
}

// Gives one planned entry per template, in the list's order, including those that failed a lookup.
// Failures are kept as null pointers, flags or empty lists and not logged here, because a plan may
// serve many circuits and AddWithPlan reports them circuit by circuit.
std::vector<ActionGroupMembership::PlannedEntry>
ActionGroupMembership::Plan(const QString& deviceClass, const std::vector<ActionGroupTemplate>& entries,
                            const QHash<QString, QString>& substitutions)
{
    // Once per plan, not per template: the cache's substitutions are compared whole.
    if (!substitutions.isEmpty())
        ResolveWith(substitutions);
    std::vector<PlannedEntry> plan;
    plan.reserve(entries.size());
    for (const ActionGroupTemplate& entry : entries) {
        PlannedEntry& planned = plan.emplace_back();
        planned.entry = &entry;
        planned.deviceClass = deviceClass;
        planned.definition = library.GetAGDefinition(entry.agDefinition);
        if (!planned.definition)
            continue;
        // A class without this capability is an ordinary case: the entry stays unusable and
        // AddWithPlan passes over it silently, whereas a missing definition gets a warning.
        const CapabilityDefinition* capability = library.GetCapability(deviceClass, entry.parameterCapability);
        if (!capability)
            continue;
        // Set before the slot lookups, so a usable entry can still lack its slot group or
        // parameter; AddWithPlan tests those two separately.
        planned.usable = true;
        // Copies: a nested resolution may empty the cache.
        if (substitutions.isEmpty()) {
            planned.path = entry.pathTemplate;
            planned.name = NameOf(planned.path);
        } else {
            const ResolvedTemplate& resolved = Resolved(entry.pathTemplate, substitutions);
            planned.path = resolved.path;
            planned.name = resolved.name;
        }
        // A capability takes one of three forms, tested in this order: a contribution slot, whose
        // path needs the circuit's index; combined EQ parameters, which leave the device paths
        // empty; or direct paths, the same for each circuit of the class. The slot pointers lead
        // into the library's own data, so a plan does not outlast a reload.
        if (capability->contributionGroupRef) {
            planned.slot = &*capability->contributionGroupRef;
            planned.slotGroup =
                library.GetContributionGroupDefinitionByDevice(deviceClass, planned.slot->contributionGroup);
            if (!planned.slotGroup)
                continue;
            const auto parameter = planned.slotGroup->parameters.find(planned.slot->parameterName);
            planned.slotParameterFound = parameter != planned.slotGroup->parameters.end();
            if (!planned.slotParameterFound)
                continue;
            // Reached only with both group and parameter found; until then these three pieces are
            // empty and must not be joined.
            planned.slotHead = planned.slotGroup->basePath + "/";
            planned.slotPieces = planned.slotGroup->indexedPath.split(QStringLiteral("[INDEX]"));
            planned.slotTail = "/" + parameter->second;
        } else if (capability->combinedEQParameters) {
            planned.eqManaged = true;
            for (const QString& key : *capability->combinedEQParameters)
                planned.eqFormats[key] = planned.definition->format;
        } else {
            planned.paths = library.GetCapabilityPaths(deviceClass, entry.parameterCapability);
        }
    }
    return plan;
}

// Works through the plan for one circuit. Each check that fails ends that template only, before an
// action group is made for it, so a skipped template leaves no empty action group behind. The
// slot's group id and index are checked ahead of its definition, which decides the warning logged
// when several things are missing.
void ActionGroupMembership::AddWithPlan(const QString& circuitId, const QString& ownerId, const QString& groupKey,
                                        const std::vector<PlannedEntry>& plan)
{
    // The circuit's slot index per group, read once for the templates that share the group.
    std::vector<std::pair<QString, std::optional<int32_t>>> indices;
    for (const PlannedEntry& planned : plan) {
        const ActionGroupTemplate& entry = *planned.entry;
        if (!planned.definition) {
            AGC_LOG(Warning, "AGC: AG definition not found: " + Utf8(entry.agDefinition));
            continue;
        }
        if (!planned.usable)
            continue;
        QStringList paths;
        if (planned.slot) {
            const ContributionGroupReference& reference = *planned.slot;
            // The level decides whose index counts: the same circuit may hold one index in its
            // position and another in its system group, so the lookup below is keyed by the
            // resolved group id.
            const QString groupId = ResolveContributionGroupID(circuitId, reference.contributionGroupLevel, groupKey);
            if (groupId.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("AGC: Failed to resolve CG level {} for circuit {}",
                                                  Utf8(reference.contributionGroupLevel), Utf8(circuitId)));
                continue;
            }
            auto known =
                std::find_if(indices.begin(), indices.end(), [&](const auto& read) { return read.first == groupId; });
            // An empty answer is remembered too, so a group without an index is asked for once per
            // circuit although each template that needs it still logs its warning.
            if (known == indices.end())
                known = indices.insert(indices.end(), {groupId, values.GetAssignedIndex(circuitId, groupId)});
            const std::optional<int32_t> index = known->second;
            if (!index) {
                AGC_LOG(Warning, FormatLogMessage("AGC: No CG index assigned for circuit {} at group {}",
                                                  Utf8(circuitId), Utf8(groupId)));
                continue;
            }
            if (!planned.slotGroup) {
                AGC_LOG(Warning, FormatLogMessage("AGC: No CG definition found for device {} group type {}",
                                                  Utf8(planned.deviceClass), Utf8(reference.contributionGroup)));
                continue;
            }
            if (!planned.slotParameterFound) {
                AGC_LOG(Warning, FormatLogMessage("AGC: Parameter {} not found in CG definition",
                                                  Utf8(reference.parameterName)));
                continue;
            }
            // Joining the pieces with the index puts it wherever the marker stood. With base path
            // "cg", indexed path "slot[INDEX]", parameter path "gain" and index 2, the pieces are
            // "slot" and "", and the result is "cg/slot2/gain". An indexed path without the marker
            // is a single piece and comes out unchanged.
            const QString parameterPath =
                planned.slotHead + planned.slotPieces.join(QString::number(*index)) + planned.slotTail;
            AGC_LOG(Trace,
                    FormatLogMessage("AGC: Resolved CG path for circuit {}: {}", Utf8(circuitId), Utf8(parameterPath)));
            paths.append(parameterPath);
        } else if (planned.eqManaged) {
            if (planned.eqFormats.empty()) {
                AGC_LOG(Warning, FormatLogMessage("AGC: No EQ parameters for adding {} to AG {}", Utf8(circuitId),
                                                  Utf8(entry.name)));
                continue;
            }
            // The manager receives the formats by parameter key, and `paths` stays empty:
            // BindCircuit then only records the circuit and the owner, with no device path to
            // bind. Registration is repeated for each circuit that joins.
            if (IEQActionGroupManager* eqManager = owners.EQManager())
                eqManager->RegisterEQManagedAG(groupKey, planned.name, planned.eqFormats);
        } else {
            paths = planned.paths;
            if (paths.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("AGC: Invalid paths for adding {} to AG {}", Utf8(circuitId),
                                                  Utf8(entry.name)));
                continue;
            }
        }

        const AGDefinition* definition = planned.definition;
        // Asked for each circuit and not stored in the plan, since the executor's groups can
        // change between two circuits: the first one makes the action group and the next ones find
        // it.
        if (!executor.HasActionGroup(planned.name)) {
            executor.AddActionGroup(planned.name, {ActionGroupController::SourceId, ActionGroupController::SourceId},
                                    planned.path, definition->format, definition->input, definition->output,
                                    definition->attribute, definition->checkUnequal, definition->ruleOptions);
            AGC_LOG(Debug, FormatLogMessage("AGC: Creating AG: {}", Utf8(planned.path)));
        }
        owners.BindCircuit(ownerId, {planned.name, entry.parameterCapability, definition->format, planned.eqManaged},
                           circuitId, paths);
    }
}

// Finds the group whose slot numbering applies to the circuit; level names must match exactly.
// Circuit, venue and user group need no lookup, while a system group is reached through the
// circuit's position. Should the registry return several parents, the first in the set's order is
// taken, so the choice is the same each time. An empty result tells AddWithPlan to skip the
// template.
QString ActionGroupMembership::ResolveContributionGroupID(const QString& circuitId, const QString& level,
                                                          const QString& groupKey)
{
    if (level == QLatin1String("Circuit"))
        return circuitId;
    if (level == QLatin1String("Venue"))
        return ActionGroupController::VenueGroupKey;
    if (level == QLatin1String("UserGroup"))
        return groupKey;
    if (level == QLatin1String("Position") || level == QLatin1String("SystemGroup")) {
        const std::set<QString> positions = registry.GetRelated(Circuit, circuitId, Position);
        if (positions.empty()) {
            AGC_LOG(Warning, FormatLogMessage("AGC: No position found for circuit {}", Utf8(circuitId)));
            return {};
        }
        const QString& position = *positions.begin();
        if (level == QLatin1String("Position"))
            return position;
        const std::set<QString> groups = registry.GetRelated(Position, position, SystemGroup);
        if (groups.empty()) {
            AGC_LOG(Warning, FormatLogMessage("AGC: No system group found for position {}", Utf8(position)));
            return {};
        }
        return *groups.begin();
    }
    AGC_LOG(Warning, FormatLogMessage("AGC: Unknown contribution group level: {}", Utf8(level)));
    return {};
}

// Reads the type from the venue model and leaves `type` untouched on failure. Both ends of the
// range count: 0 and 3 are accepted, -1 and 4 are refused, so the library's lists are not asked
// for a type outside it.
bool ActionGroupMembership::GetSystemGroupType(const QString& systemGroupId, int32_t& type)
{
    const std::optional<int32_t> value =
        values.GetAsInteger(ActionGroupController::VenueModelId, "venue/systemgroups/" + systemGroupId + "/grouptype");
    if (!value) {
        AGC_LOG(Warning, FormatLogMessage("Failed to retrieve system group type for ID: {}", Utf8(systemGroupId)));
        return false;
    }
    if (*value < 0 || *value > 3) {
        AGC_LOG(Warning,
                FormatLogMessage("Invalid system group type value: {} for ID: {}", *value, Utf8(systemGroupId)));
        return false;
    }
    type = *value;
    return true;
}

// For parents the venue's structure must have, hence the Emergency level, where
// ResolveContributionGroupID only warns about a missing one. Of several parents the first in the
// set's order is returned.
QString ActionGroupMembership::GetRequiredParent(const QString& childName, const QString& childId,
                                                 const QString& parentName)
{
    const std::set<QString> parents = registry.GetRelated(childName, childId, parentName);
    if (parents.empty()) {
        AGC_LOG(Emergency, FormatLogMessage("CRITICAL: Broken hierarchy invariant - {} '{}' has no {} parent. This "
                                            "indicates a bug in venue structure initialization.",
                                            Utf8(childName), Utf8(childId), Utf8(parentName)));
        return {};
    }
    return *parents.begin();
}

// The type decides the list, so nothing is bound when it cannot be read. Unlike the other levels
// here, the list is used whole, without looking at the symmetric flag.
void ActionGroupMembership::AddCircuitToSystemGroupAGs(const QString& systemGroupId, const QString& circuitId,
                                                       const QString& deviceClass)
{
    int32_t type = 0;
    if (!GetSystemGroupType(systemGroupId, type)) {
        AGC_LOG(Warning, FormatLogMessage("GetSystemGroupType FAILED for systemGroupID: {}", Utf8(systemGroupId)));
        return;
    }
    ResolveAndAddCircuitToGroup(circuitId, systemGroupId, systemGroupId, deviceClass,
                                library.GetSystemGroupActionGroups(type), {{"SG_GUID", systemGroupId}});
}

// A position has no type of its own here; that of its system group selects the list, and the
// symmetric templates are left to AddCircuitToSymmetricPositionAGs.
void ActionGroupMembership::AddCircuitToPositionAGs(const QString& positionId, const QString& circuitId,
                                                    const QString& deviceClass)
{
    int32_t type = 0;
    if (!GetSystemGroupType(GetRequiredParent(Position, positionId, SystemGroup), type))
        return;
    ResolveAndAddCircuitToGroup(circuitId, positionId, positionId, deviceClass,
                                Filter(library.GetPositionActionGroups(type), false), {{"POS_GUID", positionId}});
}

// Climbs from circuit to position to system group to find the type. The circuit is its own owner
// and group key, so each of these action groups belongs to a single circuit.
void ActionGroupMembership::AddCircuitToCircuitAGs(const QString& circuitId, const QString& deviceClass)
{
    int32_t type = 0;
    const QString position = GetRequiredParent(Circuit, circuitId, Position);
    if (!GetSystemGroupType(GetRequiredParent(Position, position, SystemGroup), type))
        return;
    ResolveAndAddCircuitToGroup(circuitId, circuitId, circuitId, deviceClass,
                                Filter(library.GetDeviceActionGroups(deviceClass, type), false),
                                {{"CIRCUIT_GUID", circuitId}});
}

// Sections take one list whatever the system group type, so nothing is read from the venue model
// first.
void ActionGroupMembership::AddCircuitToSectionAGs(const QString& sectionId, const QString& circuitId,
                                                   const QString& deviceClass)
{
    ResolveAndAddCircuitToGroup(circuitId, sectionId, sectionId, deviceClass,
                                Filter(library.GetSectionActionGroups(), false), {{"SECTION_ID", sectionId}});
}

// Takes the other half of the list AddCircuitToSectionAGs uses, so a given section template serves
// either plain or symmetric sections, not both.
void ActionGroupMembership::AddCircuitToSymmetricSectionAGs(const QString& symmetricSectionId, const QString& circuitId,
                                                            const QString& deviceClass)
{
    ResolveAndAddCircuitToGroup(circuitId, symmetricSectionId, symmetricSectionId, deviceClass,
                                Filter(library.GetSectionActionGroups(), true),
                                {{"SYM_SECTION_ID", symmetricSectionId}});
}

// The system group serves only to read the type; the symmetric set is the owner and names the
// action groups. Circuits added with the same set id therefore meet in the same action groups.
void ActionGroupMembership::AddCircuitToSymmetricPositionAGs(const QString& systemGroupId,
                                                             const QString& symmetricSetId, const QString& circuitId,
                                                             const QString& deviceClass)
{
    int32_t type = 0;
    if (!GetSystemGroupType(systemGroupId, type)) {
        AGC_LOG(Debug, "GetSystemGroupType failed");
        return;
    }
    ResolveAndAddCircuitToGroup(circuitId, symmetricSetId, symmetricSetId, deviceClass,
                                Filter(library.GetPositionActionGroups(type), true),
                                {{"SYM_SET_GUID", symmetricSetId}});
}

// The list depends on the circuit's own device class as well as on the type. Owner and
// substitution are the symmetric circuit's id, so the circuits joined under it share action
// groups, while circuitId says whose parameters are bound.
void ActionGroupMembership::AddCircuitToSymmetricCircuitAGs(const QString& systemGroupId,
                                                            const QString& symmetricCircuitId, const QString& circuitId,
                                                            const QString& deviceClass)
{
    int32_t type = 0;
    if (!GetSystemGroupType(systemGroupId, type)) {
        AGC_LOG(Debug, "GetSystemGroupType failed");
        return;
    }
    ResolveAndAddCircuitToGroup(circuitId, symmetricCircuitId, symmetricCircuitId, deviceClass,
                                Filter(library.GetDeviceActionGroups(deviceClass, type), true),
                                {{"SYM_CIRCUIT_GUID", symmetricCircuitId}});
}
