/*
 * Drives generators whose bodies are C++ functions, so that suspending and resuming are tested
 * apart from script execution. The fixture wraps a function as a native, makes a generator of it
 * and reduces the result of next, send, close or throw to a short string. Values go out through
 * the interpreter's yield; sent values come back as its result, and throws or closes arrive in the
 * body's execute state. The tests also check that the caller's scopes and flags are restored and
 * that suspended bodies are unwound when their generator or interpreter goes away.
 */
#include "interpreter/tinyjs.h"
#include "tokens/scripttoken.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A generator whose body is a C++ function: it yields through the interpreter exactly as a
// script body does, so the hand-over, the four methods and the take-down are tested on their own.
class GeneratorTest : public ::testing::Test {
protected:
    struct Body {
        GeneratorTest* test;
        std::function<void(CScriptExecuteState&)> run;
        // Counts starts and not resumptions, so it shows whether a newborn or a finished generator
        // ran its body.
        int runs = 0;
    };

    static void entry(CScriptVarScopeFnc&, void* data)
    {
        auto* body = static_cast<Body*>(data);
        ++body->runs;
        CScriptExecuteState state;
        body->run(state);
        // A throw the body has not cleared leaves as a C++ throw of the value. For a close that
        // value is an empty pointer.
        if (state.isThrow())
            throw state.value;
    }

    CScriptVarPtr makeGenerator(std::function<void(CScriptExecuteState&)> run)
    {
        // The native keeps the raw address of its body. Holding bodies by pointer keeps that
        // address fixed when the vector grows.
        bodies.push_back(std::make_unique<Body>(Body{this, std::move(run)}));
        CScriptVarPtr fn = new CScriptVarFunctionNativeCallback(&js, &entry, bodies.back().get(), "g");
        CScriptVarPtr scope = new CScriptVarScopeFnc(&js, CScriptVarPtr());
        return new CScriptVarGenerator(&js, scope, fn);
    }

    // Yields n; a throw coming back stays in the state for the body to handle.
    CScriptVarPtr yield(CScriptExecuteState& state, int n) { return js.yieldValue(state, js.makeInt(n)); }

    // What a method call gives: "1", "nothing", "StopIteration", "TypeError: text" or "thrown x".
    std::string outcome(const std::function<CScriptVarPtr()>& call)
    {
        // Only thrown script values become text here; an engine exception, thrown as a
        // CScriptException pointer, passes through to the test.
        try {
            CScriptVarPtr result = call();
            return result ? result->valueAsString(0) : "nothing";
        } catch (const CScriptVarPtr& thrown) {
            // Has to come first, since the checks below look into the value.
            if (!thrown)
                return "thrown empty";
            // StopIteration is recognised by identity: it is one constant value of the
            // interpreter.
            if (thrown == js.constStopIteration)
                return "StopIteration";
            if (thrown->isError()) {
                std::unique_ptr<CScriptException> e(CScriptVarError::toException(thrown));
                return std::string(CScriptException::typeName(e->type)) + ": " + e->message;
            }
            return "thrown " + thrown->valueAsString(0);
        }
    }
    std::string next(const CScriptVarPtr& g)
    {
        // The first argument tells the two callers of this method apart: 0 for next, which brings
        // no value, and 1 for send.
        return outcome([&] { return g.as<CScriptVarGenerator>()->resumeWith(0, CScriptVarPtr()); });
    }
    std::string send(const CScriptVarPtr& g, const CScriptVarPtr& v)
    {
        return outcome([&] { return g.as<CScriptVarGenerator>()->resumeWith(1, v); });
    }
    std::string close(const CScriptVarPtr& g)
    {
        // Here 0 stands for close, without a value, and 1 for throw with the value to raise.
        return outcome([&] { return g.as<CScriptVarGenerator>()->finishWith(0, CScriptVarPtr()); });
    }
    std::string throwAt(const CScriptVarPtr& g, const CScriptVarPtr& v)
    {
        return outcome([&] { return g.as<CScriptVarGenerator>()->finishWith(1, v); });
    }

    // After every hand-over the caller's side is as it was.
    void expectCallerState()
    {
        // One scope means that the generator's own scope is off the stack again while it is
        // suspended or finished.
        EXPECT_EQ(js.scopes.size(), 1u);
        EXPECT_TRUE(js.activeCoroutines.empty());
        EXPECT_FALSE(js.throwIsCatchable);
    }

    CTinyJS js;
    std::vector<std::unique_ptr<Body>> bodies;
};

