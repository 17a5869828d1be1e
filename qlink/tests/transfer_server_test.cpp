// The serving side of the block protocol, driven line by line on the I/O thread: served puts
// written under the root only when complete and checked, served gets read to a real peer, and
// the begins it refuses.

#include "messages/file_messages.h"
#include "messages/message_factory.h"
#include "services/transfer_events.h"
#include "services/transfer_server.h"
#include "services/transfer_storage.h"
#include "util/base64_inplace.h"
#include "util/filechecksum.h"

#include "file_transfer_loopback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Quenta;
using FileTransferTest::SocketPtr;
namespace fs = std::filesystem;

// Drives a TransferServer without a remote program: Feed parses a line and calls the matching
// server method on the I/O thread. Replies to the begin and end requests are read back from the
// device through LastSent. Put and get events both land in seen, in the order they were reported,
// and handled keeps the server's answer to the last block line. Server state such as the job count
// is read through OnIo as well, so it is looked at on the thread that changes it.
class TransferServerTest : public FileTransferTest::FileTransferLoopbackTest {
protected:
    void SetUp() override
    {
        FileTransferLoopbackTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // storage that has no root.
        ASSERT_EQ(storage.SetRootPath(root.string()), "");
        events.SetPutEventCallback([this](const TransferEvent& event) { seen.push_back(event); });
        events.SetGetEventCallback([this](const TransferEvent& event) { seen.push_back(event); });
    }

    // Hands one line, as it came from the connection, to the server on the I/O thread.
    void Feed(const SocketPtr& connection, const std::string& line)
    {
        // A leading '@' marks a reply. It is cut off only to find the word: "@block {...}" gives
        // "block", while the parser still gets the whole line and is told whether to expect a
        // request.
        const bool reply = line[0] == '@';
        const std::string text = reply ? line.substr(1) : line;
        const std::string word = text.substr(0, text.find(' '));
        OnIo([&] {
            auto message = MessageFactory::Instance().Create(word);
            // An ASSERT inside this lambda leaves the lambda, not the test. After a line that
            // fails to parse the test goes on, and handled still has its earlier value.
            ASSERT_TRUE(message) << word;
            std::string error;
            ASSERT_TRUE(message->FromNetworkFormat(!reply, line, error)) << line << ": " << error;
            message->SetIsReply(reply);
            // Taken before the message is moved into data. The move hands over the pointer and
            // leaves the object in place, so the reference is good for as long as data holds the
            // message.
            Message& parsed = *message;
            MessageSignalData data(nullptr, connection, true, std::string(), std::move(message));
            // Only the two block calls set handled. After a putfile or getfile line it still tells
            // about an earlier block line.
            if (word == "putfile")
                server.ProcessPutFile(data, parsed);
            else if (word == "getfile")
                server.ProcessGetFile(data, parsed);
            else if (reply)
                handled = server.ProcessBlockAck(parsed, connection.get());
            else
                handled = server.ProcessBlockData(data, parsed, connection.get());
        });
    }
    std::string LastSent()
    {
        // Gives an empty string when nothing was sent, so a check for an expected reply fails
        // cleanly instead of reading the end of an empty list.
        const auto sent = device.Sent();
        return sent.empty() ? std::string() : sent.back();
    }
    static std::string Md5(const std::string& bytes)
    {
        MD5Digest digest;
        digest.Update(bytes);
        return digest.GetDigest();
    }

    TransferStorage storage;
    TransferEvents events;
    // Declared after storage and events because it is given both: members are built in the order
    // of declaration and destroyed in reverse, so the server goes first.
    TransferServer server{&device, storage, events, [] { return uint64_t(65536); }};
    std::vector<TransferEvent> seen;
    bool handled = false;
};

