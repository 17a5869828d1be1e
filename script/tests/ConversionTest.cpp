/*
 * Checks how values turn into type names, booleans, objects, primitives and text, called straight
 * from C++ rather than through scripts. Objects whose valueOf and toString are native callbacks
 * steer the conversion into each of its branches. Errors are followed along both their routes: as
 * a C++ exception thrown by pointer, or, once throwIsCatchable is set, as a value stored in the
 * execution state that the caller passed in.
 */
#include "interpreter/tinyjs.h"
#include "library/jsonstringify.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A native that answers what its user data names: "object", "string", "throw".
void answer(CScriptVarScopeFnc& scope, void* userData)
{
    // The user data must be a zero-terminated string that outlives the function object; the tests
    // pass string literals.
    const std::string what = static_cast<const char*>(userData);
    CTinyJS* js = scope.getContext();
    if (what == "throw")
        scope.throwError(CScriptException::RangeError, "from valueOf");
    scope.returnVariable(what == "object" ? js->makeObject() : js->makeString("text"));
}

class ConversionTest : public ::testing::Test {
protected:
    // Puts both methods on the object itself, so they are found before the prototype's. Each
    // argument picks what the method does. The const_cast only fits the void* parameter; answer
    // just reads the text.
    CScriptVarPtr withMethods(const char* valueOf, const char* toString)
    {
        CScriptVarPtr object = js.makeObject();
        object->addProperty("valueOf",
                            new CScriptVarFunctionNativeCallback(&js, &answer, const_cast<char*>(valueOf), "valueOf"));
        object->addProperty(
            "toString", new CScriptVarFunctionNativeCallback(&js, &answer, const_cast<char*>(toString), "toString"));
        return object;
    }
    // googletest builds a new fixture for each test, so throwIsCatchable set in one test does not
    // reach the next.
    CTinyJS js;
};

TEST_F(ConversionTest, TypeNames)
{
    EXPECT_EQ(js.constNull->getVarType(), "null");
    EXPECT_EQ(js.constUndefined->getVarType(), "undefined");
    EXPECT_EQ(js.constTrue->getVarType(), "boolean");
    EXPECT_EQ(js.constNaN->getVarType(), "number");
    EXPECT_EQ(js.makeString("")->getVarType(), "string");
    EXPECT_EQ(js.makeArray()->getVarType(), "object");
    EXPECT_EQ(js.makeAccessor()->getVarType(), "accessor");
    EXPECT_EQ(js.objectValueOf->getVarType(), "function");
    // Both handles are empty, which is enough here because only the type name and the text are
    // asked for.
    CScriptVarPtr generator = new CScriptVarGenerator(&js, CScriptVarPtr(), CScriptVarPtr());
    EXPECT_EQ(generator->getVarType(), "generator");
    CScriptExecuteState state;
    EXPECT_EQ(generator->toString(state)->valueAsString(), "[object Generator]");
}

TEST_F(ConversionTest, Truthiness)
{
    EXPECT_FALSE(js.constNaN->toBoolean());
    EXPECT_FALSE(js.constNegativeZero->toBoolean());
    EXPECT_FALSE(js.makeString("")->toBoolean());
    EXPECT_FALSE(js.makeDouble(0.0)->toBoolean());
    EXPECT_FALSE(js.constNull->toBoolean());
    EXPECT_TRUE(js.makeString("0")->toBoolean());
    // An object is true whatever it wraps: the number 0 is false, its wrapper true.
    EXPECT_TRUE(js.makeInt(0)->toObject()->toBoolean());
    EXPECT_TRUE(js.constInfinity->toBoolean());
    EXPECT_TRUE(js.constNegativeInfinity->toBoolean());
}

TEST_F(ConversionTest, WrappersKeepTheirPrimitive)
{
    CScriptExecuteState state;
    for (CScriptVarPtr primitive : {js.makeString("abc"), js.makeInt(7), js.constTrue}) {
        CScriptVarPtr wrapper = primitive->toObject();
        ASSERT_TRUE(wrapper->isObject());
        EXPECT_EQ(wrapper->getRawPrimitive(), primitive);
        EXPECT_EQ(wrapper->callValueOf(state), primitive);
        // A clone drops the wrapped primitive.
        EXPECT_FALSE(wrapper->clone()->getRawPrimitive());
    }
    EXPECT_EQ(js.makeString("abc")->toObject()->findOwnProperty("length")->value->valueAsString(), "3");
    // Strings are bytes: a two-byte character counts two.
    EXPECT_EQ(js.makeString("\xc3\xa9")->findOwnProperty("length")->value->valueAsString(), "2");
    // null has no wrapper; it comes back as it is and no error is raised.
    EXPECT_EQ(js.constNull->toObject(), js.constNull);
}

TEST_F(ConversionTest, ToPrimitiveTriesValueOfThenToString)
{
    // valueOf answers with an object, which is no primitive, so toString supplies the text. The
    // next line reverses the roles.
    EXPECT_EQ(withMethods("object", "string")->valueAsString(), "text");
    EXPECT_EQ(withMethods("string", "object")->toPrimitive()->valueAsString(), "text");
    // Without own methods an object prints through the built-in toString.
    EXPECT_EQ(js.makeObject()->valueAsString(), "[object Object]");
    // The number comes from the text "[object Object]", which does not parse.
    EXPECT_EQ(js.makeObject()->valueAsNumber().isNaN(), true);
}

