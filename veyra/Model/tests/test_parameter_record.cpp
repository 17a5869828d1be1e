// A parameter's stream record, its attributes by kind and by name, its flags and names.
#include "parameter_test_support.h"

#include "stream_test_support.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ParameterTest {
namespace {

using Bytes = std::vector<unsigned char>;
using Calls = std::vector<std::string>;

using VeyraTest::VersionedStream;

// Returns a copy, so what happens to the stream later doesn't change bytes already taken.
Bytes bytesOf(const MemoryStream& stream)
{
    return stream.getData();
}

// The record is one byte for "no own name", one for "no alias", two of state flags (7), five
// 4-byte indices, the 4-byte value 5 and one byte for "no override": 1 + 1 + 2 + 20 + 4 + 1 = 29.
// Numbers are stored high byte first.
TEST(ParameterRecord, IntRecordIsTwentyNineBytes)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 100, 5, 0);
    auto parameter = makeParameter(*definition);
    MemoryStream stream;
    parameter->writeToStream(stream);
    Bytes expected{0x00, 0x00, 0x00, 0x07};
    expected.insert(expected.end(), 20, 0x00);
    expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x05, 0x00});
    EXPECT_EQ(bytesOf(stream), expected);
    EXPECT_EQ(expected.size(), 29u);
}

// A null value takes no bytes, so the 21 zeros are the 20 bytes of the indices and the byte that
// says there is no override.
TEST(ParameterRecord, NullRecordIsTwentyFiveBytes)
{
    RecordingOwner owner;
    auto definition = makeDefinition<MNull>(&owner, {"tavrin.common.null"}, {}, {}, {}, {});
    auto parameter = makeParameter(*definition);
    MemoryStream stream;
    parameter->writeToStream(stream);
    Bytes expected{0x00, 0x00, 0x00, 0x07};
    expected.insert(expected.end(), 21, 0x00);
    EXPECT_EQ(bytesOf(stream), expected);
}

