/*
 * Checks the interpreter's object layer from C++: arrays, regular expressions, error values,
 * property descriptors and the natives that define, seal and freeze properties. GoogleTest builds
 * a fresh fixture for each case, so limits and flags changed on one interpreter do not reach the
 * next case. Cases either call methods on values directly or go through the fixture's call helper,
 * which wraps a built-in native in a function object and runs it. Failures arrive in two shapes:
 * function calls throw a CScriptException pointer that the catcher must delete, while the regular
 * expression matcher, called directly, throws the script error value itself.
 */
#include "interpreter/tinyjs.h"
#include "runtime/scriptregex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

// Body for the functions that stand in as getters and setters in descriptors. The cases compare
// those functions by identity, so what it returns matters little.
void returnArgument(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(scope.getArgument(0));
}

// Values made in a test body are locals, so they are destroyed before the fixture and its
// interpreter.
class ObjectTest : public ::testing::Test {
protected:
    std::string text(const CScriptVarPtr& value) { return value->valueAsString(); }
    // Builds a descriptor object holding just the listed fields. A field left out differs from one
    // given as undefined: {"set", js.constUndefined} still counts as a specified setter, and an
    // empty list is a valid descriptor.
    CScriptVarPtr descriptor(std::initializer_list<std::pair<const char*, CScriptVarPtr>> fields)
    {
        CScriptVarPtr d = js.makeObject();
        for (const auto& [name, value] : fields)
            d->addProperty(name, value);
        return d;
    }
    // Makes a new function object on each call, so two results are different values and a test can
    // tell a getter from a setter by comparing them.
    CScriptVarPtr function() { return new CScriptVarFunctionNativeCallback(&js, &returnArgument, nullptr, "f"); }
    // Calls a built-in native the way a script would, with mode as its user data.
    CScriptVarPtr call(void (CTinyJS::*native)(CScriptVarScopeFnc&, void*), int mode, const char* parameters,
                       std::vector<CScriptVarPtr> args)
    {
        // The mode travels inside the pointer value itself. It is widened to intptr_t first so the
        // integer has pointer size before the cast; the pointer refers to no memory and must not
        // be dereferenced.
        CScriptVarPtr fn = new CScriptVarFunctionNativeClass<CTinyJS>(
            &js, &js, native, reinterpret_cast<void*>(static_cast<intptr_t>(mode)), "builtin");
        // The declaration text gives the native its parameter names: "obj,name" becomes "function
        // builtin(obj,name)". The names must match those the native asks for.
        js.bindNativeDeclaration(std::string("function builtin(") + parameters + ")", fn, 3);
        return js.callFunctionOrThrow(fn, args, js.constUndefined);
    }
    // Runs a native that is expected to fail and returns its error as "Type: message". An
    // unexpected success comes back as "accepted", so the comparison in the test fails with
    // readable text instead of an escaped exception.
    std::string refusal(void (CTinyJS::*native)(CScriptVarScopeFnc&, void*), int mode, const char* parameters,
                        std::vector<CScriptVarPtr> args)
    {
        try {
            call(native, mode, parameters, std::move(args));
        } catch (CScriptException* e) {
            // The exception is thrown as a raw pointer. Taking ownership first means it is freed
            // even though the next line returns, after the text has been built from it.
            std::unique_ptr<CScriptException> owned(e);
            return std::string(CScriptException::typeName(e->type)) + ": " + e->message;
        }
        return "accepted";
    }
    CTinyJS js;
};

TEST_F(ObjectTest, ArraysAndTheirText)
{
    CScriptVarPtr array = js.makeArray();
    // Length is the highest index plus one, not the number of stored elements: a single value at 7
    // gives 8.
    array->setArrayIndex(7, js.makeInt(1));
    EXPECT_EQ(text(array->findProperty("length").getValue().link->value), "8");
    CScriptVarPtr holes = js.makeArray();
    holes->setArrayIndex(0, js.makeInt(1));
    holes->setArrayIndex(2, js.makeInt(3));
    // Index 1 was never set, and the hole is printed as undefined instead of being skipped.
    EXPECT_EQ(text(holes), "1, undefined, 3");
    // A clone shares the "length" accessor, which measures whatever array it is read on.
    CScriptVarPtr copy = holes->clone();
    // The copy has elements of its own: writing index 9 raises its length to 10 while the original
    // stays at 3.
    copy->setArrayIndex(9, js.constTrue);
    EXPECT_EQ(text(copy->findProperty("length").getValue().link->value), "10");
    EXPECT_EQ(text(holes->findProperty("length").getValue().link->value), "3");
}

