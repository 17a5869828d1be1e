/*
 * Keeps the application's settings in one JSON file named after the current version, and folds
 * files of other versions into it. At start getAppSettingsData lists the folder, takes a version
 * from each name and passes the file to validateAppSettings, which keeps, renames, deletes or
 * merges it. Defaults and merged values are written by saveAppSettings into m_folder and then
 * handed to the written-callback. The listing uses the folder argument instead, so both have to
 * name the same directory for a merged file to replace the old one.
 */
#include "appsettingsfiles.h"

#include "filelimits.h"
#include "fsinternal.h"
#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace FileSystemInternal;

namespace {

QString CompactText(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

// The log lines keep the file system interface's operation names, which the logs are read by.

AppSettingsFiles::AppSettingsFiles(QString folder) : m_folder(std::move(folder)) {}

void AppSettingsFiles::setSettingsWrittenCallback(SettingsWrittenCallback callback)
{
    m_settingsWritten = std::move(callback);
}

// The fixed format with one decimal is needed: plain number formatting would give "1", and a name
// without a dot and a digit is taken for an unversioned file.
QString AppSettingsFiles::versionText()
{
    return QString::number(CompatibleVersion, 'f', 1);
}

QString AppSettingsFiles::filePath() const
{
    return m_folder + "/appSettings_" + versionText() + ".json";
}

bool AppSettingsFiles::readAppSettings(QString& settings, FileSystemError& error) const
{
    // The failure is set first and replaced only on success, so every unsuccessful read status
    // reports the same 404 and leaves `settings` untouched.
    error.Set(404, FileGoneText);
    QByteArray bytes;
    if (SafeFile::ReadAll(filePath(), FileLimits::SettingsBytes, bytes) != SafeFile::ReadStatus::Read)
        return false;
    settings = QString::fromUtf8(bytes);
    error.Set(200, OkText);
    return true;
}

bool AppSettingsFiles::saveAppSettings(const QString& settings, FileSystemError& error) const
{
    // Preset for both failure exits below, the refused size and the failed write; only a completed
    // write turns it into 200.
    error.Set(500, "Failed to save settings. An internal error occurred while trying to save.");
    // Written as given: the page owns the settings' form.
    const QByteArray bytes = settings.toUtf8();
    if (bytes.size() > FileLimits::SettingsBytes) {
        // A file past the reading ceiling could never be read back: the old one stays.
        FS_LOG(Warning, "QtFileSystemInterface::saveAppSettings", "Settings of {} bytes refused", bytes.size());
        return false;
    }
    QDir().mkpath(m_folder);
    if (SafeFile::WriteAtomically(filePath(), bytes) != SafeFile::WriteStatus::Written)
        return false;
    error.Set(200, OkText);
    return true;
}

// The callback runs whether or not the write succeeded, so the listener gets the defaults even
// when the disk refuses them.
void AppSettingsFiles::saveDefaults(const QString& defaults)
{
    FileSystemError ownError; // the caller's record keeps its value, whatever happens here
    saveAppSettings(defaults, ownError);
    if (m_settingsWritten)
        m_settingsWritten(defaults);
}

bool AppSettingsFiles::getAppSettingsData(const QString& folder, const QString& defaults, FileSystemError& error)
{
    FS_LOG(Debug, "QtFileSystemInterface::getAppSettingsData", "App Settings file path: {}", folder);
    // AllDirs exempts folders from the name filter, so subfolders of any name are listed too; the
    // loop has to skip them.
    const QStringList names = QDir(folder).entryList(
        {QStringLiteral("appSettings*.json")},
        QDir::Files | QDir::Hidden | QDir::System | QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    FS_LOG(Debug, "QtFileSystemInterface::getAppSettingsData", "Available Files: {}", names.join(", "));
    if (names.isEmpty()) {
        FS_LOG(Debug, "QtFileSystemInterface::getAppSettingsData",
               "AppSettings Directory is Empty, so creating new appsettings file with default values");
        saveDefaults(defaults);
        return true;
    }

    // In front of "digits.digits", or right behind ".digit": "appSettings_1.0.json" gives three parts.
    static const QRegularExpression versionSplit(QStringLiteral("(?=\\d+\\.\\d+)|(?<=\\.\\d)"));
    const double compatible = CompatibleVersion;
    for (const QString& name : names) {
        FS_LOG(Debug, "QtFileSystemInterface::getAppSettingsData", "File Name: {}", name);
        if (QFileInfo(folder + "/" + name).isDir()) {
            // A folder is no settings file: renaming or deleting it would break the real one.
            FS_LOG(Debug, "QtFileSystemInterface::getAppSettingsData", "Not a settings file: {}", name);
            continue;
        }
        // Both alternatives of the pattern match between characters, so the split removes nothing:
        // "appSettings_2.0.json" gives "appSettings_", "2.0" and ".json". "appSettings.json" has
        // no match and stays one part.
        const QStringList parts = name.split(versionSplit, Qt::KeepEmptyParts);
        bool valid = false;
        if (parts.size() != 3) {
            FS_LOG(Debug, "QtFileSystemInterface::getAppSettingsData",
                   "Installed Old AppSettings File,So taking version as 1.0, Compatible AppSettings Version: {}",
                   compatible);
            // Passing the compatible version makes the comparison come out equal, so an
            // unversioned file is renamed to the current name with its content unchanged.
            valid = validateAppSettings(true, compatible, name, folder, defaults, error);
        } else if (parts.at(1).isEmpty()) {
            FS_LOG(Debug, "QtFileSystemInterface::getAppSettingsData", "Error in parsing the appsettings file");
            continue;
        } else {
            const double installed = parts.at(1).toDouble(); // not a number: 0
            FS_LOG(Debug, "QtFileSystemInterface::getAppSettingsData",
                   "Installed AppSettings File Version: {} Compatible AppSettings Version: {}", installed, compatible);
            valid = validateAppSettings(false, installed, name, folder, defaults, error);
        }
        // One file's failure does not stop the loop; the remaining files are still brought up to
        // date.
        if (!valid)
            FS_LOG(Debug, "QtFileSystemInterface::getAppSettingsData", "Error in validating appsettings file: {} {}",
                   error.code, error.message);
    }
    return true;
}

// Chooses by version: equal keeps or renames the file, newer deletes it in favour of the defaults,
// older merges it with them. With 1.0 as the current version, 2.0 is deleted and 0.9 merged. Only
// an older file that cannot be opened or is too large gives false; a failed save of the merge
// still returns true and shows in `error` alone.
bool AppSettingsFiles::validateAppSettings(bool unversioned, double installedVersion, const QString& fileName,
                                           const QString& folder, const QString& defaults, FileSystemError& error)
{
    const QString file = folder + "/" + fileName;
    const QString current = folder + "/appSettings_" + versionText() + ".json";
    // Comparing doubles for equality works here because 1.0 is exact in binary and the text "1.0"
    // parses to the same value.
    if (installedVersion == CompatibleVersion) {
        if (unversioned) {
            FS_LOG(Debug, "QtFileSystemInterface::validateAppSettings", "Old File Name is: {}", file);
            FS_LOG(Debug, "QtFileSystemInterface::validateAppSettings", "Old File Name is: {} New File Name: {}", file,
                   current);
            QFile::rename(file, current); // refused when the current file exists: both stay
        } else {
            FS_LOG(Debug, "QtFileSystemInterface::validateAppSettings",
                   "Both versions are same,so not modifying anything");
        }
        return true;
    }
    if (installedVersion > CompatibleVersion) {
        FS_LOG(Debug, "QtFileSystemInterface::validateAppSettings", "Deleting AppSettings file: {}", file);
        QFile::remove(file);
        saveDefaults(defaults);
        return true;
    }

    // An older file: its values that the defaults still know survive, new defaults join them.
    QFile old(file);
    // Two failures share this exit, and isOpen tells them apart: a file that did open can only
    // have failed the size limit. Just the message is replaced; the code in `error` stays as it
    // was.
    if (!old.open(QIODevice::ReadOnly) || old.size() > FileLimits::SettingsBytes) {
        const QString reason = old.isOpen() ? QStringLiteral("File too large") : old.errorString();
        FS_LOG(Debug, "QtFileSystemInterface::validateAppSettings", "File Open Error!!! {}", reason);
        error.message = reason;
        return false;
    }
    FS_LOG(Debug, "QtFileSystemInterface::validateAppSettings", "App Settings File opened");
    const QByteArray bytes = old.readAll();
    // Closed before the removal further down, since Windows does not delete a file that is still
    // open here.
    old.close();

    QJsonArray local;
    QJsonArray received;
    // The results are ignored on purpose of the flow: a text that does not parse leaves its array
    // empty, and the merge goes on with what the other side holds.
    fetchAppSettingsDefaultValues(QString::fromUtf8(bytes), local);
    fetchAppSettingsDefaultValues(defaults, received);
    FS_LOG(Debug, "QtFileSystemInterface::validateAppSettings",
           "Local AppSettings Data: {} Received AppSettings Data: {}", CompactText(local), CompactText(received));
    QJsonArray merged;
    m_comparer.compare(local, received, merged);
    // The same nesting that fetchAppSettingsDefaultValues reads, "values" and then "value", so the
    // merged file can itself be merged later.
    const QJsonObject document{{"values", QJsonObject{{"dataType", "Map"}, {"value", merged}}}};
    const QString text = QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact));
    FS_LOG(Debug, "QtFileSystemInterface::validateAppSettings", "Json Data: {}", text);

    // The merged file is in place before the old one goes, so a failed write loses nothing.
    if (saveAppSettings(text, error) && QFileInfo(file).canonicalFilePath() != QFileInfo(current).canonicalFilePath())
        QFile::remove(file);
    // The listener receives the merged text even if saving it failed, in which case the old file
    // is still on disk.
    if (m_settingsWritten)
        m_settingsWritten(text);
    return true;
}

bool AppSettingsFiles::fetchAppSettingsDefaultValues(const QString& settings, QJsonArray& entries) const
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(settings.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        FS_LOG(Debug, "QtFileSystemInterface::fetchAppSettingsDefaultValues", "fromJson failed");
        return false;
    }
    if (document.isObject()) {
        const QJsonObject object = document.object();
        // JSON without "values" leaves `entries` as passed and still returns true. If "values" is
        // there but has another shape, each conversion falls back to an empty object or array, so
        // `entries` becomes empty.
        if (object.contains(QLatin1String("values"))) {
            entries = object.value(QLatin1String("values")).toObject().value(QLatin1String("value")).toArray();
            FS_LOG(Debug, "QtFileSystemInterface::fetchAppSettingsDefaultValues", "Array Contents: {}",
                   CompactText(entries));
        }
    }
    return true;
}
