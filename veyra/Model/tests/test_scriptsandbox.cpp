// Hostile expressions from definition files: what they can reach, what they leave behind and
// what they can spend.

#include "runtime/luasandbox.h"
#include "runtime/scriptmanager.h"
#include "runtime/scriptvariablecontext.h"
#include "values/anyvalue.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Veyra;

namespace {

// A flat context with no parent, so a name it lacks goes straight to the Lua globals.
class Scope : public ScriptVariableContext {
public:
    AnyValue getVariable(const std::string& name) override { return variables.at(name); }
    bool hasVariable(const std::string& name) override { return variables.count(name) != 0; }
    ScriptVariableContext* getParent() override { return nullptr; }

    std::map<std::string, AnyValue> variables;
};

class ScriptSandboxTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scripts.loadGlobalScript(nullptr)); }

    // The tests read -7 as failure, so an expression whose true result is -7 would be no use here.
    double evaluate(const std::string& expression, double defaultValue = -7)
    {
        return scripts.evaluateDouble(expression, &scope, defaultValue);
    }

    // The expression's default result, the reason it was stopped and the line it logged.
    struct Stopped {
        double result;
        std::string reason;
        std::string logged;
    };
    // Captures stderr for the one evaluation. GoogleTest allows a single stderr capture at a time,
    // so this must not be called while a test holds one of its own.
    Stopped evaluateStopped(const std::string& expression)
    {
        testing::internal::CaptureStderr();
        const double result = evaluate(expression);
        // The stop reason is read straight after the evaluation, before another one can replace
        // it. Fetching the captured text also ends the capture.
        Stopped stopped{result, scripts.getLastStop(), testing::internal::GetCapturedStderr()};
        return stopped;
    }

    ScriptManager scripts;
    Scope scope;
};

} // namespace

TEST_F(ScriptSandboxTest, RawEnvironmentMetatableAndCollectorFunctionsAreAbsent)
{
    const char* const absent[] = {"getfenv",    "setfenv",  "getmetatable", "setmetatable",   "rawget",
                                  "rawset",     "rawequal", "newproxy",     "collectgarbage", "load",
                                  "loadstring", "loadfile", "dofile",       "module",         "require"};
    for (const char* name : absent) {
        SCOPED_TRACE(name);
        std::string text;
        // Looks the name up both as a free name and as a field of _G, since it could be hidden
        // from one and still reachable by the other. Two absences join to "nilnil".
        scripts.evaluateString(std::string("type(") + name + ") .. type(_G." + name + ")", &scope, text);
        EXPECT_EQ(text, "nilnil");
    }
    // Without newproxy and setmetatable no expression can make a finalizer, the only Lua code
    // that runs with hooks off and could hang the state's shutdown.
    EXPECT_EQ(evaluate("newproxy(true)"), -7);
    EXPECT_EQ(evaluate("getmetatable('').__index"), -7);
    scripts.shutdown();
    EXPECT_FALSE(scripts.isLoaded());
}

TEST_F(ScriptSandboxTest, NothingAnExpressionChangesReachesTheNextOne)
{
    // Changes state by each route an expression has: a plain global, _G, _G reached through
    // itself, and fields of the library tables.
    const std::string changeEverything = "(function()"
                                         " leak = 1; _G.other = 2; _G._G.third = 3;"
                                         " math.max = function() return 99 end; math.pi = 3;"
                                         " string.upper = nil; table.insert = nil; bit.band = nil;"
                                         " coroutine.create = nil; pcall = nil;"
                                         " return math.max(1, 2) end)()";
    // Within the expression the changes hold.
    EXPECT_EQ(evaluate(changeEverything), 99);
    // Each check is true, and so gives 1, only if its change has gone. ('a'):upper() finds the
    // function through the metatable of strings, a different route from the name string.upper, so
    // both are tried.
    const std::string checks[] = {
        "leak == nil",
        "other == nil and third == nil",
        "math.max(1, 2) == 2 and math.pi > 3.14",
        "string.upper('a') == 'A' and ('a'):upper() == 'A'",
        "table.insert ~= nil and bit.band(3, 1) == 1",
        "coroutine.create ~= nil and pcall(error) == false",
    };
    for (const std::string& check : checks) {
        SCOPED_TRACE(check);
        EXPECT_EQ(evaluate(check), 1);
    }
}