// Reading a record restores stored state and isn't a set: the definition is read only and limited
// to 100, yet 250 goes in and the owner gets no call.
TEST(ParameterRecord, ReadingStoresAsStoredWithoutLimitsOrHooks)
{
    RecordingOwner owner;
    owner.setMarker(1);
    auto definition = makeDefinition<int>(
        &owner, {"tavrin.common.number", ParameterFlags::Default | ParameterFlags::ReadOnly}, 0, 100, 5, 0);
    auto parameter = makeParameter(*definition);
    parameter->setName("Level");
    // Making and naming the parameter may have left calls behind; only those of the read are to be
    // looked at.
    owner.calls.clear();

    // No name (the own name stays), alias "in", state flags 3, indices 1..5, value 250.
    Bytes record{0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 'i', 'n', 0x00, 0x03};
    for (std::uint32_t word : {1u, 2u, 5u, 3u, 4u})
        record.insert(record.end(), {0x00, 0x00, 0x00, static_cast<unsigned char>(word)});
    // 0xFA is 250, and the last byte says that no override follows.
    record.insert(record.end(), {0x00, 0x00, 0x00, 0xFA, 0x00});
    MemoryStream stream;
    stream.write(record.data(), record.size());
    parameter->readFromStream(stream);

    EXPECT_EQ(parameter->peekValue(), 250); // above the maximum, taken as stored
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(parameter->getName(), "Level");
    EXPECT_EQ(parameter->getAlias(), "in");
    EXPECT_EQ(parameter->getStateFlags(), 3);
    // The order in the stream isn't that of the array: the words come as 1, 2, 5, 3, 4, so the
    // third word read lands in the last place. Writer and reader must keep to the same order, or
    // stored indices end up in the wrong places.
    EXPECT_EQ(parameter->getMemberIndices(), (std::array<std::uint32_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(parameter->getOverride(), nullptr);

    // Writing the parameter again must give the bytes that were read, apart from the name changed
    // here, which proves that both directions agree on the layout.
    MemoryStream back;
    parameter->setName("");
    parameter->writeToStream(back);
    Bytes expected = record;
    expected[0] = 0x01; // an empty own name is still a name
    // The name is now present, so its four length bytes, all zero, follow the marker byte and push
    // the rest of the record back.
    expected.insert(expected.begin() + 1, {0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(bytesOf(back), expected);
}

// The marker byte decides whether there is an own name, not its length. Here it is 1 with length
// 0, so the empty name counts and "member5" no longer shows; with marker 0 the member name would
// stay.
TEST(ParameterRecord, EmptyNameInARecordHidesTheMemberName)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 100, 5, 0);
    auto parameter = makeParameter(*definition);
    EXPECT_EQ(parameter->getName(), "member5");
    Bytes record{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07};
    record.insert(record.end(), 20, 0x00);
    record.insert(record.end(), {0x00, 0x00, 0x00, 0x05, 0x00});
    MemoryStream stream;
    stream.write(record.data(), record.size());
    parameter->readFromStream(stream);
    EXPECT_TRUE(parameter->hasOwnName());
    EXPECT_EQ(parameter->getName(), "");
}

// The maximum and the flags arrive with the override, while the texts {"X", "Y"} stay behind, so a
// parameter restored from a record shows the definition's texts until its own are set again.
TEST(ParameterRecord, OverrideTravelsWithTheRecordButNotItsTexts)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 100, 5, 0);
    definition->recordValueTexts({"A", "B"});
    auto source = makeParameter(*definition);
    source->setMax(50);
    source->setFlags(0x20, false);
    source->setValueTexts({"X", "Y"});
    MemoryStream stream;
    source->writeToStream(stream);

    auto copy = makeParameter(*definition);
    owner.calls.clear();
    copy->readFromStream(stream);
    EXPECT_TRUE(owner.calls.empty());
    // Asserted and not just expected, as the checks below rely on an override having been read.
    ASSERT_NE(copy->getOverride(), nullptr);
    EXPECT_EQ(copy->getMax(), 50);
    EXPECT_EQ(copy->getFlags(false), 0x20u);
    EXPECT_EQ(copy->getValueTexts(), (std::list<std::string>{"A", "B"})); // the definition's, as created
    // The read ends exactly at the end of the record, so whatever followed in the same stream
    // would be found in its place.
    EXPECT_EQ(stream.getPosition(), stream.size());
}

// What one parameter's own limits, default, flags and texts are, to compare two.
struct OwnFields {
    int step, min, max, defaultValue;
    std::uint32_t flags;
    std::list<std::string> texts;
    // The defaulted comparison takes in each member, so a field added to this struct is compared
    // too, provided fieldsOf fills it.
    bool operator==(const OwnFields&) const = default;
};

// The values must stand in the order of the struct's members, since four neighbouring ints swapped
// here would still compile. getFlags(false) gives the flags without what the owner would add.
OwnFields fieldsOf(Parameter<int>& parameter)
{
    return {parameter.getStepSize(), parameter.getMin(),        parameter.getMax(),
            parameter.getDefault(),  parameter.getFlags(false), parameter.getValueTexts()};
}

