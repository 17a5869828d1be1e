#pragma once

#include "interpreter/executestate.h"
#include "interpreter/expressionevaluator.h"
#include "interpreter/statementrunner.h"
#include "runtime/fixed_size_object.h"
#include "runtime/scriptexception.h"
#include "values/functions.h"
#include "values/objects.h"
#include "values/primitives.h"
#include "values/scriptvar.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CScriptStringBuffer;
class CScriptTokenizer;
class CScriptToken;

// What a script may cost. The parts that run scripts enforce them.
struct CScriptLimits {
    // Steps of one run before it is stopped: a statement, a loop pass or a call is one, and the
    // work they do beyond that (values made, bytes copied, hand-overs to generator threads) the
    // steps it takes the time of; about two seconds of work, while a script that waits in
    // natives between rounds runs for days.
    uint64_t instructionBudget = 20'000'000;
    // Bytes a script's strings, arrays and patterns may take together.
    std::size_t memoryCap = 256u << 20;
    // Nested calls, prototype chains, and the depth of printing and of turning values into text.
    int recursionBound = 1000;
    // Generator bodies suspended or running at once, each on a thread of its own.
    std::size_t generatorThreads = 1024;
    // The stack of each generator body's thread; the body's calls stop well before its end.
    std::size_t generatorStackSize = std::size_t(1) << 20;
    // The folder the default `require` reader resolves names below; empty for the current folder.
    std::string requireRoot;
};

// What an interpreter is built with.
struct CScriptConfiguration {
    CScriptLimits limits;
    // Where its values, their property links and its natives' records come from: by default the
    // set every interpreter of the process shares, under one lock; a host may hand an interpreter
    // a set of its own, which must outlive the interpreter. (The records of a text read, made
    // once by the tokenizer, come from the process-wide set.)
    scriptpool::BlockPools* pools = &scriptpool::BlockPools::processWide();
};

// The interpreter: the root scope, the prototypes, the shared constants and the bookkeeping
// that breaks reference cycles. One thread uses an interpreter at a time; its values share
// nothing with other interpreters but the block pools.
class CTinyJS {
    // Declared first so that they outlive every value holder below.
    scriptpool::BlockPools& blockPools;
    std::vector<CScriptVar*> pendingDestroy;
    bool destroying = false;
    int nestingDepth = 0;

public:
    CTinyJS() : CTinyJS(CScriptConfiguration()) {}
    explicit CTinyJS(const CScriptConfiguration& configuration);
    ~CTinyJS();
    CTinyJS(const CTinyJS&) = delete;
    CTinyJS& operator=(const CTinyJS&) = delete;

    // The block pools of this interpreter's values and records (`new (js.pools()) ...`).
    scriptpool::BlockPools& pools() const { return blockPools; }

    // Factories: each answers a new reference; the shared constants where they fit.
    // A new text costs its bytes as work of the run.
    CScriptVarPtr makeString(const std::string& text) { return makeString(std::string(text)); }
    CScriptVarPtr makeString(std::string&& text);
    CScriptVarPtr makeString(const char* text) { return makeString(std::string(text)); }
    // The first `length` bytes of a buffer, shared with the new value.
    CScriptVarPtr makeString(CScriptStringBuffer* buffer, std::size_t length);
    CScriptVarPtr makeNumber(const CScriptNumber& number);
    CScriptVarPtr makeNumberUnshared(const CScriptNumber& number);
    CScriptVarPtr makeInt(int32_t value);
    CScriptVarPtr makeDouble(double value) { return makeNumber(CScriptNumber::fromDouble(value)); }
    CScriptVarPtr makeBool(bool value);
    CScriptVarPtr makeObject();
    CScriptVarPtr makeArray();
    CScriptVarPtr makeAccessor();
    CScriptVarPtr makeError(int type, const std::string& message, const std::string& fileName = {}, int line = -1,
                            int column = -1);
    CScriptVarPtr makeNull();
    CScriptVarPtr makeUndefined();
    CScriptVarPtr constBool(bool value) { return value ? constTrue : constFalse; }

