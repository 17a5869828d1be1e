#include "projectcommands.h"

#include "dialogreplies.h"
#include "filecommandreply.h"
#include "fsinternal.h"
#include "qtfilesysteminterface.h"

#include "controlapi/handlers/requestfields.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <limits>
#include <vector>

using FileCommandReply::ReplyError;
using FileSystemInternal::ProjectExtension;
using RequestFields::ReadText;

namespace {

// Catalogue events of the project commands.
constexpr int NewVenueLoaded = 3001;
constexpr int VenueOpened = 3002;       // "[FILENAME]"
constexpr int VenueOpenFailed = 3003;   // "[NAME]"
constexpr int VenueSaveFailed = 3004;   // "[NAME]"
constexpr int RecentFileGone = 3006;    // "[NAME]"
constexpr int FileAccessDenied = 3007;  // "[NAME]"
constexpr int NetworkFileFailed = 1006; // "[QNID]"

// The codes of a cancelled save and open dialog: reported, but no event.
constexpr std::uint32_t SaveCancelled = 304;
constexpr std::uint32_t OpenCancelled = 406;

// A project file record from a request: folder and name, the ".malv" extension.
FileInfo Record(const QString& path, const QString& name, const QString& extension = ProjectExtension)
{
    FileInfo info;
    info.path = path;
    info.name = name;
    info.extension = extension;
    return info;
}

std::map<std::string, std::string> Placeholder(const char* key, const QString& value)
{
    return {{key, value.toStdString()}};
}

// Whether two records name one file, through links and "." or ".." alike.
bool IsSameFile(const FileInfo& left, const FileInfo& right)
{
    const QFileInfo a(left.path + "/" + left.name + FileSystemInternal::ExtensionOrProject(left.extension));
    const QFileInfo b(right.path + "/" + right.name + FileSystemInternal::ExtensionOrProject(right.extension));
    return a.exists() && b.exists() && a.canonicalFilePath() == b.canonicalFilePath();
}

// The reply of a loaded, opened or saved project.
void ReplyProject(HandlerResponse& response, const FileInfo& info)
{
    response.response.insert("configPath", info.path);
    response.response.insert("configName", info.name);
    response.response.insert("lastOpened", info.dateOpened);
}

// A folder a request names must be a full path: a relative one would land wherever the program
// happens to run. True when the request is refused.
bool RefusedFolder(HandlerResponse& response, const QString& folder, const char* command)
{
    if (FileSystemInternal::IsFullFolderPath(folder))
        return false;
    FS_LOG(Warning, "FileManagementHandler::ProcessMessage", "{} refused: configPath \"{}\" is no full folder path",
           command, folder.left(256));
    response.status = 400;
    response.response.insert("error", QStringLiteral("Error: configPath must name a folder by its full path"));
    return true;
}

// After a load: the devices that could not be restored, for the page to tell the user. They are
// kept as read, and a save writes them back so.
void ReplyUnrestored(HandlerResponse& response, ISaveSupervisor& supervisor)
{
    const QJsonArray devices = supervisor.UnrestoredDevices();
    if (devices.isEmpty())
        return;
    response.response.insert("unrestoredDevices", devices);
    response.response.insert("warning", QStringLiteral("%1 devices of the project could not be restored here; they "
                                                       "are kept as the file holds them and saved back unchanged")
                                            .arg(devices.size()));
}

} // namespace

ProjectCommands::ProjectCommands(ControlApiServer& server, QString documentsPath,
                                 QtFileSystemInterface* fileSystemInterface, Partners partners,
                                 CatalogEventRaiser raise, ClosedCallback closed)
    : m_server(server),
      m_documentsPath(std::move(documentsPath)),
      m_fileSystemInterface(fileSystemInterface),
      m_partners(partners),
      m_raise(std::move(raise)),
      m_closed(std::move(closed))
{}

QJsonObject ProjectCommands::FileInfoToJson(const FileInfo& info)
{
    return QJsonObject{{"configPath", info.path},           {"configName", info.name},
                       {"configSize", info.size},           {"createdDate", info.dateCreated},
                       {"lastModified", info.dateModified}, {"lastOpened", info.dateOpened}};
}

