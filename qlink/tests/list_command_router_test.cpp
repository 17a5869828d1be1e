#include "messages/list_messages.h"
#include "service_loopback.h"
#include "services/device_state_service.h"
#include "services/idevice_state.h"
#include "services/list_command_router.h"
#include "services/subscription_service.h"
#include "storage/jsonmodel.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace Quenta;
using TestSupport::WaitFor;

namespace {

// What a list handler was handed: the message's class, reply flag and line.
struct Handed {
    std::string commandName;
    bool reply = false;
    std::string line;
    size_t endpoints = 0;
};

class RecordingListHandler : public ISignalObserver<MessageSignalData> {
public:
    void OnSignal(MessageSignalData& data) override
    {
        const Message* message = data.Command();
        Handed handed{message->CommandName(), message->GetIsReply(), message->ToNetworkFormat(!message->GetIsReply())};
        if (const auto* discovered = dynamic_cast<const ListCommandDiscovered*>(message))
            handed.endpoints = discovered->endpoints.size();
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(handed);
    }
    std::vector<Handed> Received()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

private:
    std::mutex mutex;
    std::vector<Handed> received;
};

class FixedState : public IDeviceState {
public:
    std::string GetDeviceState() override { return "ready"; }
    std::string GetPresetPath() override { return ""; }
    bool SetNetworkSettings(std::string&, std::string&, std::string&, std::string&, bool&) override { return false; }
    bool FirmwareUpdate(std::string&, std::string) override { return false; }
};

const char* kDocument = R"({"audio": {".kind": "obj",
    "gain": {".kind": "param", ".type": "float", ".access": "rw", ".value": -6.5}}})";

} // namespace

class ListRouterTest : public ServiceTest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        ServiceLoopbackTest::SetUp();
        router.GiveMessageMap(&controller);
        subscriptions.GiveMessageMap(&controller);
        deviceState.GiveMessageMap(&controller);
        router.RegisterListHandler("discovered", &discovered);
        router.RegisterListHandler("publishers", &subscriptions);
        router.RegisterListHandler("presets", &deviceState);
        router.RegisterListHandler("other", &discovered);
        connection = ConnectToPeer(peer);
    }

    std::string AnswerTo(const std::string& line) { return ServiceLoopbackTest::AnswerTo(peer, line); }

    qlinktest::TempWorkDir dir;
    FixedState state;
    RecordingListHandler discovered;
    ListCommandRouter router{&controller};
    SubscriptionService subscriptions{&controller, std::make_shared<JsonModel>(std::string(kDocument))};
    DeviceStateService deviceState{&controller, &state};
    TransportTest::RawPeer peer{peerTls};
    ServiceTest::SocketPtr connection;
};

TEST_F(ListRouterTest, UnknownListsAreRefusedToRequestsButNeverToReplies)
{
    EXPECT_EQ(AnswerTo(R"(list {"command":"nothing"})"), R"(@error {"message":"Unrecognized list option."})");
    // Names are matched byte for byte.
    EXPECT_EQ(AnswerTo(R"(list {"command":"Discovered"})"), R"(@error {"message":"Unrecognized list option."})");
    EXPECT_EQ(AnswerTo(R"(@list {"command":"nothing"})"), "none");
    // A registered name without a list class of its own is handed nothing.
    EXPECT_EQ(AnswerTo(R"(list {"command":"other"})"), "none");
    EXPECT_TRUE(discovered.Received().empty());
    // A line without a list name never reaches the router: the driver refuses it.
    EXPECT_EQ(AnswerTo(R"(list {"path":"/"})"), R"(@list {"error":"Missing list command name."})");
    EXPECT_EQ(controller.Unrouted(), 1);
}

TEST_F(ListRouterTest, PublishersAreListedByTheSubscriptionService)
{
    EXPECT_EQ(AnswerTo(R"([spk][ctl] list {"command":"publishers"})"), R"([spk][ctl] @list {"command":"publishers"})");
    ASSERT_TRUE(
        peer.Write("subscribe [{\"path\":\"/audio/gain\",\"format\":\"number\"},{\"path\":\"/audio/gain\"}]\n"));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line.rfind("@subscribe ", 0), 0u) << line;
    EXPECT_EQ(AnswerTo(R"(list {"command":"publishers"})"),
              R"(@list {"/audio/gain":["number","variant"],"command":"publishers"})");
    // A publishers reply reaches the service as a reply, which it leaves alone.
    EXPECT_EQ(AnswerTo(R"(@list {"command":"publishers","/x":"variant"})"), "none");
}

TEST_F(ListRouterTest, DiscoveredListsReachTheirHandlerInTheirOwnClass)
{
    EXPECT_EQ(AnswerTo(R"(list {"command":"discovered"})"), "none");
    EXPECT_EQ(AnswerTo(R"(@list {"command":"discovered","endpoints":[{"guid":"g1","port":4200,"extra":{"a":1}}]})"),
              "none");
    EXPECT_EQ(AnswerTo(R"(@list {"command":"discovered","endpoints":7})"), "none");
    const auto handed = discovered.Received();
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[0].commandName, "discovered");
    EXPECT_FALSE(handed[0].reply);
    EXPECT_TRUE(handed[1].reply);
    EXPECT_EQ(handed[1].endpoints, 1u);
    EXPECT_EQ(handed[1].line, R"(@list {"command":"discovered","endpoints":[{"guid":"g1","port":4200}]})");
    EXPECT_EQ(handed[2].endpoints, 0u) << "a reply whose endpoints are no array is handed over without any";
}

TEST_F(ListRouterTest, PresetListsReachTheDeviceStateServiceAndGetNoAnswer)
{
    EXPECT_EQ(AnswerTo(R"(list {"command":"presets"})"), "none");
    EXPECT_EQ(controller.Unrouted(), 0) << "the router handed it on";
}

TEST(ListRouterDirect, AMessageWithoutListNameIsRefusedOnlyAsARequest)
{
    ServiceTest::LoopbackDispatcher dispatcher;
    ListCommandRouter router(&dispatcher);
    RecordingListHandler handler;
    router.RegisterListHandler(nullptr, &handler);
    router.RegisterListHandler("discovered", nullptr);
    for (const bool reply : {false, true}) {
        auto message = std::make_unique<ListCommand>();
        message->SetIsReply(reply);
        MessageSignalData record(nullptr, nullptr, false, "", std::move(message));
        router.OnSignal(record);
    }
    EXPECT_EQ(dispatcher.Sent(), std::vector<std::string>{"@error {\"message\":\"command missing\"}\n"});
    // A message of another word is no business of the router.
    MessageSignalData other(nullptr, nullptr, false, "", std::make_unique<ListCommandDiscovered>());
    other.GetCommand()->SetParameter(PARAM_COMMAND, "x");
    router.OnSignal(other);
    EXPECT_EQ(dispatcher.Sent().size(), 1u);
    EXPECT_TRUE(handler.Received().empty());
}
