#include "runtime/scriptmanager.h"

#include "runtime/luasandbox.h"
#include "runtime/scriptvariablecontext.h"
#include "values/anyvalue.h"

extern "C" {
#include <lauxlib.h>
#include <lua-bitop.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace Veyra {

// Rules for the C functions below that Lua calls: no C++ exception leaves them (each catches
// everything), and no object with a destructor is alive when a Lua call may raise an error,
// because Lua unwinds with longjmp.

namespace {

// The global script that runs once the state is up; this system has none.
const char GlobalScript[] = "";

// Every call into Lua is protected, so this is unreachable; throwing from here would unwind
// through Lua's own frames, so stop the process with a message instead of doing that.
int panicHandler(lua_State* state)
{
    const char* message = lua_tostring(state, -1);
    std::fprintf(stderr, "Lua Panic: %s\n", message ? message : "");
    std::abort();
}

// "trace"(message): a line on stdout naming the caller's chunk and line.
int traceFunction(lua_State* state)
{
    const char* source = "?";
    int line = -1;
    lua_Debug info;
    if (lua_getstack(state, 1, &info) && lua_getinfo(state, "Sl", &info)) {
        source = info.source ? info.source : "?";
        line = info.currentline;
    }
    const char* message;
    std::size_t length;
    const int type = lua_type(state, 1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        message = lua_tolstring(state, 1, &length);
    } else if (type == LUA_TBOOLEAN) {
        message = lua_toboolean(state, 1) ? "true" : "false";
        length = std::char_traits<char>::length(message);
    } else {
        message = lua_typename(state, type == LUA_TNONE ? LUA_TNIL : type);
        length = std::char_traits<char>::length(message);
    }
    std::fputs("SCRIPT: ", stdout);
    std::fwrite(message, 1, length, stdout);
    std::fprintf(stdout, " -- at %s line %d\n", source, line);
    std::fflush(stdout);
    return 0;
}

// Calls the original function (upvalue 1) with the same arguments and returns what it
// returns, unless the running evaluation was stopped meanwhile: pcall, xpcall and
// coroutine.resume catch errors, and must not catch the one that ends a runaway expression.
int callUnlessStopped(lua_State* state)
{
    const int arguments = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, arguments, LUA_MULTRET);
    LuaSandbox::of(state).rethrowStop(state);
    return lua_gettop(state);
}

void wrapUnlessStopped(lua_State* state, int table, const char* name)
{
    if (table < 0 && table > LUA_REGISTRYINDEX)
        table = lua_gettop(state) + table + 1; // the pushes below move relative indices
    lua_getfield(state, table, name);
    lua_pushcclosure(state, callUnlessStopped, 1);
    lua_setfield(state, table, name);
}

// Only these libraries: expressions come from files in the writable data folder, so nothing
// that reaches files, processes, other chunks, environments, metatables or the collector is
// opened. The globals left here are the clean template every expression starts from.
int openLibraries(lua_State* state)
{
    const lua_CFunction openers[] = {luaopen_base, luaopen_string, luaopen_math, luaopen_table, luaopen_bit};
    const char* names[] = {"", LUA_STRLIBNAME, LUA_MATHLIBNAME, LUA_TABLIBNAME, "bit"};
    for (std::size_t i = 0; i < std::size(openers); ++i) {
        lua_pushcfunction(state, openers[i]);
        lua_pushstring(state, names[i]);
        lua_call(state, 1, 0);
    }
    for (const char* name :
         {"dofile", "loadfile", "load", "loadstring", "require", "module", "getfenv", "setfenv", "getmetatable",
          "setmetatable", "rawget", "rawset", "rawequal", "newproxy", "collectgarbage"}) {
        lua_pushnil(state);
        lua_setfield(state, LUA_GLOBALSINDEX, name);
    }
    wrapUnlessStopped(state, LUA_GLOBALSINDEX, "pcall");
    wrapUnlessStopped(state, LUA_GLOBALSINDEX, "xpcall");
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_COLIBNAME);
    wrapUnlessStopped(state, -1, "resume");
    lua_pop(state, 1);
    installBoundedStringFunctions(state);
    lua_pushcfunction(state, traceFunction);
    lua_setfield(state, LUA_GLOBALSINDEX, "trace");
    return 0;
}

int collectGarbage(lua_State* state)
{
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}

