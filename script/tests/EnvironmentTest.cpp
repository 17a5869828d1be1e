/*
 * Inspects a newly built interpreter from C++: which globals exist, with which flags and parameter
 * counts, and how the prototypes are linked. Lookups mostly go through a helper that sees own
 * properties only, so a name that is merely inherited counts as absent. Many checks compare
 * handles rather than texts, because the point is that two paths lead to the same object. No test
 * depends on another, as each has its own interpreter.
 */
#include "interpreter/tinyjs.h"
#include "tokens/scripttoken.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

class EnvironmentTest : public ::testing::Test {
protected:
    // Reads an own property and never follows the prototype chain. A missing name is recorded as a
    // failure and gives an empty handle. It cannot use ASSERT_TRUE, which works only in functions
    // returning void, so callers that go straight on through the result rely on the name being
    // there.
    CScriptVarPtr at(const CScriptVarPtr& object, const std::string& name)
    {
        CScriptPropertyHandle link = object->findOwnProperty(name);
        EXPECT_TRUE(link) << name;
        return link ? link->value : CScriptVarPtr();
    }
    CScriptVarPtr global(const std::string& name) { return at(js.root, name); }

    // Belongs to the fixture, so each test starts from an interpreter in its initial state.
    CTinyJS js;
};

TEST_F(EnvironmentTest, GlobalsAreFunctionsWithTheirFlags)
{
    struct Row {
        const char* name;
        int flags;
        // Text rather than a number, because it is compared with what valueAsString gives.
        const char* length;
    };
    // The constructors carry flags 0, the plain functions such as eval and parseInt carry 3. A
    // change to either the binding or the declared parameters of a global shows up here.
    const Row rows[] = {
        {"Object", 0, "0"},      {"Array", 0, "0"},     {"String", 0, "0"},     {"RegExp", 0, "0"},
        {"Number", 0, "0"},      {"Boolean", 0, "0"},   {"Iterator", 0, "2"},   {"Function", 0, "2"},
        {"Error", 0, "4"},       {"EvalError", 0, "4"}, {"RangeError", 0, "4"}, {"ReferenceError", 0, "4"},
        {"SyntaxError", 0, "4"}, {"TypeError", 0, "4"}, {"eval", 3, "1"},       {"require", 3, "1"},
        {"isNaN", 3, "1"},       {"isFinite", 3, "1"},  {"parseInt", 3, "2"},   {"parseFloat", 3, "1"},
    };
    for (const Row& row : rows) {
        CScriptPropertyHandle link = js.root->findOwnProperty(row.name);
        // Has to stop the test, since the lines after it go through the link.
        ASSERT_TRUE(link) << row.name;
        EXPECT_TRUE(link->value->isFunction()) << row.name;
        EXPECT_EQ(link->flags, row.flags) << row.name;
        EXPECT_EQ(at(link->value, "length")->valueAsString(0), row.length) << row.name;
    }
    CScriptVarPtr json = global("JSON");
    EXPECT_TRUE(json->isObject());
    EXPECT_FALSE(json->isFunction());
    EXPECT_TRUE(at(json, "parse")->isFunction());
    for (const char* name : {"undefined", "NaN", "Infinity", "StopIteration"}) {
        EXPECT_EQ(js.root->findOwnProperty(name)->flags, 0) << name;
    }
    // The global names must hold the interpreter's shared constants, not equal copies, because
    // other code compares against these handles.
    EXPECT_EQ(global("undefined"), js.constUndefined);
    EXPECT_EQ(global("NaN"), js.constNaN);
    // require is bound even though a new interpreter has no loader set.
    EXPECT_EQ(js.fileLoader, nullptr);
}

TEST_F(EnvironmentTest, PrototypesShareTheObjectMethods)
{
    CScriptVarPtr object = global("Object");
    EXPECT_EQ(at(object, "prototype"), js.objectPrototype);
    EXPECT_EQ(at(js.objectPrototype, "constructor"), object);
    EXPECT_EQ(at(js.objectPrototype, "valueOf"), js.objectValueOf);
    EXPECT_EQ(at(js.objectPrototype, "toString"), js.objectToString);
    // Each of these prototypes has its own valueOf and toString entries, all leading to the same
    // two function objects, instead of inheriting them from the object prototype. The iterator
    // prototype, checked further down, has no valueOf of its own.
    for (CScriptVarPtr* prototype : {&js.arrayPrototype, &js.stringPrototype, &js.regexpPrototype, &js.numberPrototype,
                                     &js.booleanPrototype, &js.functionPrototype}) {
        EXPECT_EQ(at(*prototype, "valueOf"), js.objectValueOf);
        EXPECT_EQ(at(*prototype, "toString"), js.objectToString);
        EXPECT_TRUE(at(*prototype, "constructor")->isFunction());
    }
    EXPECT_EQ(at(global("Function"), "prototype"), js.functionPrototype);
    EXPECT_EQ(at(js.functionPrototype, "constructor"), global("Function"));
    EXPECT_EQ(at(js.iteratorPrototype, "constructor"), global("Iterator"));
    EXPECT_FALSE(js.iteratorPrototype->findOwnProperty("valueOf"));
    // Variants that new prefers carry the class name.
    EXPECT_EQ(at(global("Array"), "__constructor__")->getFunctionData()->name, "Array");
    EXPECT_EQ(at(global("Number"), "__constructor__")->getFunctionData()->name, "Number");
    EXPECT_FALSE(global("RegExp")->findOwnProperty("__constructor__"));
    // The older spelling is the same function.
    EXPECT_EQ(at(object, "seel"), at(object, "seal"));
    // Its flags are checked as well, since sharing one function does not mean that the two
    // properties were added alike.
    EXPECT_EQ(object->findOwnProperty("seel")->flags, 3);
}

