#pragma once

#include "interpreter/executestate.h"
#include "values/scriptvar.h"

#include <string>
#include <vector>

class CTinyJS;
class CScriptStatementRunner;
class CScriptToken;
class CScriptTokenDataDestructuringVar;
class CScriptTokenDataFnc;
class CScriptTokenDataObjectLiteral;

// Evaluates expressions (operators, assignment, destructuring, literals, member chains, calls) over
// the interpreter's token cursor. Owned by its interpreter; called only by the thread using it.
class CScriptExpressionEvaluator {
public:
    CScriptExpressionEvaluator(CTinyJS& interpreter, CScriptStatementRunner& statementRunner)
        : js(interpreter),
          statements(statementRunner)
    {}
    CScriptExpressionEvaluator(const CScriptExpressionEvaluator&) = delete;
    CScriptExpressionEvaluator& operator=(const CScriptExpressionEvaluator&) = delete;

    // The expression levels, loosest first. While the state is not normal they only walk
    // their tokens.
    CScriptPropertyRef evaluateExpressionList(CScriptExecuteState& state);
    CScriptPropertyRef evaluateExpression(CScriptExecuteState& state);
    CScriptPropertyRef evaluateAssignment(CScriptPropertyRef left, CScriptExecuteState& state);
    CScriptPropertyRef evaluateConditional(CScriptExecuteState& state);
    CScriptPropertyRef evaluateLogical(CScriptExecuteState& state, int op, int nextOp);
    CScriptPropertyRef evaluateBitwise(CScriptExecuteState& state, int op, int nextOp, int thirdOp);
    CScriptPropertyRef evaluateRelational(CScriptExecuteState& state, int level, int nextLevel);
    CScriptPropertyRef evaluateShift(CScriptExecuteState& state);
    CScriptPropertyRef evaluateAdditive(CScriptExecuteState& state);
    CScriptPropertyRef evaluateMultiplicative(CScriptExecuteState& state);
    CScriptPropertyRef evaluateUnary(CScriptExecuteState& state);
    bool evaluateUnaryOperand(CScriptExecuteState& state, CScriptPropertyRef& operand);
    CScriptPropertyRef evaluateCallChain(CScriptExecuteState& state);
    CScriptPropertyRef evaluateNew(CScriptExecuteState& state);
    std::vector<CScriptVarPtr> evaluateArguments(CScriptExecuteState& state);
    // Error "too much recursion" once the native stack passes the interpreter's `stackLimit`.
    void checkStackLimit(CScriptExecuteState& state);
    CScriptPropertyRef evaluateMemberChain(CScriptExecuteState& state, CScriptPropertyRef current,
                                           CScriptPropertyRef& parent);
    CScriptPropertyRef evaluatePrimary(CScriptExecuteState& state);

    // Operators on two values; conversions that call script code write into the state.
    CScriptVarPtr evaluateBinaryOperator(CScriptExecuteState& state, const CScriptVarPtr& l, const CScriptVarPtr& r,
                                         int op);
    static CScriptVarPtr applyOperator(const CScriptVarPtr& l, const CScriptVarPtr& r, int op);

    // Destructuring: a literal pattern's targets, or a declarator's names (into `target`, or
    // the scopes when it is empty).
    void assignLiteralPattern(const CScriptTokenDataObjectLiteral& pattern, const CScriptVarPtr& value,
                              CScriptExecuteState& state);
    void assignDestructuring(const CScriptVarPtr& target, const CScriptTokenDataDestructuringVar& record,
                             const CScriptVarPtr& value, CScriptExecuteState& state);
    // ReferenceError "<name> is not defined" for a name found nowhere.
    void checkNameDefined(CScriptExecuteState& state, const CScriptPropertyRef& ref);
    CScriptPropertyHandle lookupInScopes(const std::string& name);
    // A free record named after the function, holding a new function closed over the scope.
    CScriptPropertyHandle makeFunction(CScriptTokenDataFnc* fnc);

private:
    CScriptPropertyRef evaluateArithmetic(CScriptExecuteState& state, int level);
    CScriptPropertyRef evaluateObjectLiteral(CScriptExecuteState& state);
    CScriptPropertyRef evaluateNested(CScriptExecuteState& state, const std::vector<CScriptToken>& tokens,
                                      bool conditionalOnly);
    CScriptVarPtr stepNumber(CScriptExecuteState& state, const CScriptPropertyRef& ref, int op, const CScriptToken& at,
                             CScriptNumber* oldValue);
    bool storeAssigned(CScriptExecuteState& state, CScriptPropertyRef& target, const CScriptVarPtr& value);

    CTinyJS& js;
    CScriptStatementRunner& statements;
};
