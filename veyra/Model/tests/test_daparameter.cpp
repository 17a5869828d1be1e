/*
 * Exercises a control that holds a two-dimensional grid of typed elements with bounds, a default,
 * pending marks and listeners. A write goes through the index check, conversion and limiting, then
 * stores the value, marks the element and tells the listeners, and the tests pin what each stage
 * does and what its failure leaves behind. Resizing and reading a record replace the grid as a
 * whole, so the refusal tests compare the control before and after. Several tests depend on the
 * order of their writes, because marks and listener calls add up.
 */
#include "parameters/daparameter.h"
#include "values/modeltypefactory.h"

#include "typeddefinition_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace TypedDefinitionTest;

namespace {

// Builds the int control used by many of the tests. The id 9 and the name are relied on further
// down: the exception texts contain the id, and the refused reads check that the name is still
// there.
DAParameter<int> intControl(std::uint32_t flags, std::uint32_t sizeX, std::uint32_t sizeY, int lo = -10, int hi = 10,
                            int defaultValue = 0)
{
    return DAParameter<int>(9, "gain", flags, 0, lo, hi, defaultValue, sizeX, sizeY, "", "");
}

} // namespace

TEST(DAParameter, IndexRules)
{
    auto control = intControl(0, 4, 2);
    ASSERT_EQ(control.getElementCount(), 8u);
    struct Case {
        DAParameterIndex index;
        bool valid;
        std::uint64_t linear;
    };
    // The linear index is y * 4 + x and is checked against the element count alone, not against
    // each side: (3, 1) gives 7, the last element, and (0, 2) gives 8, the first one outside.
    const Case cases[] = {
        {{3, 1}, true, 7},
        {{0, 2}, false, 8},
        {{4, 0}, true, 4}, // x past the row still reaches an element: (0, 1)
        {{7, 0}, true, 7},
        {{0, 0}, true, 0},
        // Large pairs do not wrap around onto an element.
        {{0xFFFFFFFF, 1}, false, 0xFFFFFFFFull + 4},
        {{0xFFFFFFFC, 0xFFFFFFFF}, false, 0xFFFFFFFCull + 0xFFFFFFFFull * 4},
    };
    RecordingListener listener;
    control.addListener(&listener);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index.x) + ", " + std::to_string(c.index.y));
        // The sum needs 64 bits: 0xFFFFFFFF + 1 * 4 cut to 32 bits would be 3, which is an
        // existing element.
        EXPECT_EQ(control.getLinearIndex(c.index), c.linear);
        if (c.valid) {
            // Each element gets its own linear index as value. These are 0 to 7, inside the
            // bounds, so limiting cannot hide a write to the wrong element.
            EXPECT_NO_THROW(control.setTypedValue(static_cast<int>(c.linear), c.index));
            EXPECT_EQ(control.getTypedValue(c.index), static_cast<int>(c.linear));
        } else {
            // Taken before the refused calls to show that the index is checked first: a throwing
            // call leaves no mark and tells no listener.
            const std::size_t calls = listener.calls.size();
            const std::int32_t pending = control.getPendingCount();
            EXPECT_THROW(control.setTypedValue(1, c.index), BadDAParameterIndexException);
            EXPECT_THROW(control.setDouble(1.0, c.index), BadDAParameterIndexException);
            EXPECT_THROW(control.setText("1", c.index), BadDAParameterIndexException);
            EXPECT_THROW(control.setValue(AnyValue(1), c.index), BadDAParameterIndexException);
            EXPECT_THROW(control.getDouble(c.index), BadDAParameterIndexException);
            EXPECT_THROW(control.getText(c.index), BadDAParameterIndexException);
            EXPECT_THROW(control.getValue(c.index), BadDAParameterIndexException);
            MemoryStream out;
            EXPECT_THROW(control.writeElement(out, c.index), BadDAParameterIndexException);
            EXPECT_EQ(listener.calls.size(), calls);
            EXPECT_EQ(control.getPendingCount(), pending);
        }
    }
    // This element was written as (4, 0), so reading it as (0, 1) shows that both pairs name the
    // same one.
    EXPECT_EQ(control.getTypedValue({0, 1}), 4);
    try {
        control.setTypedValue(0, {0, 2});
        FAIL();
    } catch (const BadDAParameterIndexException& error) {
        EXPECT_STREQ(error.what(), "Control index out of bounds. Control ID = 9Index = 0, 2");
    }
}

