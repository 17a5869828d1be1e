// The requesting side of the block protocol against a raw peer on loopback that plays the
// device: a put sends the file in blocks and ends with its digest, a get writes the file in
// place only once the source confirmed its end, and a length the destination cannot take is
// refused before anything is written.

#include "messages/file_messages.h"
#include "messages/message_factory.h"
#include "services/transfer_client.h"
#include "services/transfer_events.h"
#include "services/transfer_storage.h"
#include "util/base64_inplace.h"
#include "util/filechecksum.h"

#include "file_transfer_loopback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace Quenta;
using FileTransferTest::SocketPtr;
namespace fs = std::filesystem;

// Drives a TransferClient whose calls are made on the I/O thread through OnIo, while the test
// thread plays the device on the raw peer. Lines from the client are read off the wire; lines from
// the device are handed to its handlers by Feed.
class TransferClientTest : public FileTransferTest::FileTransferLoopbackTest {
protected:
    // A job for the device, as the queue hands it over.
    std::unique_ptr<TransferJob> Job(int kind, const fs::path& localPath, FileTransferTest::Outcome& outcome,
                                     uint64_t blockSize = 512)
    {
        auto job = std::make_unique<TransferJob>();
        job->kind = kind;
        job->localPath = localPath.string();
        job->blockSize = blockSize;
        // The raw size whose Base64 form fills a block: 512 / 4 * 3 = 384. The division comes
        // first, so blockSize should be a multiple of 4.
        job->rawBytesPerBlock = blockSize / 4 * 3;
        auto item = std::make_unique<TransferItem>();
        item->deviceKey = "device-1";
        item->remotePath = "/remote.bin";
        item->completion = outcome.Callback();
        job->items.push_back(std::move(item));
        return job;
    }
    // Hands one line from the device to the client on the I/O thread.
    void Feed(const SocketPtr& connection, const std::string& line)
    {
        // A leading '@' marks a reply. It is cut off only to find the command word; the parser
        // below gets the whole line, with a flag that is true for requests.
        const bool reply = line[0] == '@';
        const std::string text = reply ? line.substr(1) : line;
        const std::string word = text.substr(0, text.find(' '));
        OnIo([&] {
            auto message = MessageFactory::Instance().Create(word);
            // An ASSERT in this lambda leaves only the lambda. The test itself goes on, and
            // handled keeps its earlier value.
            ASSERT_TRUE(message) << word;
            std::string error;
            ASSERT_TRUE(message->FromNetworkFormat(!reply, line, error)) << line << ": " << error;
            message->SetIsReply(reply);
            // Taken before message is moved into data, because the handlers need the parsed object
            // as well as the data that then owns it.
            Message& parsed = *message;
            MessageSignalData data(static_cast<Socket*>(connection.get()), connection, true, std::string(),
                                   std::move(message));
            // The putfile and getfile replies do not touch handled; only block lines and their
            // acknowledgements set it.
            if (reply && word == "putfile")
                client.ProcessReplyPutFile(data, parsed);
            else if (reply && word == "getfile")
                client.ProcessReplyGetFile(data, parsed);
            else if (reply)
                handled = client.ProcessBlockAck(parsed, connection.get());
            else
                handled = client.ProcessBlockData(data, parsed, connection.get());
        });
    }
    static std::string Md5(const std::string& bytes)
    {
        MD5Digest digest;
        digest.Update(bytes);
        return digest.GetDigest();
    }
    // The peer's answer to a request of the client: over the wire too, since the connection holds
    // its next request until the last one is answered.
    void Answer(TransportTest::RawPeer& peer, const SocketPtr& connection, const std::string& line)
    {
        ASSERT_TRUE(peer.Write(line + "\n"));
        Feed(connection, line);
    }
    std::string ReadFrom(TransportTest::RawPeer& peer)
    {
        std::string line;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. After a failed read the caller compares whatever line holds.
        EXPECT_TRUE(peer.ReadLine(line));
        return line;
    }

    // Storage and events stay above client: members are built in the order of declaration, and the
    // initializer of client uses both.
    TransferStorage storage;
    TransferEvents events;
    TransferClient client{&controller, &controller, storage, events, [] { return uint64_t(64 * 1024); }};
    bool handled = false;
};

