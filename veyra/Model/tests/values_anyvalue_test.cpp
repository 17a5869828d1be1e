#include "values/anyvalue.h"
#include "values/modelstream.h"
#include "values/modeltypefactory.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Veyra;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes tagged(const AnyValue& value)
{
    MemoryStream s;
    value.writeToStream(s);
    return s.getData();
}

AnyValue readTagged(const Bytes& bytes)
{
    MemoryStream s;
    s.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    AnyValue value;
    value.readFromStream(s);
    EXPECT_EQ(s.getPosition(), bytes.size());
    return value;
}

struct Golden {
    const char* name;
    AnyValue value;
    int code;
    Bytes bytes;
    std::string text; // under the default format
};

std::vector<Golden> goldenValues()
{
    return {
        {"Byte", AnyValue(static_cast<signed char>(-2)), 0, {0x00, 0xFE}, "-2"},
        {"UByte", AnyValue(static_cast<unsigned char>(200)), 1, {0x01, 0xC8}, "200"},
        {"Word", AnyValue(static_cast<short>(-2)), 2, {0x02, 0xFF, 0xFE}, "-2"},
        {"UWord", AnyValue(static_cast<unsigned short>(3)), 3, {0x03, 0x00, 0x03}, "3"},
        {"Long", AnyValue(258), 4, {0x04, 0x00, 0x00, 0x01, 0x02}, "258"},
        {"ULong", AnyValue(4294967295u), 5, {0x05, 0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
        {"Float32", AnyValue(1.0f), 6, {0x06, 0x3F, 0x80, 0x00, 0x00}, "1"},
        {"Float64", AnyValue(-2.0), 7, {0x07, 0xC0, 0, 0, 0, 0, 0, 0, 0}, "-2"},
        {"Block", AnyValue(MBlock{0x61, 0x62, 0x63}), 8, {0x08, 0, 0, 0, 3, 0x61, 0x62, 0x63}, "YWJj"},
        {"String", AnyValue("abc"), 9, {0x09, 0, 0, 0, 3, 0x61, 0x62, 0x63}, "abc"},
        {"Long64", AnyValue(std::int64_t{-2}), 10, {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, "-2"},
        {"ULong64", AnyValue(std::uint64_t{258}), 11, {0x0B, 0, 0, 0, 0, 0, 0, 0x01, 0x02}, "258"},
        {"Boolean", AnyValue(true), 12, {0x0C, 0x01}, "true"},
        {"DString",
         AnyValue(MDString{"a", "bc"}),
         13,
         {0x0D, 0, 0, 0, 2, 0, 0, 0, 1, 0x61, 0, 0, 0, 2, 0x62, 0x63},
         "a|bc"},
        {"Null", AnyValue(MNull()), 14, {0x0E}, "null"},
    };
}

} // namespace

TEST(AnyValue, GoldenTaggedValuesOfEveryType)
{
    for (const Golden& g : goldenValues()) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(g.value.getType(), g.code);
        EXPECT_EQ(tagged(g.value), g.bytes);
        EXPECT_EQ(g.value.toString(), g.text);

        const AnyValue back = readTagged(g.bytes);
        EXPECT_EQ(back.getType(), g.code);
        EXPECT_TRUE(back.equals(g.value));
        EXPECT_EQ(back.toString(), g.text);
        EXPECT_EQ(tagged(back), g.bytes);
    }
}

TEST(AnyValue, EveryTruncatedTaggedValueFailsCleanly)
{
    for (const Golden& g : goldenValues()) {
        for (std::size_t cut = 0; cut < g.bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(g.name) + " cut at " + std::to_string(cut));
            MemoryStream s;
            s.write(g.bytes.data(), static_cast<std::uint32_t>(cut));
            AnyValue value("keep");
            try {
                value.readFromStream(s);
                ADD_FAILURE() << "read did not fail";
            } catch (const ModelStreamReadException& e) {
                // No type byte: the stream's own offset; a short payload: the plain text.
                EXPECT_EQ(std::string(e.what()), cut == 0 ? "Stream read error at offset 0" : "Stream read error");
            }
            EXPECT_EQ(value.getType(), 9);
            EXPECT_EQ(value.get<MString>(), "keep");
        }
    }
}

