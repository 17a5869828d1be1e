// The application settings file, reconciled with the page's defaults, and the log settings file.

#include "filesystemfixture.h"

#include "jsoncomparer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

// Shares key "B" with the version 0.9 file used below but gives it 3 instead of 2, and is alone in
// holding "C", so a merged result shows which side each entry came from.
const std::string Defaults = R"({"values":{"dataType":"Map","value":[["B",3],["C",4]]}})";

// Reconciles a real folder and keeps what came back: the texts handed to the callback, and the
// error object of the latest run.
class AppSettingsTest : public FileSystemFixture {
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        Make();
        // The lambda holds this fixture's address, so the callback must not run once the fixture
        // is gone.
        fs->setSettingsWrittenCallback([this](const QString& text) { written.push_back(text.toStdString()); });
    }
    void Reconcile(const std::string& defaults = Defaults)
    {
        // The call is expected to return true even when the merge cannot be written, so failures
        // show in lastError. The error starts at 200, which therefore also stands when the call
        // sets nothing.
        FileSystemError error{200, "OK"};
        EXPECT_TRUE(fs->getAppSettingsData(Q(AppSettings()), QString::fromStdString(defaults), error));
        lastError = error;
    }
    // Before "::" C++ looks up only namespaces, types and templates, so this "fs" is the
    // std::filesystem alias, while "fs->" reaches the object under test.
    fs::path Current() const { return AppSettings() / "appSettings_1.0.json"; }
    // The settings files of the folder (the interface keeps other files there too).
    std::vector<std::string> SettingsFiles() const
    {
        // Keeps the order Entries gives, which the expected lists rely on. A name counts only if
        // it starts with one of the two exact spellings.
        std::vector<std::string> names;
        for (const std::string& name : Entries(AppSettings()))
            if (name.rfind("appSettings", 0) == 0 || name.rfind("APPSETTINGS", 0) == 0)
                names.push_back(name);
        return names;
    }
    // Grows over all reconciliations of one test and is never cleared, so its size is a running
    // count.
    std::vector<std::string> written;
    FileSystemError lastError;
};

TEST_F(AppSettingsTest, AnEmptyFolderReceivesTheDefaultsVerbatim)
{
    const std::string pageDefaults = R"({"values":{"dataType":"Map","value":[["ColorScheme","System Mode"],)"
                                     R"(["AmbientTemperatureUnit","°Celsius"],["ShowMatchProcessInfo",1]]}})";
    Reconcile(pageDefaults);
    EXPECT_EQ(Get(Current()), pageDefaults);
    EXPECT_EQ(written, std::vector<std::string>{pageDefaults});
    EXPECT_EQ(lastError.code, 200u);

    // With the current file in place, reconciling again changes nothing.
    Reconcile(Defaults);
    // The second call offered different defaults, so a rewrite would show in the content and a
    // repeated callback in the count.
    EXPECT_EQ(Get(Current()), pageDefaults);
    EXPECT_EQ(written.size(), 1u);
}

TEST_F(AppSettingsTest, FilesAreRenamedDeletedOrMergedByTheirVersion)
{
    // The files put into an emptied folder, and the settings files expected to remain.
    struct Case {
        std::vector<std::pair<const char*, std::string>> files;
        std::vector<std::string> after;
        std::string current; // the content of appSettings_1.0.json afterwards
    };
    // Merged with Defaults, "A" goes because the defaults lack it, "B" keeps the user's 2, and "C"
    // arrives with 4.
    const std::string old09 = R"({"values":{"dataType":"Map","value":[["A",1],["B",2]]}})";
    const std::string merged = R"({"values":{"dataType":"Map","value":[["B",2],["C",4]]}})";
    // In the last row the old text cannot be parsed and so offers no entries: the result is the
    // defaults alone.
    const std::vector<Case> cases{
        // No version in the name: it is the current file under an old name.
        {{{"appSettings.json", "mine"}}, {"appSettings_1.0.json"}, "mine"},
        // The rename is refused when the current file exists: both stay.
        {{{"appSettings.json", "mine"}, {"appSettings_1.0.json", "current"}},
         {"appSettings.json", "appSettings_1.0.json"},
         "current"},
        // "10.0" splits into four parts: treated as unversioned.
        {{{"appSettings_10.0.json", "ten"}}, {"appSettings_1.0.json"}, "ten"},
        // Newer: replaced by the defaults.
        {{{"appSettings_2.0.json", "newer"}, {"appSettings_1.0.json", "current"}}, {"appSettings_1.0.json"}, Defaults},
        {{{"APPSETTINGS_2.0.JSON", "newer"}}, {"appSettings_1.0.json"}, Defaults},
        // Older: merged with the defaults, the old file gone.
        {{{"appSettings_0.9.json", old09}}, {"appSettings_1.0.json"}, merged},
        {{{"appSettings_0.5.json", "not json"}},
         {"appSettings_1.0.json"},
         R"({"values":{"dataType":"Map","value":[["B",3],["C",4]]}})"},
    };
    int round = 0;
    for (const Case& c : cases) {
        // All cases share one fixture, so leftovers of the previous case would change which files
        // are renamed, deleted or merged.
        fs::remove_all(AppSettings());
        fs::create_directories(AppSettings());
        for (const auto& [name, content] : c.files)
            Put(AppSettings() / name, content);
        Reconcile();
        EXPECT_EQ(SettingsFiles(), c.after) << round;
        EXPECT_EQ(Get(Current()), c.current) << round;
        ++round;
    }
}

