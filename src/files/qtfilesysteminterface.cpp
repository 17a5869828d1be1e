/*
 * Gives the rest of the program one object for all file work and hands nearly every call on to a
 * helper that it owns: the recent-files list, the project store, delete and rename, dialogs,
 * settings, archives and addresses. It keeps a few tasks for itself, namely the installation id,
 * the search for definition files, the splash card, restoring the window and ending the program.
 * The store and the delete and rename helper share the one recent-files list, which is loaded in
 * the constructor and saved when the application stops being active and on destruction. Calls that
 * need files still being copied at start-up wait for them first.
 */
#include "qtfilesysteminterface.h"

#include "addressopener.h"
#include "appsettingsfiles.h"
#include "designfilereader.h"
#include "file_dialogs.h"
#include "filechooser.h"
#include "filelimits.h"
#include "fsinternal.h"
#include "logsettingsfile.h"
#include "pendingcopies.h"
#include "projectarchive.h"
#include "projectfileactions.h"
#include "projectfilestore.h"
#include "recentfileslist.h"
#include "safefile.h"
#include "url_opener.h"
#include "utils/loadangularview.h"
#include "utils/threadhandoff.h"
#include "utils/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <QUuid>
#include <QWindow>

using namespace FileSystemInternal;

namespace {

// Regular files of a folder in the order the file system gives them: no links, no folders.
void AppendRegularFiles(const QString& folder, QStringList& paths)
{
    // Without the Subdirectories flag only the folder itself is read. Hidden files are included,
    // unlike in the project lists.
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        // The iterator starts before the first entry, so it must be moved on before fileInfo
        // describes one.
        it.next();
        paths.append(it.fileInfo().absoluteFilePath());
    }
}

} // namespace

// Several helpers take references to others: the store and the actions to the recent-files list,
// the design reader to the chooser and the store. Members are built in the order the class
// declares them and destroyed in reverse, so the ones referred to must be declared first, and
// m_appSettingsPath before the helpers that take it.
QtFileSystemInterface::QtFileSystemInterface(const QString& dataPath, const QString& documentsPath, QQmlEngine* engine,
                                             QObject* parent)
    : QObject(parent),
      m_dataPath(dataPath),
      m_documentsPath(documentsPath),
      m_definitionFilesPath(dataPath + "/DefinitionFiles"),
      m_appSettingsPath(dataPath + "/appSettings"),
      m_recentFiles(std::make_unique<RecentFilesList>(dataPath + "/recentFiles")),
      m_projects(std::make_unique<ProjectFileStore>(*m_recentFiles)),
      m_actions(std::make_unique<ProjectFileActions>(*m_recentFiles)),
      m_archive(std::make_unique<ProjectArchive>()),
      m_appSettings(std::make_unique<AppSettingsFiles>(m_appSettingsPath)),
      m_logSettings(std::make_unique<LogSettingsFile>()),
      m_chooser(std::make_unique<FileChooser>(m_appSettingsPath)),
      m_addresses(std::make_unique<AddressOpener>(dataPath)),
      m_designFiles(std::make_unique<DesignFileReader>(*m_chooser, *m_projects)),
      m_applicationExit([](int exitCode) { QCoreApplication::exit(exitCode); })
{
    // Registers the type under the spelling given here, which Qt needs to carry such an argument
    // in a queued call that refers to it by that name.
    qRegisterMetaType<FileDialogCallback>("std::function<void(QString filePath)>");

    // Failures show up later, in the operation that needs the folder.
    QDir().mkpath(dataPath + "/recentFiles");
    QDir().mkpath(m_appSettingsPath);

    // Loading comes before the handler below is connected, so a change of state cannot write out a
    // list that has not been read yet.
    loadRecentFiles();

    // Without a GUI application, as in a console program, there are no state changes to follow,
    // and the destructor is what saves the list.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A suspended application may be ended by the system without its destructors running, so
        // the list is written each time the application leaves the active state. With `this` as
        // context, the connection ends together with this object.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                saveRecentFiles();
        });
    }

    // A null engine is allowed: there is no splash card then, and activateWindow restores no
    // window.
    if (engine) {
        QQmlComponent component(engine, QUrl(QString::fromLatin1(SplashCardDocument)));
        // Gives null when the document cannot be loaded. The cast below then gives null as well,
        // and deleting a null pointer does nothing.
        QObject* created = component.create(engine->rootContext());
        if (component.isError())
            FS_LOG(Warning, "QtFileSystemInterface::QtFileSystemInterface", "Splash document: {}",
                   component.errorString());
        // A root object that is not a visual item cannot serve as the card and is deleted below.
        // One that is gets C++ ownership, so that the QML engine does not collect it while this
        // object still uses it.
        m_splashItem = qobject_cast<QQuickItem*>(created);
        if (m_splashItem)
            QQmlEngine::setObjectOwnership(m_splashItem, QQmlEngine::CppOwnership);
        else
            delete created;
        // Nothing else drives this card; without the page's start signal it would stay at 0 and
        // activateWindow would never restore a minimised window.
        auto* started = qobject_cast<LoadAngularView*>(
            engine->rootContext()->contextProperty(QStringLiteral("loadAngularView")).value<QObject*>());
        if (m_splashItem && started) {
            // The card is the context object of the connection, so the signal is cut off when the
            // card is deleted, and the lambda never runs with a dead pointer.
            QQuickItem* card = m_splashItem;
            connect(started, &LoadAngularView::loadAngularView, card,
                    [card] { card->setProperty("loadProgress", 100); });
        }
    }
    const int loadProgress = m_splashItem ? m_splashItem->property("loadProgress").toInt() : 0;
    FS_LOG(Debug, "QtFileSystemInterface::QtFileSystemInterface", "LOAD PROGRESS VALUE: {}", loadProgress);
}

