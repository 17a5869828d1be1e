// The control API server's life cycle over real sockets: start, stop, soft restart, origins,
// collaborators, catalogue events stored in a real event-log database, posted work.
#include "serverharness.h"

#include "logstore/devicerecordlookup.h"
#include "logstore/logstore.h"

#include "crossthread.h"
#include "devicesbyguid.h"
#include "internaleventbus.h"
#include "messagehandler.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ControlApiTest;

namespace {

// Registered once: the server keeps its topic map for the life of the process.
class EchoHandler : public MessageHandler {
public:
    bool ProcessMessage(HandlerResponse& response, MessageInfo, QJsonObject data) override
    {
        onProcessingThread = QThread::currentThread() != QCoreApplication::instance()->thread();
        response.status = 200;
        response.response = QJsonObject{{"command", "AT_ECHO"}, {"echo", data}};
        return true;
    }
    void ClientDisconnected(std::string connectionId) override
    {
        std::lock_guard<std::mutex> guard(lock);
        disconnected.push_back(connectionId);
    }
    void Reset() override { ++resets; }
    std::vector<std::string> Disconnected()
    {
        std::lock_guard<std::mutex> guard(lock);
        return disconnected;
    }
    std::mutex lock;
    std::vector<std::string> disconnected;
    std::atomic<int> resets{0};
    std::atomic<bool> onProcessingThread{false};
};

EchoHandler& Echo()
{
    static EchoHandler handler;
    return handler;
}

EchoHandler& Other()
{
    static EchoHandler handler;
    return handler;
}

void RegisterHandlersOnce()
{
    static const bool registered = [] {
        ControlApiServer::GetInstance().RegisterHandler("TEST", &Echo());
        return true;
    }();
    (void)registered;
}

class ControlApiServerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        RegisterHandlersOnce();
    }
};

// Runs first: the one-time configuration of the model interface belongs to the first start only.
TEST_F(ControlApiServerTest, TheFirstStartConfiguresTheModelInterfaceOnlyOnce)
{
    auto& server = Server();
    server.ConfigureQuentaEndpoint("Malvent", "gw-guid", "tavrin.gateway", "M1", "c", "l", {"a.b"}, "1.0", "maker",
                                   "fam");
    ASSERT_TRUE(StartServer());
    static bool started = false; // a repeated run is no first start any more
    {
        std::lock_guard<std::mutex> guard(model->lock);
        EXPECT_EQ(model->configured.guid, "gw-guid");
        EXPECT_EQ(model->configured.family, "fam");
        EXPECT_EQ(model->configured.autoConnectClassNames, std::set<std::string>{"a.b"});
        EXPECT_EQ(model->starts, std::vector<int>{0});
        if (!started) {
            EXPECT_EQ(model->endpointLog, temp.Path().string() + "|2");
            EXPECT_EQ(model->clientLog, temp.Path().string() + "|2");
            EXPECT_EQ(model->storageRoot, (temp / "storage").string());
        }
    }
    started = true;
    server.Stop();
    EXPECT_EQ(model->disconnects, 1);
    EXPECT_EQ(model->stops, 1);
    EXPECT_EQ(network.aborts, 1);

    auto second = std::make_unique<CountingModel>();
    CountingModel* next = second.get();
    server.SetModelInterface(std::move(second));
    model = next;
    ASSERT_TRUE(StartServer());
    std::lock_guard<std::mutex> guard(model->lock);
    EXPECT_EQ(model->endpointLog, "");
    EXPECT_EQ(model->clientLog, "");
    EXPECT_EQ(model->storageRoot, "");
}

TEST_F(ControlApiServerTest, GreetsFirstAndAnswersInTheTicksBatch)
{
    ASSERT_TRUE(StartServer());
    TestClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.frames.first(), "{\n    \"connectionId\": \"" + a.id + "\"\n}\n");
    a.Send(a.Request("test", "1", QJsonObject{{"x", 1}}));
    ASSERT_TRUE(a.WaitMessages(1));
    const QJsonObject reply = a.Messages()[0];
    EXPECT_EQ(reply.value("status").toInt(), 200);
    EXPECT_EQ(reply.value("data").toObject(), (QJsonObject{{"command", "AT_ECHO"}, {"echo", QJsonObject{{"x", 1}}}}));
    EXPECT_EQ(a.Batches()[0].value("connId").toString(), a.id);
    EXPECT_TRUE(Echo().onProcessingThread);
    EXPECT_TRUE(DevicesByGuid());
}

