// What no script can do to its host: crash it by nesting, outlast its budget by doing much in
// one step, or pass the memory cap with a temporary on the way to a refusal.
#include "interpreter/scriptrun.h"
#include "interpreter/tinyjs.h"
#include "values/stringbuffer.h"

#include "testsupport/childprocess.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A number the script left in a global of the root scope.
double globalNumber(CTinyJS& js, const char* name)
{
    return js.root->findChildValue(name)->toNumber().toDouble();
}

// ---- nesting ----

// Arrays and errors nested far past the recursion bound, turned into text on every path that does
// it: each ends with "too much recursion", never a signal, and the interpreter runs on.
TEST(ScriptLimits, DeeplyNestedValuesBecomeTextOnlyWithinTheRecursionBound)
{
    const char* const nestedArray = "var a = [], p = a; for (var i = 0; i < DEPTH; i++) { p[0] = []; p = p[0]; } ";
    const char* const nestedError =
        "var a = new Error('x'), p = a; for (var i = 0; i < DEPTH; i++) { var n = new Error('y'); p.message = n; "
        "p = n; } ";
    struct Form {
        const char* build;
        const char* convert;
    };
    const Form forms[] = {
        {nestedArray, "'' + a"},
        {nestedArray, "String(a)"},
        {nestedArray, "a.toString()"},
        {nestedArray, "a.join('-')"},
        {nestedArray, "a.contains(1)"},
        {nestedArray, "a == 'x'"},
        {nestedArray, "JSON.stringify(a)"},
        {nestedError, "'' + a"},
        {nestedError, "String(a)"},
    };
    auto withDepth = [](std::string text, int depth) {
        const std::string::size_type at = text.find("DEPTH");
        return text.replace(at, 5, std::to_string(depth));
    };
    for (const Form& form : forms) {
        struct Place {
            const char* where;
            int depth;
            std::string script;
        };
        const std::string body = std::string(form.build) + "yield " + form.convert;
        const Place places[] = {
            {"the script's thread", 20000, std::string(form.build) + form.convert},
            {"a generator body, 3000 deep", 3000, "function g() { " + body + " } g().next()"},
            {"a generator body, 20000 deep", 20000, "function g() { " + body + " } g().next()"},
        };
        for (const Place& place : places) {
            CTinyJS js;
            const std::string script = withDepth(place.script, place.depth);
            const std::string outcome = runScriptDescribed(js, script);
            EXPECT_TRUE(startsWith(outcome, "Error: too much recursion"))
                << form.convert << " in " << place.where << ": " << outcome;
            EXPECT_EQ(js.scopes.size(), 1u) << form.convert << " in " << place.where;
            EXPECT_TRUE(js.activeCoroutines.empty()) << form.convert << " in " << place.where;
            EXPECT_EQ(runScriptDescribed(js, "[[[1, 2]], 3] + ''"), "string: 1, 2, 3")
                << form.convert << " in " << place.where;
        }
    }
}

TEST(ScriptLimits, NestingWithinTheBoundStillConverts)
{
    CTinyJS js;
    EXPECT_EQ(runScriptDescribed(js, "var a = [7], p = a; for (var i = 0; i < 300; i++) { p[0] = [p[0]]; p = p[0]; }"
                                     " a + '|' + a.join('-') + '|' + a.contains(7)"),
              "string: 7|7|true");
}

// ---- the budget takes work, not only steps ----

