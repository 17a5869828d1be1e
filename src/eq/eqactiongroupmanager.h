#pragma once

#include "actiongroups/controller/actiongroupservices.h"
#include "eqbindingrecords.h"
#include "eqbindingsupport.h"
#include "eqperbandags.h"
#include "eqscopebindings.h"
#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "virtualbandstore.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

class ActionGroupExecutor;
class EQBandAllocationService;
class EQInfo;

// The action groups behind the EQ page: per scope a group-enable action group, per virtual band
// one action group per parameter and value kind, and the controller's EQ-managed action groups;
// rescans keep their bindings equal to the band allocation. A facade whose parts are its bases, so
// each part's own header is the one place its calls are declared: what the parts share
// (EQBindingSupport), the scope rescans of the group-enable and EQ-managed action groups
// (EQScopeBindings) and per-band membership (EQPerBandAGs); the debug dump (EQAGDebugDump) reads
// them. Bases are built in the order listed: the later ones are handed the first. Owned by the
// action-group controller; the action groups themselves live in the executor. Threads: the
// message-processing thread, one call at a time; no lock.
class EQActionGroupManager : public IEQActionGroupManager,
                             public EQBindingSupport,
                             public EQScopeBindings,
                             public EQPerBandAGs {
public:
    // `bands`: the band allocation whose bands the action groups follow.
    EQActionGroupManager(ActionGroupExecutor& executor, EQBandAllocationService& bands);
    ~EQActionGroupManager() override;
    EQActionGroupManager(const EQActionGroupManager&) = delete;
    EQActionGroupManager& operator=(const EQActionGroupManager&) = delete;

    // Every tracked action group of each scope not listed goes.
    void DestroyOrphanedScopes(const std::set<QString>& validScopes);
    // Before the venue is reloaded: every group-enable and per-band action group goes, and the
    // venue's EQ-managed bindings; EQ-managed registrations stay.
    void CleanupAll();
    // PEQ, HPF, LPF: always three. Every band copied into the states.
    std::vector<EQBandTypeState> CollectBandStates(const QStringList& groupIds) const;
    // The same for the scope's rescan: a band whose stored bands are as at the scope's last rescan
    // is only named, in `unchanged` (see ScannedAsIs).
    std::vector<EQBandTypeState> CollectBandStates(const QString& scopeId, const QStringList& groupIds) const;
    // The controller's registrations, kept by the scope rescans.
    void RegisterEQManagedAG(const QString& scopeId, const QString& agInfoKey,
                             const std::map<QString, QString>& parameterFormats) override;
    void UnregisterEQManagedAG(const QString& scopeId, const QString& agInfoKey) override;

    // ---- the "EQ_STRUCTURE" publishers, one per subscribed group
    // The group's publisher whatever its level, else a new one at this level.
    EQInfo* GetOrCreateEQInfo(const QString& groupId, GroupLevel level);
    bool HasEQInfo(const QString& groupId) const;
    // Every publisher goes, with its observers.
    void ClearEQInfos();
    // The connection stops observing every publisher; the publishers stay.
    void RemoveObserverFromAllEQInfos(const std::string& connectionId);
    const std::map<QString, std::unique_ptr<EQInfo>>& EQInfos() const { return eqInfos; }
    // The band allocation the manager was handed; its publishers read their bands from it.
    EQBandAllocationService& GetBandAllocation() const { return *allocationService; }

    // One scope's rescan: its band states, then its per-band, group-enable and EQ-managed action
    // groups.
    void ScanGroupForChanges(const QString& scopeId, const QStringList& groupIds, GroupLevel level);

    // Every tracked action group into the log, at Trace level (see EQAGDebugDump).
    void DebugPrintAllEQAGs(bool printBindings, int maxBandsPerGroup, int maxAGsPerBand) const;

private:
    ActionGroupExecutor* executor;
    EQBandAllocationService* allocationService;
    std::map<QString, std::unique_ptr<EQInfo>> eqInfos;
};

// The maker the action-group controller is installed with in the program: the manager over the
// executor it is given, which should be the program's action-group executor (`programExecutor`,
// taken in its place otherwise), and over `bands`.
std::unique_ptr<IEQActionGroupManager> MakeEQActionGroupManager(IActionGroupExecutor& executor,
                                                                EQBandAllocationService& bands,
                                                                ActionGroupExecutor& programExecutor);
// That maker bound to `bands` and `programExecutor` (which outlive it), as the controller's
// neighbours take it.
std::function<std::unique_ptr<IEQActionGroupManager>(IActionGroupExecutor&)>
EQActionGroupManagerMaker(EQBandAllocationService& bands, ActionGroupExecutor& programExecutor);
