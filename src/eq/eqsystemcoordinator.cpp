/*
 * Turns a request to allocate or free a virtual EQ band on one group into the same conversion on
 * each group of its scope, then brings the scopes' action groups back in line with the band
 * stores. Positions of a symmetric set share one scope, and so do their matching sections; other
 * groups are a scope of their own. Both Handle calls end in SyncAllEQState, which compares the
 * venue's scopes with those recorded in scannedScopes and hands the changed ones to the
 * action-group manager. Initialize supplies that manager; when it is null, bands still convert but
 * no action group is touched.
 */
#include "eqsystemcoordinator.h"

#include "venue/VenueLogic/wiredinstance.h"

#include "actiongroups/controller/actiongroupcontroller.h"
#include "eqactiongroupmanager.h"
#include "eqbandallocationservice.h"
#include "eqvdmsaveservice.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venuestructure/GroupRelations/groupregistry.h"

#include "logging/HLogger.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The ids come out of a sorted set, so the list has the same order whenever the membership is the
// same. SyncAllEQState relies on that: it compares lists with !=, and a mere change of order would
// count as a changed scope.
QStringList SetMembers(const GroupRegistry& groups, const QString& setId)
{
    QStringList members;
    for (const QString& id : groups.GetRelated(QStringLiteral("symmetric_set"), setId, QStringLiteral("position")))
        members.append(id);
    return members;
}

} // namespace

// A position in several sets is tied to the one whose id sorts first, so repeated calls agree on
// its scope: with sets "A2" and "A1" the answer is "A1". An empty string means that the position
// is in no set.
QString SmallestSymmetricSet(const GroupRegistry& groups, const QString& positionId)
{
    const std::set<QString> sets =
        groups.GetRelated(QStringLiteral("position"), positionId, QStringLiteral("symmetric_set"));
    return sets.empty() ? QString() : *sets.begin();
}

EQSystemCoordinator& EQSystemCoordinator::GetInstance()
{
    return WiredInstance<EQSystemCoordinator>::Get("EQSystemCoordinator");
}

void EQSystemCoordinator::Install(EQSystemCoordinator& instance)
{
    WiredInstance<EQSystemCoordinator>::Install(&instance);
}

// Only the venue's group-enable action group is created here; no scope is scanned until the first
// SyncAllEQState. A null controller leaves the manager null, and saves is initialized either way.
void EQSystemCoordinator::Initialize(ActionGroupController* controller)
{
    static const char* const caller = "EQSystemCoordinator::Initialize";
    TAVRIN_LOG(Debug, caller, "EQSystemCoordinator: Initialize");
    // The controller may own another kind of EQ manager (tests); only the EQ one has action groups.
    eqActionGroupManager =
        controller ? dynamic_cast<EQActionGroupManager*>(&controller->GetEQActionGroupManager()) : nullptr;
    // A new manager has scanned nothing.
    scannedScopes.clear();
    saves.Initialize();
    TAVRIN_LOG(Debug, caller, "EQSystemCoordinator: Creating Venue GroupEnable AG");
    if (eqActionGroupManager)
        eqActionGroupManager->CreateGroupEnableAG(QLatin1String(VENUE_GUID), GroupLevel::Venue);
    TAVRIN_LOG(Debug, caller,
               "EQSystemCoordinator: Registered as GroupRegistry observer for all EQ structural changes");
}

// The order matters: old action groups and band state go first, then the bands are loaded from the
// file, and only then does the sync bind action groups to them. Syncing before the load would scan
// the scopes without the loaded bands.
void EQSystemCoordinator::InitializeAfterVenueDataModelChange()
{
    static const char* const caller = "EQSystemCoordinator::InitializeAfterVenueDataModelChange";
    TAVRIN_LOG(Debug, caller, "EQSystemCoordinator::InitializeAfterVenueDataModelChange: Starting cleanup and rebuild");
    if (eqActionGroupManager)
        eqActionGroupManager->CleanupAll();
    // Every scope is scanned anew below.
    scannedScopes.clear();
    bands.ClearAllState();
    saves.InitializeBandDataAfterFileLoad();
    SyncAllEQState();
    TAVRIN_LOG(Debug, caller, "EQSystemCoordinator::InitializeAfterVenueDataModelChange: Complete");
}

bool EQSystemCoordinator::HandleAllocateBand(const QString& groupId, const QString& bandType, int32_t virtualBandNumber)
{
    return ConvertOnScope(groupId, bandType, virtualBandNumber, true);
}