// Endless loops whose every round does much work: each ends with "script budget exceeded", and
// what it got done before is bounded by the budget at the price each piece of work is charged.
TEST(ScriptLimits, EndlessWorkEndsWithTheBudget)
{
    struct Endless {
        const char* what;
        const char* script;
        // The global counting the rounds done, and the least steps a round is charged.
        const char* rounds;
        uint64_t leastStepsPerRound;
    };
    const uint64_t megabyteSteps = (1u << 20) / CTinyJS::kBytesPerStep;
    const Endless rows[] = {
        {"appending a byte", "var s = '', n = 0; for (;;) { s += 'x'; n++ }", "n", 1 + CTinyJS::kValueSteps},
        {"resuming a generator", "var n = 0; function g() { for (;;) yield n++ } var it = g(); for (;;) it.next()", "n",
         2 * CTinyJS::kHandOverSteps},
        {"starting generators", "var n = 0; function g() { n++; yield 1 } for (;;) g().next()", "n",
         CTinyJS::kThreadStartSteps},
        {"copying a megabyte out",
         "var s = 'x', n = 0; while (s.length < 1048576) s += s; for (;;) { s.charAt(0); n++ }", "n", megabyteSteps},
        {"comparing a megabyte",
         "var s = 'x', n = 0; while (s.length < 1048576) s += s; var t = s + ''; for (;;) {"
         " s == t; n++ }",
         "n", megabyteSteps},
        {"searching an array",
         "var a = [], n = 0; for (var i = 0; i < 10000; i++) a[i] = i; for (;;) {"
         " a.contains(-1); n++ }",
         "n", 10000},
    };
    const uint64_t budget = 2'000'000;
    for (const Endless& row : rows) {
        CTinyJS js;
        js.limits.instructionBudget = budget;
        const std::string outcome = runScriptDescribed(js, row.script);
        EXPECT_TRUE(startsWith(outcome, "Error: script budget exceeded")) << row.what << ": " << outcome;
        const double rounds = globalNumber(js, row.rounds);
        EXPECT_GT(rounds, 0) << row.what;
        EXPECT_LE(rounds * static_cast<double>(row.leastStepsPerRound), static_cast<double>(budget))
            << row.what << ": " << rounds << " rounds";
        EXPECT_TRUE(js.generatorThreads.empty() || runScriptDescribed(js, "1") == "number: 1") << row.what;
    }
}

// Inserting before many elements moves them all: that work is charged, so filling an array from
// its far end gets much less done than filling it from the front under the same budget.
TEST(ScriptLimits, InsertingBeforeManyElementsCostsWhatItMoves)
{
    auto filled = [](const char* script) {
        CTinyJS js;
        js.limits.instructionBudget = 2'000'000;
        EXPECT_TRUE(startsWith(runScriptDescribed(js, script), "Error: script budget exceeded")) << script;
        return globalNumber(js, "n");
    };
    const double fromFront = filled("var a = [], n = 0; for (var i = 0; ; i++) { a[i] = 1; n++ }");
    const double fromBack = filled("var a = [], n = 0; for (var i = 4000000000; ; i--) { a[i] = 1; n++ }");
    EXPECT_GT(fromBack, 0);
    EXPECT_GT(fromFront, 4 * fromBack) << fromFront << " against " << fromBack;
}

// Appending writes behind the text it extends when that text ends its storage; any other
// value built on the same text copies it, and every value keeps the text it had.
TEST(ScriptLimits, AppendsExtendTheirTextInPlace)
{
    CTinyJS js;
    CScriptVarPtr base = js.makeString("0123456789abcdefghij");
    auto join = [&](const CScriptVarPtr& left, const char* right) {
        CScriptVarString* text = left.as<CScriptVarString>();
        return CScriptVarString::concat(js, text, text->view(), right);
    };
    // Its own storage, sized for it; then storage with room, which the next append writes into.
    CScriptVarPtr first = join(base, "-one");
    CScriptVarPtr second = join(first, "-two");
    CScriptVarPtr third = join(second, "-3");
    CScriptVarPtr branch = join(second, "-other");
    auto view = [](const CScriptVarPtr& value) { return value.as<CScriptVarString>()->view(); };
    EXPECT_EQ(view(first), "0123456789abcdefghij-one");
    EXPECT_EQ(view(second), "0123456789abcdefghij-one-two");
    EXPECT_EQ(view(third), "0123456789abcdefghij-one-two-3");
    EXPECT_EQ(view(branch), "0123456789abcdefghij-one-two-other");
    EXPECT_EQ(view(third).data(), view(second).data()) << "the append wrote behind the text it extended";
    EXPECT_NE(view(branch).data(), view(second).data()) << "a second text built on the same one has its own bytes";
    // A thousand appends move the text a few times only: the storage doubles.
    CScriptVarPtr grown = second;
    int moves = 0;
    for (int i = 0; i < 1000; ++i) {
        CScriptVarPtr next = join(grown, "x");
        moves += view(next).data() != view(grown).data();
        grown = next;
    }
    EXPECT_EQ(view(grown).size(), view(second).size() + 1000);
    EXPECT_LE(moves, 8);
    EXPECT_EQ(view(second), "0123456789abcdefghij-one-two");
}

