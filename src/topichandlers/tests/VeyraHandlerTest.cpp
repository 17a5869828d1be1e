// The "VEYRA" topic over a WebSocket on loopback, through the real dispatcher, with the device
// capability store read from the shipped library and the in-memory model client in the server's
// model slot: simulated devices added from a class's capability record, listed, described, changed
// and deleted with their bus events; pairing, sending and going online handed to the model client
// with the right arguments; the sync-status and fingerprint pushes and catalogue event 5005. The
// handler is a process-wide singleton whose push callbacks are installed once per run: each case
// installs them in its own model client.
#include "veyrahandler.h"
#include "controlapi/subject_info/fingerprintinfo.h"
#include "controlapi/subject_info/syncstatusinfo.h"
#include "venue/capabilities.h"

#include "controlapi_testsupport/pushserverfixture.h"
#include "modelclient_testsupport/implmodel.h"

#include "controlapi/internaleventbus.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <filesystem>
#include <fstream>
#include <functional>

#include <mutex>
#include <string>
#include <vector>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

namespace {

// Most requests below name this class, whose record must be present in the shipped capability
// library: its design file is looked up in SetUp, and adding a device fails for a class the
// library does not list.
const QString T4 = QStringLiteral("tavrin.odalin.t4");

// The device events of the internal bus, as "created:<guid>" and "deleted:<guid>".
class BusRecorder : public InternalEventHandler {
public:
    // The recorder is a function-local static, so the pointer handed to the bus stays valid across
    // test cases, and events from an earlier case can still be in it when the next one starts.
    // SetUp therefore drains it with Take.
    static BusRecorder& Get()
    {
        static BusRecorder recorder;
        // The initializer of a static runs once per process, so later calls of Get do not register
        // the recorder again. A second registration could record an event twice and break the
        // exact list comparisons.
        static const bool registered = [] {
            InternalEventBus::GetInstance().Register(InternalEventType::DeviceCreated, &recorder);
            InternalEventBus::GetInstance().Register(InternalEventType::DeviceDeleted, &recorder);
            return true;
        }();
        (void)registered;
        return recorder;
    }
    void HandleEvent(const InternalEvent& event) override
    {
        // Take runs on the test's thread while an event may be delivered on another, so both take
        // the same lock around the vector.
        std::lock_guard<std::mutex> guard(lock);
        // Whatever is not DeviceCreated is cast to DeviceDeletedEvent without a check. That holds
        // because Get registers for exactly these two types; registering a third one needs its own
        // branch here first.
        if (event.GetType() == InternalEventType::DeviceCreated)
            events.push_back("created:" + static_cast<const DeviceCreatedEvent&>(event).GetGuid().toStdString());
        else
            events.push_back("deleted:" + static_cast<const DeviceDeletedEvent&>(event).GetGuid().toStdString());
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        // Hands the recorded events out and leaves the list empty under one lock, so a call yields
        // what arrived since the previous call. The cases use this both to compare events and to
        // discard those of their own preparation.
        return std::exchange(events, {});
    }

private:
    std::mutex lock;
    std::vector<std::string> events;
};

// The "VEYRA" pushes of one kind that the client received.
std::vector<QJsonObject> Pushes(const TestClient& client, const char* publishType)
{
    // The kind of a push is not on the message itself but in its "data", under "publishType". The
    // whole message is returned in arrival order, so callers can also read "connectionId", and
    // back() is the newest.
    std::vector<QJsonObject> pushes;
    for (const QJsonObject& message : PushTest::Pushes(client, "VEYRA"))
        if (message.value("data").toObject().value("publishType") == QLatin1String(publishType))
            pushes.push_back(message);
    return pushes;
}

Veyra::CNetDeviceInfo NetworkDevice(const std::string& guid, const std::string& name)
{
    Veyra::CNetDeviceInfo device(guid);
    device.name = name;
    device.className = "tavrin.odalin.t4";
    // MATCH succeeds with a connected device and is refused with one that is not, so the pairing
    // case sets this to false on its second device.
    device.connected = true;
    device.ip = "127.0.0.5";
    device.netState = 0;
    // The pairing case gives a simulated device this same text as its checksum to reach the state
    // where no sync is needed.
    device.fingerprint = "device-fp";
    device.locating = "false";
    device.serialNumber = "SN-1";
    return device;
}

class VeyraHandlerCase : public PushTest::PushServerTest {
protected:
    // The order matters: the base fixture provides the model client, the handler is initialized
    // with the library path, the callbacks go into this case's model client, and the design is
    // defined before the server starts and the client connects. Derived fixtures that need another
    // preparation call the base fixture's SetUp directly and skip this one.
    void SetUp() override
    {
        PushServerTest::SetUp();
        BusRecorder::Get();
        VeyraHandler& handler = VeyraHandler::GetInstance();
        // The program's files resolve under the base folder; here the project's resources.
        handler.Initialize(ControlApiServer::GetInstance(), Capabilities::GetInstance(),
                           InternalEventBus::GetInstance(), QString::fromUtf8(MALVENT_RESOURCES_DIR),
                           ":/device-definitions/capability-library.json");
        // One model client per run in the program; here one per test, so the callbacks follow it.
        handler.SetupSyncStatusSubscribe();
        handler.SetupFingerprintSubscribe();
        // The design path comes from the capability record, so it is the same key the handler will
        // use when it adds a device of this class. Looking it up after Initialize matters, because
        // Initialize is what receives the library's path.
        design = Capabilities::GetInstance().GetByClassName(T4).designFile.toStdString();
        // The in-memory model client builds devices from this definition instead of a file. A new
        // device therefore starts with label "L0", which the listing case expects although no
        // request ever sets a label there.
        model->DefineDesign(
            design, {{"/configuration/device/classname", T4.toStdString()}, {"/configuration/device/label", "L0"}});
        ASSERT_TRUE(StartServer());
        connection = std::make_unique<TestClient>();
        ASSERT_TRUE(connection->Connect(port));
        // Discards what earlier cases left in the process-wide recorder, so a case sees its own
        // events.
        BusRecorder::Get().Take();
    }
    void TearDown() override
    {
        // The client goes before the base fixture takes the server down, so its socket does not
        // outlive the server it is connected to.
        connection.reset();
        PushServerTest::TearDown();
    }

