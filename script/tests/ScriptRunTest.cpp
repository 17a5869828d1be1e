#include "interpreter/scriptrun.h"
#include "interpreter/tinyjs.h"
#include "runtime/scriptexception.h"
#include "tokens/scripttokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

// A script and the start of its described outcome.
struct ScriptCase {
    const char* script;
    const char* outcome;
};

struct CorpusScript {
    std::string name;
    std::string expected;
    std::string text;
};

// Every corpus script starts with a line "// expect: <outcome>".
std::vector<CorpusScript> corpus()
{
    std::vector<CorpusScript> scripts;
    for (const auto& entry : std::filesystem::directory_iterator(SCRIPT_CORPUS_DIR)) {
        if (entry.path().extension() != ".js")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        CorpusScript script{entry.path().filename().string(), {}, buffer.str()};
        const std::string prefix = "// expect: ";
        const auto lineEnd = script.text.find('\n');
        if (script.text.rfind(prefix, 0) == 0 && lineEnd != std::string::npos)
            script.expected = script.text.substr(prefix.size(), lineEnd - prefix.size());
        scripts.push_back(script);
    }
    return scripts;
}

TEST(ScriptRun, CorpusScriptsGiveTheirExpectedOutcome)
{
    const std::vector<CorpusScript> scripts = corpus();
    ASSERT_FALSE(scripts.empty());
    for (const CorpusScript& script : scripts) {
        ASSERT_FALSE(script.expected.empty()) << script.name << " has no expect line";
        CTinyJS js;
        testing::internal::CaptureStdout();
        const std::string outcome = runScriptDescribed(js, script.text);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(outcome, script.expected) << script.name;
        // Nothing a script makes is held from outside the roots.
        EXPECT_EQ(printed, "") << script.name;
        EXPECT_EQ(js.currentTokens, nullptr) << script.name;
        EXPECT_EQ(js.scopes.size(), 1u) << script.name;
        EXPECT_FALSE(js.throwIsCatchable) << script.name;
    }
}

// Printing every corpus script is a fixed point: the printed text tokenizes and prints to itself,
// with the block step and without. A script the tokenizer refuses expects that error.
TEST(ScriptRun, EveryCorpusScriptPrintsToAFixedPoint)
{
    const auto statements = [](const CScriptTokenizer& tokenizer) {
        TOKEN_VECT out(tokenizer.tokens.begin(), tokenizer.tokens.end() - 1);
        if (!out.empty() && out.front().kind == LEX_T_FORWARD)
            out.erase(out.begin());
        return out;
    };
    // The printed text of a source, or the tokenizer's message when it refuses it.
    const auto print = [&](const std::string& source, const std::string& step, std::string& refused) {
        try {
            CScriptTokenizer tokenizer(source.c_str());
            return printTokenVector(statements(tokenizer), "", step);
        } catch (CScriptException* e) {
            refused = e->message;
            delete e;
        }
        return std::string();
    };
    const std::vector<CorpusScript> scripts = corpus();
    ASSERT_FALSE(scripts.empty());
    for (const CorpusScript& script : scripts) {
        for (const std::string step : {"", "   "}) {
            std::string refused;
            const std::string printed = print(script.text, step, refused);
            if (!refused.empty()) {
                EXPECT_NE(script.expected.find(refused), std::string::npos) << script.name << ": " << refused;
                continue;
            }
            const std::string again = print(printed, step, refused);
            EXPECT_EQ(refused, "") << script.name << " printed as:\n" << printed;
            EXPECT_EQ(again, printed) << script.name;
        }
    }
}

#ifdef SCRIPT_RUN_TOOL
// The command-line runner prints each corpus script's outcome as the corpus expects it, and ends
// with status 1 exactly when the script failed.
TEST(ScriptRun, TheRunnerProgramPrintsEachCorpusOutcome)
{
    const std::vector<CorpusScript> scripts = corpus();
    ASSERT_FALSE(scripts.empty());
    for (const CorpusScript& script : scripts) {
        CTinyJS js;
        bool failed = false;
        testing::internal::CaptureStdout();
        runScriptDescribed(js, script.text, {}, &failed);
        testing::internal::GetCapturedStdout();

        const std::string command =
            std::string("'") + SCRIPT_RUN_TOOL + "' '" + SCRIPT_CORPUS_DIR + "/" + script.name + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr) << command;
        std::string printed;
        char buffer[4096];
        // Bounded: a corpus outcome is one short line.
        while (printed.size() < (1u << 20)) {
            const size_t read = std::fread(buffer, 1, sizeof buffer, pipe);
            if (read == 0)
                break;
            printed.append(buffer, read);
        }
        const int status = ::pclose(pipe);
        EXPECT_EQ(printed, script.expected + "\n") << script.name;
        ASSERT_TRUE(WIFEXITED(status)) << script.name;
        EXPECT_EQ(WEXITSTATUS(status), failed ? 1 : 0) << script.name;
    }
}
#endif