TEST_F(ObjectTest, RegularExpressionsShowTheirFlags)
{
    CScriptVarPtr re = new CScriptVarRegExp(&js, "a+", "gi");
    EXPECT_EQ(text(re), "/a+/gi");
    // Looks the name up along the prototype chain and runs any accessor through getValue, so it
    // works the same for stored properties and computed ones.
    auto flag = [&](const CScriptVarPtr& value, const char* name) {
        return text(value->findProperty(name).getValue().link->value);
    };
    EXPECT_EQ(flag(re, "global"), "true");
    EXPECT_EQ(flag(re, "ignoreCase"), "true");
    EXPECT_EQ(flag(re, "sticky"), "false");
    EXPECT_EQ(flag(re, "regexp"), "a+");
    EXPECT_EQ(flag(new CScriptVarRegExp(&js, "x", "g"), "multiline"), "true");
    // The flag property is own, with no writable, enumerable or configurable bit, whereas
    // lastIndex keeps the default bits because scripts may move the starting point of the next
    // match.
    EXPECT_EQ(re->findOwnProperty("global")->flags, 0);
    EXPECT_EQ(re->findOwnProperty("lastIndex")->flags, SCRIPTVARLINK_DEFAULT);
    EXPECT_EQ(text(re->findOwnProperty("lastIndex")->value), "0");
}

TEST_F(ObjectTest, ErrorsCarryOnlyWhatTheyWereGiven)
{
    // Empty texts and -1 mean "not given". Such fields get no own property, so a lookup falls
    // through to the prototype, which answers -1 for the line.
    CScriptVarPtr bare = js.makeError(0, "", "", -1, -1);
    EXPECT_FALSE(bare->findOwnProperty("message"));
    EXPECT_FALSE(bare->findOwnProperty("lineNumber"));
    EXPECT_EQ(text(bare->findProperty("lineNumber")->value), "-1");
    CScriptVarPtr full = js.makeError(4, "m", "f", 0, 3);
    EXPECT_EQ(full->findOwnProperty("message")->flags, SCRIPTVARLINK_DEFAULT);
    EXPECT_EQ(text(full->findOwnProperty("column")->value), "3");
    // The first argument of makeError is the error type and also the index into errorPrototypes,
    // so type 4 must link to entry 4.
    EXPECT_EQ(full->findOwnProperty("__proto__")->value, js.errorPrototypes[4]);
}

TEST_F(ObjectTest, ErrorConstructorsTakeOnlyTheArgumentsGiven)
{
    // One argument is passed for four declared parameters. The three missing ones must not turn
    // into own properties holding undefined.
    CScriptVarPtr one =
        call(&CTinyJS::builtinRangeError, 0, "message, fileName, lineNumber, column", {js.makeString("bad")});
    EXPECT_EQ(one->findOwnProperty("__proto__")->value, js.errorPrototypes[2]);
    EXPECT_EQ(text(one->findOwnProperty("message")->value), "bad");
    EXPECT_FALSE(one->findOwnProperty("fileName"));
    EXPECT_FALSE(one->findOwnProperty("lineNumber"));
    CScriptVarPtr all = call(&CTinyJS::builtinTypeError, 0, "message, fileName, lineNumber, column",
                             {js.makeString(""), js.makeString("f"), js.makeDouble(3.9), js.makeInt(-2)});
    EXPECT_FALSE(all->findOwnProperty("message"));
    EXPECT_EQ(text(all->findOwnProperty("fileName")->value), "f");
    EXPECT_EQ(text(all->findOwnProperty("lineNumber")->value), "3");
    EXPECT_FALSE(all->findOwnProperty("column"));
    CScriptExecuteState state;
    // The stored line is zero-based and printed plus one, so 3 reads as Line:4. The two spaces
    // remain because the empty message still sits between its separators.
    EXPECT_EQ(text(all->toString(state)), "TypeError:  at Line:4 in f");
}

