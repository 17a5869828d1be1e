#pragma once

#include "subject_info/subjectinfo.h"

#include <QString>

// Tells the clients that sent SUBSCRIBE_APPSETTINGS_FILE_EVENT that the application settings file
// was rewritten: {"topic": "FILE_MANAGEMENT", "status": 200, "data": {"command": "publish",
// "updateType": "APPSETTINGS_FILE_MODIFIED", "fileName", "isModified"}}. Owned by the file
// management handler; message-processing thread, like every subject.
class AppSettingsFileEventInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit AppSettingsFileEventInfo(QObject* parent = nullptr);

    // The push always carries "FILE_MANAGEMENT" and "APPSETTINGS_FILE_MODIFIED", the values its
    // one caller passes; fileName is the settings folder.
    void processPublish(const QString& topic, const QString& updateType, const QString& fileName, bool modified);
};
