/*
 * Answers the SGF commands of control API clients by calling the coordinator and filling in the
 * reply's status and body. Opening a design ends in ImportChosenFile, at once or when a late
 * dialog answer arrives; it parses the design, publishes it and watches its file. Watcher signals
 * are posted to the processing thread, where fileChanged parses the file again if its bytes differ
 * from the digest kept for that path. currentFile describes the open design and is shared by
 * opening, refreshing and re-parsing. Watch and Unwatch hop to the main thread to change the
 * watcher.
 */
#include "SGF/sgfimporthandler.h"

#include "SGF/sgf_info.h"
#include "SGF/sgfimportcoordinator.h"
#include "SGF/sgfjsonutil.h"
#include "SGF/sgflog.h"
#include "dialogreplies.h"
#include "qtfilesysteminterface.h"

#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "utils/utils.h"

#include "logging/HLogger.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

using namespace SgfLog;

namespace {

const char* const FileGoneText = "The file you are trying to open is no longer available and cannot be opened.";

QGuiApplication* GuiApplication()
{
    // Null when the program runs without a GUI application object; both cursor functions then do
    // nothing.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

// The cursor belongs to the main thread: set and restored there.
void SetWaitCursor()
{
    // Qt stacks override cursors, so each one set here needs its own RestoreCursor.
    Utils::runOnMainThreadAndWait([] {
        if (GuiApplication())
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    });
}

// Takes off at most one override cursor, and only when the top one is a wait cursor. With none
// set, or another shape on top, nothing changes, so paths that never set a cursor may call it too.
void RestoreCursor()
{
    Utils::runOnMainThreadAndWait([] {
        if (!GuiApplication())
            return;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        if (!cursor)
            return;
        TAVRIN_LOG(Debug, "SgfImportHandler::RestoreCursor",
                   "Cursor Shape:" + std::to_string(static_cast<int>(cursor->shape())));
        if (cursor->shape() != Qt::WaitCursor)
            return;
        QGuiApplication::restoreOverrideCursor();
        // A nudge makes the window system show the restored cursor at once; a platform without
        // one has no pointer to move.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            QCursor::setPos(QCursor::pos() + QPoint(1, 1));
    });
}

QString Seconds(const QDateTime& time)
{
    // Seconds since the epoch as decimal text: a time one minute after the epoch gives "60".
    return QString::number(time.toSecsSinceEpoch());
}

// The status of a refused refresh: a type the handler does not know is the request's fault; the
// others name a group that is not there, or one the venue cannot take.
int32_t RefreshRefusalStatus(const QString& error)
{
    // The choice rests on the wording of the coordinator's error text, so changing that text
    // changes the status sent. "Import refused" is matched as a prefix because a reason may follow
    // it. Everything else, an empty text included, gives 404.
    if (error == QLatin1String("Invalid refresh type") || error.startsWith(QLatin1String("Import refused")))
        return 400;
    return 404;
}

// The whole file, or nothing when it is larger than a design document may be.
bool ReadBounded(QFile& file, QByteArray& bytes, const char* caller)
{
    if (file.size() > SgfJsonUtil::MaxDocumentBytes) {
        TAVRIN_LOG(Warning, caller,
                   "SGF: " + S(file.fileName()) + " of " + std::to_string(file.size()) +
                       " bytes exceeds the design document limit");
        return false;
    }
    // One byte more than the limit is asked for, so a file that grew after the size check comes
    // back as limit + 1 bytes and is refused, rather than passing as a document cut short. A
    // failed read gives an empty array, which passes here and is left to the parser.
    bytes = file.read(SgfJsonUtil::MaxDocumentBytes + 1);
    return bytes.size() <= SgfJsonUtil::MaxDocumentBytes;
}

} // namespace

// The table holds the command names as clients send them. A new command needs an entry here and a
// case in ProcessMessage; a name without an entry is answered with 400. fileAccess may be null,
// and opening a design then answers 500.
SgfImportHandler::SgfImportHandler(ControlApiServer& server, SgfImportCoordinator& coordinator,
                                   const QString& defaultFolder, QtFileSystemInterface* fileAccess)
    : commands{{"IMPORT_SGF", ImportSgf},
               {"REFRESH_SGF", RefreshSgf},
               {"UPDATE_ACTION_GROUP", UpdateActionGroup},
               {"IMPORT_GROUP", ImportGroup},
               {"IMPORT_CLEAR", ImportClear},
               {"SUBSCRIBE_SGF_CONTENT", SubscribeSgfContent},
               {"UNSUBSCRIBE_SGF_CONTENT", UnsubscribeSgfContent},
               {"GET_REFRESH_INFO", GetRefreshInfo},
               {"GET_REFRESH_INFO_BULK", GetRefreshInfoBulk},
               {"APPLY_REFRESH", ApplyRefresh},
               {"IMPORT_VENUE", ImportVenue}},
      server(server),
      coordinator(coordinator),
      defaultFolder(defaultFolder),
      fileAccess(fileAccess),
      clientManager(server.GetClientManager()),
      publisher(std::make_unique<SGFInfo>(coordinator.CapabilityLibrary())),
      watcher(std::make_unique<QFileSystemWatcher>())
{
    static const char* const caller = "SgfImportHandler::SgfImportHandler";
    TAVRIN_LOG(Debug, caller, "SGF: Created SGFInfo for reactive SGF data publishing");
    // The coordinator gets a plain pointer while the handler keeps ownership, which is why the
    // destructor has to take it back.
    coordinator.SetSGFInfo(publisher.get());
    // With a direct connection the lambda runs on the thread that emits the signal. It only tends
    // the watches there and hands the parsing over through PostFileChanged. The watcher is also
    // the context object, so the connection ends with it.
    const auto connection = QObject::connect(
        watcher.get(), &QFileSystemWatcher::fileChanged, watcher.get(),
        [this](const QString& path) { OnWatchedFileChanged(path); }, Qt::DirectConnection);
    QObject::connect(
        watcher.get(), &QFileSystemWatcher::directoryChanged, watcher.get(),
        [this](const QString& folder) { OnWatchedFolderChanged(folder); }, Qt::DirectConnection);
    TAVRIN_LOG(Debug, caller,
               connection ? "Connected to file system watcher" : "Connection to file system watcher failed");
}

// The flag is lowered for tasks that PostFileChanged has already queued: they test it when they
// run and then leave the handler alone.
SgfImportHandler::~SgfImportHandler()
{
    *alive = false;
    // The coordinator outlives the handler: it must not publish through a deleted publisher.
    coordinator.SetSGFInfo(nullptr);
}

QString SgfImportHandler::FullPath(const FileInfo& file)
{
    // No dot is added, so the extension must bring its own: "/designs", "hall" and ".sgf" give
    // "/designs/hall.sgf". This text is also what the watcher, the digests and the url check in
    // RefreshSgfFile go by. An empty FileInfo gives "/", not an empty string, so whether a file is
    // open has to be tested by its name.
    return file.path + "/" + file.name + file.extension;
}

// Returns true when the response is ready to send and false when it follows later, which only
// IMPORT_SGF can cause. The status starts at 200, and a branch changes it only to report a refusal
// or failure.
bool SgfImportHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    static const char* const caller = "SgfImportHandler::ProcessMessage";
    response.status = 200;
    const QJsonValue commandValue = data.value(QLatin1String("command"));
    const QString command = commandValue.toString();
    // The command is the client's text, so at most 128 characters of it reach the log.
    TAVRIN_LOG(Debug, caller, "commandTemp" + S(command.left(128)));
    if (!commandValue.isString()) {
        // Nothing was asked that could be done: said so, not answered as done.
        response.status = 400;
        response.response = QJsonObject{{"message", "Error: Invalid command"}};
        return true;
    }
    TAVRIN_LOG(Debug, caller, "Command Received: " + S(command.left(128)));
    const auto found = commands.find(command);
    if (found == commands.end()) {
        TAVRIN_LOG(Debug, caller, "Invalid Command");
        response.status = 400;
        response.response = QJsonObject{{"message", "Error: Invalid command"}};
        return true;
    }
    TAVRIN_LOG(Debug, caller, "eCommad: " + std::to_string(found->second));