TEST_F(ObjectTest, ExceptionFullTexts)
{
    // Line and column are kept zero-based and shown one-based: 11 and 4 become 12 and 5.
    EXPECT_EQ(CScriptException(5, "bad", "f", 11, 4).fullText(), "TypeError: bad at Line:12 Column:5 in f");
    EXPECT_EQ(CScriptException(5, "bad", "", -1, -1).fullText(), "TypeError: bad");
    // Zero is a real position, the first line, and is printed as Line:1. A negative number leaves
    // its part out, as the empty file name does.
    EXPECT_EQ(CScriptException(0, "x", "", 0, -1).fullText(), "Error: x at Line:1");
}

// The values are all created as type 0, so the resulting exception type can come from nothing but
// the name property. A name that is no built-in error type, such as MyError, falls back to type 0
// and is printed as Error.
TEST_F(ObjectTest, ThrownErrorValuesBecomeExceptionsByName)
{
    struct Row {
        const char* name;
        int type;
        const char* text;
    };
    const Row rows[] = {
        {"RangeError", 2, "RangeError: m at Line:3 in f"},
        {"MyError", 0, "Error: m at Line:3 in f"},
        {"Error", 0, "Error: m at Line:3 in f"},
        {"TypeError", 5, "TypeError: m at Line:3 in f"},
    };
    for (const Row& row : rows) {
        CScriptVarPtr error = js.makeError(0, "m", "f", 2, -1);
        error->addProperty("name", js.makeString(row.name));
        // toException hands over a heap object that the caller owns.
        std::unique_ptr<CScriptException> e(CScriptVarError::toException(error));
        EXPECT_EQ(e->type, row.type) << row.name;
        EXPECT_EQ(e->fullText(), row.text) << row.name;
    }
}

// The user data is used purely as a switch: non-null raises a RangeError object through the scope,
// null throws a bare string value.
void throwValue(CScriptVarScopeFnc& scope, void* userData)
{
    CTinyJS* js = scope.getContext();
    if (userData)
        scope.throwError(CScriptException::RangeError, "out of range");
    throw js->makeString("plain");
}

TEST_F(ObjectTest, ANativesThrowLeavesAsAnExceptionOutsideATry)
{
    // The address of js serves here just as a non-null marker for throwValue.
    CScriptVarPtr error = js.registerNative("function failing()", &throwValue, &js);
    try {
        js.callFunctionOrThrow(error, {}, js.constUndefined);
        FAIL();
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        // Native code has no file or line, so the function's description stands where the file
        // name would be and no line is printed.
        EXPECT_EQ(e->fullText(), "RangeError: out of range in native function 'failing'");
    }
    CScriptVarPtr plain = js.registerNative("function plain()", &throwValue, nullptr);
    try {
        js.callFunctionOrThrow(plain, {}, js.constUndefined);
        FAIL();
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        // A thrown value that is not an error gets wrapped in a plain Error whose message quotes
        // it. The first 'plain' is the thrown string, the second is the function's name.
        EXPECT_EQ(e->fullText(), "Error: uncaught exception: 'plain' in native function 'plain'");
    }
    // Inside a try the value travels in the state.
    js.throwIsCatchable = true;
    CScriptExecuteState state;
    // With throwIsCatchable set, the call returns normally instead of raising a C++ exception. The
    // caller must check the state, which carries the thrown value and where it came from.
    js.invokeFunction(state, plain, {}, js.constUndefined, nullptr);
    ASSERT_TRUE(state.isThrow());
    EXPECT_EQ(text(state.value), "plain");
    EXPECT_EQ(state.fileName, "native function 'plain'");
    EXPECT_EQ(state.line, -1);
}