TEST(DAParameter, WritesClampAndAlwaysTellTheListeners)
{
    auto control = intControl(0, 2, 1);
    RecordingListener first;
    RecordingListener second;
    second.answer = false;
    control.addListener(&first);
    control.addListener(&second);

    // The return value says whether the stored value changed. It does not come from the listeners,
    // the last of which answers false here.
    EXPECT_TRUE(control.setTypedValue(20, {1, 0}));
    EXPECT_EQ(control.getTypedValue({1, 0}), 10);
    // 30 is limited to 10, which is already stored, so nothing changes. The listeners are still
    // called and get a changed flag of false.
    EXPECT_FALSE(control.setTypedValue(30, {1, 0}));
    EXPECT_EQ(control.getTypedValue({1, 0}), 10);
    EXPECT_TRUE(control.setTypedValue(-11, {0, 0}));
    EXPECT_EQ(control.getTypedValue({0, 0}), -10);

    ASSERT_EQ(first.calls.size(), 3u);
    EXPECT_EQ(second.calls.size(), 3u);
    EXPECT_EQ(first.calls[0].control, &control);
    EXPECT_EQ(first.calls[0].index, DAParameterIndex(1, 0));
    EXPECT_TRUE(first.calls[0].changed);
    EXPECT_FALSE(first.calls[1].changed);
    // The last listener's answer is the notification's result.
    EXPECT_FALSE(control.notifyListeners({0, 0}, true));
}

TEST(DAParameter, FlagsDecideMarksAndListeners)
{
    struct Case {
        std::uint32_t flags;
        bool marks;
        bool tells;
    };
    // Bit 0x01 switches off the marks, and 0x10 or 0x20 each switch off the listeners; 0x04 and
    // 0x08 affect neither. The value itself is stored in every case.
    for (const Case& c : {Case{0, true, true}, Case{0x01, false, true}, Case{0x10, true, false},
                          Case{0x20, true, false}, Case{0x04 | 0x08, true, true}}) {
        SCOPED_TRACE(c.flags);
        auto control = intControl(c.flags, 3, 1);
        RecordingListener listener;
        control.addListener(&listener);
        EXPECT_TRUE(control.setTypedValue(5, {2, 0}));
        EXPECT_EQ(control.getTypedValue({2, 0}), 5);
        EXPECT_EQ(control.isPending({2, 0}), c.marks);
        EXPECT_EQ(control.getPendingCount(), c.marks ? 1 : 0);
        EXPECT_EQ(listener.calls.size(), c.tells ? 1u : 0u);
    }
}

TEST(DAParameter, PendingMarksAreCountedOncePerElementOnEveryPath)
{
    DAParameter<float> control(3, "trim", 0, 0, -1.0f, 1.0f, 0.0f, 2, 2, "", "");
    // Seven calls follow on four elements, through each way of writing and through markPending. A
    // second call on a marked element must not count again, so the total is 4.
    control.setTypedValue(0.5f, {0, 0});
    control.setDouble(0.25, {0, 0});
    control.setText("0.75", {1, 0});
    control.setValue(AnyValue(-0.5f), {0, 1});
    MemoryStream element;
    // The element form carries its type, so the value has to be written as a float to be accepted
    // by this control.
    AnyValue(0.125f).writeToStream(element);
    control.readElement(element, {0, 1});
    control.markPending({1, 1});
    control.markPending({1, 1});
    EXPECT_EQ(control.getPendingCount(), 4);
    EXPECT_TRUE(control.hasPending());

    // The second argument decides whether the mark is cleared; with false the call only looks.
    EXPECT_TRUE(control.takePending({0, 0}, false));
    EXPECT_EQ(control.getPendingCount(), 4);
    EXPECT_TRUE(control.takePending({0, 0}, true));
    EXPECT_FALSE(control.takePending({0, 0}, true));
    // An index outside the grid gives false here, whereas the getters and setters throw for it.
    EXPECT_FALSE(control.takePending({0, 9}, true));
    EXPECT_EQ(control.getPendingCount(), 3);
    // The loop also visits (0, 0), whose mark is already gone. The count must end at 0 and not
    // below.
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 2; ++x)
            control.takePending({x, y}, true);
    EXPECT_FALSE(control.hasPending());
    EXPECT_EQ(control.getPendingCount(), 0);
}