    switch (found->second) {
    case ImportSgf:
        if (!ImportSgfFile(response, info))
            return false; // sent once the user has chosen
        break;
    case RefreshSgf:
        RefreshSgfFile(response, data);
        break;
    case UpdateActionGroup:
        break;
    case ImportGroup:
        ImportSgfGroup(response, data);
        break;
    case ImportClear: {
        TAVRIN_LOG(Debug, caller, "SGF Import clear command received");
        coordinator.ClearSgfData();
        // A request without this key unwatches nothing, since Unwatch returns on an empty path.
        Unwatch(data.value(QLatin1String("imporUrl")).toString());
        coordinator.RefreshWorkspaceImportGuids();
        publisher->Clear();
        break;
    }
    case SubscribeSgfContent:
        Subscribe(response, info);
        break;
    case UnsubscribeSgfContent:
        TAVRIN_LOG(Debug, caller, "SGF: UNSUBSCRIBE_SGF_CONTENT command received");
        publisher->RemoveObserver(info.connectionId);
        TAVRIN_LOG(Debug, caller, "SGF: Unregistered client from SGF content notifications");
        response.response.insert("message", "Successfully unsubscribed from SGF content updates");
        break;
    case GetRefreshInfo: {
        TAVRIN_LOG(Debug, caller, "SGF: GET_REFRESH_INFO command received");
        const QString groupId = data.value(QLatin1String("groupId")).toString();
        if (groupId.isEmpty()) {
            TAVRIN_LOG(Debug, caller, "SGF: GET_REFRESH_INFO - groupId is missing");
            response.status = 400;
            response.response.insert("error", "groupId is required");
            break;
        }
        // The coordinator's object replaces the whole body. Its "error" key is the one sign of
        // failure, so an error reported under another key would go out with status 200.
        response.response = coordinator.GetRefreshInfo(groupId);
        // A group the design or the venue does not hold: its refusal is the reply's status too.
        if (response.response.contains("error"))
            response.status = 404;
        TAVRIN_LOG(Debug, caller, "SGF: GET_REFRESH_INFO - returning refresh info for groupId:" + S(groupId));
        break;
    }
    case GetRefreshInfoBulk:
        TAVRIN_LOG(Debug, caller, "SGF: GET_REFRESH_INFO_BULK command received");
        response.response = coordinator.GetRefreshInfoBulk();
        TAVRIN_LOG(Debug, caller, "SGF: GET_REFRESH_INFO_BULK - returning bulk refresh info");
        break;
    case ApplyRefresh: {
        TAVRIN_LOG(Debug, caller, "SGF: APPLY_REFRESH command received");
        const QString groupId = data.value(QLatin1String("groupId")).toString();
        const QString refreshType = data.value(QLatin1String("refreshType")).toString();
        // A missing or wrongly typed value becomes an empty list, and bulkUpdate becomes false, so
        // neither is refused. groupId and refreshType become empty strings, which the checks below
        // do refuse.
        const QJsonArray selected = data.value(QLatin1String("selectedParameters")).toArray();
        const bool bulkUpdate = data.value(QLatin1String("bulkUpdate")).toBool(false);
        if (groupId.isEmpty()) {
            TAVRIN_LOG(Debug, caller, "SGF: APPLY_REFRESH - groupId is missing");
            response.status = 400;
            response.response.insert("error", "groupId is required");
            break;
        }
        if (refreshType.isEmpty()) {
            TAVRIN_LOG(Debug, caller, "SGF: APPLY_REFRESH - refreshType is missing");
            response.status = 400;
            response.response.insert("error", "refreshType is required");
            break;
        }
        // The count is bounded before the list reaches the coordinator; a list of exactly
        // MaxSelectedParameters entries still passes.
        if (selected.size() > MaxSelectedParameters) {
            TAVRIN_LOG(Warning, caller,
                       "SGF: APPLY_REFRESH - " + std::to_string(selected.size()) + " selected parameters refused");
            response.status = 400;
            response.response.insert("error", "selectedParameters has too many entries");
            break;
        }
        response.response = coordinator.ApplyRefresh(groupId, refreshType, selected, bulkUpdate);
        // A result without a boolean "success" counts as refused.
        if (!response.response.value("success").toBool(false))
            response.status = RefreshRefusalStatus(response.response.value("error").toString());
        else
            coordinator.UpdateSgfInfo(); // the pages learn that the group is up to date
        TAVRIN_LOG(Debug, caller,
                   "SGF: APPLY_REFRESH - completed for groupId:" + S(groupId) +
                       "refreshType:" + S(refreshType.left(128)));
        break;
    }
    case ImportVenue: {
        TAVRIN_LOG(Debug, caller, "SGF: Importing / refreshing all groups in venue");
        // A coordinate that is missing or not a whole number becomes 0, so a request with neither
        // drops the venue at (0, 0).
        const int x = data.value(QLatin1String("dropPointX")).toInt();
        const int y = data.value(QLatin1String("dropPointY")).toInt();
        // Asked before LoadSgfVenue so that a refusal leaves the venue as it was. The reason goes
        // out both as "error" and as the single entry of "issues", the key a successful import
        // fills too.
        if (const QString refusal = coordinator.VenueImportRefusal(); !refusal.isEmpty()) {
            TAVRIN_LOG(Warning, caller, "SGF: IMPORT_VENUE refused: " + S(refusal));
            response.status = 400;
            response.response.insert("error", refusal);
            response.response.insert("issues", QJsonArray{refusal});
            break;
        }
        response.response.insert("issues", coordinator.LoadSgfVenue(x, y));
        coordinator.UpdateSgfInfo();
        TAVRIN_LOG(Debug, caller,
                   "sgfimporthandler SGF IMPORT VENUE: Published SGF_INFO to subscribed clients" + std::to_string(x) +
                       std::to_string(y));
        break;
    }
    }
    return true;
}

