/*
 * Tests the constructors and conversion functions for numbers, strings, booleans and arrays. One
 * table binds the natives under names of its own with a chosen mode, so each mode can be reached
 * by a plain call; the other uses the names scripts normally see.
 */
#include "nativerows.h"

#include "builtins/valuebuiltins.h"
#include "interpreter/tinyjs.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptValueBuiltins, ConstructorModesBoundUnderOwnNames)
{
    // Mode 1 is the variant new prefers: it answers an object; mode 0 the plain value.
    expectNativeRows(
        {
            {"typeof plainNumber('5') + ',' + typeof boxedNumber('5') + ',' + (boxedNumber('5') + 1)",
             "string: number,object,6"},
            {"typeof boxedString(7) + ',' + boxedString(7).length", "string: object,1"},
            {"sized(3).length + ',' + sized(3, 4).length", "string: 3,2"},
            {"sized(-1)", "RangeError: invalid array length in native function 'sized'"},
            {"sized(2.5)", "RangeError: invalid array length in native function 'sized'"},
        },
        [](CTinyJS& js) {
            // Both number names share one native; the mode passed as user data alone decides
            // between a primitive and an object. The boxed value still converts in arithmetic, so
            // adding 1 to it gives 6.
            js.registerNative("function plainNumber()", &CScriptValueBuiltins::number, CTinyJS::modeData(0));
            js.registerNative("function boxedNumber()", &CScriptValueBuiltins::number, CTinyJS::modeData(1));
            js.registerNative("function boxedString()", &CScriptValueBuiltins::string, CTinyJS::modeData(1));
            // A single numeric argument is a length, so sized(3) has length 3, while two arguments
            // become the elements. A negative or fractional length throws.
            js.registerNative("function sized()", &CScriptValueBuiltins::array, CTinyJS::modeData(1));
        });
}

TEST(ScriptValueBuiltins, RegisteredValueFunctions)
{
    // The parseInt row adds 255 from base 16 to 12, since leading space and the trailing px are
    // skipped. Number() counts as 0 and true as 1, giving 13. Passing true to Iterator makes the
    // loop yield keys alone.
    expectNativeRows({
        {"Number() + Number('12') + Number(true)", "number: 13"},
        {"String() + String(4) + String(null)", "string: 4null"},
        {"Boolean('') + ',' + Boolean('x') + ',' + typeof new Boolean(false)", "string: false,true,object"},
        {"parseInt('ff', 16) + parseInt(' 12px')", "number: 267"},
        {"parseFloat('  -2.5e1x') + ',' + parseFloat('-Infinity') + ',' + parseFloat('x')", "string: -25,-Infinity,0"},
        {"isNaN('x') + ',' + isNaN('3') + ',' + isFinite('1') + ',' + isFinite(1 / 0)",
         "string: true,false,true,false"},
        {"var seen = []; for (var k in Iterator({a: 1, b: 2}, true)) seen[seen.length] = k; seen + ''", "string: a, b"},
        {"Iterator()", "TypeError: missing argument 0 when calling function Iterator in native function 'Iterator'"},
        {"new Array(-1)", "RangeError: invalid array length in native function 'Array'"},
    });
}

} // namespace