TEST_F(ObjectTest, DescriptorsDefineNewProperties)
{
    CScriptVarPtr o = js.makeObject();
    // applyPropertyDescriptor reports success as an empty string and a refusal as the reason. For
    // a new property, attributes that are not mentioned start out false, hence flags 0.
    EXPECT_EQ(o->applyPropertyDescriptor("x", descriptor({{"value", js.makeInt(1)}})), "");
    EXPECT_EQ(o->findOwnProperty("x")->flags, 0);
    EXPECT_EQ(text(o->findOwnProperty("x")->value), "1");
    // An empty descriptor is not a no-op: it creates the property with the value undefined.
    EXPECT_EQ(o->applyPropertyDescriptor("y", descriptor({})), "");
    EXPECT_TRUE(o->findOwnProperty("y")->value->isUndefined());
    EXPECT_EQ(o->findOwnProperty("y")->flags, 0);
    // Attributes are converted to boolean, so the number 1 switches enumerable on.
    EXPECT_EQ(o->applyPropertyDescriptor("w", descriptor({{"writable", js.constTrue}, {"enumerable", js.makeInt(1)}})),
              "");
    EXPECT_EQ(o->findOwnProperty("w")->flags, SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_ENUMERABLE);

    const char* mixed = "property descriptors must not specify a value or be writable when a getter or setter "
                        "has been specified";
    EXPECT_EQ(o->applyPropertyDescriptor("z", descriptor({{"get", function()}, {"value", js.makeInt(1)}})), mixed);
    // Presence decides, not content: a setter of undefined next to writable false is still a mix
    // of accessor and data fields.
    EXPECT_EQ(o->applyPropertyDescriptor("x", descriptor({{"set", js.constUndefined}, {"writable", js.constFalse}})),
              mixed);
    // A refused definition leaves no half-made property behind.
    EXPECT_FALSE(o->findOwnProperty("z"));

    o->setExtensible(false);
    // addProperty does not consult the extensible setting, so "c" can still be placed on the
    // closed object. Descriptors do respect it: the new "n" is refused while the existing "c" may
    // be changed.
    o->addProperty("c", js.makeInt(5), SCRIPTVARLINK_DEFAULT);
    EXPECT_EQ(o->applyPropertyDescriptor("n", descriptor({{"value", js.makeInt(1)}})), "is not extensible");
    EXPECT_EQ(o->applyPropertyDescriptor("c", descriptor({{"enumerable", js.constFalse}})), "");
    EXPECT_EQ(text(o->findOwnProperty("c")->value), "5");
    // On an existing property the attributes not mentioned keep their old state. Here just the
    // enumerable bit goes, and the value 5 survives.
    EXPECT_EQ(o->findOwnProperty("c")->flags, SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE);
}

// Tries one change per row on a fresh property with value 1 and all flags off. Descriptors that
// ask for nothing new pass, including writable false; those that would change the value, a flag or
// the kind are refused and leave value and flags as they were.
TEST_F(ObjectTest, NonConfigurablePropertiesRefuseChanges)
{
    struct Row {
        const char* what;
        CScriptVarPtr d;
        const char* result;
        const char* valueAfter;
    };
    const char* refused = "can't redefine non-configurable property";
    const Row rows[] = {
        {"{value: 1}", descriptor({{"value", js.makeInt(1)}}), "", "1"},
        {"{value: '1'}", descriptor({{"value", js.makeString("1")}}), "", "1"},
        {"{value: 2}", descriptor({{"value", js.makeInt(2)}}), refused, "1"},
        {"{writable: true}", descriptor({{"writable", js.constTrue}}), refused, "1"},
        {"{configurable: true}", descriptor({{"configurable", js.constTrue}}), refused, "1"},
        {"{enumerable: true}", descriptor({{"enumerable", js.constTrue}}), refused, "1"},
        {"{get: f}", descriptor({{"get", function()}}), refused, "1"},
        {"{writable: false}", descriptor({{"writable", js.constFalse}}), "", "1"},
    };
    for (const Row& row : rows) {
        CScriptVarPtr o = js.makeObject();
        o->addProperty("x", js.makeInt(1), 0);
        EXPECT_EQ(o->applyPropertyDescriptor("x", row.d), row.result) << row.what;
        // Text comparison cannot tell the number 1 from the string '1', which is why the stored
        // type is checked separately after the loop.
        EXPECT_EQ(text(o->findOwnProperty("x")->value), row.valueAfter) << row.what;
        EXPECT_EQ(o->findOwnProperty("x")->flags, 0) << row.what;
    }
    // The loose-equal value is stored.
    CScriptVarPtr o = js.makeObject();
    o->addProperty("x", js.makeInt(1), 0);
    o->applyPropertyDescriptor("x", descriptor({{"value", js.makeString("1")}}));
    EXPECT_TRUE(o->findOwnProperty("x")->value->isString());
}

