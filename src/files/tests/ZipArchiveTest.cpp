// One-entry zip archives of a project, read back and made with libzip itself.

#include "filesystemfixture.h"

#include "testsupport/ziparchive.h"

#include <zip.h>

#include <cstring>
#include <optional>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

using TestSupport::ArchiveEntries;
using TestSupport::ReadArchive;

// Writes an archive with the given entries; `store` keeps them uncompressed.
void WriteArchive(const fs::path& path, const ArchiveEntries& entries, bool store = false)
{
    int error = 0;
    // An existing archive is emptied first, so a test can write the same path again and again
    // without entries of an earlier round.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        // The source only points at the content: libzip reads it in zip_close, and the 0 leaves
        // the memory to its owner. The entries must therefore outlive the close, which is why the
        // loop binds references and makes no copies.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        if (store)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // Only the close writes the archive to disk, so a bad path or a failed write shows up here.
    ASSERT_EQ(zip_close(archive), 0);
}

class ZipArchiveTest : public FileSystemFixture {
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        Make();
        recovery = dataPath / "Recovery";
        // Before "::" the compiler looks up namespaces and types only, so this is std::filesystem,
        // while "fs->" is the fixture's file system interface.
        fs::create_directories(recovery);
    }
    fs::path recovery;
};

TEST_F(ZipArchiveTest, AnArchiveHoldsOneProjectEntryNamedAfterTheRecord)
{
    // 100030 bytes, nearly all of them spaces, so a deflated archive must come out below 10003
    // bytes. The two-byte "ü" shows that the text passes through as UTF-8.
    const std::string venue = "{\"venue\":\"Bühne\",\"groups\":[" + std::string(100000, ' ') + "]}";
    // An empty extension must name the entry like ".malv" does.
    for (const QString& extension : {QString(), QString(".malv")}) {
        ASSERT_TRUE(fs->zipFile(Record(recovery, "recovery", extension), QByteArray::fromStdString(venue)));
        EXPECT_EQ(ReadArchive(recovery / "recovery.zip"), (ArchiveEntries{{"recovery.malv", venue}}));
    }
    EXPECT_LT(fs::file_size(recovery / "recovery.zip"), venue.size() / 10); // deflated
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("File successfully zipped"));

    // A second archive replaces the first whole.
    ASSERT_TRUE(fs->zipFile(Record(recovery, "recovery"), "{\"second\":true}"));
    EXPECT_EQ(ReadArchive(recovery / "recovery.zip"), (ArchiveEntries{{"recovery.malv", "{\"second\":true}"}}));
    // The exact listing also proves that no temporary file stays beside the archive.
    EXPECT_EQ(Entries(recovery), std::vector<std::string>{"recovery.zip"});

    // Another extension names the entry.
    ASSERT_TRUE(fs->zipFile(Record(recovery, "log", ".csv"), "a,b"));
    EXPECT_EQ(ReadArchive(recovery / "log.zip"), (ArchiveEntries{{"log.csv", "a,b"}}));
}

TEST_F(ZipArchiveTest, AnArchiveThatCannotBeWrittenIsAFailure)
{
    // Closing writes the archive; in /proc it cannot be, and the close is checked.
    EXPECT_FALSE(fs->zipFile(Record("/proc", "recovery"), "{}"));
    EXPECT_FALSE(fs::exists("/proc/recovery.zip"));
    // A folder of the archive's name blocks the path.
    fs::create_directories(recovery / "taken.zip");
    EXPECT_FALSE(fs->zipFile(Record(recovery, "taken"), "{}"));
    // With "..", the archive would land in dataPath, the parent of the recovery folder.
    EXPECT_FALSE(fs->zipFile(Record(recovery, "../escape"), "{}"));
    EXPECT_FALSE(fs::exists(dataPath / "escape.zip"));
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Failed to create venue zip"));
}

