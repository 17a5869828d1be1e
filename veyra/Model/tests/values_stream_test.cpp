#include "values/anyvalue.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace Veyra;

namespace {

using Bytes = std::vector<unsigned char>;

MemoryStream streamOf(const Bytes& bytes)
{
    MemoryStream stream;
    stream.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return stream;
}

// Runs f and returns the message of the ModelStreamReadException it throws.
template <class F>
std::string readFailure(F&& f)
{
    try {
        f();
    } catch (const ModelStreamReadException& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(ModelStream, PrimitivesAreBigEndian)
{
    MemoryStream s;
    s.writeChar(-2);
    s.writeUChar(0xAB);
    s.writeShort(-2);
    s.writeUShort(0x1234);
    s.writeInt(258);
    s.writeUInt(0xDEADBEEF);
    s.writeInt64(-2);
    s.writeUInt64(0x0102030405060708ULL);
    s.writeFloat(1.0f);
    s.writeDouble(-2.0);
    s.writeBool(true);
    const Bytes expected = {0xFE, 0xAB, 0xFF, 0xFE, 0x12, 0x34, 0x00, 0x00, 0x01, 0x02, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                            0x3F, 0x80, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(s.getData(), expected);
    EXPECT_EQ(s.bytesWritten(), expected.size());

    EXPECT_EQ(s.readChar(), -2);
    EXPECT_EQ(s.readUChar(), 0xAB);
    EXPECT_EQ(s.readShort(), -2);
    EXPECT_EQ(s.readUShort(), 0x1234);
    EXPECT_EQ(s.readInt(), 258);
    EXPECT_EQ(s.readUInt(), 0xDEADBEEFu);
    EXPECT_EQ(s.readInt64(), -2);
    EXPECT_EQ(s.readUInt64(), 0x0102030405060708ULL);
    EXPECT_EQ(s.readFloat(), 1.0f);
    EXPECT_EQ(s.readDouble(), -2.0);
    EXPECT_TRUE(s.readBool());
    EXPECT_EQ(s.bytesRead(), expected.size());
}

TEST(ModelStream, NaNPayloadsRoundTripBitForBit)
{
    const std::uint32_t floatBits = 0x7FC01234;
    const std::uint64_t doubleBits = 0xFFF8000000ABCDEFULL;
    float f;
    double d;
    std::memcpy(&f, &floatBits, 4);
    std::memcpy(&d, &doubleBits, 8);
    MemoryStream s;
    s.writeFloat(f);
    s.writeDouble(d);
    const float fr = s.readFloat();
    const double dr = s.readDouble();
    std::uint32_t fb;
    std::uint64_t db;
    std::memcpy(&fb, &fr, 4);
    std::memcpy(&db, &dr, 8);
    EXPECT_EQ(fb, floatBits);
    EXPECT_EQ(db, doubleBits);
}

TEST(ModelStream, StringsAndBlocks)
{
    MemoryStream s;
    s.writeString("");
    s.writeString(std::string("a\0b", 3));
    s.writeBlock(MBlock{0x01, 0xFF});
    EXPECT_EQ(s.getData(), (Bytes{0, 0, 0, 0, 0, 0, 0, 3, 'a', 0, 'b', 0, 0, 0, 2, 0x01, 0xFF}));

    std::string text = "old";
    s.readString(text);
    EXPECT_EQ(text, "");
    s.readString(text);
    EXPECT_EQ(text, std::string("a\0b", 3));
    MBlock block;
    s.readBlock(block);
    EXPECT_EQ(block, (MBlock{0x01, 0xFF}));
}

TEST(ModelStream, AStringIsSkippedOnlyWhenItIsTheTextAsked)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::string text;
        bool skipped;
    };
    const std::vector<Case> cases{
        {"the same text", {0, 0, 0, 3, 'a', 'b', 'c', 9}, "abc", true},
        {"the same empty text", {0, 0, 0, 0, 9}, "", true},
        {"another text of the same length", {0, 0, 0, 3, 'a', 'b', 'd', 9}, "abc", false},
        {"a longer text beginning alike", {0, 0, 0, 4, 'a', 'b', 'c', 'd', 9}, "abc", false},
        {"a shorter text", {0, 0, 0, 2, 'a', 'b', 9}, "abc", false},
        {"a length past the data", {0, 0, 0, 9, 'a', 'b', 'c'}, "abc", false},
        {"less than a length", {0, 0, 3}, "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream s = streamOf(c.bytes);
        EXPECT_EQ(s.skipStringIf(c.text), c.skipped);
        // Skipped: the text and nothing more is read; otherwise nothing is.
        EXPECT_EQ(s.getPosition(), c.skipped ? 4u + c.text.size() : 0u);
        EXPECT_EQ(s.bytesRead(), s.getPosition());
    }
    // A stream that does not hold its bytes reads nothing this way.
    ModelStream counter;
    EXPECT_FALSE(counter.skipStringIf(""));
    EXPECT_EQ(counter.bytesRead(), 0u);
}

TEST(ModelStream, CompoundForms)
{
    MemoryStream s;
    s.writeStringVector({"a", "bc"});
    EXPECT_EQ(s.getData(), (Bytes{0, 0, 0, 2, 0, 0, 0, 1, 'a', 0, 0, 0, 2, 'b', 'c'}));
    std::vector<std::string> list{"stale"};
    s.readStringVector(list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "bc"}));

    // A table and a bool vector as their owners write them; 0x02 reads as true.
    MemoryStream t = streamOf({0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 'x', 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 2});
    std::vector<std::vector<std::string>> table{{"stale"}};
    t.readStringTable(table);
    EXPECT_EQ(table, (std::vector<std::vector<std::string>>{{"x"}, {}}));
    std::vector<bool> flags{true, true, true, true};
    t.readBoolVector(flags);
    EXPECT_EQ(flags, (std::vector<bool>{false, true, true}));
}

TEST(ModelStream, ValueMapIsWrittenInKeyOrderAndLaterDuplicatesWin)
{
    MemoryStream s;
    ValueMap map;
    map["b"] = AnyValue(true);
    map["a"] = AnyValue(MNull());
    s.writeValueMap(map);
    EXPECT_EQ(s.getData(), (Bytes{0, 0, 0, 2, 0, 0, 0, 1, 'a', 0x0E, 0, 0, 0, 1, 'b', 0x0C, 0x01}));

    MemoryStream d = streamOf({0, 0, 0, 2, 0, 0, 0, 1, 'k', 0x04, 0, 0, 0, 1, 0, 0, 0, 1, 'k', 0x09, 0, 0, 0, 1, 'z'});
    ValueMap read{{"stale", AnyValue(1)}};
    d.readValueMap(read);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.at("k").getType(), 9);
    EXPECT_EQ(read.at("k").get<MString>(), "z");
}

