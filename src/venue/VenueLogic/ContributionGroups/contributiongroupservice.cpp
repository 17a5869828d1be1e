/*
 * Keeps three tables in step: the free slot numbers of a circuit, the slot a circuit uses for a
 * group, and the circuits that belong to a group. An assignment takes the lowest free number,
 * writes the gain and delay slots, records the pair in both assignment tables and then follows the
 * group's name. A later rename arrives through the synchronizer's callback, which finds the
 * circuits in the group table. Unassigning clears the slots and gives the number back. Opening a
 * venue rebuilds the tables from the slots the devices hold as active, so the id and active flag
 * written at assignment are what is read back there.
 */
#include "VenueLogic/ContributionGroups/contributiongroupservice.h"

#include "VenueDataModel/venuekeys.h"
#include "VenueLogic/AbstractLayer/valposition.h"
#include "VenueLogic/AbstractLayer/valspeaker.h"
#include "VenueLogic/AbstractLayer/valsystemgroup.h"
#include "VenueLogic/AbstractLayer/valusergroup.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "VenueLogic/DeviceModel/devicewritebatch.h"
#include "VenueLogic/wiredinstance.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <algorithm>

// The venue services log without an area; the message is built only when its level is logged.
#define CG_LOG(Level, callerName, message)                                                                             \
    do {                                                                                                               \
        if (::TavrinShared::HLogger::WillLog(::TavrinShared::Severity::Level))                                         \
            ::TavrinShared::HLogger::Level((message), "", std::string(), (callerName), __LINE__, __FILE__);            \
    } while (false)

namespace {

// The two bank names under which a device class's definitions are looked up; an assignment needs
// both of them.
const QString GainGroup = QStringLiteral("gain");
const QString DelayGroup = QStringLiteral("delay");
const QString NameParameter = QStringLiteral("name");
const QString IndexPlaceholder = QStringLiteral("[INDEX]");

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The device parameter of a role in the slot, or nothing when the definition lacks the role. The
// slot's path comes in UTF-8: it is converted once for all the roles of a write set.
std::optional<std::string> SlotParameter(const std::string& slotPath, const ContributionGroupDefinition& definition,
                                         const QString& role)
{
    // A missing role is an ordinary result, not an error: the callers leave out the write for it.
    const auto found = definition.parameters.find(role);
    if (found == definition.parameters.end())
        return std::nullopt;
    const QByteArray name = found->second.toUtf8();
    std::string path;
    // Reserves the exact length, slot path plus slash plus name, so that the appends need no
    // second allocation. With slot path "/A/Group 7" and name "Name" that is 10 + 1 + 4 = 15
    // bytes.
    path.reserve(slotPath.size() + 1 + static_cast<std::size_t>(name.size()));
    path.append(slotPath).append(1, '/').append(name.constData(), static_cast<std::size_t>(name.size()));
    return path;
}

} // namespace

ContributionGroupService& ContributionGroupService::GetInstance()
{
    return WiredInstance<ContributionGroupService>::Get("ContributionGroupService");
}

void ContributionGroupService::Install(ContributionGroupService& service)
{
    WiredInstance<ContributionGroupService>::Install(&service);
}

// The callback captures this, so it is tied to this one object, which cannot be copied. The
// synchronizer is the last member of the class: it is built after the tables its callback reads
// and destroyed before them.
ContributionGroupService::ContributionGroupService(ParameterService& parameterService,
                                                   CapabilityLibraryService& capabilities, VenueAbstractLayer& layer)
    : parameterService(parameterService),
      capabilities(capabilities),
      layer(layer),
      nameSynchronizer(parameterService,
                       [this](const QString& groupId, const QString& newName) { UpdateGroupName(groupId, newName); })
{}

// The pointer belongs to the capability library and may be null, so callers test it before use. It
// is fetched anew for each operation and not kept in a member.
const ContributionGroupDefinition* ContributionGroupService::Definition(const QString& className,
                                                                        const QString& group) const
{
    return capabilities.GetContributionGroupDefinitionByDevice(className, group);
}