TEST_F(ControlApiServerTest, StopClosesClientsWith1001AndResetsHandlersOnce)
{
    ASSERT_TRUE(StartServer());
    TestClient client;
    ASSERT_TRUE(client.Connect(port));
    const int resets = Echo().resets;
    Server().Stop();
    EXPECT_FALSE(Server().IsRunning());
    ASSERT_TRUE(WaitForQt([&] { return client.closed; }));
    EXPECT_EQ(client.closeCode, QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(Echo().resets, resets + 1);
    EXPECT_TRUE(Echo().Disconnected().empty() || Echo().Disconnected().back() != client.id.toStdString());
    EXPECT_EQ(Server().GetClientManager().ClientCount(), 0u);

    log.Clear();
    Server().Stop();
    EXPECT_TRUE(log.Has("CAS Stopped failed: CAS is not running"));
    EXPECT_EQ(Echo().resets, resets + 1);
}

TEST_F(ControlApiServerTest, SoftRestartServesOnTheNewPortAndStoresTheCatalogueEvent)
{
    ASSERT_TRUE(StartServer());
    TestClient old;
    ASSERT_TRUE(old.Connect(port));
    const int resets = Echo().resets;
    const int ticks = model->meterSteps;

    // The port the start-up would choose is any free one; 9123 when it is free here.
    QTcpServer probe;
    const quint16 newPort = probe.listen(QHostAddress::LocalHost, 9123) ? 9123 : FreePort();
    probe.close();
    Server().SoftRestart(newPort);
    ASSERT_TRUE(WaitListening(newPort));
    ASSERT_TRUE(WaitForQt([&] { return old.closed; }));
    EXPECT_EQ(old.closeCode, QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(Echo().resets, resets); // a soft restart resets no handler
    EXPECT_EQ(model->stops, 1);
    EXPECT_EQ(model->starts.size(), 2u);

    TestClient fresh;
    ASSERT_TRUE(fresh.Connect(newPort));
    fresh.Send(fresh.Request("TEST", "after restart"));
    ASSERT_TRUE(fresh.WaitMessages(1));
    EXPECT_GT(model->meterSteps, ticks); // the same processor ticks on

    TestClient stale;
    EXPECT_FALSE(stale.Connect(port));

    const auto rows = ReadLogTable(Database());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().event, "Internal Socket Connected " + std::to_string(newPort) + " - APP 4003");
    EXPECT_EQ(rows.back().category, "Application");
    EXPECT_EQ(rows.back().priority, 1); // level 3, Information
    EXPECT_EQ(rows.back().qnid, "Malvent");
    const auto items = qnLog.Items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().event, rows.back().event);
    EXPECT_EQ(items.back().level, 3);
    EXPECT_LT(log.IndexOf("Pausing Message Processor"), log.IndexOf("Restarting WSS"));
    EXPECT_LT(log.IndexOf("Restarting WSS"), log.IndexOf("SoftReboot Complete"));
}

TEST_F(ControlApiServerTest, SoftRestartWhileStoppedChangesNothing)
{
    Server().SoftRestart(FreePort());
    EXPECT_FALSE(Server().IsRunning());
    EXPECT_TRUE(log.Has("CAS SoftRestart ignored"));
}

