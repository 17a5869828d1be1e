#pragma once

#include "runtime/luasandbox.h"

#include <cstddef>
#include <memory>
#include <string>

struct lua_State;

namespace Veyra {

class LibContext;
class ScriptVariableContext;
class CLuaDebugger;

// Owns one Lua 5.1 state opened with only the base, string, math, table and bit libraries
// plus "trace", without raw access to environments, metatables or the collector, allocating
// through its sandbox's capped allocator and counting instructions with its hook. Held by
// value inside the ScriptManager; one thread at a time.
class CLuaVirtualMachine {
public:
    CLuaVirtualMachine() = default;
    virtual ~CLuaVirtualMachine();
    CLuaVirtualMachine(const CLuaVirtualMachine&) = delete;
    CLuaVirtualMachine& operator=(const CLuaVirtualMachine&) = delete;

    virtual bool isReady() const { return ready; }

    // A fresh state (the old one closed first); false when none can be made.
    bool init();
    bool close();
    // Loads and runs a chunk in protected mode; the chunk name defaults to "Temp".
    bool runBuffer(const char* text, std::size_t length, const char* chunkName = nullptr);

    lua_State* getState() const { return state; }
    void setDebugger(CLuaDebugger* attached) { debugger = attached; }
    LuaSandbox& getSandbox() { return sandbox; }
    const LuaSandbox& getSandbox() const { return sandbox; }

private:
    // Declared first: the state allocates through it until it is closed.
    LuaSandbox sandbox;
    lua_State* state = nullptr;
    bool ready = false;
    CLuaDebugger* debugger = nullptr;
};

// Keeps the machine's instruction-count hook in place: the sandbox's budget is checked every
// hookCount instructions. Owned by the ScriptManager and used on its thread.
class CLuaDebugger {
public:
    explicit CLuaDebugger(CLuaVirtualMachine& machine);
    virtual ~CLuaDebugger();

private:
    int hookCount = LuaSandbox::HookInterval;
    CLuaVirtualMachine& machine;
};

// Puts the Lua stack back to where it was when the guard was made: a local around each
// evaluation, on the evaluating thread.
class CLuaRestoreStack {
public:
    explicit CLuaRestoreStack(CLuaVirtualMachine& machine);
    virtual ~CLuaRestoreStack();

private:
    lua_State* state = nullptr;
    int top = 0;
};

// Evaluates definition-file expressions against a chain of variable contexts; the
// definition members call it while classes are expanded, one thread at a time.
class ScriptInterpreter {
public:
    // The result as text: a number in Lua's own form, a string as it is, a boolean as
    // "true"/"false"; anything else or a failure leaves text unchanged.
    virtual void evaluateString(const std::string& expression, ScriptVariableContext* context, std::string& text) = 0;
    // A number, a string Lua reads as a number, or a boolean as 1/0; otherwise defaultValue.
    virtual double evaluateDouble(const std::string& expression, ScriptVariableContext* context,
                                  double defaultValue) = 0;
    // True with value for a number or boolean; false with text for a string; false otherwise.
    virtual bool evaluateNumber(const std::string& expression, ScriptVariableContext* context, std::string& text,
                                double& value) = 0;

protected:
    ~ScriptInterpreter() = default;
};

// The library's expression evaluator: one Lua state for every evaluation. Each expression
// starts from the same clean globals (what it assigns or changes is its own), runs under the
// sandbox's work budget and memory cap, and one that hits a limit gives its default and
// writes one line to stderr. Owned by the LibContext; no lock, so one thread at a time.
// Nothing thrown inside a lookup crosses Lua.
class ScriptManager : public ScriptInterpreter {
public:
    ScriptManager() = default;
    virtual ~ScriptManager();
    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // (Re)starts the state, records the context in the registry and runs the global script.
    bool loadGlobalScript(LibContext* context);
    void shutdown();
    bool isLoaded() const { return loaded; }
    // Why the last expression ended by a limit was stopped ("instruction budget exceeded",
    // "memory limit exceeded", ...); empty while none was.
    const std::string& getLastStop() const { return lastStop; }
    // Bytes the state holds now and at most since it was started (or since the reset).
    std::size_t getMemoryInUse() const { return machine.getSandbox().memoryInUse(); }
    std::size_t getPeakMemory() const { return machine.getSandbox().peakMemory(); }
    void resetPeakMemory() { machine.getSandbox().resetPeakMemory(); }

    void evaluateString(const std::string& expression, ScriptVariableContext* context, std::string& text) override;
    double evaluateDouble(const std::string& expression, ScriptVariableContext* context, double defaultValue) override;
    bool evaluateNumber(const std::string& expression, ScriptVariableContext* context, std::string& text,
                        double& value) override;

    struct Result;

private:
    bool evaluate(const std::string& expression, ScriptVariableContext* context, Result& result);

    CLuaVirtualMachine machine;
    std::unique_ptr<CLuaDebugger> debugger;
    bool loaded = false;
    std::string lastStop;
};

} // namespace Veyra
