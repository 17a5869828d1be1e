/*
 * Runs small scripts through the interpreter's expression evaluator and compares the printed
 * results. A helper puts a tokenizer over the text, makes it the interpreter's current token
 * source, evaluates one expression list and turns the value, the recorded throw or the C++
 * exception into a string. The tests cover operator results, errors in both of their forms, and
 * calls refused by the instruction budget or the stack limit. Variables live in the interpreter,
 * so a second evaluation on the same one sees what the first assigned.
 */
#include "interpreter/expressionevaluator.h"
#include "interpreter/tinyjs.h"
#include "runtime/scriptexception.h"
#include "tokens/scripttokenizer.h"
#include "tokens/tokenkinds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Evaluates the text as one expression list with the interpreter's own evaluator, the token
// cursor set as a run sets it: "<typeof>: <text>", "thrown <typeof>: <text>" for a throw left in
// the state, or the full text of the exception that left the evaluation.
std::string evaluate(CTinyJS& js, const std::string& text)
{
    CScriptTokenizer tokens(text.c_str(), std::string(), 0, 0, js.limits.memoryCap);
    js.currentTokens = &tokens;
    std::string outcome;
    try {
        if (tokens.token == LEX_T_SKIP)
            tokens.nextToken();
        CScriptExecuteState state;
        CScriptVarPtr value = js.expressionEvaluator.evaluateExpressionList(state)->value;
        // A recorded throw comes back by a normal return, so the state has to be asked before the
        // returned value is used.
        if (state.isThrow())
            outcome = "thrown " + state.value->getVarType() + ": " + state.value->valueAsString(0);
        else
            outcome = value->getVarType() + ": " + value->valueAsString(0);
        if (tokens.token == ';')
            tokens.nextToken();
        // This applies after a recorded throw too: evaluating missing + 1 must still move past the
        // 1 to the end of input.
        EXPECT_EQ(tokens.token, LEX_EOF) << text << ": the whole text is read";
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        outcome = owned->fullText();
    }
    // The tokenizer is a local, so its address must not stay in the interpreter; an engine
    // exception caught above passes here as well.
    js.currentTokens = nullptr;
    return outcome;
}

struct ExpressionCase {
    const char* expression;
    const char* outcome;
};

TEST(ExpressionEvaluator, EvaluatesEachLevel)
{
    // Some rows rest on conversion or order: -1 >>> 28 shifts 0xFFFFFFFF and leaves its top four
    // bits, 15; 5 & 3 | 8 ^ 1 becomes 1 | 9, which is 9; i++ + ++i from 5 adds 5 and 7.
    const ExpressionCase cases[] = {
        {"1 + 2 * 3", "number: 7"},
        {"(1 + 2) * 3", "number: 9"},
        {"'a' + 1 + 2", "string: a12"},
        {"7 % 3 << 2", "number: 4"},
        {"-1 >>> 28", "number: 15"},
        {"5 & 3 | 8 ^ 1", "number: 9"},
        {"null == undefined", "boolean: true"},
        {"null === undefined", "boolean: false"},
        {"'10' < '9'", "boolean: true"},
        {"10 < 9", "boolean: false"},
        {"0 || '' || 'last'", "string: last"},
        {"1 && 0", "number: 0"},
        {"3 > 2 ? 'yes' : 'no'", "string: yes"},
        {"!0 && typeof 'x'", "string: string"},
        {"i = 5, i++ + ++i", "number: 12"},
        {"x = 4, x += 3, x *= 2, x", "number: 14"},
        {"[1, 2, 3].length", "number: 3"},
        {"({a: {b: 5}}).a['b']", "number: 5"},
        {"'b' in {b: 1}", "boolean: true"},
        {"(new Object) instanceof Object", "boolean: true"},
        {"(function (x, y) { return x * y; })(6, 7)", "number: 42"},
        {"new (function (v) { this.v = v; })(8).v", "number: 8"},
        {"o = {n: 1}, delete o.n, 'n' in o", "boolean: false"},
    };
    for (const ExpressionCase& c : cases) {
        CTinyJS js;
        EXPECT_EQ(evaluate(js, c.expression), c.outcome) << c.expression;
        // One scope left means that what the calls in these rows pushed was popped again.
        EXPECT_EQ(js.scopes.size(), 1u) << c.expression;
    }
}

TEST(ExpressionEvaluator, ErrorsLeaveAsExceptionsOrIntoTheStateWhileCatchable)
{
    struct ErrorCase {
        const char* expression;
        const char* uncaught;
        const char* caught;
    };
    const ErrorCase cases[] = {
        {"missing + 1", "ReferenceError: missing is not defined",
         "thrown object: ReferenceError: missing is not defined"},
        {"f = 5, f()", "TypeError: f is not a function", "thrown object: TypeError: f is not a function"},
        {"'a' in 5", "TypeError: invalid 'in' operand ", "thrown object: TypeError: invalid 'in' operand "},
        {"n = null, n.x", "ReferenceError: n is null", "thrown object: ReferenceError: n is null"},
    };
    for (const ErrorCase& c : cases) {
        CTinyJS js;
        const std::string uncaught = evaluate(js, c.expression);
        // Searching backwards from position 0 makes this a prefix test, so text after the message
        // is not compared.
        EXPECT_EQ(uncaught.rfind(c.uncaught, 0), 0u) << c.expression << ": " << uncaught;
        // With this flag set the same error is recorded in the state instead of leaving as a C++
        // exception.
        js.throwIsCatchable = true;
        const std::string caught = evaluate(js, c.expression);
        EXPECT_EQ(caught.rfind(c.caught, 0), 0u) << c.expression << ": " << caught;
    }
}

// A call charges the budget for its body, and is refused below the stack limit before the
// callee runs.
TEST(ExpressionEvaluator, CallsStopAtTheBudgetAndTheStackLimit)
{
    CTinyJS js;
    js.limits.instructionBudget = 50;
    const std::string spent = evaluate(js, "(function () { for (;;) {} })()");
    EXPECT_EQ(spent.rfind("Error: script budget exceeded", 0), 0u) << spent;
    // The step that goes over the limit is counted before it is refused, hence 51 for a budget of
    // 50.
    EXPECT_EQ(js.instructionsUsed, 51u);

    js.instructionsUsed = 0;
    js.limits.instructionBudget = 1000;
    // The stack address can't be above the highest possible limit, so the first call is refused;
    // the null limit set later lets calls through again.
    js.stackLimit = reinterpret_cast<void*>(UINTPTR_MAX);
    EXPECT_EQ(evaluate(js, "called = 0, (function () { called = 1; })()").rfind("Error: too much recursion", 0), 0u);
    js.stackLimit = nullptr;
    // Still 0: the assignment before the call ran, the one in the callee did not.
    EXPECT_EQ(evaluate(js, "called"), "number: 0");
    EXPECT_EQ(evaluate(js, "(function () { return 'ran'; })()"), "string: ran");
}

} // namespace