TEST(ModelStream, ReadLineKeepsTheDelimiter)
{
    MemoryStream s = streamOf({'a', 'b', 0x0A, 'c', 'd'});
    std::string line;
    s.readLine(line, '\n');
    EXPECT_EQ(line, "ab\n");
    EXPECT_EQ(s.getPosition(), 3u);

    MemoryStream t = streamOf({'a', 'b', 'c'});
    EXPECT_EQ(readFailure([&] { t.readLine(line, '\n'); }), "Stream read error at offset 3");
}

TEST(ModelStream, Properties)
{
    MemoryStream s;
    ModelStream base;
    const std::vector<const ModelStream*> streams = {&s, &base};
    for (const ModelStream* stream : streams) {
        EXPECT_EQ(stream->property(0), 14u);
        EXPECT_EQ(stream->property(1), 0u);
        EXPECT_EQ(stream->property(7), 0xFFFFFFFFu);
        EXPECT_EQ(stream->property(-1), 0xFFFFFFFFu);
    }
}

TEST(ModelStream, BaseStreamOnlyCountsBytes)
{
    ModelStream counter;
    AnyValue(MString("abc")).writeToStream(counter);
    counter.writeDouble(1.0);
    EXPECT_EQ(counter.bytesWritten(), 1u + 4u + 3u + 8u);
    counter.skip(5);
    EXPECT_EQ(counter.bytesRead(), 5u);
}

struct ShortRead {
    const char* name;
    Bytes held;
    std::uint32_t skipFirst;
    std::function<void(MemoryStream&)> read;
    std::int64_t failOffset;
    std::uint32_t positionAfter;
    std::uint32_t bytesReadAfter;
};

