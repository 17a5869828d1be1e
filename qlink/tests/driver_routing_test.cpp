// Routing of received lines by a running driver, over real loopback connections: each word to
// the service that owns it, refusals, echoes of unknown words, the folder navigator over the
// storage tree, and the copies of redundant links.

#include "driver_fixture.h"

#include <boost/asio/ip/udp.hpp>

#include <future>
#include <map>

#include "messages/message_factory.h"
#include "services/ifile_transfer_service.h"

using namespace DriverTest;
using TestSupport::WaitFor;

namespace {

// On the library's own discovery service.
class DriverRoutingTest : public RunningDriver {
protected:
    explicit DriverRoutingTest(Discovery kind = RealDiscovery) : RunningDriver(kind) {}

    // Sends one line on a fresh connection and returns the first line that comes back.
    std::string Ask(const std::string& line)
    {
        LineClient client;
        EXPECT_TRUE(client.Connect(port));
        EXPECT_TRUE(client.Send(line));
        return client.NextLine();
    }
};

// On the stand-in, for the tests that steer what discovery answers (a word no service owns, a
// verification code, the devices known by name).
class DriverRoutingStandInTest : public DriverRoutingTest {
protected:
    DriverRoutingStandInTest() : DriverRoutingTest(StandIn) {}
};

TEST_F(DriverRoutingStandInTest, EachWordReachesItsOwnerOrGetsItsRefusal)
{
    const RouteCase cases[] = {
        // Answered by the device-state service through the combined map.
        {"getdevicestate\n", R"(@getdevicestate {"devicestate":"devicestate"})"},
        {"getpresetinfo\n", R"(@getpresetinfo {"isdirty":"false","path":""})"},
        // "error" requests reach the driver's own entry and go back as replies.
        {"error {\"message\":\"x\"}\n", R"(@error {"message":"x"})"},
        // The folder navigator of the driver itself.
        {"cd {\"path\":\"~\"}\n", R"(@cd {"path":"/"})"},
        // A word with a message class that no service here owns.
        {"identify {}\n", R"(@identify {"error":"No message signal data"})"},
        // An unknown word is echoed back as a reply with its parameters.
        {"frobnicate {\"a\":1}\n", R"(@frobnicate {"a":1})"},
        {"frobnicate\n", "@frobnicate "},
        // The first target names another device.
        {"[elsewhere][ctl] getdevicestate\n", R"([ctl][elsewhere] @getdevicestate {"error":"Message is misrouted"})"},
        // Not for another device: a target list of the own name alone is handled here.
        {"[spk-1][ctl] cd {\"path\":\"/\"}\n", R"([ctl][spk-1] @cd {"path":"/"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ask(c.line), c.reply) << c.line;
}

TEST_F(DriverRoutingTest, EveryWordOfTheCombinedMapReachesItsServiceSignal)
{
    std::map<std::string, int> seen;
    std::mutex mutex;
    std::vector<boost::signals2::connection> handlers;
    std::vector<std::string> owned;
    for (const std::string& word : Quenta::MessageFactory::Instance().Words()) {
        auto connection = driver->ConnectMessageHandler(word, [&, word](Quenta::MessageSignalData&) {
            std::lock_guard<std::mutex> lock(mutex);
            ++seen[word];
        });
        if (connection.connected()) {
            owned.push_back(word);
            handlers.push_back(connection);
        }
    }
    // The services made here own these words.
    for (const char* word : {"authenticate",
                             "deletefile",
                             "error",
                             "event",
                             "exec",
                             "freespace",
                             "fwupdate",
                             "get",
                             "getdevicestate",
                             "getpresetinfo",
                             "identify",
                             "list",
                             "listfiles",
                             "locate",
                             "log",
                             "mkdir",
                             "poll",
                             "publish",
                             "reboot",
                             "rmdir",
                             "set",
                             "setip",
                             "setverificationcode",
                             "starttls",
                             "sublog",
                             "subscribe",
                             "subscribeevent",
                             "subscribepoll",
                             "unsublog",
                             "unsubscribe",
                             "unsubscribeevent",
                             "unsubscribepoll"})
        EXPECT_NE(std::find(owned.begin(), owned.end(), word), owned.end()) << word;
    // A body each word's message class accepts (an empty one for the rest).
    const std::map<std::string, std::string> bodies = {
        {"event", R"({"path":"/configuration"})"},
        {"get", R"({"path":"/configuration/audio/gain"})"},
        {"set", R"({"path":"/configuration/audio/mute","value":"true"})"},
        {"subscribe", R"({"path":"/configuration/audio/gain"})"},
        {"publish", R"({"path":"/configuration/audio/gain","value":"-3"})"},
        {"list", R"({"command":"publishers"})"},
        {"log", R"({"seqno":1,"time":0,"priority":1,"category":"c","event":"e"})"},
        {"poll", R"({"name":"p"})"},
        {"subscribepoll", R"({"name":"p","format":"string","targets":["/configuration/audio/gain"]})"},
    };
    Quenta::IFileTransferService* files = driver->GetFileTransferService();
    ASSERT_NE(files, nullptr);
    for (const std::string& word : owned) {
        LineClient client;
        ASSERT_TRUE(client.Connect(port));
        const auto body = bodies.find(word);
        client.Send(word + " " + (body == bodies.end() ? "{}" : body->second) + "\n");
        if (files->IsFileTransferCommand(word)) {
            // The file transfer service takes its words before the map and answers itself.
            const std::string reply = client.NextLine();
            EXPECT_EQ(reply.rfind("@" + word + " ", 0), 0u) << word << ": " << reply;
            continue;
        }
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return seen[word] > 0;
        })) << word
            << ": " << client.Rest();
    }
    for (auto& connection : handlers)
        connection.disconnect();
}

