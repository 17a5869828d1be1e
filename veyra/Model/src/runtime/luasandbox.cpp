#include "runtime/luasandbox.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace Veyra {

namespace {

// Allocated bytes per work unit.
constexpr std::size_t BytesPerUnit = 64;

// A coarse monotonic clock: read at every hook, so it must cost next to nothing, and a
// resolution of milliseconds is plenty for a limit of seconds.
std::int64_t nowNanoseconds()
{
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
        return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

void* LuaSandbox::allocate(void* user, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto* sandbox = static_cast<LuaSandbox*>(user);
    if (newSize == 0) {
        std::free(block);
        sandbox->inUse -= oldSize;
        return nullptr;
    }
    // Shrinking never fails (Lua relies on it); growing is refused past the cap or once the
    // running evaluation is stopped or out of budget, which Lua raises as a memory error.
    if (newSize > oldSize && sandbox->depth > 0) {
        const std::size_t grown = newSize - oldSize;
        sandbox->used += grown / BytesPerUnit;
        if (sandbox->inUse + grown > MemoryLimit)
            sandbox->stop(MemoryExceeded);
        else if (sandbox->used > sandbox->frame.limit)
            sandbox->stop(BudgetExceeded);
        if (sandbox->frame.stopped)
            return nullptr;
    }
    void* moved = std::realloc(block, newSize);
    if (!moved)
        return nullptr;
    sandbox->inUse = sandbox->inUse - oldSize + newSize;
    sandbox->peak = std::max(sandbox->peak, sandbox->inUse);
    return moved;
}

void LuaSandbox::countHook(lua_State* state, lua_Debug*)
{
    of(state).charge(state, HookInterval);
}

LuaSandbox& LuaSandbox::of(lua_State* state)
{
    void* user = nullptr;
    lua_getallocf(state, &user);
    return *static_cast<LuaSandbox*>(user);
}

bool LuaSandbox::overBudget() const
{
    return used > frame.limit;
}

void LuaSandbox::charge(lua_State* state, std::uint64_t units)
{
    if (depth == 0)
        return;
    used += units;
    if (!frame.stopped) {
        if (overBudget())
            stop(BudgetExceeded);
        else if (nowNanoseconds() > frame.deadline)
            stop(TimeExceeded);
    }
    rethrowStop(state);
}

void LuaSandbox::rethrowStop(lua_State* state) const
{
    if (depth > 0 && frame.stopped)
        luaL_error(state, "%s", frame.stopped);
}

void LuaSandbox::stop(const char* reason)
{
    if (depth > 0 && !frame.stopped)
        frame.stopped = reason;
}

LuaSandbox::Scope::Scope(LuaSandbox& sandbox) : sandbox(sandbox), saved(sandbox.frame)
{
    Frame inner;
    inner.limit = sandbox.used + WorkBudget;
    inner.deadline = nowNanoseconds() + TimeLimitNanoseconds;
    if (sandbox.depth > 0) {
        // A nested evaluation spends what the enclosing one has left, never more.
        inner.limit = std::min(inner.limit, saved.limit);
        inner.deadline = std::min(inner.deadline, saved.deadline);
    }
    sandbox.frame = inner;
    ++sandbox.depth;
}

LuaSandbox::Scope::~Scope()
{
    --sandbox.depth;
    sandbox.frame = saved;
}

} // namespace Veyra
