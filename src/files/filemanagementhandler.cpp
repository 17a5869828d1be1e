// The "FILE_MANAGEMENT" handler: its construction, the dispatcher, the settings commands, the
// subscriptions and the notifications other components call. The project commands are in
// ProjectCommands.

#include "filemanagementhandler.h"

#include "controlapi/subject_info/appsettingsfileeventinfo.h"
#include "controlapi/subject_info/filemanagementpushes.h"
#include "controlapi/subject_info/subscriptioninfo.h"
#include "filecommandreply.h"
#include "fsinternal.h"
#include "projectcommands.h"
#include "qtfilesysteminterface.h"
#include "utils/loadangularview.h"

#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/handlers/handler_utils.h"

#include <QDir>
#include <QHash>

namespace {

// The command table: every name of the topic with its fixed number; names match exactly.
const QHash<QString, FileManagementCommand>& CommandTable()
{
    using C = FileManagementCommand;
    static const QHash<QString, FileManagementCommand> table{
        {"GET_VEYRA_CONFIG_FILES", C::GET_VEYRA_CONFIG_FILES},
        {"CONFIG_EXISTS", C::CONFIG_EXISTS},
        {"SAVE_CONFIG_AS", C::SAVE_CONFIG_AS},
        {"SAVE_CONFIG", C::SAVE_CONFIG},
        {"LOAD_CONFIG", C::LOAD_CONFIG},
        {"OPEN_CONFIG", C::OPEN_CONFIG},
        {"NEW_CONFIG", C::NEW_CONFIG},
        {"GET_CONFIGS_LIST", C::GET_CONFIGS_LIST},
        {"GET_RECENT_CONFIGS_LIST", C::GET_RECENT_CONFIGS_LIST},
        {"RENAME_CONFIG", C::RENAME_CONFIG},
        {"DELETE_CONFIG", C::DELETE_CONFIG},
        {"DELETE_ALL_CONFIG", C::DELETE_ALL_CONFIG},
        {"DUPLICATE_CONFIG", C::DUPLICATE_CONFIG},
        {"IMPORT_CONFIG", C::IMPORT_CONFIG},
        {"SHARE_CONFIG", C::SHARE_CONFIG},
        {"CLOSE", C::CLOSE},
        {"SAVE_APP_SETTINGS", C::SAVE_APP_SETTINGS},
        {"GET_APP_SETTINGS", C::GET_APP_SETTINGS},
        {"GET_APPDATA_PATH", C::GET_APPDATA_PATH},
        {"OPEN_APP_URL", C::OPEN_APP_URL},
        {"SUBSCRIBE_APP_EVENT", C::SUBSCRIBE_APP_EVENT},
        {"UNSUBSCRIBE_APP_EVENT", C::UNSUBSCRIBE_APP_EVENT},
        {"SUBSCRIBE_FILE_LOADED", C::SUBSCRIBE_FILE_LOADED},
        {"UNSUBSCRIBE_FILE_LOADED", C::UNSUBSCRIBE_FILE_LOADED},
        {"SUBSCRIBE_VENUE_DIRTY", C::SUBSCRIBE_VENUE_DIRTY},
        {"UNSUBSCRIBE_VENUE_DIRTY", C::UNSUBSCRIBE_VENUE_DIRTY},
        {"GET_REMOTE_FILE_SIZE", C::GET_REMOTE_FILE_SIZE},
        {"LOAD_ANGULAR_VIEW", C::LOAD_ANGULAR_VIEW},
        {"ACTIVATE_WINDOW", C::ACTIVATE_WINDOW},
        {"GET_STARTUP_CONFIG", C::GET_STARTUP_CONFIG},
        {"IMPORT_OPEN_CONFIG", C::IMPORT_OPEN_CONFIG},
        {"OPEN_URL", C::OPEN_URL},
        {"GET_LOGLEVEL", C::GET_LOGLEVEL},
        {"GET_DEFAULT_FILE_PATH", C::GET_DEFAULT_FILE_PATH},
        {"SET_LOGLEVEL", C::SET_LOGLEVEL},
        {"UI_LOGGER", C::UI_LOGGER},
        {"GET_AVAILABLE_DISK_SPACE", C::GET_AVAILABLE_DISK_SPACE},
        {"SLEEP_MODE", C::SLEEP_MODE},
        {"OPEN_HELP_URL", C::OPEN_HELP_URL},
        {"SHOW_SWOTA_README", C::SHOW_SWOTA_README},
        {"IMPORT_CLEAR", C::IMPORT_CLEAR},
        {"SUBSCRIBE_FILE_EVENT", C::SUBSCRIBE_FILE_EVENT},
        {"UNSUBSCRIBE_FILE_EVENT", C::UNSUBSCRIBE_FILE_EVENT},
        {"CANCEL_EXIT", C::CANCEL_EXIT},
        {"READ_JSON", C::READ_JSON},
        {"DEFAULT_APP_SETTINGS", C::DEFAULT_APP_SETTINGS},
        {"SUBSCRIBE_APPSETTINGS_FILE_EVENT", C::SUBSCRIBE_APPSETTINGS_FILE_EVENT},
        {"UNSUBSCRIBE_APPSETTINGS_FILE_EVENT", C::UNSUBSCRIBE_APPSETTINGS_FILE_EVENT},
        {"READ_THEME_JSON", C::READ_THEME_JSON},
        {"SUBSCRIBE_SYSTEM_THEME", C::SUBSCRIBE_SYSTEM_THEME},
        {"UNSUBSCRIBE_SYSTEM_THEME", C::UNSUBSCRIBE_SYSTEM_THEME},
        {"FETCH_REMOTE_SAVES", C::FETCH_REMOTE_SAVES},
        {"SAVE_TO_DEVICES_FLUSH", C::SAVE_TO_DEVICES_FLUSH},
        {"SAVE_TO_DEVICES_ENABLED", C::SAVE_TO_DEVICES_ENABLED},
        {"OPEN_RELEASE_NOTES", C::OPEN_RELEASE_NOTES},
        {"GET_RECOVERY_FILE_INFO", C::GET_RECOVERY_FILE_INFO},
        {"DELETE_RECOVERY_FILE_INFO", C::DELETE_RECOVERY_FILE_INFO},
        {"SAVE_EVENT_LOG_TO_FILE", C::SAVE_EVENT_LOG_TO_FILE},
        {"DOWNLOAD_EVENT_LOGS", C::DOWNLOAD_EVENT_LOGS},
        {"CANCEL_EVENT_LOG_DOWNLOAD", C::CANCEL_EVENT_LOG_DOWNLOAD},
    };
    return table;
}

} // namespace

