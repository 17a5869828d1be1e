/*
 * Runs string and RegExp methods as script rows, pairing calls on a string with static forms that
 * take the subject string as their first argument.
 */
#include "nativerows.h"

#include "interpreter/tinyjs.h"
#include "library/stringlibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptStringLibrary, MethodsAndTheirStaticTwins)
{
    // Some rows join two calls in one result: split gives 3 + 2 parts, and lastIndexOf 4 plus
    // indexOf 2 makes 6. The last two rows borrow RegExp methods for a receiver that is no RegExp,
    // which must throw.
    expectNativeRows({
        {"'abc'.charAt(1) + String.charAt('abc', 2)", "string: bc"},
        {"'a,b,c'.split(',').length + String.split('a-b', '-').length", "number: 5"},
        {"'hello'.substring(1, 3) + '|' + String.substring('hello', 1, 3)", "string: el|el"},
        {"'  x '.trim() + '|' + '  x '.trimLeft() + '|' + '  x '.trimRight() + '|'", "string: x|x |  x|"},
        {"'abcabc'.lastIndexOf('b') + String.indexOf('abc', 'c')", "number: 6"},
        {"'aXbX'.replace('X', '-') + ',' + 'Ab'.toLowerCase() + 'Ab'.toUpperCase()", "string: a-bX,abAB"},
        {"charToInt('A') + ''.fromCharCode(66)", "string: 65B"},
        {"/b+/.test('abbc') + ',' + /(b+)/.exec('abbc')[1]", "string: true,bb"},
        {"RegExp.prototype.test.call({}, 'a')",
         "TypeError: Object is not a RegExp-Object in test(str) in native function 'test'"},
        {"RegExp.prototype.exec.call(5, 'a')",
         "TypeError: Object is not a RegExp-Object in exec(str) in native function 'exec'"},
    });
}

} // namespace