// Pool

void ContributionGroupService::EnsurePoolInitialized(const QString& circuitId)
{
    // A pool that exists is left alone even when it is empty, since filling it again would hand
    // out numbers that are in use.
    if (poolTable.count(circuitId))
        return;
    std::set<int32_t>& pool = poolTable[circuitId];
    // The numbers come in ascending order, so the end hint puts each one in place without a
    // search.
    for (int32_t index = 1; index <= PoolSize; ++index)
        pool.insert(pool.end(), index);
    CG_LOG(Debug, "ContributionGroupService::EnsurePoolInitialized",
           FormatLogMessage("CG Service: Initialized index pool for circuit {}", Utf8(circuitId)));
}

// Takes the lowest free number out of the circuit's pool, or returns NoIndex when none is left.
// The number is gone from the pool from here on, so the caller has to record it; UnassignUserGroup
// is what puts one back.
int32_t ContributionGroupService::AllocateNextIndex(const QString& circuitId)
{
    EnsurePoolInitialized(circuitId);
    std::set<int32_t>& pool = poolTable[circuitId];
    if (pool.empty()) {
        CG_LOG(Warning, "ContributionGroupService::AllocateNextIndex",
               FormatLogMessage("CG Service: Pool exhausted for circuit {}", Utf8(circuitId)));
        return NoIndex;
    }
    // The set is ordered, so its first element is the lowest free number. A fresh pool gives 1, 2,
    // 3, 4; if 5 is released while 6 is in use, the next call gives 5 and not 7.
    const int32_t index = *pool.begin();
    pool.erase(pool.begin());
    return index;
}

// Slots

QString ContributionGroupService::BuildIndexedPath(const ContributionGroupDefinition& definition, int32_t index)
{
    // Works on a copy of the definition's text. With basePath "/Audio/User/Gain", indexedPath
    // "Group [INDEX]" and index 7 the result is "/Audio/User/Gain/Group 7". A text without the
    // placeholder is used as it stands, so its path is the same for every index.
    QString indexed = definition.indexedPath;
    const qsizetype at = indexed.indexOf(IndexPlaceholder);
    if (at >= 0)
        indexed.replace(at, IndexPlaceholder.size(), QString::number(index));
    return definition.basePath + "/" + indexed;
}

// Returns the slot's parameter paths, building them at the first request for a definition and
// index. Use the reference before the next call: that call may clear or grow the table, or
// overwrite the spare entry.
const ContributionGroupService::SlotWritePaths&
ContributionGroupService::WritePaths(const ContributionGroupDefinition& definition, int32_t index)
{
    // Found by its texts: a library loaded again may hold other texts at the same address.
    auto known = std::find_if(writePaths.begin(), writePaths.end(),
                              [&](const DefinitionWritePaths& entry) { return entry.definition == definition; });
    if (known == writePaths.end()) {
        // A library holds a gain and a delay bank; more than a few means texts no longer in use.
        if (writePaths.size() >= MaxKnownDefinitions)
            writePaths.clear();
        // Stores a copy of the definition, so the comparison above does not depend on the
        // library's object staying alive. The entry gets 51 places: 0 to 49 for the indices 1 to
        // 50, and place 50 as the spare.
        known = writePaths.insert(writePaths.end(), DefinitionWritePaths{definition, {}});
        known->byIndex.resize(PoolSize + 1);
    }
    // An index outside the pool is made each time into a spare entry past the pool's.
    const bool pooled = index >= 1 && index <= PoolSize;
    // Index 1 maps to place 0 and index 50 to place 49. Any other index, such as 0 or 51, maps to
    // place 50.
    std::optional<SlotWritePaths>& entry = known->byIndex[pooled ? static_cast<std::size_t>(index - 1) : PoolSize];
    // The spare entry is not reused even when filled, because it may hold the paths of a different
    // index.
    if (entry && pooled)
        return *entry;
    const std::string slot = Utf8(BuildIndexedPath(definition, index));
    const auto path = [&](const QString& role) {
        // An absent role becomes an empty path, which WriteGroupParameters takes as the sign to
        // skip that write.
        return SlotParameter(slot, definition, role).value_or(std::string());
    };
    entry = SlotWritePaths{path(QStringLiteral("id")),     path(QStringLiteral("name")),
                           path(QStringLiteral("enable")), path(QStringLiteral("active")),
                           path(QStringLiteral("value")),  path(QStringLiteral("valueMeter"))};
    return *entry;
}