FileManagementHandler::FileManagementHandler(ControlApiServer& server, const QString& appDataPath,
                                             const QString& documentsPath, QtFileSystemInterface* fileSystemInterface,
                                             LoadAngularView* loadAngularView, ISaveSupervisor* saveSupervisor,
                                             IAutoSaveProcessor* autoSaveProcessor, IVeyraSyncService* syncService)
    : m_server(server),
      m_appDataPath(appDataPath),
      m_documentsPath(documentsPath),
      m_fileSystemInterface(fileSystemInterface),
      m_clientManager(server.GetClientManager()),
      m_loadAngularView(loadAngularView),
      m_saveSupervisor(saveSupervisor),
      m_projects(std::make_unique<ProjectCommands>(
          server, documentsPath, fileSystemInterface,
          ProjectCommands::Partners{saveSupervisor, autoSaveProcessor, syncService},
          [this](int code, const std::map<std::string, std::string>& values) { raise(code, values); },
          [this] { m_sleepHandler(1, false); })),
      m_sleepHandler([this](int kind, bool disable) { disableSleepHandler(kind, disable); }),
      m_raiseCatalogEvent(CatalogEvents::ServerRaiser(server)),
      m_remote(std::make_unique<RemoteRequests>(appDataPath, documentsPath, fileSystemInterface, server)),
      m_desktop(std::make_unique<DesktopCommands>(appDataPath, fileSystemInterface)),
      m_theme(std::make_unique<SystemThemeWatch>(m_clientManager))
{
    QDir().mkpath(m_documentsPath);
    // The venue starts under the next free default name of the documents folder.
    if (m_saveSupervisor && m_fileSystemInterface)
        m_saveSupervisor->SetVenueFileInfo(m_fileSystemInterface->getNextDefaultName(m_documentsPath), QString(),
                                           false);
    else
        FS_LOG(Error, "FileManagementHandler::FileManagementHandler",
               "Save and load is not available: the venue is not named");
}

FileManagementHandler::~FileManagementHandler()
{
    // No reply handler may reach a handler that is gone.
    m_remote->abortPendingOperations();
    delete m_fileSystemInterface.data(); // null when its Qt parent has already deleted it
    m_appSettingsFileEventInfo.reset();
    m_subscriptionInfo.reset();
    m_startupConfigInfo.reset();
    m_venueEventInfo.reset();
    m_theme.reset();
}

