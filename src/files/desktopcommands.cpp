/*
 * Carries out the page's requests that concern the computer rather than a project. Log settings
 * and address opening go through the file system interface, staying awake through the power
 * request, while disk space and JSON records are read here directly. Input from the page is
 * narrowed before use: log lines by rate and length, addresses by scheme, records by folder, name
 * and size. Commands with an answer fill the given response; the others report problems only to
 * the log.
 */
#include "desktopcommands.h"

#include "fsinternal.h"
#include "power_request.h"
#include "qtfilesysteminterface.h"
#include "utils/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStorageInfo>
#include <QUrl>

namespace {

constexpr const char* Caller = "FileManagementHandler::ProcessMessage";
const QString SettingsFolder = QStringLiteral("/appSettings");
const QString LogSettingsName = QStringLiteral("logSettings.json");
const QString ManualFolder = QStringLiteral("/MalventUserManual");
const QString ReleaseNotesFolder = QStringLiteral("MalventUserManual/content/a-main_pages");
// The download cache's folders under the data folder: READ_JSON reads nowhere else.
const QStringList DownloadCacheFolders{QStringLiteral("/firmwareInfo"), QStringLiteral("/firmwareUpdates"),
                                       QStringLiteral("/updateData")};

// True when the file, links resolved, lies in one of the cache's folders or below one.
bool IsInsideDownloadCache(const QString& dataPath, const QString& path)
{
    // The canonical path is empty for a file that does not exist, and it has ".." and links
    // resolved, so the prefix comparison below works on the real location.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return false;
    for (const QString& cache : DownloadCacheFolders) {
        // A cache folder that does not exist yet has an empty root and is passed over. The slash
        // added for the comparison keeps siblings out: "/data/updateData2/a.json" does not count
        // as inside "/data/updateData".
        const QString root = QFileInfo(dataPath + cache).canonicalFilePath();
        if (!root.isEmpty() && (target == root || target.startsWith(root + QLatin1Char('/'))))
            return true;
    }
    return false;
}

// The program's own records in its resources, read-only: the device capability library the page
// builds its action-group paths and meter lists from.
const QString EmbeddedRecordsFolder = QStringLiteral(":/device-definitions");

} // namespace

DesktopCommands::DesktopCommands(QString appDataPath, QtFileSystemInterface* fileSystemInterface)
    : m_appDataPath(std::move(appDataPath)),
      m_fileSystemInterface(fileSystemInterface),
      m_powerRequest(&PowerRequest::Instance()),
      m_releaseNotesFolder(QStringLiteral(":/MalventUserManual/content/a-main_pages"))
{}

void DesktopCommands::SetPowerRequest(PowerRequest* power)
{
    if (power)
        m_powerRequest = power;
}

// Reads the file anew on each call. If it holds no "log" object, the answer is the level found by
// an earlier call, or an empty text when there was none.
void DesktopCommands::getLogLevel(HandlerResponse& response)
{
    FS_LOG(Debug, Caller, "GET_LOGLEVEL");
    QJsonObject settings;
    m_fileSystemInterface->getLogLevelFile(m_appDataPath + SettingsFolder, LogSettingsName, settings);
    const QJsonValue log = settings.value(QLatin1String("log"));
    if (log.isObject()) {
        m_logLevel = log.toObject().value(QLatin1String("logType")).toString();
        FS_LOG(Debug, Caller, "logType = {}", m_logLevel);
    }
    response.response.insert("logLevel", m_logLevel);
}

// Stores the level for later starts and also applies it to the running logger, so no restart is
// needed.
void DesktopCommands::setLogLevel(const QJsonObject& data)
{
    FS_LOG(Debug, Caller, "SET_LOGLEVEL");
    const QString level = data.value(QLatin1String("logLevel")).toString();
    FS_LOG(Debug, Caller, "Requested logLevel to set: {}", level);
    m_fileSystemInterface->setLogLevelFile(m_appDataPath + SettingsFolder, LogSettingsName, level);
    Logger::setConfiguredLogLevel(level);
}

void DesktopCommands::uiLogger(const QJsonObject& data)
{
    // The limit is applied before the text is taken out, which keeps a flood of lines cheap. The
    // dropped count is logged before the admission test, so it appears even when the present line
    // is refused as well.
    std::uint64_t dropped = 0;
    const bool admitted = m_uiLogLimiter.Admit(LineRateLimiter::Clock::now(), dropped);
    if (dropped > 0)
        FS_LOG(Warning, "FileManagementHandler::uiLogger", "{} web page log lines dropped", dropped);
    if (!admitted)
        return;
    QString text = data.value(QLatin1String("loggerText")).toString();
    // The mark comes on top of the limit: a text of 2500 characters is logged as its first 2000
    // plus " [cut]".
    if (text.size() > UiLogMaxLength) {
        text.truncate(UiLogMaxLength);
        text += QStringLiteral(" [cut]");
    }
    const std::string line = text.toStdString();
    constexpr const char* UiCaller = "FileManagementHandler::uiLogger";
    // A missing or non-numeric type counts as 0 and logs as Debug; 3 and every unlisted number
    // fall to the default and log as Error.
    switch (data.value(QLatin1String("loggertype")).toInt(0)) {
    case 0:
        TAVRIN_LOG(Debug, UiCaller, line);
        break;
    case 1:
        TAVRIN_LOG(Information, UiCaller, line);
        break;
    case 2:
        TAVRIN_LOG(Warning, UiCaller, line);
        break;
    case 4:
        TAVRIN_LOG(Emergency, UiCaller, line);
        break;
    default:
        TAVRIN_LOG(Error, UiCaller, line);
        break;
    }
}

