// The "VENUE" topic through the real dispatcher over a WebSocket: map entries inserted and removed
// without a reply, unknown commands answered with 400. The handler reaches the venue model
// executor, which each case loads and shuts down again.
#include "venuemodelhandler.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"

#include "controlapi/caslogging.h"
#include "controlapi_testsupport/pushserverfixture.h"
#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using VenueTest::LogDelta;

namespace {

// The log capture these cases count lines in takes the logger's output only when it starts the
// logger itself: ahead of every case of the executable, whatever order they run in.
class LogCapture : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(HLoggerOutput::Get().Installed()); }
};
[[maybe_unused]] const ::testing::Environment* const logCapture = ::testing::AddGlobalTestEnvironment(new LogCapture);

void RegisterVenueHandler()
{
    static VenueModelHandler handler(VenueModelExecutor::GetInstance());
    static const bool registered = [] {
        ControlApiServer::GetInstance().RegisterHandler("VENUE", &handler);
        return true;
    }();
    (void)registered;
}

QJsonObject Command(const QString& command, const QString& path, const QString& entryName)
{
    return QJsonObject{{"command", command}, {"path", path}, {"entryName", entryName}};
}

class VenueModelHandlerCase : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        PushServerTest::SetUp();
        RegisterVenueHandler();
        HLoggerOutput::Get();
        // Built on this thread while the server is stopped; afterwards reached on its thread.
        VenueModelExecutor::GetInstance().LoadVenueDefinition(QString(), ":/venue-model.json");
        ASSERT_TRUE(StartServer());
        // Made once the Qt application exists.
        connection = std::make_unique<TestClient>();
        ASSERT_TRUE(client().Connect(port));
    }
    void TearDown() override
    {
        connection.reset();
        PushServerTest::TearDown();
        VenueModelExecutor::GetInstance().Shutdown();
    }

    // Sends the request, then a request that is answered; once that answer is in, any answer to
    // the first would be in as well (replies leave in order). True when the first got none.
    bool SendUnanswered(const QString& commandId, const QJsonObject& data, const QString& topic = "VENUE")
    {
        client().Send(client().Request(topic, commandId, data));
        const QString probe = "probe-" + QString::number(++probes);
        client().Send(client().Request("VENUE", probe, QJsonObject{{"command", "PROBE"}}));
        if (!WaitForQt([&] { return !Replies(probe).empty(); }))
            return false;
        return Replies(commandId).empty();
    }
    std::vector<QJsonObject> Replies(const QString& commandId) const
    {
        std::vector<QJsonObject> replies;
        for (const QJsonObject& message : client().Messages())
            if (message.value("commandId") == commandId)
                replies.push_back(message);
        return replies;
    }
    template <class T>
    T OnVenueThread(std::function<T(VenueModelExecutor&)> read)
    {
        T result{};
        EXPECT_TRUE(OnProcessingThread([&] { result = read(VenueModelExecutor::GetInstance()); }));
        return result;
    }
    QString Value(const QString& path)
    {
        return OnVenueThread<QString>([&](VenueModelExecutor& executor) { return executor.GetParameterString(path); });
    }
    bool Has(const QString& path)
    {
        return OnVenueThread<bool>([&](VenueModelExecutor& executor) { return executor.HasParameter(path); });
    }

    TestClient& client() const { return *connection; }

    std::unique_ptr<TestClient> connection;
    int probes = 0;
};

TEST_F(VenueModelHandlerCase, InsertedAndRemovedEntriesGetNoReply)
{
    ASSERT_TRUE(SendUnanswered("insert", Command("VDM_INSERT_ENTRIES", "venue/systemgroups", "g1")));
    EXPECT_EQ(Value("venue/systemgroups"), "g1");
    // The entry has the blueprint's defaults.
    EXPECT_EQ(Value("venue/systemgroups/g1/grouptype"), "0.000000");
    EXPECT_EQ(Value("venue/systemgroups/g1/hwlinked"), "false");
    EXPECT_EQ(Value("venue/systemgroups/g1/index"), "-1.000000");
    EXPECT_EQ(Value("venue/systemgroups/g1/positions"), "");

    ASSERT_TRUE(SendUnanswered("nested", Command("VDM_INSERT_ENTRIES", "venue/systemgroups/g1/positions", "p1")));
    EXPECT_TRUE(Has("venue/systemgroups/g1/positions/p1/xpos"));
    // The topic is matched in any case.
    ASSERT_TRUE(SendUnanswered("user", Command("VDM_INSERT_ENTRIES", "venue/usergroups", "u1"), "venue"));
    EXPECT_EQ(Value("venue/usergroups"), "u1");

    ASSERT_TRUE(SendUnanswered("remove", Command("VDM_REMOVE_ENTRIES", "venue/systemgroups", "g1")));
    EXPECT_EQ(Value("venue/systemgroups"), "");
    EXPECT_FALSE(Has("venue/systemgroups/g1/positions/p1/xpos"));
    EXPECT_FALSE(Has("venue/systemgroups/g1/grouptype"));
}