// Returns true when the response is complete and false when the user's answer will complete it
// later. Without file access the import fails at once with 500. A request that cannot be answered
// later waits in openKRTFile; any other goes through DialogReplies.
bool SgfImportHandler::ImportSgfFile(HandlerResponse& response, const MessageInfo& request)
{
    FileInfo file;
    file.path = defaultFolder;
    QString content;
    FileSystemError error;
    if (!fileAccess) {
        error.Set(500, QStringLiteral("File access is not available."));
        ImportChosenFile(response, file, false, content, error);
        return true;
    }
    if (!DialogReplies::CanAnswerLater(server, request)) {
        const bool opened = fileAccess->openKRTFile(file, content, QString(), error);
        ImportChosenFile(response, file, opened, content, error);
        return true;
    }
    const FileDialogAsk ask = fileAccess->designOpenAsk(file);
    // Ask returns true when it has taken over the reply, hence the negation. The callback runs
    // after this function has returned, so it holds its own copies of file and ask, and alive goes
    // along because the handler may be gone by then.
    return !DialogReplies::Ask(
        server, request, fileAccess, ask, alive,
        [this, file, ask](const QString& chosen, HandlerResponse& late) mutable {
            // If dialogAnswer fails, the file is not read and opened stays false; the code left in
            // answer then decides the reply.
            FileSystemError answer;
            QString text;
            bool opened = false;
            if (fileAccess && fileAccess->dialogAnswer(file, ask, chosen, answer))
                opened = fileAccess->readChosenDesignFile(file, text, answer);
            ImportChosenFile(late, file, opened, text, answer);
        },
        response);
}

