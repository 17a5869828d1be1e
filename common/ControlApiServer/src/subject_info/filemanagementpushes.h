#pragma once

#include "subject_info/subjectinfo.h"

#include <QString>

// The file topic's pushes whose data is one fixed record: {"topic": "FILE_MANAGEMENT", "status":
// 200, "data": {"command": "publish", "updateType", ...}}. Each is owned by the file management
// handler, created by the first SUBSCRIBE_ of its kind; message-processing thread, like every
// subject (a publish from another thread is posted there by the base).

// "FILE_LOADED_INFO": the project the program was started with.
class StartupConfigInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit StartupConfigInfo(QObject* parent = nullptr);

    // Publishes the file's folder and its name without ".malv" (every occurrence, exact case);
    // a path with no file behind it is logged and not published.
    void processPublish(const QString& path);
};

// "SYSTEM_THEME": whether the desktop uses the dark theme.
class SystemThemeInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit SystemThemeInfo(QObject* parent = nullptr);

    void processPublish(bool dark);
};

// "VENUE_DIRTY_FLAG": the venue's unsaved-changes flag.
class VenueEventInfo : public SubjectInfo {
    Q_OBJECT
public:
    explicit VenueEventInfo(QObject* parent = nullptr);

    void processPublish(bool dirty);
};