    // Natives.
    CScriptVarPtr registerNative(const std::string& declaration, JSCallback callback, void* userData,
                                 int flags = SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE);
    CScriptVarPtr addNative(const std::string& declaration, void (CTinyJS::*fn)(CScriptVarScopeFnc&, void*),
                            void* userData, int flags = SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE);
    CScriptVarPtr bindNativeDeclaration(const std::string& declaration, const CScriptVarPtr& function, int flags);
    // The integer mode of a shared native, carried as its user data.
    static void* modeData(intptr_t mode) { return reinterpret_cast<void*>(mode); }

    // Calls.
    CScriptVarPtr invokeFunction(CScriptExecuteState& state, const CScriptVarPtr& fn,
                                 const std::vector<CScriptVarPtr>& args, const CScriptVarPtr& thisVal,
                                 CScriptVarPtr* newThis);
    CScriptVarPtr callFunctionOrThrow(const CScriptVarPtr& fn, const std::vector<CScriptVarPtr>& args,
                                      const CScriptVarPtr& thisVal, CScriptVarPtr* newThis = nullptr);

    // Operators.
    CScriptVarPtr evaluateBinaryOperator(CScriptExecuteState& state, const CScriptVarPtr& l, const CScriptVarPtr& r,
                                         int op)
    {
        return expressionEvaluator.evaluateBinaryOperator(state, l, r, op);
    }
    CScriptVarPtr applyOperator(const CScriptVarPtr& l, const CScriptVarPtr& r, int op)
    {
        return CScriptExpressionEvaluator::applyOperator(l, r, op);
    }

    // Running scripts. runScript tokenizes the whole text, then executes it in the root scope;
    // a failure leaves as a thrown CScriptException* and the interpreter stays usable. The
    // column is kept for callers and not used (columns are counted per line).
    void runScript(const std::string& text, const std::string& fileName = {}, int line = 0, int column = 0)
    {
        statementRunner.runScript(text, fileName, line, column);
    }
    // The completion value of the stream's statements as a free record.
    CScriptPropertyHandle executeStream(CScriptTokenizer& tokens) { return statementRunner.executeStream(tokens); }
    void executeBlock(CScriptExecuteState& state) { statementRunner.executeBlock(state); }
    void executeStatement(CScriptExecuteState& state) { statementRunner.executeStatement(state); }

    // A free record named after the function, holding a new function closed over the scope.
    CScriptPropertyHandle makeFunction(CScriptTokenDataFnc* fnc) { return expressionEvaluator.makeFunction(fnc); }

    // Errors: into the state while a throw can be caught, else as CScriptException.
    void throwError(CScriptExecuteState& state, int type, const std::string& message);
    void throwError(CScriptExecuteState& state, int type, const std::string& message, const CScriptToken& at);

    // Cycle breaking.
    void collectCycles(const CScriptVarPtr& keep = CScriptVarPtr());
    void setTemporaryMarkRoots(uint32_t mark);
    // Opens a marking or printing run (raises markDepth; a seventh nested run throws
    // "too much recursion") and closes it.
    uint32_t beginMarkRun();
    void endMarkRun();
    void queueMark(CScriptVar* value);
    void drainMarks(uint32_t mark);
    // Number of live values of this interpreter.
    std::size_t liveValueCount() const;

    // Generators. runGeneratorBody runs on the generator's coroutine thread; yieldValue inside
    // the body hands the value to the resuming caller and answers what comes back.
    void runGeneratorBody(CScriptVarGenerator* generator);
    CScriptVarPtr yieldValue(CScriptExecuteState& state, const CScriptVarPtr& value);
    // The yield expression at the current token.
    CScriptPropertyRef evaluateYield(CScriptExecuteState& state);
    // When every generator body with a thread is unreachable, ends them all and answers true
    // (the cycle pass may run); false while a reachable one is suspended.
    bool endUnreachableGenerators(const CScriptVarPtr& keep);
    // next, send, close and throw of every generator (modes 0-3).
    void builtinGenerator(CScriptVarScopeFnc& scope, void* userData);

