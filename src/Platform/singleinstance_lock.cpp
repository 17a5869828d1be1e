#include "Platform/singleinstance_lock.h"

#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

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
    // closed to everyone else.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath() + "/malvent-" + QString::number(::getuid());
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder;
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
