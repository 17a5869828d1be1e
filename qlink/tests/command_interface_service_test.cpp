#include "log_capture.h"
#include "messages/exec_messages.h"
#include "service_loopback.h"
#include "services/command_interface_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Quenta;
using ServiceTest::SocketPtr;
using TestSupport::WaitFor;

namespace {

// One answer as an ExecReplyHandler saw it.
struct Answer {
    std::string tag, path, command;
    bool success = false;
    std::string result, requestId;
};

// Collects the answers reply handlers receive (on the I/O thread), tagged by handler.
class Answers {
public:
    ExecReplyHandler Handler(std::string tag)
    {
        return [this, tag](const std::string& path, const std::string& command, bool success, const std::string& result,
                           const std::string& requestId) {
            std::lock_guard<std::mutex> lock(mutex_);
            answers_.push_back({tag, path, command, success, result, requestId});
        };
    }
    std::vector<Answer> All()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_;
    }
    size_t Count() { return All().size(); }
    bool WaitFor(size_t count)
    {
        return TestSupport::WaitFor([&] { return Count() >= count; });
    }

private:
    std::mutex mutex_;
    std::vector<Answer> answers_;
};

std::string Join(const ExecArgumentList& list)
{
    std::string out;
    for (const auto& item : list)
        out += (out.empty() ? "" : ",") + item;
    return out;
}

} // namespace

class CommandInterfaceTest : public ServiceTest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        ServiceLoopbackTest::SetUp();
        deviceService = std::make_unique<CommandInterfaceService>(&device);
        deviceService->GiveMessageMap(&device);
        controllerService = std::make_unique<CommandInterfaceService>(&controller);
        controllerService->GiveMessageMap(&controller);
    }

    // Sends one request with a handler and waits for its answer.
    Answer RoundTrip(const std::function<void(ExecReplyHandler)>& send)
    {
        const size_t before = answers.Count();
        send(answers.Handler("r"));
        EXPECT_TRUE(answers.WaitFor(before + 1));
        const auto all = answers.All();
        return all.size() > before ? all[before] : Answer();
    }

    // Writes a request as a peer would and reads the answer line.
    std::string Ask(TransportTest::RawPeer& peer, const std::string& line)
    {
        EXPECT_TRUE(peer.Write(line + "\n"));
        std::string answer;
        EXPECT_TRUE(peer.ReadLine(answer)) << line;
        return answer;
    }

    Answers answers;
    std::unique_ptr<CommandInterfaceService> deviceService;
    std::unique_ptr<CommandInterfaceService> controllerService;
};

