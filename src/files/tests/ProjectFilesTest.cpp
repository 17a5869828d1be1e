// Project files: listing, naming, loading and saving, and autosave's small text files.

#include "filesystemfixture.h"

#include <QDateTime>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

// These tests go through the whole file system interface, with its recent files and raised events.
// Within them "fs->" is the interface held by the fixture, while "fs::" is still std::filesystem,
// because a name before "::" is looked up among namespaces and types only.
class ProjectFilesTest : public FileSystemFixture {
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        Make();
    }
    // A success set in advance: a failing call must overwrite it, so a forgotten code shows up as
    // 200.
    static FileSystemError Preset() { return FileSystemError{200, "OK"}; }
    std::vector<FileInfo> Recent()
    {
        FileSystemError error;
        return fs->getRecentFiles(error, 1000);
    }
    // Folder and name must both match, since projects of the same name may lie in different
    // folders.
    bool InRecent(const fs::path& folder, const QString& name)
    {
        for (const FileInfo& info : Recent())
            if (info.path == Q(folder) && info.name == name)
                return true;
        return false;
    }
};

// Lists and sorts by name, so the tests do not depend on the order in which the folder is walked.
// It also checks that a successful listing leaves the caller's error alone, even for a folder that
// is missing.
std::vector<FileInfo> List(QtFileSystemInterface& fs, const fs::path& folder, const QString& filter)
{
    std::vector<FileInfo> files;
    FileSystemError error{0, "untouched"};
    EXPECT_TRUE(fs.getFileList(Q(folder), filter, files, error));
    EXPECT_EQ(error.code, 0u);
    std::sort(files.begin(), files.end(), [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
    return files;
}

TEST_F(ProjectFilesTest, TheListWalksSubfoldersButNotHiddenOnesAndSplitsAtTheLastDot)
{
    const fs::path docs = documentsPath;
    Put(docs / "a.b.malv", "12345");
    // The upper-case ending still matches "*.malv".
    Put(docs / "Stage" / "Front.MALV");
    Put(docs / "notes.txt");
    Put(docs / ".hidden.malv");
    Put(docs / ".cache" / "Inside.malv");
    fs::create_directories(folder / "elsewhere");
    Put(folder / "elsewhere" / "Linked.malv");
    // The link leads to a folder with a matching project; it must not be followed, or "Linked"
    // would appear in the list.
    fs::create_directory_symlink(folder / "elsewhere", docs / "link");

    auto files = List(*fs, docs, "*.malv");
    ASSERT_EQ(files.size(), 2u); // sorted by name: "Front" before "a.b"
    // Upper-case letters sort before lower-case ones, so the two are swapped to check "a.b" first.
    std::swap(files[0], files[1]);
    EXPECT_EQ(files[0].name, "a.b");
    EXPECT_EQ(files[0].path, Q(docs));
    EXPECT_EQ(files[0].extension, ".malv");
    // Sizes and times are carried as decimal text: the five bytes "12345" give "5".
    EXPECT_EQ(files[0].size, "5");
    struct stat status {};
    ASSERT_EQ(::stat((docs / "a.b.malv").c_str(), &status), 0);
    EXPECT_EQ(files[0].dateModified.toLongLong(), status.st_mtime); // whole seconds
    EXPECT_GT(files[0].dateCreated.toLongLong(), 0);
    EXPECT_GT(files[0].dateOpened.toLongLong(), 0);
    EXPECT_EQ(files[1].name, "Front");
    EXPECT_EQ(files[1].path, Q(docs / "Stage"));
    EXPECT_EQ(files[1].extension, ".malv"); // whatever the pattern or the file's own ending

    // The pattern "*" lists every file; one without a dot keeps its whole name.
    Put(docs / "README");
    const auto all = List(*fs, docs, "*");
    const auto readme = std::find_if(all.begin(), all.end(), [](const FileInfo& f) { return f.name == "README"; });
    ASSERT_NE(readme, all.end());
    EXPECT_EQ(readme->extension, ".malv");
    // The four are a.b.malv, Stage/Front.MALV, notes.txt and README. The hidden file, the hidden
    // folder's content and the linked folder stay out even for "*".
    EXPECT_EQ(all.size(), 4u);

    EXPECT_TRUE(List(*fs, folder / "missing", "*.malv").empty());
    EXPECT_TRUE(List(*fs, fs::path(), "*.malv").empty()); // never the working folder
}

TEST_F(ProjectFilesTest, TheDefaultNameTakesTheSmallestFreeUntitledNumber)
{
    struct Case {
        std::vector<const char*> files;
        const char* expected;
    };
    // The rules by example: gaps are filled (1, 2 and 4 give 3), and zero is not a candidate. A
    // number counts once however often it occurs, so 1, 01 and 2 give 3. "untitled 2", "Untitled 2
    // copy" and "Untitled 02x" take no number, nor does a file in a hidden folder or one ending in
    // .json, but ".MALV" does. The eleven-digit number does not fit 32 bits and must not upset the
    // search.
    const std::vector<Case> cases{
        {{}, "Untitled 1"},
        {{"Untitled 1.malv", "Untitled 2.malv", "Untitled 4.malv"}, "Untitled 3"},
        {{"Untitled 1.malv", "sub/Untitled 1.malv", "Untitled 2.malv"}, "Untitled 3"},
        {{"Untitled 0.malv", "Untitled 1.malv"}, "Untitled 2"},
        {{"Untitled 1.malv", "untitled 2.malv", "Untitled 2 copy.malv", "Untitled 02x.malv"}, "Untitled 2"},
        {{"Untitled 2.malv", "Untitled 3.malv"}, "Untitled 1"},
        {{"Untitled 1.malv", "Untitled 01.malv", "Untitled 2.malv"}, "Untitled 3"},
        {{"Untitled 99999999999.malv"}, "Untitled 1"},
        {{".old/Untitled 1.malv", "Untitled 1.json"}, "Untitled 1"},
        {{"Untitled 1.MALV"}, "Untitled 2"},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Every case gets its own folder, so files of one cannot take numbers from the next.
        const fs::path projects = folder / ("projects" + std::to_string(round++));
        fs::create_directories(projects);
        for (const char* file : c.files)
            Put(projects / file);
        // Asking for a name reserves nothing; the file appears only when it is saved.
        const auto before = Entries(projects);
        EXPECT_EQ(fs->getNextDefaultName(Q(projects)), c.expected) << projects;
        EXPECT_EQ(Entries(projects), before) << "nothing is created";
    }
    EXPECT_EQ(fs->getNextDefaultName(Q(folder / "missing")), "Untitled 1");
}

TEST_F(ProjectFilesTest, AnImportUnderATakenNameGetsTheNextNumber)
{
    struct Case {
        std::vector<const char*> existing;
        bool inRecentFiles;
        const char* name;
        const char* savedAs;
    };
    // A number in brackets at the end is taken as the counter and raised, so "Plan (3)" becomes
    // "Plan (4)" and not "Plan (3) (1)". Counting goes on until a name is free: with (1) and (2)
    // there, "Plan (1)" is saved as "Plan (3)".
    const std::vector<Case> cases{
        {{"Plan.malv", "Plan (1).malv"}, false, "Plan", "Plan (2)"},
        {{"Plan (3).malv"}, false, "Plan (3)", "Plan (4)"},
        {{"Plan (1).malv", "Plan (2).malv"}, false, "Plan (1)", "Plan (3)"},
        // In the recent files it is the user's own project: never overwritten by an import.
        {{"Plan.malv"}, true, "Plan", "Plan (1)"},
        {{}, false, "Plan", "Plan"},
        {{"Plan.malv", "Plan (1)"}, false, "Plan", "Plan (1)"}, // a file without the ending is no project
    };
    int round = 0;
    for (const Case& c : cases) {
        const fs::path projects = folder / ("import" + std::to_string(round++));
        fs::create_directories(projects);
        for (const char* file : c.existing)
            Put(projects / file, "old");
        // Loading with the last argument true is what puts the existing project into the recent
        // files.
        if (c.inRecentFiles) {
            FileInfo known = Record(projects, c.name);
            QString ignored;
            FileSystemError error;
            ASSERT_TRUE(fs->loadFile(known, ignored, error, true));
        }
        FileInfo info = Record(projects, c.name);
        // The code starts at 0 with another text, so the 200 and "OK" below must have been written
        // by the save.
        FileSystemError error{0, "preset"};
        ASSERT_TRUE(fs->saveFile(info, "new", error, true, true)) << c.name;
        EXPECT_EQ(error.code, 200u);
        EXPECT_EQ(error.message, "OK");
        EXPECT_EQ(info.name, c.savedAs) << c.name;
        EXPECT_EQ(info.extension, ".malv");
        EXPECT_EQ(Get(projects / (std::string(c.savedAs) + ".malv")), "new") << c.name;
        for (const char* file : c.existing)
            if (std::string(file) != std::string(c.savedAs) + ".malv") {
                // Nothing that was there before the import may change, whichever name the import
                // got.
                EXPECT_EQ(Get(projects / file), "old") << file;
            }
        EXPECT_TRUE(InRecent(projects, c.savedAs));
    }
}

TEST_F(ProjectFilesTest, TheNextNameIsTheNameItselfWhenNothingIsInTheWay)
{
    fs::create_directories(documentsPath);
    EXPECT_EQ(fs->getNextName("Plan", Q(documentsPath)), "Plan");
    EXPECT_EQ(fs->getNextName("Plan", Q(folder / "missing")), "Plan");
    // Only a file counts as taken here, so "Plan" is still offered. Saving under such a name fails
    // all the same, as the "Taken" case of the save failures shows.
    fs::create_directories(documentsPath / "Plan.malv"); // a folder, not a project
    EXPECT_EQ(fs->getNextName("Plan", Q(documentsPath)), "Plan");
}

TEST_F(ProjectFilesTest, SavingAndLoadingKeepTextOutsideAsciiWhole)
{
    // The text mixes characters of two, three and four bytes in UTF-8; the last one also takes two
    // QChars, so code that handles QChars one at a time would break it.
    const QString text = QString::fromUtf8("{\"name\":\"Bühne Süd – 音響 🎛\"}");
    // Neither "new" nor "folder" has been made beforehand: saving creates the whole path.
    FileInfo info = Record(documentsPath / "new" / "folder", "Bühne");
    FileSystemError error = Preset();
    ASSERT_TRUE(fs->saveFile(info, text, error, false, true));
    EXPECT_EQ(info.extension, ".malv"); // the caller's record learns the ending
    const fs::path file = documentsPath / "new" / "folder" / "Bühne.malv";
    EXPECT_EQ(Get(file), text.toStdString());
    EXPECT_EQ(Entries(file.parent_path()), std::vector<std::string>{"Bühne.malv"}); // no temporary left

    FileInfo again = Record(documentsPath / "new" / "folder", "Bühne");
    QString read;
    ASSERT_TRUE(fs->loadFile(again, read, error, false));
    EXPECT_EQ(read, text);
    EXPECT_EQ(again.extension, ".malv");
}

TEST_F(ProjectFilesTest, LoadingStopsAtTheFirstZeroByte)
{
    // The length is given because the literal has a zero byte inside: 7 characters of JSON, the
    // zero and 7 of garbage make 15. Without it the string would end at the zero and the test
    // would prove nothing.
    Put(documentsPath / "Nul.malv", std::string("{\"a\":1}\0garbage", 15));
    FileInfo info = Record(documentsPath, "Nul", ".malv");
    QString content;
    FileSystemError error;
    ASSERT_TRUE(fs->loadFile(info, content, error, false));
    EXPECT_EQ(content, "{\"a\":1}");
}

TEST_F(ProjectFilesTest, LoadFailuresReportTheirCodeAndLeaveTheContent)
{
    fs::create_directories(documentsPath / "Folder.malv"); // exists, readable, but no file to open
    struct Case {
        const char* name;
        bool readable;
        std::uint32_t code;
        const char* message;
    };
    // "Folder" appears twice with a different answer from the readability check: the same failed
    // opening is 403 when the check says unreadable and 500 otherwise. The last two names are
    // refused before any file is looked at, and share the text of the 500.
    const std::vector<Case> cases{
        {"Missing", true, 404,
         "Please move files into the Malvent documents folder before attempting to open them in Malvent."},
        {"Folder", true, 500, "Failed to open the file. An internal error occurred while trying to open."},
        {"Folder", false, 403, "Failed to open the file. Insufficient file access permissions."},
        {"../documents/Folder", true, 500, "Failed to open the file. An internal error occurred while trying to open."},
        {"..", true, 500, "Failed to open the file. An internal error occurred while trying to open."},
    };
    for (const Case& c : cases) {
        QStringList asked;
        const bool readable = c.readable;
        // The check stays installed after this pass but refers to the pass's own list, so each
        // pass must set a new one before it loads.
        fs->setReadabilityCheck([&asked, readable](const QString& path) {
            asked.append(path);
            return readable;
        });
        FileInfo info = Record(documentsPath, c.name);
        QString content = "before";
        FileSystemError error = Preset();
        EXPECT_FALSE(fs->loadFile(info, content, error, true)) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_EQ(error.message, c.message) << c.name;
        // The caller's text survives a failed load, so a project already open is not replaced by
        // an empty one.
        EXPECT_EQ(content, "before");
        // Only a file that exists and would not open is asked about.
        EXPECT_EQ(
            asked.size(),
            c.code == 404 || std::string(c.name).find('/') != std::string::npos || std::string(c.name) == ".." ? 0 : 1)
            << c.name;
    }
    // Every load above asked for recording, yet a failed one adds no entry.
    EXPECT_TRUE(Recent().empty());
}

TEST_F(ProjectFilesTest, ARecentFileDeletedOnDiskGives404AndLeavesTheList)
{
    FileInfo info = Record(documentsPath, "Gone");
    FileSystemError error;
    ASSERT_TRUE(fs->saveFile(info, "{}", error, false, true));
    FileInfo other = Record(documentsPath, "Stays");
    ASSERT_TRUE(fs->saveFile(other, "{}", error, false, true));
    ASSERT_TRUE(InRecent(documentsPath, "Gone"));
    fs::remove(documentsPath / "Gone.malv");

    QString content;
    FileInfo again = Record(documentsPath, "Gone");
    EXPECT_FALSE(fs->loadFile(again, content, error, true));
    EXPECT_EQ(error.code, 404u);
    EXPECT_FALSE(InRecent(documentsPath, "Gone"));
    EXPECT_TRUE(InRecent(documentsPath, "Stays"));
    // The entry must be gone from the list's file on disk too, or it would come back when the list
    // is next read.
    EXPECT_EQ(Get(RecentFilesJson()).find("Gone"), std::string::npos);
}

TEST_F(ProjectFilesTest, LoadingRecordsTheOpeningOnlyWhenAsked)
{
    Put(documentsPath / "Show.malv", "{}");
    FileInfo info = Record(documentsPath, "Show");
    QString content;
    FileSystemError error;
    ASSERT_TRUE(fs->loadFile(info, content, error, false));
    EXPECT_TRUE(Recent().empty());

    // Times are in whole seconds, so the opening may fall in the same second; hence the
    // comparisons with "at least".
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(fs->loadFile(info, content, error, true));
    const auto recent = Recent();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].extension, ".malv");
    EXPECT_EQ(recent[0].size, "2");
    EXPECT_GE(recent[0].dateOpened.toLongLong(), before);
    struct stat status {};
    ASSERT_EQ(::stat((documentsPath / "Show.malv").c_str(), &status), 0);
    // Reading alone need not move this time, as many systems mount their disks so that it is
    // updated rarely or not at all; the load has to set it itself.
    EXPECT_GE(status.st_atime, before); // the last-access time is set on every load
}

