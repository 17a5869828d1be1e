/*
 * Checks how an Attribute of some type T holds a value between a minimum and a maximum, converts
 * it from text and doubles, looks up meta values and travels through a stream. Most tests build an
 * attribute with bounded, push a value through a setter and compare what was stored. The stream
 * tests write into a memory stream and read from that same stream, so reads follow the order of
 * the writes. MetaDefinition supplies the definition that an attribute falls back to or stays
 * linked with.
 */
#include "definitions/iattributedefinition.h"
#include "parameters/attribute.h"
#include "stream_test_support.h"
#include "values/anyvalue.h"
#include "values/modelstream.h"
#include "values/modeltypefactory.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace Veyra;

namespace {

using VeyraTest::VersionedStream;

// The map is public so a test can fill it directly. An attribute is given the address of this
// object, so declare it before the attributes that use it.
class MetaDefinition : public IAttributeDefinition {
public:
    std::uint32_t getIndex() const override { return 9; }
    AnyValue getMeta(const std::string& key, const AnyValue& defaultValue) const override
    {
        // The entry is returned whatever type it holds; the default comes back only when the key
        // is missing.
        const auto found = meta.find(key);
        return found != meta.end() ? found->second : defaultValue;
    }
    ValueMap getMetaMap() const override { return meta; }

    ValueMap meta;
};

// Fixes the id to 1, the name to "a" and the definition to none. All three arguments must deduce
// the same T, so callers with narrow types name it explicitly.
template <class T>
Attribute<T> bounded(T minimum, T maximum, T value)
{
    return Attribute<T>(1, "a", minimum, maximum, value, nullptr);
}

} // namespace

TEST(Attribute, ClampsToItsBoundsAndReclampsWhenTheyMove)
{
    Attribute<int> a = bounded(0, 10, 5);
    a.setTypedValue(15);
    EXPECT_EQ(a.getTypedValue(), 10);
    a.setTypedValue(-3);
    EXPECT_EQ(a.getTypedValue(), 0);
    // The new minimum lies above the maximum of 10. The stored 0 is below 12 and goes to 12,
    // without being cut back to 10 afterwards.
    a.setMinimumDouble(12.0);
    EXPECT_EQ(a.getTypedValue(), 12);

    Attribute<int> b = bounded(0, 10, 7);
    // The bound itself is rounded to the attribute's type, 5.4 to 5, and the stored 7 then follows
    // it down.
    b.setMaximumDouble(5.4);
    EXPECT_EQ(b.getTypedMaximum(), 5);
    EXPECT_EQ(b.getTypedValue(), 5);
    // A minimum of 3 leaves the stored 5 alone; the maximum of 4 then lowers it.
    b.setMinimumText("3");
    b.setMaximumText("4");
    EXPECT_EQ(b.getTypedValue(), 4);
}

// The minimum is tested first and the maximum only for values that are not below it. With bounds
// 10 and 3, a 5 is below 10 and becomes 10, while 10 is not below 10 but is above 3 and becomes 3.
TEST(Attribute, MinimumAboveMaximumSendsLowValuesToTheMinimumAndAllOthersToTheMaximum)
{
    struct Case {
        int given;
        int expected;
    };
    // 9 and 10 sit on either side of the switch, which depends on the minimum alone.
    for (const Case& c : {Case{5, 10}, Case{9, 10}, Case{10, 3}, Case{12, 3}, Case{2, 10}}) {
        Attribute<int> a = bounded(10, 3, 0);
        a.setTypedValue(c.given);
        EXPECT_EQ(a.getTypedValue(), c.expected) << c.given;
    }
}

