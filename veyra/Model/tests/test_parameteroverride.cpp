/*
 * Checks how a parameter gets its own copy of the step, minimum, maximum, default, flags and value
 * texts of a shared definition, and how that copy is shared, changed and written to a stream. The
 * two templates model both sides: a definition that several parameters refer to, and a parameter
 * that reads it until its first change calls ensure(), after which it reads its override. Later
 * tests build overrides directly and pass them through a MemoryStream, whose record holds the four
 * values and the flags but not the texts.
 */
#include "parameters/parameteroverride.h"
#include "values/modelstream.h"
#include "values/valueconversions.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

using namespace Veyra;

namespace {

// A shared definition as a parameter sees it; changed in place by the tests.
template <class T>
struct Definition {
    T getStep() const { return step; }
    T getMin() const { return min; }
    T getMax() const { return max; }
    T getDefault() const { return defaultValue; }
    std::uint32_t getFlags() const { return flags; }
    std::list<std::string> getValueTexts() const { return texts; }

    T step{};
    T min{};
    T max{};
    T defaultValue{};
    std::uint32_t flags = 0x10000;
    std::list<std::string> texts;
};

// The parameter side: reads the six items from its override once it has one.
template <class T>
struct OverridingParameter {
    explicit OverridingParameter(const Definition<T>& definition) : definition(definition) {}

    T min() const { return own ? own->getMin() : definition.getMin(); }
    T max() const { return own ? own->getMax() : definition.getMax(); }
    std::uint32_t flags() const { return own ? own->getFlags() : definition.getFlags(); }
    // ensure() works on the pointer itself: it fills an empty one from the definition, replaces
    // one that has another holder by a copy, and gives back the override to change.
    void setMin(const T& v) { ParameterOverride<T>::ensure(own, definition).min = v; }

    // Held by reference, so edits of the definition show through while own is empty; the
    // definition must outlive the parameter.
    const Definition<T>& definition;
    // Empty until the first change. Several parameters may hold the same override until one of
    // them changes it.
    std::shared_ptr<ParameterOverride<T>> own;
};

} // namespace

TEST(ParameterOverride, CreatedOnTheFirstChangeAndDetachedFromTheDefinition)
{
    Definition<int> shared{1, 0, 100, 10, 0x10002, {"a", "b"}};
    OverridingParameter<int> first(shared);
    OverridingParameter<int> second(shared);
    EXPECT_FALSE(first.own);

    first.setMin(5);
    ASSERT_TRUE(first.own);
    // The address is kept to tell a reused override from a new one with equal contents.
    ParameterOverride<int>* created = first.own.get();
    first.setMin(6); // the same override takes later changes
    EXPECT_EQ(first.own.get(), created);
    EXPECT_EQ(first.min(), 6);
    EXPECT_EQ(first.own->getStep(), 1);
    EXPECT_EQ(first.max(), 100);
    EXPECT_EQ(first.own->getDefault(), 10);
    EXPECT_EQ(first.flags(), 0x10002u);
    EXPECT_EQ(first.own->getValueTexts(), (std::list<std::string>{"a", "b"}));
    EXPECT_EQ(second.min(), 0); // the other parameter still reads the definition

    // Later changes of the definition reach only the parameters without an override.
    shared.max = 50;
    shared.flags = 0;
    shared.texts = {"z"};
    EXPECT_EQ(first.max(), 100);
    EXPECT_EQ(first.flags(), 0x10002u);
    EXPECT_EQ(first.own->getValueTexts(), (std::list<std::string>{"a", "b"}));
    EXPECT_EQ(second.max(), 50);
}

