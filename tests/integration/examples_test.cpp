// The program's example projects are its own work: tools/examples/make-examples.py builds them by
// driving the real program over its control API, beside simulated loudspeakers, and every one the
// program carries loads again from a fresh start's data folder. The example client lists the
// loudspeakers and sets a gain. The program writes nothing into the folder it was started from.
#include "commandrun.h"
#include "programprocess.h"
#include "spawnedgroup.h"

#include "devicesim/simulator.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

namespace fs = std::filesystem;

constexpr int DeviceCount = 3;
constexpr const char* GainPath = "/Audio/User/Gain/Actual Total Level";
const fs::path Sources = MALVENT_SOURCE_DIR;

class ProgramExamples : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::TempFolderTest::SetUp();
        EnsureApp("examples_tests");
        DeviceSim::Options options;
        options.count = DeviceCount;
        options.workFolder = (folder / "devices").string();
        options.requestPort = 0;
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(error)) << error;
        devices = simulator->Devices();
        environment = EntriesWithDevices(ProgramEnvironment(folder), devices);
        fs::create_directories(folder / "work");
    }
    void TearDown() override
    {
        client.reset();
        program.End();
        simulator.reset();
    }

    // The program started in an empty working folder, its control API connected.
    void StartProgram()
    {
        std::string why;
        // env -C: the program's working folder, where it must write nothing.
        ASSERT_TRUE(program.Start("/usr/bin/env", {"-C", (folder / "work").string(), MALVENT_PROGRAM},
                                  (folder / "program.out").string(), why, environment))
            << why;
        ASSERT_TRUE(WaitForQt([&] { return ProgramAccess(folder).has_value(); }, std::chrono::seconds(60)))
            << TestSupport::ReadFile(folder / "program.out");
        access = *ProgramAccess(folder);
        client = std::make_unique<ControlApiTest::TestClient>();
        client->secret = QByteArray::fromStdString(access.secret);
        ASSERT_TRUE(client->Connect(access.port));
    }

    // One request and its reply's data with the status, waited for as long as a load may take.
    QJsonObject Ask(const QString& topic, const QJsonObject& data)
    {
        const QString id = QString::number(++asked);
        client->Send(client->Request(topic, id, data));
        QJsonObject reply;
        WaitForQt(
            [&] {
                for (const QJsonObject& message : client->Messages())
                    if (message.value("commandId") == id) {
                        reply = message.value("data").toObject();
                        reply.insert("status", message.value("status"));
                        return true;
                    }
                return false;
            },
            std::chrono::seconds(120));
        return reply;
    }

    // A Python script run in the program's environment (its access file), from the tree.
    CommandResult RunScript(const fs::path& script, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> words{"/usr/bin/python3", script.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return RunCommand(words, {"XDG_RUNTIME_DIR=" + (folder / "runtime").string(), "PATH=/usr/bin:/bin"}, folder,
                          folder, std::chrono::seconds(300));
    }

    fs::path DataFolder() const { return folder / "data" / "Tavrin Pro" / "Malvent"; }

    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    std::vector<std::string> environment;
    SpawnedGroup program;
    TestSupport::ControlApiAccess access;
    std::unique_ptr<ControlApiTest::TestClient> client;
    int asked = 0;
};

// The committed examples, by name.
std::map<std::string, std::string> PackagedExamples()
{
    std::map<std::string, std::string> examples;
    for (const auto& entry : fs::directory_iterator(Sources / "resources" / "ExampleFiles"))
        if (entry.path().extension() == ".malv")
            examples[entry.path().stem().string()] = TestSupport::ReadFile(entry.path());
    return examples;
}

// A project's text with the ids the program makes anew for every speaker written as their order
// of first appearance: what two builds of one venue share.
std::string ShapeOf(const std::string& text)
{
    static const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::map<std::string, std::string> ids;
    std::string shape;
    auto last = text.cbegin();
    for (auto found = std::sregex_iterator(text.begin(), text.end(), guid); found != std::sregex_iterator(); ++found) {
        shape.append(last, (*found)[0].first);
        const auto named = ids.emplace((*found)[0].str(), "id" + std::to_string(ids.size())).first;
        shape += named->second;
        last = (*found)[0].second;
    }
    shape.append(last, text.cend());
    return shape;
}

// The speaker count of each example, as make-examples.py reports it ("Club: 4 speakers").
std::map<std::string, int> SpeakerCounts(const std::string& report)
{
    std::map<std::string, int> speakers;
    const std::regex counted(R"((\w[\w-]*): (\d+) speakers)");
    for (auto line = std::sregex_iterator(report.begin(), report.end(), counted); line != std::sregex_iterator();
         ++line)
        speakers[(*line)[1].str()] = std::stoi((*line)[2].str());
    return speakers;
}

TEST_F(ProgramExamples, TheProgramMakesTheExamplesItCarries)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::map<std::string, std::string> packaged = PackagedExamples();
    ASSERT_GE(packaged.size(), 4u);
    const CommandResult made =
        RunScript(Sources / "tools" / "examples" / "make-examples.py", {(folder / "made").string()});
    ASSERT_TRUE(made.ended);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    ASSERT_EQ(SpeakerCounts(made.out).size(), packaged.size()) << made.out;
    for (const auto& [name, text] : packaged) {
        SCOPED_TRACE(name);
        const std::string again = TestSupport::ReadFile(folder / "made" / (name + ".malv"));
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(ShapeOf(again), ShapeOf(text)) << "run tools/examples/make-examples.py and copy its files into "
                                                    "resources/ExampleFiles";
    }
}

