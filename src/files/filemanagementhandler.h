#pragma once

#include "catalogevents.h"
#include "desktopcommands.h"
#include "fileinfo.h"
#include "filemanagementpartners.h"
#include "remotepartners.h"
#include "remoterequests.h"
#include "systemthemewatch.h"

#include "controlapi/messagehandler.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppSettingsFileEventInfo;
class ClientManager;
class ControlApiServer;
class IRemoteSaveFetcher;
class LoadAngularView;
class ProjectCommands;
class QtFileSystemInterface;
class StartupConfigInfo;
class SubjectInfo;
class SubscriptionInfo;
class VenueEventInfo;

// The command numbers of the topic "FILE_MANAGEMENT"; the numbers are fixed.
enum class FileManagementCommand {
    GET_VEYRA_CONFIG_FILES = 0,
    CONFIG_EXISTS = 1,
    SAVE_CONFIG_AS = 2,
    SAVE_CONFIG = 3,
    LOAD_CONFIG = 4,
    OPEN_CONFIG = 5,
    NEW_CONFIG = 6,
    GET_CONFIGS_LIST = 7,
    GET_RECENT_CONFIGS_LIST = 8,
    RENAME_CONFIG = 9,
    DELETE_CONFIG = 10,
    DELETE_ALL_CONFIG = 11,
    DUPLICATE_CONFIG = 12,
    IMPORT_CONFIG = 13,
    SHARE_CONFIG = 14,
    CLOSE = 15,
    SAVE_APP_SETTINGS = 16,
    GET_APP_SETTINGS = 17,
    GET_APPDATA_PATH = 18,
    OPEN_APP_URL = 19,
    SUBSCRIBE_APP_EVENT = 20,
    UNSUBSCRIBE_APP_EVENT = 21,
    SUBSCRIBE_FILE_LOADED = 22,
    UNSUBSCRIBE_FILE_LOADED = 23,
    SUBSCRIBE_VENUE_DIRTY = 24,
    UNSUBSCRIBE_VENUE_DIRTY = 25,
    GET_REMOTE_FILE_SIZE = 26,
    LOAD_ANGULAR_VIEW = 27,
    ACTIVATE_WINDOW = 28,
    GET_STARTUP_CONFIG = 29,
    IMPORT_OPEN_CONFIG = 30,
    OPEN_URL = 31,
    GET_LOGLEVEL = 32,
    GET_DEFAULT_FILE_PATH = 33,
    SET_LOGLEVEL = 34,
    UI_LOGGER = 35,
    GET_AVAILABLE_DISK_SPACE = 36,
    SLEEP_MODE = 37,
    OPEN_HELP_URL = 38,
    SHOW_SWOTA_README = 39,
    IMPORT_CLEAR = 40,
    SUBSCRIBE_FILE_EVENT = 41,
    UNSUBSCRIBE_FILE_EVENT = 42,
    CANCEL_EXIT = 43,
    READ_JSON = 44,
    DEFAULT_APP_SETTINGS = 45,
    SUBSCRIBE_APPSETTINGS_FILE_EVENT = 46,
    UNSUBSCRIBE_APPSETTINGS_FILE_EVENT = 47,
    READ_THEME_JSON = 48,
    SUBSCRIBE_SYSTEM_THEME = 49,
    UNSUBSCRIBE_SYSTEM_THEME = 50,
    FETCH_REMOTE_SAVES = 51,
    SAVE_TO_DEVICES_FLUSH = 52,
    SAVE_TO_DEVICES_ENABLED = 53,
    OPEN_RELEASE_NOTES = 54,
    GET_RECOVERY_FILE_INFO = 55,
    DELETE_RECOVERY_FILE_INFO = 56,
    SAVE_EVENT_LOG_TO_FILE = 57,
    DOWNLOAD_EVENT_LOGS = 58,
    CANCEL_EVENT_LOG_DOWNLOAD = 59,
};

