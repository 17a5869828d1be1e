#include "fs_helper.h"

#include "controlapi/caslogging.h"
#include "files/file_times.h"
#include "files/safefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::string Text(const QString& text)
{
    return text.toStdString();
}

#define FS_LOG(level, message) CAS_LOG(level, "FsHelper", (message))

// Owner write added to what the file has; nothing else is opened up for a delete.
bool MakeWritable(const QString& path)
{
    QFile file(path);
    return file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
}

bool ReadText(const QString& path, qint64 limit, QString& text)
{
    QByteArray bytes;
    if (SafeFile::ReadAll(path, limit, bytes) != SafeFile::ReadStatus::Read)
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

bool WriteBytes(const QString& folder, const QString& fileName, const QByteArray& bytes)
{
    if (!QDir().mkpath(folder))
        return false;
    return SafeFile::WriteAtomically(folder + "/" + fileName, bytes) == SafeFile::WriteStatus::Written;
}

} // namespace

FsHelper::FsHelper(const QString& dataFolder, QObject* parent)
    : QObject(parent),
      firmwareInfoPath(dataFolder + "/firmwareInfo"),
      firmwareUpdatesPath(dataFolder + "/firmwareUpdates"),
      updateDataPath(dataFolder + "/updateData")
{
    QDir().mkpath(firmwareInfoPath);
    QDir().mkpath(firmwareUpdatesPath);
    checkForCachedSoftware();
}

bool FsHelper::isCacheFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains('/') || name.contains('\\') || name.contains(QChar(0)))
        return false;
    return QFileInfo(name).fileName() == name;
}

bool FsHelper::cacheFirmwareInfo(const QString& index, FileSystemError& response)
{
    response.Set(500, "Failed to cache firmware info. An internal error occurred while trying to save.");
    FS_LOG(Debug, "Firmware Info File Path: " + Text(firmwareInfoPath));
    if (!WriteBytes(firmwareInfoPath, QStringLiteral("firmwareInfo.json"), index.toUtf8()))
        return false;
    response.Set(200, "OK");
    return true;
}

bool FsHelper::getCachedFirmwareInfo(QString& index, FileSystemError& response)
{
    response.Set(404, "The firmware info cache is not available and cannot be opened.");
    const QString cloudPath = firmwareInfoPath + "/firmwareInfo.json";
    const QString defaultPath = firmwareInfoPath + "/defaultFirmwareInfo.json";
    FS_LOG(Debug, "Cloud Path: " + Text(cloudPath) + " Default Path: " + Text(defaultPath));
    if (QFileInfo(cloudPath).isFile() && ReadText(cloudPath, MaxIndexBytes, index)) {
        FS_LOG(Debug, "Loaded previously cached FW info from cloud");
        response.Set(200, "OK");
        return true;
    }
    if (ReadText(defaultPath, MaxIndexBytes, index)) {
        FS_LOG(Debug, "No previously cached FW info available, loading default FW info packaged with app");
        response.Set(200, "OK");
        return true;
    }
    FS_LOG(Warning, "Unable to load either cloud or built-in firmware info file, devices will show as incompatible");
    return false;
}

bool FsHelper::saveDownload(const QString& folder, const QByteArray& bytes, const QString& fileName,
                            FileSystemError& response)
{
    FS_LOG(Debug, "FsHelper: saveDownload(): " + Text(folder) + " " + Text(fileName));
    response.Set(500, "Failed to save downloaded file. An internal error occurred while trying to save.");
    if (!isCacheFileName(fileName)) {
        FS_LOG(Warning, "Refused download file name: " + Text(fileName));
        return false;
    }
    if (!WriteBytes(folder, fileName, bytes))
        return false;
    response.Set(200, "OK");
    return true;
}

bool FsHelper::validateDownload(const QString& folder, const QString& fileName, const QString& expectedHash)
{
    bool valid = false;
    if (isCacheFileName(fileName)) {
        QFile file(folder + "/" + fileName);
        QCryptographicHash digest(QCryptographicHash::Md5);
        if (file.open(QIODevice::ReadOnly) && digest.addData(&file))
            valid = QString::fromLatin1(digest.result().toHex()) == expectedHash.toLower();
    }
    FS_LOG(Debug, "Download " + Text(fileName) + " valid: " + (valid ? "1" : "0"));
    return valid;
}