bool EQSystemCoordinator::HandleDeallocateBand(const QString& groupId, const QString& bandType,
                                               int32_t virtualBandNumber)
{
    return ConvertOnScope(groupId, bandType, virtualBandNumber, false);
}

// Converts a band on the whole scope of the group in two passes, a check and then the change. For
// a set of P1 and P2, a request on P1 checks both, converts both and syncs once. A false result
// therefore means either that nothing was changed or, when a conversion failed after the checks,
// that some groups may have been converted.
bool EQSystemCoordinator::ConvertOnScope(const QString& groupId, const QString& bandType, int32_t virtualBandNumber,
                                         bool allocate)
{
    const char* const caller =
        allocate ? "EQSystemCoordinator::HandleAllocateBand" : "EQSystemCoordinator::HandleDeallocateBand";
    const std::string number = std::to_string(virtualBandNumber);
    TAVRIN_LOG(Debug, caller,
               std::string(allocate ? "EQSystemCoordinator: HandleAllocateBand -"
                                    : "EQSystemCoordinator: HandleDeallocateBand -") +
                   "groupID" + Utf8(groupId) + "bandType" + Utf8(bandType) + "virtualBandNumber" + number);
    const GroupLevel level = bands.GetGroupLevel(groupId);
    if (level == GroupLevel::Unknown) {
        TAVRIN_LOG(Warning, caller, "EQSystemCoordinator: Unknown group level for groupID" + Utf8(groupId));
        return false;
    }
    TAVRIN_LOG(Debug, caller, "EQSystemCoordinator: Group level is" + Utf8(GroupLevelToString(level)));
    const ScopeAndGroups scope = ResolveScopeAndGroups(groupId, level);
    TAVRIN_LOG(Debug, caller,
               std::string(allocate ? "EQSystemCoordinator: Allocating VB#" : "EQSystemCoordinator: Deallocating VB#") +
                   number + "on" + std::to_string(scope.groupIds.size()) + "group(s)");
    const auto failed = [&](const QString& group) {
        TAVRIN_LOG(Warning, caller,
                   std::string(allocate ? "EQSystemCoordinator: Failed to allocate VB#"
                                        : "EQSystemCoordinator: Failed to deallocate VB#") +
                       number + "on group" + Utf8(group));
    };
    // Every group of the scope is checked before any is converted: a set whose members would end
    // with the band on some of them only is refused as it stands, nothing changed and no resync.
    bool convertible = true;
    // The loop runs on after a refusal so that each group that blocks the request gets its own
    // warning.
    for (const QString& group : scope.groupIds)
        if (!CanConvert(group, level, bandType, virtualBandNumber, allocate)) {
            failed(group);
            convertible = false;
        }
    if (!convertible)
        return false;
    bool result = true;
    // Every group takes the requested group's level.
    for (const QString& group : scope.groupIds) {
        const bool converted = allocate
                                   ? bands.ConvertAvailableToAllocated(group, level, bandType, virtualBandNumber, true)
                                   : bands.ConvertAllocatedToAvailable(group, level, bandType, virtualBandNumber, true);
        // A failure here does not stop the loop or undo the groups already converted; the
        // remaining groups are still tried.
        if (!converted) {
            failed(group);
            result = false;
        }
    }
    // Runs even after a failed conversion, because other groups of the scope may have changed and
    // their action groups must follow. One call after the loop serves them all.
    SyncAllEQState();
    return result;
}

// Looks without changing anything. The band must be in the store the conversion takes it from: the
// allocated store to free it, the available store to allocate it.
bool EQSystemCoordinator::CanConvert(const QString& groupId, GroupLevel level, const QString& bandType,
                                     int32_t virtualBandNumber, bool allocate) const
{
    if (!allocate) {
        const std::optional<VirtualBand> band =
            bands.GetAllocatedBandStore().FindBand(groupId, bandType, virtualBandNumber);
        // A read-only band counts as not convertible, so one such band in a set refuses the
        // request for the whole set.
        return band && !band->isReadOnly;
    }
    // The conversion also refuses a group without a name, which it writes on the devices.
    return bands.GetAvailableBandStore().FindBand(groupId, bandType, virtualBandNumber) &&
           !bands.GetGroupName(groupId, level).isEmpty();
}