TEST(ParameterOverride, OneHeldByACopyTooIsCopiedBeforeAChange)
{
    Definition<int> shared{1, 0, 100, 10, 0x10002, {"a", "b"}};
    OverridingParameter<int> first(shared);
    first.setMin(5);
    OverridingParameter<int> copy(shared);
    copy.own = first.own;
    const ParameterOverride<int>* held = first.own.get();
    // Here copy lets go of the shared override, which leaves first as its only holder for the last
    // part of the test.
    copy.setMin(7);
    EXPECT_NE(copy.own.get(), held);
    EXPECT_EQ(copy.min(), 7);
    EXPECT_EQ(copy.max(), 100);
    EXPECT_EQ(copy.own->getValueTexts(), (std::list<std::string>{"a", "b"}));
    EXPECT_EQ(first.min(), 5);
    // Held alone again, it changes in place.
    first.setMin(8);
    EXPECT_EQ(first.own.get(), held);
    EXPECT_EQ(first.min(), 8);
    EXPECT_EQ(copy.min(), 7);
}

TEST(ParameterOverride, ChecksNothing)
{
    // The arguments run step, minimum, maximum, default, flags, texts.
    ParameterOverride<int> o(1, 0, 10, 5, 0, {});
    o.min = 20; // above the maximum, stored as given
    o.defaultValue = -4;
    EXPECT_EQ(o.getMin(), 20);
    EXPECT_EQ(o.getDefault(), -4);
}

TEST(ParameterOverride, IntRecordIsTwentyBigEndianBytes)
{
    ParameterOverride<int> o(1, -2, 300, 4, 0x01020304, {"x"});
    MemoryStream s;
    o.writeToStream(s);
    // Five fields of four bytes: 1, then -2 as FF FF FF FE, 300 as 00 00 01 2C, 4, and the flags.
    // The text "x" adds no byte.
    const std::vector<unsigned char> expected = {0, 0,    0, 1, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0,
                                                 1, 0x2C, 0, 0, 0,    4,    1,    2,    3, 4};
    EXPECT_EQ(s.getData(), expected);

    MemoryStream null;
    // An MNull value takes no room in the record, so the four flag bytes are all that is written.
    ParameterOverride<MNull>(MNull(), MNull(), MNull(), MNull(), 0xA0B0C0D0, {}).writeToStream(null);
    EXPECT_EQ(null.getData(), (std::vector<unsigned char>{0xA0, 0xB0, 0xC0, 0xD0}));
}

TEST(ParameterOverride, RecordRoundTripsButValueTextsStayWithTheReader)
{
    Definition<double> definition{0.5, -10.0, 10.0, 1.0, 7, {"low", "high"}};
    ParameterOverride<double> written(definition);
    written.max = 12.0;
    written.flags = 9;
    // Changed on the writing side only; the reader must still show the texts it took from the
    // definition.
    written.getValueTexts() = {"changed"};
    MemoryStream s;
    written.writeToStream(s);

    ParameterOverride<double> read(definition);
    read.readFromStream(s);
    EXPECT_EQ(read.getStep(), 0.5);
    EXPECT_EQ(read.getMin(), -10.0);
    EXPECT_EQ(read.getMax(), 12.0);
    EXPECT_EQ(read.getDefault(), 1.0);
    EXPECT_EQ(read.getFlags(), 9u);
    EXPECT_EQ(read.getValueTexts(), (std::list<std::string>{"low", "high"}));
}

TEST(ParameterOverride, TextTypesAndShortRecords)
{
    ParameterOverride<MDString> list({"s"}, {"a"}, {"b", "c"}, {}, 3, {});
    MemoryStream s;
    list.writeToStream(s);
    ParameterOverride<MDString> back;
    back.readFromStream(s);
    EXPECT_EQ(back.getMax(), (MDString{"b", "c"}));
    EXPECT_EQ(back.getFlags(), 3u);

    ParameterOverride<short> source(1, 2, 3, 4, 5, {});
    MemoryStream full;
    source.writeToStream(full);
    // Tries each proper prefix of the record, from no bytes at all to one byte short, so a record
    // cut inside a field fails just like one cut between two fields.
    for (std::uint32_t cut = 0; cut < full.size(); ++cut) {
        MemoryStream partial;
        partial.write(full.getData().data(), cut);
        ParameterOverride<short> target;
        EXPECT_THROW(target.readFromStream(partial), ModelStreamReadException) << cut;
    }
}
