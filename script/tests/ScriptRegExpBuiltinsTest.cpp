/*
 * Checks RegExp construction and matching through script rows, then calls the native constructor
 * straight from the host to probe the bound on pattern length. The host helper turns a returned
 * value or a thrown exception into text, so one string comparison covers both outcomes.
 */
#include "nativerows.h"

#include "builtins/regexpbuiltins.h"
#include "interpreter/tinyjs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(ScriptRegExpBuiltins, PatternsAndFlags)
{
    expectNativeRows({
        {"new RegExp('a+', 'g').test('caat')", "boolean: true"},
        {"RegExp('^b').test('ab')", "boolean: false"},
        {"new RegExp('A', 'i').exec('xa')[0]", "string: a"},
        {"new RegExp('a', 'x')", "SyntaxError: invalid regular expression flag x in native function 'RegExp'"},
        // A bad pattern is reported before bad flags.
        {"try { new RegExp('(', 'x') } catch (e) { (e instanceof SyntaxError) + ',' + "
         "(e.message.indexOf('flag') < 0) }",
         "string: true,true"},
    });
}

// Called from the host, outside a run, where only the pattern's own bound applies.
std::string called(CTinyJS& js, const std::string& pattern)
{
    CScriptVarPtr fn = js.registerNative("function pattern(text)", &CScriptRegExpBuiltins::regExp, nullptr);
    try {
        return js.callFunctionOrThrow(fn, {js.makeString(pattern)}, js.constUndefined)->getVarType();
    } catch (CScriptException* e) {
        // The exception is thrown as a pointer that the catcher owns; the unique_ptr frees it
        // after the text is built.
        std::unique_ptr<CScriptException> owned(e);
        return std::string(CScriptException::typeName(e->type)) + ": " + e->message;
    }
}

TEST(ScriptRegExpBuiltins, PatternLongerThanTheCapIsRefused)
{
    CTinyJS js;
    // Equal to the 26 letters of the first pattern: a length at the cap passes, and the added '!'
    // makes 27, which is refused.
    js.limits.memoryCap = 26;
    EXPECT_EQ(called(js, "abcdefghijklmnopqrstuvwxyz"), "object");
    EXPECT_EQ(called(js, "abcdefghijklmnopqrstuvwxyz!"), "Error: pattern exceeds the memory cap");
}

} // namespace
