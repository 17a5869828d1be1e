/*
 * Keeps the program's neighbours, value reader and controller together in one function-local
 * static, made on first use. Installing only stores the neighbours; starting builds the reader and
 * controller from them, so it has to come after every subsystem has installed its part. Stopping
 * leaves the neighbours in place, so a later start can build a new pair.
 */
#include "actiongroupstartup.h"

#include "actiongroupcontroller.h"
#include "servicevaluereader.h"

#include "logging/HLogger.h"

namespace {

// Members are destroyed in reverse order, so at program exit too the controller goes before the
// reader it refers to.
struct ProgramActionGroups {
    ActionGroupNeighbours neighbours;
    std::unique_ptr<ServiceValueReader> values;
    std::unique_ptr<ActionGroupController> controller;
};

ProgramActionGroups& Program()
{
    static ProgramActionGroups program;
    return program;
}

} // namespace

ActionGroupController* StartedActionGroupController()
{
    return Program().controller.get();
}

void InstallActionGroupNeighbours(ActionGroupNeighbours neighbours)
{
    Program().neighbours = std::move(neighbours);
}

ActionGroupNeighbours InstalledActionGroupNeighbours()
{
    return Program().neighbours;
}

bool StartActionGroupController(const CapabilityLibraryService& library, ParameterService& parameters,
                                ContributionGroupService& contributionGroups)
{
    ProgramActionGroups& program = Program();
    if (program.controller)
        return true;
    if (!program.neighbours.Complete()) {
        ::TavrinShared::HLogger::Warning("AGC: Action groups wait for the group registry, the action-group executor "
                                         "and the EQ manager",
                                         "", std::string(), __func__, __LINE__, __FILE__);
        return false;
    }
    // The reader is made first because the controller is handed a reference to it.
    program.values = std::make_unique<ServiceValueReader>(parameters, contributionGroups);
    program.controller =
        std::make_unique<ActionGroupController>(library, *program.values, *program.neighbours.executor,
                                                *program.neighbours.registry, program.neighbours.makeEQManager);
    return true;
}

void StopActionGroupController()
{
    ProgramActionGroups& program = Program();
    // The controller goes first, while the reader it refers to still exists.
    program.controller.reset();
    program.values.reset();
}