TEST(ScriptRun, AFailedRunLeavesTheInterpreterReadyWithItsGlobals)
{
    CTinyJS js;
    bool failed = false;
    EXPECT_EQ(runScriptDescribed(js, "kept = 4; missing + 1", "first.js", &failed),
              "ReferenceError: missing is not defined at Line:1 Column:11 in first.js");
    EXPECT_TRUE(failed);
    EXPECT_EQ(runScriptDescribed(js, "kept * 2", {}, &failed), "number: 8");
    EXPECT_FALSE(failed);
    EXPECT_EQ(js.scopes.size(), 1u);

    // runScript reports through the thrown exception, with the file name.
    try {
        js.runScript("{ a = 1", "second.js");
        ADD_FAILURE() << "no exception";
    } catch (CScriptException* e) {
        EXPECT_EQ(e->fullText(), "SyntaxError: Got 'EOF' expected '}' at Line:1 Column:8 in second.js");
        delete e;
    }
    EXPECT_NO_THROW(js.runScript("after = 1"));
    EXPECT_EQ(js.root->findChildValue("after")->valueAsString(0), "1");
}

struct CallLog {
    std::string calls;
};

void logCall(CScriptVarScopeFnc& scope, void* userData)
{
    auto* log = static_cast<CallLog*>(userData);
    log->calls += scope.findChildValue("name")->valueAsString(0);
    scope.returnVariable(scope.findChildValue("result"));
}

// Natives standing in for getters and setters: each call is logged in order.
void getterG(CScriptVarScopeFnc& scope, void* userData)
{
    static_cast<CallLog*>(userData)->calls += "g";
    scope.returnVariable(scope.getContext()->makeInt(10));
}
void getterH(CScriptVarScopeFnc& scope, void* userData)
{
    static_cast<CallLog*>(userData)->calls += "h";
    scope.returnVariable(scope.getContext()->makeInt(5));
}
void setterS(CScriptVarScopeFnc& scope, void* userData)
{
    static_cast<CallLog*>(userData)->calls += "s" + scope.findChildValue("v")->valueAsString(0);
    scope.returnVariable(scope.getContext()->makeInt(99));
}

