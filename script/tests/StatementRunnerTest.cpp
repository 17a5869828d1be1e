/*
 * Runs short scripts through an interpreter's statement runner and compares one line of text per
 * script. runStatements turns both ways a run can end, with a value or with a thrown
 * CScriptException, into such a line, so a table row needs no more than a script and its expected
 * outcome. After a run the tests also read the interpreter's own fields, such as its token cursor
 * and scope stack, to see that they were put back. The first test takes a new interpreter for each
 * row; the other two share one, because they check what one run leaves for the next.
 */
#include "interpreter/statementrunner.h"
#include "interpreter/tinyjs.h"
#include "runtime/scriptexception.h"
#include "tokens/scripttokenizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Runs the text through the interpreter's own runner: "<typeof>: <text>", or the full text of
// the exception that ended the run.
std::string runStatements(CTinyJS& js, const std::string& text)
{
    try {
        // Built inside the try, so an error raised while tokenizing becomes an outcome text just
        // like one raised while running.
        auto tokens = std::make_unique<CScriptTokenizer>(text.c_str(), std::string(), 0, 0, js.limits.memoryCap);
        CScriptVarPtr value = js.statementRunner.executeStream(*tokens)->value;
        return value->getVarType() + ": " + value->valueAsString(0);
    } catch (CScriptException* e) {
        // The exception arrives as a raw pointer that the handler must free; the unique_ptr does
        // so after fullText() has produced the returned string.
        std::unique_ptr<CScriptException> owned(e);
        return owned->fullText();
    }
}

struct StatementCase {
    const char* what;
    const char* script;
    const char* outcome;
};

TEST(StatementRunner, RunsEachKindOfStatement)
{
    // In the labelled row n grows at j == 0 for i = 0 and i = 1, then i == 2 breaks out before
    // n++, which gives 2. In the first switch row 3 matches no case, so default adds 'd' and falls
    // into case 2, whose break stops before case 4. In the let row y becomes 2 + 10 while the
    // outer x stays 1, so '' + x + y is "112".
    const StatementCase cases[] = {
        {"for with a step", "var s = 0; for (var i = 0; i < 5; i++) s += i; s", "number: 10"},
        {"do runs its body before the test", "var d = 5; do { d++; } while (d < 3); d", "number: 6"},
        {"else-if chain", "var v = 3, r; if (v == 1) r = 'a'; else if (v == 3) r = 'c'; else r = 'z'; r", "string: c"},
        {"labelled continue and break",
         "var n = 0; outer: for (var i = 0; i < 3; i++) for (var j = 0; j < 3; j++) "
         "{ if (j == 1) continue outer; if (i == 2) break outer; n++; } n",
         "number: 2"},
        {"switch falls from default into the next case",
         "var r = ''; switch (3) { case 1: r += 'a'; default: r += 'd'; case 2: r += 'b'; break; case 4: r += 'x'; } r",
         "string: db"},
        {"switch compares strictly",
         "var r = 'none'; switch ('1') { case 1: r = 'number'; break; case '1': r = "
         "'string'; } r",
         "string: string"},
        {"catch then finally",
         "var log = ''; try { throw 'x'; } catch (e) { log += 'c' + e; } finally { log += 'f'; } log", "string: cxf"},
        {"finally's return replaces the try's", "function f() { try { return 1; } finally { return 2; } } f()",
         "number: 2"},
        {"for-in walks the keys", "var k = ''; for (var p in {a: 1, b: 2}) k += p; k", "string: ab"},
        {"with reads the object's names", "var o = {v: 4}, w; with (o) { w = v * 2; } w", "number: 8"},
        {"let block keeps its name inside", "var x = 1, y; let (x = 2) { y = x + 10; } '' + x + y", "string: 112"},
        {"a block's let stays in the block", "var t = 'out'; { let t = 'in'; } t", "string: out"},
    };
    for (const StatementCase& c : cases) {
        CTinyJS js;
        EXPECT_EQ(runStatements(js, c.script), c.outcome) << c.what << ": " << c.script;
        EXPECT_EQ(js.currentTokens, nullptr) << c.what;
        // One scope is the root alone: whatever a block, let, with or call pushed has been popped
        // again.
        EXPECT_EQ(js.scopes.size(), 1u) << c.what;
    }
}

TEST(StatementRunner, AnUncaughtThrowLeavesTheRunAndTheInterpreterStaysUsable)
{
    const StatementCase cases[] = {
        {"a thrown text", "var a = 1;\nthrow 'oops';", "Error: uncaught exception: 'oops' at Line:2"},
        {"a thrown error outside any try", "throw new TypeError('bad')", "Error: uncaught exception: 'TypeError: bad'"},
        {"an unknown name in a switch head", "switch (nothing) { default: 1; }",
         "ReferenceError: nothing is not defined"},
        {"a throw out of finally replaces a caught one", "try { throw 1; } catch (e) {} finally { throw 'late'; }",
         "Error: uncaught exception: 'late'"},
    };
    CTinyJS js;
    for (const StatementCase& c : cases) {
        const std::string outcome = runStatements(js, c.script);
        // rfind with start 0 is a prefix test, so a row may leave out the position that follows
        // its message.
        EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << c.what << ": " << outcome;
        EXPECT_EQ(js.currentTokens, nullptr) << c.what;
        EXPECT_FALSE(js.throwIsCatchable) << c.what;
        // The same interpreter has to run ordinary code straight after each failure.
        EXPECT_EQ(runStatements(js, "var after = 40; after + 2"), "number: 42") << c.what;
    }
}

// Every statement counts one step and every value it makes kValueSteps more: a budget of n
// runs statements worth n and stops the next, past every try, and the next run starts with a
// budget of its own.
TEST(StatementRunner, TheBudgetStopsTheStatementPastIt)
{
    CTinyJS js;
    ASSERT_EQ(runStatements(js, "var v = 7; v"), "number: 7");
    js.limits.instructionBudget = 3;
    EXPECT_EQ(runStatements(js, "v; v; v"), "number: 7");
    // Three statements cost one step each and fit a budget of 3. In the next run the fourth is
    // counted before it is refused, so the counter stands at 4.
    EXPECT_EQ(js.instructionsUsed, 3u) << "reading a name makes no value";
    const std::string stopped = runStatements(js, "v; v; v; v");
    EXPECT_EQ(stopped.rfind("Error: script budget exceeded", 0), 0u) << stopped;
    EXPECT_EQ(js.instructionsUsed, 4u);

    // A literal makes its value when it is evaluated.
    js.limits.instructionBudget = 3 * (1 + CTinyJS::kValueSteps);
    EXPECT_EQ(runStatements(js, "1; 2; 3"), "number: 3");
    EXPECT_EQ(js.instructionsUsed, js.limits.instructionBudget);
    EXPECT_EQ(runStatements(js, "1; 2; 3; 4").rfind("Error: script budget exceeded", 0), 0u);

    js.limits.instructionBudget = 1000;
    const std::string outcome =
        runStatements(js, "var n = 0; try { while (true) n++; } catch (e) {} finally { n = -1; } n");
    EXPECT_EQ(outcome.rfind("Error: script budget exceeded", 0), 0u) << outcome;
    // The budget of 1000 plus the one step that went past it.
    EXPECT_EQ(js.instructionsUsed, 1001u);
    EXPECT_EQ(runStatements(js, "n > 0 && n != -1"), "boolean: true") << "the loop ran, finally did not";
}

} // namespace