std::vector<std::string> FileManagementHandler::CommandNames() const
{
    return handler_utils::CommandNamesOf(CommandTable());
}

bool FileManagementHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    response.status = 200;
    const QJsonValue commandValue = data.value(QLatin1String("command"));
    const QString name = commandValue.toString();
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "commandTemp {}", name);
    if (!commandValue.isString())
        return true;

    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "Command Received: {}", name);
    const auto found = CommandTable().constFind(name);
    if (found == CommandTable().constEnd()) {
        FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "Invalid Command");
        response.status = 400;
        response.response.insert("message", "Error: Invalid command");
        return true;
    }
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "eCommad: {}", static_cast<int>(*found));
    m_answerLater = false;
    dispatch(*found, name, response, info, data);
    // A command waiting for its dialog sends its reply itself.
    return !m_answerLater;
}

void FileManagementHandler::dispatch(FileManagementCommand command, const QString& name, HandlerResponse& response,
                                     const MessageInfo& info, const QJsonObject& data)
{
    using C = FileManagementCommand;
    FileSystemError error; // 200 "OK"
    if (!m_fileSystemInterface) {
        // Only after the application object went first, at the very end of a run.
        response.status = 500;
        response.response.insert("error", "File management is not available");
        return;
    }
    switch (command) {
    case C::GET_VEYRA_CONFIG_FILES:
        return m_projects->getVeyraConfigFiles(response);
    case C::CONFIG_EXISTS:
        return m_projects->configExists(response, data, error);
    case C::SAVE_CONFIG_AS:
        m_answerLater = !m_projects->saveConfigAs(response, data, error, info);
        return;
    case C::SAVE_CONFIG:
        return m_projects->saveConfig(response, data, error);
    case C::LOAD_CONFIG:
        return m_projects->loadConfig(response, data, error);
    case C::OPEN_CONFIG:
        m_answerLater = !m_projects->openConfig(response, data, error, info);
        return;
    case C::NEW_CONFIG:
        return m_projects->newConfig(response, data);
    case C::GET_CONFIGS_LIST:
        return m_projects->getConfigsList(response, error);
    case C::GET_RECENT_CONFIGS_LIST:
        return m_projects->getRecentConfigsList(response, data, error);
    case C::RENAME_CONFIG:
        return m_projects->renameConfig(response, data, error);
    case C::DELETE_CONFIG:
        return m_projects->deleteConfig(response, data, error);
    case C::DELETE_ALL_CONFIG:
        return m_projects->deleteAllConfig(response, error);
    case C::DUPLICATE_CONFIG:
        // Nothing is duplicated here: a 200 would tell the page a copy exists.
        FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "DUPLICATE_CONFIG");
        FS_LOG(Warning, "FileManagementHandler::ProcessMessage", "Duplicate not supported on this platform");
        response.status = 501;
        response.response.insert("error", "Duplicate not supported on this platform");
        return;
    case C::IMPORT_CONFIG:
        FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "IMPORT_CONFIG");
        FS_LOG(Warning, "FileManagementHandler::ProcessMessage", "Import not supported on this platform");
        response.status = 501;
        response.response.insert("error", "Import not supported on this platform");
        return;
    case C::SHARE_CONFIG:
        FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "SHARE_CONFIG");
        FS_LOG(Warning, "FileManagementHandler::ProcessMessage", "Share not supported on this platform");
        response.status = 501;
        response.response.insert("error", "Share not supported on this platform");
        return;
    case C::CLOSE:
        return m_projects->close(response);
    case C::SAVE_APP_SETTINGS:
        return saveAppSettings(response, data, error);
    case C::GET_APP_SETTINGS:
        return getAppSettings(response, error);
    case C::SUBSCRIBE_APP_EVENT:
        if (!m_subscriptionInfo)
            m_subscriptionInfo = std::make_unique<SubscriptionInfo>();
        registerClient(*m_subscriptionInfo, info);
        return;
    case C::UNSUBSCRIBE_APP_EVENT:
        m_subscriptionInfo.reset(); // every subscriber loses the push, not only the sender
        return;
    case C::LOAD_ANGULAR_VIEW:
        if (m_loadAngularView)
            m_loadAngularView->loadAngularUIComponent();
        return;
    case C::ACTIVATE_WINDOW:
        m_fileSystemInterface->activateWindow();
        return;
    case C::GET_STARTUP_CONFIG:
        return m_projects->getStartupConfig(response);
    case C::IMPORT_OPEN_CONFIG:
        return m_projects->importOpenConfig(response, data, error);
    case C::GET_DEFAULT_FILE_PATH:
    case C::IMPORT_CLEAR:
    case C::SUBSCRIBE_FILE_EVENT:
    case C::UNSUBSCRIBE_FILE_EVENT:
        return; // names without a branch: 200 and nothing else
    case C::CANCEL_EXIT:
        return cancelExit(response);
    case C::DEFAULT_APP_SETTINGS:
        return defaultAppSettings(response, data, error);
    case C::SUBSCRIBE_APPSETTINGS_FILE_EVENT:
        if (!m_appSettingsFileEventInfo)
            m_appSettingsFileEventInfo = std::make_unique<AppSettingsFileEventInfo>();
        registerClient(*m_appSettingsFileEventInfo, info);
        return;
    case C::UNSUBSCRIBE_APPSETTINGS_FILE_EVENT:
        m_appSettingsFileEventInfo.reset();
        return;
    case C::GET_RECOVERY_FILE_INFO:
        return m_projects->getRecoveryFileInfo(response);
    case C::DELETE_RECOVERY_FILE_INFO:
        return m_projects->deleteRecoveryFileInfo(response);
    case C::GET_APPDATA_PATH:
        response.response.insert("appDataPath", m_appDataPath);
        return;
    case C::OPEN_APP_URL:
        m_fileSystemInterface->openUrl(data.value(QLatin1String("openAppUrl")).toString(), error);
        response.status = static_cast<int32_t>(error.code);
        if (error.code != 200)
            response.response.insert("error", error.message);
        return;
    case C::SUBSCRIBE_FILE_LOADED:
        if (!m_startupConfigInfo)
            m_startupConfigInfo = std::make_unique<StartupConfigInfo>();
        registerClient(*m_startupConfigInfo, info);
        return;
    case C::UNSUBSCRIBE_FILE_LOADED:
        m_startupConfigInfo.reset();
        return;
    case C::SUBSCRIBE_VENUE_DIRTY:
        if (!m_venueEventInfo)
            m_venueEventInfo = std::make_unique<VenueEventInfo>();
        registerClient(*m_venueEventInfo, info);
        return;
    case C::UNSUBSCRIBE_VENUE_DIRTY:
        m_venueEventInfo.reset(); // every subscriber loses the push, not only the sender
        return;
    case C::OPEN_URL:
        return m_desktop->openWebAddress(data.value(QLatin1String("url")).toString());
    case C::GET_LOGLEVEL:
        return m_desktop->getLogLevel(response);
    case C::SET_LOGLEVEL:
        return m_desktop->setLogLevel(data);
    case C::UI_LOGGER:
        return m_desktop->uiLogger(data);
    case C::GET_AVAILABLE_DISK_SPACE:
        return m_desktop->availableDiskSpace(response);
    case C::SLEEP_MODE:
        return m_desktop->sleepMode(data);
    case C::OPEN_HELP_URL:
        return m_desktop->openHelpUrl();
    case C::SHOW_SWOTA_README: {
        const QString address = data.value(QLatin1String("swReadmeUrl")).toString();
        FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "SW OTA URL: {}", address);
        return m_desktop->openWebAddress(address);
    }
    case C::READ_JSON:
        return m_desktop->readJson(response, data);
    case C::READ_THEME_JSON:
        FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "READ_THEME_JSON");
        response.status = 403;
        response.response.insert("error", "Loading custom theme files only available in development builds");
        return;
    case C::SUBSCRIBE_SYSTEM_THEME:
        return m_theme->Subscribe(info);
    case C::UNSUBSCRIBE_SYSTEM_THEME:
        return m_theme->Unsubscribe(info);
    case C::SAVE_TO_DEVICES_FLUSH:
        return saveToDevicesFlush(response);
    case C::SAVE_TO_DEVICES_ENABLED:
        return saveToDevicesEnabled(response, data);
    case C::OPEN_RELEASE_NOTES:
        return m_desktop->openReleaseNotes();
    case C::GET_REMOTE_FILE_SIZE:
        return m_remote->getRemoteFileSize(response, info, data);
    case C::FETCH_REMOTE_SAVES:
        return m_remote->fetchRemoteSaves(response, info, data);
    case C::SAVE_EVENT_LOG_TO_FILE:
        m_answerLater = !m_remote->saveEventLogToFile(data, response, info);
        return;
    case C::DOWNLOAD_EVENT_LOGS:
        return m_remote->downloadEventLogs(data, response, info.connectionId);
    case C::CANCEL_EVENT_LOG_DOWNLOAD:
        return m_remote->cancelEventLogDownload();
    }
    FileCommandReply::NotImplemented(name, response);
}

