#pragma once

#include "files/fileinfo.h"

#include <QObject>
#include <QString>

#include <map>
#include <vector>

// The download cache under the data folder: the cached and the packaged firmware index
// ("firmwareInfo/"), downloaded firmware and its record ("firmwareUpdates/"), installers and the
// skipped versions ("updateData/"). Synchronous file operations that report through a
// FileSystemError; none throws. Owned by the cloud update handler (and one by file management).
// Threads: no lock; callers never use one file from two threads at once.
class FsHelper : public QObject {
    Q_OBJECT
public:
    // What a cache file may cost before it is read. An index must also fit one push to the page,
    // as the push is written, with room to spare (a client with more than 16 MiB unsent is
    // dropped); the cache keeps it compact.
    static constexpr qint64 MaxIndexBytes = 8 * 1024 * 1024;
    static constexpr qint64 MaxRecordBytes = 4 * 1024 * 1024;
    // Files a listing walks at most.
    static constexpr int MaxListedFiles = 10000;

    // Makes the firmware-info and firmware-updates folders and deletes cached installers.
    explicit FsHelper(const QString& dataFolder, QObject* parent = nullptr);

    const QString& getFirmwareRecordFileName() const { return firmwareRecordFileName; }
    const QString& getSkippedUpdatesFileName() const { return skippedUpdatesFileName; }
    const QString& getFirmwareInfoPath() const { return firmwareInfoPath; }
    const QString& getFirmwareUpdatesPath() const { return firmwareUpdatesPath; }
    const QString& getUpdateDataPath() const { return updateDataPath; }

    bool cacheFirmwareInfo(const QString& index, FileSystemError& response);
    // The cached index, else the packaged one.
    bool getCachedFirmwareInfo(QString& index, FileSystemError& response);
    bool saveDownload(const QString& folder, const QByteArray& bytes, const QString& fileName,
                      FileSystemError& response);
    // Whether the file's MD5 equals the expected hash (hexadecimal, either case).
    bool validateDownload(const QString& folder, const QString& fileName, const QString& expectedHash);
    // Deletes a file of the firmware-updates folder; a missing file counts as deleted (true, the
    // response as the caller set it).
    bool deleteFirmwareDownload(const QString& fileName, FileSystemError& response);
    bool getSerializedRecord(QString& text, const QString& folder, const QString& fileName, FileSystemError& response);
    bool saveSerializedRecord(const QString& text, const QString& folder, const QString& fileName,
                              FileSystemError& response);
    // Files below the folder whose names match the wildcard filter (letter case ignored).
    bool getFileList(const QString& folder, const QString& nameFilter, std::vector<FileInfo>& files);
    // Deletes every installer left in the update-data folder by an earlier run.
    void checkForCachedSoftware();

    // A name the cache may store under: one path component, not empty, "." or "..", without a
    // separator or NUL. Names from downloads' URLs and from record files pass this first.
    static bool isCacheFileName(const QString& name);

    // A record file ("firmwareRecord.json", "skippedUpdates.json") as a map from the key member
    // to the value member: empty for a document that is not an array, "" for a missing member,
    // the later of two elements with one key. With valuesAreFileNames, elements whose value is no
    // cache file name are dropped.
    static std::map<QString, QString> parseRecord(const QString& text, const QString& keyMember,
                                                  const QString& valueMember, bool valuesAreFileNames);
    // The map written back as an indented array of {keyMember, valueMember} objects.
    static QString serializeRecord(const std::map<QString, QString>& record, const QString& keyMember,
                                   const QString& valueMember);

private:
    const QString firmwareRecordFileName = QStringLiteral("firmwareRecord.json");
    const QString skippedUpdatesFileName = QStringLiteral("skippedUpdates.json");
    const QString firmwareInfoPath;
    const QString firmwareUpdatesPath;
    const QString updateDataPath;
};
