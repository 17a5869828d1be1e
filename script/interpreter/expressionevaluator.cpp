/*
 * Evaluates expressions directly from the token stream by recursive descent: a precedence level
 * reads its operands from the next tighter level, then consumes its own operators. Results travel
 * as property references, so assignment, delete, ++ and method calls can still reach the name and
 * its holder; getValue turns a reference into a value and may run a getter. Script errors travel
 * in the execute state. Once that is not normal, the methods mostly walk or skip tokens without
 * acting, so that the stream still ends up behind the expression. The tokenizer and the innermost
 * scope are taken from the interpreter.
 */
#include "interpreter/expressionevaluator.h"
#include "interpreter/markrun.h"
#include "interpreter/scopeguard.h"
#include "interpreter/statementrunner.h"
#include "interpreter/tinyjs.h"
#include "tokens/scripttokenizer.h"
#include "tokens/tokenkinds.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Wraps a plain value as a reference with an empty name and no owner. That empty name is how
// assignment and ++ recognize something that can't be stored to. The value must not be null, as
// its interpreter is asked for the pools.
CScriptPropertyRef computed(const CScriptVarPtr& value)
{
    // A free record, from the pools of the value's interpreter.
    auto* link = new (value->getContext()->pools()) CScriptPropertyLink({}, value, SCRIPTVARLINK_DEFAULT);
    return CScriptPropertyRef(CScriptPropertyHandle(link), {});
}

// A name found in no scope: no owner and nothing it was looked up on.
bool isUndeclared(const CScriptPropertyRef& ref)
{
    // A missing member such as o.x has foundOn set by evaluateMemberChain, so it reads as
    // undefined instead of raising an error. Computed values drop out through their empty name.
    return ref && !ref->owner && !ref.foundOn && !ref->name.empty();
}

// Gives the binary operator inside a compound assignment, so += yields '+'. Zero means the token
// is no compound assignment, which evaluateAssignment uses as its test.
int compoundOperator(int token)
{
    switch (token) {
    case LEX_PLUSEQUAL:
        return '+';
    case LEX_MINUSEQUAL:
        return '-';
    case LEX_ASTERISKEQUAL:
        return '*';
    case LEX_SLASHEQUAL:
        return '/';
    case LEX_PERCENTEQUAL:
        return '%';
    case LEX_LSHIFTEQUAL:
        return LEX_LSHIFT;
    case LEX_RSHIFTEQUAL:
        return LEX_RSHIFT;
    case LEX_RSHIFTUEQUAL:
        return LEX_RSHIFTU;
    case LEX_ANDEQUAL:
        return '&';
    case LEX_OREQUAL:
        return '|';
    case LEX_XOREQUAL:
        return '^';
    default:
        return 0;
    }
}

bool isEqualityOperator(int token)
{
    return token == LEX_EQUAL || token == LEX_TYPEEQUAL || token == LEX_NEQUAL || token == LEX_NTYPEEQUAL;
}

bool isRelationalOperator(int token)
{
    return token == '<' || token == '>' || token == LEX_LEQUAL || token == LEX_GEQUAL || token == LEX_R_IN ||
           token == LEX_R_INSTANCEOF;
}

// Null marks the end of the chain and stops the walk in instanceof.
CScriptVarPtr ownPrototype(const CScriptVarPtr& value)
{
    CScriptPropertyHandle link = value->findOwnProperty("__proto__");
    return link ? link->value : CScriptVarPtr();
}

// The token the reader passed last (the current one before anything was read).
const CScriptToken& lastRead(const CScriptTokenizer& t)
{
    // Used for error positions: once an operand has been read, the current token is already the
    // one behind it. An unset or end position can't be dereferenced, so the current token serves
    // then.
    const CScriptTokenizer::ReaderEntry& previous = t.previousPosition;
    if (!previous.vector || previous.position == previous.vector->end())
        return t.getToken();
    return *previous.position;
}

} // namespace

void CScriptExpressionEvaluator::assignDestructuring(const CScriptVarPtr& target,
                                                     const CScriptTokenDataDestructuringVar& record,
                                                     const CScriptVarPtr& value, CScriptExecuteState& state)
{
    // With a target the name becomes a property of it. Without one the nearest existing variable
    // is overwritten, and a name found in no scope stores nothing.
    auto store = [&](const std::string& name, const CScriptVarPtr& part) {
        if (target)
            target->setProperty(name, part, SCRIPTVARLINK_DEFAULT);
        else if (CScriptPropertyHandle found = lookupInScopes(name))
            found->replaceValue(part);
    };
    const auto& pairs = record.pattern;
    // A single entry is a plain name that takes the whole value.
    if (pairs.size() == 1) {
        store(pairs.front().second, value);
        return;
    }
    // The pattern is a flat list in which brackets open and close levels; nested holds the values
    // of the open ones. With entries (a, a), (b, [), (0, c), (, ]) and the value {a: 1, b: [2]}, a
    // gets 1, [2] is pushed, c gets 2 and "]" pops it. Entry 0 opens the outer pattern, whose
    // value is already on the stack.
    std::vector<CScriptVarPtr> nested{value};
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        const std::string& key = pairs[i].first;
        const std::string& name = pairs[i].second;
        if (name == "}" || name == "]") {
            // The outermost value stays, so nested.back() remains valid after the final closing
            // entry.
            if (nested.size() > 1)
                nested.pop_back();
            continue;
        }
        // An element without a name is passed over.
        if (name.empty())
            continue;
        // A key that is not found assigns undefined.
        CScriptVarPtr part = js.constUndefined;
        if (CScriptPropertyRef found = nested.back()->findOwnOrCharacter(key))
            part = found.getValue(state).link->value;
        // A getter that throws ends the walk; names stored before it keep their new values.
        if (!state.isNormal())
            return;
        if (name == "{" || name == "[")
            nested.push_back(part);
        else
            store(name, part);
    }
}

