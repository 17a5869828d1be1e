/*
 * Checks how source text becomes the flat token list that the interpreter runs, and which sources
 * are refused. Some tests compare exceptions row by row; others index into the list and open the
 * records behind its tokens, where scope tokens hold declared names and loop and try tokens hold
 * their parts as token lists of their own. Numbers stored in tokens are distances to a later
 * token, so many checks depend on exact positions and counts. The last test damages working
 * scripts at random and requires each one to tokenize or to raise a CScriptException.
 */
#include "tokenizeerrors.h"

#include "runtime/scriptexception.h"
#include "tokens/scripttokenizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using ScriptTest::tokenizeError;

const CScriptTokenDataForwards& forwards(const CScriptToken& token)
{
    EXPECT_EQ(token.kind, LEX_T_FORWARD);
    return token.as<CScriptTokenDataForwards>();
}

std::set<std::string> names(std::initializer_list<const char*> list)
{
    return std::set<std::string>(list.begin(), list.end());
}

TEST(Tokenizer, ErrorsOfStatementsAndDeclarations)
{
    // A row holds the source, the exception type, the message, and the line and column counted
    // from zero; type -1 marks a source that tokenizes. A redeclaration is reported at the
    // declaring word and not at the name: in "{var x; var x}" column 8 is the second var. The
    // label of a plain block serves break but not continue, which is why "L: { for (;;) continue
    // L; }" fails. A line break ends a break statement, while a "}" on the same line does not.
    const ScriptTest::TokenizeErrorRow rows[] = {
        // var and const belong to the function; a block remembers them only for its checks.
        {"{var x}", -1, "", 0, 0},
        {"var x; var x", -1, "", 0, 0},
        {"{var x; var x}", 5, "redeclaration of variable 'x'", 0, 8},
        {"{let x; var x}", 5, "redeclaration of variable 'x'", 0, 8},
        {"{var x; let x}", 5, "redeclaration of variable 'x'", 0, 8},
        {"{const x = 1; let x}", 5, "redeclaration of variable 'x'", 0, 14},
        {"{let x; let x}", 5, "redeclaration of variable 'x'", 0, 8},
        {"function f() { let x; let x }", -1, "", 0, 0},
        {"{ {var x} let x }", -1, "", 0, 0},
        {"return 1", 4, "'return' statement, but not in a function.", 0, 0},
        {"x;\n  return", 4, "'return' statement, but not in a function.", 1, 2},
        {"break M;", 4, "label 'M' not found", 0, 6},
        {"L: { break L; }", -1, "", 0, 0},
        {"L: for (;;) { continue L; }", -1, "", 0, 0},
        {"L: { for (;;) continue L; }", 4, "label 'L' not found", 0, 23},
        {"L: while (1) { M: { continue M; } }", 4, "label 'M' not found", 0, 29},
        {"break;", 4, "'break' must be inside loop, switch or labeled statement", 0, 5},
        {"continue;", 4, "'continue' must be inside loop", 0, 8},
        {"switch (a) { case 1: break; }", -1, "", 0, 0},
        {"switch (a) { case 1: continue; }", 4, "'continue' must be inside loop", 0, 29},
        {"for (;;) switch (a) { case 1: continue; }", -1, "", 0, 0},
        {"while (1) { break }", 4, "Got '}' expected 'ID'", 0, 18},
        {"while (1) { break\n}", -1, "", 0, 0},
        {"a = 1 b = 2", 4, "Got 'ID' expected ';'", 0, 6},
        {"a = 1\nb = 2", -1, "", 0, 0},
        {"for (x.y in o);", -1, "", 0, 0},
        {"for (var x in o);", -1, "", 0, 0},
        {"for (var x = 1 in o);", 3, "invalid for/in left-hand side", 0, 15},
        {"for (f() in o);", 3, "invalid for/in left-hand side", 0, 9},
        {"for each (x of o);", 4, "Got 'of' expected 'in'", 0, 12},
        {"for each (x in o);", -1, "", 0, 0},
        {"for (let x of o) { let y }", -1, "", 0, 0},
        {"switch (a) { default: default: }", 4, "more than one switch default", 0, 29},
        {"switch (a) { x }", 4, "invalid switch statement", 0, 13},
        {"switch (a) {", 4, "invalid switch statement", 0, 12},
        {"try {} catch (e) {} catch (f) {}", 4, "catch after unconditional catch", 0, 20},
        {"try {} catch (e if e > 1) {} catch (f) {}", -1, "", 0, 0},
        {"try {}", 4, "Got 'EOF' expected 'catch' or 'finally'", 0, 6},
        {"try {} finally {}", -1, "", 0, 0},
        {"if (a) b; else", -1, "", 0, 0},
        {"do x(); while (y) z()", 4, "Got 'ID' expected ';'", 0, 18},
        {"\xA7{\"a\": [1, 2.5]}", -1, "", 0, 0},
        {"\xA7{\"a\": 1} 2", 4, "Got unexpected INT", 0, 10},
        {"\xA7", -1, "", 0, 0},
    };
    ScriptTest::expectTokenizeErrors(rows);
}