// Writes one slot of one bank. Empty id and name texts are written as they are, which is how
// unassigning blanks a slot, whereas an empty valueKey means that no value parameter is touched.
void ContributionGroupService::WriteGroupParameters(DeviceWriteBatch& writes, const QString& circuitId,
                                                    const ContributionGroupDefinition& definition, int32_t index,
                                                    const QString& groupId, const QString& groupName, int32_t enable,
                                                    int32_t active, const QString& valueKey)
{
    const std::string device = Utf8(circuitId);
    // The reference stays good to the end of this method, since nothing below calls WritePaths
    // again.
    const SlotWritePaths& paths = WritePaths(definition, index);
    // A device that refuses a write keeps the tables as they are: the results are not looked at.
    if (!paths.id.empty())
        writes.SetString(device, paths.id, Utf8(groupId));
    if (!paths.name.empty())
        writes.SetString(device, paths.name, Utf8(groupName));
    if (!paths.enable.empty())
        writes.SetInteger(device, paths.enable, enable);
    if (!paths.active.empty())
        writes.SetInteger(device, paths.active, active);
    if (valueKey.isEmpty())
        return;
    // These two roles have their paths ready in the slot's entry. Any other role is looked up and
    // its path built for this one write, and a role the definition lacks is skipped.
    if (valueKey == QLatin1String("value") || valueKey == QLatin1String("valueMeter")) {
        const std::string& value = valueKey == QLatin1String("value") ? paths.value : paths.valueMeter;
        if (!value.empty())
            writes.SetInteger(device, value, 0);
    } else if (auto path = SlotParameter(Utf8(BuildIndexedPath(definition, index)), definition, valueKey)) {
        writes.SetInteger(device, std::move(*path), 0);
    }
}

// Marks the same slot number as used in both banks, enabled and active. The empty value key leaves
// the slot's present gain and delay values untouched.
void ContributionGroupService::WriteGroupActivation(DeviceWriteBatch& writes, const QString& circuitId, int32_t index,
                                                    const QString& groupId, const QString& groupName,
                                                    const ContributionGroupDefinition& gain,
                                                    const ContributionGroupDefinition& delay)
{
    WriteGroupParameters(writes, circuitId, gain, index, groupId, groupName, 1, 1, QString());
    WriteGroupParameters(writes, circuitId, delay, index, groupId, groupName, 1, 1, QString());
}

void ContributionGroupService::GroupAssignments::Add(const QString& circuitId, int32_t index)
{
    // The place has to be noted before the pair is appended: with three pairs in the list the new
    // one lands at place 3, which is the size at this moment.
    places[circuitId].push_back(pairs.size());
    pairs.emplace_back(circuitId, index);
}

// Marks the circuit's pairs in place, so that the places noted for other circuits stay right. With
// four pairs, the first removal marks one (2 < 4) and stops; the second marks two (4 is not below
// 4), so the list is packed down to the two that remain.
void ContributionGroupService::GroupAssignments::Remove(const QString& circuitId)
{
    const auto found = places.find(circuitId);
    if (found == places.end())
        return;
    // One circuit may have several places, when more than one of its slots carries this group's
    // id, and all of them are marked.
    for (const std::size_t place : found->second)
        pairs[place].second = NoIndex;
    marked += found->second.size();
    places.erase(found);
    // An emptied list is not packed, because RemoveFromGroupTable then erases the whole entry.
    if (Empty() || marked * 2 < pairs.size())
        return;
    std::vector<std::pair<QString, int32_t>> packed;
    packed.reserve(pairs.size() - marked);
    for (auto& pair : pairs)
        if (pair.second != NoIndex)
            packed.push_back(std::move(pair));
    // Packing moves the pairs to new places but keeps their order, so every noted place is out of
    // date and has to be made again below.
    pairs = std::move(packed);
    marked = 0;
    // Only the lists are emptied, not the map: the circuits still in it are those with live pairs,
    // and each gets its places back in the next loop.
    for (auto& [circuit, at] : places)
        at.clear();
    for (std::size_t place = 0; place < pairs.size(); ++place)
        places[pairs[place].first].push_back(place);
}

