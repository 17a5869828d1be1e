// The topic "ACTION_GROUP" over WebSocket on loopback, through the real dispatcher, with two
// clients: making, deleting, filling and emptying action groups, which belong to the connection
// that made them, caps on what a request may carry, the out-of-range push of the contribution
// rules, and the clean-up when a connection closes and when processing stops.
#include "controlapi_testsupport/pushserverfixture.h"

#include "actiongrouphandler.h"

#include "actiongroups/actiongroupexecutor.h"

#include "controlapi/subject_info/parameteroutofrangeinfo.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

namespace {

// The device that Ref names unless told otherwise. The groups of these tests are all named under
// it: Name puts it in front of the path, and Groups cuts it off again.
constexpr const char* Source = "12b9ccf2-4db3-4b95-8af7-7e3f0c78d135";
// The parameter the tests bind to their groups. SetUp gives it to D1, D2 and D3 with the value
// "0".
constexpr const char* Level = "/Audio/User/Gain/Group 3/Actual Level";

// One reference as the topic expects it. Groups and parameters have the same form, so this builds
// both; only the device and the path tell them apart.
QJsonObject Ref(const QString& path, const QString& format = "number", const QString& device = Source)
{
    return QJsonObject{{"idInfo", QJsonObject{{"deviceGuid", device}, {"path", path}}}, {"format", format}};
}

// A complete definition: a reference with its three rules. The input rule can be replaced so that
// a case can send one the executor does not know.
QJsonObject Definition(const QString& path, const QString& format = "number", const char* input = "AVERAGE_INPUT")
{
    QJsonObject definition = Ref(path, format);
    definition.insert("inputRule", input);
    definition.insert("outputRule", "SET_ALL_OUTPUT");
    definition.insert("attributeRule", "ARBITRARY_ATTRIBUTE");
    return definition;
}

// Works on its own copy, so a definition can be varied inside a table without touching the
// original. Without does the same for a field that a case leaves out.
QJsonObject With(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

QJsonObject Without(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

// The name under which the executor knows a group: the device, a colon and the path. The format is
// not part of it, so a second group that differs only in format collides with the first.
QString Name(const QString& path)
{
    return QString(Source) + ":" + path;
}

// Gives each test a running server, three devices and the clients `a` and `b`. The handler and the
// executor are single instances that outlive a test, so whatever a test leaves in them would be
// seen by the next.
class ActionGroupHandlerTest : public PushTest::PushServerTest {
protected:
    // The base class goes first, since it provides the model the devices are added to. The handler
    // and the devices are in place before the server starts and the clients connect.
    void SetUp() override
    {
        PushServerTest::SetUp();
        ActionGroupHandler::GetInstance().Register(ControlApiServer::GetInstance(), ActionGroupExecutor::GetInstance());
        for (const char* device : {"D1", "D2", "D3"})
            model->AddDevice(device, device,
                             {{Level, "0"},
                              {"/Audio/User/Gain/Group 3/Enable", "1"},
                              {"/Audio/User/Gain/Actual Total Level", "0"},
                              {"/other", "x"}});
        ASSERT_TRUE(StartServer());
        ASSERT_NO_FATAL_FAILURE(ConnectTwoClients());
    }
    // The clients go first and the groups after them. The groups are removed on the processing
    // thread, before the base class takes its part down.
    void TearDown() override
    {
        DropClients();
        OnProcessingThread([] { ActionGroupExecutor::GetInstance().RemoveAllActionGroups(); });
        PushServerTest::TearDown();
    }

    // Sends one request and waits for its reply; without a client given, `a` sends it. The running
    // number makes each request id new, so a reply cannot be taken for that of an earlier request.
    // A missing reply is recorded as a failure but does not stop the test: Status then reads 0.
    QJsonObject Ask(const QJsonObject& data, TestClient* client = nullptr)
    {
        const QJsonObject reply = (client ? *client : *a).Ask("ACTION_GROUP", "q" + QString::number(++requests), data);
        EXPECT_FALSE(reply.isEmpty()) << "no reply";
        return reply;
    }
    // The data is taken by value, so a definition shared between cases does not pick up the
    // command word.
    static QJsonObject Command(const char* command, QJsonObject data = {})
    {
        data.insert("command", command);
        return data;
    }
    static int Status(const QJsonObject& reply) { return reply.value("status").toInt(); }
    static std::string Message(const QJsonObject& reply) { return reply.value("message").toString().toStdString(); }

    // The executor's groups, with their binding counts, read on the processing thread.
    std::map<std::string, int> Groups()
    {
        // The map is filled on the processing thread while this one waits, and read only
        // afterwards. Cutting the device and its colon off each name leaves the bare path, such as
        // "AG/A", for the tables to compare with.
        std::map<std::string, int> groups;
        EXPECT_TRUE(OnProcessingThread([&] {
            ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
            for (const QString& name : executor.GroupNames())
                groups[name.mid(QString(Source).size() + 1).toStdString()] = executor.GetBindingCount(name);
        }));
        return groups;
    }
    // A group the venue services make themselves, not through the topic.
    void VenueGroup(const QString& path)
    {
        // The call goes straight to the executor, so the handler has no connection on record for
        // the group. That makes it a group which no client may delete.
        ASSERT_TRUE(OnProcessingThread([&] {
            EXPECT_TRUE(ActionGroupExecutor::GetInstance().AddActionGroup(Name(path), {Source, Source}, path, "number",
                                                                          "AVERAGE_INPUT", "SET_ALL_OUTPUT",
                                                                          "ARBITRARY_ATTRIBUTE", true, {}));
        }));
    }

    int requests = 0;
};

TEST_F(ActionGroupHandlerTest, RequestsAreAnsweredAsEachCaseDemands)
{
    // One request with everything it should cause. The groups are compared as a whole map, so a
    // request that is refused but still makes or binds something fails its case.
    struct Case {
        const char* name;
        std::vector<QJsonObject> before; // sent first, replies unchecked
        QJsonObject request;
        int status;
        std::string message;
        std::map<std::string, int> groups; // afterwards, with their binding counts
    };
    // Used as the first step of many cases, which then start with an empty group AG/A. The two
    // bindings below put one parameter each into it, from different devices, so that the binding
    // counts tell them apart.
    const QJsonObject addA = Command("ADD_ACTION_GROUP", Definition("AG/A"));
    const QJsonObject bindD1 =
        QJsonObject{{"actiongroup", Ref("AG/A")}, {"parameterList", QJsonArray{Ref(Level, "number", "D1")}}};
    const QJsonObject bindD2 =
        QJsonObject{{"actiongroup", Ref("AG/A")}, {"parameterList", QJsonArray{Ref(Level, "number", "D2")}}};
    // The cases separate two kinds of partial result. When AG/B exists already, AG/A and AG/C are
    // still made and the reply is 206. When the second definition lacks a field, the reply is 400,
    // yet AG/A, which came before it, stays. The caps are different: they are checked over the
    // whole request, so a path of 1025 characters in the second definition keeps the first from
    // being made as well.
    const std::vector<Case> cases{
        {"a command in lower case",
         {},
         Command("add_action_group", Definition("AG/A")),
         400,
         "Error: Invalid command add_action_group",
         {}},
        {"made", {}, addA, 200, "Action group successfully created", {{"AG/A", 0}}},
        {"the name ignores the format",
         {addA},
         Command("ADD_ACTION_GROUP", Definition("AG/A", "string")),
         400,
         "Error: Action Group couldn't be created " + std::string(Source) +
             ":AG/A:string with input rule AVERAGE_INPUT",
         {{"AG/A", 0}}},
        {"an unknown input rule",
         {},
         Command("ADD_ACTION_GROUP", Definition("AG/A", "number", "NOPE")),
         400,
         "Error: Action Group couldn't be created " + std::string(Source) + ":AG/A:number with input rule NOPE",
         {}},
        {"no format",
         {},
         Command("ADD_ACTION_GROUP", Without(Definition("AG/A"), "format")),
         400,
         "Error: ADD_ACTION_GROUP request invalid, format field must not be empty",
         {}},
        {"a list that is an object",
         {},
         Command("ADD_ACTION_GROUPS", {{"actionGroups", QJsonObject{}}}),
         500,
         "Error: Parsing error in actionGroups data structure, could not add action groups",
         {}},
        {"the second of three exists",
         {Command("ADD_ACTION_GROUP", Definition("AG/B"))},
         Command("ADD_ACTION_GROUPS",
                 {{"actionGroups", QJsonArray{Definition("AG/A"), Definition("AG/B"), Definition("AG/C")}}}),
         206,
         "Error occurred in ADD_ACTION_GROUPS: Failed to add some action groups",
         {{"AG/A", 0}, {"AG/B", 0}, {"AG/C", 0}}},
        {"the second lacks its output rule",
         {},
         Command("ADD_ACTION_GROUPS",
                 {{"actionGroups", QJsonArray{Definition("AG/A"), Without(Definition("AG/B"), "outputRule")}}}),
         400,
         "Error: ADD_ACTION_GROUPS request invalid, outputRule field must not be empty",
         {{"AG/A", 0}}},
        {"deleting a name nobody made",
         {},
         Command("DELETE_ACTION_GROUP", Ref("AG/None")),
         200,
         "Action groups successfully deleted",
         {}},
        {"deleting without a format",
         {addA},
         Command("DELETE_ACTION_GROUP", Without(Ref("AG/A"), "format")),
         400,
         "Error: DELETE_ACTION_GROUP request invalid, format field must not be empty",
         {{"AG/A", 0}}},
        {"deleting its own",
         {addA},
         Command("DELETE_ACTION_GROUPS", {{"actionGroups", QJsonArray{Ref("AG/A")}}}),
         200,
         "Action groups successfully deleted",
         {}},
        {"two bindings of one group are merged",
         {addA},
         Command("ADD_TO_ACTION_GROUPS",
                 {{"bindings", QJsonArray{bindD1, bindD2, QJsonObject{{"actiongroup", Ref("AG/A")}}}}}),
         200,
         "All parameters successfully added to action groups",
         {{"AG/A", 2}}},
        {"the third binding lacks its group",
         {addA},
         Command("ADD_TO_ACTION_GROUPS", {{"bindings", QJsonArray{bindD1, bindD2, QJsonObject{}}}}),
         400,
         "Error occurred in ADD_TO_ACTION_GROUP, internal actiongroup field malformed",
         {{"AG/A", 0}}},
        {"bindings that are no list",
         {},
         Command("REMOVE_FROM_ACTION_GROUPS", {{"bindings", "x"}}),
         400,
         "Error occurred in REMOVE_FROM_ACTION_GROUP, parameters field malformed",
         {}},
        {"unbinding",
         {addA, Command("ADD_TO_ACTION_GROUPS", {{"bindings", QJsonArray{bindD1, bindD2}}})},
         Command("REMOVE_FROM_ACTION_GROUPS", {{"bindings", QJsonArray{bindD1}}}),
         200,
         "All parameters successfully removed from action groups",
         {{"AG/A", 1}}},
        // Bounded before anything is made.
        {"a path past the cap",
         {},
         Command("ADD_ACTION_GROUP", Definition(QString(1025, 'p'))),
         400,
         "Error: action group names take at most 1024 characters",
         {}},
        {"one oversized definition makes none",
         {},
         Command("ADD_ACTION_GROUPS",
                 {{"actionGroups", QJsonArray{Definition("AG/A"), Definition(QString(1025, 'p'))}}}),
         400,
         "Error: action group names take at most 1024 characters",
         {}},
        {"too many rule options",
         {},
         Command("ADD_ACTION_GROUP", With(Definition("AG/A"), "ruleOptions",
                                          [] {
                                              // Built in place by a lambda that is called at once,
                                              // because the entries have to be counted out in a
                                              // loop.
                                              QJsonObject options;
                                              // The numbers 0 to 64 make 65 entries, one past the
                                              // cap of 64. Each key must differ, since inserting
                                              // the same key again would only replace its value.
                                              for (int i = 0; i < 65; ++i)
                                                  options.insert("o" + QString::number(i), i);
                                              return options;
                                          }())),
         400,
         "Error: rule options take at most 64 entries and 65536 bytes",
         {}},
        {"too many groups",
         {},
         Command("ADD_ACTION_GROUPS", {{"actionGroups", QJsonArray::fromStringList(QStringList(10001, "x"))}}),
         400,
         "Error: at most 10000 action groups per request",
         {}},
        {"too many bindings",
         {addA},
         Command("ADD_TO_ACTION_GROUPS", {{"bindings",
                                           [&] {
                                               // The same binding 10001 times, one more than
                                               // allowed. It names one group and one parameter
                                               // throughout, so the case shows that the entries of
                                               // the list are counted, not the different groups in
                                               // them.
                                               QJsonArray many;
                                               for (int i = 0; i < 10001; ++i)
                                                   many.append(bindD1);
                                               return many;
                                           }()}}),
         400,
         "Error: at most 10000 bindings per request",
         {{"AG/A", 0}}},
        {"too many parameters, counted over every binding",
         {addA},
         Command("ADD_TO_ACTION_GROUPS", {{"bindings", QJsonArray{bindD1, QJsonObject{{"actiongroup", Ref("AG/A")},
                                                                                      {"parameterList",
                                                                                       [] {
                                                                                           // These 100000 entries are exactly the cap. The one
                                                                                           // parameter of bindD1 beside them makes 100001, so
                                                                                           // the request is refused only if the count runs over
                                                                                           // all bindings together. Plain zeros will do as
                                                                                           // entries, because the refusal is expected for their
                                                                                           // number and not their content.
                                                                                           QJsonArray entries;
                                                                                           for (int i = 0; i < 100000;
                                                                                                ++i)
                                                                                               entries.append(0);
                                                                                           return entries;
                                                                                       }()}}}}}),
         400,
         "Error: at most 100000 parameters per request",
         {{"AG/A", 0}}},
        {"a binding's group name past the cap",
         {addA},
         Command("REMOVE_FROM_ACTION_GROUPS",
                 {{"bindings", QJsonArray{QJsonObject{{"actiongroup", Ref(QString(1025, 'p'))},
                                                      {"parameterList", QJsonArray{Ref(Level, "number", "D1")}}}}}}),
         400,
         "Error: action group names take at most 1024 characters",
         {{"AG/A", 0}}},
        {"a parameter name past the cap binds none of the request",
         {addA},
         Command("ADD_TO_ACTION_GROUPS",
                 {{"bindings",
                   QJsonArray{bindD1,
                              QJsonObject{{"actiongroup", Ref("AG/A")},
                                          {"parameterList", QJsonArray{Ref(Level, "number", QString(1025, 'd'))}}}}}}),
         400,
         "Error: parameter names take at most 1024 characters",
         {{"AG/A", 0}}},
        {"a parameter path past the cap",
         {addA},
         Command("ADD_TO_ACTION_GROUPS",
                 {{"bindings",
                   QJsonArray{QJsonObject{{"actiongroup", Ref("AG/A")},
                                          {"parameterList", QJsonArray{Ref(QString(1025, 'p'), "number", "D1")}}}}}}),
         400,
         "Error: parameter names take at most 1024 characters",
         {{"AG/A", 0}}},
    };
    // The cases share one server and one connection, so each begins by emptying the executor;
    // otherwise AG/A from one case would make the next request for it fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnProcessingThread([] { ActionGroupExecutor::GetInstance().RemoveAllActionGroups(); });
        // These requests only prepare the state. If one of them went wrong, the comparison of the
        // groups at the end would show it.
        for (const QJsonObject& request : c.before)
            Ask(request);
        const QJsonObject reply = Ask(c.request);
        EXPECT_EQ(Status(reply), c.status);
        EXPECT_EQ(Message(reply), c.message);
        // The reply names the command as it was sent, behind "AT_", for refused and unknown
        // commands as well.
        EXPECT_EQ(reply.value("command").toString(), "AT_" + c.request.value("command").toString());
        EXPECT_EQ(Groups(), c.groups);
        // Only one case of the table ends in 206, the one where AG/B exists already, and the
        // details below are written for it. Another case with that status would need its own
        // expected failures.
        if (c.status == 206) {
            const QJsonArray failures = reply.value("failures").toArray();
            // Stops the test when the count is wrong, since the next line takes the first element.
            ASSERT_EQ(failures.size(), 1);
            const QJsonObject failure = failures.first().toObject();
            EXPECT_EQ(failure.value("guid").toString(), Source);
            EXPECT_EQ(failure.value("path").toString(), "AG/B");
            EXPECT_EQ(failure.value("format").toString(), "number");
            EXPECT_FALSE(failure.value("message").toString().isEmpty());
        } else {
            EXPECT_FALSE(reply.contains("failures"));
        }
    }
}

// The field has a default of true when it is absent, but a value that is present and not a boolean
// does not fall back to it: the text "yes" gives false.
TEST_F(ActionGroupHandlerTest, AGroupIsMadeCheckingUnequalUnlessTheRequestSaysOtherwise)
{
    // An undefined value stands for a request without the field. JSON itself cannot carry it, so
    // the loop leaves the key out in that case.
    for (const auto& [given, expected] : std::vector<std::pair<QJsonValue, bool>>{
             {QJsonValue(QJsonValue::Undefined), true}, {false, false}, {true, true}, {"yes", false}}) {
        OnProcessingThread([] { ActionGroupExecutor::GetInstance().RemoveAllActionGroups(); });
        QJsonObject definition = Definition("AG/A");
        if (!given.isUndefined())
            definition.insert("checkUnequal", given);
        // Has to stop the test on failure: the lookup below uses the group it finds without a
        // further check.
        ASSERT_EQ(Status(Ask(Command("ADD_ACTION_GROUP", definition))), 200);
        bool checks = false;
        OnProcessingThread(
            [&] { checks = ActionGroupExecutor::GetInstance().FindActionGroup(Name("AG/A"))->ChecksUnequal(); });
        EXPECT_EQ(checks, expected) << given.toVariant().toString().toStdString();
    }
}

// Ownership goes by connection. A group made by another client and one made by no client at all
// are both refused with 401, while a name that no group has is answered like a successful
// deletion.
TEST_F(ActionGroupHandlerTest, OnlyTheConnectionThatMadeAGroupMayDeleteIt)
{
    ASSERT_EQ(Status(Ask(Command("ADD_ACTION_GROUP", Definition("AG/A")), a.get())), 200);
    VenueGroup("AG/Venue");
    struct Case {
        const char* name;
        TestClient* client;
        QJsonObject request;
        int status;
        std::string message;
    };
    // Both words for deleting are covered, the one that takes a single reference and the one that
    // takes a list, and both are expected to give the same text on refusal.
    const std::vector<Case> cases{
        {"another connection's group", b.get(), Command("DELETE_ACTION_GROUP", Ref("AG/A")), 401,
         "Error: Action group not owned by this connection " + std::string(Source) + ":AG/A"},
        {"a venue group", a.get(), Command("DELETE_ACTION_GROUPS", {{"actionGroups", QJsonArray{Ref("AG/Venue")}}}),
         401, "Error: Action group not owned by this connection " + std::string(Source) + ":AG/Venue"},
        {"a name nobody holds", b.get(), Command("DELETE_ACTION_GROUP", Ref("AG/None")), 200,
         "Action groups successfully deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = Ask(c.request, c.client);
        EXPECT_EQ(Status(reply), c.status);
        EXPECT_EQ(Message(reply), c.message);
        // The same two groups must be there after every case, which also covers the request
        // answered with 200: it had nothing to delete.
        EXPECT_EQ(Groups(), (std::map<std::string, int>{{"AG/A", 0}, {"AG/Venue", 0}}));
    }
    // Only now does the owner delete its group. This shows that the refusals above came from who
    // asked and not from the group.
    EXPECT_EQ(Status(Ask(Command("DELETE_ACTION_GROUP", Ref("AG/A")), a.get())), 200);
    EXPECT_EQ(Groups(), (std::map<std::string, int>{{"AG/Venue", 0}}));
}

// The status depends on how many of the parameters sent were refused: some of them give 206, all
// of them 500. The count runs over the whole request and not over each group.
TEST_F(ActionGroupHandlerTest, PartialAndTotalRefusalsCountTheParametersSent)
{
    ASSERT_EQ(Status(Ask(Command("ADD_ACTION_GROUP", Definition("AG/A")))), 200);
    ASSERT_EQ(Status(Ask(Command("ADD_ACTION_GROUP", Definition("AG/B")))), 200);
    // A parameter in another format than its group's is refused.
    const auto binding = [](const char* group, std::vector<const char*> formats) {
        // The formats are given to D1, D2 and D3 in turn, so a binding takes at most three. A
        // "string" marks the parameter that is meant to be refused in a group of format "number".
        QJsonArray list;
        const char* devices[] = {"D1", "D2", "D3"};
        for (std::size_t i = 0; i < formats.size(); ++i)
            list.append(Ref(Level, formats[i], devices[i]));
        return QJsonObject{{"actiongroup", Ref(group)}, {"parameterList", list}};
    };
    struct Case {
        const char* name;
        QJsonArray bindings;
        int status;
        int failures;
    };
    // In the first case AG/A takes D1 and D3 and refuses D2, while AG/B refuses D1 and takes D2
    // and D3: two failures out of six. In the second none of the three is taken. The bindings of
    // the first case are what the removals further down start from.
    const std::vector<Case> cases{
        {"two of six refused",
         QJsonArray{binding("AG/A", {"number", "string", "number"}), binding("AG/B", {"string", "number", "number"})},
         206, 2},
        {"all refused", QJsonArray{binding("AG/A", {"string", "string"}), binding("AG/B", {"string"})}, 500, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = Ask(Command("ADD_TO_ACTION_GROUPS", {{"bindings", c.bindings}}));
        EXPECT_EQ(Status(reply), c.status);
        EXPECT_EQ(reply.value("failures").toArray().size(), c.failures);
    }
    // Two each from the first case; the second must not have changed anything.
    EXPECT_EQ(Groups(), (std::map<std::string, int>{{"AG/A", 2}, {"AG/B", 2}}));

    // Removals the model cannot unsubscribe, counted against the parameters sent the same way. AG/A
    // holds D1 and D3, AG/B D2 and D3: the shared D3 leaves AG/A without asking the model, and the
    // string one is not held (skipped, not refused).
    const auto listed = [](const char* group, std::vector<const char*> devices) {
        // Unlike `binding`, this names the devices, gives each the right format, and returns the
        // whole list of bindings with its single group.
        QJsonArray list;
        for (const char* device : devices)
            list.append(Ref(Level, "number", device));
        return QJsonArray{QJsonObject{{"actiongroup", Ref(group)}, {"parameterList", list}}};
    };
    // The order of the two matters. The first takes the shared D3 out of AG/A, after which AG/B
    // alone holds it. In the second the model is therefore asked for D3 as well as D2, and both
    // fail.
    const struct {
        const char* name;
        QJsonArray bindings;
        int status;
        int failures;
        std::string message;
    } removals[] = {
        {"one of three refused", QJsonArray{binding("AG/A", {"number", "string", "number"})}, 206, 1,
         "Error occurred in REMOVE_FROM_ACTION_GROUP: Failed to remove some of the parameters from the specified "
         "action groups"},
        {"both refused", listed("AG/B", {"D2", "D3"}), 500, 2,
         "Error occurred in REMOVE_FROM_ACTION_GROUP: Failed to remove any of the parameters from the specified "
         "action groups"},
    };
    // Makes the model refuse to unsubscribe until it is switched back below. The loop in between
    // uses only checks that let the test go on, so the switch back is reached even if a case
    // fails.
    model->failBulkUnsubscribe = true;
    for (const auto& c : removals) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = Ask(Command("REMOVE_FROM_ACTION_GROUPS", {{"bindings", c.bindings}}));
        EXPECT_EQ(Status(reply), c.status);
        EXPECT_EQ(Message(reply), c.message);
        EXPECT_EQ(reply.value("failures").toArray().size(), c.failures);
    }
    model->failBulkUnsubscribe = false;
    // The refused ones are kept for a later try: bound and removed again, they now go.
    for (const QJsonArray& bindings : {listed("AG/A", {"D1"}), listed("AG/B", {"D2", "D3"})}) {
        ASSERT_EQ(Status(Ask(Command("ADD_TO_ACTION_GROUPS", {{"bindings", bindings}}))), 200);
        EXPECT_EQ(Status(Ask(Command("REMOVE_FROM_ACTION_GROUPS", {{"bindings", bindings}}))), 200);
    }
    // Both groups end empty, so the parameters refused earlier are not left behind once the model
    // cooperates.
    EXPECT_EQ(Groups(), (std::map<std::string, int>{{"AG/A", 0}, {"AG/B", 0}}));
}

// The executor refuses a whole list for a group that does not exist or would pass its binding
// cap: every parameter of that list is a failure of the reply, the group itself when the list is
// empty, and nothing is bound.
TEST_F(ActionGroupHandlerTest, BindingsToAGroupThatDoesNotExistOrIsFullAreFailures)
{
    // The only group that exists at the start. The cases use AG/None for the one that does not.
    ASSERT_EQ(Status(Ask(Command("ADD_ACTION_GROUP", Definition("AG/A")))), 200);
    const auto binding = [](const char* group, std::vector<const char*> devices) {
        QJsonArray list;
        for (const char* device : devices)
            list.append(Ref(Level, "number", device));
        return QJsonObject{{"actiongroup", Ref(group)}, {"parameterList", list}};
    };
    // The expected texts are searched for inside each failure's message, so the message may say
    // more than this.
    const std::string missing = "Action group " + std::string(Source) + ":AG/None does not exist";
    const std::string full = "Action group " + std::string(Source) + ":AG/A would hold more than 2 bindings";
    const std::string none =
        "Error occurred in ADD_TO_ACTION_GROUP: Failed to add any of the parameters to the specified action groups";
    const std::string some =
        "Error occurred in ADD_TO_ACTION_GROUP: Failed to add some of the parameters to the specified action groups";
    // Each failure is listed in the order its parameter was sent, and the loop compares them by
    // index. The command is part of the case because adding to and removing from a missing group
    // are both covered.
    struct Case {
        const char* name;
        const char* command;
        QJsonArray bindings;
        int status;
        std::string message;
        std::vector<std::pair<std::string, std::string>> failures; // parameter device (empty: none), text
        std::map<std::string, int> groups;
    };
    // With the cap at 2, a list of three parameters for the empty AG/A fails as a whole: D1 and D2
    // would fit by themselves but are not bound, and all three are reported. A missing group
    // beside a good one spoils only its own part, so D1 is bound to AG/A and the reply is 206.
    const std::vector<Case> cases{
        {"a group nobody made",
         "ADD_TO_ACTION_GROUPS",
         QJsonArray{binding("AG/None", {"D1", "D2"})},
         500,
         none,
         {{"D1", missing}, {"D2", missing}},
         {{"AG/A", 0}}},
        {"a group nobody made, with no parameters",
         "ADD_TO_ACTION_GROUPS",
         QJsonArray{QJsonObject{{"actiongroup", Ref("AG/None")}}},
         500,
         none,
         {{"", missing}},
         {{"AG/A", 0}}},
        {"beside a group that takes its parameters",
         "ADD_TO_ACTION_GROUPS",
         QJsonArray{binding("AG/A", {"D1"}), binding("AG/None", {"D2"})},
         206,
         some,
         {{"D2", missing}},
         {{"AG/A", 1}}},
        {"past the group's cap nothing of its list is bound",
         "ADD_TO_ACTION_GROUPS",
         QJsonArray{binding("AG/A", {"D1", "D2", "D3"})},
         500,
         none,
         {{"D1", full}, {"D2", full}, {"D3", full}},
         {{"AG/A", 0}}},
        {"removing from a group nobody made",
         "REMOVE_FROM_ACTION_GROUPS",
         QJsonArray{binding("AG/None", {"D1"})},
         500,
         "Error occurred in REMOVE_FROM_ACTION_GROUP: Failed to remove any of the parameters from the specified "
         "action groups",
         {{"D1", missing}},
         {{"AG/A", 0}}},
    };
    // A cap of two, given back however the test ends.
    struct SmallCap {
        // The way onto the processing thread, handed in because this local type is not part of the
        // fixture and cannot call its method directly.
        std::function<bool(std::function<void()>)> run;
        ActionGroupExecutor::Limits saved;
        // Saves the limits and lowers one of them in a single task on the processing thread, so
        // that no request is handled between the two steps. The other limits keep their values.
        explicit SmallCap(std::function<bool(std::function<void()>)> onProcessingThread)
            : run(std::move(onProcessingThread))
        {
            run([this] {
                ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
                saved = executor.GetLimits();
                ActionGroupExecutor::Limits small = saved;
                small.maxBindingsPerGroup = 2;
                executor.SetLimits(small);
            });
        }
        // Runs also when an ASSERT leaves the test early. Without it the cap of two would stay in
        // the shared executor and reach later tests. As a local object it is destroyed before
        // TearDown, while the processing thread can still be used.
        ~SmallCap()
        {
            run([this] { ActionGroupExecutor::GetInstance().SetLimits(saved); });
        }
    } cap([this](std::function<void()> task) { return OnProcessingThread(std::move(task)); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // AG/A starts empty: what is not bound is skipped, not refused.
        ASSERT_EQ(Status(Ask(Command("REMOVE_FROM_ACTION_GROUPS",
                                     {{"bindings", QJsonArray{binding("AG/A", {"D1", "D2", "D3"})}}}))),
                  200);
        const QJsonObject reply = Ask(Command(c.command, {{"bindings", c.bindings}}));
        EXPECT_EQ(Status(reply), c.status);
        EXPECT_EQ(Message(reply), c.message);
        const QJsonArray failures = reply.value("failures").toArray();
        // Must stop the test on a mismatch, because the loop uses the same index for the reply and
        // for the expected list.
        ASSERT_EQ(failures.size(), static_cast<qsizetype>(c.failures.size()));
        for (qsizetype i = 0; i < failures.size(); ++i) {
            const QJsonObject failure = failures[i].toObject();
            const auto& [device, text] = c.failures[static_cast<std::size_t>(i)];
            // For a binding without parameters the expected device is empty, and a reply that
            // carries no parameter also reads as an empty text here.
            EXPECT_EQ(failure.value("parameter").toObject().value("guid").toString().toStdString(), device);
            EXPECT_NE(failure.value("message").toString().toStdString().find(text), std::string::npos)
                << failure.value("message").toString().toStdString();
            // Every failure names its group, including the one that has no parameter to name.
            EXPECT_FALSE(failure.value("actiongroup").toObject().value("path").toString().isEmpty());
        }
        EXPECT_EQ(Groups(), c.groups);
    }
}

// Two ways of cleaning up with different reach: a closed connection takes only the groups it made,
// while Reset takes every group, whoever made it.
TEST_F(ActionGroupHandlerTest, ClosingAConnectionRemovesOnlyItsGroupsAndResetRemovesEveryOne)
{
    ASSERT_EQ(Status(Ask(Command("ADD_ACTION_GROUPS",
                                 {{"actionGroups", QJsonArray{Definition("AG/A1"), Definition("AG/A2")}}}),
                         a.get())),
              200);
    ASSERT_EQ(Status(Ask(Command("ADD_ACTION_GROUP", Definition("AG/B")), b.get())), 200);
    VenueGroup("AG/Venue");
    a->socket.close();
    // The server learns of the closed socket in its own time, so the test waits for the count to
    // fall. There were four groups, and AG/A1 and AG/A2 belong to `a`, which leaves two.
    EXPECT_TRUE(WaitForQt([&] { return Groups().size() == 2; }));
    EXPECT_EQ(Groups(), (std::map<std::string, int>{{"AG/B", 0}, {"AG/Venue", 0}}));
    // B holds no record of A's names: it may still not delete what it did not make.
    VenueGroup("AG/A1");
    // AG/A1 exists again, this time made without a connection. The name once belonged to `a`, and
    // that must give `b` no right to it.
    EXPECT_EQ(Status(Ask(Command("DELETE_ACTION_GROUP", Ref("AG/A1")), b.get())), 401);

    // Starts as true so that the test fails if the task below never runs.
    bool recorded = true;
    OnProcessingThread([&] {
        ActionGroupHandler::GetInstance().Reset();
        // Read in the same task as the Reset, on the thread that owns the handler's records. `b`
        // made AG/B, so without the Reset it would still have an entry here.
        recorded = !ActionGroupHandler::GetInstance().GetClientActionGroups(b->id.toStdString()).isEmpty();
    });
    // The venue groups are gone too, although no connection ever owned them.
    EXPECT_TRUE(Groups().empty());
    EXPECT_FALSE(recorded);
}

// A value that the contribution rule refuses must leave every bound parameter as it was and reach
// only the client that subscribed. A value that it accepts causes no push at all.
TEST_F(ActionGroupHandlerTest, ARefusedContributionChangeIsPushedToTheSubscribersOnly)
{
    // Only the two devices that are bound below get this total; D3 plays no part in the test.
    for (const char* device : {"D1", "D2"})
        model->SetParameter(device, "/Audio/User/Gain/Actual Total Level", "19.8", "number");
    QJsonObject definition = Definition("AG/Gain");
    definition.insert("outputRule", "CONTRIBUTION_LIMIT_OUTPUT");
    definition.insert("ruleOptions", QJsonObject{{"contribution_group_type", "GAIN"}});
    ASSERT_EQ(Status(Ask(Command("ADD_ACTION_GROUP", definition))), 200);
    const QJsonArray list{Ref(Level, "number", "D1"), Ref(Level, "number", "D2")};
    ASSERT_EQ(Status(Ask(Command(
                  "ADD_TO_ACTION_GROUPS",
                  {{"bindings", QJsonArray{QJsonObject{{"actiongroup", Ref("AG/Gain")}, {"parameterList", list}}}}}))),
              200);
    const QJsonObject subscribed = Ask(Command("SUBSCRIBE_CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE"));
    EXPECT_EQ(Status(subscribed), 200);
    EXPECT_FALSE(subscribed.contains("message"));

    // Other messages of the same topic may reach the client too, so only those with this
    // publishType are picked out and counted.
    const auto pushes = [](const TestClient& client) {
        std::vector<QJsonObject> found;
        for (const QJsonObject& message : PushTest::Pushes(client, "ACTION_GROUP")) {
            const QJsonObject data = message.value("data").toObject();
            if (data.value("publishType") == QLatin1String("CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE"))
                found.push_back(data);
        }
        return found;
    };
    struct Case {
        const char* value;
        bool result;
        std::size_t pushed; // pushes A holds afterwards
    };
    // The expected number of pushes is a running total and not a count per case: 0.5 is refused
    // and brings the first, 0.2 is accepted and must leave it at one.
    for (const Case& c : std::vector<Case>{{"0.5", false, 1}, {"0.2", true, 1}}) {
        // Starts as the opposite of what is expected, so the check cannot pass on an untouched
        // variable.
        bool result = !c.result;
        ASSERT_TRUE(OnProcessingThread(
            [&] { result = ActionGroupExecutor::GetInstance().SetActionGroupValue(Name("AG/Gain"), c.value); }));
        EXPECT_EQ(result, c.result) << c.value;
        // The push travels over the socket and may arrive after the call has returned. The wait
        // ends as soon as enough have come, and the exact comparison follows.
        EXPECT_TRUE(WaitForQt([&] { return pushes(*a).size() >= c.pushed; })) << c.value;
        EXPECT_EQ(pushes(*a).size(), c.pushed) << c.value;
        // Both devices are checked because a refusal must not leave one of them changed. The
        // accepted value comes back written with six decimals, the refused one leaves the "0" that
        // SetUp put there.
        for (const char* device : {"D1", "D2"})
            EXPECT_EQ(model->Value(device, Level), c.result ? "0.200000" : "0") << c.value;
    }
    const QJsonObject push = pushes(*a).front();
    // The refused change was to a level and not to an enable switch, so the flag is false and the
    // push has no attempted enable value.
    EXPECT_EQ(push.value("causedByEnableChange"), false);
    EXPECT_FALSE(push.contains("attemptedEnableValue"));
    EXPECT_TRUE(pushes(*b).empty());

    EXPECT_EQ(Status(Ask(Command("UNSUBSCRIBE_CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE"))), 200);
    // Published directly, without a value being set, so that only the missing subscription can
    // keep the push from arriving.
    OnProcessingThread([] { ActionGroupHandler::GetInstance().PublishParameterOutOfRange(true, true); });
    // B's own request comes back after anything the processing thread sent before it.
    Ask(Command("UNSUBSCRIBE_CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE"), b.get());
    // The same round trip for `a`: once its reply is here, a push sent before it would have
    // arrived too, and the count below is final.
    Ask(Command("UNSUBSCRIBE_CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE"), a.get());
    EXPECT_EQ(pushes(*a).size(), 1u);
}

} // namespace

namespace {

// The request is handed to the handler directly, because over a socket the connection is always
// one the server knows. The reply is 200 for both connections; only the number of observers shows
// whether a subscription was made.
TEST_F(ActionGroupHandlerTest, ASubscriptionNeedsAConnectionTheServerKnows)
{
    struct Case {
        const char* connection;
        int observers;
    };
    // The null entry stands for the id of `a`, which is known only once the test is running.
    for (const Case& c : std::vector<Case>{{"ghost", 0}, {nullptr, 1}}) {
        HandlerResponse response;
        // A number that no case expects, so a count that was never read cannot pass for the zero
        // of the unknown connection.
        int observers = -1;
        const std::string id = c.connection ? std::string(c.connection) : a->id.toStdString();
        ASSERT_TRUE(OnProcessingThread([&] {
            ActionGroupHandler& handler = ActionGroupHandler::GetInstance();
            // The handler is shared by all tests, so earlier observers are removed before the
            // request is counted and its own afterwards. All of it happens in one task, so no
            // other request can come in between.
            handler.GetOutOfRangeInfo().RemoveAllObservers();
            handler.ProcessMessage(response, MessageInfo{id, "ACTION_GROUP"},
                                   QJsonObject{{"command", "SUBSCRIBE_CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE"}});
            observers = handler.GetOutOfRangeInfo().ObserverCount();
            handler.GetOutOfRangeInfo().RemoveAllObservers();
        }));
        EXPECT_EQ(response.status, 200) << id;
        EXPECT_EQ(observers, c.observers) << id;
    }
}

TEST_F(ActionGroupHandlerTest, AGroupThatWasNotMadeIsNotRecordedForTheConnection)
{
    // The rule "NOPE" makes the executor refuse the group after the connection has asked for it
    // under this very name.
    ASSERT_EQ(Status(Ask(Command("ADD_ACTION_GROUP", Definition("AG/A", "number", "NOPE")))), 400);
    VenueGroup("AG/A");
    // Had the refused request been recorded, A could now delete the venue's group of that name.
    EXPECT_EQ(Status(Ask(Command("DELETE_ACTION_GROUP", Ref("AG/A")))), 401);
    // The venue group must still be there: the refusal has to come before anything is deleted.
    EXPECT_EQ(Groups(), (std::map<std::string, int>{{"AG/A", 0}}));
}

} // namespace