int storeContext(lua_State* state)
{
    void* context = lua_touserdata(state, 1);
    lua_pushstring(state, "context");
    lua_pushlightuserdata(state, context);
    lua_settable(state, LUA_REGISTRYINDEX);
    return 0;
}

// A model value as Lua will see it, prepared outside any Lua call.
struct Lookup {
    enum Kind { Global, Number, Boolean, Text, Parts, Error } kind = Global;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::vector<std::string> parts;
};

// Per thread, so a value survives from the C++ step to the Lua step without a local
// object that a Lua error would jump over.
thread_local Lookup lookupResult;

void setError(Lookup& result, const char* message) noexcept
{
    result.kind = Lookup::Error;
    try {
        result.text = message;
    } catch (...) {
        result.text.clear();
    }
}

void convertValue(const AnyValue& value, Lookup& result)
{
    switch (value.getValueType()) {
    case ValueType::String:
        result.kind = Lookup::Text;
        result.text = value.get<MString>();
        break;
    case ValueType::DString:
        result.kind = Lookup::Parts;
        result.parts = value.get<MDString>();
        break;
    case ValueType::Boolean:
        result.kind = Lookup::Boolean;
        result.boolean = static_cast<long long>(value.toDouble()) != 0;
        break;
    default:
        result.kind = Lookup::Number;
        result.number = value.toDouble();
        break;
    }
}

// The C++ half of a lookup: walks the context chain. A context that throws fails the
// expression, except getParent: an object without a parent simply ends the chain.
void resolveVariable(ScriptVariableContext* context, const char* key, std::size_t length, Lookup& result) noexcept
{
    try {
        const std::string name(key, length);
        ScriptVariableContext* current = context;
        while (current) {
            if (current->hasVariable(name)) {
                const AnyValue value = current->getVariable(name);
                convertValue(value, result);
                return;
            }
            try {
                current = current->getParent();
            } catch (...) {
                current = nullptr;
            }
        }
        result.kind = Lookup::Global;
    } catch (const std::exception& error) {
        setError(result, error.what());
    } catch (...) {
        setError(result, "variable lookup failed");
    }
}

// The context of one evaluation, held by its "__index" closure. Cleared when the evaluation
// ends, so a closure that somehow outlived it could never reach a context that has gone.
struct ContextBox {
    ScriptVariableContext* context;
};

// Pushes the global at index 2 as this expression sees it. The clean template (the state's
// globals) is never handed out itself: "_G" is the expression's own environment (index 1),
// and a library table is the expression's own copy, made on first use and kept in the
// closure's upvalue 2, so that nothing an expression changes reaches the next one.
int pushGlobal(lua_State* state)
{
    if (lua_type(state, 2) == LUA_TSTRING && std::strcmp(lua_tostring(state, 2), "_G") == 0) {
        lua_pushvalue(state, 1);
        return 1;
    }
    lua_pushvalue(state, 2);
    lua_rawget(state, LUA_GLOBALSINDEX);
    if (!lua_istable(state, -1))
        return 1;
    const int original = lua_gettop(state);
    const int copies = lua_upvalueindex(2);
    lua_pushvalue(state, 2);
    lua_rawget(state, copies);
    if (!lua_isnil(state, -1))
        return 1;
    lua_pop(state, 1);
    int size = 0;
    for (lua_pushnil(state); lua_next(state, original) != 0; lua_pop(state, 1))
        ++size;
    lua_createtable(state, 0, size);
    lua_pushnil(state);
    while (lua_next(state, original) != 0) {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, -4);
    }
    lua_pushvalue(state, 2);
    lua_pushvalue(state, -2);
    lua_rawset(state, copies);
    return 1;
}

// "__index" of every expression's environment; upvalue 1 is the evaluation's ContextBox.
int lookupVariable(lua_State* state)
{
    auto* box = static_cast<ContextBox*>(lua_touserdata(state, lua_upvalueindex(1)));
    if (!lua_istable(state, 1))
        return 0;
    const int keyType = lua_type(state, 2);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)
        return 0;
    std::size_t length = 0;
    const char* key = lua_tolstring(state, 2, &length);

    Lookup& result = lookupResult;
    result.kind = Lookup::Global;
    if (box && box->context)
        resolveVariable(box->context, key, length, result);

    switch (result.kind) {
    case Lookup::Global:
        return pushGlobal(state);
    case Lookup::Number:
        lua_pushnumber(state, result.number);
        return 1;
    case Lookup::Boolean:
        lua_pushboolean(state, result.boolean);
        return 1;
    case Lookup::Text:
        lua_pushlstring(state, result.text.data(), result.text.size());
        return 1;
    case Lookup::Parts:
        lua_createtable(state, static_cast<int>(result.parts.size()), 0);
        for (std::size_t i = 0; i < result.parts.size(); ++i) {
            lua_pushlstring(state, result.parts[i].data(), result.parts[i].size());
            lua_rawseti(state, -2, static_cast<int>(i + 1));
        }
        return 1;
    case Lookup::Error:
        lua_pushlstring(state, result.text.data(), result.text.size());
        return lua_error(state);
    }
    return 0;
}