    // The built-in natives live in builtins/, by area. These forward for callers that name them
    // as members of the interpreter.
    void builtinObjectProtect(CScriptVarScopeFnc& scope, void* userData);
    void builtinObjectIsProtected(CScriptVarScopeFnc& scope, void* userData);
    void builtinObjectGetOwnPropertyDescriptor(CScriptVarScopeFnc& scope, void* userData);
    void builtinObjectDefineProperty(CScriptVarScopeFnc& scope, void* userData);
    void builtinObjectDefineProperties(CScriptVarScopeFnc& scope, void* userData);
    void builtinRangeError(CScriptVarScopeFnc& scope, void* userData);
    void builtinTypeError(CScriptVarScopeFnc& scope, void* userData);
    // Texts being run count against the memory cap: chargeText refuses a text with Error
    // "text exceeds the memory cap" when it does not fit in textRoom.
    std::size_t textRoom() const
    {
        // In a run, texts share the cap with the run's values; outside one, with each other.
        const std::size_t allowed = currentTokens ? memoryBaseline + limits.memoryCap : limits.memoryCap;
        const std::size_t used = currentTokens ? memoryUsed : textBytesRunning;
        return used < allowed ? allowed - used : 0;
    }
    void chargeText(std::size_t size)
    {
        if (size > textRoom())
            throw new CScriptException(CScriptException::Error, "text exceeds the memory cap");
        textBytesRunning += size;
        memoryUsed += size;
    }
    void releaseText(std::size_t size)
    {
        textBytesRunning -= size;
        memoryUsed -= size;
    }

    // The reader require installs when the host set none. While it is installed, require reads
    // through a reader of its own that holds names to `limits.requireRoot`.
    static int readFileDefault(const std::string& fileName, std::string& out);

    // Destroys a value whose count reached zero (queued while another one is destroyed).
    void destroyValue(CScriptVar* value);
    // Guards native recursion of printing: past the recursion bound it throws
    // CScriptException "too much recursion".
    void enterNesting();
    void leaveNesting() { --nestingDepth; }

    CScriptLimits limits;
    // Bytes of the eval, require and JSON.parse texts being run right now.
    std::size_t textBytesRunning = 0;
    // Steps of the current run, counted against the budget: statements, loop rounds and calls,
    // and the work beyond them (bytes, elements, hand-overs) in steps of about the same time.
    uint64_t instructionsUsed = 0;
    // Inside a run: `steps` more against the budget, before the work is done. Past the budget
    // Error "script budget exceeded", which no try catches. Nothing outside a run.
    void chargeWork(uint64_t steps);
    // Bytes copied, moved or scanned, at kBytesPerStep bytes a step (the rest carried over).
    void chargeBytes(std::size_t bytes);
    // About what one plain step costs (a tenth of a microsecond), in bytes of copying.
    static constexpr std::size_t kBytesPerStep = 1024;
    // Making a value (and later destroying it).
    static constexpr uint64_t kValueSteps = 3;
    // Handing the interpreter to a generator body's thread, or back: a context switch and a
    // wake-up across threads, from 2.5 microseconds on one idle core to 25 on a loaded machine.
    static constexpr uint64_t kHandOverSteps = 200;
    // Starting a generator body's thread and joining it again (about 150 microseconds).
    static constexpr uint64_t kThreadStartSteps = 1500;
    // Bytes of live values and string text, counted as values come and go.
    std::size_t memoryUsed = 0;
    // What one value is counted as: its block with its usual few property records.
    static constexpr std::size_t kValueBytes = 256;
    // While a run is active: Error "out of memory", which no try catches, once the run's values
    // would grow past the memory cap with `bytes` more.
    void chargeMemory(std::size_t bytes);
    // Whether `bytes` more fit now: in a run, with the run's values under the cap; outside one,
    // as one text under the cap.
    bool memoryFits(std::size_t bytes) const;
    // Before `bytes` more are taken for a text being built: in a run as chargeMemory; outside
    // one, Error "string exceeds the memory cap" when they alone would pass the cap.
    void chargeNewText(std::size_t bytes);

