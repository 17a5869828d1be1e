// Every file the program replaces, written onto a full disk: the write is reported as failed, the
// previous file keeps every byte, and no temporary is left beside it. The disk is a small tmpfs of
// the test's own, in a mount namespace of a child process.

#include "eventlogdownload.h"
#include "file_dialogs.h"
#include "qtfilesysteminterface.h"
#include "safefile.h"

#include "testsupport/hloggeroutput.h"
#include "testsupport/qttestapp.h"
#include "testsupport/smalldisk.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// 1,048,576 bytes. The disk has to hold every row's earlier file before it is filled, and every
// new file again once it is freed.
constexpr std::size_t DiskBytes = 1024 * 1024;
// A few KiB: small enough to sit in a device's buffer until the flush.
const std::string NewText(4255, 'n');

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Describes a file in the way the interface takes it, as folder, name and extension. Rows differ
// in what they put in the name: "Show" stands for Show.malv, while the manifest row passes its
// whole file name. The row's target says which file is really meant.
FileInfo Record(const fs::path& folder, const QString& name, const QString& extension = QString())
{
    FileInfo info;
    info.path = Q(folder);
    info.name = name;
    info.extension = extension;
    return info;
}

// The names in a folder, the filler of the disk left out.
std::set<std::string> Names(const fs::path& folder)
{
    // Looks at this one folder only, not below it. A set makes two listings comparable whatever
    // order the directory iterator returns.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != ".filler")
            names.insert(entry.path().filename().string());
    return names;
}

// One file the program replaces: what stands there before, and the write that replaces it, true
// when the write reported success.
struct Replacement {
    const char* name;
    fs::path target;      // relative to the disk
    std::string previous; // its content before the write
    // Called twice per row, first on the full disk and then with room again, so it must be
    // repeatable. Where the program's call gives no result to test, the lambda reads the file back
    // and derives the answer from that.
    std::function<bool(const fs::path& disk, QtFileSystemInterface& files)> write;
};

