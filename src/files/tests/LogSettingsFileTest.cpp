// The log settings file on its own: names from outside stay one component of their folder.

#include "logsettingsfile.h"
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

class LogSettingsFileTest : public TestSupport::TempFolderTest {
protected:
    // Only the path is set here; the folder does not exist until a test or a read makes it.
    const fs::path logs = folder / "a" / "logs";
    const LogSettingsFile file{};
};

TEST_F(LogSettingsFileTest, ALevelSetAfterTheFirstReadIsReadBack)
{
    QJsonObject settings;
    file.getLogLevelFile(Q(logs), "logSettings.json", settings); // makes the folder and the default
    EXPECT_EQ(settings.value("log").toObject().value("logType").toString(), "DEBUG");
    // The last level is not ASCII, so the round trip also covers text encoding.
    for (const char* level : {"ERROR", "INFO", "Bühne"}) {
        file.setLogLevelFile(Q(logs), "logSettings.json", level);
        // The stale key must be gone afterwards: a read replaces the whole object instead of
        // merging into it.
        QJsonObject again{{"stale", 1}};
        file.getLogLevelFile(Q(logs), "logSettings.json", again);
        EXPECT_EQ(again, (QJsonObject{{"log", QJsonObject{{"logType", level}}}})) << level;
    }
}

TEST_F(LogSettingsFileTest, NamesThatLeaveTheFolderAreRefused)
{
    fs::create_directories(logs);
    ASSERT_TRUE(TestSupport::WriteFile(folder / "a" / "outside.json", R"({"log":{"logType":"DEBUG"}})"));
    // The explicit length 7 keeps the null inside the name; without it the string would end at
    // "x", a plain valid name.
    const std::vector<std::string> names{"../outside.json",          "../../x.json",    "sub/x.json", "..", ".",
                                         std::string("x\0.json", 7), "back\\slash.json"};
    for (const std::string& name : names) {
        QJsonObject settings{{"untouched", true}};
        file.getLogLevelFile(Q(logs), QString::fromStdString(name), settings);
        EXPECT_EQ(settings, (QJsonObject{{"untouched", true}})) << name;
        // The file outside holds DEBUG, so an ERROR written through "../outside.json" would show
        // in the comparison below.
        file.setLogLevelFile(Q(logs), QString::fromStdString(name), "ERROR");
    }
    EXPECT_EQ(TestSupport::ReadFile(folder / "a" / "outside.json"), R"({"log":{"logType":"DEBUG"}})");
    // From a/logs, "../../x.json" resolves to x.json directly in the test folder.
    EXPECT_FALSE(fs::exists(folder / "x.json"));
    // Also shows that a refused read leaves no default file behind.
    EXPECT_TRUE(fs::is_empty(logs));
}

} // namespace