// Copies out the unmarked pairs in their order, so callers never see a pair whose index is
// NoIndex.
std::vector<std::pair<QString, int32_t>> ContributionGroupService::GroupAssignments::Live() const
{
    std::vector<std::pair<QString, int32_t>> live;
    live.reserve(pairs.size() - marked);
    for (const auto& pair : pairs)
        if (pair.second != NoIndex)
            live.push_back(pair);
    return live;
}

// Puts the pair in both tables, which have to agree: unassigning starts from the circuit's table
// and renaming from the group's.
void ContributionGroupService::RecordAssignment(const QString& circuitId, const QString& groupId, int32_t index)
{
    groupTable[groupId].Add(circuitId, index);
    circuitTable[circuitId][groupId] = index;
}

// Erases the group once its last live pair is gone, so that groups nobody uses do not pile up in
// the table. The circuit's own table is left to the caller.
void ContributionGroupService::RemoveFromGroupTable(const QString& groupId, const QString& circuitId)
{
    const auto group = groupTable.find(groupId);
    if (group == groupTable.end())
        return;
    group->second.Remove(circuitId);
    if (group->second.Empty())
        groupTable.erase(group);
}

// Assignments

void ContributionGroupService::AssignHierarchicalGroups(const std::shared_ptr<VALSpeaker>& circuit)
{
    static const char* const function = "ContributionGroupService::AssignHierarchicalGroups";
    if (!circuit) {
        CG_LOG(Warning, function, "CG Service: AssignHierarchicalGroups - null circuit");
        return;
    }
    const VALPositionPtr position = circuit->GetPosition();
    const QString circuitId = circuit->GetGuid();
    // A missing position gives a null system group too, so the one test below covers both cases
    // and position can be used freely after it.
    const VALSystemGroupPtr systemGroup = position ? position->GetSystemGroup() : nullptr;
    if (!systemGroup) {
        CG_LOG(Warning, function, "CG Service: AssignHierarchicalGroups - null system group");
        return;
    }
    const QString className = circuit->GetClassName();
    const ContributionGroupDefinition* gain = Definition(className, GainGroup);
    const ContributionGroupDefinition* delay = Definition(className, DelayGroup);
    // Tested before any number is taken, so that this early return costs the circuit no slot.
    if (!gain || !delay) {
        CG_LOG(
            Warning, function,
            FormatLogMessage("CG Service: AssignHierarchicalGroups - no contribution group definitions for device {}",
                             Utf8(className)));
        return;
    }
    EnsurePoolInitialized(circuitId);
    const std::size_t available = poolTable[circuitId].size();
    // The circuit needs four numbers: venue, system group, position and itself. Checking them
    // together means it gets all four or none, and is why the allocations below are not tested for
    // NoIndex. With three free, nothing is taken or written.
    if (available < 4) {
        CG_LOG(Error, function,
               FormatLogMessage("CG Service: Insufficient pool indices for circuit {} - available: {} - This should "
                                "never happen for new circuits!",
                                Utf8(circuitId), available));
        return;
    }

    // The slots' writes go to the device as lists.
    DeviceWriteBatch writes(parameterService);
    const int32_t venueIndex = AllocateNextIndex(circuitId);
    WriteGroupActivation(writes, circuitId, venueIndex, QString::fromLatin1(VENUE_GUID), QStringLiteral("Venue"), *gain,
                         *delay);
    RecordAssignment(circuitId, QString::fromLatin1(VENUE_GUID), venueIndex);

    const QString systemGroupId = systemGroup->GetGuid();
    const int32_t systemGroupIndex = AllocateNextIndex(circuitId);
    WriteGroupActivation(writes, circuitId, systemGroupIndex, systemGroupId, systemGroup->GetName(), *gain, *delay);
    // Recorded before the name is followed, because UpdateGroupName finds the circuits to write
    // through the group table; a name delivered at once would otherwise miss this circuit.
    RecordAssignment(circuitId, systemGroupId, systemGroupIndex);
    // Written before the name is followed: following it may write the slot's name at once.
    writes.Flush();
    nameSynchronizer.SubscribeToGroup(systemGroupId, systemGroup->GetParamPath(NameParameter));

    const QString positionId = position->GetGuid();
    const int32_t positionIndex = AllocateNextIndex(circuitId);
    WriteGroupActivation(writes, circuitId, positionIndex, positionId, position->GetName(), *gain, *delay);
    RecordAssignment(circuitId, positionId, positionIndex);
    writes.Flush();
    nameSynchronizer.SubscribeToGroup(positionId, position->GetParamPath(NameParameter));

    // The circuit's own slot carries the device name of the moment; it is not followed.
    const int32_t circuitIndex = AllocateNextIndex(circuitId);
    WriteGroupActivation(writes, circuitId, circuitIndex, circuitId, circuit->GetDeviceName(), *gain, *delay);
    // The circuit is its own group here: its id serves as both the circuit and the group key.
    RecordAssignment(circuitId, circuitId, circuitIndex);

    CG_LOG(
        Debug, function,
        FormatLogMessage(
            "CG Service: Assigned hierarchical groups for circuit {} - Venue: {} SysGroup: {} Position: {} Circuit: {}",
            Utf8(circuitId), venueIndex, systemGroupIndex, positionIndex, circuitIndex));
}