TEST_F(ControlApiServerTest, AForcedSocketErrorGivesOneConnectionFault)
{
    ASSERT_TRUE(StartServer());
    std::atomic<int> faults{0};
    const auto connection =
        QObject::connect(&Server(), &ControlApiServer::ConnectionFault, &Server(), [&] { ++faults; });
    TestClient dropped, witness;
    ASSERT_TRUE(dropped.Connect(port));
    ASSERT_TRUE(witness.Connect(port));
    dropped.socket.abort(); // the server's socket sees the peer vanish without a close handshake
    ASSERT_TRUE(WaitForQt([&] { return faults > 0; }));
    // Another round trip through both threads; no second fault follows.
    witness.Send(witness.Request("TEST", "still here"));
    ASSERT_TRUE(witness.WaitMessages(1));
    ASSERT_TRUE(WaitForQt([&] { return !Server().GetClientManager().HasClient(dropped.id.toStdString()); }));
    EXPECT_EQ(faults, 1);
    QObject::disconnect(connection);
    EXPECT_TRUE(log.Has("WSS CAS CRITICAL ERROR: "));
}

TEST_F(ControlApiServerTest, OnlyThePagesOwnOriginOrNoneIsAccepted)
{
    Server().SetPageOrigins({"http://127.0.0.1:9090"});
    ASSERT_TRUE(StartServer());
    TestClient foreign("http://evil.example");
    EXPECT_FALSE(foreign.Connect(port));
    TestClient otherPort("http://127.0.0.1:9091");
    EXPECT_FALSE(otherPort.Connect(port));
    TestClient own("http://127.0.0.1:9090");
    ASSERT_TRUE(own.Connect(port));
    TestClient none;
    ASSERT_TRUE(none.Connect(port));
    none.Send(none.Request("TEST", "1"));
    ASSERT_TRUE(none.WaitMessages(1));
    EXPECT_TRUE(log.Has("Refused a connection from origin http://evil.example"));
}

TEST_F(ControlApiServerTest, ListensOnLoopbackWhateverAddressItIsGiven)
{
    port = FreePort();
    Server().Start(temp.Path().string(), true, 0, "0.0.0.0", port, temp.Path().string(), 2);
    ASSERT_TRUE(WaitListening(port));
    EXPECT_TRUE(log.Has("Listening address 0.0.0.0 replaced by 127.0.0.1"));
}

// A push written a tick after a reply must not wait for the page's delayed acknowledgement of it:
// the server's end of every page connection sends at once.
TEST_F(ControlApiServerTest, APagesConnectionSendsWithoutNaglesDelay)
{
    ASSERT_TRUE(StartServer());
    TestClient page;
    ASSERT_TRUE(page.Connect(port));
    const quint16 pagePort = page.socket.localPort();
    ASSERT_NE(pagePort, 0);
    // The server's accepted socket lives in this process: find it by its two ends.
    int found = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int descriptor = -1;
        try {
            descriptor = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            local.sin_family != AF_INET)
            continue;
        if (ntohs(local.sin_port) == port && ntohs(peer.sin_port) == pagePort)
            found = descriptor;
    }
    ASSERT_GE(found, 0);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(::getsockopt(found, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0) << std::strerror(errno);
    EXPECT_NE(noDelay, 0);
}

// The page is told the port as soon as Start returns: by then a connection must be accepted,
// without any waiting on the caller's side.
TEST_F(ControlApiServerTest, StartReturnsOnceTheListenerIsUp)
{
    port = FreePort();
    Server().Start(temp.Path().string(), true, 0, "127.0.0.1", port, temp.Path().string(), 2);
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(probe);
}

// A port someone else took between its probe and the listen is not served silently: the fault
// moves the server to another port.
TEST_F(ControlApiServerTest, APortAlreadyTakenIsReportedAsAConnectionFault)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    port = squatter.serverPort();
    std::atomic<int> faults{0};
    const auto connection =
        QObject::connect(&Server(), &ControlApiServer::ConnectionFault, &Server(), [&] { ++faults; });
    Server().Start(temp.Path().string(), true, 0, "127.0.0.1", port, temp.Path().string(), 2);
    EXPECT_TRUE(WaitForQt([&] { return faults > 0; }));
    QObject::disconnect(connection);
    EXPECT_TRUE(log.Has("CAS could not listen on port " + std::to_string(port)));
}

TEST_F(ControlApiServerTest, AModelInterfaceThatThrowsOnStartLeavesTheServerServing)
{
    model->throwOnStart = true;
    ASSERT_TRUE(StartServer());
    EXPECT_TRUE(log.Has("2 VeyraClient threw an exception on Start: driver failed"));
    TestClient client;
    ASSERT_TRUE(client.Connect(port));
}

