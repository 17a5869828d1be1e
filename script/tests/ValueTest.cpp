#include "interpreter/tinyjs.h"
#include "runtime/fixed_size_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

std::vector<std::string> names(const CScriptVarPtr& value)
{
    std::vector<std::string> out;
    for (const CScriptPropertyLink* link : value->children())
        out.push_back(link->name);
    return out;
}

class ValueTest : public ::testing::Test {
protected:
    // An object without prototype, so only the names a test adds are listed.
    CScriptVarPtr bare() { return new CScriptVarObject(&js, CScriptVarPtr()); }
    std::string text(const CScriptVarPtr& value) { return value->valueAsString(0); }

    CTinyJS js;
};

TEST_F(ValueTest, ChildrenKeepNamesFirstThenIndexesByNumber)
{
    struct Row {
        std::vector<std::string> added;
        std::vector<std::string> kept;
    };
    const Row rows[] = {
        {{"b", "a", "10", "9", "010"}, {"010", "a", "b", "9", "10"}},
        {{"b", "a", "10", "2", "x1"}, {"a", "b", "x1", "2", "10"}},
        {{"4294967295", "4294967294", "9", "ab", "a"}, {"4294967295", "a", "ab", "9", "4294967294"}},
        {{"\xc3\xa9", "z", "Z"}, {"Z", "z", "\xc3\xa9"}},
    };
    for (const Row& row : rows) {
        CScriptVarPtr object = bare();
        for (const std::string& name : row.added)
            object->addProperty(name, js.makeInt(1));
        EXPECT_EQ(names(object), row.kept);
        for (const std::string& name : row.added) {
            EXPECT_TRUE(object->findOwnProperty(name)) << name;
        }
    }
}

TEST_F(ValueTest, ArrayIndexesAreCanonicalDecimalsBelowTwoToThe32MinusOne)
{
    for (const char* noIndex : {"007", "-1", "1.5", "4294967295", "4294967296", "", "1e3", " 1", "99999999999"}) {
        EXPECT_EQ(CScriptVar::nameToArrayIndex(noIndex), CScriptVar::kNoIndex) << noIndex;
    }
    EXPECT_EQ(CScriptVar::nameToArrayIndex("0"), 0u);
    EXPECT_EQ(CScriptVar::nameToArrayIndex("4294967294"), 4294967294u);
    EXPECT_EQ(CScriptVar::nameToArrayIndex("10"), 10u);
}

TEST_F(ValueTest, AddNeverReplacesAndSetKeepsTheFlags)
{
    CScriptVarPtr object = bare();
    ASSERT_TRUE(object->addProperty("x", js.makeInt(1), 0));
    EXPECT_FALSE(object->addProperty("x", js.makeInt(2), 7));
    EXPECT_EQ(text(object->findOwnProperty("x")->value), "1");
    EXPECT_EQ(object->findOwnProperty("x")->flags, 0);

    CScriptPropertyHandle set = object->setProperty("x", js.makeInt(3), 7);
    EXPECT_EQ(set, object->findOwnProperty("x"));
    EXPECT_EQ(text(set->value), "3");
    EXPECT_EQ(set->flags, 0);

    // An empty value: add stores undefined, set stores it as given.
    EXPECT_EQ(object->addProperty("a", CScriptVarPtr())->value, js.constUndefined);
    EXPECT_FALSE(object->setProperty("s", CScriptVarPtr())->value);
}

