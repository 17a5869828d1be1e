#pragma once

#include "fileinfo.h"
#include "jsoncomparer.h"

#include <QJsonArray>
#include <QString>

#include <functional>

// The application settings file "appSettings_" + version + ".json" in the settings folder, and its
// reconciliation with the web page's defaults at start. Owned by the file system interface. Any
// thread may call it: it keeps no state but its folder and the written-callback, which is set at
// start-up before the object is shared; calls on one file are ordered by their caller.
class AppSettingsFiles {
public:
    using SettingsWrittenCallback = std::function<void(const QString& settings)>;

    static constexpr double CompatibleVersion = 1.0;
    // The version as the file name carries it: "1.0".
    static QString versionText();

    explicit AppSettingsFiles(QString folder);

    void setSettingsWrittenCallback(SettingsWrittenCallback callback);

    bool readAppSettings(QString& settings, FileSystemError& error) const;
    // Written as given; text past the reading ceiling is refused and the old file stays.
    bool saveAppSettings(const QString& settings, FileSystemError& error) const;
    // Brings every "appSettings*.json" of `folder` to the current version; an empty folder gets
    // the defaults. Always true: each file's failure is logged and left in `error`.
    bool getAppSettingsData(const QString& folder, const QString& defaults, FileSystemError& error);
    bool validateAppSettings(bool unversioned, double installedVersion, const QString& fileName, const QString& folder,
                             const QString& defaults, FileSystemError& error);
    // The "values"."value" array of a settings text; false when the text is not JSON.
    bool fetchAppSettingsDefaultValues(const QString& settings, QJsonArray& entries) const;

private:
    QString filePath() const;
    void saveDefaults(const QString& defaults);

    const QString m_folder;
    const JsonComparer m_comparer{};
    SettingsWrittenCallback m_settingsWritten;
};