// Gives the scope id under which action groups are kept and the groups whose bands feed it.
// Conversion and sync both use it, so they agree on which groups belong together. A group that
// shares no set comes back as its own scope with itself as the only member.
ScopeAndGroups EQSystemCoordinator::ResolveScopeAndGroups(const QString& groupId, GroupLevel level) const
{
    const GroupRegistry& groups = bands.Services().groups;
    static const char* const caller = "EQSystemCoordinator::ResolveScopeAndGroups";
    if (level == GroupLevel::Position) {
        const QString set = SmallestSymmetricSet(groups, groupId);
        if (set.isEmpty()) {
            TAVRIN_LOG(Debug, caller,
                       "EQSystemCoordinator::ResolveScopeAndGroups: Position" + Utf8(groupId) +
                           "not in symmetric set, using position as scope");
            return {groupId, {groupId}};
        }
        const QStringList members = SetMembers(groups, set);
        TAVRIN_LOG(Debug, caller,
                   "EQSystemCoordinator::ResolveScopeAndGroups: Position" + Utf8(groupId) + "in symmetric set" +
                       Utf8(set) + "with" + std::to_string(members.size()) + "positions");
        return {set, members};
    }
    if (level == GroupLevel::Section) {
        QString positionId;
        SectionType section = SectionType::MAINS;
        // The parse fills in both positionId and section; the MAINS above is just a starting value
        // and is not used when parsing fails.
        if (!VDMUtils::ParsePositionSectionId(groupId, positionId, section)) {
            TAVRIN_LOG(Warning, caller,
                       "EQSystemCoordinator::ResolveScopeAndGroups: Invalid section ID format" + Utf8(groupId));
            return {groupId, {groupId}};
        }
        const QString set = SmallestSymmetricSet(groups, positionId);
        if (set.isEmpty()) {
            TAVRIN_LOG(Debug, caller,
                       "EQSystemCoordinator::ResolveScopeAndGroups: Section" + Utf8(groupId) +
                           "not in symmetric set, using section as scope");
            return {groupId, {groupId}};
        }
        // Sets relate positions, not sections, so the section's scope is built from its position's
        // set. For the mains of P1 in set S with P1 and P2, the scope is the mains id of S and the
        // groups are the mains ids of P1 and P2.
        ScopeAndGroups scope{VDMUtils::GetSubsectionId(set, section), {}};
        for (const QString& member : SetMembers(groups, set))
            scope.groupIds.append(VDMUtils::GetPositionSectionId(member, section));
        TAVRIN_LOG(Debug, caller,
                   "EQSystemCoordinator::ResolveScopeAndGroups: Section" + Utf8(groupId) + "in symmetric set" +
                       Utf8(set) + "with" + std::to_string(scope.groupIds.size()) +
                       "sections, scope=" + Utf8(scope.scopeId));
        return scope;
    }
    return {groupId, {groupId}};
}

