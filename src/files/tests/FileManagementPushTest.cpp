// The "FILE_MANAGEMENT" topic end to end: two real WebSocket pages on loopback talk to the handler
// through the real control API server; the app-event and settings-file pushes reach exactly the
// subscribed pages, and LOAD_ANGULAR_VIEW tells the shell once.

#include "controlapi_testsupport/pushserverfixture.h"
#include "filemanagementfixture.h"
#include "filetopic.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/subject_info/subscriptioninfo.h"
#include "filemanagementproxy.h"
#include "system_theme_file.h"

#include <QJsonArray>
#include <QThread>

#include <atomic>
#include <thread>

namespace fs = std::filesystem;
using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using namespace FileManagementTest;

namespace {

class FileManagementPushTest : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        FileTopic();
        PushServerTest::SetUp();
        HLoggerOutput::Get();
        engine = std::make_unique<QQmlEngine>();
        dataPath = folder.Path() / "data";
        documentsPath = folder.Path() / "documents";
        auto* files = new QtFileSystemInterface(Q(dataPath), Q(documentsPath), engine.get());
        supervisor = std::make_unique<RecordingSaveSupervisor>(*files, calls);
        handler =
            std::make_unique<FileManagementHandler>(ControlApiServer::GetInstance(), Q(dataPath), Q(documentsPath),
                                                    files, &view, supervisor.get(), nullptr, nullptr);
        // The theme comes from a file of the test; every read is counted, on whichever thread.
        themeFile = dataPath / "theme.ini";
        handler->SetSystemThemeSource([this] {
            ++themeReads;
            return SystemThemeFile::AppsUseLightTheme(Q(themeFile));
        });
        handler->SetSystemThemePollInterval(std::chrono::milliseconds(20));
        FileTopic().Set([this](HandlerResponse& response, const MessageInfo& info,
                               const QJsonObject& data) { return handler->ProcessMessage(response, info, data); },
                        [this](const std::string& id) { handler->ClientDisconnected(id); },
                        [this] { handler->Reset(); });
        ASSERT_TRUE(StartServer());
    }
    void TearDown() override
    {
        PushServerTest::TearDown(); // the server stops first: nothing reaches the handler after
        FileTopic().Set({});
        handler.reset();
        engine.reset();
        CoreTest::Pump();
    }

    // Sends one command and waits for its reply; returns it.
    QJsonObject Command(TestClient& client, const QString& commandId, QJsonObject data)
    {
        client.Send(client.Request("FILE_MANAGEMENT", commandId, data));
        QJsonObject reply;
        WaitForQt([&] {
            for (const QJsonObject& message : client.Messages())
                if (message.value("commandId") == commandId)
                    reply = message;
            return !reply.isEmpty();
        });
        return reply;
    }
    QJsonObject Command(TestClient& client, const QString& commandId, const QString& command)
    {
        return Command(client, commandId, QJsonObject{{"command", command}});
    }

    // The pushes a page received (messages that are not replies), without their connection id.
    static std::vector<QJsonObject> PushesOf(const TestClient& client)
    {
        std::vector<QJsonObject> pushes;
        for (QJsonObject message : client.Messages()) {
            if (message.contains("commandId"))
                continue;
            EXPECT_EQ(message.value("connectionId"), client.id);
            message.remove("connectionId");
            pushes.push_back(message);
        }
        return pushes;
    }

    int ObserversOf(std::function<SubjectInfo*()> subject)
    {
        int count = -1;
        OnProcessingThread([&] {
            if (SubjectInfo* s = subject())
                count = s->ObserverCount();
        });
        return count;
    }

    TestSupport::TempFolder folder;
    fs::path dataPath;
    fs::path documentsPath;
    std::unique_ptr<QQmlEngine> engine;
    CallLog calls;
    LoadAngularView view;
    std::unique_ptr<RecordingSaveSupervisor> supervisor;
    std::unique_ptr<FileManagementHandler> handler;
    fs::path themeFile;
    std::atomic<int> themeReads{0};

    static void Theme(const fs::path& file, int appsUseLightTheme)
    {
        fs::create_directories(file.parent_path());
        ASSERT_TRUE(
            TestSupport::WriteFile(file, "[General]\nAppsUseLightTheme=" + std::to_string(appsUseLightTheme) + "\n"));
    }
    // The updateType of each push a page received.
    static std::vector<QString> PushTypes(const TestClient& client)
    {
        std::vector<QString> types;
        for (const QJsonObject& push : PushesOf(client))
            types.push_back(push.value("data").toObject().value("updateType").toString());
        return types;
    }
};