TEST_F(ScriptSandboxTest, AClosureSavedByOneExpressionNeverReachesAContextThatHasGone)
{
    // On the heap, so that it can be destroyed while the manager and its Lua state live on.
    auto gone = std::make_unique<Scope>();
    gone->variables["v"] = AnyValue(5);
    // f looks up v when it is called, not when it is made, so a saved copy would go back to the
    // context. It is stored in three library tables, in _G and as a plain global, and the loop
    // below tries each place.
    const std::string save = "(function() local f = function() return v end;"
                             " math.f = f; string.f = f; table.f = f; _G.f = f; f2 = f; return f() end)()";
    // The context is still alive for this call, so f finds v and returns 5.
    EXPECT_EQ(scripts.evaluateDouble(save, gone.get(), -1), 5);
    gone.reset();
    // Under the address sanitizer the old environment chain read the freed context here.
    for (const char* call : {"math.f()", "string.f()", "table.f()", "f()", "f2()"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(evaluate(call), -7);
    }
}

TEST_F(ScriptSandboxTest, RunawayExpressionsEndWithTheirDefaultAndALoggedError)
{
    // Besides plain loops, the list has tail calls, which never fill the stack; pcall and xpcall
    // loops, which would swallow an ordinary error; and coroutines, whose work must count against
    // the same budget. The last entry calls its function once for each of the 1,000,001 places
    // where an empty pattern matches.
    const char* const runaways[] = {
        "(function() while true do end end)()",
        "(function() local function f() return f() end return f() end)()",
        "(function() while true do pcall(function() while true do end end) end end)()",
        "(function() while true do pcall(error) end end)()",
        "(function() while true do xpcall(function() while true do end end,"
        " function() while true do end end) end end)()",
        "(function() while true do coroutine.resume(coroutine.create(function() while true do end end)) end end)()",
        "(function() local f = coroutine.wrap(function() while true do end end) return f() end)()",
        "(function() local n = 0 for i = 1, 1e15 do n = n + i end return n end)()",
        "#string.rep('x', 1e6):gsub('', function() end)",
    };
    for (const char* runaway : runaways) {
        SCOPED_TRACE(runaway);
        const Stopped stopped = evaluateStopped(runaway);
        EXPECT_EQ(stopped.result, -7);
        // The reason matters as much as the default, since a syntax error in the list would give
        // -7 as well.
        EXPECT_EQ(stopped.reason, LuaSandbox::BudgetExceeded);
        EXPECT_NE(stopped.logged.find("Lua expression stopped (instruction budget exceeded)"), std::string::npos)
            << stopped.logged;
        // The state stays usable.
        EXPECT_EQ(evaluate("1 + 2"), 3);
    }
    // Ordinary failures are not limits: they give the default without a line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(evaluate("1 +"), -7);
    EXPECT_EQ(evaluate("error('x')"), -7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ScriptSandboxTest, MemoryBombsAreRefusedWithinTheCap)
{
    // Each entry grows memory in its own way: one huge string, repeated doubling (64 rounds would
    // reach 2^64 bytes), many small tables, one long array, or many middling strings. The gsub
    // entry inserts 100 bytes at 2,000,001 places, about 200 MB from a 2 MB subject.
    const char* const bombs[] = {
        "#string.rep('x', 2^40)",
        "#('ab'):rep(1e8)",
        "#string.rep(string.rep('x', 1e6), 1e6)",
        "(function() local s = 'x' for i = 1, 64 do s = s .. s end return #s end)()",
        "(function() local t = {} while true do t[#t + 1] = {} end end)()",
        "(function() local t = {} for i = 1, 1e9 do t[i] = i end return #t end)()",
        "#string.rep('ab', 1e6):gsub('', string.rep('x', 100))",
        "(function() local t = {} for i = 1, 1e6 do t[i] = string.rep('y', 1e3) .. i end return #t end)()",
        "(function() local s = string.rep('x', 4e6) local t = {} for i = 1, 100 do t[i] = s .. i end end)()",
    };
    for (const char* bomb : bombs) {
        SCOPED_TRACE(bomb);
        // Starts the peak afresh, so the figure read below belongs to this bomb and not to an
        // earlier one.
        scripts.resetPeakMemory();
        const Stopped stopped = evaluateStopped(bomb);
        EXPECT_EQ(stopped.result, -7);
        // On a loaded machine the wall-clock backstop can come first; the cap holds either way.
        EXPECT_TRUE(stopped.reason == LuaSandbox::MemoryExceeded || stopped.reason == LuaSandbox::BudgetExceeded ||
                    stopped.reason == LuaSandbox::TimeExceeded)
            << stopped.reason;
        EXPECT_NE(stopped.logged.find("Lua expression stopped"), std::string::npos);
        // The counting allocator never let the state hold more than the cap.
        EXPECT_LE(scripts.getPeakMemory(), LuaSandbox::MemoryLimit);
        // What the bomb left is collected, so the next expression has room.
        EXPECT_LT(scripts.getMemoryInUse(), LuaSandbox::MemoryLimit / 4);
        // A working allocation after the bomb shows that the refusal did not leave the state
        // unable to allocate.
        EXPECT_EQ(evaluate("#string.rep('z', 1000)"), 1000);
    }
    // string.rep refuses before building anything.
    scripts.resetPeakMemory();
    evaluateStopped("#string.rep('x', 2^40)");
    // The bound is 1 MiB against the 2^40 bytes asked for, so even a partly built result would
    // show.
    EXPECT_LT(scripts.getPeakMemory(), std::size_t(1) << 20);
}

TEST_F(ScriptSandboxTest, PatternMatchingCannotOverflowTheStackOrRunUnbounded)
{
    // Recursion: one level per optional item; this crashed the process before.
    EXPECT_EQ(evaluate("string.find(string.rep('a', 400000), string.rep('a?', 400000))"), -7);
    EXPECT_EQ(evaluate("string.match(string.rep('a', 1000), string.rep('(a)', 30))"), -7);

    // Backtracking and scanning that no instruction count sees.
    const char* const slow[] = {
        "string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')",
        "string.match(string.rep('a', 40), string.rep('a-', 40) .. 'b')",
        "(function() for m in string.gmatch(string.rep('a', 40), string.rep('a*', 20) .. 'b') do end end)()",
        "string.gsub(string.rep('a', 40), string.rep('a?', 30) .. 'b', '')",
        "string.find(string.rep('(', 1e5), '%b()')",
        "string.find(string.rep('a', 1e6), string.rep('a', 5e5) .. 'b', 1, true)",
        "string.find(string.rep('a', 1e6), string.rep('a', 5e5) .. 'b')",
        "string.gsub(string.rep('a', 1e5), '', string.rep('%0', 1e5))",
        "string.find(string.rep('ab', 1e5), '(.-)%1$')",
    };
    // Each search would run inside a single library call, where Lua instructions are not counted.
    // Forty 'a*' items can share forty letters in an enormous number of ways before the missing
    // 'b' settles it; '%b()' rescans to the end from each of 1e5 brackets, about 5e9 steps; and
    // the long plain search compares 5e5 bytes at some 5e5 starts.
    for (const char* expression : slow) {
        SCOPED_TRACE(expression);
        const Stopped stopped = evaluateStopped(expression);
        EXPECT_EQ(stopped.result, -7);
        // Pattern work has to end with the same reason as a runaway loop, so it is charged to the
        // budget and not left to the clock.
        EXPECT_EQ(stopped.reason, LuaSandbox::BudgetExceeded);
    }
}

TEST_F(ScriptSandboxTest, NestedEvaluationsShareTheBudgetOfTheOutermost)
{
    // A context whose value is itself an expression, evaluated while the outer one runs.
    class Computed : public ScriptVariableContext {
    public:
        explicit Computed(ScriptManager& scripts) : scripts(scripts) {}
        AnyValue getVariable(const std::string& name) override
        {
            // The null context leaves a formula with only the Lua globals. A stopped or failed
            // formula yields -100, which the outer expression would see as an ordinary number.
            return AnyValue(scripts.evaluateDouble(formulas.at(name), nullptr, -100));
        }
        bool hasVariable(const std::string& name) override { return formulas.count(name) != 0; }
        ScriptVariableContext* getParent() override { return nullptr; }
        ScriptManager& scripts;
        std::map<std::string, std::string> formulas;
    } computed(scripts);
    computed.formulas["slow"] = "(function() while true do end end)()";
    computed.formulas["quick"] = "20 + 1";

    // An inner evaluation that ends normally leaves the outer one enough to finish: (20 + 1) * 2 =
    // 42.
    EXPECT_EQ(scripts.evaluateDouble("quick * 2", &computed, -1), 42);
    testing::internal::CaptureStderr();
    // The inner runaway spends what the outer one had left, so both give their defaults.
    EXPECT_EQ(scripts.evaluateDouble("slow + 1", &computed, -1), -1);
    // The next outermost evaluation starts with a full budget again.
    EXPECT_EQ(scripts.evaluateDouble("quick * 2", &computed, -1), 42);
    // An outer expression that keeps asking for runaways is stopped after spending no more
    // than its own budget on all of them.
    EXPECT_EQ(scripts.evaluateDouble("(function() local s = 0 for i = 1, 1e9 do s = s + slow end return s end)()",
                                     &computed, -1),
              -1);
    EXPECT_EQ(scripts.getLastStop(), LuaSandbox::BudgetExceeded);
    const std::string logged = testing::internal::GetCapturedStderr();
    // The log has to name the outer expression as well, not just the formula that used up the
    // budget.
    EXPECT_NE(logged.find("its default is used: slow + 1"), std::string::npos) << logged;
}

namespace {

// Each pattern function of the sandbox against Lua's own, expression by expression.
class PlainLua {
public:
    // Opens the full standard libraries, so the pattern functions compared against are Lua's own.
    PlainLua() : state(luaL_newstate()) { luaL_openlibs(state); }
    ~PlainLua() { lua_close(state); }
    // Copying is ruled out because the destructor closes the state, and two owners would close it
    // twice.
    PlainLua(const PlainLua&) = delete;
    PlainLua& operator=(const PlainLua&) = delete;

    std::string evaluate(const std::string& expression)
    {
        // The parentheses cut the expression down to its first result, which matches the single
        // result that pcall is asked for below.
        const std::string chunk = "return (" + expression + ")";
        // The chunk runs only if it loaded. Either failure leaves an error message on the stack,
        // which is cleared so that the next call starts from an empty one.
        if (luaL_loadbuffer(state, chunk.data(), chunk.size(), "Temp") != 0 || lua_pcall(state, 0, 1, 0) != 0) {
            lua_settop(state, 0);
            return "<failed>";
        }
        std::size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        // A null pointer means the value is neither string nor number. The explicit length keeps
        // zero bytes inside the text.
        std::string result = text ? std::string(text, length) : "<not text>";
        // The text belongs to the Lua value, so it is copied into result before the value is
        // popped and may be collected.
        lua_settop(state, 0);
        return result;
    }

private:
    lua_State* state;
};

// Every result of a call, typed, in one text; "error" when the call raises one.
std::string describeCall(const std::string& call)
{
    // Builds a Lua expression that puts all results of the call into one string: finding 'o' in
    // 'hello world' gives "number:5|number:5". select('#') counts trailing nils too, and tostring
    // is needed because table.concat refuses nil and booleans. An error becomes the bare word, so
    // the two sides may differ in the wording of their messages.
    return "(function(ok, ...) if not ok then return 'error' end local t = {} for i = 1, select('#', ...) do"
           " local v = select(i, ...) t[i] = type(v) .. ':' .. tostring(v) end return table.concat(t, '|') end)"
           "(pcall(function() return " +
           call + " end))";
}

// Turns raw text into a single-quoted Lua literal, so subjects and patterns with quotes,
// backslashes, line ends or zero bytes reach both interpreters unchanged.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        // Lua reads up to three digits after a backslash, so the short form \0 holds only where no
        // digit follows. In the subjects used here a letter or the end of the text comes next.
        if (c == '\0' || c == '\n') {
            out += c == '\0' ? "\\0" : "\\n";
            continue;
        }
        out += c;
    }
    return out + "'";
}

} // namespace

