// The exec commands on their own: a step goes down its device's road, preset operations reach the
// model client with their type, group and names, only a listing answers, and the bulk form steps
// every listed device and refuses every preset operation.
#include "paramexeccommands.h"

#include "paramroadsfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ParamRoadsTest::MemorySource;
using ParamRoadsTest::ParamRoadsFixture;

const QString Source = QString::fromLatin1(MemorySource::Id);

// Builds the wire form of the arguments, a list of key and value objects in the order given.
// Values are texts even for numbers, as in "mult" with "-2".
QJsonArray Args(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    QJsonArray args;
    for (const auto& [key, value] : pairs)
        args.append(QJsonObject{{"key", key}, {"value", value}});
    return args;
}

// An empty path leaves the field out of idInfo altogether instead of sending an empty text, which
// is how the tests make a request without a path.
QJsonObject Exec(const QString& guid, const char* word, const QJsonArray& args, const QString& path = QString())
{
    QJsonObject idInfo{{"deviceGuid", guid}};
    if (!path.isEmpty())
        idInfo.insert("path", path);
    return QJsonObject{{"idInfo", idInfo}, {"execCommand", word}, {"args", args}};
}

class ParamExecCommandsTest : public ParamRoadsFixture {
protected:
    // Built from the fixture's roads alone. ProcessExec returns true when the response is to be
    // sent and false when the command stays silent.
    ParamExecCommands exec{roads};
};

// Steps tell their outcome through the device and the log. The return value stays false for
// accepted and refused steps alike, so a client gets no reply either way.
TEST_F(ParamExecCommandsTest, AStepGoesDownItsDevicesRoadAndIsNeverAnswered)
{
    // One response is shared by all the steps, so the two checks at the end show that none of
    // them, refused ones included, touched its status or its fields.
    HandlerResponse response;
    EXPECT_FALSE(exec.ProcessExec(Exec("dev-a", "bump", Args({{"mult", "-2"}}), "/gain"), response));
    // A leading plus sign is accepted and dropped: "+3" reaches the source as 3.
    EXPECT_FALSE(exec.ProcessExec(Exec(Source, "bump", Args({{"mult", "+3"}}), "/gain"), response));
    EXPECT_EQ(TakeModelCalls(), std::vector<std::string>{"BumpParamBySteps(dev-a,/gain,-2)"});
    EXPECT_EQ(model->Value("dev-a", "/gain"), "-8.000000");
    EXPECT_EQ(MemorySource::Get().TakeCalls(), std::vector<std::string>{"Bump(memory-source,/gain,3)"});

    // A multiplier that is no whole number, and a path the source does not hold, are logged only.
    const char* const refusedSteps[] = {"", "1.5", " 3", "abc", "99999999999"};
    for (const char* steps : refusedSteps) {
        EXPECT_FALSE(exec.ProcessExec(Exec("dev-a", "bump", Args({{"mult", steps}}), "/gain"), response)) << steps;
        EXPECT_TRUE(Logged("Error: Exec Command 'BUMP' must include a valid multiplier in the mult argument field"))
            << steps;
    }
    EXPECT_FALSE(exec.ProcessExec(Exec(Source, "bump", Args({{"mult", "1"}}), "/missing"), response));
    EXPECT_TRUE(Logged("Error occurred in BUMP EXEC_COMMAND: Param Source failed to return BUMP request"));
    // No path at all. The step is dropped before the model client is called, though its multiplier
    // is valid.
    EXPECT_FALSE(exec.ProcessExec(Exec("dev-a", "bump", Args({{"mult", "1"}})), response));
    // The call list was last taken right after the two good steps, so this covers every refused
    // step since then.
    EXPECT_TRUE(TakeModelCalls().empty());
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.response.isEmpty());
}

