/*
 * Checks property instance definitions from storage to evaluation. The first tests pass a
 * definition through a tree copy and through its binary record, and look at what init leaves
 * behind when the value has the wrong type. The PropertyScripts tests then put a definition into a
 * structure, expand that into a fresh object and read the result from the object's own meta
 * values. There the script decides the stored value, converted to the property's value type, while
 * a skip mask or a false condition keeps the property out altogether.
 */
#include "definitions/propertyinstancedefinition.h"

#include "typeddefinition_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TypedDefinitionTest;

template <class T>
class PropertyInstanceDefinitionTyped : public ::testing::Test {};
TYPED_TEST_SUITE(PropertyInstanceDefinitionTyped, AllValueTypes);

TYPED_TEST(PropertyInstanceDefinitionTyped, RoundTripsThroughTheTree)
{
    using T = TypeParam;
    auto original = std::make_unique<PropertyInstanceDefinition<T>>(nullptr);
    original->init(nullptr, "channels", AnyValue(Samples<T>::b()), true, "2 + 2");

    PropertyInstanceDefinition<T>* copy = nullptr;
    // The original is given away here and must not be used again. The returned tree is kept in a
    // local while copy, a plain pointer filled by the call, is read.
    auto tree = copyThroughTree(std::move(original), nullptr, copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPropertyName(), "channels");
    EXPECT_TRUE(copy->isFromXml());
    EXPECT_EQ(copy->getScript(), "2 + 2");
    EXPECT_TRUE(copy->getValue() == Samples<T>::b());
    EXPECT_EQ(copy->getValueType(), valueTypeCode<T>);
}

TEST(PropertyInstanceDefinition, RecordLayoutAndFlagByte)
{
    PropertyInstanceDefinition<short> definition(nullptr);
    definition.init(nullptr, "n", AnyValue(short(-2)), true, "1");
    MemoryStream stream;
    definition.writeToStream(stream);
    // After the member header come the name, the flag byte, the script and last the value in its
    // own width: -2 as a short is 0xFFFE.
    const Bytes expected = ByteWriter().emptyMemberHeader().text("n").u8(1).text("1").u16(0xFFFE).bytes;
    EXPECT_EQ(stream.getData(), expected);

    Bytes patched = expected;
    // Index 21 is the flag byte: 16 bytes of header and 5 for the text "n" come before it. The
    // value 2 must still read as true.
    patched[16 + 5] = 2;
    MemoryStream in = streamOf(patched);
    PropertyInstanceDefinition<short> read(nullptr);
    read.readFromStream(in);
    EXPECT_TRUE(read.isFromXml());
    EXPECT_EQ(read.getValue(), -2);

    // A record cut short at any length has to be refused instead of giving a half-read definition.
    expectEveryPrefixRefused(expected, [](ModelStream& s) {
        PropertyInstanceDefinition<short> r(nullptr);
        r.readFromStream(s);
    });
}

TEST(PropertyInstanceDefinition, InitChecksTheValueType)
{
    PropertyInstanceDefinition<int> definition(nullptr);
    EXPECT_THROW(definition.init(nullptr, "gain", AnyValue(1.0), true, "3"), AnyValueTypeException);
    // The name is stored before the type check and the script and flag after it, so a failed init
    // leaves a partly filled definition.
    EXPECT_EQ(definition.getPropertyName(), "gain");
    EXPECT_EQ(definition.getScript(), "");
    EXPECT_FALSE(definition.isFromXml());
}

class PropertyScripts : public ContextTest {
protected:
    // What one property gives when built alone into a fresh object.
    template <class T>
    AnyValue evaluate(const std::string& script, std::uint32_t skipMask = 0)
    {
        ModelObjectStructure structure(context.get());
        auto definition = std::make_unique<PropertyInstanceDefinition<T>>(context.get());
        definition->init(context.get(), "p", AnyValue(T()), true, script);
        structure.addChild(std::move(definition));
        VeyraTest::BuildTarget target(context.get());
        target.expand(structure, skipMask);
        const ValueMap& meta = target.object->getOwnMeta();
        if (meta.count("p") == 0)
            return AnyValue(MString("<none>"));
        return meta.at("p");
    }
};

