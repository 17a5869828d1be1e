// File transfer between two nodes over TLS on loopback: puts and gets of every size class,
// digests, cancelling, lost connections, peers that try to leave the storage root, and the
// file-system words with their replies.

#include "file_transfer_loopback.h"

#include "messages/file_messages.h"
#include "util/base64_inplace.h"
#include "util/filechecksum.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace FileTransferTest;
namespace fs = std::filesystem;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

// The returned text is compared directly with the checksums in put events, end replies and
// listings, so it has to come in the same spelling the service uses for its digests.
std::string Md5(const std::string& bytes)
{
    MD5Digest digest;
    digest.Update(bytes);
    return digest.GetDigest();
}

// Reads peer lines until one starts with the prefix; the line, or "" at the deadline.
std::string ReadUntil(TransportTest::RawPeer& peer, const std::string& prefix)
{
    // Lines that do not match are consumed and lost, so callers must ask for lines in the order
    // the peer receives them. Because rfind with position 0 looks only at the start, "block" does
    // not match "@block": a request and its reply stay apart.
    std::string line;
    while (peer.ReadLine(line))
        if (line.rfind(prefix, 0) == 0)
            return line;
    // An empty result passes through JsonOf as a null value whose members read as "", so a missed
    // deadline shows up as a failed comparison wherever a non-empty text is expected.
    return std::string();
}

Json::Value JsonOf(const std::string& line)
{
    // The value stays null when the line holds no brace. Everything before the first brace, such
    // as "@putfile ", is skipped, so the same helper reads both requests and replies.
    Json::Value value;
    const size_t brace = line.find('{');
    if (brace != std::string::npos)
        Quenta::ParseJsonText(line.data() + brace, line.data() + line.size(), value);
    return value;
}

class FileTransfer : public FileTransferLoopbackTest {};

// ------------------------------------------------------------------ put and get

TEST_F(FileTransfer, PutAndGetFilesOfEverySizeClass)
{
    Connect();
    fs::create_directories(root / "up");
    struct Case {
        size_t size;
        // The block size counts base64 characters, not file bytes: 512 characters carry 384 bytes,
        // so 768 bytes fill exactly two blocks and 100000 bytes need 261. With 4096 characters a
        // block carries 3072 bytes, which makes 98 blocks for 300000. Zero leaves the choice to
        // the service.
        uint64_t blockSize;
    };
    // One byte, one partial block, exactly two blocks of the reduced size, many blocks.
    const Case cases[] = {{1, 0}, {1000, 0}, {768, 512}, {100000, 512}, {300000, 4096}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "file" + std::to_string(n++);
        const std::string bytes = Bytes(c.size, static_cast<unsigned>(c.size));
        ASSERT_TRUE(WriteFile(local / name, bytes));
        Outcome put;
        controllerService->QueuePutFile({"device-1"}, {{(local / name).string(), "/up/" + name}}, c.blockSize,
                                        put.Callback());
        EXPECT_EQ(put.Wait(), std::make_pair(true, std::string("Success"))) << c.size;
        EXPECT_EQ(ReadFile(root / "up" / name), bytes) << c.size;

        Outcome get;
        // The download goes to its own name beside the original, so the bytes compared cannot be
        // the ones the test wrote itself. It also gives two files per case, which the count after
        // the loop relies on.
        const fs::path back = local / (name + ".back");
        controllerService->QueueGetFile({"device-1"}, {{back.string(), "/up/" + name}}, c.blockSize, get.Callback());
        EXPECT_EQ(get.Wait(), std::make_pair(true, std::string("Success"))) << c.size;
        EXPECT_EQ(ReadFile(back), bytes) << c.size;
        // Both counts are read after the get has finished, so a second report from the earlier put
        // during that time would show here.
        EXPECT_EQ(put.calls.load(), 1);
        EXPECT_EQ(get.calls.load(), 1);
    }
    EXPECT_TRUE(Leftovers(root / "up", {"file0", "file1", "file2", "file3", "file4"}).empty());
    // Five sources plus five ".back" copies make ten. An eleventh entry would be a scratch file
    // that a get left next to its destination.
    EXPECT_EQ(Leftovers(local, {}).size(), 10u);
    // Both ends must have let go of their jobs, not only reported them: the sum covers the serving
    // device and the controller that started the transfers.
    EXPECT_EQ(OnIo([&] { return deviceService->ActiveJobCount() + controllerService->ActiveJobCount(); }), 0u);
}

TEST_F(FileTransfer, AnEmptyOrMissingSourceFailsBeforeAnythingIsSent)
{
    Connect();
    ASSERT_TRUE(WriteFile(local / "empty", ""));
    ASSERT_TRUE(WriteFile(root / "empty", ""));
    struct Case {
        bool put;
        std::string localPath;
        std::string remote;
        std::string text;
    };
    // In the put rows the bad source is on the controller's disk; in the get rows it is under the
    // device's root, and the failure text comes back for the remote file. The same wording is
    // expected on both sides for an empty and for a missing file.
    const Case cases[] = {
        {true, (local / "empty").string(), "/x", "local file is empty"},
        {true, (local / "missing").string(), "/x", "file is missing"},
        {true, local.string(), "/x", "source is a folder"},
        {false, (local / "a").string(), "/empty", "local file is empty"},
        {false, (local / "b").string(), "/missing", "file is missing"},
    };
    for (const Case& c : cases) {
        // The count is taken anew for each row because the get rows do send lines, which would
        // otherwise be charged to a later put.
        const size_t sentBefore = controller.Sent().size();
        Outcome outcome;
        if (c.put)
            controllerService->QueuePutFile({"device-1"}, {{c.localPath, c.remote}}, 0, outcome.Callback());
        else
            controllerService->QueueGetFile({"device-1"}, {{c.localPath, c.remote}}, 0, outcome.Callback());
        EXPECT_EQ(outcome.Wait(), std::make_pair(false, c.text)) << c.localPath;
        // Only a put can be refused without traffic, since its source is local. A get has to ask
        // the device before it can know that the file is empty or missing.
        if (c.put) {
            EXPECT_EQ(controller.Sent().size(), sentBefore) << c.localPath;
        }
    }
    // The failed gets named "a" and "b" as destinations; neither may exist afterwards, not even as
    // an empty file.
    EXPECT_TRUE(Leftovers(local, {"empty"}).empty());
}

TEST_F(FileTransfer, ADeviceOutsideTheListOrWithoutAConnectionFails)
{
    ASSERT_TRUE(WriteFile(local / "a", "abc"));
    Outcome unknown;
    // This runs before any Connect, and the unknown name is reported as such and not as a missing
    // connection. The second half covers the other text, with a known device.
    controllerService->QueuePutFile({"nobody"}, {{(local / "a").string(), "/a"}}, 0, unknown.Callback());
    EXPECT_EQ(unknown.Wait(), std::make_pair(false, std::string("end-point is unknown")));
    auto [controllerSide, deviceSide] = Connect();
    // Marking the controller's socket as transferring makes the only connection to device-1
    // unavailable, so the next put has a known device but nothing to send on.
    controllerSide->Transferring(true);
    Outcome busy;
    controllerService->QueuePutFile({"device-1"}, {{(local / "a").string(), "/a"}}, 0, busy.Callback());
    EXPECT_EQ(busy.Wait(), std::make_pair(false, std::string("no connection for transfer")));
}