TEST(ScriptRun, CallsAndAccessorsRunInEvaluationOrderAndOnlyWhenReached)
{
    struct Row {
        const char* script;
        const char* outcome;
        const char* calls;
    };
    const Row rows[] = {
        // The right operand's getter runs before the left one's.
        {"o.g + o.h", "number: 15", "hg"},
        {"o.g - o.h", "number: 5", "hg"},
        {"o.g", "number: 10", "g"},
        // A setter receives the value; the assignment yields the value, not the setter's result.
        {"o.s = 7", "number: 7", "s7"},
        {"o.s += 1", "number: NaN", "sNaN"},
        // An inherited setter runs with the inheriting object; no own property shadows it.
        {"c = {}; c.__proto__ = o; c.s = 4; Object.getOwnPropertyDescriptor(c, 's')", "undefined: undefined", "s4"},
        {"log('a', 1) || log('b', 2) || log('c', 3)", "number: 1", "a"},
        {"log('a', 0) || log('b', 2) || log('c', 3)", "number: 2", "ab"},
        {"log('a', 0) && log('b', 2)", "number: 0", "a"},
        {"true ? log('t', 1) : log('f', 2)", "number: 1", "t"},
        {"false ? log('t', 1) : log('f', 2)", "number: 2", "f"},
        {"log('l', 1) + log('r', 2)", "number: 3", "lr"},
        {"log('a', 1), log('b', 2)", "number: 2", "ab"},
        {"nothing(log('a', 1))", "ReferenceError: nothing is undefined at Line:1 Column:8", ""},
        {"o.h(log('a', 1))", "TypeError: h is not a function at Line:1 Column:4", "h"},
        // Case values run in order until one matches; later clauses fall through unevaluated.
        {"switch (log('d', 2)) { case log('a', 1): log('x', 0); case log('b', 2): log('y', 5); "
         "case log('c', 3): log('z', 6) }",
         "number: 6", "dabyz"},
        // Guards run in order; finally runs last and keeps the catch block's value.
        {"try { log('t', 1); throw 2 } catch (e if log('g', 0)) { log('n', 9) } catch (f) { log('c', 3) } "
         "finally { log('f', 4) }",
         "number: 3", "tgcf"},
        // An if runs its condition once and only the branch it picks.
        {"if (log('c', 1)) log('t', 2); else log('e', 3)", "number: 2", "ct"},
        {"if (log('c', 0)) log('t', 2); else log('e', 3)", "number: 3", "ce"},
        {"if (log('c', '')) { log('t', 2) } log('n', 4)", "number: 4", "cn"},
        {"if (log('a', 0)) log('x', 1); else if (log('b', 1)) log('y', 2); else log('z', 3)", "number: 2", "aby"},
        {"if (log('a', 0)) log('x', 1); else if (log('b', 0)) log('y', 2); else log('z', 3)", "number: 3", "abz"},
    };
    for (const Row& row : rows) {
        CTinyJS js;
        CallLog log;
        js.registerNative("function log(name, result)", &logCall, &log);
        js.registerNative("function getG()", &getterG, &log);
        js.registerNative("function getH()", &getterH, &log);
        js.registerNative("function setS(v)", &setterS, &log);
        ASSERT_EQ(runScriptDescribed(
                      js,
                      "o = {}; Object.defineProperty(o, 'g', {get: getG}); Object.defineProperty(o, 'h', {get: getH});"
                      "Object.defineProperty(o, 's', {set: setS}); 0"),
                  "number: 0");
        EXPECT_EQ(runScriptDescribed(js, row.script), row.outcome) << row.script;
        EXPECT_EQ(log.calls, row.calls) << row.script;
    }
}

// After a return or break, statements are stepped over whole: nothing in them runs.
TEST(ScriptRun, StatementsAfterAnEndedSequenceRunNothing)
{
    const char* scripts[] = {
        "if (log('c', 1)) log('t', 2); else log('e', 3); log('after', 4)",
        "if (log('c', 0)) { log('t', 2) } else if (log('d', 1)) log('e', 3)\nlog('after', 4)",
        "{ log('b', 1) } log('after', 2)",
        "throw log('t', 1); log('after', 2)",
        "for (var i = log('i', 0); log('c', 1); log('s', 2)) log('b', 3); while (log('w', 1)) ; log('after', 4)",
        "var v = log('v', 1), [w] = log('w', 2); const c = log('c', 3); log('after', 4)",
        "out: { log('a', 1); break out; log('b', 2) } log('after', 3)",
        "switch (log('d', 1)) { case log('c', 1): log('x', 1); default: log('y', 2) } log('after', 3)",
        "for (var k in log('o', {a: 1})) log('k', 1); for (var v of log('o', [1])) log('v', 1); log('after', 2)",
        "try { log('t', 1) } catch (e) { log('c', 2) } finally { log('f', 3) } log('after', 4)",
        "with (log('w', {})) log('s', 1); let (a = log('a', 1)) log('b', 2); log('after', 3)",
    };
    for (const char* script : scripts) {
        CTinyJS js;
        CallLog log;
        js.registerNative("function log(name, result)", &logCall, &log);
        CScriptTokenizer tokens(script);
        js.currentTokens = &tokens;
        CScriptExecuteState state;
        state.set(CScriptExecuteState::Return, js.constTrue);
        while (tokens.token != LEX_EOF)
            js.executeStatement(state);
        js.currentTokens = nullptr;
        EXPECT_EQ(log.calls, "") << script;
        EXPECT_EQ(state.kind, CScriptExecuteState::Return) << script;
        EXPECT_EQ(state.value, js.constTrue) << script;
    }
}