TEST_F(GeneratorTest, YieldsInTurnThenStopIterationWithoutRunningAgain)
{
    // Both are read inside the body and checked outside, because that state exists only while the
    // body runs.
    bool catchableInside = false;
    std::size_t scopesInside = 0;
    CScriptVarPtr g = makeGenerator([&](CScriptExecuteState& state) {
        catchableInside = js.throwIsCatchable;
        scopesInside = js.scopes.size();
        yield(state, 1);
        yield(state, 2);
    });
    EXPECT_EQ(next(g), "1");
    expectCallerState();
    EXPECT_TRUE(catchableInside);
    // The caller's root scope and the generator's own.
    EXPECT_EQ(scopesInside, 2u);
    EXPECT_EQ(next(g), "2");
    EXPECT_EQ(next(g), "StopIteration");
    // Asked twice on purpose: a finished generator keeps answering this way, and the run count
    // shows that the body was not started again.
    EXPECT_EQ(next(g), "StopIteration");
    EXPECT_EQ(bodies.back()->runs, 1);
    expectCallerState();
}

TEST_F(GeneratorTest, SendReachesTheSuspendedYield)
{
    std::vector<std::string> seen;
    auto collecting = [&](CScriptExecuteState& state) {
        // The result of yield is what the next resumption brings, so it is known only once the
        // generator is resumed.
        seen.push_back(yield(state, 1)->valueAsString(0));
        seen.push_back(yield(state, 2)->valueAsString(0));
    };
    CScriptVarPtr newborn = makeGenerator(collecting);
    // A newborn has no waiting yield to receive a value, so 5 is refused before the body starts.
    // The refusal does not end it: sending undefined is allowed and acts as a plain next.
    EXPECT_EQ(send(newborn, js.makeInt(5)), "TypeError: attempt to send value to newborn generator");
    EXPECT_EQ(bodies.back()->runs, 0);
    EXPECT_EQ(send(newborn, js.constUndefined), "1");
    EXPECT_EQ(send(newborn, js.makeInt(7)), "2");
    EXPECT_EQ(next(newborn), "StopIteration");
    // The 7 became the result of the first yield, and the plain next gave undefined to the second.
    EXPECT_EQ(seen, (std::vector<std::string>{"7", "undefined"}));
    expectCallerState();
}

TEST_F(GeneratorTest, ThrowIsHandledByTheBodyOrEndsIt)
{
    CScriptVarPtr catching = makeGenerator([&](CScriptExecuteState& state) {
        yield(state, 1);
        if (state.isThrow() && state.value->valueAsString(0) == "boom") {
            // Clears the throw, as a script's catch would. If it stayed in the state, the entry
            // function would throw it again when the body ends.
            state = CScriptExecuteState();
            yield(state, 3);
        }
    });
    EXPECT_EQ(next(catching), "1");
    EXPECT_EQ(throwAt(catching, js.makeString("boom")), "3");
    EXPECT_EQ(next(catching), "StopIteration");

    CScriptVarPtr plain = makeGenerator([&](CScriptExecuteState& state) { yield(state, 1); });
    EXPECT_EQ(next(plain), "1");
    // This body ignores the throw, so it is still in the state at the end and goes to the caller
    // of throw.
    EXPECT_EQ(throwAt(plain, js.makeString("boom")), "thrown boom");
    EXPECT_EQ(next(plain), "StopIteration");

    CScriptVarPtr newborn = makeGenerator([&](CScriptExecuteState& state) { yield(state, 1); });
    // With no yield to raise it at, the value goes straight back to the caller; the generator is
    // over and its body never ran.
    EXPECT_EQ(throwAt(newborn, js.makeString("early")), "thrown early");
    EXPECT_EQ(next(newborn), "StopIteration");
    EXPECT_EQ(bodies.back()->runs, 0);
    expectCallerState();
}

TEST_F(GeneratorTest, CloseUnwindsTheBodyAndAYieldWhileClosingFails)
{
    bool cleanedUp = false;
    CScriptVarPtr quiet = makeGenerator([&](CScriptExecuteState& state) {
        yield(state, 1);
        // The close arrives as a throw without a value; a finally block runs with a state of its own.
        cleanedUp = state.isThrow() && !state.value;
    });
    EXPECT_EQ(next(quiet), "1");
    // The body ends with the valueless throw still in its state, and close takes that for success
    // and gives nothing.
    EXPECT_EQ(close(quiet), "nothing");
    EXPECT_TRUE(cleanedUp);
    EXPECT_EQ(next(quiet), "StopIteration");

    CScriptVarPtr stubborn = makeGenerator([&](CScriptExecuteState& state) {
        yield(state, 1);
        // A fresh state hides the pending close, so this yield is tried like an ordinary one and
        // is refused.
        CScriptExecuteState finallyState;
        yield(finallyState, 2);
        // Hands the refusal to the entry function, which throws it; otherwise the outer state
        // would still hold the plain close and no error would be seen.
        state = finallyState;
    });
    EXPECT_EQ(next(stubborn), "1");
    EXPECT_EQ(close(stubborn), "TypeError: yield from closing generator function");

    CScriptVarPtr newborn = makeGenerator([&](CScriptExecuteState& state) { yield(state, 1); });
    // Closing a newborn only marks it as finished, as the run count below confirms.
    EXPECT_EQ(close(newborn), "nothing");
    EXPECT_EQ(next(newborn), "StopIteration");
    EXPECT_EQ(bodies.back()->runs, 0);
    expectCallerState();
}

