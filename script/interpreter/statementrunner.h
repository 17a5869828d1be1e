#pragma once

#include "interpreter/executestate.h"
#include "values/scriptvar.h"

#include <functional>
#include <string>
#include <vector>

class CTinyJS;
class CScriptExpressionEvaluator;
class CScriptScopeGuard;
class CScriptToken;
class CScriptTokenDataLoop;
class CScriptTokenizer;

// Runs statements over the interpreter's token cursor (runs, blocks, declarations, loops, switch,
// try, with, let). Owned by its interpreter; called only by the thread using the interpreter.
class CScriptStatementRunner {
public:
    CScriptStatementRunner(CTinyJS& interpreter, CScriptExpressionEvaluator& expressionEvaluator)
        : js(interpreter),
          expressions(expressionEvaluator)
    {}
    CScriptStatementRunner(const CScriptStatementRunner&) = delete;
    CScriptStatementRunner& operator=(const CScriptStatementRunner&) = delete;

    // Tokenizes the whole text, then executes it in the root scope; a failure leaves as a
    // thrown CScriptException*.
    void runScript(const std::string& text, const std::string& fileName, int line, int column);
    // The completion value of the stream's statements as a free record.
    CScriptPropertyHandle executeStream(CScriptTokenizer& tokens);
    void executeBlock(CScriptExecuteState& state);
    void executeStatement(CScriptExecuteState& state);
    // Runs `run` over the token list, with an end marker behind it.
    void executeNested(const std::vector<CScriptToken>& tokens, const std::function<void()>& run);
    void executeForwards(CScriptExecuteState& state);
    CScriptPropertyRef evaluateLetExpression(CScriptExecuteState& state);
    // Error "script budget exceeded", past every try, once the run's budget is spent.
    void chargeInstruction();
    // A throw nothing caught, as the exception that leaves the run.
    [[noreturn]] static void throwUncaught(const CScriptVarPtr& value, const std::string& file, int line, int column);

private:
    bool executeIf(CScriptExecuteState& state);
    void executeLabelled(CScriptExecuteState& state);
    void executeJump(CScriptExecuteState& state);
    void executeThrow(CScriptExecuteState& state);
    // With `letBlock` the initialisers read the names of the enclosing scopes.
    void executeDeclarationList(CScriptExecuteState& state, bool letBlock = false);
    bool loopCondition(const CScriptTokenDataLoop& loop, CScriptExecuteState& state);
    void executeLoop(CScriptExecuteState& state);
    // After a loop pass: true when the state ends the loop; a break or continue of this loop is consumed.
    static bool loopPassEnds(const CScriptTokenDataLoop& loop, CScriptExecuteState& state);
    void executeIteration(CScriptExecuteState& state);
    void executeSwitch(CScriptExecuteState& state);
    void executeTry(CScriptExecuteState& state);
    void executeWith(CScriptExecuteState& state);
    void executeLetStatement(CScriptExecuteState& state);
    // Opens a let scope from the forward token at the cursor and runs the let block's declarators.
    void openLetBlock(CScriptScopeGuard& guard, CScriptExecuteState& state);

    CTinyJS& js;
    CScriptExpressionEvaluator& expressions;
};