TEST_F(DriverRoutingTest, UnknownWordsReachTheCallbacksAndRepliesAreNeverAnswered)
{
    std::vector<std::string> requests, replies;
    std::mutex mutex;
    driver->SetUnknownRequestCallback([&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(text);
    });
    driver->SetUnknownReplyCallback([&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        replies.push_back(text);
    });
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Send("@frobnicate {\"b\":2}\n@identify {\"error\":\"x\"}\nfrobnicate {\"a\":1}\n"));
    // Only the request is answered: the two replies before it got nothing back.
    EXPECT_EQ(client.NextLine(), R"(@frobnicate {"a":1})");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(requests, std::vector<std::string>{R"(frobnicate {"a":1})"});
    EXPECT_EQ(replies, std::vector<std::string>{R"(@frobnicate {"b":2})"});
}

TEST_F(DriverRoutingTest, AnEmptiedCallbackDropsItsEventSilently)
{
    std::atomic<int> calls{0};
    driver->SetUnknownRequestCallback([&](const std::string&) { ++calls; });
    driver->SetUnknownRequestCallback({});
    EXPECT_EQ(Ask("frobnicate {}\n"), "@frobnicate {}");
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(DriverRoutingTest, FolderNavigationWalksTheStorageTreeWithOneSharedFolder)
{
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    auto ask = [&](const std::string& line) {
        client.Send(line + "\n");
        return client.NextLine();
    };
    EXPECT_EQ(ask(R"(cd {"path":"/configuration/audio"})"), R"(@cd {"path":"/configuration/audio"})");
    EXPECT_EQ(driver->GetCurrentFolder(), "/configuration/audio");
    // "ls" of "." lists the current folder, with each value as text.
    EXPECT_EQ(ask(R"(ls {"path":"."})"), R"(@ls [{"path":"/configuration/audio/gain","value":"-6.5"},)"
                                         R"({"path":"/configuration/audio/mute","value":"false"}])");
    EXPECT_EQ(ask(R"(cd {"path":".."})"), R"(@cd {"path":"/configuration"})");
    // Relative to the folder, checked in the storage.
    EXPECT_EQ(ask(R"(cd {"path":"nowhere"})"), R"(@cd {"error":"Path not found"})");
    EXPECT_EQ(driver->GetCurrentFolder(), "/configuration");
    EXPECT_EQ(ask(R"(cd {"path":"device"})"), R"(@cd {"path":"/configuration/device"})");
    EXPECT_EQ(ask(R"(cd {"path":".."})"), R"(@cd {"path":"/configuration"})");
    EXPECT_EQ(ask(R"(cd {"path":".."})"), R"(@cd {"path":"/"})");
    // A second connection shares the folder.
    driver->SetCurrentFolder("/configuration/network");
    LineClient other;
    ASSERT_TRUE(other.Connect(port));
    other.Send("rls {\"path\":\".\"}\n");
    EXPECT_EQ(other.NextLine(), R"(@rls [{"path":"/configuration/network/rules/connect/lazy","value":"true"},)"
                                R"({"path":"/configuration/network/rules/security/allowparentpaths","value":"true"}])");
    EXPECT_EQ(ask(R"(ls {"path":"/nowhere"})"), "@ls []");
}

TEST_F(DriverRoutingTest, HostListingsMatchWhatPeersSee)
{
    Quenta::FolderListing listing;
    driver->ListStorageFolder("/configuration/audio", listing);
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0], (std::pair<std::string, std::string>("/configuration/audio/gain", "-6.5")));
    Quenta::FolderListing all;
    driver->ListStorageFolderRecursive("/configuration", all);
    EXPECT_GT(all.size(), listing.size());

    std::string path = "audio\\gain";
    driver->SetCurrentFolder("/configuration/");
    driver->MakeAbsolutePath(path);
    EXPECT_EQ(path, "/configuration/audio/gain");
    path = ".";
    driver->MakeAbsolutePath(path);
    EXPECT_EQ(path, "/configuration/");
}