// Copies share one override by pointer, and the first change to one of them gives that one its
// own. Equal pointers show the sharing, and equal fields show that a change didn't leak into the
// others.
TEST(ParameterRecord, CopiesHoldTheOverrideUntilOneOfThemChangesIt)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 100, 5, 0);
    definition->recordValueTexts({"A", "B"});
    auto source = makeParameter(*definition);
    source->setMax(50);
    source->setValueTexts({"X", "Y"});
    // Taken after the source's last change; the later comparisons of unchanged copies are made
    // against this.
    const OwnFields before = fieldsOf(*source);
    // A record whose override differs from the source's.
    auto other = makeParameter(*definition);
    other->setMax(70);
    MemoryStream record;
    other->writeToStream(record);
    // copyRecord hands over ownership through the base type. release gives up the pointer and the
    // new unique_ptr takes it at once, so there is one owner; the downcast holds because the
    // source is a Parameter<int>.
    const auto copyOf = [](const Parameter<int>& parameter) {
        return std::unique_ptr<Parameter<int>>(static_cast<Parameter<int>*>(parameter.copyRecord().release()));
    };
    // Each entry must lead to fields other than those held before, or the inequality checks below
    // fail: the maximum goes from 50 to 40, the default from 5 to 30, and the record brings 70.
    const std::pair<const char*, std::function<void(Parameter<int>&)>> changes[] = {
        {"step", [](Parameter<int>& p) { p.setStepSize(2); }},
        {"minimum", [](Parameter<int>& p) { p.setMin(10); }},
        {"maximum", [](Parameter<int>& p) { p.setMax(40); }},
        {"default", [](Parameter<int>& p) { p.setDefault(30); }},
        {"flags", [](Parameter<int>& p) { p.setFlags(0x20, false); }},
        {"texts", [](Parameter<int>& p) { p.setValueTexts({"Z"}); }},
        {"record read",
         [&record](Parameter<int>& p) {
             // The same record is read twice in one round, by the changed copy and then by the
             // original. Clearing puts the stream back to its start with the bytes kept; without
             // it the second read would begin at the end.
             record.clear();
             p.readFromStream(record);
         }},
    };
    // Flags set to those held already (a copy's start-up marks) change nothing: the copy keeps the
    // override it holds with the others.
    auto marked = copyOf(*source);
    marked->setFlags(marked->getFlags(false), false);
    // The pointer is still shared, so the setter compares before it makes an own override; without
    // that, merely starting up a copy would cost it the sharing.
    EXPECT_EQ(marked->getOverride(), source->getOverride());
    EXPECT_EQ(fieldsOf(*marked), before);
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // Fresh copies for each kind of change, two of them taken from the same original, so that
        // both a sibling and the one copied from can be seen to stay as they were.
        auto original = copyOf(*source);
        auto changed = copyOf(*original);
        auto sibling = copyOf(*original);
        ASSERT_NE(original->getOverride(), nullptr);
        EXPECT_EQ(changed->getOverride(), original->getOverride());
        EXPECT_EQ(sibling->getOverride(), original->getOverride());
        EXPECT_EQ(fieldsOf(*changed), before);
        change(*changed);
        // The changed copy holds its own, the rest carried over; the others keep what they held.
        EXPECT_NE(changed->getOverride(), original->getOverride());
        EXPECT_NE(fieldsOf(*changed), before);
        EXPECT_EQ(fieldsOf(*original), before);
        EXPECT_EQ(fieldsOf(*sibling), before);
        EXPECT_EQ(sibling->getOverride(), original->getOverride());
        // The one copied from, changed after, leaves the copy as it was taken.
        change(*original);
        // The original has let go of the shared override, which the sibling still holds with the
        // old values, so the override has to live as long as one holder is left.
        EXPECT_NE(fieldsOf(*original), before);
        EXPECT_EQ(fieldsOf(*sibling), before);
        // The source is untouched by the round, so the next one starts from the same fields.
        EXPECT_EQ(fieldsOf(*source), before);
    }
}

// The stream's version decides which parts are expected: version 1 has neither indices nor an
// override mark, so the value follows the state flags directly.
TEST(ParameterRecord, OlderVersionsLackTheIndicesAndTheOverride)
{
    RecordingOwner owner;
    auto definition = makeDefinition<short>(&owner, {}, 0, 100, 5, 0);
    auto parameter = makeParameter(*definition);
    // Version 1: base part without indices, then the value; nothing after it is read.
    VersionedStream v1(1, {0x00, 0x00, 0x00, 0x05, 0x00, 0x2A, 0x01});
    parameter->readFromStream(v1);
    EXPECT_EQ(parameter->peekValue(), 42);
    EXPECT_EQ(parameter->getStateFlags(), 5);
    // Two marker bytes, two of state flags and two of the short 0x002A = 42 make 6. The seventh
    // byte, 0x01, would announce an override in the newer layout and must stay unread.
    EXPECT_EQ(v1.getPosition(), 6u);
    EXPECT_EQ(parameter->getOverride(), nullptr);
}

