/*
 * Runs short scripts against the interpreter's built-in objects and functions and compares a text
 * describing each result. A case pairs a script with its outcome, written as a type and a value,
 * or as an error's name and message. Most cases go through one helper that gives every script a
 * new interpreter. The memory cap, the largest array and the pattern errors need a special limit,
 * a look inside the interpreter or a looser comparison, so those tests run their scripts
 * themselves.
 */
#include "interpreter/scriptrun.h"
#include "interpreter/tinyjs.h"
#include "tokens/scripttokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Row {
    // Also printed when a check fails, so a failing row can be found without its position in the
    // table.
    const char* script;
    // The exact text expected, such as "number: 3" or "RangeError: invalid array length in native
    // function 'Array'". Errors raised by a native end with that native's name.
    const char* outcome;
};

// Each row in a fresh interpreter, which must be left as it was found.
void expectRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        // Built inside the loop because rows reuse global names such as o, a and f. With a shared
        // interpreter, one row could see what an earlier one declared.
        CTinyJS js;
        EXPECT_EQ(runScriptDescribed(js, row.script), row.outcome) << row.script;
        // Checked after failing scripts too: an error must unwind the token pointer and the scope
        // stack just as a normal end does, leaving a single scope.
        EXPECT_EQ(js.currentTokens, nullptr) << row.script;
        EXPECT_EQ(js.scopes.size(), 1u) << row.script;
    }
}

TEST(Builtins, ObjectReflectionAndProtection)
{
    // Two contrasts run through these rows. A primitive string is refused by Object.keys, while
    // its wrapper lists its indexes; hasOwnProperty accepts both. An index name must also be in
    // its plain form: on 'abc', '1' is found, '3' is past the end and '01' is not an index.
    expectRows({
        // Keys in byte order; the length accessor is not enumerable.
        {"Object.keys([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]) + ''", "string: 0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 9"},
        {"Object.getOwnPropertyNames({b: 1, a: 2}) + ''", "string: __proto__, a, b"},
        {"Object.keys({b: 1, a: 2}) + ''", "string: a, b"},
        {"Object.keys(new String('ab')) + ''", "string: 0, 1"},
        {"Object.keys('ab')", "TypeError: argument is not an object in native function 'keys'"},
        {"Object.getOwnPropertyNames()",
         "TypeError: argument is not an object in native function 'getOwnPropertyNames'"},
        // The own "__proto__" stays writable, so a sealed object is not frozen.
        {"var o = {a: 1}; Object.seel(o); Object.isSealed(o) + ',' + Object.isFrozen(o) + ',' + Object.isExtensible(o)",
         "string: true,false,false"},
        {"var o = {a: 1}; Object.seal(o); Object.isSealed(o) + ',' + Object.isFrozen(o)", "string: true,false"},
        {"var o = {a: 1}; Object.freeze(o); Object.isSealed(o) + ',' + Object.isFrozen(o)", "string: true,true"},
        {"Object.seel === Object.seal", "boolean: true"},
        // An own property holding undefined does not count; an accessor does.
        {"var o = {u: undefined, n: null}; o.hasOwnProperty('u') + ',' + o.hasOwnProperty('n') + ',' + "
         "o.hasOwnProperty('toString')",
         "string: false,true,false"},
        {"var o = {get g() { return 1 }}; o.hasOwnProperty('g')", "boolean: true"},
        {"var s = new String('abc'); s.hasOwnProperty('1') + ',' + s.hasOwnProperty('3') + ',' + "
         "s.hasOwnProperty('01')",
         "string: true,false,false"},
        {"'abc'.hasOwnProperty('2') + ',' + 'abc'.hasOwnProperty('3')", "string: true,false"},
        {"Object.getPrototypeOf([]) === Array.prototype", "boolean: true"},
        {"Object.getPrototypeOf(5)", "TypeError: argument is not an object in native function 'getPrototypeOf'"},
        {"Object.getPrototypeOf(Object.create(null))", "null: null"},
        {"Object.create(5)", "TypeError: argument is not an object or null in native function 'create'"},
        {"var p = {k: 3}; Object.create(p).k", "number: 3"},
        {"var o = Object.create({}, {a: {value: 4, enumerable: true}}); o.a + ',' + Object.keys(o)", "string: 4,a"},
        {"Object.defineProperties({})",
         "TypeError: Object.defineProperties requires 2 arguments in native function 'defineProperties'"},
        {"var o = Object.defineProperties({}, {a: {value: 1}, b: {value: 2}}); o.a + o.b", "number: 3"},
        {"Object.defineProperties({}, {a: 5})", "TypeError: descriptor for a is not an object in native function "
                                                "'defineProperties'"},
        // Object() wraps a primitive and hands anything else back unchanged.
        {"typeof Object(5) + ',' + Object(5).valueOf() + ',' + typeof Object('s')", "string: object,5,object"},
        {"var o = {}; Object(o) === o", "boolean: true"},
        {"Object()", "undefined: undefined"},
    });
}

