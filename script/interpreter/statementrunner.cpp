// Statements over the interpreter's token cursor; switch, the iterating loops, try, with and
// let blocks own a scope or catch an outcome.
#include "interpreter/statementrunner.h"
#include "interpreter/expressionevaluator.h"
#include "interpreter/markrun.h"
#include "interpreter/scopeguard.h"
#include "interpreter/tinyjs.h"
#include "tokens/scripttokenizer.h"
#include "tokens/tokenkinds.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Saves the reader's place so that a switch can return to its default clause.
struct ReaderPlace {
    CScriptTokenizer::ReaderEntry entry;
    std::size_t depth = 0;
};

ReaderPlace readerPlace(const CScriptTokenizer& t)
{
    return {t.readerStack.back(), t.readerStack.size()};
}

void restorePlace(CScriptTokenizer& t, const ReaderPlace& place)
{
    t.readerStack.resize(place.depth);
    t.readerStack.back() = place.entry;
    t.token = place.entry.position->kind;
}

// Restores the catchable flag however the statement is left.
struct CatchableScope {
    CTinyJS& js;
    bool saved;
    explicit CatchableScope(CTinyJS& interpreter) : js(interpreter), saved(interpreter.throwIsCatchable)
    {
        js.throwIsCatchable = true;
    }
    ~CatchableScope() { js.throwIsCatchable = saved; }
    CatchableScope(const CatchableScope&) = delete;
    CatchableScope& operator=(const CatchableScope&) = delete;
};

// The keyword and its parenthesised expression: false (the statement skipped whole) when the
// state is not normal on entry.
bool readHead(CTinyJS& js, CScriptExpressionEvaluator& expressions, CScriptExecuteState& state, CScriptVarPtr& value)
{
    CScriptTokenizer& t = *js.currentTokens;
    if (!state.isNormal()) {
        t.skipTokens(t.getToken().intData());
        return false;
    }
    t.nextToken();
    t.match('(');
    value = expressions.evaluateExpressionList(state)->value;
    t.match(')');
    return true;
}

} // namespace

// ---- script run ----

void CScriptStatementRunner::runScript(const std::string& text, const std::string& fileName, int line, int column)
{
    auto tokens = std::make_unique<CScriptTokenizer>(text.c_str(), fileName, line, column, js.limits.memoryCap);
    executeStream(*tokens);
}

CScriptPropertyHandle CScriptStatementRunner::executeStream(CScriptTokenizer& tokens)
{
    // A run started from inside another run shares its budget.
    const bool outermost = !js.currentTokens;
    if (outermost) {
        js.instructionsUsed = 0;
        js.pendingBytes = 0;
        js.memoryBaseline = js.memoryUsed;
    }
    // An outermost run without a host-given stack limit takes its thread's.
    const bool ownLimits = outermost && !js.stackLimit && js.threadStackLimits(js.stackLimit, js.stackFloor);
    struct LimitRestore {
        CTinyJS& js;
        bool restore;
        ~LimitRestore()
        {
            if (restore)
                js.stackLimit = js.stackFloor = nullptr;
        }
    } limitRestore{js, ownLimits};
    js.currentTokens = &tokens;
    CScriptExecuteState state;
    try {
        while (tokens.token != LEX_EOF) {
            executeStatement(state);
            while (tokens.token == ';') {
                tokens.check(';');
                tokens.nextToken();
            }
        }
        // Nothing caught the throw: it leaves the run with the thrown value's text.
        if (state.isThrow())
            throwUncaught(state.value, state.fileName, state.line, state.column);
    } catch (...) {
        js.throwIsCatchable = false;
        js.currentTokens = nullptr;
        throw;
    }
    js.currentTokens = nullptr;

    CScriptVarPtr result = state.kind == CScriptExecuteState::Throw || !state.value ? js.constUndefined : state.value;
    // A suspended generator body holds values on its own stack, where no mark reaches them.
    if (!js.endUnreachableGenerators(result))
        return CScriptPropertyHandle(new (js.pools()) CScriptPropertyLink({}, result, SCRIPTVARLINK_DEFAULT));
    js.collectCycles(result);

    // Values still alive here are held from outside the roots: name each one.
    {
        CScriptMarkRun run(js);
        js.setTemporaryMarkRoots(run.mark);
        result->setTemporaryMarkRecursive(run.mark);
        for (CScriptVar* value = js.allValues; value; value = value->nextValue())
            if (value->getTemporaryMark() != run.mark)
                std::printf("%s %p\n", value->getVarType().c_str(), static_cast<void*>(value));
    }
    return CScriptPropertyHandle(new (js.pools()) CScriptPropertyLink({}, result, SCRIPTVARLINK_DEFAULT));
}