// Reading isn't all or nothing: parts are stored as they arrive. The cut record ends inside the
// first index, so the state flags have already changed to 3 while the value is still 5. A caller
// that catches the exception holds a partly read parameter.
TEST(ParameterRecord, ShortRecordFailsAndKeepsWhatWasRead)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 100, 5, 0);
    auto parameter = makeParameter(*definition);
    MemoryStream stream;
    const Bytes cut{0x00, 0x00, 0x00, 0x03, 0x00, 0x00};
    stream.write(cut.data(), cut.size());
    EXPECT_THROW(parameter->readFromStream(stream), ModelStreamReadException);
    EXPECT_EQ(parameter->getStateFlags(), 3);
    EXPECT_EQ(parameter->peekValue(), 5);
}

// Unlike a whole record, a tagged value goes in as a set and the owner is told. The first byte is
// the type, 4 for int and 6 for float, and it has to match: the float 1.0 is refused, not
// converted.
TEST(ParameterRecord, TaggedValuesSetThroughTheOwnerAndRefuseOtherTypes)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 100, 5, 0);
    auto parameter = makeParameter(*definition);
    MemoryStream out;
    parameter->writeValue(out);
    EXPECT_EQ(bytesOf(out), (Bytes{0x04, 0x00, 0x00, 0x00, 0x05}));

    const Bytes floatOne{0x06, 0x3F, 0x80, 0x00, 0x00};
    MemoryStream wrong;
    wrong.write(floatOne.data(), floatOne.size());
    // Lets the empty list below prove that the type is refused before the owner hears of a set.
    owner.calls.clear();
    EXPECT_THROW(parameter->readValue(wrong, userCaller()), AnyValueTypeException);
    EXPECT_EQ(parameter->peekValue(), 5);
    EXPECT_TRUE(owner.calls.empty());

    // 0x46 is 70, within the limits, so it is stored as it is.
    const Bytes intSeventy{0x04, 0x00, 0x00, 0x00, 0x46};
    MemoryStream right;
    right.write(intSeventy.data(), intSeventy.size());
    parameter->readValue(right, userCaller());
    EXPECT_EQ(parameter->peekValue(), 70);
    EXPECT_EQ(owner.calls.back(), "parameterChanged changed");
}

// Kind 0 is the type code, 1 the name, 2 the step, 3 and 4 the limits, 5 the law's key, 6 the
// flags, 7 the default and 0xFFFF the state flags. Values of the parameter's own type come back in
// that type, so get<int> fits here.
TEST(ParameterAttributes, KindsGiveTheirValuesAndTypes)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(
        &owner,
        {"tavrin.common.number", ParameterFlags::StoredInCurrent | ParameterFlags::ReadOnly | ParameterFlags::Sensor},
        -5, 100, 7, 2);
    auto parameter = makeParameter(*definition);
    EXPECT_EQ(parameter->getAttribute(0).get<unsigned char>(), 4);
    EXPECT_EQ(parameter->getAttribute(1).get<MString>(), "member5");
    EXPECT_EQ(parameter->getAttribute(2).get<int>(), 2);
    EXPECT_EQ(parameter->getAttribute(3).get<int>(), -5);
    EXPECT_EQ(parameter->getAttribute(4).get<int>(), 100);
    EXPECT_EQ(parameter->getAttribute(5).get<MString>(), "tavrin.common.number");
    // The flags are handed out as 16 bits. StoredInCurrent lies above them and is lost, so 0x22
    // shows just the sensor and read-only bits; getFlags gives the full word.
    EXPECT_EQ(parameter->getAttribute(6).get<unsigned short>(), 0x22);
    EXPECT_EQ(parameter->getAttribute(7).get<int>(), 7);
    EXPECT_EQ(parameter->getAttribute(0xFFFF).get<unsigned short>(), 7);
    // The message is part of what is tested, so the exception is caught by hand, and FAIL covers
    // the case that none comes.
    try {
        parameter->getAttribute(8);
        FAIL() << "no exception";
    } catch (const BadAttributeException& e) {
        EXPECT_STREQ(e.what(), "Attribute not found. Attrib id = 8");
    }

    auto booleans = makeDefinition<bool>(&owner, {"tavrin.common.boolean"}, false, true, false, false);
    EXPECT_EQ(makeParameter(*booleans)->getAttribute(0).get<unsigned char>(), 12);
}