TEST_F(ProgramExamples, AFreshStartLaysOutTheExamplesAndTheManualAndEachExampleLoads)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::map<std::string, std::string> packaged = PackagedExamples();
    ASSERT_GE(packaged.size(), 4u);

    // A fresh start lays out exactly the packaged examples, and the help action's manual, once its
    // page has asked for its first view (or a few seconds went by without one).
    const fs::path manual = DataFolder() / "MalventUserManual" / "Default.htm";
    ASSERT_TRUE(WaitForQt(
        [&] {
            std::error_code error;
            if (!fs::exists(manual, error))
                return false;
            std::size_t files = 0;
            for (fs::directory_iterator entry(DataFolder() / "Examples", error), end; !error && entry != end;
                 entry.increment(error))
                ++files;
            return !error && files >= packaged.size();
        },
        std::chrono::seconds(60)))
        << TestSupport::ReadFile(folder / "program.out");
    std::map<std::string, std::string> laidOut;
    for (const auto& entry : fs::directory_iterator(DataFolder() / "Examples"))
        laidOut[entry.path().stem().string()] = TestSupport::ReadFile(entry.path());
    EXPECT_EQ(laidOut, packaged);
    EXPECT_NE(TestSupport::ReadFile(manual).find("Malvent user manual"), std::string::npos);

    // Each loads from the data folder and makes its speakers' models.
    const std::regex device(R"("class_name":")");
    for (const auto& [name, text] : packaged) {
        SCOPED_TRACE(name);
        const QJsonObject loaded =
            Ask("FILE_MANAGEMENT", {{"command", "LOAD_CONFIG"},
                                    {"configPath", QString::fromStdString((DataFolder() / "Examples").string())},
                                    {"configName", QString::fromStdString(name)}});
        ASSERT_EQ(loaded.value("status").toInt(), 200) << QJsonDocument(loaded).toJson().toStdString();
        EXPECT_EQ(loaded.value("configName").toString().toStdString(), name);
        const auto devicesInFile =
            std::distance(std::sregex_iterator(text.begin(), text.end(), device), std::sregex_iterator());
        ASSERT_GT(devicesInFile, 0);
        const QJsonObject listed = Ask("VEYRA", {{"command", "GET_SIMULATED_DEVICES"}});
        EXPECT_EQ(listed.value("deviceList").toArray().size(), devicesInFile);
    }

    // Nothing in the working folder; the logs where a desktop keeps them, the model's event
    // database in the data folder.
    EXPECT_TRUE(fs::is_empty(folder / "work"));
    const fs::path logs = folder / "state" / "malvent" / "Logs";
    EXPECT_TRUE(fs::exists(logs / "veyraClient.log"));
    bool programLog = false;
    for (const auto& entry : fs::directory_iterator(logs))
        programLog = programLog || entry.path().filename().string().rfind("Malvent_", 0) == 0;
    EXPECT_TRUE(programLog);
    EXPECT_TRUE(fs::exists(DataFolder() / "storage" / "EventLog.db"));
    EXPECT_FALSE(fs::exists(folder / "home" / "Documents" / "Tavrin Pro" / "Malvent" / "Logs"));
}

TEST_F(ProgramExamples, TheExampleClientListsTheLoudspeakersAndSetsAGain)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const fs::path script = Sources / "tools" / "control-api-client" / "list-and-set-gain.py";
    CommandResult run;
    // Until the program has found every loudspeaker.
    const bool listed = WaitForQt(
        [&] {
            run = RunScript(script, {"-7.5"});
            const std::regex connected(" connected\n");
            return run.exitCode == 0 && std::distance(std::sregex_iterator(run.out.begin(), run.out.end(), connected),
                                                      std::sregex_iterator()) == DeviceCount;
        },
        std::chrono::seconds(90));
    ASSERT_TRUE(listed) << run.out << run.err;
    std::set<std::string> names;
    for (const DeviceSim::DeviceInfo& device : devices) {
        EXPECT_NE(run.out.find(device.name + " " + device.guid + " " + device.address + " connected"),
                  std::string::npos)
            << device.name << "\n"
            << run.out;
        names.insert(device.name);
    }
    // The gain reached the loudspeaker the client named, and the program said so.
    std::smatch set;
    const std::regex setLine(R"((\S+) gain -7.5 dB: 200 SET successful)");
    ASSERT_TRUE(std::regex_search(run.out, set, setLine)) << run.out;
    const std::string name = set[1].str();
    ASSERT_TRUE(names.count(name)) << name;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].name != name)
            continue;
        std::string value;
        ASSERT_TRUE(simulator->GetValue(i, GainPath, value, "number"));
        EXPECT_LT(std::fabs(std::stod(value) + 7.5), 0.01) << value;
    }
}

} // namespace
} // namespace PageTest
