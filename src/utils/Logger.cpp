#include "Logger.h"

#include "logging/HLogger.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

constexpr qint64 kRotateAboveBytes = 5242880; // 5 MiB
constexpr int kKeepWhenPruning = 4;
constexpr int kPruneAboveCount = 5;

struct TextLogState {
    QMutex mutex; // the file work of one entry: size test, rotation, writing
    QString folder;
    QString currentPath;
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

void DeleteOldLogsLocked()
{
    TextLogState& state = State();
    if (state.folder.isEmpty())
        return;
    try {
        const QDir dir(state.folder);
        const QFileInfoList files = dir.entryInfoList(
            {QStringLiteral("Malvent_*.txt")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::CaseSensitive,
            QDir::Time | QDir::Reversed); // oldest first
        if (files.size() > kPruneAboveCount) {
            for (qsizetype i = 0; i < files.size() - kKeepWhenPruning; ++i)
                QFile::remove(files[i].absoluteFilePath());
        }
    } catch (...) {
        Warn(QStringLiteral("Logger::deleteOldLogs() : Exception in deleting Old Logs"), "Logger::deleteOldLogs");
    }
}

void WriteLogLocked(const QString& text)
{
    const QString path = State().currentPath;
    try {
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            file.write(text.toUtf8());
            file.write("\n");
            file.flush();
        } else {
            Warn(QStringLiteral("Cannot open logfile ") + path, "Logger::writeLog");
        }
        file.close();
    } catch (...) {
        Warn(QStringLiteral("LogUtils::writeLog() : Cannot open/write logfile ") + path, "Logger::writeLog");
    }
}

} // namespace

void Logger::setLogFolder(const QString& folder)
{
    QMutexLocker lock(&State().mutex);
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

    TextLogState& state = State();
    QMutexLocker lock(&state.mutex);
    try {
        const QFileInfo current(state.currentPath);
        if (!state.currentPath.isEmpty() && current.size() > kRotateAboveBytes) {
            const QDateTime now = QDateTime::currentDateTime();
            const QString rotated = state.folder + QStringLiteral("/Malvent_%1__%2.txt")
                                                       .arg(now.toString(QStringLiteral("yyyy_MM_dd")),
                                                            now.toString(QStringLiteral("hh_mm_ss_zzz")));
            QFile::rename(state.currentPath, rotated);
            DeleteOldLogsLocked();
            UpdateLogFileNameLocked();
        }
        WriteLogLocked(entry);
    } catch (...) {
        Warn(QStringLiteral("LogUtils::myMessageHandler() : Exception in writing log"), "Logger::processLogMessage");
    }
}