void CScriptStatementRunner::executeBlock(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    if (!state.isNormal()) {
        t.skipTokens(t.getToken().intData());
        return;
    }
    t.match('{');
    CScriptScopeGuard guard(js);
    if (t.token == LEX_T_FORWARD)
        guard.pushLetScope();
    while (t.token != '}' && t.token != LEX_EOF)
        executeStatement(state);
    t.match('}');
}

void CScriptStatementRunner::executeForwards(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    const CScriptToken forwardToken = t.getToken();
    const auto& forwards = forwardToken.as<CScriptTokenDataForwards>();
    auto* top = js.scopes.back().as<CScriptVarScope>();
    CScriptVarPtr target = top->letScope();
    for (const std::string& name : forwards.letNames)
        if (!target->findOwnProperty(name))
            target->addProperty(name, js.constUndefined, SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_ENUMERABLE);
    target = top->varScope();
    for (const std::string& name : forwards.varNames)
        if (!target->findOwnProperty(name))
            target->addProperty(name, js.constUndefined, SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_ENUMERABLE);
    for (const std::string& name : forwards.constNames)
        if (!target->findOwnProperty(name))
            target->addProperty(name, js.constUndefined, SCRIPTVARLINK_ENUMERABLE);
    for (const CScriptToken& function : forwards.functions) {
        CScriptPropertyHandle made = expressions.makeFunction(&function.as<CScriptTokenDataFnc>());
        target->setProperty(made->name, made->value, SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_ENUMERABLE);
    }
    (void)state;
    t.check(LEX_T_FORWARD);
    t.nextToken();
}

// Runs the condition and the chosen branch; true when the else branch is the next statement to run.
bool CScriptStatementRunner::executeIf(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    if (!state.isNormal()) {
        t.skipTokens(t.getToken().intData());
        return false;
    }
    t.nextToken();
    t.match('(');
    CScriptPropertyRef condition = expressions.evaluateExpressionList(state);
    const bool taken = state.isNormal() && condition->value->toBoolean();
    t.match(')');
    t.check(LEX_T_SKIP);
    if (taken && state.isNormal()) {
        t.nextToken();
        executeStatement(state);
    } else {
        t.skipTokens(t.getToken().intData());
    }
    if (t.token != LEX_R_ELSE)
        return false;
    if (!taken && state.isNormal()) {
        t.nextToken();
        return true;
    }
    t.skipTokens(t.getToken().intData());
    return false;
}

void CScriptStatementRunner::chargeInstruction()
{
    // Values made without a factory are caught here, at the latest by the next statement.
    js.chargeMemory(0);
    js.chargeWork(1);
}