TEST_F(FileTransfer, AServedPutReplacesTheFileOnlyWhenComplete)
{
    Connect();
    // The target exists beforehand, so the put has to replace it. Its remote name has no leading
    // slash; other tests write "/a", and both forms are taken relative to the storage root.
    ASSERT_TRUE(WriteFile(root / "keep.bin", "old contents"));
    const std::string bytes = Bytes(50000);
    ASSERT_TRUE(WriteFile(local / "new.bin", bytes));
    std::vector<Quenta::TransferEvent> events;
    // The events arrive from the service while the test runs, so the vector is touched only under
    // this mutex, both in the callback and when it is read below.
    std::mutex lock;
    deviceService->SetPutEventCallback([&](const Quenta::TransferEvent& event) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
    });
    Outcome put;
    controllerService->QueuePutFile({"device-1"}, {{(local / "new.bin").string(), "keep.bin"}}, 1024, put.Callback());
    EXPECT_TRUE(put.Wait().first);
    EXPECT_EQ(ReadFile(root / "keep.bin"), bytes);
    std::lock_guard<std::mutex> guard(lock);
    // One "begin" and one "end" are expected for the whole upload, however many blocks it took:
    // 50000 bytes at 768 bytes a block are 66 blocks and add no events of their own.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].state, "begin");
    EXPECT_EQ(events[1].state, "end");
    EXPECT_EQ(events[1].checksum, Md5(bytes));
    EXPECT_EQ(events[1].length, "50000");
    EXPECT_EQ(events[1].error, "");
}

TEST_F(FileTransfer, ALostConnectionLeavesTheOldFileIntact)
{
    ASSERT_TRUE(WriteFile(root / "keep.bin", "old contents"));
    TransportTest::RawPeer peer(peerTls);
    ConnectPeer(peer);
    // The raw peer plays the controller by hand, which lets it stop at a point a real sender would
    // not. It announces 1000 bytes and will deliver only three.
    ASSERT_TRUE(peer.Write("putfile {\"blocksize\":512,\"length\":1000,\"path\":\"keep.bin\",\"state\":\"begin\"}\n"));
    const Json::Value begin = JsonOf(ReadUntil(peer, "@putfile"));
    EXPECT_EQ(begin["state"].asString(), "begin");
    EXPECT_EQ(begin["blocksize"].asString(), "512");
    ASSERT_TRUE(peer.Write("block {\"blockno\":1,\"data\":\"QUJD\"}\n"));
    // Waiting for the block's reply makes sure the device has taken data before the connection
    // goes. Shutting down earlier could test a loss before the upload had begun.
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@block"))["blockno"].asString(), "1");
    peer.Shutdown();
    // The device notices the lost connection in its own time, so the files are looked at only
    // after its job is gone. Checking at once could find the scratch file still there.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return OnIo([&] { return deviceService->ActiveJobCount(); }) == 0; }));
    EXPECT_EQ(ReadFile(root / "keep.bin"), "old contents");
    EXPECT_TRUE(Leftovers(root, {"keep.bin"}).empty());
}

TEST_F(FileTransfer, AGetWhoseSourceDisappearsKeepsTheOldDestination)
{
    ASSERT_TRUE(WriteFile(local / "dest.bin", "previous download"));
    TransportTest::RawPeer peer(peerTls);
    // Here the raw peer stands in for the device, so the controller is the side that writes to
    // disk and has to clean up.
    ControllerToPeer(peer);
    Outcome get;
    controllerService->QueueGetFile({"device-1"}, {{(local / "dest.bin").string(), "/logs/a.log"}}, 512,
                                    get.Callback());
    const Json::Value begin = JsonOf(ReadUntil(peer, "getfile"));
    EXPECT_EQ(begin["path"].asString(), "/logs/a.log");
    EXPECT_EQ(begin["state"].asString(), "begin");
    // Roles in a get are the reverse of a put: the source sends "block" lines and the receiver
    // answers "@block". Six bytes are announced and three sent, so the file is incomplete when the
    // peer goes.
    ASSERT_TRUE(peer.Write("@getfile {\"blocksize\":512,\"length\":6,\"state\":\"begin\"}\n"));
    ASSERT_TRUE(peer.Write("block {\"blockno\":1,\"data\":\"QUJD\"}\n"));
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@block"))["blockno"].asString(), "1");
    peer.Shutdown();
    // The destination is examined straight after this without a further wait, so the scratch file
    // must already be removed when the callback reports the failure.
    EXPECT_EQ(get.Wait(), std::make_pair(false, std::string("end-point disconnected")));
    EXPECT_EQ(ReadFile(local / "dest.bin"), "previous download");
    EXPECT_TRUE(Leftovers(local, {"dest.bin"}).empty());
}

TEST_F(FileTransfer, DigestsAndLengthsAreCheckedAtTheEnd)
{
    TransportTest::RawPeer peer(peerTls);
    ConnectPeer(peer);
    ASSERT_TRUE(WriteFile(root / "a.bin", "old"));
    struct Case {
        std::string end;
        std::string error; // "" = accepted
    };
    // QUJD decodes to the three bytes ABC, so the true length is 3. The second row gives the
    // digest in upper-case hex and must be accepted. In the fourth both values are wrong, which
    // fixes the order of the checks: the length is reported before the checksum.
    const Case cases[] = {
        {"{\"checksum\":\"" + Md5("ABC") + "\",\"length\":3,\"state\":\"end\"}", ""},
        {"{\"checksum\":\"902FBDD2B1DF0C4F70B4A5D23525E932\",\"length\":3,\"state\":\"end\"}", ""},
        {"{\"checksum\":\"00000000000000000000000000000000\",\"length\":3,\"state\":\"end\"}", "checksum mismatch"},
        {"{\"checksum\":\"00000000000000000000000000000000\",\"length\":4,\"state\":\"end\"}", "length mismatch"},
        {"{\"state\":\"done\"}", "state parameter invalid"},
        {"{\"error\":\"gave up\",\"state\":\"end\"}", "gave up"},
    };
    // All six uploads use one connection, so a rejected upload must also leave it usable for the
    // next "putfile".
    for (const Case& c : cases) {
        // The accepted rows leave "ABC" behind; resetting the file lets each row tell a replaced
        // target from an untouched one.
        ASSERT_TRUE(WriteFile(root / "a.bin", "old"));
        ASSERT_TRUE(peer.Write("putfile {\"length\":3,\"path\":\"a.bin\",\"state\":\"begin\"}\n"));
        // The request names no block size, so the device answers with its default.
        EXPECT_EQ(JsonOf(ReadUntil(peer, "@putfile"))["blocksize"].asString(), "65536");
        // The second line, a block without number or data, marks the end of the data. It gets its
        // own "@block", hence the two reads that follow before the end message goes out.
        ASSERT_TRUE(peer.Write("block {\"blockno\":1,\"data\":\"QUJD\"}\nblock {}\n"));
        ReadUntil(peer, "@block");
        ReadUntil(peer, "@block");
        ASSERT_TRUE(peer.Write("putfile " + c.end + "\n"));
        const Json::Value end = JsonOf(ReadUntil(peer, "@putfile"));
        EXPECT_EQ(end["error"].asString(), c.error) << c.end;
        // The reply carries the digest and length the device worked out from what it received,
        // also when it rejects the upload, so they do not echo the sender's claims.
        EXPECT_EQ(end["checksum"].asString(), Md5("ABC")) << c.end;
        EXPECT_EQ(end["length"].asString(), "3") << c.end;
        EXPECT_EQ(ReadFile(root / "a.bin"), c.error.empty() ? "ABC" : "old") << c.end;
        EXPECT_TRUE(Leftovers(root, {"a.bin"}).empty()) << c.end;
    }
}

