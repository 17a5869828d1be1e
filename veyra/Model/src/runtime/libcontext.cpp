/*
 * Builds the shared services, starts them in a fixed order and takes them down again, and keeps
 * the process-wide default files folder behind a mutex. The initialised flag ties initialise and
 * shutdown together: a repeated call of either does nothing.
 */
#include "runtime/libcontext.h"

#include "definitions/objectclassregistry.h"
#include "laws/controllawtable.h"
#include "runtime/eventlog.h"
#include "runtime/scriptmanager.h"

#include <mutex>

namespace Veyra {

namespace {

struct FilesFolder {
    std::mutex mutex;
    std::string folder = ".";
};

FilesFolder& defaultFilesFolder()
{
    // Built at the first call, so it is ready even for code that runs during static
    // initialisation.
    static FilesFolder instance;
    return instance;
}

} // namespace

void LibContext::SetDefaultFilesFolder(const std::string& folder)
{
    FilesFolder& files = defaultFilesFolder();
    std::lock_guard<std::mutex> lock(files.mutex);
    files.folder = folder.empty() ? std::string(".") : folder;
}

std::string LibContext::DefaultFilesFolder()
{
    FilesFolder& files = defaultFilesFolder();
    std::lock_guard<std::mutex> lock(files.mutex);
    return files.folder;
}

LibContext::LibContext(const std::string& filesFolder)
    : controlLaws(std::make_unique<ControlLawTable>()),
      classRegistry(std::make_unique<ObjectClassRegistry>()),
      scriptManager(std::make_unique<ScriptManager>()),
      eventLog(std::make_unique<SqlEventLog>(
          64, 256, (filesFolder.empty() ? std::string(".") : filesFolder) + "/storage/EventLog.db"))
{}

LibContext::~LibContext()
{
    shutdown();
    // Left to themselves the members would go in reverse order, the event log first; these resets
    // keep it until the other services are gone.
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