// The presets here are Scene presets, which the model client receives as type 4. A preset made
// without a type would be Local, type 1.
TEST_F(ParamExecCommandsTest, PresetsAreMadeWithTheirArgumentsAndOnlyTheListingAnswers)
{
    HandlerResponse response;
    EXPECT_FALSE(exec.ProcessExec(
        Exec("dev-a", "new", Args({{"presetName", "Show"}, {"presetType", "Scene"}, {"groupName", "G"}})), response));
    EXPECT_FALSE(exec.ProcessExec(
        Exec("dev-a", "rename",
             Args({{"presetName", "Show"}, {"presetType", "Scene"}, {"groupName", "G"}, {"presetNewName", "Gig"}})),
        response));
    // No new name, or no name at all: dropped without a word.
    EXPECT_FALSE(exec.ProcessExec(Exec("dev-a", "rename", Args({{"presetName", "Gig"}})), response));
    EXPECT_FALSE(exec.ProcessExec(Exec("dev-a", "delete", Args({{"presetType", "Scene"}})), response));
    // Four requests but two calls: the rename without a new name and the delete without a name
    // never got as far as the model client.
    EXPECT_EQ(TakeModelCalls(),
              (std::vector<std::string>{"PresetNew(dev-a,Show,4,G)", "PresetRename(dev-a,Show,Gig,4,G)"}));
    EXPECT_TRUE(response.response.isEmpty());

    EXPECT_TRUE(exec.ProcessExec(Exec("dev-a", "list", Args({{"presetType", "Scene"}})), response));
    EXPECT_EQ(response.status, 200);
    const QJsonArray list = response.response.value("presetList").toArray();
    // Fatal, because the first entry is read next. It is the preset made as "Show", found under
    // the name "Gig" that the rename gave it.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value("_name").toString(), "Gig");
    EXPECT_EQ(list[0].toObject().value("_type").toString(), "Scene");
    EXPECT_EQ(list[0].toObject().value("_group").toString(), "G");

    // Without a type the Local presets are listed.
    HandlerResponse local;
    // No type means Local. Its list is empty because the one preset on dev-a is a Scene, and an
    // empty list is still an answer with status 200.
    EXPECT_TRUE(exec.ProcessExec(Exec("dev-a", "list", {}), local));
    EXPECT_EQ(local.status, 200);
    EXPECT_TRUE(local.response.value("presetList").toArray().isEmpty());
    EXPECT_EQ(TakeModelCalls(), (std::vector<std::string>{"PresetList(dev-a,4)", "PresetList(dev-a,1)"}));
}

// ParsePresetArgs works on the map it is given. What it has taken is gone afterwards, so a caller
// must not look for the name or type in the map again.
TEST_F(ParamExecCommandsTest, PresetArgumentsAreTakenOutOfTheMap)
{
    ParamExecCommands::ArgumentMap args{{"presetType", "System"}, {"groupName", "G"}, {"presetName", "A"}};
    HandlerResponse response;
    QString name, group;
    int32_t type = 0;
    ASSERT_TRUE(exec.ParsePresetArgs(args, response, name, type, group));
    EXPECT_EQ(name, "A");
    EXPECT_EQ(group, "G");
    EXPECT_EQ(type, ParamExecCommands::PresetSystem);
    // The type and the name are taken, the group stays.
    EXPECT_EQ(args, (ParamExecCommands::ArgumentMap{{"groupName", "G"}}));

    // Type names are matched by exact case. An unknown text, such as "local" or "Factory", is no
    // failure: the call returns true with the code 0 and still takes the argument out.
    const std::pair<const char*, int32_t> types[] = {{"Local", ParamExecCommands::PresetLocal},
                                                     {"Speaker", ParamExecCommands::PresetSpeaker},
                                                     {"Scene", ParamExecCommands::PresetScene},
                                                     {"System", ParamExecCommands::PresetSystem},
                                                     {"local", 0},
                                                     {"Factory", 0}};
    for (const auto& [text, code] : types) {
        ParamExecCommands::ArgumentMap one{{"presetType", text}};
        EXPECT_TRUE(exec.ParsePresetTypeArg(one, type)) << text;
        EXPECT_EQ(type, code) << text;
        EXPECT_TRUE(one.empty()) << text;
    }
    ParamExecCommands::ArgumentMap none;
    // A missing type returns false yet sets the type to Local. The variable held 0 from "Factory"
    // just before, so the value checked next was set by this call.
    EXPECT_FALSE(exec.ParsePresetTypeArg(none, type));
    EXPECT_EQ(type, ParamExecCommands::PresetLocal);
    ParamExecCommands::ArgumentMap empty{{"presetNewName", ""}};
    QString out = "kept";
    // An empty value counts as missing, and the output keeps its earlier content. Callers must go
    // by the return value, not by the text.
    EXPECT_FALSE(exec.TakeMandatoryArg(out, "presetNewName", empty, response));
    EXPECT_EQ(out, "kept");
}

