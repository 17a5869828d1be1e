/*
 * Checks function values made in C++: a function bound to a receiver and leading arguments, its
 * clone, and a native that calls a member function of a script object. Bound functions are
 * inspected through their records and properties and then called, to show that the bound values
 * win and that a clone works without its original. The last test builds a reference loop between
 * an object and its native and counts live values to see when the loop is freed.
 */
#include "interpreter/tinyjs.h"
#include "tokens/scripttoken.h"

#include <gtest/gtest.h>

namespace {

void nothing(CScriptVarScopeFnc&, void*) {}

TEST(FunctionValue, ABoundFunctionHasItsTargetsNameAndNoParameters)
{
    CTinyJS js;
    // Only the part after the dot becomes the function's name, so this one is called sum; its
    // three parameters give it a length of 3.
    CScriptVarPtr target = js.registerNative("function tools.sum(a, b, c)", &nothing, nullptr);
    CScriptVarPtr bound = new CScriptVarFunctionBounded(target, js.makeObject(), {js.makeInt(1)});
    EXPECT_EQ(bound->getFunctionData()->name, "sum");
    // The record must be a separate one: the bound function reports length 0, and a shared record
    // would change the target's 3 as well.
    EXPECT_NE(bound->getFunctionData(), target->getFunctionData());
    EXPECT_EQ(bound->findOwnProperty("length")->value->valueAsString(0), "0");
    EXPECT_EQ(target->findOwnProperty("length")->value->valueAsString(0), "3") << "the target keeps its record";
    CScriptVarPtr copy = bound->clone();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isBounded());
    // The clone refers to the same target; the target itself is not cloned.
    EXPECT_EQ(copy.as<CScriptVarFunctionBounded>()->boundFunction, target);
    EXPECT_EQ(copy.as<CScriptVarFunctionBounded>()->boundArguments.size(), 1u);
    EXPECT_EQ(copy->getFunctionData()->name, "sum");
}

// Answers "this.tag:a,b" from its call.
void tagged(CScriptVarScopeFnc& scope, void*)
{
    CScriptVarPtr self = scope.findChildValue("this");
    // A missing tag is answered with "none", so a lost receiver shows up in the result instead of
    // stopping the test.
    CScriptPropertyHandle tag = self->findOwnProperty("tag");
    scope.returnVariable(scope.getContext()->makeString((tag ? tag->value->valueAsString(0) : "none") + ":" +
                                                        scope.getArgument(0)->valueAsString(0) + "," +
                                                        scope.getArgument(1)->valueAsString(0)));
}

TEST(FunctionValue, ABoundFunctionAndItsCloneCallWithTheBoundThisAndArgumentsFirst)
{
    CTinyJS js;
    CScriptVarPtr target = js.registerNative("function tagged(a, b)", &tagged, nullptr);
    CScriptVarPtr boundThis = js.makeObject();
    boundThis->addProperty("tag", js.makeString("T"));
    CScriptVarPtr bound = new CScriptVarFunctionBounded(target, boundThis, {js.makeInt(1)});
    CScriptVarPtr copy = bound->clone();
    CScriptVarPtr otherThis = js.makeObject();
    otherThis->addProperty("tag", js.makeString("other"));
    for (const CScriptVarPtr& fn : {bound, copy}) {
        // The receiver given here is tagged "other" and must be ignored. The bound 1 comes first
        // and the call's 2 after it, so the answer is T:1,2.
        EXPECT_EQ(js.callFunctionOrThrow(fn, {js.makeInt(2)}, otherThis)->valueAsString(0), "T:1,2");
    }
    // Drops this handle on the original, so that the next call has to work from what the clone
    // itself holds.
    bound = CScriptVarPtr();
    EXPECT_EQ(js.callFunctionOrThrow(copy, {js.makeInt(3)}, otherThis)->valueAsString(0), "T:1,3");
}

class Counter : public CScriptVarObject {
public:
    explicit Counter(CTinyJS* interpreter) : CScriptVarObject(interpreter) {}
    void bump(CScriptVarScopeFnc&, void*) { ++calls; }
    int calls = 0;
};

TEST(FunctionValue, AValuesMemberNativeKeepsItAliveUntilTheCyclePass)
{
    CTinyJS js;
    // The interpreter has live values of its own, so the later counts are compared with this one
    // and not with zero.
    const std::size_t before = js.liveValueCount();
    CScriptVarPtr native;
    Counter* counter = nullptr;
    {
        CScriptVarPtr object = new Counter(&js);
        // A plain pointer that holds no reference. Reading it after the block is valid only
        // because the native keeps the object alive.
        counter = object.as<Counter>();
        native = new CScriptVarFunctionNativeClass<Counter>(&js, counter, &Counter::bump, nullptr, "bump");
        // The object holds its native as well: a loop only the cycle pass can break.
        object->addProperty("bump", native);
    }
    // The handle to the object is gone by now; the call reaches it through the native alone.
    js.callFunctionOrThrow(native, {}, js.constUndefined);
    EXPECT_EQ(counter->calls, 1) << "the object outlived the last outside reference to it";
    // This drops the last outside handle, yet object and native still hold each other, so the
    // count stays above the start.
    native = CScriptVarPtr();
    EXPECT_GT(js.liveValueCount(), before);
    js.collectCycles();
    EXPECT_EQ(js.liveValueCount(), before);
}

} // namespace