// Where a throw can be caught it is recorded with its position instead of ending the run.
TEST(ScriptRun, ACatchableThrowIsRecordedWhereItStands)
{
    CTinyJS js;
    CScriptTokenizer tokens("a = 1;\n  throw a + 1; a = 5", "t.js");
    js.currentTokens = &tokens;
    js.throwIsCatchable = true;
    CScriptExecuteState state;
    while (tokens.token != LEX_EOF)
        js.executeStatement(state);
    js.currentTokens = nullptr;
    js.throwIsCatchable = false;
    ASSERT_TRUE(state.isThrow());
    EXPECT_EQ(state.value->valueAsString(0), "2");
    EXPECT_EQ(state.fileName, "t.js");
    EXPECT_EQ(state.line, 1);
    EXPECT_EQ(state.column, 2);
    EXPECT_EQ(js.root->findChildValue("a")->valueAsString(0), "1");
}

// Endless loops end when the run's budget is spent; the next run has a budget of its own.
TEST(ScriptRun, LoopsCountAgainstTheInstructionBudget)
{
    const char* scripts[] = {"for (;;) ;", "while (true) {}", "do n = 1; while (1);", "for (;;) for (;;) ;"};
    for (const char* script : scripts) {
        CTinyJS js;
        js.limits.instructionBudget = 5000;
        const std::string outcome = runScriptDescribed(js, script);
        EXPECT_EQ(outcome.rfind("Error: script budget exceeded at Line:1", 0), 0u) << script << ": " << outcome;
        EXPECT_EQ(runScriptDescribed(js, "t = 0; for (i = 0; i < 100; i++) t += i; t"), "number: 4950") << script;
    }
}

TEST(ScriptRun, CallsCountAgainstTheInstructionBudget)
{
    // One statement, n calls of an expression body: each call costs the same, its step and the
    // values it makes (its scope, its arguments), and exactly that budget runs the statement.
    auto nested = [](int calls) {
        std::string text = "f(x) x; ";
        for (int i = 0; i < calls; ++i)
            text += "f(";
        text += "1";
        return "function " + text + std::string(static_cast<std::size_t>(calls), ')');
    };
    auto cost = [&](int calls) {
        CTinyJS js;
        EXPECT_EQ(runScriptDescribed(js, nested(calls)), "number: 1") << calls;
        return js.instructionsUsed;
    };
    const uint64_t twelve = cost(12);
    const uint64_t thirteen = cost(13);
    const uint64_t perCall = thirteen - twelve;
    EXPECT_GT(perCall, 1 + CTinyJS::kValueSteps) << "a call makes values beside its step";
    EXPECT_EQ(cost(14) - thirteen, perCall);
    CTinyJS js;
    js.limits.instructionBudget = thirteen - 1;
    EXPECT_EQ(runScriptDescribed(js, nested(13)).rfind("Error: script budget exceeded", 0), 0u);
    js.limits.instructionBudget = thirteen;
    EXPECT_EQ(runScriptDescribed(js, nested(13)), "number: 1");
}

TEST(ScriptRun, RecursionEndsCleanlyAndTheNextScriptRuns)
{
    const char* scripts[] = {"function f() { f() } f()", "var g = function () { return g() + 1 }; g()",
                             "function a() { b() } function b() { a() } a()",
                             "var o = { get v() { return this.v } }; o.v", "function N() { new N } new N"};
    for (const char* script : scripts) {
        CTinyJS js;
        // The stack or the recursion setting ends it, whichever comes first (with or without a position).
        const std::string outcome = runScriptDescribed(js, script);
        EXPECT_EQ(outcome.rfind("Error: too much recursion", 0), 0u) << script << ": " << outcome;
        EXPECT_EQ(js.scopes.size(), 1u) << script;
        EXPECT_EQ(runScriptDescribed(js, "function d(n) { return n ? d(n - 1) + 1 : 0 } d(50)"), "number: 50")
            << script;
    }
}

