#pragma once

#include "actiongroupmembership.h"
#include "actiongroupownertable.h"
#include "actiongrouprelationhandlers.h"
#include "actiongroupservices.h"

#include <QString>

#include <functional>
#include <memory>

class CapabilityLibraryService;

// Keeps the venue's action groups in step with its structure: which action groups exist for the
// venue and each system group, position, section, symmetric set/section/circuit, user group and
// circuit, and which device parameters of each circuit they drive. Follows the group registry
// through nine relation callbacks. A facade whose parts are its bases, so each part's own header
// is the one place its calls are declared: the owner table (ActionGroupOwnerTable), the membership
// of a circuit at each level (ActionGroupMembership) and the relation callbacks
// (ActionGroupRelationHandlers); bases are built in the order listed, the later ones handed the
// earlier. Threads: no lock; construction at start-up, every later call inside a registry
// notification, one at a time.
class ActionGroupController : public ActionGroupOwnerTable,
                              public ActionGroupMembership,
                              public ActionGroupRelationHandlers {
public:
    static const QString SourceId;
    static const QString VenueModelId;
    static const QString VenueGroupKey;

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

private:
    std::unique_ptr<IEQActionGroupManager> eqManager;
};
