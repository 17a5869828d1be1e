#pragma once

#include "catalogevents.h"
#include "fileinfo.h"
#include "filemanagementpartners.h"

#include "controlapi/messagehandler.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ControlApiServer;
class QtFileSystemInterface;

// The project commands of the file topic: existence, save, load and open, new venue, the lists,
// rename and delete, import, the start-up project, the recovery copy and closing. Owned by the
// file management handler, which checks that the file system interface still exists before each
// call. Message-processing thread only (before the server starts: the main thread).
class ProjectCommands {
public:
    // Save and load, autosave and the sync service; each may be null, none is owned.
    struct Partners {
        ISaveSupervisor* saveSupervisor = nullptr;
        IAutoSaveProcessor* autoSaveProcessor = nullptr;
        IVeyraSyncService* syncService = nullptr;
    };
    // Called at the end of CLOSE, after the partners were told.
    using ClosedCallback = std::function<void()>;

    // `server`: where a dialog command's later reply goes (its processing thread and connections).
    ProjectCommands(ControlApiServer& server, QString documentsPath, QtFileSystemInterface* fileSystemInterface,
                    Partners partners, CatalogEventRaiser raise, ClosedCallback closed);

    // A file record as the project lists carry it.
    static QJsonObject FileInfoToJson(const FileInfo& info);

    void getVeyraConfigFiles(HandlerResponse& response);
    void configExists(HandlerResponse& response, const QJsonObject& data, FileSystemError& error);
    // The dialog commands: false when the reply goes later, once the user has chosen (the
    // request came through the server); true when it is in `response` now.
    bool saveConfigAs(HandlerResponse& response, const QJsonObject& data, FileSystemError& error,
                      const MessageInfo& request);
    void saveConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error);
    void loadConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error);
    bool openConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error,
                    const MessageInfo& request);
    void newConfig(HandlerResponse& response, const QJsonObject& data);
    void getConfigsList(HandlerResponse& response, FileSystemError& error);
    void getRecentConfigsList(HandlerResponse& response, const QJsonObject& data, FileSystemError& error);
    void renameConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error);
    void deleteConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error);
    void deleteAllConfig(HandlerResponse& response, FileSystemError& error);
    void close(HandlerResponse& response);
    void getStartupConfig(HandlerResponse& response);
    void importOpenConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error);
    void getRecoveryFileInfo(HandlerResponse& response);
    void deleteRecoveryFileInfo(HandlerResponse& response);

    // The project the program was started with, or that a second instance handed over; the
    // next GET_STARTUP_CONFIG reports it once.
    void SetStartupConfigPath(const QString& path);
    const QString& StartupConfigPath() const { return m_startupConfigPath; }

private:
    void raise(int code, const std::map<std::string, std::string>& values = {});
    // The replies of the two dialog commands once the dialog has answered.
    void savedAs(HandlerResponse& response, FileInfo& info, FileSystemError& error, bool written);
    void opened(HandlerResponse& response, FileInfo& info, FileSystemError& error);
    // Every open's reply: 200 with the project, what was not restored and the "opened" event, or
    // the error; true when the project opened.
    bool answerOpen(HandlerResponse& response, const FileInfo& info, const FileSystemError& error);
    void ReplyStartedVenue(HandlerResponse& response) const;

    ControlApiServer& m_server;
    const QString m_documentsPath;
    QPointer<QtFileSystemInterface> m_fileSystemInterface;
    const Partners m_partners;
    CatalogEventRaiser m_raise;
    ClosedCallback m_closed;
    QString m_startupConfigPath;
    bool m_isSavedConfigOpened = false;
    // What a dialog's late answer checks before it touches this object.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