TEST(Tokenizer, EmptySourceIsTheEndOfInputAlone)
{
    CScriptTokenizer tokenizer(" // nothing\n /* here */ ");
    // With nothing declared there is no scope token in front either.
    ASSERT_EQ(tokenizer.tokens.size(), 1u);
    EXPECT_EQ(tokenizer.tokens[0].kind, LEX_EOF);
    EXPECT_EQ(tokenizer.token, LEX_EOF);
}

TEST(Tokenizer, NestedVarGoesToTheRootAndTheBlockLosesItsScope)
{
    CScriptTokenizer tokenizer("{ var x; const y = 1; f(); }", "t.js");
    // The root's scope token comes first in the list, ahead of the statements it serves.
    const auto& root = forwards(tokenizer.tokens[0]);
    EXPECT_EQ(root.varNames, names({"x"}));
    EXPECT_EQ(root.constNames, names({"y"}));
    ASSERT_EQ(tokenizer.tokens[1].kind, '{');
    // The block declares nothing that stays with it, so the "{" is followed directly by its first
    // statement.
    EXPECT_NE(tokenizer.tokens[2].kind, LEX_T_FORWARD);
    // The "{" spans its block up to the end of input.
    EXPECT_EQ(tokenizer.tokens[1].intData(), static_cast<int>(tokenizer.tokens.size()) - 2);

    CScriptTokenizer withLet("{ let z; var x; }");
    // Here the order is the root's scope token, "{", then the block's own scope token, kept
    // because of the let.
    const auto& block = forwards(withLet.tokens[2]);
    EXPECT_EQ(block.letNames, names({"z"}));
    EXPECT_TRUE(block.extraNames.empty()) << "emptied when the block closes";
    EXPECT_EQ(forwards(withLet.tokens[0]).varNames, names({"x"}));

    CScriptTokenizer topLet("let a; var b;");
    // At the top level a let is recorded together with the var names.
    EXPECT_EQ(forwards(topLet.tokens[0]).varNames, names({"a", "b"}));
}

TEST(Tokenizer, FunctionStatementsAreHoistedOnlyAtTheRoot)
{
    CScriptTokenizer top("function f() {} function f() { x }");
    const auto& root = forwards(top.tokens[0]);
    // The set keeps one entry per name, and a later f does not replace the first.
    ASSERT_EQ(root.functions.size(), 1u);
    const CScriptToken& hoisted = *root.functions.begin();
    EXPECT_EQ(hoisted.kind, LEX_R_FUNCTION);
    EXPECT_EQ(hoisted.as<CScriptTokenDataFnc>().name, "f");
    // Two tokens, "{" and "}"; the second f's body also holds x and would be longer.
    EXPECT_EQ(hoisted.as<CScriptTokenDataFnc>().body.size(), 2u) << "the first of two keeps its place";
    // Both statements have left the list, each leaving a placeholder where it stood.
    EXPECT_EQ(top.tokens[1].kind, LEX_T_FUNCTION_PLACEHOLDER);
    EXPECT_EQ(top.tokens[2].kind, LEX_T_FUNCTION_PLACEHOLDER);

    CScriptTokenizer inBlock("{ function g() {} }");
    EXPECT_EQ(inBlock.tokens[0].kind, '{') << "declared when reached, so the block declares nothing";
    EXPECT_EQ(inBlock.tokens[1].kind, LEX_R_FUNCTION);

    CScriptTokenizer asBody("if (a) function h() {}");
    // Searches the whole list, since only the presence of the function token matters and not its
    // index.
    bool found = false;
    for (const auto& t : asBody.tokens)
        found = found || t.kind == LEX_R_FUNCTION;
    EXPECT_TRUE(found);
    EXPECT_EQ(asBody.tokens[0].kind, LEX_R_IF) << "no hoisting, so no root scope token";
}

TEST(Tokenizer, SkipCountsSpanTheirConstructs)
{
    // if ( a ) SKIP SKIP b ; else SKIP c ; EOF
    CScriptTokenizer tokenizer("if (a) b; else c;");
    const auto& t = tokenizer.tokens;
    // The indexes are 0 if, 1 (, 2 a, 3 ), 4 and 5 SKIP, 6 b, 7 ;, 8 else, 9 SKIP, 10 c, 11 ; and
    // 12 for the end of input.
    ASSERT_EQ(t.size(), 13u);
    // Index plus count gives the landing place: 0 + 12 and 8 + 4 reach the end of input, 4 + 4
    // reaches the else, and 5 + 3 passes "b ;" to the same else.
    const std::pair<int, int> expected[] = {{0, 12}, {4, 4}, {5, 3}, {8, 4}, {9, 3}};
    for (auto [index, skip] : expected) {
        EXPECT_EQ(t[static_cast<std::size_t>(index)].intData(), skip) << "token " << index;
    }
    EXPECT_EQ(t[8].kind, LEX_R_ELSE);
    EXPECT_EQ(t[11].kind, ';');

    // A label removes its statement's LEX_SKIP; the synthetic ";" closes the statement.
    CScriptTokenizer labelled("a: b: f()\ng()");
    EXPECT_EQ(labelled.tokens[0].kind, LEX_T_LABEL);
    EXPECT_EQ(labelled.tokens[1].kind, ':');
    EXPECT_EQ(labelled.tokens[2].kind, LEX_T_LABEL);
    EXPECT_EQ(labelled.tokens[4].kind, LEX_T_SKIP);
    // 4 + 5 = 9 is the first token of the next statement, so the count takes in the SKIP itself
    // and the closing ";".
    EXPECT_EQ(labelled.tokens[4].intData(), 5) << "SKIP f ( ) ;";
    EXPECT_EQ(labelled.tokens[8].kind, ';');
    EXPECT_EQ(labelled.tokens[8].line, 0) << "made up";
}

TEST(Tokenizer, LoopsKeepTheirPartsInTheirRecord)
{
    CScriptTokenizer forIn("L: for (let k in o) { continue L; }");
    ASSERT_EQ(forIn.tokens[0].kind, LEX_T_LOOP_LABEL);
    // Index 1 is the ":" between the label and its loop.
    ASSERT_EQ(forIn.tokens[2].kind, LEX_T_FOR_IN);
    const auto& loop = forIn.tokens[2].as<CScriptTokenDataLoop>();
    EXPECT_EQ(loop.kind, CScriptTokenDataLoop::FOR_IN);
    EXPECT_EQ(loop.labelNames, std::vector<std::string>{"L"});
    ASSERT_EQ(loop.init.size(), 1u);
    // init holds the loop's scope token alone, which declares the let name.
    EXPECT_EQ(forwards(loop.init[0]).letNames, names({"k"}));
    // let, the name, then "= LEX_T_EXCEPTION_VAR . next ( ) ;".
    ASSERT_EQ(loop.condition.size(), 9u);
    const int suffix[] = {'=', LEX_T_EXCEPTION_VAR, '.', LEX_ID, '(', ')', ';'};
    // The offset 2 passes over let and k. The loop is thus rewritten so that its condition reads
    // "let k = iterator.next();", with LEX_T_EXCEPTION_VAR in the iterator's place.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(loop.condition[static_cast<std::size_t>(i + 2)].kind, suffix[i]) << i;
    }
    EXPECT_EQ(loop.condition[5].text(), "next");
    // In a for-in loop step does not hold a step: it keeps the expression that is walked, here o.
    ASSERT_EQ(loop.step.size(), 1u);
    EXPECT_EQ(loop.step[0].text(), "o");
    EXPECT_EQ(loop.body.front().kind, '{');

    CScriptTokenizer plain("for (i = 0; i < n; i++) x();");
    const auto& forLoop = plain.tokens[0].as<CScriptTokenDataLoop>();
    EXPECT_EQ(plain.tokens[0].kind, LEX_T_LOOP);
    EXPECT_EQ(forLoop.kind, CScriptTokenDataLoop::FOR);
    // init keeps its ";", whereas condition is just "i < n" and step just "i ++".
    EXPECT_EQ(forLoop.init.size(), 4u) << "i = 0 ;";
    EXPECT_EQ(forLoop.condition.size(), 3u);
    EXPECT_EQ(forLoop.step.size(), 2u);

    CScriptTokenizer ofLoop("for (x of o);");
    EXPECT_EQ(ofLoop.tokens[0].as<CScriptTokenDataLoop>().kind, CScriptTokenDataLoop::FOR_OF);
    CScriptTokenizer doLoop("do x(); while (y);");
    const auto& doRecord = doLoop.tokens[0].as<CScriptTokenDataLoop>();
    EXPECT_EQ(doRecord.kind, CScriptTokenDataLoop::DO);
    // Only y: the parentheses around the condition are not stored.
    EXPECT_EQ(doRecord.condition.size(), 1u);
}

TEST(Tokenizer, TryKeepsItsClauses)
{
    CScriptTokenizer tokenizer("try { a() } catch (e if e > 1) { b() } catch ([x, y]) {} finally { c() }");
    ASSERT_EQ(tokenizer.tokens[0].kind, LEX_T_TRY);
    const auto& record = tokenizer.tokens[0].as<CScriptTokenDataTry>();
    ASSERT_EQ(record.catchClauses.size(), 2u);
    const auto& guarded = record.catchClauses[0];
    // A clause's guard list opens with the scope token that declares its catch names, so the guard
    // "e > 1" can already read e.
    EXPECT_EQ(forwards(guarded.guard.front()).letNames, names({"e"}));
    EXPECT_EQ(guarded.guard.size(), 4u) << "scope e > 1";
    // Stops the test on an empty pointer, because the next check goes through it.
    ASSERT_TRUE(guarded.variable);
    EXPECT_EQ(guarded.variable->pattern.size(), 1u);
    // A pattern in the catch head declares every name in it, here both x and y.
    EXPECT_EQ(forwards(record.catchClauses[1].guard.front()).letNames, names({"x", "y"}));
    EXPECT_FALSE(record.finallyBlock.empty());
}

TEST(Tokenizer, LinesAndColumnsWrapAtSixteenBits)
{
    // 65539 line breaks leave 3 after wrapping at 65536, and 65541 spaces leave 5.
    const std::string source = std::string(65536 + 3, '\n') + std::string(65536 + 5, ' ') + "x;";
    CScriptTokenizer tokenizer(source.c_str());
    // The name is token 1 because a statement of this kind starts with its SKIP token.
    ASSERT_EQ(tokenizer.tokens[1].kind, LEX_ID);
    EXPECT_EQ(tokenizer.tokens[1].line, 3);
    EXPECT_EQ(tokenizer.tokens[1].column, 5);
}

TEST(Tokenizer, NestingPastTheBoundIsASyntaxError)
{
    // Each opening goes through another part of the grammar. None is ever closed, so the depth
    // bound has to report before the end of input does; reading 100000 levels by recursion without
    // a bound would exhaust the stack.
    for (const std::string& open :
         {std::string("("), std::string("{"), std::string("["), std::string("if (a) "), std::string("a = "),
          std::string("function f() {"), std::string("x["), std::string("new "), std::string("-(")}) {
        std::string source;
        for (int i = 0; i < 100000; ++i)
            source += open;
        source += "1";
        auto error = tokenizeError(source);
        ASSERT_TRUE(error) << open;
        EXPECT_EQ(error->type, CScriptException::SyntaxError) << open;
        // Either message will do, since an opening such as "[" may be read as an expression or as
        // a destructuring pattern.
        EXPECT_TRUE(error->message == "script nested too deeply" ||
                    error->message == "destructuring pattern nested too deeply")
            << open << ": " << error->message;
    }
    // After var the brackets can only be a pattern, so here the message is certain.
    auto pattern = tokenizeError("var " + std::string(100000, '[') + "a");
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->message, "destructuring pattern nested too deeply");
    // One hundred levels are ordinary nesting and have to stay below the bound.
    std::string fine = "1";
    for (int i = 0; i < 100; ++i)
        fine = "(" + fine + ")";
    auto error = tokenizeError(fine);
    // The streamed text is evaluated only when the expectation fails, which is when error is set;
    // on success the empty result is not read.
    EXPECT_FALSE(error) << error->message;
}

TEST(Tokenizer, ScriptLongerThanTheCapIsRefused)
{
    const std::string source(1000, ' ');
    try {
        // The last argument is the longest source accepted: 1000 bytes against 999 is refused, and
        // exactly 1000 is read below.
        CScriptTokenizer tokenizer(source.c_str(), "t.js", 0, 0, 999);
        ADD_FAILURE() << "a script over the cap was read";
    } catch (CScriptException* e) {
        EXPECT_EQ(e->type, CScriptException::RangeError);
        // The tokenizer throws a pointer, so whoever catches it has to delete it.
        delete e;
    }
    CScriptTokenizer atCap(source.c_str(), "t.js", 0, 0, 1000);
    EXPECT_EQ(atCap.tokens.size(), 1u);
}

// Random and mutated bytes, seeded from working scripts: tokenizing either succeeds or raises a
// CScriptException; nothing else may escape, and the sanitizer build watches for the rest. What
// tokenizes is printed, read back (it must print the same again) and walked by the reader.
TEST(Tokenizer, MutatedSourcesFailCleanly)
{
    const std::vector<std::string> seeds = {
        "var x = 1; function f(a, b) { return a + b * 2; }",
        "L: for (var i = 0; i < 10; i++) { if (i % 2) continue L; else break L; }",
        "for (let k in o) { x[k] = o[k] ? 'a' : \"b\"; }",
        "try { throw new Error('x'); } catch (e if e instanceof TypeError) { } catch (e) { } finally { f(); }",
        "switch (a) { case 1: x = /ab+c/gi; break; default: y = 0x1F + 017 + .5e-3; }",
        "var {a, b: [c, d]} = o; var [p, , q] = r; let (z = 1) { z++; }",
        "function g() { yield 1; } x = function (y) y * 2;\no = { get v() { return 1; }, set v(w) {} };",
        "({a, b: [c, d]} = o); x = {k: 1, 'q r': [2, , 3], 0x10: 1.5}; z = let (x = 1, y = 2) x + y;",
        "a = b ? c || d && e : new f.g(1)(2); h = -(-i) - -j + +k; l = m / n / /o/.source; p\n++q",
        "do { a--; } while (a > 0); with (o) { b = a >>> 2; c >>>= 1; }",
        "\xA7{\"a\": [1, 2, {\"b\": null}], \"c\": \"\\u0041\"}",
        "'\\x41\\101\\q' + \"line\\\nnext\"\r\n/* c */ // d\r e",
    };
    // Includes two bytes above 127, one of them the marker that starts a JSON source, so an edit
    // can switch a script into that mode.
    const std::string alphabet = "{}[]()/;:,.=+-*'\"\\\n\r?!&|<>^%~ \t01xXeabcfi\x80\xA7";
    std::mt19937 random(20261218);
    // Draws from 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest value, so
    // callers test for an empty source first or add one to the size.
    auto pick = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int failures = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string source = seeds[pick(seeds.size())];
        const int edits = 1 + static_cast<int>(pick(6));
        for (int e = 0; e < edits; ++e) {
            // Index 0 stands in for an empty source; it suits the inserting cases, and the others
            // check for emptiness before they touch a byte.
            const std::size_t at = source.empty() ? 0 : pick(source.size());
            switch (pick(5)) {
            case 0:
                if (!source.empty())
                    source[at] = alphabet[pick(alphabet.size())];
                break;
            case 1:
                source.insert(at, 1, alphabet[pick(alphabet.size())]);
                break;
            case 2:
                // Removes up to four bytes; erase stops at the end of the string, so no further
                // check is needed.
                if (!source.empty())
                    source.erase(at, 1 + pick(4));
                break;
            case 3:
                // Repeats the source from a random point to its end and puts the copy in at
                // another point. The start may equal the size, which inserts nothing.
                source.insert(at, source.substr(pick(source.size() + 1)));
                break;
            default:
                // Any byte from 1 to 255. Zero is left out because the source is handed over
                // through c_str() and would end there.
                if (!source.empty())
                    source[at] = static_cast<char>(1 + pick(255));
                break;
            }
        }
        // Every tenth round drops the mutated seed and uses up to 199 random bytes, possibly none.
        if (round % 10 == 0) {
            source.clear();
            for (std::size_t i = pick(200); i > 0; --i)
                source += static_cast<char>(1 + pick(255));
        }
        try {
            CScriptTokenizer tokenizer(source.c_str(), "m.js");
            EXPECT_EQ(tokenizer.tokens.back().kind, LEX_EOF) << source;
            // A JSON run prints without its marker byte, so it gets it back to read the same way.
            const std::size_t first = source.find_first_not_of(" \t\r\n");
            const std::string marker = first != std::string::npos && source[first] == '\xA7' ? "\xA7" : "";
            // Leaves out the closing end-of-input token, which has no place in a source.
            const std::string printed =
                marker + printTokens(tokenizer.tokens.begin(), tokenizer.tokens.end() - 1, "", " ");
            try {
                CScriptTokenizer again(printed.c_str(), "m.js");
                // Printing must be stable: the tokens of the printed text print as the same text
                // again.
                EXPECT_EQ(marker + printTokens(again.tokens.begin(), again.tokens.end() - 1, "", " "), printed)
                    << source;
            } catch (CScriptException* e) {
                // A source that ends where an operand is due tokenizes, but its printed form
                // ends the statement with ";" there.
                if (e->message != "Got unexpected ;")
                    ADD_FAILURE() << source << "\nprinted as\n" << printed << "\n" << e->message;
                delete e;
            }
            std::size_t steps = 0;
            // Bounded by the number of tokens, so a reader that failed to advance ends the loop
            // and is reported by the check after it.
            while (tokenizer.token != LEX_EOF && steps++ < tokenizer.tokens.size())
                tokenizer.nextToken();
            EXPECT_EQ(tokenizer.token, LEX_EOF);
        } catch (CScriptException* e) {
            // The type must be one of the six numbered kinds, 0 to 5, and the message must say
            // something.
            EXPECT_GE(e->type, 0);
            EXPECT_LE(e->type, 5);
            EXPECT_FALSE(e->message.empty());
            ++failures;
            delete e;
        } catch (...) {
            ADD_FAILURE() << "escaped: " << source;
        }
    }
    // The mutations must reach the error paths as well as the working ones.
    EXPECT_GT(failures, 100);
    // At least one round has to tokenize, or the printing and reading checks would never have run.
    EXPECT_LT(failures, 4000);
}

} // namespace