void CScriptStatementRunner::executeStatement(CScriptExecuteState& state)
{
    chargeInstruction();
    // An else branch runs as the next statement of this call, so else-if chains do not nest.
    while (js.currentTokens->token == LEX_R_IF)
        if (!executeIf(state))
            return;
    CScriptTokenizer& t = *js.currentTokens;
    const CScriptToken& current = t.getToken();
    switch (current.kind) {
    case LEX_T_FORWARD:
        executeForwards(state);
        return;
    case '{':
        executeBlock(state);
        return;
    case ';':
        t.nextToken();
        return;
    case LEX_T_FUNCTION_PLACEHOLDER:
        t.nextToken();
        return;
    case LEX_R_FUNCTION:
        if (state.isNormal()) {
            CScriptPropertyHandle made = expressions.makeFunction(&current.as<CScriptTokenDataFnc>());
            js.scopes.back().as<CScriptVarScope>()->varScope()->setProperty(
                made->name, made->value, SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_ENUMERABLE);
        }
        t.nextToken();
        return;
    case LEX_R_RETURN: {
        t.nextToken();
        CScriptVarPtr value = js.constUndefined;
        if (t.token != ';' && t.token != '}' && t.token != LEX_EOF) {
            CScriptPropertyRef ref = expressions.evaluateExpressionList(state);
            if (state.isNormal())
                value = ref->value;
        }
        if (state.isNormal())
            state.set(CScriptExecuteState::Return, value);
        if (t.check(';'))
            t.nextToken();
        return;
    }
    case LEX_T_LABEL:
        executeLabelled(state);
        return;
    case LEX_T_LOOP_LABEL:
        // The loop token that follows holds the label itself.
        t.nextToken();
        t.match(':');
        return;
    case LEX_T_LOOP:
        executeLoop(state);
        return;
    case LEX_R_VAR:
    case LEX_R_CONST:
    case LEX_R_LET:
        if (!state.isNormal()) {
            t.skipTokens(current.intData());
            return;
        }
        t.nextToken();
        if (current.kind == LEX_R_LET && t.token == '(') {
            executeLetStatement(state);
            return;
        }
        executeDeclarationList(state);
        if (t.check(';'))
            t.nextToken();
        return;
    case LEX_R_SWITCH:
        executeSwitch(state);
        return;
    case LEX_R_WITH:
        executeWith(state);
        return;
    case LEX_T_TRY:
        executeTry(state);
        return;
    case LEX_T_FOR_IN:
        executeIteration(state);
        return;
    case LEX_R_BREAK:
    case LEX_R_CONTINUE:
    case LEX_R_THROW:
        if (!state.isNormal()) {
            t.skipTokens(current.intData());
            return;
        }
        if (current.kind == LEX_R_THROW)
            executeThrow(state);
        else
            executeJump(state);
        return;
    default:
        // An expression statement, with or without the skip token before it.
        if (current.kind == LEX_T_SKIP)
            t.nextToken();
        CScriptPropertyRef ref = expressions.evaluateExpressionList(state);
        if (state.isNormal())
            state.value = ref->value;
        if (t.check(';'))
            t.nextToken();
        return;
    }
}

void CScriptStatementRunner::executeNested(const std::vector<CScriptToken>& tokens, const std::function<void()>& run)
{
    // The end marker keeps the list from reading on into the enclosing tokens.
    CScriptTokenizer& t = *js.currentTokens;
    static const TOKEN_VECT end{CScriptToken(LEX_EOF)};
    t.pushTokenVector(end);
    t.pushTokenVector(tokens);
    run();
    t.check(LEX_EOF);
    t.nextToken();
}

bool CScriptStatementRunner::loopCondition(const CScriptTokenDataLoop& loop, CScriptExecuteState& state)
{
    if (loop.condition.empty())
        return true;
    bool holds = false;
    executeNested(loop.condition, [&] {
        CScriptPropertyRef ref = expressions.evaluateExpressionList(state);
        holds = state.isNormal() && ref->value->toBoolean();
    });
    return holds && state.isNormal();
}