TEST_F(ControlApiServerTest, ASecondStartWhileRunningIsIgnored)
{
    ASSERT_TRUE(StartServer());
    const quint16 first = port;
    Server().Start(temp.Path().string(), false, 0, "127.0.0.1", FreePort(), temp.Path().string(), 2);
    EXPECT_TRUE(log.Has("CAS Start ignored: CAS is already running"));
    EXPECT_EQ(model->starts.size(), 1u);
    EXPECT_TRUE(DevicesByGuid());
    TestClient client;
    EXPECT_TRUE(client.Connect(first));
}

TEST_F(ControlApiServerTest, AnEmptyLogPathPutsTheEventLogInTheDataFolder)
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(temp.Path().string()));
    port = FreePort();
    Server().Start("", true, 0, "127.0.0.1", port, "", 2);
    const std::filesystem::path expected =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString() + "/qnlog.db";
    if (previous.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
    ASSERT_TRUE(WaitListening(port));
    EXPECT_TRUE(expected.string().rfind(temp.Path().string(), 0) == 0);
    EXPECT_TRUE(std::filesystem::exists(expected));
    EXPECT_FALSE(std::filesystem::exists("/qnlog.db"));
}

TEST_F(ControlApiServerTest, ASecondHandlerUnderATopicIsIgnored)
{
    const std::size_t before = log.Count("Registered handler under: TEST");
    Server().RegisterHandler("TEST", &Other());
    EXPECT_EQ(log.Count("Registered handler under: TEST"), before + 1);
    ASSERT_TRUE(StartServer());
    TestClient client;
    ASSERT_TRUE(client.Connect(port));
    client.Send(client.Request("TEST", "1"));
    ASSERT_TRUE(client.WaitMessages(1));
    EXPECT_FALSE(Other().onProcessingThread);
}

TEST_F(ControlApiServerTest, TheLogWiringFollowsStartAndStop)
{
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(logManager->level, 4);
    ASSERT_NE(logManager->Store(), nullptr);
    EXPECT_EQ(logManager->Store(), Server().GetLogStore());
    EXPECT_EQ(Server().GetDeviceLogManager(), logManager);

    Server().RaiseCatalogEvent(4001, {{"[VERSION]", "1.2"}});
    ASSERT_EQ(qnLog.Items().size(), 1u);
    EXPECT_EQ(qnLog.Items()[0].event, "Malvent 1.2 Opened Normally - APP 4001");

    Server().Stop();
    Server().RaiseCatalogEvent(4002, {});
    EXPECT_EQ(qnLog.Items().size(), 1u); // unsubscribed until the next start
    EXPECT_EQ(ReadLogTable(Database()).back().event, "Malvent Closed Normally - APP 4002");

    ASSERT_TRUE(StartServer());
    Server().RaiseCatalogEvent(4002, {});
    EXPECT_EQ(qnLog.Items().size(), 2u);

    Server().SetDeviceLogPaused(true);
    Server().SetDeviceLogPaused(false);
    EXPECT_EQ(logManager->pauses, 1);
    EXPECT_GE(logManager->resumes, 1);
}