// Both ways of opening end here. Two values steer it separately: opened being false fills in the
// failure reply, while only code 200 starts the import. A cancelled dialog, with opened false and
// code 502, answers 502 with "User Canceled" and leaves the loaded design alone.
void SgfImportHandler::ImportChosenFile(HandlerResponse& response, FileInfo file, bool opened, const QString& content,
                                        FileSystemError error)
{
    static const char* const caller = "SgfImportHandler::ImportSgfFile";
    TAVRIN_LOG(Debug, caller, "import SGF file error code:" + std::to_string(error.code));
    if (!opened) {
        // The dialog's own codes pass through, each with its reason.
        response.status = static_cast<int32_t>(error.code);
        if (error.code == 405)
            response.response.insert("error", "File parsing failed");
        else if (error.code == 502)
            response.response.insert("error", "User Canceled");
        else
            response.response.insert("error", error.message);
    }
    if (error.code == 200) {
        // Text that is no design ("undefined", empty) loads an empty design; one past a bound is
        // refused with its reason, and the loaded design stays.
        QJsonObject document;
        QString readError;
        if (!content.isEmpty() && content != QLatin1String("undefined") &&
            (!SgfJsonUtil::ReadDocument(content.toUtf8(), document, readError) ||
             !SgfJsonUtil::CheckDocumentBounds(document, readError))) {
            TAVRIN_LOG(Warning, caller, S(readError));
            response.status = 413;
            // The log prefix is cut from the reason shown to the user: "SGF: too large" would
            // become "The design file cannot be imported: too large". The copy keeps readError
            // itself unchanged, as remove edits in place.
            response.response.insert("error", "The design file cannot be imported: " +
                                                  QString(readError).remove(QRegularExpression("^SGF: ")));
            RestoreCursor();
            return;
        }
        coordinator.ClearSgfData();
        const QString path = FullPath(file);
        // The file opened again stays watched; another one is watched before the design is
        // published, so that a save from then on is seen.
        if (!currentFile.name.isEmpty() && FullPath(currentFile) != path)
            Unwatch(FullPath(currentFile));
        const bool watched = Watch(path);
        // The document is taken as the bare design, which the file on disk holds under "SgfData"
        // and "Data". fileChanged reads the file itself and so has to unwrap it first.
        coordinator.ParseSgfFile(QJsonDocument(document), file.name + file.extension, file.path);
        const QJsonObject summary =
            SgfJsonUtil::BuildSgfInfo(coordinator.GetSgfData(), coordinator.CapabilityLibrary());
        TAVRIN_LOG(Debug, caller,
                   "import Loaded SGF Groups with" + std::to_string(coordinator.GetSgfData().groups.size()) +
                       "system groups");
        response.response.insert("configPath", file.path);
        response.response.insert("configName", file.name);
        response.response.insert("lastOpened", file.dateOpened);
        response.response.insert("workspace", content);
        response.response.insert("sgfInfo", summary);
        coordinator.RefreshWorkspaceImportGuids();
        coordinator.UpdateSgfInfo();
        // currentFile moves on only now, because the Unwatch above still needed the old name.
        currentFile = file;
        TAVRIN_LOG(Debug, caller,
                   "SGF: Watch File Path:" + S(file.path) + " Name:" + S(file.name) + " size:" + S(file.size) +
                       " Date Opened:" + S(file.dateOpened) + " Date Created:" + S(file.dateCreated) +
                       " Date Modified:" + S(file.dateModified));
        TAVRIN_LOG(Debug, caller, "SGF: Watched file Path:" + S(path));
        TAVRIN_LOG(Debug, caller, "SGF: Is Path Added :" + B(watched));
        // A save between the read and the watch has no signal of its own: the file is looked at
        // once now, and read again if it no longer holds the design just published.
        NoteOpenedBytes(path, document);
    }
    RestoreCursor();
}