TEST(Attribute, ComparesByTheSignOfItsType)
{
    Attribute<unsigned char> u = bounded<unsigned char>(10, 200, 50);
    // Read as a signed char, 255 would be -1, fall below 10 and end at the minimum instead of at
    // 200.
    u.setTypedValue(255);
    EXPECT_EQ(u.getTypedValue(), 200);
    Attribute<signed char> s = bounded<signed char>(-5, 5, 0);
    s.setTypedValue(-100);
    EXPECT_EQ(s.getTypedValue(), -5);
    Attribute<std::uint64_t> big = bounded<std::uint64_t>(0, std::numeric_limits<std::uint64_t>::max(), 0);
    // A signed comparison would see this value as -2 and send it to the minimum of 0. A detour
    // through double would lose the last digit.
    big.setTypedValue(std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_EQ(big.getTypedValue(), std::numeric_limits<std::uint64_t>::max() - 1);
    // false orders before true, so a maximum of false holds the flag down.
    Attribute<bool> flag = bounded(false, false, false);
    flag.setTypedValue(true);
    EXPECT_FALSE(flag.getTypedValue());
}

// Every ordered comparison with NaN is false, so neither the test against the minimum nor the one
// against the maximum catches it.
TEST(Attribute, NaNPassesBothBoundsAndIsStored)
{
    Attribute<float> f = bounded(0.0f, 1.0f, 0.5f);
    f.setTypedValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(f.getTypedValue()));
    Attribute<double> d = bounded(0.0, 1.0, 0.5);
    d.setValueDouble(std::nan(""));
    EXPECT_TRUE(std::isnan(d.getTypedValue()));
    // A stored NaN does not stick: the next ordinary value is clamped as usual, 2.0 to 1.0.
    d.setTypedValue(2.0);
    EXPECT_EQ(d.getTypedValue(), 1.0);
}

// The one-argument constructor uses its value as minimum and maximum too, so 9 is cut to 5 at
// first.
TEST(Attribute, SingleValueAttributeIsPinnedUntilItsBoundsChange)
{
    Attribute<int> a(5);
    EXPECT_EQ(a.getId(), 0);
    EXPECT_EQ(a.getName(), "");
    a.setTypedValue(9);
    EXPECT_EQ(a.getTypedValue(), 5);
    // The minimum stays 5, so the range is now 5 to 20 and 9 fits.
    a.setMaximumDouble(20);
    a.setTypedValue(9);
    EXPECT_EQ(a.getTypedValue(), 9);
}

TEST(Attribute, TextLikeTypesHaveNoBounds)
{
    Attribute<MString> s = bounded<MString>("b", "c", "b");
    // "a" sorts before the minimum "b" and "z" after the maximum "c", yet both are stored
    // unchanged.
    s.setTypedValue("a");
    EXPECT_EQ(s.getTypedValue(), "a");
    s.setValueText("z");
    EXPECT_EQ(s.getTypedValue(), "z");
    // A double has no text form here: it empties the text, and the empty text reads back as 0.
    s.setValueDouble(3.0);
    EXPECT_EQ(s.getTypedValue(), "");
    EXPECT_EQ(s.getValueDouble(), 0.0);
    s.setMinimumDouble(4.0); // double bounds leave text bounds alone
    EXPECT_EQ(s.getTypedMinimum(), "b");

    Attribute<MDString> list = bounded<MDString>({}, {}, {});
    // Empty pieces between separators are dropped, so the text read back is shorter than the one
    // given.
    list.setValueText("a||b|");
    EXPECT_EQ(list.getTypedValue(), (MDString{"a", "b"}));
    EXPECT_EQ(list.getValueText(), "a|b");

    Attribute<MBlock> block = bounded<MBlock>({}, {}, {});
    // A block takes its text as Base64.
    block.setValueText("AQID");
    EXPECT_EQ(block.getTypedValue(), (MBlock{1, 2, 3}));

    // A null attribute accepts the setters but keeps no value, and its text stays "null".
    Attribute<MNull> null;
    null.setValueText("anything");
    null.setValueDouble(1.0);
    EXPECT_EQ(null.getValueText(), "null");
    EXPECT_EQ(null.getValue().getType(), typeCode(ValueType::Null));
}