void CScriptStatementRunner::executeLoop(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    const auto& loop = t.getToken().as<CScriptTokenDataLoop>();
    t.nextToken();
    if (!state.isNormal())
        return;
    CScriptScopeGuard guard(js);
    if (loop.kind == CScriptTokenDataLoop::FOR && !loop.init.empty()) {
        CScriptExecuteState init;
        executeNested(loop.init, [&] {
            if (t.token == LEX_T_FORWARD) {
                guard.pushLetScope();
                executeForwards(init);
            }
            if (t.token == LEX_R_VAR || t.token == LEX_R_LET) {
                executeStatement(init);
            } else {
                if (t.token != ';')
                    expressions.evaluateExpressionList(init);
                if (t.check(';'))
                    t.nextToken();
            }
        });
        if (!init.isNormal()) {
            state = init;
            return;
        }
    }
    if (loop.kind != CScriptTokenDataLoop::DO && !loopCondition(loop, state))
        return;
    while (state.isNormal()) {
        chargeInstruction();
        executeNested(loop.body, [&] { executeStatement(state); });
        if (loopPassEnds(loop, state))
            return;
        if (loop.kind == CScriptTokenDataLoop::FOR && !loop.step.empty())
            executeNested(loop.step, [&] { expressions.evaluateExpressionList(state); });
        if (state.isNormal() && !loopCondition(loop, state))
            return;
    }
}

void CScriptStatementRunner::executeDeclarationList(CScriptExecuteState& state, bool letBlock)
{
    CScriptTokenizer& t = *js.currentTokens;
    for (;;) {
        t.check(LEX_T_DESTRUCTURING_VAR);
        const auto& pattern = t.getToken().as<CScriptTokenDataDestructuringVar>();
        t.nextToken();
        // Without an initialiser the hoisted variables keep what they hold.
        if (t.token == '=') {
            t.nextToken();
            auto* top = letBlock ? dynamic_cast<CScriptVarScopeLet*>(js.scopes.back().get()) : nullptr;
            if (top)
                top->initializing = true;
            CScriptVarPtr value;
            try {
                value = expressions.evaluateExpression(state)->value;
            } catch (...) {
                if (top)
                    top->initializing = false;
                throw;
            }
            if (top)
                top->initializing = false;
            if (state.isNormal())
                expressions.assignDestructuring(CScriptVarPtr(), pattern, value, state);
        }
        if (t.token != ',')
            return;
        t.nextToken();
    }
}

void CScriptStatementRunner::executeLabelled(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    std::vector<std::string> labels;
    while (t.token == LEX_T_LABEL) {
        labels.push_back(t.getToken().text());
        t.nextToken();
        t.match(':');
    }
    const bool wasNormal = state.isNormal();
    executeStatement(state);
    if (wasNormal && state.kind == CScriptExecuteState::Break &&
        std::find(labels.begin(), labels.end(), state.label) != labels.end())
        state.set(CScriptExecuteState::Normal, false);
}

void CScriptStatementRunner::executeJump(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    const int kind = t.token == LEX_R_BREAK ? CScriptExecuteState::Break : CScriptExecuteState::Continue;
    t.nextToken();
    std::string label;
    if (t.token == LEX_ID) {
        label = t.getToken().text();
        t.nextToken();
    }
    if (t.check(';'))
        t.nextToken();
    state.set(kind);
    state.label = label;
}

void CScriptStatementRunner::executeThrow(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    const CScriptToken at = t.getToken();
    t.nextToken();
    CScriptVarPtr value = expressions.evaluateExpressionList(state)->value;
    if (state.isNormal()) {
        if (js.throwIsCatchable) {
            state.setThrow(value, t.currentFile, at.line, at.column);
        } else {
            const std::string text = value->toPrimitive_hintString(state)->toText();
            // A conversion that raised has already ended the statement with its own error.
            if (state.isNormal())
                throw new CScriptException(CScriptException::Error, "uncaught exception: '" + text + "'", t.currentFile,
                                           at.line, at.column);
        }
    }
    if (t.check(';'))
        t.nextToken();
}

void CScriptStatementRunner::throwUncaught(const CScriptVarPtr& value, const std::string& file, int line, int column)
{
    if (value && value->isError())
        throw CScriptVarError::toException(value);
    throw new CScriptException(CScriptException::Error,
                               "uncaught exception: '" + (value ? value->valueAsString(0) : std::string()) + "'", file,
                               line, column);
}

