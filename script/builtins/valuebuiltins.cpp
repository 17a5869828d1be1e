#include "builtins/builtinargs.h"
#include "interpreter/tinyjs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using builtinargs::modeOf;
using builtinargs::numberOf;
using builtinargs::textOf;

void CTinyJS::builtinArray(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptVarPtr array = makeArray();
    const int count = scope.getArgumentsLength();
    CScriptVarPtr first = scope.getArgument(0);
    if (modeOf(userData) == 1 && count == 1 && first->isNumber()) {
        // The length must be a whole number from 0 to 4294967295. Only the last element is
        // set: the rest stay holes and take no memory.
        const CScriptNumber number = first->toNumber();
        bool valid = false;
        uint32_t length = 0;
        if (number.isNegativeZero()) {
            valid = true;
        } else if (number.isInt()) {
            valid = number.intPart() >= 0;
            length = static_cast<uint32_t>(number.intPart());
        } else if (number.isDouble()) {
            const double value = number.toDouble();
            valid = value >= 0 && value <= 4294967295.0 && value == std::trunc(value);
            length = valid ? static_cast<uint32_t>(value) : 0;
        }
        if (!valid)
            array->throwError(CScriptException::RangeError, "invalid array length");
        if (length)
            array->setArrayIndex(length - 1, constUndefined);
    } else {
        for (int i = 0; i < count; ++i)
            array->setArrayIndex(static_cast<uint32_t>(i), scope.getArgument(i));
    }
    scope.returnVariable(array);
}

void CTinyJS::builtinNumber(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptVarPtr result = scope.getArgumentsLength() == 0 ? makeInt(0) : makeNumber(numberOf(scope.getArgument(0)));
    scope.returnVariable(modeOf(userData) == 1 ? result->toObject() : result);
}

void CTinyJS::builtinString(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptVarPtr result = makeString(scope.getArgumentsLength() == 0 ? std::string() : textOf(scope.getArgument(0)));
    scope.returnVariable(modeOf(userData) == 1 ? result->toObject() : result);
}

void CTinyJS::builtinBoolean(CScriptVarScopeFnc& scope, void* userData)
{
    CScriptVarPtr result = constBool(scope.getArgumentsLength() > 0 && scope.getArgument(0)->toBoolean());
    scope.returnVariable(modeOf(userData) == 1 ? result->toObject() : result);
}

void CTinyJS::builtinIterator(CScriptVarScopeFnc& scope, void*)
{
    if (scope.getArgumentsLength() == 0)
        scope.throwError(CScriptException::TypeError, "missing argument 0 when calling function Iterator");
    CScriptVarPtr object = scope.getArgument(0);
    const bool keysOnly = scope.getArgument(1)->toBoolean();
    checkKeyCount(object);
    CScriptExecuteState state;
    CScriptVarPtr iterator = object->getIterator(state, keysOnly ? 1 : 3);
    if (state.isThrow())
        throw state.value;
    scope.returnVariable(iterator);
}

void CTinyJS::builtinIsNaN(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(constBool(numberOf(scope.findChildValue("objc")).isNaN()));
}

void CTinyJS::builtinIsFinite(CScriptVarScopeFnc& scope, void*)
{
    const CScriptNumber number = numberOf(scope.findChildValue("objc"));
    scope.returnVariable(constBool(!number.isNaN() && !number.isInfinity()));
}

void CTinyJS::builtinParseInt(CScriptVarScopeFnc& scope, void*)
{
    const std::string text = textOf(scope.findChildValue("string"));
    const int32_t radix = builtinargs::integerOf(scope.findChildValue("radix"));
    CScriptNumber number;
    number.parseInteger(text.c_str(), radix);
    scope.returnVariable(makeNumber(number));
}

void CTinyJS::builtinParseFloat(CScriptVarScopeFnc& scope, void*)
{
    const std::string text = textOf(scope.findChildValue("string"));
    const char* p = text.c_str();
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    if (std::strncmp(p, "Infinity", 8) == 0) {
        scope.returnVariable(makeNumber(CScriptNumber::makeInfinity(negative ? -1 : 1)));
        return;
    }
    const double value = std::strtod(p, nullptr);
    scope.returnVariable(makeNumber(CScriptNumber::fromDouble(negative ? -value : value)));
}