TEST_F(AppSettingsTest, TheMergeKeepsUserValuesThenAddsNewDefaults)
{
    // Bare entry lists, without the "values" wrapper that the settings file puts around them.
    struct Case {
        const char* local;
        const char* defaults;
        const char* merged;
    };
    // Defaults decide which keys survive, local entries decide their values and come first. In the
    // second row the number 1 finds no default and is dropped, "k" keeps its nested map over the
    // default 0, and the text key "1" is added at the end.
    const std::vector<Case> cases{
        {R"([["A",1],["B",2]])", R"([["B",3],["C",4]])", R"([["B",2],["C",4]])"},
        // Keys compare as JSON values: 1 and "1" differ.
        {R"([[1,"x"],["k",{"dataType":"Map","value":[["n",1]]}]])", R"([["1","y"],["k",0]])",
         R"([["k",{"dataType":"Map","value":[["n",1]]}],["1","y"]])"},
        // Entries that are not arrays of two or more are skipped; extra elements are dropped.
        {R"([["A",1],"x",["B"],["C",3,"extra"],7])", R"([["C",0],[5],["D",4]])", R"([["C",3],["D",4]])"},
        // Duplicates are not folded.
        {R"([["A",1],["A",2]])", R"([["A",0],["B",1],["B",2]])", R"([["A",1],["A",2],["B",1],["B",2]])"},
    };
    JsonComparer comparer;
    for (const Case& c : cases) {
        // The comparer must append to the array it is given. Had it cleared the array, removeFirst
        // would take a real entry and the comparison would fail.
        QJsonArray merged{"kept in front"};
        comparer.compare(QJsonDocument::fromJson(c.local).array(), QJsonDocument::fromJson(c.defaults).array(), merged);
        merged.removeFirst();
        EXPECT_EQ(QJsonDocument(merged).toJson(QJsonDocument::Compact).toStdString(), c.merged) << c.local;
    }
}

TEST_F(AppSettingsTest, AMergeThatCannotBeWrittenKeepsTheOldFile)
{
    const std::string old = R"({"values":{"dataType":"Map","value":[["B",2]]}})";
    Put(AppSettings() / "appSettings_0.9.json", old);
    fs::create_directories(Current()); // the current file's name is taken by a folder
    Reconcile();
    // The old file may go only after the merged one is stored, since until then it holds the only
    // copy of the user's values.
    EXPECT_EQ(Get(AppSettings() / "appSettings_0.9.json"), old);
    EXPECT_EQ(lastError.code, 500u);
    EXPECT_EQ(lastError.message, "Failed to save settings. An internal error occurred while trying to save.");
    EXPECT_TRUE(fs::is_directory(Current())); // a folder is no settings file: never renamed or deleted
}

// Unlike an empty folder, one holding just a subfolder does not receive the defaults, and the
// callback stays silent.
TEST_F(AppSettingsTest, AFolderAloneCountsAsContentAndIsLeftAlone)
{
    fs::create_directories(AppSettings() / "backup");
    Reconcile();
    EXPECT_TRUE(SettingsFiles().empty());
    EXPECT_TRUE(fs::is_directory(AppSettings() / "backup"));
    EXPECT_TRUE(written.empty());
}