TEST(AnyValue, CorruptTaggedValues)
{
    const std::vector<Bytes> corrupt = {
        {0x0F},                                  // type code 15
        {0xFF, 0x00},                            // type code 255
        {0x09, 0xFF, 0xFF, 0xFF, 0xF0, 'a'},     // string of ~4 GiB
        {0x08, 0x80, 0x00, 0x00, 0x00},          // block of 2 GiB
        {0x0D, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}, // list of 4 billion strings
    };
    for (const Bytes& bytes : corrupt) {
        SCOPED_TRACE(static_cast<int>(bytes[0]));
        MemoryStream s;
        s.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        AnyValue value(7);
        try {
            value.readFromStream(s);
            ADD_FAILURE() << "read did not fail";
        } catch (const ModelStreamReadException& e) {
            EXPECT_STREQ(e.what(), "Stream read error");
        }
        EXPECT_EQ(value.getType(), 4);
        EXPECT_EQ(value.get<int>(), 7);
    }
}

TEST(AnyValue, Construction)
{
    EXPECT_EQ(AnyValue().getType(), 11);
    EXPECT_EQ(AnyValue().toString(), "0");
    EXPECT_EQ(AnyValue(static_cast<unsigned short>(3)).getType(), 3);
    EXPECT_EQ(AnyValue(3).getType(), 4);
    EXPECT_EQ(AnyValue(3L).getType(), 10);
    EXPECT_EQ(AnyValue(3LL).getType(), 10);
    EXPECT_EQ(AnyValue(3ULL).getType(), 11);
    EXPECT_EQ(AnyValue(std::string("x")).getType(), 9);

    for (int code = 0; code < ValueTypeCount; ++code) {
        SCOPED_TRACE(code);
        const AnyValue zero(static_cast<ValueType>(code));
        EXPECT_EQ(zero.getType(), code);
        EXPECT_EQ(zero.toDouble(), 0.0);
        EXPECT_EQ(zero.isNumeric(), isNumericCode(code));
    }
    EXPECT_EQ(AnyValue(ValueType::Null).toString(), "null");
    EXPECT_EQ(AnyValue(ValueType::Boolean).toString(), "false");
    EXPECT_EQ(AnyValue(ValueType::DString).toString(), "");
    try {
        AnyValue bad(static_cast<ValueType>(15));
        ADD_FAILURE();
    } catch (const AnyValueTypeException& e) {
        EXPECT_STREQ(e.what(), "AnyValue type missmatch");
    }
}

TEST(AnyValue, TypedAccessNeverConverts)
{
    AnyValue value(5u);
    EXPECT_EQ(value.get<unsigned int>(), 5u);
    EXPECT_THROW(value.get<int>(), AnyValueTypeException);
    value.get<unsigned int>() = 9;
    EXPECT_EQ(value.toString(), "9");
    const AnyValue text("abc");
    EXPECT_EQ(text.get<MString>(), "abc");
    EXPECT_THROW(text.get<MDString>(), AnyValueTypeException);
}

TEST(AnyValue, ComparisonAcrossTypesOrdersByCode)
{
    EXPECT_FALSE(AnyValue(5).equals(AnyValue(5u)));
    EXPECT_TRUE(AnyValue(5).lessThan(AnyValue(0u)));
    EXPECT_TRUE(AnyValue(5u).greaterThan(AnyValue(5)));
    EXPECT_TRUE(AnyValue(true).greaterThan(AnyValue(1e300)));
    EXPECT_FALSE(AnyValue(1).equals(AnyValue(1.0)));
    EXPECT_TRUE(AnyValue(MNull()) == AnyValue(MNull()));
    EXPECT_FALSE(AnyValue(MNull()) < AnyValue(MNull()));
}

struct Order {
    const char* name;
    AnyValue a;
    AnyValue b;
    bool equal;
    bool less;
    bool greater;
};