TEST_F(TransferServerTest, AServedPutReplacesTheFileOnlyWhenCompleteAndChecked)
{
    ASSERT_TRUE(TestSupport::WriteFile(root / "in.bin", "old"));
    const SocketPtr connection = MakeSocket(false, device);
    // Announces 5 bytes, which the two blocks below deliver between them. The old content shows
    // whether the destination is touched too early.
    Feed(connection, "putfile {\"blocksize\":1000,\"length\":5,\"path\":\"/in.bin\",\"state\":\"begin\"}");
    EXPECT_EQ(LastSent(), "@putfile {\"blocksize\":1000,\"state\":\"begin\"}\n");
    EXPECT_EQ(OnIo([&] { return server.Jobs().Count(); }), 1u);
    EXPECT_EQ(Leftovers(root, {"in.bin"}).size(), 1u); // the scratch file beside it

    Feed(connection, "block {\"blockno\":1,\"data\":\"QUJD\"}");
    EXPECT_TRUE(handled);
    EXPECT_EQ(LastSent(), "@block {\"blockno\":1}\n");
    // The first block was acknowledged before this call, which is made explicitly here. No such
    // call follows the second block, so the end request has to account for its bytes too before it
    // compares length and checksum.
    OnIo([&] { server.StoreReceivedBlock(connection.get()); });
    Feed(connection, "block {\"blockno\":2,\"data\":\"REU=\"}");
    // All the data has arrived, yet the old file must still be there: the end request decides
    // whether it is replaced.
    EXPECT_EQ(TestSupport::ReadFile(root / "in.bin"), "old");

    // The peer states the checksum and length of what it sent. Both match, so the file is
    // replaced, the scratch file is gone and the job leaves the list.
    Feed(connection, "putfile {\"checksum\":\"" + Md5("ABCDE") + "\",\"length\":5,\"state\":\"end\"}");
    const std::string reply = LastSent();
    EXPECT_EQ(reply.find("error"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"length\":5"), std::string::npos) << reply;
    EXPECT_EQ(TestSupport::ReadFile(root / "in.bin"), "ABCDE");
    EXPECT_TRUE(Leftovers(root, {"in.bin"}).empty());
    EXPECT_EQ(OnIo([&] { return server.Jobs().Count(); }), 0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].state, "end");
    EXPECT_EQ(seen[1].error, "");
}

TEST_F(TransferServerTest, AServedPutThatEndsWrongLeavesTheOldFile)
{
    struct Case {
        std::string end;
        std::string error;
    };
    // The block brings three bytes, ABC. The first row has the right length but the checksum of
    // other bytes; the second has the right checksum but says 4; in the third the peer itself
    // gives up, and its own text must come back in the reply and in the event.
    const Case cases[] = {
        {"{\"checksum\":\"" + Md5("ABX") + "\",\"length\":3,\"state\":\"end\"}",
         Completion::Text(Completion::ChecksumMismatch)},
        {"{\"checksum\":\"" + Md5("ABC") + "\",\"length\":4,\"state\":\"end\"}",
         Completion::Text(Completion::LengthMismatch)},
        {"{\"error\":\"gave up\",\"state\":\"end\"}", "gave up"},
    };
    for (const Case& c : cases) {
        // Each round starts again with the old file and a new connection, so one failed put cannot
        // hide what the next one does.
        ASSERT_TRUE(TestSupport::WriteFile(root / "in.bin", "old"));
        const SocketPtr connection = MakeSocket(false, device);
        Feed(connection, "putfile {\"length\":3,\"path\":\"/in.bin\",\"state\":\"begin\"}");
        Feed(connection, "block {\"blockno\":1,\"data\":\"QUJD\"}");
        Feed(connection, "putfile " + c.end);
        EXPECT_NE(LastSent().find("\"error\":\"" + c.error + "\""), std::string::npos) << LastSent();
        EXPECT_EQ(TestSupport::ReadFile(root / "in.bin"), "old") << c.end;
        EXPECT_TRUE(Leftovers(root, {"in.bin"}).empty()) << c.end;
        ASSERT_FALSE(seen.empty());
        // The events of all rounds pile up in seen, so only the last one belongs to this round.
        EXPECT_EQ(seen.back().error, c.error);
        EXPECT_EQ(OnIo([&] { return server.Jobs().Count(); }), 0u);
    }
}

