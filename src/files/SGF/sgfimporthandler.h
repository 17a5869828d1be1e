#pragma once

#include "fileinfo.h"

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>

class ClientManager;
class ControlApiServer;
class QFileSystemWatcher;
class QtFileSystemInterface;
class SGFInfo;
class SgfImportCoordinator;

// The "SGF_IMPORT" topic: opens a design file, imports its groups, refreshes groups imported
// earlier, clears the design and subscribes pages to the "SGF_INFO" summary; watches the opened
// file and re-reads it when it changes on disk. The application creates one, on the main thread,
// and deletes it after the control API has stopped. Threads: requests and the re-reading of a
// changed file run on the message-processing thread; the watcher lives on the main thread, which
// only forwards its signals there and changes the watched paths on request.
class SgfImportHandler : public MessageHandler {
public:
    // `server`: the one the handler is registered with, whose clients receive the summary and whose
    // processing thread takes the watcher's changes and the dialogs' answers. `coordinator`: the
    // design import the commands drive, which publishes through the handler's summary from now on.
    // `fileAccess` is not owned (the file management handler deletes it); a gone one reads as a
    // failed dialog.
    SgfImportHandler(ControlApiServer& server, SgfImportCoordinator& coordinator, const QString& defaultFolder,
                     QtFileSystemInterface* fileAccess);
    ~SgfImportHandler() override;
    SgfImportHandler(const SgfImportHandler&) = delete;
    SgfImportHandler& operator=(const SgfImportHandler&) = delete;

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commands); }
    void Reset() override;

    // The watched file may have changed: re-read, re-parse and republish when its bytes did.
    void fileChanged(const QString& path);

    SGFInfo& Publisher() { return *publisher; }
    // The watched files; main thread.
    QStringList WatchedFiles() const;

    // What one APPLY_REFRESH may select: each category once, with room for texts of later pages.
    static constexpr qsizetype MaxSelectedParameters = 64;

private:
    enum SgfImportCommand {
        ImportSgf = 0,
        RefreshSgf = 1,
        ImportGroup = 2,
        UpdateActionGroup = 3,
        ImportClear = 4,
        SubscribeSgfContent = 5,
        UnsubscribeSgfContent = 6,
        GetRefreshInfo = 7,
        GetRefreshInfoBulk = 8,
        ApplyRefresh = 9,
        ImportVenue = 10,
    };

    // False when the reply goes later, once the user has chosen in the open dialog.
    bool ImportSgfFile(HandlerResponse& response, const MessageInfo& request);
    // IMPORT_SGF once the dialog has answered: the file read, its design parsed and published.
    void ImportChosenFile(HandlerResponse& response, FileInfo file, bool opened, const QString& content,
                          FileSystemError error);
    void RefreshSgfFile(HandlerResponse& response, const QJsonObject& data);
    void ImportSgfGroup(HandlerResponse& response, const QJsonObject& data);
    void Subscribe(HandlerResponse& response, const MessageInfo& info);

    // Watched paths change on the main thread, where the watcher lives; these wait for it.
    bool Watch(const QString& path);
    void Unwatch(const QString& path);
    // Main thread: the watcher's signals.
    void OnWatchedFileChanged(const QString& path);
    void OnWatchedFolderChanged(const QString& folder);
    void PostFileChanged(const QString& path);
    // Processing thread, after an open: keeps the digest of the file's bytes when they hold the
    // design opened, and reads the file again when they no longer do.
    void NoteOpenedBytes(const QString& path, const QJsonObject& opened);
    static QString FullPath(const FileInfo& file);

    std::map<QString, SgfImportCommand> commands;
    ControlApiServer& server;
    SgfImportCoordinator& coordinator;
    QString defaultFolder;
    QPointer<QtFileSystemInterface> fileAccess;
    ClientManager& clientManager;
    std::unique_ptr<SGFInfo> publisher;
    std::unique_ptr<QFileSystemWatcher> watcher;
    FileInfo currentFile;
    QMap<QString, QByteArray> contentDigests;
    // Main thread: files replaced by a save that removed them for a moment, watched again when
    // their folder shows them back.
    QSet<QString> awaitedFiles;
    // Work posted to the processing thread runs only while the handler lives.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