// Three outcomes are kept apart: the right type changes the attribute and tells the owner its
// kind, a wrong type or a read-only kind is passed over in silence, and a kind that can't be set
// throws. Kind 0 can be read but belongs to the last group.
TEST(ParameterAttributes, SetsOfTheRightTypeChangeAndTellTheOwner)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 100, 7, 0);
    auto parameter = makeParameter(*definition);
    owner.calls.clear();

    parameter->setAttribute(1, AnyValue(MString("Trim")), userCaller());
    // A default set by kind leaves the current value alone: the list checked below has no
    // parameterChanged. Setting it by name, in the next test, does change the value.
    parameter->setAttribute(7, AnyValue(9), userCaller());
    parameter->setAttribute(0xFFFF, AnyValue(static_cast<unsigned short>(1)), userCaller());
    EXPECT_EQ(owner.calls,
              (Calls{"parameterStateChanged 1", "parameterStateChanged 7", "parameterStateChanged 65535"}));
    EXPECT_EQ(parameter->getName(), "Trim");
    EXPECT_EQ(parameter->getDefault(), 9);
    EXPECT_EQ(parameter->getStateFlags(), 1);

    owner.calls.clear();
    parameter->setAttribute(3, AnyValue(1.5), userCaller());          // not an int: ignored
    parameter->setAttribute(1, AnyValue(3), userCaller());            // not a string: ignored
    parameter->setAttribute(5, AnyValue(MString("x")), userCaller()); // read only
    parameter->setAttribute(6, AnyValue(static_cast<unsigned short>(0)), userCaller());
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(parameter->getMin(), 0);
    // 0xFFFE is next to the state flags' 0xFFFF and must not be taken for it.
    for (std::uint16_t kind : {std::uint16_t(0), std::uint16_t(8), std::uint16_t(0xFFFE)})
        EXPECT_THROW(parameter->setAttribute(kind, AnyValue(1), userCaller()), BadAttributeException) << kind;
}

// Names are matched case by case, so "min" is unknown although "Min" exists, and an unknown name
// throws for reads and sets alike.
TEST(ParameterAttributes, NamesMapToKindsExactly)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 100, 7, 0);
    auto parameter = makeParameter(*definition);
    std::list<std::string> names;
    ParameterBase::getBuiltinAttributeNames(names);
    EXPECT_EQ(names, (std::list<std::string>{"StepSize", "Min", "Max", "Instance_Name", "Flags", "Default",
                                             "Instance_Flags"}));
    EXPECT_EQ(parameter->getAttributeByName("Max").get<int>(), 100);
    try {
        parameter->getAttributeByName("min");
        FAIL() << "no exception";
    } catch (const BadAttributeException& e) {
        EXPECT_STREQ(e.what(), "Attribute not found. Attrib name = min");
    }
    EXPECT_THROW(parameter->setAttributeByName("Color", AnyValue(1), userCaller()), BadAttributeException);

    // A new default by name becomes the current value too.
    owner.calls.clear();
    parameter->setAttributeByName("Default", AnyValue(42), userCaller());
    EXPECT_EQ(parameter->getDefault(), 42);
    EXPECT_EQ(parameter->peekValue(), 42);
    EXPECT_EQ(owner.calls.back(), "parameterChanged changed");

    // Stream form: one tagged value, read back into the same kind.
    MemoryStream stream;
    parameter->writeAttribute(stream, 4);
    // Puts the stream back to its start with the bytes kept, so the value just written can be
    // read.
    stream.clear();
    auto other = makeParameter(*definition);
    // The stream holds the tagged value and not its kind, so the maximum 100 written as kind 4 can
    // be read as kind 3 and becomes the minimum. The reader has to know which kind comes next.
    other->readAttribute(stream, 3, userCaller());
    EXPECT_EQ(other->getMin(), 100);
}