TEST(Attribute, ConversionsThroughText)
{
    // Value texts are matched exactly before the text is parsed as a number.
    Attribute<unsigned char> u = bounded<unsigned char>(0, 10, 0);
    u.setTexts({"off", "on"});
    struct Case {
        const char* text;
        int expected;
    };
    // One attribute serves all cases, and each expected value differs from the one left by the
    // case before, so a setter that did nothing would show. "On" matches no text because of its
    // case, has no leading number and gives 0; "300" ends at the maximum.
    for (const Case& c : {Case{"on", 1}, Case{"On", 0}, Case{"7", 7}, Case{"300", 10}, Case{"off", 0}}) {
        u.setValueText(c.text);
        EXPECT_EQ(u.getTypedValue(), c.expected) << c.text;
    }

    // A value of another type goes through its text.
    Attribute<int> i = bounded(0, 100, 50);
    // Parsing stops at the first character that is not part of the number.
    i.setValue(AnyValue(MString("12abc")));
    EXPECT_EQ(i.getTypedValue(), 12);
    // The text "2.5" parsed as an int stops at the point and gives 2, whereas setValueDouble below
    // turns the same number into 3.
    i.setValue(AnyValue(2.5));
    EXPECT_EQ(i.getTypedValue(), 2);
    i.setValue(AnyValue(40));
    EXPECT_EQ(i.getTypedValue(), 40);
    i.setValueDouble(2.5); // rounds half away from zero
    EXPECT_EQ(i.getTypedValue(), 3);
    // The rounded value is -3, which the minimum lifts to 0.
    i.setValueDouble(-2.5);
    EXPECT_EQ(i.getTypedValue(), 0);

    Attribute<bool> b = bounded(false, true, false);
    // The two routes disagree for bool: 0.7 as text is not true, but 0.7 as a double is.
    b.setValue(AnyValue(0.7));
    EXPECT_FALSE(b.getTypedValue());
    b.setValueDouble(0.7);
    EXPECT_TRUE(b.getTypedValue());
    EXPECT_EQ(b.getValueText(), "true");
    EXPECT_EQ(b.getValueDouble(), 1.0);

    Attribute<double> d = bounded(0.0, 100.0, 0.0);
    // Trailing zeros are not kept, and a whole number is written without a point.
    d.setValueText("12.5000");
    EXPECT_EQ(d.getValueText(), "12.5");
    EXPECT_EQ(d.getMaximumText(), "100");
}

TEST(Attribute, TextsAreCopiedAndAStrayIndexGivesNothing)
{
    Attribute<int> a = bounded(0, 5, 0);
    a.setTexts({"x", "y"});
    a.setTexts(a.getTexts()); // its own list: unchanged
    ASSERT_EQ(a.getTextCount(), 2u);
    EXPECT_EQ(a.getText(1), "y");
    EXPECT_EQ(a.getText(2), "");
    // The cast gives the largest index there is; a range check that added one to it would wrap to
    // 0 and let it through.
    EXPECT_EQ(a.getText(static_cast<std::size_t>(-1)), "");
}

// A single lookup asks the attribute's own entries, then the definition, then takes the caller's
// default. The merged map has the opposite priority for a key that both hold.
TEST(Attribute, MetaValuesFallBackToTheDefinition)
{
    MetaDefinition definition;
    definition.meta["k"] = AnyValue(2);
    definition.meta["d"] = AnyValue(MString("def"));
    Attribute<int> a(3, "a", 0, 10, 1, &definition);
    a.setMetaValue("k", AnyValue(1));
    a.setMetaValue("own", AnyValue(true));

    // The own entry 1 hides the definition's 2.
    EXPECT_EQ(a.getMetaValue("k", AnyValue(0)).get<int>(), 1);
    EXPECT_EQ(a.getMetaValue("d", AnyValue(0)).get<MString>(), "def");
    EXPECT_EQ(a.getMetaValue("none", AnyValue(7)).get<int>(), 7);
    const ValueMap merged = a.getMetaValues();
    EXPECT_EQ(merged.at("k").get<int>(), 2); // the definition's entry wins in the merged map
    EXPECT_TRUE(merged.at("own").get<bool>());
    // The keys are k, d and own; the shared k counts once.
    EXPECT_EQ(merged.size(), 3u);

    Attribute<int> plain = bounded(0, 1, 0);
    // With no definition linked, a missing key goes straight to the default.
    EXPECT_EQ(plain.getMetaValue("k", AnyValue(MString("x"))).get<MString>(), "x");
    plain.setMetaValue("k", AnyValue(4));
    plain.setMetaValue("k", AnyValue(MString("now text"))); // an entry may change its type
    EXPECT_EQ(plain.getMetaValues().at("k").get<MString>(), "now text");
}

