/*
 * Checks the natives behind the script's Object functions in two ways: bound under names of the
 * test's own, and as the interpreter registers them. The last test calls the key count check
 * directly from C++ with a small memory cap.
 */
#include "builtins/objectbuiltins.h"
#include "interpreter/tinyjs.h"
#include "nativerows.h"

#include <gtest/gtest.h>

namespace {

// The class's natives bound under names of their own, with the modes the interpreter uses.
void bindOwnNames(CTinyJS& js)
{
    // The data pointer carries a mode that selects the variant of a shared native. Mode 1 here
    // also lists names that are not enumerable, which is why "__proto__" appears in the result.
    js.registerNative("function names(obj)", &CScriptObjectBuiltins::keys, CTinyJS::modeData(1));
    js.registerNative("function frozen(obj)", &CScriptObjectBuiltins::isProtected, CTinyJS::modeData(2));
    // Uses the same mode as frozen above, so what one sets the other reports. It returns the
    // object it was given, which lets the row nest the two calls.
    js.registerNative("function freeze(obj)", &CScriptObjectBuiltins::protect, CTinyJS::modeData(2));
    js.registerNative("function make(obj,properties)", &CScriptObjectBuiltins::defineProperties, CTinyJS::modeData(1));
}

TEST(ScriptObjectBuiltins, NativesWorkForTheInterpreterTheyAreBoundIn)
{
    // Error texts carry the bound name, such as 'names' or 'make', so they follow the registration
    // and not the C++ method. In the make row, p is reached through the prototype, giving 1 + 2 =
    // 3, and only q is an own key.
    expectNativeRows(
        {
            {"names({b: 1, a: 2}) + ''", "string: __proto__, a, b"},
            {"var o = {a: 1}; frozen(o) + ',' + frozen(freeze(o))", "string: false,true"},
            {"var o = make({p: 1}, {q: {value: 2, enumerable: true}}); o.p + o.q + ',' + Object.keys(o)",
             "string: 3,q"},
            {"names(5)", "TypeError: argument is not an object in native function 'names'"},
            {"make(5)", "TypeError: argument is not an object or null in native function 'make'"},
            {"make({}, {a: 5})", "TypeError: descriptor for a is not an object in native function 'make'"},
        },
        bindOwnNames);
}

TEST(ScriptObjectBuiltins, RegisteredObjectFunctions)
{
    // A property defined without enumerable is hidden from Object.keys, so x reads as 4 while the
    // key count is 0.
    expectNativeRows({
        {"Object.getPrototypeOf([]) === Array.prototype", "boolean: true"},
        {"var o = {}; Object.defineProperty(o, 'x', {value: 4}); o.x + ',' + Object.keys(o).length", "string: 4,0"},
        {"Object.getOwnPropertyDescriptor({a: 7}, 'a').value", "number: 7"},
        {"({a: 1}).hasOwnProperty('a') + ',' + ({a: 1}).hasOwnProperty('b')", "string: true,false"},
        {"(12).valueOf() + ',' + (255).toString(16)", "string: 12,ff"},
        {"Object(3) instanceof Number", "boolean: true"},
        {"Object.defineProperty({}, 'x', 5)",
         "TypeError: attributes is not an object in native function 'defineProperty'"},
        {"Object.getPrototypeOf(5)", "TypeError: argument is not an object in native function 'getPrototypeOf'"},
    });
}

TEST(ScriptObjectBuiltins, KeyCountIsBoundedByTheMemoryCap)
{
    CTinyJS js;
    CScriptVarPtr object = js.makeObject();
    for (const char* name : {"a", "b", "c", "d"})
        object->addProperty(name, js.makeInt(1));
    // Four own keys and "__proto__": room for five passes, room for four is refused.
    js.limits.memoryCap = 192 * 5;
    EXPECT_NO_THROW(CScriptObjectBuiltins::checkKeyCount(js, object));
    // With five keys counted at 192 each, the need is 960: the first cap matches it exactly and is
    // accepted, and 768 is too small.
    js.limits.memoryCap = 192 * 4;
    try {
        CScriptObjectBuiltins::checkKeyCount(js, object);
        ADD_FAILURE() << "accepted";
    } catch (const CScriptVarPtr& error) {
        EXPECT_EQ(error->findChildValue("message")->valueAsString(0), "key list exceeds the memory cap");
    }
}

} // namespace