// Each test runs on a definition with its bit alone and on one with all the other bits. The first
// shows that the bit is enough, the second that no other bit stands in for it.
TEST(ParameterFlagsTest, TestsReadTheirBitsAndResolvedOnesAskTheOwner)
{
    RecordingOwner owner;
    struct Case {
        std::uint32_t bit;
        bool (ParameterBase::*test)();
    };
    const Case cases[] = {
        {ParameterFlags::Sensor, &ParameterBase::isSensor},
        {ParameterFlags::EventType, &ParameterBase::isEventType},
        {ParameterFlags::ReadOnly, &ParameterBase::isReadOnly},
        {ParameterFlags::WriteOnly, &ParameterBase::isWriteOnly},
        {ParameterFlags::Const, &ParameterBase::isConst},
        {ParameterFlags::Unique, &ParameterBase::isUnique},
        {ParameterFlags::StoredInPresets, &ParameterBase::isStoredInPresets},
        {ParameterFlags::NoInitialSet, &ParameterBase::isNoInitialSet},
        {ParameterFlags::StoredInCurrent, &ParameterBase::isStoredInCurrent},
        {ParameterFlags::Provisioning, &ParameterBase::isProvisioning},
        {ParameterFlags::Resettable, &ParameterBase::isResettable},
        {ParameterFlags::RequiresMute, &ParameterBase::requiresMute},
        {ParameterFlags::InFaults, &ParameterBase::isInFaults},
    };
    for (const Case& c : cases) {
        auto definition = makeDefinition<int>(&owner, {"tavrin.common.number", c.bit}, 0, 1, 0, 0);
        auto with = makeParameter(*definition);
        auto definitionWithout = makeDefinition<int>(&owner, {"tavrin.common.number", ~c.bit}, 0, 1, 0, 0);
        auto without = makeParameter(*definitionWithout);
        // The inner parentheses are needed, since a call binds more tightly than the member
        // pointer operator.
        EXPECT_TRUE(((*with).*c.test)()) << std::hex << c.bit;
        EXPECT_FALSE(((*without).*c.test)()) << std::hex << c.bit;
    }

    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number", 0}, 0, 1, 0, 0);
    auto parameter = makeParameter(*definition);
    // The definition has no flags at all, so a true answer below can come only from the owner.
    owner.addedFlags = ParameterFlags::StoredInPresets;
    owner.calls.clear();
    EXPECT_TRUE(parameter->isStoredInPresets()); // resolved: the owner's word
    EXPECT_FALSE(parameter->getFlags(false) & ParameterFlags::StoredInPresets);
    // One call although the flags were read twice: getFlags(false) returns the stored word without
    // asking the owner.
    EXPECT_EQ(owner.calls, (Calls{"adjustParameterFlags"}));
    // With true the owner's additions are put into the stored flags, so StoredInPresets now shows
    // even in the unresolved word.
    parameter->setFlags(ParameterFlags::Const, true);
    EXPECT_EQ(parameter->getFlags(false), ParameterFlags::Const | ParameterFlags::StoredInPresets);
}