QtFileSystemInterface::~QtFileSystemInterface()
{
    // The card has C++ ownership since the constructor, so nobody else deletes it. The helpers are
    // still alive in this body, which lets the recent files be saved one last time.
    delete m_splashItem;
    m_splashItem = nullptr;
    saveRecentFiles();
}

QString QtFileSystemInterface::getExamplesPath() const
{
    // The path is handed out only when the copies are done, so a caller does not list a
    // half-filled folder.
    awaitPendingCopies();
    return m_dataPath + "/Examples";
}

void QtFileSystemInterface::awaitPendingCopies() const
{
    // Blocks the calling thread until the copies are finished. With no copies set it returns at
    // once.
    if (m_pendingCopies)
        m_pendingCopies->Await();
}

// The first call creates the id and writes it; later calls read the same one back. An empty string
// means failure: an existing file that cannot be read is not replaced, since that would change the
// id.
QString QtFileSystemInterface::getInstallationId()
{
    const QString path = m_appSettingsPath + "/installationId.txt";
    if (QFileInfo::exists(path)) {
        QByteArray bytes;
        if (SafeFile::ReadAll(path, FileLimits::SmallTextBytes, bytes) != SafeFile::ReadStatus::Read)
            return QString();
        return QString::fromUtf8(bytes);
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // An id that could not be stored is not returned, because the next call would make up a
    // different one.
    if (SafeFile::WriteAtomically(path, id.toUtf8()) != SafeFile::WriteStatus::Written)
        return QString();
    return id;
}

// Takes the first file whose name contains `text`, compared with regard to case. The folder is not
// sorted, so which of several matches comes first is up to the file system. Without a match `path`
// keeps its value and the result is still true, so callers have to look at `path`.
bool QtFileSystemInterface::getDesignFilePath(const QString& text, QString& path) const
{
    QStringList files;
    AppendRegularFiles(m_definitionFilesPath + "/OdalinDesignFiles", files);
    for (const QString& file : files) {
        if (QFileInfo(file).fileName().contains(text)) {
            path = file;
            break;
        }
    }
    return true;
}

bool QtFileSystemInterface::getDefinitionFiles(QStringList& paths) const
{
    // Both calls append, so entries already in `paths` stay in front and the first folder's files
    // come before the second's.
    AppendRegularFiles(m_definitionFilesPath + "/QuentaInterfaceDefinitionFiles", paths);
    AppendRegularFiles(m_definitionFilesPath + "/OdalinDefinitionFiles", paths);
    return true;
}

bool QtFileSystemInterface::getFileList(const QString& folder, const QString& filter, std::vector<FileInfo>& files,
                                        FileSystemError& error) const
{
    return m_projects->getFileList(folder, filter, files, error);
}

bool QtFileSystemInterface::loadFile(FileInfo& info, QString& content, FileSystemError& error, bool addToRecent)
{
    return m_projects->loadFile(info, content, error, addToRecent);
}

// First of three steps that replace one blocking openFile call: this builds the description of the
// dialog, showDialog puts it up and returns the chosen path, and dialogAnswer takes that path with
// the same ask and fills in the record or the error.
FileDialogAsk QtFileSystemInterface::projectOpenAsk(const FileInfo& info, bool usePreferredFolder) const
{
    return m_chooser->openAsk(info, ProjectExtension, {QStringLiteral("com.tavrin.orvex.malvent.malv")},
                              usePreferredFolder, false);
}

FileDialogAsk QtFileSystemInterface::designOpenAsk(const FileInfo& info) const
{
    return m_chooser->openAsk(info, QString(), DesignFileReader::TypeIdentifiers(), false, false);
}

// The save counterpart of projectOpenAsk. It can fail before any dialog is shown, and `ask` is to
// be used only when it returns true.
bool QtFileSystemInterface::saveAsAsk(FileInfo& info, FileSystemError& error, const QString& caption,
                                      const QString& filter, FileDialogAsk& ask) const
{
    return m_chooser->saveAsAsk(info, error, caption, filter, ask);
}

QString QtFileSystemInterface::showDialog(const FileDialogAsk& ask)
{
    return m_chooser->show(ask);
}

bool QtFileSystemInterface::dialogAnswer(FileInfo& info, const FileDialogAsk& ask, const QString& chosen,
                                         FileSystemError& error)
{
    return m_chooser->answer(info, ask, chosen, error);
}

bool QtFileSystemInterface::readChosenDesignFile(FileInfo& info, QString& result, FileSystemError& error)
{
    return m_designFiles->readChosen(info, result, error);
}

// Dialog and load in one call. The chooser puts the chosen file into `info`, which loadFile then
// reads from; if the dialog step fails, nothing is loaded and `error` stays as the chooser left
// it.
bool QtFileSystemInterface::openFile(FileInfo& info, QString& content, FileSystemError& error, bool addToRecent,
                                     bool usePreferredFolder)
{
    if (!openFileOnExtensionType(info, ProjectExtension, error, {QStringLiteral("com.tavrin.orvex.malvent.malv")},
                                 usePreferredFolder, false))
        return false;
    return loadFile(info, content, error, addToRecent);
}

bool QtFileSystemInterface::saveFile(FileInfo& info, const QString& content, FileSystemError& error,
                                     bool renameIfExisting, bool updateRecentFiles)
{
    return m_projects->saveFile(info, content, error, renameIfExisting, updateRecentFiles);
}

bool QtFileSystemInterface::saveTempFile(const FileInfo& info, const QString& content, FileSystemError& error,
                                         bool reportMissingFolder)
{
    return m_projects->saveTempFile(info, content, error, reportMissingFolder);
}

QString QtFileSystemInterface::readFile(const FileInfo& info, FileSystemError& error) const
{
    return m_projects->readFile(info, error);
}

bool QtFileSystemInterface::deleteFileIfExists(const FileInfo& info)
{
    return m_projects->deleteFileIfExists(info);
}

bool QtFileSystemInterface::fileExists(const FileInfo& info, FileSystemError& error) const
{
    return m_projects->fileExists(info, error);
}

QString QtFileSystemInterface::getNextDefaultName(const QString& folder) const
{
    return m_projects->getNextDefaultName(folder);
}

QString QtFileSystemInterface::getNextName(const QString& name, const QString& folder) const
{
    return m_projects->getNextName(name, folder);
}

void QtFileSystemInterface::addToRecentFiles(const FileInfo& info, QFileDevice& file)
{
    // Only the file's name is taken from the device, so it need not be open.
    m_recentFiles->add(info, file.fileName());
}

std::vector<FileInfo> QtFileSystemInterface::getRecentFiles(FileSystemError& error, int count)
{
    std::vector<FileInfo> entries = m_recentFiles->first(count);
    // Set whatever the list holds: an empty list is a valid answer, not an error.
    error.Set(200, OkText);
    return entries;
}

bool QtFileSystemInterface::removeFromRecentFiles(const FileInfo& info)
{
    return m_recentFiles->remove(info);
}

void QtFileSystemInterface::loadRecentFiles()
{
    m_recentFiles->load();
}

void QtFileSystemInterface::saveRecentFiles()
{
    m_recentFiles->save();
}

void QtFileSystemInterface::sortRecentFiles()
{
    m_recentFiles->sort();
}

bool QtFileSystemInterface::openFileOnExtensionType(FileInfo& info, const QString& extension, FileSystemError& error,
                                                    const QStringList& typeIdentifiers, bool usePreferredFolder,
                                                    bool forceRemembered)
{
    return m_chooser->openFileOnExtensionType(info, extension, error, typeIdentifiers, usePreferredFolder,
                                              forceRemembered);
}

bool QtFileSystemInterface::processOpenedFile(FileInfo& info, const QString& chosenPath, const QString& extension,
                                              FileSystemError& error) const
{
    return m_chooser->processOpenedFile(info, chosenPath, extension, error);
}

bool QtFileSystemInterface::saveFileAs(FileInfo& info, const QString& content, FileSystemError& error,
                                       bool updateRecentFiles, const QString& caption, const QString& filter)
{
    if (!m_chooser->chooseSaveAsTarget(info, error, caption, filter))
        return false;
    // The target is the one the user chose, so renaming is off and an existing file of that name
    // is replaced. With renaming on, the project could end up under a name the user did not pick.
    return saveFile(info, content, error, false, updateRecentFiles);
}

QString QtFileSystemInterface::getPreferredDirectoryLocation() const
{
    return m_chooser->getPreferredDirectoryLocation();
}

QString QtFileSystemInterface::chooseSaveFile(const QString& caption, const QString& proposedFile,
                                              const QString& filter)
{
    return m_chooser->chooseSaveFile(caption, proposedFile, filter);
}

void QtFileSystemInterface::createPreferredDirectoryLocationFile(const QString& folder) const
{
    m_chooser->createPreferredDirectoryLocationFile(folder);
}

bool QtFileSystemInterface::openUrl(const QString& address, FileSystemError& error)
{
    awaitPendingCopies(); // the manual's pages are among them
    return m_addresses->openUrl(address, error);
}

bool QtFileSystemInterface::openWithDesktop(const QUrl& url)
{
    // The address may point to one of the copied pages, just as in openUrl.
    awaitPendingCopies();
    return m_addresses->openWithDesktop(url);
}

bool QtFileSystemInterface::zipFile(const FileInfo& info, const QByteArray& content) const
{
    return m_archive->zipFile(info, content);
}

bool QtFileSystemInterface::unzipFile(const FileInfo& source, const FileInfo& destination) const
{
    return m_archive->unzipFile(source, destination);
}

void QtFileSystemInterface::getLogLevelFile(const QString& folder, const QString& fileName, QJsonObject& settings) const
{
    m_logSettings->getLogLevelFile(folder, fileName, settings);
}

void QtFileSystemInterface::setLogLevelFile(const QString& folder, const QString& fileName, const QString& level) const
{
    m_logSettings->setLogLevelFile(folder, fileName, level);
}

// The version number is declared in two classes; changing only one of them stops the build here.
static_assert(QtFileSystemInterface::CompatibleAppSettingsVersion == AppSettingsFiles::CompatibleVersion);

QString QtFileSystemInterface::appSettingsVersionText()
{
    return AppSettingsFiles::versionText();
}

bool QtFileSystemInterface::readAppSettings(QString& settings, FileSystemError& error) const
{
    return m_appSettings->readAppSettings(settings, error);
}

bool QtFileSystemInterface::saveAppSettings(const QString& settings, FileSystemError& error) const
{
    return m_appSettings->saveAppSettings(settings, error);
}

bool QtFileSystemInterface::getAppSettingsData(const QString& folder, const QString& defaults, FileSystemError& error)
{
    return m_appSettings->getAppSettingsData(folder, defaults, error);
}

bool QtFileSystemInterface::validateAppSettings(bool unversioned, double installedVersion, const QString& fileName,
                                                const QString& folder, const QString& defaults, FileSystemError& error)
{
    return m_appSettings->validateAppSettings(unversioned, installedVersion, fileName, folder, defaults, error);
}

bool QtFileSystemInterface::fetchAppSettingsDefaultValues(const QString& settings, QJsonArray& entries) const
{
    return m_appSettings->fetchAppSettingsDefaultValues(settings, entries);
}

bool QtFileSystemInterface::openKRTFile(FileInfo& info, QString& result, const QString& extension,
                                        FileSystemError& error)
{
    return m_designFiles->openKRTFile(info, result, extension, error);
}

bool QtFileSystemInterface::deleteFile(const FileInfo& info, FileSystemError& error, bool updateRecentFiles)
{
    return m_actions->deleteFile(info, error, updateRecentFiles);
}

bool QtFileSystemInterface::deleteAllFiles(FileSystemError& error)
{
    return m_actions->deleteAllFiles(error);
}

bool QtFileSystemInterface::renameFile(FileInfo& info, const QString& newName, FileSystemError& error)
{
    return m_actions->renameFile(info, newName, error);
}

// The work runs on the main thread and the caller waits for it, so this object stays valid for the
// captured pointer. A caller must not hold a lock that the main thread may be waiting for.
void QtFileSystemInterface::activateWindow()
{
    // Windows and the splash card belong to the main thread.
    Utils::runOnMainThreadAndWait([this] {
        // The window functions need a GUI application; without one there is nothing to restore.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        const QWindowList windows = QGuiApplication::topLevelWindows();
        if (windows.isEmpty())
            return;
        FS_LOG(Debug, "QtFileSystemInterface::activateWindow", "Active window list size: {}", windows.size());
        QWindow* window = windows.first();
        // The states are flags, so the minimised bit is tested on its own: a window that is both
        // maximised and minimised still counts. One that is not minimised is left alone.
        if (!window || !(window->windowStates() & Qt::WindowMinimized))
            return;
        // Until the splash reports 100 the start-up has not finished.
        if (m_splashItem && m_splashItem->property("loadProgress").toInt() == 100)
            window->show();
    });
}

// Only posts the request, so it can return before the program ends, and a caller on another thread
// can still finish its own work.
void QtFileSystemInterface::close()
{
    // The event loop and the window lists are the main thread's; this object lives there.
    postToThreadOf(this, [this] {
        qsizetype all = 0;
        qsizetype topLevel = 0;
        // Without a GUI application both counts stay 0; they are used for the log line only.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            all = QGuiApplication::allWindows().size();
            topLevel = QGuiApplication::topLevelWindows().size();
        }
        FS_LOG(Debug, "QtFileSystemInterface::close", "From close func: {} {}", all, topLevel);
        // Goes through the replaceable function, which by default ends the event loop with exit
        // code 0. Destructors then run as main unwinds, which is when the recent files are saved
        // again.
        m_applicationExit(0);
    });
}

