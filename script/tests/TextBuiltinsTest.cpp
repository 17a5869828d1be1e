/*
 * Exercises the built-ins that turn text into running code or values: eval, JSON.parse, Function
 * and require. Most tests are tables of scripts run through runScriptDescribed, each followed by
 * expectRestored, which checks that the nested run left no cursor, scope or text count behind. The
 * require tests work on a real folder tree that their fixture builds and removes, or on a reader
 * function put in place of the default one. Two tests at the end feed randomly damaged texts to
 * JSON.parse and eval and accept a value or a script error, but nothing that escapes as any other
 * exception.
 */
#include "interpreter/scriptrun.h"
#include "interpreter/tinyjs.h"
#include "tokens/scripttokenizer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Row {
    const char* script;
    const char* outcome;
};

// The interpreter is left as it was found: no cursor, one scope, no text held.
void expectRestored(const CTinyJS& js, const std::string& script)
{
    EXPECT_EQ(js.currentTokens, nullptr) << script;
    EXPECT_EQ(js.scopes.size(), 1u) << script;
    EXPECT_EQ(js.textBytesRunning, 0u) << script;
    EXPECT_FALSE(js.throwIsCatchable) << script;
}

// Counts its calls: a text that must run nothing may not reach it.
void countCall(CScriptVarScopeFnc& scope, void* userData)
{
    // userData is the int given to registerNative along with this function. The call returns 1, so
    // a script that does reach it can go on calculating.
    ++*static_cast<int*>(userData);
    scope.returnVariable(scope.getContext()->makeInt(1));
}

TEST(TextBuiltins, EvalRunsInItsCallersScope)
{
    // Positions are counted from one: in the second row x is the 41st character. Empty statements
    // leave the value alone, so '1; 2; ;;' still ends as 2. The object's toString gives the text
    // '8', which is then run and yields a number. A return inside the text is refused even though
    // the caller is a function.
    const Row rows[] = {
        {"function f() { eval('var x = 5'); return x } f()", "number: 5"},
        {"function f() { eval('var x = 5') } f(); x", "ReferenceError: x is not defined at Line:1 Column:41"},
        {"function f(a) { return eval('a * 2') } f(21)", "number: 42"},
        {"eval('var y = 3'); y", "number: 3"},
        {"eval('function q() { return 4 }'); q()", "number: 4"},
        {"eval('1+2')", "number: 3"},
        {"eval('1; 2; ;;')", "number: 2"},
        {"eval('')", "undefined: undefined"},
        {"eval(';;;')", "undefined: undefined"},
        {"eval(\"eval('6 * 7')\")", "number: 42"},
        {"eval(40 + 2)", "number: 42"},
        {"eval({toString: function() { return '8' }})", "number: 8"},
        // Positions inside the text are named "eval".
        {"eval('throw 5')", "Error: uncaught exception: '5' at Line:1 Column:1 in eval"},
        {"eval('a b')", "SyntaxError: Got 'ID' expected ';' at Line:1 Column:3 in eval"},
        {"eval('\\n\\n  missing')", "ReferenceError: missing is not defined at Line:3 Column:3 in eval"},
        {"function f() { return eval('return 1') } f()", "SyntaxError: 'return' statement, but not in a function. "
                                                         "at Line:1 Column:1 in eval"},
    };
    for (const Row& row : rows) {
        CTinyJS js;
        EXPECT_EQ(runScriptDescribed(js, row.script), row.outcome) << row.script;
        expectRestored(js, row.script);
    }
}

