// The statements that own a scope or catch an outcome: switch, the iterating loops, try, with
// and let blocks.
#include "interpreter/scopeguard.h"
#include "interpreter/tinyjs.h"
#include "tokens/scripttokenizer.h"
#include "tokens/tokenkinds.h"

#include <algorithm>

namespace {

// Saves the reader's place so that a switch can return to its default clause.
struct ReaderPlace {
    // A copy of the top reader entry, so reading on does not move the saved place.
    CScriptTokenizer::ReaderEntry entry;
    std::size_t depth = 0;
};

ReaderPlace readerPlace(const CScriptTokenizer& t)
{
    return {t.readerStack.back(), t.readerStack.size()};
}

// The stack must still hold the saved level with the same token list beneath it: resize drops the
// levels opened since, and the cached token kind is set again, because the cursor moved without
// nextToken.
void restorePlace(CScriptTokenizer& t, const ReaderPlace& place)
{
    t.readerStack.resize(place.depth);
    t.readerStack.back() = place.entry;
    t.token = place.entry.position->kind;
}

// Restores the catchable flag however the statement is left.
struct CatchableScope {
    CTinyJS& js;
    // The flag as the enclosing code left it. Callers read it to learn whether a try further out
    // can take a throw that this statement does not handle.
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
bool readHead(CTinyJS& js, CScriptExecuteState& state, CScriptVarPtr& value)
{
    CScriptTokenizer& t = *js.currentTokens;
    // The keyword token carries the distance to the end of its statement, so a pending outcome
    // passes over head and body without evaluating either.
    if (!state.isNormal()) {
        t.skipTokens(t.getToken().intData());
        return false;
    }
    t.nextToken();
    t.match('(');
    // The expression may itself throw; the result is still true then, so the caller has to test
    // the state again before it uses the value.
    value = js.evaluateExpressionList(state)->value;
    t.match(')');
    return true;
}

} // namespace

// An error value becomes an exception through fromErrorValue, and the given file, line and column
// go unused. Other values are put into the message as text: throwing 5 gives "uncaught exception:
// '5'", and a null value gives empty quotes.
void CTinyJS::throwUncaught(const CScriptVarPtr& value, const std::string& file, int line, int column)
{
    if (value && value->isError())
        throw CScriptException::fromErrorValue(value);
    throw new CScriptException(CScriptException::Error,
                               "uncaught exception: '" + (value ? value->valueAsString(0) : std::string()) + "'", file,
                               line, column);
}

bool CTinyJS::loopPassEnds(const CScriptTokenDataLoop& loop, CScriptExecuteState& state)
{
    if (state.isNormal())
        return false;
    if (state.kind == CScriptExecuteState::Return || state.isThrow())
        return true;
    // A labelled jump aimed past this loop is kept for the statement it names.
    if (!state.label.empty() &&
        std::find(loop.labelNames.begin(), loop.labelNames.end(), state.label) == loop.labelNames.end())
        return true;
    // By now the jump is unlabelled or names this loop. With "continue outer" in an inner loop,
    // the inner loop returns true above with the state kept; the outer loop finds its own label,
    // resets the state here and returns false, so it goes on with its next pass.
    const bool broke = state.kind == CScriptExecuteState::Break;
    state.set(CScriptExecuteState::Normal);
    return broke;
}

// ---- switch ----

void CTinyJS::executeSwitch(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *currentTokens;
    CScriptVarPtr discriminant;
    if (!readHead(*this, state, discriminant))
        return;
    t.check('{');
    // The head threw: the brace token carries the distance over the whole body.
    if (!state.isNormal()) {
        t.skipTokens(t.getToken().intData());
        return;
    }
    t.nextToken();
    // Declared outside the clause loop, because all clauses share one let scope.
    CScriptScopeGuard guard(*this);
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
            // After a break, return or throw the remaining clauses are jumped over one by one,
            // until the closing brace ends the loop.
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
            CScriptVarPtr value = evaluateExpressionList(state)->value;
            // Comparison is by strict equality. A throw in the case expression leaves matched
            // false and the state abnormal, so the following clauses are skipped too.
            matched = state.isNormal() && applyOperator(value, discriminant, LEX_TYPEEQUAL)->toBoolean();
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
            // Saved at the colon, which is why the colon is matched again after the place is
            // restored.
            defaultPlace = readerPlace(t);
            defaultSeen = true;
            t.skipTokens(t.getToken().intData());
        } else if (current.kind == '}' || current.kind == LEX_EOF) {
            // The end can be reached twice. For switch (3) { case 1: a; default: b; case 2: c; }
            // the first arrival goes back to default with matched set, b and c run by falling
            // through, and the second arrival leaves the loop.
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
    // Only a plain break belongs to the switch; a continue or a labelled break stays in the state
    // for an enclosing statement.
    if (state.kind == CScriptExecuteState::Break && state.label.empty())
        state.set(CScriptExecuteState::Normal);
}

// ---- for-in, for-of, for each ----

void CTinyJS::executeIteration(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *currentTokens;
    // A copy, since the loop data is used until the last pass while the cursor moves on.
    const CScriptToken loopToken = t.getToken();
    const auto& loop = loopToken.as<CScriptTokenDataLoop>();
    // Done before any return, so that the cursor stands behind the loop however it ends.
    t.nextToken();
    if (!state.isNormal())
        return;
    CScriptScopeGuard guard(*this);
    if (!loop.init.empty()) {
        guard.pushLetScope();
        executeNested(loop.init, [&] { executeForwards(state); });
    }
    CScriptVarPtr iterated = constUndefined;
    CScriptToken iteratedEnd = loopToken;
    // The step list holds the expression to iterate over. Its last token is remembered as the
    // position for the "is not iterable" error.
    executeNested(loop.step, [&] {
        iterated = evaluateExpressionList(state)->value;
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
    // next is only tested here; it is not called by this method directly, but left to the loop's
    // condition list.
    if (!next || !next->isFunction()) {
        throwError(state, CScriptException::TypeError, "'" + iterated->valueAsString(0) + "' is not iterable",
                   iteratedEnd);
        return;
    }
    for (;;) {
        chargeInstruction();
        // The target's assignment runs with the iterator as the state's value.
        CScriptExecuteState pass;
        // Each pass starts from a fresh state, so the outcome of advancing the iterator stays
        // apart from the outcome of the body.
        pass.value = iterator;
        bool catchable = false;
        {
            CatchableScope catching(*this);
            catchable = catching.saved;
            executeNested(loop.condition, [&] { executeStatement(pass); });
        }
        if (pass.isThrow()) {
            // Compared by identity with the one StopIteration object: this is the normal end of
            // the loop, and the caller's state stays normal. Throws were made catchable above so
            // that it arrives here as a state and not as an exception.
            if (pass.value == constStopIteration)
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

void CTinyJS::executeTry(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *currentTokens;
    // The record belongs to the token at the cursor, so the cursor moves past it only at the end.
    const auto& record = t.getToken().as<CScriptTokenDataTry>();
    if (!state.isNormal()) {
        t.nextToken();
        return;
    }
    bool catchable = false;
    {
        // Throws stay catchable over the whole statement, catch clauses and finally included.
        CatchableScope catching(*this);
        catchable = catching.saved;
        executeNested(record.tryBlock, [&] { executeBlock(state); });
        // A throw without a value (a generator being closed) passes every catch clause.
        if (state.isThrow() && state.value) {
            const CScriptVarPtr thrown = state.value;
            for (const auto& clause : record.catchClauses) {
                // The clause runs in its own state while `state` keeps the original throw. If no
                // clause applies, that throw is still there for the finally block and the code
                // outside.
                CScriptExecuteState caught;
                CScriptScopeGuard guard(*this);
                guard.pushLetScope();
                bool applies = true;
                executeNested(clause.guard, [&] {
                    if (t.token == LEX_T_FORWARD)
                        executeForwards(caught);
                    assignDestructuring(CScriptVarPtr(), *clause.variable, thrown, caught);
                    // Whatever follows the variable is the clause's condition; with nothing there,
                    // the end marker is reached and the clause applies to every thrown value.
                    if (t.token != LEX_EOF && caught.isNormal()) {
                        CScriptPropertyRef condition = evaluateExpressionList(caught);
                        applies = caught.isNormal() && condition->value->toBoolean();
                    }
                });
                if (caught.isNormal() && !applies)
                    continue;
                if (caught.isNormal())
                    executeNested(clause.block, [&] { executeBlock(caught); });
                // This also takes over a throw from the destructuring or the condition, which ends
                // the search like a clause that ran.
                state = caught;
                break;
            }
        }
        if (!record.finallyBlock.empty()) {
            // A fresh state lets finally run although a return or throw is pending. With try {
            // return 1 } finally { return 2 } the result is 2; a finally that ends normally leaves
            // the 1 in place.
            CScriptExecuteState finished;
            executeNested(record.finallyBlock, [&] { executeBlock(finished); });
            // Leaving finally by a jump, return or throw replaces what the statement did.
            if (!finished.isNormal())
                state = finished;
        }
    }
    // Tested after the flag is restored: with no enclosing try, the throw has to leave as an
    // exception.
    if (state.isThrow() && state.value && !catchable)
        throwUncaught(state.value, state.fileName, state.line, state.column);
    t.nextToken();
}

// ---- with and let ----

void CTinyJS::executeWith(CScriptExecuteState& state)
{
    CScriptVarPtr object;
    if (!readHead(*this, state, object))
        return;
    CScriptScopeGuard guard(*this);
    // After a throw in the head there is no object to open; the call below still gets the abnormal
    // state.
    if (state.isNormal())
        guard.pushWithScope(object);
    executeStatement(state);
}

// The guard is the caller's, so the let scope outlives this method and covers the statement or
// expression that follows.
void CTinyJS::openLetBlock(CScriptScopeGuard& guard, CScriptExecuteState& state)
{
    CScriptTokenizer& t = *currentTokens;
    t.match('(');
    t.check(LEX_T_FORWARD);
    guard.pushLetScope();
    // The names are declared before their initialisers run.
    executeForwards(state);
    executeDeclarationList(state, true);
    t.match(')');
}

// Both start at the "(" after let.
void CTinyJS::executeLetStatement(CScriptExecuteState& state)
{
    CScriptScopeGuard guard(*this);
    openLetBlock(guard, state);
    executeStatement(state);
}

CScriptPropertyRef CTinyJS::evaluateLetExpression(CScriptExecuteState& state)
{
    CScriptScopeGuard guard(*this);
    openLetBlock(guard, state);
    return evaluateExpression(state);
}
