#pragma once

#include "controlapi/messagehandler.h"
#include "logging/LineRateLimiter.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>

class PowerRequest;
class QtFileSystemInterface;

// The file topic's commands that reach the desktop rather than a project: log level and the
// page's log lines, disk space, staying awake, opening addresses and the manual, and reading the
// download cache's records and the program's own embedded ones. Owned by the file management
// handler, which checks that the file system interface still exists before each call.
// Message-processing thread only (before the server starts: the main thread).
class DesktopCommands {
public:
    // UI_LOGGER: longer lines are cut, and at most so many lines a second reach the log.
    static constexpr int UiLogMaxLength = 2000;
    static constexpr std::uint32_t UiLogLinesPerSecond = 100;
    // A record is a small JSON file; anything larger is not one.
    static constexpr qint64 MaxRecordSize = 16 * 1024 * 1024;

    DesktopCommands(QString appDataPath, QtFileSystemInterface* fileSystemInterface);

    // Where SLEEP_MODE goes: the process's power request unless replaced; null is ignored. Not owned.
    void SetPowerRequest(PowerRequest* power);
    // The resource folder searched for the release notes.
    void SetReleaseNotesResourceFolder(const QString& folder) { m_releaseNotesFolder = folder; }

    void getLogLevel(HandlerResponse& response);
    void setLogLevel(const QJsonObject& data);
    void uiLogger(const QJsonObject& data);
    void availableDiskSpace(HandlerResponse& response);
    void sleepMode(const QJsonObject& data);
    // Only http and https addresses with a host are opened; others are logged and dropped.
    void openWebAddress(const QString& address);
    void openHelpUrl();
    void openReleaseNotes();
    // A record of the download cache, or one embedded under ":/device-definitions" (the capability
    // library); any other file reads as missing (404).
    void readJson(HandlerResponse& response, const QJsonObject& data);

private:
    const QString m_appDataPath;
    QPointer<QtFileSystemInterface> m_fileSystemInterface;
    PowerRequest* m_powerRequest;
    QString m_releaseNotesFolder;
    QString m_logLevel;
    LineRateLimiter m_uiLogLimiter{UiLogLinesPerSecond, std::chrono::seconds(1)};
};