TEST_F(TransferClientTest, APutSendsTheFileInBlocksAndEndsWithItsDigest)
{
    // At 384 bytes a block this makes three blocks of 384, 384 and 232 bytes, so the fourth line
    // read in the loop below is the end request.
    const std::string bytes = Bytes(1000);
    ASSERT_TRUE(TestSupport::WriteFile(local / "a.bin", bytes));
    FileTransferTest::Outcome outcome;
    TransportTest::RawPeer peer(peerTls);
    const SocketPtr connection = ControllerToPeer(peer);
    OnIo([&] { client.StartJob(Job(0, local / "a.bin", outcome)); });
    EXPECT_EQ(ReadFrom(peer),
              "putfile {\"blocksize\":512,\"length\":1000,\"path\":\"/remote.bin\",\"state\":\"begin\"}");
    EXPECT_EQ(OnIo([&] { return client.Jobs().Count(); }), 1u);
    EXPECT_TRUE(OnIo([&] { return connection->Transferring(); }));

    // Blocks flow only after the device has accepted the begin. From there each block is
    // acknowledged before the next line is read.
    Answer(peer, connection, "@putfile {\"blocksize\":512,\"state\":\"begin\"}");
    std::string received;
    for (int block = 1;; ++block) {
        const std::string line = ReadFrom(peer);
        // The loop has no count of its own: it ends when a putfile request comes in place of a
        // block, and that request must carry the digest and length of the whole file.
        if (line.rfind("putfile ", 0) == 0) {
            EXPECT_EQ(line, "putfile {\"checksum\":\"" + Md5(bytes) + "\",\"length\":1000,\"state\":\"end\"}");
            break;
        }
        BlockTransfer parsed;
        std::string error;
        ASSERT_TRUE(parsed.FromNetworkFormat(true, line, error)) << line;
        EXPECT_STREQ(parsed.GetParameter(PARAM_BLOCKNO), std::to_string(block).c_str());
        std::string data = parsed.Data();
        ASSERT_TRUE(Base64::DecodeInPlace(data));
        received += data;
        // Bounds the loop in case the client keeps sending blocks and never its end.
        ASSERT_LT(block, 10) << "no end";
        Answer(peer, connection, "@block {\"blockno\":" + std::to_string(block) + "}");
        EXPECT_TRUE(handled);
    }
    EXPECT_EQ(received, bytes);
    // The put succeeds once the device answers the end with the same digest and length; only then
    // are the job gone and the connection free for other use.
    Answer(peer, connection, "@putfile {\"checksum\":\"" + Md5(bytes) + "\",\"length\":1000,\"state\":\"end\"}");
    EXPECT_EQ(outcome.Wait(), std::make_pair(true, std::string("Success")));
    EXPECT_EQ(OnIo([&] { return client.Jobs().Count(); }), 0u);
    EXPECT_FALSE(OnIo([&] { return connection->Transferring(); }));
}

TEST_F(TransferClientTest, AGetReplacesTheDestinationOnlyOnceTheSourceConfirmedItsEnd)
{
    // The old content makes it visible at which step the destination is replaced.
    ASSERT_TRUE(TestSupport::WriteFile(local / "b.bin", "old"));
    FileTransferTest::Outcome outcome;
    TransportTest::RawPeer peer(peerTls);
    const SocketPtr connection = ControllerToPeer(peer);
    OnIo([&] { client.StartJob(Job(1, local / "b.bin", outcome)); });
    EXPECT_EQ(ReadFrom(peer), "getfile {\"blocksize\":512,\"path\":\"/remote.bin\",\"state\":\"begin\"}");
    Answer(peer, connection, "@getfile {\"blocksize\":512,\"length\":5,\"state\":\"begin\"}");
    // The blocks are requests from the device, so they are fed straight to the client; its
    // acknowledgements are then read off the wire. The two blocks hold 3 and 2 bytes, together the
    // announced 5.
    Feed(connection, "block {\"blockno\":1,\"data\":\"QUJD\"}");
    EXPECT_TRUE(handled);
    EXPECT_EQ(ReadFrom(peer), "@block {\"blockno\":1}");
    Feed(connection, "block {\"blockno\":2,\"data\":\"REU=\"}");
    EXPECT_EQ(ReadFrom(peer), "@block {\"blockno\":2}");
    // A block without data ends the stream. The client acknowledges it first and then sends its
    // own end request, with the digest and length of what it received.
    Feed(connection, "block {}");
    EXPECT_EQ(ReadFrom(peer).rfind("@block", 0), 0u);
    EXPECT_EQ(ReadFrom(peer), "getfile {\"checksum\":\"" + Md5("ABCDE") + "\",\"length\":5,\"state\":\"end\"}");
    // All the data has arrived by now, yet the destination must still hold its old content until
    // the device confirms the end.
    EXPECT_EQ(TestSupport::ReadFile(local / "b.bin"), "old");
    Answer(peer, connection, "@getfile {\"state\":\"end\"}");
    EXPECT_EQ(outcome.Wait(), std::make_pair(true, std::string("Success")));
    EXPECT_EQ(TestSupport::ReadFile(local / "b.bin"), "ABCDE");
    // Nothing but the destination may remain in the folder once the get is done.
    EXPECT_TRUE(Leftovers(local, {"b.bin"}).empty());
    EXPECT_EQ(OnIo([&] { return client.Jobs().Count(); }), 0u);
}