void FileManagementHandler::saveAppSettings(HandlerResponse& response, const QJsonObject& data, FileSystemError& error)
{
    const QString settings = data.value(QLatin1String("appSettings")).toString();
    if (m_fileSystemInterface->saveAppSettings(settings, error) && error.code == 200)
        appSettingsChanged(settings);
    response.status = static_cast<int32_t>(error.code);
    if (error.code != 200)
        response.response.insert("error", error.message);
}

void FileManagementHandler::getAppSettings(HandlerResponse& response, FileSystemError& error)
{
    QString settings;
    m_fileSystemInterface->readAppSettings(settings, error);
    response.status = static_cast<int32_t>(error.code);
    if (error.code == 200) {
        response.response.insert("appSettings", settings);
        FS_LOG(Debug, "FileManagementHandler::getAppSettings", "AppSettings Data from GET_APP_SETTINGS: {}", settings);
    } else {
        response.response.insert("error", error.message);
        FS_LOG(Debug, "FileManagementHandler::getAppSettings", "Error in sending the response: {}", error.message);
    }
}

void FileManagementHandler::defaultAppSettings(HandlerResponse& response, const QJsonObject& data,
                                               FileSystemError& error)
{
    m_defaultAppSettings = data.value(QLatin1String("appSettings")).toString();
    FS_LOG(Debug, "FileManagementHandler::defaultAppSettings", "AppSettings Data from DEFAULT_APP_SETTINGS: {}",
           m_defaultAppSettings);
    m_fileSystemInterface->getAppSettingsData(m_appDataPath + "/appSettings", m_defaultAppSettings, error);
    FS_LOG(Debug, "FileManagementHandler::defaultAppSettings", "App Settings error string: {}", error.message);
    response.status = 200; // whatever the reconciliation reported: only the log tells
}