TEST_F(ProjectFilesTest, SaveFailuresReportTheirCodeAndTouchNoFile)
{
    Put(folder / "plain.txt", "a file");
    fs::create_directories(documentsPath / "Taken.malv");
    struct Case {
        fs::path folder;
        QString name;
        std::uint32_t code;
        const char* message;
    };
    // Each row fails at a different point: the folder cannot be made, a folder already has the
    // file's name, the system refuses a new file, or the name itself is refused. Only the refused
    // file gives 403. In the last row the folder does not exist either, which shows whether the
    // name is checked before anything is created.
    const std::vector<Case> cases{
        {folder / "plain.txt" / "sub", "Plan", 500,
         "Failed to save the file. An internal error occurred while trying to make file path."},
        {documentsPath, "Taken", 500, "An internal error occurred while trying to save the file."},
        {fs::path("/proc"), "Plan", 403,
         "Please save your file in the Malvent documents folder and use the Files app to move them elsewhere."},
        {documentsPath, "../escape", 500, "An internal error occurred while trying to save the file."},
        {documentsPath, "a\\b", 500, "An internal error occurred while trying to save the file."},
        {documentsPath, QString("a") + QChar(0) + "b", 500,
         "An internal error occurred while trying to save the file."},
        {folder / "never" / "made", "..", 500, "An internal error occurred while trying to save the file."},
    };
    const auto before = Entries(folder);
    for (const Case& c : cases) {
        FileInfo info = Record(c.folder, c.name);
        FileSystemError error = Preset();
        EXPECT_FALSE(fs->saveFile(info, "content", error, false, true)) << c.folder << " " << c.name.toStdString();
        EXPECT_EQ(error.code, c.code) << c.folder;
        EXPECT_EQ(error.message, c.message) << c.folder;
    }
    // Had "never" been made before ".." was refused, it would show up here.
    EXPECT_EQ(Entries(folder), before);
    EXPECT_EQ(Entries(documentsPath), std::vector<std::string>{"Taken.malv"});
    // This is where "../escape" would have ended if documents lies directly in the test folder.
    EXPECT_FALSE(fs::exists(folder / "escape.malv"));
    EXPECT_TRUE(Recent().empty());
}