// ---- the memory cap holds before a result exists ----

// The child: runs the script of its environment under the cap of its environment and prints
// its outcome. Started by the test below, one process per script, so that its peak memory is
// its own.
TEST(ScriptLimitsChild, DISABLED_RunsTheScriptOfItsEnvironment)
{
    const char* script = std::getenv("SCRIPT_LIMITS_SCRIPT");
    const char* cap = std::getenv("SCRIPT_LIMITS_CAP");
    ASSERT_TRUE(script && cap);
    CTinyJS js;
    js.limits.memoryCap = std::strtoull(cap, nullptr, 10);
    std::printf("outcome=%s\n", runScriptDescribed(js, script).c_str());
}

struct ChildRun {
    std::string outcome;
    long peakKilobytes = -1;
};

ChildRun runInChild(const std::string& script, std::size_t cap)
{
    TestSupport::TempFolder folder("malvent-script-limits");
    const std::string output = (folder / "child.log").string();
    const pid_t child =
        CoreTest::SpawnSelf("ScriptLimitsChild.DISABLED_RunsTheScriptOfItsEnvironment",
                            {"SCRIPT_LIMITS_SCRIPT=" + script, "SCRIPT_LIMITS_CAP=" + std::to_string(cap)}, output);
    EXPECT_GT(child, 0);
    ChildRun run;
    if (child <= 0)
        return run;
    int status = 0;
    rusage usage{};
    const bool ended = TestSupport::WaitFor([&] { return ::wait4(child, &status, WNOHANG, &usage) == child; },
                                            std::chrono::seconds(240));
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the child did not end: " << script;
        return run;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script << ": " << TestSupport::ReadFile(output);
    const std::string text = TestSupport::ReadFile(output);
    const std::string::size_type at = text.find("outcome=");
    if (at != std::string::npos)
        run.outcome = text.substr(at + 8, text.find('\n', at) - at - 8);
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// Runs that grow past the cap end with "out of memory", and the child's peak stays within the
// cap and a small margin above what the same child takes for a script that allocates nothing.
TEST(ScriptLimits, LargeResultsAreRefusedBeforeTheyExist)
{
    const std::size_t cap = 64u << 20;
    const std::size_t margin = 16u << 20;
    const char* const rows[] = {
        "var s = 'x'; for (var i = 0; i < 20; i++) s += s; s.replace(/x/g, s)",
        "'' + new Array(4294967295)",
        "JSON.stringify(new Array(4294967295))",
        "new Array(4294967295).join('')",
        "var s = 'x'; while (true) s += s",
        "var s = ''; while (true) s += 'abcdefghijklmnopqrstuvwxyz0123456789'",
        "var s = 'x'; for (var i = 0; i < 12; i++) s += s; var a = []; for (i = 0; i < 20000; i++) a[i] = s;"
        " a.join(', ')",
        "var s = 'x'; for (var i = 0; i < 24; i++) s += s; JSON.stringify([s, s, s, s])",
    };
    const ChildRun idle = runInChild("0", cap);
    ASSERT_EQ(idle.outcome, "number: 0");
    for (const char* script : rows) {
        const ChildRun run = runInChild(script, cap);
        EXPECT_TRUE(startsWith(run.outcome, "Error: out of memory")) << script << ": " << run.outcome;
        if (kSanitized)
            continue; // the sanitizers' own shadow memory is no measure of the engine's
        const long grown = (run.peakKilobytes - idle.peakKilobytes) * 1024;
        EXPECT_LE(grown, static_cast<long>(cap + margin)) << script << ": the peak grew by " << grown / (1 << 20)
                                                          << " MB under a cap of " << cap / (1 << 20) << " MB";
    }
}

// ---- generators and apply ----

// An exception of the body's own (a native's, not a script throw) reaches the resuming run as
// itself, not as the end of the iteration.
TEST(ScriptLimits, ABodysOwnExceptionReachesTheResumingSide)
{
    CTinyJS js;
    js.registerNative(
        "function fail()", [](CScriptVarScopeFnc&, void*) { throw std::runtime_error("the device went away"); },
        nullptr);
    ASSERT_EQ(runScriptDescribed(js, "function g() { yield 1; yield fail() } var it = g(); it.next()"), "number: 1");
    try {
        js.runScript("it.next()");
        FAIL() << "the body's failure was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the device went away");
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        FAIL() << "ended as " << owned->fullText();
    }
    EXPECT_EQ(runScriptDescribed(js, "try { it.next() } catch (e) { 'then ' + e }"),
              "string: then [object StopIteration]");
    EXPECT_TRUE(js.generatorThreads.empty());
    EXPECT_EQ(runScriptDescribed(js, "6 * 7"), "number: 42");
}