void FileManagementHandler::cancelExit(HandlerResponse& response)
{
    FS_LOG(Debug, "FileManagementHandler::cancelExit", "App Quit Cancel Clicked");
    response.status = 200; // the program stays, with or without a save supervisor to tell
    if (m_saveSupervisor)
        m_saveSupervisor->CancelExit();
    else
        FS_LOG(Error, "FileManagementHandler::cancelExit", "Save and load is not available: no pending saves to keep");
}

bool FileManagementHandler::registerClient(SubjectInfo& subject, const MessageInfo& info)
{
    return FileCommandReply::RegisterClient(m_clientManager, subject, info);
}

void FileManagementHandler::raise(int code, const std::map<std::string, std::string>& values)
{
    if (m_raiseCatalogEvent)
        m_raiseCatalogEvent(code, values);
}

void FileManagementHandler::ClientDisconnected(std::string connectionId)
{
    // Every client's remote-size requests end, not only the leaving one's.
    m_remote->abortPendingOperations();
    if (m_subscriptionInfo)
        m_subscriptionInfo->RemoveObserver(connectionId);
    if (m_appSettingsFileEventInfo)
        m_appSettingsFileEventInfo->RemoveObserver(connectionId);
    for (SubjectInfo* subject : std::initializer_list<SubjectInfo*>{m_startupConfigInfo.get(), m_venueEventInfo.get()})
        if (subject)
            subject->RemoveObserver(connectionId);
    m_theme->RemoveObserver(connectionId);
}

void FileManagementHandler::Reset()
{
    FS_LOG(Debug, "FileManagementHandler::Reset",
           "Resetting FileManagementHandler, aborting {} ongoing network operations",
           m_remote->PendingOperationCount());
    m_remote->abortAll();
    m_theme->Stop();
}

void FileManagementHandler::setStartupConfigPath(const QString& path)
{
    RunOnHandlerThread([this, path] {
        m_projects->SetStartupConfigPath(path);
        publishStartupConfig();
    });
}

void FileManagementHandler::RunOnHandlerThread(std::function<void()> task)
{
    // Once the server runs, the handler's state belongs to its processing thread.
    if (m_server.IsRunning())
        m_server.PostToProcessingThread(std::move(task));
    else
        task();
}

void FileManagementHandler::publishStartupConfig()
{
    if (m_startupConfigInfo)
        m_startupConfigInfo->processPublish(m_projects->StartupConfigPath());
}