// The order of the rows matters for the recovery pair. The archive row fails on the full disk and
// must leave recovery.zip readable, or the unpacking row after it would fail for want of an
// archive instead of for want of space.
std::vector<Replacement> Replacements()
{
    // Captured by value in the lambdas, because they run long after this function has returned.
    const QByteArray text = QByteArray::fromStdString(NewText);
    const std::string previousProject = R"({"audioSettings":{},"venueDataModel":{},"version":"1.8"})";
    return {
        {"WriteAtomically", "plain.txt", "the previous text",
         [text](const fs::path& disk, QtFileSystemInterface&) {
             return SafeFile::WriteAtomically(Q(disk / "plain.txt"), text) == SafeFile::WriteStatus::Written;
         }},
        {"a writer in pieces", "pieces.txt", "the previous pieces",
         [text](const fs::path& disk, QtFileSystemInterface&) {
             SafeFile::Writer writer(Q(disk / "pieces.txt"));
             if (writer.Open() != SafeFile::WriteStatus::Written)
                 return false;
             // The 4255 bytes go in as pieces of 100 and 4155. Neither result is looked at here,
             // so a piece that did not fit has to surface in the status of Commit().
             writer.Write(text.left(100));
             writer.Write(text.mid(100));
             return writer.Commit() == SafeFile::WriteStatus::Written;
         }},
        {"a save file committed by its owner", "download.bin", "the previous download",
         [text](const fs::path& disk, QtFileSystemInterface&) {
             QSaveFile file(Q(disk / "download.bin"));
             if (!file.open(QIODevice::WriteOnly))
                 return false;
             // The result of write() is ignored on purpose of the row: CommitSaveFile() alone must
             // report the loss. QSaveFile writes to a temporary beside the target and touches the
             // target only on commit.
             file.write(text);
             return SafeFile::CommitSaveFile(file);
         }},
        {"a project file", "Show.malv", previousProject,
         [text](const fs::path& disk, QtFileSystemInterface& files) {
             FileInfo info = Record(disk, "Show");
             FileSystemError error;
             const bool saved = files.saveFile(info, QString::fromUtf8(text), error, false, true);
             // Checked only on failure, so the pass with room skips it. The user must be told that
             // the disk is full, not merely that saving failed.
             if (!saved) {
                 EXPECT_EQ(error.code, 507u);
                 EXPECT_EQ(error.message, QStringLiteral("Failed to save the file. The disk is full."));
             }
             return saved;
         }},
        {"the manifest", "MalvManifest.json", R"({"name":"Show"})",
         [text](const fs::path& disk, QtFileSystemInterface& files) {
             FileSystemError error;
             const bool saved =
                 files.saveTempFile(Record(disk, "MalvManifest.json"), QString::fromUtf8(text), error, false);
             // Holds in both passes: code 200 together with a failed save, or another code with a
             // good one, breaks the row.
             EXPECT_EQ(error.code == 200u, saved);
             return saved;
         }},
        {"the recovery archive", "recovery.zip", std::string(),
         [text](const fs::path& disk, QtFileSystemInterface& files) {
             // The row's previous content is empty in the table because an archive's bytes are not
             // known beforehand. The test makes a real archive and stores its bytes in the row.
             return files.zipFile(Record(disk, "recovery"), text);
         }},
        {"a project unpacked from its archive", "recovery.malv", previousProject,
         [](const fs::path& disk, QtFileSystemInterface& files) {
             // One record serves as source and destination: recovery.zip is read and recovery.malv
             // is replaced.
             const FileInfo archive = Record(disk, "recovery");
             return files.unzipFile(archive, archive);
         }},
        {"the application settings",
         "data/appSettings/appSettings_" + QtFileSystemInterface::appSettingsVersionText().toStdString() + ".json",
         R"({"theme":"dark"})",
         [text](const fs::path&, QtFileSystemInterface& files) {
             FileSystemError error;
             return files.saveAppSettings(QString::fromUtf8(text), error);
         }},
        {"the preferred folder", "data/appSettings/preferredDirectory.txt", "/home/previous",
         [](const fs::path& disk, QtFileSystemInterface& files) {
             // This call's outcome is not used, so the row asks for the folder again. Any answer
             // other than the earlier "/home/previous" counts as written, including a cut-off
             // path, which would then fail the full-disk pass.
             files.createPreferredDirectoryLocationFile(Q(disk) + "/" + QString(300, QLatin1Char('x')));
             return files.getPreferredDirectoryLocation() != QLatin1String("/home/previous");
         }},
        {"the recent-files list", "data/recentFiles/recentFiles.json", "[]",
         [](const fs::path& disk, QtFileSystemInterface& files) {
             // A listed project opened again: the list is rewritten with its new times.
             QFile listed(Q(disk / "Listed.malv"));
             FileInfo info = Record(disk, "Listed", ".malv");
             files.addToRecentFiles(info, listed);
             files.saveRecentFiles();
             // The file starts as "[]", so finding "Listed" in it proves that the new list reached
             // the disk and not only the list in memory.
             return TestSupport::ReadFile(disk / "data/recentFiles/recentFiles.json").find("Listed") !=
                    std::string::npos;
         }},
        {"the log settings", "logSettings.json", R"({"log":{"logType":"info"}})",
         [](const fs::path& disk, QtFileSystemInterface& files) {
             files.setLogLevelFile(Q(disk), "logSettings.json", QString(5000, QLatin1Char('d')));
             QJsonObject settings;
             files.getLogLevelFile(Q(disk), "logSettings.json", settings);
             // A missing key gives an empty string here, which also differs from "info". Damaged
             // settings therefore count as changed and fail the full-disk pass.
             return settings.value("log").toObject().value("logType").toString() != QLatin1String("info");
         }},
        {"an event log copied into place", "Device Log.csv", "Device,Time\nold,row\n",
         [text](const fs::path& disk, QtFileSystemInterface&) {
             // The copy's source lies off the full disk, as the download's work folder may.
             TestSupport::TempFolder elsewhere("malvent-full-disk-source");
             const fs::path source = elsewhere / "download.csv";
             EXPECT_TRUE(TestSupport::WriteFile(source, text.toStdString()));
             QString error;
             const bool copied = EventLogDownload::CopyIntoPlace(Q(source), Q(disk / "Device Log.csv"), error);
             // The error text must be empty exactly when the copy succeeded.
             EXPECT_EQ(error.isEmpty(), copied);
             return copied;
         }},
        {"event logs combined", "Combined.csv", "Device,Time\nold,row\n",
         [text](const fs::path& disk, QtFileSystemInterface&) {
             TestSupport::TempFolder elsewhere("malvent-full-disk-source");
             EXPECT_TRUE(TestSupport::WriteFile(elsewhere / "a.csv", "Device,Time\n" + text.toStdString()));
             EXPECT_TRUE(TestSupport::WriteFile(elsewhere / "b.csv", "Device,Time\n" + text.toStdString()));
             return EventLogDownload::CombineCsvFiles({Q(elsewhere / "a.csv"), Q(elsewhere / "b.csv")},
                                                      Q(disk / "Combined.csv"));
         }},
    };
}