TEST_F(FileTransfer, AnInvalidBlockIsNotWrittenAndEndsTheUpload)
{
    TransportTest::RawPeer peer(peerTls);
    ConnectPeer(peer);
    ASSERT_TRUE(WriteFile(root / "a.bin", "old"));
    ASSERT_TRUE(peer.Write("putfile {\"length\":6,\"path\":\"a.bin\",\"state\":\"begin\"}\n"));
    ReadUntil(peer, "@putfile");
    // The exclamation mark is not a base64 character, so the block cannot be decoded.
    ASSERT_TRUE(peer.Write("block {\"blockno\":1,\"data\":\"QU!D\"}\n"));
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@block"))["error"].asString(), "");
    ASSERT_TRUE(peer.Write("block {\"blockno\":2,\"data\":\"QUJD\"}\n"));
    // The refusal arrives one step late: the bad block is still answered without an error, and the
    // reply to the next block carries it, although that block's data is valid.
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@block"))["error"].asString(), "error");
    // The sender closes a failed upload with an end message that repeats the error. The device
    // answers with the same text, and the old file must still be in place.
    ASSERT_TRUE(peer.Write("putfile {\"error\":\"error\",\"state\":\"end\"}\n"));
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@putfile"))["error"].asString(), "error");
    EXPECT_EQ(ReadFile(root / "a.bin"), "old");
    EXPECT_TRUE(Leftovers(root, {"a.bin"}).empty());
}

// ------------------------------------------------------------------ large files

TEST_F(FileTransfer, LengthsBeyondTwoGibibytesKeepTheirValue)
{
    TransportTest::RawPeer peer(peerTls);
    ConnectPeer(peer);
    // A sparse file of 3 GiB: the begin reply announces its whole length.
    const fs::path big = root / "big.img";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the size without writing data, so on a file system with sparse files this
        // costs almost no disk space. 3221225472 is 3 * 1024^3, above the signed 32-bit maximum of
        // 2147483647.
        ASSERT_EQ(::ftruncate(fd, 3221225472LL), 0);
        ::close(fd);
    }
    ASSERT_TRUE(peer.Write("getfile {\"blocksize\":512,\"path\":\"big.img\",\"state\":\"begin\"}\n"));
    const Json::Value begin = JsonOf(ReadUntil(peer, "@getfile"));
    EXPECT_EQ(begin["length"].asString(), "3221225472");
    // The source sends block 1 right after its begin reply, but block 2 only once block 1 has been
    // answered. This lock step lets the test stop after two blocks instead of moving 3 GiB.
    EXPECT_EQ(JsonOf(ReadUntil(peer, "block"))["blockno"].asString(), "1");
    ASSERT_TRUE(peer.Write("@block {\"blockno\":1}\n"));
    EXPECT_EQ(JsonOf(ReadUntil(peer, "block"))["blockno"].asString(), "2");
    // The receiver stops a get in two steps: an error in its "@block" reply, then a "getfile" end
    // with the same text. The source confirms with an "@getfile" that repeats it.
    ASSERT_TRUE(
        peer.Write("@block {\"blockno\":2,\"error\":\"stop\"}\ngetfile {\"error\":\"stop\",\"state\":\"end\"}\n"));
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@getfile"))["error"].asString(), "stop");

    // An upload announced at 3 GB is taken, and a short one is caught by its 64-bit length.
    ASSERT_TRUE(peer.Write("putfile {\"length\":3000000000,\"path\":\"up.img\",\"state\":\"begin\"}\n"));
    // An announced length is measured against the free space and the incoming limit, so this step
    // needs more than 3000000000 bytes free where the root lies.
    const Json::Value put = JsonOf(ReadUntil(peer, "@putfile"));
    EXPECT_EQ(put["error"].asString(), "");
    ASSERT_TRUE(peer.Write("block {\"blockno\":1,\"data\":\"QUJD\"}\nblock {}\n"));
    ReadUntil(peer, "@block");
    ReadUntil(peer, "@block");
    ASSERT_TRUE(peer.Write("putfile {\"length\":3000000000,\"state\":\"end\"}\n"));
    // Three bytes arrived against 3000000000 announced. The target did not exist before, so a
    // rejected upload must not create it either.
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@putfile"))["error"].asString(), "length mismatch");
    EXPECT_FALSE(fs::exists(root / "up.img"));

    // A listing describes the big file with its 64-bit size; a file that large is not hashed.
    ASSERT_TRUE(peer.Write("listfiles {\"path\":\".\"}\n"));
    const Json::Value listing = JsonOf(ReadUntil(peer, "@listfiles"));
    // Without this flag the test would pass when the listing lacks the file, since the checks in
    // the loop would not run.
    bool found = false;
    for (const auto& entry : listing["files"])
        if (entry["name"].asString() == "big.img") {
            found = true;
            EXPECT_EQ(entry["size"].asUInt64(), 3221225472u);
            // A member that is absent reads as null, so this holds when the entry has no checksum
            // at all.
            EXPECT_TRUE(entry["checksum"].isNull());
        }
    EXPECT_TRUE(found);
}

// ------------------------------------------------------------------ cancelling and several devices

TEST_F(FileTransfer, CancellingAPutEndsItAndKeepsTheDevicesFile)
{
    Connect();
    ASSERT_TRUE(WriteFile(root / "a.bin", "old"));
    // At 384 bytes a block this is 5209 blocks, so when progress reaches 2 percent, after roughly
    // a hundred of them, nearly the whole transfer is still to come and the cancel cannot race
    // with a normal finish.
    ASSERT_TRUE(WriteFile(local / "a.bin", Bytes(2000000)));
    std::atomic<bool> canceled{false};
    controllerService->SetProgressCallback([&](double& percent, const std::string&, const std::string& device) {
        // The progress callback keeps being called while the transfer winds down; the exchange
        // lets only the first call past the threshold cancel. The cancel is made from inside the
        // callback, so the service has to accept that.
        if (percent >= 2 && !canceled.exchange(true))
            controllerService->CancelTransfer(device, "a.bin");
    });
    Outcome put;
    controllerService->QueuePutFile({"device-1"}, {{(local / "a.bin").string(), "a.bin"}}, 512, put.Callback());
    // A cancelled put reports its text in lower case, while a cancelled get reports "Transfer
    // canceled". The comparison is exact, so the two spellings must stay as they are.
    EXPECT_EQ(put.Wait(), std::make_pair(false, std::string("transfer canceled")));
    EXPECT_EQ(ReadFile(root / "a.bin"), "old");
    // The device cleans up on its side of the connection, possibly after the controller has
    // already reported the result, so its scratch file is given time to go.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return Leftovers(root, {"a.bin"}).empty(); }));
}