TEST(TextBuiltins, ATryCatchesWhatTheBuiltInsThrow)
{
    // A thrown 5 stays a number in the catch, so r + 1 is 6. The finally inside the evaluated text
    // runs before the outer catch reads x, which gives 1 + 2. lineNumber is 0 for an error on the
    // first line, while the uncaught form of the same error prints Line:1. The last row reads "b"
    // before "a", yet for-in yields them as "ab".
    const Row rows[] = {
        {"try { eval('a b') } catch (e) { e.name + '|' + e.fileName + '|' + e.message + '|' + e.lineNumber }",
         "string: SyntaxError|eval|Got 'ID' expected ';'|0"},
        {"var r; try { eval('throw 5') } catch (e) { r = e } r + 1", "number: 6"},
        {"var after = 0; try { eval('a b') } catch (e) {} after = 1; after", "number: 1"},
        {"try { eval('try { throw 1 } finally { x = 2 }') } catch (e) { e + x }", "number: 3"},
        {"try { require('missing.js') } catch (e) { e.name + ': ' + e.message }",
         "string: Error: can't read \"missing.js\" (Error=2)"},
        {"var it = Iterator({a: 1}); var n; try { it.next(); it.next() } catch (e) { n = e === StopIteration } n",
         "boolean: true"},
        {"try { new Array(-1) } catch (e) { e instanceof RangeError }", "boolean: true"},
        {"try { RegExp('(', 'x') } catch (e) { e.name }", "string: SyntaxError"},
        // JSON.parse hands its syntax error on unchanged: it ends the run.
        {"try { JSON.parse('[f()]') } catch (e) { 'caught' }",
         "SyntaxError: JSON.parse: unexpected 'ID' at Line:1 Column:3 in JSON.parse"},
        {"var s = ''; for (var k in JSON.parse('{\"b\": 1, \"a\": 2}')) s += k; s", "string: ab"},
    };
    for (const Row& row : rows) {
        CTinyJS js;
        EXPECT_EQ(runScriptDescribed(js, row.script), row.outcome) << row.script;
        expectRestored(js, row.script);
    }
}

// Where a try could catch it, an error inside the text becomes a value, and the caller's
// statements read on from where they stood.
TEST(TextBuiltins, AfterAThrowTheCallerReadsItsOwnTokens)
{
    // thrown is compared as a prefix, and fileName counts only where the thrown value is an error
    // object.
    struct Case {
        const char* script;
        const char* thrown;
        const char* fileName;
    };
    const Case cases[] = {
        {"r = eval('a b'); after = 1", "SyntaxError: Got 'ID' expected ';'", "eval"},
        {"r = eval('throw 5'); after = 1", "5", ""},
        {"r = eval('nothing + 1'); after = 1", "ReferenceError: nothing is not defined", "eval"},
    };
    for (const Case& c : cases) {
        CTinyJS js;
        CScriptTokenizer tokens(c.script, "caller.js");
        // The test stands in for a running caller: it installs its own cursor and declares that a
        // throw can be caught, which makes the error come back in state and not as a C++
        // exception.
        js.currentTokens = &tokens;
        js.throwIsCatchable = true;
        CScriptExecuteState state;
        // Runs one statement, the assignment whose eval fails.
        js.executeStatement(state);
        // The evaluated text had a tokenizer of its own; the cursor must point at the caller's
        // again.
        EXPECT_EQ(js.currentTokens, &tokens) << c.script;
        EXPECT_EQ(js.scopes.size(), 1u) << c.script;
        EXPECT_TRUE(js.throwIsCatchable) << c.script;
        ASSERT_TRUE(state.isThrow()) << c.script;
        EXPECT_EQ(state.value->valueAsString(0).rfind(c.thrown, 0), 0u) << c.script;
        // A plain thrown 5 is no error object and has no fileName to look up.
        if (state.value->isError()) {
            EXPECT_EQ(state.value->findChildValue("fileName")->valueAsString(0), c.fileName) << c.script;
        }
        // Clears the throw by hand, as a catch would, and then reads on from wherever the cursor
        // stopped. Reaching "after = 1" shows that the caller's position survived.
        state.set(CScriptExecuteState::Normal);
        while (tokens.token != LEX_EOF)
            js.executeStatement(state);
        // tokens is destroyed before js, so the interpreter must drop its pointer first. No run
        // set these two fields here, hence no run resets them.
        js.currentTokens = nullptr;
        js.throwIsCatchable = false;
        EXPECT_EQ(js.root->findChildValue("after")->valueAsString(0), "1") << c.script;
        EXPECT_EQ(js.textBytesRunning, 0u) << c.script;
    }
}