TEST_F(ObjectTest, DataAndAccessorTurnIntoEachOther)
{
    CScriptVarPtr o = js.makeObject();
    // The property must be configurable, since a non-configurable one refuses to change kind. It
    // starts without the writable bit.
    o->addProperty("p", js.makeInt(1), SCRIPTVARLINK_CONFIGURABLE);
    CScriptVarPtr f = function();
    CScriptVarPtr g = function();
    ASSERT_EQ(o->applyPropertyDescriptor("p", descriptor({{"get", f}})), "");
    // This handle is used again after the later redefinitions, so those must update the property
    // in place and not replace it.
    CScriptPropertyHandle p = o->findOwnProperty("p");
    ASSERT_TRUE(p->value->isAccessor());
    EXPECT_EQ(p->value.as<CScriptVarAccessor>()->getter(), f);
    EXPECT_FALSE(p->value.as<CScriptVarAccessor>()->setter());
    // Turning the property into an accessor sets the writable bit, although the data property
    // lacked it and no setter exists yet.
    EXPECT_TRUE(p->isWritable());
    // A descriptor with just a setter is merged into the existing accessor: the getter f must
    // still be there afterwards.
    ASSERT_EQ(o->applyPropertyDescriptor("p", descriptor({{"set", g}})), "");
    EXPECT_EQ(p->value.as<CScriptVarAccessor>()->getter(), f);
    EXPECT_EQ(p->value.as<CScriptVarAccessor>()->setter(), g);
    ASSERT_EQ(o->applyPropertyDescriptor("p", descriptor({{"value", js.makeInt(3)}})), "");
    EXPECT_EQ(text(p->value), "3");
    // Going back to data clears the writable bit, because the descriptor did not ask for it and
    // the accessor's bit must not carry over.
    EXPECT_FALSE(p->isWritable());

    // A getter that is no function gives an accessor without getter, read as undefined.
    ASSERT_EQ(o->applyPropertyDescriptor("q", descriptor({{"get", js.makeInt(5)}})), "");
    CScriptExecuteState state;
    EXPECT_TRUE(o->findProperty("q").getValue(state).link->value->isUndefined());
}

TEST_F(ObjectTest, ProtectionSealsAndFreezes)
{
    using Native = void (CTinyJS::*)(CScriptVarScopeFnc&, void*);
    // The mode selects the strength: 0 stops new properties, 1 also drops the configurable bit, 2
    // also drops the writable bit.
    const Native protect = &CTinyJS::builtinObjectProtect;
    const Native is = &CTinyJS::builtinObjectIsProtected;
    // Joins the answers for the three modes. Mode 0 asks whether the object is still extensible,
    // so protection turns that answer to false while sealed and frozen turn to true.
    auto state = [&](const CScriptVarPtr& o) {
        return text(call(is, 0, "obj", {o})) + " " + text(call(is, 1, "obj", {o})) + " " +
               text(call(is, 2, "obj", {o}));
    };
    CScriptVarPtr o = js.makeObject();
    // The prototype link is stored as an ordinary child, so even an empty object has one. It is
    // writable but not configurable, which matters for the states below.
    EXPECT_EQ(o->children().size(), 1u);
    EXPECT_EQ(o->findOwnProperty("__proto__")->flags, SCRIPTVARLINK_WRITABLE);
    EXPECT_EQ(state(o), "true false false");
    EXPECT_EQ(call(protect, 0, "obj", {o}), o);
    // Closing an otherwise empty object already makes it sealed, as no child is configurable. It
    // is not frozen, because __proto__ is still writable.
    EXPECT_EQ(state(o), "false true false");
    call(protect, 2, "obj", {o});
    EXPECT_EQ(state(o), "false true true");

    CScriptVarPtr sealed = js.makeObject();
    sealed->addProperty("a", js.makeInt(1));
    call(protect, 1, "obj", {sealed});
    EXPECT_EQ(sealed->findOwnProperty("a")->flags, SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_ENUMERABLE);
    EXPECT_EQ(state(sealed), "false true false");

    CScriptVarPtr withAccessor = js.makeObject();
    withAccessor->applyPropertyDescriptor("acc", descriptor({{"set", function()}, {"configurable", js.constTrue}}));
    call(protect, 2, "obj", {withAccessor});
    // Freezing clears the writable bit on accessors as well as on data properties.
    EXPECT_FALSE(withAccessor->findOwnProperty("acc")->isWritable());

    EXPECT_EQ(refusal(protect, 2, "obj", {js.makeInt(1)}), "TypeError: argument is not an object");
    // A missing argument is refused with the same message as a primitive one.
    EXPECT_EQ(refusal(is, 1, "obj", {}), "TypeError: argument is not an object");
}