// The handler of the topic "FILE_MANAGEMENT": projects, recent files, application settings, the
// start-up project, closing the program and the file-related pushes. One per program run, made by
// the application on the main thread before the control API starts and kept until after it stops;
// it owns the file system interface (deleted with it unless its Qt parent went first) and its
// publishers. Threads: the message-processing thread calls everything while the server runs;
// construction, setStartupConfigPath before the start and destruction run on the main thread.
// Save and load, autosave and the sync service are partners that may be missing: the commands
// that need a missing one answer 500; CLOSE and CANCEL_EXIT go on without it. The partners of the
// later answers (remotepartners.h) are installed after construction; without one its command
// answers 501. Remote-size replies arrive on the network manager's thread and are carried to the
// processing thread; event-log downloads run on the process's thread pool and post their pushes.
// The handler keeps the topic's dispatch, the settings commands and the publishers; the project
// commands, the later answers, the desktop commands and the theme watch are parts it owns and
// forwards to, each on the same threads as the handler.
class FileManagementHandler : public MessageHandler {
public:
    using SleepHandler = std::function<void(int kind, bool disable)>;
    using AppSettingsChangedCallback = std::function<void()>;
    using SystemThemeCallback = SystemThemeWatch::Callback;
    // "AppsUseLightTheme" now, or none when the desktop gives no answer.
    using SystemThemeSource = SystemThemeWatch::Source;

    // UI_LOGGER: longer lines are cut, and at most so many lines a second reach the log.
    static constexpr int UiLogMaxLength = DesktopCommands::UiLogMaxLength;
    static constexpr std::uint32_t UiLogLinesPerSecond = DesktopCommands::UiLogLinesPerSecond;
    // Caps on the lists a request names, checked before anything is started.
    static constexpr int MaxDownloadDevices = RemoteRequests::MaxDownloadDevices;
    static constexpr int MaxEventLogIds = RemoteRequests::MaxEventLogIds;
    // What a download asks of each device: so many rows, in so many seconds.
    static constexpr int DownloadRowCount = RemoteRequests::DownloadRowCount;
    static constexpr int DownloadTimeoutSeconds = RemoteRequests::DownloadTimeoutSeconds;

    // `server`: the one the handler is registered with, whose clients receive the pushes, whose
    // processing thread runs the later answers and whose event log takes the catalogue events. The
    // partners may be null; none of them is owned.
    FileManagementHandler(ControlApiServer& server, const QString& appDataPath, const QString& documentsPath,
                          QtFileSystemInterface* fileSystemInterface, LoadAngularView* loadAngularView,
                          ISaveSupervisor* saveSupervisor, IAutoSaveProcessor* autoSaveProcessor,
                          IVeyraSyncService* syncService);
    ~FileManagementHandler() override;
    FileManagementHandler(const FileManagementHandler&) = delete;
    FileManagementHandler& operator=(const FileManagementHandler&) = delete;

    // The outcome is in the response: true; false for a command that waits for its dialog and
    // sends its reply once the user has chosen.
    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    // The connection leaves the publishers: it can never receive again.
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override;
    void Reset() override;

    // The project the program was started with, or that a second instance handed over.
    void setStartupConfigPath(const QString& path);
    // The sleep control: only logs the firmware (0) and software (1) updates.
    void disableSleepHandler(int kind, bool disable);
    // The save supervisor's unsaved-changes flag changed; any thread.
    void OnVenueDirtyFlagChanged(bool dirty);
    // Runs the task where the handler's state lives: posted to the server's processing thread
    // while the server runs, at once before it starts. Any thread.
    void RunOnHandlerThread(std::function<void()> task);
    // The shell is closing the window: the pending device saves go out now.
    void FlushSaveToDevices();
    // True when the desktop uses the dark theme (light when it gives no answer). Any thread.
    bool readSystemTheme() const;
    SleepHandler& GetSleepHandler() { return m_sleepHandler; }
    // After the settings file was written: the APPSETTINGS_FILE_MODIFIED push and the shell.
    void appSettingsChanged(const QString& settings);
    // The app-event publisher, null until the first SUBSCRIBE_APP_EVENT.
    SubscriptionInfo* GetSubscriptionInfo() const { return m_subscriptionInfo.get(); }