bool CScriptStatementRunner::loopPassEnds(const CScriptTokenDataLoop& loop, CScriptExecuteState& state)
{
    if (state.isNormal())
        return false;
    if (state.kind == CScriptExecuteState::Return || state.isThrow())
        return true;
    // A labelled jump aimed past this loop is kept for the statement it names.
    if (!state.label.empty() &&
        std::find(loop.labelNames.begin(), loop.labelNames.end(), state.label) == loop.labelNames.end())
        return true;
    const bool broke = state.kind == CScriptExecuteState::Break;
    state.set(CScriptExecuteState::Normal);
    return broke;
}

// ---- switch ----

void CScriptStatementRunner::executeSwitch(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    CScriptVarPtr discriminant;
    if (!readHead(js, expressions, state, discriminant))
        return;
    t.check('{');
    if (!state.isNormal()) {
        t.skipTokens(t.getToken().intData());
        return;
    }
    t.nextToken();
    CScriptScopeGuard guard(js);
    if (t.token == LEX_T_FORWARD) {
        guard.pushLetScope();
        executeForwards(state);
    }
    bool matched = false;
    bool defaultSeen = false;
    ReaderPlace defaultPlace;
    for (;;) {
        const CScriptToken& current = t.getToken();
        if (current.kind == LEX_R_CASE) {
            if (!state.isNormal()) {
                t.skipTokens(current.intData());
                continue;
            }
            t.nextToken();
            t.check(LEX_T_SKIP);
            if (matched) {
                // Falling through: the case value is not evaluated.
                t.skipTokens(t.getToken().intData());
                t.match(':');
                continue;
            }
            t.nextToken();
            CScriptVarPtr value = expressions.evaluateExpressionList(state)->value;
            matched = state.isNormal() && expressions.applyOperator(value, discriminant, LEX_TYPEEQUAL)->toBoolean();
            t.check(':');
            if (matched)
                t.nextToken();
            else
                t.skipTokens(t.getToken().intData());
        } else if (current.kind == LEX_R_DEFAULT) {
            if (!state.isNormal()) {
                t.skipTokens(current.intData());
                continue;
            }
            t.nextToken();
            t.check(':');
            if (matched) {
                t.nextToken();
                continue;
            }
            defaultPlace = readerPlace(t);
            defaultSeen = true;
            t.skipTokens(t.getToken().intData());
        } else if (current.kind == '}' || current.kind == LEX_EOF) {
            if (!state.isNormal() || matched || !defaultSeen)
                break;
            // No case matched: the default clause and every clause after it run.
            restorePlace(t, defaultPlace);
            matched = true;
            t.match(':');
        } else {
            executeStatement(state);
        }
    }
    t.match('}');
    if (state.kind == CScriptExecuteState::Break && state.label.empty())
        state.set(CScriptExecuteState::Normal);
}

// ---- for-in, for-of, for each ----

void CScriptStatementRunner::executeIteration(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    const CScriptToken loopToken = t.getToken();
    const auto& loop = loopToken.as<CScriptTokenDataLoop>();
    t.nextToken();
    if (!state.isNormal())
        return;
    CScriptScopeGuard guard(js);
    if (!loop.init.empty()) {
        guard.pushLetScope();
        executeNested(loop.init, [&] { executeForwards(state); });
    }
    CScriptVarPtr iterated = js.constUndefined;
    CScriptToken iteratedEnd = loopToken;
    executeNested(loop.step, [&] {
        iterated = expressions.evaluateExpressionList(state)->value;
        const CScriptTokenizer::ReaderEntry& previous = t.previousPosition;
        if (previous.vector && previous.position != previous.vector->end())
            iteratedEnd = *previous.position;
    });
    if (!state.isNormal())
        return;
    const int mode = loop.kind == CScriptTokenDataLoop::FOR_IN ? 1 : 2;
    CScriptVarPtr iterator = iterated->getIterator(state, mode);
    CScriptVarPtr next;
    if (state.isNormal())
        if (CScriptPropertyRef found = iterator->findProperty("next"))
            next = found.getValue(state).link->value;
    if (!state.isNormal())
        return;
    if (!next || !next->isFunction()) {
        js.throwError(state, CScriptException::TypeError, "'" + iterated->valueAsString(0) + "' is not iterable",
                      iteratedEnd);
        return;
    }
    for (;;) {
        chargeInstruction();
        // The target's assignment runs with the iterator as the state's value.
        CScriptExecuteState pass;
        pass.value = iterator;
        bool catchable = false;
        {
            CatchableScope catching(js);
            catchable = catching.saved;
            executeNested(loop.condition, [&] { executeStatement(pass); });
        }
        if (pass.isThrow()) {
            if (pass.value == js.constStopIteration)
                return;
            // Reported at the loop: the throw may come from a native without a position.
            if (!catchable)
                throwUncaught(pass.value, t.currentFile, loopToken.line, loopToken.column);
            state = pass;
            return;
        }
        executeNested(loop.body, [&] { executeStatement(state); });
        if (loopPassEnds(loop, state))
            return;
    }
}