TEST(TextBuiltins, JsonParseTakesLiteralsOnly)
{
    // Reported columns are one higher than the place in the text: the x of 'x' is its first
    // character and is reported at column 2. A minus sign is accepted in front of a number inside
    // an array but not at the top level. Dividing 1 by the parsed -0 gives -Infinity, which shows
    // that the sign of zero is kept. A function passed as second argument has no effect on the
    // result.
    const Row rows[] = {
        {"var v = JSON.parse('{\"a\": [1, -2, {\"b\": null}]}'); v.a.length + ',' + v.a[0] + ',' + v.a[1] + ',' + "
         "(v.a[2].b === null) + ',' + Object.keys(v)",
         "string: 3,1,-2,true,a"},
        {"JSON.parse('  7 ')", "number: 7"},
        {"JSON.parse('\"s\"')", "string: s"},
        {"JSON.parse('true')", "boolean: true"},
        {"JSON.parse('null')", "null: null"},
        {"var v = JSON.parse('[-0.5, 1e3, false, \"x\"]'); v[0] + ',' + v[1] + ',' + v[2] + ',' + v[3]",
         "string: -0.5,1000,false,x"},
        {"1 / JSON.parse('[-0]')[0]", "number: -Infinity"},
        {"JSON.parse('{}', function() { return 1 }) + ''", "string: [object Object]"},
        {"JSON.parse('-7')", "SyntaxError: Got unexpected - at Line:1 Column:2 in JSON.parse"},
        {"JSON.parse('1 2')", "SyntaxError: Got unexpected INT at Line:1 Column:4 in JSON.parse"},
        {"JSON.parse('')", "SyntaxError: JSON.parse: unexpected 'EOF' at Line:1 Column:2 in JSON.parse"},
        {"JSON.parse('x')", "SyntaxError: JSON.parse: unexpected 'ID' at Line:1 Column:2 in JSON.parse"},
    };
    for (const Row& row : rows) {
        CTinyJS js;
        EXPECT_EQ(runScriptDescribed(js, row.script), row.outcome) << row.script;
        expectRestored(js, row.script);
    }
    // Calls, names, operators and functions inside the text are refused before anything runs.
    const char* refused[] = {"f()",
                             "[f()]",
                             "{\"a\": f()}",
                             "[1, f]",
                             "[(f())]",
                             "[new f]",
                             "[function() { f() }]",
                             "[1 + f()]",
                             "{get a() { return f() }}",
                             "[a = f()]",
                             "[-f()]",
                             "[-\"1\"]",
                             "[/x/]",
                             "[f`x`]",
                             "[[[f()]]]",
                             "{\"a\": {\"b\": [0, f()]}}",
                             "[typeof f()]",
                             "{a}"};
    for (const char* text : refused) {
        CTinyJS js;
        int calls = 0;
        // f really exists here, so a text that did run would raise calls and not fail merely on an
        // unknown name.
        js.registerNative("function f()", &countCall, &calls);
        // The text travels in a variable, which spares it a second round of quoting inside the
        // script.
        js.root->setProperty("src", js.makeString(text));
        const std::string outcome = runScriptDescribed(js, "JSON.parse(src)");
        EXPECT_EQ(outcome.rfind("SyntaxError: ", 0), 0u) << text << ": " << outcome;
        EXPECT_EQ(calls, 0) << text;
        // The text "[a = f()]" would leave a global a behind if its assignment were carried out.
        EXPECT_FALSE(js.root->findOwnProperty("a")) << text;
        expectRestored(js, text);
    }
}

