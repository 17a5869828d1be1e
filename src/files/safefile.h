#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads with a size ceiling and whole-file writes that never leave a half-written
// target: the bytes go to a temporary file in the same folder, renamed over the target only once
// complete. Free functions; any thread.
namespace SafeFile {

enum class ReadStatus { Read, OpenFailed, TooLarge, ReadFailed };

// Reads the whole file when it holds at most `limit` bytes.
ReadStatus ReadAll(const QString& path, qint64 limit, QByteArray& bytes);

enum class WriteStatus {
    Written,
    OpenError,       // the temporary file could not be created (the platform's open error)
    OpenFailedOther, // refused for another reason (the target is a folder, for instance)
    WriteFailed,     // writing or the final rename failed; the target is unchanged
};

WriteStatus WriteAtomically(const QString& path, const QByteArray& bytes);

} // namespace SafeFile