TEST_F(ValueTest, ArrayLengthFollowsTheHighestIndex)
{
    CScriptVarPtr array = js.makeArray();
    auto* a = array.as<CScriptVarArray>();
    EXPECT_EQ(a->getArrayLength(), 0u);
    array->setArrayIndex(0, js.makeInt(10));
    array->setArrayIndex(5, js.makeInt(15));
    EXPECT_EQ(a->getArrayLength(), 6u);
    EXPECT_TRUE(a->getArrayIndex(3)->isUndefined());
    EXPECT_EQ(text(a->getArrayIndex(5)), "15");
    // The script-visible "length" is an accessor read through its getter.
    CScriptPropertyRef length = array->findProperty("length");
    ASSERT_TRUE(length);
    EXPECT_TRUE(length->value->isAccessor());
    EXPECT_EQ(length->flags, 0);
    EXPECT_EQ(text(length.getValue().link->value), "6");

    array->setArrayIndex(4294967294u, js.makeInt(1));
    CScriptVarPtr big = length.getValue().link->value;
    EXPECT_TRUE(big->isDouble());
    EXPECT_EQ(text(big), "4294967295");
}

TEST_F(ValueTest, SettingAnIndexAddsWithAllFlagsAndKeepsExistingFlags)
{
    CScriptVarPtr array = js.makeArray();
    array->setArrayIndex(2, js.makeInt(1));
    EXPECT_EQ(array->findOwnProperty("2")->flags, SCRIPTVARLINK_DEFAULT);
    array->findOwnProperty("2")->flags = SCRIPTVARLINK_ENUMERABLE;
    array->setArrayIndex(2, js.makeInt(2));
    EXPECT_EQ(array->findOwnProperty("2")->flags, SCRIPTVARLINK_ENUMERABLE);
    EXPECT_EQ(text(array->findOwnProperty("2")->value), "2");
}

TEST_F(ValueTest, CloneSharesItsPropertyValues)
{
    CScriptVarPtr inner = js.makeObject();
    CScriptVarPtr object = js.makeObject();
    object->addProperty("inner", inner, 5);
    CScriptVarPtr copy = object->clone();
    ASSERT_NE(copy, object);
    EXPECT_EQ(copy->findOwnProperty("inner")->value, inner);
    EXPECT_EQ(copy->findOwnProperty("inner")->flags, 5);
    inner->addProperty("seen", js.constTrue);
    EXPECT_TRUE(copy->findOwnProperty("inner")->value->findOwnProperty("seen"));
    // Scopes cannot be cloned.
    EXPECT_FALSE(js.root->clone());
}

TEST_F(ValueTest, AFreeRecordKeptPastItsOwnerHasNone)
{
    CScriptPropertyHandle kept;
    {
        CScriptVarPtr object = js.makeObject();
        kept = object->addProperty("x", js.makeInt(7));
        EXPECT_EQ(kept->owner, object.get());
    }
    EXPECT_EQ(kept->owner, nullptr);
    EXPECT_EQ(text(kept->value), "7");
}

TEST_F(ValueTest, RemovingALinkFreesIt)
{
    CScriptVarPtr object = bare();
    CScriptPropertyHandle link = object->addProperty("x", js.makeInt(7));
    CScriptPropertyHandle held = link;
    EXPECT_TRUE(object->removeLink(link));
    EXPECT_FALSE(link);
    EXPECT_FALSE(object->findOwnProperty("x"));
    EXPECT_EQ(held->owner, nullptr);
    EXPECT_FALSE(object->removeLink(link));
}

void nativeProbe(CScriptVarScopeFnc& scope, void* userData)
{
    auto* seen = static_cast<std::vector<std::string>*>(userData);
    seen->push_back(scope.findChildValue("a")->valueAsString());
    seen->push_back(scope.findChildValue("undeclared")->getVarType());
    seen->push_back(scope.findOwnProperty("undeclared") ? "added" : "missing");
    seen->push_back(std::to_string(scope.getArgumentsLength()));
    seen->push_back(scope.getArgument(2)->valueAsString());
    seen->push_back(scope.getArgument(3)->getVarType());
    scope.returnVariable(scope.getContext()->makeString("done"));
}

