/*
 * Checks data blocks in memory and in files, and the provider that maps block names to files below
 * a root folder. A block opened for writing leaves the previous content readable; destroying it
 * puts the new content in place and tells the listeners. Several tests therefore end an inner
 * scope to close a writer before they look at the result. The provider tests run in a temporary
 * folder that is also the working folder, so relative roots land inside it. Results are checked
 * through the provider and directly on disk.
 */
#include "runtime_test_support.h"

#include "runtime/datablock.h"
#include "runtime/filedatablock.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

using namespace Veyra;
namespace fs = std::filesystem;

namespace {

// Reads from the current position with one call, so it returns the full text only for a block not
// yet read. The result is cut to the count that read reports, and an empty block is not read at
// all.
std::string readAll(DataBlock& block)
{
    std::string text(block.size(), '\0');
    if (!text.empty())
        text.resize(block.read(text.data(), static_cast<std::uint32_t>(text.size())));
    return text;
}

// Goes around the provider to see what is really on disk. A file that can't be opened gives an
// empty text, not an error.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Keeps the events in the order they arrive. Tests compare the whole list, so an extra or repeated
// notification fails them too.
struct RecordingListener : DataBlockListener {
    std::vector<std::string> events;
    void onReset() override { events.push_back("reset"); }
    void onChanged(const std::string& name) override { events.push_back("changed " + name); }
    void onRenamed(const std::string& from, const std::string& to) override
    {
        events.push_back("renamed " + from + " " + to);
    }
    void onDeleted(const std::string& name) override { events.push_back("deleted " + name); }
};

} // namespace

TEST(MemDataBlockTest, ReadsInPiecesThenEndOfBlockAndSeeksUpToTheSize)
{
    std::vector<char> data{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    MemDataBlock block(nullptr, "m", &data, false);
    char buffer[4];
    EXPECT_EQ(block.read(buffer, 4), 4u);
    EXPECT_EQ(block.read(buffer, 4), 4u);
    EXPECT_TRUE(block.good());
    // Ten bytes in pieces of four give 4, 4 and 2. The short read is what ends the block: good()
    // was still true after eight bytes, and a further read throws instead of returning 0.
    EXPECT_EQ(block.read(buffer, 4), 2u);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_FALSE(block.good());
    EXPECT_THROW(block.read(buffer, 4), VeyraException);
    // The size itself is a valid position, one past the last byte; 11 is not. Seeking back to 3
    // makes the ended block readable again.
    EXPECT_EQ(block.seek(10), 10u);
    EXPECT_THROW(block.seek(11), VeyraException);
    EXPECT_EQ(block.seek(3), 3u);
    EXPECT_EQ(block.read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], '3');
}

TEST(MemDataBlockTest, WritesAppendWhereverThePositionIs)
{
    std::vector<char> data{'a', 'b'};
    // The block works on the caller's vector through a pointer, so the vector must outlive it and
    // shows the written bytes at once.
    MemDataBlock block(nullptr, "m", &data, true);
    char c;
    // This read moves the position to 1. A write at the position would give "axy", but the bytes
    // go to the end.
    block.read(&c, 1);
    block.write("xy", 2);
    EXPECT_EQ(std::string(data.begin(), data.end()), "abxy");
    EXPECT_TRUE(block.isWritable());
    EXPECT_FALSE(block.isReadOnly());
}

using FileDataBlockProviderTest = VeyraTest::TempFolderTest;

TEST_F(FileDataBlockProviderTest, RelativeRootIsCreatedUnderTheWorkingFolder)
{
    FileDataBlockProvider provider("./storage/Presets");
    EXPECT_TRUE(fs::is_directory(folder / "storage" / "Presets"));
}