TEST_F(ControlApiServerTest, CatalogueEventsAreStoredAsTheProgramsOwn)
{
    ASSERT_TRUE(StartServer());
    auto& server = Server();
    const std::size_t before = ReadLogTable(Database()).size();
    server.RaiseCatalogEvent(4003, {{"[NEW PORT]", "9123"}});
    server.RaiseCatalogEvent(5010, {{"[QNID]", "X"}});
    server.RaiseCatalogEvent(6001, {{"[NAME]", "eth0"}, {"[STATUS]", "[NAME] up"}, {"[UNUSED]", "?"}});
    server.RaiseCatalogEvent(3005, {{"", "> "}});
    server.RaiseCatalogEvent(1008, {});
    server.RaiseCatalogEvent(9999, {{"[QNID]", "X"}});
    server.SetDeviceLogPaused(true);
    server.RaiseCatalogEvent(4004, {});
    server.SetDeviceLogPaused(false);

    const auto rows = ReadLogTable(Database());
    ASSERT_EQ(rows.size(), before + 5);
    struct Expected {
        std::string event, category;
        long long priority;
    };
    const std::vector<Expected> expected{
        {"Internal Socket Connected 9123 - APP 4003", "Application", 1},
        {"QNID Conflict Detected on X - SYN 5010", "Sync", 2},
        // Keys in ascending order: "[STATUS]" is replaced after "[NAME]", so its value's
        // "[NAME]" stays.
        {"Network Adapter eth0 Status [NAME] up - NET 6001", "Network", 2},
        {"> Attempted to Access Non-Existent Directory [NAME] - FILE 3005", "Filesystem", 3},
        {"Network File [NAME] Retrieved From [QNID] - DVC 1008", "Device", 1},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[before + i];
        EXPECT_EQ(row.event, expected[i].event);
        EXPECT_EQ(row.category, expected[i].category);
        EXPECT_EQ(row.priority, expected[i].priority);
        EXPECT_EQ(row.qnid, "Malvent");
        if (i > 0) {
            EXPECT_EQ(row.seqnum, rows[before + i - 1].seqnum + 1);
        }
    }
}