TEST_F(CommandInterfaceTest, ExecRoundTripsInEveryFormOfTheArguments)
{
    std::mutex mutex;
    std::vector<std::string> calls;
    Socket* seenSource = nullptr;
    auto record = [&](std::string call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    };
    deviceService->SetNamedExecHandler(
        [&](const std::string& path, const std::string& command, const ExecArguments& args, std::string& result) {
            std::string text;
            for (const auto& [name, value] : args)
                text += name + "=" + value + ";";
            record("named " + path + " " + command + " " + text);
            result = "named done";
            return true;
        });
    deviceService->SetOrderedExecHandlerWithSource([&](Socket* source, const std::string&, const std::string& command,
                                                       const ExecArgumentList& args, std::string& result) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seenSource = source;
        }
        record("ordered " + command + " " + Join(args));
        result = R"({"level":-3})";
        return true;
    });
    deviceService->SetTextExecHandler(
        [&](const std::string&, const std::string& command, const std::string& args, std::string&) {
            record("text " + command + " " + args);
            return false;
        });
    const auto [connection, deviceSide] = Connect();

    Answer named = RoundTrip([&](ExecReplyHandler h) {
        controllerService->Exec(connection.get(), "/audio", "load", ExecArguments{{"a", "1"}, {"b", "2"}},
                                MessageForwardInfo(), "17", h);
    });
    EXPECT_EQ(device.Messages().back().params,
              R"({"arguments":{"a":"1","b":"2"},"command":"load","path":"/audio","requestid":"17"})");
    EXPECT_EQ(controller.Messages().back().params,
              R"({"command":"load","path":"/audio","requestid":"17","result":"named done","status":"true"})");
    EXPECT_TRUE(named.success);
    EXPECT_EQ(named.path, "/audio");
    EXPECT_EQ(named.command, "load");
    EXPECT_EQ(named.result, "named done");
    EXPECT_EQ(named.requestId, "17");

    Answer ordered = RoundTrip([&](ExecReplyHandler h) {
        controllerService->Exec(connection.get(), "/", "mute", ExecArgumentList{"x", "y"}, MessageForwardInfo(), "", h);
    });
    EXPECT_TRUE(ordered.success);
    EXPECT_EQ(ordered.result, R"({"level":-3})");
    EXPECT_EQ(controller.Messages().back().params,
              R"({"command":"mute","path":"/","requestid":"","result":{"level":-3},"status":"true"})");

    Answer text = RoundTrip([&](ExecReplyHandler h) {
        controllerService->Exec(connection.get(), "/", "say", std::string("plain words"), MessageForwardInfo(), "", h);
    });
    EXPECT_FALSE(text.success);
    Answer nested = RoundTrip([&](ExecReplyHandler h) {
        controllerService->Exec(connection.get(), "/", "deep", std::string(R"({"a":{"b":[1,2]}})"),
                                MessageForwardInfo(), "", h);
    });
    EXPECT_FALSE(nested.success);
    // Without arguments, the first handler there is takes it, in its own form.
    RoundTrip([&](ExecReplyHandler h) {
        controllerService->Exec(connection.get(), "/p", "bare", std::string(), MessageForwardInfo(), "", h);
    });

    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(calls, (std::vector<std::string>{"named /audio load a=1;b=2;", "ordered mute x,y", "text say plain words",
                                               R"(text deep {"a":{"b":[1,2]}})", "named /p bare "}));
    EXPECT_EQ(seenSource, static_cast<Socket*>(deviceSide.get()));
}

TEST_F(CommandInterfaceTest, RequestsTheNodeCannotServeAreAnsweredAsFailures)
{
    TransportTest::RawPeer peer(peerTls);
    const SocketPtr connection = ConnectToPeer(peer);
    EXPECT_EQ(Ask(peer, R"(exec {"command":"load","path":"/"})"), R"(@exec {"error":"exec is not implemented"})");

    std::atomic<int> called{0};
    controllerService->SetTextExecHandler(
        [&](const std::string&, const std::string&, const std::string&, std::string&) {
            ++called;
            return true;
        });
    EXPECT_EQ(Ask(peer, R"(exec {"path":"/"})"), R"(@exec {"error":"Missing command"})");
    // Named arguments with only a text handler: no handler runs and the answer says so.
    EXPECT_EQ(Ask(peer, R"(exec {"command":"c","path":"/","requestid":"4","arguments":{"a":"1"}})"),
              R"(@exec {"command":"c","path":"/","requestid":"4","status":"false"})");
    EXPECT_EQ(called.load(), 0);
    // The answer keeps the request's routing header.
    const std::string routed = Ask(peer, R"([spk][ctl] exec {"command":"c","arguments":"t"})");
    EXPECT_EQ(routed.rfind("[spk][ctl] @exec ", 0), 0u) << routed;
    EXPECT_EQ(called.load(), 1);

    // On the requesting side, such an answer is a failure carrying the reason.
    controllerService->Exec(connection.get(), "/", "load", std::string(), MessageForwardInfo(), "",
                            answers.Handler("refused"));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(exec {"command":"load","path":"/"})");
    ASSERT_TRUE(peer.Write("@exec {\"error\":\"exec is not implemented\"}\n"));
    ASSERT_TRUE(answers.WaitFor(1));
    const Answer refused = answers.All().front();
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.result, "exec is not implemented");
}