TEST_F(ValueTest, NativesReadArgumentsAndAnUndeclaredNameAsUndefined)
{
    std::vector<std::string> seen;
    CScriptVarPtr fn = js.registerNative("function probe.inner(a, b)", &nativeProbe, &seen);
    ASSERT_TRUE(js.root->findOwnProperty("probe"));
    EXPECT_EQ(js.root->findOwnProperty("probe")->value->findOwnProperty("inner")->value, fn);
    CScriptVarPtr result =
        js.callFunctionOrThrow(fn, {js.makeInt(1), js.makeInt(2), js.makeString("three")}, js.constUndefined);
    EXPECT_EQ(text(result), "done");
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "undefined", "added", "3", "three", "undefined"}));
    // A function's "length" counts its parameters and is read-only, hidden and permanent.
    CScriptPropertyHandle length = fn->findOwnProperty("length");
    EXPECT_EQ(text(length->value), "2");
    EXPECT_EQ(length->flags, 0);
}

TEST_F(ValueTest, MalformedNativeDeclarationsAreRefused)
{
    for (const char* bad :
         {"function", "function f(", "function f(a,)", "func f()", "function 1f()", "function f() x"}) {
        try {
            js.registerNative(bad, &nativeProbe, nullptr);
            ADD_FAILURE() << bad;
        } catch (CScriptException* e) {
            std::unique_ptr<CScriptException> owned(e);
            EXPECT_EQ(e->type, CScriptException::SyntaxError);
        }
    }
}

void returnThis(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(scope.findChildValue("this"));
}

TEST_F(ValueTest, AnInheritedGetterRunsWithTheValueTheSearchBeganOn)
{
    CScriptVarPtr getter = new CScriptVarFunctionNativeCallback(&js, &returnThis, nullptr, "get");
    CScriptVarPtr proto = js.makeObject();
    proto->addProperty("x", new CScriptVarAccessor(&js, getter, CScriptVarPtr()));
    CScriptVarPtr object = new CScriptVarObject(&js, proto);
    CScriptPropertyRef found = object->findProperty("x");
    ASSERT_TRUE(found);
    EXPECT_EQ(found.foundOn, object);
    EXPECT_EQ(found->owner, nullptr) << "an inherited lookup answers a free copy";
    CScriptExecuteState state;
    EXPECT_EQ(found.getValue(state).link->value, object);
    EXPECT_EQ(object->findInPrototypes("x")->owner, proto.get());
}

TEST_F(ValueTest, APrototypeLoopEndsTheWalk)
{
    CScriptVarPtr a = bare();
    CScriptVarPtr b = bare();
    a->addProperty("__proto__", b, 1);
    b->addProperty("__proto__", a, 1);
    b->addProperty("onB", js.constTrue);
    EXPECT_FALSE(a->findProperty("missing"));
    EXPECT_TRUE(a->findProperty("onB"));
    a->removeAllChildren();
}

TEST_F(ValueTest, StringCharactersAreFoundAsProperties)
{
    CScriptVarPtr text = js.makeString("abc");
    CScriptPropertyRef character = text->findProperty("1");
    ASSERT_TRUE(character);
    EXPECT_EQ(character->value->valueAsString(), "b");
    EXPECT_EQ(character->flags, SCRIPTVARLINK_ENUMERABLE);
    EXPECT_EQ(character.foundOn, text);
    EXPECT_TRUE(text->findProperty("5")->value->isUndefined());
    EXPECT_EQ(text->findProperty("length")->value->valueAsString(), "3");
}

