/*
 * Checks the Math functions and constants through one-line scripts, including clamping, the sign
 * of zero and an argument whose conversion throws.
 */
#include "nativerows.h"

#include "interpreter/tinyjs.h"
#include "library/mathlibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptMathLibrary, FunctionsAndConstants)
{
    // Math.range clamps its first argument between the other two: 15 becomes 10 and -3 becomes 0.
    // Dividing 1 by the sign of -0 shows which zero came back, since a negative one would give
    // -Infinity.
    expectNativeRows({
        {"Math.max(1, 3, 2) + Math.min(4, -1)", "number: 2"},
        {"Math.pow(2, 10) + Math.sqrt(9) + Math.abs(-4)", "number: 1031"},
        {"Math.floor(-1.5) + ',' + Math.ceil(1.2) + ',' + Math.round(2.5)", "string: -2,2,3"},
        {"Math.range(15, 0, 10) + ',' + Math.range(-3, 0, 10)", "string: 10,0"},
        // The sign of a zero is a plain zero.
        {"Math.sqrt(-1) + ',' + Math.sign(-3) + ',' + 1 / Math.sign(-0)", "string: NaN,-1,Infinity"},
        {"Math.PI > 3.14 && Math.PI < 3.15 && Math.E > 2.71", "boolean: true"},
        // The constants may be deleted but not changed.
        {"var pi = Math.PI; Math.PI = 3; (Math.PI === pi) + ',' + delete Math.PI + ',' + typeof Math.PI",
         "string: true,true,undefined"},
        {"var r = Math.random(); r >= 0 && r < 1", "boolean: true"},
        {"Math.abs({valueOf: function() { throw new RangeError('no number') }})",
         "Error: uncaught exception: 'RangeError: no number' at Line:1 Column:33"},
    });
}

} // namespace
