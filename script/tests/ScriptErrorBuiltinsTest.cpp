/*
 * Runs one-line scripts through expectNativeRows and compares each outcome, written as type and
 * value or as error text. The first test uses the constructors the interpreter registers itself,
 * and the second binds one native under another name.
 */
#include "nativerows.h"

#include "builtins/errorbuiltins.h"
#include "interpreter/tinyjs.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptErrorBuiltins, ConstructorsAndTheirPrototypes)
{
    // Arguments are message, file, line and column, in that order. With none given, the message is
    // empty and the line is -1.
    expectNativeRows({
        {"var e = new RangeError('m', 'f.js', 3, 4); e.name + '|' + e.message + '|' + e.fileName + '|' + "
         "e.lineNumber + '|' + e.column",
         "string: RangeError|m|f.js|3|4"},
        {"var e = Error(); e.name + '|' + e.message + '|' + e.lineNumber", "string: Error||-1"},
        {"Object.getPrototypeOf(SyntaxError.prototype) === Error.prototype", "boolean: true"},
        {"new EvalError('x') instanceof Error && new ReferenceError('x') instanceof ReferenceError", "boolean: true"},
        {"TypeError.prototype.constructor === TypeError", "boolean: true"},
        {"try { throw new TypeError('bad') } catch (e) { e.name + ': ' + e.message }", "string: TypeError: bad"},
        // An argument whose conversion throws ends the constructor with that throw.
        {"try { new Error({toString: function() { throw new RangeError('no text') }}) } catch (e) { e.name }",
         "string: RangeError"},
    });
}

TEST(ScriptErrorBuiltins, NativesBoundUnderOwnNames)
{
    expectNativeRows(
        {
            {"var e = syntax('s', 'g.js', 7); (e instanceof SyntaxError) + '|' + e.message + '|' + e.lineNumber",
             "string: true|s|7"},
            {"throw syntax('thrown')", "Error: uncaught exception: 'SyntaxError: thrown' at Line:1 Column:1"},
        },
        [](CTinyJS& js) {
            // Called as a plain function without new, the native must still return an instance of
            // the interpreter's own SyntaxError.
            js.registerNative("function syntax(message, fileName, lineNumber, column)",
                              &CScriptErrorBuiltins::syntaxError, nullptr);
        });
}

} // namespace