TEST_F(ValueTest, DescriptorsDescribeOwnPropertiesOnly)
{
    auto field = [&](const CScriptVarPtr& descriptor, const char* name) {
        CScriptPropertyHandle link = descriptor->findOwnProperty(name);
        return link ? link->value->valueAsString() : std::string("<none>");
    };
    CScriptVarPtr object = js.makeObject();
    object->addProperty("x", js.makeInt(1), SCRIPTVARLINK_ENUMERABLE);
    object->addProperty("u", js.constUndefined);
    CScriptVarPtr x = object->getOwnPropertyDescriptor("x");
    EXPECT_EQ(field(x, "value"), "1");
    EXPECT_EQ(field(x, "writable"), "false");
    EXPECT_EQ(field(x, "enumerable"), "true");
    EXPECT_EQ(field(x, "configurable"), "false");
    // A property holding undefined has no descriptor; neither has an inherited one.
    EXPECT_TRUE(object->getOwnPropertyDescriptor("u")->isUndefined());
    EXPECT_TRUE(object->getOwnPropertyDescriptor("toString")->isUndefined());

    CScriptVarPtr getter = new CScriptVarFunctionNativeCallback(&js, &returnThis, nullptr, "get");
    object->addProperty("acc", new CScriptVarAccessor(&js, getter, CScriptVarPtr()), 7);
    CScriptVarPtr acc = object->getOwnPropertyDescriptor("acc");
    EXPECT_EQ(acc->findOwnProperty("get")->value, getter);
    EXPECT_TRUE(acc->findOwnProperty("set")->value->isUndefined());
    EXPECT_FALSE(acc->findOwnProperty("value"));

    // A String wrapper describes its characters and its length.
    CScriptVarPtr wrapper = js.makeString("abc")->toObject();
    CScriptVarPtr one = wrapper->getOwnPropertyDescriptor("1");
    EXPECT_EQ(field(one, "value"), "b");
    EXPECT_EQ(field(one, "writable"), "false");
    EXPECT_EQ(field(one, "enumerable"), "true");
    EXPECT_EQ(field(one, "configurable"), "false");
    EXPECT_TRUE(wrapper->getOwnPropertyDescriptor("3")->isUndefined());
    CScriptVarPtr length = wrapper->getOwnPropertyDescriptor("length");
    EXPECT_EQ(field(length, "value"), "3");
    EXPECT_EQ(field(length, "writable"), "false");
    EXPECT_EQ(field(length, "enumerable"), "false");
    EXPECT_EQ(field(length, "configurable"), "false");
}

TEST_F(ValueTest, TheDefaultIteratorWalksKeysInByteOrder)
{
    CScriptVarPtr object = js.makeObject();
    for (const char* name : {"b", "a", "10", "9"})
        object->addProperty(name, js.makeString(std::string("v") + name));
    object->addProperty("hidden", js.constTrue, 0);
    auto drain = [&](int mode) {
        CScriptExecuteState state;
        CScriptVarPtr iterator = object->getIterator(state, mode);
        CScriptVarPtr next = iterator->findOwnProperty("next")->value;
        std::vector<std::string> out;
        for (;;) {
            try {
                out.push_back(js.callFunctionOrThrow(next, {}, iterator)->valueAsString());
            } catch (const CScriptVarPtr& thrown) {
                EXPECT_EQ(thrown, js.constStopIteration);
                break;
            } catch (CScriptException* e) {
                std::unique_ptr<CScriptException> owned(e);
                EXPECT_EQ(e->message, "uncaught exception: '[object StopIteration]' in native function 'next'");
                break;
            }
        }
        return out;
    };
    EXPECT_EQ(drain(1), (std::vector<std::string>{"10", "9", "a", "b"}));
    EXPECT_EQ(drain(2), (std::vector<std::string>{"v10", "v9", "va", "vb"}));
    EXPECT_EQ(drain(3), (std::vector<std::string>{"10, v10", "9, v9", "a, va", "b, vb"}));
}

TEST_F(ValueTest, IteratorNextOnAForeignThisIsATypeError)
{
    CScriptExecuteState state;
    CScriptVarPtr iterator = js.makeObject()->getIterator(state, 1);
    CScriptVarPtr next = iterator->findOwnProperty("next")->value;
    iterator = CScriptVarPtr();
    try {
        js.callFunctionOrThrow(next, {}, js.makeObject());
        FAIL() << "next ran on a plain object";
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(e->type, CScriptException::TypeError);
    }
}

class CycleTest : public ValueTest {
protected:
    void SetUp() override
    {
        js.collectCycles();
        baseline = js.liveValueCount();
    }
    std::size_t baseline = 0;
};

