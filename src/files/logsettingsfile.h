#pragma once

#include <QJsonObject>
#include <QString>

// The log settings file: a JSON object whose "log"."logType" is the level. Owned by the file
// system interface; it keeps no state, so any thread may call it.
class LogSettingsFile {
public:
    // The file's object; a missing file is written with the default level first. A name that is
    // not one path component, or a file that is not JSON, leaves `settings` as it was.
    void getLogLevelFile(const QString& folder, const QString& fileName, QJsonObject& settings) const;
    // Changes only the level of an existing file, keeping its other members.
    void setLogLevelFile(const QString& folder, const QString& fileName, const QString& level) const;
};