TEST(TextBuiltins, TextsCountAgainstTheMemoryCap)
{
    CTinyJS js;
    // The cap is 65536 bytes, and one interpreter serves all rows, so a charge that was not
    // returned would spoil the rows after it.
    js.limits.memoryCap = 64 << 10;
    // Each text alone fits; one run inside the other does not.
    js.root->setProperty("inner", js.makeString("1 + 1;" + std::string(20000, ' ')));
    // outer has 50012 bytes and inner 20006. Each fits the cap, but with inner run from within
    // outer the two add up to 70018.
    js.root->setProperty("outer", js.makeString("eval(inner);" + std::string(50000, ' ')));
    // 70002 bytes, over the cap without any other text running.
    js.root->setProperty("long", js.makeString("[" + std::string(70000, ' ') + "]"));
    const Row rows[] = {
        {"eval(inner)", "number: 2"},
        {"eval(outer)", "Error: text exceeds the memory cap"},
        {"JSON.parse(long)", "Error: text exceeds the memory cap"},
        {"eval(long)", "Error: text exceeds the memory cap"},
        {"Function(long)", "Error: text exceeds the memory cap"},
        // What a refused text charged is given back.
        {"JSON.parse('[1]')[0]", "number: 1"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(runScriptDescribed(js, row.script), row.outcome) << row.script;
        expectRestored(js, row.script);
    }
}

// Builds a small tree for each test: base holds secret.js and, beside it, the folder root that
// require is meant to stay in. Two links inside root lead back out of it.
class RequireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep test runs that go on at the same time in
        // separate folders.
        base = fs::temp_directory_path() / ("require-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of a run that ended before its TearDown, since creating the links again
        // would fail where they still exist.
        fs::remove_all(base);
        root = base / "root";
        fs::create_directories(root / "sub");
        write(root / "lib.js", "var fromLib = 7; fromLib * 2");
        write(root / "sub" / "inner.js", "'inner'");
        write(root / "bad.js", "a b");
        // 20003 bytes, more than the 16 KiB cap that the tests set when they want a file refused
        // for its size.
        write(root / "big.js", "// " + std::string(20000, 'x'));
        write(base / "secret.js", "'secret'");
        // Both links have names below root but targets outside it, one straight to the file and
        // one to the folder that holds it. A check on the name alone would let them through.
        fs::create_symlink(base / "secret.js", root / "link.js");
        fs::create_directory_symlink(base, root / "up");
    }
    // remove_all deletes links without following them, so "up", which points at base itself,
    // causes no loop.
    void TearDown() override { fs::remove_all(base); }
    static void write(const fs::path& path, const std::string& text)
    {
        // Binary mode writes the text byte for byte, with no change to line ends.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    fs::path base;
    fs::path root;
};

TEST_F(RequireTest, ReadsOnlyBelowItsRoot)
{
    const std::string refused = "Error: can't read \"%\" (Error=13) in native function 'require'";
    // Puts the name in place of the '%' in the common refusal message.
    auto refusal = [&](const std::string& name) {
        std::string text = refused;
        return text.replace(text.find('%'), 1, name);
    };
    const std::string absolute = (root / "lib.js").string();
    // lib.js ends in fromLib * 2, so require returns 14, and its variable can then be read by the
    // caller as 7. The number in the message tells the failures apart: 2 for a missing file, 21
    // for a folder, 13 for a refused name. The NUL row passes the length 11 explicitly, because a
    // string built from the bare literal would end at the NUL after six characters.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"require('lib.js') + ',' + fromLib", "string: 14,7"},
        {"require('./lib.js')", "number: 14"},
        {"require('sub/inner.js')", "string: inner"},
        {"require('missing.js')", "Error: can't read \"missing.js\" (Error=2) in native function 'require'"},
        {"require('sub')", "Error: can't read \"sub\" (Error=21) in native function 'require'"},
        {"require('bad.js')", "SyntaxError: Got 'ID' expected ';' at Line:1 Column:3 in eval"},
        {"var r; try { require('bad.js') } catch (e) { r = e.name + '@' + e.fileName } r + '|' + require('lib.js')",
         "string: SyntaxError@eval|14"},
        // Absolute names and ".." are refused even where they would name a file inside.
        {"require('" + absolute + "')", refusal(absolute)},
        {"require('../secret.js')", refusal("../secret.js")},
        {"require('sub/../lib.js')", refusal("sub/../lib.js")},
        // A NUL would cut the name short where the file is opened.
        {"require('lib.js\\0.txt')", refusal(std::string("lib.js\0.txt", 11))},
        // Links lead nowhere outside.
        {"require('link.js')", refusal("link.js")},
        {"require('up/secret.js')", refusal("up/secret.js")},
    };
    for (const auto& [script, outcome] : rows) {
        CTinyJS js;
        js.limits.requireRoot = root.string();
        // The reader is unset in a new interpreter and is filled in by the time a require has run,
        // even one that was refused.
        EXPECT_EQ(js.fileLoader, nullptr);
        EXPECT_EQ(runScriptDescribed(js, script), outcome) << script;
        EXPECT_NE(js.fileLoader, nullptr) << script;
        expectRestored(js, script);
    }
    // A file longer than the room left under the memory cap is not read.
    CTinyJS js;
    js.limits.requireRoot = root.string();
    // 16384 bytes, less than big.js needs.
    js.limits.memoryCap = 16 << 10;
    EXPECT_EQ(runScriptDescribed(js, "require('big.js')"),
              "Error: can't read \"big.js\" (Error=27) in native function 'require'");
}

