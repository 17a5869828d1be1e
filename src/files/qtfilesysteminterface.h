#pragma once

#include "catalogevents.h"
#include "filechooser.h"
#include "fileinfo.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AddressOpener;
class AppSettingsFiles;
class PendingCopies;
class DesignFileReader;
class FileDialogs;
class LogSettingsFile;
class ProjectArchive;
class ProjectFileActions;
class ProjectFileStore;
class QFileDevice;
class QQmlEngine;
class QQuickItem;
class QUrl;
class RecentFilesList;
class UrlOpener;

// The one gateway through which the program touches the user's files and its data folder:
// project files, the recent-files list, settings files, dialogs, design-file containers and zip
// archives. Created once by the application on the main thread; the file management handler owns
// it from then on. A facade: each concern is a collaborator it owns and forwards to, and which
// says itself which threads may call it. File operations run on their caller's thread (the
// message-processing thread, autosave's worker); dialogs and the wait cursor are handed to the
// main thread while the caller waits. The recent-files list guards itself, since the main thread
// (on deactivation) and the callers' threads reach it. The set... seams are for start-up and
// tests and are called before the object is shared.
class QtFileSystemInterface : public QObject {
    Q_OBJECT
public:
    using FileDialogCallback = std::function<void(QString filePath)>;
    using ReadabilityCheck = std::function<bool(const QString& path)>;
    using SettingsWrittenCallback = std::function<void(const QString& settings)>;
    using ApplicationExit = std::function<void(int exitCode)>;

    QtFileSystemInterface(const QString& dataPath, const QString& documentsPath, QQmlEngine* engine,
                          QObject* parent = nullptr);
    ~QtFileSystemInterface() override;

    // Folder layout. The examples' path is given once their copies (if pending) are done.
    QString getExamplesPath() const;
    // The copies of the examples and the user manual that start-up left for later: the examples'
    // path and the opening of addresses (the manual's pages) wait for them. Set before sharing.
    void setPendingCopies(std::shared_ptr<PendingCopies> copies) { m_pendingCopies = std::move(copies); }
    QString getInstallationId();
    bool getDesignFilePath(const QString& text, QString& path) const;
    bool getDefinitionFiles(QStringList& paths) const;
    // The document of the splash card.
    static constexpr const char* SplashCardDocument = "qrc:/qml/Splash.qml";
    // The splash card made from "qrc:/qml/Splash.qml", or null when the document made no item.
    QQuickItem* splashItem() const { return m_splashItem; }

    // Project files and the small text files of autosave and the save cache.
    bool getFileList(const QString& folder, const QString& filter, std::vector<FileInfo>& files,
                     FileSystemError& error) const;
    bool loadFile(FileInfo& info, QString& content, FileSystemError& error, bool addToRecent);
    bool openFile(FileInfo& info, QString& content, FileSystemError& error, bool addToRecent, bool usePreferredFolder);
    bool saveFile(FileInfo& info, const QString& content, FileSystemError& error, bool renameIfExisting,
                  bool updateRecentFiles);
    bool saveTempFile(const FileInfo& info, const QString& content, FileSystemError& error, bool reportMissingFolder);
    QString readFile(const FileInfo& info, FileSystemError& error) const;
    bool deleteFileIfExists(const FileInfo& info);
    bool fileExists(const FileInfo& info, FileSystemError& error) const;
    QString getNextDefaultName(const QString& folder) const;
    QString getNextName(const QString& name, const QString& folder) const;

    // Recent files, newest first.
    void addToRecentFiles(const FileInfo& info, QFileDevice& file);
    std::vector<FileInfo> getRecentFiles(FileSystemError& error, int count);
    // Drops the first entry of the same file; the list file is written later.
    bool removeFromRecentFiles(const FileInfo& info);
    void loadRecentFiles();
    void saveRecentFiles();
    void sortRecentFiles();

    // Dialogs, the preferred folder, addresses.
    bool openFileOnExtensionType(FileInfo& info, const QString& extension, FileSystemError& error,
                                 const QStringList& typeIdentifiers, bool usePreferredFolder, bool forceRemembered);
    bool processOpenedFile(FileInfo& info, const QString& chosenPath, const QString& extension,
                           FileSystemError& error) const;
    bool saveFileAs(FileInfo& info, const QString& content, FileSystemError& error, bool updateRecentFiles,
                    const QString& caption, const QString& filter);
    QString getPreferredDirectoryLocation() const;
    // The platform's save dialog on the main thread while the caller waits: the chosen path, or
    // empty text when the user cancels. Any thread but the main one's callers block.
    QString chooseSaveFile(const QString& caption, const QString& proposedFile, const QString& filter);
    void createPreferredDirectoryLocationFile(const QString& folder) const;
    bool openUrl(const QString& address, FileSystemError& error);
    // Hands an address the caller has vetted to the desktop's handler; true when it was taken.
    bool openWithDesktop(const QUrl& url);