void ContributionGroupService::AssignUserGroup(const std::shared_ptr<VALSpeaker>& circuit,
                                               const std::shared_ptr<VALUserGroup>& userGroup)
{
    static const char* const function = "ContributionGroupService::AssignUserGroup";
    if (!circuit) {
        CG_LOG(Warning, function, "CG Service: AssignUserGroup - null circuit");
        return;
    }
    if (!userGroup) {
        CG_LOG(Warning, function, "CG Service: AssignUserGroup - null userGroup");
        return;
    }
    const QString circuitId = circuit->GetGuid();
    const QString userGroupId = userGroup->GetGuid();
    const QString userGroupName = userGroup->GetName();
    // A second slot for the same group would overwrite the first number in the circuit's table,
    // and that number could then no longer be found to release it. A repeated call is therefore
    // refused with a warning.
    if (const auto circuitGroups = circuitTable.find(circuitId);
        circuitGroups != circuitTable.end() && circuitGroups->second.count(userGroupId)) {
        CG_LOG(Warning, function,
               FormatLogMessage("CG Service: Circuit {} already assigned to UserGroup {}", Utf8(circuitId),
                                Utf8(userGroupId)));
        return;
    }
    const QString className = circuit->GetClassName();
    const ContributionGroupDefinition* gain = Definition(className, GainGroup);
    const ContributionGroupDefinition* delay = Definition(className, DelayGroup);
    if (!gain || !delay) {
        CG_LOG(Warning, function,
               FormatLogMessage("CG Service: AssignUserGroup - no contribution group definitions for device {}",
                                Utf8(className)));
        return;
    }
    // Taken only after every other check has passed, so that none of the early returns above loses
    // a number from the pool.
    const int32_t index = AllocateNextIndex(circuitId);
    if (index == NoIndex) {
        CG_LOG(Error, function, "CG Service: Failed to allocate pool index for UserGroup assignment");
        return;
    }
    {
        // The block ends the batch's life before the group's name is followed below, which keeps
        // the order of writes used for the system group and the position.
        DeviceWriteBatch writes(parameterService);
        WriteGroupActivation(writes, circuitId, index, userGroupId, userGroupName, *gain, *delay);
    }
    // As with the hierarchical groups, the pair has to be in the tables before the subscription,
    // which may call back at once.
    RecordAssignment(circuitId, userGroupId, index);
    nameSynchronizer.SubscribeToGroup(userGroupId, userGroup->GetParamPath(NameParameter));
    CG_LOG(Trace, function,
           FormatLogMessage("CG Service: Assigned circuit {} to UserGroup {} ({}) at index {}", Utf8(circuitId),
                            Utf8(userGroupName), Utf8(userGroupId), index));
}