TEST_F(AppSettingsTest, ReadingAndSaving)
{
    // A marker: a failed read must not clear or replace the caller's text.
    QString text = "untouched";
    FileSystemError error{200, "OK"};
    EXPECT_FALSE(fs->readAppSettings(text, error));
    EXPECT_EQ(error.code, 404u);
    EXPECT_EQ(error.message, "The file you are trying to open is no longer available and cannot be opened.");
    EXPECT_EQ(text, "untouched");

    const QString notJson = QString::fromUtf8("not json – ünïcode");
    ASSERT_TRUE(fs->saveAppSettings(notJson, error));
    // The same object still held 404 from the failed read, so a successful save resets it.
    EXPECT_EQ(error.code, 200u);
    // Saving does not check for JSON, and the non-ASCII characters come back as the same UTF-8
    // bytes.
    EXPECT_EQ(Get(Current()), notJson.toStdString());
    ASSERT_TRUE(fs->readAppSettings(text, error));
    EXPECT_EQ(text, notJson);
    EXPECT_TRUE(written.empty()); // the callback belongs to the reconciliation

    // The file has to go first, because a folder cannot be created under a name a regular file
    // holds.
    fs::remove(Current());
    fs::create_directories(Current());
    EXPECT_FALSE(fs->saveAppSettings("{}", error));
    EXPECT_EQ(error.code, 500u);
    EXPECT_EQ(error.message, "Failed to save settings. An internal error occurred while trying to save.");
}

class LogSettingsTest : public FileSystemFixture {
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        Make();
    }
    QJsonObject GetSettings()
    {
        // The marker tells two outcomes apart: a successful read replaces the whole object and the
        // marker vanishes, otherwise it stays.
        QJsonObject settings{{"untouched", true}};
        fs->getLogLevelFile(Q(AppSettings()), "logSettings.json", settings);
        return settings;
    }
    // Hands back no result, so the tests judge a set by the file it leaves.
    void SetLevel(const QString& level) { fs->setLogLevelFile(Q(AppSettings()), "logSettings.json", level); }
    fs::path File() const { return AppSettings() / "logSettings.json"; }
};

TEST_F(LogSettingsTest, TheFirstReadWritesTheDefaultWithFourSpaceIndents)
{
    EXPECT_EQ(GetSettings(), (QJsonObject{{"log", QJsonObject{{"logType", "DEBUG"}}}}));
    EXPECT_EQ(Get(File()), "{\n    \"log\": {\n        \"logType\": \"DEBUG\"\n    }\n}\n");
}

// Only a read creates the missing file; a set needs one to change.
TEST_F(LogSettingsTest, ASetBeforeAnyReadStoresNothing)
{
    SetLevel("ERROR");
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(LogSettingsTest, ASetChangesOnlyTheLevelAndKeepsTheOtherMembers)
{
    struct Case {
        std::string before;
        const char* level;
        std::string after;
    };
    // A "log" that is no object, or a root that is an array, gives way to a fresh object, while
    // "verbose" shows the level is stored unchecked. QJsonObject sorts its keys, hence "log"
    // before "other" in the second row.
    const std::vector<Case> cases{
        {R"({"log":{"logType":"DEBUG","maxFiles":5},"other":{"x":1}})", "WARNING",
         "{\n    \"log\": {\n        \"logType\": \"WARNING\",\n        \"maxFiles\": 5\n    },\n"
         "    \"other\": {\n        \"x\": 1\n    }\n}\n"},
        {R"({"other":true})", "INFO",
         "{\n    \"log\": {\n        \"logType\": \"INFO\"\n    },\n    \"other\": true\n}\n"},
        {R"({"log":"flat"})", "ERROR", "{\n    \"log\": {\n        \"logType\": \"ERROR\"\n    }\n}\n"},
        {R"([1,2])", "OFF", "{\n    \"log\": {\n        \"logType\": \"OFF\"\n    }\n}\n"},
        {R"({"log":{"logType":"DEBUG"}})", "verbose",
         "{\n    \"log\": {\n        \"logType\": \"verbose\"\n    }\n}\n"},
    };
    for (const Case& c : cases) {
        Put(File(), c.before);
        SetLevel(c.level);
        EXPECT_EQ(Get(File()), c.after) << c.before;
    }
}

TEST_F(LogSettingsTest, TextThatIsNotJsonIsLeftAsItIs)
{
    Put(File(), "{ not json");
    SetLevel("ERROR");
    EXPECT_EQ(Get(File()), "{ not json");
    // The default is written for a missing file, not for an unreadable one, so this read leaves
    // both the object and the text alone.
    EXPECT_EQ(GetSettings(), (QJsonObject{{"untouched", true}}));
    EXPECT_EQ(Get(File()), "{ not json");

    Put(File(), "[1]"); // valid, but not an object: the caller's object stays
    EXPECT_EQ(GetSettings(), (QJsonObject{{"untouched", true}}));
}

TEST_F(LogSettingsTest, AFileThatCanBeNeitherReadNorWrittenLeavesTheObject)
{
    // A folder under the file's name makes both reading and writing fail, and neither call may
    // remove it.
    fs::create_directories(File());
    EXPECT_EQ(GetSettings(), (QJsonObject{{"untouched", true}}));
    SetLevel("ERROR");
    EXPECT_TRUE(fs::is_directory(File()));
}

} // namespace
