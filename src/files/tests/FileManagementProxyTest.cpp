// The shell bridge over the real handler and file system interface, with the control API stopped
// (the bridge then runs the handler at once): replies, settings and theme signals, shell events.

#include "filemanagementproxy.h"
#include "filemanagementfixture.h"
#include "system_theme_file.h"

#include <QSignalSpy>

namespace fs = std::filesystem;
using namespace FileManagementTest;

namespace {

class FileManagementProxyTest : public HandlerFixture {
protected:
    void SetUp() override
    {
        HandlerFixture::SetUp();
        MakeHandler();
        themeFile = dataPath / "theme.ini";
        handler->SetSystemThemeSource([this] { return SystemThemeFile::AppsUseLightTheme(Q(themeFile)); });
        proxy = std::make_unique<FileManagementProxy>(nullptr, handler.get());
        calls.Clear();
    }
    void TearDown() override
    {
        proxy.reset();
        HandlerFixture::TearDown();
    }
    void Theme(const std::string& value) { Put(themeFile, "[General]\nAppsUseLightTheme=" + value + "\n"); }

    // The one reply of a command sent through the bridge.
    QJsonObject Reply(const QString& command, const QJsonObject& data = {})
    {
        QSignalSpy replies(proxy.get(), &FileManagementProxy::responseReceived);
        proxy->processMessage(command, data);
        EXPECT_EQ(replies.count(), 1) << command.toStdString();
        return replies.isEmpty() ? QJsonObject() : replies.takeFirst().at(0).toJsonObject();
    }

    fs::path themeFile;
    std::unique_ptr<FileManagementProxy> proxy;
};

TEST_F(FileManagementProxyTest, RepliesCarryTheHandlersStatusAndData)
{
    // No settings file yet.
    QJsonObject reply = Reply("GET_APP_SETTINGS");
    EXPECT_EQ(reply.value("command"), "GET_APP_SETTINGS");
    EXPECT_EQ(reply.value("statusCode"), 404);
    EXPECT_TRUE(reply.value("responseData").toObject().value("error").isString());
    EXPECT_EQ(reply.value("success"), true);

    const QString settings = R"({"values":{"dataType":"Map","value":[["ColorScheme","Dark Mode"]]}})";
    Put(AppSettings() / "appSettings_1.0.json", settings.toStdString());
    reply = Reply("GET_APP_SETTINGS", {{"command", "CLOSE"}}); // the named command wins
    EXPECT_EQ(reply, (QJsonObject{{"command", "GET_APP_SETTINGS"},
                                  {"statusCode", 200},
                                  {"responseData", QJsonObject{{"appSettings", settings}}},
                                  {"success", true}}));

    reply = Reply("NOT_A_COMMAND");
    EXPECT_EQ(reply.value("statusCode"), 400);
    EXPECT_EQ(reply.value("responseData"), QJsonObject({{"message", "Error: Invalid command"}}));
}

TEST_F(FileManagementProxyTest, ASavedSettingsFileIsSignalled)
{
    QSignalSpy modified(proxy.get(), &FileManagementProxy::appSettingsFileModified);
    EXPECT_EQ(Reply("SAVE_APP_SETTINGS", {{"appSettings", "{\"a\":1}"}}).value("statusCode"), 200);
    ASSERT_EQ(modified.count(), 1);
    EXPECT_EQ(modified.at(0).at(0).toJsonObject(), QJsonObject({{"updateType", "APPSETTINGS_FILE_MODIFIED"}}));
    EXPECT_EQ(Reply("GET_APP_SETTINGS").value("responseData").toObject().value("appSettings"), "{\"a\":1}");

    // The shell's own report of the same event signals too; a failed save does not.
    proxy->processPublish("APPSETTINGS_FILE_MODIFIED");
    EXPECT_EQ(modified.count(), 2);
    fs::remove(AppSettings() / "appSettings_1.0.json");
    fs::create_directories(AppSettings() / "appSettings_1.0.json" / "blocked");
    EXPECT_EQ(Reply("SAVE_APP_SETTINGS", {{"appSettings", "{}"}}).value("statusCode"), 500);
    EXPECT_EQ(modified.count(), 2);
}

TEST_F(FileManagementProxyTest, ShellEventsFlushOnlyOnClose)
{
    QSignalSpy replies(proxy.get(), &FileManagementProxy::responseReceived);
    QSignalSpy modified(proxy.get(), &FileManagementProxy::appSettingsFileModified);
    const int logged = HLoggerOutput::Get().Count("FileManagementProxy processPublish: ");
    proxy->processPublish("");
    EXPECT_TRUE(calls.Calls().empty());
    proxy->processPublish("SWOTA_UPDATE_OK");
    proxy->processPublish("app_close_event");
    EXPECT_TRUE(calls.Calls().empty());
    proxy->processPublish("APP_CLOSE_EVENT");
    EXPECT_EQ(calls.Calls(), std::vector<QString>{"FlushSaveToDevices"});
    EXPECT_EQ(replies.count(), 0);
    EXPECT_EQ(modified.count(), 0);
    // The empty name was not even logged: three lines for three events.
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("FileManagementProxy processPublish: ", logged + 3));
    EXPECT_EQ(HLoggerOutput::Get().Count("FileManagementProxy processPublish: "), logged + 3);
}

TEST_F(FileManagementProxyTest, TheInitialThemeFollowsTheThemeFile)
{
    struct Case {
        const char* value; // null: no file
        bool dark;
    };
    const std::vector<Case> cases{{nullptr, false}, {"0", true},     {"1", false},
                                  {"2", false},     {"dark", false}, {"0", true}};
    for (const Case& c : cases) {
        if (c.value)
            Theme(c.value);
        else
            fs::remove(themeFile);
        EXPECT_EQ(proxy->getInitialSystemIsDark(), c.dark) << (c.value ? c.value : "none");
    }
    // Without a handler the bridge answers dark and does nothing else.
    FileManagementProxy alone(nullptr, nullptr);
    QSignalSpy replies(&alone, &FileManagementProxy::responseReceived);
    EXPECT_TRUE(alone.getInitialSystemIsDark());
    alone.processMessage("GET_APP_SETTINGS", {});
    EXPECT_EQ(replies.count(), 0);
}

TEST_F(FileManagementProxyTest, TheThemeSubscriptionTellsTheBridgeOfChanges)
{
    using namespace std::chrono_literals;
    Theme("1");
    handler->SetSystemThemePollInterval(20ms);
    QSignalSpy changed(proxy.get(), &FileManagementProxy::systemThemeChanged);
    EXPECT_EQ(Reply("SUBSCRIBE_SYSTEM_THEME").value("statusCode"), 200);
    EXPECT_TRUE(handler->IsSystemThemePollRunning());
    // The bridge is no client: nothing is published at once.
    EXPECT_EQ(changed.count(), 0);
    Theme("0");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.takeFirst().at(0).toBool(), true);
    // The bridge has no connection id, so its unsubscribe leaves no observer and ends the poll.
    Reply("UNSUBSCRIBE_SYSTEM_THEME");
    EXPECT_FALSE(handler->IsSystemThemePollRunning());
}

} // namespace