TEST_F(ZipArchiveTest, UnzippingWritesTheFirstEntryAsTheRecordsProject)
{
    struct Case {
        ArchiveEntries entries;
        std::string expected;
    };
    // The entry's own name doesn't matter, the second entry is ignored, and an empty entry is a
    // success that gives an empty file.
    const std::vector<Case> cases{
        {{{"whatever.txt", "{\"a\":1}"}}, "{\"a\":1}"},
        {{{"first.malv", "first"}, {"second.malv", "second"}}, "first"},
        {{{"empty.malv", ""}}, ""},
        {{{"big.malv", std::string(3 * 1024 * 1024, 'v')}}, std::string(3 * 1024 * 1024, 'v')},
    };
    // The output of one case stays for the next, so overwriting is tested too: "first" (5 bytes)
    // replaces 7 bytes, and the empty entry must leave none of those 5.
    for (const Case& c : cases) {
        WriteArchive(recovery / "fetched.zip", c.entries);
        ASSERT_TRUE(fs->unzipFile(Record(recovery, "fetched"), Record(recovery, "fetched"))) << c.entries[0].first;
        EXPECT_EQ(Get(recovery / "fetched.malv"), c.expected) << c.entries[0].first;
        EXPECT_EQ(Entries(recovery), (std::vector<std::string>{"fetched.malv", "fetched.zip"}));
    }
}

TEST_F(ZipArchiveTest, ABrokenArchiveWritesNothing)
{
    // Stored uncompressed, the text stands in the file as it is, and the search below can find it.
    WriteArchive(recovery / "stored.zip", {{"x.malv", "hello, venue"}}, true);
    std::string crcBroken = Get(recovery / "stored.zip");
    crcBroken[crcBroken.find("hello, venue")] = 'j'; // the stored bytes no longer match their checksum
    WriteArchive(recovery / "declared.zip", {{"x.malv", "small"}}, true);
    std::string oversized = Get(recovery / "declared.zip");
    // This signature starts an entry's header in the central directory; its uncompressed size is
    // the four-byte field at offset 24. The entry really holds the 5 bytes of "small".
    const auto central = oversized.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const std::uint32_t claimed = 0x7ffffff0; // about 2 GiB uncompressed, as the archive claims
    std::memcpy(&oversized[central + 24], &claimed, sizeof claimed);

    struct Case {
        const char* name;
        std::optional<std::string> bytes; // none: no archive at all
        const char* warning;
    };
    // "empty" is a bare end record of 4 + 18 = 22 bytes with all counts zero: a valid archive
    // without entries, unlike the file of no bytes in "zero".
    const std::vector<Case> cases{
        {"missing", std::nullopt, "Failed to open fetched zip"},
        {"corrupt", std::string("this is not a zip archive, only text"), "Failed to open fetched zip"},
        {"zero", std::string(), "Failed to open fetched zip"},
        {"empty", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "Fetched zip is empty"},
        {"crc", crcBroken, "Failed to read file from fetched zip"},
        {"declared", oversized, "Failed to read file from fetched zip"},
    };
    for (const Case& c : cases) {
        const fs::path target = recovery / (std::string(c.name) + ".malv");
        Put(target, "previous project");
        if (c.bytes)
            Put(recovery / (std::string(c.name) + ".zip"), *c.bytes);
        // Several cases share a warning, so each must add one to the count; an earlier case's
        // message doesn't satisfy the wait.
        const int before = HLoggerOutput::Get().Count(c.warning);
        EXPECT_FALSE(fs->unzipFile(Record(recovery, c.name), Record(recovery, c.name))) << c.name;
        EXPECT_EQ(Get(target), "previous project") << c.name;
        EXPECT_TRUE(HLoggerOutput::Get().WaitFor(c.warning, before + 1)) << c.name;
        // The second round starts without a target: a failure must neither touch an old project
        // nor create a new one.
        fs::remove(target);
        EXPECT_FALSE(fs->unzipFile(Record(recovery, c.name), Record(recovery, c.name))) << c.name;
        EXPECT_FALSE(fs::exists(target)) << c.name; // no output on failure
    }
}

TEST_F(ZipArchiveTest, AProjectThatCannotBeWrittenIsAFailure)
{
    // The archive is good, so each failure below comes from the output path: a missing folder, a
    // folder in the file's place, a name that leaves the folder.
    WriteArchive(recovery / "fetched.zip", {{"fetched.malv", "{}"}});
    EXPECT_FALSE(fs->unzipFile(Record(recovery, "fetched"), Record(folder / "missing" / "folder", "fetched")));
    fs::create_directories(recovery / "folder.malv");
    EXPECT_FALSE(fs->unzipFile(Record(recovery, "fetched"), Record(recovery, "folder")));
    EXPECT_FALSE(fs->unzipFile(Record(recovery, "fetched"), Record(recovery, "../escape")));
    EXPECT_FALSE(fs::exists(dataPath / "escape.malv"));
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Failed to create output file for fetched content"));
}

} // namespace