const QJsonObject AppClosePush = ControlApiTest::ParseObject(
    R"({"topic":"FILE_MANAGEMENT","status":200,"data":{"command":"publish","updateType":"APP_CLOSE_EVENT"}})");

TEST_F(FileManagementPushTest, AppCloseEventReachesEverySubscribedPageExactly)
{
    TestClient a, b, bystander;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    ASSERT_TRUE(bystander.Connect(port));
    for (TestClient* page : {&a, &b}) {
        const QJsonObject reply = Command(*page, "sub", "SUBSCRIBE_APP_EVENT");
        EXPECT_EQ(reply.value("status"), 200);
        EXPECT_EQ(reply.value("data"), QJsonObject());
    }
    EXPECT_EQ(ObserversOf([&] { return handler->GetSubscriptionInfo(); }), 2);

    // The shell reports the window closing; the report is published on the processing thread.
    ASSERT_TRUE(OnProcessingThread(
        [&] { handler->GetSubscriptionInfo()->processPublish("FILE_MANAGEMENT", "APP_CLOSE_EVENT"); }));
    ASSERT_TRUE(WaitForQt([&] { return !PushesOf(a).empty() && !PushesOf(b).empty(); }));
    EXPECT_EQ(PushesOf(a), std::vector<QJsonObject>{AppClosePush});
    EXPECT_EQ(PushesOf(b), std::vector<QJsonObject>{AppClosePush});

    // One page unsubscribes: the push ends for every page. A new subscription starts afresh.
    EXPECT_EQ(Command(a, "unsub", "UNSUBSCRIBE_APP_EVENT").value("status"), 200);
    EXPECT_EQ(ObserversOf([&] { return handler->GetSubscriptionInfo(); }), -1);
    Command(b, "sub again", "SUBSCRIBE_APP_EVENT");
    ASSERT_TRUE(OnProcessingThread(
        [&] { handler->GetSubscriptionInfo()->processPublish("FILE_MANAGEMENT", "SWOTA_UPDATE_OK"); }));
    ASSERT_TRUE(WaitForQt([&] { return PushesOf(b).size() == 2; }));
    EXPECT_EQ(PushesOf(b)[1].value("data").toObject().value("updateType"), "SWOTA_UPDATE_OK");
    // A request after the push comes back after it: nothing more is on its way to the others.
    Command(a, "probe", "GET_DEFAULT_FILE_PATH");
    Command(bystander, "probe", "GET_DEFAULT_FILE_PATH");
    EXPECT_EQ(PushesOf(a).size(), 1u);
    EXPECT_TRUE(PushesOf(bystander).empty());
}

