// Evaluations per second of a typical definition condition through the ScriptManager (fresh
// environment, sandbox budget and context lookups per evaluation) against loading and running
// the same chunk on a bare Lua state with the variables as globals; once with a condition on
// model values only, once with one that also calls the math library (the expression then gets
// its own copy of that library table).
#include "veyra/runtime/scriptmanager.h"
#include "veyra/runtime/scriptvariablecontext.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

const std::string Condition = "NumBands >= 2 and UserPEQ == 1";
const std::string LibraryCondition = "math.floor(NumBands / 2) >= 2 and UserPEQ == 1";

class Scope : public Veyra::ScriptVariableContext {
public:
    explicit Scope(Scope* parent) : parent(parent) {}
    Veyra::AnyValue getVariable(const std::string& name) override { return variables.at(name); }
    bool hasVariable(const std::string& name) override { return variables.count(name) != 0; }
    ScriptVariableContext* getParent() override { return parent; }
    std::map<std::string, Veyra::AnyValue> variables;
    Scope* parent;
};

void BM_ScriptManagerCondition(benchmark::State& state, const std::string& condition)
{
    Veyra::ScriptManager scripts;
    scripts.loadGlobalScript(nullptr);
    Scope object(nullptr);
    object.variables["NumBands"] = Veyra::AnyValue(8);
    Scope member(&object);
    member.variables["UserPEQ"] = Veyra::AnyValue(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(scripts.evaluateDouble(condition, &member, 1.0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ScriptManagerCondition, values, Condition);
BENCHMARK_CAPTURE(BM_ScriptManagerCondition, library, LibraryCondition);

void BM_RawLuaCondition(benchmark::State& state, const std::string& condition)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_pushnumber(lua, 8);
    lua_setglobal(lua, "NumBands");
    lua_pushnumber(lua, 1);
    lua_setglobal(lua, "UserPEQ");
    const std::string chunk = "return (" + condition + ")";
    for (auto _ : state) {
        luaL_loadbuffer(lua, chunk.data(), chunk.size(), "Temp");
        lua_pcall(lua, 0, 1, 0);
        benchmark::DoNotOptimize(lua_toboolean(lua, -1));
        lua_settop(lua, 0);
    }
    lua_close(lua);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_RawLuaCondition, values, Condition);
BENCHMARK_CAPTURE(BM_RawLuaCondition, library, LibraryCondition);

} // namespace

BENCHMARK_MAIN();