TEST(DAParameter, ConversionsAreLimitedAfterwards)
{
    auto percent = intControl(0, 1, 1, 0, 100);
    // The double is first converted to the element type and then limited: 150.4 becomes 150 and
    // then 100.
    EXPECT_TRUE(percent.setDouble(150.4, {0, 0}));
    EXPECT_EQ(percent.getTypedValue({0, 0}), 100);
    // 100 is already stored from the write before, so this reports no change.
    EXPECT_FALSE(percent.setDouble(100.0, {0, 0}));
    EXPECT_TRUE(percent.setDouble(2.5, {0, 0}));
    EXPECT_EQ(percent.getTypedValue({0, 0}), 3);

    auto narrow = intControl(0, 1, 1, 5, 10, 7);
    // Unreadable text converts to 0, which is then raised to the low bound of 5. Neither the
    // default 7 nor the old value is kept.
    narrow.setText("abc", {0, 0});
    EXPECT_EQ(narrow.getTypedValue({0, 0}), 5);

    DAParameter<unsigned char> bytes(1, "b", 0, 0, 0, 255, 0, 1, 1, "", "");
    // The conversion to a byte comes before the limiting: 300 - 256 = 44, which lies inside 0 to
    // 255 and stays.
    bytes.setDouble(300.0, {0, 0});
    EXPECT_EQ(bytes.getTypedValue({0, 0}), 44);
    DAParameter<unsigned char> low(1, "b", 0, 0, 0, 40, 0, 1, 1, "", "");
    // With a high bound of 40 the same 44 is limited afterwards, which shows the order of the two
    // steps.
    low.setDouble(300.0, {0, 0});
    EXPECT_EQ(low.getTypedValue({0, 0}), 40);

    DAParameter<double> wide(1, "d", 0, 0, -1.0, 1.0, 0.0, 1, 1, "", "");
    // A NaN is neither below nor above a bound, so it passes the limits. Writing it again still
    // counts as a change, because NaN does not equal itself.
    EXPECT_TRUE(wide.setTypedValue(std::nan(""), {0, 0}));
    EXPECT_TRUE(std::isnan(wide.getTypedValue({0, 0})));
    EXPECT_TRUE(wide.setTypedValue(std::nan(""), {0, 0}));

    DAParameter<bool> flag(1, "f", 0, 0, false, true, false, 1, 1, "", "");
    // Exactly one half converts to false, which is what the control already holds.
    EXPECT_FALSE(flag.setDouble(0.5, {0, 0}));
    EXPECT_TRUE(flag.setDouble(0.51, {0, 0}));
    EXPECT_EQ(flag.getText({0, 0}), "true");
    EXPECT_EQ(flag.getDouble({0, 0}), 1.0);
}

TEST(DAParameter, WrongTypesAreRefused)
{
    auto control = intControl(0, 1, 1);
    try {
        // setValue does not convert between types, not even from float to int; setDouble and
        // setText are the calls that do.
        control.setValue(AnyValue(1.0f), {0, 0});
        FAIL();
    } catch (const BadDAParameterTypeException& error) {
        EXPECT_STREQ(error.what(), "Incorrect control type. Control ID = 9");
    }
    MemoryStream element;
    AnyValue(MString("7")).writeToStream(element);
    // A well-formed value of another type raises a type error, while bytes that cannot be read as
    // a value raise a stream error below. Callers need to handle both.
    EXPECT_THROW(control.readElement(element, {0, 0}), AnyValueTypeException);
    EXPECT_EQ(control.getTypedValue({0, 0}), 0);

    MemoryStream broken = streamOf({99, 0, 0});
    EXPECT_THROW(control.readElement(broken, {0, 0}), ModelStreamReadException);
}

