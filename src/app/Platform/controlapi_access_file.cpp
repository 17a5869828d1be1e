#include "Platform/controlapi_access_file.h"

#include "Platform/singleinstance_lock.h"

#include "files/safefile.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ControlApiAccessFile {

QString Path()
{
    return SingleInstanceLock::UserFolder() + "/" + QString::fromLatin1(FileName);
}

bool Write(const QString& path, quint16 port, quint16 httpPort, const QByteArray& secret, QString& error)
{
    SafeFile::Writer file(path);
    // Closed to others before the secret is in it.
    if (file.Open() != SafeFile::WriteStatus::Written ||
        !file.SetPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = file.ErrorString();
        return false;
    }
    const QJsonObject content{{"port", port}, {"httpPort", httpPort}, {"secret", QString::fromLatin1(secret)}};
    file.Write(QJsonDocument(content).toJson(QJsonDocument::Compact));
    // A full disk shows at the flush: the file the programs read stays as it was.
    if (file.Commit() != SafeFile::WriteStatus::Written) {
        error = file.ErrorString();
        return false;
    }
    return true;
}

} // namespace ControlApiAccessFile
