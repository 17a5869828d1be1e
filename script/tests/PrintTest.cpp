/*
 * Checks the text that script values print as, through getParsableString, stringifyValue and
 * toString. The fixture gives every test its own interpreter, and its two helpers differ in
 * whether the print runs inside a mark run, which is how a value holding itself is noticed. The
 * later tests push printing past the memory cap and the recursion bound. They then expect
 * markDepth to be -1 again, so a print cut short by a throw must still close its run.
 */
#include "interpreter/tinyjs.h"
#include "library/jsonstringify.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class PrintTest : public ::testing::Test {
protected:
    // Opens no mark run, passes 0 as the mark and drops the recursion flag, so the tests with
    // self-holding values use printMarked instead.
    std::string print(const CScriptVarPtr& value, const std::string& step = "")
    {
        bool recursion = false;
        return value->getParsableString("", step, 0, recursion);
    }
    // The flag is handed on without being reset, so the caller sets it to false before each call.
    std::string printMarked(const CScriptVarPtr& value, bool& recursion)
    {
        const uint32_t mark = js.beginMarkRun();
        std::string text = value->getParsableString("", "", mark, recursion);
        js.endMarkRun();
        return text;
    }
    CTinyJS js;
};

TEST_F(PrintTest, ObjectsAndArrays)
{
    CScriptVarPtr object = js.makeObject();
    object->addProperty("a", js.makeInt(1));
    object->addProperty("b", js.makeString("x"));
    EXPECT_EQ(print(object), "{ a : 1, b : \"x\" }");

    CScriptVarPtr one = js.makeObject();
    one->addProperty("a", js.makeInt(1));
    // The three extra spaces before the 1 are the number's own indentation, added after the
    // property's.
    EXPECT_EQ(stringifyValue(one), "{\n   a :    1\n}");

    CScriptVarPtr hidden = js.makeObject(); // only "__proto__", which is not enumerable
    EXPECT_EQ(print(hidden), "{ }");
    // Built without a prototype, it has not even a hidden property, and the space between the
    // braces goes too.
    EXPECT_EQ(print(new CScriptVarObject(&js, CScriptVarPtr())), "{}");

    CScriptVarPtr array = js.makeArray();
    EXPECT_EQ(print(array), "[]");
    array->setArrayIndex(0, js.makeInt(1));
    // Index 1 is skipped on purpose: the gap must print as undefined so that later elements keep
    // their positions.
    array->setArrayIndex(2, js.constTrue);
    EXPECT_EQ(print(array), "[ 1, undefined, true ]");
    CScriptVarPtr nested = js.makeObject();
    nested->addProperty("list", array);
    // An element's own printing repeats the indentation its container wrote.
    EXPECT_EQ(stringifyValue(nested),
              "{\n   list : [\n            1,\n            undefined,\n            true\n   ]\n}");
}

TEST_F(PrintTest, NamesAreQuotedUnlessPlainIdentifiers)
{
    CScriptVarPtr object = new CScriptVarObject(&js, CScriptVarPtr());
    for (const char* name : {"if", "a b", "1x", "", "$a_1"})
        object->addProperty(name, js.makeInt(0));
    // The names come out sorted, not in the order they were added. Quotes go to the reserved word,
    // the name with a space, the one starting with a digit and the empty one.
    EXPECT_EQ(print(object), "{ \"\" : 0, $a_1 : 0, \"1x\" : 0, \"a b\" : 0, \"if\" : 0 }");
    // The two bytes of one UTF-8 character are escaped one by one, so the printed text stays plain
    // ASCII.
    EXPECT_EQ(print(js.makeString("\xc3\xa9\"\\\n\a")), "\"\\xC3\\xA9\\\"\\\\\\n\\a\"");
}

