#include "Logger.h"

#include "testsupport/hloggeroutput.h"

#include "logging/HLogger.h"
#include "logging/LoggerCore.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class TextLogger : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        HLoggerOutput::Get();
        Logger::setLogFolder(dir.path());
    }
    void TearDown() override { Logger::setLogFolder(QString()); }

    QString Today() const { return dir.path() + "/Malvent_" + QDate::currentDate().toString("yyyy_MM_dd") + ".txt"; }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    void MakeFile(const QString& name, qint64 size, std::chrono::seconds age) const
    {
        const std::string path = (dir.path() + "/" + name).toStdString();
        {
            QFile file(QString::fromStdString(path));
            file.open(QIODevice::WriteOnly);
        }
        fs::resize_file(path, static_cast<std::uintmax_t>(size));
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    }

    QTemporaryDir dir;
    Logger logger;
};

TEST_F(TextLogger, EntryNamesFileFunctionAndLine)
{
    logger.processLogMessage(QtDebugMsg, "/home/dev/project/x.cpp", "Foo::bar", 12, "hello");
    const QString text = QString::fromUtf8(Read(Today()));
    const QRegularExpression shape(
        R"(^Debug:    \d{4}-\d{2}-\d{2}:\d{2}_\d{2}_\d{2}\.\d{3}: x\.cpp: bar: 12: hello\)\n\n$)");
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
}

TEST_F(TextLogger, PrefixesByMessageType)
{
    const QDateTime time(QDate(2024, 5, 1), QTime(9, 8, 7, 6));
    const std::pair<int, QString> cases[] = {
        {QtDebugMsg, "Debug:    "}, {QtWarningMsg, "Warning:  "}, {QtCriticalMsg, "Critical: "},
        {QtFatalMsg, "Fatal:    "}, {QtInfoMsg, "Info:     "},
    };
    for (const auto& [type, prefix] : cases)
        EXPECT_EQ(Logger::formatEntry(type, "a/b.cpp", "ns::C::f", -3, "m", time),
                  prefix + "2024-05-01:09_08_07.006: b.cpp: f: -3: m)\n");
    EXPECT_EQ(Logger::formatEntry(7, "b.cpp", "f", 1, "m", time), QString());
}

TEST_F(TextLogger, NamesWithoutSeparatorsStayWholeAndMessagesStayLiteral)
{
    const QDateTime time(QDate(2024, 5, 1), QTime(0, 0));
    EXPECT_EQ(Logger::formatEntry(QtInfoMsg, "plain.cpp", "freeFunction", 1, "50%1 done %2", time),
              "Info:     2024-05-01:00_00_00.000: plain.cpp: freeFunction: 1: 50%1 done %2)\n");
    EXPECT_EQ(Logger::formatEntry(QtInfoMsg, "", "", 0, "", time), "Info:     2024-05-01:00_00_00.000: : : 0: )\n");
}

TEST_F(TextLogger, UnknownTypeWritesAnEmptyLine)
{
    logger.processLogMessage(7, "x.cpp", "f", 1, "ignored");
    EXPECT_EQ(Read(Today()), QByteArray("\n"));
}

TEST_F(TextLogger, RotatesOnlyAboveFiveMiB)
{
    for (const qint64 size : {qint64{5242880}, qint64{5242881}}) {
        Logger::setLogFolder(dir.path());
        for (const QString& name : Files())
            QFile::remove(dir.path() + "/" + name);
        MakeFile(QFileInfo(Today()).fileName(), size, 0s);
        logger.processLogMessage(QtWarningMsg, "x.cpp", "f", 1, "after");
        const QStringList files = Files();
        if (size == 5242880) {
            EXPECT_EQ(files.size(), 1);
            EXPECT_GT(QFileInfo(Today()).size(), size);
        } else {
            ASSERT_EQ(files.size(), 2) << files.join(',').toStdString();
            const QRegularExpression rotated(R"(^Malvent_\d{4}_\d{2}_\d{2}__\d{2}_\d{2}_\d{2}_\d{3}\.txt$)");
            const QString aside = files.filter(rotated).value(0);
            ASSERT_FALSE(aside.isEmpty()) << files.join(',').toStdString();
            EXPECT_EQ(QFileInfo(dir.path() + "/" + aside).size(), size);
            EXPECT_TRUE(Read(Today()).startsWith("Warning:  "));
        }
    }
}

