/*
 * Implements the script's Math object as functions over CScriptNumber and binds them to an
 * interpreter. A call of a one-argument function arrives at unaryNative, which takes a table entry
 * from the user data, reads "a" from the scope, runs the entry's function and hands the result to
 * answer. The natives with other parameter lists read their own arguments and end in answer too.
 * The entries have static storage, because the bound natives go on reading them after
 * registerNatives has returned. The only changing state is the random generator.
 */
#include "library/mathlibrary.h"

#include "interpreter/tinyjs.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <utility>

// Special values (NaN, infinities, zeros) are settled before any library call, so results keep
// the engine's number kinds; library doubles go through fromDouble.

namespace {

using Number = CScriptNumber;

Number argument(CScriptVarScopeFnc& scope, const char* name)
{
    return scope.findChildValue(name)->valueAsNumber();
}

void answer(CScriptVarScopeFnc& scope, const Number& value)
{
    scope.returnVariable(scope.getContext()->makeNumber(value));
}

// NaN counts as not negative, so a caller that only asks for the sign never takes the negative
// branch for it.
bool negative(const Number& a)
{
    return !a.isNaN() && a.sign() < 0;
}

Number nan()
{
    return Number::makeNaN();
}

// Used where an atan2 result vanishes but keeps its side: atan2(-5, Infinity) gives negative zero,
// atan2(5, Infinity) plain 0.
Number signedZero(const Number& a)
{
    return negative(a) ? Number::makeNegativeZero() : Number(0);
}

// The magnitude must not be negative itself; the sign comes from a alone, so a = -Infinity with
// kPi / 2 gives -kPi / 2.
Number withSign(double magnitude, const Number& a)
{
    return Number::fromDouble(negative(a) ? -magnitude : magnitude);
}

constexpr double kPi = 3.141592653589793;

// One function of one argument: its rules, then the library function.
using Unary = Number (*)(const Number&);

Number mathAbs(const Number& a)
{
    return negative(a) ? a.negate() : a;
}

Number mathRound(const Number& a)
{
    return a.round();
}

Number mathCeil(const Number& a)
{
    // Only the double kind can carry a fraction, so the other kinds come back unchanged and an int
    // stays an int. ceil(2.1) is 3, ceil(-2.1) is -2.
    return a.isDouble() ? Number::fromDouble(std::ceil(a.toDouble())) : a;
}

Number mathFloor(const Number& a)
{
    return a.isDouble() ? Number::fromDouble(std::floor(a.toDouble())) : a;
}

Number mathSign(const Number& a)
{
    if (a.isNaN())
        return a;
    // Both zeros end here, so the result for negative zero is plain 0.
    if (a.isZero())
        return Number(0);
    return Number(negative(a) ? -1 : 1);
}

Number mathToDegrees(const Number& a)
{
    // The factor is 180 / pi, so kPi gives about 180. NaN and the infinities skip the
    // multiplication and come back as they are.
    return a.isNaN() || a.isInfinity() ? a : a.multiply(Number::fromDouble(57.29577951308232));
}

Number mathToRadians(const Number& a)
{
    return a.isNaN() || a.isInfinity() ? a : a.multiply(Number::fromDouble(0.017453292519943295));
}

// sin, cos and tan of an infinity are NaN, as acos of one is.
Number mathSin(const Number& a)
{
    // A zero is returned as it came, which keeps negative zero and spares the library call.
    if (a.isNaN() || a.isZero())
        return a;
    return a.isInfinity() ? nan() : Number::fromDouble(std::sin(a.toDouble()));
}

Number mathAsin(const Number& a)
{
    // An argument outside -1 to 1, an infinity included, has no shortcut here: std::asin answers
    // it with NaN.
    return a.isNaN() || a.isZero() ? a : Number::fromDouble(std::asin(a.toDouble()));
}

Number mathCos(const Number& a)
{
    if (a.isNaN())
        return a;
    if (a.isInfinity())
        return nan();
    // The int 1 is returned for a zero, not the double the library would give.
    return a.isZero() ? Number(1) : Number::fromDouble(std::cos(a.toDouble()));
}

Number mathAcos(const Number& a)
{
    if (a.isNaN())
        return a;
    return a.isInfinity() ? nan() : Number::fromDouble(std::acos(a.toDouble()));
}

Number mathTan(const Number& a)
{
    if (a.isNaN() || a.isZero())
        return a;
    return a.isInfinity() ? nan() : Number::fromDouble(std::tan(a.toDouble()));
}

Number mathAtan(const Number& a)
{
    if (a.isNaN() || a.isZero())
        return a;
    // The curve flattens out at both ends, so the infinities give kPi / 2 with their own sign.
    if (a.isInfinity())
        return withSign(kPi / 2, a);
    return Number::fromDouble(std::atan(a.toDouble()));
}

Number mathSinh(const Number& a)
{
    return a.isNaN() || a.isZero() ? a : Number::fromDouble(std::sinh(a.toDouble()));
}

Number mathAsinh(const Number& a)
{
    return a.isNaN() || a.isInfinity() || a.isZero() ? a : Number::fromDouble(std::asinh(a.toDouble()));
}

Number mathCosh(const Number& a)
{
    if (a.isNaN())
        return a;
    // cosh is even, so minus infinity gives plus infinity as well.
    return a.isInfinity() ? Number::makeInfinity(1) : Number::fromDouble(std::cosh(a.toDouble()));
}

// acosh of minus infinity is NaN; of plus infinity plus infinity.
Number mathAcosh(const Number& a)
{
    if (a.isNaN())
        return a;
    // isInfinity is a signed answer: above 0 for plus infinity, below 0 for minus infinity, 0 for
    // the rest. Testing it as a truth value therefore covers both infinities.
    if (a.isInfinity())
        return a.isInfinity() > 0 ? a : nan();
    // Below 1 the function has no value and std::acosh gives NaN.
    return Number::fromDouble(std::acosh(a.toDouble()));
}

Number mathTanh(const Number& a)
{
    if (a.isNaN() || a.isZero())
        return a;
    if (a.isInfinity())
        return Number(a.isInfinity() > 0 ? 1 : -1);
    return Number::fromDouble(std::tanh(a.toDouble()));
}

Number mathAtanh(const Number& a)
{
    if (a.isNaN() || a.isZero())
        return a;
    const double magnitude = std::fabs(a.toDouble());
    if (a.isInfinity() || magnitude > 1)
        return nan();
    // The ends of the domain are poles: atanh(1) is plus infinity and atanh(-1) minus infinity,
    // while 1.5 has already been answered with NaN.
    if (magnitude == 1)
        return Number::makeInfinity(negative(a) ? -1 : 1);
    return Number::fromDouble(std::atanh(a.toDouble()));
}

// Shared rules of log and log10, with the library function as template parameter. Zero is tested
// before the sign, so negative zero gives minus infinity rather than NaN. Minus infinity leaves
// through the sign test, so the infinity returned last is the positive one.
template <double (*function)(double)>
Number logarithm(const Number& a)
{
    if (a.isNaN())
        return a;
    if (a.isZero())
        return Number::makeInfinity(-1);
    if (negative(a))
        return nan();
    if (a.isInfinity())
        return a;
    return Number::fromDouble(function(a.toDouble()));
}

// Wraps the overloaded std::log in one function of exactly the type the template parameter of
// logarithm takes.
double naturalLog(double value)
{
    return std::log(value);
}

double decimalLog(double value)
{
    return std::log10(value);
}

Number mathExp(const Number& a)
{
    if (a.isNaN())
        return a;
    if (a.isZero())
        return Number(1);
    // exp(-Infinity) is plain 0, exp(Infinity) stays infinite.
    if (a.isInfinity())
        return a.isInfinity() > 0 ? a : Number(0);
    return Number::fromDouble(std::exp(a.toDouble()));
}

Number mathSqr(const Number& a)
{
    return a.multiply(a);
}

Number mathSqrt(const Number& a)
{
    // The zero test must stay ahead of the sign test so that negative zero is returned as itself.
    if (a.isNaN() || a.isZero())
        return a;
    if (negative(a))
        return nan();
    if (a.isInfinity())
        return a;
    return Number::fromDouble(std::sqrt(a.toDouble()));
}

// b is odd when (b + 1) / 2 is whole: 3 gives 2 and -3 gives -1, but 4 gives 2.5. mathPow needs
// this to decide whether the sign of a negative base survives.
bool isOddInteger(const Number& b)
{
    const Number half = b.add(Number(1)).divide(Number(2));
    return !b.isInfinity() && b.isInteger() && half.isInteger() && !half.isInfinity();
}

// The order of the cases carries the rules: each one relies on those above having returned. By the
// last line both numbers are finite and not zero, and a negative base has a whole exponent.
Number mathPow(const Number& a, const Number& b)
{
    if (b.isNaN())
        return nan();
    // Ahead of the NaN test of the base, so NaN to the power 0 is 1.
    if (b.isZero())
        return Number(1);
    if (a.isNaN())
        return nan();
    if (b.equals(Number(1)))
        return a;
    if (b.isInfinity()) {
        const Number magnitude = a.abs();
        // A base of 1 or -1 with an infinite exponent gives NaN here, where std::pow would answer
        // 1.
        if (magnitude.equals(Number(1)))
            return nan();
        const bool above = Number(1).less(magnitude) == 1;
        // Growth needs a magnitude above 1 with plus infinity, or one below 1 with minus infinity:
        // pow(2, Infinity) and pow(0.5, -Infinity) are infinite, pow(2, -Infinity) is 0.
        if (above == (b.isInfinity() > 0))
            return Number::makeInfinity(1);
        return Number(0);
    }
    if (a.isInfinity() > 0)
        return negative(b) ? Number(0) : Number::makeInfinity(1);
    if (a.isInfinity() < 0) {
        // An odd exponent keeps the minus sign: pow(-Infinity, 3) is minus infinity and
        // pow(-Infinity, -3) negative zero, but pow(-Infinity, 2) is plus infinity.
        if (isOddInteger(b))
            return negative(b) ? Number::makeNegativeZero() : Number::makeInfinity(-1);
        return negative(b) ? Number(0) : Number::makeInfinity(1);
    }
    if (a.isZero() && !a.isNegativeZero())
        return negative(b) ? Number::makeInfinity(1) : a;
    if (a.isNegativeZero()) {
        if (isOddInteger(b))
            return negative(b) ? Number::makeInfinity(-1) : Number::makeNegativeZero();
        return negative(b) ? Number::makeInfinity(1) : Number(0);
    }
    // A fractional power of a negative number is not real, so pow(-8, 0.5) is NaN.
    if (negative(a) && !b.isInteger())
        return nan();
    return Number::fromDouble(std::pow(a.toDouble(), b.toDouble()));
}

Number mathAtan2(const Number& a, const Number& b)
{
    if (a.isNaN() || b.isNaN())
        return nan();
    if (a.isZero())
        return negative(b) ? withSign(kPi, a) : signedZero(a);
    if (b.isZero())
        return withSign(kPi / 2, a);
    // Two infinities point along a diagonal: atan2(Infinity, Infinity) is kPi / 4 and
    // atan2(Infinity, -Infinity) is 3 * kPi / 4. With a finite b the direction is straight up or
    // down.
    if (a.isInfinity()) {
        if (b.isInfinity() > 0)
            return withSign(kPi / 4, a);
        if (b.isInfinity() < 0)
            return withSign(3 * kPi / 4, a);
        return withSign(kPi / 2, a);
    }
    if (b.isInfinity() > 0)
        return signedZero(a);
    if (b.isInfinity() < 0)
        return withSign(kPi, a);
    return Number::fromDouble(std::atan2(a.toDouble(), b.toDouble()));
}

// One bound function. unaryNative reads it through a pointer at each call, so an entry must
// outlive the interpreters it is registered with.
struct UnaryEntry {
    const char* declaration;
    Unary function;
};

// The functions of one argument "a", each bound with its entry as user data.
const UnaryEntry kRounding[] = {
    {"function Math.abs(a)", &mathAbs},
    {"function Math.round(a)", &mathRound},
    {"function Math.ceil(a)", &mathCeil},
    {"function Math.floor(a)", &mathFloor},
};
// Stands apart from kRounding because registerNatives binds it only after min, max and range.
const UnaryEntry kSign = {"function Math.sign(a)", &mathSign};
const UnaryEntry kTrigonometry[] = {
    {"function Math.toDegrees(a)", &mathToDegrees},
    {"function Math.toRadians(a)", &mathToRadians},
    {"function Math.sin(a)", &mathSin},
    {"function Math.asin(a)", &mathAsin},
    {"function Math.cos(a)", &mathCos},
    {"function Math.acos(a)", &mathAcos},
    {"function Math.tan(a)", &mathTan},
    {"function Math.atan(a)", &mathAtan},
};
const UnaryEntry kHyperbolic[] = {
    {"function Math.sinh(a)", &mathSinh}, {"function Math.asinh(a)", &mathAsinh},
    {"function Math.cosh(a)", &mathCosh}, {"function Math.acosh(a)", &mathAcosh},
    {"function Math.tanh(a)", &mathTanh}, {"function Math.atanh(a)", &mathAtanh},
};
const UnaryEntry kLogarithms[] = {
    {"function Math.log(a)", &logarithm<&naturalLog>},
    {"function Math.log10(a)", &logarithm<&decimalLog>},
    {"function Math.exp(a)", &mathExp},
};
const UnaryEntry kSqr = {"function Math.sqr(a)", &mathSqr};
const UnaryEntry kSqrt = {"function Math.sqrt(a)", &mathSqrt};

void unaryNative(CScriptVarScopeFnc& scope, void* userData)
{
    // The argument is looked up by name, so a declaration added to the tables must call its
    // parameter "a".
    answer(scope, static_cast<const UnaryEntry*>(userData)->function(argument(scope, "a")));
}

void mathPowNative(CScriptVarScopeFnc& scope, void*)
{
    answer(scope, mathPow(argument(scope, "a"), argument(scope, "b")));
}

void mathAtan2Native(CScriptVarScopeFnc& scope, void*)
{
    answer(scope, mathAtan2(argument(scope, "a"), argument(scope, "b")));
}

// min (mode 0) and max (mode 1): any NaN gives NaN; an equal later argument keeps the earlier.
void mathMinMax(CScriptVarScopeFnc& scope, void* userData)
{
    const bool max = userData != nullptr;
    // Starting at the opposite infinity lets the first smaller or larger number replace it.
    // Without arguments min gives plus infinity and max minus infinity.
    Number best = Number::makeInfinity(max ? -1 : 1);
    for (int i = 0; i < scope.getArgumentsLength(); ++i) {
        const Number value = scope.getArgument(i)->valueAsNumber();
        if (value.isNaN()) {
            // The first NaN ends the loop, so the arguments after it are not converted.
            answer(scope, value);
            return;
        }
        if ((max ? best.less(value) : value.less(best)) == 1)
            best = value;
    }
    answer(scope, best);
}

// Limits x to the interval from a to b: range(12, 0, 10) is 10, range(-3, 0, 10) is 0, range(4, 0,
// 10) is 4.
void mathRange(CScriptVarScopeFnc& scope, void*)
{
    const Number x = argument(scope, "x");
    const Number a = argument(scope, "a");
    const Number b = argument(scope, "b");
    for (const Number* value : {&x, &a, &b}) {
        if (value->isNaN()) {
            answer(scope, *value);
            return;
        }
    }
    // Crossed bounds are settled first, since no x could satisfy both.
    if (b.less(a) == 1)
        answer(scope, nan());
    else if (x.less(a) == 1)
        answer(scope, a);
    else if (b.less(x) != 1)
        answer(scope, x);
    else
        answer(scope, b);
}

// From 0 to 1, both ends included. One generator per thread: interpreters may run on several.
void mathRandom(CScriptVarScopeFnc& scope, void*)
{
    // Seeded at the first call on each thread; the thread id is mixed in so that threads starting
    // at the same clock tick do not share a seed by the clock alone.
    thread_local std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count() ^
        static_cast<long long>(std::hash<std::thread::id>()(std::this_thread::get_id()))));
    // r lies in 0 to 32767, so the division gives exactly 0 for the lowest value and exactly 1 for
    // the highest.
    const int r = static_cast<int>(generator() % 32768);
    answer(scope, Number::fromDouble(r / 32767.0));
}

