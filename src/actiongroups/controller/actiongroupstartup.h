#pragma once

#include "actiongroupservices.h"

#include <functional>
#include <memory>

class ActionGroupController;
class CapabilityLibraryService;
class ContributionGroupService;
class ParameterService;

// The neighbours the program's action-group controller is made with: the group registry, the
// action-group executor, and the maker of the EQ manager the controller owns (given the executor).
// Each of those subsystems installs itself here when it starts; none is owned.
struct ActionGroupNeighbours {
    IActionGroupExecutor* executor = nullptr;
    IGroupRegistry* registry = nullptr;
    std::function<std::unique_ptr<IEQActionGroupManager>(IActionGroupExecutor&)> makeEQManager;

    bool Complete() const { return executor && registry && makeEQManager; }
};

// Threads: the start-up and shut-down thread only, before the registry notifies anyone and after
// it has stopped.
void InstallActionGroupNeighbours(ActionGroupNeighbours neighbours);
// What is installed so far, so that a subsystem joining adds its own part and keeps the others'.
ActionGroupNeighbours InstalledActionGroupNeighbours();

// Makes the program's one controller (ActionGroupController::GetInstance) over the capability
// library, the parameter and contribution-group services and the installed neighbours. True when
// it exists afterwards; false, with a warning line, while a neighbour is missing. A second call
// keeps the first controller.
bool StartActionGroupController(const CapabilityLibraryService& library, ParameterService& parameters,
                                ContributionGroupService& contributionGroups);

// The controller StartActionGroupController made; null before that and after the stop.
ActionGroupController* StartedActionGroupController();

// Destroys the controller (and its EQ manager); the installed neighbours stay.
void StopActionGroupController();