TEST_F(GeneratorTest, MethodsCheckTheirThisAndRouteToTheGenerator)
{
    const char* const methods[] = {"next", "send", "close", "throw"};
    for (const char* name : methods) {
        CScriptVarPtr method = js.generatorPrototype->findOwnProperty(name)->value;
        try {
            js.callFunctionOrThrow(method, {}, js.makeObject());
            ADD_FAILURE() << name << " accepted a plain object";
        } catch (CScriptException* e) {
            std::unique_ptr<CScriptException> owned(e);
            EXPECT_EQ(e->type, CScriptException::TypeError) << name;
            EXPECT_EQ(e->message, std::string(name) + " method called on incompatible Object");
        }
    }
    CScriptVarPtr g = makeGenerator([&](CScriptExecuteState& state) { yield(state, 4); });
    // The lookup goes through the prototype, where the methods are, unlike the own-property lookup
    // above.
    CScriptVarPtr nextMethod = g->findProperty("next").link->value;
    EXPECT_EQ(js.callFunctionOrThrow(nextMethod, {}, g)->valueAsString(0), "4");
    expectCallerState();
}

TEST_F(GeneratorTest, DestroyingASuspendedGeneratorUnwindsItsBody)
{
    bool unwound = false;
    {
        CScriptVarPtr g = makeGenerator([&](CScriptExecuteState& state) {
            // Its destructor sets the flag when the body's C++ stack is unwound; merely abandoning
            // the suspended body would leave the flag false.
            struct Guard {
                bool* flag;
                ~Guard() { *flag = true; }
            } guard{&unwound};
            yield(state, 1);
            yield(state, 2);
        });
        EXPECT_EQ(next(g), "1");
        // Still false, so the flag can't come from the body having ended normally. The generator's
        // last handle goes at the end of this block.
        EXPECT_FALSE(unwound);
    }
    EXPECT_TRUE(unwound);
    expectCallerState();
}

TEST_F(GeneratorTest, AnInterpreterTakesItsSuspendedGeneratorsDown)
{
    bool unwound = false;
    // A separate interpreter, so that it can be destroyed inside the test while the fixture's one
    // stays. The body has to yield through this one too.
    auto own = std::make_unique<CTinyJS>();
    Body body{this, [&](CScriptExecuteState& state) {
                  struct Guard {
                      bool* flag;
                      ~Guard() { *flag = true; }
                  } guard{&unwound};
                  own->yieldValue(state, own->makeInt(1));
              }};
    CScriptVarPtr fn = new CScriptVarFunctionNativeCallback(own.get(), &entry, &body, "g");
    CScriptVarPtr g = new CScriptVarGenerator(own.get(), new CScriptVarScopeFnc(own.get(), CScriptVarPtr()), fn);
    // The generator reaches itself through its body's scope: only the cycle pass frees it.
    g.as<CScriptVarGenerator>()->functionRoot->addProperty("self", g);
    // The root holds the generator as well, so it stays reachable until the interpreter itself
    // goes down.
    own->root->addProperty("g", g);
    EXPECT_EQ(g.as<CScriptVarGenerator>()->resumeWith(0, CScriptVarPtr())->valueAsString(0), "1");
    // The handles are dropped first, so that no value of the interpreter is held from outside when
    // it is destroyed.
    g = CScriptVarPtr();
    fn = CScriptVarPtr();
    own.reset();
    EXPECT_TRUE(unwound);
}

TEST_F(GeneratorTest, AnEngineExceptionInTheBodyReachesTheResumingCaller)
{
    // Not a script throw (a spent budget, too deep a recursion): the run that resumed the body
    // ends with it, as it would have without a generator between; the generator is over.
    CScriptVarPtr g = makeGenerator([&](CScriptExecuteState& state) {
        yield(state, 1);
        throw new CScriptException(CScriptException::SyntaxError, "broken body");
    });
    EXPECT_EQ(next(g), "1");
    // Catches output, so that the test can show that the failure reaches the caller only as an
    // exception and nothing is printed on the way.
    testing::internal::CaptureStdout();
    try {
        next(g);
        ADD_FAILURE() << "the body's failure was lost";
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(owned->fullText(), "SyntaxError: broken body");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expectCallerState();
    EXPECT_EQ(next(g), "StopIteration");
    // The failed body must not leave its thread registered with the interpreter.
    EXPECT_TRUE(js.generatorThreads.empty());
}

} // namespace
