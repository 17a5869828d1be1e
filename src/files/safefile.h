#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Whole-file reads with a size ceiling and whole-file writes that never leave a half-written
// target: the bytes go to a temporary file in the same folder, renamed over the target only once
// every byte reached the disk. A failure (a full disk, a read-only folder) is reported, and the
// previous file stays as it was. Free functions and a writer object; any thread.
namespace SafeFile {

enum class ReadStatus { Read, OpenFailed, TooLarge, ReadFailed };

// Reads the whole file when it holds at most `limit` bytes.
ReadStatus ReadAll(const QString& path, qint64 limit, QByteArray& bytes);

enum class WriteStatus {
    Written,
    OpenError,       // the temporary file could not be created (the platform's open error)
    OpenFailedOther, // refused for another reason (the target is a folder, for instance)
    WriteFailed,     // writing, flushing or the final rename failed; the target is unchanged
};

// Why a write failed, as far as the platform says: one text per cause for the log and the user.
enum class FailureCause { None, NoSpace, ReadOnly, NoPermission, Other };
const char* CauseText(FailureCause cause);

// One replacement of a file written in pieces: open, write as often as needed, then commit, which
// flushes every buffered byte and syncs them before the rename. A write that failed fails the
// commit; a writer dropped without a commit leaves the target as it was and no temporary behind.
// One thread at a time.
class Writer {
public:
    explicit Writer(const QString& path);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    WriteStatus Open();
    // Sets the permissions of the file being written, before anything is in it; false on failure.
    bool SetPermissions(QFileDevice::Permissions permissions);
    // False when these or earlier bytes could not be written; later writes are then ignored.
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    WriteStatus Commit();
    void Cancel();
    FailureCause Cause() const { return cause; }
    QString ErrorString() const;

private:
    void Fail();

    QString target;
    QSaveFile file;
    bool opened = false;
    bool failed = false;
    FailureCause cause = FailureCause::None;
};

WriteStatus WriteAtomically(const QString& path, const QByteArray& bytes, FailureCause* cause = nullptr);

// For a QSaveFile its owner fills itself: flushes and syncs what it holds, then renames it over its
// target; on any failure the temporary goes and the target stays. What Writer::Commit does.
bool CommitSaveFile(QSaveFile& file, FailureCause* cause = nullptr);

} // namespace SafeFile