void ContributionGroupService::UnassignUserGroup(const std::shared_ptr<VALSpeaker>& circuit,
                                                 const std::shared_ptr<VALUserGroup>& userGroup, bool resetValues)
{
    static const char* const function = "ContributionGroupService::UnassignUserGroup";
    if (!circuit) {
        CG_LOG(Warning, function, "CG Service: UnassignUserGroup - null circuit");
        return;
    }
    if (!userGroup) {
        CG_LOG(Warning, function, "CG Service: UnassignUserGroup - null userGroup");
        return;
    }
    const QString circuitId = circuit->GetGuid();
    const QString userGroupId = userGroup->GetGuid();
    const auto circuitGroups = circuitTable.find(circuitId);
    // A circuit or group that holds no slot is left alone without a message, so a repeated
    // unassign does nothing.
    if (circuitGroups == circuitTable.end())
        return;
    const auto assigned = circuitGroups->second.find(userGroupId);
    if (assigned == circuitGroups->second.end())
        return;

    // Copied out first, because the erase on the next line ends the life of the entry it is read
    // from.
    const int32_t index = assigned->second;
    circuitGroups->second.erase(assigned);
    RemoveFromGroupTable(userGroupId, circuitId);
    // The number is free again and, the pool being ordered, is the next one handed out if no lower
    // one is free.
    if (const auto pool = poolTable.find(circuitId); pool != poolTable.end())
        pool->second.insert(index);

    // The tables have already let go of the pair here, so missing definitions stop only the writes
    // to the device.
    const QString className = circuit->GetClassName();
    const ContributionGroupDefinition* gain = Definition(className, GainGroup);
    const ContributionGroupDefinition* delay = Definition(className, DelayGroup);
    if (!gain || !delay) {
        CG_LOG(Warning, function,
               FormatLogMessage("CG Service: UnassignUserGroup - no contribution group definitions for device {}",
                                Utf8(className)));
        return;
    }
    DeviceWriteBatch writes(parameterService);
    // Active 0 is what makes ReadAssignmentsFromParameters pass over the slot when the venue is
    // opened again. On a reset the gain bank clears its "value" role and the delay bank its
    // "valueMeter" role.
    WriteGroupParameters(writes, circuitId, *gain, index, QString(), QString(), 0, 0,
                         resetValues ? QStringLiteral("value") : QString());
    WriteGroupParameters(writes, circuitId, *delay, index, QString(), QString(), 0, 0,
                         resetValues ? QStringLiteral("valueMeter") : QString());
    writes.Flush();
    CG_LOG(Trace, function,
           FormatLogMessage("CG Service: Unassigned circuit {} from UserGroup {} ({}) (pool index {} released)",
                            Utf8(circuitId), Utf8(userGroup->GetName()), Utf8(userGroupId), index));
}