TEST(AnyValue, ComparisonWithinTypes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Order> cases = {
        {"schar sign", AnyValue(static_cast<signed char>(-1)), AnyValue(static_cast<signed char>(1)), false, true,
         false},
        {"uchar unsigned", AnyValue(static_cast<unsigned char>(255)), AnyValue(static_cast<unsigned char>(1)), false,
         false, true},
        {"int64 sign", AnyValue(std::int64_t{-1}), AnyValue(std::int64_t{0}), false, true, false},
        {"uint64 top bit", AnyValue(~std::uint64_t{0}), AnyValue(std::uint64_t{1}), false, false, true},
        {"bool", AnyValue(false), AnyValue(true), false, true, false},
        {"float nan", AnyValue(std::nanf("")), AnyValue(std::nanf("")), false, false, false},
        {"double nan", AnyValue(nan), AnyValue(1.0), false, false, false},
        {"zero signs", AnyValue(0.0), AnyValue(-0.0), true, false, false},
        {"block prefix", AnyValue(MBlock{1, 2}), AnyValue(MBlock{1, 2, 0}), false, true, false},
        {"block bytes unsigned", AnyValue(MBlock{1, 0xFF}), AnyValue(MBlock{1, 2, 0}), false, false, true},
        {"string bytes unsigned", AnyValue("\xE9"), AnyValue("z"), false, false, true},
        {"string equal", AnyValue("abc"), AnyValue("abc"), true, false, false},
        // Lists compare element by element, so a changed list is seen as a change.
        {"list differs", AnyValue(MDString{"a"}), AnyValue(MDString{"b"}), false, true, false},
        {"list prefix", AnyValue(MDString{"a", "b"}), AnyValue(MDString{"a"}), false, false, true},
        {"list equal", AnyValue(MDString{"a", "b"}), AnyValue(MDString{"a", "b"}), true, false, false},
    };
    for (const Order& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.equals(c.b), c.equal);
        EXPECT_EQ(c.a.notEquals(c.b), !c.equal);
        EXPECT_EQ(c.a.lessThan(c.b), c.less);
        EXPECT_EQ(c.a.greaterThan(c.b), c.greater);
        EXPECT_EQ(c.b.greaterThan(c.a), c.less);
    }
}

TEST(AnyValue, AssignmentKeepsOrChangesTheType)
{
    AnyValue value(3);
    value = AnyValue(7);
    EXPECT_EQ(value.getType(), 4);
    EXPECT_EQ(value.get<int>(), 7);

    value = AnyValue("text");
    EXPECT_EQ(value.getType(), 9);
    EXPECT_EQ(value.get<MString>(), "text");

    AnyValue list(MDString{"x"});
    value = list;
    list.get<MDString>().push_back("y"); // the copy is independent
    EXPECT_EQ(value.get<MDString>(), MDString{"x"});

    value = AnyValue(2.5f);
    EXPECT_EQ(value.getType(), 6);
    value = value; // self-assignment changes nothing
    EXPECT_EQ(value.get<float>(), 2.5f);

    AnyValue moved(MBlock{1, 2});
    AnyValue target(std::move(moved));
    EXPECT_EQ(target.get<MBlock>(), (MBlock{1, 2}));
    EXPECT_EQ(moved.getType(), 11); // a moved-from value is the default value, never empty
    moved = std::move(target);
    EXPECT_EQ(moved.get<MBlock>(), (MBlock{1, 2}));
}

TEST(AnyValue, PayloadAssignBetweenTypesIsRefused)
{
    AnyValueEntry<float> f(1.5f);
    const AnyValueEntry<double> d(2.0);
    try {
        f.assign(d);
        ADD_FAILURE();
    } catch (const AnyValueTypeException& e) {
        EXPECT_STREQ(e.what(), "AnyValue type missmatch");
    }
    EXPECT_EQ(f.value, 1.5f);
    f.assign(f);
    EXPECT_EQ(f.value, 1.5f);

    std::unique_ptr<AnyValueEntryBase> copy(f.clone());
    EXPECT_TRUE(copy->equals(f));
    EXPECT_EQ(copy->getType(), 6);
}