void FileManagementHandler::disableSleepHandler(int kind, bool /*disable*/)
{
    // Only logged: the computer's sleep follows SLEEP_MODE alone.
    if (kind == 0)
        FS_LOG(Debug, "FileManagementHandler::disableSleepHandler", "Disable Sleep for firmware Update");
    else if (kind == 1)
        FS_LOG(Debug, "FileManagementHandler::disableSleepHandler", "Disable Sleep for Software Update");
}

void FileManagementHandler::appSettingsChanged(const QString& /*settings*/)
{
    FS_LOG(Debug, "FileManagementHandler::appSettingsChanged",
           "FileManagementHandler: App settings changed, notifying subscribers");
    if (m_appSettingsFileEventInfo)
        m_appSettingsFileEventInfo->processPublish("FILE_MANAGEMENT", "APPSETTINGS_FILE_MODIFIED",
                                                   m_appDataPath + "/appSettings", true);
    if (m_appSettingsChangedCallback)
        m_appSettingsChangedCallback();
}

void FileManagementHandler::SetAppSettingsChangedCallback(AppSettingsChangedCallback callback)
{
    m_appSettingsChangedCallback = std::move(callback);
}

void FileManagementHandler::setCatalogEventRaiser(CatalogEventRaiser raiser)
{
    if (raiser)
        m_raiseCatalogEvent = std::move(raiser);
}

QJsonObject FileManagementHandler::fileInfoToJson(const FileInfo& info)
{
    return ProjectCommands::FileInfoToJson(info);
}

void FileManagementHandler::SetHeadRequestNetwork(IHeadRequestNetwork* network)
{
    m_remote->SetHeadRequestNetwork(network);
}

void FileManagementHandler::SetRemoteSaveFetcher(IRemoteSaveFetcher* fetcher)
{
    m_remote->SetRemoteSaveFetcher(fetcher);
}

void FileManagementHandler::SetEventLogSaver(IEventLogSaver* saver)
{
    m_remote->SetEventLogSaver(saver);
}

void FileManagementHandler::SetDeviceLogDownloads(std::shared_ptr<IDeviceLogDownloads> downloads)
{
    m_remote->SetDeviceLogDownloads(std::move(downloads));
}

void FileManagementHandler::saveToDevicesFlush(HandlerResponse& response)
{
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "SAVE_TO_DEVICES_FLUSH");
    if (FileCommandReply::RequirePartner(m_saveSupervisor != nullptr, "Save and load",
                                         QStringLiteral("SAVE_TO_DEVICES_FLUSH"), response))
        m_saveSupervisor->FlushSaveToDevices();
}

void FileManagementHandler::saveToDevicesEnabled(HandlerResponse& response, const QJsonObject& data)
{
    FS_LOG(Debug, "FileManagementHandler::ProcessMessage", "SAVE_TO_DEVICES_ENABLED");
    if (FileCommandReply::RequirePartner(m_saveSupervisor != nullptr, "Save and load",
                                         QStringLiteral("SAVE_TO_DEVICES_ENABLED"), response))
        m_saveSupervisor->SetSaveToDevicesEnabled(data.value(QLatin1String("enabled")).toBool(false));
}

bool FileManagementHandler::readSystemTheme() const
{
    return m_theme->Read();
}

void FileManagementHandler::OnVenueDirtyFlagChanged(bool dirty)
{
    // The flag changes on the model's thread; the publishers belong to the processing thread.
    RunOnHandlerThread([this, dirty] {
        if (m_venueEventInfo)
            m_venueEventInfo->processPublish(dirty);
    });
}

void FileManagementHandler::FlushSaveToDevices()
{
    if (m_saveSupervisor)
        m_saveSupervisor->FlushSaveToDevices();
    else
        FS_LOG(Error, "FileManagementHandler::FlushSaveToDevices", "Save and load is not available: nothing to flush");
}

void FileManagementHandler::SetSystemThemeCallback(SystemThemeCallback callback)
{
    m_theme->SetCallback(std::move(callback));
}

void FileManagementHandler::SetSystemThemeSource(SystemThemeSource source)
{
    m_theme->SetSource(std::move(source));
}

void FileManagementHandler::SetSystemThemePollInterval(std::chrono::milliseconds interval)
{
    m_theme->SetPollInterval(interval);
}

void FileManagementHandler::SetReleaseNotesResourceFolder(const QString& folder)
{
    m_desktop->SetReleaseNotesResourceFolder(folder);
}