TEST(Builtins, FunctionCallApplyBindAndTheConstructor)
{
    // A null this passed to apply or bind becomes the root object, but call with no argument at
    // all leaves this undefined, and apply(5) hands over an object. For Function, the last
    // argument is the body and those before it are parameters, each of which may hold several
    // names: 'a, b' and 'c' make three, so 1, 2, 3 add up to 6. The toString rows take a radix:
    // 255 in base 16 is 15 * 16 + 15, printed as ff.
    expectRows({
        // An array-like: its own length and indexes, missing ones undefined, this the root.
        {"var g = this; function f(a, b) { return (this === g) + ',' + a + ',' + b }"
         " f.apply(null, {length: 2, 0: 'x'})",
         "string: true,x,undefined"},
        {"function f() {} f.apply({}, 5)", "TypeError: second argument to Function.prototype.apply must be an "
                                           "array or an array like object in native function 'apply'"},
        // The length must be the object's own.
        {"function f() { return arguments.length } f.apply(null, Object.create({length: 3}))",
         "TypeError: second argument to Function.prototype.apply must be an array or an array like object in "
         "native function 'apply'"},
        {"function f() { return typeof this } f.apply(5)", "string: object"},
        {"function f() { return this === undefined } f.call()", "boolean: true"},
        {"var g = this; function f() { return this === g } f.bind(null)()", "boolean: true"},
        {"new Function('a', 'b', 'return a+b')(1, 2)", "number: 3"},
        {"new Function('a, b', 'c', 'return a+b+c')(1, 2, 3)", "number: 6"},
        {"Function('return 7')()", "number: 7"},
        {"var f = Function(); typeof f + ',' + f.length + ',' + f()", "string: function,0,undefined"},
        // Made functions see the globals, not the scope they were made in.
        {"var v = 'global'; function m() { var v = 'local'; return Function('return v')() } m()", "string: global"},
        {"function m() { var hidden = 1; return Function('return typeof params')() } m()",
         "ReferenceError: params is not defined at Line:1 Column:28"},
        // Text that closes the function early is refused, not run.
        {"var ran = 0; Function('}; ran = 1; (function() {')", "SyntaxError: Got unexpected ; at Line:1 Column:15"},
        {"Function('a)', '')", "SyntaxError: Got unexpected ) at Line:1 Column:14"},
        {"Object.prototype.toString.call(255, 16)", "string: ff"},
        {"Object.prototype.toString.call(255)", "string: 255"},
    });
}

TEST(Builtins, ArrayLengthRules)
{
    // Only new with a single number sets a length; Array(3) and new Array('3') store their
    // argument as element 0. The length follows the highest index present: new Array(3) holds just
    // index 2, writing index 7 gives 8, and deleting the sole element gives 0. Accepted lengths
    // are whole numbers from 0, with -0 counted as 0, up to 4294967295; one more is a RangeError.
    expectRows({
        {"var a = new Array(3); a.length + ',' + Object.keys(a) + ',' + (2 in a) + ',' + (1 in a)",
         "string: 3,2,true,false"},
        {"new Array(0).length + ',' + new Array().length + ',' + Array().length", "string: 0,0,0"},
        {"var a = Array(3); a.length + ',' + a[0]", "string: 1,3"},
        {"var a = new Array(3, 4); a.length + ',' + a[0] + ',' + a[1]", "string: 2,3,4"},
        {"var a = new Array('3'); a.length + ',' + typeof a[0]", "string: 1,string"},
        {"new Array(-1)", "RangeError: invalid array length in native function 'Array'"},
        {"new Array(1.5)", "RangeError: invalid array length in native function 'Array'"},
        {"new Array(NaN)", "RangeError: invalid array length in native function 'Array'"},
        {"new Array(Infinity)", "RangeError: invalid array length in native function 'Array'"},
        {"new Array(4294967296)", "RangeError: invalid array length in native function 'Array'"},
        {"new Array(4294967295).length", "number: 4294967295"},
        {"new Array(-0).length", "number: 0"},
        {"var a = []; a[0] = 1; a[7] = 2; a.length", "number: 8"},
        {"var a = [1]; delete a[0]; a.length", "number: 0"},
    });
    // The largest array takes one element, not four billion.
    CTinyJS js;
    // The closing 0 becomes the script's result. Were the array the result, describing it would
    // mean joining billions of elements into a text.
    ASSERT_EQ(runScriptDescribed(js, "big = new Array(4294967295); 0"), "number: 0");
    // The script assigned big without var, which made it a property of the root, so it can be
    // fetched from there.
    CScriptVarPtr big = js.root->findChildValue("big");
    int elements = 0;
    // Adds one for each child whose name is an array index. Other names give kNoIndex and add
    // nothing, so properties that are not elements do not disturb the count.
    for (const CScriptPropertyLink* link : big->children())
        elements += CScriptVar::nameToArrayIndex(link->name) != CScriptVar::kNoIndex;
    EXPECT_EQ(elements, 1);
}

