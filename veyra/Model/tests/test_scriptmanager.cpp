/*
 * Runs short Lua expressions through ScriptManager and checks the double, number-or-text and
 * string they come back as. The fixture loads the manager's global script before each test, so the
 * evaluations in one test share a state until it is shut down or loaded again. Free names in an
 * expression are looked up in the context passed in, then along its getParent chain, and last
 * among the Lua globals. One context here holds fixed values, while another computes its values by
 * calling back into the running manager. A failed evaluation shows as the caller's default, or as
 * output variables left as they were.
 */
#include "runtime_test_support.h"

#include "runtime/scriptmanager.h"
#include "runtime/scriptvariablecontext.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>

using namespace Veyra;

namespace {

// A scope with fixed variables and an optional parent; a test double of a model object.
class VariableScope : public ScriptVariableContext {
public:
    explicit VariableScope(VariableScope* parent = nullptr) : parent(parent) {}

    // at() throws for a name not in the map, so hasVariable has to be asked first.
    AnyValue getVariable(const std::string& name) override
    {
        if (throwOnGet)
            throw VeyraException("lookup of " + name + " failed");
        return variables.at(name);
    }
    // With throwOnGet set, the scope claims every name, so a lookup goes on to getVariable and
    // meets its exception even when the map is empty.
    bool hasVariable(const std::string& name) override { return variables.count(name) != 0 || throwOnGet; }
    ScriptVariableContext* getParent() override
    {
        // A different exception type from the one getVariable throws, so the tests cover both
        // kinds coming out of a context.
        if (throwOnParent)
            throw std::runtime_error("no parent");
        return parent;
    }

    std::map<std::string, AnyValue> variables;
    // Borrowed, not owned: the parent must outlive this scope, which is why the tests declare
    // parents before their children.
    VariableScope* parent;
    bool throwOnGet = false;
    bool throwOnParent = false;
};

class ScriptManagerTest : public VeyraTest::TempFolderTest {
protected:
    void SetUp() override
    {
        VeyraTest::TempFolderTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test starts on a
        // manager that did not load.
        ASSERT_TRUE(scripts.loadGlobalScript(nullptr));
    }

    ScriptManager scripts;
    VariableScope scope;
};

} // namespace

