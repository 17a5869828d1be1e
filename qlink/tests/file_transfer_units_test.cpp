// The pieces of file transfer that need no connection: the line forms of the file words, the
// in-place Base64 coding, building and consuming blocks, settings, the storage root and the
// resolution of peer paths under it.

#include "messages/file_messages.h"
#include "services/file_reply_readers.h"
#include "services/file_transfer_service.h"
#include "services/peer_path.h"
#include "util/base64_inplace.h"
#include "util/filechecksum.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace Quenta;
namespace fs = std::filesystem;

// The flag picks the direction. True gives the bare command word, false gives the reply form with
// a leading "@". The tests compare the whole string, so spacing and key order count.
std::string Body(const Message& message, bool request)
{
    return message.ToNetworkFormat(request);
}

// ------------------------------------------------------------------ line forms

TEST(FileMessages, BeginAndEndLinesCarryNumbersAsNumbers)
{
    PutFile put;
    put.SetParameter(PARAM_PATH, "/presets/a.json");
    // Parameters are set as text but must come out unquoted. This length is above 2147483647, so
    // passing it through a signed 32-bit integer would change the expected line.
    put.SetParameter(PARAM_LENGTH, "3000000000");
    put.SetParameter(PARAM_BLOCKSIZE, "65536");
    put.SetParameter(PARAM_STATE, "begin");
    // The keys come out in alphabetical order, not in the order they were set: path was set first
    // and is written third.
    EXPECT_EQ(Body(put, true),
              "putfile {\"blocksize\":65536,\"length\":3000000000,\"path\":\"/presets/a.json\",\"state\":\"begin\"}");
    GetFile get;
    get.SetParameter(PARAM_STATE, "end");
    get.SetParameter(PARAM_ERROR, "Transfer canceled");
    EXPECT_EQ(Body(get, false), "@getfile {\"error\":\"Transfer canceled\",\"state\":\"end\"}");
}

