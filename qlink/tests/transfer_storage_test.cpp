// The local file side of file transfer, on real files in a temporary folder: the file-system
// words under the root, the limits on what a peer may announce, and opening transfer files.

#include "messages/file_messages.h"
#include "services/transfer_file.h"
#include "services/transfer_storage.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <memory>

namespace {

using namespace Quenta;
namespace fs = std::filesystem;

// Builds a small tree for each test: a root with a file and a subfolder, and beside it a folder
// named outside that paths with ".." try to reach. The storage is pointed at the root, so a test
// can compare what a call returns with what is really on disk. Some calls take paths relative to
// the root, while the ones that open or check transfer files are given full paths.
class TransferStorageTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        // Creates the root itself along with sub, so it has to come before the files are written
        // and before SetRootPath.
        fs::create_directories(root / "sub");
        fs::create_directories(folder / "outside");
        ASSERT_TRUE(TestSupport::WriteFile(root / "a.txt", "hello"));
        ASSERT_TRUE(TestSupport::WriteFile(root / "sub" / "b.txt", "b"));
        ASSERT_TRUE(TestSupport::WriteFile(folder / "outside" / "keep.txt", "keep"));
        ASSERT_EQ(storage.SetRootPath(root.string()), "");
    }

    TransferStorage storage;
    // Initialised from the base fixture's folder, which must therefore be known once the base is
    // constructed, before any SetUp runs.
    fs::path root = folder / "root";
};

TEST_F(TransferStorageTest, FileWordsWorkUnderTheRootAndNowhereElse)
{
    struct Case {
        const char* word;
        const char* path;
        std::string error;
    };
    // The rows run in order on one tree and build on each other. The second delete of a.txt fails
    // because the first worked, and sub must outlast the rows that use it. When "rmdir sub" comes,
    // b.txt is still inside, so the folder is removed together with its content.
    const Case cases[] = {
        {"mkdir", "new/deeper", ""},
        {"mkdir", "sub", "Path already exists"},
        {"mkdir", "", "Path is required"},
        {"mkdir", "../outside/made", "Access denied"},
        {"deletefile", "a.txt", ""},
        {"deletefile", "a.txt", "File not found"},
        {"deletefile", "sub", "Path is a folder. Try rmdir"},
        {"deletefile", "../outside/keep.txt", "Access denied"},
        {"rmdir", "sub/b.txt", "Path is required or path is not a directory"},
        {"rmdir", "missing", "Path is required or path is not a directory"},
        {"rmdir", "../outside", "Access denied"},
        {"rmdir", "sub", ""},
        {"freespace", "", "Path is missing"},
        {"freespace", "/etc", "Path not found or Access denied"},
    };
    for (const Case& c : cases) {
        const std::string word = c.word;
        uint64_t bytes = 0;
        // An empty text means success. Any word other than the first three falls through to
        // FreeSpace, the only call that also fills in bytes.
        const std::string error = word == "mkdir"        ? storage.MakeDirectory(c.path)
                                  : word == "deletefile" ? storage.DeleteFile(c.path)
                                  : word == "rmdir"      ? storage.RemoveDirectory(c.path)
                                                         : storage.FreeSpace(c.path, bytes);
        EXPECT_EQ(error, c.error) << c.word << " " << c.path;
    }
    // The returned texts alone would not show a call that reports an error and still acts, so the
    // disk is checked too, above all that outside is unchanged.
    EXPECT_TRUE(fs::is_directory(root / "new" / "deeper"));
    EXPECT_FALSE(fs::exists(root / "a.txt"));
    EXPECT_FALSE(fs::exists(root / "sub"));
    EXPECT_FALSE(fs::exists(folder / "outside" / "made"));
    EXPECT_TRUE(fs::exists(folder / "outside" / "keep.txt"));
    uint64_t bytes = 0;
    // Asks about the folder that the first row created; it depends on that row having worked.
    EXPECT_EQ(storage.FreeSpace("new", bytes), "");
    EXPECT_GT(bytes, 0u);
}

TEST_F(TransferStorageTest, ListingNamesEntriesWithTheirChecksums)
{
    std::vector<FileEntry> entries;
    std::string error;
    ASSERT_TRUE(storage.List(root.string().c_str(), entries, error)) << error;
    // Directory order is not fixed, so the entries are looked up by name.
    std::map<std::string, FileEntry> byName;
    for (const FileEntry& entry : entries)
        byName[entry.name] = entry;
    // Two entries, a.txt and sub: the listing does not go down into sub, so b.txt is not among
    // them.
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["a.txt"].size, 5u);
    EXPECT_TRUE(byName["a.txt"].hasChecksum);
    EXPECT_EQ(byName["a.txt"].checksum, "5d41402abc4b2a76b9719d911017c592"); // MD5 of "hello"
    EXPECT_FALSE(byName["sub"].hasChecksum);
    // The folder "../outside" does exist, but it gets the same text as a missing path, so the
    // answer does not tell the two apart.
    for (const auto& [path, expected] : std::vector<std::pair<const char*, std::string>>{
             {"a.txt", "Path is a file"}, {"missing", "Path not found"}, {"../outside", "Path not found"}}) {
        std::string text;
        EXPECT_FALSE(storage.List(path, entries, text)) << path;
        EXPECT_EQ(text, expected) << path;
    }
}

