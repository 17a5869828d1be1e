/*
 * Pins the number type first by itself and then through the interpreter's operators. The early
 * tests build numbers from doubles or text, run one operation and compare a text that names both
 * kind and value, so an int 3 and a double 3 can't be confused. The later tests use a fixture with
 * its own interpreter, which applies operators to script values of mixed types. They also cover
 * the two ways an operator fails, an unsupported token and a text past the memory cap, and the
 * reuse of shared constants.
 */
#include "interpreter/tinyjs.h"
#include "tokens/tokenkinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// "int 5", "double 2.5", "-0", "NaN", "Infinity", "-Infinity": kind and value in one text.
std::string describe(const CScriptNumber& n)
{
    // The kind is tested before any digits are printed because toString gives "0" for negative
    // zero, which would hide the sign the tests look for.
    switch (n.getKind()) {
    case CScriptNumber::NegativeZero:
        return "-0";
    case CScriptNumber::NaN:
        return "NaN";
    case CScriptNumber::Infinity:
        return n.isInfinity() > 0 ? "Infinity" : "-Infinity";
    case CScriptNumber::Int:
        return "int " + n.toString(10);
    default:
        return "double " + n.toString(10);
    }
}

// Goes through fromDouble, so a whole value in the 32-bit range arrives as an Int: num(3.0) is
// "int 3", while num(2.5) stays a double.
CScriptNumber num(double value)
{
    return CScriptNumber::fromDouble(value);
}

TEST(ScriptNumber, FromDoubleNormalises)
{
    EXPECT_EQ(describe(num(-0.0)), "-0");
    EXPECT_EQ(describe(num(0.0)), "int 0");
    EXPECT_EQ(describe(num(3.0)), "int 3");
    // 2147483648 is one past the largest 32-bit int and must stay a double; its negative is the
    // smallest int and still fits.
    EXPECT_EQ(describe(num(2147483648.0)), "double 2147483648");
    EXPECT_EQ(describe(num(-2147483648.0)), "int -2147483648");
    EXPECT_EQ(describe(num(std::nan(""))), "NaN");
    EXPECT_EQ(describe(num(-kInf)), "-Infinity");
}