TEST_F(FileTransfer, CancellingAGetKeepsTheOldDestination)
{
    Connect();
    ASSERT_TRUE(WriteFile(root / "big.bin", Bytes(2000000)));
    ASSERT_TRUE(WriteFile(local / "big.bin", "previous"));
    std::atomic<bool> canceled{false};
    controllerService->SetProgressCallback([&](double& percent, const std::string&, const std::string& device) {
        if (percent >= 2 && !canceled.exchange(true))
            controllerService->CancelTransfer(device, "big.bin");
    });
    Outcome get;
    controllerService->QueueGetFile({"device-1"}, {{(local / "big.bin").string(), "big.bin"}}, 512, get.Callback());
    EXPECT_EQ(get.Wait(), std::make_pair(false, std::string("Transfer canceled")));
    EXPECT_EQ(ReadFile(local / "big.bin"), "previous");
    // This one needs no wait: the scratch file is the controller's own and must be gone before the
    // callback runs. The device's job, checked next, may end a little later.
    EXPECT_TRUE(Leftovers(local, {"big.bin"}).empty());
    EXPECT_TRUE(TestSupport::WaitFor([&] { return OnIo([&] { return deviceService->ActiveJobCount(); }) == 0; }));
}

TEST_F(FileTransfer, AGetFromTwoDevicesWritesTheDestinationOnce)
{
    Connect("device-1");
    Connect("device-2");
    const std::string bytes = Bytes(30000);
    // Both connections lead to the one device service, so one file under the root serves as the
    // source for both names.
    ASSERT_TRUE(WriteFile(root / "log.txt", bytes));
    ASSERT_TRUE(WriteFile(local / "log.txt", "old"));
    std::mutex lock;
    std::vector<std::pair<bool, std::string>> results;
    std::promise<void> both;
    controllerService->QueueGetFile({"device-1", "device-2"}, {{(local / "log.txt").string(), "log.txt"}}, 1024,
                                    [&](bool ok, const std::string& text) {
                                        std::lock_guard<std::mutex> guard(lock);
                                        results.emplace_back(ok, text);
                                        // The callback is called once per device, not once per
                                        // transfer. The promise is set exactly when the second
                                        // result arrives, because setting it twice would throw.
                                        if (results.size() == 2)
                                            both.set_value();
                                    });
    ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(results[0], std::make_pair(true, std::string("Success")));
    EXPECT_EQ(results[1], std::make_pair(true, std::string("Success")));
    EXPECT_EQ(ReadFile(local / "log.txt"), bytes);
    // Two incoming streams for one destination must leave neither a second copy nor a scratch file
    // from either device.
    EXPECT_TRUE(Leftovers(local, {"log.txt"}).empty());
}

TEST_F(FileTransfer, ACancelFromThePeerReachesTheServedTransfer)
{
    TransportTest::RawPeer peer(peerTls);
    ConnectPeer(peer);
    ASSERT_TRUE(WriteFile(root / "a.bin", "old"));
    ASSERT_TRUE(peer.Write("putfile {\"length\":6,\"path\":\"a.bin\",\"state\":\"begin\"}\n"));
    ReadUntil(peer, "@putfile");
    ASSERT_TRUE(peer.Write("cancelputfile\n"));
    // The cancel is acknowledged at once with a bare reply, but the upload itself is still open:
    // the peer learns of its end through the error in the next "@block" and must then close it
    // with an end message.
    EXPECT_EQ(ReadUntil(peer, "@cancelputfile"), "@cancelputfile");
    ASSERT_TRUE(peer.Write("block {\"blockno\":1,\"data\":\"QUJD\"}\n"));
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@block"))["error"].asString(), "Transfer canceled");
    ASSERT_TRUE(peer.Write("putfile {\"error\":\"Transfer canceled\",\"state\":\"end\"}\n"));
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@putfile"))["error"].asString(), "Transfer canceled");
    EXPECT_EQ(ReadFile(root / "a.bin"), "old");
    EXPECT_TRUE(Leftovers(root, {"a.bin"}).empty());
}

TEST_F(FileTransfer, ACancelFromThePeerEndsAServedGet)
{
    TransportTest::RawPeer peer(peerTls);
    ConnectPeer(peer);
    ASSERT_TRUE(WriteFile(root / "big.bin", Bytes(5000)));
    ASSERT_TRUE(peer.Write("getfile {\"blocksize\":512,\"path\":\"big.bin\",\"state\":\"begin\"}\n"));
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@getfile"))["length"].asUInt64(), 5000u);
    EXPECT_EQ(JsonOf(ReadUntil(peer, "block"))["blockno"].asInt(), 1);
    // The same word cancels a served get, despite its name. At 384 bytes a block the 5000 bytes
    // need 14 blocks, and only the first has been sent, still unanswered.
    ASSERT_TRUE(peer.Write("cancelputfile\n"));
    EXPECT_EQ(ReadUntil(peer, "@cancelputfile"), "@cancelputfile");
    ASSERT_TRUE(peer.Write("@block {\"blockno\":1}\n"));
    // The source was waiting for the answer to block 1, so the cancel shows only after that
    // answer. It comes as a block line with an error and no number, in place of block 2.
    const Json::Value refusal = JsonOf(ReadUntil(peer, "block"));
    EXPECT_EQ(refusal["error"].asString(), "Transfer canceled");
    EXPECT_TRUE(refusal["blockno"].isNull());
    // The peer answers the error block and ends the transfer in one write. After the "@getfile"
    // reply the device must hold no job, which the last check reads without waiting.
    ASSERT_TRUE(peer.Write("@block {}\ngetfile {\"error\":\"Transfer canceled\",\"state\":\"end\"}\n"));
    EXPECT_EQ(JsonOf(ReadUntil(peer, "@getfile"))["error"].asString(), "Transfer canceled");
    EXPECT_EQ(ReadFile(root / "big.bin").size(), 5000u);
    EXPECT_EQ(OnIo([&] { return deviceService->ActiveJobCount(); }), 0u);
}

TEST_F(FileTransfer, ADeviceThatDropsOutDoesNotStallTheOthers)
{
    Connect("device-1");
    Connect("device-2");
    fs::create_directories(root / "in");
    const std::string bytes = Bytes(20000);
    ASSERT_TRUE(WriteFile(local / "a.bin", bytes));
    // Both connections end at the same device, so the two items share the root: the second
    // names a path outside it and is refused at the begin.
    std::mutex lock;
    // Each entry is one device's outcome. Both callbacks append here, and whichever comes second
    // releases the test.
    std::vector<std::pair<bool, std::string>> results;
    std::promise<void> both;
    controller.hasDeviceList = false; // both wait, and become one job
    // The two puts share the local file and block size but differ in device and remote path, and
    // they are still merged into one job.
    controllerService->QueuePutFile({"device-1"}, {{(local / "a.bin").string(), "/in/a.bin"}}, 512,
                                    [&](bool ok, const std::string& text) {
                                        std::lock_guard<std::mutex> guard(lock);
                                        results.emplace_back(ok, text);
                                        if (results.size() == 2)
                                            both.set_value();
                                    });
    // From "/in" the two ".." steps lead to the root and then to its parent, so the path would
    // name a.bin directly under temp. The last check of the test looks for it there.
    controllerService->QueuePutFile({"device-2"}, {{(local / "a.bin").string(), "/in/../../a.bin"}}, 512,
                                    [&](bool ok, const std::string& text) {
                                        std::lock_guard<std::mutex> guard(lock);
                                        results.emplace_back(ok, text);
                                        if (results.size() == 2)
                                            both.set_value();
                                    });
    // Pending and active jobs are added so that the count would be 1 whether or not the merged job
    // had started; two separate jobs would give 2.
    EXPECT_EQ(OnIo([&] { return controllerService->PendingJobCount(); }) +
                  OnIo([&] { return controllerService->ActiveJobCount(); }),
              1u);
    controller.hasDeviceList = true;
    ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::lock_guard<std::mutex> guard(lock);
    // The refused device usually ends first, but the order is not fixed, so each result is
    // searched for instead of being expected at an index.
    EXPECT_NE(std::find(results.begin(), results.end(), std::make_pair(true, std::string("Success"))), results.end());
    EXPECT_NE(std::find(results.begin(), results.end(), std::make_pair(false, std::string("path parameter invalid"))),
              results.end());
    EXPECT_EQ(ReadFile(root / "in" / "a.bin"), bytes);
    EXPECT_FALSE(fs::exists(temp / "a.bin"));
}

