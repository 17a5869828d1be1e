#include "safefile.h"

#include "filelimits.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace SafeFile {

ReadStatus ReadAll(const QString& path, qint64 limit, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadStatus::OpenFailed;
    if (file.size() > limit)
        return ReadStatus::TooLarge;
    QByteArray read;
    read.reserve(file.size());
    char chunk[64 * 1024];
    for (;;) {
        const qint64 count = file.read(chunk, sizeof chunk);
        if (count < 0)
            return ReadStatus::ReadFailed;
        if (count == 0)
            break;
        if (read.size() + count > limit) // grew while being read
            return ReadStatus::TooLarge;
        read.append(chunk, count);
    }
    bytes = std::move(read);
    return ReadStatus::Read;
}

WriteStatus WriteAtomically(const QString& path, const QByteArray& bytes)
{
    if (QFileInfo(path).isDir())
        return WriteStatus::OpenFailedOther;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.error() == QFileDevice::OpenError ? WriteStatus::OpenError : WriteStatus::OpenFailedOther;
    for (qint64 offset = 0; offset < bytes.size();) {
        const qint64 chunk = std::min<qint64>(FileLimits::WriteChunkBytes, bytes.size() - offset);
        const qint64 written = file.write(bytes.constData() + offset, chunk);
        if (written <= 0) {
            file.cancelWriting();
            return WriteStatus::WriteFailed;
        }
        offset += written;
    }
    return file.commit() ? WriteStatus::Written : WriteStatus::WriteFailed;
}

} // namespace SafeFile