    CScriptTokenizer* currentTokens = nullptr;
    bool throwIsCatchable = false;
    std::vector<CScriptVarPtr> scopes;
    CScriptVarPtr root;
    CScriptVarPtr objectPrototype;
    CScriptVarPtr objectValueOf;
    CScriptVarPtr objectToString;
    CScriptVarPtr arrayPrototype;
    CScriptVarPtr stringPrototype;
    CScriptVarPtr regexpPrototype;
    CScriptVarPtr numberPrototype;
    CScriptVarPtr booleanPrototype;
    CScriptVarPtr iteratorPrototype;
    CScriptVarPtr generatorPrototype;
    CScriptVarPtr functionPrototype;
    CScriptVarPtr errorPrototypes[6];
    CScriptVarPtr constUndefined;
    CScriptVarPtr constNull;
    CScriptVarPtr constNaN;
    CScriptVarPtr constInfinity;
    CScriptVarPtr constNegativeInfinity;
    CScriptVarPtr constNegativeZero;
    CScriptVarPtr constTrue;
    CScriptVarPtr constFalse;
    CScriptVarPtr constStopIteration;
    std::vector<CScriptVarPtr*> rootHolders;
    std::vector<CScriptVarGenerator*> activeCoroutines;
    // Generators whose body has a thread (started and not ended), counted against the cap.
    std::vector<CScriptVarGenerator*> generatorThreads;
    int (*fileLoader)(const std::string&, std::string&) = nullptr;
    uint32_t markGeneration = 0;
    int32_t markDepth = -1;
    void* stackLimit = nullptr;
    // Set with a limit taken from the thread; null while the host gives `stackLimit`.
    void* stackFloor = nullptr;
    CScriptVar* allValues = nullptr;

    // Expressions and statements; each reaches the other through its own reference.
    CScriptExpressionEvaluator expressionEvaluator{*this, statementRunner};
    CScriptStatementRunner statementRunner{*this, expressionEvaluator};

private:
    // A run sets the memory baseline and takes its thread's stack limits.
    friend class CScriptStatementRunner;
    void sweepUnmarked(uint32_t mark);
    // Stack positions from the running thread's stack: past `limit` calls stop, past `floor`
    // any evaluation does.
    static bool threadStackLimits(void*& limit, void*& floor);
    // Runs a script function's body in its bound scope; a throw is handed to `state`.
    CScriptVarPtr runScriptBody(CScriptExecuteState& state, const CScriptVarPtr& fn, const CScriptVarPtr& scopeValue,
                                CScriptVarPtr* newThis);

    // Live bytes when the outermost run began: the cap bounds what a run adds.
    std::size_t memoryBaseline = 0;
    // Bytes charged that make less than a step yet.
    std::size_t pendingBytes = 0;
    std::vector<CScriptVar*> markQueue;
    bool markDraining = false;
};

// One level of native recursion for as long as it lives: "too much recursion" past the
// interpreter's recursion bound or near the end of the thread's stack (CTinyJS::enterNesting).
class CScriptNesting {
public:
    explicit CScriptNesting(CTinyJS& js) : interpreter(js) { interpreter.enterNesting(); }
    ~CScriptNesting() { interpreter.leaveNesting(); }
    CScriptNesting(const CScriptNesting&) = delete;
    CScriptNesting& operator=(const CScriptNesting&) = delete;

private:
    CTinyJS& interpreter;
};