TEST(ModelStream, ShortReadsFailAtTheOffsetTheFormatNames)
{
    const std::vector<ShortRead> cases = {
        {"empty uchar", {}, 0, [](MemoryStream& s) { s.readUChar(); }, 0, 0, 0},
        {"uint of three bytes", {1, 2, 3}, 0, [](MemoryStream& s) { s.readUInt(); }, 3, 3, 3},
        {"uchar at the end", {1, 2, 3}, 3, [](MemoryStream& s) { s.readUChar(); }, 3, 3, 3},
        {"int64 of five bytes", {1, 2, 3, 4, 5}, 0, [](MemoryStream& s) { s.readInt64(); }, 5, 5, 5},
        {"double of one byte", {1}, 0, [](MemoryStream& s) { s.readDouble(); }, 1, 1, 1},
        {"short of one byte", {1}, 0, [](MemoryStream& s) { s.readShort(); }, 1, 1, 1},
        {"float of two bytes", {1, 2}, 0, [](MemoryStream& s) { s.readFloat(); }, 2, 2, 2},
        {"string longer than the data",
         {0, 0, 0, 9, 'a', 'b'},
         0,
         [](MemoryStream& s) {
             std::string t;
             s.readString(t);
         },
         6,
         6,
         6},
        {"block longer than the data",
         {0, 0, 0, 9, 1},
         0,
         [](MemoryStream& s) {
             MBlock b;
             s.readBlock(b);
         },
         5,
         5,
         5},
        {"string with a 4 GiB length",
         {0xFF, 0xFF, 0xFF, 0xFF, 'a'},
         0,
         [](MemoryStream& s) {
             std::string t;
             s.readString(t);
         },
         5,
         5,
         5},
        {"list count beyond the data",
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         0,
         [](MemoryStream& s) {
             std::vector<std::string> v;
             s.readStringVector(v);
         },
         8,
         8,
         8},
        {"bool vector beyond the data",
         {0x7F, 0xFF, 0xFF, 0xFF, 1},
         0,
         [](MemoryStream& s) {
             std::vector<bool> v;
             s.readBoolVector(v);
         },
         5,
         5,
         5},
        {"value map beyond the data",
         {0xFF, 0xFF, 0xFF, 0xFF},
         0,
         [](MemoryStream& s) {
             ValueMap m;
             s.readValueMap(m);
         },
         4,
         4,
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream s = streamOf(c.held);
        s.skip(c.skipFirst);
        s.setBytesRead(c.skipFirst);
        EXPECT_EQ(readFailure([&] { c.read(s); }), "Stream read error at offset " + std::to_string(c.failOffset));
        EXPECT_EQ(s.getPosition(), c.positionAfter);
        EXPECT_EQ(s.bytesRead(), c.bytesReadAfter);
        // The stream stays usable: a rewind reads from the start again.
        s.clear();
        if (!c.held.empty()) {
            EXPECT_EQ(s.readUChar(), c.held[0]);
        }
    }
}

TEST(ModelStream, ShortReadHandsOverWhatIsThere)
{
    MemoryStream s = streamOf({1, 2, 3});
    unsigned char buffer[8] = {};
    EXPECT_THROW(s.read(buffer, 8), ModelStreamReadException);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(buffer[3], 0);
    s.read(buffer, 0); // nothing to do, nothing fails
}

TEST(ModelStream, SkipPastTheEnd)
{
    MemoryStream s = streamOf({1, 2, 3, 4});
    s.skip(10);
    EXPECT_EQ(s.getPosition(), 10u);
    EXPECT_EQ(readFailure([&] { s.readUChar(); }), "Stream read error at offset 10");
    EXPECT_EQ(s.getPosition(), 10u);
    EXPECT_EQ(readFailure([&] { s.readUShort(); }), "Stream read error at offset 4");
    EXPECT_EQ(s.getPosition(), 4u);

    // A skip that would wrap the 32-bit position stays past the end instead.
    MemoryStream t = streamOf({1, 2, 3, 4});
    t.skip(2);
    t.skip(0xFFFFFFFFu);
    EXPECT_THROW(t.readUChar(), ModelStreamReadException);
}

TEST(ModelStream, ReadsAndWritesInterleave)
{
    MemoryStream s(100);
    EXPECT_EQ(s.size(), 0u);
    s.writeUShort(7);
    EXPECT_EQ(s.readUShort(), 7);
    EXPECT_THROW(s.readUChar(), ModelStreamReadException);
    s.writeUChar(9);
    EXPECT_EQ(s.readUChar(), 9);
    EXPECT_EQ(s.size(), 3u);
}

TEST(ModelStream, SetBytesReadMeasuresWhatIsLeft)
{
    MemoryStream s = streamOf({1, 2, 3, 4, 5});
    s.readUShort();
    EXPECT_EQ(s.setBytesRead(0), 2u);
    s.readUChar();
    EXPECT_EQ(s.size() - s.bytesRead(), 4u);
}

TEST(ModelStream, CompoundReadersKeepWhatWasReadBeforeAFailure)
{
    MemoryStream s = streamOf({0, 0, 0, 3, 0, 0, 0, 1, 'a', 0, 0, 0, 5, 'b'});
    std::vector<std::string> list;
    EXPECT_THROW(s.readStringVector(list), ModelStreamReadException);
    EXPECT_EQ(list, (std::vector<std::string>{"a"}));

    MemoryStream m = streamOf({0, 0, 0, 2, 0, 0, 0, 1, 'k', 0x0C, 0x01, 0, 0, 0, 1, 'l', 0x0F});
    ValueMap map;
    try {
        m.readValueMap(map);
        ADD_FAILURE();
    } catch (const ModelStreamReadException& e) {
        EXPECT_STREQ(e.what(), "Stream read error"); // the bad type code of the second value
    }
    ASSERT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.at("k").get<bool>());
}