    // Design-file containers (".resn", ".krt3"), read only.
    bool openKRTFile(FileInfo& info, QString& result, const QString& extension, FileSystemError& error);

    // The dialogs of openFile, saveFileAs and openKRTFile in three steps, for a command that must
    // not hold its thread while the user chooses: the ask (on the command's thread), the dialog
    // (main thread only), the answer (the command's thread again), after which the command goes
    // on as the one-step operation would.
    FileDialogAsk projectOpenAsk(const FileInfo& info, bool usePreferredFolder) const;
    FileDialogAsk designOpenAsk(const FileInfo& info) const;
    bool saveAsAsk(FileInfo& info, FileSystemError& error, const QString& caption, const QString& filter,
                   FileDialogAsk& ask) const;
    QString showDialog(const FileDialogAsk& ask);
    bool dialogAnswer(FileInfo& info, const FileDialogAsk& ask, const QString& chosen, FileSystemError& error);
    // What openKRTFile does once `info` names the chosen file.
    bool readChosenDesignFile(FileInfo& info, QString& result, FileSystemError& error);

    // One-entry zip archives of a project.
    bool zipFile(const FileInfo& info, const QByteArray& content) const;
    bool unzipFile(const FileInfo& source, const FileInfo& destination) const;

    // The log settings file.
    void getLogLevelFile(const QString& folder, const QString& fileName, QJsonObject& settings) const;
    void setLogLevelFile(const QString& folder, const QString& fileName, const QString& level) const;

    // The application settings file "appSettings_" + version + ".json".
    bool readAppSettings(QString& settings, FileSystemError& error) const;
    bool saveAppSettings(const QString& settings, FileSystemError& error) const;
    bool getAppSettingsData(const QString& folder, const QString& defaults, FileSystemError& error);
    bool validateAppSettings(bool unversioned, double installedVersion, const QString& fileName, const QString& folder,
                             const QString& defaults, FileSystemError& error);
    bool fetchAppSettingsDefaultValues(const QString& settings, QJsonArray& entries) const;
    static constexpr double CompatibleAppSettingsVersion = 1.0;
    static QString appSettingsVersionText();

    // Deleting and renaming project files; the main window; the end of the program.
    bool deleteFile(const FileInfo& info, FileSystemError& error, bool updateRecentFiles);
    // Deletes the project file of every recent-files entry, first to last; stops at the first file
    // that cannot be removed, keeping it and the later entries.
    bool deleteAllFiles(FileSystemError& error);
    // Refuses a new name that is taken. The record takes the new name when the file is listed.
    bool renameFile(FileInfo& info, const QString& newName, FileSystemError& error);
    // Shows the first top-level window again when it is minimised and start-up has finished.
    void activateWindow();
    // Ends the application's event loop with 0, from the main thread; callable from any thread.
    void close();

    // Seams.
    void setApplicationExit(ApplicationExit exit);
    void setSettingsWrittenCallback(SettingsWrittenCallback callback);
    void setFileDialogs(std::unique_ptr<FileDialogs> dialogs);
    void setUrlOpener(std::unique_ptr<UrlOpener> opener);
    // Where the catalogue events go; none until start-up sets the server's route.
    void setCatalogEventRaiser(CatalogEventRaiser raiser);
    void setReadabilityCheck(ReadabilityCheck check);

signals:
    // Declared for shells that draw their own dialogs; this desktop program never emits them.
    void openFileDialog(QString caption, QString dir, QStringList filters,
                        std::function<void(QString filePath)> callback);
    void saveFileDialog(QString caption, QString filePath, QString filter,
                        std::function<void(QString filePath)> callback);
    void showAddressBar();
    void hideAddressBar();

private:
    void awaitPendingCopies() const;
    QString m_dataPath;
    QString m_documentsPath;
    QString m_definitionFilesPath;
    QString m_appSettingsPath;
    QQuickItem* m_splashItem = nullptr;
    // Collaborators that keep references to others are declared after them.
    std::unique_ptr<RecentFilesList> m_recentFiles;
    std::unique_ptr<ProjectFileStore> m_projects;
    std::unique_ptr<ProjectFileActions> m_actions;
    std::unique_ptr<ProjectArchive> m_archive;
    std::unique_ptr<AppSettingsFiles> m_appSettings;
    std::unique_ptr<LogSettingsFile> m_logSettings;
    std::unique_ptr<FileChooser> m_chooser;
    std::unique_ptr<AddressOpener> m_addresses;
    std::shared_ptr<PendingCopies> m_pendingCopies;
    std::unique_ptr<DesignFileReader> m_designFiles;
    ApplicationExit m_applicationExit;
};