TEST_F(TransferServerTest, BeginsThatCannotBeServedAreRefusedBeforeAnythingIsWritten)
{
    fs::create_directories(root / "folder");
    ASSERT_TRUE(TestSupport::WriteFile(root / "empty", ""));
    // Sets the limit that the row with length 1001 passes by just one byte.
    storage.SetMaxIncomingLength(1000);
    struct Case {
        std::string line;
        Completion::Code code;
    };
    // Every row breaks one rule and expects that rule's own code, which the loop turns into the
    // error text of the reply. The rows cover a missing or wrong state, a length that is absent,
    // zero or too large, paths that climb out of the root, folders, and sources that are missing
    // or empty.
    const Case cases[] = {
        {"putfile {\"length\":3,\"path\":\"/a\"}", Completion::StateMissing},
        {"putfile {\"length\":3,\"path\":\"/a\",\"state\":\"end\"}", Completion::StateInvalid},
        {"putfile {\"path\":\"/a\",\"state\":\"begin\"}", Completion::LengthMissing},
        {"putfile {\"length\":0,\"path\":\"/a\",\"state\":\"begin\"}", Completion::LengthInvalid},
        {"putfile {\"length\":1001,\"path\":\"/a\",\"state\":\"begin\"}", Completion::LengthInvalid},
        {"putfile {\"length\":3,\"path\":\"/../a\",\"state\":\"begin\"}", Completion::PathInvalid},
        {"putfile {\"length\":3,\"path\":\"/folder\",\"state\":\"begin\"}", Completion::SourceIsFolder},
        {"getfile {\"path\":\"/missing\",\"state\":\"begin\"}", Completion::FileMissing},
        {"getfile {\"path\":\"/empty\",\"state\":\"begin\"}", Completion::LocalFileEmpty},
        {"getfile {\"path\":\"/folder\",\"state\":\"begin\"}", Completion::SourceIsFolder},
        {"getfile {\"path\":\"/../../etc/passwd\",\"state\":\"begin\"}", Completion::PathInvalid},
    };
    const SocketPtr connection = MakeSocket(false, device);
    for (const Case& c : cases) {
        Feed(connection, c.line);
        EXPECT_NE(LastSent().find(std::string("\"error\":\"") + Completion::Text(c.code) + "\""), std::string::npos)
            << c.line << " -> " << LastSent();
        EXPECT_EQ(OnIo([&] { return server.Jobs().Count(); }), 0u) << c.line;
    }
    // Neither a destination nor a scratch file may remain, and a refused begin raises no event
    // either, not even a failure.
    EXPECT_TRUE(Leftovers(root, {"folder", "empty"}).empty());
    EXPECT_TRUE(seen.empty());
}

TEST_F(TransferServerTest, AServedGetSendsEveryBlockToThePeerAndChecksItsEnd)
{
    const std::string bytes = Bytes(1000);
    ASSERT_TRUE(TestSupport::WriteFile(root / "out.bin", bytes));
    // A real peer is needed because the blocks are read from the connection itself, whereas the
    // reply to the begin is seen through the device.
    TransportTest::RawPeer peer(peerTls);
    const SocketPtr connection = ConnectPeer(peer);
    Feed(connection, "getfile {\"blocksize\":512,\"path\":\"/out.bin\",\"state\":\"begin\"}");
    EXPECT_EQ(LastSent(), "@getfile {\"blocksize\":512,\"length\":1000,\"state\":\"begin\"}\n");
    std::string received;
    std::string line;
    // Three blocks of data, then one without, each after the peer's acknowledgement of the last.
    for (int block = 1; block <= 4; ++block) {
        ASSERT_TRUE(peer.ReadLine(line)) << block;
        BlockTransfer parsed;
        std::string error;
        ASSERT_TRUE(parsed.FromNetworkFormat(true, line, error)) << line;
        // Two blocks of 512 raw bytes would already hold all 1000, so the three expected here mean
        // that a block carries fewer raw bytes than its block size. The fourth has no data and
        // marks the end.
        if (block < 4) {
            ASSERT_TRUE(parsed.HasData()) << line;
            std::string data = parsed.Data();
            ASSERT_TRUE(Base64::DecodeInPlace(data));
            received += data;
        } else {
            EXPECT_FALSE(parsed.HasData()) << line;
        }
        // Over the wire too: the connection holds its next request until the last one is answered.
        const std::string ack = "@block {\"blockno\":" + std::to_string(block) + "}";
        ASSERT_TRUE(peer.Write(ack + "\n"));
        // Writing the acknowledgement to the wire does not stand in for this call: the test hands
        // the same line to the server itself, which then goes on to the next block.
        Feed(connection, ack);
        EXPECT_TRUE(handled);
    }
    EXPECT_EQ(received, bytes);
    // The peer closes the get with the checksum and length of what it received. Only then is the
    // job gone and the "end" event reported.
    Feed(connection, "getfile {\"checksum\":\"" + Md5(bytes) + "\",\"length\":1000,\"state\":\"end\"}");
    EXPECT_EQ(LastSent().find("error"), std::string::npos) << LastSent();
    EXPECT_EQ(OnIo([&] { return server.Jobs().Count(); }), 0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].state, "end");
    EXPECT_EQ(seen[1].error, "");
}

TEST_F(TransferServerTest, LinesOfConnectionsItDoesNotServeAreLeftToTheOtherSide)
{
    const SocketPtr connection = MakeSocket(false, device);
    // No begin came first, so the server has no transfer for this connection. It must answer false
    // for data and acknowledgement alike and send nothing, not even an error, so that another
    // handler can take the line.
    Feed(connection, "block {\"blockno\":1,\"data\":\"QUJD\"}");
    EXPECT_FALSE(handled);
    Feed(connection, "@block {\"blockno\":1}");
    EXPECT_FALSE(handled);
    EXPECT_TRUE(device.Sent().empty());
}

} // namespace
