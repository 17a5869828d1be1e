// The "DEVICE_DISCOVERY" topic over a WebSocket on loopback, through the real dispatcher, with the
// in-memory model client in the server's model slot: every command's fields checked in order
// before any model call, the calls and their arguments, the replies' texts and statuses, the
// adapter events in the real event log, and the DISCOVERY, IDENTIFY and LISTENER pushes to their
// subscribers. The handler is a process-wide singleton whose callbacks are installed once per run:
// each case installs them in its own model client; only the failed first installation needs a
// process of its own.
#include "controlapi/handlers/devicerecord.h"
#include "controlapi/subject_info/discoveryinfo.h"
#include "device_discovery_handler.h"

#include "controlapi_testsupport/pushserverfixture.h"
#include "testsupport/childprocess.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

namespace {

// Serves both as the topic of the requests that Ask sends and as the filter for the pushes read
// back.
constexpr const char* Topic = "DEVICE_DISCOVERY";

// The "DEVICE_DISCOVERY" pushes of one kind that the client received.
std::vector<QJsonObject> Pushes(const TestClient& client, const char* publishType)
{
    std::vector<QJsonObject> pushes;
    // PushTest::Pushes has already narrowed the messages to the topic; this keeps those whose
    // "data" carries the wanted "publishType". A message without that key yields an undefined
    // value, which equals no text, so it is left out. The order is kept, so front() is the oldest
    // push of its kind.
    for (const QJsonObject& message : PushTest::Pushes(client, Topic))
        if (message.value("data").toObject().value("publishType") == QLatin1String(publishType))
            pushes.push_back(message);
    return pushes;
}

// Builds a device in which guid, name and connection state are the caller's choice and the rest is
// fixed, so that two devices in a case differ just where the case says so. netState follows
// connected: 2 when true, 0 when false.
Veyra::CNetDeviceInfo NetworkDevice(const std::string& guid, const std::string& name, bool connected)
{
    Veyra::CNetDeviceInfo device(guid);
    device.name = name;
    device.className = "tavrin.odalin.t4";
    device.connected = connected;
    device.ip = "127.0.0.5";
    device.mac = "02:00:00:00:00:05";
    device.netState = connected ? 2 : 0;
    device.fingerprint = "device-fp";
    device.locating = "false";
    return device;
}

// Builds an interface that is up, with a fixed mask. The remaining members keep their defaults,
// and the LIST_INTERFACES case relies on those being empty texts and false.
Veyra::InterfaceAdapterInfo Adapter(const std::string& name, const std::string& mac, const std::string& ipv4)
{
    Veyra::InterfaceAdapterInfo adapter;
    adapter.name = name;
    adapter.mac = mac;
    adapter.ipv4 = ipv4;
    adapter.isUp = true;
    adapter.subnetMask = "255.0.0.0";
    return adapter;
}

// Shared base of the ordinary cases and of the child-process case. It installs no callbacks
// itself, because the child has to see the first installation fail.
class DiscoveryTopicTest : public PushTest::PushServerTest {
protected:
    // Observers of a publisher, counted on the processing thread, which changes them.
    int Observers(const std::function<int()>& count)
    {
        // Starts at -1, which no observer count equals, so a count that was not taken cannot pass
        // for the 0 that several cases expect. The check below is an EXPECT because an ASSERT
        // returns without a value and does not compile in a function that returns int.
        int observers = -1;
        EXPECT_TRUE(OnProcessingThread([&] { observers = count(); }));
        return observers;
    }
};

// Fixture for cases that talk to a running server with all three callbacks installed. It holds one
// connected client; cases that need a second one create their own and pass it to Ask.
class DiscoveryHandlerCase : public DiscoveryTopicTest {
protected:
    void SetUp() override
    {
        // The base class goes first: the steps below use what it prepares.
        PushServerTest::SetUp();
        // One model client per run in the program; here one per test, so the callbacks follow it.
        DeviceDiscoveryHandler& handler = DeviceDiscoveryHandler::GetInstance();
        // Initialize installs the discovery callback, and the next two calls install the identify
        // and listener ones. All three happen before the server starts, so the install counts are
        // already 1 when a case begins, and a subscription in a case must leave them at 1.
        handler.Initialize(ControlApiServer::GetInstance());
        handler.SetupIdentifySubscribe();
        handler.SetupListenerSubscribe();
        // A failed ASSERT in SetUp makes gtest skip the test body, so no case runs against a
        // missing server or an unset connection.
        ASSERT_TRUE(StartServer());
        connection = std::make_unique<TestClient>();
        ASSERT_TRUE(connection->Connect(port));
    }
    void TearDown() override
    {
        // The client goes before the base class takes down the rest of the set-up, the reverse of
        // the order in SetUp.
        connection.reset();
        PushServerTest::TearDown();
    }

    // Sends one request and waits for its reply's "data" (with "status" copied in).
    QJsonObject Ask(const QJsonObject& data, TestClient* client = nullptr)
    {
        TestClient& via = client ? *client : *connection;
        // One counter serves all clients of a case, so the ids "d1", "d2" and so on do not repeat
        // even when requests go through two connections.
        const QString id = "d" + QString::number(++requests);
        via.Send(via.Request(Topic, id, data));
        QJsonObject reply;
        // Searches the received messages for the matching "commandId", so pushes that arrive
        // between request and reply do no harm. If none comes in time, the reply stays an empty
        // object, whose status reads 0 and whose message reads empty.
        WaitForQt([&] {
            for (const QJsonObject& message : via.Messages())
                if (message.value("commandId") == id) {
                    reply = message.value("data").toObject();
                    // Overwrites any "status" inside "data": what the cases see is the status of
                    // the message envelope.
                    reply.insert("status", message.value("status"));
                    return true;
                }
            return false;
        });
        return reply;
    }
    // A missing message reads as the empty text. The conversion to std::string lets gtest print
    // both sides readably when a comparison fails.
    static std::string Message(const QJsonObject& reply) { return reply.value("message").toString().toStdString(); }
    // A missing status reads as 0, which differs from every status expected in these cases, so a
    // reply that did not come cannot pass a status check.
    static int Status(const QJsonObject& reply) { return reply.value("status").toInt(); }
    // The newest call the model client recorded, written as the method name with its arguments in
    // brackets, or the empty text if there was none.
    std::string LastCall()
    {
        const std::vector<std::string> calls = model->Calls();
        return calls.empty() ? std::string() : calls.back();
    }
    // Taken before a group of refused requests and compared afterwards, to show that a refusal
    // comes before the model is reached.
    std::size_t CallCount() { return model->Calls().size(); }