void ProjectCommands::SetStartupConfigPath(const QString& path)
{
    m_startupConfigPath = path;
    m_isSavedConfigOpened = true;
}

void ProjectCommands::raise(int code, const std::map<std::string, std::string>& values)
{
    if (m_raise)
        m_raise(code, values);
}

void ProjectCommands::getVeyraConfigFiles(HandlerResponse& response)
{
    for (const char* model : {"T4", "T7", "B2", "B5"}) {
        QString path; // empty when no design file matches
        m_fileSystemInterface->getDesignFilePath(QString::fromLatin1(model), path);
        response.response.insert(QLatin1String(model), path);
    }
    QStringList files;
    m_fileSystemInterface->getDefinitionFiles(files);
    response.response.insert("objectFilePaths", QJsonArray::fromStringList(files));
    response.status = 200;
}

void ProjectCommands::configExists(HandlerResponse& response, const QJsonObject& data, FileSystemError& error)
{
    FS_LOG(Debug, "FileManagementHandler::configExists", "CONFIG_EXISTS");
    const FileInfo info = Record(ReadText(data, "configPath"), ReadText(data, "configName"));
    const bool exists = m_fileSystemInterface->fileExists(info, error);
    response.response.insert("result", exists);
    response.status = static_cast<int32_t>(error.code);
}

bool ProjectCommands::saveConfigAs(HandlerResponse& response, const QJsonObject& data, FileSystemError& error,
                                   const MessageInfo& request)
{
    FS_LOG(Debug, "FileManagementHandler::saveConfigAs", "SAVE_CONFIG_AS");
    if (!FileCommandReply::RequirePartner(m_partners.saveSupervisor != nullptr, "Save and load", "SAVE_CONFIG_AS",
                                          response))
        return true;
    FileInfo info = Record(m_documentsPath, ReadText(data, "configName"));
    if (!DialogReplies::CanAnswerLater(m_server, request)) {
        const bool written = m_partners.saveSupervisor->SaveVenue(info, error, true, false);
        savedAs(response, info, error, written);
        return true;
    }
    FileDialogAsk ask;
    if (!m_fileSystemInterface->saveAsAsk(info, error, QStringLiteral("Save Configuration"),
                                          QStringLiteral("Malvent (*%1)"), ask)) {
        savedAs(response, info, error, false);
        return true;
    }
    // The venue is written as it stands when the user has chosen.
    return !DialogReplies::Ask(
        m_server, request, m_fileSystemInterface, ask, m_alive,
        [this, info, ask](const QString& chosen, HandlerResponse& late) mutable {
            FileSystemError answer;
            bool written = false;
            if (m_fileSystemInterface && m_fileSystemInterface->dialogAnswer(info, ask, chosen, answer))
                written = m_partners.saveSupervisor->SaveVenue(info, answer, false, false);
            savedAs(late, info, answer, written);
        },
        response);
}

void ProjectCommands::savedAs(HandlerResponse& response, FileInfo& info, FileSystemError& error, bool written)
{
    response.status = static_cast<int32_t>(error.code);
    if (error.code == 200) {
        if (written)
            m_partners.saveSupervisor->MarkVenueSaved(info);
        ReplyProject(response, info);
        return;
    }
    response.response.insert("error", error.message);
    if (error.code != SaveCancelled)
        raise(VenueSaveFailed, Placeholder("[NAME]", info.name));
}

void ProjectCommands::saveConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error)
{
    FS_LOG(Debug, "FileManagementHandler::saveConfig", "SAVE_CONFIG");
    if (!FileCommandReply::RequirePartner(m_partners.saveSupervisor != nullptr, "Save and load", "SAVE_CONFIG",
                                          response))
        return;
    if (RefusedFolder(response, ReadText(data, "configPath"), "SAVE_CONFIG"))
        return;
    FileInfo info = Record(ReadText(data, "configPath"), ReadText(data, "configName"));
    const bool written = m_partners.saveSupervisor->SaveVenue(info, error, false, false);
    response.status = static_cast<int32_t>(error.code);
    FS_LOG(Debug, "FileManagementHandler::saveConfig", "fileInfo.dateOpened.................. {}", info.dateOpened);
    if (error.code == 200) {
        if (written)
            m_partners.saveSupervisor->MarkVenueSaved(info);
        ReplyProject(response, info);
        return;
    }
    response.response.insert("error", error.message);
}

