/*
 * Registers native functions from declaration texts and checks what appears under the root object.
 * Dotted names build a path of objects that later declarations share, so both functions below end
 * up in the same tools object. Texts that don't parse must throw and leave the root untouched.
 */
#include "interpreter/tinyjs.h"
#include "tokens/scripttoken.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

void nothing(CScriptVarScopeFnc&, void*) {}

std::string lengthOf(const CScriptVarPtr& fn)
{
    return fn->findOwnProperty("length")->value->valueAsString(0);
}

TEST(NativeDeclaration, OnePathServesSeveralFunctions)
{
    CTinyJS js;
    CScriptVarPtr first = js.registerNative("function tools.none()", &nothing, nullptr);
    // The trailing 3 comes back as the flags of the link that holds pair, while length 2 comes
    // from the two declared parameters.
    CScriptVarPtr second = js.registerNative("function tools.pair(a, b)", &nothing, nullptr, 3);
    CScriptVarPtr tools = js.root->findOwnProperty("tools")->value;
    EXPECT_EQ(js.root->findOwnProperty("tools")->flags, SCRIPTVARLINK_DEFAULT);
    EXPECT_EQ(tools->findOwnProperty("none")->value, first);
    EXPECT_EQ(tools->findOwnProperty("pair")->value, second);
    EXPECT_EQ(tools->findOwnProperty("pair")->flags, 3);
    EXPECT_EQ(lengthOf(first), "0");
    EXPECT_EQ(lengthOf(second), "2");
    EXPECT_EQ(second->getFunctionData()->name, "pair");
    EXPECT_EQ(second->findOwnProperty("prototype")->flags, SCRIPTVARLINK_WRITABLE);

    // A declaration bound twice keeps the first function.
    CScriptVarPtr again = js.registerNative("function tools.pair(x)", &nothing, nullptr);
    EXPECT_NE(again, second);
    EXPECT_EQ(tools->findOwnProperty("pair")->value, second);

    // Keywords are names after a dot.
    CScriptVarPtr keyword = js.registerNative("function tools.delete(key)", &nothing, nullptr);
    EXPECT_EQ(tools->findOwnProperty("delete")->value, keyword);
}

TEST(NativeDeclaration, MalformedTextsRaiseTheLexersErrorAndAddNothing)
{
    CTinyJS js;
    struct Row {
        const char* text;
        const char* message;
    };
    // Spacing decides the token: in "m.1" the lexer reads ".1" as one FLOAT, so '(' is missing,
    // while "m. 1" yields a dot and then an INT where a name must stand.
    const Row rows[] = {
        {"function m.n(", "Got 'EOF' expected 'ID'"},   {"function m.n(a,)", "Got ')' expected 'ID'"},
        {"function m.n(a b)", "Got 'ID' expected ','"}, {"func m()", "Got 'ID' expected 'function'"},
        {"function m.1()", "Got 'FLOAT' expected '('"}, {"function m. 1()", "Got 'INT' expected 'ID'"},
        {"function m() x", "Got unexpected ID"},        {"function m.'s()", "unterminated string literal"},
    };
    for (const Row& row : rows) {
        try {
            js.registerNative(row.text, &nothing, nullptr);
            ADD_FAILURE() << row.text;
        } catch (CScriptException* e) {
            // The engine throws a pointer, so the handler takes ownership to free it.
            std::unique_ptr<CScriptException> owned(e);
            EXPECT_EQ(e->type, CScriptException::SyntaxError) << row.text;
            EXPECT_EQ(e->message, row.message) << row.text;
        }
        // All rows share one interpreter, so an m left behind by one row would also fail the rows
        // after it.
        EXPECT_FALSE(js.root->findOwnProperty("m")) << row.text;
    }
}

} // namespace