TEST_F(ProjectFilesTest, SavingMaintainsTheRecentFiles)
{
    FileInfo info = Record(documentsPath, "Show");
    FileSystemError error;
    // With the last argument false the file is written but the recent files do not hear of it.
    ASSERT_TRUE(fs->saveFile(info, "12", error, false, false));
    EXPECT_TRUE(Recent().empty());

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(fs->saveFile(info, "123", error, false, true)); // not new, not in the list: a new entry
    auto recent = Recent();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].size, "3");
    EXPECT_GE(recent[0].dateOpened.toLongLong(), before);
    EXPECT_GT(recent[0].dateCreated.toLongLong(), 0);

    // A later opening changes only the opening time; a save in place refreshes the size.
    Put(documentsPath / "Show.malv", "1234567");
    QString content;
    ASSERT_TRUE(fs->loadFile(info, content, error, true));
    // The file now has 7 bytes, but the entry still says "3" from the last recorded save: opening
    // does not measure it again. The save below writes 5 bytes and brings the entry to "5".
    EXPECT_EQ(Recent()[0].size, "3");
    ASSERT_TRUE(fs->saveFile(info, "12345", error, false, true));
    recent = Recent();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].size, "5");
    EXPECT_GE(recent[0].dateOpened.toLongLong(), before);
}