TEST_F(ScriptManagerTest, EvaluateDoubleOfNumbersComparisonsStringsAndFailures)
{
    // The default is -7, which none of the working expressions yields, so -7 always means failure
    // here. Comparisons become 1 or 0, and text counts when Lua can read it as a number: ' 0x10 '
    // gives 16 despite the spaces, while 'abc' fails.
    const struct {
        const char* expression;
        double expected;
    } cases[] = {
        {"1+2", 3},
        {"2 > 1", 1},
        {"2 < 1", 0},
        {"'12'", 12},
        {"' 0x10 '", 16},
        {"'abc'", -7},
        {"{}", -7},
        {"nil", -7},
        {"1 +", -7},
        {"error('boom')", -7},
        {"nosuch.x", -7},
        {"math.floor(2.7)", 2},
        {"bit.band(12, 10)", 8},
        {"#'four'", 4},
        {"string.len('ab')", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(scripts.evaluateDouble(c.expression, &scope, -7), c.expected);
    }
}

TEST_F(ScriptManagerTest, EvaluateNumberTellsTextFromNumbers)
{
    scope.variables["name"] = AnyValue("Band 1");
    scope.variables["x"] = AnyValue(4);
    std::string text = "unchanged";
    double value = -1;
    EXPECT_FALSE(scripts.evaluateNumber("name", &scope, text, value));
    EXPECT_EQ(text, "Band 1");
    EXPECT_TRUE(scripts.evaluateNumber("2*x", &scope, text, value));
    EXPECT_EQ(value, 8);
    // Text that looks like a number stays text here, although evaluateDouble turns the same '12'
    // into 12.
    EXPECT_FALSE(scripts.evaluateNumber("'12'", &scope, text, value));
    EXPECT_EQ(text, "12");
    EXPECT_TRUE(scripts.evaluateNumber("x == 4", &scope, text, value));
    EXPECT_EQ(value, 1);
    // A false return covers both text and failure. Fresh values in both outputs tell them apart,
    // as a failure writes to neither.
    text = "kept";
    value = 99;
    EXPECT_FALSE(scripts.evaluateNumber("{}", &scope, text, value));
    EXPECT_FALSE(scripts.evaluateNumber("syntax error here", &scope, text, value));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(value, 99);
}

TEST_F(ScriptManagerTest, EvaluateStringGivesLuaTextForms)
{
    // Booleans come out as words here, not as the 1 or 0 of evaluateDouble, and a whole quotient
    // such as 10/2 has no decimal point.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"'Band ' .. 3", "Band 3"}, {"1/4", "0.25"},     {"10/2", "5"},
        {"1 == 1", "true"},         {"1 == 2", "false"}, {"{}", "prior"},
        {"nil", "prior"},           {"(", "prior"},      {"string.format('%03d', 7)", "007"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // Set again for each case: evaluateString is used without a result, so unchanged text is
        // the only sign of failure.
        std::string text = "prior";
        scripts.evaluateString(c.expression, &scope, text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(ScriptManagerTest, NamesResolveThroughTheContextChainThenGlobals)
{
    // The chain runs object, parent, root. All three define "shared", and the nearest to the
    // starting context wins: 3 from object, 2 from parent, 1 from root.
    VariableScope root;
    VariableScope parent(&root);
    VariableScope object(&parent);
    root.variables["onlyRoot"] = AnyValue(7);
    root.variables["shared"] = AnyValue(1);
    parent.variables["shared"] = AnyValue(2);
    object.variables["shared"] = AnyValue(3);
    root.variables["math"] = AnyValue(5); // a model name shadows the library table

    EXPECT_EQ(scripts.evaluateDouble("shared", &object, -1), 3);
    EXPECT_EQ(scripts.evaluateDouble("shared", &parent, -1), 2);
    EXPECT_EQ(scripts.evaluateDouble("onlyRoot", &object, -1), 7);
    EXPECT_EQ(scripts.evaluateDouble("math", &object, -1), 5);
    EXPECT_EQ(scripts.evaluateDouble("string.len('abc')", &object, -1), 3);
    // An unknown name reads as nil instead of raising an error, so the comparison is true and
    // gives 1.
    EXPECT_EQ(scripts.evaluateDouble("undefinedName == nil", &object, -1), 1);
    // The same chunk text against another context sees that context's values.
    EXPECT_EQ(scripts.evaluateDouble("shared * 10", &root, -1), 10);
}

TEST_F(ScriptManagerTest, ModelValueTypesConvertToLuaValues)
{
    scope.variables["flag"] = AnyValue(true);
    scope.variables["off"] = AnyValue(false);
    // A multi-part string arrives as a Lua table counted from 1: parts[1] is "first" and #parts is
    // 3.
    scope.variables["parts"] = AnyValue(MDString{"first", "second", "third"});
    scope.variables["half"] = AnyValue(0.5f);
    // 2^40 does not fit in 32 bits but is exact in a double, so an exact comparison would show any
    // narrowing on the way.
    scope.variables["big"] = AnyValue(static_cast<std::uint64_t>(1) << 40);
    scope.variables["nothing"] = AnyValue(MNull());

    EXPECT_EQ(scripts.evaluateDouble("flag and 1 or 2", &scope, -1), 1);
    // In Lua 0 counts as true, so this gives 2 only if the model's false arrives as a real
    // boolean; a 0 would give 1.
    EXPECT_EQ(scripts.evaluateDouble("off and 1 or 2", &scope, -1), 2);
    std::string text;
    scripts.evaluateString("parts[1]", &scope, text);
    EXPECT_EQ(text, "first");
    EXPECT_EQ(scripts.evaluateDouble("#parts", &scope, -1), 3);
    EXPECT_EQ(scripts.evaluateDouble("half * 4", &scope, -1), 2);
    EXPECT_EQ(scripts.evaluateDouble("big", &scope, -1), std::ldexp(1.0, 40));
    // A null model value reads as the number 0. Had it become nil, the result would be the default
    // -1.
    EXPECT_EQ(scripts.evaluateDouble("nothing", &scope, -1), 0);
}

TEST_F(ScriptManagerTest, ThrowingContextFailsTheExpressionAndTheStateStaysUsable)
{
    VariableScope parent;
    parent.variables["p"] = AnyValue(9);
    VariableScope object(&parent);
    object.throwOnGet = true;
    // The context's exception must end as a failed expression and not pass through to the caller.
    EXPECT_EQ(scripts.evaluateDouble("anything + 1", &object, -5), -5);
    std::string text = "prior";
    scripts.evaluateString("anything", &object, text);
    EXPECT_EQ(text, "prior");

    // An object whose parent lookup throws ends the chain; the libraries stay reachable.
    VariableScope orphan;
    orphan.throwOnParent = true;
    orphan.variables["own"] = AnyValue(2);
    EXPECT_EQ(scripts.evaluateDouble("own + math.abs(-1)", &orphan, -1), 3);

    // Anything a failed call left behind, such as a Lua stack slot, would pile up over a thousand
    // rounds. The evaluation after the loop then shows that the state still works.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(scripts.evaluateDouble("error('again')", &scope, -2), -2);
    EXPECT_EQ(scripts.evaluateDouble("p + 1", &parent, -1), 10);
}

TEST_F(ScriptManagerTest, OnlyTheExpressionLibrariesAreReachable)
{
    namespace fs = std::filesystem;
    // type() of an unknown name gives the text "nil", so absence can be checked without raising an
    // error.
    const char* gone[] = {"os",     "io",       "package", "require",    "debug",
                          "dofile", "loadfile", "load",    "loadstring", "module"};
    for (const char* name : gone) {
        SCOPED_TRACE(name);
        std::string text;
        scripts.evaluateString(std::string("type(") + name + ")", &scope, text);
        EXPECT_EQ(text, "nil");
    }
    for (const char* name : {"string", "math", "table", "bit", "trace", "tostring", "pairs"}) {
        SCOPED_TRACE(name);
        std::string text;
        scripts.evaluateString(std::string("type(") + name + ")", &scope, text);
        EXPECT_NE(text, "nil");
    }
    // Each attempt has to fail on its way to the library, which gives the default -3.
    const std::string attempts[] = {
        "os.execute('touch pwned')",
        "io.open('pwned', 'w')",
        "require('os').execute('touch pwned')",
        "getfenv(0).os.execute('touch pwned')",
        "_G.io.open('pwned', 'w')",
        "loadstring('return 1')()",
    };
    for (const std::string& attempt : attempts) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(scripts.evaluateDouble(attempt, &scope, -3), -3);
    }
    // The expressions use a relative path, as this check does, so a call that had acted and then
    // failed would still show here.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ScriptManagerTest, TraceWritesTheChunkAndLine)
{
    testing::internal::CaptureStdout();
    std::string text = "prior";
    // trace returns nothing usable, so text keeps "prior". A table is written as its type name,
    // which keeps the output the same from run to run.
    scripts.evaluateString("trace('hello')", &scope, text);
    scripts.evaluateString("trace({})", &scope, text);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "SCRIPT: hello -- at Temp line 1\nSCRIPT: table -- at Temp line 1\n");
    EXPECT_EQ(text, "prior");
}

TEST_F(ScriptManagerTest, AfterShutdownEvaluationsFallBackUntilReloaded)
{
    scripts.shutdown();
    EXPECT_FALSE(scripts.isLoaded());
    EXPECT_EQ(scripts.evaluateDouble("1+2", &scope, -1), -1);
    std::string text = "prior";
    double value = 0;
    EXPECT_FALSE(scripts.evaluateNumber("1", &scope, text, value));
    // A second shutdown with no state loaded must do no harm, and loading must still work after
    // it.
    scripts.shutdown();
    ASSERT_TRUE(scripts.loadGlobalScript(nullptr));
    EXPECT_EQ(scripts.evaluateDouble("1+2", &scope, -1), 3);
    // Loading again starts a fresh state, which knows nothing of the old one (and no
    // expression leaves anything behind in either).
    EXPECT_EQ(scripts.evaluateDouble("(function() leak = 1 return leak end)()", &scope, -1), 1);
    // Loads without a shutdown in between, so the old state is replaced directly. "leak" then
    // reads as nil, which gives the default.
    ASSERT_TRUE(scripts.loadGlobalScript(nullptr));
    EXPECT_EQ(scripts.evaluateDouble("leak", &scope, -1), -1);
}

// Uses no fixture, since the fixture would load the script. The null context shows that an
// unloaded manager needs none to fall back.
TEST(ScriptManagerNoStateTest, NeverLoadedGivesDefaults)
{
    ScriptManager scripts;
    std::string text = "prior";
    scripts.evaluateString("1", nullptr, text);
    EXPECT_EQ(text, "prior");
    EXPECT_EQ(scripts.evaluateDouble("1", nullptr, 4), 4);
}

namespace {

// A scope whose values are themselves expressions, evaluated by the same manager while the
// outer expression is running: how a computed definition value reads another.
class ComputedScope : public ScriptVariableContext {
public:
    ComputedScope(ScriptManager& scripts, VariableScope& base) : scripts(scripts), base(base) {}
    AnyValue getVariable(const std::string& name) override
    {
        // Evaluates against base and not this scope, so a formula cannot name another formula or
        // itself and recurse. A failing formula gives -100 instead of throwing.
        return AnyValue(scripts.evaluateDouble(formulas.at(name), &base, -100));
    }
    bool hasVariable(const std::string& name) override { return formulas.count(name) != 0; }
    ScriptVariableContext* getParent() override { return &base; }

    ScriptManager& scripts;
    VariableScope& base;
    std::map<std::string, std::string> formulas;
};

} // namespace

TEST_F(ScriptManagerTest, ContextsMayEvaluateWhileAnExpressionRuns)
{
    scope.variables["bands"] = AnyValue(4);
    scope.variables["label"] = AnyValue("Band");
    ComputedScope computed(scripts, scope);
    computed.formulas["doubled"] = "bands * 2";
    computed.formulas["broken"] = "bands +";
    // The inner evaluation gives 4 * 2 = 8 while the outer one is under way, and 8 + 4 = 12 shows
    // that the outer one carried on undisturbed.
    EXPECT_EQ(scripts.evaluateDouble("doubled + bands", &computed, -1), 12);
    // The inner syntax error becomes the plain number -100, so the outer expression succeeds and
    // its own default of -1 is not used.
    EXPECT_EQ(scripts.evaluateDouble("broken", &computed, -1), -100);
    std::string text;
    scripts.evaluateString("label .. ' ' .. doubled", &computed, text);
    EXPECT_EQ(text, "Band 8");
}