TEST_F(ParamExecCommandsTest, MalformedRequestsEndWithALogLineOnly)
{
    struct Case {
        const char* name;
        QJsonObject request;
        std::string log;
    };
    // One argument more than allowed, 65 for a limit of 64. The keys differ, so the count cannot
    // shrink by duplicates falling together.
    QJsonArray tooMany;
    for (int i = 0; i <= ParamExecCommands::MaxExecArguments; ++i)
        tooMany.append(QJsonObject{{"key", "k" + QString::number(i)}, {"value", "v"}});
    // Each request is wrong in one way. The first shows that exec words are matched by case, as
    // "bump" with the same arguments would be a valid step.
    const Case cases[] = {
        {"unknown word", Exec("dev-a", "BUMP", Args({{"mult", "1"}}), "/gain"), "Error: Invalid execCommand BUMP"},
        {"no word", QJsonObject{{"idInfo", QJsonObject{{"deviceGuid", "dev-a"}}}},
         "Error: EXEC request invalid, execCommand field must not be empty"},
        {"argument without value", Exec("dev-a", "list", QJsonArray{QJsonObject{{"key", "presetType"}}}),
         "Error: EXEC request invalid, value field must not be empty"},
        {"too many arguments", Exec("dev-a", "list", tooMany), "Error: EXEC request invalid, more than 64 args"},
    };
    for (const Case& c : cases) {
        // A new response for each case, so that an answer written by one could not be blamed on
        // the next.
        HandlerResponse response;
        EXPECT_FALSE(exec.ProcessExec(c.request, response)) << c.name;
        EXPECT_TRUE(Logged(c.log)) << c.name;
        EXPECT_TRUE(response.response.isEmpty()) << c.name;
    }
    EXPECT_TRUE(TakeModelCalls().empty());
}

TEST_F(ParamExecCommandsTest, TheBulkFormStepsEveryDeviceAndRefusesPresets)
{
    const auto execs = [](const QJsonArray& guids, const char* word, const QJsonArray& args) {
        return QJsonObject{
            {"idInfo", QJsonObject{{"deviceGuids", guids}, {"path", "/gain"}}}, {"execCommand", word}, {"args", args}};
    };
    // The source is stepped by itself and the two devices go out in one call, in the order of the
    // request.
    exec.ProcessExecs(execs({"dev-b", Source, "dev-a"}, "bump", Args({{"mult", "2"}})));
    EXPECT_EQ(TakeModelCalls(), std::vector<std::string>{"BumpParamsBySteps(dev-b|dev-a,/gain,2)"});
    EXPECT_EQ(MemorySource::Get().TakeCalls(), std::vector<std::string>{"Bump(memory-source,/gain,2)"});
    EXPECT_EQ(model->Value("dev-b", "/gain"), "4.000000");

    // The log text names the operation and not the word that was sent, so "list" is refused as
    // 'LIST_PRESETS' and "new" as 'NEW_PRESET'.
    const std::pair<const char*, const char*> refused[] = {
        {"new", "Error: Bulk 'NEW_PRESET' Exec Commands are not supported"},
        {"delete", "Error: Bulk 'DELETE_PRESET' Exec Commands are not supported"},
        {"recall", "Error: Bulk 'RECALL_PRESET' Exec Commands are not supported"},
        {"update", "Error: Bulk 'UPDATE_PRESET' Exec Commands are not supported"},
        {"list", "Error: Bulk 'LIST_PRESETS' Exec Commands are not supported"},
        {"rename", "Error: Bulk 'RENAME_PRESET' Exec Commands are not supported"},
    };
    for (const auto& [word, log] : refused) {
        // The arguments carry a usable preset name, so the refusal is for the bulk form and not
        // for a missing argument.
        exec.ProcessExecs(execs({"dev-a"}, word, Args({{"presetName", "A"}})));
        EXPECT_TRUE(Logged(log)) << word;
    }
    exec.ProcessExecs(execs({"dev-a"}, "bump", Args({{"mult", "x"}})));
    EXPECT_TRUE(Logged("Error: Bulk Exec Command 'BUMP' must include a valid multiplier in the mult argument field"));
    // Without idInfo there are no device ids to parse. The request ends there, although its exec
    // word is a known one.
    exec.ProcessExecs(QJsonObject{{"execCommand", "bump"}});
    EXPECT_TRUE(Logged("Error occurred in EXEC Bulk Command, unable to parse paramIds from message"));
    // The one accepted step was taken from the list above, so nothing refused since then has
    // reached the model client.
    EXPECT_TRUE(TakeModelCalls().empty());
}

} // namespace
