/*
 * Converts script arguments into values: each native reads them from its scope, by position or by
 * parameter name, converts them, and hands the result back through returnVariable. Number, String
 * and Boolean build a primitive first and wrap it with toObject in mode 1, while Array uses the
 * mode to tell a length from an element. No state is kept between calls.
 */
#include "builtins/valuebuiltins.h"

#include "builtins/builtinargs.h"
#include "builtins/objectbuiltins.h"
#include "interpreter/tinyjs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using builtinargs::modeOf;
using builtinargs::numberOf;
using builtinargs::textOf;

void CScriptValueBuiltins::array(CScriptVarScopeFnc& scope, void* userData)
{
    CTinyJS* const js = scope.getContext();
    CScriptVarPtr array = js->makeArray();
    const int count = scope.getArgumentsLength();
    CScriptVarPtr first = scope.getArgument(0);
    // In mode 1 a single 3 is a length. The text "3", two arguments, or a 3 in the other mode are
    // stored as elements instead.
    if (modeOf(userData) == 1 && count == 1 && first->isNumber()) {
        // The length must be a whole number from 0 to 4294967295. Only the last element is
        // set: the rest stay holes and take no memory.
        const CScriptNumber number = first->toNumber();
        bool valid = false;
        uint32_t length = 0;
        // Negative zero is tested apart from the other forms and counts as length 0.
        if (number.isNegativeZero()) {
            valid = true;
        } else if (number.isInt()) {
            // A negative value wraps in the cast below, but valid is false then and the length is
            // not used.
            valid = number.intPart() >= 0;
            length = static_cast<uint32_t>(number.intPart());
        } else if (number.isDouble()) {
            const double value = number.toDouble();
            // The range is settled before the cast, since converting an out-of-range double to
            // uint32_t is undefined. 2.5 fails the trunc test and NaN fails the first comparison.
            valid = value >= 0 && value <= 4294967295.0 && value == std::trunc(value);
            length = valid ? static_cast<uint32_t>(value) : 0;
        }
        if (!valid)
            array->throwError(CScriptException::RangeError, "invalid array length");
        // Length 5 sets index 4. For 0 the subtraction would wrap to 4294967295, so nothing is
        // set.
        if (length)
            array->setArrayIndex(length - 1, js->constUndefined);
    } else {
        for (int i = 0; i < count; ++i)
            array->setArrayIndex(static_cast<uint32_t>(i), scope.getArgument(i));
    }
    scope.returnVariable(array);
}

void CScriptValueBuiltins::number(CScriptVarScopeFnc& scope, void* userData)
{
    CTinyJS* const js = scope.getContext();
    // The count tells a missing argument from an undefined one: no argument gives 0, whereas
    // undefined goes through numberOf.
    CScriptVarPtr result =
        scope.getArgumentsLength() == 0 ? js->makeInt(0) : js->makeNumber(numberOf(scope.getArgument(0)));
    scope.returnVariable(modeOf(userData) == 1 ? result->toObject() : result);
}

void CScriptValueBuiltins::string(CScriptVarScopeFnc& scope, void* userData)
{
    CTinyJS* const js = scope.getContext();
    // Likewise no argument gives an empty string, not the text of undefined.
    CScriptVarPtr result =
        js->makeString(scope.getArgumentsLength() == 0 ? std::string() : textOf(scope.getArgument(0)));
    scope.returnVariable(modeOf(userData) == 1 ? result->toObject() : result);
}

void CScriptValueBuiltins::boolean(CScriptVarScopeFnc& scope, void* userData)
{
    CTinyJS* const js = scope.getContext();
    CScriptVarPtr result = js->constBool(scope.getArgumentsLength() > 0 && scope.getArgument(0)->toBoolean());
    scope.returnVariable(modeOf(userData) == 1 ? result->toObject() : result);
}

void CScriptValueBuiltins::iterator(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* const js = scope.getContext();
    if (scope.getArgumentsLength() == 0)
        scope.throwError(CScriptException::TypeError, "missing argument 0 when calling function Iterator");
    CScriptVarPtr object = scope.getArgument(0);
    const bool keysOnly = scope.getArgument(1)->toBoolean();
    CScriptObjectBuiltins::checkKeyCount(*js, object);
    CScriptExecuteState state;
    CScriptVarPtr iterator = object->getIterator(state, keysOnly ? 1 : 3);
    // Making the iterator can fail inside script code; that throw sits in state and has to be
    // raised as a C++ exception to leave the native.
    if (state.isThrow())
        throw state.value;
    scope.returnVariable(iterator);
}

void CScriptValueBuiltins::isNaN(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* const js = scope.getContext();
    scope.returnVariable(js->constBool(numberOf(scope.findChildValue("objc")).isNaN()));
}

void CScriptValueBuiltins::isFinite(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* const js = scope.getContext();
    const CScriptNumber number = numberOf(scope.findChildValue("objc"));
    // Both tests are needed, as NaN is not an infinity.
    scope.returnVariable(js->constBool(!number.isNaN() && !number.isInfinity()));
}

void CScriptValueBuiltins::parseInt(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* const js = scope.getContext();
    const std::string text = textOf(scope.findChildValue("string"));
    const int32_t radix = builtinargs::integerOf(scope.findChildValue("radix"));
    CScriptNumber number;
    number.parseInteger(text.c_str(), radix);
    scope.returnVariable(js->makeNumber(number));
}

void CScriptValueBuiltins::parseFloat(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS* const js = scope.getContext();
    const std::string text = textOf(scope.findChildValue("string"));
    const char* p = text.c_str();
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ')
        ++p;
    bool negative = false;
    // The sign is taken off by hand so that "-Infinity" can be matched by the same comparison as
    // "Infinity".
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    // Matches a prefix, case included: "Infinity9" gives infinity too. strncmp stops at the end of
    // a shorter text.
    if (std::strncmp(p, "Infinity", 8) == 0) {
        scope.returnVariable(js->makeNumber(CScriptNumber::makeInfinity(negative ? -1 : 1)));
        return;
    }
    const double value = std::strtod(p, nullptr);
    // Negating the double turns "-0" into -0.0, which subtracting from 0 would not.
    scope.returnVariable(js->makeNumber(CScriptNumber::fromDouble(negative ? -value : value)));
}