TEST_F(ProjectFilesTest, TheTemporaryTextFilesOfAutosave)
{
    const fs::path cache = dataPath / "SaveCache";
    // Temporary files carry their ending in the name and leave the extension empty. No project
    // ending is added for them, so the file is MalvManifest.json and not MalvManifest.json.malv.
    FileInfo manifest = Record(cache, "MalvManifest.json");
    FileSystemError error{0, "preset"};
    ASSERT_TRUE(fs->saveTempFile(manifest, QString::fromUtf8("{\"n\":\"é\"}"), error, false));
    EXPECT_EQ(error.code, 200u);
    EXPECT_EQ(Get(cache / "MalvManifest.json"), "{\"n\":\"é\"}");
    EXPECT_EQ(fs->readFile(manifest, error), QString::fromUtf8("{\"n\":\"é\"}"));
    EXPECT_TRUE(Recent().empty());

    FileSystemError untouched{0, "preset"};
    // A missing file reads as empty text and the error is left as it was, so a caller cannot tell
    // it from an empty file by the code.
    EXPECT_EQ(fs->readFile(Record(cache, "missing.json"), untouched), QString());
    EXPECT_EQ(untouched.code, 0u);
    EXPECT_EQ(untouched.message, "preset");

    EXPECT_TRUE(fs->deleteFileIfExists(manifest));
    EXPECT_FALSE(fs::exists(cache / "MalvManifest.json"));
    // The result says whether a file was removed, so the second call gives false.
    EXPECT_FALSE(fs->deleteFileIfExists(manifest));

    // A name that leaves the folder reaches nothing outside it.
    Put(dataPath / "victim.json", "keep");
    // From SaveCache this name leads to victim.json one level up, which really exists; false
    // therefore means refused, not missing.
    EXPECT_FALSE(fs->deleteFileIfExists(Record(cache, "../victim.json")));
    EXPECT_EQ(fs->readFile(Record(cache, "../victim.json"), untouched), QString());
    FileSystemError refused{200, "OK"};
    EXPECT_FALSE(fs->saveTempFile(Record(cache, "../victim.json"), "x", refused, true));
    EXPECT_EQ(refused.code, 500u);
    EXPECT_EQ(Get(dataPath / "victim.json"), "keep");
}