TEST_F(CommandInterfaceTest, AnswersMeetTheirHandlersByOrderOnly)
{
    LogCapture capture;
    TransportTest::RawPeer peer(peerTls);
    const SocketPtr connection = ConnectToPeer(peer);
    controllerService->Exec(connection.get(), "/", "first", std::string(), MessageForwardInfo(), "1",
                            answers.Handler("A"));
    controllerService->Exec(connection.get(), "/", "second", std::string(), MessageForwardInfo(), "2",
                            answers.Handler("B"));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    // The peer answers with the second request's id first: the first handler still gets it.
    ASSERT_TRUE(peer.Write("@exec {\"command\":\"second\",\"requestid\":\"2\",\"status\":\"True\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_TRUE(peer.Write("@exec {}\n"));
    ASSERT_TRUE(answers.WaitFor(2));
    auto all = answers.All();
    EXPECT_EQ(all[0].tag, "A");
    EXPECT_EQ(all[0].requestId, "2");
    EXPECT_FALSE(all[0].success) << "only the exact text \"true\" is success";
    EXPECT_EQ(all[1].tag, "B");
    EXPECT_TRUE(all[1].success) << "an empty answer is success";

    // An empty handler while there is no default uses up one answer and logs it; a default set
    // later takes the next empty one; a raw handler gets the whole line.
    auto delivered = [&](size_t n) { return WaitFor([&] { return controller.Delivered() >= n; }); };
    const size_t base = controller.Delivered();
    controllerService->Exec(connection.get(), "/", "c", std::string(), MessageForwardInfo(), "", ExecReplyHandler());
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_TRUE(peer.Write("@exec {\"status\":\"true\"}\n"));
    ASSERT_TRUE(delivered(base + 1));
    EXPECT_EQ(answers.Count(), 2u);
    controllerService->Exec(connection.get(), "/", "c", std::string(), MessageForwardInfo(), "", ExecReplyHandler());
    controllerService->SetDefaultExecReplyHandler(answers.Handler("default"));
    std::string rawLine;
    controllerService->AddRawExecReplyHandler(connection.get(), [&](const std::string& text) { rawLine = text; });
    controllerService->AddRawExecReplyHandler(connection.get(), RawReplyHandler());
    controllerService->AddRawExecReplyHandler(nullptr, [](const std::string&) { FAIL() << "never queued"; });
    ASSERT_TRUE(peer.ReadLine(line));
    for (const char* answer : {"@exec {\"result\":\"d1\"}\n", "[a][b] @exec {\"result\":\"raw\"}\n",
                               "@exec {\"result\":\"d2\"}\n", "@exec {\"result\":\"d3\"}\n"})
        ASSERT_TRUE(peer.Write(answer));
    ASSERT_TRUE(answers.WaitFor(5));
    all = answers.All();
    EXPECT_EQ(all[2].tag, "default");
    EXPECT_EQ(all[2].result, "d1");
    EXPECT_EQ(rawLine, R"([a][b] @exec {"result":"raw"})");
    EXPECT_EQ(all[3].result, "d2");
    EXPECT_EQ(all[4].result, "d3");

    const std::string log = LogCapture::All();
    for (const char* expected :
         {"CMDS QN5708W Exec reply has null handler", "CMDS QN5709I Exec reply has default handler",
          "CMDS QN5705I Exec reply has raw handler", "CMDS QN5707I Exec reply has default handler",
          "CMDS QN5704I Exec reply has default handler"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
}

TEST_F(CommandInterfaceTest, AnswersNobodyWaitsForAreLoggedAndDropped)
{
    LogCapture capture;
    TransportTest::RawPeer peer(peerTls);
    const SocketPtr connection = ConnectToPeer(peer);
    ASSERT_TRUE(peer.Write("@exec {\"result\":\"stray\"}\n"));
    ASSERT_TRUE(WaitFor([&] { return controller.Delivered() >= 1; }));
    controllerService->AddRawExecReplyHandler(connection.get(), RawReplyHandler());
    ASSERT_TRUE(peer.Write("@exec {\"result\":\"stray\"}\n"));
    ASSERT_TRUE(WaitFor([&] { return controller.Delivered() >= 2; }));
    const std::string log = LogCapture::All();
    EXPECT_NE(log.find("CMDS QN5703W Exec reply has no handler"), std::string::npos) << log;
    EXPECT_NE(log.find("CMDS QN5706W Exec reply has no handler"), std::string::npos) << log;
}

TEST_F(CommandInterfaceTest, ALostConnectionFailsItsWaitingHandlersAndDropsItsRawOnes)
{
    TransportTest::RawPeer peer(peerTls);
    SocketPtr connection = ConnectToPeer(peer);
    for (const char* tag : {"1", "2", "3"})
        controllerService->Exec(connection.get(), "/", "c", std::string(), MessageForwardInfo(), tag,
                                answers.Handler(tag));
    auto token = std::make_shared<int>(0);
    controllerService->AddRawExecReplyHandler(connection.get(), [token](const std::string&) {});
    EXPECT_EQ(token.use_count(), 2);
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    peer.Shutdown();
    ASSERT_TRUE(answers.WaitFor(3));
    for (const Answer& answer : answers.All()) {
        EXPECT_EQ(answer.path, "/");
        EXPECT_EQ(answer.command, "");
        EXPECT_FALSE(answer.success);
        EXPECT_EQ(answer.result, "connection lost");
        EXPECT_EQ(answer.requestId, "");
    }
    EXPECT_EQ(answers.All()[0].tag, "1");
    EXPECT_EQ(answers.All()[2].tag, "3");
    EXPECT_TRUE(WaitFor([&] { return token.use_count() == 1; })) << "the raw handler went with the connection";

    // A new connection starts with nothing queued.
    TransportTest::RawPeer next(peerTls);
    connection = ConnectToPeer(next);
    controllerService->SetDefaultExecReplyHandler(answers.Handler("default"));
    ASSERT_TRUE(next.Write("@exec {\"result\":\"x\"}\n"));
    ASSERT_TRUE(answers.WaitFor(4));
    EXPECT_EQ(answers.All()[3].tag, "default");
}

TEST_F(CommandInterfaceTest, CallersOnManyThreadsEachGetTheirOwnAnswer)
{
    deviceService->SetTextExecHandler(
        [](const std::string&, const std::string&, const std::string& args, std::string& result) {
            result = "echo " + args;
            return true;
        });
    const SocketPtr connection = Connect().first;
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::atomic<int> answered{0}, mismatched{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string mine = "t" + std::to_string(t) + "-" + std::to_string(i);
                controllerService->Exec(connection.get(), "/", "echo", mine, MessageForwardInfo(), mine,
                                        [&, mine](const std::string&, const std::string&, bool success,
                                                  const std::string& result, const std::string& requestId) {
                                            if (!success || result != "echo " + mine || requestId != mine)
                                                ++mismatched;
                                            ++answered;
                                        });
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(WaitFor([&] { return answered.load() == kThreads * kEach; }, std::chrono::seconds(20)));
    EXPECT_EQ(mismatched.load(), 0);
}

TEST_F(CommandInterfaceTest, LoadRequestsAreLoggedWithTheirSender)
{
    LogCapture capture;
    deviceService->SetNamedExecHandler(
        [](const std::string&, const std::string&, const ExecArguments&, std::string&) { return true; });
    const SocketPtr connection = Connect().first;
    RoundTrip([&](ExecReplyHandler h) {
        controllerService->Exec(connection.get(), "/", "load", std::string(), MessageForwardInfo(), "", h);
    });
    EXPECT_NE(LogCapture::All().find("CMDS QN5711I Exec command (load) received from (127.0.0.1)"), std::string::npos)
        << LogCapture::All();
}

TEST_F(CommandInterfaceTest, CancelPutFileIsAnAnswerWithItsError)
{
    TransportTest::RawPeer peer(peerTls);
    const SocketPtr connection = ConnectToPeer(peer);
    controllerService->SendCancelPutFile(connection.get(), "disk full");
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(@cancelputfile {"error":"disk full"})");
}

TEST(CommandInterfaceWithoutDriver, QueuesButSendsNothing)
{
    CommandInterfaceService service(nullptr);
    auto token = std::make_shared<int>(0);
    service.Exec(nullptr, "/", "c", std::string(), MessageForwardInfo(), "",
                 [token](const std::string&, const std::string&, bool, const std::string&, const std::string&) {});
    EXPECT_EQ(token.use_count(), 1) << "nothing can answer a request without a connection";
    service.SendCancelPutFile(nullptr, "x");
    MessageSignalData empty(nullptr, nullptr, true, "", nullptr);
    service.OnSignal(empty);
}
