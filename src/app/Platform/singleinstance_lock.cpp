#include "Platform/singleinstance_lock.h"

#include "logging/HLogger.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A real folder (not a link) of the current user's, with no rights for anyone else.
bool IsPrivateFolder(const QByteArray& name)
{
    struct stat status {};
    return ::lstat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 077) == 0;
}

QString NamedMutexPath(const QString& name)
{
    // A folder of its own: the lock file has the same name.
    return SingleInstanceLock::UserFolder() + "/named-mutex/" + name;
}

} // namespace

SingleInstanceLock::SingleInstanceLock(const QString& name) : path(UserFolder() + "/" + name), lock(path) {}

bool SingleInstanceLock::tryLock(int timeoutMs)
{
    return lock.tryLock(timeoutMs);
}

void SingleInstanceLock::setStaleLockTime(int milliseconds)
{
    lock.setStaleLockTime(milliseconds);
}

bool SingleInstanceLock::isLocked() const
{
    return lock.isLocked();
}

QString SingleInstanceLock::UserFolder()
{
    // Qt makes the runtime folder when it is missing and insists that it belongs to the user and is
    // closed to everyone else; it gives none when another user has taken its place.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty())
        return folder;
    return OwnPrivateFolder(QDir::tempPath() + "/malvent-" + QString::number(::geteuid()));
}

QString SingleInstanceLock::OwnPrivateFolder(const QString& path)
{
    const char* const caller = "SingleInstanceLock::OwnPrivateFolder";
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0) {
        // The creation mask may have taken bits away; the folder is the owner's, fully, alone.
        if (::chmod(name.constData(), 0700) == 0)
            return path;
        TAVRIN_LOG(Error, caller, "Cannot make " + path.toStdString() + " private: " + std::strerror(errno));
    } else if (errno == EEXIST) {
        if (IsPrivateFolder(name))
            return path;
        TAVRIN_LOG(Warning, caller,
                   path.toStdString() + " is not a private folder of this user's; a fresh one is used instead");
    } else {
        TAVRIN_LOG(Error, caller, "Cannot create " + path.toStdString() + ": " + std::strerror(errno));
    }
    // Made once per process, so that every caller finds the same lock and socket.
    static QString fresh;
    if (fresh.isEmpty() || !IsPrivateFolder(QFile::encodeName(fresh))) {
        fresh.clear();
        QByteArray pattern =
            QFile::encodeName(QDir::tempPath() + "/malvent-" + QString::number(::geteuid()) + "-XXXXXX");
        if (::mkdtemp(pattern.data()))
            fresh = QFile::decodeName(pattern);
        else
            TAVRIN_LOG(Error, caller, std::string("Cannot create a private folder: ") + std::strerror(errno));
    }
    return fresh;
}

QString SingleInstanceLock::LocalServerPath(const QString& name)
{
    return UserFolder() + "/" + name;
}

bool SingleInstanceLock::CreateNamedMutex(const QString& name)
{
    const QString file = NamedMutexPath(name);
    QDir().mkpath(QFileInfo(file).path());
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The descriptor stays open, and the marker locked, until the process ends.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool SingleInstanceLock::IsNamedMutexHeld(const QString& name)
{
    const int fd = ::open(QFile::encodeName(NamedMutexPath(name)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}