// Brings the size and times in currentFile up to date and reports a file that is gone. It does not
// load the design again; that happens in fileChanged.
void SgfImportHandler::RefreshSgfFile(HandlerResponse& response, const QJsonObject& data)
{
    static const char* const caller = "SgfImportHandler::RefreshSgfFile";
    TAVRIN_LOG(Debug, caller, "Refresh Sgf file command Received");
    const QString url = data.value(QLatin1String("imporUrl")).toString();
    // A url other than the open file's is only logged, and the reply keeps status 200. With no
    // file open, FullPath gives "/", so an empty url does not match either.
    if (url != FullPath(currentFile)) {
        TAVRIN_LOG(Debug, caller, "Import file mismatch");
    } else {
        TAVRIN_LOG(Debug, caller, "Refresh Command Received for the file : " + S(url));
        QFile file(url);
        if (!file.exists()) {
            response.status = 404;
            response.response.insert("error", FileGoneText);
            TAVRIN_LOG(Debug, caller, "SGF: Refresh: File not found, removing path from watcher");
            // This also stops waiting for the path, so the file's return to its folder is not
            // picked up.
            Unwatch(url);
        } else if (file.open(QIODevice::ReadOnly)) {
            SetWaitCursor();
            QByteArray bytes;
            // A file past the limit leaves container empty, and the count below is then taken from
            // an empty object.
            const bool read = ReadBounded(file, bytes, caller);
            file.close();
            QJsonObject container;
            QString readError;
            if (read && !SgfJsonUtil::ReadDocument(bytes, container, readError))
                TAVRIN_LOG(Debug, caller, "refresh: SGF File parsing failed:" + S(readError));
            TAVRIN_LOG(Debug, caller, "refresh: Parsing SGF Groups");
            // Only counted for the log: the loaded design stays as it is.
            SgfFileData scratch;
            SgfJsonUtil::ParseSgf(container, scratch, coordinator.CapabilityLibrary());
            TAVRIN_LOG(Debug, caller,
                       "refresh: Loaded SGF Groups with" + std::to_string(scratch.groups.size()) + "system groups");
            const QFileInfo details(url);
            currentFile.size = QString::number(details.size());
            // This is the file system's last access time, not the moment of this request.
            currentFile.dateOpened = Seconds(details.lastRead());
            currentFile.dateModified = Seconds(details.lastModified());
        }
    }
    RestoreCursor();
}

