#include "interpreter/tinyjs.h"
#include "tokens/tokenkinds.h"

#include <stdexcept>

namespace {

std::string sideText(CScriptExecuteState& state, const CScriptVarPtr& value)
{
    return value->isNull() ? std::string() : value->valueAsString(state, 0);
}

} // namespace

CScriptVarPtr CTinyJS::evaluateBinaryOperator(CScriptExecuteState& state, const CScriptVarPtr& l,
                                              const CScriptVarPtr& r, int op)
{
    if (!state.isNormal())
        return constUndefined;
    if (op == LEX_TYPEEQUAL || op == LEX_NTYPEEQUAL) {
        const bool sameType = l->getVarType() == r->getVarType();
        if (!sameType)
            return constBool(op == LEX_NTYPEEQUAL);
        op = op == LEX_TYPEEQUAL ? LEX_EQUAL : LEX_NEQUAL;
    }
    if (!l->isPrimitive() && !r->isPrimitive()) {
        if (op == LEX_EQUAL)
            return constBool(l == r);
        if (op == LEX_NEQUAL)
            return constBool(l != r);
    }
    CScriptVarPtr a = l->toPrimitive(state);
    if (!state.isNormal())
        return constUndefined;
    CScriptVarPtr b = r->toPrimitive(state);
    if (!state.isNormal())
        return constUndefined;

    if ((a->isString() && b->isString()) || (op == '+' && (a->isString() || b->isString()))) {
        const std::string left = sideText(state, a);
        const std::string right = sideText(state, b);
        if (!state.isNormal())
            return constUndefined;
        switch (op) {
        case '+':
            try {
                // The joined text is charged before it is built; outside a run a text past
                // the cap is still refused.
                chargeMemory(kValueBytes + left.size() + right.size());
                if (left.size() + right.size() > limits.memoryCap)
                    throw std::length_error("string exceeds the memory cap");
                return makeString(left + right);
            } catch (const std::exception& e) {
                throwError(state, CScriptException::Error, e.what());
                return constUndefined;
            }
        case '<':
            return constBool(left < right);
        case '>':
            return constBool(left > right);
        case LEX_LEQUAL:
            return constBool(left <= right);
        case LEX_GEQUAL:
            return constBool(left >= right);
        case LEX_EQUAL:
            return constBool(left == right);
        case LEX_NEQUAL:
            return constBool(left != right);
        default:
            break;
        }
    }
    const bool aVoid = a->isUndefined() || a->isNull();
    const bool bVoid = b->isUndefined() || b->isNull();
    if (aVoid && bVoid) {
        switch (op) {
        case LEX_EQUAL:
            return constTrue;
        case LEX_NEQUAL:
        case '<':
        case '>':
        case LEX_LEQUAL:
        case LEX_GEQUAL:
            return constFalse;
        default:
            break;
        }
    }

    const CScriptNumber L = a->valueAsNumber(state);
    const CScriptNumber R = b->valueAsNumber(state);
    if (!state.isNormal())
        return constUndefined;
    switch (op) {
    case '+':
        return makeNumber(L.add(R));
    case '-':
        return makeNumber(L.add(R.negate()));
    case '*':
        return makeNumber(L.multiply(R));
    case '/':
        return makeNumber(L.divide(R));
    case '%':
        return makeNumber(L.modulo(R));
    case '<':
        return constBool(L.less(R) == 1);
    case '>':
        return constBool(R.less(L) == 1);
    case LEX_LEQUAL:
        return constBool(R.less(L) == -1);
    case LEX_GEQUAL:
        return constBool(L.less(R) == -1);
    case LEX_EQUAL:
        return constBool(L.equals(R));
    case LEX_NEQUAL:
        return constBool(!L.equals(R));
    case '&':
        return makeInt(L.toInt32() & R.toInt32());
    case '|':
        return makeInt(L.toInt32() | R.toInt32());
    case '^':
        return makeInt(L.toInt32() ^ R.toInt32());
    case LEX_LSHIFT:
        return makeInt(static_cast<int32_t>(static_cast<uint32_t>(L.toInt32()) << (R.toUInt32() & 31)));
    case LEX_RSHIFT:
        return makeInt(L.toInt32() >> (R.toUInt32() & 31));
    case LEX_RSHIFTU: {
        const uint32_t shifted = L.toUInt32() >> (R.toUInt32() & 31);
        return makeNumber(CScriptNumber::fromDouble(shifted));
    }
    case '~':
        return makeNumber(L.bitNot());
    default:
        throw new CScriptException(CScriptException::Error, "This operation not supported on the int datatype");
    }
}

CScriptVarPtr CTinyJS::applyOperator(const CScriptVarPtr& l, const CScriptVarPtr& r, int op)
{
    CScriptExecuteState state;
    return l->getContext()->evaluateBinaryOperator(state, l, r, op);
}
