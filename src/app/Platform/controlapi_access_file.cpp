#include "Platform/controlapi_access_file.h"

#include "Platform/singleinstance_lock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace ControlApiAccessFile {

QString Path()
{
    return SingleInstanceLock::UserFolder() + "/" + QString::fromLatin1(FileName);
}

bool Write(const QString& path, quint16 port, quint16 httpPort, const QByteArray& secret, QString& error)
{
    QSaveFile file(path);
    // Closed to others before the secret is in it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    const QJsonObject content{{"port", port}, {"httpPort", httpPort}, {"secret", QString::fromLatin1(secret)}};
    file.write(QJsonDocument(content).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace ControlApiAccessFile
