#include "util/base64.h"
#include "util/sha256_digest.h"

#include <gtest/gtest.h>

#include <string>

TEST(Base64Test, EncodesTheRfc4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const auto& [plain, encoded] : cases) {
        std::string out = "junk";
        Base64::Encode(plain, out);
        EXPECT_EQ(out, encoded) << plain;
        const auto bytes = Base64::Encode(plain);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), encoded);
        EXPECT_EQ(out.size(), (plain.size() + 2) / 3 * 4);
    }
}

TEST(Base64Test, DecodeCorrectsForPadding)
{
    const struct {
        std::string text;
        size_t count;
        std::string bytes;
    } cases[] = {
        {"Zg==", 1, "f"},
        {"Zm8=", 2, "fo"},
        {"Zm9v", 3, "foo"},
        {"Zm9vYmFy", 6, "foobar"},
        {"AP8Q", 3, std::string("\0\xff\x10", 3)},
    };
    for (const auto& c : cases) {
        size_t count = c.text.size();
        const std::string result = Base64::Decode(c.text, count);
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(result.size(), c.text.size() / 4 * 3 + 1);
        EXPECT_EQ(result.substr(0, count), c.bytes);
    }
}

TEST(Base64Test, DecodeOfEmptyTextIsOneZeroByte)
{
    size_t count = 0;
    const std::string result = Base64::Decode("", count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(result, std::string(1, '\0'));
}

TEST(Base64Test, DecodeRefusesTextTheDecoderRejects)
{
    for (const std::string bad : {"Zm9", "Zm9v!!!!", "****", "Zm9vY"}) {
        size_t count = bad.size();
        const std::string result = Base64::Decode(bad, count);
        EXPECT_EQ(count, 0u) << bad;
        EXPECT_TRUE(result.empty()) << bad;
    }
    // A count beyond the text is held to the text.
    size_t count = 400;
    const std::string result = Base64::Decode("Zm9v", count);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(result.substr(0, 3), "foo");
}

TEST(SHA256DigestTest, MatchesTheFipsVectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [text, hex] : cases) {
        SHA256Digest digest;
        digest.Update(text);
        EXPECT_EQ(digest.GetDigest(), hex);
        std::string raw;
        for (int i = 0; i < 32; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", digest.Result()[i]);
            raw += two;
        }
        EXPECT_EQ(raw, hex);
    }
}

TEST(SHA256DigestTest, UpdatesAccumulateAndDigestResets)
{
    SHA256Digest digest;
    digest.Update("a", 1);
    digest.Update(nullptr, 5);
    digest.Update("bc", 0);
    digest.Update(std::string("bc"));
    const std::string first = digest.GetDigest();
    EXPECT_EQ(first, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    digest.Update("abc");
    EXPECT_EQ(digest.GetDigest(), first);
}

TEST(SHA256DigestTest, CopiesCarryTheRunningState)
{
    SHA256Digest a;
    a.Update("ab");
    SHA256Digest b(a);
    b.Update("c");
    SHA256Digest c;
    c = b;
    EXPECT_EQ(b.GetDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(c.GetDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    SHA256Digest moved(std::move(a));
    moved.Update("c");
    EXPECT_EQ(moved.GetDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
