#pragma once

#include <memory>
#include <string>

namespace Veyra {

class ControlLawTable;
class ObjectClassRegistry;
class ScriptManager;
class SqlEventLog;

// The library-wide services shared by every device model: control laws, object classes, the
// expression evaluator and the event log. One per model interface, created and driven by the
// model control client on its thread; only the event log runs a thread of its own.
class LibContext {
public:
    // Builds the four services; the event log opens "storage/EventLog.db" under the files folder
    // (the process's default unless one is given). Nothing is registered until initialise.
    explicit LibContext(const std::string& filesFolder = DefaultFilesFolder());

    // Where a context given no folder keeps the object model's own files: the working folder ("."),
    // unless the process names another before it makes its first context (start-up).
    static void SetDefaultFilesFolder(const std::string& folder);
    static std::string DefaultFilesFolder();
    virtual ~LibContext();

    LibContext(const LibContext&) = delete;
    LibContext& operator=(const LibContext&) = delete;

    // Common laws, built-in classes, then the global script; once.
    void initialise();
    // Empties the laws and classes and closes the script state; harmless when not initialised.
    void shutdown();
    bool isInitialised() const { return initialised; }

    ControlLawTable* getControlLawTable() const { return controlLaws.get(); }
    ObjectClassRegistry* getClassRegistry() const { return classRegistry.get(); }
    ScriptManager* getScriptManager() const { return scriptManager.get(); }
    SqlEventLog* getEventLog() const { return eventLog.get(); }

private:
    bool initialised = false;
    std::unique_ptr<ControlLawTable> controlLaws;
    std::unique_ptr<ObjectClassRegistry> classRegistry;
    std::unique_ptr<ScriptManager> scriptManager;
    std::unique_ptr<SqlEventLog> eventLog;
};

} // namespace Veyra
