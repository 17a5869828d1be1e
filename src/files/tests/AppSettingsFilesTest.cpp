// The application settings files on their own, in a folder of their own.

#include "appsettingsfiles.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Key order and spacing are those of QJsonDocument's compact form, so files can be compared with
// it as plain text.
const std::string Defaults = R"({"values":{"dataType":"Map","value":[["B",3],["C",4]]}})";

class AppSettingsFilesTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        fs::create_directories(own);
        // Collects the texts the callback receives, so a test can tell a reconciled file from one
        // that was merely saved.
        settings.setSettingsWrittenCallback([this](const QString& text) { written.push_back(text.toStdString()); });
    }
    // Declared before settings, which is built from it.
    const fs::path own = folder / "settings";
    AppSettingsFiles settings{Q(own)};
    std::vector<std::string> written;
};

TEST_F(AppSettingsFilesTest, SavedSettingsReadBackAndAnOversizedOneKeepsTheOld)
{
    FileSystemError error;
    QString read;
    EXPECT_FALSE(settings.readAppSettings(read, error));
    EXPECT_EQ(error.code, 404u);

    ASSERT_TRUE(settings.saveAppSettings("{\"mine\":1}", error));
    EXPECT_EQ(TestSupport::ReadFile(own / ("appSettings_" + AppSettingsFiles::versionText().toStdString() + ".json")),
              "{\"mine\":1}");
    // Reset, so that the 200 below comes from the read and not from the save.
    error = {};
    ASSERT_TRUE(settings.readAppSettings(read, error));
    EXPECT_EQ(read, "{\"mine\":1}");
    EXPECT_EQ(error.code, 200u);

    // The two quotes bring the text to 16,777,218 bytes, two more than 16 MiB.
    const QString huge = "\"" + QString(16 * 1024 * 1024, 'x') + "\"";
    EXPECT_FALSE(settings.saveAppSettings(huge, error));
    EXPECT_EQ(error.code, 500u);
    // The refused save left the earlier file in place, and it still reads back.
    ASSERT_TRUE(settings.readAppSettings(read, error));
    EXPECT_EQ(read, "{\"mine\":1}");
    EXPECT_TRUE(written.empty()); // saving is not reconciling
}

TEST_F(AppSettingsFilesTest, TheValuesOfMalformedSettingsAreLeftOut)
{
    struct Case {
        const char* text;
        bool parsed;
        const char* entries; // after starting from ["before"]
    };
    // Text that does not parse returns false and leaves the entries alone. JSON without "values"
    // returns true and leaves them alone as well. Once "values" is there the entries are replaced,
    // by an empty list when it holds no array under "value".
    const std::vector<Case> cases{
        {"", false, R"(["before"])"},
        {"{ not json", false, R"(["before"])"},
        {"[1,2]", true, R"(["before"])"},
        {R"({"other":1})", true, R"(["before"])"},
        {R"({"values":7})", true, "[]"},
        {R"({"values":{"value":{"a":1}}})", true, "[]"},
        {R"({"values":{"value":[["A",1]]}})", true, R"([["A",1]])"},
    };
    for (const Case& c : cases) {
        // The starting entry tells a list that was left alone from one that was emptied.
        QJsonArray entries{"before"};
        EXPECT_EQ(settings.fetchAppSettingsDefaultValues(c.text, entries), c.parsed) << c.text;
        EXPECT_EQ(QJsonDocument(entries).toJson(QJsonDocument::Compact).toStdString(), c.entries) << c.text;
    }
}

TEST_F(AppSettingsFilesTest, AnOlderFileElsewhereIsMergedIntoTheOwnFolder)
{
    const fs::path installed = folder / "installed";
    fs::create_directories(installed);
    ASSERT_TRUE(TestSupport::WriteFile(installed / "appSettings_0.9.json",
                                       R"({"values":{"dataType":"Map","value":[["A",1],["B",2]]}})"));
    FileSystemError error;
    EXPECT_TRUE(settings.getAppSettingsData(Q(installed), QString::fromStdString(Defaults), error));

    // The defaults decide which keys exist and the older file supplies their values: A is dropped
    // because the defaults lack it, B keeps the older 2 instead of 3, and C comes in with its
    // default 4.
    const std::string merged = R"({"values":{"dataType":"Map","value":[["B",2],["C",4]]}})";
    EXPECT_EQ(TestSupport::ReadFile(own / "appSettings_1.0.json"), merged);
    EXPECT_FALSE(fs::exists(installed / "appSettings_0.9.json"));
    // The callback ran once, with the same text that went into the file.
    EXPECT_EQ(written, std::vector<std::string>{merged});
}

TEST_F(AppSettingsFilesTest, WithoutACallbackTheDefaultsAreStillWritten)
{
    // A second object over the same folder, because the fixture's own has its callback set in
    // SetUp.
    AppSettingsFiles silent(Q(own));
    FileSystemError error;
    EXPECT_TRUE(silent.getAppSettingsData(Q(own), QString::fromStdString(Defaults), error));
    EXPECT_EQ(TestSupport::ReadFile(own / "appSettings_1.0.json"), Defaults);
    // A newer file gives way to the defaults.
    ASSERT_TRUE(TestSupport::WriteFile(own / "appSettings_3.5.json", "newer"));
    // The 3.5 file is removed, and the defaults handed in here replace the 1.0 file written above.
    EXPECT_TRUE(silent.validateAppSettings(false, 3.5, "appSettings_3.5.json", Q(own), "{\"d\":1}", error));
    EXPECT_FALSE(fs::exists(own / "appSettings_3.5.json"));
    EXPECT_EQ(TestSupport::ReadFile(own / "appSettings_1.0.json"), "{\"d\":1}");
}

} // namespace
