// File checksum: MD5 of whole files across the read-chunk boundary.

#include "util/filechecksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class FileChecksum : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep the folders apart when tests run in parallel, so
        // TearDown of one cannot delete files of another.
        dir =
            std::filesystem::temp_directory_path() / ("qlink_checksum_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& content)
    {
        const auto path = (dir / name).string();
        // The unnamed stream is closed at the end of the statement, so the content is in the file
        // before the path is returned. Binary mode keeps line ends as they are.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path dir;
};

std::string Md5(const std::string& data)
{
    MD5Digest digest;
    digest.Update(data);
    return digest.GetDigest();
}

} // namespace

TEST_F(FileChecksum, KnownDigests)
{
    struct Case {
        std::string content;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    };
    for (const auto& c : cases) {
        std::string checksum;
        ASSERT_TRUE(GetFileChecksum(Write("f.bin", c.content), checksum));
        EXPECT_EQ(checksum, c.md5);
        EXPECT_EQ(Md5(c.content), c.md5);
    }
}

TEST_F(FileChecksum, AgreesWithDigestAcrossTheChunkSize)
{
    // The sizes lie one byte below, at and one byte above 524288, then at three times that plus
    // 17, which ends in a short rest.
    for (size_t size : {size_t{524287}, size_t{524288}, size_t{524289}, size_t{3 * 524288 + 17}}) {
        std::string content(size, '\0');
        // The low byte of i * 131 repeats every 256 bytes; mixing in i >> 7 stretches the pattern
        // to 32768 bytes.
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>((i * 131) ^ (i >> 7));
        std::string checksum;
        ASSERT_TRUE(GetFileChecksum(Write("big.bin", content), checksum));
        EXPECT_EQ(checksum, Md5(content)) << size;
    }
}

TEST_F(FileChecksum, MissingFileOrFolderLeavesTheChecksum)
{
    // A preset text shows that a failed call does not even clear the output.
    std::string checksum = "unchanged";
    EXPECT_FALSE(GetFileChecksum((dir / "missing.bin").string(), checksum));
    EXPECT_FALSE(GetFileChecksum(dir.string(), checksum));
    EXPECT_EQ(checksum, "unchanged");
}

TEST(MD5Digest, IgnoresEmptyInputAndResets)
{
    MD5Digest digest;
    // Either a null pointer or a zero length is enough to make Update do nothing.
    digest.Update(nullptr, 5);
    digest.Update("abc", 0);
    digest.Update(std::string());
    EXPECT_EQ(digest.GetDigest(), "d41d8cd98f00b204e9800998ecf8427e");
    digest.Reset();
    // Two updates of "a" and "bc" must equal one of "abc", with nothing left over from before
    // Reset.
    digest.Update("a", 1);
    digest.Update("bc", 2);
    EXPECT_EQ(digest.GetDigest(), "900150983cd24fb0d6963f7d28e17f72");
}