void ProjectCommands::loadConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error)
{
    FS_LOG(Debug, "FileManagementHandler::loadConfig", "LOAD_CONFIG");
    const bool fromNetwork = data.value(QLatin1String("isOpenFromNetwork")).toBool(false);
    const bool fromRecovery = data.value(QLatin1String("isOpenFromRecovery")).toBool(false);
    if (!FileCommandReply::RequirePartner(m_partners.saveSupervisor != nullptr, "Save and load", "LOAD_CONFIG",
                                          response))
        return;
    if (fromRecovery && !fromNetwork &&
        !FileCommandReply::RequirePartner(m_partners.autoSaveProcessor != nullptr, "Autosave", "LOAD_CONFIG", response))
        return;

    // The recovery copy's folder is autosave's own, whatever the request says.
    if ((fromNetwork || !fromRecovery) && RefusedFolder(response, ReadText(data, "configPath"), "LOAD_CONFIG"))
        return;
    FileInfo info = Record(ReadText(data, "configPath"), ReadText(data, "configName"), QString());
    if (fromNetwork) {
        m_partners.saveSupervisor->LoadVenueFromNetwork(info, error);
    } else if (fromRecovery) {
        if (m_partners.autoSaveProcessor->UnzipRecoveryFile(info.path, info.name)) {
            bool lastSavedFileExists = false;
            m_partners.saveSupervisor->LoadVenueFromRecoveryFile(info, ReadText(data, "recoveryLastSavedPath"),
                                                                 ReadText(data, "recoveryVenueName"), error,
                                                                 lastSavedFileExists);
            // Known before the outcome: present on failure too.
            response.response.insert("recoveryLastSavedFileExists", lastSavedFileExists);
        } else {
            FS_LOG(Error, "FileManagementHandler::loadConfig", "Failed to unzip recovery file");
            error.Set(500, QStringLiteral("Failed to unzip recovery file"));
        }
    } else {
        m_partners.saveSupervisor->LoadVenue(info, error, false);
    }

    if (answerOpen(response, info, error))
        return;
    if (!fromNetwork && !fromRecovery && error.code == 404)
        raise(RecentFileGone, Placeholder("[NAME]", info.name));
    if (error.code == 403)
        raise(FileAccessDenied, Placeholder("[NAME]", info.name));
    if (fromNetwork)
        raise(NetworkFileFailed, Placeholder("[QNID]", ReadText(data, "sourceQnid")));
}

bool ProjectCommands::openConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error,
                                 const MessageInfo& request)
{
    FS_LOG(Debug, "FileManagementHandler::openConfig", "OPEN_CONFIG");
    if (!FileCommandReply::RequirePartner(m_partners.saveSupervisor != nullptr, "Save and load", "OPEN_CONFIG",
                                          response))
        return true;
    FileInfo info = Record(m_documentsPath, QString());
    const bool example = data.value(QLatin1String("openExamplesDirectory")).toBool(false);
    if (example)
        info.path = m_fileSystemInterface->getExamplesPath();
    if (!DialogReplies::CanAnswerLater(m_server, request)) {
        if (example)
            m_partners.saveSupervisor->LoadVenueAsExample(info, error);
        else
            m_partners.saveSupervisor->LoadVenue(info, error, true);
        opened(response, info, error);
        return true;
    }
    // An example opens where it lies and is not remembered; a project from the preferred folder.
    const FileDialogAsk ask = m_fileSystemInterface->projectOpenAsk(info, !example);
    return !DialogReplies::Ask(
        m_server, request, m_fileSystemInterface, ask, m_alive,
        [this, info, ask, example](const QString& chosen, HandlerResponse& late) mutable {
            FileSystemError answer;
            if (m_fileSystemInterface && m_fileSystemInterface->dialogAnswer(info, ask, chosen, answer)) {
                if (example)
                    m_partners.saveSupervisor->LoadChosenExample(info, answer);
                else
                    m_partners.saveSupervisor->LoadVenue(info, answer, false);
            }
            opened(late, info, answer);
        },
        response);
}