TEST_F(ObjectTest, DefineBuiltinsCheckTheirArguments)
{
    using Native = void (CTinyJS::*)(CScriptVarScopeFnc&, void*);
    const Native define = &CTinyJS::builtinObjectDefineProperty;
    const Native defineAll = &CTinyJS::builtinObjectDefineProperties;
    const Native describe = &CTinyJS::builtinObjectGetOwnPropertyDescriptor;
    CScriptVarPtr o = js.makeObject();
    EXPECT_EQ(refusal(define, 0, "obj,name,attributes", {o, js.makeString("x"), js.makeInt(1)}),
              "TypeError: attributes is not an object");
    EXPECT_EQ(refusal(define, 0, "obj,name,attributes", {js.makeString("s"), js.makeString("x"), descriptor({})}),
              "TypeError: argument is not an object");
    EXPECT_EQ(
        refusal(define, 0, "obj,name,attributes",
                {o, js.makeString("x"), descriptor({{"get", function()}, {"value", js.makeInt(1)}})}),
        "TypeError: property descriptors must not specify a value or be writable when a getter or setter has been "
        "specified");
    // The property name is converted to text, so defining with the number 7 is found again under
    // the string "7". The call returns the object it was given.
    EXPECT_EQ(call(define, 0, "obj,name,attributes", {o, js.makeInt(7), descriptor({{"value", js.constTrue}})}), o);
    EXPECT_EQ(text(call(describe, 0, "obj,name", {o, js.makeString("7")})->findOwnProperty("value")->value), "true");

    EXPECT_EQ(refusal(defineAll, 0, "obj,properties", {o}), "TypeError: Object.defineProperties requires 2 arguments");
    CScriptVarPtr properties = js.makeObject();
    properties->addProperty("a", descriptor({{"value", js.makeInt(1)}}));
    // The second entry is no object and makes the whole call fail, but entries are applied one by
    // one, so "a" has been defined by then.
    properties->addProperty("b", js.makeInt(2));
    EXPECT_EQ(refusal(defineAll, 0, "obj,properties", {o, properties}), "TypeError: descriptor for b is not an object");
    EXPECT_TRUE(o->findOwnProperty("a")) << "properties before the failing one stay defined";

    // Mode 1 creates a new object: the first argument becomes its prototype and must be an object
    // or null, and the properties argument may be left out.
    EXPECT_EQ(refusal(defineAll, 1, "obj,properties", {js.makeInt(3)}), "TypeError: argument is not an object or null");
    CScriptVarPtr created = call(defineAll, 1, "obj,properties", {js.constNull});
    EXPECT_TRUE(created->findOwnProperty("__proto__")->value->isNull());
    CScriptVarPtr proto = js.makeObject();
    // Clears the earlier descriptors, since the invalid "b" would make the next call fail too.
    properties->removeAllChildren();
    properties->addProperty("z", descriptor({{"value", js.makeInt(9)}, {"enumerable", js.constTrue}}));
    CScriptVarPtr derived = call(defineAll, 1, "obj,properties", {proto, properties});
    EXPECT_EQ(derived->findOwnProperty("__proto__")->value, proto);
    EXPECT_EQ(derived->findOwnProperty("z")->flags, SCRIPTVARLINK_ENUMERABLE);
}

