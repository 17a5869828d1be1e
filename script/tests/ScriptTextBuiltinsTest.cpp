/*
 * Exercises eval, require and JSON parsing, first from scripts and then by a direct host call. The
 * script rows get their module text from a file loader installed on the interpreter, so no real
 * file is read.
 */
#include "nativerows.h"

#include "builtins/textbuiltins.h"
#include "interpreter/tinyjs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace {

// A host reader with one module in it.
int readModule(const std::string& name, std::string& out)
{
    // A nonzero return is an error number that reaches the script's message: ENOENT shows there as
    // Error=2.
    if (name != "twice.js")
        return ENOENT;
    // The last expression, 14, is what require returns; the row then adds the variable loaded, 7,
    // for 21.
    out = "var loaded = 7; loaded * 2";
    return 0;
}

TEST(ScriptTextBuiltins, EvalRequireAndJsonThroughTheInterpreter)
{
    expectNativeRows(
        {
            {"eval('1 + 2')", "number: 3"},
            // The text's var declarations land in the scope eval was called from.
            {"function f() { eval('var inner = 5'); return inner } f()", "number: 5"},
            {"try { eval('1 +') } catch (e) { e.name }", "string: SyntaxError"},
            {"require('twice.js') + loaded", "number: 21"},
            {"require('none.js')", "Error: can't read \"none.js\" (Error=2) in native function 'require'"},
            {"JSON.parse('{\"a\": [1, -2.5, true, null]}').a + ''", "string: 1, -2.5, true, null"},
            {"JSON.parse('[1,')", "SyntaxError: Got 'EOF' expected ',' or ']' at Line:1 Column:5 in JSON.parse"},
        },
        [](CTinyJS& js) { js.fileLoader = &readModule; });
}

TEST(ScriptTextBuiltins, JsonTextForTheGivenInterpreter)
{
    CTinyJS js;
    CScriptVarPtr value = CScriptTextBuiltins::parseJsonText(js, "{\"k\": [3, \"x\"]}");
    EXPECT_EQ(value->findChildValue("k")->valueAsString(0), "3, x");
    // The running byte count must return to zero after a successful parse and, below, after one
    // that throws.
    EXPECT_EQ(js.textBytesRunning, 0u);
    try {
        // No f exists here, so evaluating the call would end in a ReferenceError; a SyntaxError
        // shows the text was refused as JSON.
        CScriptTextBuiltins::parseJsonText(js, "{\"k\": f()}");
        ADD_FAILURE() << "accepted";
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(owned->type, CScriptException::SyntaxError);
    }
    EXPECT_EQ(js.textBytesRunning, 0u);
}

} // namespace