// 70000 is 0x11170, and its low sixteen bits are 0x1170, or 4464. The object keeps the full id;
// the loss happens in the record.
TEST(Attribute, IdsAboveSixteenBitsAreWrittenAsTheirLowBits)
{
    Attribute<int> a(70000, "wide", 0, 1, 0, nullptr);
    EXPECT_EQ(a.getId(), 70000);
    MemoryStream s;
    a.writeToStream(s);
    // The high byte comes first.
    EXPECT_EQ(s.getData()[0], 0x11);
    EXPECT_EQ(s.getData()[1], 0x70);
    Attribute<int> back;
    back.readFromStream(s);
    EXPECT_EQ(back.getId(), 4464);
}

// Numbers are stored high byte first, and texts and lists carry a four-byte length or count in
// front. Changing the order or width of a field breaks this comparison.
TEST(Attribute, IntRecordHasTheDocumentedBytes)
{
    Attribute<int> a(2, "g", -1, 10, 3, nullptr);
    a.setTexts({"x"});
    MemoryStream s;
    a.writeToStream(s);
    const std::vector<unsigned char> expected = {
        0x00, 0x02,                                          // id
        0x00, 0x00, 0x00, 0x01, 'g',                         // name
        0x00, 0x00, 0x00, 0x00,                              // aux value
        0xFF, 0xFF, 0xFF, 0xFF,                              // minimum
        0x00, 0x00, 0x00, 0x0A,                              // maximum
        0x00, 0x00, 0x00, 0x03,                              // value
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 'x', // texts
        0x00, 0x00, 0x00, 0x00,                              // meta values
    };
    EXPECT_EQ(s.getData(), expected);
}

TEST(Attribute, EveryTypeRoundTripsThroughTheTypedRecord)
{
    for (int code = 0; code < ValueTypeCount; ++code) {
        SCOPED_TRACE(code);
        // createAttribute returns a raw pointer that the caller must delete.
        std::unique_ptr<AttributeBase> written(
            ModelTypeFactoryBase::forType(static_cast<std::uint32_t>(code)).createAttribute());
        ASSERT_EQ(written->getType(), code);
        // Bounds go in before the value; otherwise a clamping type could cut the 4 to its earlier
        // bounds.
        written->setMinimumText("1");
        written->setMaximumText("9");
        written->setValueText("4");
        written->setTexts({"a", "b"});
        written->setMetaValue("m", AnyValue(MString("v")));

        MemoryStream s;
        // writeTyped puts the type in front of the record, which lets readTyped choose the class
        // to create.
        AttributeBase::writeTyped(s, *written);
        std::unique_ptr<AttributeBase> read(AttributeBase::readTyped(s));
        // The reader must consume exactly what was written, or anything following in the same
        // stream would be misread.
        EXPECT_EQ(s.getPosition(), s.size());
        ASSERT_EQ(read->getType(), code);
        // Compared with the written attribute and not with "4", because some types, such as null,
        // do not keep that text.
        EXPECT_EQ(read->getValueText(), written->getValueText());
        EXPECT_EQ(read->getMinimumText(), written->getMinimumText());
        EXPECT_EQ(read->getMaximumText(), written->getMaximumText());
        EXPECT_EQ(read->getTexts(), written->getTexts());
        EXPECT_EQ(read->getMetaValues().at("m").get<MString>(), "v");
        // The link to a definition is not part of the record.
        EXPECT_EQ(read->getDefinition(), nullptr);
    }
}

