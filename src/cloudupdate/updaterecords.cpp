#include "updaterecords.h"

#include "cloudupdatecontext.h"
#include "fs_helper.h"

#include "controlapi/messagehandler.h"

#include <QJsonArray>
#include <QJsonDocument>

UpdateRecords::UpdateRecords(CloudUpdateContext& context, std::size_t maxSkipped)
    : context(context),
      maxSkipped(maxSkipped)
{}

FsHelper& UpdateRecords::Cache() const
{
    return *context.cache;
}

UpdateRecords::RecordFile UpdateRecords::FirmwareRecord() const
{
    // Names that could leave the cache are dropped as the record is read.
    return {Cache().getFirmwareUpdatesPath(), Cache().getFirmwareRecordFileName(), "fileHash", "fileName", true};
}

UpdateRecords::RecordFile UpdateRecords::SkippedRecord() const
{
    return {Cache().getUpdateDataPath(), Cache().getSkippedUpdatesFileName(), "className", "version", false};
}

bool UpdateRecords::Load(const RecordFile& record, std::map<QString, QString>& into, FileSystemError& response)
{
    into.clear();
    QString text;
    if (!Cache().getSerializedRecord(text, record.folder, record.fileName, response))
        return false;
    into = FsHelper::parseRecord(text, record.key, record.value, record.valuesAreFileNames);
    return true;
}

bool UpdateRecords::Save(const RecordFile& record, const std::map<QString, QString>& from, FileSystemError& response)
{
    return Cache().saveSerializedRecord(FsHelper::serializeRecord(from, record.key, record.value), record.folder,
                                        record.fileName, response);
}

bool UpdateRecords::LoadFirmwareDownloads(FileSystemError& response)
{
    return Load(FirmwareRecord(), firmwareDownloads, response);
}

bool UpdateRecords::SaveFirmwareDownloads(FileSystemError& response)
{
    return Save(FirmwareRecord(), firmwareDownloads, response);
}

bool UpdateRecords::LoadSkippedVersions(FileSystemError& response)
{
    return Load(SkippedRecord(), skippedVersions, response);
}

bool UpdateRecords::SaveSkippedVersions(FileSystemError& response)
{
    return Save(SkippedRecord(), skippedVersions, response);
}

std::optional<QString> UpdateRecords::FirmwareFile(const QString& hash) const
{
    const auto found = firmwareDownloads.find(hash);
    if (found == firmwareDownloads.end())
        return std::nullopt;
    return found->second;
}

void UpdateRecords::RecordFirmware(const QString& hash, const QString& fileName)
{
    firmwareDownloads[hash] = fileName;
    FileSystemError status;
    SaveFirmwareDownloads(status);
}

void UpdateRecords::ForgetFirmware(const QString& hash)
{
    firmwareDownloads.erase(hash);
    FileSystemError status;
    SaveFirmwareDownloads(status);
}

void UpdateRecords::SkipVersion(HandlerResponse& response, const QJsonObject& data,
                                const std::set<QString>& knownClasses)
{
    CU_LOG(Debug, "SKIP_VERSION");
    QString className, version;
    if (!CloudUpdateContext::BoundedField(className, data, "className") ||
        !CloudUpdateContext::BoundedField(version, data, "version")) {
        response.status = 400;
        response.response.insert("error",
                                 "Failed to append to skip version: className and version fields must not be empty");
        return;
    }
    // One entry per class the firmware index offers: the record cannot outgrow what it reads back.
    const bool known = knownClasses.count(className) != 0;
    if (!known || (!skippedVersions.count(className) && skippedVersions.size() >= maxSkipped)) {
        response.status = 400;
        response.response.insert("error", known ? QStringLiteral("Failed to append to skip version: at most %1 "
                                                                 "classes may have a skipped version")
                                                      .arg(maxSkipped)
                                                : "Failed to append to skip version: " + className +
                                                      " is not a class of the firmware index");
        return;
    }
    skippedVersions[className] = version;
    FileSystemError status;
    SaveSkippedVersions(status);
    if (status.code == 200) {
        response.response.insert("message", "Skipped version " + version + ":" + className + " successfully");
    } else {
        response.status = 500;
        response.response.insert("error", "Failed to skip version due to filesystem access error");
    }
}

void UpdateRecords::GetSkippedVersions(HandlerResponse& response)
{
    CU_LOG(Debug, "GET_SKIPPED_VERSIONS");
    CU_LOG(Debug, "GetUpdate Path: " + Cache().getUpdateDataPath().toStdString() +
                      " Skipped Updates: " + Cache().getSkippedUpdatesFileName().toStdString());
    QString text;
    FileSystemError status;
    Cache().getSerializedRecord(text, Cache().getUpdateDataPath(), Cache().getSkippedUpdatesFileName(), status);
    response.status = static_cast<int32_t>(status.code);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    response.response.insert("skippedVersions", document.isArray() ? document.array() : QJsonArray());
}

void UpdateRecords::DeleteSkippedVersion(HandlerResponse& response, const QJsonObject& data)
{
    CU_LOG(Debug, "DELETE_SKIPPED_VERSION");
    QString className;
    if (!CloudUpdateContext::BoundedField(className, data, "className")) {
        response.status = 400;
        response.response.insert("error", "Failed to clear skipped version: className field must not be empty");
        return;
    }
    skippedVersions.erase(className);
    FileSystemError status;
    SaveSkippedVersions(status);
    if (status.code == 200) {
        response.response.insert("message", "Cleared skipped version for class " + className + " successfully");
    } else {
        response.status = 500;
        response.response.insert("error", "Failed to delete skipped version record due to filesystem access error");
    }
}

void UpdateRecords::DeleteFirmwareUpdate(HandlerResponse& response, const QJsonObject& data)
{
    QString hash;
    if (!CloudUpdateContext::BoundedField(hash, data, "fileHash")) {
        response.status = 400;
        response.response.insert("error", "Deletion of firmware update failed: fileHash must not be empty");
        return;
    }
    const QString fileName = FirmwareFile(hash).value_or(QString());
    FileSystemError status;
    Cache().deleteFirmwareDownload(fileName, status);
    response.status = static_cast<int32_t>(status.code);
    if (status.code == 200)
        ForgetFirmware(hash);
    else
        response.response.insert("error", status.message);
}

void UpdateRecords::GetFirmwareDownloadRecord(HandlerResponse& response)
{
    QString text;
    FileSystemError status;
    Cache().getSerializedRecord(text, Cache().getFirmwareUpdatesPath(), Cache().getFirmwareRecordFileName(), status);
    response.status = static_cast<int32_t>(status.code);
    if (status.code == 200) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        response.response.insert("downloads", document.isArray() ? document.array() : QJsonArray());
    } else {
        response.response.insert("error", status.message);
    }
}