bool FsHelper::deleteFirmwareDownload(const QString& fileName, FileSystemError& response)
{
    if (fileName.isEmpty())
        return true; // names no file
    if (!isCacheFileName(fileName)) {
        FS_LOG(Warning, "Refused firmware file name for deletion: " + Text(fileName));
        response.Set(500, "Failed to delete the firmware file. An internal error occurred while trying to delete.");
        return false;
    }
    const QString path = firmwareUpdatesPath + "/" + fileName;
    const QFileInfo target(path);
    // Only a regular file is ours to delete; a folder or a link is not a download.
    if (!target.exists() || target.isSymLink() || !target.isFile())
        return true;
    if (!MakeWritable(path)) {
        FS_LOG(Warning, "Failed to set permissions for the firmware file deletion: " + Text(path));
        response.Set(500, "Failed to delete the firmware file. An internal error occurred while trying to delete.");
        return false;
    }
    if (!QFile::remove(path)) {
        response.Set(500, "Failed to delete the firmware download. An internal error occurred while trying to delete.");
        return false;
    }
    response.Set(200, "OK");
    return true;
}

bool FsHelper::getSerializedRecord(QString& text, const QString& folder, const QString& fileName,
                                   FileSystemError& response)
{
    response.Set(404, "The " + fileName + " record is not available and cannot be opened.");
    FS_LOG(Debug, "getSerializedRecord() : File Path: " + Text(folder) + " File Name: " + Text(fileName));
    if (!isCacheFileName(fileName) || !ReadText(folder + "/" + fileName, MaxRecordBytes, text))
        return false;
    response.Set(200, "OK");
    return true;
}

bool FsHelper::saveSerializedRecord(const QString& text, const QString& folder, const QString& fileName,
                                    FileSystemError& response)
{
    response.Set(500, "Failed to save the " + fileName + " record. An internal error occurred while trying to save.");
    if (!isCacheFileName(fileName) || !WriteBytes(folder, fileName, text.toUtf8()))
        return false;
    response.Set(200, "OK");
    return true;
}

bool FsHelper::getFileList(const QString& folder, const QString& nameFilter, std::vector<FileInfo>& files)
{
    // Letter case is ignored: the filter has no CaseSensitive flag.
    QDirIterator it(folder, QStringList{nameFilter}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int walked = 0;
    while (it.hasNext()) {
        if (++walked > MaxListedFiles) {
            FS_LOG(Warning,
                   "File list of " + Text(folder) + " stopped at " + std::to_string(MaxListedFiles) + " files");
            break;
        }
        const QFileInfo info(it.next());
        const QString name = info.fileName();
        const qsizetype dot = name.lastIndexOf('.');
        FileInfo file;
        file.path = QDir::cleanPath(info.path());
        file.name = dot > 0 ? name.left(dot) : name;
        file.extension = dot > 0 ? name.mid(dot) : QStringLiteral(".malv");
        const FileTimes times = FileTimesReader::Read(info.filePath());
        file.size = QString::number(times.size);
        file.dateCreated = QString::number(times.created);
        file.dateModified = QString::number(times.modified);
        file.dateOpened = QString::number(times.accessed);
        FS_LOG(Debug, "Found file: " + Text(file.name) + ", " + Text(file.path) + ", " + Text(file.size) + ", " +
                          Text(file.dateModified));
        files.push_back(std::move(file));
    }
    return true;
}

void FsHelper::checkForCachedSoftware()
{
    FS_LOG(Debug, "checkForCachedSoftware()");
    std::vector<FileInfo> installers;
    getFileList(updateDataPath, QStringLiteral("OrvexMalventSetup*.exe"), installers);
    for (const FileInfo& installer : installers) {
        FS_LOG(Debug, "SW Path: " + Text(installer.path) + " Name: " + Text(installer.name));
        const QString path = installer.path + "/" + installer.name + ".exe";
        const QFileInfo target(path);
        if (!target.exists() || target.isSymLink() || !target.isFile()) {
            FS_LOG(Warning, "Failed to delete obsolete SW, file couldn't be found: " + Text(path));
        } else if (!MakeWritable(path)) {
            FS_LOG(Warning, "Failed to set permissions for obsolete SW deletion: " + Text(path));
        } else if (QFile::remove(path)) {
            FS_LOG(Debug, "Deleted obsolete cached SW download: " + Text(path));
        } else {
            FS_LOG(Warning, "Failed to delete obsolete SW: " + Text(path));
        }
    }
}

std::map<QString, QString> FsHelper::parseRecord(const QString& text, const QString& keyMember,
                                                 const QString& valueMember, bool valuesAreFileNames)
{
    std::map<QString, QString> record;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return record;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        const QString key = object.value(keyMember).toString();
        const QString value = object.value(valueMember).toString();
        if (valuesAreFileNames && !isCacheFileName(value)) {
            FS_LOG(Warning, "Record entry refused, not a cache file name: " + Text(value));
            continue;
        }
        record[key] = value;
    }
    return record;
}

QString FsHelper::serializeRecord(const std::map<QString, QString>& record, const QString& keyMember,
                                  const QString& valueMember)
{
    QJsonArray array;
    for (const auto& [key, value] : record)
        array.append(QJsonObject{{keyMember, key}, {valueMember, value}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}