    // Sends one "VEYRA" request and waits for its reply's "data" (with "status" copied in).
    QJsonObject Ask(const QJsonObject& data, TestClient* client = nullptr)
    {
        // Requests go through the case's own connection unless another client is passed, which is
        // how a second subscriber is made.
        TestClient& via = client ? *client : *connection;
        // The id is new for each request of a case ("c1", "c2" and so on). The client keeps
        // earlier replies and pushes in the same message list, so the id is what singles out the
        // answer to this request.
        const QString id = "c" + QString::number(++requests);
        via.Send(via.Request("VEYRA", id, data));
        QJsonObject reply;
        // The result of the wait is not checked here. If no reply arrives, the object stays empty,
        // Status gives 0 and Message gives an empty string, so the caller's comparison with a
        // status such as 200 fails.
        WaitForQt([&] {
            for (const QJsonObject& message : via.Messages())
                if (message.value("commandId") == id) {
                    reply = message.value("data").toObject();
                    // "status" stands beside "data" in the message, not inside it. Copying it in
                    // lets one object serve both checks, but a case that compares the whole reply
                    // has to remove it again.
                    reply.insert("status", message.value("status"));
                    return true;
                }
            return false;
        });
        return reply;
    }
    static std::string Message(const QJsonObject& reply) { return reply.value("message").toString().toStdString(); }
    static int Status(const QJsonObject& reply) { return reply.value("status").toInt(); }
    // Observers of a publisher, counted on the processing thread, which changes them.
    int Observers(const std::function<int()>& count)
    {
        // If the count never runs, -1 is returned, which cannot be mistaken for a publisher
        // without observers.
        int observers = -1;
        EXPECT_TRUE(OnProcessingThread([&] { observers = count(); }));
        return observers;
    }

    // Returns the whole reply instead of checking it, because callers use it for refused additions
    // as well as for successful ones.
    QJsonObject AddOne(const QString& name, const QString& guid, const QString& className = T4)
    {
        return Ask({{"command", "ADD_SIMULATED_DEVICE"}, {"name", name}, {"guid", guid}, {"className", className}});
    }

