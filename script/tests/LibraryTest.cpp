/*
 * Runs short scripts against the built-in library and compares the outcome, worded as text, with
 * an expected string. Tables of rows go through checkRows, which gives each script a new CTinyJS
 * and evaluates the standard ones in a QJSEngine as well, so that the expected text is held
 * against a second implementation. The other tests need something a table cannot give: captured
 * output, two runs in one interpreter, property flags, partial message matches or a lowered memory
 * cap.
 */
#include "interpreter/scriptrun.h"
#include "interpreter/tinyjs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <string>
#include <vector>

namespace {

// One script and its outcome as runScriptDescribed words it. A standard row is plain
// JavaScript and must give the same outcome in QJSEngine.
struct Row {
    const char* script;
    // The type and the text of the result, as in "string: a|b", or for a script that throws the
    // error's type and message, as in "TypeError: ...".
    const char* expected;
    bool standard;
};

// The wording has to follow runScriptDescribed character for character, because both results are
// compared with the same expected string. Errors are the exception: they start with "error: " here
// and with their type there, so a row that throws cannot be marked standard.
std::string describeQJS(const QJSValue& value)
{
    // An error is an object as well, so without this early test it would be worded as "object: ".
    if (value.isError())
        return "error: " + value.toString().toStdString();
    const std::string text = value.toString().toStdString();
    if (value.isString())
        return "string: " + text;
    if (value.isNumber())
        return "number: " + text;
    if (value.isBool())
        return "boolean: " + text;
    if (value.isNull())
        return "null: null";
    if (value.isUndefined())
        return "undefined: undefined";
    return "object: " + text;
}

// Each row gets its own interpreter, so its variables and changed prototypes end with it. The
// reference engine is shared by the whole table, and there a global set by one standard row is
// still present in the next. A standard row must therefore initialise the variables it reads.
void checkRows(const std::vector<Row>& rows)
{
    // QJSEngine needs an application object, and a process may hold only one. The statics create
    // it on the first call and keep it for later ones. QCoreApplication holds on to argc and argv,
    // so these must live as long as it does.
    static int argc = 1;
    static char name[] = "script_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    QJSEngine reference;
    for (const Row& row : rows) {
        CTinyJS js;
        EXPECT_EQ(runScriptDescribed(js, row.script), row.expected) << row.script;
        // Checked after failing scripts too: an exception that leaves a native halfway through a
        // marked walk must still close its mark level.
        EXPECT_EQ(js.markDepth, -1) << row.script;
        if (row.standard) {
            EXPECT_EQ(describeQJS(reference.evaluate(QString::fromStdString(row.script))), row.expected)
                << "QJSEngine: " << row.script;
        }
    }
}

// Returns what the script writes to standard output. The script has to end in a call that yields
// undefined, as trace and dump do, or the check on the outcome fails.
std::string traced(const char* script)
{
    CTinyJS js;
    testing::internal::CaptureStdout();
    const std::string outcome = runScriptDescribed(js, script);
    // Ends the capture before the check below, so that a failure report is not swallowed with the
    // script's output.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, "undefined: undefined") << script;
    return printed;
}

// A line holds the quoted name, the quoted text and the type, with members indented by two more
// spaces. The name at the top is "> " for dump, "root" for trace without arguments, and empty for
// a traced value.
TEST(Library, TraceAndDumpPrintOneLinePerValue)
{
    EXPECT_EQ(traced("({a: 1}).dump()"), "'> ' = '[object Object]' OBJECT \n  'a' = '1' INTEGER \n");
    EXPECT_EQ(traced("trace({s: 'x'}, 5)"), "'' = '[object Object]' OBJECT \n  's' = 'x' STRING \n");
    // The object is met a second time below itself. It is printed once more with a note, but its
    // members are not entered again, which is what ends the walk.
    EXPECT_EQ(traced("var o = {}; o.o = o; o.dump()"),
              "'> ' = '[object Object]' OBJECT \n  'o' = '[object Object]' OBJECT  recursion detected\n");
    // The root with its variables; the library's functions are not enumerable.
    const std::string root = traced("var answer = 42; trace()");
    // A search limited to position 0 tests for a prefix. Only fragments are compared here, so the
    // test does not depend on what else the root lists.
    EXPECT_EQ(root.rfind("'root' = ", 0), 0u) << root;
    EXPECT_NE(root.find("\n  'answer' = '42' INTEGER \n"), std::string::npos) << root;
    EXPECT_EQ(root.find("'trace'"), std::string::npos) << root;
    EXPECT_EQ(root.find("'Math'"), std::string::npos) << root;
}

// The equality behind contains and remove converts between numbers and strings, so 2 is found as
// '2' and remove(1) drops both '1' and 1. NaN equals nothing, and objects are equal only when they
// are the same object.
TEST(Library, ArrayJoinContainsAndRemove)
{
    // A traced case for remove: [7, hole, 1, hole, 5] without 1 loses index 2, and the hole behind
    // it closes up, so 5 moves from index 4 to 2. The hole at index 1 is kept, and the length
    // becomes 3.
    checkRows({
        {"[1, 2, 3].join('-')", "string: 1-2-3", true},
        {"[].join('-')", "string: ", true},
        {"['a', 'b'].join('')", "string: ab", true},
        // No default separator; null and undefined write their names, a nested array its own text.
        {"[1, 2].join()", "string: 1undefined2", false},
        {"[null, undefined, 1].join('-')", "string: null-undefined-1", false},
        {"var a = [1]; a[2] = 3; a.join('-')", "string: 1-undefined-3", false},
        {"[[1, 2], 3].join(';')", "string: 1, 2;3", false},
        {"[1, '2', 3].contains(2)", "boolean: true", false},
        {"[1, 2].contains(3)", "boolean: false", false},
        {"[NaN].contains(NaN)", "boolean: false", false},
        {"[{a: 1}].contains({a: 1})", "boolean: false", false},
        {"var a = [1]; a[2] = 3; a.contains(undefined)", "boolean: true", false},
        {"var a = [1, 2, 1, 3]; var r = a.remove(1); a.join(',') + ' ' + a.length + ' ' + typeof r",
         "string: 2,3 2 undefined", false},
        {"var a = [1, 2, 3]; a.remove(9); a.join(',') + ' ' + a.length", "string: 1,2,3 3", false},
        {"var a = ['1', 1, 2]; a.remove(1); a.join(',')", "string: 2", false},
        // A hole after the first removed element closes up; one before it stays.
        {"var a = [1, 2]; a[4] = 5; a.remove(1); a[0] + ',' + a[1] + ' ' + a.length", "string: 2,5 2", false},
        {"var a = [7]; a[2] = 1; a[4] = 5; a.remove(1); a[1] + ',' + a[2] + ' ' + a.length", "string: undefined,5 3",
         false},
        // Holes compare as undefined.
        {"var a = [1, 2]; a[4] = 5; a.remove(undefined); a.join(',') + ' ' + a.length", "string: 1,2,5 3", false},
    });
}

// The output is not standard JSON: a key that is a plain identifier has no quotes, a control
// character is written as \x01, and undefined gives the text "undefined". A function passed as the
// second argument has no effect on the result.
TEST(Library, StringifyPrintsTheEngineFormat)
{
    // Cycles are judged by the path from the root, not by a list of everything visited. In [s, s]
    // the object is left before it is entered again, so "v" is printed twice and splitting on it
    // gives three pieces, while o.self = o meets an object that is still open.
    checkRows({
        {"JSON.stringify({a: 1})", "string: {\n   a :    1\n}", false},
        {"JSON.stringify({'b c': [1, 'x']})", "string: {\n   \"b c\" : [\n            1,\n            \"x\"\n   ]\n}",
         false},
        {"JSON.stringify('a\\x01')", "string: \"a\\x01\"", false},
        {"JSON.stringify(undefined)", "string: undefined", false},
        {"JSON.stringify(12)", "string: 12", true},
        {"JSON.stringify('x', function () { return 1; })", "string: \"x\"", false},
        // Shared but acyclic values print twice.
        {"var s = {v: 1}; JSON.stringify([s, s]).split('v').length", "number: 3", false},
        {"var o = {}; o.self = o; JSON.stringify(o)", "TypeError: cyclic object value in native function 'stringify'",
         false},
    });
}

// The throw comes while o is still marked as being visited. If the mark or its level stayed
// behind, later walks over the same object would go wrong.
TEST(Library, AFailedStringifyLeavesTheMarksAsFound)
{
    // Both runs share this interpreter, because the second one needs the global o that the first
    // one left.
    CTinyJS js;
    EXPECT_EQ(runScriptDescribed(js, "var o = {k: 1}; o.self = o; JSON.stringify(o)"),
              "TypeError: cyclic object value in native function 'stringify'");
    EXPECT_EQ(js.markDepth, -1);
    // With self deleted the object has no cycle, so a "cyclic object" error at this point could
    // only come from a stale mark.
    EXPECT_EQ(runScriptDescribed(js, "delete o.self; JSON.stringify(o)"), "string: {\n   k :    1\n}");
}

TEST(Library, CloneIsOneLevelDeep)
{
    // The clone holds the same inner object, so writing c.a.b = 2 shows through o.a.b, while the
    // new member z stays on the clone. An array clone has its own elements and length: adding c[2]
    // leaves a.length at 2.
    checkRows({
        {"var o = {a: {b: 1}}; var c = o.clone(); c.a.b = 2; c.z = 1; o.a.b + ' ' + o.z", "string: 2 undefined", false},
        {"var a = [1, 2]; var c = a.clone(); c[2] = 3; a.length + ' ' + c.length + ' ' + c.join('')", "string: 2 3 123",
         false},
        {"var o = {a: 1}; o.clone() === o", "boolean: false", false},
    });
}

// Characters are single bytes. For '\xe9' charCodeAt gives the unsigned 233 and charToInt the
// signed 233 - 256 = -23. fromCharCode keeps the low byte, so 321 becomes 65, an 'A', and both 0
// and 256 add nothing to the text.
TEST(Library, StringCharactersAndSearching)
{
    // The functions can also be called on String itself, with the text as first argument and the
    // others shifted by one. An empty needle is found up to and including the end, so in 'abc'
    // start 3 gives 3 and start 4 gives -1. search starts from the beginning whatever lastIndex
    // says and leaves it unchanged, hence "1 2" in the last row.
    checkRows({
        {"'abc'.charAt(1)", "string: b", true},
        {"'abc'.charAt(-1) + '|' + 'abc'.charAt(3)", "string: |", true},
        {"'abc'.charAt(Infinity)", "string: a", false},
        {"'abc'.charCodeAt(5)", "number: NaN", true},
        {"'abc'.charCodeAt(1.9)", "number: 98", true},
        {"'\\xe9'.charCodeAt(0)", "number: 233", true},
        {"charToInt('\\xe9') + ' ' + charToInt('A') + ' ' + charToInt('')", "string: -23 65 0", false},
        {"''.fromCharCode(65) + ''.fromCharCode(321) + '|' + ''.fromCharCode(0) + ''.fromCharCode(256)", "string: AA|",
         false},
        {"String.prototype.charAt.call(12345, 1)", "string: 2", true},
        {"String.charAt('abc', 1) + String.charCodeAt('abc', 0)", "string: b97", false},
        {"String.charAt(undefined, 0)", "TypeError: can't convert undefined to object in native function 'charAt'",
         false},
        {"'ab'.concat(1, 'c')", "string: ab1c", true},
        {"String.concat('a', 'b', 1)", "string: ab1", false},
        {"'abc'.indexOf('')", "number: 0", true},
        {"'abc'.indexOf('', 3)", "number: 3", true},
        {"'abc'.indexOf('', 4)", "number: -1", false},
        {"'abcabc'.indexOf('c', 3)", "number: 5", true},
        {"'abcabc'.indexOf('c', -Infinity)", "number: 2", true},
        {"'abc'.lastIndexOf('')", "number: 3", true},
        {"'abcabc'.lastIndexOf('a')", "number: 3", true},
        {"'abcabc'.lastIndexOf('a', 2)", "number: 0", true},
        {"'abcab'.lastIndexOf('b', -1)", "number: -1", true},
        {"'abcab'.lastIndexOf('ab', -5)", "number: 0", true},
        {"String.lastIndexOf('abcabc', 'c')", "number: 5", false},
        {"'abc'.localeCompare('abc')", "number: 0", true},
        {"'ab'.localeCompare('abc') + ' ' + 'b'.localeCompare('a')", "string: -1 1", false},
        {"'a\"\\n\\x01'.quote()", "string: \"a\\\"\\n\\x01\"", false},
        {"'abc'.search('c')", "number: 2", true},
        {"'abc'.search(/x/)", "number: -1", true},
        {"'aBc'.search('b', 'i')", "number: 1", false},
        {"var r = /b/g; r.lastIndex = 2; 'abc'.search(r) + ' ' + r.lastIndex", "string: 1 2", true},
    });
}

// The three functions treat odd ranges differently. With the start behind the end, slice gives
// nothing while substring swaps the two. A negative start counts from the end in slice but gives
// an empty text in substr, where a negative length means up to the end.
TEST(Library, StringSlicing)
{
    // An end passed as undefined is not the same as one left out: slice(1, undefined) is empty,
    // whereas slice(-2) runs to the end. A null receiver is reported with the same "undefined"
    // wording as an undefined one.
    checkRows({
        {"'abcde'.slice(-2)", "string: de", true},
        {"'abcde'.slice(1, -1)", "string: bcd", true},
        {"'abcde'.slice(3, 1)", "string: ", true},
        {"'abcde'.slice(1, undefined)", "string: ", false},
        {"'abcde'.substring(3, 1)", "string: bc", true},
        {"'abcde'.substring(-1, 2)", "string: ab", true},
        {"'abcde'.substring(2)", "string: cde", true},
        {"'abcde'.substr(1, 2)", "string: bc", true},
        {"'abcde'.substr(-2)", "string: ", false},
        {"'abcde'.substr(1, -1)", "string: bcde", false},
        {"String.slice('abcde', 1, 3) + String.substring('abcde', 3, 1) + String.substr('abcde', 3)", "string: bcbcde",
         false},
        {"String.slice('abcde', -2)", "string: de", false},
        {"String.prototype.slice.call(12345, 1, 3) + String.prototype.substr.call(true, 1)", "string: 23rue", true},
        {"String.prototype.trim.call(null)", "TypeError: can't convert undefined to object in native function 'trim'",
         false},
    });
}

// Case changes leave bytes beyond ASCII as they are, so 0xE9 stays 233. Trimming removes spaces,
// tabs and line ends but not \v or \f, which is why '\va\f' keeps its length of 3.
TEST(Library, StringCaseAndBlanks)
{
    checkRows({
        {"'aB1'.toUpperCase() + 'aB1'.toLowerCase()", "string: AB1ab1", true},
        {"'aB'.toLocaleUpperCase() + String.toLocaleLowerCase('Q')", "string: ABq", false},
        {"'a\\xe9'.toUpperCase().charCodeAt(1)", "number: 233", false},
        {"' a\\t'.trim() + '|'", "string: a|", true},
        {"' a\\t'.trimLeft() + '|'", "string: a\t|", false},
        {"' a\\t'.trimRight() + '|'", "string:  a|", false},
        {"'\\va\\f'.trim().length", "number: 3", false},
        {"String.trim(' x ')", "string: x", false},
        // An all-blank string trims to the empty string from either side.
        {"' \\t\\r\\n'.trim().length", "number: 0", true},
        {"'  '.trimLeft().length + '  '.trimRight().length", "number: 0", false},
    });
}

// The limit counts the entries of the result: 2 keeps two, 0 keeps none, and -1 here keeps just
// the first. Splitting an empty text by ',' still gives one piece, the empty text itself.
TEST(Library, StringSplit)
{
    // Captured groups go into the result between the pieces, and a group that took no part still
    // fills its place: 'a1b' split by /(x)?\d/ gives 'a', undefined, 'b', a length of 3. When a
    // pattern matches the empty string the search has to step forward by itself, or it would stay
    // at one position for good.
    checkRows({
        {"'a,b,,c'.split(',').join('|')", "string: a|b||c", true},
        {"'a,b,,c'.split(',', 2).join('|')", "string: a|b", true},
        {"'a,b,,c'.split(',', -1).join('|')", "string: a", false},
        {"'a,b'.split(',', 0).length", "number: 0", true},
        {"''.split(',').length", "number: 1", true},
        {"'abc'.split().length + 'abc'.split()[0]", "string: 1abc", true},
        {"'abc'.split('').join('|')", "string: a|b|c", true},
        {"'abc'.split('', 2).join('|')", "string: a|b", true},
        {"'a,b'.split(/(,)/).join('|')", "string: a|,|b", true},
        // QJSEngine 6.4 gives an empty text for the group and empty pieces for the empty matches.
        {"var p = 'a1b'.split(/(x)?\\d/); p.length + ' ' + typeof p[1] + ' ' + p[2]", "string: 3 undefined b", false},
        {"'a1b22c'.split(/\\d+/).join('|')", "string: a|b|c", true},
        // A pattern that matches the empty string ends.
        {"'abc'.split(/x*/).join('|')", "string: a|b|c", false},
        {"'a,b'.split(/,*/).join('|')", "string: a|b", false},
        {"String.split('a;b', ';').join('|')", "string: a|b", false},
    });
}

// With a text pattern, one match is replaced unless the third argument holds 'g', and the
// replacement is taken literally, so '$&' stays '$&'. The dollar forms are expanded for regular
// expressions only. There a group number the pattern lacks, like $2 after one group, gives
// nothing, while $0 is left standing.
TEST(Library, StringReplace)
{
    checkRows({
        {"'aaa'.replace('a', 'b')", "string: baa", true},
        {"'aaa'.replace('a', 'b', 'g')", "string: bbb", false},
        {"'aAa'.replace('a', 'b', 'gi')", "string: bbb", false},
        {"'a.a'.replace('a', '$&')", "string: $&.a", false},
        {"'abc'.replace('', '-')", "string: -abc", true},
        {"'abc'.replace('', '-', 'g')", "string: -abc", false},
        {"'John Smith'.replace(/(\\w+)\\s(\\w+)/, '$2, $1 $$ $&')", "string: Smith, John $ John Smith", true},
        {"'ab'.replace(/(a)/, '[$2]')", "string: []b", false},
        {"'ab'.replace(/a/, '[$0]')", "string: [$0]b", true},
        {"'abcb'.replace(/b/g, \"[$`|$']\")", "string: a[a|cb]c[c|]", false},
        {"'a1b2'.replace(/\\d/g, '#')", "string: a#b#", true},
        {"'xAx'.replace(/a/gi, '-')", "string: x-x", true},
        {"'a1b2'.replace(/\\d/g, function (m) { return '<' + m + '>'; })", "string: a<1>b<2>", true},
        {"'a1b2'.replace('b', function (m) { return m + m; })", "string: a1bb2", true},
        {"'abc'.replace(/x*/g, '-')", "string: -a-b-c-", true},
        {"'abc'.replace(/c*/g, '-')", "string: -a-b--", true},
        {"var r = /b/g; r.lastIndex = 1; 'bb'.replace(r, 'x') + r.lastIndex", "string: xx1", false},
        {"String.replace('aXa', 'x', '-', 'i')", "string: a-a", false},
        {"'x'.replace('x', 'y', 'q')", "SyntaxError: invalid regular expression flag q in native function 'replace'",
         false},
        {"'abc'.replace('b', function () { throw new Error('stop'); })",
         "Error: uncaught exception: 'Error: stop' at Line:1 Column:34", false},
    });
}

// Without the g flag, match returns the whole match followed by the groups, with index and input
// set. With it, the result lists the matches only, and index is that of the last one: 3 for /b/g
// on 'abab'.
TEST(Library, MatchAndRegExpMethods)
{
    // The lazy /a*?/g matches nothing at each of the positions 0 to 3 of 'aaa', hence four
    // results. A global exec resumes at lastIndex: on 'aa' it moves to 1, then 2, then fails with
    // null and resets it to 0.
    checkRows({
        {"var m = 'xAbc'.match('(a)(b)', 'i'); m.join('|') + ' ' + m.index + ' ' + m.input", "string: Ab|A|b 1 xAbc",
         false},
        {"var m = 'abc'.match(/b(c)/); m[0] + m[1] + m.index", "string: bcc1", true},
        {"'abcabc'.match(/b/g).join(',')", "string: b,b", true},
        {"'abab'.match(/b/g).index", "number: 3", false},
        {"'abc'.match(/x/)", "null: null", true},
        {"'abc'.match(/x/g)", "null: null", true},
        {"'aaa'.match(/a*?/g).length", "number: 4", true},
        {"'x'.match('x', 'q')", "SyntaxError: invalid regular expression flag q in native function 'match'", false},
        {"/a/.test('cat') + ' ' + /a/.test('dog')", "string: true false", true},
        {"var r = /a/g; var t = ''; r.exec('aa'); t += r.lastIndex; r.exec('aa'); t += r.lastIndex; "
         "t += r.exec('aa') === null; t + r.lastIndex",
         "string: 12true0", true},
        {"var r = /a/g; r.test('xa') + ' ' + r.lastIndex", "string: true 2", true},
        {"RegExp.prototype.exec.call({}, 'a')",
         "TypeError: Object is not a RegExp-Object in exec(str) in native function 'exec'", false},
        {"RegExp.prototype.test.call('a', 'a')",
         "TypeError: Object is not a RegExp-Object in test(str) in native function 'test'", false},
    });
}

// Both ways of compiling a text as a pattern are covered, with and without flags, along with
// search and a regular expression literal that fails in the lexer.
TEST(Library, ALibraryRegexFailureIsASyntaxErrorWithTheCodeText)
{
    for (const char* script : {"'x'.match('(')", "'x'.match('(', 'g')", "'x'.search('(')", "'x'.split(/(/)"}) {
        CTinyJS js;
        const std::string outcome = runScriptDescribed(js, script);
        // The regex library's own wording, which differs between implementations, stands between
        // the type and the description. That is why the two parts are looked for separately.
        EXPECT_EQ(outcome.rfind("SyntaxError: ", 0), 0u) << outcome;
        EXPECT_NE(outcome.find(" - the expression contained an unmatched '(' or ')'"), std::string::npos) << outcome;
    }
    // A text separator is never compiled.
    CTinyJS js;
    EXPECT_EQ(runScriptDescribed(js, "'a(b'.split('(').join('|')"), "string: a|b");
}

// Dividing 1 by a result makes the sign of a zero visible, since 1 / -0 is -Infinity while both
// zeros print as "0". That is how the rows show that round(-0.4), ceil(-0.5) and sqrt(-0) keep the
// minus and that sign(-0) loses it.
TEST(Library, MathFunctions)
{
    // Some results differ from what plain integer code or the C library gives. abs(-2147483648)
    // does not fit a 32-bit int, so it has to become a double, and pow(1, Infinity) is NaN where
    // C's pow returns 1. Halves round upwards, so -2.5 becomes -2. Math.range clamps its first
    // argument between the other two and gives NaN when the lower bound exceeds the upper, as in
    // range(2, 3, 1).
    checkRows({
        {"Math.PI === 3.141592653589793 && Math.E === Math.exp(1)", "boolean: true", true},
        {"Math.round(2.5) + ' ' + Math.round(-2.5) + ' ' + Math.round(7) + ' ' + 1 / Math.round(-0.4)",
         "string: 3 -2 7 -Infinity", true},
        {"1 / Math.abs(-0) + ' ' + Math.abs(-2147483648) + ' ' + Math.abs(-Infinity)",
         "string: Infinity 2147483648 Infinity", true},
        {"Math.floor(-7 / 2) + ' ' + Math.ceil(7 / 2) + ' ' + 1 / Math.ceil(-0.5)", "string: -4 4 -Infinity", true},
        {"Math.sign(-Infinity) + ' ' + Math.sign(NaN) + ' ' + Math.sign(3)", "string: -1 NaN 1", true},
        {"1 / Math.sign(-0)", "number: Infinity", false},
        {"Math.min() + ' ' + Math.max()", "string: Infinity -Infinity", true},
        {"Math.min(3, 1, 2) + ' ' + Math.max(3, '7', 2) + ' ' + Math.min(1, NaN, 0)", "string: 1 7 NaN", true},
        {"Math.range(5, 1, 3) + ' ' + Math.range(0, 1, 3) + ' ' + Math.range(2, 1, 3) + ' ' + Math.range(2, 3, 1)",
         "string: 3 1 2 NaN", false},
        {"Math.sqrt(4) + ' ' + Math.sqrt(-1) + ' ' + Math.sqrt(-Infinity) + ' ' + 1 / Math.sqrt(-0)",
         "string: 2 NaN NaN -Infinity", true},
        {"Math.log(0) + ' ' + Math.log(-1) + ' ' + Math.log(1) + ' ' + Math.exp(-Infinity) + ' ' + Math.exp(0)",
         "string: -Infinity NaN 0 0 1", true},
        {"Math.log10(1000) + ' ' + Math.log10(0)", "string: 3 -Infinity", true},
        {"Math.pow(2, 10) + ' ' + Math.pow(1, Infinity) + ' ' + Math.pow(0.5, -Infinity) + ' ' + Math.pow(-8, 1 / 3)",
         "string: 1024 NaN Infinity NaN", true},
        {"Math.pow(-0, -1) + ' ' + Math.pow(-0, -2) + ' ' + Math.pow(-Infinity, 3) + ' ' + Math.pow(NaN, 0)",
         "string: -Infinity Infinity -Infinity 1", true},
        {"Math.pow(-2, 3) + ' ' + Math.pow(2, -1) + ' ' + Math.pow(0, -1) + ' ' + Math.pow(-Infinity, -3)",
         "string: -8 0.5 Infinity 0", true},
        {"Math.atan2(0, -0) === Math.PI && Math.atan2(-0, -1) === -Math.PI && Math.atan2(1, 0) === Math.PI / 2",
         "boolean: true", true},
        {"Math.atan2(Infinity, -Infinity) === 3 * Math.PI / 4 && 1 / Math.atan2(-0, 1) === -Infinity", "boolean: true",
         true},
        {"Math.cos(0) + ' ' + Math.asin(2) + ' ' + Math.acos(1) + ' ' + Math.atan(Infinity) * 2 / Math.PI",
         "string: 1 NaN 0 1", true},
        {"Math.tanh(-Infinity) + ' ' + Math.cosh(-Infinity) + ' ' + Math.atanh(1) + ' ' + Math.atanh(2)",
         "string: -1 Infinity Infinity NaN", true},
        // The trigonometric functions of an infinity are NaN, as acosh of minus infinity is.
        {"Math.sin(Infinity) + ' ' + Math.cos(Infinity) + ' ' + Math.tan(-Infinity) + ' ' + Math.acos(-Infinity)",
         "string: NaN NaN NaN NaN", true},
        {"Math.acosh(-Infinity) + ' ' + Math.acosh(Infinity) + ' ' + Math.acosh(1)", "string: NaN Infinity 0", true},
        {"Math.toDegrees(Math.PI) + ' ' + Math.toRadians(180) / Math.PI + ' ' + Math.sqr(-3)", "string: 180 1 9",
         false},
        {"Math.toDegrees(-Infinity) + ' ' + Math.sqr('4')", "string: -Infinity 16", false},
        {"var ok = true; for (var i = 0; i < 300; i++) { var r = Math.random(9); if (!(r >= 0 && r <= 1)) ok = false; "
         "} "
         "ok",
         "boolean: true", true},
        {"Math.abs() + ' ' + Math.floor('2.5')", "string: NaN 2", true},
    });
}

TEST(Library, MathAndLibraryNamesAreNotEnumerable)
{
    CTinyJS js;
    CScriptVarPtr math = js.root->findChildValue("Math");
    // Guards against a hollow pass: with an empty child list the loop below would check nothing.
    ASSERT_GT(math->children().size(), 30u);
    for (const CScriptPropertyLink* link : math->children()) {
        EXPECT_FALSE(link->isEnumerable()) << link->name;
        // The numbers among the children are constants such as PI. Their flags lack the writable
        // bit, which the functions have.
        if (link->value->isNumber()) {
            // The comparison is for equality, so an additional flag fails as well as a missing
            // one.
            EXPECT_EQ(link->flags, SCRIPTVARLINK_CONFIGURABLE) << link->name;
        } else if (link->name != "__proto__") {
            EXPECT_EQ(link->flags, SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE) << link->name;
        }
    }
    // No flag at all: the Math property itself is neither writable, enumerable nor configurable,
    // unlike the functions inside it.
    EXPECT_EQ(js.root->findOwnProperty("Math")->flags, 0);
    for (const char* name : {"trace", "charToInt"})
        EXPECT_EQ(js.root->findOwnProperty(name)->flags, SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE) << name;
}

// Results that grow are checked against the memory cap before they are built. Inside a run that
// is the run's own cap (live values and texts), which ends the run as out of memory.
TEST(Library, GrowingResultsStopAtTheMemoryCap)
{
    // 4096 bytes of "ab" under a cap of 16 KiB; each row asks for well over the room left.
    const std::string prefix = "var s = 'ab'; for (var i = 0; i < 11; i++) s = s + s; ";
    // The second text of a pair only labels failures. With 2048 letters "a" in s, replacing each
    // by eight characters needs 2048 * 8 + 2048 = 18432 bytes, beyond the cap of 16384. In the
    // quote row 4096 control characters take four bytes each, which with the two quotes makes
    // 16386. The sparse array has four billion places, so join has to be refused by its size
    // before it walks them.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"s.replace(/a/g, 'bbbbbbbb')", "replace"},
        {"s.replace('a', 'bbbbbbbb', 'g')", "replace"},
        {"s.replace(/a/g, function () { return 'bbbbbbbb'; })", "replace"},
        {"s.split('').length", "split"},
        {"s.split('a').length", "split"},
        {"s.split(/(a)/).length", "split"},
        {"var a = []; a[4000000000] = 1; a.join('-')", "join"},
        {"[s, s, s, s].join('')", "join"},
        {"s.concat(s, s, s)", "concat"},
        {"var u = '\\x01'; for (var j = 0; j < 12; j++) u = u + u; u.quote()", "quote"},
        {"s.match(/b/g).length", "match"},
    };
    for (const auto& [script, name] : rows) {
        CTinyJS js;
        // Set after construction and before the run, so the cap applies to the script and not to
        // the building of the interpreter.
        js.limits.memoryCap = 16384;
        const std::string result = runScriptDescribed(js, prefix + script);
        // The text is compared up to the column number, which differs from row to row. The message
        // has no "in native function" part, since it is the run that ends and not the native that
        // reports an error.
        EXPECT_EQ(result.rfind("Error: out of memory at Line:1 Column:", 0), 0u)
            << script << " (" << name << "): " << result;
    }
    // The text itself fits, and below the cap the same kinds of work succeed.
    CTinyJS js;
    js.limits.memoryCap = 16384;
    // Eleven doublings of two bytes give 2 * 2048 = 4096, which shows that the prefix alone does
    // not reach the cap and the rows above fail in their last step.
    EXPECT_EQ(runScriptDescribed(js, prefix + "s.length"), "number: 4096");
    // The limit of 3 is what lets this split pass under the cap: it makes three pieces "a" instead
    // of some two thousand.
    EXPECT_EQ(
        runScriptDescribed(js, prefix + "s.length + ' ' + s.split('b', 3).join('') + ' ' + 'aa'.replace(/a/g, 'bb')"),
        "string: 4096 aaa bbbb");
    // Nothing in s needs escaping, so quote adds just the two quotation marks: 4096 + 2 = 4098.
    EXPECT_EQ(runScriptDescribed(js, prefix + "s.quote().length"), "number: 4098");
}

} // namespace
