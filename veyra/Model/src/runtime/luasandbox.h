#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
struct lua_Debug;

namespace Veyra {

// What one Lua state may spend: a byte cap on everything it allocates and, for the expression
// that is running, a budget of work (VM instructions, pattern-matching steps and bytes
// allocated) with a time limit as a backstop. Owned by the CLuaVirtualMachine, which must
// outlive its state; used only on the thread that evaluates, one evaluation at a time
// (nested evaluations share the budget of the outermost).
class LuaSandbox {
public:
    // Bytes the whole state may hold; expressions need a few kilobytes.
    static constexpr std::size_t MemoryLimit = std::size_t(16) << 20;
    // Work units one outermost evaluation may spend: a VM instruction is one unit, a step of
    // the pattern matcher one, and every 64 bytes allocated one.
    static constexpr std::uint64_t WorkBudget = 1'000'000;
    // Instructions between two checks of the budget.
    static constexpr int HookInterval = 200;
    // Time one outermost evaluation may take, a backstop for work that no unit counts (a
    // comparison of two long strings is one instruction). Ordinary expressions take
    // microseconds.
    static constexpr std::int64_t TimeLimitNanoseconds = 5'000'000'000;

    // Why an evaluation was stopped: the texts of its logged error.
    static constexpr const char* BudgetExceeded = "instruction budget exceeded";
    static constexpr const char* MemoryExceeded = "memory limit exceeded";
    static constexpr const char* TimeExceeded = "time limit exceeded";

    // The allocator handed to lua_newstate, with the sandbox as its user data.
    static void* allocate(void* sandbox, void* block, std::size_t oldSize, std::size_t newSize);
    // The count hook the machine installs.
    static void countHook(lua_State* state, lua_Debug* info);
    // The sandbox of a state made with allocate.
    static LuaSandbox& of(lua_State* state);

    // Adds units to the running evaluation's work and raises a Lua error (after marking the
    // evaluation stopped) once it is over its budget or its time. Only where a Lua error may
    // be raised: no C++ object with a destructor may be alive in the calling frames.
    void charge(lua_State* state, std::uint64_t units);
    // Raises the Lua error of a stopped evaluation; does nothing otherwise. Used after calls
    // that catch errors (pcall, xpcall, coroutine.resume), so that they cannot swallow a stop.
    void rethrowStop(lua_State* state) const;
    // Marks the running evaluation stopped for a reason (a static text).
    void stop(const char* reason);

    bool isRunning() const { return depth > 0; }
    const char* stopReason() const { return frame.stopped; }
    std::size_t memoryInUse() const { return inUse; }
    std::size_t peakMemory() const { return peak; }
    void resetPeakMemory() { peak = inUse; }

private:
    struct Frame {
        std::uint64_t limit = 0;
        std::int64_t deadline = 0;
        const char* stopped = nullptr;
    };

public:
    // One evaluation: a budget of its own within what the enclosing one has left. Made and
    // destroyed outside any Lua call.
    class Scope {
    public:
        explicit Scope(LuaSandbox& sandbox);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // Why the evaluation was stopped, or null.
        const char* stopped() const { return sandbox.frame.stopped; }

    private:
        LuaSandbox& sandbox;
        Frame saved;
    };

private:
    bool overBudget() const;

    std::size_t inUse = 0;
    std::size_t peak = 0;
    std::uint64_t used = 0;
    int depth = 0;
    Frame frame;
};

// Installs the bounded pattern functions in the string library of the state (string.find,
// match, gmatch, gsub and rep): the same results as Lua's own for every pattern, but matching
// recurses at most a fixed depth and charges its steps to the sandbox, and rep refuses a
// result larger than the memory limit before building it. Run inside a protected call.
void installBoundedStringFunctions(lua_State* state);

} // namespace Veyra
