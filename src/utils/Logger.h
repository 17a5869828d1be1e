#pragma once

#include <QObject>
#include <QString>

class QDateTime;

// Logger for Qt's own messages: one plain-text entry per message, appended to the day's text
// file in the text log folder, which is renamed aside past 5 MiB; only the newest files are kept.
// Its state is process-wide; any thread may call any member (one mutex serialises file work).
class Logger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Sets the text log folder and today's file in it; an empty folder switches file output off.
    static void setLogFolder(const QString& folder);
    static QString logFolder();
    static QString currentLogFilePath();

    // Keeps the four newest text log files once there are more than five.
    static void deleteOldLogs();
    // Points the current path at today's file.
    static void updateLogFileName();
    static void writeLog(const QString& text);
    // "OFF", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL" (exactly so); anything else is ignored.
    static void setConfiguredLogLevel(const QString& level);
    static qint16 configuredLogLevel();

    // The entry for one message, without the line end that writing adds.
    static QString formatEntry(int type, const QString& file, const QString& function, int line, const QString& message,
                               const QDateTime& time);

public slots:
    void processLogMessage(int type, const QString& file, const QString& function, int line, const QString& message);
};