void* entryData(const UnaryEntry& entry)
{
    // The cast only serves the void* parameter; unaryNative turns it back into a pointer to const,
    // so the tables are never written.
    return const_cast<UnaryEntry*>(&entry);
}

} // namespace

void CScriptMathLibrary::registerNatives(CTinyJS& js)
{
    // The sequence of the statements below is the order in which the properties appear, which is
    // why constants and functions alternate.
    const int flags = SCRIPTVARLINK_WRITABLE | SCRIPTVARLINK_CONFIGURABLE;
    // Only configurable: scripts may delete a constant but not change it.
    constexpr int constantFlags = SCRIPTVARLINK_CONFIGURABLE;
    auto bindUnary = [&](const UnaryEntry& entry) {
        js.registerNative(entry.declaration, &unaryNative, entryData(entry), flags);
    };
    CScriptVarPtr math = js.makeObject();
    // No flags for the Math link itself, so unlike its functions it is neither writable nor
    // configurable.
    js.root->addProperty("Math", math, 0);

    for (const UnaryEntry& entry : kRounding)
        bindUnary(entry);
    js.registerNative("function Math.min()", &mathMinMax, nullptr, flags);
    // Any non-null user data selects max in mathMinMax; min is bound with nullptr. Both are
    // declared without parameters because the native walks the arguments by index.
    js.registerNative("function Math.max()", &mathMinMax, CTinyJS::modeData(1), flags);
    js.registerNative("function Math.range(x,a,b)", &mathRange, nullptr, flags);
    bindUnary(kSign);
    js.registerNative("function Math.random(a)", &mathRandom, nullptr, flags);

    const double e = std::exp(1.0);
    const std::pair<const char*, double> constants[] = {
        {"LN2", std::log(2.0)},
        {"LN10", std::log(10.0)},
        {"LOG2E", std::log(e) / std::log(2.0)},
        {"LOG10E", std::log10(e)},
        {"SQRT1_2", std::sqrt(0.5)},
        {"SQRT2", std::sqrt(2.0)},
        {"PI", kPi},
    };
    for (const auto& [name, value] : constants)
        math->addProperty(name, js.makeDouble(value), constantFlags);

    for (const UnaryEntry& entry : kTrigonometry)
        bindUnary(entry);
    js.registerNative("function Math.atan2(a,b)", &mathAtan2Native, nullptr, flags);
    for (const UnaryEntry& entry : kHyperbolic)
        bindUnary(entry);

    // Not part of the constants table, so that E keeps its place behind the hyperbolic functions.
    math->addProperty("E", js.makeDouble(e), constantFlags);

    for (const UnaryEntry& entry : kLogarithms)
        bindUnary(entry);
    js.registerNative("function Math.pow(a,b)", &mathPowNative, nullptr, flags);
    bindUnary(kSqr);
    bindUnary(kSqrt);
}