TEST_F(ControlApiServerTest, DeviceEventsOfTheBusBecomeSignalsOncePerEvent)
{
    ASSERT_TRUE(StartServer());
    Server().Stop();
    ASSERT_TRUE(StartServer()); // a restart registers on the bus no second time
    QStringList created, deleted;
    // Queued to this thread, as the save and load subsystem hears them.
    const auto c1 = QObject::connect(&Server(), &ControlApiServer::DeviceCreated, &Server(), [&](QString guid) {
        CrossThread::Received();
        created << guid;
    });
    const auto c2 = QObject::connect(&Server(), &ControlApiServer::DeviceDeleted, &Server(), [&](QString guid) {
        CrossThread::Received();
        deleted << guid;
    });
    std::thread publisher([] {
        InternalEventBus::GetInstance().Publish(DeviceCreatedEvent("g-1"));
        InternalEventBus::GetInstance().Publish(DeviceDeletedEvent("g-2"));
        InternalEventBus::GetInstance().Publish(ParameterDeletedEvent(ParameterIdentifier("d", "g", "/p", "string")));
    });
    publisher.join();
    ASSERT_TRUE(WaitForQt([&] { return created.size() + deleted.size() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(created, QStringList{"g-1"});
    EXPECT_EQ(deleted, QStringList{"g-2"});
    QObject::disconnect(c1);
    QObject::disconnect(c2);
}

TEST_F(ControlApiServerTest, PostedWorkRunsOnTheProcessingThread)
{
    ASSERT_TRUE(StartServer());
    std::atomic<QThread*> ranOn{nullptr};
    Server().PostToProcessingThread([&] { ranOn = QThread::currentThread(); });
    ASSERT_TRUE(WaitForQt([&] { return ranOn.load() != nullptr; }));
    EXPECT_NE(ranOn.load(), QCoreApplication::instance()->thread());

    // From a worker: runs there and is waited for; nested calls on the processing thread run inline.
    std::atomic<bool> inner{false}, outer{false};
    std::thread worker([&] {
        outer = Server().RunOnProcessingThreadAndWait([&] { inner = Server().RunOnProcessingThreadAndWait([] {}, 10); },
                                                      5000);
    });
    ASSERT_TRUE(WaitForQt([&] { return outer.load(); }));
    worker.join();
    EXPECT_TRUE(inner);

    // A task that cannot start in time is skipped.
    std::atomic<bool> release{false}, skippedRan{false}, result{true};
    Server().PostToProcessingThread([&] {
        while (!release)
            std::this_thread::yield();
    });
    std::thread late([&] { result = Server().RunOnProcessingThreadAndWait([&] { skippedRan = true; }, 50); });
    late.join();
    EXPECT_FALSE(result);
    release = true;
    std::atomic<bool> after{false};
    Server().PostToProcessingThread([&] { after = true; });
    ASSERT_TRUE(WaitForQt([&] { return after.load(); }));
    EXPECT_FALSE(skippedRan);

    // Never from the main thread; dropped once stopped.
    EXPECT_FALSE(Server().RunOnProcessingThreadAndWait([] {}, 10));
    Server().Stop();
    std::atomic<bool> dropped{false};
    Server().PostToProcessingThread([&] { dropped = true; });
    std::thread stopped([&] { result = Server().RunOnProcessingThreadAndWait([] {}, 10000); });
    stopped.join();
    EXPECT_FALSE(result);
    ASSERT_TRUE(StartServer());
    std::atomic<bool> marker{false};
    Server().PostToProcessingThread([&] { marker = true; });
    ASSERT_TRUE(WaitForQt([&] { return marker.load(); }));
    EXPECT_FALSE(dropped);
}

TEST_F(ControlApiServerTest, AClientWithoutQtSeesTheWireFormatByteForByte)
{
    ASSERT_TRUE(StartServer());
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    // Debian's interpreter, with Debian's websockets package.
    python.start("/usr/bin/python3", {QString(CONTROLAPI_TEST_DIR) + "/wire_client.py", QString::number(port)});
    ASSERT_TRUE(python.waitForStarted(10000)) << "/usr/bin/python3 is not installed";
    ASSERT_TRUE(WaitForQt([&] { return python.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    const QString output = QString::fromUtf8(python.readAll());
    EXPECT_EQ(python.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(python.exitCode(), 0) << output.toStdString();
}

// The event log reads the device records it is handed: device rows carry the record's name and
// model, the program's own rows the configured endpoint's GUID.
TEST_F(ControlApiServerTest, TheEventLogNamesDeviceRowsFromTheRecordsAndOwnRowsByTheEndpointGuid)
{
    struct Records : Veyra::DeviceRecordLookup {
        std::shared_ptr<const Veyra::CNetDeviceInfo> FindDeviceRecord(const std::string& guid) override
        {
            if (guid != "dev-1")
                return nullptr;
            auto record = std::make_shared<Veyra::CNetDeviceInfo>(guid);
            record->name = "T4-001";
            record->model = "ARRAY-MODEL-A";
            return record;
        }
    } records;
    auto& server = Server();
    server.SetDeviceRecordLookup(&records);
    server.ConfigureQuentaEndpoint("Malvent", "gw-guid", "tavrin.gateway", "M1", "c", "l", {"a.b"}, "1.0", "maker",
                                   "fam");
    const bool started = StartServer();
    const auto store = server.GetLogStore();
    if (started && store) {
        store->StoreDeviceEntry(Veyra::DeviceLogEntry{"dev-1", 7, 1700000000, 3, "System", "Amplifier warm"});
        store->StoreDeviceEntry(Veyra::DeviceLogEntry{"dev-unknown", 1, 1700000000, 3, "System", "Stranger"});
        store->StoreOwnEntry(Veyra::LogEntry{2, "App", "Own row"});
    }
    server.Stop();
    server.SetDeviceRecordLookup(nullptr);
    ASSERT_TRUE(started);
    ASSERT_NE(store, nullptr);
    std::map<std::string, Veyra::StoredLogItem> byEvent;
    for (const auto& item : store->GetAll())
        byEvent[item.event] = item;
    ASSERT_EQ(byEvent.count("Amplifier warm"), 1u);
    EXPECT_EQ(byEvent["Amplifier warm"].qnid, "T4-001");
    EXPECT_EQ(byEvent["Amplifier warm"].deviceType, "ARRAY-MODEL-A");
    ASSERT_EQ(byEvent.count("Stranger"), 1u);
    EXPECT_EQ(byEvent["Stranger"].qnid, "");
    EXPECT_EQ(byEvent["Stranger"].deviceType, "");
    ASSERT_EQ(byEvent.count("Own row"), 1u);
    EXPECT_EQ(byEvent["Own row"].senderGuid, "gw-guid");
    EXPECT_EQ(byEvent["Own row"].qnid, "Malvent");
}

} // namespace