void ProjectCommands::opened(HandlerResponse& response, FileInfo& info, FileSystemError& error)
{
    if (!answerOpen(response, info, error) && error.code != OpenCancelled)
        raise(VenueOpenFailed, Placeholder("[NAME]", info.name));
}

bool ProjectCommands::answerOpen(HandlerResponse& response, const FileInfo& info, const FileSystemError& error)
{
    response.status = static_cast<int32_t>(error.code);
    if (error.code != 200) {
        response.response.insert("error", error.message);
        return false;
    }
    ReplyProject(response, info);
    ReplyUnrestored(response, *m_partners.saveSupervisor);
    raise(VenueOpened, Placeholder("[FILENAME]", info.name));
    return true;
}

void ProjectCommands::newConfig(HandlerResponse& response, const QJsonObject& data)
{
    FS_LOG(Debug, "FileManagementHandler::newConfig", "NEW_CONFIG");
    if (!FileCommandReply::RequirePartner(m_partners.saveSupervisor != nullptr, "Save and load", "NEW_CONFIG",
                                          response))
        return;
    // A page starting up asks for a new venue only where none is open: a script or another page
    // may have built one since the page asked GET_STARTUP_CONFIG, and that work is not wiped.
    if (data.value(QLatin1String("keepStartedVenue")).toBool(false)) {
        QString name;
        QString folder;
        bool dirty = false;
        if (m_partners.saveSupervisor->StartedVenue(name, folder, dirty)) {
            response.status = 409;
            response.response.insert("error", "A venue is open already: " + name);
            ReplyStartedVenue(response);
            return;
        }
    }
    const QJsonValue flag = data.value(QLatin1String("deleteRecoveryInfoFile"));
    const bool deleteRecoveryInfo = flag.isUndefined() ? true : flag.toBool(false);
    m_partners.saveSupervisor->NewVenue(deleteRecoveryInfo);
    const QString name = m_fileSystemInterface->getNextDefaultName(m_documentsPath);
    m_partners.saveSupervisor->SetVenueFileInfo(name, QString(), false);
    response.response.insert("defaultConfigName", name);
    raise(NewVenueLoaded);
    response.status = 200;
}

void ProjectCommands::getConfigsList(HandlerResponse& response, FileSystemError& error)
{
    FS_LOG(Debug, "FileManagementHandler::getConfigsList", "GET_CONFIGS_LIST");
    std::vector<FileInfo> files;
    m_fileSystemInterface->getFileList(m_documentsPath, QStringLiteral("*.malv"), files, error);
    ReplyError(response, error);
    if (error.code != 200)
        return;

    const QString examples = m_fileSystemInterface->getExamplesPath();
    QJsonArray list;
    for (const FileInfo& file : files) {
        if (file.path == examples)
            continue;
        // Files another app hands over land in an inbox beside the documents; they are not listed.
        const QStringList parts = file.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() >= 6 && file.path.contains(parts.at(5) + "/Documents/Inbox"))
            continue;
        list.append(FileInfoToJson(file));
    }
    FileSystemError recentError;
    for (const FileInfo& recent : m_fileSystemInterface->getRecentFiles(recentError, std::numeric_limits<int>::max()))
        if (!recent.path.startsWith(m_documentsPath)) // those inside were found by the scan
            list.append(FileInfoToJson(recent));
    response.response.insert("configList", list);
}

void ProjectCommands::getRecentConfigsList(HandlerResponse& response, const QJsonObject& data, FileSystemError& error)
{
    FS_LOG(Debug, "FileManagementHandler::getRecentConfigsList", "GET_RECENT_CONFIGS_LIST");
    const int count = data.value(QLatin1String("recentConfigCount")).toInt(0);
    FS_LOG(Debug, "FileManagementHandler::getRecentConfigsList", "Recent files requested count: {}", count);
    const std::vector<FileInfo> recent = m_fileSystemInterface->getRecentFiles(error, count);
    ReplyError(response, error);
    if (error.code != 200)
        return;
    QJsonArray list;
    for (const FileInfo& file : recent)
        list.append(FileInfoToJson(file));
    response.response.insert("recentConfigList", list);
}

