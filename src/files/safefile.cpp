/*
 * Reads files whole under a byte limit and replaces files through QSaveFile's temporary, so the
 * target changes at the final rename. A Writer goes through Open, an optional SetPermissions, any
 * number of Write calls and then Commit; a failed write is remembered and makes Commit discard the
 * temporary instead of renaming it. WriteAtomically runs that sequence for one buffer, and Commit
 * ends in CommitSaveFile, which flushes, syncs and renames. Causes are taken from errno, which is
 * cleared before the device calls so that an old value is not mistaken for the reason.
 */
#include "safefile.h"

#include "filelimits.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <sys/statvfs.h>
#include <unistd.h>

namespace SafeFile {

namespace {

FailureCause CauseOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return FailureCause::NoSpace;
    case EROFS:
        return FailureCause::ReadOnly;
    case EACCES:
    case EPERM:
        return FailureCause::NoPermission;
    default:
        return FailureCause::Other;
    }
}

// Qt's devices keep no errno: where the failing call's is lost, the folder tells.
FailureCause Diagnose(int error, const QString& target)
{
    // An errno that names a cause wins. The folder is probed for the rest, including 0, which
    // remains when the failing call set none.
    const FailureCause direct = CauseOfErrno(error);
    if (direct != FailureCause::Other)
        return direct;
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    // The temporary is created beside the target, so the folder's write access matters here. A
    // read-only mount makes access fail with EROFS and gives ReadOnly; a missing folder gives
    // ENOENT, which maps to Other and goes on to the space check.
    if (::access(folder.constData(), W_OK) != 0) {
        const FailureCause access = CauseOfErrno(errno);
        if (access != FailureCause::Other)
            return access;
    }
    // f_bavail leaves out the blocks reserved for root, so a disk full for ordinary users counts
    // as full. File systems that report no blocks at all are not taken for full ones.
    struct statvfs space {};
    if (::statvfs(folder.constData(), &space) == 0 && space.f_blocks > 0 && space.f_bavail == 0)
        return FailureCause::NoSpace;
    return FailureCause::Other;
}

} // namespace

const char* CauseText(FailureCause cause)
{
    switch (cause) {
    case FailureCause::None:
        return "no failure";
    case FailureCause::NoSpace:
        return "the disk is full";
    case FailureCause::ReadOnly:
        return "the folder is on a read-only disk";
    case FailureCause::NoPermission:
        return "the folder may not be written";
    case FailureCause::Other:
        break;
    }
    return "the file could not be written";
}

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
        // With a limit of 100 and 90 bytes held, a chunk of 20 ends the read, while one of 10
        // still fits.
        if (read.size() + count > limit) // grew while being read
            return ReadStatus::TooLarge;
        read.append(chunk, count);
    }
    // The caller's buffer is replaced here and nowhere earlier, so a failed read leaves its old
    // contents.
    bytes = std::move(read);
    return ReadStatus::Read;
}

Writer::Writer(const QString& path) : target(path), file(path) {}

Writer::~Writer()
{
    if (opened)
        Cancel();
}

WriteStatus Writer::Open()
{
    // Refused before the open, so that no temporary is made for a target that a rename could not
    // replace.
    if (QFileInfo(target).isDir()) {
        failed = true;
        cause = FailureCause::Other;
        return WriteStatus::OpenFailedOther;
    }
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        failed = true;
        cause = Diagnose(errno, target);
        return file.error() == QFileDevice::OpenError ? WriteStatus::OpenError : WriteStatus::OpenFailedOther;
    }
    opened = true;
    return WriteStatus::Written;
}

bool Writer::SetPermissions(QFileDevice::Permissions permissions)
{
    if (!opened || failed)
        return false;
    errno = 0;
    if (!file.setPermissions(permissions)) {
        Fail();
        return false;
    }
    return true;
}

void Writer::Fail()
{
    // The first cause is kept, since later failures may only follow from it.
    if (failed)
        return;
    failed = true;
    cause = Diagnose(errno, target);
}

bool Writer::Write(const char* data, qint64 size)
{
    if (!opened || failed)
        return false;
    // The offset advances by what the device took, not by what was asked, so a short write
    // continues at the right byte. A size of 0 skips the loop and succeeds.
    for (qint64 offset = 0; offset < size;) {
        const qint64 chunk = std::min<qint64>(FileLimits::WriteChunkBytes, size - offset);
        errno = 0;
        const qint64 written = file.write(data + offset, chunk);
        if (written <= 0) {
            Fail();
            return false;
        }
        offset += written;
    }
    return true;
}

WriteStatus Writer::Commit()
{
    if (!opened)
        return WriteStatus::WriteFailed;
    if (failed) {
        Cancel();
        return WriteStatus::WriteFailed;
    }
    // Cleared first because CommitSaveFile renames or removes the temporary itself; the destructor
    // then has nothing left to cancel.
    opened = false;
    if (!CommitSaveFile(file, &cause)) {
        failed = true;
        return WriteStatus::WriteFailed;
    }
    return WriteStatus::Written;
}

void Writer::Cancel()
{
    if (!opened)
        return;
    opened = false;
    file.cancelWriting();
    file.commit(); // removes the temporary, renames nothing
}

QString Writer::ErrorString() const
{
    return QString::fromLatin1(CauseText(cause == FailureCause::None ? FailureCause::Other : cause)) + " (" +
           file.errorString() + ")";
}

WriteStatus WriteAtomically(const QString& path, const QByteArray& bytes, FailureCause* cause)
{
    Writer writer(path);
    WriteStatus status = writer.Open();
    if (status == WriteStatus::Written) {
        // The result may be ignored: the writer remembers a failure, and Commit then returns
        // WriteFailed.
        writer.Write(bytes);
        status = writer.Commit();
    }
    if (cause)
        *cause = writer.Cause();
    return status;
}

bool CommitSaveFile(QSaveFile& file, FailureCause* cause)
{
    const QString target = file.fileName();
    auto fail = [&](int error) {
        if (cause)
            *cause = Diagnose(error, target);
        file.cancelWriting();
        file.commit(); // removes the temporary, renames nothing
        return false;
    };
    // Small texts are still in the device's buffer: their write happens here, and a failure must
    // keep the rename from putting a short file over the target.
    errno = 0;
    if (!file.flush())
        return fail(errno);
    errno = 0;
    // fsync answers EINVAL for descriptors that cannot be synced; that alone does not stop the
    // rename.
    if (::fsync(file.handle()) != 0 && errno != EINVAL)
        return fail(errno);
    errno = 0;
    // A failed commit removes the temporary itself, so this path needs no cancel.
    if (!file.commit()) {
        if (cause)
            *cause = Diagnose(errno, target);
        return false;
    }
    return true;
}

} // namespace SafeFile