TEST_F(FileTransfer, SeveralDevicesTakeTheSmallestBlockAndTheSameLines)
{
    TransportTest::RawPeer first(peerTls);
    TransportTest::RawPeer second(peerTls);
    ControllerToPeer(first, "device-1");
    ControllerToPeer(second, "device-2");
    const std::string bytes = Bytes(40000);
    ASSERT_TRUE(WriteFile(local / "a.bin", bytes));
    Outcome put;
    // A block size of 0 makes the controller offer 65536 to each device. The replies then bring it
    // down: 32768 from the first, 20000 from the second, and the smallest applies to both.
    controllerService->QueuePutFile({"device-1", "device-2"}, {{(local / "a.bin").string(), "/a.bin"}}, 0,
                                    put.Callback());
    const Json::Value begin1 = JsonOf(ReadUntil(first, "putfile"));
    const Json::Value begin2 = JsonOf(ReadUntil(second, "putfile"));
    EXPECT_EQ(begin1["length"].asUInt64(), 40000u);
    EXPECT_EQ(begin2["blocksize"].asUInt64(), 65536u);
    // Nothing is sent before every device has answered its begin.
    ASSERT_TRUE(first.Write("@putfile {\"blocksize\":32768,\"state\":\"begin\"}\n"));
    std::string line;
    EXPECT_FALSE(first.ReadLine(line, std::chrono::milliseconds(200)));
    ASSERT_TRUE(second.Write("@putfile {\"blocksize\":20000,\"state\":\"begin\"}\n"));
    std::string received;
    // Blocks of 20000 characters carry 15000 bytes, so 40000 bytes go out as 15000, 15000 and
    // 10000. The last block has 13336 characters, which is why only the first two are held to the
    // full size.
    for (int block = 1; block <= 3; ++block) {
        const std::string line1 = ReadUntil(first, "block");
        const std::string line2 = ReadUntil(second, "block");
        // Each block must reach both devices as the identical line, number and data included.
        EXPECT_EQ(line1, line2) << block;
        const Json::Value body = JsonOf(line1);
        EXPECT_EQ(body["blockno"].asInt(), block);
        std::string data = body["data"].asString();
        if (block < 3) {
            EXPECT_EQ(data.size(), 20000u) << block;
        }
        // The pieces can be joined and decoded in one go because 15000 is a multiple of 3: the
        // full blocks end without padding, which is allowed only at the very end of base64 text.
        received += data;
        // The next block waits for the slower device.
        ASSERT_TRUE(first.Write("@block {\"blockno\":" + std::to_string(block) + "}\n"));
        if (block == 1) {
            // The first device has answered block 1 and the second has not, so nothing may go out
            // yet, not even to the faster one.
            EXPECT_FALSE(first.ReadLine(line, std::chrono::milliseconds(200)));
        }
        ASSERT_TRUE(second.Write("@block {\"blockno\":" + std::to_string(block) + "}\n"));
    }
    ASSERT_TRUE(Base64::DecodeInPlace(received));
    EXPECT_EQ(received, bytes);
    const Json::Value end1 = JsonOf(ReadUntil(first, "putfile"));
    EXPECT_EQ(JsonOf(ReadUntil(second, "putfile"))["checksum"].asString(), Md5(bytes));
    EXPECT_EQ(end1["state"].asString(), "end");
    EXPECT_EQ(end1["length"].asUInt64(), 40000u);
    ASSERT_TRUE(first.Write("@putfile {\"state\":\"end\"}\n"));
    ASSERT_TRUE(second.Write("@putfile {\"error\":\"disk full\",\"state\":\"end\"}\n"));
    // One device accepts the end and the other reports a full disk. Each must still get its own
    // callback, so the count has to reach 2.
    EXPECT_TRUE(TestSupport::WaitFor([&] { return put.calls.load() == 2; }));
}

// ------------------------------------------------------------------ paths that leave the root

TEST_F(FileTransfer, PutsAndGetsOutsideTheRootAreRefused)
{
    Connect();
    ASSERT_TRUE(WriteFile(temp / "secret", "outside"));
    ASSERT_TRUE(WriteFile(local / "a", "abc"));
    // The link lies inside the root but points at its parent folder. The two "escape" paths
    // contain no "..", so a check on the text alone would let them through; the resolved location
    // has to be examined.
    fs::create_directory_symlink(temp.Path(), root / "escape");
    for (const std::string remote : {"../secret", "/../secret", "escape/secret", "/escape/local/a"}) {
        Outcome put;
        controllerService->QueuePutFile({"device-1"}, {{(local / "a").string(), remote}}, 0, put.Callback());
        EXPECT_EQ(put.Wait(), std::make_pair(false, std::string("path parameter invalid"))) << remote;
        Outcome get;
        controllerService->QueueGetFile({"device-1"}, {{(local / "got").string(), remote}}, 0, get.Callback());
        EXPECT_EQ(get.Wait(), std::make_pair(false, std::string("path parameter invalid"))) << remote;
    }
    // The puts tried to write over this file and the gets tried to read it. The absence of "got"
    // shows that none of its contents came back.
    EXPECT_EQ(ReadFile(temp / "secret"), "outside");
    EXPECT_FALSE(fs::exists(local / "got"));
    // Without a storage root nothing is served at all.
    deviceService->SetStorageRootPath("null");
    ASSERT_TRUE(WriteFile(root / "inside", "x"));
    Outcome get;
    // The file exists within the former root, so the refusal comes from the missing root and not
    // from a missing file.
    controllerService->QueueGetFile({"device-1"}, {{(local / "got").string(), "inside"}}, 0, get.Callback());
    EXPECT_EQ(get.Wait(), std::make_pair(false, std::string("path parameter invalid")));
}

// ------------------------------------------------------------------ the file-system words

class FileSystemWords : public FileTransferLoopbackTest {
protected:
    void SetUp() override
    {
        FileTransferLoopbackTest::SetUp();
        auto [controllerSide, deviceSide] = Connect();
        connection = controllerSide;
        // One handler on the controller serves all six words. It must be connected before the
        // first request, or that reply would not be recorded.
        for (const char* word : {"deletefile", "freespace", "listfiles", "mkdir", "rmdir", "fwupdate"})
            controllerService->ConnectMessageHandler(word, [this](Quenta::MessageSignalData& data) {
                // The command can be null, and the handler also has to pass over anything that is
                // not a reply.
                const Quenta::Message* message = data.Command();
                if (!message || !message->GetIsReply())
                    return;
                std::lock_guard<std::mutex> lock(mutex);
                // The stored text is the parsed message written out again, not the raw line from
                // the connection. The exact strings expected below therefore depend on how
                // messages are written as well as on the device's answer.
                replies.push_back(message->ToNetworkFormat(false));
                // Only a listing has file entries, so the cast picks it out and other replies
                // leave the vector alone.
                if (auto* listing = dynamic_cast<const Quenta::ListFiles*>(message))
                    listing->GetFileEntries(entries);
            });
    }