TEST_F(EnvironmentTest, ChainsEndInTheBaseObject)
{
    CScriptVarPtr base = at(js.objectPrototype, "__proto__");
    // The base object is its own __proto__, so the chain ends in a loop and not in null. Code
    // walking up a chain must stop when an object repeats; waiting for a missing link would never
    // end.
    EXPECT_EQ(at(base, "__proto__"), base);
    EXPECT_EQ(at(js.root, "__proto__"), base);
    // The root and the function prototype link straight to the base and bypass the object
    // prototype. The array prototype goes through it.
    EXPECT_EQ(at(js.functionPrototype, "__proto__"), base);
    EXPECT_EQ(at(js.arrayPrototype, "__proto__"), js.objectPrototype);
    EXPECT_EQ(at(global("Object"), "__proto__"), js.functionPrototype);
}

TEST_F(EnvironmentTest, DerivedErrorPrototypesInheritFromError)
{
    EXPECT_EQ(at(js.errorPrototypes[0], "constructor"), global("Error"));
    // Index 0 is the plain Error, and 1 to 5 are the kinds derived from it.
    for (int type = 1; type < 6; ++type) {
        CScriptVarPtr prototype = js.errorPrototypes[type];
        EXPECT_EQ(at(prototype, "__proto__"), js.errorPrototypes[0]);
        EXPECT_EQ(prototype->findOwnProperty("__proto__")->flags, 1);
        EXPECT_EQ(at(prototype, "name")->valueAsString(0), CScriptException::typeName(type));
        // These defaults exist once, on the prototype of Error. The derived prototypes must not
        // have their own, or a change made to Error's would no longer reach them.
        for (const char* inherited : {"message", "fileName", "lineNumber", "column"}) {
            EXPECT_FALSE(prototype->findOwnProperty(inherited)) << type << inherited;
        }
        // findProperty does follow the chain, so it finds the -1 held by Error's prototype.
        EXPECT_EQ(prototype->findProperty("lineNumber").link->value->valueAsString(0), "-1");
    }
    EXPECT_EQ(at(global("EvalError"), "prototype"), js.errorPrototypes[1]);
}

TEST_F(EnvironmentTest, NumberConstantsAndStopIteration)
{
    CScriptVarPtr number = global("Number");
    // This is the smallest normal double, 2^-1022, and not the smaller subnormal values below it.
    EXPECT_EQ(at(number, "MIN_VALUE")->valueAsString(0), "2.2250738585072014e-308");
    EXPECT_EQ(at(number, "MAX_VALUE")->valueAsString(0), "1.7976931348623157e+308");
    EXPECT_EQ(at(number, "POSITIVE_INFINITY"), js.constInfinity);
    EXPECT_EQ(at(number, "NEGATIVE_INFINITY"), js.constNegativeInfinity);
    EXPECT_EQ(at(number, "NaN"), js.constNaN);
    // A shared number constant carries no __proto__ property of its own.
    EXPECT_FALSE(js.constNaN->findOwnProperty("__proto__"));
    EXPECT_EQ(number->findOwnProperty("MIN_VALUE")->flags, 0);

    EXPECT_EQ(js.constStopIteration.as<CScriptVarObject>()->className(), "StopIteration");
    // StopIteration is a single object, not a constructor, yet it has a prototype property whose
    // parent is the object prototype.
    CScriptVarPtr stopPrototype = at(js.constStopIteration, "prototype");
    EXPECT_EQ(at(stopPrototype, "__proto__"), js.objectPrototype);
}

