#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class FileManagementHandler;

// The desktop shell's bridge to the file management handler ("fileManagementProxy"): FILE_MANAGEMENT
// commands and shell events without the WebSocket, answered by signals. One per program run, a Qt
// child of the Qt application, made by the platform application once the handler exists.
// Threads: the slots are called on the main thread; while the control API runs they hand the
// handler's work to its message-processing thread and return, and the reply signal comes from
// there (queued to the shell); before the start and after the stop they run the handler directly.
class FileManagementProxy : public QObject {
    Q_OBJECT
public:
    // handler may be null: then nothing is forwarded. Not owned.
    FileManagementProxy(QObject* parent, FileManagementHandler* handler);

signals:
    // The settings file was rewritten: {"updateType": "APPSETTINGS_FILE_MODIFIED"}.
    void appSettingsFileModified(QJsonObject data);
    // The reply to processMessage: {"command", "statusCode", "responseData", "success"}.
    void responseReceived(QJsonObject response);
    void systemThemeChanged(bool isDark);

public slots:
    // A shell event ("APP_CLOSE_EVENT", ...), pushed to the page's SUBSCRIBE_APP_EVENT clients.
    void processPublish(QString eventType);
    // A FILE_MANAGEMENT command from the shell.
    void processMessage(QString command, QJsonObject data);

public:
    // The desktop's theme now, read on the caller's thread; true without a handler.
    Q_INVOKABLE bool getInitialSystemIsDark();

private:
    void onHandlerThread(std::function<void()> task);

    FileManagementHandler* handler;
};
