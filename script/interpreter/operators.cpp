#include "interpreter/expressionevaluator.h"
#include "interpreter/tinyjs.h"
#include "tokens/tokenkinds.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// A side of a string operator as text: a string's own bytes in place, any other primitive's
// text held in `storage` (null gives the empty text).
std::string_view sideText(const CScriptVarPtr& value, std::string& storage)
{
    if (value->isString())
        return value.as<CScriptVarString>()->view();
    if (!value->isNull())
        storage = value.as<CScriptVarPrimitive>()->toText(0);
    return storage;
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
        std::string leftStorage;
        std::string rightStorage;
        const std::string_view left = sideText(a, leftStorage);
        const std::string_view right = sideText(b, rightStorage);
        switch (op) {
        case '+':
            return CScriptVarString::concat(js, a->isString() ? a.as<CScriptVarString>() : nullptr, left, right);
        default:
            // A comparison reads the bytes of both sides up to the first that differs.
            js.chargeBytes(std::min(left.size(), right.size()));
            break;
        }
        switch (op) {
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
