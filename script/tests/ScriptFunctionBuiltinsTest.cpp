/*
 * Checks call, apply, bind and the Function constructor from script, then builds a function from
 * text directly in C++.
 */
#include "nativerows.h"

#include "builtins/functionbuiltins.h"
#include "interpreter/tinyjs.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ScriptFunctionBuiltins, RegisteredFunctionMethods)
{
    // The first three rows reach 1 + 2 + 3 = 6 by different routes; bind fixes a as 2 and leaves 3
    // for b.
    expectNativeRows({
        {"function f(a, b) { return this.x + a + b } f.call({x: 1}, 2, 3)", "number: 6"},
        {"function f(a, b) { return this.x + a + b } f.apply({x: 1}, [2, 3])", "number: 6"},
        {"function f(a, b) { return this.x + a + b } f.bind({x: 1}, 2)(3)", "number: 6"},
        {"Function('a', 'b', 'return a * b')(6, 7)", "number: 42"},
        // A function made from text sees the global scope, not its caller's.
        {"var x = 1; function g() { var x = 2; return Function('return x')() } g()", "number: 1"},
        {"Function.prototype.call.call(5)",
         "TypeError: Function.prototype.call called on incompatible Object in native function 'call'"},
        {"function f() {} f.apply({}, 5)", "TypeError: second argument to Function.prototype.apply must be an "
                                           "array or an array like object in native function 'apply'"},
        {"Function('a)', '')", "SyntaxError: Got unexpected ) at Line:1 Column:14"},
    });
}

TEST(ScriptFunctionBuiltins, FunctionFromTextForTheGivenInterpreter)
{
    CTinyJS js;
    CScriptVarPtr doubled = CScriptFunctionBuiltins::makeFunctionFromText(js, "a", "return a * 2");
    js.root->addProperty("doubled", doubled);
    // The parameter a is the function's own: 21 doubles to 42 while the global a stays 5.
    EXPECT_EQ(runScriptDescribed(js, "var a = 5; doubled(21) + ',' + a"), "string: 42,5");
    EXPECT_EQ(js.textBytesRunning, 0u);
    try {
        // Pasted between braces, this body would close the function early and open a new block, so
        // it has to be refused as a syntax error.
        CScriptFunctionBuiltins::makeFunctionFromText(js, "", "}{");
        ADD_FAILURE() << "accepted";
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(owned->type, CScriptException::SyntaxError);
    }
    // The count of running text must return to zero after a throw as well as after a success.
    EXPECT_EQ(js.textBytesRunning, 0u);
}

} // namespace