TEST(DAParameter, TextControlsAssignAndListsCompareElementWise)
{
    DAParameter<MString> text(1, "t", 0, 0, "", "", "-", 2, 1, "", "");
    EXPECT_EQ(text.getText({1, 0}), "-");
    EXPECT_TRUE(text.setText("left", {0, 0}));
    // Text is stored as given, and comparison with the old text decides the return value.
    EXPECT_FALSE(text.setText("left", {0, 0}));
    // Text has no numeric form here, so the double is 0.
    EXPECT_EQ(text.getDouble({0, 0}), 0.0);

    DAParameter<MDString> lists(1, "l", 0, 0, {}, {}, {"x"}, 1, 1, "", "");
    RecordingListener listener;
    lists.addListener(&listener);
    // The bar separates the items of a list in its text form.
    EXPECT_TRUE(lists.setText("a|b", {0, 0}));
    EXPECT_EQ(lists.getTypedValue({0, 0}), (MDString{"a", "b"}));
    // A newly built list with the same items counts as equal, so the comparison goes by content.
    // The listener still hears of it, which makes three calls for two changes.
    EXPECT_FALSE(lists.setTypedValue({"a", "b"}, {0, 0}));
    EXPECT_TRUE(lists.setTypedValue({"a", "c"}, {0, 0}));
    EXPECT_EQ(listener.calls.size(), 3u);

    DAParameter<MBlock> blocks(1, "b", 0, 0, {}, {}, {}, 1, 1, "", "");
    // The text form of a block is base64; these four characters hold the three bytes checked next.
    EXPECT_TRUE(blocks.setText("AQID", {0, 0}));
    EXPECT_EQ(blocks.getTypedValue({0, 0}), (MBlock{1, 2, 3}));
    EXPECT_FALSE(blocks.setTypedValue(MBlock{1, 2, 3}, {0, 0}));
}

TEST(DAParameter, NullControlsNeverChangeButStillMarkAndTell)
{
    DAParameter<MNull> control(2, "n", 0, 0, {}, {}, {}, 3, 1, "", "");
    RecordingListener listener;
    control.addListener(&listener);
    // This type has a single value, so no write can change it. Marking and telling do not depend
    // on a change and still happen.
    EXPECT_FALSE(control.setTypedValue(MNull(), {2, 0}));
    EXPECT_FALSE(control.setDouble(4.0, {1, 0}));
    EXPECT_EQ(control.getPendingCount(), 2);
    EXPECT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(control.getValue({0, 0}).getValueType(), ValueType::Null);
    EXPECT_EQ(control.getText({0, 0}), "null");
}

TEST(DAParameter, SizesAndResizing)
{
    // A size of 0 counts as 1 in either direction, in the constructor as well as in resize, so a
    // control has at least one element.
    auto single = intControl(0, 0, 0);
    EXPECT_EQ(single.getElementCount(), 1u);
    EXPECT_EQ(single.getSizeX(), 1u);
    EXPECT_EQ(single.getSizeY(), 1u);
    single.resize(3, 0);
    EXPECT_EQ(single.getElementCount(), 3u);

    // The default 7 differs from the values 0 to 5 written below, so elements added later can be
    // told from old ones.
    auto control = intControl(0, 2, 3, -10, 10, 7);
    // Runs through all six elements with x alone, using the rule that x may go past its row. Each
    // write leaves a mark, and the next call takes one away, leaving 5.
    for (int i = 0; i < 6; ++i)
        control.setTypedValue(i, {static_cast<std::uint32_t>(i), 0});
    control.takePending({1, 0}, true);

    control.resize(3, 2); // same count: only the geometry changes
    EXPECT_EQ(control.getElementCount(), 6u);
    // The elements keep their linear order and only their coordinates move: the value 3 was at (1,
    // 1) with two columns and is at (0, 1) with three.
    EXPECT_EQ(control.getTypedValue({0, 1}), 3);
    EXPECT_EQ(control.getPendingCount(), 5);

    // Growing from 6 to 8 adds linear elements 6 and 7, which are (0, 3) and (1, 3). They hold the
    // default and carry no mark, so the count stays 5.
    control.resize(2, 4);
    EXPECT_EQ(control.getElementCount(), 8u);
    EXPECT_EQ(control.getTypedValue({0, 3}), 7);
    EXPECT_EQ(control.getTypedValue({1, 3}), 7);
    EXPECT_FALSE(control.isPending({0, 3}));
    EXPECT_EQ(control.getPendingCount(), 5);

    control.resize(0, 0); // cut marks no longer count
    EXPECT_EQ(control.getElementCount(), 1u);
    EXPECT_EQ(control.getPendingCount(), 1);
    // Element 0 survives the cut with its value and its mark.
    EXPECT_EQ(control.getTypedValue({0, 0}), 0);
    EXPECT_THROW(control.getTypedValue({1, 0}), BadDAParameterIndexException);

    DAParameter<bool> bits(1, "b", 0, 0, false, true, true, 8, 1, "", "");
    bits.resize(4, 2);
    // Grows from 8 to 12 elements; (3, 2) is the last new one and has to hold the default, true.
    bits.resize(4, 3);
    EXPECT_TRUE(bits.getTypedValue({3, 2}));
}

