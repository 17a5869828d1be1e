// The page ends the program: the file topic as the back-end assembly makes it (the venue's sync
// service in place, save and load and autosave not yet there), a page on loopback asks for the
// start-up project and then sends CLOSE, and the program's entry returns 0.

#include "apptest.h"

#include "controlapi_testsupport/qttestsupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include <memory>

using namespace AppTest;

namespace {

constexpr int WatchdogExit = 3;

// What the page received, kept past the application's end.
QJsonObject& StartupReply()
{
    static QJsonObject reply;
    return reply;
}

// The assembled application and a page that asks for the start-up project, then closes the
// program.
class ClosingApplication : public TestApplication {
public:
    ClosingApplication(int argc, char** argv) : TestApplication(argc, argv)
    {
        startServer = true;
        document = QUrl("qrc:/qml/shell.qml");
    }
    ~ClosingApplication() override { page.reset(); }

protected:
    // The back-end assembly's own file topic, with the start-up path handed to its handler.
    void initializeBackend() override
    {
        Application::initializeBackend();
        setStartupConfigPath(QString());
    }
    void startBackend() override
    {
        TestApplication::startBackend();
        QTimer::singleShot(20000, qApplication.get(), [] { QCoreApplication::exit(WatchdogExit); });
        page = std::make_unique<QWebSocket>();
        QObject::connect(page.get(), &QWebSocket::textMessageReceived, [this](const QString& text) { Read(text); });
        page->open(ControlApiTest::ControlApiUrl(casPort));
    }

private:
    void Send(const QString& commandId, const QString& command)
    {
        const QJsonObject request{{"connectionId", connectionId},
                                  {"topic", "FILE_MANAGEMENT"},
                                  {"commandId", commandId},
                                  {"data", QJsonObject{{"command", command}}}};
        page->sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    }
    void Read(const QString& text)
    {
        const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
        if (connectionId.isEmpty()) { // the greeting
            connectionId = frame.value("connectionId").toString();
            Send("startup", "GET_STARTUP_CONFIG");
            return;
        }
        for (const QJsonValue& message : frame.value("messages").toArray()) {
            if (message.toObject().value("commandId") == "startup") {
                StartupReply() = message.toObject();
                Send("close", "CLOSE");
            }
        }
    }

    std::unique_ptr<QWebSocket> page;
    QString connectionId;
};

TEST(AppChild, DISABLED_CloseFromThePageEndsTheProgramWithZero)
{
    APP_CHILD_ONLY();
    CommandLine line = CommandLine::FromEnvironment();
    EXPECT_EQ(RunApplication<ClosingApplication>(line.Count(), line.Words()), 0);

    const QJsonObject reply = StartupReply();
    EXPECT_EQ(reply.value("status"), 200);
    const QJsonObject data = reply.value("data").toObject();
    EXPECT_EQ(data.value("configPath"), Q(ChildFolder() / "Shows"));
    EXPECT_EQ(data.value("configName"), "Opening Night");
    EXPECT_EQ(data.value("m_isSavedConfigOpened"), true);

    // The entry has flushed the log: the close came from the page, past the missing partners.
    const std::string log = LogText(ChildLogFolder(ChildFolder()));
    EXPECT_NE(log.find("\"CLOSE COMMAND RECEIVED\""), std::string::npos) << log;
    // The sync service took the devices offline first.
    EXPECT_EQ(log.find("Sync service is not available"), std::string::npos) << log;
    EXPECT_NE(log.find("VeyraSyncService: Cleaning up 0 devices before shutdown"), std::string::npos) << log;
    EXPECT_EQ(log.find("VeyraSyncService: Failed to cleanup devices"), std::string::npos) << log;
    // The autosave processor is there to delete the recovery info.
    EXPECT_EQ(log.find("Autosave is not available"), std::string::npos) << log;
    EXPECT_NE(log.find("\"From close func: "), std::string::npos);
}

TEST(FileManagementClose, CloseFromThePageMakesTheProgramsMainReturnZero)
{
    TestSupport::TempFolder folder;
    const fs::path project = folder / "Shows" / "Opening Night.malv";
    fs::create_directories(project.parent_path());
    ASSERT_TRUE(TestSupport::WriteFile(project, "{}"));
    ExpectPassed(RunChild("DISABLED_CloseFromThePageEndsTheProgramWithZero", folder.Path(),
                          {std::string(ArgumentsVariable) + "=" + project.string()}));
}

} // namespace