TEST_F(DriverRoutingTest, AReplyToAFolderRequestReachesItsCallback)
{
    std::promise<std::string> got;
    driver->SetListReplyCallback(
        [&](Quenta::MessageSignalData& data) { got.set_value(data.Command()->GetRawMessage()); });
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    client.Send("@ls [{\"path\":\"/a\",\"value\":\"1\"}]\n");
    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), R"(@ls [{"path":"/a","value":"1"}])");
    EXPECT_EQ(client.Rest(), ""); // replies get no answer
}

TEST_F(DriverRoutingTest, ASecondCopyOnTheOtherLinkIsAnsweredFromTheRecordAndThenForgotten)
{
    LineClient first, second;
    ASSERT_TRUE(first.Connect(port));
    ASSERT_TRUE(second.Connect(port));
    first.Send("7-ab cd {\"path\":\"/configuration\"}\n");
    EXPECT_EQ(first.NextLine(), R"(7-ab @cd {"path":"/configuration"})");
    driver->SetCurrentFolder("/");
    // The copy is not handled again (the folder stays "/"): the recorded reply is replayed.
    second.Send("7-ab cd {\"path\":\"/configuration\"}\n");
    EXPECT_EQ(second.NextLine(), R"(7-ab @cd {"path":"/configuration"})");
    EXPECT_EQ(driver->GetCurrentFolder(), "/");
    EXPECT_TRUE(log.Has("QN7878I Replaying (7-ab)"));
    EXPECT_EQ(driver->ReplyRecordCount(), 0u);
    // A third copy is new again.
    first.Send("7-ab cd {\"path\":\"/configuration\"}\n");
    EXPECT_EQ(first.NextLine(), R"(7-ab @cd {"path":"/configuration"})");
    EXPECT_EQ(driver->GetCurrentFolder(), "/configuration");
}

TEST_F(DriverRoutingTest, ACopyArrivingBeforeTheReplyWaitsForIt)
{
    LineClient first, second;
    ASSERT_TRUE(first.Connect(port));
    ASSERT_TRUE(second.Connect(port));
    // An echo is not a recorded reply: the entry stays without one.
    first.Send("9-ab frobnicate {}\n");
    EXPECT_EQ(first.NextLine(), "9-ab @frobnicate {}");
    second.Send("9-ab frobnicate {}\n");
    ASSERT_TRUE(WaitFor([&] { return log.Has("QN7878I Reply pending for (9-ab)"); }));
    EXPECT_EQ(second.Rest(), "");
    // The reply, once sent, goes to the waiting link too.
    driver->RecordReply(nullptr, "9-ab", "9-ab @frobnicate {\"late\":1}\n");
    EXPECT_EQ(second.NextLine(), R"(9-ab @frobnicate {"late":1})");
    EXPECT_TRUE(log.Has("QN7865I Reply recorded for (9-ab)"));
}

TEST_F(DriverRoutingTest, TheReplyRecordStaysBoundedWhenSecondCopiesNeverCome)
{
    LogCapture::SetLevel(Quenta::LogLevel::Error);
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    // In rounds: a peer that does not read its replies is cut off long before this.
    const std::size_t rounds = Quenta::QuentaDriver::kReplyRecordMaxEntries / 512 + 2;
    std::size_t sent = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        std::string burst;
        for (std::size_t i = 0; i < 512; ++i)
            burst += std::to_string(++sent) + "-ff cd\n";
        ASSERT_TRUE(client.Send(burst));
        for (std::size_t i = 0; i < 512; ++i)
            ASSERT_FALSE(client.NextLine().empty());
    }
    EXPECT_LE(driver->ReplyRecordCount(), Quenta::QuentaDriver::kReplyRecordMaxEntries);
}

TEST_F(DriverRoutingStandInTest, LoopbackPeersNeedNoAuthenticationEvenWithACodeSet)
{
    discovery->verificationCode = true;
    EXPECT_EQ(Ask("getdevicestate\n"), R"(@getdevicestate {"devicestate":"devicestate"})");
    EXPECT_TRUE(log.Has("QN78D6I Loopback sources require no authentication"));
}

TEST_F(DriverRoutingStandInTest, ForwardingNeedsAKnownConnectedDevice)
{
    EXPECT_EQ(Ask("[spk-1&amp-2][ctl] getdevicestate\n"),
              R"([ctl][spk-1&amp-2] @getdevicestate {"error":"Device not found"})");
    {
        std::lock_guard<std::mutex> lock(discovery->mutex);
        discovery->devices["amp-2"] = nullptr;
    }
    EXPECT_EQ(Ask("[spk-1&amp-2][ctl] getdevicestate\n"),
              R"([ctl][spk-1&amp-2] @getdevicestate {"error":"Device not connected"})");
}

} // namespace