    std::unique_ptr<TestClient> connection;
    std::string design;
    int requests = 0;
};

TEST_F(VeyraHandlerCase, AnUnknownOrMissingCommandIs400)
{
    // Command names are compared with their case: this is the spelling of a real command in lower
    // case, and it is refused. The reply still names what was received, with "AT_" in front, so a
    // request without a command gets a bare "AT_".
    QJsonObject reply = Ask({{"command", "add_simulated_device"}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: Invalid command");
    EXPECT_EQ(reply.value("command").toString().toStdString(), "AT_add_simulated_device");
    reply = Ask({});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(reply.value("command").toString().toStdString(), "AT_");
}

TEST_F(VeyraHandlerCase, ADeviceIsAddedFromItsClassRecordAndAnnounced)
{
    QJsonObject reply = AddOne("SPK-1", "sim-1");
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "Simulated device SPK-1 added successfully");
    EXPECT_EQ(reply.value("command").toString().toStdString(), "AT_ADD_SIMULATED_DEVICE");
    // The one event carries the GUID from the request, which shows that the caller's GUID is kept
    // and not replaced by a generated one. Take also empties the recorder for the failure checks
    // below.
    EXPECT_EQ(BusRecorder::Get().Take(), std::vector<std::string>{"created:sim-1"});

    // The same GUID again, and a class the library does not list (no design to build from).
    for (const auto& [guid, className] : {std::pair<QString, QString>{"sim-1", T4}, {"sim-2", "no.such.class"}}) {
        // Both failures give the same status and text, which names the device by its name and not
        // by its GUID. The reply alone does not tell a GUID in use from an unknown class.
        reply = AddOne("SPK-X", guid, className);
        EXPECT_EQ(Status(reply), 500);
        EXPECT_EQ(Message(reply), "Error: VeyraClient failed to add simulated device SPK-X");
    }
    EXPECT_TRUE(BusRecorder::Get().Take().empty());
    EXPECT_FALSE(model->HasDevice("sim-2"));

    // Presence is checked, not content: an empty name passes to the model client.
    EXPECT_EQ(Status(AddOne("", "sim-3")), 200);

    struct Missing {
        QJsonObject data;
        const char* message;
    };
    // Each entry leaves out one required field and supplies the other two, so the message shows
    // which presence check fired. The command itself is added in the loop.
    const std::vector<Missing> missing{
        {{{"guid", "g"}, {"className", T4}}, "Error: AddSimulatedDevice request invalid, name field must not be empty"},
        {{{"name", "n"}, {"className", T4}}, "Error: AddSimulatedDevice request invalid, guid field must not be empty"},
        {{{"name", "n"}, {"guid", "g"}},
         "Error: AddSimulatedDevice request invalid, className field must not be empty"},
    };
    // The entry is taken by value because the loop inserts the command into it, while the vector
    // is const.
    for (Missing m : missing) {
        m.data.insert("command", "ADD_SIMULATED_DEVICE");
        reply = Ask(m.data);
        EXPECT_EQ(Status(reply), 400);
        EXPECT_EQ(Message(reply), m.message);
    }
    EXPECT_FALSE(model->HasDevice("g"));
}

TEST_F(VeyraHandlerCase, ABatchWithOneGuidInUseIsAPartialSuccess)
{
    ASSERT_EQ(Status(AddOne("OLD", "taken")), 200);
    BusRecorder::Get().Take();
    auto pairs = [](std::initializer_list<std::pair<const char*, const char*>> list) {
        QJsonArray array;
        for (const auto& [name, guid] : list)
            array.append(QJsonObject{{"name", name}, {"guid", guid}});
        return array;
    };
    // "taken" stands in the middle on purpose: the batch has to go on after a failure for "g-c" to
    // be added. Two of three succeed, which gives 206 and a list of the GUIDs that failed.
    QJsonObject reply = Ask({{"command", "ADD_SIMULATED_DEVICES"},
                             {"className", T4},
                             {"nameGuidPairs", pairs({{"A", "g-a"}, {"B", "taken"}, {"C", "g-c"}})}});
    EXPECT_EQ(Status(reply), 206);
    EXPECT_EQ(Message(reply), "Error: VeyraClient was only able to add some of the specified devices");
    EXPECT_EQ(reply.value("failedGuids").toArray(), QJsonArray{"taken"});
    // The devices that were added are announced, in list order; the one in use is not.
    EXPECT_EQ(BusRecorder::Get().Take(), (std::vector<std::string>{"created:g-a", "created:g-c"}));

    // "g-a" was added by the batch before, so now both GUIDs are in use. When none can be added
    // the status is 500, and "failedGuids" is left out because it would merely repeat the request.
    reply = Ask({{"command", "ADD_SIMULATED_DEVICES"},
                 {"className", T4},
                 {"nameGuidPairs", pairs({{"A", "g-a"}, {"B", "taken"}})}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to add simulated devices");
    EXPECT_FALSE(reply.contains("failedGuids"));
    EXPECT_TRUE(BusRecorder::Get().Take().empty());

    reply = Ask({{"command", "ADD_SIMULATED_DEVICES"},
                 {"className", T4},
                 {"nameGuidPairs", pairs({{"D", "g-d"}, {"E", "g-e"}})}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "Simulated devices were all added successfully");
    EXPECT_EQ(BusRecorder::Get().Take(), (std::vector<std::string>{"created:g-d", "created:g-e"}));

    // Empty (or not an array): nothing to add, nothing announced.
    for (const QJsonValue& empty : {QJsonValue(QJsonArray{}), QJsonValue("x")}) {
        // The key is present in both rounds, so the presence check passes and the value is read as
        // an empty list. Leaving the key out altogether is an error, as checked near the end of
        // this case.
        reply = Ask({{"command", "ADD_SIMULATED_DEVICES"}, {"className", T4}, {"nameGuidPairs", empty}});
        EXPECT_EQ(Status(reply), 200);
    }
    EXPECT_TRUE(BusRecorder::Get().Take().empty());

    // One pair without a GUID: nothing is added, not even the pairs before it.
    QJsonArray broken = pairs({{"F", "g-f"}});
    // The incomplete pair comes second, after a valid one. Were the pairs added while they are
    // being checked, "g-f" would already exist when the error is found.
    broken.append(QJsonObject{{"name", "G"}});
    reply = Ask({{"command", "ADD_SIMULATED_DEVICES"}, {"className", T4}, {"nameGuidPairs", broken}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply),
              "Error: AddSimulatedDevices request invalid, name and guid must be populated in every nameGuidPair");
    EXPECT_FALSE(model->HasDevice("g-f"));

    // A list longer than a request may carry is refused whole, before anything is built.
    QJsonArray many;
    // The loop includes the limit itself, so with a limit of 1024 it makes 1025 pairs, "many-0" to
    // "many-1024", one more than is allowed.
    for (int i = 0; i <= VeyraHandler::MaxDevicesPerRequest; ++i)
        many.append(QJsonObject{{"name", "N"}, {"guid", "many-" + QString::number(i)}});
    reply = Ask({{"command", "ADD_SIMULATED_DEVICES"}, {"className", T4}, {"nameGuidPairs", many}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: AddSimulatedDevices request invalid, more than 1024 nameGuidPairs");
    EXPECT_FALSE(model->HasDevice("many-0"));
    // Dropping one pair leaves exactly 1024, the largest accepted batch. Five devices exist at
    // this point ("taken", "g-a", "g-c", "g-d" and "g-e"), so the case also needs a default total
    // cap of at least 1029.
    many.removeLast();
    EXPECT_EQ(Status(Ask({{"command", "ADD_SIMULATED_DEVICES"}, {"className", T4}, {"nameGuidPairs", many}})), 200);
    BusRecorder::Get().Take();

    reply = Ask({{"command", "ADD_SIMULATED_DEVICES"}, {"className", T4}});
    EXPECT_EQ(Message(reply), "Error: AddSimulatedDevices request invalid, nameGuidPairs field must not be empty");
    // The empty array counts as present, so the complaint is about the class name and not about
    // the pairs.
    reply = Ask({{"command", "ADD_SIMULATED_DEVICES"}, {"nameGuidPairs", QJsonArray{}}});
    EXPECT_EQ(Message(reply), "Error: AddSimulatedDevices request invalid, className field must not be empty");
}

TEST_F(VeyraHandlerCase, DevicesAreListedDescribedAndChanged)
{
    QJsonObject reply = Ask({{"command", "GET_SIMULATED_DEVICES"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(reply.value("deviceList").toArray(), QJsonArray{});
    // A successful query answers with its data and carries no message, unlike the commands that
    // change something.
    EXPECT_FALSE(reply.contains("message"));

    ASSERT_EQ(Status(AddOne("SPK-1", "sim-1")), 200);
    reply = Ask({{"command", "GET_SIMULATED_DEVICES"}});
    const QJsonArray list = reply.value("deviceList").toArray();
    ASSERT_EQ(list.size(), 1);
    // These are the complete keys of a device entry, and comparing whole objects makes an added or
    // missing key fail. Name, GUID and class come from the request and the label from the design,
    // while the rest is the state of a new, unpaired device.
    const QJsonObject expected{{"name", "SPK-1"}, {"guid", "sim-1"},   {"label", "L0"},
                               {"online", false}, {"location", ""},    {"className", T4},
                               {"container", ""}, {"matchedGuid", ""}, {"matched", false}};
    EXPECT_EQ(list[0].toObject(), expected);

    reply = Ask({{"command", "GET_SIMULATED_DEVICE_INFO"}, {"simulatedId", "sim-1"}});
    EXPECT_EQ(Status(reply), 200);
    // The description has the same keys as a list entry, but at the top level of the reply.
    // Removing "status", which Ask put in, and "command", which the handler put in, leaves an
    // object that can be compared with the list entry.
    QJsonObject described = reply;
    described.remove("status");
    described.remove("command");
    EXPECT_EQ(described, expected);

    // Only what "info" names changes.
    reply = Ask({{"command", "SET_SIMULATED_DEVICE_INFO"},
                 {"simulatedId", "sim-1"},
                 {"info", QJsonObject{{"location", "Stage left"}, {"container", "Rack 2"}}}});
    // Two values are named in "info" and must change; label and name are not named and must keep
    // "L0" and "SPK-1". The checks read the model client directly, so they do not depend on the
    // handler's own description of the device.
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "Simulated device info set successfully");
    EXPECT_EQ(model->Value("sim-1", "/configuration/device/location"), "Stage left");
    EXPECT_EQ(model->Value("sim-1", "/configuration/device/container"), "Rack 2");
    EXPECT_EQ(model->Value("sim-1", "/configuration/device/label"), "L0");
    EXPECT_EQ(model->Value("sim-1", "/configuration/device/name"), "SPK-1");
    // An "info" that names nothing is accepted as a change of nothing.
    EXPECT_EQ(
        Status(Ask({{"command", "SET_SIMULATED_DEVICE_INFO"}, {"simulatedId", "sim-1"}, {"info", QJsonObject{}}})),
        200);

    // The flag makes the write fail while reading the device still works, which reaches the error
    // after the lookup. The text contains "NEW", the name asked for, and not the stored "SPK-1".
    model->failSetInfo = true;
    reply = Ask(
        {{"command", "SET_SIMULATED_DEVICE_INFO"}, {"simulatedId", "sim-1"}, {"info", QJsonObject{{"name", "NEW"}}}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to set simulated device info info needed for NEW");
    // The flag has to be cleared so that the failures below come from the lookup of the id.
    model->failSetInfo = false;

    struct Failure {
        const char* command;
        const char* id;
        const char* message;
    };
    // An empty id and an unknown one are told apart: the empty one fails as impossible to match,
    // the unknown one in the model client. Changing an unknown device fails while its present
    // values are read, before there is anything to write.
    const std::vector<Failure> failures{
        {"GET_SIMULATED_DEVICE_INFO", "",
         "Error: Command GET_SIMULATED_DEVICE_INFO failed to process: Unable to match id  to a known device"},
        {"GET_SIMULATED_DEVICE_INFO", "nobody", "Error: VeyraClient failed to get info for simulated device nobody"},
        {"SET_SIMULATED_DEVICE_INFO", "nobody",
         "Error: VeyraClient failed to get initial info needed for modification of simulated device nobody"},
    };
    for (const Failure& f : failures) {
        reply = Ask({{"command", f.command}, {"simulatedId", f.id}});
        EXPECT_EQ(Status(reply), 500) << f.command;
        EXPECT_EQ(Message(reply), f.message);
    }

    // A model client that throws: the internal-exception reply.
    model->throwOnDeviceLists = true;
    // The text of the exception is appended to the reply, so "simulated list failed" is what the
    // model client threw. The handler turns it into a normal 500 reply, and the request does not
    // go unanswered.
    reply = Ask({{"command", "GET_SIMULATED_DEVICES"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: GET_SIMULATED_DEVICES failed, internal exception thrown: simulated list failed");
}

// Simulated devices are capped in total (a setting); an add past the cap is refused whole with a
// clear error and adds nothing, and a deletion makes room again.
TEST_F(VeyraHandlerCase, SimulatedDevicesAreCappedInTotal)
{
    // Reads the default first, so it needs a process in which the setting is not already present.
    EXPECT_EQ(VeyraHandler::MaxSimulatedDevices(), VeyraHandler::DefaultMaxSimulatedDevices);
    // The setting is an environment variable and is read again at each call, which is why the new
    // value shows at once without initializing the handler anew. It applies to the whole process
    // until it is removed at the end.
    qputenv(VeyraHandler::MaxSimulatedDevicesSetting, "3");
    ASSERT_EQ(VeyraHandler::MaxSimulatedDevices(), 3);
    ASSERT_EQ(Status(AddOne("SPK-1", "sim-1")), 200);
    ASSERT_EQ(Status(AddOne("SPK-2", "sim-2")), 200);
    // Two devices exist and two more are asked for, which makes 4 against a cap of 3. One would
    // still fit, but the batch is not cut down to it: "sim-3" must be missing afterwards, and
    // adding it alone then succeeds.
    QJsonObject reply = Ask({{"command", "ADD_SIMULATED_DEVICES"},
                             {"className", T4},
                             {"nameGuidPairs", QJsonArray{QJsonObject{{"name", "SPK-3"}, {"guid", "sim-3"}},
                                                          QJsonObject{{"name", "SPK-4"}, {"guid", "sim-4"}}}}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: AddSimulatedDevices refused, at most 3 simulated devices");
    EXPECT_FALSE(model->HasDevice("sim-3"));
    ASSERT_EQ(Status(AddOne("SPK-3", "sim-3")), 200);
    reply = AddOne("SPK-4", "sim-4");
    // Going over the cap is answered with 400, as a refused request, whereas a model client that
    // cannot add a device gives 500.
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: AddSimulatedDevice refused, at most 3 simulated devices");
    EXPECT_FALSE(model->HasDevice("sim-4"));

    ASSERT_EQ(Status(Ask({{"command", "DELETE_SIMULATED_DEVICE"}, {"guid", "sim-1"}, {"name", "SPK-1"}})), 200);
    EXPECT_EQ(Status(AddOne("SPK-4", "sim-4")), 200);
    // A setting that is no positive number leaves the default.
    qputenv(VeyraHandler::MaxSimulatedDevicesSetting, "none");
    EXPECT_EQ(VeyraHandler::MaxSimulatedDevices(), VeyraHandler::DefaultMaxSimulatedDevices);
    // Later cases in the same process expect the default cap, so the variable is removed and not
    // just set to some other text.
    qunsetenv(VeyraHandler::MaxSimulatedDevicesSetting);
}

TEST_F(VeyraHandlerCase, DeletionsGoWithTheirFilesAndAreAnnouncedAlsoForUnknownGuids)
{
    ASSERT_EQ(Status(AddOne("SPK-1", "sim-1")), 200);
    ASSERT_EQ(Status(AddOne("SPK-2", "sim-2")), 200);
    BusRecorder::Get().Take();

    QJsonObject reply = Ask({{"command", "DELETE_SIMULATED_DEVICE"}, {"guid", "sim-1"}, {"name", "SPK-1"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "Simulated device deleted successfully");
    EXPECT_FALSE(model->HasDevice("sim-1"));
    // No name is given and the GUID matches no device, yet the answer is 200 and the event is
    // sent. Listeners must therefore cope with a deletion of a device they do not know.
    reply = Ask({{"command", "DELETE_SIMULATED_DEVICE"}, {"guid", "nobody"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(BusRecorder::Get().Take(), (std::vector<std::string>{"deleted:sim-1", "deleted:nobody"}));

    // The 5 is not a JSON string and is read as an empty GUID. It keeps its place in the list and
    // is passed on and announced like the others, so three entries give three events, the middle
    // one without a GUID.
    reply = Ask({{"command", "DELETE_SIMULATED_DEVICES"}, {"guids", QJsonArray{"sim-2", 5, "other"}}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "Simulated device deleted successfully");
    EXPECT_EQ(BusRecorder::Get().Take(), (std::vector<std::string>{"deleted:sim-2", "deleted:", "deleted:other"}));
    // One entry is kept per call to the model client, not per device: two single deletions and one
    // list make three. The list form passes its GUIDs in a single call, found at index 2.
    const auto deletions = model->Deletions();
    ASSERT_EQ(deletions.size(), 3u);
    EXPECT_EQ(deletions[2].first, (std::vector<std::string>{"sim-2", "", "other"}));
    for (const auto& deletion : deletions)
        EXPECT_TRUE(deletion.second); // stored files go too

    EXPECT_EQ(Message(Ask({{"command", "DELETE_SIMULATED_DEVICE"}})),
              "Error: DeleteSimulatedDevice request invalid, guid field must not be empty");
    QJsonArray many;
    for (int i = 0; i <= VeyraHandler::MaxDevicesPerRequest; ++i)
        many.append("g" + QString::number(i));
    reply = Ask({{"command", "DELETE_SIMULATED_DEVICES"}, {"guids", many}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: DeleteSimulatedDevices request invalid, more than 1024 guids");
    // The count is still three, so neither the request without a GUID nor the one with 1025 of
    // them reached the model client. The empty recorder at the end shows the same for the events.
    EXPECT_EQ(model->Deletions().size(), 3u);
    reply = Ask({{"command", "DELETE_SIMULATED_DEVICES"}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: DeleteSimulatedDevices request invalid, guids field must not be empty");
    EXPECT_TRUE(BusRecorder::Get().Take().empty());
}

TEST_F(VeyraHandlerCase, PairingSendingAndGoingOnlineReachTheModelClient)
{
    ASSERT_EQ(Status(AddOne("SPK-1", "sim-1")), 200);
    // "net-1" is connected and "net-2" is not, which is the one difference that decides whether
    // MATCH works below.
    model->AddDiscoveredDevice(NetworkDevice("net-1", "QN-1"));
    Veyra::CNetDeviceInfo offline = NetworkDevice("net-2", "QN-2");
    offline.connected = false;
    model->AddDiscoveredDevice(offline);

    // Unpaired: nothing to sync, nothing to send.
    EXPECT_FALSE(Ask({{"command", "NEEDS_SYNC"}, {"simulatedId", "sim-1"}}).value("needsSync").toBool(true));
    // The refusal comes from the model client and not from a check in the handler: the list of
    // calls compared further down begins with this "Send(sim-1,1)".
    QJsonObject reply = Ask({{"command", "SEND"}, {"simulatedId", "sim-1"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to execute Send for simulated device sim-1");

    // "send" becomes the third argument of MatchDevice: 1 here, and 0 in the later requests that
    // leave it out.
    reply = Ask({{"command", "MATCH"}, {"simulatedId", "sim-1"}, {"physicalId", "net-2"}, {"send", true}});
    EXPECT_EQ(Status(reply), 500); // not connected
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to match simulated device sim-1 to physical device net-2");
    reply = Ask({{"command", "MATCH"}, {"simulatedId", "sim-1"}, {"physicalId", "net-1"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "Simulated Device sim-1 successfully matched to physical device net-1");
    // Repeating a pairing that already exists is an error and not a silent success, and this
    // attempt too appears in the list of calls.
    EXPECT_EQ(Status(Ask({{"command", "MATCH"}, {"simulatedId", "sim-1"}, {"physicalId", "net-1"}})), 500);
    // An empty id is answered before the model client is asked, so the list of calls has three
    // MatchDevice entries for four MATCH requests.
    reply = Ask({{"command", "MATCH"}, {"simulatedId", "sim-1"}, {"physicalId", ""}});
    EXPECT_EQ(Message(reply), "Error: Command MATCH failed: Unable to match  to a known discovered device");

    // Whether a sync is needed follows from comparing the simulated device's checksum with the
    // paired device's fingerprint. "device-fp" on both sides gives false; "model-sum" against
    // "device-fp" gives true. Reading false with a default of true makes a missing key fail the
    // check.
    model->SetChecksum("sim-1", "device-fp");
    EXPECT_FALSE(Ask({{"command", "NEEDS_SYNC"}, {"simulatedId", "sim-1"}}).value("needsSync").toBool(true));
    model->SetChecksum("sim-1", "model-sum");
    reply = Ask({{"command", "NEEDS_SYNC"}, {"simulatedId", "sim-1"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_TRUE(reply.value("needsSync").toBool());
    EXPECT_FALSE(reply.contains("message"));

    reply = Ask({{"command", "SEND"}, {"simulatedId", "sim-1"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "Send executed successfully for simulated device sim-1");

    // A receive flag that is no JSON bool: warned, and going online receives.
    reply = Ask({{"command", "GO_ONLINE"}, {"simulatedId", "sim-1"}, {"receive", "yes"}});
    // The bad flag does not fail the request: the status is 200, with the complaint in "error"
    // beside the success text in "message". It counts as true, so the first GoOnline call carries
    // 1 after the id, while the request with false carries 0 and has no "error".
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(reply.value("error").toString().toStdString(), "GoOnline failed: receive field is malformed or missing");
    EXPECT_EQ(Message(reply), "Go Online executed successfully for simulated device sim-1");
    reply = Ask({{"command", "GO_ONLINE"}, {"simulatedId", "sim-1"}, {"receive", false}});
    EXPECT_FALSE(reply.contains("error"));
    EXPECT_TRUE(Ask({{"command", "GET_SIMULATED_DEVICE_INFO"}, {"simulatedId", "sim-1"}}).value("online").toBool());

    EXPECT_EQ(Message(Ask({{"command", "GO_OFFLINE"}, {"simulatedId", "sim-1"}})),
              "Go Offline executed successfully for simulated device sim-1");
    // The unknown id is passed on, so this call is recorded as well although it fails.
    EXPECT_EQ(Message(Ask({{"command", "GO_OFFLINE"}, {"simulatedId", "nobody"}})),
              "Error: VeyraClient failed to Go Offline for simulated device nobody");
    EXPECT_EQ(Message(Ask({{"command", "UNMATCH"}, {"simulatedId", "sim-1"}})),
              "Simulated Device sim-1 successfully unmatched");
    EXPECT_EQ(Message(Ask({{"command", "UNMATCH"}, {"simulatedId", "nobody"}})),
              "Error: VeyraClient failed to unmatch simulated device nobody");
    // Like the empty physical id above, an empty simulated id is refused before the model client
    // is called. The comparison below would fail if this request left a "Send(,1)" at the end of
    // the list.
    EXPECT_EQ(Message(Ask({{"command", "SEND"}, {"simulatedId", ""}})),
              "Error: Command SEND failed to process: Unable to match id  to a known device");

    // Local presets (1), meters every 50 ms, sensors every 2000 ms.
    EXPECT_EQ(model->Calls(),
              (std::vector<std::string>{"Send(sim-1,1)", "MatchDevice(sim-1,net-2,1)", "MatchDevice(sim-1,net-1,0)",
                                        "MatchDevice(sim-1,net-1,0)", "Send(sim-1,1)", "GoOnline(sim-1,1,50,2000,0,1)",
                                        "GoOnline(sim-1,0,50,2000,0,1)", "GoOffline(sim-1)", "GoOffline(nobody)",
                                        "UnmatchDevice(sim-1)", "UnmatchDevice(nobody)"}));

    // Set after the list of calls has been compared, since from here on the pairing functions
    // throw instead of doing their work.
    model->throwOnPairing = true;
    reply = Ask({{"command", "GO_ONLINE"}, {"simulatedId", "sim-1"}, {"receive", true}});
    EXPECT_EQ(Message(reply), "Error: GO_ONLINE failed, internal exception thrown: online failed");
}

TEST_F(VeyraHandlerCase, TheFingerprintIsStoredForTheModelClient)
{
    QJsonObject reply = Ask({{"command", "SET_FINGERPRINT"}, {"fingerprint", "venue-42"}});
    EXPECT_EQ(Status(reply), 200);
    // The leading space belongs to the reply text, and clients that compare the text see it, so it
    // is checked as it is.
    EXPECT_EQ(Message(reply), " fingerprint set successfully");
    EXPECT_EQ(model->FingerPrint(), "venue-42");
    // A request without the field is accepted and overwrites the stored value with an empty one,
    // so it clears the fingerprint and does not keep "venue-42".
    EXPECT_EQ(Status(Ask({{"command", "SET_FINGERPRINT"}})), 200);
    EXPECT_EQ(model->FingerPrint(), "");
    model->throwOnPairing = true;
    reply = Ask({{"command", "SET_FINGERPRINT"}, {"fingerprint", "x"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "VeyraClient exception thrown while setting fingerprint: ");
}

TEST_F(VeyraHandlerCase, SubscribersGetSyncStatusAndFingerprintPushes)
{
    // SetUp has already put both callbacks into this case's model client. The count is taken as a
    // baseline, so the later comparisons show whether a subscription or a reset installs them
    // again.
    const int installs = model->CallbackInstalls();
    QJsonObject reply = Ask({{"command", "SUBSCRIBE_SYNC_STATUS"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "Sync Status Subscription Succeeded");
    EXPECT_EQ(Message(Ask({{"command", "SUBSCRIBE_FINGERPRINT"}})), "Fingerprint Subscription Succeeded");
    EXPECT_EQ(Message(Ask({{"command", "SUBSCRIBE_FINGERPRINT"}})), "Fingerprint Subscription Succeeded");
    EXPECT_EQ(model->CallbackInstalls(), installs); // installed once per run
    // The same connection has subscribed twice, and both requests were answered as successes, but
    // it is held as one observer. Otherwise each fingerprint change would reach it twice and the
    // push counts below would be wrong.
    EXPECT_EQ(Observers([&] { return VeyraHandler::GetInstance().GetFingerprintInfo()->ObserverCount(); }), 1);

    TestClient other;
    ASSERT_TRUE(other.Connect(port));

    const Veyra::CNetDeviceInfo device = NetworkDevice("net-1", "QN-1");
    // The callback is fired on the processing thread, the one that also changes the list of
    // observers, so publishing and subscribing do not overlap.
    ASSERT_TRUE(OnProcessingThread([&] { model->FireConnectSend(device); }));
    // The push still has to travel over the socket to the client after the callback has returned,
    // so its arrival is waited for and not assumed.
    ASSERT_TRUE(WaitForQt([&] { return !Pushes(*connection, "SYNC_STATUS").empty(); }));
    QJsonObject push = Pushes(*connection, "SYNC_STATUS").back();
    EXPECT_EQ(push.value("connectionId").toString(), connection->id);
    QJsonObject data = push.value("data").toObject();
    EXPECT_EQ(data.value("publishType").toString().toStdString(), "SYNC_STATUS");
    EXPECT_EQ(data.value("command").toString().toStdString(), "publish");
    EXPECT_EQ(data.value("guid").toString().toStdString(), "net-1");
    EXPECT_EQ(data.value("ip").toString().toStdString(), "127.0.0.5");
    EXPECT_EQ(data.value("netState"), QJsonValue(0));
    EXPECT_EQ(data.value("serialNumber").toString().toStdString(), "SN-1");
    EXPECT_EQ(data.value("matchedGuid").toString().toStdString(), "");
    // The device record has a fingerprint and a locating value, both filled in by NetworkDevice,
    // but the push leaves them out. The size check at the end catches a key that is added to the
    // record unnoticed.
    EXPECT_FALSE(data.contains("fingerprint"));
    EXPECT_FALSE(data.contains("locating"));
    EXPECT_FALSE(data.contains("discovered"));
    EXPECT_EQ(data.size(), 24); // two push words, 22 record keys

    // The log may already hold events from starting the server, so the later checks count from
    // here instead of from zero.
    const std::size_t storedBefore = ControlApiTest::ReadLogTable(Database()).size();
    auto fingerprintPushes = [&] { return Pushes(*connection, "FINGERPRINT"); };

    // Only the name differs: a push, no event.
    ASSERT_TRUE(OnProcessingThread([&] { model->FireFingerprint(device, false, true, false); }));
    // Of the flags given to FireFingerprint, the first says that the fingerprint differs and the
    // second that the name does. Only the second is set here, so the number of log rows must not
    // move.
    ASSERT_TRUE(WaitForQt([&] { return fingerprintPushes().size() == 1; }));
    EXPECT_EQ(ControlApiTest::ReadLogTable(Database()).size(), storedBefore);

    // The fingerprint differs: the push, then event 5005 naming the device.
    ASSERT_TRUE(OnProcessingThread([&] { model->FireFingerprint(device, true, false, false); }));
    // The wait is for a total of two, because the client keeps the push from the step before.
    // back() is then the one that belongs to this step.
    ASSERT_TRUE(WaitForQt([&] { return fingerprintPushes().size() == 2; }));
    data = fingerprintPushes().back().value("data").toObject();
    EXPECT_EQ(data.value("name").toString().toStdString(), "QN-1");
    EXPECT_FALSE(data.contains("fingerprint"));
    auto rows = ControlApiTest::ReadLogTable(Database());
    ASSERT_EQ(rows.size(), storedBefore + 1);
    EXPECT_EQ(rows.back().event, "Fingerprint Conflict Detected on QN-1 - SYN 5005");
    EXPECT_EQ(rows.back().category, "Sync");

    // An empty name still raises it; while the device log is paused the push goes, the event not.
    ASSERT_TRUE(OnProcessingThread([&] { model->FireFingerprint(NetworkDevice("net-3", ""), true, false, false); }));
    // The pause covers just the next callback, which has the fingerprint flag set and would
    // otherwise add a row. It is lifted before the waits, so nothing later in the case runs with
    // the log paused.
    Server().SetDeviceLogPaused(true);
    ASSERT_TRUE(OnProcessingThread([&] { model->FireFingerprint(device, true, true, true); }));
    Server().SetDeviceLogPaused(false);
    // Four callbacks have given four pushes, but only the second and the third added a row, which
    // makes two more than the baseline. The newest row is the one with the empty name, where two
    // spaces stand before the dash.
    ASSERT_TRUE(WaitForQt([&] { return fingerprintPushes().size() == 4; }));
    rows = ControlApiTest::ReadLogTable(Database());
    ASSERT_EQ(rows.size(), storedBefore + 2);
    EXPECT_EQ(rows.back().event, "Fingerprint Conflict Detected on  - SYN 5005");

    // The other connection never subscribed; once this one closes, nothing more is sent to it.
    EXPECT_TRUE(Pushes(other, "SYNC_STATUS").empty());
    EXPECT_TRUE(Pushes(other, "FINGERPRINT").empty());
    connection->socket.close();
    // The server learns of the closed socket some time after close() returns, so the count is
    // polled until it reaches 0. The sync status publisher is then checked as well, since the same
    // connection had subscribed to both.
    ASSERT_TRUE(WaitForQt([&] {
        return Observers([&] { return VeyraHandler::GetInstance().GetFingerprintInfo()->ObserverCount(); }) == 0;
    }));
    EXPECT_EQ(Observers([&] { return VeyraHandler::GetInstance().GetSyncStatusInfo()->ObserverCount(); }), 0);

    // Without a connection id there is no client to push to.
    HandlerResponse response;
    // This request goes straight to the handler, on the processing thread, because one sent
    // through a socket would carry that connection's id. The first field of MessageInfo is the
    // empty id that leads to 502.
    ASSERT_TRUE(OnProcessingThread([&] {
        VeyraHandler::GetInstance().ProcessMessage(response, MessageInfo{"", "VEYRA"},
                                                   QJsonObject{{"command", "SUBSCRIBE_SYNC_STATUS"}});
    }));
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(response.response.value("message").toString().toStdString(),
              "Error: Subscription failed: Client connection invalid");

    // A reset empties both publishers and keeps the callbacks.
    reply = Ask({{"command", "SUBSCRIBE_SYNC_STATUS"}}, &other);
    // The second client subscribes so that there is an observer for the reset to remove; the first
    // one is already gone, and without this the count would be 0 beforehand.
    EXPECT_EQ(Status(reply), 200);
    ASSERT_TRUE(OnProcessingThread([] { VeyraHandler::GetInstance().Reset(); }));
    EXPECT_EQ(Observers([&] { return VeyraHandler::GetInstance().GetSyncStatusInfo()->ObserverCount(); }), 0);
    EXPECT_EQ(model->CallbackInstalls(), installs);
}

// A first installation that fails is answered 500 and tried again at the next subscription.
class VeyraInstallCase : public VeyraHandlerCase {
protected:
    // Calls the base fixture's SetUp and not that of VeyraHandlerCase, which would install the
    // callbacks itself. The first subscription has to be the one that installs them here. Ask,
    // Observers and TearDown are still inherited.
    void SetUp() override
    {
        PushServerTest::SetUp();
        VeyraHandler::GetInstance().Initialize(
            ControlApiServer::GetInstance(), Capabilities::GetInstance(), InternalEventBus::GetInstance(),
            QString::fromUtf8(MALVENT_RESOURCES_DIR), ":/device-definitions/capability-library.json");
        ASSERT_TRUE(StartServer());
        connection = std::make_unique<TestClient>();
        ASSERT_TRUE(connection->Connect(port));
    }
};

TEST_F(VeyraInstallCase, AFailedCallbackInstallationIsRetried)
{
    // The handler outlives a test case, so which path runs depends on what happened earlier in the
    // process. A failed first installation can be produced only while nothing is installed yet.
    if (VeyraHandler::GetInstance().IsSyncStatusCallbackInstalled()) {
        // A repetition in this process: installed for the rest of the run, never tried again.
        model->throwOnCallbackInstall = true;
        // The model client would throw if it were asked to install anything, so the two successes
        // and the count of 0 show that the handler did not turn to it.
        EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_SYNC_STATUS"}})), 200);
        EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_FINGERPRINT"}})), 200);
        EXPECT_EQ(model->CallbackInstalls(), 0);
        return;
    }
    model->throwOnCallbackInstall = true;
    QJsonObject reply = Ask({{"command", "SUBSCRIBE_SYNC_STATUS"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to subscribe to sync status");
    reply = Ask({{"command", "SUBSCRIBE_FINGERPRINT"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to subscribe to fingerprint");
    // The client must not be left as an observer after being told that its subscription failed, or
    // it would get pushes once a later installation succeeds.
    EXPECT_EQ(Observers([&] { return VeyraHandler::GetInstance().GetSyncStatusInfo()->ObserverCount(); }), 0);

    model->throwOnCallbackInstall = false;
    // Three successful subscriptions give two installations, one for each kind: the repeated sync
    // status request finds its callback in place. The failed attempts above are not counted.
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_SYNC_STATUS"}})), 200);
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_SYNC_STATUS"}})), 200);
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_FINGERPRINT"}})), 200);
    EXPECT_EQ(model->CallbackInstalls(), 2);
    // Shows that the retried installation really works, by sending a device through the callback
    // to the client and not just trusting the count.
    ASSERT_TRUE(OnProcessingThread([&] { model->FireConnectSend(NetworkDevice("net-1", "QN-1")); }));
    EXPECT_TRUE(WaitForQt([&] { return !Pushes(*connection, "SYNC_STATUS").empty(); }));
}

// The model client implementation in the model slot: devices built from the project's files by the
// paths of the capability store, and deletions that remove only folders directly under the storage
// root.
class VeyraRealModelCase : public VeyraHandlerCase {
protected:
    // Replaces the whole of VeyraHandlerCase's SetUp: no design is defined, since devices are to
    // be built from files, and no callbacks are installed. The model client must be in its slot
    // before the handler is initialized and the server started.
    void SetUp() override
    {
        PushServerTest::SetUp();
        BusRecorder::Get();
        auto owned = std::make_unique<CoreTest::ImplModel>();
        // Both raw pointers are taken before the move, after which the local owner is empty. The
        // server then owns the object, and the pointers are valid only as long as the server keeps
        // it. "model" has to be set too, as the inherited fixture works through it.
        real = owned.get();
        model = owned.get();
        Server().SetModelInterface(std::move(owned));
        // The server hands the root over at its first start in the process only.
        real->SetModelStorageRoot(StorageRoot().string());
        VeyraHandler::GetInstance().Initialize(
            ControlApiServer::GetInstance(), Capabilities::GetInstance(), InternalEventBus::GetInstance(),
            QString::fromUtf8(MALVENT_RESOURCES_DIR), ":/device-definitions/capability-library.json");
        ASSERT_TRUE(StartServer());
        connection = std::make_unique<TestClient>();
        ASSERT_TRUE(connection->Connect(port));
        BusRecorder::Get().Take();
    }
    // The root lies one level below the temporary folder, which leaves room for a neighbour folder
    // that a deletion must not reach.
    std::filesystem::path StorageRoot() const { return temp / "storage"; }

    // Points to the same object as "model" but with the concrete type, for calls such as
    // GetParameter. It does not own it.
    CoreTest::ImplModel* real = nullptr;
};

TEST_F(VeyraRealModelCase, DevicesAreBuiltFromTheProjectsFilesAndDescribed)
{
    QJsonObject reply = AddOne("SPK-1", "sim-1");
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    std::string value;
    ASSERT_TRUE(real->GetParameter("sim-1", "/configuration/device/classname", value, "string"));
    EXPECT_EQ(value, "tavrin.odalin.t4");
    ASSERT_TRUE(real->GetParameter("sim-1", "/configuration/device/name", value, "string"));
    EXPECT_EQ(value, "SPK-1");

    // The GUID in use stands between two new ones, so "sim-3" is built only if the batch goes on
    // after the failure. The class also differs from the first device's, so a second design is
    // loaded from the project's files.
    QJsonArray pairs;
    for (const char* guid : {"sim-2", "sim-1", "sim-3"})
        pairs.append(QJsonObject{{"name", QString("N-") + guid}, {"guid", guid}});
    reply = Ask({{"command", "ADD_SIMULATED_DEVICES"}, {"className", "tavrin.odalin.b2"}, {"nameGuidPairs", pairs}});
    EXPECT_EQ(Status(reply), 206);
    EXPECT_EQ(reply.value("failedGuids").toArray(), QJsonArray{"sim-1"});
    // Nothing was drained since the first addition, so its event comes first, followed by the two
    // from the batch.
    EXPECT_EQ(BusRecorder::Get().Take(), (std::vector<std::string>{"created:sim-1", "created:sim-2", "created:sim-3"}));
    ASSERT_TRUE(real->GetParameter("sim-3", "/configuration/device/classname", value, "string"));
    EXPECT_EQ(value, "tavrin.odalin.b2");

    reply = Ask({{"command", "GET_SIMULATED_DEVICES"}});
    EXPECT_EQ(reply.value("deviceList").toArray().size(), 3);

    reply = Ask({{"command", "SET_SIMULATED_DEVICE_INFO"},
                 {"simulatedId", "sim-3"},
                 {"info", QJsonObject{{"label", "Sub L"}, {"location", "Front"}}}});
    EXPECT_EQ(Status(reply), 200) << Message(reply);
    reply = Ask({{"command", "GET_SIMULATED_DEVICE_INFO"}, {"simulatedId", "sim-3"}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(reply.value("guid").toString().toStdString(), "sim-3");
    // The change named only label and location, so the name given when the device was added is
    // still there.
    EXPECT_EQ(reply.value("name").toString().toStdString(), "N-sim-3");
    EXPECT_EQ(reply.value("label").toString().toStdString(), "Sub L");
    EXPECT_EQ(reply.value("location").toString().toStdString(), "Front");
    EXPECT_EQ(reply.value("className").toString().toStdString(), "tavrin.odalin.b2");
    EXPECT_FALSE(reply.value("matched").toBool(true));

    // A class the library does not list has no files to build from.
    EXPECT_EQ(Status(AddOne("X", "sim-9", "no.such.class")), 500);
}

TEST_F(VeyraRealModelCase, DeletionRemovesOnlyAFolderDirectlyUnderTheStorageRoot)
{
    namespace fs = std::filesystem;
    ASSERT_EQ(Status(AddOne("SPK-1", "sim-1")), 200);
    BusRecorder::Get().Take();
    // Creates the missing parent folders first, because opening an output file does not create
    // them.
    auto touch = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    };
    // The file lies two levels down, so removing the device's folder works only if its contents go
    // with it.
    touch(StorageRoot() / "sim-1" / "Presets" / "p.json");
    touch(temp / "outside" / "keep.txt");
    touch(StorageRoot() / "a" / "b" / "keep.txt");
    touch(StorageRoot() / "kept" / "keep.txt");
    // The link itself is directly under the root, but its target is not. A deletion that followed
    // it would empty the folder outside.
    fs::create_directory_symlink(temp / "outside", StorageRoot() / "link-out");

    struct Case {
        QString guid;
        bool removes; // the folder of that name under the root goes
    };
    // An empty GUID or "." would name the root itself, ".." its parent, and "a/b" a folder that
    // exists but one level too deep. The entry with a null character would name the existing
    // folder "kept" if the text were cut at the null, which is why that folder is there.
    const std::vector<Case> cases{
        {"sim-1", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {QString("kept") + QChar(0) + "x", false},
        {"../outside", false},
        {"link-out", false},
        {"never-made", false},
    };
    for (const Case& c : cases) {
        // A refused folder does not show in the reply or the event: the answer is 200 and the
        // event carries the GUID unchanged, null character included. What was really removed can
        // be seen only on disk, in the checks after the loop.
        const QJsonObject reply = Ask({{"command", "DELETE_SIMULATED_DEVICE"}, {"guid", c.guid}});
        EXPECT_EQ(Status(reply), 200) << c.guid.toStdString();
        EXPECT_EQ(BusRecorder::Get().Take(), std::vector<std::string>{"deleted:" + c.guid.toStdString()});
    }
    EXPECT_FALSE(fs::exists(StorageRoot() / "sim-1"));
    EXPECT_FALSE(real->impl->HasSimulatedDevice("sim-1"));
    EXPECT_TRUE(fs::exists(StorageRoot()));
    // This one file guards two cases, the path "../outside" and the link "link-out", as both lead
    // to its folder.
    EXPECT_TRUE(fs::exists(temp / "outside" / "keep.txt"));
    EXPECT_TRUE(fs::exists(StorageRoot() / "a" / "b" / "keep.txt"));
    EXPECT_TRUE(fs::exists(StorageRoot() / "kept" / "keep.txt"));
    // The check looks at the link itself and not at its target, so it shows that the link was not
    // removed either.
    EXPECT_TRUE(fs::is_symlink(StorageRoot() / "link-out"));

    // The list form applies the same rule to each GUID.
    touch(StorageRoot() / "sim-2" / "x");
    // The removable GUID stands between two that must be left alone, so refusing one entry must
    // not stop the rest of the list. "sim-2" exists only as a folder and was not added as a
    // device, so the removal does not depend on a known device.
    const QJsonObject reply =
        Ask({{"command", "DELETE_SIMULATED_DEVICES"}, {"guids", QJsonArray{"..", "sim-2", "link-out"}}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_FALSE(fs::exists(StorageRoot() / "sim-2"));
    EXPECT_TRUE(fs::exists(temp / "outside" / "keep.txt"));
    EXPECT_TRUE(fs::exists(StorageRoot()));
}

} // namespace