void ProjectCommands::renameConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error)
{
    FS_LOG(Debug, "FileManagementHandler::renameConfig", "RENAME_CONFIG");
    const QString folder = ReadText(data, "configPath");
    if (RefusedFolder(response, folder, "RENAME_CONFIG"))
        return;
    FileInfo info = Record(folder, ReadText(data, "oldConfigName"));
    m_fileSystemInterface->renameFile(info, ReadText(data, "newConfigName"), error);
    ReplyError(response, error);
    if (error.code != 200)
        return;
    const QString oldName = ReadText(data, "oldConfigName");
    if (m_partners.saveSupervisor && m_partners.saveSupervisor->IsVenueFile(folder, oldName))
        m_partners.saveSupervisor->SetVenueFileInfo(info.name, folder, true);
    else if (!m_partners.saveSupervisor)
        FS_LOG(Error, "FileManagementHandler::renameConfig",
               "Save and load is not available: the venue is not renamed");
    ReplyProject(response, info);
}

void ProjectCommands::deleteConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error)
{
    FS_LOG(Debug, "FileManagementHandler::deleteConfig", "DELETE_CONFIG");
    if (RefusedFolder(response, ReadText(data, "configPath"), "DELETE_CONFIG"))
        return;
    const FileInfo info = Record(ReadText(data, "configPath"), ReadText(data, "configName"));
    m_fileSystemInterface->deleteFile(info, error, true);
    ReplyError(response, error);
}

void ProjectCommands::deleteAllConfig(HandlerResponse& response, FileSystemError& error)
{
    FS_LOG(Debug, "FileManagementHandler::deleteAllConfig", "DELETE_ALL_CONFIG");
    m_fileSystemInterface->deleteAllFiles(error);
    ReplyError(response, error);
}

void ProjectCommands::close(HandlerResponse& response)
{
    FS_LOG(Debug, "FileManagementHandler::close", "CLOSE COMMAND RECEIVED");
    // The devices' values change as they go offline, some of them after this returns: none of
    // that is the user's edit.
    if (m_partners.saveSupervisor)
        m_partners.saveSupervisor->StopTrackingChanges();
    // A missing partner is skipped: the program ends all the same.
    if (m_partners.syncService)
        m_partners.syncService->GoOfflineCleanupAll();
    else
        FS_LOG(Error, "FileManagementHandler::close", "Sync service is not available: devices not taken offline");
    if (m_partners.autoSaveProcessor)
        m_partners.autoSaveProcessor->DeleteRecoveryInfoFile();
    else
        FS_LOG(Error, "FileManagementHandler::close", "Autosave is not available: recovery info not deleted");
    // The user has answered for the venue: the pass at exit does not write the info back.
    if (m_partners.saveSupervisor)
        m_partners.saveSupervisor->DropPendingRecoveryInfo();
    m_fileSystemInterface->close();
    response.status = 200;
    if (m_closed)
        m_closed();
}

// With no project to start with, a page that connects later (a second page, a reload) learns
// whether a venue is already open, so that it shows that one instead of starting another.
void ProjectCommands::ReplyStartedVenue(HandlerResponse& response) const
{
    QString name;
    QString folder;
    bool dirty = false;
    const bool started = m_partners.saveSupervisor && m_partners.saveSupervisor->StartedVenue(name, folder, dirty);
    response.response.insert("isVenueStarted", started);
    if (!started)
        return;
    response.response.insert("venueName", name);
    response.response.insert("venuePath", folder);
    response.response.insert("isVenueDirty", dirty);
}