void DesktopCommands::availableDiskSpace(HandlerResponse& response)
{
    // QStorageInfo gives -1 when the path belongs to no valid volume, and that value is passed on.
    // The double sent below is exact up to 2^53 bytes.
    const qint64 available = QStorageInfo(m_appDataPath).bytesAvailable();
    FS_LOG(Debug, Caller, "Available Disk Space: {}", available);
    response.response.insert("availableSpace", static_cast<double>(available));
}

void DesktopCommands::sleepMode(const QJsonObject& data)
{
    // Only the exact text keeps the computer awake; a JSON true does not.
    const bool disabled = data.value(QLatin1String("disableSleepMode")).toString() == QLatin1String("TRUE");
    FS_LOG(Debug, Caller, "is sleep Mode disabled {}", disabled);
    m_powerRequest->SetThreadExecutionState(disabled ? PowerRequest::StayAwake : PowerRequest::ContinuousFlag);
}

void DesktopCommands::openWebAddress(const QString& address)
{
    // Only web pages: an address from the page never starts a local program or opens a file.
    const QUrl url(address, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        // toDisplayString leaves out a password contained in the address, so it does not reach the
        // log.
        FS_LOG(Warning, Caller, "Refused address: {}", url.toDisplayString());
        return;
    }
    m_fileSystemInterface->openWithDesktop(url); // the outcome is not reported
}

void DesktopCommands::openHelpUrl()
{
    FS_LOG(Debug, Caller, "OPEN HELP URL COMMAND RECEIVED");
    // fromLocalFile escapes characters such as "#" that would otherwise end the path. The address
    // goes straight to the desktop, because openWebAddress would refuse its file scheme.
    const QUrl url = QUrl::fromLocalFile(m_appDataPath + ManualFolder + QStringLiteral("/Default.htm"));
    FS_LOG(Debug, Caller, "Application Directory Path: {}", url.toString());
    m_fileSystemInterface->openWithDesktop(url);
}

// The name is looked up in the program's resources, but the file opened is the one of that name in
// the data folder, since other programs cannot open a resource path. Finding "Changelog.htm" opens
// MalventUserManual/content/a-main_pages/Changelog.htm there. The first match in an unsorted
// listing wins.
void DesktopCommands::openReleaseNotes()
{
    FS_LOG(Debug, Caller, "OPEN_RELEASE_NOTES");
    const QStringList files = QDir(m_releaseNotesFolder).entryList(QDir::Files, QDir::Unsorted);
    for (const QString& name : files) {
        if (!name.contains(QLatin1String("changelog"), Qt::CaseInsensitive))
            continue;
        m_fileSystemInterface->openWithDesktop(
            QUrl::fromLocalFile(m_appDataPath + QLatin1Char('/') + ReleaseNotesFolder + QLatin1Char('/') + name));
        return;
    }
    FS_LOG(Warning, Caller, "Failed to find changelog file");
}

void DesktopCommands::readJson(HandlerResponse& response, const QJsonObject& data)
{
    // Only absent fields give 400; a field that is present but empty goes on and ends as a missing
    // record.
    if (!data.contains(QLatin1String("filePath")) || !data.contains(QLatin1String("fileName"))) {
        response.status = 400;
        response.response.insert("error", "Failed to read file: filePath field must not be empty");
        return;
    }
    const QString folder = data.value(QLatin1String("filePath")).toString();
    const QString name = data.value(QLatin1String("fileName")).toString();
    FS_LOG(Debug, "FileManagementHandler::readJson", "getSerializedRecord() : File Path: {} File Name: {}", folder,
           name);
    // Refused names read as missing records: the page learns nothing about other files.
    response.status = 404;
    const QString missing = "The " + name + " record is not available and cannot be opened.";
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    // The embedded folder has to match exactly, so its subfolders do not count, whereas the cache
    // accepts files at any depth.
    const bool known = folder == EmbeddedRecordsFolder || IsInsideDownloadCache(m_appDataPath, path);
    if (name.isEmpty() || !FileSystemInternal::IsSingleComponent(name) || !known || !QFileInfo(path).isFile() ||
        file.size() > MaxRecordSize || !file.open(QIODevice::ReadOnly)) {
        response.response.insert("error", missing);
        return;
    }
    // The read is capped as well, in case the file grew after its size was checked. Text that is
    // not a JSON object still answers 200, with an empty object.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(MaxRecordSize));
    response.status = 200;
    response.response.insert("fileData", document.isObject() ? document.object() : QJsonObject());
}