TEST_F(VenueModelHandlerCase, AnyOtherCommandIsAnsweredWith400)
{
    const struct {
        const char* name;
        QJsonObject data;
    } cases[] = {
        {"lower case insert", Command("vdm_insert_entries", "venue/systemgroups", "g1")},
        {"mixed case remove", Command("Vdm_Remove_Entries", "venue/systemgroups", "g1")},
        {"trailing blank", Command("VDM_INSERT_ENTRIES ", "venue/systemgroups", "g1")},
        {"missing", QJsonObject{{"path", "venue/systemgroups"}, {"entryName", "g1"}}},
        {"number", QJsonObject{{"command", 0}, {"path", "venue/systemgroups"}, {"entryName", "g1"}}},
        {"empty data", QJsonObject{}},
    };
    for (const auto& c : cases) {
        const LogDelta invalid("Invalid Command", 'D');
        client().Send(client().Request("VENUE", c.name, c.data));
        ASSERT_TRUE(WaitForQt([&] { return !Replies(c.name).empty(); })) << c.name;
        const std::vector<QJsonObject> replies = Replies(c.name);
        ASSERT_EQ(replies.size(), 1u) << c.name;
        EXPECT_EQ(replies[0].value("status").toInt(), 400) << c.name;
        EXPECT_EQ(replies[0].value("data").toObject(), (QJsonObject{{"message", "Error: Invalid command"}})) << c.name;
        EXPECT_EQ(replies[0].value("topic").toString(), "VENUE") << c.name;
        EXPECT_EQ(replies[0].value("connectionId").toString(), client().id) << c.name;
        EXPECT_EQ(invalid.Count(), 1) << c.name;
    }
    EXPECT_EQ(Value("venue/systemgroups"), "");
}

TEST_F(VenueModelHandlerCase, ARequestTheVenueRefusesChangesNothingAndGetsNoReply)
{
    const auto list = [&] { return Value("venue/systemgroups"); };
    ASSERT_TRUE(SendUnanswered("first", Command("VDM_INSERT_ENTRIES", "venue/systemgroups", "g1")));

    const struct {
        const char* name;
        QJsonObject data;
        const char* logged;
    } cases[] = {
        {"object", Command("VDM_INSERT_ENTRIES", "venue/configsettings", "x"),
         "Failed to append map virtual parameter x, could not find parent object venue/configsettings"},
        {"leaf", Command("VDM_INSERT_ENTRIES", "venue/configsettings/speakerindex", "x"),
         "could not find parent object venue/configsettings/speakerindex"},
        {"entry", Command("VDM_INSERT_ENTRIES", "venue/systemgroups/g1", "x"),
         "could not find parent object venue/systemgroups/g1"},
        {"no path", QJsonObject{{"command", "VDM_INSERT_ENTRIES"}, {"entryName", "x"}},
         "Failed to append map virtual parameter x, could not find parent object "},
        {"path not a text", QJsonObject{{"command", "VDM_REMOVE_ENTRIES"}, {"path", 7}, {"entryName", "g1"}},
         "Failed to remove map virtual parameter g1, could not find parent object "},
        {"twice", Command("VDM_INSERT_ENTRIES", "venue/systemgroups", "g1"), "the map holds that id already"},
        {"slash", Command("VDM_INSERT_ENTRIES", "venue/systemgroups", "a/b"), "Refused to insert entry"},
        {"no name", QJsonObject{{"command", "VDM_INSERT_ENTRIES"}, {"path", "venue/systemgroups"}},
         "Refused to insert entry"},
        {"long name", Command("VDM_INSERT_ENTRIES", "venue/systemgroups", QString(300, 'x')),
         "Refused to insert entry"},
        {"absent entry", Command("VDM_REMOVE_ENTRIES", "venue/systemgroups", "g9"), nullptr},
    };
    for (const auto& c : cases) {
        std::optional<LogDelta> warning;
        if (c.logged)
            warning.emplace(c.logged, 'W');
        EXPECT_TRUE(SendUnanswered(c.name, c.data)) << c.name;
        EXPECT_EQ(list(), "g1") << c.name;
        if (warning) {
            EXPECT_EQ(warning->Count(), 1) << c.name;
        }
    }
    EXPECT_FALSE(Has("venue/configsettings/x"));
    EXPECT_EQ(OnVenueThread<uint32_t>(
                  [](VenueModelExecutor& executor) { return executor.GetChildCount("venue/configsettings"); }),
              7u);
}

// A request's texts reach the log cut: a 10 MB path costs the log a few lines of bounded
// length, however many of the server's and the handler's lines mention it.
TEST_F(VenueModelHandlerCase, AHugePathDoesNotReachTheLogInFull)
{
    // The control API's own lines go to the program's logger, as the program has it.
    CASLogging::SetCasLogCallback(casLogToHLogger);
    constexpr int PathBytes = 10 * 1000 * 1000;
    const QString path = "venue/" + QString(PathBytes, QChar('p'));
    const LogDelta refused("could not find parent object venue/ppp", 'W');
    const std::size_t before = HLoggerOutput::Get().Size();
    EXPECT_TRUE(SendUnanswered("huge", Command("VDM_INSERT_ENTRIES", path, "x")));
    EXPECT_EQ(refused.Count(), 1);
    const std::size_t logged = HLoggerOutput::Get().Size() - before;
    CASLogging::SetCasLogCallback({});
    EXPECT_LT(logged, std::size_t(PathBytes / 50)) << logged;
    EXPECT_NE(HLoggerOutput::Get().LineWith("could not find parent object venue/ppp").find(" bytes cut]"),
              std::string::npos);
    EXPECT_EQ(Value("venue/systemgroups"), "");
}

} // namespace