TEST(AnyValue, NumbersInAndOut)
{
    AnyValue i(0);
    i.fromDouble(2.5);
    EXPECT_EQ(i.get<int>(), 3);
    i.fromDouble(-2.5);
    EXPECT_EQ(i.get<int>(), -3);
    AnyValue b(false);
    b.fromDouble(0.5);
    EXPECT_FALSE(b.get<bool>());
    b.fromDouble(0.51);
    EXPECT_TRUE(b.get<bool>());
    EXPECT_EQ(b.toDouble(), 1.0);

    AnyValue text("12");
    EXPECT_EQ(text.toDouble(), 0.0); // text is never parsed by toDouble
    text.fromDouble(5.0);
    EXPECT_EQ(text.get<MString>(), "12");
    EXPECT_EQ(text.getType(), 9);

    AnyValue big(~std::uint64_t{0});
    EXPECT_EQ(big.toDouble(), 18446744073709551616.0);
}

TEST(AnyValue, FromStringKeepsTheType)
{
    AnyValue value(std::uint64_t{5});
    value.fromString("abc");
    EXPECT_EQ(value.getType(), 11);
    EXPECT_EQ(value.get<std::uint64_t>(), 0u);
    AnyValue null{MNull()};
    null.fromString("x");
    EXPECT_EQ(null.getType(), 14);
}

TEST(FastAnyValue, HoldsItsPayloadInside)
{
    FastAnyValue<int> fast(7);
    EXPECT_EQ(fast.getType(), 4);
    EXPECT_EQ(tagged(fast), (Bytes{0x04, 0x00, 0x00, 0x00, 0x07}));

    // Code handed the value may replace it with another type and back.
    AnyValue& asValue = fast;
    asValue = AnyValue("other");
    EXPECT_EQ(fast.getType(), 9);
    asValue = AnyValue(9);
    EXPECT_EQ(fast.get<int>(), 9);

    FastAnyValue<MString> text(MString("abc"));
    EXPECT_EQ(text.get<MString>(), "abc");
    // Even a string payload is a member of the value itself, not a heap object.
    const auto* begin = reinterpret_cast<const char*>(&text);
    const auto* entry = reinterpret_cast<const char*>(&text.getEntry());
    EXPECT_TRUE(entry >= begin && entry < begin + sizeof(text));
    const AnyValue copy(text);
    EXPECT_EQ(copy.get<MString>(), "abc");
    AnyValue moved(std::move(text)); // an inside payload is copied, never stolen
    EXPECT_EQ(moved.get<MString>(), "abc");
    EXPECT_EQ(text.get<MString>(), "abc");
}

TEST(FastAnyValue, ReadFromStreamReplacesThePayload)
{
    FastAnyValue<short> fast(1);
    MemoryStream s;
    AnyValue(MDString{"a"}).writeToStream(s);
    fast.readFromStream(s);
    EXPECT_EQ(fast.getType(), 13);
    EXPECT_EQ(fast.get<MDString>(), MDString{"a"});
    const FastAnyValue<short> copy(fast);
    EXPECT_EQ(copy.get<MDString>(), MDString{"a"});
}

TEST(AnyValue, TextRoundTripUnderEachTypesDefaultFormat)
{
    // Floats and doubles use the hexadecimal default, so their text gives back every bit.
    const std::vector<AnyValue> values = {
        AnyValue(static_cast<signed char>(-128)),
        AnyValue(static_cast<unsigned char>(255)),
        AnyValue(static_cast<short>(-32768)),
        AnyValue(static_cast<unsigned short>(65535)),
        AnyValue(-2147483647 - 1),
        AnyValue(4294967295u),
        AnyValue(0.1f),
        AnyValue(-1.0 / 3.0),
        AnyValue(MBlock{0, 1, 0xFE, 0xFF}),
        AnyValue("a|b c"),
        AnyValue(std::numeric_limits<std::int64_t>::min()),
        AnyValue(~std::uint64_t{0}),
        AnyValue(true),
        AnyValue(MDString{"x", "y z"}),
        AnyValue(MNull()),
    };
    for (const AnyValue& value : values) {
        SCOPED_TRACE(value.getType());
        const StringFormat format =
            ModelTypeFactoryBase::forType(static_cast<std::uint32_t>(value.getType())).getDefaultFormat();
        AnyValue back(static_cast<ValueType>(value.getType()));
        back.fromString(value.toString(format));
        EXPECT_TRUE(back.equals(value)) << value.toString(format);
    }
}