void EQSystemCoordinator::SyncAllEQState()
{
    static const char* const caller = "EQSystemCoordinator::SyncAllEQState";
    TAVRIN_LOG(Debug, caller, "EQSystemCoordinator::SyncAllEQState: scanning all groups in venue");
    VenueAbstractLayer& layer = bands.Services().layer;
    std::set<QString> validScopes;

    // Only the scopes that something happened to are rescanned: a scope new or gone, or whose
    // groups changed, or one of whose groups' bands changed, or that the manager asks for. A scope
    // left alone since its last rescan would find nothing to do, and at show scale the venue's
    // scopes hold hundreds of thousands of circuit bands.
    VirtualBandStore::Changes changes = bands.GetAllocatedBandStore().TakeChanges();
    // A band moving between the stores, or changing in just one of them, must reach its scope, so
    // the changed groups of both are merged before any scope is tested.
    VirtualBandStore::Changes available = bands.GetAvailableBandStore().TakeChanges();
    const bool everything = changes.all || available.all;
    changes.groups.unite(available.groups);
    const std::set<QString> asked =
        eqActionGroupManager ? eqActionGroupManager->TakeScopesToRescan() : std::set<QString>();
    std::map<QString, QStringList> scanned;
    std::size_t rescanned = 0;
    const auto sync = [&](const QString& scopeId, const QStringList& groups, GroupLevel level) {
        validScopes.insert(scopeId);
        const auto last = scannedScopes.find(scopeId);
        // Without a manager this is true for each scope, and SyncEQStateForScope then only logs a
        // warning. The lookup reads the previous pass's record, which stays untouched until the
        // new one replaces it at the end.
        const bool needed = everything || !eqActionGroupManager || last == scannedScopes.end() ||
                            last->second != groups || asked.contains(scopeId) ||
                            std::any_of(groups.begin(), groups.end(),
                                        [&](const QString& group) { return changes.groups.contains(group); });
        // Recorded for skipped scopes too. Otherwise a scope left alone in this pass would look
        // new in the next one and be rescanned for nothing.
        scanned.emplace(scopeId, groups);
        if (!needed)
            return;
        ++rescanned;
        SyncEQStateForScope(scopeId, groups, level);
    };

    const QString venue = QLatin1String(VENUE_GUID);
    sync(venue, {venue}, GroupLevel::Venue);

    const VALSystemGroupList systemGroups = layer.GetSystemGroups();
    for (const VALSystemGroupPtr& group : systemGroups)
        sync(group->GetGuid(), {group->GetGuid()}, GroupLevel::SystemGroup);

    // A scope shared by a set keeps the groups of the first position that named it.
    const VALPositionList positions = layer.GetAllPositions();
    // Each member of a set resolves to the same scope id, so the map reduces them to one entry: P1
    // and P2 of set S give a single scope S holding both, synced once.
    std::map<QString, QStringList> positionScopes;
    for (const VALPositionPtr& position : positions) {
        ScopeAndGroups scope = ResolveScopeAndGroups(position->GetGuid(), GroupLevel::Position);
        positionScopes.try_emplace(scope.scopeId, std::move(scope.groupIds));
    }
    for (const auto& [scopeId, groups] : positionScopes)
        sync(scopeId, groups, GroupLevel::Position);

    // Only sections the band allocation made bands for.
    std::map<QString, QStringList> sectionScopes;
    for (const VALPositionPtr& position : positions)
        for (SectionType section : {SectionType::MAINS, SectionType::SUBS}) {
            const QString sectionId = VDMUtils::GetPositionSectionId(position->GetGuid(), section);
            // Tests only the section at hand. The groups of a set's scope come from its full
            // membership, so they can include sections that this test would skip.
            if (!bands.HasGroupLevel(sectionId))
                continue;
            ScopeAndGroups scope = ResolveScopeAndGroups(sectionId, GroupLevel::Section);
            sectionScopes.try_emplace(scope.scopeId, std::move(scope.groupIds));
        }
    for (const auto& [scopeId, groups] : sectionScopes)
        sync(scopeId, groups, GroupLevel::Section);

    const VALUserGroupList userGroups = layer.GetUserGroups();
    for (const VALUserGroupPtr& group : userGroups)
        sync(group->GetGuid(), {group->GetGuid()}, GroupLevel::UserGroup);
    // Replaces the record as a whole, so a scope that has gone drops out and is scanned as new
    // should it come back.
    scannedScopes = std::move(scanned);

    TAVRIN_LOG(Debug, caller,
               "EQSystemCoordinator::SyncAllEQState: scanned -1 venue," + std::to_string(systemGroups.size()) +
                   "system groups," + std::to_string(positionScopes.size()) + "position scopes (from" +
                   std::to_string(positions.size()) + "positions)," + std::to_string(sectionScopes.size()) +
                   "section scopes," + std::to_string(userGroups.size()) + "user groups- total valid scopes:" +
                   std::to_string(validScopes.size()) + "- rescanned:" + std::to_string(rescanned));
    if (eqActionGroupManager) {
        // validScopes holds the skipped scopes as well as the rescanned ones, so being unchanged
        // does not make a scope an orphan.
        eqActionGroupManager->DestroyOrphanedScopes(validScopes);
        eqActionGroupManager->CleanupDeletedCircuits();
    }
    TAVRIN_LOG(Debug, caller, "EQSystemCoordinator::SyncAllEQState: complete");
    if (eqActionGroupManager)
        eqActionGroupManager->DebugPrintAllEQAGs(true, 0, 1);
}

void EQSystemCoordinator::SyncEQStateForScope(const QString& scopeId, const QStringList& groupIds, GroupLevel level)
{
    static const char* const caller = "EQSystemCoordinator::SyncEQStateForScope";
    TAVRIN_LOG(Debug, caller,
               "EQSystemCoordinator::SyncEQStateForScope: scopeID=" + Utf8(scopeId) +
                   "groups to scan:" + std::to_string(groupIds.size()) + "level=" + Utf8(GroupLevelToString(level)));
    if (!eqActionGroupManager) {
        TAVRIN_LOG(Warning, caller, "EQSystemCoordinator::SyncEQStateForScope: EQActionGroupManager not initialized");
        return;
    }
    eqActionGroupManager->ScanGroupForChanges(scopeId, groupIds, level);
}
