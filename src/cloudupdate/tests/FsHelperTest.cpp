// The download cache in temporary folders: the two indexes, downloads and their MD5 check,
// deletes, records, listings, the installer purge and the names the cache refuses.
#include "fs_helper.h"

#include "controlapi/caslogging.h"

#include "testsupport/linecapture.h"
#include "testsupport/tempfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FsHelperTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        CASLogging::SetCasLogCallback(
            [this](CASLogging::LogLevel level, const std::string& message, const std::string&, int,
                   const std::string&) { log.Add(std::to_string(static_cast<int>(level)) + " " + message); });
    }
    void TearDown() override { CASLogging::SetCasLogCallback({}); }

    fs::path Data() const { return folder / "data"; }
    fs::path Info() const { return Data() / "firmwareInfo"; }
    fs::path Updates() const { return Data() / "firmwareUpdates"; }
    fs::path UpdateData() const { return Data() / "updateData"; }

    TestSupport::LineCapture log;
};

TEST_F(FsHelperTest, ConstructionLaysOutTheFoldersItWritesInto)
{
    FsHelper helper(Q(Data()));
    EXPECT_TRUE(fs::is_directory(Info()));
    EXPECT_TRUE(fs::is_directory(Updates()));
    EXPECT_FALSE(fs::exists(UpdateData())); // made on the first write into it
    EXPECT_EQ(helper.getFirmwareUpdatesPath(), Q(Updates()));
    EXPECT_EQ(helper.getUpdateDataPath(), Q(UpdateData()));
    EXPECT_EQ(helper.getFirmwareRecordFileName(), "firmwareRecord.json");
    EXPECT_EQ(helper.getSkippedUpdatesFileName(), "skippedUpdates.json");
}

TEST_F(FsHelperTest, TheCachedIndexWinsOverThePackagedOneOnlyWhenItIsAReadableFile)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        bool found;
        std::string index;
    };
    const std::vector<Case> cases{
        {"both missing", [](const fs::path&) {}, false, ""},
        {"packaged only", [](const fs::path& info) { Write(info / "defaultFirmwareInfo.json", "packaged"); }, true,
         "packaged"},
        {"both",
         [](const fs::path& info) {
             Write(info / "defaultFirmwareInfo.json", "packaged");
             Write(info / "firmwareInfo.json", "cached");
         },
         true, "cached"},
        {"a folder as cached index",
         [](const fs::path& info) {
             Write(info / "defaultFirmwareInfo.json", "packaged");
             fs::create_directories(info / "firmwareInfo.json");
         },
         true, "packaged"},
        {"an oversized cached index",
         [](const fs::path& info) {
             Write(info / "defaultFirmwareInfo.json", "packaged");
             Write(info / "firmwareInfo.json", "");
             fs::resize_file(info / "firmwareInfo.json", FsHelper::MaxIndexBytes + 1); // sparse
         },
         true, "packaged"},
        {"folders as both",
         [](const fs::path& info) {
             fs::create_directories(info / "defaultFirmwareInfo.json");
             fs::create_directories(info / "firmwareInfo.json");
         },
         false, ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(Data());
        FsHelper helper(Q(Data()));
        c.arrange(Info());
        QString index = "untouched";
        FileSystemError response;
        EXPECT_EQ(helper.getCachedFirmwareInfo(index, response), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(index.toStdString(), c.index) << c.name;
            EXPECT_EQ(response.code, 200u) << c.name;
        } else {
            EXPECT_EQ(response.code, 404u) << c.name;
            EXPECT_EQ(response.message, "The firmware info cache is not available and cannot be opened.") << c.name;
        }
    }
    EXPECT_TRUE(
        log.Has("2 Unable to load either cloud or built-in firmware info file, devices will show as incompatible"));
}

TEST_F(FsHelperTest, CachingTheIndexReplacesItAndReportsAFailedWrite)
{
    FsHelper helper(Q(Data()));
    FileSystemError response;
    ASSERT_TRUE(helper.cacheFirmwareInfo("{\"v\":1}", response));
    ASSERT_TRUE(helper.cacheFirmwareInfo("{\"v\":2}", response));
    EXPECT_EQ(Read(Info() / "firmwareInfo.json"), "{\"v\":2}");
    EXPECT_EQ(response.code, 200u);
    // The folder cannot be made: a plain file stands in its place.
    fs::remove_all(Info());
    Write(Info(), "in the way");
    EXPECT_FALSE(helper.cacheFirmwareInfo("{\"v\":3}", response));
    EXPECT_EQ(response.code, 500u);
    EXPECT_EQ(response.message, "Failed to cache firmware info. An internal error occurred while trying to save.");
}

