/*
 * Pins the FNV-1a and MD5 digests to fixed values, first over plain memory, then over input fed in
 * pieces, then over streams through the common IHashAlgorithm interface. The FNV-1a here departs
 * from the published one for bytes of 0x80 and above, and the expected values hold it to that.
 * Both algorithms hash a stream from its first byte even if part of it was read before. They
 * differ afterwards: FNV-1a leaves the read position alone, while MD5 leaves it at the end.
 */
#include "values/hash.h"

#include "values/anyvalue.h"
#include "values/modelstream.h"
#include "values/valuetypes.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// n bytes of a fixed pattern, so the MD5 block boundaries can be probed.
std::vector<unsigned char> pattern(std::size_t n)
{
    // Byte i is (7i + 3) mod 256, giving 3, 10, 17 and so on, with i = 37 wrapping from 262 to 6.
    // As 7 is odd, the sequence repeats only after 256 bytes, so swapped or skipped blocks change
    // the digest.
    std::vector<unsigned char> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(i * 7 + 3);
    return out;
}

template <std::size_t N>
std::string hex(const std::array<unsigned char, N>& bytes)
{
    std::string out;
    // Two hex digits and the terminating zero.
    char buffer[3];
    for (unsigned char b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        out += buffer;
    }
    return out;
}

