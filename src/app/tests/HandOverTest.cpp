// The hand-over between two instances: the block codec byte for byte, blocks split over reads and
// several in one read, unreadable blocks, and the first instance's server with real local sockets
// (two senders at once, a block without a readable path, the greeting).

#include "testsupport/qttestapp.h"

#include "Platform/localmessageblock.h"
#include "Platform/odalinlocalserver.h"
#include "Platform/odalinlocalsocket.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QLocalSocket>

#include <string>

namespace {

using CoreTest::Pump;

// A device whose bytes arrive in pieces: what has been appended is readable.
class Arrivals {
public:
    // QBuffer has one position for reading and writing. Append therefore writes at the end and
    // then returns to where the reader stopped: after 10 of 10 bytes are read, 5 more go in at 10
    // and the position returns to 10, leaving 5 to read.
    Arrivals() { buffer.open(QIODevice::ReadWrite); }
    void Append(const QByteArray& bytes)
    {
        const qint64 at = buffer.pos();
        buffer.seek(buffer.size());
        buffer.write(bytes);
        buffer.seek(at);
    }
    QBuffer buffer;
};

// The time is fixed, so the same text gives the same bytes on each call and a test may join pieces
// taken from separate calls. A refused text fails the test here and yields an empty array instead
// of reading an empty optional.
QByteArray Block(const QString& text)
{
    const auto block = LocalMessageBlock::Encode(text, QTime(10, 20, 30, 400));
    EXPECT_TRUE(block.has_value());
    return block.value_or(QByteArray());
}

// A block written by hand: size, time, then whatever body follows.
QByteArray RawBlock(const QByteArray& afterTime)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << QTime(1, 2, 3);
    body += afterTime;
    QByteArray block;
    QDataStream sized(&block, QIODevice::WriteOnly);
    // The size counts what follows it, not its own two bytes. For a text length and three bytes
    // after the time it is 4 + 4 + 3 = 11.
    sized << quint16(body.size());
    return block + body;
}

// QDataStream writes big-endian unless told otherwise, whatever the processor's own order.
QByteArray BigEndian32(quint32 value)
{
    QByteArray bytes;
    QDataStream(&bytes, QIODevice::WriteOnly) << value;
    return bytes;
}

TEST(LocalMessageBlock, TheBlockIsSizeTimeAndBigEndianUtf16)
{
    // Nine UTF-16 units take 18 bytes; with 4 for the time and 4 for the text length that makes
    // 26, or 0x001a. The time is 37230 seconds and 400 ms, so 37230400.
    const QByteArray block = Block(QStringLiteral("/a/ß.malv"));
    const QByteArray expected = QByteArray::fromHex("001a") +                          // 26 bytes follow
                                BigEndian32((10 * 3600 + 20 * 60 + 30) * 1000 + 400) + // time of day
                                BigEndian32(18) +                                      // 9 UTF-16 code units
                                QByteArray::fromHex("002f0061002f00df002e006d0061006c0076");
    EXPECT_EQ(block.toHex(), expected.toHex());
}

TEST(LocalMessageBlock, ATextTooLongForTheSizeFieldIsRefused)
{
    // The 16-bit size also covers the 8 bytes of time and text length, which leaves room for at
    // most (65535 - 8) / 2 = 32763 units. Beyond that the size would wrap and the reader would
    // lose the block boundaries.
    EXPECT_TRUE(LocalMessageBlock::Encode(QString(LocalMessageBlock::MaxTextLength, 'x')).has_value());
    EXPECT_FALSE(LocalMessageBlock::Encode(QString(LocalMessageBlock::MaxTextLength + 1, 'x')).has_value());
    const QByteArray longest = *LocalMessageBlock::Encode(QString(LocalMessageBlock::MaxTextLength, 'x'));
    Arrivals arrivals;
    arrivals.Append(longest);
    LocalMessageBlockReader reader;
    EXPECT_EQ(reader.ReadAvailable(arrivals.buffer), QStringList{QString(LocalMessageBlock::MaxTextLength, 'x')});
}

TEST(LocalMessageBlock, ASplitBlockIsReadOnceItsLastByteHasArrived)
{
    const QByteArray block = Block(QStringLiteral("/shows/split.malv"));
    // The cuts fall inside the size field, right after it, one byte into the text length (2 + 4 +
    // 1), and just before the final byte.
    for (const int cut : {1, 2, 7, static_cast<int>(block.size()) - 1}) {
        Arrivals arrivals;
        LocalMessageBlockReader reader;
        arrivals.Append(block.left(cut));
        EXPECT_TRUE(reader.ReadAvailable(arrivals.buffer).isEmpty()) << cut;
        arrivals.Append(block.mid(cut));
        EXPECT_EQ(reader.ReadAvailable(arrivals.buffer), QStringList{"/shows/split.malv"}) << cut;
        // A further read returns nothing, so a finished block is not handed out twice.
        EXPECT_TRUE(reader.ReadAvailable(arrivals.buffer).isEmpty()) << cut;
    }
}

TEST(LocalMessageBlock, TwoBlocksInOneReadAreTwoTextsInOrder)
{
    Arrivals arrivals;
    // The five bytes of the third block hold its size and three of the four time bytes. They must
    // stay pending without holding back the two whole blocks before them.
    arrivals.Append(Block("first") + Block("second") + Block("third").left(5));
    LocalMessageBlockReader reader;
    EXPECT_EQ(reader.ReadAvailable(arrivals.buffer), (QStringList{"first", "second"}));
    arrivals.Append(Block("third").mid(5));
    EXPECT_EQ(reader.ReadAvailable(arrivals.buffer), QStringList{"third"});
}