void QtFileSystemInterface::setSettingsWrittenCallback(SettingsWrittenCallback callback)
{
    m_appSettings->setSettingsWrittenCallback(std::move(callback));
}

void QtFileSystemInterface::setFileDialogs(std::unique_ptr<FileDialogs> dialogs)
{
    // Ownership of the dialogs passes to the chooser, so the caller's pointer is empty afterwards.
    m_chooser->setFileDialogs(std::move(dialogs));
}

void QtFileSystemInterface::setUrlOpener(std::unique_ptr<UrlOpener> opener)
{
    m_addresses->setUrlOpener(std::move(opener));
}

void QtFileSystemInterface::setCatalogEventRaiser(CatalogEventRaiser raiser)
{
    // The store ignores an empty raiser, so a route that has been set can be replaced but not
    // removed.
    m_projects->setCatalogEventRaiser(std::move(raiser));
}

void QtFileSystemInterface::setApplicationExit(ApplicationExit exit)
{
    // An empty function is ignored, because close calls m_applicationExit without testing it and
    // an empty std::function throws when called.
    if (exit)
        m_applicationExit = std::move(exit);
}

void QtFileSystemInterface::setReadabilityCheck(ReadabilityCheck check)
{
    m_projects->setReadabilityCheck(std::move(check));
}
