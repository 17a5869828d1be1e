#include "runtime/libcontext.h"

#include "definitions/objectclassregistry.h"
#include "laws/controllawtable.h"
#include "runtime/eventlog.h"
#include "runtime/scriptmanager.h"

namespace Veyra {

LibContext::LibContext()
    : controlLaws(std::make_unique<ControlLawTable>()),
      classRegistry(std::make_unique<ObjectClassRegistry>()),
      scriptManager(std::make_unique<ScriptManager>()),
      eventLog(std::make_unique<SqlEventLog>(64, 256, std::string()))
{}

LibContext::~LibContext()
{
    shutdown();
    controlLaws.reset();
    classRegistry.reset();
    scriptManager.reset();
    eventLog.reset();
}

void LibContext::initialise()
{
    if (initialised)
        return;
    controlLaws->registerCommonLaws(this);
    classRegistry->registerBuiltInClasses(this);
    scriptManager->loadGlobalScript(this);
    initialised = true;
}

void LibContext::shutdown()
{
    if (initialised) {
        controlLaws->clear();
        classRegistry->clear();
        scriptManager->shutdown();
    }
    initialised = false;
}

} // namespace Veyra
