// What every one of the fifteen parameter types shares: the record survives the stream, the
// tagged value carries the type, and limits, meta values and law values come from the definition.
#include "parameter_test_support.h"

#include "values/modelstream.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

namespace ParameterTest {
namespace {

template <class T>
T sampleValue()
{
    if constexpr (std::is_same_v<T, bool>)
        return true;
    else if constexpr (std::is_floating_point_v<T>)
        return T(-2.5);
    else if constexpr (std::is_arithmetic_v<T>)
        return T(42);
    else if constexpr (std::is_same_v<T, MBlock>)
        return MBlock{0, 1, 0xFF};
    else if constexpr (std::is_same_v<T, MString>)
        return MString("Main left");
    else if constexpr (std::is_same_v<T, MDString>)
        return MDString{"a", "", "c"};
    else
        return MNull();
}

template <class T>
T lowestOf()
{
    if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
        return std::numeric_limits<T>::lowest();
    else
        return T{};
}

template <class T>
T highestOf()
{
    if constexpr (std::is_arithmetic_v<T>)
        return std::numeric_limits<T>::max();
    else
        return T{};
}

template <class T>
class EveryType : public ::testing::Test {
protected:
    void SetUp() override
    {
        definition = makeDefinition<T>(&owner, {}, lowestOf<T>(), highestOf<T>(), T{}, T{});
        parameter = makeParameter(*definition);
    }

    RecordingOwner owner;
    std::unique_ptr<TestDefinition<T>> definition;
    std::unique_ptr<Parameter<T>> parameter;
};

using AllTypes = ::testing::Types<signed char, unsigned char, short, unsigned short, int, unsigned int, float, double,
                                  MBlock, MString, std::int64_t, std::uint64_t, bool, MDString, MNull>;
TYPED_TEST_SUITE(EveryType, AllTypes);

TYPED_TEST(EveryType, RecordWithOverrideReadsBackIntoAFreshParameter)
{
    using T = TypeParam;
    this->parameter->setValue(sampleValue<T>(), internalCaller, false, false);
    this->parameter->setNames("Level", "lvl");
    this->parameter->setMemberIndices(1, 2, 3, 4, 5);
    this->parameter->setDefault(sampleValue<T>());
    MemoryStream stream;
    this->parameter->writeToStream(stream);

    auto copy = makeParameter(*this->definition);
    this->owner.calls.clear();
    copy->readFromStream(stream);
    EXPECT_EQ(stream.getPosition(), stream.size());
    EXPECT_TRUE(this->owner.calls.empty());
    EXPECT_EQ(copy->peekValue(), sampleValue<T>());
    EXPECT_EQ(copy->getName(), "Level");
    EXPECT_EQ(copy->getAlias(), "lvl");
    EXPECT_EQ(copy->getMemberIndices(), this->parameter->getMemberIndices());
    ASSERT_NE(copy->getOverride(), nullptr);
    EXPECT_EQ(copy->getDefault(), sampleValue<T>());
    EXPECT_TRUE(copy->isDefault());
}

TYPED_TEST(EveryType, TaggedValuesCarryTheTypeAndSetTheSameValue)
{
    using T = TypeParam;
    const AnyValue given(sampleValue<T>());
    this->parameter->setAnyValue(given, userCaller(), true, false);
    const AnyValue read = this->parameter->getAnyValue(userCaller(), false, false);
    EXPECT_EQ(read.getType(), this->parameter->getType());
    EXPECT_EQ(read.getType(), valueTypeCode<T>);
    EXPECT_TRUE(read == given);

    MemoryStream stream;
    this->parameter->writeValue(stream);
    stream.clear();
    auto other = makeParameter(*this->definition);
    other->readValue(stream, userCaller());
    EXPECT_EQ(other->peekValue(), sampleValue<T>());
}

TYPED_TEST(EveryType, AValueIsHeldOnlyAsItIsStoredAndOfTheParametersType)
{
    using T = TypeParam;
    this->parameter->setValue(sampleValue<T>(), internalCaller, false, false);
    const std::string text = this->parameter->getAnyValue(internalCaller, false, true).toString();
    this->owner.calls.clear();
    EXPECT_TRUE(this->parameter->holdsValue(AnyValue(sampleValue<T>())));
    if constexpr (!std::is_same_v<T, MNull>) {
        EXPECT_FALSE(this->parameter->holdsValue(AnyValue(T{})));
    }
    // Another type's value is not held, even one whose text is the parameter's.
    const AnyValue other = std::is_same_v<T, MString> ? AnyValue(7) : AnyValue(MString(text));
    EXPECT_FALSE(this->parameter->holdsValue(other));
    // Asked of the value in place: no rights, no read hooks.
    EXPECT_TRUE(this->owner.calls.empty());
}

TEST(ParameterHoldsValue, AZeroIsHeldOnlyWithItsSignAndANaNNever)
{
    RecordingOwner owner;
    auto definition = makeDefinition<float>(&owner, {}, -100.0f, 100.0f, 0.0f, 0.0f);
    auto parameter = makeParameter(*definition);
    parameter->setValue(0.0f, internalCaller, false, false);
    EXPECT_TRUE(parameter->holdsValue(AnyValue(0.0f)));
    EXPECT_FALSE(parameter->holdsValue(AnyValue(-0.0f)));
    parameter->setValue(-0.0f, internalCaller, false, false);
    EXPECT_TRUE(parameter->holdsValue(AnyValue(-0.0f)));
    EXPECT_FALSE(parameter->holdsValue(AnyValue(0.0f)));
    EXPECT_FALSE(parameter->holdsValue(AnyValue(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FALSE(parameter->holdsValue(AnyValue(0.0)));
}

TYPED_TEST(EveryType, DescriptionComesFromTheDefinition)
{
    this->definition->setMeta("Veyra.ScaleMarks", AnyValue(MString("0,6,12")));
    EXPECT_EQ(this->parameter->getMeta("Veyra.ScaleMarks", AnyValue()).template get<MString>(), "0,6,12");
    EXPECT_EQ(this->parameter->getMeta("missing", AnyValue(3)).template get<int>(), 3);
    EXPECT_EQ(this->parameter->getMetaMap().size(), 1u);
    EXPECT_EQ(this->parameter->getClassName(), "");
    EXPECT_EQ(&this->parameter->getControlLawBase(), this->definition->getControlLawBase());
    EXPECT_EQ(this->parameter->getDefinition(), this->definition.get());
    EXPECT_EQ(this->parameter->getMin(), lowestOf<TypeParam>());
    EXPECT_EQ(this->parameter->getHighestValue(), highestOf<TypeParam>());
}

TEST(ParameterLaws, LawValuesAreTheLawsPresets)
{
    RecordingOwner owner;
    auto definition = makeDefinition<float>(&owner, {"tavrin.common.lineargain"}, -80.0f, 12.0f, 0.0f, 0.1f);
    auto parameter = makeParameter(*definition);
    EXPECT_FALSE(parameter->getLawValues().empty());
    EXPECT_EQ(&parameter->getLawValues(), &definition->getControlLaw().getValues());
}

} // namespace
} // namespace ParameterTest