TEST_F(PropertyScripts, NumbersAreRoundedAndCutToTheirWidth)
{
    struct Case {
        const char* script;
        int expected;
    };
    // Text that is a number counts as that number. Other text, nil and a script that does not
    // parse all give 0, and the value is still stored with the property's type.
    for (const Case& c : {Case{"2.5", 3}, Case{"-2.5", -3}, Case{"0.49", 0}, Case{"'abc'", 0}, Case{"'12'", 12},
                          Case{"nil", 0}, Case{"1 +", 0}}) {
        const AnyValue value = evaluate<int>(c.script);
        ASSERT_EQ(value.getValueType(), ValueType::Long) << c.script;
        EXPECT_EQ(value.get<int>(), c.expected) << c.script;
    }
    // Too large a number wraps instead of stopping at the limit: 300 - 256 = 44, and 4294967297 is
    // 2^32 + 1, which leaves 1.
    EXPECT_EQ(evaluate<signed char>("300").get<signed char>(), 44);
    EXPECT_EQ(evaluate<unsigned char>("300").get<unsigned char>(), 44);
    EXPECT_EQ(evaluate<unsigned int>("4294967297").get<unsigned int>(), 1u);
    // Doubles of this size are 2048 apart, so the sum is exact, and it lies above the signed
    // 64-bit range.
    EXPECT_EQ(evaluate<std::uint64_t>("2^63 + 2048").get<std::uint64_t>(), (std::uint64_t(1) << 63) + 2048);
    EXPECT_EQ(evaluate<float>("0.25").get<float>(), 0.25f);
    EXPECT_EQ(evaluate<double>("1/3").get<double>(), 1.0 / 3.0);
}

TEST_F(PropertyScripts, BooleansAreTrueAboveOneHalf)
{
    struct Case {
        const char* script;
        bool expected;
    };
    // The comparison is strict, so 0.5 itself is false. 0/0 is not a number, compares false with
    // everything and so gives false too.
    for (const Case& c :
         {Case{"0.5", false}, Case{"0.51", true}, Case{"true", true}, Case{"false", false}, Case{"0/0", false}}) {
        const AnyValue value = evaluate<bool>(c.script);
        ASSERT_EQ(value.getValueType(), ValueType::Boolean) << c.script;
        EXPECT_EQ(value.get<bool>(), c.expected) << c.script;
    }
}

TEST_F(PropertyScripts, TextTypesTakeTheScriptText)
{
    EXPECT_EQ(evaluate<MString>("'main ' .. 2").get<MString>(), "main 2");
    EXPECT_EQ(evaluate<MString>("{}").get<MString>(), "");
    // The script yields "a||b|"; neither the doubled bar nor the trailing one adds an empty entry.
    EXPECT_EQ(evaluate<MDString>("'a' .. '||b|'").get<MDString>(), (MDString{"a", "b"}));
    EXPECT_EQ(evaluate<MBlock>("'AQID'").get<MBlock>(), (MBlock{1, 2, 3}));
    EXPECT_EQ(evaluate<MNull>("'anything'").getValueType(), ValueType::Null);
}

TEST_F(PropertyScripts, SkipBit17AndFalseConditionsStoreNothing)
{
    // Bit 17 of the mask suppresses the property, while bit 15 leaves it alone.
    EXPECT_EQ(evaluate<int>("1", 1u << 17).toString(), "<none>");
    EXPECT_EQ(evaluate<int>("1", 1u << 15).get<int>(), 1);

    ModelObjectStructure structure(context.get());
    auto definition = std::make_unique<PropertyInstanceDefinition<int>>(context.get());
    definition->init(context.get(), "p", AnyValue(0), true, "5");
    // The condition must be set before addChild, since the move leaves the local pointer null. The
    // script "5" would store a value, so the empty meta is due to the condition.
    definition->setCondition("1 == 2");
    structure.addChild(std::move(definition));
    VeyraTest::BuildTarget target(context.get());
    target.expand(structure);
    EXPECT_TRUE(target.object->getOwnMeta().empty());
}