    // Sends with the sender and waits for the reply line.
    std::string Ask(void (Quenta::FileTransferService::*send)(Quenta::TcpSocket*, const char*,
                                                              const Quenta::MessageForwardInfo&),
                    const char* path)
    {
        // The count is taken before sending, so a reply that arrives immediately is still seen as
        // new. Requests have to be made one at a time: with two under way, the last reply could
        // belong to the other.
        const size_t before = Count();
        (controllerService.get()->*send)(connection.get(), path, Quenta::MessageForwardInfo());
        if (!TestSupport::WaitFor([&] { return Count() > before; }))
            return "no reply";
        std::lock_guard<std::mutex> lock(mutex);
        return replies.back();
    }
    // Takes the mutex itself, so it must not be called, directly or through Ask, by code that
    // already holds it: std::mutex is not recursive.
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return replies.size();
    }

    SocketPtr connection;
    // Guards both vectors below, which the message handler fills while the test thread reads them.
    std::mutex mutex;
    std::vector<std::string> replies;
    std::vector<Quenta::FileEntry> entries;
};

TEST_F(FileSystemWords, ListingsDescribeEveryChild)
{
    fs::create_directories(root / "presets" / "sub");
    ASSERT_TRUE(WriteFile(root / "presets" / "a.json", "{\"a\":1}"));
    EXPECT_EQ(Ask(&Quenta::FileTransferService::SendListFiles, "presets").rfind("@listfiles {\"files\":[", 0), 0u);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(entries.size(), 2u);
    // A directory is not listed in a fixed order; sorting by name puts "a.json" at index 0 and
    // "sub" at index 1.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(entries[0].name, "a.json");
    // The contents {"a":1} are seven characters, and the checksum is taken over the same seven
    // bytes.
    EXPECT_EQ(entries[0].size, 7u);
    EXPECT_TRUE(entries[0].hasChecksum);
    EXPECT_EQ(entries[0].checksum, Md5("{\"a\":1}"));
    EXPECT_TRUE(entries[0].hasModifiedDate && entries[0].modifiedDate > 1600000000u);
    EXPECT_EQ(entries[1].name, "sub");
    // A folder is listed with its name but without checksum, version or read-only mark. The has...
    // flags tell an absent value from an empty one.
    EXPECT_FALSE(entries[1].hasChecksum);
    EXPECT_FALSE(entries[1].hasVersion);
    EXPECT_FALSE(entries[1].hasReadOnly);
}

TEST_F(FileSystemWords, EveryWordAnswersItsErrors)
{
    fs::create_directories(root / "folder" / "inner");
    ASSERT_TRUE(WriteFile(root / "folder" / "inner" / "f", "x"));
    ASSERT_TRUE(WriteFile(root / "file", "x"));
    ASSERT_TRUE(WriteFile(temp / "outside", "x"));
    using S = Quenta::FileTransferService;
    struct Case {
        void (S::*send)(Quenta::TcpSocket*, const char*, const Quenta::MessageForwardInfo&);
        std::string path;
        std::string reply;
    };
    // The rows run in order and build on each other. "empty" is not found, then created, then
    // listed as empty, then refused as existing. "file" is deleted before rmdir is tried on it, so
    // that refusal is for a path that is gone. A listing answers "Path not found" both for an
    // absent path and for one outside the root, while mkdir, deletefile and rmdir say "Access
    // denied" for the latter.
    const Case cases[] = {
        {&S::SendListFiles, "file", "@listfiles {\"error\":\"Path is a file\",\"path\":\"file\"}"},
        {&S::SendListFiles, "nothing", "@listfiles {\"error\":\"Path not found\",\"path\":\"nothing\"}"},
        {&S::SendListFiles, "../", "@listfiles {\"error\":\"Path not found\",\"path\":\"../\"}"},
        {&S::SendListFiles, "empty", "@listfiles {\"error\":\"Path not found\",\"path\":\"empty\"}"},
        {&S::SendMakeDirectory, "empty", "@mkdir"},
        {&S::SendListFiles, "empty", "@listfiles {\"files\":[],\"path\":\"empty\"}"},
        {&S::SendMakeDirectory, "empty", "@mkdir {\"error\":\"Path already exists\"}"},
        {&S::SendMakeDirectory, "a/b/c", "@mkdir"},
        {&S::SendMakeDirectory, "../made", "@mkdir {\"error\":\"Access denied\"}"},
        {&S::SendDeleteFile, "folder", "@deletefile {\"error\":\"Path is a folder. Try rmdir\"}"},
        {&S::SendDeleteFile, "missing", "@deletefile {\"error\":\"File not found\"}"},
        {&S::SendDeleteFile, "../outside", "@deletefile {\"error\":\"Access denied\"}"},
        {&S::SendDeleteFile, "file", "@deletefile {}"},
        {&S::SendRemoveDirectory, "file", "@rmdir {\"error\":\"Path is required or path is not a directory\"}"},
        {&S::SendRemoveDirectory, "..", "@rmdir {\"error\":\"Access denied\"}"},
        {&S::SendRemoveDirectory, "folder", "@rmdir"},
        {&S::SendFreeSpace, "nothing", "@freespace {\"error\":\"Path not found or Access denied\"}"},
        {&S::SendFreeSpace, "/etc", "@freespace {\"error\":\"Path not found or Access denied\"}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(c.send, c.path.c_str()), c.reply) << c.path;
    EXPECT_FALSE(fs::exists(root / "file"));
    // The folder held inner/f, so rmdir removes the whole tree and not just an empty folder. In
    // the same way "a/b/c" was made with its parents in one request.
    EXPECT_FALSE(fs::exists(root / "folder"));
    EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "c"));
    EXPECT_TRUE(fs::exists(temp / "outside"));
    EXPECT_FALSE(fs::exists(temp / "made"));

    // "a" exists only because a row above created it. The size is sent as a string of decimal
    // digits, so no JSON number has to hold it.
    const Json::Value space = JsonOf(Ask(&S::SendFreeSpace, "a"));
    ASSERT_TRUE(space["size"].isString());
    EXPECT_FALSE(space["size"].asString().empty());
    EXPECT_EQ(space["size"].asString().find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(FileSystemWords, RequestsWithoutAPathAndWithoutARootAreRefused)
{
    // A request whose path the reader cannot take is answered by the routing step.
    connection->SendData("listfiles {}\n", true);
    connection->SendData("deletefile {}\n", true);
    connection->SendData("freespace {}\n", true);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return Count() >= 3; }));
    {
        // The block ends the lock before the Ask calls below, which take the same mutex through
        // Count and would otherwise block.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(replies[0], "@listfiles {\"error\":\"Path is required\"}");
        EXPECT_EQ(replies[1], "@deletefile {\"error\":\"Path is required\"}");
        EXPECT_EQ(replies[2], "@freespace {\"error\":\"Path is missing\"}");
    }
    deviceService->SetStorageRootPath("null");
    // With the root switched off even "/" is not found, so no path is left that could be listed.
    EXPECT_EQ(Ask(&Quenta::FileTransferService::SendListFiles, "/"),
              "@listfiles {\"error\":\"Path not found\",\"path\":\"/\"}");
    EXPECT_EQ(Ask(&Quenta::FileTransferService::SendMakeDirectory, "x"), "@mkdir {\"error\":\"Access denied\"}");
}