TEST_F(FileManagementPushTest, SavedAppSettingsArePushedToTheSubscribedPages)
{
    TestClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    Command(a, "sub", "SUBSCRIBE_APPSETTINGS_FILE_EVENT");
    Command(b, "sub", "SUBSCRIBE_APPSETTINGS_FILE_EVENT");

    const QString settings = R"({"values":{"dataType":"Map","value":[["ColorScheme","Light Mode"]]}})";
    const QJsonObject reply = Command(a, "save", {{"command", "SAVE_APP_SETTINGS"}, {"appSettings", settings}});
    EXPECT_EQ(reply.value("status"), 200);
    EXPECT_EQ(reply.value("data"), QJsonObject());
    EXPECT_EQ(QString::fromStdString(TestSupport::ReadFile(dataPath / "appSettings" / "appSettings_1.0.json")),
              settings);

    const QJsonObject expected{{"topic", "FILE_MANAGEMENT"},
                               {"status", 200},
                               {"data", QJsonObject{{"command", "publish"},
                                                    {"updateType", "APPSETTINGS_FILE_MODIFIED"},
                                                    {"fileName", Q(dataPath / "appSettings")},
                                                    {"isModified", true}}}};
    ASSERT_TRUE(WaitForQt([&] { return !PushesOf(a).empty() && !PushesOf(b).empty(); }));
    EXPECT_EQ(PushesOf(a), std::vector<QJsonObject>{expected});
    EXPECT_EQ(PushesOf(b), std::vector<QJsonObject>{expected});

    // The page that reads the settings again sees the new text.
    EXPECT_EQ(Command(b, "get", "GET_APP_SETTINGS").value("data").toObject().value("appSettings"), settings);

    // A page that leaves is let go: no publisher keeps its connection alive.
    std::weak_ptr<Client> left = ClientOf(b);
    ASSERT_FALSE(left.expired());
    b.socket.close();
    EXPECT_TRUE(WaitForQt([&] { return left.expired(); }));

    // A save that fails pushes nothing: a folder stands where the settings file goes.
    fs::remove(dataPath / "appSettings" / "appSettings_1.0.json");
    fs::create_directories(dataPath / "appSettings" / "appSettings_1.0.json" / "blocked");
    const QJsonObject failed = Command(a, "save again", {{"command", "SAVE_APP_SETTINGS"}, {"appSettings", "{}"}});
    EXPECT_EQ(failed.value("status"), 500);
    EXPECT_EQ(failed.value("data").toObject().value("error"),
              "Failed to save settings. An internal error occurred while trying to save.");
    Command(a, "probe", "GET_DEFAULT_FILE_PATH");
    EXPECT_EQ(PushesOf(a).size(), 1u);
}

TEST_F(FileManagementPushTest, LoadAngularViewTellsTheShellOnce)
{
    int emitted = 0;
    QThread* emittedOn = nullptr;
    QObject::connect(&view, &LoadAngularView::loadAngularView, &view, [&] {
        ++emitted;
        emittedOn = QThread::currentThread();
    });
    TestClient page;
    ASSERT_TRUE(page.Connect(port));
    const QJsonObject reply = Command(page, "view", "LOAD_ANGULAR_VIEW");
    EXPECT_EQ(reply.value("status"), 200);
    EXPECT_EQ(reply.value("data"), QJsonObject());
    ASSERT_TRUE(WaitForQt([&] { return emitted > 0; }));
    // Another round trip: no second signal follows.
    Command(page, "probe", "GET_DEFAULT_FILE_PATH");
    CoreTest::Pump();
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(emittedOn, view.thread()); // the shell hears it on its own thread
}

TEST_F(FileManagementPushTest, OneUnsubscribeEndsTheDirtyFlagPushForEveryPage)
{
    TestClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    // Before any subscription the flag goes nowhere.
    handler->OnVenueDirtyFlagChanged(true);
    Command(a, "sub", "SUBSCRIBE_VENUE_DIRTY");
    Command(b, "sub", "SUBSCRIBE_VENUE_DIRTY");

    // The model changes the flag on a thread of its own.
    std::thread model([&] { handler->OnVenueDirtyFlagChanged(true); });
    model.join();
    const auto dirty = [](bool flag) {
        return QJsonObject{
            {"topic", "FILE_MANAGEMENT"},
            {"status", 200},
            {"data", QJsonObject{{"command", "publish"}, {"updateType", "VENUE_DIRTY_FLAG"}, {"isVenueDirty", flag}}}};
    };
    ASSERT_TRUE(WaitForQt([&] { return !PushesOf(a).empty() && !PushesOf(b).empty(); }));
    EXPECT_EQ(PushesOf(a), std::vector<QJsonObject>{dirty(true)});
    EXPECT_EQ(PushesOf(b), std::vector<QJsonObject>{dirty(true)});

    Command(a, "unsub", "UNSUBSCRIBE_VENUE_DIRTY");
    handler->OnVenueDirtyFlagChanged(false);
    Command(a, "probe", "GET_DEFAULT_FILE_PATH");
    Command(b, "probe", "GET_DEFAULT_FILE_PATH");
    EXPECT_EQ(PushesOf(a).size(), 1u);
    EXPECT_EQ(PushesOf(b).size(), 1u);
}