TEST_F(RequireTest, WithoutARootTheCurrentFolderIsTheRoot)
{
    // The current folder belongs to the whole process. Both results are therefore collected first,
    // and the old folder is restored before anything is compared or the tree is removed.
    const fs::path before = fs::current_path();
    fs::current_path(root);
    CTinyJS js;
    const std::string found = runScriptDescribed(js, "require('lib.js')");
    const std::string outside = runScriptDescribed(js, "require('../secret.js')");
    fs::current_path(before);
    EXPECT_EQ(found, "number: 14");
    EXPECT_EQ(outside, "Error: can't read \"../secret.js\" (Error=13) in native function 'require'");
}

// testLoader receives no user pointer, so the names it was asked for and the code it should return
// live outside it. A test has to reset both before using them.
std::vector<std::string> loaderNames;
int loaderCode = 0;
// A return of 0 means the text in out may be used; any other value ends up as the number in the
// error message. out is filled in either case, so the code alone decides.
int testLoader(const std::string& name, std::string& out)
{
    loaderNames.push_back(name);
    out = name == "long" ? std::string(20000, ' ') : "'loaded ' + 1";
    return loaderCode;
}

TEST_F(RequireTest, AnEmbeddersReaderReplacesTheDefault)
{
    loaderNames.clear();
    loaderCode = 0;
    CTinyJS js;
    js.fileLoader = &testLoader;
    js.limits.memoryCap = 16 << 10;
    // The default reader refuses an absolute name; a replacement gets it exactly as the script
    // wrote it.
    EXPECT_EQ(runScriptDescribed(js, "require('/any/where.js')"), "string: loaded 1");
    // The loaded text is a string of the run before it runs: the cap refuses it there.
    EXPECT_EQ(runScriptDescribed(js, "require('long')"), "Error: out of memory at Line:1 Column:1");
    loaderCode = 5;
    EXPECT_EQ(runScriptDescribed(js, "require('x')"), "Error: can't read \"x\" (Error=5) in native function 'require'");
    // Each require asked the reader once, in script order, including the two that failed
    // afterwards.
    EXPECT_EQ(loaderNames, (std::vector<std::string>{"/any/where.js", "long", "x"}));
    EXPECT_EQ(js.fileLoader, &testLoader);
    expectRestored(js, "loader");
}

// Changes random bytes of a text: deleted, inserted or replaced from the alphabet.
std::string mutated(std::string text, std::mt19937& random, const std::string& alphabet)
{
    // One to three edits. Taking remainders of the raw generator output keeps them repeatable,
    // because the standard fixes the sequence of mt19937 for a given seed.
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < edits; ++i) {
        // An earlier edit may have deleted the last byte, and a remainder by a size of zero is
        // undefined. The empty text gets one byte from the alphabet, which counts as the edit.
        if (text.empty()) {
            text = alphabet.substr(random() % alphabet.size(), 1);
            continue;
        }
        // at always names an existing byte, so an insertion goes in front of one and never after
        // the last.
        const std::size_t at = random() % text.size();
        switch (random() % 3) {
        case 0:
            text.erase(at, 1);
            break;
        case 1:
            text.insert(at, 1, alphabet[random() % alphabet.size()]);
            break;
        default:
            text[at] = alphabet[random() % alphabet.size()];
            break;
        }
    }
    return text;
}