TEST_F(FileSystemWords, FirmwareUpdateRequestsGoToTheProgram)
{
    const size_t before = Count();
    controllerService->SendFirmwareUpdate(connection.get(), "{\"package\":\"a.zip\"}", Quenta::MessageForwardInfo());
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Count() > before; }));
    {
        // The lock lives only in this block because the next WaitFor calls Count, which locks the
        // same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(replies.back(), "@fwupdate {\"error\":\"Firmware update not supported\"}");
    }
    {
        std::lock_guard<std::mutex> lock(deviceState.mutex);
        // The request reached the program with its arguments unchanged even though it was answered
        // with an error. Setting accept here turns the answer to the next request into a bare
        // reply.
        ASSERT_EQ(deviceState.firmwareArguments.size(), 1u);
        EXPECT_EQ(deviceState.firmwareArguments[0], "{\"package\":\"a.zip\"}");
        deviceState.accept = true;
    }
    connection->SendData("fwupdate\n", true);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return Count() > before + 1; }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(replies.back(), "@fwupdate");
    std::lock_guard<std::mutex> state(deviceState.mutex);
    // A request without a body still reaches the program, with an empty argument text, and is
    // added after the first one.
    EXPECT_EQ(deviceState.firmwareArguments.back(), "");
}

// ------------------------------------------------------------------ the queue

TEST_F(FileTransfer, WaitingJobsMergeAreReplacedAndReportTheStop)
{
    // It also keeps "A" and "B", which have no connection here, from being tried and failed; the
    // jobs simply stay in the queue.
    controller.hasDeviceList = false; // nothing starts
    ASSERT_TRUE(WriteFile(local / "a", "abc"));
    const std::string a = (local / "a").string();
    Outcome first, second, third, replacement;
    controllerService->QueuePutFile({"A"}, {{a, "/a"}}, 0, first.Callback());
    // The same file for another device joins the waiting job, so the count stays at 1. The next
    // put is for "A" again but with another target, and becomes a job of its own.
    controllerService->QueuePutFile({"B"}, {{a, "/a"}}, 0, second.Callback());
    EXPECT_EQ(controllerService->PendingJobCount(), 1u);
    controllerService->QueuePutFile({"A"}, {{a, "/other"}}, 0, third.Callback());
    EXPECT_EQ(controllerService->PendingJobCount(), 2u);
    // Same device, same file and same target as the first put: the newer request takes its place
    // and the older callback is told so at once. The share of "B" in that job is untouched and
    // ends only with the stop.
    controllerService->QueuePutFile({"A"}, {{a, "/a"}}, 0, replacement.Callback());
    EXPECT_EQ(first.Wait(), std::make_pair(false, std::string(Quenta::FileTransferService::kReplacedText)));
    OnIo([&] { controllerService->CleanupTemporaryFiles(); });
    for (Outcome* outcome : {&second, &third, &replacement})
        EXPECT_EQ(outcome->Wait(), std::make_pair(false, std::string(Quenta::FileTransferService::kStoppedText)));
    EXPECT_EQ(controllerService->PendingJobCount(), 0u);
    // The stop must not report the replaced request a second time.
    EXPECT_EQ(first.calls.load(), 1);
}

TEST_F(FileTransfer, ASilentSourceTimesOutAndTheDestinationStays)
{
    // Set before the get is queued, so that the short time-out applies from its first step.
    controller.lockStepTimeout = 100;
    ASSERT_TRUE(WriteFile(local / "dest.bin", "previous"));
    TransportTest::RawPeer peer(peerTls);
    ControllerToPeer(peer);
    Outcome get;
    controllerService->QueueGetFile({"device-1"}, {{(local / "dest.bin").string(), "x"}}, 512, get.Callback());
    ReadUntil(peer, "getfile");
    ASSERT_TRUE(peer.Write("@getfile {\"blocksize\":512,\"length\":6,\"state\":\"begin\"}\n"));
    EXPECT_EQ(get.Wait(), std::make_pair(false, std::string("timeout")));
    // After the time-out the controller closes the connection as well, so the silent source sees
    // its end instead of being left open.
    EXPECT_TRUE(peer.SeesEnd());
    EXPECT_EQ(ReadFile(local / "dest.bin"), "previous");
    EXPECT_TRUE(Leftovers(local, {"dest.bin"}).empty());
}

TEST_F(FileTransfer, WithOneJobAtATimeTheNextWaitsEvenForAnotherDevice)
{
    TransportTest::RawPeer peer(peerTls);
    // Device-1 is played by hand so that the test decides when the first job ends; device-2 is a
    // real connection and could finish at any time if its job were started.
    ControllerToPeer(peer, "device-1");
    Connect("device-2");
    ASSERT_TRUE(WriteFile(local / "a", "aaa"));
    ASSERT_TRUE(WriteFile(local / "b", "bbb"));
    controllerService->SetMaxConcurrentJobs(1);
    // Both puts are queued while nothing can start, which fixes their order; restoring the list
    // then releases the queue.
    controller.hasDeviceList = false;
    Outcome first, second;
    controllerService->QueuePutFile({"device-1"}, {{(local / "a").string(), "a"}}, 0, first.Callback());
    controllerService->QueuePutFile({"device-2"}, {{(local / "b").string(), "b"}}, 0, second.Callback());
    controller.hasDeviceList = true;
    EXPECT_EQ(JsonOf(ReadUntil(peer, "putfile"))["path"].asString(), "a");
    // The first job has sent its begin and waits for an answer. If the limit were ignored, this
    // small put would normally be done well within 300 ms.
    EXPECT_EQ(second.future.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(root / "b"));
    // An error in the begin reply ends the first job with that text and frees the only slot, after
    // which the second runs without any further call from the test.
    ASSERT_TRUE(peer.Write("@putfile {\"error\":\"busy\",\"state\":\"begin\"}\n"));
    EXPECT_EQ(first.Wait(), std::make_pair(false, std::string("busy")));
    EXPECT_EQ(second.Wait(), std::make_pair(true, std::string("Success")));
    EXPECT_EQ(ReadFile(root / "b"), "bbb");
}

TEST_F(FileTransfer, ASilentPeerTimesOutAndItsScratchFileGoes)
{
    device.lockStepTimeout = 100;
    // The device looks for overdue transfers on a timer; a period of half the time-out makes it
    // notice the silence soon after 100 has passed.
    deviceService->SetTimerPeriod(50);
    ASSERT_TRUE(WriteFile(root / "a.bin", "old"));
    TransportTest::RawPeer peer(peerTls);
    ConnectPeer(peer);
    ASSERT_TRUE(peer.Write("putfile {\"length\":6,\"path\":\"a.bin\",\"state\":\"begin\"}\n"));
    ReadUntil(peer, "@putfile");
    EXPECT_TRUE(peer.SeesEnd());
    EXPECT_EQ(ReadFile(root / "a.bin"), "old");
    EXPECT_TRUE(Leftovers(root, {"a.bin"}).empty());
}