    // The shell bridge's settings callback.
    void SetAppSettingsChangedCallback(AppSettingsChangedCallback callback);
    // The shell bridge's theme callback: the theme at every SUBSCRIBE_SYSTEM_THEME and change.
    void SetSystemThemeCallback(SystemThemeCallback callback);
    // Where the theme is read: the INI file of SystemThemeFile unless start-up hands in another.
    void SetSystemThemeSource(SystemThemeSource source);
    // The theme poll's period (2 s unless a test shortens it); takes effect at the next start.
    void SetSystemThemePollInterval(std::chrono::milliseconds interval);
    bool IsSystemThemePollRunning() const { return m_theme->IsPollRunning(); }
    // Where SLEEP_MODE goes: the process's power request unless replaced (tests). Not owned.
    void SetPowerRequest(PowerRequest* power) { m_desktop->SetPowerRequest(power); }
    // The resource folder searched for the release notes.
    void SetReleaseNotesResourceFolder(const QString& folder);
    // Where catalogue events go: the server's event log unless replaced (tests).
    void setCatalogEventRaiser(CatalogEventRaiser raiser);
    // The partners of the later answers; set before the server starts. Not owned, except the
    // downloads, which running downloads share.
    void SetHeadRequestNetwork(IHeadRequestNetwork* network);
    void SetRemoteSaveFetcher(IRemoteSaveFetcher* fetcher);
    void SetEventLogSaver(IEventLogSaver* saver);
    void SetDeviceLogDownloads(std::shared_ptr<IDeviceLogDownloads> downloads);
    // Remote-size requests still waiting for their outcome.
    int PendingOperationCount() const { return m_remote->PendingOperationCount(); }

    // A file record as the project lists carry it.
    static QJsonObject fileInfoToJson(const FileInfo& info);

private:
    void dispatch(FileManagementCommand command, const QString& name, HandlerResponse& response,
                  const MessageInfo& info, const QJsonObject& data);

    // Settings commands and the device-save switches.
    void saveAppSettings(HandlerResponse& response, const QJsonObject& data, FileSystemError& error);
    void getAppSettings(HandlerResponse& response, FileSystemError& error);
    void defaultAppSettings(HandlerResponse& response, const QJsonObject& data, FileSystemError& error);
    void cancelExit(HandlerResponse& response);
    void saveToDevicesFlush(HandlerResponse& response);
    void saveToDevicesEnabled(HandlerResponse& response, const QJsonObject& data);
    void publishStartupConfig();

    bool registerClient(SubjectInfo& subject, const MessageInfo& info);
    void raise(int code, const std::map<std::string, std::string>& values = {});

    ControlApiServer& m_server;
    const QString m_appDataPath;
    const QString m_documentsPath;
    QPointer<QtFileSystemInterface> m_fileSystemInterface;
    ClientManager& m_clientManager;
    std::unique_ptr<SubscriptionInfo> m_subscriptionInfo;
    LoadAngularView* m_loadAngularView;
    ISaveSupervisor* m_saveSupervisor;
    std::unique_ptr<ProjectCommands> m_projects;
    AppSettingsChangedCallback m_appSettingsChangedCallback;
    std::unique_ptr<AppSettingsFileEventInfo> m_appSettingsFileEventInfo;
    SleepHandler m_sleepHandler;
    QString m_defaultAppSettings;
    CatalogEventRaiser m_raiseCatalogEvent;
    std::unique_ptr<StartupConfigInfo> m_startupConfigInfo;
    std::unique_ptr<VenueEventInfo> m_venueEventInfo;
    std::unique_ptr<RemoteRequests> m_remote;
    std::unique_ptr<DesktopCommands> m_desktop;
    std::unique_ptr<SystemThemeWatch> m_theme;
    bool m_answerLater = false; // the command being dispatched answers later
};