TEST_F(PrintTest, ASelfHoldingValuePrintsRecursionAndJsonRefusesIt)
{
    CScriptVarPtr object = js.makeObject();
    object->addProperty("self", object);
    bool recursion = false;
    EXPECT_EQ(printMarked(object, recursion), "{ self : recursion }");
    EXPECT_TRUE(recursion);
    try {
        // A cycle is reported by throwing a script error value, while the limit tests below catch
        // a CScriptException pointer.
        stringifyValue(object);
        FAIL() << "a cycle was stringified";
    } catch (const CScriptVarPtr& error) {
        EXPECT_TRUE(error->isError());
        EXPECT_EQ(error->findProperty("message")->value->valueAsString(), "cyclic object value");
        EXPECT_EQ(error->findProperty("name")->value->valueAsString(), "TypeError");
    }
    EXPECT_EQ(js.markDepth, -1);

    CScriptVarPtr array = js.makeArray();
    array->setArrayIndex(0, array);
    recursion = false;
    EXPECT_EQ(printMarked(array, recursion), "[ recursion ]");
    EXPECT_TRUE(recursion);
    // Each container holds a pointer to itself, so both are emptied to break the cycles before the
    // local pointers go.
    object->removeAllChildren();
    array->removeAllChildren();
}

TEST_F(PrintTest, AValueUnderTwoNamesPrintsTwice)
{
    CScriptVarPtr shared = js.makeObject();
    shared->addProperty("v", js.makeInt(1));
    CScriptVarPtr object = js.makeObject();
    object->addProperty("a", shared);
    object->addProperty("b", shared);
    object->addProperty("c", js.constTrue);
    object->addProperty("d", js.constTrue);
    bool recursion = false;
    EXPECT_EQ(printMarked(object, recursion), "{ a : { v : 1 }, b : { v : 1 }, c : true, d : true }");
    // Marks must tell a value still being printed from one already finished: shared and constTrue
    // both appear twice without any cycle.
    EXPECT_FALSE(recursion);
    EXPECT_NO_THROW(stringifyValue(object));
}

TEST_F(PrintTest, FunctionsPrintTheirSignature)
{
    // The dotted path says where the function is registered; its printed name is the last part,
    // greet.
    CScriptVarPtr fn = js.registerNative(
        "function tools.greet(name, count)", [](CScriptVarScopeFnc&, void*) {}, nullptr);
    CScriptExecuteState state;
    EXPECT_EQ(fn->toString(state)->valueAsString(), "function greet(name, count) { [native code] }");
    EXPECT_EQ(print(js.makeAccessor()), "");
}

TEST_F(PrintTest, PrintingAndJoiningStopAtTheMemoryCap)
{
    // The cap already holds while the array is built, but each string has just 10 characters. Only
    // the text of all twenty, at least 200 characters, passes 64.
    js.limits.memoryCap = 64;
    CScriptVarPtr array = js.makeArray();
    for (uint32_t i = 0; i < 20; ++i)
        array->setArrayIndex(i, js.makeString("0123456789"));
    try {
        stringifyValue(array);
        FAIL() << "printed past the cap";
    } catch (CScriptException* e) {
        // The exception is thrown as a pointer, so the handler takes ownership to free it.
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(e->message, "string exceeds the memory cap");
    }
    EXPECT_EQ(js.markDepth, -1);
    // Outside a run the cap bounds one text, and no state takes the refusal.
    js.throwIsCatchable = true;
    CScriptExecuteState state;
    try {
        array->toString(state);
        FAIL() << "joined past the cap";
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(e->message, "string exceeds the memory cap");
    }
    EXPECT_TRUE(state.isNormal());
}

TEST_F(PrintTest, DeepNestingIsBoundedNotAStackOverflow)
{
    // The chain below is 1000 objects deep, five times the bound, and is built in a loop so that
    // only printing recurses.
    js.limits.recursionBound = 200;
    CScriptVarPtr head = js.makeObject();
    CScriptVarPtr tail = head;
    for (int i = 0; i < 1000; ++i) {
        CScriptVarPtr next = js.makeObject();
        tail->addProperty("n", next);
        tail = next;
    }
    try {
        stringifyValue(head);
        FAIL() << "printed past the recursion bound";
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(e->message, "too much recursion");
    }
    EXPECT_EQ(js.markDepth, -1);
}

} // namespace