TEST_F(ScriptSandboxTest, PatternFunctionsGiveLuasOwnResults)
{
    // One subject holds zero bytes, and its explicit length of 4 stops the string from ending at
    // the first of them.
    const std::vector<std::string> subjects = {
        "hello world",
        "  key = value  ",
        "(foo(bar))baz",
        "THE (quick) fox",
        "a,b,,c",
        "",
        "aaa",
        "x=1, y=22, z=333",
        std::string("a\0b\0", 4),
        "THE (quick) fox\nsecond line",
    };
    // Malformed patterns such as "(" and "[a" are included on purpose, since the sandbox has to
    // refuse what Lua refuses.
    const std::vector<std::string> patterns = {
        "o",
        "l+",
        "l*",
        "l-",
        "l?",
        "^h",
        "d$",
        "^$",
        "%a+",
        "%A+",
        "%d+",
        "[%w_]+",
        "[^,]*",
        "[a-c]+",
        "[]]",
        "[^%s]+",
        "(%w+)=(%w+)",
        "()ll()",
        "%b()",
        "%f[%w]%w+",
        "(a*(.)%w(%s*))",
        "(h)(e)(l)",
        "%s*(%S+)%s*",
        ".-",
        "(.-)%s",
        "[%a-]",
        "x*",
        "",
        "%%",
        "(%a)%1",
        "[%]]",
        "[a-]",
        "%z",
        "%Z+",
        "^(%s*)(.-)(%s*)$",
        "%u+",
        "[%l%d]+",
        "(%d+)(%D*)",
        "%.",
        "..$",
        "(",
        "%",
        "[a",
        "%b",
        "%f",
        "(()",
        "%1",
        ")",
        "%f[%a",
        "a%",
        "(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)",
        "^",
        "$",
        "^a*$",
        "%bxy",
        "[%x]+",
        "%p",
        "%c",
        "[^%a%d]",
        "%w-%s",
        "o.",
        "(o)(.?)",
        "%S-$",
        "b-",
        "%a*$",
        "()%1",
        "(a)()%2",
        "%f[%z]",
    };
    // S and P stand for the quoted subject and pattern. The first capital S and the first capital
    // P in each template must be those placeholders.
    const std::vector<std::string> templates = {
        "string.find(S, P)",
        "string.find(S, P, 3)",
        "string.find(S, P, -3)",
        "string.find(S, P, 1, true)",
        "string.find(S, P, 100)",
        "string.match(S, P)",
        "string.match(S, P, 2)",
        "(function() local t = {} for a, b in string.gmatch(S, P) do t[#t + 1] = tostring(a) .. '/' .."
        " tostring(b) end return table.concat(t, ',') end)()",
        "string.gsub(S, P, '<%0>')",
        "string.gsub(S, P, '%1|%%|%x')",
        "string.gsub(S, P, '[%2]', 2)",
        "string.gsub(S, P, function(a, b) return a and (a .. '!') end)",
        "string.gsub(S, P, {a = 'A', l = false, hello = 'HI'})",
        "string.gsub(S, P, 5)",
        "string.gsub(S, P, true)",
        "(S):gsub(P, '%0%0', -1)",
        "(S):match(P)",
    };
    PlainLua plain;
    int compared = 0;
    int succeeded = 0;
    for (const std::string& subject : subjects) {
        for (const std::string& pattern : patterns) {
            // Taken by value because the placeholders are replaced in place, and the template is
            // needed again for the next pattern.
            for (std::string call : templates) {
                // S must be replaced first, since a pattern may itself contain a capital S, as in
                // "%S+". The search for P then runs through the inserted subject, so no subject
                // may contain a capital P.
                call.replace(call.find('S'), 1, quoted(subject));
                call.replace(call.find('P'), 1, quoted(pattern));
                const std::string expression = describeCall(call);
                // The same mark PlainLua returns for a value that is not text, so an evaluation
                // that leaves the string untouched can still be compared.
                std::string ours = "<not text>";
                scripts.evaluateString(expression, &scope, ours);
                ASSERT_EQ(ours, plain.evaluate(expression)) << call;
                ++compared;
                if (ours != "error")
                    ++succeeded;
            }
        }
    }
    EXPECT_EQ(compared, static_cast<int>(subjects.size() * patterns.size() * templates.size()));
    // Most calls succeed: the comparison is of results, not only of refusals.
    EXPECT_GT(succeeded, compared * 2 / 3);
    // A pattern with up to the capture limit and a replacement with every capture.
    const std::string many = "string.gsub('abcdefghij', '(.)(.)(.)(.)(.)(.)(.)(.)(.)', '%9%8%7%6%5%4%3%2%1')";
    std::string ours;
    scripts.evaluateString(describeCall(many), &scope, ours);
    EXPECT_EQ(ours, plain.evaluate(describeCall(many)));
    // The literal rules out both sides failing alike. The nine captures take a to i and are
    // written back in reverse, j lies beyond the match and stays, and one replacement is counted.
    EXPECT_EQ(ours, "string:ihgfedcbaj|number:1");
}