void ContributionGroupService::RemoveCircuit(const QString& circuitId)
{
    const auto circuitGroups = circuitTable.find(circuitId);
    if (circuitGroups == circuitTable.end())
        return;
    // The loop walks the circuit's own table while changing only the group table, so its iterators
    // hold; the circuit's entry is erased after it.
    for (const auto& entry : circuitGroups->second)
        RemoveFromGroupTable(entry.first, circuitId);
    circuitTable.erase(circuitGroups);
    // With the pool gone, the same circuit id starts again with all fifty numbers if it is
    // assigned later.
    poolTable.erase(circuitId);
    CG_LOG(Debug, "ContributionGroupService::RemoveCircuit",
           FormatLogMessage("CG Service: Removed circuit {}", Utf8(circuitId)));
}

void ContributionGroupService::ClearAllAssignments()
{
    // The cached write paths are kept: they depend on the definitions' texts and not on who is
    // assigned.
    groupTable.clear();
    circuitTable.clear();
    poolTable.clear();
    CG_LOG(Debug, "ContributionGroupService::ClearAllAssignments", "CG Service: All assignments cleared");
}

// Rebuild

std::vector<std::pair<int32_t, QString>>
ContributionGroupService::ReadAssignmentsFromParameters(const QString& circuitId, const QString& className,
                                                        SlotPathsByDefinition& known)
{
    static const char* const function = "ContributionGroupService::ReadAssignmentsFromParameters";
    std::vector<std::pair<int32_t, QString>> assignments;
    // Reading the gain bank is enough, because an assignment writes the same number and group id
    // to both banks. A class without a gain definition yields no assignments.
    const ContributionGroupDefinition* gain = Definition(className, GainGroup);
    if (!gain)
        return assignments;
    const auto active = gain->parameters.find(QStringLiteral("active"));
    const auto id = gain->parameters.find(QStringLiteral("id"));
    // Both roles are needed: the active flag tells whether the slot is used and the id tells by
    // which group.
    if (active == gain->parameters.end() || id == gain->parameters.end()) {
        CG_LOG(Error, function, "ReadAssignmentsFromParameters() failed to find parameters");
        return assignments;
    }
    // The same 100 paths for every circuit of the class: a venue's 1,000 circuits built them
    // 100,000 times.
    SlotPaths& paths = known[gain];
    // An empty list means not built yet, since a built one holds fifty pairs. The map is keyed by
    // the definition's address, which works because it lives only for one run of
    // InitializeFromVenue.
    if (paths.empty()) {
        paths.reserve(PoolSize);
        for (int32_t index = 1; index <= PoolSize; ++index) {
            const QString slot = BuildIndexedPath(*gain, index);
            paths.emplace_back(Utf8(slot + "/" + active->second), Utf8(slot + "/" + id->second));
        }
    }
    const std::string device = Utf8(circuitId);
    for (int32_t index = 1; index <= PoolSize; ++index) {
        const auto& [activePath, idPath] = paths[static_cast<std::size_t>(index - 1)];
        // A slot whose active flag cannot be read counts as active: its id decides.
        const std::optional<int32_t> isActive = parameterService.GetAsInteger(device, activePath);
        // Only a flag that was read and is 0 rules the slot out.
        if (isActive && *isActive == 0)
            continue;
        // The id is read only for slots that passed the flag, which saves a read for each inactive
        // one. An empty id is logged and dropped, so its number stays in the free pool.
        const std::string groupId = parameterService.GetStringValue(device, idPath);
        if (groupId.empty()) {
            CG_LOG(Error, function, "ReadAssignmentsFromParameters() found active parameter without a group id");
            continue;
        }
        assignments.emplace_back(index, QString::fromStdString(groupId));
    }
    return assignments;
}

