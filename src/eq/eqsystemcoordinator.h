#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>

class ActionGroupController;
class EQActionGroupManager;
class EQBandAllocationService;
class EQVDMSaveService;
class GroupRegistry;

// A group's EQ scope: the id its action groups live under and the groups a band operation acts on.
struct ScopeAndGroups {
    QString scopeId;
    QStringList groupIds;
};

// The symmetric set of a position with the smallest id (ids compared as texts) among the
// registry's; "" when none.
QString SmallestSymmetricSet(const GroupRegistry& groups, const QString& positionId);

// The entry point of EQ band allocation for the rest of the program: resolves a group's scope
// (positions and sections of a symmetric set share one), allocates and frees a band on every group
// of it, brings every scope's EQ action groups in line after a change, and rebuilds the EQ state
// after a load. Holds no band data; reads the venue and its relations through the band
// allocation's services and saves through the EQ save service it is handed. One per process
// (GetInstance), initialised once at start-up.
// Threads: the message-processing thread (start-up before it runs); one call at a time, no lock.
class EQSystemCoordinator : public IEQStateSync, public IEQVenueReload {
public:
    // The program's one, built and installed by the start-up wiring; it lives until exit.
    static EQSystemCoordinator& GetInstance();
    static void Install(EQSystemCoordinator& instance);

    EQSystemCoordinator(EQBandAllocationService& bands, EQVDMSaveService& saves) : bands(bands), saves(saves) {}
    EQSystemCoordinator(const EQSystemCoordinator&) = delete;
    EQSystemCoordinator& operator=(const EQSystemCoordinator&) = delete;

    // Takes the controller's EQ action-group manager (none without a controller, or when its
    // manager is not the EQ one), starts the allocation persistence and makes the venue's
    // group-enable action group. Registers with no group-registry observer.
    void Initialize(ActionGroupController* controller);
    // Action groups, publishers and band state go; the allocations come back from the venue model;
    // then a full resync.
    void InitializeAfterVenueDataModelChange() override;

    // False, with nothing done and no resync, for a group without a level or when any group of the
    // scope cannot take the conversion (every group is checked first); else true once every group
    // is converted and the resync has run.
    bool HandleAllocateBand(const QString& groupId, const QString& bandType, int32_t virtualBandNumber);
    bool HandleDeallocateBand(const QString& groupId, const QString& bandType, int32_t virtualBandNumber);

    ScopeAndGroups ResolveScopeAndGroups(const QString& groupId, GroupLevel level) const;

    // Goes over the venue, every system group, position scope, section scope holding bands and
    // user group, rescanning those that something happened to since their last rescan (new, other
    // groups, a group's bands changed, asked for by the manager), then destroys the action groups
    // of scopes that are gone.
    void SyncAllEQState() override;
    void SyncEQStateForScope(const QString& scopeId, const QStringList& groupIds, GroupLevel level);

    // Null before Initialize, or when the controller's manager is not the EQ one.
    EQActionGroupManager* GetEQActionGroupManager() const { return eqActionGroupManager; }

private:
    bool ConvertOnScope(const QString& groupId, const QString& bandType, int32_t virtualBandNumber, bool allocate);
    // The band is available (with a group name to write) to allocate, or allocated read-write to free.
    bool CanConvert(const QString& groupId, GroupLevel level, const QString& bandType, int32_t virtualBandNumber,
                    bool allocate) const;

    EQBandAllocationService& bands;
    EQVDMSaveService& saves;
    EQActionGroupManager* eqActionGroupManager = nullptr;
    // Each scope with its groups as they were at its last rescan.
    std::map<QString, QStringList> scannedScopes;
};