TEST_F(FileManagementPushTest, TheThemePollPushesChangesUntilTheLastPageLeaves)
{
    Theme(themeFile, 1);
    TestClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    Command(a, "sub", "SUBSCRIBE_SYSTEM_THEME");
    Command(b, "sub", "SUBSCRIBE_SYSTEM_THEME");
    // Each subscription is answered with the theme now.
    ASSERT_TRUE(WaitForQt([&] { return PushesOf(a).size() == 2 && PushesOf(b).size() == 1; }));
    const QJsonObject light{
        {"topic", "FILE_MANAGEMENT"},
        {"status", 200},
        {"data", QJsonObject{{"command", "publish"}, {"updateType", "SYSTEM_THEME"}, {"darkModeEnabled", false}}}};
    EXPECT_EQ(PushesOf(b), std::vector<QJsonObject>{light});

    // A flip is pushed to both pages.
    Theme(themeFile, 0);
    ASSERT_TRUE(WaitForQt([&] { return PushesOf(a).size() == 3 && PushesOf(b).size() == 2; }));
    EXPECT_EQ(PushesOf(b).back().value("data").toObject().value("darkModeEnabled"), true);

    // Flipped and back between two ticks: nothing. The processing thread runs no tick meanwhile.
    ASSERT_TRUE(OnProcessingThread([&] {
        Theme(themeFile, 1);
        Theme(themeFile, 0);
    }));
    const int reads = themeReads;
    ASSERT_TRUE(WaitForQt([&] { return themeReads >= reads + 3; })); // a few ticks have looked
    Command(a, "probe", "GET_DEFAULT_FILE_PATH");
    EXPECT_EQ(PushesOf(a).size(), 3u);

    // One page leaves the theme: the other keeps it, and the poll runs on.
    Command(a, "unsub", "UNSUBSCRIBE_SYSTEM_THEME");
    bool polling = false;
    ASSERT_TRUE(OnProcessingThread([&] { polling = handler->IsSystemThemePollRunning(); }));
    EXPECT_TRUE(polling);
    Theme(themeFile, 1);
    ASSERT_TRUE(WaitForQt([&] { return PushesOf(b).size() == 3; }));
    EXPECT_EQ(PushesOf(b).back(), light);
    EXPECT_EQ(PushesOf(a).size(), 3u);

    // The last one leaves: the poll ends and reads no more.
    Command(b, "unsub", "UNSUBSCRIBE_SYSTEM_THEME");
    ASSERT_TRUE(OnProcessingThread([&] { polling = handler->IsSystemThemePollRunning(); }));
    EXPECT_FALSE(polling);
    Command(b, "probe", "GET_DEFAULT_FILE_PATH");
    EXPECT_EQ(PushesOf(b).size(), 3u);
}

TEST_F(FileManagementPushTest, TheShellsCloseFlushesDeviceSavesAndReachesThePage)
{
    TestClient page;
    ASSERT_TRUE(page.Connect(port));
    Command(page, "sub", "SUBSCRIBE_APP_EVENT");
    FileManagementProxy proxy(nullptr, handler.get());
    calls.Clear();
    proxy.processPublish("APP_CLOSE_EVENT");
    ASSERT_TRUE(WaitForQt([&] { return !PushesOf(page).empty(); }));
    EXPECT_EQ(PushesOf(page), std::vector<QJsonObject>{AppClosePush});
    EXPECT_EQ(calls.Calls(), std::vector<QString>{"FlushSaveToDevices"});
}

} // namespace
