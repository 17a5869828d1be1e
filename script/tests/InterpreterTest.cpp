/*
 * Pins down the state that a newly built CTinyJS exposes through its public members: the
 * registered root holders, the prototype chains, the mark-level counter and the limits. Each test
 * builds its own interpreter, so nothing carries over from one to the next.
 */
#include "interpreter/tinyjs.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Interpreter, HoldsItsRootsInTheirOrder)
{
    CTinyJS js;
    EXPECT_EQ(js.markDepth, -1);
    EXPECT_EQ(js.currentTokens, nullptr);
    ASSERT_EQ(js.scopes.size(), 1u);
    EXPECT_EQ(js.scopes[0], js.root);
    // The vector holds member addresses, so a holder that is missing, extra or registered in
    // another order fails the comparison, even when the values are right.
    const std::vector<CScriptVarPtr*> expected{
        &js.objectPrototype,    &js.objectValueOf,         &js.objectToString,   &js.arrayPrototype,
        &js.stringPrototype,    &js.regexpPrototype,       &js.numberPrototype,  &js.constNaN,
        &js.constInfinity,      &js.constNegativeInfinity, &js.booleanPrototype, &js.iteratorPrototype,
        &js.generatorPrototype, &js.functionPrototype,     &js.constUndefined,   &js.constNull,
        &js.constStopIteration, &js.constNegativeZero,     &js.constFalse,       &js.constTrue};
    EXPECT_EQ(js.rootHolders, expected);
    for (CScriptVarPtr* holder : js.rootHolders) {
        EXPECT_TRUE(*holder);
    }
    // The shared numbers were made before the Number prototype: no "__proto__".
    EXPECT_FALSE(js.constNaN->findOwnProperty("__proto__"));
}

TEST(Interpreter, PrototypeChainsEndInTheBaseObject)
{
    CTinyJS js;
    CScriptVarPtr base = js.objectPrototype->findOwnProperty("__proto__")->value;
    // The chain ends in a link to itself, not in null, so a loop that follows "__proto__" has to
    // stop when an object is its own prototype.
    EXPECT_EQ(base->findOwnProperty("__proto__")->value, base);
    EXPECT_EQ(js.errorPrototypes[3]->findOwnProperty("__proto__")->value, js.errorPrototypes[0]);
    EXPECT_EQ(js.errorPrototypes[3]->findProperty("name").link->value->valueAsString(), "ReferenceError");
    EXPECT_EQ(js.errorPrototypes[3]->findProperty("lineNumber").link->value->valueAsString(), "-1");
    EXPECT_EQ(js.constStopIteration.as<CScriptVarObject>()->className(), "StopIteration");
}

TEST(Interpreter, SixMarkLevelsNestAndASeventhIsRefused)
{
    CTinyJS js;
    for (int level = 0; level < 6; ++level)
        js.beginMarkRun();
    // The depth is the index of the innermost open level: -1 with none open, 5 after six calls.
    EXPECT_EQ(js.markDepth, 5);
    try {
        js.beginMarkRun();
        FAIL() << "a seventh level was opened";
    } catch (CScriptException* e) {
        // The exception is thrown as a heap pointer, so the catcher has to free it.
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(e->type, CScriptException::Error);
        EXPECT_EQ(e->message, "too much recursion");
    }
    // The refused call must not count as a level, or the six endMarkRun calls below would stop
    // short of -1.
    EXPECT_EQ(js.markDepth, 5);
    for (int level = 0; level < 6; ++level)
        js.endMarkRun();
    EXPECT_EQ(js.markDepth, -1);
}

TEST(Interpreter, LimitsAreSettings)
{
    CTinyJS js;
    EXPECT_GT(js.limits.instructionBudget, 0u);
    EXPECT_GT(js.limits.memoryCap, 0u);
    EXPECT_GT(js.limits.recursionBound, 0);
    EXPECT_TRUE(js.limits.requireRoot.empty());
}

} // namespace