void ProjectCommands::getStartupConfig(HandlerResponse& response)
{
    FS_LOG(Debug, "FileManagementHandler::getStartupConfig", "GET_STARTUP_CONFIG");
    if (m_startupConfigPath.isEmpty()) {
        response.status = 404;
        ReplyStartedVenue(response);
        return;
    }
    const QFileInfo file(m_startupConfigPath);
    if (!file.exists()) {
        FS_LOG(Warning, "FileManagementHandler::getStartupConfig", "Config File does not exists: {}",
               m_startupConfigPath);
        response.status = 404; // the path stays for a later ask
        ReplyStartedVenue(response);
        return;
    }
    FS_LOG(Debug, "FileManagementHandler::getStartupConfig", "Filename {}", file.fileName());
    FS_LOG(Debug, "FileManagementHandler::getStartupConfig", "Path: {}", file.absolutePath());
    response.response.insert("configPath", file.absolutePath());
    response.response.insert("configName", file.fileName().remove(ProjectExtension, Qt::CaseSensitive));
    response.response.insert("isAppSandboxfile", true);
    response.response.insert("m_isSavedConfigOpened", m_isSavedConfigOpened);
    response.status = 200;
    m_startupConfigPath.clear(); // reported once
}

void ProjectCommands::importOpenConfig(HandlerResponse& response, const QJsonObject& data, FileSystemError& error)
{
    FS_LOG(Debug, "FileManagementHandler::importOpenConfig", "IMPORT_OPEN_CONFIG");
    FS_LOG(Debug, "FileManagementHandler::importOpenConfig", "Message data: {}",
           QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
    // Copying without the load that follows would leave the user with half the command.
    if (!FileCommandReply::RequirePartner(m_partners.saveSupervisor != nullptr, "Save and load", "IMPORT_OPEN_CONFIG",
                                          response))
        return;
    const QString externalPath = ReadText(data, "configPath");
    FS_LOG(Debug, "FileManagementHandler::importOpenConfig", "externalPath......... {}", externalPath);
    if (RefusedFolder(response, externalPath, "IMPORT_OPEN_CONFIG"))
        return;
    QString name = ReadText(data, "configName");
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);

    FileInfo source = Record(externalPath, name);
    FileInfo target = Record(m_documentsPath, name);
    FS_LOG(Debug, "FileManagementHandler::importOpenConfig", "{}", m_documentsPath);
    QString content;
    // A project already in the documents folder is opened where it is, not copied beside itself.
    const bool inPlace = IsSameFile(source, target);
    if (m_fileSystemInterface->loadFile(source, content, error, true) && !inPlace)
        m_fileSystemInterface->saveFile(target, content, error, true, true); // a taken name gets the next free one
    ReplyError(response, error);
    if (error.code != 200)
        return;
    FileSystemError loadError; // the copy is made: the reply stays 200 whatever the load says
    m_partners.saveSupervisor->LoadVenue(target, loadError, false);
    ReplyProject(response, target);
    if (loadError.code == 200)
        ReplyUnrestored(response, *m_partners.saveSupervisor);
}

void ProjectCommands::getRecoveryFileInfo(HandlerResponse& response)
{
    if (!FileCommandReply::RequirePartner(m_partners.autoSaveProcessor != nullptr, "Autosave", "GET_RECOVERY_FILE_INFO",
                                          response))
        return;
    QString venueName;
    QString lastSavePath;
    std::int64_t timestamp = 0;
    const bool exists = m_partners.autoSaveProcessor->GetRecoveryFileInfo(venueName, lastSavePath, timestamp);
    response.response.insert("fileExists", exists);
    if (exists) {
        response.response.insert("venueName", venueName);
        response.response.insert("lastSavePath", lastSavePath);
        response.response.insert("timestamp", static_cast<qint64>(timestamp));
    }
    response.status = 200;
}

void ProjectCommands::deleteRecoveryFileInfo(HandlerResponse& response)
{
    FS_LOG(Debug, "FileManagementHandler::deleteRecoveryFileInfo", "DELETE_RECOVERY_FILE_INFO");
    if (!FileCommandReply::RequirePartner(m_partners.autoSaveProcessor != nullptr, "Autosave",
                                          "DELETE_RECOVERY_FILE_INFO", response))
        return;
    m_partners.autoSaveProcessor->DeleteRecoveryInfoFile();
    response.status = 200;
}