TEST(LocalMessageBlock, AnUnreadableTextIsEmptyAndTheNextBlockStillReads)
{
    // Each body has a correct outer size but a text that cannot be read from it. The second
    // announces 400 bytes and holds 2, so a reader trusting the inner length would run into the
    // next block. 0xFFFFFFFF is the length QDataStream writes for a null QString.
    const struct {
        const char* what;
        QByteArray afterTime;
    } cases[] = {
        {"odd byte count", BigEndian32(3) + QByteArray("\0a\0", 3)},
        {"more announced than held", BigEndian32(400) + QByteArray::fromHex("0061")},
        {"null text", BigEndian32(0xFFFFFFFFu)},
        {"no text length", QByteArray::fromHex("00")},
        {"a huge length", BigEndian32(0xFFFFFFF0u)},
    };
    for (const auto& c : cases) {
        Arrivals arrivals;
        arrivals.Append(RawBlock(c.afterTime) + Block("next"));
        LocalMessageBlockReader reader;
        // An unreadable block still takes its place in the list as an empty text. QString compares
        // null and empty as equal, so either form passes.
        EXPECT_EQ(reader.ReadAvailable(arrivals.buffer), (QStringList{QString(), "next"})) << c.what;
    }
}

class HandOverServer : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::TempFolderTest::SetUp();
        CoreTest::EnsureGuiApp();
        // A full path inside the test's own folder keeps the socket apart from other tests and
        // from a running program. The base SetUp must have made the folder first.
        name = QString::fromStdString((folder / "hand-over").string());
    }
    QString name;
};

TEST_F(HandOverServer, TwoSendersAtOnceEachHandTheirPathAndAnUnreadableBlockIsIgnored)
{
    // A socket file left behind by an instance that died.
    ASSERT_TRUE(TestSupport::WriteFile(folder / "hand-over", "stale"));
    OdalinLocalServer server(name);
    // Listening succeeds although a plain file already occupies the socket's path.
    ASSERT_TRUE(server.isListening());
    QStringList loaded;
    QObject::connect(&server, &OdalinLocalServer::fileLoaded, [&](const QString& path) { loaded.append(path); });

    QLocalSocket first, second;
    first.connectToServer(name);
    second.connectToServer(name);
    // Both clients and the server live in this thread, so the condition has to pump events itself;
    // a plain wait would never see the connection finish.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        Pump();
        return first.state() == QLocalSocket::ConnectedState && second.state() == QLocalSocket::ConnectedState;
    }));
    // Each block is 40 bytes: 2 + 4 + 4 and 15 units of text. The first is cut after its time, the
    // second one byte short of its full text length.
    const QByteArray one = Block("/shows/one.malv");
    const QByteArray two = Block("/shows/two.malv");
    // Interleaved halves: each connection keeps its own pending block.
    first.write(one.left(6));
    first.flush();
    // The first half must have left its socket before the other connection writes, or the halves
    // might not interleave.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        Pump();
        return first.bytesToWrite() == 0;
    }));
    second.write(two.left(9));
    second.flush();
    // Half blocks should cause no signal, so there is nothing to wait for and a fixed number of
    // rounds is pumped instead.
    for (int i = 0; i < 20; ++i)
        Pump();
    // The rest of the first path and an unreadable block go out in one write; three bytes cannot
    // be whole UTF-16 units.
    first.write(one.mid(6) + RawBlock(BigEndian32(3) + QByteArray("abc")));
    second.write(two.mid(9));
    first.flush();
    second.flush();
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        Pump();
        return loaded.size() >= 2;
    }));
    // The wait above ends at two paths. These rounds give a wrongly reported third one time to
    // show up before the count is checked.
    for (int i = 0; i < 20; ++i)
        Pump();
    ASSERT_EQ(loaded.size(), 2);
    // The order in which two connections are served is not fixed, so the paths are sorted before
    // comparing.
    QStringList paths = loaded;
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"/shows/one.malv", "/shows/two.malv"}));

    // Every connection was greeted.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        Pump();
        return first.bytesAvailable() > 0;
    }));
    // The greeting travels in the same block format as the paths, so the same reader decodes it.
    LocalMessageBlockReader reader;
    EXPECT_EQ(reader.ReadAvailable(first), QStringList{"Server response: Connected!"});
}

TEST_F(HandOverServer, TheSecondInstancesSocketSendsItsPathOnConnecting)
{
    OdalinLocalServer server(name);
    ASSERT_TRUE(server.isListening());
    QStringList loaded;
    QObject::connect(&server, &OdalinLocalServer::fileLoaded, [&](const QString& path) { loaded.append(path); });
    OdalinLocalSocket socket(name);
    // The path is sent from the connected signal, so nothing is written before the connection
    // stands.
    QObject::connect(&socket, &OdalinLocalSocket::serverConnected, [&] { socket.sendMessage("/shows/handed.malv"); });
    socket.connectToServer();
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        Pump();
        return !loaded.isEmpty();
    }));
    EXPECT_EQ(loaded, QStringList{"/shows/handed.malv"});
    // A path too long for one block is not sent at all.
    EXPECT_FALSE(socket.sendMessage(QString(LocalMessageBlock::MaxTextLength + 1, 'x')));
}

} // namespace
