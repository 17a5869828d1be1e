/*
 * Drives script generators through next, send, throw and close, and checks both the results and
 * what the bodies leave behind. A body runs on a thread of its own, taken at the first resume and
 * given back when the body ends or its generator is dropped. The tests therefore count threads in
 * procfs as well as reading the interpreter's generatorThreads, activeCoroutines and scopes.
 * Scripts within a test share one interpreter, so globals such as it carry a suspended generator
 * from one run to the next.
 */
#include "interpreter/scriptrun.h"
#include "interpreter/tinyjs.h"
#include "runtime/scriptcoroutine.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Threads of this process in procfs: all of them, or only the engine's (by their name).
std::size_t threadCount(bool engineOnly = true)
{
    // Stays 0 if the directory can't be opened.
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            // Skips the entries for the directory itself and its parent; the others are named by
            // thread id.
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            // A thread may end between the listing and the read. Its name then can't be read and
            // it is not counted as the engine's. Linux keeps at most 15 characters of a thread
            // name, so kThreadName has to fit in that for the comparison to hold.
            if (!engineOnly || (std::getline(comm, name) && name == CScriptThread::kThreadName))
                ++count;
        }
        closedir(dir);
    }
    return count;
}

// Joined threads leave procfs a moment after the join: poll with a deadline.
bool threadCountReturnsTo(std::size_t expected)
{
    // A steady clock keeps the ten seconds right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadCount() != expected) {
        // Giving up with false turns a thread that never ends into a failed expectation instead of
        // a hanging test.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares unequal, so it needs no length check.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// One script per step, run in turn on one interpreter: the step's outcome as the run describes it.
struct Case {
    const char* name;
    // Must run without failing; it usually defines the body and creates the generator, and may
    // already resume it.
    const char* setup;
    // Pairs of a script and its exact expected outcome. Order matters, since each step resumes the
    // body where the previous one left it.
    std::vector<std::pair<const char*, const char*>> steps;
};

// What a run reports when next is called on a generator that has ended and the script doesn't
// catch the StopIteration.
const char* const kStop = "Error: uncaught exception: '[object StopIteration]' in native function 'Generator.next'";

void runCase(const Case& c, CTinyJS& js)
{
    bool failed = false;
    const std::string setup = runScriptDescribed(js, c.setup, {}, &failed);
    // Without a working setup the steps mean nothing, so this leaves runCase at once. The steps
    // use EXPECT, so one wrong outcome still lets the rest run.
    ASSERT_FALSE(failed) << c.name << ": " << setup;
    for (const auto& [script, expected] : c.steps)
        EXPECT_EQ(runScriptDescribed(js, script), expected) << c.name << ": " << script;
    // Whatever a step did, the caller's side is whole again.
    EXPECT_EQ(js.scopes.size(), 1u) << c.name;
    // A resumed body works on the same interpreter as its caller, so a yield, an end or an error
    // inside it must each hand back the caller's scopes, tokens and catch state.
    EXPECT_TRUE(js.activeCoroutines.empty()) << c.name;
    EXPECT_EQ(js.currentTokens, nullptr) << c.name;
    EXPECT_FALSE(js.throwIsCatchable) << c.name;
}

// Covers where a body may suspend, what enters and leaves it, and how it ends. An error that
// leaves the body ends it for good: later calls to next give StopIteration. A refused send is
// different: send(5) on a newborn generator fails without starting it, and send(undefined) then
// runs it to the first yield.
TEST(ScriptGenerator, MethodsDriveAScriptWrittenBody)
{
    // Two rows worth tracing. In g(1), the 1 read before the yield must survive the suspension:
    // send(4) makes the sum 1 + 4 * 3 = 13. In the with row, a = 5 writes to o.a, so b is 10 and a
    // + b is 15, while the global a keeps 'outer' and is what the last yield sees once the with
    // block is left.
    const std::vector<Case> cases = {
        {"yields in turn, then StopIteration without running again",
         "var runs = 0; function g() { runs++; yield 1; yield 2 } var it = g()",
         {{"runs", "number: 0"},
          {"it.next()", "number: 1"},
          {"it.next()", "number: 2"},
          {"it.next()", kStop},
          {"it.next()", kStop},
          {"runs", "number: 1"}}},
        {"a call runs no statement and gives a generator",
         "var ran = false; function g() { ran = true; yield 1 } var it = g()",
         {{"ran", "boolean: false"},
          {"typeof it.next", "string: function"},
          {"Object.prototype.toString.call(it)", "string: [object Generator]"}}},
        {"send on a newborn generator, then into the suspended yield",
         "var seen = []; function g() { seen[seen.length] = yield 1; seen[seen.length] = yield 2 } var it = g()",
         {{"it.send(5)", "TypeError: attempt to send value to newborn generator in native function 'Generator.send'"},
          {"seen.length", "number: 0"},
          {"it.send(undefined)", "number: 1"},
          {"it.send(5)", "number: 2"},
          {"it.next()", kStop},
          {"seen[0] + ',' + seen[1]", "string: 5,undefined"},
          {"seen[1] === undefined", "boolean: true"}}},
        {"a yield suspends in the middle of an expression",
         "function g(a) { var x = a + (yield a) * 3; yield x } var it = g(1)",
         {{"it.next()", "number: 1"}, {"it.send(4)", "number: 13"}}},
        {"a yield followed by a semicolon, a closing brace or a line break yields undefined",
         "function g() { yield; { yield } yield\n7 } var it = g()",
         {{"it.next() === undefined", "boolean: true"},
          {"it.next() === undefined", "boolean: true"},
          {"it.next() === undefined", "boolean: true"},
          {"it.next()", kStop}}},
        {"throw without a catch ends the body with the value",
         "var after = false; function g() { yield 1; after = true } var it = g(); it.next()",
         {{"it.throw('boom')", "Error: uncaught exception: 'boom' in native function 'Generator.throw'"},
          {"after", "boolean: false"},
          {"it.next()", kStop}}},
        {"close and throw on a newborn generator never start it",
         "var ran = false; function g() { ran = true; yield 1 } var a = g(); var b = g()",
         {{"a.close()", "undefined: undefined"},
          {"a.next()", kStop},
          {"b.throw(3)", "Error: uncaught exception: '3' in native function 'Generator.throw'"},
          {"b.next()", kStop},
          {"ran", "boolean: false"}}},
        {"close on a suspended generator unwinds it quietly",
         "var after = false; function g() { yield 1; after = true; yield 2 } var it = g(); it.next()",
         {{"it.close()", "undefined: undefined"}, {"after", "boolean: false"}, {"it.next()", kStop}}},
        {"let scopes opened in the body survive a yield",
         "var x = 'outer'; function g() { let x = 1; { let x = 2; yield x; x += 10; yield x } yield x }"
         " var it = g(); var other = g()",
         {{"it.next()", "number: 2"},
          {"other.next()", "number: 2"},
          {"x", "string: outer"},
          {"it.next()", "number: 12"},
          {"it.next()", "number: 1"},
          {"other.next()", "number: 12"}}},
        {"values a suspended body holds mid-expression outlive the end of the caller's run",
         "function g() { var r = [{a: 1}, (yield 1), {b: 2}]; yield r[0].a + r[2].b } var it = g(); it.next()",
         {{"it.next()", "number: 3"}}},
        {"for-of and for-in over a generator end quietly at its end",
         "function g(n) { for (var i = 1; i <= n; i++) yield i * 10 } var a = '', b = '';"
         " for (var v of g(3)) a += v + ';'; for (var k in g(2)) b += k + ';'",
         {{"a + '|' + b", "string: 10;20;30;|10;20;"}}},
        {"throw caught in the body, which yields again",
         "function g() { try { yield 1 } catch (e) { yield e + 2 } yield 9 } var it = g(); it.next()",
         {{"it.throw(1)", "number: 3"}, {"it.next()", "number: 9"}, {"it.next()", kStop}}},
        {"close runs a pending finally and no catch",
         "var cleaned = false, caught = false; function g() { try { try { yield 1 } catch (e) { caught = true } }"
         " finally { cleaned = true } } var it = g(); it.next()",
         {{"it.close()", "undefined: undefined"},
          {"cleaned + ',' + caught", "string: true,false"},
          {"it.next()", kStop}}},
        {"a yield in a finally block run by close fails",
         "function g() { try { yield 1 } finally { yield 2 } } var it = g(); it.next()",
         {{"it.close()", "TypeError: yield from closing generator function in native function 'Generator.close'"},
          {"it.next()", kStop}}},
        {"with and let block scopes survive a yield",
         "var o = {a: 1}, a = 'outer'; function g() { with (o) { yield a; a = 5; let (b = a * 2) { yield b;"
         " yield a + b } } yield a } var it = g()",
         {{"it.next()", "number: 1"},
          {"a", "string: outer"},
          {"it.next()", "number: 10"},
          {"it.next()", "number: 15"},
          {"o.a + ',' + it.next()", "string: 5,outer"}}},
        {"parameters, arguments and this live in the generator's scope",
         "var o = { base: 10, gen: function (a) { yield this.base + a; yield arguments.length } }; var it = o.gen(5, "
         "6)",
         {{"it.next()", "number: 15"}, {"it.next()", "number: 2"}}},
        {"a body resumes another generator",
         "function inner() { yield 'a'; yield 'b' } function outer() { var i = inner(); yield i.next() + 1;"
         " yield i.next() + 2 } var it = outer()",
         {{"it.next()", "string: a1"}, {"it.next()", "string: b2"}, {"it.next()", kStop}}},
        {"a body calling its own generator is refused",
         "function g() { it.next(); yield 1 } var it = g()",
         {{"it.next()", "TypeError: generator is already running in native function 'Generator.next'"},
          {"it.next()", kStop}}},
        {"a method on a value that is no generator",
         "function g() { yield 1 } var it = g()",
         {{"it.next.call({})", "TypeError: next method called on incompatible Object in native function "
                               "'Generator.next'"},
          {"it.send.call(5, 1)", "TypeError: send method called on incompatible Object in native function "
                                 "'Generator.send'"},
          {"it.next()", "number: 1"}}},
    };
    for (const Case& c : cases) {
        // A fresh interpreter per case, because the cases reuse global names such as g and it.
        CTinyJS js;
        runCase(c, js);
    }
}

TEST(ScriptGenerator, AThousandSuspendedGeneratorsGoWithTheirThreadsAndValues)
{
    const std::size_t threadsBefore = threadCount();
    // Declared outside the block because it is compared once more after the interpreter is gone.
    std::size_t processThreadsBefore = 0;
    {
        CTinyJS js;
        // One generator run to its end first: a sanitizer starts its helper thread with the first.
        ASSERT_EQ(runScriptDescribed(js, "function g(i) { var local = [i]; yield i; yield local } var all = g(0);"
                                         " all.next(); all.next(); all = 0; var i = 0; i"),
                  "number: 0");
        // The first generator's thread must have left procfs before the counts below are taken as
        // baselines.
        ASSERT_TRUE(threadCountReturnsTo(threadsBefore));
        processThreadsBefore = threadCount(false);
        // Taken when g, all and i already exist and both variables hold 0. Setting them back to 0
        // later must therefore give exactly this count.
        const std::size_t valuesBefore = js.liveValueCount();
        // The second next on the last generator returns its local array [999], which shows that
        // locals survive the suspension.
        EXPECT_EQ(runScriptDescribed(js, "all = []; for (i = 0; i < 1000; i++) { all[i] = g(i); all[i].next() }"
                                         " all[999].next()[0]"),
                  "number: 999");
        EXPECT_EQ(js.generatorThreads.size(), 1000u);
        // No polling is needed here: each body has started and is suspended, so its thread is sure
        // to be listed.
        EXPECT_EQ(threadCount(), threadsBefore + 1000);
        EXPECT_EQ(runScriptDescribed(js, "all = 0; i = 0"), "number: 0");
        // Overwriting the array drops all 1000 generators. The interpreter's own list is empty at
        // once, while procfs may lag and is polled.
        EXPECT_TRUE(js.generatorThreads.empty());
        EXPECT_TRUE(threadCountReturnsTo(threadsBefore)) << threadCount() << " threads";
        // Counts every thread of the process, so one left behind under another name would show as
        // well.
        EXPECT_EQ(threadCount(false), processThreadsBefore);
        EXPECT_EQ(js.liveValueCount(), valuesBefore);

        // Left suspended when the interpreter goes: its destruction ends them.
        EXPECT_EQ(runScriptDescribed(js, "var kept = [g(1), g(2)]; kept[0].next() + kept[1].next()"), "number: 3");
        EXPECT_EQ(threadCount(), threadsBefore + 2);
    }
    // Checked after the block so that the interpreter's destructor has already run with two bodies
    // still suspended.
    EXPECT_TRUE(threadCountReturnsTo(threadsBefore)) << threadCount() << " threads";
    EXPECT_EQ(threadCount(false), processThreadsBefore);
}

TEST(ScriptGenerator, ASuspendedBodyDroppedRunsNoMoreScript)
{
    const std::size_t threadsBefore = threadCount();
    CTinyJS js;
    ASSERT_EQ(
        runScriptDescribed(js, "var after = false; function g() { yield 1; after = true } var it = g(); it.next()"),
        "number: 1");
    EXPECT_EQ(threadCount(), threadsBefore + 1);
    // Dropping the last reference unwinds the body from its yield, and the statement after the
    // yield must not run.
    EXPECT_EQ(runScriptDescribed(js, "it = undefined; after"), "boolean: false");
    EXPECT_TRUE(threadCountReturnsTo(threadsBefore)) << threadCount() << " threads";
}

TEST(ScriptGenerator, ACycleThroughAnUnreachableSuspendedGeneratorIsBroken)
{
    const std::size_t threadsBefore = threadCount();
    CTinyJS js;
    ASSERT_EQ(runScriptDescribed(js, "var after = false; function g() { yield 1; after = true } 0"), "number: 0");
    // Taken after g and after are defined, so only what the next script leaves behind could raise
    // it.
    const std::size_t valuesBefore = js.liveValueCount();
    // The generator holds itself; once the function returns nothing else reaches it.
    EXPECT_EQ(runScriptDescribed(js, "(function () { var it = g(); it.self = it; return it.next() })()"), "number: 1");
    EXPECT_TRUE(js.generatorThreads.empty());
    EXPECT_TRUE(threadCountReturnsTo(threadsBefore)) << threadCount() << " threads";
    EXPECT_EQ(js.liveValueCount(), valuesBefore);
    EXPECT_EQ(runScriptDescribed(js, "after"), "boolean: false");

    // While a reachable generator is suspended, an unreachable one waits: the reachable body's
    // stack may hold it.
    EXPECT_EQ(runScriptDescribed(js, "var kept = g(); kept.next() + (function () { var it = g(); it.self = it;"
                                     " return it.next() })()"),
              "number: 2");
    // The second generator is unreachable, but its thread stays as long as kept is suspended.
    EXPECT_EQ(js.generatorThreads.size(), 2u);
    // Dropping kept removes the reason to wait, so the same run also clears the generator left in
    // its cycle.
    EXPECT_EQ(runScriptDescribed(js, "kept = 0"), "number: 0");
    EXPECT_TRUE(js.generatorThreads.empty());
    EXPECT_TRUE(threadCountReturnsTo(threadsBefore)) << threadCount() << " threads";
}

TEST(ScriptGenerator, AnEndedBodysThreadIsJoinedAtOnce)
{
    CTinyJS js;
    // The three bodies end in different ways: by running out, by close and, in the next script, by
    // throw. The last call here is the one that runs ended to its end, hence the StopIteration
    // outcome.
    ASSERT_EQ(runScriptDescribed(js, "function g() { yield 1 } var ended = g(), closed = g(), thrown = g();"
                                     " ended.next(); closed.next(); thrown.next(); closed.close(); ended.next()"),
              kStop);
    EXPECT_EQ(runScriptDescribed(js, "thrown.throw(2)"),
              "Error: uncaught exception: '2' in native function 'Generator.throw'");
    // Kept by the script, yet none holds a thread or its stack any more.
    for (const char* name : {"ended", "closed", "thrown"}) {
        CScriptVarPtr generator = js.root->findOwnProperty(name)->value;
        ASSERT_TRUE(generator->isGenerator()) << name;
        // Having started stays true after the end, so it can't be used to tell whether a thread is
        // still held.
        EXPECT_TRUE(generator.as<CScriptVarGenerator>()->coroutine.hasStarted()) << name;
        EXPECT_FALSE(generator.as<CScriptVarGenerator>()->coroutine.holdsThread()) << name;
    }
    EXPECT_TRUE(js.generatorThreads.empty());
}

TEST(ScriptGenerator, LimitsCountTheBodiesWork)
{
    struct Limited {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*limit)(CScriptLimits&);
        const char* setup;
        const char* step;
        // Only the beginning of the outcome is compared, so a position reported after the message
        // need not be spelled out.
        const char* expectedStart;
    };
    // Each row makes one limit the first to be reached. For the memory cap, doubling 'x' twelve
    // times already gives 4096 characters. For the endless nesting, every body waits inside its
    // own yield expression for the next generator, so fifty threads are held at once when the
    // following one is refused.
    const Limited cases[] = {
        {"a body looping forever is stopped by the budget", [](CScriptLimits& l) { l.instructionBudget = 100000; },
         "function g() { yield 1; while (true) {} } var it = g(); it.next()", "it.next()",
         "Error: script budget exceeded"},
        {"a try in the body does not catch the budget", [](CScriptLimits& l) { l.instructionBudget = 100000; },
         "var caught = false; function g() { yield 1; try { while (true) {} } catch (e) { caught = true;"
         " yield 2 } } var it = g(); it.next()",
         "it.next()", "Error: script budget exceeded"},
        {"a body's strings count against the memory cap", [](CScriptLimits& l) { l.memoryCap = 4096; },
         "function g() { var s = 'x'; yield 1; while (true) s = s + s } var it = g(); it.next()", "it.next()",
         "Error: out of memory"},
        {"deep recursion in a body stops at its thread's stack, not past it",
         [](CScriptLimits& l) {
             // Raised far out of reach so that the small thread stack set next is what stops the
             // recursion.
             l.recursionBound = 1 << 30;
             l.generatorStackSize = 512 << 10;
         },
         "function r(n) { return r(n + 1) + 1 } function g() { yield 1; yield r(0) } var it = g(); it.next()",
         "it.next()", "Error: too much recursion"},
        {"generator threads are capped", [](CScriptLimits& l) { l.generatorThreads = 2; },
         "function g() { yield 1 } var a = g(), b = g(), c = g(); a.next() + b.next()", "c.next()",
         "Error: too many generators in native function 'Generator.next'"},
        {"bodies starting new generators without end stop at the cap",
         [](CScriptLimits& l) { l.generatorThreads = 50; },
         "var depth = 0; function g() { depth++; yield g().next() } 0", "g().next()",
         "Error: too many generators in native function 'Generator.next'"},
    };
    for (const Limited& c : cases) {
        CTinyJS js;
        // Set before the setup runs, so the setup has to fit within the limit too.
        c.limit(js.limits);
        bool failed = false;
        const std::string setup = runScriptDescribed(js, c.setup, {}, &failed);
        ASSERT_FALSE(failed) << c.name << ": " << setup;
        const std::string outcome = runScriptDescribed(js, c.step, {}, &failed);
        EXPECT_TRUE(failed) << c.name;
        EXPECT_TRUE(startsWith(outcome, c.expectedStart)) << c.name << ": " << outcome;
        // The error passes from the body's thread to the caller, and neither the coroutine list
        // nor the scopes may keep a trace of it.
        EXPECT_TRUE(js.activeCoroutines.empty()) << c.name;
        EXPECT_EQ(js.scopes.size(), 1u) << c.name;
        // The interpreter runs the next script.
        EXPECT_EQ(runScriptDescribed(js, "6 * 7"), "number: 42") << c.name;
    }
}

TEST(ScriptGenerator, AThreadSlotComesBackWhenABodyEnds)
{
    CTinyJS js;
    js.limits.generatorThreads = 1;
    // Creating b takes no slot; a thread is needed only from the first next.
    ASSERT_EQ(runScriptDescribed(js, "function g() { yield 1 } var a = g(), b = g(); a.next()"), "number: 1");
    EXPECT_EQ(runScriptDescribed(js, "b.next()"), "Error: too many generators in native function 'Generator.next'");
    // The slot is freed because the body ends, although the script still holds a.
    EXPECT_EQ(runScriptDescribed(js, "a.next()"), kStop);
    // The refusal left b newborn, so it now starts from the top and yields 1.
    EXPECT_EQ(runScriptDescribed(js, "b.next()"), "number: 1");
}

} // namespace