// Errors stay catchable over the whole try statement: an error raised in a catch clause, its guard
// or the finally block still lets the finally block run before it leaves.
TEST(ScriptRun, FinallyRunsAfterAnErrorAnywhereInItsStatement)
{
    const ScriptCase rows[] = {
        {"try { throw 1 } catch (e) { missing() } finally { ran = 1 }",
         "ReferenceError: missing is undefined at Line:1 Column:36"},
        {"try { throw 1 } catch (e if absent) { } finally { ran = 1 }",
         "ReferenceError: absent is not defined at Line:1 Column:29"},
        {"try { throw 1 } catch (e if e > 0) { throw 'again ' + e } finally { ran = 1 }",
         "Error: uncaught exception: 'again 1' at Line:1 Column:38"},
        {"try { } finally { ran = 1; throw 'late' }", "Error: uncaught exception: 'late' at Line:1 Column:28"},
        {"function f() { try { return 1 } finally { ran = 1 } } f()", "number: 1"},
    };
    for (const ScriptCase& row : rows) {
        CTinyJS js;
        EXPECT_EQ(runScriptDescribed(js, row.script), row.outcome) << row.script;
        CScriptPropertyHandle ran = js.root->findOwnProperty("ran");
        EXPECT_TRUE(ran && ran->value->valueAsString(0) == "1") << row.script;
        EXPECT_FALSE(js.throwIsCatchable) << row.script;
    }
}

// Scripts that loop, recurse or allocate without end stop under the default limits, and the same
// interpreter runs the next script.
TEST(ScriptRun, RunawayScriptsEndWithTheirErrorsUnderTheDefaultLimits)
{
    const ScriptCase rows[] = {
        {"while(true){}", "Error: script budget exceeded at Line:1"},
        {"function f(){f()} f()", "Error: too much recursion"},
        {"var s='x'; while(1) s+=s", "Error: out of memory at Line:1"},
        {"var a=[]; while(1) a=[a]", "Error: out of memory at Line:1"},
    };
    for (const ScriptCase& row : rows) {
        CTinyJS js;
        const std::string outcome = runScriptDescribed(js, row.script);
        EXPECT_EQ(outcome.rfind(row.outcome, 0), 0u) << row.script << ": " << outcome;
        EXPECT_EQ(js.scopes.size(), 1u) << row.script;
        EXPECT_EQ(runScriptDescribed(js, "t = 0; for (i = 0; i < 100; i++) t += i; t"), "number: 4950") << row.script;
    }
}

// The budget and the memory cap end the run past every try, catch and finally.
TEST(ScriptRun, NoTryCatchesTheBudgetOrTheMemoryCap)
{
    const ScriptCase rows[] = {
        {"try { while (true) {} } catch (e) { caught = 1 } finally { closed = 1 }", "Error: script budget exceeded"},
        {"for (;;) try { } finally { continue; }", "Error: script budget exceeded"},
        {"var it = { __iterator__: function () { return { next: function () { for (;;); } } } };"
         "try { for (var v of it); } catch (e) { caught = 1 }",
         "Error: script budget exceeded"},
        {"try { var s = 'x'; while (1) s += s } catch (e) { caught = 1 } finally { closed = 1 }",
         "Error: out of memory"},
        {"var a = []; try { while (1) a = [a] } catch (e if true) { caught = 1 }", "Error: out of memory"},
    };
    for (const ScriptCase& row : rows) {
        CTinyJS js;
        js.limits.instructionBudget = 100000;
        js.limits.memoryCap = 1 << 20;
        const std::string outcome = runScriptDescribed(js, row.script);
        EXPECT_EQ(outcome.rfind(row.outcome, 0), 0u) << row.script << ": " << outcome;
        EXPECT_FALSE(js.root->findOwnProperty("caught")) << row.script;
        EXPECT_FALSE(js.root->findOwnProperty("closed")) << row.script;
        EXPECT_FALSE(js.throwIsCatchable) << row.script;
        EXPECT_EQ(js.scopes.size(), 1u) << row.script;
    }
}

// Values and string bytes are counted while they live: temporaries do not add up, and a run
// may add up to the cap to what earlier runs left.
TEST(ScriptRun, TheMemoryCapCountsLiveValuesOnly)
{
    CTinyJS js;
    js.limits.memoryCap = 64 * 1024;
    EXPECT_EQ(runScriptDescribed(js, "for (var i = 0; i < 5000; i++) { var t = 'abc' + i } i"), "number: 5000");
    const std::size_t before = js.memoryUsed;
    EXPECT_EQ(runScriptDescribed(js, "big = 'x'; for (i = 0; i < 14; i++) big += big; 1"), "number: 1");
    EXPECT_GE(js.memoryUsed, before + (1u << 14));
    EXPECT_EQ(runScriptDescribed(js, "big = 0; 2"), "number: 2");
    EXPECT_LE(js.memoryUsed, before + 4 * CTinyJS::kValueBytes);
    EXPECT_EQ(runScriptDescribed(js, "var keep = []; for (var i = 0; i < 5000; i++) keep = [keep]")
                  .rfind("Error: out of memory at Line:1", 0),
              0u);
    EXPECT_EQ(runScriptDescribed(js, "keep = 0; 3"), "number: 3");
}