TEST_F(FsHelperTest, DownloadsAreSavedWholeAndCheckedAgainstTheirHash)
{
    FsHelper helper(Q(Data()));
    const QByteArray bytes = "firmware image bytes";
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    FileSystemError response;
    ASSERT_TRUE(helper.saveDownload(Q(UpdateData()), bytes, "fw-1.2.bin", response)); // makes the folder
    EXPECT_EQ(response.code, 200u);
    EXPECT_EQ(Read(UpdateData() / "fw-1.2.bin"), bytes.toStdString());
    struct Case {
        QString name, hash;
        bool valid;
    };
    const std::vector<Case> cases{
        {"fw-1.2.bin", md5, true},
        {"fw-1.2.bin", md5.toUpper(), true},
        {"fw-1.2.bin", md5.left(31) + "0", false},
        {"fw-1.2.bin", "", false},
        {"missing.bin", QString::fromLatin1(QCryptographicHash::hash("", QCryptographicHash::Md5).toHex()), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(helper.validateDownload(Q(UpdateData()), c.name, c.hash), c.valid)
            << c.name.toStdString() << " " << c.hash.toStdString();
    EXPECT_TRUE(log.Has("0 Download fw-1.2.bin valid: 1"));
    EXPECT_TRUE(log.Has("0 Download missing.bin valid: 0"));
}

TEST_F(FsHelperTest, DeletesTouchOnlyRegularFilesOfTheFirmwareFolder)
{
    FsHelper helper(Q(Data()));
    Write(Updates() / "fw.bin", "x");
    fs::permissions(Updates() / "fw.bin", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directories(Updates() / "folder.bin");
    Write(folder / "outside.bin", "keep");
    fs::permissions(folder / "outside.bin", fs::perms::owner_read);
    fs::create_symlink(folder / "outside.bin", Updates() / "link.bin");

    struct Case {
        QString name;
        bool result;
        unsigned code; // the response after the call (the caller presets 200 "OK" ... here 1)
    };
    const std::vector<Case> cases{
        {"fw.bin", true, 200},   // read-only: the owner's write bit is added, then it goes
        {"fw.bin", true, 1},     // gone now: counts as deleted, response untouched
        {"", true, 1},           // names no file
        {"folder.bin", true, 1}, // not a file
        {"link.bin", true, 1},   // a link is not a download
        {"../outside.bin", false, 500},
        {"sub/fw.bin", false, 500},
    };
    for (const Case& c : cases) {
        FileSystemError response;
        response.Set(1, "preset");
        EXPECT_EQ(helper.deleteFirmwareDownload(c.name, response), c.result) << c.name.toStdString();
        EXPECT_EQ(response.code, c.code) << c.name.toStdString();
    }
    EXPECT_FALSE(fs::exists(Updates() / "fw.bin"));
    EXPECT_TRUE(fs::is_directory(Updates()));
    EXPECT_TRUE(fs::is_directory(Updates() / "folder.bin"));
    EXPECT_TRUE(fs::is_symlink(Updates() / "link.bin"));
    EXPECT_EQ(Read(folder / "outside.bin"), "keep");
    EXPECT_EQ(fs::status(folder / "outside.bin").permissions() & fs::perms::all, fs::perms::owner_read);
}

TEST_F(FsHelperTest, RecordsRoundTripAndAMissingOrOversizedOneIsNotAvailable)
{
    FsHelper helper(Q(Data()));
    const std::map<QString, QString> skipped{{"SPK-1", "2.0.0"}, {"SPK-2", "1.1"}};
    const QString text = FsHelper::serializeRecord(skipped, "className", "version");
    FileSystemError response;
    QString read;
    EXPECT_FALSE(helper.getSerializedRecord(read, Q(UpdateData()), "skippedUpdates.json", response));
    EXPECT_EQ(response.code, 404u);
    EXPECT_EQ(response.message, "The skippedUpdates.json record is not available and cannot be opened.");
    ASSERT_TRUE(helper.saveSerializedRecord(text, Q(UpdateData()), "skippedUpdates.json", response));
    ASSERT_TRUE(helper.getSerializedRecord(read, Q(UpdateData()), "skippedUpdates.json", response));
    EXPECT_EQ(response.code, 200u);
    EXPECT_EQ(FsHelper::parseRecord(read, "className", "version", false), skipped);
    EXPECT_TRUE(read.contains("\n    {")); // indented

    Write(Updates() / "firmwareRecord.json", "");
    fs::resize_file(Updates() / "firmwareRecord.json", FsHelper::MaxRecordBytes + 1);
    EXPECT_FALSE(helper.getSerializedRecord(read, Q(Updates()), "firmwareRecord.json", response));
    EXPECT_EQ(response.code, 404u);

    // A folder where the record goes: the write fails and says so.
    fs::create_directories(Updates() / "blocked.json");
    EXPECT_FALSE(helper.saveSerializedRecord("[]", Q(Updates()), "blocked.json", response));
    EXPECT_EQ(response.code, 500u);
    EXPECT_EQ(response.message,
              "Failed to save the blocked.json record. An internal error occurred while trying to save.");
}

TEST_F(FsHelperTest, RecordsAreReadLeniently)
{
    struct Case {
        const char* text;
        std::map<QString, QString> expected;
    };
    const std::vector<Case> cases{
        {"{\"fileHash\":\"a\"}", {}},
        {"not json", {}},
        {"[{\"fileHash\":\"a\",\"fileName\":\"a.bin\"},{\"fileHash\":\"a\",\"fileName\":\"b.bin\"}]", {{"a", "b.bin"}}},
        {"[{\"fileName\":\"c.bin\"},7]", {{"", "c.bin"}}},
        // Names read back are cache names or dropped; the earlier entry of a key stays.
        {"[{\"fileHash\":\"a\",\"fileName\":\"a.bin\"},{\"fileHash\":\"a\",\"fileName\":\"../a.bin\"},"
         "{\"fileHash\":\"b\",\"fileName\":\"/etc/passwd\"},{\"fileHash\":\"c\"}]",
         {{"a", "a.bin"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FsHelper::parseRecord(c.text, "fileHash", "fileName", true), c.expected) << c.text;
}

TEST_F(FsHelperTest, EscapingNamesAreRefusedEverywhere)
{
    FsHelper helper(Q(Data()));
    Write(folder / "secret.json", "secret");
    const std::vector<QString> names{
        "../secret.json", "../../x", "a/b", "a\\b", ".", "..", QString("x") + QChar(0) + "y", "/etc/passwd", ""};
    for (const QString& name : names) {
        EXPECT_FALSE(FsHelper::isCacheFileName(name)) << name.toStdString();
        FileSystemError response;
        EXPECT_FALSE(helper.saveDownload(Q(Updates()), "bytes", name, response)) << name.toStdString();
        EXPECT_EQ(response.code, 500u);
        EXPECT_FALSE(helper.saveSerializedRecord("[]", Q(Updates()), name, response)) << name.toStdString();
        QString read;
        EXPECT_FALSE(helper.getSerializedRecord(read, Q(Updates()), name, response)) << name.toStdString();
        EXPECT_TRUE(read.isEmpty());
        EXPECT_FALSE(helper.validateDownload(Q(Updates()), name, "")) << name.toStdString();
    }
    EXPECT_EQ(Read(folder / "secret.json"), "secret");
    for (const QString& name : {QString("fw.bin"), QString(".hidden"), QString("a..b")})
        EXPECT_TRUE(FsHelper::isCacheFileName(name)) << name.toStdString();
}

TEST_F(FsHelperTest, ListingsSplitNamesAtTheLastDotAndIgnoreLetterCase)
{
    FsHelper helper(Q(Data()));
    Write(UpdateData() / "Setup.2.EXE", "12345");
    Write(UpdateData() / "sub" / "setup", "1");
    Write(UpdateData() / "sub" / ".setuprc", "1");
    Write(UpdateData() / "other.txt", "1");
    std::vector<FileInfo> files;
    ASSERT_TRUE(helper.getFileList(Q(UpdateData()), "setup*", files));
    std::map<QString, FileInfo> byName;
    for (const FileInfo& f : files)
        byName[f.path + "|" + f.name + "|" + f.extension] = f;
    ASSERT_EQ(byName.size(), 2u) << log.All();
    const FileInfo& exe = byName.at(Q(UpdateData()) + "|Setup.2|.EXE");
    EXPECT_EQ(exe.size, "5");
    EXPECT_EQ(exe.dateModified,
              QString::number(QFileInfo(Q(UpdateData() / "Setup.2.EXE")).lastModified().toSecsSinceEpoch()));
    EXPECT_EQ(byName.count(Q(UpdateData() / "sub") + "|setup|.malv"), 1u);
    files.clear();
    ASSERT_TRUE(helper.getFileList(Q(UpdateData()), ".setup*", files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, ".setuprc");
    EXPECT_EQ(files[0].extension, ".malv");
}

TEST_F(FsHelperTest, InstallersOfEarlierRunsArePurgedAtConstruction)
{
    Write(UpdateData() / "OrvexMalventSetup-1.10.exe", "old");
    Write(UpdateData() / "nested" / "deeper" / "OrvexMalventSetup.exe", "old");
    fs::permissions(UpdateData() / "nested" / "deeper" / "OrvexMalventSetup.exe", fs::perms::owner_read);
    Write(UpdateData() / "OrvexMalventSetup-1.10.zip", "keep");
    Write(UpdateData() / "skippedUpdates.json", "[]");
    Write(UpdateData() / "OrvexMalventSetup-UPPER.EXE", "keep"); // listed, but its ".exe" twin is absent
    FsHelper helper(Q(Data()));
    EXPECT_FALSE(fs::exists(UpdateData() / "OrvexMalventSetup-1.10.exe"));
    EXPECT_FALSE(fs::exists(UpdateData() / "nested" / "deeper" / "OrvexMalventSetup.exe"));
    EXPECT_TRUE(fs::exists(UpdateData() / "OrvexMalventSetup-1.10.zip"));
    EXPECT_TRUE(fs::exists(UpdateData() / "skippedUpdates.json"));
    EXPECT_TRUE(fs::exists(UpdateData() / "OrvexMalventSetup-UPPER.EXE"));
    EXPECT_TRUE(log.Has("0 Deleted obsolete cached SW download: " + (UpdateData() / "nested/deeper").string() +
                        "/OrvexMalventSetup.exe"));
    EXPECT_TRUE(log.Has("2 Failed to delete obsolete SW, file couldn't be found: " + UpdateData().string() +
                        "/OrvexMalventSetup-UPPER.exe"));
}

} // namespace