// The child: generators that start generators under a small limit on the user's threads.
TEST(ScriptLimitsChild, DISABLED_NestedGeneratorsUnderAThreadLimit)
{
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(CoreTest::NobodyId) != 0 || ::setuid(CoreTest::NobodyId) != 0)) {
        std::printf("outcome=skipped\n");
        return;
    }
    const rlimit threads{16, 16};
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &threads), 0);
    CTinyJS js;
    std::printf("outcome=%s\n", runScriptDescribed(js, "function g() { yield g().next() } g().next()").c_str());
}

// A nested body whose generator cannot get a thread names that cause, as a body that is the
// first to ask does; it is never reported as the end of an iteration.
TEST(ScriptLimits, AGeneratorThatGetsNoThreadSaysSo)
{
    if (!CoreTest::CanBecomeAnOrdinaryUser() && ::geteuid() == 0)
        GTEST_SKIP() << "this process can neither limit its own threads nor become a user whose threads it can";
    TestSupport::TempFolder folder("malvent-script-limits");
    const std::string output = (folder / "child.log").string();
    const pid_t child = CoreTest::SpawnSelf("ScriptLimitsChild.DISABLED_NestedGeneratorsUnderAThreadLimit", {}, output);
    ASSERT_GT(child, 0);
    EXPECT_EQ(CoreTest::WaitExit(child, std::chrono::seconds(120)), 0) << TestSupport::ReadFile(output);
    const std::string text = TestSupport::ReadFile(output);
    if (text.find("outcome=skipped") != std::string::npos)
        GTEST_SKIP() << "the child could not become an ordinary user";
    EXPECT_NE(text.find("outcome=Error: generator thread could not start: "), std::string::npos) << text;
    EXPECT_EQ(text.find("StopIteration"), std::string::npos) << text;
}

// An argument list as long as an array's largest length is refused, not read as no arguments;
// one the memory cap has room for is passed whole.
TEST(ScriptLimits, ApplyRefusesAnArgumentListPastTheCap)
{
    CTinyJS js;
    const char* count = "function f() { return arguments.length } ";
    EXPECT_EQ(runScriptDescribed(js, std::string(count) + "f.apply(null, new Array(5))"), "number: 5");
    EXPECT_EQ(runScriptDescribed(js, std::string(count) + "f.apply(null, {length: 3})"), "number: 3");
    EXPECT_EQ(runScriptDescribed(js, std::string(count) + "f.apply(null, new Array(4294967295))"),
              "RangeError: too many arguments for Function.prototype.apply in native function 'apply'");
    EXPECT_EQ(
        runScriptDescribed(js, std::string(count) + "try { f.apply(null, {length: 4000000000}) } catch (e) { e.name }"),
        "string: RangeError");
    js.limits.memoryCap = 1 << 20;
    EXPECT_EQ(runScriptDescribed(js, std::string(count) + "f.apply(null, new Array(100000))").rfind("RangeError", 0),
              0u);
}

} // namespace
