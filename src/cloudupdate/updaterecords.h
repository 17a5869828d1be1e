#pragma once

#include "files/fileinfo.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <set>

class FsHelper;
struct CloudUpdateContext;
struct HandlerResponse;

// The cloud update's two records, each a map in memory mirrored whole in its file of the cache:
// the firmware downloaded and validated (hash to file name, "firmwareRecord.json") and the
// versions the user chose to skip (class name to version, "skippedUpdates.json"), with the
// commands that read and change them. At most one skipped version per class the firmware index
// offers, and at most maxSkipped classes. Owned by the cloud update handler; works in the
// context's cache, whichever it is when called.
// Threads: the control API's processing thread only.
class UpdateRecords {
public:
    static constexpr std::size_t DefaultMaxSkipped = 2000;

    explicit UpdateRecords(CloudUpdateContext& context, std::size_t maxSkipped = DefaultMaxSkipped);

    bool LoadFirmwareDownloads(FileSystemError& response);
    bool SaveFirmwareDownloads(FileSystemError& response);
    bool LoadSkippedVersions(FileSystemError& response);
    bool SaveSkippedVersions(FileSystemError& response);

    // The recorded file of a hash, if any.
    std::optional<QString> FirmwareFile(const QString& hash) const;
    // A validated download: recorded and the record rewritten (its outcome is not reported).
    void RecordFirmware(const QString& hash, const QString& fileName);
    // A firmware file gone from the cache: its entry goes and the record is rewritten.
    void ForgetFirmware(const QString& hash);

    // SKIP_VERSION, refused for a class the index does not offer (knownClasses).
    void SkipVersion(HandlerResponse& response, const QJsonObject& data, const std::set<QString>& knownClasses);
    void GetSkippedVersions(HandlerResponse& response);
    void DeleteSkippedVersion(HandlerResponse& response, const QJsonObject& data);
    void DeleteFirmwareUpdate(HandlerResponse& response, const QJsonObject& data);
    void GetFirmwareDownloadRecord(HandlerResponse& response);

    const std::map<QString, QString>& SkippedVersions() const { return skippedVersions; }

private:
    struct RecordFile {
        QString folder, fileName, key, value;
        bool valuesAreFileNames;
    };
    RecordFile FirmwareRecord() const;
    RecordFile SkippedRecord() const;
    bool Load(const RecordFile& record, std::map<QString, QString>& into, FileSystemError& response);
    bool Save(const RecordFile& record, const std::map<QString, QString>& from, FileSystemError& response);
    FsHelper& Cache() const;

    CloudUpdateContext& context;
    const std::size_t maxSkipped;
    std::map<QString, QString> firmwareDownloads;
    std::map<QString, QString> skippedVersions;
};