void SgfImportHandler::ImportSgfGroup(HandlerResponse& response, const QJsonObject& data)
{
    TAVRIN_LOG(Debug, "SgfImportHandler::ImportSgfGroup", "sgfimporthandler: SGF IMPORT GROUP command received");
    const QJsonObject action = data.value(QLatin1String("action")).toObject();
    // Asked before the positions are written, so a refused request leaves the parsed group
    // unchanged.
    if (const QString refusal = coordinator.GroupImportRefusal(action); !refusal.isEmpty()) {
        TAVRIN_LOG(Warning, "SgfImportHandler::ImportSgfGroup", "SGF: IMPORT_GROUP refused: " + S(refusal));
        response.status = 400;
        response.response.insert("error", refusal);
        response.response.insert("issues", QJsonArray{refusal});
        return;
    }
    const QJsonObject group = action.value(QLatin1String("group")).toObject();
    const QJsonArray positions = group.value(QLatin1String("positions")).toArray();
    // The page's canvas places; a position the request leaves out keeps its place.
    if (SgfSystemGroup* parsed = coordinator.GetParsedGroup(group.value(QLatin1String("id")).toString())) {
        // Positions are paired by index, and the shorter list sets the count. With 4 positions in
        // the design and 6 in the request, the last 2 are ignored; with 2 in the request, the
        // design's third and fourth stay where they are.
        const qsizetype count = std::min<qsizetype>(parsed->positions.size(), positions.size());
        for (qsizetype i = 0; i < count; ++i) {
            const QJsonObject place = positions[i].toObject();
            // An entry that is present but lacks a whole-number x or y sets that coordinate to 0;
            // only entries past the end of the array leave a position alone.
            parsed->positions[i].x = place.value(QLatin1String("x")).toInt();
            parsed->positions[i].y = place.value(QLatin1String("y")).toInt();
        }
    }
    response.response.insert("issues", coordinator.ImportSgfGroup(action, true));
}

void SgfImportHandler::Subscribe(HandlerResponse& response, const MessageInfo& info)
{
    static const char* const caller = "SgfImportHandler::Subscribe";
    TAVRIN_LOG(Debug, caller, "SGF: SUBSCRIBE_SGF_CONTENT command received");
    // The connection may have no client, in which case nothing is registered and the reply is 500.
    // The connection id is the key under which the unsubscribe command and ClientDisconnected
    // remove the observer again.
    const std::shared_ptr<Client> client = clientManager.GetClient(info.connectionId);
    if (!client) {
        TAVRIN_LOG(Debug, caller, "SGF: Failed to get client for connection ID");
        response.status = 500;
        response.response.insert("error", "Failed to register client");
        return;
    }
    publisher->RegisterObserver(info.connectionId, client);
    TAVRIN_LOG(Debug, caller, "SGF: Registered client for SGF content notifications");
    response.response.insert("message", "Successfully subscribed to SGF content updates");
}

void SgfImportHandler::ClientDisconnected(std::string connectionId)
{
    // Keeps the publisher from holding an entry for a connection that has ended.
    publisher->RemoveObserver(connectionId);
}