TEST(Attribute, ReadingTakesValuesAsStoredAndKeepsTheDefinitionLink)
{
    MetaDefinition definition;
    Attribute<int> wide(1, "a", 0, 100, 80, nullptr);
    MemoryStream s;
    wide.writeToStream(s);
    Attribute<int> narrow(1, "a", 0, 10, 0, &definition);
    narrow.readFromStream(s);
    EXPECT_EQ(narrow.getTypedValue(), 80); // not clamped on reading
    EXPECT_EQ(narrow.getDefinition(), &definition);
    // Setting the value again applies the current bounds. Had the old maximum of 10 survived the
    // read, 80 would drop to 10.
    narrow.setTypedValue(narrow.getTypedValue());
    EXPECT_EQ(narrow.getTypedValue(), 80); // the bounds came with the record
}

TEST(Attribute, OldStreamsEndTheRecordAfterTheTexts)
{
    Attribute<int> a(1, "a", 0, 10, 4, nullptr);
    a.setMetaValue("new", AnyValue(1));
    MemoryStream full;
    a.writeToStream(full);
    const std::vector<unsigned char>& bytes = full.getData();

    // The bytes are a current record including its meta values, but the stream presents itself as
    // format 8, so the reader stops before them.
    VersionedStream old(8);
    old.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Attribute<int> reader(0, "", 0, 0, 0, nullptr);
    reader.setMetaValue("kept", AnyValue(2));
    reader.readFromStream(old);
    EXPECT_EQ(reader.getTypedValue(), 4);
    const ValueMap meta = reader.getMetaValues();
    // "new" stays unread in the stream, and the entry the reader already had is not cleared.
    EXPECT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta.count("kept"), 1u);
}

TEST(Attribute, SingleValueRecordCarriesAZeroAuxValue)
{
    Attribute<short> a(static_cast<short>(7));
    MemoryStream s;
    a.writeToStream(s);
    Attribute<short> back;
    back.readFromStream(s);
    EXPECT_EQ(back.getTypedAuxValue(), 0);
    EXPECT_EQ(back.getAuxValueText(), "0");
    // The bounds still travel as 7, independent of the zero auxiliary value.
    EXPECT_EQ(back.getTypedMinimum(), 7);
}

TEST(Attribute, BrokenRecordsAreRefused)
{
    MemoryStream unknown;
    unknown.writeUChar(20);
    // Written out as a try block so that the message can be checked as well as the type.
    try {
        delete AttributeBase::readTyped(unknown);
        FAIL() << "type 20 was accepted";
    } catch (const ModelStreamReadException& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }

    Attribute<MString> source(3, "name", "", "", "value", nullptr);
    MemoryStream full;
    AttributeBase::writeTyped(full, source);
    // Runs from one byte to one short of the whole record, so the cuts fall inside lengths,
    // characters and the final count.
    for (std::uint32_t cut = 1; cut < full.size(); ++cut) {
        MemoryStream shortStream;
        shortStream.write(full.getData().data(), cut);
        EXPECT_THROW(delete AttributeBase::readTyped(shortStream), ModelStreamReadException) << cut;
    }
}

TEST(Attribute, ReadValueSetsThroughTheUsualRules)
{
    Attribute<int> a = bounded(0, 10, 0);
    MemoryStream s;
    // Two values lie one after the other, and each readValue takes one. The text "42" is converted
    // and then clamped to 10; the int 6 fits.
    AnyValue(MString("42")).writeToStream(s);
    AnyValue(6).writeToStream(s);
    a.readValue(s);
    EXPECT_EQ(a.getTypedValue(), 10);
    a.readValue(s);
    EXPECT_EQ(a.getTypedValue(), 6);

    // writeValue stores the type with the value, so a plain AnyValue can read it back.
    MemoryStream out;
    a.writeValue(out);
    AnyValue back;
    back.readFromStream(out);
    EXPECT_EQ(back.get<int>(), 6);

    MemoryStream broken;
    // 99 is no known type code, so reading fails before any value is set.
    broken.writeUChar(99);
    EXPECT_THROW(a.readValue(broken), ModelStreamReadException);
}