TEST_F(ConversionTest, NeitherMethodGivingAPrimitiveIsATypeError)
{
    CScriptVarPtr stubborn = withMethods("object", "object");
    try {
        stubborn->valueAsString();
        FAIL() << "converted";
    } catch (CScriptException* e) {
        // The exception was thrown as a pointer, so whoever catches it must delete it. The
        // unique_ptr does so even when a check fails.
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(e->type, CScriptException::TypeError);
        EXPECT_EQ(e->message, "can't convert to primitive type");
    }
    // From here on the same failure lands in the state: the call returns undefined, and the script
    // error object waits in state.value.
    js.throwIsCatchable = true;
    CScriptExecuteState state;
    CScriptVarPtr result = stubborn->toPrimitive(state);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isUndefined());
    ASSERT_TRUE(state.isThrow());
    EXPECT_EQ(state.value->findProperty("message")->value->valueAsString(), "can't convert to primitive type");
}

TEST_F(ConversionTest, AThrowFromValueOfYieldsTheSharedUndefined)
{
    js.throwIsCatchable = true;
    CScriptVarPtr throwing = withMethods("throw", "string");
    // Hint 0 asks for a string first and stops at toString, so the throwing valueOf is never
    // called. Hint 1 starts with valueOf and meets the throw.
    for (int hint = 0; hint < 2; ++hint) {
        CScriptExecuteState state;
        CScriptVarPtr result = hint ? throwing->toPrimitive(state) : throwing->toPrimitive_hintString(state);
        // The string-first form reaches valueOf only when toString gives no primitive.
        if (!hint) {
            EXPECT_EQ(result->valueAsString(), "text");
            continue;
        }
        EXPECT_EQ(result, js.constUndefined);
        ASSERT_TRUE(state.isThrow());
        EXPECT_EQ(state.fileName, "native function 'valueOf'");
        // A state that already holds a throw converts nothing further.
        EXPECT_EQ(withMethods("string", "string")->toPrimitive(state), js.constUndefined);
        // applyOperator takes no state, so the pending throw cannot affect it and 1 + 1 gives 2.
        // evaluateBinaryOperator is handed the state and computes nothing.
        EXPECT_EQ(js.applyOperator(js.makeInt(1), js.makeInt(1), '+')->valueAsString(), "2");
        EXPECT_EQ(js.evaluateBinaryOperator(state, js.makeInt(1), js.makeInt(1), '+'), js.constUndefined);
    }
}

TEST_F(ConversionTest, AnErrorRaisedWhileAThrowIsPendingKeepsTheFirst)
{
    js.throwIsCatchable = true;
    CScriptExecuteState state;
    js.throwError(state, CScriptException::RangeError, "first");
    ASSERT_TRUE(state.isThrow());
    CScriptVarPtr first = state.value;
    try {
        // The state has room for one error. As it is taken, the second leaves as a C++ exception
        // even though throwIsCatchable is set.
        js.throwError(state, CScriptException::TypeError, "second");
        FAIL() << "the second error went into the state";
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(e->type, CScriptException::TypeError);
    }
    EXPECT_EQ(state.value, first);
}

TEST_F(ConversionTest, ArraysJoinTheirElements)
{
    CScriptVarPtr inner = js.makeArray();
    inner->setArrayIndex(0, js.makeInt(2));
    inner->setArrayIndex(1, js.makeInt(3));
    CScriptVarPtr array = js.makeArray();
    array->setArrayIndex(0, js.makeInt(1));
    array->setArrayIndex(1, inner);
    array->setArrayIndex(2, js.constNull);
    // Index 3 is skipped on purpose; the gap prints as undefined, while the null at index 2 prints
    // as null.
    array->setArrayIndex(4, js.makeString("x"));
    EXPECT_EQ(array->valueAsString(), "1, 2, 3, null, undefined, x");
    // The array now contains itself. The inner occurrence prints as nothing, which leaves the text
    // ending in a comma and a space.
    array->setArrayIndex(5, array);
    EXPECT_EQ(array->valueAsString(), "1, 2, 3, null, undefined, x, ");
    // Element 5 refers back to its own array; emptying the array breaks that cycle before the
    // handles go.
    array->removeAllChildren();
}

TEST_F(ConversionTest, ErrorsPrintTheirFullText)
{
    CScriptExecuteState state;
    EXPECT_EQ(js.makeError(5, "bad", "f", 11, 4)->toString(state)->valueAsString(),
              "TypeError: bad at Line:12 Column:5 in f");
    // A native's error has no position of its own; the prototype's -1 hides it.
    EXPECT_EQ(js.makeError(2, "range")->toString(state)->valueAsString(), "RangeError: range");
    // Type 0 is the plain Error. The object's own name takes precedence over the one on the
    // prototype.
    CScriptVarPtr renamed = js.makeError(0, "m");
    renamed->addProperty("name", js.makeString("MyError"));
    EXPECT_EQ(renamed->toString(state)->valueAsString(), "MyError: m");
}

} // namespace