void SgfImportHandler::Reset()
{
    // Only the subscriptions go; the loaded design, currentFile and the watches stay.
    publisher->RemoveAllObservers();
}

// Runs as a task posted by PostFileChanged. The coordinator is not touched until the file has been
// read, found to differ and unwrapped, so a half-written or unreadable save leaves the loaded
// design in place.
void SgfImportHandler::fileChanged(const QString& path)
{
    static const char* const caller = "SgfImportHandler::fileChanged";
    TAVRIN_LOG(Debug, caller, "SGF: File watcher detected change in: " + S(path));
    QFile file(path);
    if (!file.exists()) {
        TAVRIN_LOG(Debug, caller, "SGF: File no longer exists, cannot re-parse");
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        TAVRIN_LOG(Debug, caller, "SGF: Failed to open file for reading: " + S(file.errorString()));
        return;
    }
    QByteArray bytes;
    const bool read = ReadBounded(file, bytes, caller);
    file.close();
    if (!read)
        return;
    TAVRIN_LOG(Debug, caller, "SGF: File watcher - Read " + std::to_string(bytes.size()) + " bytes from file");
    // One save can raise several signals. The first stores the digest and parses; a second with
    // the same bytes finds an equal digest and stops. A path without a digest counts as changed.
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const auto known = contentDigests.constFind(path);
    if (known != contentDigests.constEnd() && known.value() == digest) {
        TAVRIN_LOG(Debug, caller, "SGF: File watcher - File has not changed in content");
        return;
    }
    // Kept before parsing: bytes that do not parse are not parsed again until they change.
    contentDigests.insert(path, digest);
    QJsonObject container;
    QString readError;
    if (!SgfJsonUtil::ReadDocument(bytes, container, readError)) {
        TAVRIN_LOG(Debug, caller, "SGF: File watcher - JSON parsing failed: " + S(readError));
        return;
    }
    if (!container.contains(QLatin1String("SgfData"))) {
        TAVRIN_LOG(Debug, caller, "SGF: File watcher - Container missing 'SgfData' key");
        return;
    }
    // toObject gives an empty object for a value of another type, so an "SgfData" that is no
    // object ends in the undefined case below. A "Data" that is present but no object passes and
    // loads as an empty design.
    const QJsonValue design = container.value(QLatin1String("SgfData")).toObject().value(QLatin1String("Data"));
    if (design.isUndefined()) {
        TAVRIN_LOG(Debug, caller, "SGF: File watcher - SgfData missing 'Data' key");
        return;
    }
    TAVRIN_LOG(Debug, caller, "SGF: File watcher - Successfully unwrapped container, re-parsing SGF file");
    coordinator.ParseSgfFile(QJsonDocument(design.toObject()), currentFile.name + currentFile.extension,
                             currentFile.path);
    TAVRIN_LOG(Debug, caller,
               "SGF: File watcher - Loaded " + std::to_string(coordinator.GetSgfData().groups.size()) +
                   " system groups");
    coordinator.RefreshWorkspaceImportGuids();
    coordinator.UpdateSgfInfo();
    const QFileInfo details(path);
    // Size and modification time follow the save; dateOpened keeps its value, since the user did
    // not open the file again.
    currentFile.size = QString::number(details.size());
    currentFile.dateModified = Seconds(details.lastModified());
}

void SgfImportHandler::NoteOpenedBytes(const QString& path, const QJsonObject& opened)
{
    static const char* const caller = "SgfImportHandler::NoteOpenedBytes";
    // The old digest goes first: if the file cannot be read now, the path has no digest and the
    // next signal parses it whatever it holds.
    contentDigests.remove(path);
    QFile file(path);
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly) || !ReadBounded(file, bytes, caller))
        return;
    file.close();
    QJsonObject container;
    QString readError;
    // The parsed objects are compared, not the bytes, because the opened text was already
    // unwrapped; spacing and key order make no difference. A file without these keys yields an
    // empty object and so matches an empty opened design.
    const bool same =
        SgfJsonUtil::ReadDocument(bytes, container, readError) &&
        container.value(QLatin1String("SgfData")).toObject().value(QLatin1String("Data")).toObject() == opened;
    if (same) {
        // Stored only on a match. Storing it for a changed file would make fileChanged take the
        // new bytes as known and skip them.
        contentDigests.insert(path, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        return;
    }
    TAVRIN_LOG(Debug, caller, "SGF: The design file changed since it was read: " + S(path));
    // Posted rather than called, so the re-parse runs as a task of its own instead of inside the
    // open that is still filling its reply.
    PostFileChanged(path);
}