TEST_F(ProjectFilesTest, AFolderThatCannotBeMadeRaisesTheCatalogueEventWhenAsked)
{
    Put(folder / "plain.txt", "a file");
    const fs::path impossible = folder / "plain.txt" / "Recovery";
    // The failure is the same in both passes, code and text included; only the second may raise
    // the event, which is why exactly one is expected below.
    for (const bool report : {false, true}) {
        FileSystemError error;
        EXPECT_FALSE(fs->saveTempFile(Record(impossible, "RecoveryInfo.json"), "{}", error, report));
        EXPECT_EQ(error.code, 500u);
        EXPECT_EQ(error.message,
                  "Failed to save temp file. An internal error occurred while trying to make file path.");
    }
    const auto raised = events.Raised();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].first, 3005);
    // The text put in for the name is the last part of the folder's path, not the name of the file
    // to be saved.
    EXPECT_EQ(raised[0].second, (std::map<std::string, std::string>{{"[NAME]", "Recovery"}}));
}

TEST_F(ProjectFilesTest, ATemporaryFileThatCannotBeOpenedKeepsTheMessage)
{
    // A folder stands where the file should go, so making the path succeeds and only the opening
    // fails. In that case the code is set but the caller's message is kept, unlike the failure to
    // make the path, which writes its own text.
    fs::create_directories(dataPath / "SaveCache" / "RecoveryInfo.json");
    FileSystemError error{200, "kept text"};
    EXPECT_FALSE(fs->saveTempFile(Record(dataPath / "SaveCache", "RecoveryInfo.json"), "{}", error, true));
    EXPECT_EQ(error.code, 500u);
    EXPECT_EQ(error.message, "kept text");
    FileSystemError denied{200, "kept text"};
    EXPECT_FALSE(fs->saveTempFile(Record("/proc", "RecoveryInfo.json"), "{}", denied, true));
    EXPECT_EQ(denied.code, 403u);
    EXPECT_EQ(denied.message, "kept text");
    // Both calls asked for the event, but it belongs to a folder that cannot be made, not to a
    // file that cannot be opened.
    EXPECT_TRUE(events.Raised().empty());
}

TEST_F(ProjectFilesTest, ExistenceUsesTheProjectEndingForAnEmptyOne)
{
    Put(documentsPath / "Show.malv");
    Put(documentsPath / "Show.json");
    struct Case {
        QString name;
        QString extension;
        bool exists;
    };
    // An empty extension stands for ".malv", so "Show" is found without one, while ".json" and
    // ".txt" are taken as given. A name with a separator counts as absent.
    for (const Case& c : {Case{"Show", "", true}, Case{"Show", ".json", true}, Case{"Show", ".txt", false},
                          Case{"Other", "", false}, Case{"../documents/Show", "", false}}) {
        FileInfo info = Record(documentsPath, c.name, c.extension);
        FileSystemError error{0, "preset"};
        EXPECT_EQ(fs->fileExists(info, error), c.exists) << c.name.toStdString() << c.extension.toStdString();
        // Absence is an answer and not a failure: the code becomes 200 whether or not the file is
        // there.
        EXPECT_EQ(error.code, 200u);
        // Loading and saving fill an empty extension in; asking for existence must not, so the
        // same record can be used again as it was.
        EXPECT_EQ(info.extension, c.extension); // the caller's record is not changed
    }
}

} // namespace