TEST(Builtins, ValueConstructorsIteratorAndErrors)
{
    // Called without new, Number, String and Boolean convert and return a primitive; with new they
    // return an object. Without an argument they give 0, the empty string and false, whereas
    // Iterator insists on one. Iterator yields pairs of key and value, or keys alone when its
    // second argument is true. It returns an existing iterator unchanged, but two calls on the
    // same plain object make two iterators, hence the false in the g row. Error constructors work
    // without new as well, default the position to -1, and cut a column of 4.9 to 4.
    expectRows({
        {"Number()", "number: 0"},
        {"Number('12')", "number: 12"},
        {"Number('x')", "number: NaN"},
        {"var n = new Number(5); typeof n + ',' + n.valueOf()", "string: object,5"},
        {"String()", "string: "},
        {"String(12)", "string: 12"},
        {"var s = new String('ab'); typeof s + ',' + s.length", "string: object,2"},
        {"Boolean()", "boolean: false"},
        {"Boolean('')", "boolean: false"},
        {"Boolean('0')", "boolean: true"},
        {"typeof new Boolean(false)", "string: object"},
        {"var it = Iterator({a: 1, b: 2}); var p = it.next(); var q = it.next(); p[0] + p[1] + q[0] + q[1]",
         "string: a1b2"},
        {"var it = Iterator({a: 1, b: 2}); it.next(); it.next(); it.next()",
         "Error: uncaught exception: '[object StopIteration]' in native function 'next'"},
        {"var it = Iterator({a: 1}, true); it.next()", "string: a"},
        {"var it = Iterator('xy'); var p = it.next(); p[0] + p[1]", "string: 0x"},
        {"var g = {}; Iterator(Iterator(g)) === Iterator(g)", "boolean: false"},
        {"var i = Iterator({}); Iterator(i) === i", "boolean: true"},
        {"Iterator()", "TypeError: missing argument 0 when calling function Iterator in native function 'Iterator'"},
        {"var e = new TypeError('bad'); e.message + '|' + e.fileName + '|' + e.lineNumber + '|' + e.column",
         "string: bad||-1|-1"},
        {"var e = RangeError('r', 'f.js', 3, 4.9); e.name + '|' + e.fileName + '|' + e.lineNumber + '|' + e.column",
         "string: RangeError|f.js|3|4"},
    });
}

// A String object lists every index of its text: the list is bounded before it is made.
TEST(Builtins, KeyListsOfLongTextsAreBoundedByTheMemoryCap)
{
    // One interpreter serves all four rows, since expectRows would build its own with the default
    // limits and without the text.
    CTinyJS js;
    // 64 << 10 is 65536 bytes: room for the text of 10000 characters, but not for a list of 10000
    // key names.
    js.limits.memoryCap = 64 << 10;
    // Set from C++ as a global, so the scripts can name it without having to build a long string
    // under the cap.
    js.root->setProperty("text", js.makeString(std::string(10000, 'x')));
    const Row rows[] = {
        {"Object.keys(new String(text))", "Error: key list exceeds the memory cap in native function 'keys'"},
        {"Object.getOwnPropertyNames(new String(text))",
         "Error: key list exceeds the memory cap in native function 'getOwnPropertyNames'"},
        {"Iterator(text)", "Error: key list exceeds the memory cap in native function 'Iterator'"},
        {"Object.keys(new String('abc')).length", "number: 3"},
    };
    // The short string comes last, showing that the cap still admits small lists and that the
    // three refusals before it left the interpreter usable.
    for (const Row& row : rows)
        EXPECT_EQ(runScriptDescribed(js, row.script), row.outcome) << row.script;
}

