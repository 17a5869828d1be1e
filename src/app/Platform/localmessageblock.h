#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>

#include <optional>

class QIODevice;

// One message on the hand-over socket between two instances, in either direction: a 16-bit size
// of what follows, the sender's time of day and a text, written by QDataStream in the Qt 5.4
// format (big-endian). The size field bounds a block to 65535 bytes.
namespace LocalMessageBlock {

// The longest text one block can carry, in UTF-16 code units.
constexpr int MaxTextLength = (0xFFFF - 4 - 4) / 2;

// The whole block, or nothing when the text is longer than a block can carry.
std::optional<QByteArray> Encode(const QString& text, const QTime& time = QTime::currentTime());

} // namespace LocalMessageBlock

// Reads blocks from a socket as their bytes arrive: a block split over several reads is handed
// on once complete, several blocks in one read one by one. The pending size persists between
// calls. One reader per connection, on the connection's thread.
class LocalMessageBlockReader {
public:
    // Every complete block available on device, in order. A block whose text cannot be read (an
    // odd byte count, more bytes announced than the block holds, a null text) yields an empty
    // text.
    QStringList ReadAvailable(QIODevice& device);

private:
    quint16 blockSize = 0;
};
