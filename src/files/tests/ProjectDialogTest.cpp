// A command that opens a file dialog (save as, open, the event-log export) holds nobody up: while
// the dialog is open on the main thread, other clients' requests are answered, the command's own
// reply waits, a second dialog command is refused, and the reply comes once the user has chosen.
// Over the program's real parts (see projectfixture.h).
#include "helddialogs.h"
#include "projectfixture.h"

#include "dialogreplies.h"

#include <atomic>
#include <thread>

using namespace ProjectTest;
using FileManagementTest::HeldFileDialogs;

namespace {

class ProjectDialogTest : public ProjectFixture {
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        auto held = std::make_unique<HeldFileDialogs>();
        dialogs = held.get();
        files->setFileDialogs(std::move(held));
        handler->SetEventLogSaver(supervisor.get());
        other = std::make_unique<TestClient>();
        ASSERT_TRUE(other->Connect(port));
    }
    void TearDown() override
    {
        other.reset();
        ProjectFixture::TearDown();
    }
    static bool Answered(const TestClient& client, const QString& commandId)
    {
        for (const QJsonObject& message : client.Messages())
            if (message.value("commandId") == commandId)
                return true;
        return false;
    }
    QJsonObject ReplyTo(const QString& commandId)
    {
        QJsonObject reply;
        WaitForQt(
            [&] {
                for (const QJsonObject& message : page->Messages())
                    if (message.value("commandId") == commandId) {
                        reply = message.value("data").toObject();
                        reply.insert("status", message.value("status"));
                        return true;
                    }
                return false;
            },
            std::chrono::seconds(60));
        return reply;
    }

    HeldFileDialogs* dialogs = nullptr;
    std::unique_ptr<TestClient> other;
};

TEST_F(ProjectDialogTest, WhileADialogIsOpenOtherRequestsAreAnswered)
{
    BuildVenue();
    Save("Kept");
    const QString documents = Q(documentsPath);
    struct Case {
        const char* name;
        QJsonObject request;
        QString answer; // the dialog's choice
        int status;
        QString answeredKey; // a field of the reply once it came
    };
    const std::vector<Case> cases{
        {"save as",
         {{"command", "SAVE_CONFIG_AS"}, {"configName", "Chosen"}},
         documents + "/Chosen.malv",
         200,
         "configName"},
        {"open", {{"command", "OPEN_CONFIG"}}, documents + "/Kept.malv", 200, "configName"},
        {"event log",
         {{"command", "SAVE_EVENT_LOG_TO_FILE"}, {"all", true}},
         documents + "/Events.csv",
         200,
         "message"},
        {"a cancelled save as", {{"command", "SAVE_CONFIG_AS"}, {"configName", "Never"}}, QString(), 304, "error"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = "dialog-" + QString::number(++round);
        QJsonObject meanwhile;
        QJsonObject secondDialog;
        bool pendingMeanwhile = false;
        dialogs->whileOpen = [&] {
            // Served while the user chooses: another client's request, and the page's own.
            meanwhile = PushTest::AskFor(*other, "FILE_MANAGEMENT", id + "-other", {{"command", "GET_CONFIGS_LIST"}});
            pendingMeanwhile = !Answered(*page, id);
            // One dialog at a time: another dialog command is refused, not queued behind it.
            secondDialog = PushTest::AskFor(*other, "FILE_MANAGEMENT", id + "-second", {{"command", "OPEN_CONFIG"}});
            return c.answer;
        };
        page->Send(page->Request("FILE_MANAGEMENT", id, c.request));
        const QJsonObject reply = ReplyTo(id);
        EXPECT_EQ(reply.value("status"), c.status) << QJsonDocument(reply).toJson().toStdString();
        EXPECT_TRUE(reply.contains(c.answeredKey)) << QJsonDocument(reply).toJson().toStdString();
        EXPECT_EQ(meanwhile.value("status"), 200);
        EXPECT_TRUE(meanwhile.value("configList").isArray());
        EXPECT_TRUE(pendingMeanwhile);
        EXPECT_EQ(secondDialog.value("status"), 409);
        EXPECT_EQ(secondDialog.value("error"), "Another file dialog is open: close it first");
    }
    EXPECT_EQ(dialogs->shown, static_cast<int>(cases.size()));
    EXPECT_TRUE(dialogs->onMainThread);
    // What the answers chose was done.
    EXPECT_TRUE(std::filesystem::exists(documentsPath / "Chosen.malv"));
    EXPECT_TRUE(std::filesystem::exists(documentsPath / "Events.csv"));
    EXPECT_FALSE(std::filesystem::exists(documentsPath / "Never.malv"));
    EXPECT_EQ(Read<QString>([this] { return supervisor->GetVenueName(); }), "Kept");
}

// The page goes while its dialog is open: the choice is still carried out, and the reply that
// nobody can receive is dropped.
TEST_F(ProjectDialogTest, AConnectionGoneWhileItsDialogIsOpenChangesNothingElse)
{
    BuildVenue();
    dialogs->whileOpen = [&] {
        page.reset();
        return Q(documentsPath / "Late.malv");
    };
    page->Send(page->Request("FILE_MANAGEMENT", "late", {{"command", "SAVE_CONFIG_AS"}, {"configName", "Late"}}));
    EXPECT_TRUE(WaitForQt([&] { return std::filesystem::exists(documentsPath / "Late.malv"); }));
    const QJsonObject list = PushTest::AskFor(*other, "FILE_MANAGEMENT", "list", {{"command", "GET_CONFIGS_LIST"}});
    EXPECT_EQ(list.value("status"), 200);
    page = std::make_unique<TestClient>();
    ASSERT_TRUE(page->Connect(port));
}

// A worker's dialog (a device-log download's "Save Log") waits for its turn while another dialog
// is open, or gives up when told; the turn goes with it.
TEST(DialogTurn, OneDialogAtATimeAlsoForWorkers)
{
    {
        const DialogReplies::Turn first;
        EXPECT_TRUE(first.Taken());
        EXPECT_TRUE(DialogReplies::IsOpen());
        int polls = 0;
        const DialogReplies::Turn cancelled([&] { return ++polls > 2; });
        EXPECT_FALSE(cancelled.Taken());
        EXPECT_GT(polls, 2);
        EXPECT_TRUE(DialogReplies::IsOpen()) << "a turn not taken gives nothing back";
    }
    EXPECT_FALSE(DialogReplies::IsOpen());

    auto held = std::make_unique<DialogReplies::Turn>();
    std::atomic<bool> waiting{true};
    std::atomic<bool> taken{false};
    std::thread worker([&] {
        const DialogReplies::Turn turn;
        taken = turn.Taken();
        waiting = false;
    });
    std::this_thread::yield();
    EXPECT_TRUE(waiting.load());
    held.reset();
    worker.join();
    EXPECT_TRUE(taken.load());
    EXPECT_FALSE(DialogReplies::IsOpen());
}

} // namespace