TEST(DAParameter, TooManyElementsAreRefusedBeforeAllocating)
{
    // 65536 by 65536 wrapped to no elements at all; 65535 by 65535 asked for 32 GiB.
    EXPECT_THROW(intControl(0, 65536, 65536), VeyraException);
    EXPECT_THROW(intControl(0, 65535, 65535), VeyraException);
    // The limit counts elements, not bytes, so it also holds for a type that carries no data.
    EXPECT_THROW((DAParameter<MNull>(1, "n", 0, 0, MNull(), MNull(), MNull(), 100000, 1, "", "")), VeyraException);

    auto control = intControl(0, 2, 3, -10, 10, 7);
    control.setTypedValue(5, {1, 2});
    // The size is checked before anything is stored, so sizes, count and values below are those
    // from before the call.
    EXPECT_THROW(control.resize(65536, 65536), VeyraException);
    EXPECT_THROW(control.resize(4294967295u, 4294967295u), VeyraException);
    EXPECT_EQ(control.getSizeX(), 2u);
    EXPECT_EQ(control.getSizeY(), 3u);
    EXPECT_EQ(control.getElementCount(), 6u);
    EXPECT_EQ(control.getTypedValue({1, 2}), 5);
    // 256 * 256 is 65536, exactly the limit, which is still allowed.
    control.resize(256, 256);
    EXPECT_EQ(control.getElementCount(), DAParameterBase::MaxElementCount);

    // A control record may not claim more either, even with its counts in agreement.
    ByteWriter bytes;
    // 65537 is one above the limit. Count, X times Y and the number of marks agree with each
    // other, so they give no reason of their own to refuse the record.
    bytes.text("big").u32(1).u32(65537).u32(65537).u32(1).u32(65537);
    for (int i = 0; i < 65537; ++i)
        bytes.u8(0);
    bytes.u32(0).text("").text("").u32(0);
    MemoryStream stream = streamOf(bytes.bytes);
    auto target = intControl(0, 2, 3);
    EXPECT_THROW(target.read(stream), ModelStreamReadException);
    // The control still has its 2 by 3 elements, so the refused record has not resized it.
    EXPECT_EQ(target.getElementCount(), 6u);
}

TEST(DAParameter, ListenersAreHeldOnceAndMayLeaveWhileCalled)
{
    auto control = intControl(0, 1, 1);
    RecordingListener a;
    RecordingListener b;
    RecordingListener c;
    control.addListener(&a);
    control.addListener(&b);
    // Adding a listener again does not add a second entry. With the third one added below, the
    // calling order is b, a, c.
    control.addListener(&a); // moves to the end
    EXPECT_EQ(control.getListenerCount(), 2u);
    control.addListener(&c);
    // b is called first and removes itself during the call, so a and c are still to come. Both
    // have to be reached, which means the walk over the listeners must survive a removal.
    b.onCall = [&] { control.removeListener(&b); };
    control.setTypedValue(1, {0, 0});
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(c.calls.size(), 1u);
    // From this write on b is no longer called, while a has now been told twice.
    control.setTypedValue(2, {0, 0});
    EXPECT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(a.calls.size(), 2u);
    control.removeListener(&a);
    control.removeListener(&c);
    // With no listener left there is no last answer, and the result is false.
    EXPECT_FALSE(control.notifyListeners({0, 0}, true));
}

