// Block lines on real files: what one side builds the other side decodes into the same bytes
// and digest, and what a peer may not send is refused before it is written.

#include "messages/file_messages.h"
#include "services/transfer_block_codec.h"
#include "services/transfer_job.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace Quenta;
namespace fs = std::filesystem;

// Makes repeatable test data in which a swapped or shifted block shows. The pattern repeats only
// after 251 bytes, which does not divide the 384 bytes of a block: the first block starts with 17,
// the second with 121. The values run from 0 to 250, so zero bytes and newlines occur as well.
std::string Bytes(size_t count)
{
    std::string out(count, '\0');
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<char>((i * 131 + 17) % 251);
    return out;
}

class TransferBlockCodecTest : public TestSupport::TempFolderTest {};

TEST_F(TransferBlockCodecTest, WhatOneSideBuildsTheOtherStoresByteForByte)
{
    // The sizes sit around the block borders: below, at and just above one block of 384, exactly
    // two blocks, and 5000, which takes 13 full blocks and one of 8 bytes.
    for (size_t size : {1u, 383u, 384u, 385u, 768u, 5000u}) {
        const std::string bytes = Bytes(size);
        const fs::path source = folder / ("source-" + std::to_string(size));
        const fs::path target = folder / ("target-" + std::to_string(size));
        ASSERT_TRUE(TestSupport::WriteFile(source, bytes));

        TransferJob sending;
        sending.blockSize = 512;
        // Base64 turns 3 bytes into 4 characters, so 384 raw bytes fill the 512 of blockSize
        // exactly. The two values must be changed together.
        sending.rawBytesPerBlock = 384;
        sending.input = std::make_unique<TransferFile>();
        ASSERT_TRUE(sending.input->OpenForReading(source.string()));
        TransferJob receiving;
        // With kind 1 the length limit and the byte count are those of the item; with kind 0 they
        // are those of the job, as the served put below shows.
        receiving.kind = 1;
        TransferItem item;
        item.expectedLength = size;
        item.output = std::make_unique<TransferFile>();
        ASSERT_TRUE(item.output->OpenForWriting(target.string()));

        size_t lines = 0;
        for (;;) {
            TransferBlockCodec::BuildBlockLine(sending, MessageForwardInfo());
            // Zero raw bytes is the only end signal. A source of exactly 384 bytes gives one line
            // and then this end, with no empty block between.
            if (sending.bytesInBlock == 0)
                break;
            ++lines;
            std::string line = sending.outgoingBlockLine;
            ASSERT_EQ(line.back(), '\n');
            // The built line carries the newline that ends it on the wire, while the parser is
            // given the line without it.
            line.pop_back();
            BlockTransfer block;
            std::string error;
            ASSERT_TRUE(block.FromNetworkFormat(true, line, error)) << error;
            EXPECT_STREQ(block.GetParameter(PARAM_BLOCKNO), std::to_string(lines).c_str());
            // The data is still Base64 here; StoreBlock decodes it before writing.
            receiving.receivedData = std::move(block.Data());
            // For kind 1 the number reported in stored.blockNumber comes from this field, so it is
            // set before the call.
            item.lastBlockNumber = static_cast<int64_t>(lines);
            TransferBlockCodec::Stored stored;
            ASSERT_EQ(TransferBlockCodec::StoreBlock(receiving, item, stored), Completion::Ready);
            EXPECT_TRUE(stored.written);
            EXPECT_EQ(stored.blockNumber, std::to_string(lines));
            EXPECT_GT(stored.percent, stored.previousPercent);
        }
        // Rounds up to whole blocks: 385 bytes give (385 + 383) / 384 = 2, and 384 bytes give 1.
        EXPECT_EQ(lines, (size + 383) / 384) << size;
        EXPECT_EQ(item.bytesDone, size);
        EXPECT_DOUBLE_EQ(item.lastPercent, 100.0);
        ASSERT_TRUE(item.output->Close());
        EXPECT_EQ(TestSupport::ReadFile(target), bytes) << size;
        // Each side builds its digest block by block, so equal results also show that both covered
        // the raw bytes in the same order.
        EXPECT_EQ(item.digest.GetDigest(), sending.digest.GetDigest()) << size;
    }
}