// ---- try ----

void CScriptStatementRunner::executeTry(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    const auto& record = t.getToken().as<CScriptTokenDataTry>();
    if (!state.isNormal()) {
        t.nextToken();
        return;
    }
    bool catchable = false;
    {
        // Throws stay catchable over the whole statement, catch clauses and finally included.
        CatchableScope catching(js);
        catchable = catching.saved;
        executeNested(record.tryBlock, [&] { executeBlock(state); });
        // A throw without a value (a generator being closed) passes every catch clause.
        if (state.isThrow() && state.value) {
            const CScriptVarPtr thrown = state.value;
            for (const auto& clause : record.catchClauses) {
                CScriptExecuteState caught;
                CScriptScopeGuard guard(js);
                guard.pushLetScope();
                bool applies = true;
                executeNested(clause.guard, [&] {
                    if (t.token == LEX_T_FORWARD)
                        executeForwards(caught);
                    expressions.assignDestructuring(CScriptVarPtr(), *clause.variable, thrown, caught);
                    if (t.token != LEX_EOF && caught.isNormal()) {
                        CScriptPropertyRef condition = expressions.evaluateExpressionList(caught);
                        applies = caught.isNormal() && condition->value->toBoolean();
                    }
                });
                if (caught.isNormal() && !applies)
                    continue;
                if (caught.isNormal())
                    executeNested(clause.block, [&] { executeBlock(caught); });
                state = caught;
                break;
            }
        }
        if (!record.finallyBlock.empty()) {
            CScriptExecuteState finished;
            executeNested(record.finallyBlock, [&] { executeBlock(finished); });
            // Leaving finally by a jump, return or throw replaces what the statement did.
            if (!finished.isNormal())
                state = finished;
        }
    }
    if (state.isThrow() && state.value && !catchable)
        throwUncaught(state.value, state.fileName, state.line, state.column);
    t.nextToken();
}

// ---- with and let ----

void CScriptStatementRunner::executeWith(CScriptExecuteState& state)
{
    CScriptVarPtr object;
    if (!readHead(js, expressions, state, object))
        return;
    CScriptScopeGuard guard(js);
    if (state.isNormal())
        guard.pushWithScope(object);
    executeStatement(state);
}

void CScriptStatementRunner::openLetBlock(CScriptScopeGuard& guard, CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    t.match('(');
    t.check(LEX_T_FORWARD);
    guard.pushLetScope();
    executeForwards(state);
    executeDeclarationList(state, true);
    t.match(')');
}

// Both start at the "(" after let.
void CScriptStatementRunner::executeLetStatement(CScriptExecuteState& state)
{
    CScriptScopeGuard guard(js);
    openLetBlock(guard, state);
    executeStatement(state);
}

CScriptPropertyRef CScriptStatementRunner::evaluateLetExpression(CScriptExecuteState& state)
{
    CScriptScopeGuard guard(js);
    openLetBlock(guard, state);
    return expressions.evaluateExpression(state);
}