// Each byte is widened as a signed char before the XOR. For 0x80 the basis 811c9dc5 is XORed with
// ffffff80, giving 7ee36245, and multiplying by the prime 01000193 gives 04f3b29f. Switching to
// unsigned bytes would change the hash of data holding bytes from 0x80 up.
TEST(HashFnv1a, SignExtendsHighBytes)
{
    struct Case {
        std::vector<unsigned char> input;
        std::string expected;
    };
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    // Empty input gives the offset basis itself, as no round runs. Its data pointer may be null,
    // so digest has to cope with null and length 0.
    const std::vector<Case> cases = {
        {{}, "811c9dc5"},
        {bytesOf("a"), "e40c292c"},      // as published: below 0x80 nothing differs
        {bytesOf("foobar"), "bf9cf968"}, // as published
        {{0x00}, "050c5d1f"},
        {{0x7F}, "fa0c4bce"},
        {{0x80}, "04f3b29f"},                         // published FNV-1a would give 850b939f
        {{0xFF}, "f9f3a14e"},                         // published: 7a0b824e
        {{0x04, 0x00, 0x00, 0x01, 0x02}, "cf713374"}, // the int 258 as a tagged value
        {{0x09, 0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c', 0xF8}, "c4088771"},
        {all, "de0bd2c5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(hex(Veyra::Hashfnv1a::digest(c.input.data(), c.input.size())), c.expected);
    }
}

// update keeps no state of its own: the caller passes the running hash in and takes the new one
// back. Cutting 300 bytes into 100 and 200 must therefore give the same value as one call.
TEST(HashFnv1a, UpdateContinuesAcrossPieces)
{
    const auto all = pattern(300);
    uint32_t h = Veyra::Hashfnv1a::kOffsetBasis;
    h = Veyra::Hashfnv1a::update(h, all.data(), 100);
    h = Veyra::Hashfnv1a::update(h, all.data() + 100, 200);
    const auto whole = Veyra::Hashfnv1a::digest(all.data(), all.size());
    // The digest holds the hash with its highest byte first. The casts come before the shifts
    // because a plain unsigned char would be promoted to int, where a top byte of 0x80 or more
    // does not fit after shifting by 24.
    EXPECT_EQ(h, (uint32_t(whole[0]) << 24) | (uint32_t(whole[1]) << 16) | (uint32_t(whole[2]) << 8) | whole[3]);
    EXPECT_EQ(Veyra::Hashfnv1a().digestSize(), 4u);
}

TEST(HashMd5, Rfc1321Vectors)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto bytes = bytesOf(text);
        EXPECT_EQ(hex(Veyra::Hashmd5::digest(bytes.data(), bytes.size())), expected);
    }
}

// Padding takes at least one byte and the length eight, so 55 bytes fill one 64-byte block exactly
// and 56 spill into a second. In the same way 120 bytes need a third block, and 128 fill two
// blocks and leave a third for padding alone.
TEST(HashMd5, LengthsAroundTheBlockBoundaries)
{
    // 56 bytes and more need a second block for the padding and length.
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},  {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
        {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
    };
    Veyra::Hashmd5 md5;
    for (const auto& [n, expected] : cases) {
        SCOPED_TRACE(n);
        const auto bytes = pattern(n);
        EXPECT_EQ(hex(Veyra::Hashmd5::digest(bytes.data(), bytes.size())), expected);
        // One object, fed in uneven pieces, hash after hash.
        md5.reset();
        // For n = 128 the pieces are 42 and 86 bytes, so the second must first complete a partly
        // filled block and then supply a whole one.
        md5.update(bytes.data(), n / 3);
        md5.update(bytes.data() + n / 3, n - n / 3);
        EXPECT_EQ(hex(md5.finish()), expected);
    }
    EXPECT_EQ(md5.digestSize(), 16u);
}

std::string hexBlock(const Veyra::MBlock& block)
{
    std::string out;
    char buffer[3];
    for (unsigned char b : block) {
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        out += buffer;
    }
    return out;
}

Veyra::MemoryStream streamOf(const std::vector<unsigned char>& bytes)
{
    // Writing does not move the read position: the stream returned is still read from its first
    // byte.
    Veyra::MemoryStream stream(100);
    stream.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return stream;
}

TEST(HashStream, Fnv1aHashesEveryByteHeldWhateverTheReadPosition)
{
    Veyra::Hashfnv1a fnv;
    Veyra::IHashAlgorithm& algorithm = fnv;

    Veyra::MemoryStream empty(100);
    const Veyra::MBlock emptyDigest = algorithm.hash(empty);
    EXPECT_EQ(emptyDigest.size(), algorithm.digestSize());
    EXPECT_EQ(hexBlock(emptyDigest), "811c9dc5");

    // Values as the model writes them: the int 258 and the text "abc" as tagged values.
    Veyra::MemoryStream values(100);
    Veyra::AnyValue(258).writeToStream(values);
    Veyra::AnyValue("abc").writeToStream(values);
    // A raw byte with its high bit set makes the sign extension count on the stream path too.
    values.writeUChar(0xF8);
    // 04 00 00 01 02 | 09 00 00 00 03 61 62 63 | F8
    EXPECT_EQ(hexBlock(algorithm.hash(values)), "ca852a72");

    Veyra::MemoryStream partlyRead = streamOf({0x80, 0x01, 0xFF});
    // Takes 0x80 off the front. The digest expected below still covers all three bytes.
    partlyRead.readUChar();
    EXPECT_EQ(hexBlock(algorithm.hash(partlyRead)), "fab06f9f");
    EXPECT_EQ(partlyRead.getPosition(), 1u) << "the stream is left where it was";

    Veyra::MemoryStream single = streamOf({0x80});
    EXPECT_EQ(hexBlock(algorithm.hash(single)), "04f3b29f");
}

TEST(HashStream, Md5ReadsTheWholeStreamInBlocks)
{
    Veyra::Hashmd5 md5;
    Veyra::IHashAlgorithm& algorithm = md5;

    Veyra::MemoryStream empty(100);
    const Veyra::MBlock emptyDigest = algorithm.hash(empty);
    EXPECT_EQ(emptyDigest.size(), algorithm.digestSize());
    EXPECT_EQ(hexBlock(emptyDigest), "d41d8cd98f00b204e9800998ecf8427e");

    // One object, several streams in turn, across the block boundaries.
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},
    };
    // No reset is called between streams, so hash must start afresh by itself. Ending with 55
    // bytes after 128 would show data left over from a longer input.
    for (const auto& [n, expected] : cases) {
        SCOPED_TRACE(n);
        Veyra::MemoryStream stream = streamOf(pattern(n));
        EXPECT_EQ(hexBlock(algorithm.hash(stream)), expected);
        EXPECT_EQ(stream.getPosition(), n) << "hashing consumes the stream";
        EXPECT_THROW(stream.readUChar(), Veyra::ModelStreamReadException);
    }

    const auto text = bytesOf("message digest");
    Veyra::MemoryStream partlyRead = streamOf(text);
    // Reads the four bytes "mess", yet the digest is that of the full text, so hash goes back to
    // the start before reading.
    partlyRead.readUInt();
    EXPECT_EQ(hexBlock(algorithm.hash(partlyRead)), "f96b697d7cb7938d525a2f31aaf161d0");
}

} // namespace