TEST(Builtins, NumberFunctions)
{
    // Arguments are converted first, so strings and objects with valueOf or toString are accepted.
    // parseInt reads up to the first character that is no digit of its radix, takes 0x as a sign
    // of base 16, and cuts a radix of 2.9 to 2, so '11' gives 1 * 2 + 1 = 3. With no digits to
    // read, parseInt gives NaN but parseFloat gives 0. In '0x1p3' the p starts a binary exponent:
    // 1 * 2^3 = 8.
    expectRows({
        {"isNaN('abc')", "boolean: true"},
        {"isNaN('12')", "boolean: false"},
        {"isNaN({valueOf: function() { return NaN }})", "boolean: true"},
        {"isFinite(Infinity)", "boolean: false"},
        {"isFinite(-0)", "boolean: true"},
        {"isFinite(NaN)", "boolean: false"},
        {"isFinite('1.5')", "boolean: true"},
        {"parseInt('ff', 16)", "number: 255"},
        {"parseInt('0x10')", "number: 16"},
        {"parseInt('12px')", "number: 12"},
        {"parseInt('px')", "number: NaN"},
        {"parseInt('  -42')", "number: -42"},
        {"parseInt('11', 2.9)", "number: 3"},
        {"parseInt('11', 1)", "number: NaN"},
        {"parseFloat('  -Infinity')", "number: -Infinity"},
        {"parseFloat('3.5e2')", "number: 350"},
        {"parseFloat('1.5.6')", "number: 1.5"},
        {"parseFloat('abc')", "number: 0"},
        {"parseFloat('')", "number: 0"},
        {"parseFloat('\\t\\n +2.25x')", "number: 2.25"},
        // The C library's own spellings pass through.
        {"parseFloat('-infinity')", "number: -Infinity"},
        {"parseFloat('0x1p3')", "number: 8"},
        {"parseFloat({toString: function() { return '7.5' }})", "number: 7.5"},
    });
}

TEST(Builtins, RegExpChecksThePatternBeforeTheFlags)
{
    // Only the endings are listed; whatever stands between "SyntaxError: " and the ending is left
    // open by the checks below.
    const std::string paren = " - the expression contained an unmatched '(' or ')' in native function 'RegExp'";
    const std::string bracket = " - the expression contained an unmatched '[' or ']' in native function 'RegExp'";
    const std::string repeat = " - a repeat expression (one of '*', '?', '+', '{' in most contexts) was not preceded "
                               "by an expression in native function 'RegExp'";
    // The fourth script has both a broken pattern and an unknown flag, and must report the
    // pattern.
    const std::pair<const char*, std::string> failures[] = {
        {"RegExp('(')", paren},      {"RegExp('[a')", bracket},  {"RegExp('*')", repeat},
        {"RegExp('(', 'x')", paren}, {"new RegExp('(')", paren},
    };
    for (const auto& [script, ending] : failures) {
        CTinyJS js;
        const std::string outcome = runScriptDescribed(js, script);
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(outcome.rfind("SyntaxError: ", 0), 0u) << script << ": " << outcome;
        // Guards the subtraction below: with a shorter outcome the unsigned difference would wrap
        // and substr would throw std::out_of_range. Being an ASSERT, it ends the whole test, flag
        // rows included.
        ASSERT_GT(outcome.size(), ending.size()) << script;
        EXPECT_EQ(outcome.substr(outcome.size() - ending.size()), ending) << script;
    }
    // multiline is true even when no m is given, and m is still accepted as a flag. A repeated
    // flag does no harm, an unknown one is named in the error even after a valid one, and
    // assigning to global is ignored without an error.
    expectRows({
        {"var r = RegExp(); r.global + ',' + r.ignoreCase + ',' + r.sticky + ',' + r.multiline + ',[' + r.regexp + ']'",
         "string: false,false,false,true,[]"},
        {"var r = RegExp('a+', 'gi'); r.global + ',' + r.ignoreCase + ',' + r.sticky + ',' + r.regexp + ',' + "
         "r.lastIndex",
         "string: true,true,false,a+,0"},
        {"var r = new RegExp('a', 'my'); r.sticky + ',' + r.global", "string: true,false"},
        {"RegExp('a', 'gg').global", "boolean: true"},
        {"RegExp('a', 'x')", "SyntaxError: invalid regular expression flag x in native function 'RegExp'"},
        {"RegExp('a', 'gx')", "SyntaxError: invalid regular expression flag x in native function 'RegExp'"},
        {"var r = RegExp('a'); r.global = true; r.global", "boolean: false"},
        {"RegExp('a') instanceof RegExp", "boolean: true"},
    });
}

} // namespace
