#include "file_removal.h"

#include <QFile>
#include <QFileInfo>

namespace FileRemoval {

bool IsTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool AddOwnerWrite(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return true;
    return QFile::setPermissions(path, info.permissions() | QFileDevice::WriteOwner);
}

} // namespace FileRemoval