QStringList SgfImportHandler::WatchedFiles() const
{
    // Files only: a folder watched for the return of a file is not in this list.
    return watcher->files();
}

bool SgfImportHandler::Watch(const QString& path)
{
    bool added = false;
    Utils::runOnMainThreadAndWait([&] {
        awaitedFiles.remove(path);
        // addPath reports failure for a path it already watches, so that case is tested first and
        // counts as success. The lambda may write to the local variable by reference because the
        // call waits for it.
        added = watcher->files().contains(path) || watcher->addPath(path);
    });
    return added;
}

void SgfImportHandler::Unwatch(const QString& path)
{
    if (path.isEmpty())
        return;
    Utils::runOnMainThreadAndWait([&] {
        // Without this, the next signal from the folder would find the path still awaited and
        // start its watch again.
        awaitedFiles.remove(path);
        if (watcher->files().contains(path))
            watcher->removePath(path);
    });
}

void SgfImportHandler::OnWatchedFileChanged(const QString& path)
{
    TAVRIN_LOG(Debug, "SgfImportHandler::OnWatchedFileChanged", "SGF: Import file contents may have changed");
    // A save that writes a new file and renames it over the old one ends the watch of the old
    // file: watch the path again, now or once its folder shows it back.
    if (!watcher->files().contains(path)) {
        // If the new file is already in place, it is watched again and the change is posted below.
        // If not, nothing is posted yet, because fileChanged would find no file to read;
        // OnWatchedFolderChanged posts it once the path is back.
        if (QFileInfo::exists(path)) {
            const bool added = watcher->addPath(path);
            TAVRIN_LOG(Debug, "SgfImportHandler::OnWatchedFileChanged",
                       "SGF: Watching the replaced file again: " + S(path) + " " + B(added));
        } else {
            awaitedFiles.insert(path);
            const QString folder = QFileInfo(path).absolutePath();
            // One folder watch serves all the files awaited in it. For "/designs/hall.sgf" the
            // folder is "/designs", the same text OnWatchedFolderChanged compares with.
            if (!watcher->directories().contains(folder))
                watcher->addPath(folder);
            return;
        }
    }
    PostFileChanged(path);
}

void SgfImportHandler::OnWatchedFolderChanged(const QString& folder)
{
    bool stillAwaited = false;
    // The loop goes over a copy because it removes entries from awaitedFiles on the way, which
    // would upset iteration over the set itself.
    for (const QString& path : QStringList(awaitedFiles.begin(), awaitedFiles.end())) {
        if (QFileInfo(path).absolutePath() != folder)
            continue;
        if (!QFileInfo::exists(path)) {
            stillAwaited = true;
            continue;
        }
        awaitedFiles.remove(path);
        // The watch is renewed before the change is posted, so a save made while the task waits
        // raises a signal of its own.
        watcher->addPath(path);
        PostFileChanged(path);
    }
    // The folder watch lasts as long as one of its files is missing. With two files awaited in a
    // folder and one back, stillAwaited is true and the watch stays; when the second returns, or
    // was unwatched meanwhile, the next signal ends it.
    if (!stillAwaited)
        watcher->removePath(folder);
}

void SgfImportHandler::PostFileChanged(const QString& path)
{
    // The task holds its own copy of the path and only a weak pointer to the flag, so waiting in
    // the queue does not keep the flag alive. At run time both tests are needed: lock fails once
    // the flag is freed, and the value is false when the handler is gone but something else still
    // holds the flag.
    server.PostToProcessingThread([this, path, living = std::weak_ptr<bool>(alive)] {
        const std::shared_ptr<bool> handler = living.lock();
        if (handler && *handler)
            fileChanged(path);
    });
}