TEST(DAParameter, IntControlRecordMatchesItsLayout)
{
    DAParameter<int> control(7, "gain", 0x04, 3, -100, 100, 0, 2, 1, "ch", "");
    // One of the two elements is written, so the record below has to show one clear and one set
    // mark.
    control.setTypedValue(-5, {1, 0});
    MemoryStream stream;
    control.write(stream);
    // Negative numbers are stored in two's complement: 0xFFFFFF9C is the low bound -100 and
    // 0xFFFFFFFB is the written -5. The marks have their own count of 2 before the bytes 0 and 1,
    // and the values have another count before theirs.
    const Bytes expected = ByteWriter()
                               .text("gain")
                               .u32(7)
                               .u32(2)
                               .u32(2)
                               .u32(1)
                               .u32(2)
                               .u8(0)
                               .u8(1)
                               .u32(0x04)
                               .text("ch")
                               .text("")
                               .u32(3)
                               .u32(0xFFFFFF9C)
                               .u32(100)
                               .u32(0)
                               .u32(2)
                               .u32(0)
                               .u32(0xFFFFFFFB)
                               .bytes;
    EXPECT_EQ(stream.getData(), expected);

    DAParameter<bool> bits(1, "b", 0, 0, false, true, true, 3, 1, "", "");
    bits.setTypedValue(false, {1, 0});
    MemoryStream bitStream;
    bits.write(bitStream);
    const Bytes& written = bitStream.getData();
    // The ten bytes start with the low bound 0, and the count of 3 takes four of them, highest
    // byte first. Bools are not packed into bits, so the three values take three bytes.
    const Bytes tail(written.end() - 10, written.end());
    EXPECT_EQ(tail, (Bytes{0, 1, 1, 0, 0, 0, 3, 1, 0, 1})); // max, default, count, one byte per element
}

// Holds nothing itself; it is there so that the test body below is built once for each type in
// AllValueTypes.
template <class T>
class DAParameterTyped : public ::testing::Test {};
TYPED_TEST_SUITE(DAParameterTyped, AllValueTypes);

TYPED_TEST(DAParameterTyped, RoundTripsThroughTheFactory)
{
    using T = TypeParam;
    // The id has its top bit set, so treating it as a signed number somewhere along the way would
    // show.
    DAParameter<T> original(0x80000001, "ctl", 0x22, 5, Samples<T>::a(), Samples<T>::b(), Samples<T>::c(), 3, 2, "cx",
                            "cy");
    original.setTypedValue(Samples<T>::a(), {2, 1});
    original.setTypedValue(Samples<T>::b(), {1, 0});
    MemoryStream stream;
    // write does not put the type code into the record. The writer has to store it in front, since
    // the reader needs it to choose the factory before it has a control to read into.
    stream.writeUChar(original.getType());
    original.write(stream);

    // The factory hands over a new control that the caller owns, held here through the base class.
    std::unique_ptr<DAParameterBase> read(ModelTypeFactoryBase::forType(stream.readUChar()).createDAParameter());
    RecordingListener listener;
    read->addListener(&listener);
    read->read(stream);
    // The record must be used up exactly, because a wrong length would shift whatever follows it
    // in a stream.
    EXPECT_EQ(stream.getPosition(), stream.size());
    auto* typed = dynamic_cast<DAParameter<T>*>(read.get());
    // Stops the test here, since the lines below use the pointer.
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->getName(), "ctl");
    EXPECT_EQ(typed->getControlId(), 0x80000001u);
    EXPECT_EQ(typed->getFlags(), 0x22u);
    EXPECT_EQ(typed->getAuxValue(), 5u);
    EXPECT_EQ(typed->getSizeX(), 3u);
    EXPECT_EQ(typed->getSizeY(), 2u);
    EXPECT_EQ(typed->getSizeXMetaKey(), "cx");
    EXPECT_EQ(typed->getSizeYMetaKey(), "cy");
    EXPECT_TRUE(typed->getMinimum() == Samples<T>::a());
    EXPECT_TRUE(typed->getMaximum() == Samples<T>::b());
    EXPECT_TRUE(typed->getDefault() == Samples<T>::c());
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            EXPECT_TRUE(typed->getTypedValue({x, y}) == original.getTypedValue({x, y})) << x << "," << y;
            EXPECT_EQ(typed->isPending({x, y}), original.isPending({x, y}));
        }
    // The marks are part of the record, so the two elements written in the original are pending in
    // the copy too.
    EXPECT_EQ(typed->getPendingCount(), 2);
    // Reading keeps the listeners and tells them nothing.
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(typed->getListenerCount(), 1u);

    // The element form is a tagged value.
    MemoryStream element;
    original.writeElement(element, {1, 0});
    AnyValue tagged;
    tagged.readFromStream(element);
    EXPECT_EQ(tagged.getType(), valueTypeCode<T>);
    EXPECT_TRUE(tagged.get<T>() == Samples<T>::b());
}