// Counts both endings, so that a test can see whether its mutations reached working texts as well
// as broken ones.
struct MutationTally {
    int values = 0;
    int errors = 0;
};

// Runs `call` over `src`: a value or a script error, nothing escaping, the interpreter restored.
void runMutated(const std::string& call, const std::string& text, int budget, MutationTally& tally, int* calls)
{
    // A new interpreter for each text keeps variables or functions made by one mutation away from
    // the next.
    CTinyJS js;
    // A damaged loop or recursion might never end by itself; the step budget turns it into a
    // script error.
    js.limits.instructionBudget = static_cast<uint64_t>(budget);
    if (calls)
        js.registerNative("function f()", &countCall, calls);
    js.root->setProperty("src", js.makeString(text));
    // The capture is closed after the catch, so it ends on every path. One left open would make
    // the next CaptureStdout call fail.
    testing::internal::CaptureStdout();
    try {
        bool failed = false;
        // The flag tells a value from an error without reading the outcome text, where a string
        // value could look like an error message.
        const std::string outcome = runScriptDescribed(js, call, {}, &failed);
        EXPECT_FALSE(outcome.empty()) << text;
        ++(failed ? tally.errors : tally.values);
    } catch (...) {
        ADD_FAILURE() << "escaped: " << text;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << text;
    expectRestored(js, text);
}

TEST(TextBuiltins, MutatedJsonTextsEndCleanlyAndRunNothing)
{
    const char* seeds[] = {"{\"a\": [1, -2, {\"b\": null}], \"c\": \"d\"}", "[true, false, null, 1.5e3, -0]",
                           "\"text\"", "[[[], {}], [{\"x\": [1]}]]", "  7 "};
    const std::string alphabet = "{}[]():,.-+\"'0123456789eEtrufalsn f\\/ ";
    // Holds f and both parentheses, so a mutation can form the call f() that must not run.
    std::mt19937 random(20261218);
    MutationTally tally;
    int calls = 0;
    for (int round = 0; round < 150; ++round)
        for (const char* seed : seeds)
            runMutated("JSON.parse(src)", mutated(seed, random, alphabet), 2000, tally, &calls);
    // Over all 750 texts, 150 rounds of five seeds, f was not reached.
    EXPECT_EQ(calls, 0);
    EXPECT_GT(tally.values, 30);
    EXPECT_GT(tally.errors, 30);
}

TEST(TextBuiltins, MutatedEvalTextsEndCleanly)
{
    const char* seeds[] = {"var a = [1, 2]; for (var i = 0; i < 3; i++) a[i] = i * 2; a.length",
                           "function g(x) { return x ? g(x - 1) + 1 : 0 } g(5)",
                           "eval('1 + ' + '2')",
                           "var o = {k: 1, get v() { return this.k }}; o.v + JSON.parse('[3]')[0]",
                           "if (1) { 'y' } else 'n'",
                           "new Function('a', 'return a * 2')(4)",
                           "try { eval('a b') } catch (e) { e.name } finally { 1 }"};
    const std::string alphabet = "{}[]()=+-*/%!?:;,.<>&|'\"0123456789abxyz \n";
    std::mt19937 random(1812);
    MutationTally tally;
    for (int round = 0; round < 60; ++round)
        for (const char* seed : seeds)
            runMutated("eval(src)", mutated(seed, random, alphabet), 2000, tally, nullptr);
    // Of 420 runs, 60 rounds of seven seeds, both endings must turn up. Most edits break a
    // program, so far fewer values than errors are asked for.
    EXPECT_GT(tally.values, 10);
    EXPECT_GT(tally.errors, 100);
}

} // namespace