TEST_F(CycleTest, TwoObjectsHoldingEachOtherAreFreed)
{
    {
        CScriptVarPtr a = js.makeObject();
        CScriptVarPtr b = js.makeObject();
        a->addProperty("b", b);
        b->addProperty("a", a);
    }
    EXPECT_GT(js.liveValueCount(), baseline);
    js.collectCycles();
    EXPECT_EQ(js.liveValueCount(), baseline);
}

TEST_F(CycleTest, AKeptObjectSurvivesWithItsProperties)
{
    {
        CScriptVarPtr a = js.makeObject();
        CScriptVarPtr b = js.makeObject();
        a->addProperty("b", b);
        b->addProperty("a", a);
        js.collectCycles(a);
        EXPECT_EQ(a->findOwnProperty("b")->value->findOwnProperty("a")->value, a);
    }
    EXPECT_EQ(js.liveValueCount(), baseline + 2) << "the pair stays until the next pass";
    js.collectCycles();
    EXPECT_EQ(js.liveValueCount(), baseline);
}

TEST_F(CycleTest, ValuesReachableFromTheRootScopeSurvive)
{
    CScriptVarPtr object = js.makeObject();
    object->addProperty("self", object);
    js.root->addProperty("kept", object);
    object = CScriptVarPtr();
    js.collectCycles();
    CScriptVarPtr kept = js.root->findOwnProperty("kept")->value;
    EXPECT_EQ(kept->findOwnProperty("self")->value, kept);
}

TEST_F(CycleTest, LongChainsNeitherMarkNorFreeOnTheNativeStack)
{
    CScriptVarPtr head = js.makeObject();
    CScriptVarPtr tail = head;
    for (int i = 0; i < 300000; ++i) {
        CScriptVarPtr next = js.makeObject();
        tail->addProperty("next", next);
        tail = next;
    }
    tail->addProperty("head", head);
    tail = CScriptVarPtr();
    js.collectCycles(head);
    EXPECT_TRUE(head->findOwnProperty("next"));
    head = CScriptVarPtr();
    js.collectCycles();
    EXPECT_EQ(js.liveValueCount(), baseline);
}

int poolBlocksInUse()
{
    int total = 0;
    for (std::size_t size : scriptpool::poolSizes())
        total += scriptpool::info(size).blocksInUse;
    return total;
}

TEST_F(CycleTest, RandomGraphsAreFreedCompletely)
{
    js.root->setProperty("keep", js.constUndefined);
    const int poolAtStart = poolBlocksInUse();
    std::mt19937 random(20261218);
    for (int round = 0; round < 20; ++round) {
        std::vector<CScriptVarPtr> values;
        const int count = 20 + static_cast<int>(random() % 80);
        for (int i = 0; i < count; ++i) {
            switch (random() % 4) {
            case 0:
                values.push_back(js.makeArray());
                break;
            case 1:
                values.push_back(js.makeString("s" + std::to_string(i)));
                break;
            case 2:
                values.push_back(js.makeString("x")->toObject());
                break;
            default:
                values.push_back(js.makeObject());
            }
        }
        for (int edge = 0; edge < count * 3; ++edge) {
            CScriptVarPtr& from = values[random() % values.size()];
            const CScriptVarPtr& to = values[random() % values.size()];
            if (from->isPrimitive())
                continue;
            if (random() % 2)
                from->setArrayIndex(random() % 16, to);
            else
                from->setProperty("p" + std::to_string(random() % 8), to);
        }
        if (round % 2)
            js.root->setProperty("keep", values[random() % values.size()]);
        values.clear();
        js.root->setProperty("keep", js.constUndefined);
        js.collectCycles();
        ASSERT_EQ(js.liveValueCount(), baseline + 0) << "round " << round;
    }
    if (!scriptpool::bypassed()) {
        EXPECT_EQ(poolBlocksInUse(), poolAtStart);
    }
}

} // namespace