TEST_F(EnvironmentTest, GeneratorMethodsNameThemselvesAndLibraryNativesRun)
{
    for (const char* name : {"next", "send", "close", "throw"}) {
        CScriptVarPtr method = at(js.generatorPrototype, name);
        // The function's internal name includes the prefix, as in "Generator.next", while the
        // property is just "next".
        EXPECT_EQ(method->getFunctionData()->name, std::string("Generator.") + name);
        EXPECT_FALSE(method->findOwnProperty("prototype")) << name;
        EXPECT_EQ(js.generatorPrototype->findOwnProperty(name)->flags, 3);
    }
    // The natives bound by declaration have their bodies: the last one bound answers.
    const CScriptVarPtr code = js.callFunctionOrThrow(global("charToInt"), {js.makeString("a")}, js.constUndefined);
    // 97 is the character code of a. Calling the function shows that a working body is attached,
    // which the checks of names and flags cannot tell.
    EXPECT_EQ(code->valueAsString(0), "97");
}

TEST_F(EnvironmentTest, LibraryNamesLandWithTheirParametersAndFlags)
{
    // Path from the root, parameter count. "this" of a static twin is an ordinary parameter.
    struct Row {
        // The last entry is the function and those before it lead to its owner, starting at the
        // root.
        std::vector<const char*> path;
        const char* length;
    };
    // The two replace rows show the twin rule: 3 parameters on the prototype, 4 on String itself,
    // where the text to work on is passed first.
    const Row rows[] = {
        {{"trace"}, "0"},
        {{"Object", "prototype", "dump"}, "0"},
        {{"Object", "prototype", "clone"}, "0"},
        {{"JSON", "stringify"}, "2"},
        {{"Array", "prototype", "join"}, "1"},
        {{"String", "prototype", "replace"}, "3"},
        {{"String", "replace"}, "4"},
        {{"String", "concat"}, "1"},
        {{"String", "prototype", "fromCharCode"}, "1"},
        {{"charToInt"}, "1"},
        {{"RegExp", "prototype", "exec"}, "1"},
        {{"Math", "range"}, "3"},
        {{"Math", "atan2"}, "2"},
        {{"Math", "sqrt"}, "1"},
    };
    for (const Row& row : rows) {
        CScriptVarPtr owner = js.root;
        // Stops one short of the end: {"trace"} takes no step and stays at the root, {"Object",
        // "prototype", "dump"} takes two. Writing i + 1 < size avoids an unsigned wrap for an
        // empty path.
        for (std::size_t i = 0; i + 1 < row.path.size(); ++i)
            owner = at(owner, row.path[i]);
        CScriptPropertyHandle link = owner->findOwnProperty(row.path.back());
        ASSERT_TRUE(link) << row.path.back();
        EXPECT_TRUE(link->value->isFunction()) << row.path.back();
        EXPECT_EQ(link->flags, 3) << row.path.back();
        EXPECT_EQ(at(link->value, "length")->valueAsString(0), row.length) << row.path.back();
    }
    // Prototype forms and static twins are different function objects.
    EXPECT_NE(at(js.stringPrototype, "trim"), at(global("String"), "trim"));
    // No static twin of fromCharCode.
    EXPECT_FALSE(global("String")->findOwnProperty("fromCharCode"));
}

TEST_F(EnvironmentTest, MathIsAFixedObjectWithDoubleConstants)
{
    EXPECT_EQ(js.root->findOwnProperty("Math")->flags, 0);
    CScriptVarPtr math = global("Math");
    EXPECT_FALSE(math->isFunction());
    const std::pair<const char*, double> constants[] = {
        {"PI", 3.141592653589793},       {"E", 2.718281828459045},      {"LN2", 0.6931471805599453},
        {"LN10", 2.302585092994046},     {"LOG2E", 1.4426950408889634}, {"LOG10E", 0.4342944819032518},
        {"SQRT1_2", 0.7071067811865476}, {"SQRT2", 1.4142135623730951},
    };
    for (const auto& [name, value] : constants) {
        CScriptPropertyHandle link = math->findOwnProperty(name);
        ASSERT_TRUE(link) << name;
        // The constants have flags 2, unlike the 3 of the functions beside them and the 0 of Math
        // itself.
        EXPECT_EQ(link->flags, 2) << name;
        const CScriptNumber number = link->value->toNumber();
        // Each must be held as a double; a value cut to an integer would fail here before its size
        // is compared.
        EXPECT_FALSE(number.isInt()) << name;
        EXPECT_DOUBLE_EQ(number.toDouble(), value) << name;
    }
}

TEST_F(EnvironmentTest, AHostNativeDoesNotReplaceALibraryName)
{
    // Kept from before the registration, so that the check below can tell the old function object
    // from a new one.
    CScriptVarPtr trace = global("trace");
    js.registerNative(
        "function trace(x)", [](CScriptVarScopeFnc&, void*) {}, nullptr, 3);
    EXPECT_EQ(global("trace"), trace);
    // The declaration offered to registerNative has one parameter. A length still at 0 shows that
    // the existing function was not altered in place either.
    EXPECT_EQ(at(trace, "length")->valueAsString(0), "0");
}

} // namespace