TEST_F(TransferStorageTest, AnAnnouncedLengthMustFitTheLimitAndTheFreeSpace)
{
    const std::string destination = (root / "in.bin").string();
    EXPECT_EQ(storage.MaxIncomingLength(), TransferStorage::kDefaultMaxIncomingLength);
    EXPECT_TRUE(storage.AnnouncedLengthFits(1000, destination));
    // The limit is inclusive: with 999 set, 1000 is refused and 999 still fits.
    storage.SetMaxIncomingLength(999);
    EXPECT_FALSE(storage.AnnouncedLengthFits(1000, destination));
    EXPECT_TRUE(storage.AnnouncedLengthFits(999, destination));
    // Above any disk's free space, with the limit out of the way.
    storage.SetMaxIncomingLength(std::numeric_limits<uint64_t>::max());
    const uint64_t free = fs::space(root).available;
    // The margin of 2^40 bytes keeps the sum above the free space even if other programs free some
    // between the two readings.
    EXPECT_FALSE(storage.AnnouncedLengthFits(free + (1ull << 40), destination));

    std::string scratch;
    std::unique_ptr<TransferFile> output;
    storage.SetMaxIncomingLength(100);
    // One byte over the limit of 100 is refused and no file is handed out; exactly 100 is accepted
    // further down.
    EXPECT_EQ(storage.OpenIncoming(destination, 101, scratch, output), Completion::LengthInvalid);
    EXPECT_FALSE(output);
    EXPECT_EQ(storage.OpenIncoming((root / "sub").string(), 1, scratch, output), Completion::SourceIsFolder);
    // A missing parent folder is an error and is not created on the way.
    EXPECT_EQ(storage.OpenIncoming((root / "nofolder" / "x").string(), 1, scratch, output), Completion::CannotOpenFile);
    EXPECT_FALSE(output);
    ASSERT_EQ(storage.OpenIncoming(destination, 100, scratch, output), Completion::Started);
    ASSERT_TRUE(output && output->IsOpen());
    // The scratch file lies in the destination's own folder, under a name that starts with a dot
    // and the destination's name.
    EXPECT_EQ(fs::path(scratch).parent_path(), root);
    // With 0 as the start position, rfind can match only at the beginning, so this asks whether
    // the name starts with ".in.bin.".
    EXPECT_EQ(fs::path(scratch).filename().string().rfind(".in.bin.", 0), 0u);
    EXPECT_TRUE(fs::exists(scratch));
    EXPECT_FALSE(fs::exists(destination)); // nothing is written where the file goes until it is complete
}

TEST_F(TransferStorageTest, ScratchNamesAreFreshEachTime)
{
    std::string first;
    std::string second;
    // The same destination twice must give two names, so two transfers to one file do not write
    // into the same scratch file.
    ASSERT_TRUE(TransferStorage::MakeScratchPath((root / "x.bin").string(), first));
    ASSERT_TRUE(TransferStorage::MakeScratchPath((root / "x.bin").string(), second));
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).extension(), ".part");
}

TEST_F(TransferStorageTest, SourcesAndFetchDestinationsAreChecked)
{
    ASSERT_TRUE(TestSupport::WriteFile(root / "empty", ""));
    struct Case {
        fs::path path;
        Completion::Code code;
        uint64_t size;
    };
    // Only the readable, non-empty file yields an open input, with its 5 bytes as the size. In the
    // other rows the input stays null and the size stays 0.
    const Case cases[] = {
        {root / "a.txt", Completion::Started, 5},
        {root / "missing", Completion::FileMissing, 0},
        {root / "sub", Completion::SourceIsFolder, 0},
        {root / "empty", Completion::LocalFileEmpty, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TransferFile> input;
        uint64_t size = 0;
        EXPECT_EQ(TransferStorage::OpenSource(c.path.string(), input, size), c.code) << c.path;
        EXPECT_EQ(size, c.size) << c.path;
        EXPECT_EQ(input != nullptr, c.code == Completion::Started) << c.path;
    }
    // A fetch may go to a new name or over an existing file; only the folder is refused here.
    EXPECT_EQ(TransferStorage::CheckFetchDestination((root / "sub").string()), Completion::SourceIsFolder);
    EXPECT_EQ(TransferStorage::CheckFetchDestination((root / "new.bin").string()), Completion::Started);
    EXPECT_EQ(TransferStorage::CheckFetchDestination((root / "a.txt").string()), Completion::Started);
}

TEST_F(TransferStorageTest, PeerPathsResolveUnderTheCurrentRoot)
{
    std::string resolved;
    ASSERT_TRUE(storage.Resolve("/sub/b.txt", true, resolved));
    // The expected path starts from the canonical root, because the temporary folder may itself be
    // reached through a symbolic link. The leading slash of the peer's path means the root, not
    // the top of the disk.
    EXPECT_EQ(resolved, (fs::canonical(root) / "sub" / "b.txt").string());
    EXPECT_FALSE(storage.Resolve(nullptr, true, resolved));
    EXPECT_FALSE(storage.Resolve("/../outside/keep.txt", true, resolved));
    // A refused root leaves the earlier one in force, as the next check shows.
    EXPECT_EQ(storage.SetRootPath("https://"), "Invalid");
    EXPECT_EQ(storage.RootPath(), root.string());
    EXPECT_EQ(storage.SetRootPath(""), "");
    // The same path resolved at the start of the test. After the root is changed to an empty one
    // it must be refused, so the root is looked at on each call.
    EXPECT_FALSE(storage.Resolve("/sub/b.txt", true, resolved));
}

} // namespace