// The declared counts of a control record must agree with each other and with the data.
TEST(DAParameter, RecordsWhoseCountsDisagreeAreRefusedAndChangeNothing)
{
    // name, id, count, x, y, marks, flags, keys, aux, min, max, default, values
    auto record = [](std::uint32_t count, std::uint32_t x, std::uint32_t y, std::uint32_t marks, std::uint32_t values) {
        ByteWriter out;
        out.text("g").u32(1).u32(count).u32(x).u32(y).u32(marks);
        for (std::uint32_t i = 0; i < marks; ++i)
            out.u8(1);
        out.u32(0).text("").text("").u32(0).u32(0).u32(100).u32(0).u32(values);
        // At most 8 values are written whatever count is declared. The case that claims 0xFFFFFFFF
        // values therefore stays a small record, and the reader has to refuse it from the count.
        for (std::uint32_t i = 0; i < std::min(values, 8u); ++i)
            out.u32(42);
        return out.bytes;
    };
    {
        // The consistent form reads.
        MemoryStream stream = streamOf(record(4, 2, 2, 4, 4));
        auto control = intControl(0, 1, 1);
        // Shows that the builder itself makes a readable record, so the refusals below come from
        // the counts and not from a wrong layout.
        control.read(stream);
        EXPECT_EQ(control.getElementCount(), 4u);
        EXPECT_EQ(control.getPendingCount(), 4);
        EXPECT_EQ(control.getTypedValue({1, 1}), 42);
    }
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // A size of 0 is refused in a record, although the constructor turns it into 1. In the
    // wrapping case 0x10000 * 0x10000 is 2^32, which cut to 32 bits is 0 and would match the
    // declared count.
    const Case cases[] = {
        {"count above X times Y", record(8, 2, 2, 8, 8)},
        {"count below X times Y", record(2, 2, 2, 2, 2)},
        {"X size 0", record(0, 0, 5, 0, 0)},
        {"Y size 0", record(0, 5, 0, 0, 0)},
        {"X times Y wraps to the count", record(0, 0x10000, 0x10000, 0, 0)},
        {"fewer marks", record(4, 2, 2, 3, 4)},
        {"more marks", record(4, 2, 2, 5, 4)},
        {"fewer values", record(4, 2, 2, 4, 3)},
        {"more values", record(4, 2, 2, 4, 5)},
        {"huge value count", record(4, 2, 2, 4, 0xFFFFFFFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto control = intControl(0, 3, 1, -10, 10, 1);
        // Name, size, value and mark all differ from those in the records, so even a partly
        // applied read would be noticed.
        control.setTypedValue(2, {2, 0});
        MemoryStream stream = streamOf(c.bytes);
        EXPECT_THROW(control.read(stream), ModelStreamReadException);
        // Untouched and still consistent.
        EXPECT_EQ(control.getName(), "gain");
        EXPECT_EQ(control.getElementCount(), 3u);
        EXPECT_EQ(control.getTypedValue({2, 0}), 2);
        EXPECT_EQ(control.getPendingCount(), 1);
        // A control that had taken over four elements from a record would accept this index.
        EXPECT_THROW(control.getTypedValue({3, 0}), BadDAParameterIndexException);
    }
}

TEST(DAParameter, ShortRecordsAreRefusedAndChangeNothing)
{
    DAParameter<MDString> original(4, "names", 0, 0, {}, {}, {"a"}, 2, 1, "k", "");
    original.setTypedValue({"b", "c"}, {1, 0});
    MemoryStream stream;
    original.write(stream);
    // The last line of the lambda runs only if read returns without throwing, so a short record
    // that is accepted makes the test fail.
    expectEveryPrefixRefused(stream.getData(), [](ModelStream& s) {
        DAParameter<MDString> read;
        read.read(s);
        ADD_FAILURE() << "read a short record";
    });
    DAParameter<MDString> read;
    // Cuts three bytes off the end, inside the last value. Name, sizes and marks have been
    // readable by then, yet the control must still be as it was when constructed, with one element
    // and no name.
    MemoryStream half = streamOf(Bytes(stream.getData().begin(), stream.getData().end() - 3));
    EXPECT_THROW(read.read(half), ModelStreamReadException);
    EXPECT_EQ(read.getElementCount(), 1u);
    EXPECT_EQ(read.getName(), "");
}
