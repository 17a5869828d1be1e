#include "logsettingsfile.h"

#include "filelimits.h"
#include "fsinternal.h"
#include "safefile.h"

#include <QDir>
#include <QJsonDocument>

using namespace FileSystemInternal;

namespace {

QJsonObject DefaultLogSettings()
{
    return QJsonObject{{"log", QJsonObject{{"logType", "DEBUG"}}}};
}

} // namespace

// The log lines keep the file system interface's operation names, which the logs are read by.

void LogSettingsFile::getLogLevelFile(const QString& folder, const QString& fileName, QJsonObject& settings) const
{
    QDir().mkpath(folder);
    if (!IsSingleComponent(fileName))
        return;
    const QString path = folder + "/" + fileName;
    QByteArray bytes;
    const SafeFile::ReadStatus status = SafeFile::ReadAll(path, FileLimits::SettingsBytes, bytes);
    if (status == SafeFile::ReadStatus::Read) {
        FS_LOG(Debug, "QtFileSystemInterface::getLogLevelFile", "File opened");
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            FS_LOG(Debug, "QtFileSystemInterface::getLogLevelFile", "fromJson failed");
            return;
        }
        if (document.isObject())
            settings = document.object();
        return;
    }
    if (status != SafeFile::ReadStatus::OpenFailed) {
        FS_LOG(Debug, "QtFileSystemInterface::getLogLevelFile", "fromJson failed");
        return;
    }
    // Missing or unreadable: the default settings take its place.
    const QJsonObject defaults = DefaultLogSettings();
    if (SafeFile::WriteAtomically(path, QJsonDocument(defaults).toJson(QJsonDocument::Indented)) ==
        SafeFile::WriteStatus::Written)
        settings = defaults;
}

void LogSettingsFile::setLogLevelFile(const QString& folder, const QString& fileName, const QString& level) const
{
    FS_LOG(Debug, "QtFileSystemInterface::setLogLevelFile", "QtFileSystemInterface::setLogLevelFile");
    const QString path = folder + "/" + fileName;
    QByteArray bytes;
    if (!IsSingleComponent(fileName) ||
        SafeFile::ReadAll(path, FileLimits::SettingsBytes, bytes) != SafeFile::ReadStatus::Read) {
        FS_LOG(Debug, "QtFileSystemInterface::setLogLevelFile", "can't open error!");
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        FS_LOG(Debug, "QtFileSystemInterface::setLogLevelFile", "Json Format error! {}",
               static_cast<int>(parseError.error));
        return;
    }
    QJsonObject top = document.object(); // an array gives an empty object
    QJsonObject log = top.value(QLatin1String("log")).toObject();
    log.insert(QLatin1String("logType"), level);
    top.insert(QLatin1String("log"), log);
    if (SafeFile::WriteAtomically(path, QJsonDocument(top).toJson(QJsonDocument::Indented)) !=
        SafeFile::WriteStatus::Written)
        FS_LOG(Debug, "QtFileSystemInterface::setLogLevelFile", "can't open error!");
}