TEST(ScriptNumber, Arithmetic)
{
    struct Row {
        const char* what;
        CScriptNumber result;
        const char* expected;
    };
    const CScriptNumber nan = CScriptNumber::makeNaN();
    const CScriptNumber inf = CScriptNumber::makeInfinity(1);
    const CScriptNumber negZero = CScriptNumber::makeNegativeZero();
    // Each result is computed while the table is built; the loop only compares. The rows crowd the
    // places where int arithmetic would go wrong: 2147483647 + 1, negating or taking the absolute
    // value of -2147483648, and 65536 * 65536 must all widen to double. A remainder takes the sign
    // of the dividend, so -2147483648 % -1 is -0, a case that is undefined for C++ ints. Halves
    // round towards positive infinity, which makes -2.5 into -2 and 2.5 into 3. For ~2.7 the
    // fraction is dropped first, and ~2 is -3.
    const Row rows[] = {
        {"2147483647 + 1", num(2147483647).add(num(1)), "double 2147483648"},
        {"1 + -1", num(1).add(num(-1)), "int 0"},
        {"-(-2147483648)", num(-2147483648.0).negate(), "double 2147483648"},
        {"-0 + 0", negZero.add(num(0)), "int 0"},
        {"-0 + -0", negZero.add(negZero), "-0"},
        {"Infinity + -Infinity", inf.add(inf.negate()), "NaN"},
        {"Infinity + 1", inf.add(num(1)), "Infinity"},
        {"~NaN", nan.bitNot(), "NaN"},
        {"~Infinity", inf.bitNot(), "int -1"},
        {"~(-0)", negZero.bitNot(), "int -1"},
        {"~2.7", num(2.7).bitNot(), "int -3"},
        {"7 % -3", num(7).modulo(num(-3)), "int 1"},
        {"-7 % 3", num(-7).modulo(num(3)), "int -1"},
        {"5.5 % 2", num(5.5).modulo(num(2)), "double 1.5"},
        {"5 % Infinity", num(5).modulo(inf), "int 5"},
        {"5 % 0", num(5).modulo(num(0)), "NaN"},
        {"0 % 5", num(0).modulo(num(5)), "int 0"},
        {"-2147483648 % -1", num(-2147483648.0).modulo(num(-1)), "-0"},
        {"65536 * 65536", num(65536).multiply(num(65536)), "double 4294967296"},
        {"40000 * 40000", num(40000).multiply(num(40000)), "int 1600000000"},
        {"0 * -5", num(0).multiply(num(-5)), "-0"},
        {"Infinity * 0", inf.multiply(num(0)), "NaN"},
        {"-2 * Infinity", num(-2).multiply(inf), "-Infinity"},
        {"5 / 0", num(5).divide(num(0)), "Infinity"},
        {"-5 / 0", num(-5).divide(num(0)), "-Infinity"},
        {"0 / 0", num(0).divide(num(0)), "NaN"},
        {"1 / Infinity", num(1).divide(inf), "int 0"},
        {"-1 / Infinity", num(-1).divide(inf), "-0"},
        {"Infinity / Infinity", inf.divide(inf), "NaN"},
        {"1 / 4", num(1).divide(num(4)), "double 0.25"},
        {"|-2147483648|", num(-2147483648.0).abs(), "double 2147483648"},
        {"|-0|", negZero.abs(), "int 0"},
        {"round(-0.5)", num(-0.5).round(), "-0"},
        {"round(2.5)", num(2.5).round(), "int 3"},
        {"round(-2.5)", num(-2.5).round(), "int -2"},
        {"ceil(-0.5)", num(-0.5).ceil(), "-0"},
        {"floor(2.5)", num(2.5).floor(), "int 2"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(describe(row.result), row.expected) << row.what;
    }
}

TEST(ScriptNumber, ComparisonAndEquality)
{
    const CScriptNumber nan = CScriptNumber::makeNaN();
    const CScriptNumber inf = CScriptNumber::makeInfinity(1);
    // less has three answers: 1 for true, -1 for false and 0 when a NaN leaves the two unordered.
    // Testing the result as a bool would therefore take -1 for true. Equal values count as not
    // less, as the two infinities show.
    EXPECT_EQ(num(1).less(num(2)), 1);
    EXPECT_EQ(num(2).less(num(1)), -1);
    EXPECT_EQ(num(1).less(nan), 0);
    EXPECT_EQ(inf.negate().less(num(-1e300)), 1);
    EXPECT_EQ(inf.less(inf), -1);
    EXPECT_TRUE(num(0).equals(CScriptNumber::makeNegativeZero()));
    EXPECT_FALSE(nan.equals(nan));
    EXPECT_FALSE(num(2).equals(num(2.5)));
    EXPECT_TRUE(inf.equals(CScriptNumber::makeInfinity(1)));
    EXPECT_FALSE(inf.equals(inf.negate()));
}

TEST(ScriptNumber, ParseIntegerInARadix)
{
    struct Row {
        const char* text;
        int radix;
        const char* expected;
        int radixUsed;
    };
    // The return value is the radix really used, or 0 when nothing could be parsed. Radix 0 lets
    // the prefix choose: "0x" gives 16 and a leading 0 gives 8, so "019" stops at the 9 and yields
    // 1. The same "017" is 15 in octal but 1 * 16 + 7 = 23 when 16 is asked for. Radixes 1 and 37
    // lie outside the accepted range. Sixteen f digits are 2^64 - 1, which a double can only hold
    // rounded to 2^64.
    const Row rows[] = {
        {"  -0x1A", 0, "int -26", 16},
        {"017", 0, "int 15", 8},
        {"017", 16, "int 23", 16},
        {"019", 0, "int 1", 8},
        {"z", 36, "int 35", 36},
        {"Z", 36, "int 35", 36},
        {"A", 36, "int 10", 36},
        {":", 16, "NaN", 0},
        {"", 0, "NaN", 0},
        {"5", 1, "NaN", 0},
        {"5", 37, "NaN", 0},
        {"-0", 0, "-0", 10},
        {"2147483648", 10, "double 2147483648", 10},
        {"ffffffffffffffff", 16, "double 1.8446744073709552e+19", 16},
    };
    for (const Row& row : rows) {
        CScriptNumber n;
        const char* end = nullptr;
        EXPECT_EQ(n.parseInteger(row.text, row.radix, &end), row.radixUsed) << row.text;
        EXPECT_EQ(describe(n), row.expected) << row.text << " radix " << row.radix;
    }
    CScriptNumber n;
    const char* text = "12ab";
    const char* end = nullptr;
    n.parseInteger(text, 10, &end);
    // Parsing stops at the first character that is no digit of the radix, and end points at it:
    // here the 'a', two characters in.
    EXPECT_EQ(end, text + 2);
}

TEST(ScriptNumber, TextToNumber)
{
    struct Row {
        const char* text;
        const char* expected;
    };
    // Unlike parseInteger, the whole text must be used up apart from surrounding blanks, so "12px"
    // is NaN instead of 12. Blank text counts as 0. A leading zero means octal only if the digits
    // allow it: "012" is 10, but "08" falls back to decimal 8. A lone sign parses as a signed
    // zero, while "0x" without digits is NaN.
    const Row rows[] = {
        {"", "int 0"},
        {" \t\r\n ", "int 0"},
        {"  12  ", "int 12"},
        {"012", "int 10"},
        {"08", "int 8"},
        {"0x1F", "int 31"},
        {"-0x10", "int -16"},
        {" 010", "int 8"},
        {"1.5e3", "int 1500"},
        {"0.5", "double 0.5"},
        {"12px", "NaN"},
        {"+", "int 0"},
        {"-", "-0"},
        {"abc", "NaN"},
        {"1 2", "NaN"},
        {" -Infinity ", "-Infinity"},
        {"Infinity", "Infinity"},
        {"1e400", "Infinity"},
        {"-0", "-0"},
        {"0x", "NaN"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(describe(CScriptNumber::parse(row.text)), row.expected) << '"' << row.text << '"';
    }
}

TEST(ScriptNumber, NumberToText)
{
    struct Row {
        CScriptNumber number;
        int radix;
        const char* expected;
    };
    // A radix outside the supported range, such as 1 or 37, falls back to decimal. Decimal
    // fractions carry up to 17 significant digits, enough to read the same double back, which is
    // why 0.1 shows its rounding error. In radix 2 the whole and fractional parts convert
    // separately: 2.5 is "10" and then ".1".
    const Row rows[] = {
        {num(255), 16, "ff"},
        {num(255), 1, "255"},
        {num(255), 37, "255"},
        {num(-255), 2, "-11111111"},
        {num(-2147483648.0), 16, "-80000000"},
        {num(0.5), 2, "0.1"},
        {num(2.5), 2, "10.1"},
        {num(-2.5), 2, "-10.1"},
        {num(1e21), 10, "1e+21"},
        {num(0.1), 10, "0.10000000000000001"},
        {num(123.5), 10, "123.5"},
        {num(0.00001), 10, "1.0000000000000001e-05"},
        {CScriptNumber::makeNegativeZero(), 10, "0"},
        {CScriptNumber::makeNaN(), 16, "NaN"},
        {CScriptNumber::makeInfinity(-1), 2, "-Infinity"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.number.toString(row.radix), row.expected) << row.expected;
    }
    // A fraction that never ends in the radix stops after a bounded number of digits.
    const std::string third = num(0.5).toString(3);
    // In radix 3, 0.5 * 3 is 1.5: digit 1, with 0.5 left over again, so the ones would go on for
    // ever without the limit.
    EXPECT_EQ(third, "0." + std::string(CScriptNumber::kMaxRadixFraction, '1'));
    // The largest double has 1024 binary digits, 1025 characters with the sign, so a buffer sized
    // for short numbers would not do.
    EXPECT_LE(num(-1.7976931348623157e308).toString(2).size(), 1100u);
}

// Googletest builds a new fixture for each test, so limits or flags set on js in one test don't
// reach the next.
class OperatorTest : public ::testing::Test {
protected:
    CScriptVarPtr n(double value) { return js.makeNumber(num(value)); }
    CScriptVarPtr s(const char* text) { return js.makeString(text); }
    // Strings come back in quotes and numbers with their kind, so '12' from joining and int 12
    // from adding can't pass for each other.
    std::string op(const CScriptVarPtr& l, int oper, const CScriptVarPtr& r)
    {
        CScriptVarPtr result = js.applyOperator(l, r, oper);
        std::string type = result->getVarType();
        if (result->isString())
            return "'" + result->valueAsString() + "'";
        if (result->isNumber())
            return describe(result->toNumber());
        return result->valueAsString();
    }
    CTinyJS js;
};

TEST_F(OperatorTest, MixedOperandsFollowTheirTypes)
{
    struct Row {
        CScriptVarPtr l;
        int op;
        CScriptVarPtr r;
        const char* expected;
    };
    // Two strings compare as text, so "10" < "9" holds, but one number makes the comparison
    // numeric. The two-byte letter sorts after "z" only if bytes compare as unsigned. Joined to a
    // string, null adds nothing while undefined adds its name; in sums null counts as 0 and
    // undefined gives NaN. Shift counts wrap at 32, so 1 << 33 is 1 << 1 = 2. The unsigned shift
    // of -1 by 0 gives 4294967295, too large for an int. The unary ~ is passed with a 0 on the
    // right: ~5 is -6.
    const Row rows[] = {
        {n(1), LEX_TYPEEQUAL, n(1), "true"},
        {n(1), LEX_TYPEEQUAL, s("1"), "false"},
        {n(1), LEX_NTYPEEQUAL, s("1"), "true"},
        {n(1), LEX_NTYPEEQUAL, n(2), "true"},
        {n(1), LEX_NTYPEEQUAL, n(1), "false"},
        {n(1), LEX_EQUAL, s("1"), "true"},
        {s("a"), '+', js.constNull, "'a'"},
        {js.constNull, '+', s("a"), "'a'"},
        {s("a"), '+', js.constUndefined, "'aundefined'"},
        {s("1"), '+', n(2), "'12'"},
        {s("2"), '*', s("3"), "int 6"},
        {s("10"), '<', s("9"), "true"},
        {s("10"), '<', n(9), "false"},
        {s("ab"), LEX_LEQUAL, s("abc"), "true"},
        {s("\xc3\xa9"), '>', s("z"), "true"},
        {js.constNull, LEX_EQUAL, js.constUndefined, "true"},
        {js.constNull, '<', js.constUndefined, "false"},
        {js.constNull, '+', n(1), "int 1"},
        {js.constUndefined, '+', n(1), "NaN"},
        {js.constTrue, '+', js.constTrue, "int 2"},
        {n(-1), LEX_RSHIFTU, n(0), "double 4294967295"},
        {n(16), LEX_RSHIFTU, n(2), "int 4"},
        {n(1), LEX_LSHIFT, n(33), "int 2"},
        {n(-8), LEX_RSHIFT, n(1), "int -4"},
        {n(5), '&', n(3.7), "int 1"},
        {n(5), '|', n(2), "int 7"},
        {n(5), '^', n(1), "int 4"},
        {n(1e10), '|', n(0), "int -2147483648"},
        {n(std::nan("")), '<', n(1), "false"},
        {n(std::nan("")), LEX_GEQUAL, n(1), "false"},
        {n(2), LEX_LEQUAL, n(2), "true"},
        {n(5), '-', n(7.5), "double -2.5"},
        {n(0), '-', n(0), "int 0"},
        {n(5), '~', n(0), "int -6"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(op(row.l, row.op, row.r), row.expected) << tokenText(row.op);
    }
}

TEST_F(OperatorTest, ObjectsCompareByIdentityAndOtherwiseAsPrimitives)
{
    CScriptVarPtr a = js.makeObject();
    CScriptVarPtr b = js.makeObject();
    EXPECT_EQ(op(a, LEX_EQUAL, b), "false");
    EXPECT_EQ(op(a, LEX_EQUAL, a), "true");
    EXPECT_EQ(op(a, LEX_NEQUAL, b), "true");
    // Against a string the object is turned into its text first, so an equality that fails between
    // two distinct objects can hold here.
    EXPECT_EQ(op(a, LEX_EQUAL, s("[object Object]")), "true");
    EXPECT_EQ(op(a, '+', n(1)), "'[object Object]1'");
}

TEST_F(OperatorTest, AnUnsupportedOperatorLeavesTheEngine)
{
    try {
        js.applyOperator(n(1), n(2), LEX_ANDAND);
        FAIL() << "&& was evaluated";
    } catch (CScriptException* e) {
        std::unique_ptr<CScriptException> owned(e);
        EXPECT_EQ(e->message, "This operation not supported on the int datatype");
        // The operator is applied with no script running, so the error carries -1 in place of a
        // line.
        EXPECT_EQ(e->lineNumber, -1);
    }
}

// Outside a run the cap bounds one text; the refusal is no script error a try could catch.
TEST_F(OperatorTest, ConcatenationPastTheMemoryCapIsAnError)
{
    // With a cap of 8, "12345" and "6789" make 9 bytes, one too many; the longer text passes the
    // cap even by itself.
    js.limits.memoryCap = 8;
    js.throwIsCatchable = true;
    const CScriptVarPtr left = s("12345");
    for (const char* text : {"6789", "6789abcdefghijklmnop"}) {
        const CScriptVarPtr right = s(text);
        // Read after both operands exist, so the later comparison sees only what the refused join
        // would have added.
        const std::size_t used = js.memoryUsed;
        CScriptExecuteState state;
        try {
            js.evaluateBinaryOperator(state, left, right, '+');
            ADD_FAILURE() << "joined past the cap: " << text;
        } catch (CScriptException* e) {
            std::unique_ptr<CScriptException> owned(e);
            EXPECT_EQ(e->message, "string exceeds the memory cap") << text;
        }
        // The refusal must arrive as a C++ exception alone; a state changed as well would report
        // the same failure twice.
        EXPECT_TRUE(state.isNormal()) << text;
        EXPECT_EQ(js.memoryUsed, used) << "nothing of a refused text is kept: " << text;
    }
}

TEST_F(OperatorTest, SharedConstantsAreReused)
{
    // 0 / 0 can match constNaN only as the same shared value, since a NaN is never equal to itself
    // as a number.
    EXPECT_EQ(js.applyOperator(n(0), n(0), '/'), js.constNaN);
    EXPECT_EQ(js.applyOperator(n(1), n(0), '/'), js.constInfinity);
    EXPECT_EQ(js.applyOperator(n(0), n(-5), '*'), js.constNegativeZero);
    EXPECT_EQ(js.applyOperator(n(1), n(2), '<'), js.constTrue);
}

} // namespace