TEST_F(TransferClientTest, AnAnnouncedLengthTheDestinationCannotTakeIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        std::string reply;
        Completion::Code code;
    };
    const Case cases[] = {
        {"@getfile {\"length\":2000,\"state\":\"begin\"}", Completion::LengthInvalid}, // above the limit
        {"@getfile {\"length\":0,\"state\":\"begin\"}", Completion::LengthInvalid},
        {"@getfile {\"state\":\"begin\"}", Completion::LengthMissing},
    };
    // The limit lies below the 2000 announced in the first case. A length of zero and an absent
    // length are refused whatever the limit is, and the absent one has its own code.
    storage.SetMaxIncomingLength(1000);
    for (const Case& c : cases) {
        FileTransferTest::Outcome outcome;
        TransportTest::RawPeer peer(peerTls);
        const SocketPtr connection = ControllerToPeer(peer);
        OnIo([&] { client.StartJob(Job(1, local / "c.bin", outcome)); });
        EXPECT_EQ(ReadFrom(peer).rfind("getfile {", 0), 0u);
        Answer(peer, connection, c.reply);
        EXPECT_EQ(outcome.Wait(), std::make_pair(false, std::string(Completion::Text(c.code)))) << c.reply;
        // The device is told as well: the refusal goes out as an end request that carries the same
        // text as the local outcome.
        EXPECT_EQ(ReadFrom(peer),
                  std::string("getfile {\"error\":\"") + Completion::Text(c.code) + "\",\"state\":\"end\"}");
        EXPECT_TRUE(Leftovers(local, {}).empty()) << c.reply;
        // The test never answers that end request, so whatever the client still holds for this
        // connection is dropped before the next round, while connection is still alive.
        OnIo([&] { client.Jobs().RemoveConnection(connection.get()); });
    }
}

// No peer is connected here, so each failure has to come from the start itself, without any
// exchange on the wire.
TEST_F(TransferClientTest, AJobWhoseDeviceOrFileIsMissingFailsAtItsStart)
{
    struct Case {
        int kind;
        fs::path path;
        std::string device;
        Completion::Code code;
    };
    fs::create_directories(local / "folder");
    ASSERT_TRUE(TestSupport::WriteFile(local / "a.bin", "abc"));
    // A folder is refused in both directions with the same code, even for a get, where the path is
    // the destination. The last case uses a readable file, which leaves the device key as the only
    // thing wrong.
    const Case cases[] = {
        {0, local / "missing.bin", "device-1", Completion::FileMissing},
        {0, local / "folder", "device-1", Completion::SourceIsFolder},
        {1, local / "folder", "device-1", Completion::SourceIsFolder},
        {0, local / "a.bin", "unknown", Completion::EndpointUnknown},
    };
    for (const Case& c : cases) {
        FileTransferTest::Outcome outcome;
        auto job = Job(c.kind, c.path, outcome);
        job->items.front()->deviceKey = c.device;
        OnIo([&] { client.StartJob(std::move(job)); });
        EXPECT_EQ(outcome.Wait(), std::make_pair(false, std::string(Completion::Text(c.code)))) << c.path;
        // A job that fails at its start must not stay in the list of jobs.
        EXPECT_EQ(OnIo([&] { return client.Jobs().Count(); }), 0u);
    }
}

} // namespace
