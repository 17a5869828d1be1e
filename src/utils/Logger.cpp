#include "Logger.h"

#include "logging/HLogger.h"

#include "logfiles/filesink.h"
#include "logfiles/retention.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr qint64 kRotateAboveBytes = 5242880; // 5 MiB
constexpr int kKeepWhenPruning = 4;
constexpr int kPruneAboveCount = 5;

struct TextLogState {
    QMutex mutex; // the file work of one entry: size test, rotation, writing
    QString folder;
    QString currentPath;
    LogFiles::FileSink file; // the current file while it is written to
    std::atomic<qint16> level{0};
};

TextLogState& State()
{
    static TextLogState state;
    return state;
}

void Warn(const QString& message, const char* callerName)
{
    TAVRIN_LOG(Warning, callerName, message.toStdString());
}

// The *Locked helpers run under State().mutex.
void UpdateLogFileNameLocked()
{
    TextLogState& state = State();
    state.currentPath =
        state.folder.isEmpty()
            ? QString()
            : state.folder + QStringLiteral("/Malvent_%1.txt").arg(QDate::currentDate().toString("yyyy_MM_dd"));
}

bool IsTextLogName(std::string_view name)
{
    constexpr std::string_view prefix = "Malvent_", extension = ".txt";
    return name.size() >= prefix.size() + extension.size() && name.substr(0, prefix.size()) == prefix &&
           name.substr(name.size() - extension.size()) == extension;
}

void DeleteOldLogsLocked()
{
    TextLogState& state = State();
    if (state.folder.isEmpty())
        return;
    try {
        std::vector<LogFiles::FamilyFile> files;
        std::string error;
        if (!LogFiles::ListFamily(state.folder.toStdString(), IsTextLogName, LogFiles::Oldest::ByWrite, files, error))
            return;
        // The file just started is not one of the old ones.
        std::erase_if(files, [&](const LogFiles::FamilyFile& file) { return file.path == state.file.Path(); });
        if (files.size() > static_cast<std::size_t>(kPruneAboveCount))
            LogFiles::PruneOldest(files, kKeepWhenPruning, std::nullopt);
    } catch (...) {
        Warn(QStringLiteral("Logger::deleteOldLogs() : Exception in deleting Old Logs"), "Logger::deleteOldLogs");
    }
}

// Opens the current file for appending, renamed aside past 5 MiB.
bool OpenCurrentLocked()
{
    TextLogState& state = State();
    if (state.file.IsOpen() && state.file.Path() == state.currentPath.toStdString())
        return true;
    state.file.Close();
    if (state.currentPath.isEmpty())
        return false;
    LogFiles::Policy policy;
    policy.append = true;
    policy.rotate = true;
    policy.maxBytes = kRotateAboveBytes;
    policy.retire = LogFiles::Policy::Retire::Rename;
    policy.retiredPath = [](const std::string&) {
        const QDateTime now = QDateTime::currentDateTime();
        return (State().folder +
                QStringLiteral("/Malvent_%1__%2.txt")
                    .arg(now.toString(QStringLiteral("yyyy_MM_dd")), now.toString(QStringLiteral("hh_mm_ss_zzz"))))
            .toStdString();
    };
    policy.nextPath = [] {
        UpdateLogFileNameLocked();
        return State().currentPath.toStdString();
    };
    policy.rotated = [](const std::string&) { DeleteOldLogsLocked(); };
    state.file.SetPolicy(std::move(policy));
    std::string error;
    return state.file.Open(state.currentPath.toStdString(), error);
}

void WriteLogLocked(const QString& text)
{
    const QString path = State().currentPath;
    try {
        if (!OpenCurrentLocked()) {
            Warn(QStringLiteral("Cannot open logfile ") + path, "Logger::writeLog");
            return;
        }
        std::string error;
        if (!State().file.WriteLine(text.toStdString(), error))
            Warn(QStringLiteral("LogUtils::writeLog() : Cannot open/write logfile ") + path, "Logger::writeLog");
    } catch (...) {
        Warn(QStringLiteral("LogUtils::writeLog() : Cannot open/write logfile ") + path, "Logger::writeLog");
    }
}

} // namespace

void Logger::setLogFolder(const QString& folder)
{
    QMutexLocker lock(&State().mutex);
    State().file.Close();
    State().folder = folder;
    UpdateLogFileNameLocked();
}

QString Logger::logFolder()
{
    QMutexLocker lock(&State().mutex);
    return State().folder;
}

QString Logger::currentLogFilePath()
{
    QMutexLocker lock(&State().mutex);
    return State().currentPath;
}

void Logger::deleteOldLogs()
{
    QMutexLocker lock(&State().mutex);
    DeleteOldLogsLocked();
}

void Logger::updateLogFileName()
{
    QMutexLocker lock(&State().mutex);
    UpdateLogFileNameLocked();
}

void Logger::writeLog(const QString& text)
{
    QMutexLocker lock(&State().mutex);
    WriteLogLocked(text);
}

void Logger::setConfiguredLogLevel(const QString& level)
{
    static const QString names[] = {"OFF", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
    for (qint16 value = 0; value < static_cast<qint16>(std::size(names)); ++value) {
        if (level == names[value]) {
            State().level = value;
            break;
        }
    }
    TAVRIN_LOG(Information, "Logger::setConfiguredLogLevel",
               "configuredLogLevel in Logger is updated to " + std::to_string(State().level.load()));
}

qint16 Logger::configuredLogLevel()
{
    return State().level.load();
}

QString Logger::formatEntry(int type, const QString& file, const QString& function, int line, const QString& message,
                            const QDateTime& time)
{
    QString pattern;
    switch (type) {
    case QtDebugMsg:
        pattern = QStringLiteral("Debug:    %1: %2: %3: %4: %5)\n");
        break;
    case QtWarningMsg:
        pattern = QStringLiteral("Warning:  %1: %2: %3: %4: %5)\n");
        break;
    case QtCriticalMsg:
        pattern = QStringLiteral("Critical: %1: %2: %3: %4: %5)\n");
        break;
    case QtFatalMsg:
        pattern = QStringLiteral("Fatal:    %1: %2: %3: %4: %5)\n");
        break;
    case QtInfoMsg:
        pattern = QStringLiteral("Info:     %1: %2: %3: %4: %5)\n");
        break;
    default:
        return QString();
    }
    const QString fileName = file.mid(file.lastIndexOf(QDir::separator()) + 1);
    const qsizetype scope = function.lastIndexOf(QStringLiteral("::"));
    const QString functionName = scope < 0 ? function : function.mid(scope + 2);
    // One pass, so a "%n" inside the message or a name is never substituted again.
    return pattern.arg(time.toString(QStringLiteral("yyyy-MM-dd:hh_mm_ss.zzz")), fileName, functionName,
                       QString::number(line), message);
}

void Logger::processLogMessage(int type, const QString& file, const QString& function, int line, const QString& message)
{
    const QString entry = formatEntry(type, file, function, line, message, QDateTime::currentDateTime());
    QMutexLocker lock(&State().mutex);
    try {
        // Past 5 MiB the file is renamed aside and a new one started (see OpenCurrentLocked).
        WriteLogLocked(entry);
    } catch (...) {
        Warn(QStringLiteral("LogUtils::myMessageHandler() : Exception in writing log"), "Logger::processLogMessage");
    }
}