TEST_F(FileDataBlockProviderTest, BlockRoundTripCreatesMissingFoldersFirst)
{
    FileDataBlockProvider provider("root");
    RecordingListener listener;
    provider.addListener(&listener);
    {
        std::unique_ptr<DataBlock> block(provider.createDataBlock("Local/G/name"));
        ASSERT_TRUE(block);
        EXPECT_TRUE(block->isWritable());
        block->write("hello ", 6);
        block->write("world", 5);
        EXPECT_FALSE(block->hasFailed());
    }
    EXPECT_TRUE(fs::is_directory(folder / "root" / "Local" / "G"));
    EXPECT_EQ(fileText(folder / "root" / "Local" / "G" / "name"), "hello world");
    // Two writes to one block give a single event, sent when the block is closed.
    EXPECT_EQ(listener.events, std::vector<std::string>{"changed Local/G/name"});

    EXPECT_TRUE(provider.hasDataBlock("Local/G/name"));
    // A folder is not a block, even though the path exists.
    EXPECT_FALSE(provider.hasDataBlock("Local/G"));
    std::unique_ptr<DataBlock> reader(provider.openDataBlock("Local/G/name"));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->isReadOnly());
    EXPECT_EQ(reader->size(), 11u);
    EXPECT_EQ(readAll(*reader), "hello world");
    char spare[4];
    // readAll asked for exactly 11 bytes and so did not run past the end. This read finds nothing,
    // returns 0 and ends the block; the one after it throws. Asking for the size in between must
    // not make the block good again.
    EXPECT_EQ(reader->read(spare, 4), 0u);
    EXPECT_FALSE(reader->good());
    EXPECT_EQ(reader->size(), 11u);
    EXPECT_FALSE(reader->good());
    EXPECT_THROW(reader->read(spare, 4), VeyraException);

    std::string text;
    EXPECT_TRUE(provider.readBlockToString("Local/G/name", text));
    EXPECT_EQ(text, "hello world");
    // The new text is shorter than the old one, so leftovers of "hello world" would show if the
    // file were not replaced as a whole.
    EXPECT_TRUE(provider.writeBlockFromString("Local/G/name", "again"));
    EXPECT_EQ(fileText(folder / "root" / "Local" / "G" / "name"), "again");
}

TEST_F(FileDataBlockProviderTest, MissingBlockOpensEmptyAndEmptyNameGivesNothing)
{
    FileDataBlockProvider provider("root");
    std::unique_ptr<DataBlock> block(provider.openDataBlock("absent"));
    // A missing block still gives an object, so a caller must test good() and not just the
    // pointer. An empty name gives a null pointer.
    ASSERT_TRUE(block);
    EXPECT_FALSE(block->good());
    EXPECT_EQ(block->size(), 0u);
    char c;
    EXPECT_THROW(block->read(&c, 1), VeyraException);
    EXPECT_EQ(provider.openDataBlock(""), nullptr);
    EXPECT_EQ(provider.createDataBlock(""), nullptr);
    std::string text;
    EXPECT_FALSE(provider.readBlockToString("absent", text));
}

TEST_F(FileDataBlockProviderTest, RenameAndDeleteNotify)
{
    FileDataBlockProvider provider("root");
    ASSERT_TRUE(provider.writeBlockFromString("a", "1"));
    // The listener joins after the first write, so no "changed a" comes before the rename.
    RecordingListener listener;
    provider.addListener(&listener);
    provider.renameDataBlock("a", "b");
    EXPECT_FALSE(provider.hasDataBlock("a"));
    EXPECT_TRUE(provider.hasDataBlock("b"));
    provider.deleteDataBlock("b");
    EXPECT_FALSE(provider.hasDataBlock("b"));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"renamed a b", "deleted b"}));
}