// GoogleTest skips tests with the DISABLED_ prefix in a normal run. This one is started by name
// from the test at the end, in a process that has the small disk.
TEST(FullDiskChild, DISABLED_EveryReplacedFileStaysWholeAndTheWriteFails)
{
    MALVENT_SMALL_DISK(disk, DiskBytes);
    CoreTest::EnsureGuiApp();
    HLoggerOutput::Get();
    // The program's own data folder lies on the small disk too, so its settings and recent-files
    // list run out of room with the rest.
    const fs::path data = disk / "data";
    QtFileSystemInterface files(Q(data), Q(disk / "documents"), nullptr);
    files.setFileDialogs(std::make_unique<ScriptedFileDialogs>());

    std::vector<Replacement> rows = Replacements();
    // What stands there before: written while the disk has room.
    for (Replacement& row : rows) {
        fs::create_directories((disk / row.target).parent_path());
        // The archive is made by the program itself so that it can be unpacked again. The name is
        // compared as std::string because comparing two char pointers would compare addresses.
        if (row.target.extension() == ".zip" || row.name == std::string("a project unpacked from its archive")) {
            ASSERT_TRUE(files.zipFile(Record(disk.Path(), "recovery"), "the previous recovery copy"));
            if (row.target.extension() == ".zip")
                row.previous = TestSupport::ReadFile(disk / row.target);
        }
        if (row.target.extension() != ".zip") {
            ASSERT_TRUE(TestSupport::WriteFile(disk / row.target, row.previous)) << row.name;
        }
    }
    ASSERT_TRUE(TestSupport::WriteFile(disk / "Listed.malv", "{}")); // the recent-files row's project
    // Taken once all earlier files exist, Listed.malv included, so a name that turns up later can
    // only come from a write. Rows sharing a folder store the same listing under one key.
    std::map<fs::path, std::set<std::string>> before;
    for (const Replacement& row : rows)
        before[(disk / row.target).parent_path()] = Names((disk / row.target).parent_path());

    ASSERT_TRUE(disk.Fill());
    for (const Replacement& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.write(disk.Path(), files));
        // Read right after the row's own write, so damage is reported under the name of the row
        // that caused it.
        EXPECT_EQ(TestSupport::ReadFile(disk / row.target), row.previous);
    }
    // Compared for equality, so a file that vanished is caught as well as one too many. This must
    // come before the disk is freed, since the later writes may add names.
    for (const auto& [folder, names] : before)
        EXPECT_EQ(Names(folder), names) << folder << ": a temporary was left behind";

    // With room again the same writes go through.
    disk.Free();
    for (const Replacement& row : rows) {
        SCOPED_TRACE(row.name);
        // Shows that the failures above came from the lack of space and not from a wrong path or
        // argument in the row.
        EXPECT_TRUE(row.write(disk.Path(), files));
        EXPECT_NE(TestSupport::ReadFile(disk / row.target), row.previous);
    }
}

TEST(FullDiskTest, EveryReplacedFileStaysWholeAndTheWriteFails)
{
    // The string must match the suite and test name above letter for letter; rename both together.
    TestSupport::ExpectPassesOnASmallDisk("FullDiskChild.DISABLED_EveryReplacedFileStaysWholeAndTheWriteFails");
}

} // namespace