TEST(FileMessages, BlockLinesReadInBothForms)
{
    struct Case {
        const char* line;
        bool ok;
        const char* blockno;
        const char* data;
    };
    // Member order is free, and a bare word counts the same as an empty object. A member of the
    // wrong type refuses the whole line instead of being dropped: a block number given as text,
    // data given as a number. So does JSON that breaks off in the middle.
    const Case cases[] = {
        {"block {\"blockno\":12,\"data\":\"QUJD\"}", true, "12", "QUJD"},
        {"block {\"data\":\"QUJD\",\"blockno\":12}", true, "12", "QUJD"},
        {"block {}", true, nullptr, nullptr},
        {"block", true, nullptr, nullptr},
        {"block {\"blockno\":\"x\",\"data\":\"QUJD\"}", false, nullptr, nullptr},
        {"block {\"blockno\":1,\"data\":5}", false, nullptr, nullptr},
        {"block {\"blockno\":1,\"data\":\"QU", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        BlockTransfer block;
        std::string error;
        // Each case parses into a new message, so nothing from an earlier line can satisfy the
        // checks below.
        EXPECT_EQ(block.FromNetworkFormat(true, c.line, error), c.ok) << c.line;
        if (!c.ok)
            continue;
        // Presence is compared first, because "block {}" is a valid line whose block number must
        // read back as null, not as an empty text or zero.
        EXPECT_EQ(block.GetParameter(PARAM_BLOCKNO) != nullptr, c.blockno != nullptr) << c.line;
        if (c.blockno) {
            EXPECT_STREQ(block.GetParameter(PARAM_BLOCKNO), c.blockno);
        }
        // The data is read through HasData and Data, not through GetParameter like the block
        // number.
        EXPECT_EQ(block.HasData(), c.data != nullptr) << c.line;
        if (c.data) {
            EXPECT_EQ(block.Data(), c.data);
        }
    }
    BlockTransfer ack;
    ack.SetParameter(PARAM_BLOCKNO, "3");
    ack.SetParameter(PARAM_ERROR, "Transfer canceled");
    // An acknowledgement carries the block number as a number again, and an error can travel in
    // the same line.
    EXPECT_EQ(Body(ack, false), "@block {\"blockno\":3,\"error\":\"Transfer canceled\"}");
    EXPECT_EQ(Body(BlockTransfer(), true), "block {}");
}

TEST(FileMessages, ListingRepliesKeepErrorsAndSkipMistypedMembers)
{
    ListFiles withError;
    std::string error;
    ASSERT_TRUE(withError.FromNetworkFormat(
        false, "@listfiles {\"error\":\"Path not found\",\"files\":[{\"name\":\"a\"}],\"path\":\"/x\"}", error));
    EXPECT_STREQ(withError.GetParameter(PARAM_ERROR), "Path not found");
    // An error wins over the listing: the line does hold a file entry, but none of it is kept.
    EXPECT_TRUE(withError.Entries().empty());

    ListFiles listing;
    ASSERT_TRUE(listing.FromNetworkFormat(false,
                                          "@listfiles {\"files\":[{\"name\":\"a\",\"size\":\"12\",\"readonly\":true,"
                                          "\"modifieddate\":5000000000,\"checksum\":null},7],\"path\":\"/x\"}",
                                          error));
    std::vector<FileEntry> entries;
    listing.GetFileEntries(entries);
    // The array holds two elements, but the bare 7 is not an object and is skipped without failing
    // the reply.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[0].size, 0u); // a size given as text is dropped
    EXPECT_TRUE(entries[0].hasReadOnly && entries[0].readOnly);
    EXPECT_TRUE(entries[0].hasModifiedDate);
    // 5000000000 does not fit in 32 bits (the limit is 4294967295), so the date has to stay 64
    // bits wide from parsing to the entry.
    EXPECT_EQ(entries[0].modifiedDate, 5000000000u);
    // A null member counts as not given, which is why the flag is tested and not the checksum
    // text.
    EXPECT_FALSE(entries[0].hasChecksum);

    struct Bad {
        const char* line;
        bool request;
        const char* error;
    };
    // A missing path and an empty one give the same error, while broken JSON has its own text. The
    // last case shows that a reply without an error needs its path as well.
    for (const Bad& bad :
         {Bad{"listfiles {}", true, "Path is required"}, Bad{"listfiles {\"path\":\"\"}", true, "Path is required"},
          Bad{"listfiles {\"path\":", true, "Unparseable JSON"},
          Bad{"@listfiles {\"files\":[]}", false, "Path is required"}}) {
        ListFiles message;
        std::string text;
        EXPECT_FALSE(message.FromNetworkFormat(bad.request, bad.line, text)) << bad.line;
        EXPECT_EQ(text, bad.error) << bad.line;
    }
    // A refusal without a path still reaches the one who asked.
    ListFiles refusal;
    EXPECT_TRUE(refusal.FromNetworkFormat(false, "@listfiles {\"error\":\"Path is missing\"}", error));
}

TEST(FileMessages, ListingEntriesAreWrittenWithAllMembers)
{
    ListFiles reply;
    reply.SetParameter(PARAM_PATH, "/d");
    FileEntry folder;
    folder.name = "sub";
    folder.size = 4096;
    reply.AddEntry(folder);
    // Members that were never set are written as null, not left out, so every entry has the same
    // seven keys.
    EXPECT_EQ(Body(reply, false), "@listfiles {\"files\":[{\"checksum\":null,\"creationdate\":null,\"modifieddate\":"
                                  "null,\"name\":\"sub\",\"readonly\":null,\"size\":4096,\"version\":null}],"
                                  "\"path\":\"/d\"}");
    ListFiles request;
    // A request without its path produces no line at all, not even the command word.
    EXPECT_EQ(Body(request, true), "");
}

TEST(FileMessages, DeleteNeedsAPathOnlyInARequest)
{
    DelFile request;
    std::string error;
    // The same empty object is refused as a request and accepted as a reply below, so the path
    // check depends on the direction flag.
    EXPECT_FALSE(request.FromNetworkFormat(true, "deletefile {}", error));
    EXPECT_EQ(error, "Path is required");
    DelFile reply;
    EXPECT_TRUE(reply.FromNetworkFormat(false, "@deletefile {}", error));
    EXPECT_EQ(Body(reply, false), "@deletefile {}");
}

TEST(FileReplies, DeviceResultsFromReplies)
{
    struct Case {
        std::string line;
        bool ok;
        int64_t bytes;
        std::string error;
    };
    // The size travels as text and must be a whole number that fits in int64_t. The twenty-digit
    // value is above 9223372036854775807 and fails just like "x12". A reply without a size fails
    // too, and an error sent by the peer is passed on in its own words.
    const Case cases[] = {
        {"@freespace {\"size\":\"12\"}", true, 12, ""},
        {"@freespace {\"size\":\"x12\"}", false, 0, "Operation failed"},
        {"@freespace {\"size\":\"99999999999999999999\"}", false, 0, "Operation failed"},
        {"@freespace", false, 0, "Operation failed"},
        {"@freespace {\"error\":\"Path not found or Access denied\"}", false, 0, "Path not found or Access denied"},
    };
    for (const Case& c : cases) {
        FreeSpace reply;
        std::string error;
        // Every line here must parse, including those that end as failures. Judging the size is
        // left to the reader function, not to the parser.
        ASSERT_TRUE(reply.FromNetworkFormat(false, c.line, error)) << c.line;
        bool ok = true;
        // Both results start at values no case expects together, so the reader has to write them
        // itself. On failure the byte count must become 0, not stay at -1.
        int64_t bytes = -1;
        ReadFreeSpaceReply(reply, ok, bytes, error);
        EXPECT_EQ(ok, c.ok) << c.line;
        EXPECT_EQ(bytes, c.bytes) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
    ListFiles listing;
    std::string error;
    ASSERT_TRUE(
        listing.FromNetworkFormat(false, "@listfiles {\"files\":[{\"name\":\"a\",\"size\":3}],\"path\":\"/\"}", error));
    bool ok = false;
    std::vector<FileEntry> entries;
    ReadListFilesReply(listing, ok, entries, error);
    EXPECT_TRUE(ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, 3u);
    MKDIR refused;
    ASSERT_TRUE(refused.FromNetworkFormat(false, "@mkdir {\"error\":\"Path already exists\"}", error));
    // The flag is still true from the listing above, so false here must come from this reply.
    ReadFileCommandReply(refused, ok, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Path already exists");
    RMDIR done;
    ASSERT_TRUE(done.FromNetworkFormat(false, "@rmdir", error));
    // A bare "@rmdir" is success, unlike a bare "@freespace", because there is no value to
    // deliver. The flag was false before this call and the error must end up empty.
    ReadFileCommandReply(done, ok, error);
    EXPECT_TRUE(ok);
    EXPECT_EQ(error, "");
}

// ------------------------------------------------------------------ Base64 in place

TEST(Base64InPlace, PaddingDecidesTheDecodedLength)
{
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    // Four characters give three bytes, less one for each "=": "QUJDRA==" is 8 characters, so 6 -
    // 2 = 4 bytes. Refused are a length that is no multiple of four ("QUJ"), a character outside
    // the alphabet, and padding anywhere but at the very end, be it inside a group ("QU=D") or
    // before another group ("QQ==QUJD").
    const Case cases[] = {
        {"QQ==", true, "A"}, {"QUI=", true, "AB"},    {"QUJD", true, "ABC"},
        {"", true, ""},      {"QUJ", false, ""},      {"QU=D", false, ""},
        {"Q!JD", false, ""}, {"QQ==QUJD", false, ""}, {"QUJDRA==", true, "ABCD"},
    };
    for (const Case& c : cases) {
        // Decoding overwrites and shortens its argument, so it works on a copy and the original
        // stays available for the failure message.
        std::string text = c.text;
        EXPECT_EQ(Base64::DecodeInPlace(text), c.ok) << c.text;
        // After a refusal the content of the text is not checked, so callers should not rely on
        // it.
        if (c.ok) {
            EXPECT_EQ(text, c.bytes) << c.text;
        }
    }
}

TEST(Base64InPlace, EncodingTowardTheFrontNeverOvertakesTheInput)
{
    // The counts cover each remainder of a division by three, the steps around a full group (47,
    // 48, 49) and one long run.
    for (size_t count : {1u, 2u, 3u, 4u, 47u, 48u, 49u, 3000u}) {
        // Every started group of three bytes takes four characters: 1 byte needs 4, 4 bytes need
        // 8, 49 bytes need 68.
        const size_t room = (count + 2) / 3 * 4;
        std::string buffer(room + 8, '\0');
        std::string raw(count, '\0');
        for (size_t i = 0; i < count; ++i)
            raw[i] = static_cast<char>(i * 37 + 11);
        // The raw bytes sit where the block builder puts them: count / 3 bytes after the start.
        std::copy(raw.begin(), raw.end(), buffer.begin() + static_cast<long>(room - count));
        // Output and input share the buffer. With 3000 bytes the room is 4000, so reading starts
        // at 1000 and writing at 0. After g groups the writer is at 4g and the reader at 1000 +
        // 3g, and they meet only at g = 1000. The last group overlaps its own output, so its three
        // bytes must be read before its four characters are written.
        const size_t written = Base64::EncodeInPlace(
            buffer.data(), reinterpret_cast<const unsigned char*>(buffer.data() + room - count), count);
        ASSERT_EQ(written, room);
        std::string text = buffer.substr(0, written);
        ASSERT_TRUE(Base64::DecodeInPlace(text)) << count;
        EXPECT_EQ(text, raw) << count;
    }
}

// ------------------------------------------------------------------ blocks and settings

class TransferMechanics : public TestSupport::TempFolderTest {
protected:
    // The service is built from two null pointers, so tests on this fixture may only use calls
    // that manage without them. GoogleTest makes a new fixture for each test, so settings do not
    // carry over.
    FileTransferService service{nullptr, nullptr};
};

TEST_F(TransferMechanics, AFileOfExactlyOneBlockGivesOneFullLineThenTheEnd)
{
    const std::string bytes(384, 'x');
    ASSERT_TRUE(TestSupport::WriteFile(folder / "one", bytes));
    TransferJob job;
    job.blockSize = 512;
    // The two sizes must match: 512 characters hold 512 / 4 * 3 = 384 raw bytes. The file has
    // exactly that length, so the first block is full and gives no hint that the file has ended.
    job.rawBytesPerBlock = 384;
    job.input = std::make_unique<TransferFile>();
    ASSERT_TRUE(job.input->OpenForReading((folder / "one").string()));
    service.BuildBlockLine(job, MessageForwardInfo());
    EXPECT_EQ(job.bytesInBlock, 384u);
    const std::string prefix = "block {\"blockno\":1,\"data\":\"";
    ASSERT_EQ(job.outgoingBlockLine.rfind(prefix, 0), 0u);
    // The 3 stands for the closing quote, the brace and the newline. The 512 characters show that
    // a full block needs no padding.
    EXPECT_EQ(job.outgoingBlockLine.size(), prefix.size() + 512 + 3);
    EXPECT_EQ(job.outgoingBlockLine.substr(job.outgoingBlockLine.size() - 3), "\"}\n");
    // Only this second call finds the end, by reading nothing. The empty read must not use up a
    // block number, so the next number stays at 2.
    service.BuildBlockLine(job, MessageForwardInfo());
    EXPECT_EQ(job.bytesInBlock, 0u);
    EXPECT_EQ(job.nextBlockNumber, 2u);
    MD5Digest whole;
    whole.Update(bytes);
    // The digest is gathered while blocks are built, over the raw bytes and not the Base64 text,
    // and the empty read leaves it unchanged.
    EXPECT_EQ(job.digest.GetDigest(), whole.GetDigest());
}

TEST_F(TransferMechanics, ProgressIsReportedPerWholePercentAndBadBlocksAreRefused)
{
    std::vector<double> reported;
    service.SetProgressCallback(
        [&](double& percent, const std::string&, const std::string&) { reported.push_back(percent); });
    TransferJob job;
    job.kind = 1;
    TransferItem item;
    item.expectedLength = 1000;
    item.bytesDone = 96;
    // This must agree with 96 of 1000 bytes, since the next report depends on the whole percent
    // last reached.
    item.lastPercent = 9.6;
    job.receivedData = "QUI="; // 2 bytes: 98 of 1000, still 9 percent
    EXPECT_EQ(service.WriteBlockData(job, item), Completion::Ready);
    EXPECT_TRUE(reported.empty());
    job.receivedData = "QUI="; // 100 of 1000: 10 percent
    EXPECT_EQ(service.WriteBlockData(job, item), Completion::Ready);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_DOUBLE_EQ(reported[0], 10.0);
    job.receivedData = "QUJD"; // 10.3 percent: nothing new
    EXPECT_EQ(service.WriteBlockData(job, item), Completion::Ready);
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(item.bytesDone, 103u);

    // Data that cannot be decoded is an error and leaves the byte count alone, so the count covers
    // accepted bytes only.
    job.receivedData = "Q!==";
    EXPECT_EQ(service.WriteBlockData(job, item), Completion::Error);
    EXPECT_EQ(item.bytesDone, 103u);
    // More than the peer announced is refused before it is written.
    item.expectedLength = 104;
    job.receivedData = "QUJD";
    // 103 + 3 = 106 is more than the 104 expected, so the whole block is refused and no part of it
    // is counted.
    EXPECT_EQ(service.WriteBlockData(job, item), Completion::LengthMismatch);
    EXPECT_EQ(item.bytesDone, 103u);
}

TEST_F(TransferMechanics, SettingsAreClampedNeverRefused)
{
    struct Case {
        void (FileTransferService::*set)(uint64_t);
        uint64_t (FileTransferService::*get)();
        uint64_t in;
        uint64_t out;
    };
    // Each pair of cases shows the lower and the upper limit: 1 to 100 jobs, a timer period of 50
    // to 1000, a block size of 512 to 268435456. The last input needs 64 bits; cut to 32 it would
    // be 0 and end at the lower limit.
    const Case cases[] = {
        {&FileTransferService::SetMaxConcurrentJobs, &FileTransferService::GetMaxConcurrentJobs, 0, 1},
        {&FileTransferService::SetMaxConcurrentJobs, &FileTransferService::GetMaxConcurrentJobs, 500, 100},
        {&FileTransferService::SetTimerPeriod, &FileTransferService::GetTimerPeriod, 10, 50},
        {&FileTransferService::SetTimerPeriod, &FileTransferService::GetTimerPeriod, 5000, 1000},
        {&FileTransferService::SetDefaultBlockSize, &FileTransferService::GetDefaultBlockSize, 100, 512},
        {&FileTransferService::SetDefaultBlockSize, &FileTransferService::GetDefaultBlockSize, 1ull << 40, 268435456},
    };
    for (const Case& c : cases) {
        (service.*c.set)(c.in);
        EXPECT_EQ((service.*c.get)(), c.out) << c.in;
    }
}

TEST_F(TransferMechanics, StorageRootPathRules)
{
    // The setter answers with an empty text on success and with the reason otherwise. A refused
    // path leaves the earlier root in place, which the getter calls after each refusal confirm.
    EXPECT_EQ(service.SetStorageRootPath(folder.string()), "");
    EXPECT_EQ(service.SetStorageRootPath("https://"), "Invalid");
    EXPECT_EQ(service.GetStorageRootPath(), folder.string());
    EXPECT_EQ(service.SetStorageRootPath((folder / "missing").string()), "Does Not Exist");
    EXPECT_EQ(service.GetStorageRootPath(), folder.string());
    EXPECT_EQ(service.SetStorageRootPath("https://example.test/files"), "");
    // A relative name is accepted and kept as given, without being made absolute.
    EXPECT_EQ(service.SetStorageRootPath("relative-folder"), "");
    EXPECT_EQ(service.GetStorageRootPath(), "relative-folder");
    // The word "null" clears the root, just as an empty text does, so it cannot name a folder
    // here.
    EXPECT_EQ(service.SetStorageRootPath("null"), "");
    EXPECT_EQ(service.GetStorageRootPath(), "");
    // A root is set again first, so that the empty text below has something to clear.
    service.SetStorageRootPath(folder.string());
    EXPECT_EQ(service.SetStorageRootPath(""), "");
    EXPECT_EQ(service.GetStorageRootPath(), "");
}

TEST_F(TransferMechanics, OnlyTheFileWordsGoStraightToTheService)
{
    for (const char* word :
         {"block", "putfile", "getfile", "cancelputfile", "deletefile", "freespace", "listfiles", "mkdir", "rmdir"})
        EXPECT_TRUE(service.IsFileTransferCommand(word)) << word;
    // The match is exact: upper case, a mere beginning of a word such as "get" and the empty word
    // are not taken.
    for (const char* word : {"fwupdate", "LISTFILES", "get", ""})
        EXPECT_FALSE(service.IsFileTransferCommand(word)) << word;
}

// ------------------------------------------------------------------ peer paths

TEST_F(TransferMechanics, PeerPathsStayUnderTheRoot)
{
    const fs::path root = folder / "root";
    fs::create_directories(root / "presets");
    fs::create_directories(folder / "outside");
    // The link lies inside the root but leads out of it, so comparing path text alone would accept
    // "link/a.json".
    fs::create_directory_symlink(folder / "outside", root / "link");
    // Resolved paths have their links followed, so the expected base must be canonical too.
    // Otherwise the comparison fails wherever the temporary folder is itself reached through a
    // link.
    const std::string base = fs::canonical(root).string();
    struct Case {
        std::string path;
        bool prefix;
        bool ok;
        std::string expected; // relative to the root
    };
    // With the prefix flag set, a leading slash means the root itself. Without it, an absolute
    // path must already lie under the root. Dots are resolved before judging: "presets/../a.json"
    // stays inside, "/presets/../../outside/a" climbs one level too far. The files themselves need
    // not exist. The explicit length 3 keeps the zero byte in the string, which would otherwise
    // end at "a".
    const Case cases[] = {
        {"presets/a.json", false, true, "presets/a.json"},
        {"/presets/a.json", true, true, "presets/a.json"},
        {base + "/presets/a.json", false, true, "presets/a.json"},
        {"presets/../a.json", false, true, "a.json"},
        {"../outside/a.json", false, false, ""},
        {"/presets/../../outside/a", true, false, ""},
        {"/etc/passwd", false, false, ""},
        {"link/a.json", false, false, ""},
        {"", false, false, ""},
        {std::string("a\0b", 3), false, false, ""},
    };
    for (const Case& c : cases) {
        std::string resolved;
        EXPECT_EQ(ResolvePeerPath(root.string(), c.path, c.prefix, resolved), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(resolved, base + "/" + c.expected) << c.path;
        }
    }
    std::string resolved;
    // Without a root, or with one that does not exist, even a harmless relative path is refused;
    // there is no fallback to the working directory.
    EXPECT_FALSE(ResolvePeerPath("", "presets/a.json", false, resolved));
    EXPECT_FALSE(ResolvePeerPath((folder / "missing").string(), "a", false, resolved));
}

} // namespace
