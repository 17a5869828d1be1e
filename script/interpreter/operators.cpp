#include "interpreter/expressionevaluator.h"
#include "interpreter/tinyjs.h"
#include "tokens/tokenkinds.h"

#include <stdexcept>

namespace {

std::string sideText(CScriptExecuteState& state, const CScriptVarPtr& value)
{
    return value->isNull() ? std::string() : value->valueAsString(state, 0);
}

} // namespace

CScriptVarPtr CScriptExpressionEvaluator::evaluateBinaryOperator(CScriptExecuteState& state, const CScriptVarPtr& l,
                                                                 const CScriptVarPtr& r, int op)
{
    if (!state.isNormal())
        return js.constUndefined;
    if (op == LEX_TYPEEQUAL || op == LEX_NTYPEEQUAL) {
        const bool sameType = l->getVarType() == r->getVarType();
        if (!sameType)
            return js.constBool(op == LEX_NTYPEEQUAL);
        op = op == LEX_TYPEEQUAL ? LEX_EQUAL : LEX_NEQUAL;
    }
    if (!l->isPrimitive() && !r->isPrimitive()) {
        if (op == LEX_EQUAL)
            return js.constBool(l == r);
        if (op == LEX_NEQUAL)
            return js.constBool(l != r);
    }
    CScriptVarPtr a = l->toPrimitive(state);
    if (!state.isNormal())
        return js.constUndefined;
    CScriptVarPtr b = r->toPrimitive(state);
    if (!state.isNormal())
        return js.constUndefined;

    if ((a->isString() && b->isString()) || (op == '+' && (a->isString() || b->isString()))) {
        const std::string left = sideText(state, a);
        const std::string right = sideText(state, b);
        if (!state.isNormal())
            return js.constUndefined;
        switch (op) {
        case '+':
            try {
                // The joined text is charged before it is built; outside a run a text past
                // the cap is still refused.
                js.chargeMemory(js.kValueBytes + left.size() + right.size());
                if (left.size() + right.size() > js.limits.memoryCap)
                    throw std::length_error("string exceeds the memory cap");
                return js.makeString(left + right);
            } catch (const std::exception& e) {
                js.throwError(state, CScriptException::Error, e.what());
                return js.constUndefined;
            }
        case '<':
            return js.constBool(left < right);
        case '>':
            return js.constBool(left > right);
        case LEX_LEQUAL:
            return js.constBool(left <= right);
        case LEX_GEQUAL:
            return js.constBool(left >= right);
        case LEX_EQUAL:
            return js.constBool(left == right);
        case LEX_NEQUAL:
            return js.constBool(left != right);
        default:
            break;
        }
    }
    const bool aVoid = a->isUndefined() || a->isNull();
    const bool bVoid = b->isUndefined() || b->isNull();
    if (aVoid && bVoid) {
        switch (op) {
        case LEX_EQUAL:
            return js.constTrue;
        case LEX_NEQUAL:
        case '<':
        case '>':
        case LEX_LEQUAL:
        case LEX_GEQUAL:
            return js.constFalse;
        default:
            break;
        }
    }

    const CScriptNumber L = a->valueAsNumber(state);
    const CScriptNumber R = b->valueAsNumber(state);
    if (!state.isNormal())
        return js.constUndefined;
    switch (op) {
    case '+':
        return js.makeNumber(L.add(R));
    case '-':
        return js.makeNumber(L.add(R.negate()));
    case '*':
        return js.makeNumber(L.multiply(R));
    case '/':
        return js.makeNumber(L.divide(R));
    case '%':
        return js.makeNumber(L.modulo(R));
    case '<':
        return js.constBool(L.less(R) == 1);
    case '>':
        return js.constBool(R.less(L) == 1);
    case LEX_LEQUAL:
        return js.constBool(R.less(L) == -1);
    case LEX_GEQUAL:
        return js.constBool(L.less(R) == -1);
    case LEX_EQUAL:
        return js.constBool(L.equals(R));
    case LEX_NEQUAL:
        return js.constBool(!L.equals(R));
    case '&':
        return js.makeInt(L.toInt32() & R.toInt32());
    case '|':
        return js.makeInt(L.toInt32() | R.toInt32());
    case '^':
        return js.makeInt(L.toInt32() ^ R.toInt32());
    case LEX_LSHIFT:
        return js.makeInt(static_cast<int32_t>(static_cast<uint32_t>(L.toInt32()) << (R.toUInt32() & 31)));
    case LEX_RSHIFT:
        return js.makeInt(L.toInt32() >> (R.toUInt32() & 31));
    case LEX_RSHIFTU: {
        const uint32_t shifted = L.toUInt32() >> (R.toUInt32() & 31);
        return js.makeNumber(CScriptNumber::fromDouble(shifted));
    }
    case '~':
        return js.makeNumber(L.bitNot());
    default:
        throw new CScriptException(CScriptException::Error, "This operation not supported on the int datatype");
    }
}

CScriptVarPtr CScriptExpressionEvaluator::applyOperator(const CScriptVarPtr& l, const CScriptVarPtr& r, int op)
{
    CScriptExecuteState state;
    return l->getContext()->expressionEvaluator.evaluateBinaryOperator(state, l, r, op);
}