// Bit 16, 0x10000, is named by its absence: without it the list says NOT_STORED_IN_PRESETS. The
// masks are applied first, so a mask without that bit brings up the name even if the flag is set,
// as 0x10000 & 0x100 = 0 gives "nsip".
TEST(ParameterFlagsTest, FlagNamesListInOrderAndMaskFirst)
{
    RecordingOwner owner;
    const auto namesOf = [&](std::uint32_t flags, bool shortForm, std::uint32_t definitionMask,
                             std::uint32_t instanceMask) {
        auto definition = makeDefinition<int>(&owner, {"tavrin.common.number", flags}, 0, 1, 0, 0);
        std::list<std::string> names;
        // The first mask applies to the definition's flags and the second to the state flags, so
        // an instance mask of 0 drops ENABLED and its like.
        makeParameter(*definition)->getFlagNames(names, shortForm, definitionMask, instanceMask);
        return names;
    };
    using Names = std::list<std::string>;
    EXPECT_EQ(namesOf(0x10000, false, 0xFFFFFFFF, 0xFFFF), (Names{"ENABLED", "USE_MIN_OUT", "USE_MAX_OUT"}));
    EXPECT_EQ(namesOf(0, false, 0xFFFFFFFF, 0xFFFF),
              (Names{"NOT_STORED_IN_PRESETS", "ENABLED", "USE_MIN_OUT", "USE_MAX_OUT"}));
    EXPECT_EQ(namesOf(0x3FF01FA, false, 0xFFFFFFFF, 0),
              (Names{"SENSOR", "MODIFIED", "EVENT_TYPE", "READONLY", "CONST", "UNIQUE", "WRITEONLY", "NO_INITIAL_SET",
                     "STORED_IN_CURRENT", "NOT_SYNCHRONIZED", "NO_VALUE_OPTIMIZATION", "NO_SUBSCRIBE_ALL"}));
    // Names without a short form, such as MODIFIED, appear in full in the short list too, so a
    // reader of it must expect both kinds.
    EXPECT_EQ(namesOf(0x3FF01FA, true, 0xFFFFFFFF, 0xFFFF),
              (Names{"sen", "MODIFIED", "EVENT_TYPE", "ro", "c", "uni", "wo", "nis", "sic", "nsyn", "nvo", "nsub", "en",
                     "USE_MIN_OUT", "USE_MAX_OUT"}));
    EXPECT_EQ(namesOf(0x3C10000, true, 0xFFFFFFFF, 0), (Names{}));  // bits 22..25 have no names
    // 0x390100 includes bit 16, so both given bits pass the mask and only the unique flag is
    // named.
    EXPECT_EQ(namesOf(0x10100, true, 0x390100, 0), (Names{"uni"})); // the client's mask
    EXPECT_EQ(namesOf(0x10000, true, 0x100, 0), (Names{"nsip"}));   // masked before the test
}

// A path is the owner's path, a slash and the name. For the root "/" no second slash is added,
// which gives "/Gain" and not "//Gain".
TEST(ParameterNames, PathsAddressesAndTheEnableSwitch)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 1, 0, 0);
    auto parameter = makeParameter(*definition);
    EXPECT_EQ(parameter->getPath(), "/Main/Input/member5");
    owner.path = "/";
    // An empty alias here means no alias, unlike an empty own name, which counts as one.
    parameter->setNames("Gain", "");
    EXPECT_EQ(parameter->getPath(), "/Gain");
    EXPECT_FALSE(parameter->hasAlias());
    parameter->setAlias("g");
    EXPECT_EQ(parameter->getAlias(), "g");
    const LocalObjectAddress address = parameter->getAddress();
    EXPECT_EQ(address.objectId, 7);
    EXPECT_EQ(address.memberId, 5u);

    owner.calls.clear();
    // A new parameter is already enabled, so nothing changes and the owner isn't told.
    parameter->setEnabled(true, userCaller());
    EXPECT_TRUE(owner.calls.empty());
    // Clears the lowest bit, 7 to 6, and leaves the two out-value switches alone. The owner hears
    // of kind 65535, the state flags as a whole.
    parameter->setEnabled(false, userCaller());
    EXPECT_EQ(parameter->getStateFlags(), 6);
    EXPECT_EQ(owner.calls, (Calls{"parameterStateChanged 65535"}));
    EXPECT_TRUE(parameter->requestUpdate());
}

// "Gain" costs its four characters and one more byte. A minimum other than the definition's needs
// an override, which adds its full size although only one field differs.
TEST(ParameterMemory, GrowsWithTheNameAndTheOverride)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 100, 0, 0);
    auto parameter = makeParameter(*definition);
    const std::uint32_t bare = parameter->getMemoryUsage();
    parameter->setName("Gain");
    EXPECT_EQ(parameter->getMemoryUsage(), bare + 5);
    parameter->setMin(1);
    EXPECT_EQ(parameter->getMemoryUsage(), bare + 5 + sizeof(ParameterOverride<int>));
}

} // namespace
} // namespace ParameterTest