void ContributionGroupService::InitializeFromVenue()
{
    // Old assignments and subscriptions go first, so that nothing from a previous venue mixes with
    // what is read below.
    ClearAllAssignments();
    nameSynchronizer.UnsubscribeAll();
    SlotPathsByDefinition paths;
    for (const VALSpeakerPtr& speaker : layer.GetAllSpeakers()) {
        const QString circuitId = speaker->GetGuid();
        const auto assignments = ReadAssignmentsFromParameters(circuitId, speaker->GetClassName(), paths);
        // Made even for a circuit without assignments, so that GetFreeIndices answers for it with
        // the full set.
        EnsurePoolInitialized(circuitId);
        std::set<int32_t>& pool = poolTable[circuitId];
        // The numbers come in ascending order. If two active slots carry the same group id, the
        // group's list gets both, while the circuit's table keeps the higher one.
        for (const auto& [index, groupId] : assignments) {
            groupTable[groupId].Add(circuitId, index);
            circuitTable[circuitId][groupId] = index;
            // Takes the numbers in use out of the full pool. With slots 1, 2, 3, 4 and 7 active,
            // the free ones are 5, 6 and 8 to 50, and the next user group gets 5.
            pool.erase(index);
        }
    }
    // Names are followed after the tables are filled, because a name delivered at once is written
    // to the circuits found in the group table. The venue's slot and the circuits' own slots are
    // not followed.
    for (const VALPositionPtr& position : layer.GetAllPositions())
        nameSynchronizer.SubscribeToGroup(position->GetGuid(), position->GetParamPath(NameParameter));
    for (const VALSystemGroupPtr& systemGroup : layer.GetSystemGroups())
        nameSynchronizer.SubscribeToGroup(systemGroup->GetGuid(), systemGroup->GetParamPath(NameParameter));
    for (const VALUserGroupPtr& userGroup : layer.GetUserGroups())
        nameSynchronizer.SubscribeToGroup(userGroup->GetGuid(), userGroup->GetParamPath(NameParameter));
}

// Names

void ContributionGroupService::UpdateGroupName(const QString& groupId, const QString& newName)
{
    // Every position, system group and user group is followed, including those no circuit belongs
    // to; a rename of such a group ends here.
    const auto group = groupTable.find(groupId);
    if (group == groupTable.end() || group->second.Empty())
        return;
    const std::string name = Utf8(newName);
    std::size_t circuits = 0;
    // Walks the list itself and not a copy from Live, so marked pairs have to be passed over here;
    // their number may already serve another group.
    for (const auto& [circuitId, index] : group->second.pairs) {
        if (index == NoIndex)
            continue;
        ++circuits;
        const std::string device = Utf8(circuitId);
        const std::string number = std::to_string(index);
        // These two paths are spelled out here and not built from the definitions, so they do not
        // change with the library's texts. Index 7 gives "/Audio/User/Gain/Group 7/Name". The
        // writes go straight to the parameter service, without a batch.
        parameterService.SetStringValue(device, "/Audio/User/Gain/Group " + number + "/Name", name);
        parameterService.SetStringValue(device, "/Audio/User/Delay/Group " + number + "/Name", name);
    }
    CG_LOG(
        Debug, "ContributionGroupService::UpdateGroupName",
        FormatLogMessage("CG Service: Updated name for group {} to {} for {} circuits", Utf8(groupId), name, circuits));
}

// Queries

std::optional<int32_t> ContributionGroupService::GetAssignedIndex(const QString& circuitId,
                                                                  const QString& groupId) const
{
    // Looks up with find in both steps, so that asking about an unknown circuit or group adds no
    // empty entry to the tables.
    const auto circuitGroups = circuitTable.find(circuitId);
    if (circuitGroups == circuitTable.end())
        return std::nullopt;
    const auto found = circuitGroups->second.find(groupId);
    if (found == circuitGroups->second.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::pair<QString, int32_t>> ContributionGroupService::GetGroupAssignments(const QString& groupId) const
{
    const auto group = groupTable.find(groupId);
    return group == groupTable.end() ? std::vector<std::pair<QString, int32_t>>() : group->second.Live();
}

std::optional<std::set<int32_t>> ContributionGroupService::GetFreeIndices(const QString& circuitId) const
{
    const auto pool = poolTable.find(circuitId);
    // No pool and an empty pool are different answers: nothing means the circuit is unknown here,
    // an empty set means all fifty numbers are taken.
    if (pool == poolTable.end())
        return std::nullopt;
    // Returns a copy, so a caller that changes the set does not change the pool.
    return pool->second;
}