    std::unique_ptr<TestClient> connection;
    int requests = 0;
};

TEST_F(DiscoveryHandlerCase, AnUnknownOrMissingCommandIs400)
{
    // With no command the echoed name is the prefix "AT_" followed by nothing.
    QJsonObject reply = Ask({});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(reply.value("command").toString().toStdString(), "AT_");
    EXPECT_EQ(Message(reply), "Error: Invalid command");
    // A known command in lower case is refused like an unknown one: command names are matched with
    // their case, and the echo repeats the text as it was sent.
    reply = Ask({{"command", "add_interface"}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(reply.value("command").toString().toStdString(), "AT_add_interface");
    EXPECT_EQ(Message(reply), "Error: Invalid command");
}

TEST_F(DiscoveryHandlerCase, PortsKeepTheirLow16BitsAndATextPortReadsZero)
{
    // The port is a QJsonValue so that one table can hold numbers and a text.
    struct Case {
        QJsonValue port;
        std::string call;
    };
    // Ports are cut to 16 bits, not refused: 70000 - 65536 = 4464, and -1 wraps to 65535. The text
    // "4197" is not parsed; it reads as 0, and the call is still made with a 200 reply.
    const Case cases[] = {{70000, "AddAllInterfacs(4464)"},
                          {"4197", "AddAllInterfacs(0)"},
                          {-1, "AddAllInterfacs(65535)"},
                          {4197, "AddAllInterfacs(4197)"}};
    for (const Case& c : cases) {
        const QJsonObject reply = Ask({{"command", "ADD_ALL_INTERFACES"}, {"port", c.port}});
        EXPECT_EQ(Status(reply), 200);
        EXPECT_EQ(Message(reply), "ADD_ALL_INTERFACES issued successfully");
        EXPECT_EQ(LastCall(), c.call);
    }
    // A port that is absent is refused with 400 before any call, unlike a port of the wrong type,
    // which goes through as 0 above.
    const std::size_t before = CallCount();
    QJsonObject reply = Ask({{"command", "ADD_ALL_INTERFACES"}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: ADD_ALL_INTERFACES request invalid, port field is malformed");
    reply = Ask({{"command", "SEND_DISCO"}});
    EXPECT_EQ(Message(reply), "Error: SEND_DISCO request invalid, port field is malformed");
    EXPECT_EQ(CallCount(), before);

    // The same 16-bit cut applies here: 69733 - 65536 = 4197.
    reply = Ask({{"command", "SEND_DISCO"}, {"port", 69733}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "SEND_DISCO issued successfully");
    EXPECT_EQ(LastCall(), "SendDiscoCommand(4197)");
    // From here on the model's network calls report failure. The request itself is well formed, so
    // the answer is 500 instead of 400.
    model->failNetworkCalls = true;
    reply = Ask({{"command", "SEND_DISCO"}, {"port", 4197}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return SEND_DISCO request");
}

TEST_F(DiscoveryHandlerCase, AddInterfaceChecksItsFieldsInOrderBeforeCallingTheModel)
{
    // A complete, valid request. Every faulty request below starts from a copy of it, so that each
    // refusal has one known cause.
    const QJsonObject full{{"command", "ADD_INTERFACE"}, {"ip", "127.0.0.1"}, {"port", 4197},
                           {"subnet", "255.0.0.0"},      {"dhcp", false},     {"mac", "02:00:00:00:00:01"},
                           {"gateway", "127.0.0.254"}};
    QJsonObject reply = Ask(full);
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "ADD_INTERFACE issued successfully");
    // The recorded call shows the argument order: ip, port, subnet, dhcp as 0 or 1, mac, gateway.
    EXPECT_EQ(LastCall(), "AddInterface(127.0.0.1,4197,255.0.0.0,0,02:00:00:00:00:01,127.0.0.254)");

    // One way to spoil the full request. Either drop is set and key and value are unused, or drop
    // is null and value replaces what stands under key.
    struct Refusal {
        const char* drop; // the key left out, or nullptr
        const char* key;  // a key replaced
        QJsonValue value;
        std::string message;
    };
    // The wording depends on the field. A missing port counts as "malformed", while a missing dhcp
    // "must not be empty". A dhcp that is present has to be a JSON boolean: the text "true" and
    // the number 1 are both "malformed".
    const Refusal refusals[] = {
        {"ip", nullptr, {}, "Error: ADD_INTERFACE request invalid, ip field must not be empty"},
        {"port", nullptr, {}, "Error: ADD_INTERFACE request invalid, port field is malformed"},
        {"subnet", nullptr, {}, "Error: ADD_INTERFACE request invalid, subnet field must not be empty"},
        {"dhcp", nullptr, {}, "Error: ADD_INTERFACE request invalid, dhcp field must not be empty"},
        {nullptr, "dhcp", "true", "Error: ADD_INTERFACE request invalid, dhcp field is malformed"},
        {nullptr, "dhcp", 1, "Error: ADD_INTERFACE request invalid, dhcp field is malformed"},
    };
    const std::size_t before = CallCount();
    for (const Refusal& r : refusals) {
        // A fresh copy for each row, so the defect of one row does not carry over to the next.
        QJsonObject request = full;
        if (r.drop)
            request.remove(r.drop);
        else
            request.insert(r.key, r.value);
        reply = Ask(request);
        EXPECT_EQ(Status(reply), 400) << r.message;
        EXPECT_EQ(Message(reply), r.message);
    }
    // Without "ip" and "subnet" both missing, the first in order is named.
    QJsonObject twoMissing = full;
    twoMissing.remove("ip");
    twoMissing.remove("subnet");
    EXPECT_EQ(Message(Ask(twoMissing)), "Error: ADD_INTERFACE request invalid, ip field must not be empty");
    // None of the refusals above, including the one with two fields missing, reached the model.
    EXPECT_EQ(CallCount(), before);

    // A number where a text belongs reads as the empty text; a gateway without a MAC is dropped.
    QJsonObject loose = full;
    loose.insert("ip", 5);
    loose.remove("mac");
    loose.insert("dhcp", true);
    reply = Ask(loose);
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(LastCall(), "AddInterface(,4197,255.0.0.0,1,,)");

    // A call that reports failure and a call that throws both answer 500, but with different
    // texts. The exception's own text, "driver failed", is passed on to the client.
    model->failNetworkCalls = true;
    reply = Ask(full);
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return ADD_INTERFACE request");
    // Cleared before the throwing case, so that the next 500 comes from the exception alone.
    model->failNetworkCalls = false;
    model->throwOnNetwork = true;
    reply = Ask(full);
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: ADD_INTERFACE failed, internal exception thrown: driver failed");
    reply = Ask({{"command", "ADD_ALL_INTERFACES"}, {"port", 1}});
    EXPECT_EQ(Message(reply), "Error: ADD_ALL_INTERFACES failed, internal exception thrown: driver failed");
}

TEST_F(DiscoveryHandlerCase, AdapterEventsNameTheInterfaceOrTheMacItself)
{
    // The event texts are made by looking up the request's MAC among these interfaces: the MAC
    // ending in 07 belongs to eth7.
    model->SetHostInterfaces(
        {Adapter("lo", "00:00:00:00:00:00", "127.0.0.1"), Adapter("eth7", "02:aa:00:00:00:07", "127.0.0.7")},
        "stagehost");
    // Reads the log table afresh on every call and keeps just the event texts, in table order.
    auto events = [&] {
        std::vector<std::string> texts;
        for (const auto& row : ControlApiTest::ReadLogTable(Database()))
            texts.push_back(row.event);
        return texts;
    };
    // Rows written before the first request, such as during set-up, are left out by counting from
    // here.
    const std::size_t before = events().size();

    QJsonObject reply = Ask({{"command", "ADD_INTERFACE_BY_MAC"}, {"port", 4197}, {"mac", "02:aa:00:00:00:07"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "ADD_INTERFACE_BY_MAC issued successfully");
    EXPECT_EQ(LastCall(), "AddInterfacebyMac(02:aa:00:00:00:07,4197)");
    // A MAC that no host interface has: the event names the MAC.
    reply = Ask({{"command", "ADD_INTERFACE_BY_MAC"}, {"port", 4197}, {"mac", "0A:BB:CC:DD:EE:FF"}});
    EXPECT_EQ(Status(reply), 200);
    // Case counts: the upper-case form of a known MAC is not that interface.
    reply = Ask({{"command", "ADD_INTERFACE_BY_MAC"}, {"port", 4197}, {"mac", "02:AA:00:00:00:07"}});
    EXPECT_EQ(Status(reply), 200);
    reply = Ask({{"command", "REMOVE_INTERFACE_BY_MAC"}, {"mac", "02:aa:00:00:00:07"}});
    EXPECT_EQ(Message(reply), "REMOVE_INTERFACE_BY_MAC issued successfully");
    // Waits because a reply need not mean that its row can already be read. Three adds and one
    // removal make four rows. A fatal check is needed: the indexes below, up to before + 3, would
    // otherwise run past the end of the vector.
    ASSERT_TRUE(WaitForQt([&] { return events().size() == before + 4; }));
    std::vector<std::string> texts = events();
    // The rows stand in the order of the requests, and the last one shows that a removal looks up
    // the interface name just as an add does.
    EXPECT_EQ(texts[before], "Adapter eth7 Added - NET 6004");
    EXPECT_EQ(texts[before + 1], "Adapter 0A:BB:CC:DD:EE:FF Added - NET 6004");
    EXPECT_EQ(texts[before + 2], "Adapter 02:AA:00:00:00:07 Added - NET 6004");
    EXPECT_EQ(texts[before + 3], "Adapter eth7 Removed - NET 6003");

    // Fields first, then the call; a refused call raises nothing.
    EXPECT_EQ(Message(Ask({{"command", "ADD_INTERFACE_BY_MAC"}, {"mac", "x"}})),
              "Error: ADD_INTERFACE_BY_MAC request invalid, port field is malformed");
    EXPECT_EQ(Message(Ask({{"command", "ADD_INTERFACE_BY_MAC"}, {"port", 1}})),
              "Error: ADD_INTERFACE_BY_MAC request invalid, mac field must not be empty");
    EXPECT_EQ(Message(Ask({{"command", "REMOVE_INTERFACE_BY_MAC"}})),
              "Error: REMOVE_INTERFACE_BY_MAC request invalid, mac field must not be empty");
    model->failNetworkCalls = true;
    reply = Ask({{"command", "ADD_INTERFACE_BY_MAC"}, {"port", 4197}, {"mac", "02:aa:00:00:00:07"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return ADD_INTERFACE_BY_MAC request");
    reply = Ask({{"command", "REMOVE_INTERFACE_BY_MAC"}, {"mac", "02:aa:00:00:00:07"}});
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return REMOVE_INTERFACE_BY_MAC request");
    reply = Ask({{"command", "REMOVE_INTERFACE"}, {"ip", "127.0.0.1"}, {"port", 4197}});
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return REMOVE_INTERFACE request");
    // Still the four rows from above: the three requests with missing fields and the three failed
    // calls added none.
    EXPECT_EQ(events().size(), before + 4);

    model->failNetworkCalls = false;
    // Removal cuts the port to 16 bits as adding does: 70000 becomes 4464.
    reply = Ask({{"command", "REMOVE_INTERFACE"}, {"ip", "127.0.0.1"}, {"port", 70000}});
    EXPECT_EQ(Message(reply), "REMOVE_INTERFACE issued successfully");
    EXPECT_EQ(LastCall(), "RemoveInterface(127.0.0.1,4464)");
    reply = Ask({{"command", "REMOVE_ALL_INTERFACES"}});
    EXPECT_EQ(Message(reply), "REMOVE_ALL_INTERFACES issued successfully");
    EXPECT_EQ(LastCall(), "RemoveAllInterfaces()");
}

TEST_F(DiscoveryHandlerCase, TheHostInterfacesAreListedWithTheirElevenKeys)
{
    // A host whose only interface is the loopback one.
    Veyra::InterfaceAdapterInfo lo = Adapter("lo", "00:00:00:00:00:00", "127.0.0.1");
    lo.ipv6 = "::1";
    lo.isActive = true; // the bridge's own mark is not reported
    model->SetHostInterfaces({lo}, "stagehost");
    QJsonObject reply = Ask({{"command", "LIST_INTERFACES"}});
    EXPECT_EQ(Status(reply), 200);
    // A successful listing carries its data and no "message", unlike the commands that answer
    // "issued successfully".
    EXPECT_FALSE(reply.contains("message"));
    EXPECT_EQ(reply.value("hostName").toString().toStdString(), "stagehost");
    const QJsonArray interfaces = reply.value("interfaces").toArray();
    ASSERT_EQ(interfaces.size(), 1);
    const QJsonObject entry = interfaces.first().toObject();
    // Comparing the whole object makes an extra key fail as well as a missing one. Five values
    // come from Adapter, "_ipv6" was set above, and the other five show that unset members are
    // reported as false or the empty text instead of being left out.
    EXPECT_EQ(entry, (QJsonObject{{"_dhcp", false},
                                  {"_dynamicDNS", false},
                                  {"_isUp", true},
                                  {"_dns1", ""},
                                  {"_dns2", ""},
                                  {"_gateway", ""},
                                  {"_ipv4", "127.0.0.1"},
                                  {"_ipv6", "::1"},
                                  {"_mac", "00:00:00:00:00:00"},
                                  {"_name", "lo"},
                                  {"_subnetMask", "255.0.0.0"}}));

    // With the bridge down the request is answered as a failure, not with an empty list, so a
    // client can tell the two apart.
    model->bridgeRunning = false;
    reply = Ask({{"command", "LIST_INTERFACES"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return LIST_INTERFACES request");
}

TEST_F(DiscoveryHandlerCase, TheDiscoveredDevicesAreListedAsDeviceRecords)
{
    QJsonObject reply = Ask({{"command", "GET_DISCOVERED"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_FALSE(reply.contains("message"));
    // Checked on its own because toArray() also gives an empty array for a missing key. With no
    // devices the key must still be there.
    ASSERT_TRUE(reply.value("deviceList").isArray());
    EXPECT_TRUE(reply.value("deviceList").toArray().isEmpty());

    // Added with the guids in descending order, so a list sorted by guid would fail the checks
    // below: devices are expected in the order in which the model holds them.
    const Veyra::CNetDeviceInfo first = NetworkDevice("net-2", "QN-2", true);
    const Veyra::CNetDeviceInfo second = NetworkDevice("net-1", "", false);
    model->AddDiscoveredDevice(first);
    model->AddDiscoveredDevice(second);
    reply = Ask({{"command", "GET_DISCOVERED"}});
    const QJsonArray list = reply.value("deviceList").toArray();
    ASSERT_EQ(list.size(), 2);
    QJsonObject expected;
    // The expected entry is written by DeviceRecord itself. This checks that the list uses the
    // DiscoveredEntry form of the record, and does not spell out its keys.
    DeviceRecord::Write(expected, first, DeviceRecord::Column::DiscoveredEntry);
    EXPECT_EQ(list[0].toObject(), expected);
    // Emptied first, so that no key from the first device can remain in the second one's expected
    // entry.
    expected = {};
    DeviceRecord::Write(expected, second, DeviceRecord::Column::DiscoveredEntry);
    EXPECT_EQ(list[1].toObject(), expected);
    // A device without a name keeps its "name" key with an empty text; a missing key would compare
    // as undefined and fail.
    EXPECT_EQ(list[1].toObject().value("name"), QJsonValue(""));

    // The model's listing now throws. The exception's text is expected in both the reply and the
    // log.
    model->throwOnDeviceLists = true;
    reply = Ask({{"command", "GET_DISCOVERED"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: GET_DISCOVERED failed, internal exception thrown: bridge list failed");
    EXPECT_TRUE(log.Has("zOdidavidu ListDiscoveredDevices gives us an exception bridge list failed"));
}

TEST_F(DiscoveryHandlerCase, LocatePassesTheTimeoutAsDecimalText)
{
    // The model holds no discovered devices here, yet "net-1" is accepted: a non-empty id is
    // passed on without being looked up in that list. The recorded call has the timeout first and
    // the id second.
    QJsonObject reply = Ask({{"command", "LOCATE"}, {"physicalId", "net-1"}, {"timeout", 30}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "LOCATE issued successfully");
    EXPECT_EQ(LastCall(), "Locate(30,net-1)");
    // A timeout that is not a whole number does not stop the command: 2.5 is not cut to 2 but
    // becomes 0, and so does the text "3600". Both still reach the model.
    Ask({{"command", "LOCATE"}, {"physicalId", "net-1"}, {"timeout", 2.5}});
    EXPECT_EQ(LastCall(), "Locate(0,net-1)");
    Ask({{"command", "LOCATE"}, {"physicalId", "net-1"}, {"timeout", "3600"}});
    EXPECT_EQ(LastCall(), "Locate(0,net-1)");

    const std::size_t before = CallCount();
    reply = Ask({{"command", "LOCATE"}, {"timeout", 30}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: LOCATE failed, missing field: physicalId");
    reply = Ask({{"command", "LOCATE"}, {"physicalId", "net-1"}});
    EXPECT_EQ(Message(reply), "Error: LOCATE failed, missing field: timeout");
    // An empty id is present, so it passes the field check and fails later, with 500 instead of
    // 400. The two spaces in the message stand around the empty id and belong to the expected
    // text.
    reply = Ask({{"command", "LOCATE"}, {"physicalId", ""}, {"timeout", 30}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: Command LOCATE failed: Unable to match  to a known discovered device");
    EXPECT_EQ(CallCount(), before);
    EXPECT_TRUE(log.Has("Failed to find guid corresponding to: "));
}

TEST_F(DiscoveryHandlerCase, SetNetworkInfoReachesTheModelOnlyWithEveryField)
{
    const QJsonObject full{{"command", "SET_NETWORK_INFO"},
                           {"guid", "net-1"},
                           {"mac", "02:00:00:00:00:05"},
                           {"ip", "127.0.0.50"},
                           {"subnetMask", "255.0.0.0"},
                           {"gateway", "127.0.0.1"},
                           {"dhcp", false}};
    QJsonObject reply = Ask(full);
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "SetNetworkInfo request successful");
    // The model takes the fields in another order than the request lists them: mac, dhcp as 0 or
    // 1, ip, mask, gateway, and the guid last.
    EXPECT_EQ(LastCall(), "SetIPRequest(02:00:00:00:00:05,0,127.0.0.50,255.0.0.0,127.0.0.1,net-1)");

    const std::size_t before = CallCount();
    // One field is missing at a time, so the loop shows that each is required and named in the
    // reply, but not in which order they are checked.
    for (const char* key : {"guid", "mac", "ip", "subnetMask", "gateway"}) {
        QJsonObject request = full;
        request.remove(key);
        reply = Ask(request);
        EXPECT_EQ(Status(reply), 400) << key;
        EXPECT_EQ(Message(reply),
                  "Error: SET_NETWORK_INFO request invalid, " + std::string(key) + " field must not be empty");
    }
    // One copy serves both dhcp refusals: first a text where a boolean belongs, then no key at
    // all, each with its own wording.
    QJsonObject request = full;
    request.insert("dhcp", "true");
    EXPECT_EQ(Message(Ask(request)), "Error: SET_NETWORK_INFO request invalid, dhcp field is malformed");
    request.remove("dhcp");
    EXPECT_EQ(Message(Ask(request)), "Error: SET_NETWORK_INFO request invalid, dhcp field must not be empty");
    EXPECT_EQ(CallCount(), before);

    model->failNetworkCalls = true;
    reply = Ask(full);
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return SetNetworkInfo request");
}

TEST_F(DiscoveryHandlerCase, DiscoverySettingsAndRounds)
{
    // One row for each setting that takes a single number. The three commands share their
    // behaviour and differ in the field's name and in the model method called.
    struct Case {
        const char* command;
        const char* field;
        std::string call;
        std::string success;
        std::string refusal;
    };
    const Case cases[] = {
        {"SET_DISCO_INTERVAL", "interval", "SetDiscoInterval(5000)", "SET_DISCO_INTERVAL issued successfully",
         "Error: SET_DISCO_INTERVAL request invalid, interval field is malformed"},
        {"SET_KEEP_ALIVE_INTERVAL", "interval", "SetKeepAliveDiscoInterval(5000)",
         "SET_KEEP_ALIVE_INTERVAL issued successfully",
         "Error: SET_KEEP_ALIVE_INTERVAL request invalid, interval field is malformed"},
        {"SET_REPLY_TIMEOUT", "timeout", "SetReplyTimeout(5000)", "SET_REPLY_TIMEOUT issued successfully",
         "Error: SET_REPLY_TIMEOUT request invalid, timeout field is malformed"},
    };
    for (const Case& c : cases) {
        QJsonObject reply = Ask({{"command", c.command}, {c.field, 5000}});
        EXPECT_EQ(Status(reply), 200);
        EXPECT_EQ(Message(reply), c.success);
        EXPECT_EQ(LastCall(), c.call);
        // The same command without its field; the refusal names the field that this command
        // expects.
        reply = Ask({{"command", c.command}});
        EXPECT_EQ(Status(reply), 400);
        EXPECT_EQ(Message(reply), c.refusal);
    }
    // Passed on unchanged; the driver holds it within its range.
    Ask({{"command", "SET_DISCO_INTERVAL"}, {"interval", 0}});
    EXPECT_EQ(LastCall(), "SetDiscoInterval(0)");

    // Without a usable "force" the round still runs and the status is 200; the complaint travels
    // beside the success message under "error".
    QJsonObject reply = Ask({{"command", "DO_NET_DISCOVERY"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "DO_NET_DISCOVERY issued successfully");
    EXPECT_EQ(reply.value("error").toString().toStdString(),
              "DoNetDiscovery failed: force field is malformed or missing");
    EXPECT_EQ(LastCall(), "DoNetDiscovery()");
    // A text counts as malformed, while false below is a proper boolean. So "error" depends on the
    // type of "force", not on whether it is true.
    reply = Ask({{"command", "DO_NET_DISCOVERY"}, {"force", "yes"}});
    EXPECT_TRUE(reply.contains("error"));
    reply = Ask({{"command", "DO_NET_DISCOVERY"}, {"force", false}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_FALSE(reply.contains("error"));

    // The forced round at start-up, with the signature in its log line.
    DeviceDiscoveryHandler::GetInstance().InvokeDoNetDiscovery(true);
    EXPECT_EQ(LastCall(), "DoNetDiscovery()");
    EXPECT_TRUE(log.Has("Force Device discovery start after IpadLock void "
                        "DeviceDiscoveryHandler::InvokeDoNetDiscovery(bool)"));

    model->throwOnNetwork = true;
    // An exception that escaped here would fail the test. Through a request, the same exception is
    // answered with 500 below.
    DeviceDiscoveryHandler::GetInstance().InvokeDoNetDiscovery(true); // logged, not thrown
    reply = Ask({{"command", "DO_NET_DISCOVERY"}, {"force", true}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: DO_NET_DISCOVERY failed, internal exception thrown: driver failed");
}

TEST_F(DiscoveryHandlerCase, TwoSubscribersEachGetOneDiscoveryPushWithTheirOwnConnectionId)
{
    EXPECT_EQ(model->DiscoveryInstalls(), 1); // at registration
    TestClient other;
    ASSERT_TRUE(other.Connect(port));
    EXPECT_EQ(Message(Ask({{"command", "SUBSCRIBE_DISCOVERY"}})), "Device Discovery Subscription Succeeded");
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_DISCOVERY"}})), 200); // again: still one registration
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_DISCOVERY"}}, &other)), 200);
    // Three subscriptions from two connections give two observers: the repeated one was not
    // counted again.
    EXPECT_EQ(Observers([&] { return DeviceDiscoveryHandler::GetInstance().GetDiscoveryInfo()->ObserverCount(); }), 2);
    EXPECT_EQ(model->DiscoveryInstalls(), 1);

    // A device that is not connected: "discovered" and "connected" both false.
    const Veyra::CNetDeviceInfo device = NetworkDevice("net-9", "QN-9", false);
    // The second argument is what arrives as "discovered"; "connected" comes from the device
    // itself.
    ASSERT_TRUE(OnProcessingThread([&] { model->FireDiscovery(device, false); }));
    ASSERT_TRUE(
        WaitForQt([&] { return !Pushes(*connection, "DISCOVERY").empty() && !Pushes(other, "DISCOVERY").empty(); }));
    // A later push on the same subject is the fence: nothing more than one copy each arrived.
    ASSERT_TRUE(OnProcessingThread([&] { model->FireDiscovery(NetworkDevice("net-10", "QN-10", true), true); }));
    ASSERT_TRUE(WaitForQt(
        [&] { return Pushes(*connection, "DISCOVERY").size() >= 2 && Pushes(other, "DISCOVERY").size() >= 2; }));
    // Two devices were fired, so each client must hold exactly two pushes. A doubled registration
    // from the repeated subscription would show as additional copies on the first connection.
    ASSERT_EQ(Pushes(*connection, "DISCOVERY").size(), 2u);
    ASSERT_EQ(Pushes(other, "DISCOVERY").size(), 2u);

    // front() is the older push, the one for net-9; the fence for net-10 comes after it.
    const QJsonObject mine = Pushes(*connection, "DISCOVERY").front();
    const QJsonObject theirs = Pushes(other, "DISCOVERY").front();
    EXPECT_EQ(mine.value("connectionId").toString(), connection->id);
    EXPECT_EQ(theirs.value("connectionId").toString(), other.id);
    EXPECT_NE(connection->id, other.id);
    // The content is the same for both subscribers; the connection id beside "data" is what
    // differs.
    EXPECT_EQ(mine.value("data"), theirs.value("data"));
    const QJsonObject data = mine.value("data").toObject();
    QJsonObject expected{{"publishType", "DISCOVERY"}, {"command", "publish"}, {"discovered", false}};
    DeviceRecord::Write(expected, device, DeviceRecord::Column::Discovery);
    EXPECT_EQ(data, expected);
    EXPECT_EQ(data.value("connected"), QJsonValue(false));
    EXPECT_EQ(data.size(), 27); // two push words, 24 record keys, "discovered"
    EXPECT_EQ(mine.size(), 3);  // "topic", "data" and the stamp "connectionId"

    // The same device listed: identical values under every shared key.
    model->AddDiscoveredDevice(device);
    // Goes through the keys of the list entry, since the push has further keys of its own. A
    // listed key that the push lacked would compare with an undefined value and fail.
    const QJsonObject listed = Ask({{"command", "GET_DISCOVERED"}}).value("deviceList").toArray().first().toObject();
    for (auto it = listed.begin(); it != listed.end(); ++it)
        EXPECT_EQ(it.value(), data.value(it.key())) << it.key().toStdString();
}

TEST_F(DiscoveryHandlerCase, IdentifyAndListenerPushesReachTheirOwnSubscribers)
{
    EXPECT_EQ(Message(Ask({{"command", "SUBSCRIBE_DISCOVERY"}})), "Device Discovery Subscription Succeeded");
    EXPECT_EQ(Message(Ask({{"command", "SUBSCRIBE_IDENTIFY"}})), "Identify Update Subscription Succeeded");
    EXPECT_EQ(Message(Ask({{"command", "SUBSCRIBE_ADD_REMOVE_LISTENER"}})),
              "Add/Remove Listener Subscription Succeeded");
    // Both callbacks were installed once in SetUp; subscribing added observers and no second
    // installation.
    EXPECT_EQ(model->IdentifyInstalls(), 1);
    EXPECT_EQ(model->ListenerInstalls(), 1);
    // Leaves one of the three subscriptions. The other two must go on working, as the pushes below
    // show.
    EXPECT_EQ(Message(Ask({{"command", "UNSUBSCRIBE_DISCOVERY"}})), "Sucessfully unsubscribed from Device Discovery");
    EXPECT_EQ(Observers([&] { return DeviceDiscoveryHandler::GetInstance().GetDiscoveryInfo()->ObserverCount(); }), 0);

    Veyra::xLocateInfo notice;
    notice.isReply = true;
    notice.timeout = "3600";
    notice.guid = "net-1";
    notice.mac = "02:00:00:00:00:05";
    notice.name = "QN-1";
    notice.ip = "127.0.0.5";
    notice.port = 4197;
    // The device is fired before the notice, in the same step on the processing thread. Once the
    // IDENTIFY push has arrived, a DISCOVERY push meant for this connection would have been sent
    // ahead of it, which the check for no DISCOVERY pushes further down relies on.
    ASSERT_TRUE(OnProcessingThread([&] {
        model->FireDiscovery(NetworkDevice("net-1", "QN-1", true), true);
        model->FireIdentify(notice, false);
    }));
    ASSERT_TRUE(WaitForQt([&] { return !Pushes(*connection, "IDENTIFY").empty(); }));
    // "isLocate" is the second argument of FireIdentify. The timeout stays a text, while the port
    // is a number.
    EXPECT_EQ(Pushes(*connection, "IDENTIFY").front().value("data").toObject(),
              (QJsonObject{{"publishType", "IDENTIFY"},
                           {"command", "publish"},
                           {"name", "QN-1"},
                           {"guid", "net-1"},
                           {"ip", "127.0.0.5"},
                           {"mac", "02:00:00:00:00:05"},
                           {"isReply", true},
                           {"timeout", "3600"},
                           {"port", 4197},
                           {"isLocate", false}}));

    // A listener reported on a thread of the protocol driver's own: published from the
    // message-processing thread.
    QThread* processing = nullptr;
    ASSERT_TRUE(OnProcessingThread([&] { processing = QThread::currentThread(); }));
    // Shared with the probe's lambda, so the value lives as long as either side needs it, and
    // atomic because it is written on one thread and read on another.
    auto publishedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    ListenerInfo* listener = DeviceDiscoveryHandler::GetInstance().GetListenerInfo();
    // A direct connection runs the lambda on the thread that emits the signal, which is what has
    // to be measured. A queued one would report the receiver's thread instead.
    const QMetaObject::Connection probe = QObject::connect(
        listener, &SubjectInfo::valueChanged, listener,
        [publishedOn](const QJsonObject&) { *publishedOn = QThread::currentThread(); }, Qt::DirectConnection);
    // A plain std::thread stands for the driver's own thread. Joining it means that the callback
    // has returned; the push itself is awaited separately below.
    std::thread reporter([&] { model->FireListener("127.0.0.1", 4197, false); });
    reporter.join();
    // The result is kept so that the probe is disconnected before a failed ASSERT can leave the
    // test. The listener object belongs to the singleton, so a probe left behind would stay on it
    // during later cases.
    const bool arrived = WaitForQt([&] { return !Pushes(*connection, "LISTENER").empty(); });
    QObject::disconnect(probe);
    ASSERT_TRUE(arrived);
    // Read after the push has arrived, and therefore after the signal was emitted. The reporter's
    // thread would differ from the processing thread.
    EXPECT_EQ(publishedOn->load(), processing);
    EXPECT_EQ(Pushes(*connection, "LISTENER").front().value("data").toObject(),
              (QJsonObject{{"publishType", "LISTENER"},
                           {"command", "publish"},
                           {"ip", "127.0.0.1"},
                           {"port", 4197},
                           {"isAdded", false}}));
    EXPECT_TRUE(log.Has("Add/Remove Listener callback received w/ ip: 127.0.0.1, port: 4197, add: 0"));

    // Unsubscribed from DISCOVERY: the device push above never reached this connection.
    EXPECT_TRUE(Pushes(*connection, "DISCOVERY").empty());
    EXPECT_EQ(Message(Ask({{"command", "UNSUBSCRIBE_IDENTIFY"}})), "Sucessfully unsubscribed from Identify Updates");
    EXPECT_EQ(Message(Ask({{"command", "UNSUBSCRIBE_ADD_REMOVE_LISTENER"}})),
              "Sucessfully unsubscribed from Add/Remove Listener");
    // Unsubscribing a connection that never subscribed is a success too.
    TestClient other;
    ASSERT_TRUE(other.Connect(port));
    EXPECT_EQ(Status(Ask({{"command", "UNSUBSCRIBE_IDENTIFY"}}, &other)), 200);
}

TEST_F(DiscoveryHandlerCase, AfterResetSubscribingInstallsNoSecondCallback)
{
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_DISCOVERY"}})), 200);
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_IDENTIFY"}})), 200);
    DeviceDiscoveryHandler& handler = DeviceDiscoveryHandler::GetInstance();
    // Run on the processing thread because Reset changes the observer lists, which belong to that
    // thread.
    ASSERT_TRUE(OnProcessingThread([&] { handler.Reset(); }));
    EXPECT_EQ(Observers([&] { return handler.GetDiscoveryInfo()->ObserverCount(); }), 0);
    EXPECT_EQ(Observers([&] { return handler.GetIdentifyInfo()->ObserverCount(); }), 0);
    EXPECT_TRUE(log.Has("Resetting DeviceDiscoveryHandler "));

    EXPECT_EQ(Message(Ask({{"command", "SUBSCRIBE_DISCOVERY"}})), "Device Discovery Subscription Succeeded");
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_IDENTIFY"}})), 200);
    // Reset removes the observers but the callbacks remain installed, so subscribing again just
    // adds the observer. A second installation would raise these counts to 2.
    EXPECT_EQ(model->DiscoveryInstalls(), 1);
    EXPECT_EQ(model->IdentifyInstalls(), 1);
    EXPECT_EQ(Observers([&] { return handler.GetDiscoveryInfo()->ObserverCount(); }), 1);

    // Without a connection id there is no client to push to; an id the server does not know
    // answers 200 and registers nothing.
    HandlerResponse response;
    // The handler is called directly because a request over a real connection carries that
    // connection's id; here the id must be empty, and further down unknown to the server.
    ASSERT_TRUE(OnProcessingThread([&] {
        handler.ProcessMessage(response, MessageInfo{"", Topic}, QJsonObject{{"command", "SUBSCRIBE_DISCOVERY"}});
    }));
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(response.response.value("message").toString().toStdString(),
              "Error: Subscription failed: Client connection invalid");
    HandlerResponse unknown;
    ASSERT_TRUE(OnProcessingThread([&] {
        handler.ProcessMessage(unknown, MessageInfo{"nobody", Topic}, QJsonObject{{"command", "SUBSCRIBE_IDENTIFY"}});
    }));
    EXPECT_EQ(unknown.status, 200);
    // The one observer is the fixture's own connection, subscribed again after the reset; "nobody"
    // was not added.
    EXPECT_EQ(Observers([&] { return handler.GetIdentifyInfo()->ObserverCount(); }), 1);

    // A closed connection leaves every publisher.
    connection->socket.close();
    // The server learns of the closing in its own time, so the count is polled, each time on the
    // processing thread.
    ASSERT_TRUE(WaitForQt([&] { return Observers([&] { return handler.GetDiscoveryInfo()->ObserverCount(); }) == 0; }));
    EXPECT_EQ(Observers([&] { return handler.GetIdentifyInfo()->ObserverCount(); }), 0);
}

// The discovery callback's installation fails at registration: a subscription still registers
// the connection, and installs the callback when the model client takes it.
class DiscoveryInstallChild : public DiscoveryTopicTest {};

// Uses the bare base fixture because DiscoveryHandlerCase would install the callbacks in its SetUp
// before a failure could be arranged. The DISABLED_ prefix keeps the case out of ordinary runs,
// where the singleton may already hold its callbacks; the last test in this document starts it in
// a fresh process.
TEST_F(DiscoveryInstallChild, DISABLED_AFailedInstallationIsRetriedByTheNextSubscription)
{
    // Must be set before Initialize, which makes the first attempt at installation.
    model->throwOnDiscoveryInstall = true;
    DeviceDiscoveryHandler& handler = DeviceDiscoveryHandler::GetInstance();
    // Initialize reports the failure through its result and the log without throwing, and the
    // handler goes on to serve requests afterwards.
    EXPECT_FALSE(handler.Initialize(ControlApiServer::GetInstance()));
    EXPECT_FALSE(handler.IsDiscoverySubscribed());
    EXPECT_TRUE(log.Has("VeyraClient exception thrown while setting up discovery subscribtion: no bridge"));
    ASSERT_TRUE(StartServer());
    TestClient client;
    ASSERT_TRUE(client.Connect(port));

    HandlerResponse response;
    // Calls the handler directly but with the id of a really connected client, so that the
    // subscription can find a connection to register.
    ASSERT_TRUE(OnProcessingThread([&] {
        handler.ProcessMessage(response, MessageInfo{client.id.toStdString(), "DEVICE_DISCOVERY"},
                               QJsonObject{{"command", "SUBSCRIBE_IDENTIFY"}});
    }));
    EXPECT_EQ(response.status, 200);
    // Registering the observer does not depend on the callback: the reply is 200 and the
    // connection is counted although the identify callback is not installed.
    EXPECT_FALSE(handler.IsIdentifySubscribed());
    EXPECT_EQ(Observers([&] { return handler.GetIdentifyInfo()->ObserverCount(); }), 1);

    // The model client accepts the callback from now on, so the next discovery subscription can
    // complete the installation.
    model->throwOnDiscoveryInstall = false;
    // A device the bridge already knows is replayed to the new callback, before this connection
    // is added: it reaches nobody.
    model->AddDiscoveredDevice(NetworkDevice("net-1", "QN-1", true));
    ASSERT_TRUE(OnProcessingThread([&] {
        handler.ProcessMessage(response, MessageInfo{client.id.toStdString(), "DEVICE_DISCOVERY"},
                               QJsonObject{{"command", "SUBSCRIBE_DISCOVERY"}});
    }));
    EXPECT_TRUE(handler.IsDiscoverySubscribed());
    // Just the successful installation is counted; the failed attempt left no trace here.
    EXPECT_EQ(model->DiscoveryInstalls(), 1);
    ASSERT_TRUE(OnProcessingThread([&] { model->FireDiscovery(NetworkDevice("net-2", "QN-2", true), true); }));
    ASSERT_TRUE(WaitForQt([&] { return !Pushes(client, "DISCOVERY").empty(); }));
    // front() is the oldest push. Had the replayed net-1 been delivered to this client, it would
    // stand here instead of net-2.
    EXPECT_EQ(Pushes(client, "DISCOVERY").front().value("data").toObject().value("guid").toString().toStdString(),
              "net-2");
}

// Once installed, a callback stays for the run: this child runs once, in a process of its own.
TEST(DeviceDiscoveryHandlerTest, InstallationFailuresRunInAProcessOfTheirOwn)
{
    TestSupport::TempFolder folder("malvent-child");
    const std::string outputFile = (folder / "child.log").string();
    // The filter selects the fixture above, and GTEST_REPEAT=1 makes the child run it once even if
    // this run is being repeated. Its output goes to a file so that a failure can show it.
    const pid_t child = CoreTest::SpawnSelf("DiscoveryInstallChild.*", {"GTEST_REPEAT=1"}, outputFile);
    ASSERT_GT(child, 0);
    // The wait is bounded, so a child that hangs ends in a failed test and does not block the run.
    const int exitCode = CoreTest::WaitExit(child, std::chrono::minutes(3));
    const std::string output = TestSupport::ReadFile(outputFile);
    EXPECT_EQ(exitCode, 0) << output;
    // The exit code alone is not enough: gtest can also end with 0 when the filter matches
    // nothing. This text proves that one test really ran and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace
