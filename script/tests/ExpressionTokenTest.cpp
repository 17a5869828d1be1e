/*
 * Checks the token stream that the tokenizer builds from source text, before anything is executed.
 * Sources are tokenized and their tokens compared by kind, by skip count and by the records
 * attached to functions, literals, patterns and loops; malformed sources must give a given error
 * and position. Further tests print token vectors back to source text and read that text again,
 * and walk a tokenizer as a cursor through nested vectors. Token copies share reference-counted
 * records, so a vector stays usable after its tokenizer is gone.
 */
#include "tokenizeerrors.h"

#include "runtime/scriptexception.h"
#include "tokens/scripttokenizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The statement tokens of a program without its root scope token and end of input.
TOKEN_VECT statements(const CScriptTokenizer& tokenizer)
{
    // The end of input is the last token, so stopping one short drops it.
    TOKEN_VECT out(tokenizer.tokens.begin(), tokenizer.tokens.end() - 1);
    // The root scope token is present only in some programs, so the first token's kind decides
    // whether one is removed.
    if (!out.empty() && out.front().kind == LEX_T_FORWARD)
        out.erase(out.begin());
    return out;
}

// Returns the first match at the top level of the vector, or null. It does not look inside the
// records of tokens, and the pointer is good only while the vector lives.
const CScriptToken* findKind(const TOKEN_VECT& tokens, int kind)
{
    for (const auto& token : tokens)
        if (token.kind == kind)
            return &token;
    return nullptr;
}

TEST(ExpressionTokens, ErrorsOfDeclarationsFunctionsAndExpressions)
{
    const ScriptTest::TokenizeErrorRow rows[] = {
        {"if (a) let x = 1;", 4, "let declaration not directly within block", 0, 7},
        {"if (a) { let x = 1; }", -1, "", 0, 0},
        {"if (a) let (x = 1) f(x);", -1, "", 0, 0},
        {"z = let (x = 1, y = 2) x + y;", -1, "", 0, 0},
        {"let (x = 1, x = 2) f();", 5, "redeclaration of variable 'x'", 0, 0},
        {"function () {}", 4, "Function statement requires a name.", 0, 9},
        {"f = function () {};", -1, "", 0, 0},
        {"function g() { yield 1; return 1; }", 5, "generator function returns a value.", 0, 0},
        {"x;\nfunction g() { return 1; yield 1; }", 5, "generator function returns a value.", 1, 0},
        {"function g() { yield 1; return; }", -1, "", 0, 0},
        {"f = function (x) yield x;", 5, "generator function returns a value.", 0, 4},
        {"f = function (x) x * 2;", -1, "", 0, 0},
        {"g = function (x) /a/.test(x);", -1, "", 0, 0},
        {"yield 1;", 4, "'yield' expression, but not in a function.", 0, 0},
        {"L: L: x;", 4, "dublicate label 'L'", 0, 3},
        {"a: b: c: d();", -1, "", 0, 0},
        {"1 = 2;", 3, "invalid assignment left-hand side", 0, 2},
        {"f() = 3;", 3, "invalid assignment left-hand side", 0, 4},
        {"a + b = 3;", 3, "invalid assignment left-hand side", 0, 6},
        {"this = 1;", 4, "invalid assignment left-hand side", 0, 0},
        {"this++;", 4, "invalid increment operand", 0, 0},
        {"x; --this;", 4, "invalid decrement operand", 0, 5},
        {"++this;", 4, "invalid increment operand", 0, 2},
        {"a.b = c[d] = e;", -1, "", 0, 0},
        {"var [a, b];", 4, "Got ';' expected '='", 0, 10},
        {"var [a, b] = c;", -1, "", 0, 0},
        {"var {a, b: [c, d]} = o;", -1, "", 0, 0},
        {"x = ", -1, "", 0, 0},
        {"obj.default = obj.if;", -1, "", 0, 0},
        {"x = {a, b: f()};", 4, "Got ',' expected ':'", 0, 6},
        {"x = {a};", -1, "", 0, 0},
        {"({a} = o);", -1, "", 0, 0},
        {"({a: 1, b} = o);", 4, "Got '}' expected ':'", 0, 9},
        {"x = {a b};", 4, "Got 'ID' expected ':'", 0, 7},
        {"x = {'s'};", 4, "Got '}' expected ':'", 0, 8},
        {"[a, b] = [b, a];", -1, "", 0, 0},
        {"[a, f()] = c;", 3, "invalid assignment left-hand side", 0, 9},
        {"({a} += o);", 3, "invalid assignment left-hand side", 0, 5},
        {"for ([k, v] of o);", -1, "", 0, 0},
        {"x = { get v() { return 1; }, set v(w) {}, get: 1 };", -1, "", 0, 0},
        {"new a.b(1)(2);", -1, "", 0, 0},
    };
    ScriptTest::expectTokenizeErrors(rows);
}

TEST(ExpressionTokens, LetPlacement)
{
    CScriptTokenizer expression("z = let (x = 1, y = 2) x + y;");
    const auto tokens = statements(expression);
    // The scope token of a let expression sits inside the statement, so it is searched for;
    // statements() has removed only one at the very front.
    const CScriptToken* scope = findKind(tokens, LEX_T_FORWARD);
    ASSERT_TRUE(scope);
    // The names belong to the scope of the let expression and not to the root.
    EXPECT_EQ(scope->as<CScriptTokenDataForwards>().letNames, (std::set<std::string>{"x", "y"}));

    // A let block keeps its scope token even at the top level.
    CScriptTokenizer block("let (a = 1) { f(a); }");
    ASSERT_EQ(block.tokens[0].kind, LEX_R_LET);
    EXPECT_EQ(block.tokens[2].kind, LEX_T_FORWARD);
}

TEST(ExpressionTokens, SkipCountsOfConditionalsAndLogicalChains)
{
    // SKIP a ? b : c ; EOF  -> "?" spans b, ":" spans c.
    CScriptTokenizer conditional("a ? b : c; d;");
    const auto& t = conditional.tokens;
    ASSERT_EQ(t[2].kind, '?');
    // A skip count is the distance from the token itself to the one where reading goes on. From
    // index 2, two steps reach the ':' at 4; from there, two more reach the ';' at 6.
    EXPECT_EQ(t[2].intData(), 2);
    ASSERT_EQ(t[4].kind, ':');
    EXPECT_EQ(t[4].intData(), 2);

    CScriptTokenizer orChain("a || b || c;");
    ASSERT_EQ(orChain.tokens[2].kind, LEX_OROR);
    ASSERT_EQ(orChain.tokens[4].kind, LEX_OROR);
    // A true left side settles the whole chain, so the first || at index 2 jumps over the second
    // to the ';' at 6. The second, at 4, needs only 2 to get there.
    EXPECT_EQ(orChain.tokens[2].intData(), 4) << "to the end of the chain";
    EXPECT_EQ(orChain.tokens[4].intData(), 2);

    CScriptTokenizer mixed("a && b || c;");
    ASSERT_EQ(mixed.tokens[2].kind, LEX_ANDAND);
    ASSERT_EQ(mixed.tokens[4].kind, LEX_OROR);
    // A false left side of && settles only that part: the jump from 2 lands on the || at 4, whose
    // right side still has to be tried.
    EXPECT_EQ(mixed.tokens[2].intData(), 2);
    EXPECT_EQ(mixed.tokens[4].intData(), 2);

    // Precedence is execution's: 1 + 2 * 3 stays five tokens in source order.
    CScriptTokenizer flat("1 + 2 * 3;");
    const int kinds[] = {LEX_T_SKIP, LEX_INT, '+', LEX_INT, '*', LEX_INT, ';', LEX_EOF};
    ASSERT_EQ(flat.tokens.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(flat.tokens[i].kind, kinds[i]) << i;
    }

    // A line break before ++ makes it the prefix of the next statement.
    CScriptTokenizer prefix("x\n++y");
    // Neither ';' is in the source: the tokenizer adds one at the line break and one at the end of
    // input, and gives the second statement a skip token of its own.
    const int split[] = {LEX_T_SKIP, LEX_ID, ';', LEX_T_SKIP, LEX_PLUSPLUS, LEX_ID, ';', LEX_EOF};
    ASSERT_EQ(prefix.tokens.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(prefix.tokens[i].kind, split[i]) << i;
    }
}

TEST(ExpressionTokens, NewTakesOneArgumentList)
{
    // SKIP new a . b ( 1 ) ( 2 ) ;
    CScriptTokenizer tokenizer("new a.b(1)(2);");
    const auto& t = tokenizer.tokens;
    ASSERT_EQ(t[1].kind, LEX_R_NEW);
    // Index 1 plus 7 is 8, the second '('. That list is outside the new expression and so becomes
    // a call on the new object.
    EXPECT_EQ(t[1].intData(), 7) << "new a . b ( 1 )";
    ASSERT_EQ(t[5].kind, '(');
    EXPECT_EQ(t[5].intData(), 3);
    ASSERT_EQ(t[8].kind, '(');
    EXPECT_EQ(t[8].intData(), 3);
    EXPECT_EQ(t[11].kind, ';');
}

TEST(ExpressionTokens, DestructuringPatternsAreFlatPairs)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // A pattern is a list of pairs, the first part being the property or index read and the second
    // the variable that receives it. Brackets take the place of a name to open and close a level.
    struct Row {
        const char* source;
        Pairs pattern;
    };
    // In the first row b opens a nested array, whose c and d come from its own indexes 0 and 1. An
    // elision is a pair of empty strings, yet it uses up an index: in [a, , b] the b has path 2. A
    // plain variable is a single pair with no path.
    const Row rows[] = {
        {"var {a, b: [c, d]} = o;", {{"", "{"}, {"a", "a"}, {"b", "["}, {"0", "c"}, {"1", "d"}, {"", "]"}, {"", "}"}}},
        {"var [a, , b] = c;", {{"", "["}, {"0", "a"}, {"", ""}, {"2", "b"}, {"", "]"}}},
        {"var x;", {{"", "x"}}},
    };
    for (const Row& row : rows) {
        CScriptTokenizer tokenizer(row.source);
        const CScriptToken* target = findKind(tokenizer.tokens, LEX_T_DESTRUCTURING_VAR);
        ASSERT_TRUE(target) << row.source;
        EXPECT_EQ(target->as<CScriptTokenDataDestructuringVar>().pattern, row.pattern) << row.source;
        const auto& root = tokenizer.tokens[0].as<CScriptTokenDataForwards>();
        // Brackets and elisions are not variables; the remaining names must be declared in the
        // root scope, however deep in the pattern they stand.
        for (const auto& [path, name] : row.pattern)
            if (!name.empty() && name != "[" && name != "]" && name != "{" && name != "}") {
                EXPECT_TRUE(root.varNames.count(name)) << row.source << " " << name;
            }
    }
}

TEST(ExpressionTokens, FunctionRecords)
{
    CScriptTokenizer tokenizer("f = function (x, [y, z]) x * 2;\nfunction h(a) { yield a; }");
    // A function used as a value stays in the stream where it was written, while the function
    // statement h is found in the root scope's set further down.
    const CScriptToken* expression = findKind(tokenizer.tokens, LEX_T_FUNCTION_OPERATOR);
    ASSERT_TRUE(expression);
    const auto& record = expression->as<CScriptTokenDataFnc>();
    EXPECT_TRUE(record.name.empty());
    ASSERT_EQ(record.parameters.size(), 2u);
    // A destructured parameter counts as one parameter and carries its names in a pattern.
    EXPECT_EQ(record.parameters[1].kind, LEX_T_DESTRUCTURING_VAR);
    EXPECT_EQ(record.body.size(), 3u) << "x * 2, without the consumed ';'";
    // An expression body is stored without braces, which is how it can be told from a block body.
    EXPECT_NE(record.body.front().kind, '{');
    EXPECT_EQ(record.fileName, "");
    const auto& root = tokenizer.tokens[0].as<CScriptTokenDataForwards>();
    // Stays false if h is not found, so the check below covers both the hoisting and the yield
    // that makes h a generator.
    bool generator = false;
    for (const auto& function : root.functions)
        if (function.as<CScriptTokenDataFnc>().name == "h")
            generator = function.as<CScriptTokenDataFnc>().isGenerator;
    EXPECT_TRUE(generator);
}

TEST(ExpressionTokens, NumberAndLiteralRecords)
{
    // The values sit at the edges of number reading. 2147483648 is one more than the largest
    // 32-bit signed integer, 2.0 has no fraction to keep, 017 is octal, and the empty place before
    // 3 is an elision.
    CScriptTokenizer numbers("x = [1e400, 2147483648, 0x10, 2.0, 1.5, 017, , 3];");
    const CScriptToken* literal = findKind(numbers.tokens, LEX_T_OBJECT_LITERAL);
    ASSERT_TRUE(literal);
    const auto& array = literal->as<CScriptTokenDataObjectLiteral>();
    EXPECT_EQ(array.kind, CScriptTokenDataObjectLiteral::ARRAY);
    EXPECT_FALSE(array.isDestructuring);
    EXPECT_TRUE(array.isLiteral);
    ASSERT_EQ(array.elements.size(), 8u);
    const auto& e = array.elements;
    EXPECT_EQ(e[0].value[0].kind, LEX_ID);
    // 1e400 is too large for a double, so the token is the name Infinity instead of a number.
    EXPECT_EQ(e[0].value[0].text(), "Infinity");
    EXPECT_EQ(e[1].value[0].kind, LEX_FLOAT);
    EXPECT_EQ(e[1].value[0].floatData(), 2147483648.0);
    EXPECT_EQ(e[2].value[0].kind, LEX_INT);
    EXPECT_EQ(e[2].value[0].intData(), 16);
    EXPECT_EQ(e[3].value[0].kind, LEX_INT);
    // A literal written with a decimal point still becomes an integer token when its value is
    // whole.
    EXPECT_EQ(e[3].value[0].intData(), 2);
    EXPECT_EQ(e[4].value[0].floatData(), 1.5);
    // Octal: 1 * 8 + 7 is 15.
    EXPECT_EQ(e[5].value[0].intData(), 15);
    EXPECT_TRUE(e[6].value.empty()) << "an elision";
    EXPECT_EQ(e[6].key, "6");
    // The elision took key 6, so the 3 after it keeps its true index.
    EXPECT_EQ(e[7].key, "7");

    CScriptTokenizer keys("x = {0x10: 1, 1.5: 2, 'a b': 3, if: 4};");
    const auto& object = findKind(keys.tokens, LEX_T_OBJECT_LITERAL)->as<CScriptTokenDataObjectLiteral>();
    ASSERT_EQ(object.elements.size(), 4u);
    // Numeric keys are stored as the text of their value and not as written: 0x10 becomes 16.
    // Reserved words such as if are taken as plain names.
    EXPECT_EQ(object.elements[0].key, "16");
    EXPECT_EQ(object.elements[1].key, "1.5");
    EXPECT_EQ(object.elements[2].key, "a b");
    EXPECT_EQ(object.elements[3].key, "if");

    CScriptTokenizer pattern("x = {a};");
    const auto& shorthand = findKind(pattern.tokens, LEX_T_OBJECT_LITERAL)->as<CScriptTokenDataObjectLiteral>();
    EXPECT_TRUE(shorthand.isDestructuring) << "a shorthand makes a pattern whatever follows";
    EXPECT_FALSE(shorthand.isLiteral);

    CScriptTokenizer nested("[[a, b], {c: d}] = e;");
    const auto& outer = findKind(nested.tokens, LEX_T_OBJECT_LITERAL)->as<CScriptTokenDataObjectLiteral>();
    EXPECT_TRUE(outer.isDestructuring);
    // The assignment after the outer literal makes it a pattern, and that has to reach the
    // literals nested in it, though [a, b] alone could be either.
    for (const auto& element : outer.elements) {
        EXPECT_TRUE(element.value.front().as<CScriptTokenDataObjectLiteral>().isDestructuring) << element.key;
        EXPECT_FALSE(element.value.front().as<CScriptTokenDataObjectLiteral>().isLiteral) << element.key;
    }
}

TEST(ExpressionTokens, CopiedVectorsShareRecordsSafely)
{
    auto source = std::make_unique<CScriptTokenizer>("function f(a) { return {k: [a, 'x', 1.5]}; }");
    TOKEN_VECT original = source->tokens;
    // The reference stays good after the tokenizer is destroyed, because the vector copied above
    // holds the same root record.
    const auto& root = original[0].as<CScriptTokenDataForwards>();
    const CScriptTokenDataFnc* record = &root.functions.begin()->as<CScriptTokenDataFnc>();
    // Counts are compared with this starting value, so the test does not depend on how many
    // holders the tokenizer itself needs.
    const int refs = record->refs;
    {
        TOKEN_VECT copy = original;
        EXPECT_EQ(&copy[1].as<CScriptTokenDataFnc>(), record) << "copies share the record";
        // Only one more, although the record is also held by the root's function set: the copied
        // root token shares its record, so that set is not duplicated.
        EXPECT_EQ(record->refs, refs + 1);
        EXPECT_EQ(root.functions.begin()->as<CScriptTokenDataFnc>().name, "f");
    }
    // The tokenizer's vector lets go of its references here; from now on the records live through
    // the remaining vector.
    source.reset();
    // The copy and the tokenizer are gone; the records the vector holds are whole (ASan reads them).
    const std::string printed = printTokenVector(original);
    EXPECT_EQ(record->refs, refs - 1) << "the tokenizer's copy is gone";
    EXPECT_NE(printed.find("function f(a) {return{ k : [ a, \"x\", 1.5 ] };}"), std::string::npos) << printed;
}

TEST(TokenPrinting, SourceTextFromTokens)
{
    struct Row {
        const char* source;
        const char* step;
        const char* printed;
    };
    // An empty step prints on one line; otherwise it is the indent for one level of nesting. Some
    // spaces carry meaning: "a- -b" must not become a decrement, "a/ /b/" must not start a
    // comment, and "15 .toString" must not read its dot as a decimal point. In "a*2;;" the
    // function's expression body prints one ';' and the statement the other.
    const Row rows[] = {
        {"var x = 1;", "", "var x=1;"},
        {"{ a(); { b(); } {} }", "   ", "{\n   a();\n   {\n      b();\n   }\n   {}\n}"},
        {"for (i = 0; i < 10; i++) f(i);", "", "for(i=0;i<10; i++)f(i);"},
        {"for (var k in o) f(k);", "", "for(var k in o)f(k);"},
        {"for (let v of o) f(v);", "", "for(let v of o)f(v);"},
        {"while (a) b();", "", "while(a)b();"},
        {"do { a(); } while (b);", "", "do {a();} while(b);"},
        {"f = function (a, b) { return a; };", "", "f=function (a, b) {return a;};"},
        {"f = function (a) a * 2;", "", "f=function (a) a*2;;"},
        {"function g([a, , b], {c, d: e}) {}", "", "function g([a, , b], {c, d:e}) {}"},
        {"try { a(); } catch (e if e > 1) { b(); } catch (f) {} finally { c(); }", "",
         "try {a();} catch(e if e>1) {b();} catch(f) {} finally {c();}"},
        {"try { a(); } catch (e if e > 1) { b(); } catch (f) {}", "  ",
         "try {\n  a();\n}\ncatch(e if e>1) {\n  b();\n}\ncatch(f) {}"},
        {"x = {a: 1, 'b c': 2};", "", "x={ a : 1, \"b c\" : 2 };"},
        {"x = [1, , 3];", "", "x=[ 1, , 3 ];"},
        {"x = [1, , ];", "", "x=[ 1, , ];"},
        {"var [a, , ] = b;", "", "var [a, ,]=b;"},
        {"x = 1.5 + 2.0;", "", "x=1.5+2;"},
        {"x = a - -b + +c;", "", "x=a- -b+ +c;"},
        {"x = a / /b/.source + 15 .toString();", "", "x=a/ /b/.source+15 .toString();"},
        {"if (a) return1(); else if (b) c(); else d();", "", "if(a)return1();else if(b)c();else d();"},
        {"L: for (;;) break L;", "", "L:for(;; )break L;"},
        {"x = typeof y instanceof z;", "", "x=typeof y instanceof z;"},
    };
    for (const Row& row : rows) {
        CScriptTokenizer tokenizer(row.source);
        const TOKEN_VECT tokens = statements(tokenizer);
        EXPECT_EQ(printTokenVector(tokens, "", row.step), row.printed) << row.source;
    }
}

// Printing is a fixed point: what the printer writes reads back to the same text.
TEST(TokenPrinting, PrintedCorpusReadsBackToItself)
{
    const char* corpus[] = {
        "var x = 1, y = 'a\\nb', z = /a+b/gi; function f(a, b) { return a + b * -c; }",
        "L: for (var i = 0; i < 10; i++) { if (i % 2) continue L; else break L; }",
        "for (let k in o) { x[k] = o[k] ? 'a' : \"b\"; } for each (v in o) f(v);",
        "try { throw new Error('x'); } catch (e if e instanceof TypeError) { } catch (e) { } finally { f(); }",
        "switch (a) { case 1: x = /ab+c/gi; break; default: y = 0x1F + 017 + .5e-3; }",
        "var {a, b: [c, d]} = o; var [p, , q] = r; let (z = 1) { z++; }",
        "function g() { yield 1; } x = function (y) y * 2;\no = { get v() { return 1; }, set v(w) {} };",
        "do { a--; } while (a > 0); with (o) { b = a >>> 2; c >>>= 1; }",
        "x = a - -b + +c - --d; y = !(a && b || c) ? void 0 : delete o.p;",
        "while (x)\n  y()\nz = [1, [2, {k: 3}], 1e400]",
    };
    for (const char* source : corpus) {
        // Both layouts are tried, since the line breaks of the indented one could make the
        // tokenizer end a statement early.
        for (const char* step : {"", "   "}) {
            // Names the source in a failure, which matters because the comparison below works on
            // printed text.
            SCOPED_TRACE(source);
            CScriptTokenizer first(source);
            const std::string printed = printTokenVector(statements(first), "", step);
            std::unique_ptr<CScriptTokenizer> second;
            try {
                // Printed text that no longer tokenizes fails this case only; the loop goes on
                // with the next one.
                second = std::make_unique<CScriptTokenizer>(printed.c_str());
            } catch (CScriptException* e) {
                ADD_FAILURE() << source << " printed as " << printed << ": " << e->message;
                // The tokenizer throws a pointer, so the catcher has to free it.
                delete e;
                continue;
            }
            // Compared with the first printing and not with the source, because printing changes
            // spacing and the spelling of numbers, such as 2.0 to 2.
            EXPECT_EQ(printTokenVector(statements(*second), "", step), printed) << source;
        }
    }
}

TEST(TokenReader, WalksNestedVectorsAndSkips)
{
    CScriptTokenizer reader("while (a) { b(); } c;");
    ASSERT_EQ(reader.token, LEX_T_LOOP);
    const auto& loop = reader.getToken().as<CScriptTokenDataLoop>();
    // Reading goes on inside the record's own vector, starting at its first token. The tokenizer
    // owns that record, so the vector outlives the walk.
    reader.pushTokenVector(loop.body);
    EXPECT_EQ(reader.token, '{');
    // The count on '{' covers the whole block, and the block is the whole body, so this runs off
    // the end of the nested vector.
    reader.skipTokens(reader.getToken().intData());
    // The body is passed whole: back in the stream, on the loop token it was entered from.
    EXPECT_EQ(reader.token, LEX_T_LOOP);
    // The previous position still points into the body, though the cursor has left it.
    EXPECT_EQ(reader.previousPosition.vector, &loop.body);
    // Returning to the loop token does not pass it; without this step the reader would stand on
    // the loop again.
    reader.nextToken();
    EXPECT_EQ(reader.token, LEX_T_SKIP);

    reader.nextToken();
    EXPECT_EQ(reader.token, LEX_ID);
    EXPECT_EQ(reader.currentTokenText(), "c");
    reader.skipTokens(1);
    EXPECT_EQ(reader.token, ';');
    // Punctuation has no text, so an empty string does not mean the end of input.
    EXPECT_TRUE(reader.currentTokenText().empty());
    EXPECT_TRUE(reader.check(';'));
    reader.match(';');
    ASSERT_EQ(reader.token, LEX_EOF);
    // Accepted without an exception, but the false result tells it apart from a ';' that is really
    // there.
    EXPECT_FALSE(reader.check(';')) << "an omitted ';' at the end of input";
    reader.nextToken();
    EXPECT_EQ(reader.token, LEX_EOF) << "stays at the end";
    // Stepping at the end makes the previous position the end token too.
    EXPECT_EQ(reader.previousPosition.position->kind, LEX_EOF);

    struct Row {
        int expected;
        int alternative;
        const char* message;
    };
    // The reader still stands at the end of input, hence 'EOF' in both messages. An alternative of
    // -1 means there is none and leaves out the "or" part; a kind without a name is shown in the
    // '?[1]' form.
    const Row rows[] = {
        {LEX_ID, LEX_STR, "Got 'EOF' expected 'ID' or 'STRING'"},
        {LEX_EOF + 1, -1, "Got 'EOF' expected '?[1]'"},
    };
    for (const Row& row : rows) {
        try {
            reader.check(row.expected, row.alternative);
            // Reached only if check() returns, which would mean the mismatch was accepted.
            ADD_FAILURE() << row.message;
        } catch (CScriptException* e) {
            EXPECT_EQ(e->message, row.message);
            EXPECT_EQ(e->type, CScriptException::SyntaxError);
            delete e;
        }
    }
    CScriptTokenizer texts("if (1) x;");
    // Keywords, punctuation and numbers give no text here, not even the number 1; "c" above shows
    // that a name does.
    for (int kind : {int(LEX_R_IF), int('('), int(LEX_INT)}) {
        EXPECT_EQ(texts.token, kind);
        EXPECT_TRUE(texts.currentTokenText().empty()) << kind;
        texts.nextToken();
    }

    CScriptTokenizer unexpected("x");
    try {
        // No token has been read yet, so the cursor is on the statement's leading skip token.
        // Expecting the end of input selects the "unexpected" wording, and the ';' alternative is
        // not mentioned.
        unexpected.check(LEX_EOF, ';');
        ADD_FAILURE();
    } catch (CScriptException* e) {
        EXPECT_EQ(e->message, "Got unexpected LEX_SKIP") << "nothing appended to this form";
        delete e;
    }
}

} // namespace