TEST_F(ObjectTest, ExecFindsGroupsAndFollowsLastIndex)
{
    CScriptVarPtr re = new CScriptVarRegExp(&js, "a(b)?", "");
    CScriptVarPtr match = re.as<CScriptVarRegExp>()->exec("xa");
    ASSERT_TRUE(match->isArray());
    EXPECT_EQ(text(match->findOwnProperty("0")->value), "a");
    // The optional group took no part in the match and yields empty text, not a missing element.
    EXPECT_EQ(text(match->findOwnProperty("1")->value), "");
    EXPECT_EQ(text(match->findOwnProperty("index")->value), "1");
    EXPECT_EQ(text(match->findOwnProperty("input")->value), "xa");

    auto* global = new CScriptVarRegExp(&js, "o", "g");
    // The smart pointer owns the object; the raw pointer beside it is for calling methods and is
    // valid as long as this one lives.
    CScriptVarPtr held = global;
    EXPECT_EQ(text(global->exec("foo")->findOwnProperty("index")->value), "1");
    // With the g flag each match starts where the last ended: the first "o" at 1 moves lastIndex
    // to 2, the second at 2 follows, and the failed third search resets it to 0.
    EXPECT_EQ(global->getLastIndex(), 2);
    EXPECT_EQ(text(global->exec("foo")->findOwnProperty("index")->value), "2");
    EXPECT_TRUE(global->exec("foo")->isNull());
    EXPECT_EQ(global->getLastIndex(), 0);

    auto* sticky = new CScriptVarRegExp(&js, "b", "y");
    CScriptVarPtr heldSticky = sticky;
    // The second argument asks for a plain yes or no instead of a match array. A sticky pattern
    // must match exactly at lastIndex, so "b" fails at 0 and succeeds once the index is 1.
    EXPECT_EQ(sticky->exec("ab", true), js.constFalse);
    sticky->setLastIndex(1);
    EXPECT_EQ(sticky->exec("ab", true), js.constTrue);

    // The byte before the start is context: no word boundary between a and b.
    auto* boundary = new CScriptVarRegExp(&js, "\\bb", "g");
    CScriptVarPtr heldBoundary = boundary;
    boundary->setLastIndex(1);
    EXPECT_EQ(boundary->exec("ab", true), js.constFalse);
    EXPECT_EQ(CScriptVarPtr(new CScriptVarRegExp(&js, "A", "i")).as<CScriptVarRegExp>()->exec("xa", true),
              js.constTrue);
}

TEST_F(ObjectTest, MalformedPatternsAreSyntaxErrors)
{
    struct Row {
        const char* pattern;
        int code;
    };
    const Row rows[] = {{"(", 5}, {"a)", 5}, {"[a", 4}, {"*a", 10}, {"a{2,1}", 7}, {"\\", 2}};
    for (const Row& row : rows) {
        // Building the object does not check the pattern; the error appears at the first exec. It
        // stands outside the try, so a throwing constructor would fail the test.
        CScriptVarPtr re = new CScriptVarRegExp(&js, row.pattern, "");
        try {
            re.as<CScriptVarRegExp>()->exec("abc");
            ADD_FAILURE() << row.pattern;
        } catch (const CScriptVarPtr& error) {
            EXPECT_EQ(text(error->findProperty("name")->value), "SyntaxError") << row.pattern;
            const std::string message = text(error->findProperty("message")->value);
            const std::string description = regexErrorDescription(row.code);
            // Must be fatal: were the message shorter, the unsigned subtraction below would wrap
            // and substr would throw.
            ASSERT_GE(message.size(), description.size()) << row.pattern;
            EXPECT_EQ(message.substr(message.size() - description.size()), description) << row.pattern;
        }
    }
}

TEST_F(ObjectTest, ACatastrophicPatternEndsInAnError)
{
    // Nested repeats exhaust the matcher's complexity bound; alternation its memory bound.
    const std::pair<const char*, int> rows[] = {{"(a+)+b", 11}, {"(a|aa)*c", 12}};
    // The subject contains neither "b" nor "c", so no match exists and the matcher has to try the
    // many ways of splitting the run of a's.
    const std::string subject(100 * 1024, 'a');
    for (const auto& [pattern, code] : rows) {
        CScriptVarPtr re = new CScriptVarRegExp(&js, pattern, "");
        try {
            re.as<CScriptVarRegExp>()->exec(subject, true);
            ADD_FAILURE() << pattern << ": the match completed";
        } catch (const CScriptVarPtr& error) {
            // The patterns are well-formed, so running out of a bound is reported as a plain Error
            // and not as a SyntaxError.
            EXPECT_EQ(text(error->findProperty("name")->value), "Error") << pattern;
            const std::string message = text(error->findProperty("message")->value);
            EXPECT_NE(message.find(" - " + regexErrorDescription(code)), std::string::npos) << message;
        }
    }
}

TEST_F(ObjectTest, RegexTextsCountAgainstTheMemoryCap)
{
    // The cap is lowered after the interpreter has been built. The 32-character subject alone is
    // larger than these 16 bytes.
    js.limits.memoryCap = 16;
    CScriptVarPtr re = new CScriptVarRegExp(&js, "a", "");
    try {
        re.as<CScriptVarRegExp>()->exec(std::string(32, 'a'), true);
        FAIL() << "matched past the cap";
    } catch (const CScriptVarPtr& error) {
        EXPECT_TRUE(error->isError());
    }
}

} // namespace