TEST_F(TransferBlockCodecTest, AClosedSourceEndsTheBlocks)
{
    ASSERT_TRUE(TestSupport::WriteFile(folder / "f", Bytes(2000)));
    TransferJob job;
    job.blockSize = 512;
    job.rawBytesPerBlock = 384;
    job.input = std::make_unique<TransferFile>();
    // Of the 2000 bytes 1616 are still unread after the first block, so the later end comes from
    // the closing and not from the end of the file.
    ASSERT_TRUE(job.input->OpenForReading((folder / "f").string()));
    TransferBlockCodec::BuildBlockLine(job, MessageForwardInfo());
    EXPECT_EQ(job.bytesInBlock, 384u);
    job.input->Close(); // a canceled transfer closes its source
    // Cleared by hand so that the checks below see only what the second call leaves behind.
    job.outgoingBlockLine.clear();
    job.bytesInBlock = 0;
    TransferBlockCodec::BuildBlockLine(job, MessageForwardInfo());
    EXPECT_EQ(job.bytesInBlock, 0u);
    EXPECT_TRUE(job.outgoingBlockLine.empty());
    // The builder also lets go of the closed file, so code that runs after it must not count on
    // input being set.
    EXPECT_FALSE(job.input);
}

TEST_F(TransferBlockCodecTest, AServedPutCountsOnTheJobAndRefusesWhatItWasNotPromised)
{
    struct Case {
        std::string data;
        Completion::Code code;
        uint64_t bytesDone;
    };
    // The job was promised 5 bytes.
    const Case cases[] = {
        {"QUJD", Completion::Ready, 3},          // "ABC"
        {"", Completion::Ready, 3},              // no block waiting: nothing changes
        {"Q!JD", Completion::Error, 3},          // not Base64
        {"QUJD", Completion::LengthMismatch, 3}, // 6 of 5
        {"QUI=", Completion::Ready, 5},          // "AB": exactly what was promised
        {"QQ==", Completion::LengthMismatch, 5},
    };
    // One job runs through all the cases in order, so each result depends on the ones before: 3
    // bytes are stored, 3 more would make 6 of 5 and are refused, then 2 bring it to 5, and after
    // that a single byte is too many.
    TransferJob job;
    job.kind = 0;
    job.length = 5;
    job.lastBlockNumberText = "7";
    TransferItem item;
    item.output = std::make_unique<TransferFile>();
    ASSERT_TRUE(item.output->OpenForWriting((folder / "put").string()));
    for (const Case& c : cases) {
        job.receivedData = c.data;
        TransferBlockCodec::Stored stored;
        EXPECT_EQ(TransferBlockCodec::StoreBlock(job, item, stored), c.code) << c.data;
        EXPECT_EQ(job.bytesDone, c.bytesDone) << c.data;
        // Ready alone does not mean that something was written: an empty block is Ready too, so
        // callers have to look at written.
        EXPECT_EQ(stored.written, c.code == Completion::Ready && !c.data.empty()) << c.data;
        // The data is used up even when it is refused, so a bad block cannot be stored by a later
        // call.
        EXPECT_TRUE(job.receivedData.empty());
        if (stored.written) {
            EXPECT_EQ(stored.blockNumber, "7");
        }
    }
    EXPECT_EQ(item.bytesDone, 0u);
    ASSERT_TRUE(item.output->Close());
    // Only the two accepted blocks reached the file; the refused ones left no partial bytes.
    EXPECT_EQ(TestSupport::ReadFile(folder / "put"), "ABCAB");
}

// Linux's /dev/full opens normally but fails each write with "no space left", which lets the write
// fail without filling a disk.
TEST_F(TransferBlockCodecTest, AFailedWriteIsAnError)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TransferJob job;
    job.kind = 1;
    TransferItem item;
    // Well above the 3 bytes of the block, so the length check passes and the write is what fails.
    item.expectedLength = 100;
    item.output = std::make_unique<TransferFile>();
    ASSERT_TRUE(item.output->OpenForWriting("/dev/full"));
    job.receivedData = "QUJD";
    TransferBlockCodec::Stored stored;
    EXPECT_EQ(TransferBlockCodec::StoreBlock(job, item, stored), Completion::Error);
    EXPECT_FALSE(stored.written);
}

} // namespace