TEST_F(TextLogger, RotationKeepsTheFourNewestFiles)
{
    for (int i = 1; i <= 7; ++i)
        MakeFile(QString("Malvent_2024_01_0%1__00_00_00_000.txt").arg(i), 10, std::chrono::hours(100 - i));
    MakeFile("Malvent_other.TXT", 10, std::chrono::hours(500)); // not ours: case differs
    MakeFile(QFileInfo(Today()).fileName(), 5242881, 1s);
    logger.processLogMessage(QtDebugMsg, "x.cpp", "f", 1, "first in the new file");

    QStringList ours = Files().filter(QRegularExpression(R"(^Malvent_.*\.txt$)"));
    ours.removeAll(QFileInfo(Today()).fileName());
    EXPECT_EQ(ours.size(), 4) << ours.join(',').toStdString();
    for (const char* newest : {"Malvent_2024_01_05__00_00_00_000.txt", "Malvent_2024_01_06__00_00_00_000.txt",
                               "Malvent_2024_01_07__00_00_00_000.txt"})
        EXPECT_TRUE(ours.contains(newest)) << newest;
    EXPECT_TRUE(QFile::exists(Today()));
    EXPECT_TRUE(QFile::exists(dir.path() + "/Malvent_other.TXT"));
}

TEST_F(TextLogger, FiveFilesStayFive)
{
    for (int i = 1; i <= 5; ++i)
        MakeFile(QString("Malvent_2024_01_0%1.txt").arg(i), 10, std::chrono::hours(10 * i));
    Logger::deleteOldLogs();
    EXPECT_EQ(Files().size(), 5);
    MakeFile("Malvent_2024_01_06.txt", 10, std::chrono::hours(100));
    Logger::deleteOldLogs();
    EXPECT_EQ(Files().size(), 4);
    EXPECT_FALSE(Files().contains("Malvent_2024_01_06.txt")) << "the oldest goes first";
}

TEST_F(TextLogger, WithoutAFileEachEntryIsReportedThroughHLogger)
{
    if (!HLoggerOutput::Get().Installed())
        GTEST_SKIP() << "the process-wide logger was in use before the capture";
    Logger::setLogFolder(QString());
    logger.processLogMessage(QtDebugMsg, "x.cpp", "f", 1, "nowhere");
    logger.processLogMessage(QtDebugMsg, "x.cpp", "f", 1, "nowhere");
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor(",W,Malvent,TID:", 2));
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor(",Logger.cpp,\"Cannot open logfile \",Logger::writeLog,", 2));
}

TEST_F(TextLogger, ConfiguredLevelFromItsExactName)
{
    if (!HLoggerOutput::Get().Installed())
        GTEST_SKIP() << "the process-wide logger was in use before the capture";
    const std::pair<QString, qint16> cases[] = {
        {"DEBUG", 1}, {"INFO", 2},  {"WARNING", 3}, {"ERROR", 4}, {"FATAL", 5},
        {"OFF", 0},   {"FATAL", 5}, {"debug", 5},   {"", 5},      {"Verbose", 5},
    };
    int logged = 0;
    for (const auto& [name, expected] : cases) {
        Logger::setConfiguredLogLevel(name);
        EXPECT_EQ(Logger::configuredLogLevel(), expected) << name.toStdString();
        ++logged;
    }
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("\"configuredLogLevel in Logger is updated to ", logged));
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor(
        "\"configuredLogLevel in Logger is updated to 5\",Logger::setConfiguredLogLevel,", 5));
}

TEST_F(TextLogger, EntriesFromManyThreadsStayWhole)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i)
                logger.processLogMessage(QtInfoMsg, "x.cpp", "f", t, QString("thread %1 entry %2").arg(t).arg(i));
        });
    for (auto& thread : threads)
        thread.join();
    const QStringList lines = QString::fromUtf8(Read(Today())).split('\n');
    EXPECT_EQ(lines.count(QString()), 400 + 1); // the empty line after each entry and the final split
    int entries = 0;
    for (const QString& line : lines)
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.startsWith("Info:     ") && line.endsWith(")")) << line.toStdString();
            ++entries;
        }
    EXPECT_EQ(entries, 400);
}

} // namespace
