/*
 * Builds hand-over blocks with QDataStream and takes them apart again from a stream of bytes. The
 * reader waits first for the size field, then for that many bytes, and passes each complete body
 * to ParseBody. ParseBody decodes the text by hand, so that its announced length is checked before
 * the string is allocated.
 */
#include "Platform/localmessageblock.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringList>

namespace {

constexpr QDataStream::Version BlockStreamVersion = QDataStream::Qt_5_4;
constexpr int SizeFieldBytes = 2;

// Time and text of one block's bytes (the size field already taken off).
QString ParseBody(const QByteArray& body)
{
    QDataStream in(body);
    in.setVersion(BlockStreamVersion);
    QTime time;
    in >> time; // the sender's time of day: read and dropped
    quint32 textBytes = 0;
    in >> textBytes;
    // QDataStream marks a null string with the length 0xFFFFFFFF. Other lengths count bytes, two
    // per UTF-16 unit, so an odd one is malformed.
    if (in.status() != QDataStream::Ok || textBytes == 0xFFFFFFFFu || textBytes % 2 != 0)
        return QString();
    // Read against what the block holds, never against what it announces.
    const qint64 remaining = body.size() - in.device()->pos();
    if (static_cast<qint64>(textBytes) > remaining)
        return QString();
    const QByteArray raw = body.mid(static_cast<int>(in.device()->pos()), static_cast<int>(textBytes));
    QString text(static_cast<int>(textBytes / 2), Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i) {
        const auto high = static_cast<unsigned char>(raw[2 * i]);
        const auto low = static_cast<unsigned char>(raw[2 * i + 1]);
        text[i] = QChar(static_cast<char16_t>((high << 8) | low));
    }
    return text;
}

} // namespace

std::optional<QByteArray> LocalMessageBlock::Encode(const QString& text, const QTime& time)
{
    if (text.size() > MaxTextLength)
        return std::nullopt;
    QByteArray block;
    QDataStream out(&block, QIODevice::WriteOnly);
    out.setVersion(BlockStreamVersion);
    // The zero holds the place of the size, which is known only once the rest is written. For "ab"
    // the block is 2 + 4 + 4 + 4 = 14 bytes and the size field becomes 12.
    out << quint16(0) << time << text;
    out.device()->seek(0);
    out << quint16(block.size() - SizeFieldBytes);
    return block;
}

QStringList LocalMessageBlockReader::ReadAvailable(QIODevice& device)
{
    QStringList texts;
    for (;;) {
        // Zero means that no size is pending. The size field is taken off the device before its
        // body has arrived, so blockSize must keep it until a later call.
        if (blockSize == 0) {
            if (device.bytesAvailable() < SizeFieldBytes)
                break;
            const QByteArray size = device.read(SizeFieldBytes);
            blockSize =
                static_cast<quint16>((static_cast<unsigned char>(size[0]) << 8) | static_cast<unsigned char>(size[1]));
            if (blockSize == 0)
                continue; // an empty block carries nothing
        }
        if (device.bytesAvailable() < blockSize)
            break;
        const QByteArray body = device.read(blockSize);
        blockSize = 0;
        texts.append(ParseBody(body));
    }
    return texts;
}