bool copyText(std::string& out, const char* text, std::size_t length) noexcept
{
    try {
        out.assign(text, length);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// What one evaluation produced, read off the Lua stack inside the protected call.
struct ScriptManager::Result {
    const std::string* chunk = nullptr;
    ScriptVariableContext* context = nullptr;
    bool ok = false;
    int type = LUA_TNONE;
    double number = 0;
    bool readsAsNumber = false;
    bool boolean = false;
    std::string text;
};

namespace {

// Everything Lua does for one evaluation, run under lua_cpcall so that even an allocation
// failure while building the environment comes back as an error code.
int runEvaluation(lua_State* state)
{
    auto* result = static_cast<ScriptManager::Result*>(lua_touserdata(state, 1));
    lua_gc(state, LUA_GCSTEP, 1);
    if (luaL_loadbuffer(state, result->chunk->data(), result->chunk->size(), "Temp") != 0)
        return 0;
    lua_createtable(state, 0, 0);
    lua_createtable(state, 0, 1);
    auto* box = static_cast<ContextBox*>(lua_newuserdata(state, sizeof(ContextBox)));
    box->context = result->context;
    lua_createtable(state, 0, 0);
    lua_pushcclosure(state, lookupVariable, 2);
    lua_setfield(state, -2, "__index");
    lua_setmetatable(state, -2);
    lua_setfenv(state, -2);
    const int status = lua_pcall(state, 0, 1, 0);
    box->context = nullptr;
    if (status != 0)
        return 0;

    result->type = lua_type(state, -1);
    std::size_t length = 0;
    const char* text = nullptr;
    switch (result->type) {
    case LUA_TNUMBER:
        result->number = lua_tonumber(state, -1);
        result->readsAsNumber = true;
        lua_pushvalue(state, -1);
        text = lua_tolstring(state, -1, &length);
        break;
    case LUA_TSTRING:
        result->readsAsNumber = lua_isnumber(state, -1) != 0;
        result->number = lua_tonumber(state, -1);
        text = lua_tolstring(state, -1, &length);
        break;
    case LUA_TBOOLEAN:
        result->boolean = lua_toboolean(state, -1) != 0;
        break;
    default:
        break;
    }
    if (text && !copyText(result->text, text, length))
        return 0;
    result->ok = true;
    return 0;
}

// One line on stderr for an expression that was ended by a limit; the text is cut, since it
// comes from a file and may be long.
void reportStopped(const char* reason, const std::string& expression)
{
    constexpr std::size_t Shown = 120;
    const std::string shown = expression.size() > Shown ? expression.substr(0, Shown) + "..." : expression;
    std::fprintf(stderr, "Lua expression stopped (%s), its default is used: %s\n", reason, shown.c_str());
}

} // namespace

CLuaVirtualMachine::~CLuaVirtualMachine()
{
    close();
}

bool CLuaVirtualMachine::init()
{
    if (ready)
        close();
    state = lua_newstate(LuaSandbox::allocate, &sandbox);
    if (!state)
        return false;
    ready = true;
    sandbox.resetPeakMemory();
    lua_atpanic(state, panicHandler);
    lua_sethook(state, LuaSandbox::countHook, LUA_MASKCOUNT, LuaSandbox::HookInterval);
    if (lua_cpcall(state, openLibraries, nullptr) != 0) {
        close();
        return false;
    }
    return true;
}

bool CLuaVirtualMachine::close()
{
    if (state)
        lua_close(state);
    state = nullptr;
    ready = false;
    return true;
}

bool CLuaVirtualMachine::runBuffer(const char* text, std::size_t length, const char* chunkName)
{
    if (!state)
        return false;
    const int top = lua_gettop(state);
    LuaSandbox::Scope scope(sandbox);
    const bool ran = luaL_loadbuffer(state, text, length, chunkName ? chunkName : "Temp") == 0 &&
                     lua_pcall(state, 0, LUA_MULTRET, 0) == 0;
    lua_settop(state, top);
    return ran;
}

CLuaDebugger::CLuaDebugger(CLuaVirtualMachine& machine) : machine(machine)
{
    if (machine.isReady()) {
        machine.setDebugger(this);
        lua_sethook(machine.getState(), LuaSandbox::countHook, LUA_MASKCOUNT, hookCount);
    }
}

CLuaDebugger::~CLuaDebugger()
{
    // The count hook stays: it is what bounds every expression, debugger or not.
    if (machine.isReady()) {
        lua_sethook(machine.getState(), LuaSandbox::countHook, LUA_MASKCOUNT, hookCount);
        machine.setDebugger(nullptr);
    }
}

CLuaRestoreStack::CLuaRestoreStack(CLuaVirtualMachine& machine)
{
    if (machine.isReady()) {
        state = machine.getState();
        top = lua_gettop(state);
    }
}

CLuaRestoreStack::~CLuaRestoreStack()
{
    if (state)
        lua_settop(state, top);
}

ScriptManager::~ScriptManager()
{
    shutdown();
}

bool ScriptManager::loadGlobalScript(LibContext* context)
{
    if (loaded)
        shutdown();
    if (!machine.init())
        return false;
    if (!debugger)
        debugger = std::make_unique<CLuaDebugger>(machine);
    if (lua_cpcall(machine.getState(), storeContext, context) != 0)
        return false;
    const bool ran = machine.runBuffer(GlobalScript, sizeof GlobalScript - 1, "GlobalScript.lua");
    loaded = true;
    return ran;
}

void ScriptManager::shutdown()
{
    if (!loaded)
        return;
    debugger.reset();
    machine.close();
    loaded = false;
}

bool ScriptManager::evaluate(const std::string& expression, ScriptVariableContext* context, Result& result)
{
    if (!machine.isReady() || !machine.getState())
        return false;
    lua_State* state = machine.getState();
    LuaSandbox& sandbox = machine.getSandbox();
    // Garbage left by an earlier expression must not make this one run out of memory.
    if (sandbox.memoryInUse() > LuaSandbox::MemoryLimit / 2)
        lua_cpcall(state, collectGarbage, nullptr);
    CLuaRestoreStack restore(machine);
    const std::string chunk = "return (" + expression + ")";
    result.chunk = &chunk;
    result.context = context;
    const char* stopped = nullptr;
    int status = 0;
    {
        LuaSandbox::Scope scope(sandbox);
        status = lua_cpcall(state, runEvaluation, &result);
        stopped = scope.stopped();
    }
    if (stopped) {
        lastStop = stopped;
        reportStopped(stopped, expression);
        lua_cpcall(state, collectGarbage, nullptr);
        return false;
    }
    return status == 0 && result.ok;
}

void ScriptManager::evaluateString(const std::string& expression, ScriptVariableContext* context, std::string& text)
{
    Result result;
    if (!evaluate(expression, context, result))
        return;
    if (result.type == LUA_TNUMBER || result.type == LUA_TSTRING)
        text = result.text;
    else if (result.type == LUA_TBOOLEAN)
        text = result.boolean ? "true" : "false";
}

double ScriptManager::evaluateDouble(const std::string& expression, ScriptVariableContext* context, double defaultValue)
{
    Result result;
    if (!evaluate(expression, context, result))
        return defaultValue;
    if ((result.type == LUA_TNUMBER || result.type == LUA_TSTRING) && result.readsAsNumber)
        return result.number;
    if (result.type == LUA_TBOOLEAN)
        return result.boolean ? 1.0 : 0.0;
    return defaultValue;
}

bool ScriptManager::evaluateNumber(const std::string& expression, ScriptVariableContext* context, std::string& text,
                                   double& value)
{
    Result result;
    if (!evaluate(expression, context, result))
        return false;
    switch (result.type) {
    case LUA_TSTRING:
        text = result.text;
        return false;
    case LUA_TNUMBER:
        value = result.number;
        return true;
    case LUA_TBOOLEAN:
        value = result.boolean ? 1.0 : 0.0;
        return true;
    default:
        return false;
    }
}

} // namespace Veyra
