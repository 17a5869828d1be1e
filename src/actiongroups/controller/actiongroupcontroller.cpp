/*
 * Builds the controller on its three bases and, in the constructor body, sets it going in a fixed
 * order: venue action groups, EQ manager, subscription. The manager is attached before Subscribe,
 * so membership work started by a notification finds it through the owner table. The static
 * accessor only passes on the instance that start-up holds.
 */
#include "actiongroupcontroller.h"

#include "actiongroupscopenames.h"
#include "actiongroupstartup.h"

const QString ActionGroupController::SourceId = QStringLiteral("12b9ccf2-4db3-4b95-8af7-7e3f0c78d135");
const QString ActionGroupController::VenueModelId = QStringLiteral("0278f74f-da4c-4cbc-b99f-ec12a6d0cc28");
const QString ActionGroupController::VenueGroupKey = QStringLiteral("VENUE_GUID");

ActionGroupController* ActionGroupController::GetInstance()
{
    return StartedActionGroupController();
}

// The maker captures the pointer by reference and moves it out when called; this works because the
// delegated constructor calls it once, in its body, while this parameter still exists.
ActionGroupController::ActionGroupController(const CapabilityLibraryService& library, IActionGroupValueReader& values,
                                             IActionGroupExecutor& executor, IGroupRegistry& registry,
                                             std::unique_ptr<IEQActionGroupManager> eqManager)
    : ActionGroupController(library, values, executor, registry,
                            [&eqManager](IActionGroupExecutor&) { return std::move(eqManager); })
{}

ActionGroupController::ActionGroupController(const CapabilityLibraryService& library, IActionGroupValueReader& values,
                                             IActionGroupExecutor& executor, IGroupRegistry& registry,
                                             const EQManagerMaker& makeEQManager)
    : ActionGroupOwnerTable(executor),
      ActionGroupMembership(library, values, executor, registry, *this),
      ActionGroupRelationHandlers(library, values, registry, *this, *this)
{
    CreateVenueActionGroups();
    eqManager = makeEQManager(executor);
    AttachEQManager(eqManager.get());
    AGC_LOG(Debug, "AGC: EQActionGroupManager created (polling-based, no observer registration)");
    Subscribe();
}