// A get whose source never finishes holds only its own device: a second job for that device
// waits behind it, and a job for another device queued after both still runs.
TEST_F(FileTransfer, AFetchThatNeverEndsHoldsBackOnlyItsOwnDevice)
{
    TransportTest::RawPeer peer(peerTls);
    ControllerToPeer(peer, "device-1");
    Connect("device-2");
    ASSERT_TRUE(WriteFile(local / "b", "bbb"));
    Outcome stuck, waiting, other;
    controllerService->QueueGetFile({"device-1"}, {{(local / "x").string(), "x"}}, 512, stuck.Callback());
    ReadUntil(peer, "getfile");
    // The begin is answered and then no data follows. The time-out is left alone in this test,
    // because a short one would end the stuck get before the other checks are made.
    ASSERT_TRUE(peer.Write("@getfile {\"blocksize\":512,\"length\":6,\"state\":\"begin\"}\n"));
    controllerService->QueueGetFile({"device-1"}, {{(local / "y").string(), "y"}}, 512, waiting.Callback());
    controllerService->QueuePutFile({"device-2"}, {{(local / "b").string(), "b"}}, 0, other.Callback());
    EXPECT_EQ(other.Wait(), std::make_pair(true, std::string("Success")));
    EXPECT_EQ(ReadFile(root / "b"), "bbb");
    // These three are read after the device-2 put has succeeded: the stuck get is still open, and
    // the job counted as pending is the second one for device-1.
    EXPECT_EQ(waiting.calls.load(), 0);
    EXPECT_EQ(stuck.calls.load(), 0);
    EXPECT_EQ(controllerService->PendingJobCount(), 1u);
    // When the source goes, the stuck get fails and the one behind it ends too.
    peer.Shutdown();
    EXPECT_FALSE(stuck.Wait().first);
    // Only the failure is required, not its text: once the peer is gone, the job behind the stuck
    // one has no connection to run on.
    EXPECT_FALSE(waiting.Wait().first);
    EXPECT_EQ(stuck.calls.load(), 1);
    EXPECT_EQ(waiting.calls.load(), 1);
}

// Numbered blocks without data are no progress: the source times out as a silent one does.
TEST_F(FileTransfer, EmptyBlocksDoNotKeepAGetAlive)
{
    controller.lockStepTimeout = 200;
    ASSERT_TRUE(WriteFile(local / "dest.bin", "previous"));
    TransportTest::RawPeer peer(peerTls);
    ControllerToPeer(peer);
    Outcome get;
    controllerService->QueueGetFile({"device-1"}, {{(local / "dest.bin").string(), "x"}}, 512, get.Callback());
    ReadUntil(peer, "getfile");
    ASSERT_TRUE(peer.Write("@getfile {\"blocksize\":512,\"length\":6,\"state\":\"begin\"}\n"));
    // Well past the time-out, an empty block every 20 ms (each answered, so the peer is not silent).
    for (int n = 1; n <= 200 && get.future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready; ++n)
        if (!peer.Write("block {\"blockno\":" + std::to_string(n) + "}\n"))
            break;
    EXPECT_EQ(get.Wait(), std::make_pair(false, std::string("timeout")));
    EXPECT_EQ(ReadFile(local / "dest.bin"), "previous");
    EXPECT_TRUE(Leftovers(local, {"dest.bin"}).empty());
}

// A length the destination cannot take is refused before anything is written, on both sides: the
// source of a get and the sender of a put.
TEST_F(FileTransfer, AnAnnouncedLengthPastTheLimitOrTheFreeSpaceIsRefused)
{
    const struct {
        const char* length;
        uint64_t limit;
    } cases[] = {
        {"1000000000000", Quenta::FileTransferService::kDefaultMaxIncomingLength}, // past the free space
        {"6", 5},                                                                  // past the setting
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.length);
        // The limit is set on both services because each is the receiver once: the controller in
        // the get, the device in the put.
        controllerService->SetMaxIncomingLength(row.limit);
        deviceService->SetMaxIncomingLength(row.limit);
        {
            // Each half has its own scope, so its peer is gone before the next one connects.
            TransportTest::RawPeer peer(peerTls);
            ControllerToPeer(peer);
            Outcome get;
            controllerService->QueueGetFile({"device-1"}, {{(local / "dest.bin").string(), "x"}}, 512, get.Callback());
            ReadUntil(peer, "getfile");
            ASSERT_TRUE(peer.Write(std::string("@getfile {\"blocksize\":512,\"length\":") + row.length +
                                   ",\"state\":\"begin\"}\n"));
            EXPECT_EQ(get.Wait(), std::make_pair(false, std::string("length parameter invalid")));
            // The controller does not just drop the get: it tells the source with an end message,
            // so that side can close its transfer too.
            EXPECT_EQ(JsonOf(ReadUntil(peer, "getfile"))["state"].asString(), "end");
            EXPECT_TRUE(Leftovers(local, {}).empty());
        }
        {
            TransportTest::RawPeer peer(peerTls);
            ConnectPeer(peer);
            ASSERT_TRUE(peer.Write(std::string("putfile {\"length\":") + row.length +
                                   ",\"path\":\"up.img\",\"state\":\"begin\"}\n"));
            EXPECT_EQ(JsonOf(ReadUntil(peer, "@putfile"))["error"].asString(), "length parameter invalid");
            // An empty folder means that neither the target nor a scratch file was created, so the
            // length was refused before any file was opened there.
            EXPECT_TRUE(Leftovers(root, {}).empty());
        }
    }
}

// A source that keeps sending a byte now and then never goes silent, but it has the time-out plus
// its length at the slowest rate taken to send the whole file.
TEST_F(FileTransfer, ATricklingSourceMissesItsDeadline)
{
    controller.lockStepTimeout = 300;
    // With 100 bytes announced the deadline falls about 1.3 seconds after the start: 0.3 for the
    // time-out and 1 for the length at this rate. At one byte every 50 ms only some 26 bytes are
    // through by then.
    controllerService->SetMinimumIncomingRate(100); // 100 bytes: one second on top of the time-out
    ASSERT_TRUE(WriteFile(local / "dest.bin", "previous"));
    TransportTest::RawPeer peer(peerTls);
    ControllerToPeer(peer);
    Outcome get;
    controllerService->QueueGetFile({"device-1"}, {{(local / "dest.bin").string(), "x"}}, 512, get.Callback());
    ReadUntil(peer, "getfile");
    ASSERT_TRUE(peer.Write("@getfile {\"blocksize\":512,\"length\":100,\"state\":\"begin\"}\n"));
    // One byte every 50 ms: well inside the time-out each time, ten times too slow overall.
    int sent = 0;
    // Stopping at 99 keeps the file one byte short, so the get cannot succeed even if the deadline
    // fails to come. The check on sent below then tells that case apart from a proper time-out.
    while (sent < 99 && get.future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (!peer.Write("block {\"blockno\":" + std::to_string(++sent) + ",\"data\":\"eA==\"}\n"))
            break;
    EXPECT_EQ(get.Wait(), std::make_pair(false, std::string("timeout")));
    EXPECT_LT(sent, 99) << "the deadline never came";
    EXPECT_EQ(ReadFile(local / "dest.bin"), "previous");
    EXPECT_TRUE(Leftovers(local, {"dest.bin"}).empty());
}

} // namespace