// ---- comma, assignment, conditional, bitwise ----

CScriptPropertyRef CScriptExpressionEvaluator::evaluateExpressionList(CScriptExecuteState& state)
{
    // The last value is the result: "1, 2, 3" gives 3, and the earlier expressions are evaluated
    // for their effects.
    CScriptPropertyRef ref = evaluateExpression(state);
    while (js.currentTokens->token == ',') {
        js.currentTokens->check(',');
        js.currentTokens->nextToken();
        ref = evaluateExpression(state);
    }
    return ref;
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateExpression(CScriptExecuteState& state)
{
    // Has to be a named local, so that the nesting count covers the whole recursive evaluation
    // below.
    const CScriptNesting nesting(js);
    // The left side is read as an ordinary conditional expression first; whether it is a target
    // shows when evaluateAssignment sees the next token.
    return evaluateAssignment(evaluateConditional(state), state);
}

// Returns false if nothing was stored because the holder is not extensible or the created property
// is not writable. On creation, target is changed to refer to the new property.
bool CScriptExpressionEvaluator::storeAssigned(CScriptExecuteState& state, CScriptPropertyRef& target,
                                               const CScriptVarPtr& value)
{
    // An inherited accessor keeps its setter; any other name not held here becomes an own
    // property of the value it was looked up on, or a global.
    if (!target->owner && !(target->value && target->value->isAccessor())) {
        if (target.foundOn && !target.foundOn->isExtensible())
            return false;
        // An undeclared name has no foundOn, so "x = 1" creates x on the root object.
        CScriptVarPtr holder = target.foundOn ? target.foundOn : js.root;
        // Created as undefined first; the value itself then goes through setValue, the same path
        // as for an existing property.
        CScriptPropertyHandle created = holder->setProperty(target->name, js.constUndefined, SCRIPTVARLINK_DEFAULT);
        target = CScriptPropertyRef(created, holder);
        if (!target->isWritable())
            return false;
    }
    target.setValue(value, state);
    return true;
}

// Groups to the right by recursion: in "a = b = 3" the call for a evaluates its right side, which
// stores 3 in b and returns 3, and then a gets 3.
CScriptPropertyRef CScriptExpressionEvaluator::evaluateAssignment(CScriptPropertyRef left, CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    const int op = t.token;
    // Without an assignment operator this is a plain expression, and here an undeclared name
    // becomes an error and the reference becomes a value.
    if (op != '=' && !compoundOperator(op)) {
        checkNameDefined(state, left);
        return left.getValue(state);
    }
    // Copied, because the stream moves on before an error may need this position.
    const CScriptToken at = t.getToken();
    t.nextToken();
    CScriptPropertyRef right = evaluateAssignment(evaluateConditional(state), state);
    CScriptVarPtr value = right->getValue(state).link->value;
    if (!state.isNormal())
        return left.getValue(state);
    // A target with no owner, no lookup object and no name is a computed value, as in "1 = 2".
    if (!left->owner && !left.foundOn && left->name.empty())
        throw new CScriptException(CScriptException::ReferenceError, "invalid assignment left-hand side (at runtime)",
                                   t.currentFile, at.line, at.column);
    // Plain assignment may create the name, but a compound one needs an old value to start from.
    if (op != '=' && isUndeclared(left)) {
        js.throwError(state, CScriptException::ReferenceError, left->name + " is not defined", at);
        return left.getValue(state);
    }
    // Assigning to a read-only property raises no error; the expression still has the right side
    // as its value.
    if (!left->isWritable())
        return computed(value);
    if (op != '=') {
        CScriptVarPtr old = left.getValue(state).link->value;
        if (!state.isNormal())
            return computed(js.constUndefined);
        // With x at 5, "x += 2" passes 5, 2 and '+' and stores 7. Conversions in here can run
        // script code, hence the state test before the store.
        value = evaluateBinaryOperator(state, old, value, compoundOperator(op));
        if (!state.isNormal())
            return computed(js.constUndefined);
    }
    storeAssigned(state, left, value);
    return computed(value);
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateConditional(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    CScriptPropertyRef condition = evaluateLogical(state, LEX_OROR, LEX_ANDAND);
    if (t.token != '?')
        return condition;
    checkNameDefined(state, condition);
    bool truth = false;
    if (state.isNormal())
        truth = condition.getValue(state).link->value->toBoolean();
    if (!state.isNormal()) {
        // The '?' token carries the distance to its ':' and the ':' token the distance past the
        // other branch, so two skips pass the whole rest.
        t.skipTokens(t.getToken().intData());
        t.skipTokens(t.getToken().intData());
        return condition;
    }
    if (truth) {
        t.nextToken();
        CScriptPropertyRef chosen = evaluateAssignment(evaluateConditional(state), state);
        // The token must be ':' before its data is used as a skip distance.
        t.check(':');
        t.skipTokens(t.getToken().intData());
        return chosen;
    }
    // Lands on the ':' without evaluating the first branch, so that branch has no effects.
    t.skipTokens(t.getToken().intData());
    t.match(':');
    return evaluateAssignment(evaluateConditional(state), state);
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateLogical(CScriptExecuteState& state, int op, int nextOp)
{
    CScriptTokenizer& t = *js.currentTokens;
    // One method serves both operators. The || level is called with && as nextOp and takes its
    // operands from the && level, which has 0 there and goes on to the bitwise operators.
    auto operand = [&] { return nextOp ? evaluateLogical(state, nextOp, 0) : evaluateBitwise(state, '|', '^', '&'); };
    CScriptPropertyRef left = operand();
    if (t.token != op)
        return left;
    if (!state.isNormal()) {
        t.skipTokens(t.getToken().intData());
        return left;
    }
    checkNameDefined(state, left);
    CScriptPropertyRef current = computed(left.getValue(state).link->value);
    while (t.token == op) {
        // The chain goes on while && has seen a true value or || a false one. "0 || 5" compares
        // false with false, reads the right side and gives 5; "0 && f()" compares false with true,
        // skips the call and gives 0.
        const bool undecided = current->value->toBoolean() == (op == LEX_ANDAND);
        if (state.isNormal() && undecided) {
            t.nextToken();
            CScriptPropertyRef right = operand();
            checkNameDefined(state, right);
            // The operand's own value is kept, not its truth, so "2 && 3" gives 3.
            current = computed(right.getValue(state).link->value);
        } else {
            t.skipTokens(t.getToken().intData());
        }
    }
    return current;
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateBitwise(CScriptExecuteState& state, int op, int nextOp,
                                                               int thirdOp)
{
    CScriptTokenizer& t = *js.currentTokens;
    // The operators shift down the parameter list: a call with |, ^, & takes operands from one
    // with ^, &, 0, that one from &, 0, 0, and the last from the equality level. So & binds
    // tightest of the three.
    auto operand = [&] {
        return nextOp ? evaluateBitwise(state, nextOp, thirdOp, 0) : evaluateRelational(state, LEX_EQUAL, '<');
    };
    CScriptPropertyRef left = operand();
    // The name is checked only when an operator follows. A bare name has to pass through
    // unchanged, or "x = 1" would fail for a new x.
    if (t.token == op) {
        checkNameDefined(state, left);
        left = left.getValue(state);
    }
    while (t.token == op) {
        t.nextToken();
        CScriptPropertyRef right = operand();
        checkNameDefined(state, right);
        // The loop goes on after a failure, so the remaining operands are still passed over in the
        // stream.
        if (!state.isNormal())
            continue;
        CScriptVarPtr rightValue = right.getValue(state).link->value;
        left = computed(evaluateBinaryOperator(state, left->value, rightValue, op));
    }
    return left;
}

// ---- equality, relational, arithmetic ----

CScriptPropertyRef CScriptExpressionEvaluator::evaluateRelational(CScriptExecuteState& state, int level, int nextLevel)
{
    CScriptTokenizer& t = *js.currentTokens;
    // LEX_EQUAL and '<' are used as labels for the two levels. Equality takes its operands from
    // the relational level, so "a < b == c" compares the result of a < b with c.
    auto operand = [&] { return nextLevel ? evaluateRelational(state, nextLevel, 0) : evaluateShift(state); };
    auto belongs = [&](int token) {
        return level == LEX_EQUAL ? isEqualityOperator(token) : isRelationalOperator(token);
    };
    CScriptPropertyRef left = operand();
    if (!belongs(t.token))
        return left;
    checkNameDefined(state, left);
    // Resolved before the right operand is evaluated, so a getter on the left runs first here.
    left = left.getValue(state);
    while (belongs(t.token)) {
        const int op = t.token;
        t.nextToken();
        CScriptPropertyRef right = operand();
        checkNameDefined(state, right);
        if (!state.isNormal())
            continue;
        // Kept for the messages below, which name the operand; for a computed operand it is empty.
        const std::string rightName = right->name;
        CScriptVarPtr rightValue = right.getValue(state).link->value;
        if (!state.isNormal())
            continue;
        CScriptVarPtr leftValue = left->value;
        if (op == LEX_R_IN) {
            if (!rightValue->isObject()) {
                js.throwError(state, CScriptException::TypeError, "invalid 'in' operand " + rightName, lastRead(t));
                continue;
            }
            // Property names are text, so "1 in list" looks for "1". The conversion can call
            // script code and may throw.
            CScriptVarPtr key = leftValue->toPrimitive_hintString(state);
            if (!state.isNormal())
                continue;
            left = computed(js.constBool(bool(rightValue->findProperty(key->toText()))));
        } else if (op == LEX_R_INSTANCEOF) {
            // The right side needs a "prototype" property of its own, and its absence is the
            // error, whatever the value is.
            CScriptPropertyHandle prototype = rightValue->findOwnProperty("prototype");
            if (!prototype) {
                js.throwError(state, CScriptException::TypeError, "invalid 'instanceof' operand " + rightName,
                              lastRead(t));
                continue;
            }
            bool found = false;
            {
                // A chain that loops back on itself meets its own mark and ends the walk.
                CScriptMarkRun run(js);
                // The walk starts at the left value's prototype, not at the value itself, and
                // compares objects by identity.
                for (CScriptVarPtr step = ownPrototype(leftValue); step; step = ownPrototype(step)) {
                    if (step == prototype->value) {
                        found = true;
                        break;
                    }
                    if (step->getTemporaryMark() == run.mark)
                        break;
                    step->setTemporaryMark(run.mark);
                }
            }
            left = computed(js.constBool(found));
        } else {
            left = computed(evaluateBinaryOperator(state, leftValue, rightValue, op));
        }
    }
    return left;
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateShift(CScriptExecuteState& state)
{
    return evaluateArithmetic(state, 0);
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateAdditive(CScriptExecuteState& state)
{
    return evaluateArithmetic(state, 1);
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateMultiplicative(CScriptExecuteState& state)
{
    return evaluateArithmetic(state, 2);
}

// Shift (0), additive (1) and multiplicative (2): one procedure over different operators.
CScriptPropertyRef CScriptExpressionEvaluator::evaluateArithmetic(CScriptExecuteState& state, int level)
{
    CScriptTokenizer& t = *js.currentTokens;
    // Level 0 reads its operands from 1, 1 from 2, and 2 from the unary operators. In "1 + 2 * 3"
    // level 1 reads 1, then its right operand comes back from level 2 as 6, giving 7. The loop
    // groups to the left: "10 - 3 - 2" is 7 - 2.
    auto operand = [&] { return level < 2 ? evaluateArithmetic(state, level + 1) : evaluateUnary(state); };
    auto belongs = [&](int token) {
        switch (level) {
        case 0:
            return token == LEX_LSHIFT || token == LEX_RSHIFT || token == LEX_RSHIFTU;
        case 1:
            return token == '+' || token == '-';
        default:
            return token == '*' || token == '/' || token == '%';
        }
    };
    CScriptPropertyRef left = operand();
    // Done just when an operator follows, so a lone name can still become an assignment target
    // further up.
    if (belongs(t.token))
        checkNameDefined(state, left);
    while (belongs(t.token)) {
        const int op = t.token;
        t.nextToken();
        CScriptPropertyRef right = operand();
        checkNameDefined(state, right);
        if (!state.isNormal())
            continue;
        // The right operand's getter runs before the left one's.
        CScriptVarPtr rightValue = right.getValue(state).link->value;
        CScriptVarPtr leftValue = left.getValue(state).link->value;
        left = computed(evaluateBinaryOperator(state, leftValue, rightValue, op));
    }
    return left;
}

// ---- unary ----

bool CScriptExpressionEvaluator::evaluateUnaryOperand(CScriptExecuteState& state, CScriptPropertyRef& operand)
{
    CScriptTokenizer& t = *js.currentTokens;
    t.check(t.token);
    t.nextToken();
    // On success operand holds a value. On false the state has stopped being normal, and the
    // callers use operand as it stands for their result.
    operand = evaluateUnary(state);
    if (!state.isNormal())
        return false;
    checkNameDefined(state, operand);
    if (!state.isNormal())
        return false;
    operand = operand.getValue(state);
    return state.isNormal();
}

// Shared by the prefix and postfix forms. Returns the stepped value, or null after a failure;
// oldValue, if given, receives the number before the step. For the text "5" and ++ the old value
// is 5 and the new one 6, since the conversion to a number comes before the addition.
CScriptVarPtr CScriptExpressionEvaluator::stepNumber(CScriptExecuteState& state, const CScriptPropertyRef& ref, int op,
                                                     const CScriptToken& at, CScriptNumber* oldValue)
{
    // An empty name is a computed value, as in "5++", with no place to store the result.
    if (!ref || ref->name.empty()) {
        js.throwError(state, CScriptException::SyntaxError,
                      op == LEX_PLUSPLUS ? "invalid increment operand" : "invalid decrement operand", at);
        return CScriptVarPtr();
    }
    if (isUndeclared(ref)) {
        js.throwError(state, CScriptException::ReferenceError, ref->name + " is not defined", at);
        return CScriptVarPtr();
    }
    CScriptVarPtr value = ref.getValue(state).link->value;
    if (!state.isNormal())
        return CScriptVarPtr();
    // An object operand may run script code here, so the state is tested again before the number
    // is used.
    CScriptVarPtr primitive = value->toPrimitive(state);
    if (!state.isNormal())
        return CScriptVarPtr();
    const CScriptNumber number = primitive->toNumber();
    if (oldValue)
        *oldValue = number;
    CScriptVarPtr stepped = js.makeNumber(number.add(CScriptNumber(op == LEX_PLUSPLUS ? 1 : -1)));
    // A read-only property keeps its value without an error, and the stepped number is still
    // returned.
    if (ref->isWritable()) {
        // A member that the object does not hold itself becomes its own property, so the place it
        // was inherited from is left alone.
        if (!ref->owner && ref.foundOn && ref.foundOn->isExtensible())
            ref.foundOn->setProperty(ref->name, stepped, SCRIPTVARLINK_DEFAULT);
        else
            ref.setValue(stepped, state);
    }
    return stepped;
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateUnary(CScriptExecuteState& state)
{
    // Bounds chains such as "!!!!x", which recurse here without passing through
    // evaluateExpression.
    const CScriptNesting nesting(js);
    CScriptTokenizer& t = *js.currentTokens;
    CScriptPropertyRef result;
    CScriptPropertyRef operand;
    switch (t.token) {
    case '!':
        result = evaluateUnaryOperand(state, operand) ? computed(js.constBool(!operand->value->toBoolean())) : operand;
        break;
    case '+':
    case '-':
    case '~': {
        const int op = t.token;
        if (!evaluateUnaryOperand(state, operand)) {
            result = operand;
            break;
        }
        CScriptVarPtr primitive = operand->value->toPrimitive(state);
        if (!state.isNormal()) {
            result = computed(js.constUndefined);
            break;
        }
        const CScriptNumber number = primitive->toNumber();
        // "+" does nothing beyond the conversion, so +"5" is the number 5; "~5" gives -6.
        result = computed(js.makeNumber(op == '+' ? number : op == '-' ? number.negate() : number.bitNot()));
        break;
    }
    case LEX_R_TYPEOF:
        result = evaluateUnaryOperand(state, operand) ? computed(js.makeString(operand->value->getVarType())) : operand;
        break;
    case LEX_R_VOID:
        result = evaluateUnaryOperand(state, operand) ? computed(js.constUndefined) : operand;
        break;
    case LEX_R_DELETE: {
        t.nextToken();
        // Reads the operand without resolving it, since delete needs the reference with its owner
        // and must not fail on an undeclared name.
        operand = evaluateUnary(state);
        bool removed = false;
        if (state.isNormal() && operand->owner && operand->isConfigurable() && operand->name != "this") {
            // Holds the owner while its link is removed.
            CScriptVarPtr owner(operand->owner);
            CScriptPropertyHandle own = owner->findOwnProperty(operand->name);
            // The property is looked up again and has to be the very link the operand refers to;
            // otherwise nothing is removed and the result is false.
            if (own == operand.link)
                removed = owner->removeLink(own);
        }
        result = computed(js.constBool(removed));
        break;
    }
    case LEX_PLUSPLUS:
    case LEX_MINUSMINUS: {
        const CScriptToken at = t.getToken();
        t.nextToken();
        // Reads a whole member and call chain, so "++o.n" steps n on o.
        operand = evaluateCallChain(state);
        result = operand;
        if (state.isNormal()) {
            CScriptVarPtr stepped = stepNumber(state, operand, at.kind, at, nullptr);
            result = computed(stepped ? stepped : js.constUndefined);
        }
        break;
    }
    default:
        result = evaluateCallChain(state);
        break;
    }
    // In "-x++" the inner call that reads x takes the ++, so the step happens before the sign is
    // applied.
    if (t.token == LEX_PLUSPLUS || t.token == LEX_MINUSMINUS) {
        const CScriptToken at = t.getToken();
        t.nextToken();
        // The operator has been consumed by now even when the state is not normal; just the step
        // is left out.
        if (state.isNormal()) {
            CScriptNumber old;
            CScriptVarPtr stepped = stepNumber(state, result, at.kind, at, &old);
            // With x at 5, "x++" stores 6 and gives 5.
            result = computed(stepped ? js.makeNumber(old) : js.constUndefined);
        }
    }
    return result;
}

// ---- member access and calls ----

CScriptPropertyRef CScriptExpressionEvaluator::evaluateMemberChain(CScriptExecuteState& state,
                                                                   CScriptPropertyRef current,
                                                                   CScriptPropertyRef& parent)
{
    CScriptTokenizer& t = *js.currentTokens;
    // Stays empty if no member access follows, which evaluateCallChain takes as a call without an
    // object.
    parent = CScriptPropertyRef();
    while (t.token == '.' || t.token == '[') {
        // parent trails one step behind current: after "a.b.c" current is c and parent is b, the
        // object that a call passes as "this".
        parent = current;
        current = parent.getValue(state);
        CScriptVarPtr value = current->value ? current->value : js.constUndefined;
        if (state.isNormal() && (value->isUndefined() || value->isNull()))
            js.throwError(state, CScriptException::ReferenceError,
                          current->name + " is " + value->toPrimitive_hintString(state)->toText(), t.getToken());
        std::string name;
        if (t.token == '.') {
            t.nextToken();
            // Taken before match, which moves on to the next token.
            name = t.currentTokenText();
            t.match(LEX_ID);
        } else {
            // Also reached when the undefined or null error was raised just above: the '[' token
            // carries the distance past its closing bracket, so the key is not evaluated.
            if (!state.isNormal()) {
                t.skipTokens(t.getToken().intData());
                continue;
            }
            t.nextToken();
            CScriptVarPtr key = evaluateExpressionList(state)->value;
            if (state.isNormal()) {
                // Keys become text, so o[1] and o["1"] name the same property. The conversion can
                // throw, which leaves name unused.
                CScriptVarPtr primitive = key->toPrimitive_hintString(state);
                if (state.isNormal())
                    name = primitive->toText();
            }
            t.check(']');
            t.nextToken();
        }
        if (state.isNormal()) {
            // A missing property yields an undefined link that has the name but no owner, together
            // with the object it was looked up on. Reading gives undefined, and assigning lets
            // storeAssigned create the property on that object.
            CScriptPropertyRef found = value->findProperty(name);
            current = found ? found
                            : CScriptPropertyRef(CScriptPropertyHandle(new (js.pools()) CScriptPropertyLink(
                                                     name, js.constUndefined, SCRIPTVARLINK_DEFAULT)),
                                                 value);
        }
    }
    return current;
}

void CScriptExpressionEvaluator::checkStackLimit(CScriptExecuteState& state)
{
    // The address of a local shows how deep the stack is. The test takes the stack to grow
    // downwards, so a lower address is deeper; a null limit turns it off. The addresses are
    // compared as integers because < on unrelated pointers has no specified result.
    const char stackMarker = 0;
    if (state.isNormal() && js.stackLimit &&
        reinterpret_cast<std::uintptr_t>(&stackMarker) < reinterpret_cast<std::uintptr_t>(js.stackLimit))
        js.throwError(state, CScriptException::Error, "too much recursion", js.currentTokens->getToken());
}

std::vector<CScriptVarPtr> CScriptExpressionEvaluator::evaluateArguments(CScriptExecuteState& state)
{
    // With the state not normal the arguments are only walked.
    CScriptTokenizer& t = *js.currentTokens;
    std::vector<CScriptVarPtr> arguments;
    t.match('(');
    while (t.token != ')') {
        // Reads a single expression, not a comma list, because the comma separates the arguments
        // here.
        CScriptPropertyRef argument = evaluateExpression(state);
        CScriptVarPtr value = argument->getValue(state).link->value;
        if (state.isNormal())
            arguments.push_back(value);
        if (t.token != ')')
            t.match(',');
    }
    t.match(')');
    return arguments;
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateNew(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    const CScriptToken newToken = t.getToken();
    t.nextToken();
    CScriptPropertyRef parent;
    // Stops before "(", unlike evaluateCallChain, so that in "new a.B(1)" the list belongs to new
    // and a.B is the constructor.
    CScriptPropertyRef reference = evaluateMemberChain(state, evaluatePrimary(state), parent);
    CScriptVarPtr constructor = state.isNormal() ? reference.getValue(state).link->value : CScriptVarPtr();
    // Without an argument list the next token may be an inserted ";" with no position of its
    // own: such an error is reported at "new".
    if (state.isNormal() && (!constructor || !constructor->isFunction()))
        js.throwError(state, CScriptException::TypeError, reference->name + " is not a constructor",
                      t.token == '(' ? t.getToken() : newToken);
    if (!state.isNormal()) {
        // Walks the list without running it, which leaves the stream behind ")".
        if (t.token == '(')
            evaluateArguments(state);
        return computed(js.constUndefined);
    }
    CScriptVarPtr object = js.makeObject();
    CScriptPropertyHandle prototypeLink = constructor->findOwnProperty("prototype");
    CScriptVarPtr prototype = prototypeLink ? prototypeLink->value : CScriptVarPtr();
    // A constructor without a usable prototype gets a fresh one, stored on the constructor itself
    // so that later objects share it and instanceof finds it.
    if (!prototype || prototype->isUndefined() || prototype->isNull()) {
        prototype = js.makeObject();
        if (prototypeLink)
            prototypeLink->replaceValue(prototype);
        else
            constructor->addProperty("prototype", prototype, SCRIPTVARLINK_WRITABLE);
    }
    object->setProperty("__proto__", prototype, SCRIPTVARLINK_WRITABLE);
    CScriptVarPtr callee = constructor;
    // A function held as "__constructor__" is called in place of the constructor, while the
    // prototype still comes from the constructor.
    CScriptPropertyHandle wrapper = constructor->findOwnProperty("__constructor__");
    if (wrapper && wrapper->value && wrapper->value->isFunction())
        callee = wrapper->value;
    // Comes before the arguments: if the stack is too deep, the state makes evaluateArguments walk
    // them without running them.
    checkStackLimit(state);
    std::vector<CScriptVarPtr> arguments;
    // "new F" without a list calls F with no arguments.
    if (t.token == '(')
        arguments = evaluateArguments(state);
    if (!state.isNormal())
        return computed(js.constUndefined);
    CScriptVarPtr made = object;
    // The callee can put another object into made through the pointer. An object it returns comes
    // first, then made, then the one created above; a returned primitive such as 5 is ignored.
    CScriptVarPtr returned = js.invokeFunction(state, callee, arguments, object, &made);
    return computed(returned && returned->isObject() ? returned : made ? made : object);
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateCallChain(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    CScriptPropertyRef parent;
    CScriptPropertyRef current = evaluateMemberChain(state, evaluatePrimary(state), parent);
    // Takes one argument list per round, so "f(1)(2)" calls the result of the first call.
    while (t.token == '(') {
        if (!state.isNormal()) {
            t.check('(');
            t.nextToken();
            // The end of the text is tested too, because an unclosed list would otherwise keep the
            // loop running.
            while (t.token != ')' && t.token != LEX_EOF)
                evaluateExpressionList(state);
            t.match(')');
            continue;
        }
        CScriptVarPtr callee = current->value ? current->value : js.constUndefined;
        // The errors are raised before the arguments are read, so those of a failed call are
        // walked but have no effects.
        if (callee->isUndefined() || callee->isNull()) {
            js.throwError(state, CScriptException::ReferenceError,
                          current->name + " is " + callee->toPrimitive_hintString(state)->toText(), t.getToken());
        } else {
            // The function is settled before its arguments run, so "f(f = g)" still calls the old
            // f.
            callee = current.getValue(state).link->value;
            if (state.isNormal() && !callee->isFunction())
                js.throwError(state, CScriptException::TypeError, current->name + " is not a function", t.getToken());
        }
        checkStackLimit(state);
        std::vector<CScriptVarPtr> arguments = evaluateArguments(state);
        if (!state.isNormal())
            continue;
        CScriptVarPtr thisValue;
        // "o.f()" passes o as "this". A plain "f()" passes on the "this" visible from the current
        // scope, or the root object if there is none.
        if (parent) {
            thisValue = parent->value;
        } else {
            CScriptPropertyRef found = js.scopes.back().as<CScriptVarScope>()->lookupName("this");
            thisValue = found ? found->value : js.root;
        }
        CScriptVarPtr returned = js.invokeFunction(state, callee, arguments, thisValue, nullptr);
        // The result starts a new chain and resets parent: in "f().g()" the returned object
        // becomes "this" for g, while "f()()" is again a call without an object.
        current = evaluateMemberChain(state, computed(returned ? returned : js.constUndefined), parent);
    }
    return current;
}

// ---- primary ----

CScriptPropertyRef CScriptExpressionEvaluator::evaluateNested(CScriptExecuteState& state, const TOKEN_VECT& tokens,
                                                              bool conditionalOnly)
{
    // Filled by the lambda while the stored tokens are being run. With conditionalOnly the
    // assignment step is left out, so a target such as o.x comes back as a reference and not as
    // its value.
    CScriptPropertyRef ref;
    statements.executeNested(tokens,
                             [&] { ref = conditionalOnly ? evaluateConditional(state) : evaluateExpression(state); });
    return ref;
}

CScriptPropertyHandle CScriptExpressionEvaluator::makeFunction(CScriptTokenDataFnc* fnc)
{
    CScriptVarPtr function = new (js.pools()) CScriptVarFunction(&js, fnc);
    function->addProperty("prototype", js.makeObject(), SCRIPTVARLINK_WRITABLE);
    // Records the scope that is innermost when the function value is made, not the one it is later
    // called from.
    function->addProperty("__function_closure__", js.scopes.back(), 0);
    return CScriptPropertyHandle(new (js.pools()) CScriptPropertyLink(fnc->name, function, SCRIPTVARLINK_DEFAULT));
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluateObjectLiteral(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    // Copied because literal refers into this token's data, which is still needed after the stream
    // has moved on and while elements are evaluated.
    const CScriptToken literalToken = t.getToken();
    const auto& literal = literalToken.as<CScriptTokenDataObjectLiteral>();
    if (literal.isDestructuring) {
        t.nextToken();
        t.match('=');
        // The right side is complete before anything is assigned, so "[a, b] = [b, a]" swaps the
        // two. The whole expression has the right side as its value.
        CScriptVarPtr value = evaluateAssignment(evaluateConditional(state), state)->value;
        if (!state.isNormal())
            return computed(js.constUndefined);
        assignLiteralPattern(literal, value, state);
        return computed(value);
    }
    if (!state.isNormal()) {
        t.nextToken();
        return computed(js.constUndefined);
    }
    CScriptVarPtr made = literal.kind == CScriptTokenDataObjectLiteral::OBJECT ? js.makeObject() : js.makeArray();
    for (const auto& element : literal.elements) {
        // Leaving the loop early is enough: the literal is one token in the stream, and the
        // nextToken after the loop passes it.
        if (!state.isNormal())
            break;
        // A hole sets no property.
        if (element.value.empty())
            continue;
        const CScriptToken& first = element.value.front();
        if (first.kind == LEX_T_GET || first.kind == LEX_T_SET) {
            CScriptVarPtr function = makeFunction(&first.as<CScriptTokenDataFnc>())->value;
            CScriptPropertyHandle existing = made->findOwnProperty(element.key);
            // A getter and a setter for the same key share one accessor, whichever comes first. If
            // the key holds a plain value so far, a new accessor takes its place.
            CScriptVarPtr accessor = existing && existing->value->isAccessor() ? existing->value : CScriptVarPtr();
            if (!accessor) {
                accessor = js.makeAccessor();
                made->setProperty(element.key, accessor, SCRIPTVARLINK_DEFAULT);
            }
            accessor->setProperty(first.kind == LEX_T_GET ? "__accessor_get__" : "__accessor_set__", function,
                                  SCRIPTVARLINK_DEFAULT);
            continue;
        }
        CScriptVarPtr value = evaluateNested(state, element.value, false)->value;
        if (state.isNormal())
            made->setProperty(element.key, value, SCRIPTVARLINK_DEFAULT);
    }
    t.nextToken();
    return computed(made);
}

void CScriptExpressionEvaluator::assignLiteralPattern(const CScriptTokenDataObjectLiteral& pattern,
                                                      const CScriptVarPtr& value, CScriptExecuteState& state)
{
    // Nested patterns recurse here directly, without going through evaluateExpression and its
    // count.
    const CScriptNesting nesting(js);
    for (const auto& element : pattern.elements) {
        if (!state.isNormal())
            return;
        if (element.value.empty())
            continue;
        // A key missing from the value assigns undefined.
        CScriptVarPtr part = js.constUndefined;
        if (CScriptPropertyRef found = value->findOwnOrCharacter(element.key)) {
            part = found.getValue(state).link->value;
            if (!state.isNormal())
                return;
        }
        const CScriptToken& first = element.value.front();
        // A nested pattern has to be the whole element; its part becomes the value to take apart
        // in the recursive call.
        if (element.value.size() == 1 && first.kind == LEX_T_OBJECT_LITERAL &&
            first.as<CScriptTokenDataObjectLiteral>().isDestructuring) {
            assignLiteralPattern(first.as<CScriptTokenDataObjectLiteral>(), part, state);
            continue;
        }
        // In "{a: o.x} = {a: 1}" this evaluates o.x to a reference, and storeAssigned creates or
        // changes x as a plain assignment would. A read-only target is passed over.
        CScriptPropertyRef target = evaluateNested(state, element.value, true);
        if (state.isNormal() && target->isWritable())
            storeAssigned(state, target, part);
    }
}

CScriptPropertyRef CScriptExpressionEvaluator::evaluatePrimary(CScriptExecuteState& state)
{
    CScriptTokenizer& t = *js.currentTokens;
    const CScriptToken& token = t.getToken();
    const bool normal = state.isNormal();
    CScriptPropertyRef result;
    switch (token.kind) {
    case '(': {
        if (!normal) {
            // The '(' token carries the distance past its group, so nothing inside is evaluated.
            t.skipTokens(token.intData());
            return computed(js.constUndefined);
        }
        t.nextToken();
        CScriptPropertyRef inner = evaluateExpressionList(state);
        result = inner->getValue(state);
        t.match(')');
        return result;
    }
    case LEX_INT:
        result = computed(js.makeInt(token.intData()));
        break;
    case LEX_FLOAT:
        result = computed(js.makeNumber(CScriptNumber::fromDouble(token.floatData())));
        break;
    case LEX_STR:
        result = computed(js.makeString(token.text()));
        break;
    case LEX_REGEXP: {
        const std::string& text = token.text();
        // The last slash ends the source, since the source may contain slashes and the flags
        // follow it. For "/ab/gi" last is 3, which gives source "ab" and flags "gi".
        const std::size_t last = text.rfind('/');
        const std::string source = last > 0 && last != std::string::npos ? text.substr(1, last - 1) : std::string();
        const std::string flags = last != std::string::npos ? text.substr(last + 1) : std::string();
        result = computed(CScriptVarPtr(new (js.pools()) CScriptVarRegExp(&js, source, flags)));
        break;
    }
    case LEX_R_TRUE:
        result = computed(js.constTrue);
        break;
    case LEX_R_FALSE:
        result = computed(js.constFalse);
        break;
    case LEX_R_NULL:
        result = computed(js.constNull);
        break;
    case LEX_T_FUNCTION_OPERATOR:
    case LEX_R_FUNCTION:
        if (!normal) {
            t.nextToken();
            return computed(js.constUndefined);
        }
        // A named function expression is a value, not a name to look up.
        result = computed(makeFunction(&token.as<CScriptTokenDataFnc>())->value);
        break;
    case LEX_T_OBJECT_LITERAL:
        return evaluateObjectLiteral(state);
    case LEX_T_EXCEPTION_VAR:
        // The value comes from the execute state, not from a scope, and is undefined if the state
        // holds none.
        result = computed(normal && state.value ? state.value : js.constUndefined);
        break;
    case LEX_ID: {
        if (!normal) {
            t.nextToken();
            return computed(js.constUndefined);
        }
        const std::string name = token.text();
        result = js.scopes.back().as<CScriptVarScope>()->lookupName(name);
        // An unknown name is no error yet, because an assignment may be about to create it. The
        // reference keeps the name, and checkNameDefined raises the error once a value is needed.
        // "this" falls back to the root object.
        if (!result) {
            if (name == "this")
                result = computed(js.root);
            else
                result = CScriptPropertyRef(CScriptPropertyHandle(new (js.pools()) CScriptPropertyLink(
                                                name, js.constUndefined, SCRIPTVARLINK_DEFAULT)),
                                            {});
        }
        break;
    }
    case LEX_R_NEW:
        if (normal)
            return evaluateNew(state);
        t.skipTokens(token.intData());
        return computed(js.constUndefined);
    case LEX_R_LET:
        if (!normal) {
            t.skipTokens(token.intData());
            return computed(js.constUndefined);
        }
        t.nextToken();
        return statements.evaluateLetExpression(state);
    case LEX_R_YIELD:
        return js.evaluateYield(state);
    default:
        // A token that can't begin an expression fails this match; at the real end of the tokens
        // the result is undefined.
        t.match(LEX_EOF);
        return computed(js.constUndefined);
    }
    // Cases that leave the switch with break still stand on their single token; those that return
    // have dealt with their tokens themselves.
    t.nextToken();
    return result;
}

// ---- names ----

void CScriptExpressionEvaluator::checkNameDefined(CScriptExecuteState& state, const CScriptPropertyRef& ref)
{
    // Acts in a normal state alone, so an earlier error is not replaced. The position is that of
    // the last token read, because the stream already stands behind the name.
    if (state.isNormal() && isUndeclared(ref))
        js.throwError(state, CScriptException::ReferenceError, ref->name + " is not defined",
                      lastRead(*js.currentTokens));
}

// Returns the bare link, which is null for an unknown name; assignDestructuring relies on that to
// store nothing.
CScriptPropertyHandle CScriptExpressionEvaluator::lookupInScopes(const std::string& name)
{
    return js.scopes.back().as<CScriptVarScope>()->lookupName(name).link;
}