TEST(ScriptRun, TheRecursionSettingBoundsScriptCalls)
{
    const char* script = "function d(n) { return n ? d(n - 1) + 1 : 0 } d(60)";
    CTinyJS js;
    EXPECT_EQ(runScriptDescribed(js, script), "number: 60");
    js.limits.recursionBound = 60;
    EXPECT_EQ(runScriptDescribed(js, script), "Error: too much recursion");
}

TEST(ScriptRun, AValueHeldOutsideTheRootsIsTracedOncePerRun)
{
    CTinyJS js;
    CScriptVarPtr held = js.makeObject();
    testing::internal::CaptureStdout();
    EXPECT_EQ(runScriptDescribed(js, "1"), "number: 1");
    const std::string printed = testing::internal::GetCapturedStdout();
    char expected[64];
    std::snprintf(expected, sizeof expected, "object %p\n", static_cast<void*>(held.get()));
    EXPECT_EQ(printed, expected);
}

TEST(ScriptRun, DeepNestingIsBoundedByTheRecursionSetting)
{
    CTinyJS js;
    js.limits.recursionBound = 40;
    std::string deep;
    for (int i = 0; i < 60; ++i)
        deep += "!";
    EXPECT_EQ(runScriptDescribed(js, deep + "1"), "Error: too much recursion");
    EXPECT_EQ(runScriptDescribed(js, "!!1"), "boolean: true");
}

TEST(ScriptRun, ACallBelowTheStackLimitIsRefused)
{
    CTinyJS js;
    EXPECT_EQ(runScriptDescribed(js, "Object.isFrozen({})"), "boolean: false");
    // A limit above every stack position refuses the call before it is made.
    js.stackLimit = reinterpret_cast<void*>(~std::uintptr_t(0));
    EXPECT_EQ(runScriptDescribed(js, "Object.isFrozen({})"), "Error: too much recursion at Line:1 Column:16");
    js.stackLimit = nullptr;
    EXPECT_EQ(runScriptDescribed(js, "Object.isFrozen({})"), "boolean: false");
}

// Corpus scripts with random bytes changed: each run ends cleanly or with a script error.
TEST(ScriptRun, MutatedScriptsEndCleanly)
{
    const std::vector<CorpusScript> scripts = corpus();
    const std::string alphabet = "{}[]()=+-*/%!?:;,.<>&|^~'\"0123456789abxyz \n";
    std::mt19937 random(20261218);
    int failures = 0;
    int completed = 0;
    for (int round = 0; round < 40; ++round) {
        for (const CorpusScript& script : scripts) {
            std::string text = script.text;
            if (text.empty())
                continue;
            const int edits = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < edits; ++i) {
                const std::size_t at = random() % text.size();
                switch (random() % 3) {
                case 0:
                    text.erase(at, 1);
                    break;
                case 1:
                    text.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
                default:
                    text[at] = alphabet[random() % alphabet.size()];
                    break;
                }
                if (text.empty())
                    text = "x";
            }
            CTinyJS js;
            // A mutation can make an endless loop; a small budget ends it quickly.
            js.limits.instructionBudget = 20000;
            js.limits.memoryCap = 1 << 20;
            testing::internal::CaptureStdout();
            try {
                auto tokens = std::make_unique<CScriptTokenizer>(text.c_str());
                js.executeStream(*tokens);
                ++completed;
            } catch (CScriptException* e) {
                EXPECT_FALSE(e->message.empty()) << text;
                ++failures;
                delete e;
            } catch (const CScriptVarPtr&) {
                ++failures;
            } catch (...) {
                ADD_FAILURE() << "escaped: " << text;
            }
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << text;
            EXPECT_EQ(js.currentTokens, nullptr);
            EXPECT_EQ(js.scopes.size(), 1u);
        }
    }
    // Both the error paths and the running paths are reached.
    EXPECT_GT(failures, 50);
    EXPECT_GT(completed, 50);
}

} // namespace