TEST_F(FileDataBlockProviderTest, NamesThatCouldLeaveTheRootAreTreatedAsMissing)
{
    fs::create_directories(folder / "root" / "inner");
    std::ofstream(folder / "outside") << "secret";
    std::ofstream(folder / "root" / "inner" / "ok") << "fine";
    FileDataBlockProvider provider("root/inner");

    // Names are refused for their form, not for where they lead: "./ok" would stay inside the root
    // and is refused as well. The last entry needs its explicit length of 4, as a plain literal
    // would end at the zero byte and become the valid name "ok".
    const std::string refused[] = {
        "../outside", "/etc/passwd", "\\outside", "C:/outside",         "c:outside",   "a/../../outside",       "..",
        ".",          "./ok",        "a/./ok",    "x\\..\\..\\outside", "..\\outside", std::string("ok\0x", 4),
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(provider.hasDataBlock(name));
        EXPECT_EQ(provider.openDataBlock(name), nullptr);
        EXPECT_EQ(provider.createDataBlock(name), nullptr);
        EXPECT_FALSE(provider.writeBlockFromString(name, "overwritten"));
        EXPECT_FALSE(provider.createFolder(name));
        std::list<DataBlockInfo> entries;
        EXPECT_FALSE(provider.listDataBlocks(entries, name));
        // Deleting and renaming return nothing, so their refusal is judged by the files after the
        // loop. The rename is tried with the bad name on either side.
        provider.deleteDataBlock(name);
        provider.renameDataBlock(name, "stolen");
        provider.renameDataBlock("ok", name);
    }
    EXPECT_EQ(fileText(folder / "outside"), "secret");
    EXPECT_EQ(fileText(folder / "root" / "inner" / "ok"), "fine");
    EXPECT_FALSE(fs::exists(folder / "root" / "inner" / "stolen"));
    EXPECT_TRUE(provider.hasDataBlock("ok"));

    // A listing pattern differs from a plain name: it gives a block with just the heading line,
    // not a null pointer.
    std::unique_ptr<DataBlock> listing(provider.openDataBlock("../*"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(readAll(*listing), "Free space unknown\n");
}

TEST_F(FileDataBlockProviderTest, ListingShowsFoldersFirstWithSizeRightsAndUtcTime)
{
    FileDataBlockProvider provider("root");
    ASSERT_TRUE(provider.createFolder("System/A"));
    ASSERT_TRUE(provider.writeBlockFromString("System/b", "twelve bytes"));
    const fs::path file = folder / "root" / "System" / "b";
    ::chmod(file.c_str(), 0444);
    // The times are set last because creating and writing the entries would change them again.
    utimbuf times{1704164645, 1704164645}; // 2024-01-02 03:04:05 UTC
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
    const fs::path sub = folder / "root" / "System" / "A";
    ASSERT_EQ(::utime(sub.c_str(), &times), 0);

    std::unique_ptr<DataBlock> listing(provider.openDataBlock("System/*"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(readAll(*listing), "Free space unknown\n"
                                 "<FOLDER> A\t0\tRW\t2024-01-02 03:04:05\n"
                                 "b\t12\tR\t2024-01-02 03:04:05\n");

    // Given the name of a block instead of a folder, the listing holds that one entry, named
    // without its folder.
    std::list<DataBlockInfo> entries;
    ASSERT_TRUE(provider.listDataBlocks(entries, "System/b"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().name, "b");
    EXPECT_EQ(entries.front().size, 12u);
    EXPECT_TRUE(entries.front().readOnly);
    EXPECT_EQ(entries.front().modified, 1704164645);
}

TEST_F(FileDataBlockProviderTest, StarListsTheRootForOpenAndCreate)
{
    FileDataBlockProvider provider("root");
    ASSERT_TRUE(provider.writeBlockFromString("x", "abc"));
    for (bool create : {false, true}) {
        std::unique_ptr<DataBlock> listing(create ? provider.createDataBlock("*") : provider.openDataBlock("*"));
        ASSERT_TRUE(listing);
        const std::string text = readAll(*listing);
        // Only the start of the text is compared, since the time of the file just written is not
        // known beforehand.
        EXPECT_EQ(text.rfind("Free space unknown\nx\t3\tRW\t", 0), 0u) << text;
    }
}

TEST_F(FileDataBlockProviderTest, RemoveFolderOnlyWhenEmpty)
{
    FileDataBlockProvider provider("root");
    // Writing the block creates F. Deleting its last block leaves the folder in place, so it can
    // still be removed below.
    ASSERT_TRUE(provider.writeBlockFromString("F/x", "1"));
    EXPECT_FALSE(provider.removeFolder("F"));
    provider.deleteDataBlock("F/x");
    EXPECT_TRUE(provider.removeFolder("F"));
    EXPECT_FALSE(fs::exists(folder / "root" / "F"));
}

TEST_F(FileDataBlockProviderTest, RootThatCannotBeCreatedThrows)
{
    // A plain file stands where the root's parent folder would have to be, so the folder can't be
    // made.
    std::ofstream("plainfile") << "x";
    EXPECT_THROW(FileDataBlockProvider("plainfile/root"), VeyraException);
}

TEST_F(FileDataBlockProviderTest, WriteThatCannotOpenItsFileIsAFailure)
{
    FileDataBlockProvider provider("root");
    ASSERT_TRUE(provider.createFolder("taken"));
    EXPECT_FALSE(provider.writeBlockFromString("taken", "data"));
    // The name belongs to a folder, yet creating the block gives an object. The failure shows in
    // hasFailed after the write, so a caller that skips this check loses the data unnoticed.
    std::unique_ptr<DataBlock> block(provider.createDataBlock("taken"));
    ASSERT_TRUE(block);
    block->write("data", 4);
    EXPECT_TRUE(block->hasFailed());
}

// Lowers the file-size limit for the test's own process, so that a write fails as on a
// full disk (EFBIG instead of a signal).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        // The signal's default action ends the process, so it is ignored before the limit goes
        // down.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = previous;
        // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise
        // the soft one again without special rights.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        // The limit goes back up before the handler returns, so no write can meet the low limit
        // with the default action in force.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};

TEST_F(FileDataBlockProviderTest, AFailedWriteIsReportedAndKeepsThePreviousContent)
{
    FileDataBlockProvider provider("root");
    ASSERT_TRUE(provider.writeBlockFromString("Local/preset", "previous"));
    const std::string data(100000, 'x');
    {
        // The limit holds for the whole process, so the scope covers just the one write. 100000
        // bytes against 1000 makes it fail partway, after the file was opened.
        FileSizeLimit limit(1000);
        EXPECT_FALSE(provider.writeBlockFromString("Local/preset", data));
    }
    EXPECT_EQ(fileText(folder / "root" / "Local" / "preset"), "previous");
    std::list<DataBlockInfo> entries;
    // The partial data must not appear as a second block next to "preset".
    ASSERT_TRUE(provider.listDataBlocks(entries, "Local"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().name, "preset");
}

TEST_F(FileDataBlockProviderTest, ABlockBeingWrittenLeavesThePreviousContentReadableUntilClosed)
{
    FileDataBlockProvider provider("root");
    ASSERT_TRUE(provider.writeBlockFromString("name", "previous"));
    std::string text;
    {
        std::unique_ptr<DataBlock> block(provider.createDataBlock("name"));
        ASSERT_TRUE(block);
        block->write("new", 3);
        // The block is still open here, so readers get the old content although three bytes were
        // already written.
        ASSERT_TRUE(provider.readBlockToString("name", text));
        EXPECT_EQ(text, "previous");
        std::list<DataBlockInfo> entries;
        // An empty name lists the root. The unfinished write must not show up as an entry of its
        // own.
        ASSERT_TRUE(provider.listDataBlocks(entries, ""));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().name, "name");
    }
    ASSERT_TRUE(provider.readBlockToString("name", text));
    EXPECT_EQ(text, "new");
}

TEST_F(FileDataBlockProviderTest, BlocksWithNamesAsLongAsTheFileSystemAllowsCanBeWritten)
{
    // The file a block is written into first used to be its name with a suffix, which took a
    // name of 240 characters or more past the file system's limit of 255: nothing could be saved.
    FileDataBlockProvider provider("root");
    for (std::size_t length : {200u, 240u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        // Both places are tried, as the limit applies to one path component: "Local/" in front
        // does not count towards the 255.
        for (const std::string& path : {name, "Local/" + name}) {
            ASSERT_TRUE(provider.writeBlockFromString(path, "first"));
            // The second write replaces an existing file, which is a different case from creating
            // it.
            ASSERT_TRUE(provider.writeBlockFromString(path, "second"));
            std::string text;
            ASSERT_TRUE(provider.readBlockToString(path, text));
            EXPECT_EQ(text, "second");
        }
    }
    // Past the limit the file system refuses the name itself: a failure, and nothing left behind.
    EXPECT_FALSE(provider.writeBlockFromString(std::string(256, 'n'), "never"));
    std::list<DataBlockInfo> entries;
    ASSERT_TRUE(provider.listDataBlocks(entries, ""));
    EXPECT_EQ(entries.size(), 5u); // the four names and the folder Local
    // Counting on disk also finds files that the provider's listing might leave out. The iterator
    // does not enter Local, so the four names in the root are expected.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder / "root"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 4u);
}
