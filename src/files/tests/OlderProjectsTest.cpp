// Project files of earlier formats through the real save supervisor (see projectfixture.h): each
// fixture of tests/fixtures/projects/ loads, saves, and equals its golden 1.8 file; the worked
// examples of the migrations and of the pre-1.2 conversion as table rows; malformed and mutated
// old files end with a clear code; a link that no device could carry is refused at load.
#include "projectfixture.h"

#include "SaveLoadCoordinator/projectfilecheck.h"

#include "venue_testsupport/venuetestsupport.h"

#include "modelcontract/interfaces/deviceguidcheck.h"

#include "logging/HLogger.h"

#include <QRegularExpression>

#include <random>

using namespace ProjectTest;
using VenueTest::LogDelta;

namespace {

std::filesystem::path FixturePath(const std::string& name)
{
    return std::filesystem::path(MALVENT_FIXTURES_DIR) / "projects" / name;
}

std::string D(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-0000000000%02d", n);
    return text;
}

class OlderProjectsTest : public ProjectFixture {
protected:
    // Copies the fixture into the documents folder and loads it as "<base>".
    FileSystemError LoadFixture(const std::string& file)
    {
        const QString name = QString::fromStdString(file.substr(0, file.rfind(".malv")));
        WriteProject(name, QByteArray::fromStdString(TestSupport::ReadFile(FixturePath(file))));
        return Load(name);
    }
    // Saves the venue and gives the file with the system groups' ids, which a conversion draws at
    // random, replaced by "group-1", "group-2", ... in the order of the venue's list.
    std::string SavedNormalised()
    {
        Save("Saved");
        std::string text = ReadProject("Saved");
        int n = 0;
        for (const QString& id : VenueValue("venue/systemgroups").split(',', Qt::SkipEmptyParts)) {
            if (!QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-").match(id).hasMatch())
                continue;
            const std::string from = id.toStdString(), to = "group-" + std::to_string(++n);
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        }
        return text;
    }
    std::string Device(int n, const std::string& path) { return DeviceValue(QString::fromStdString(D(n)), path); }
    // The physical index of every circuit of every band below "venue/eq/groups", depth first.
    std::string EQTree()
    {
        return Read<std::string>([] {
            VenueModelExecutor& executor = VenueModelExecutor::GetInstance();
            std::string text;
            const QString root = QStringLiteral("venue/eq/groups");
            for (const QString& group : executor.GetChildNames(root))
                for (const QString& type : executor.GetChildNames(root + "/" + group + "/bandtypes")) {
                    const QString bands = root + "/" + group + "/bandtypes/" + type + "/virtualbands";
                    for (const QString& vb : executor.GetChildNames(bands)) {
                        text += group.toStdString() + " " + type.toStdString() + " " + vb.toStdString() + ":";
                        for (const QString& circuit : executor.GetChildNames(bands + "/" + vb + "/circuits"))
                            text += " " + circuit.right(2).toStdString() + "=" +
                                    std::to_string(executor.GetParameterInt(bands + "/" + vb + "/circuits/" + circuit +
                                                                            "/physicalindex"));
                        text += "\n";
                    }
                }
            return text;
        });
    }
    std::string AllocatedBands(const QString& group, const char* type)
    {
        return Read<std::string>([&] {
            std::string text;
            for (const VirtualBand& band :
                 EQBandAllocationService::GetInstance().GetAllocatedReadWriteBands(group, type)) {
                text += std::to_string(band.vbNumber) + ":";
                for (const PBAssignment& assignment : band.assignments)
                    text += " " + assignment.circuitId.right(2).toStdString() + "=" +
                            std::to_string(assignment.physicalIndex);
                text += ";";
            }
            return text;
        });
    }
    // The system group id the conversion drew for the group of that name.
    QString GroupNamed(const QString& name)
    {
        for (const QString& id : VenueValue("venue/systemgroups").split(','))
            if (VenueValue("venue/systemgroups/" + id + "/name") == name)
                return id;
        return QString();
    }
};

TEST_F(OlderProjectsTest, EachFixtureLoadsAndSavesAsItsGoldenFile)
{
    for (const char* fixture : {"v1.2-subwoofer", "v1.3", "v1.7-bandlists", "v1.7.0", "pre1.2"}) {
        Run([&] { supervisor->NewVenue(true); });
        const FileSystemError error = LoadFixture(std::string(fixture) + ".malv");
        ASSERT_EQ(error.code, 200u) << fixture << ": " << error.message.toStdString();
        const std::string saved = SavedNormalised();
        const std::filesystem::path golden = FixturePath(std::string(fixture) + ".golden.malv");
        // Written afresh only when asked, to review a change of the format by hand.
        if (qEnvironmentVariableIsSet("MALVENT_WRITE_PROJECT_GOLDEN")) {
            ASSERT_TRUE(TestSupport::WriteFile(golden, saved));
        }
        EXPECT_EQ(saved, TestSupport::ReadFile(golden)) << fixture;
    }
}

TEST_F(OlderProjectsTest, TheMigrationsWorkedExamples)
{
    // 1.2: the subwoofer's type and count move to the subwoofer fields with its group's list.
    ASSERT_EQ(LoadFixture("v1.2-subwoofer.malv").code, 200u);
    struct Value {
        const char* path;
        const char* expected;
    };
    for (const Value& v : {Value{"venue/systemgroups/sg-subs/positions/1/devicetypesub", "SUB-MODEL-A"},
                           Value{"venue/systemgroups/sg-subs/positions/1/devicetypela", ""},
                           Value{"venue/systemgroups/sg-subs/subdeviceids", "1_00000000-0000-4000-8000-000000000001"},
                           Value{"venue/systemgroups/sg-subs/deviceids", ""},
                           Value{"venue/systemgroups/sg-fills/positions/2/devicetypela", "POINT-MODEL-A"},
                           Value{"venue/systemgroups/sg-fills/deviceids", "2_00000000-0000-4000-8000-000000000002"}})
        EXPECT_EQ(VenueValue(v.path).toStdString(), v.expected) << v.path;

    // 1.3: the slots of the device at position 3 "Drums" of group "Mix 4".
    ASSERT_EQ(LoadFixture("v1.3.malv").code, 200u);
    struct Slot {
        int slot;
        std::string id, name;
    };
    for (const Slot& s :
         {Slot{1, "VENUE_GUID", "Venue"}, Slot{2, "sg-mix", "Mix 4"}, Slot{3, "3", "Drums"}, Slot{4, D(3), "Kick"}})
        for (const char* bank : {"Gain", "Delay"}) {
            const std::string base = std::string("/Audio/User/") + bank + "/Group " + std::to_string(s.slot) + "/";
            EXPECT_EQ(Device(3, base + "ID"), s.id) << base;
            EXPECT_EQ(Device(3, base + "Name"), s.name) << base;
            EXPECT_EQ(Device(3, base + "Enable"), Device(3, base + "Active")) << base;
            EXPECT_NE(Device(3, base + "Enable"), Device(3, "/Audio/User/Gain/Group 4/Actual Level")) << base;
        }

    // 1.7: band lists of every level, a band two devices share, entries that name no band.
    const LogDelta unknown27("MigrateEQBandsForLevel: Unknown physical band27", 'C');
    const LogDelta unknown0("MigrateEQBandsForLevel: Unknown physical band0", 'C');
    const LogDelta noColon("ReadEQPhysicalBands() failed to parseBand3", 'C');
    const LogDelta twoColons("ReadEQPhysicalBands() failed to parsea:b:Band3", 'C');
    ASSERT_EQ(LoadFixture("v1.7-bandlists.malv").code, 200u);
    EXPECT_EQ(EQTree(), "VENUE_GUID PEQ 1: 04=1 05=1\n"
                        "VENUE_GUID PEQ 2: 04=2\n"
                        "sg-eq PEQ 3: 04=3\n"
                        "5_MAINS LPF 1: 04=1\n"
                        "5_MAINS HPF 1: 04=1\n");
    for (const auto& [level, expected] : std::vector<std::pair<int, std::string>>{{1, ""}, {2, ""}, {3, ""}, {4, ""}})
        EXPECT_EQ(Device(4, "/Grouping/Groups/" + std::to_string(level) + "/Parameters"), expected) << level;
    EXPECT_EQ(Device(6, "/Grouping/Groups/1/Parameters"), "");                // read, so cleared
    EXPECT_EQ(Device(6, "/Grouping/Groups/2/Parameters"), "Band3,a:b:Band3"); // nothing read: left
    EXPECT_EQ(unknown27.Count(), 1);
    EXPECT_EQ(unknown0.Count(), 1);
    EXPECT_EQ(noColon.Count(), 1);
    EXPECT_EQ(twoColons.Count(), 1);
    // The shared venue band is in the EQ state after the load.
    EXPECT_EQ(AllocatedBands("VENUE_GUID", "PEQ"), "1: 04=1 05=1;2: 04=2;");

    // 1.7.0 is newer than 1.7: the device keeps its own slots; its band list still moves.
    ASSERT_EQ(LoadFixture("v1.7.0.malv").code, 200u);
    EXPECT_EQ(Device(7, "/Audio/User/Gain/Group 2/Name"), "Mine");
    EXPECT_EQ(EQTree(), "7 PEQ 1: 07=4\n");
}

TEST_F(OlderProjectsTest, APre12FileIsConvertedAsItsTablesSay)
{
    const LogDelta missingVenue("older: venue parameter mapping missing for name Unknown u", 'W');
    const LogDelta missingDevice("older: veyra mapping missing for name Nonsense 1.000000", 'W');
    const LogDelta band25("older: veyra mapping missing for name Band25_Active", 'W');
    const LogDelta lowerCase("older: veyra mapping missing for name band1_Gain", 'W');
    const LogDelta feet("Delay_Feet");
    const LogDelta ui("Whatever");
    ASSERT_EQ(LoadFixture("pre1.2.malv").code, 200u);

    const QString main = GroupNamed("Main");
    ASSERT_FALSE(main.isEmpty());
    const QString subs = [&] {
        for (const QString& id : VenueValue("venue/systemgroups").split(','))
            if (id != main && VenueValue("venue/systemgroups/" + id + "/name") == "Main")
                return id;
        return QString();
    }();
    const QString g = "venue/systemgroups/" + main, s = "venue/systemgroups/" + subs;
    struct Value {
        QString path;
        std::string expected;
    };
    const std::vector<Value> venue = {
        // The counters, then the settings list over them; its unknown name warned, its ignored one not.
        {"venue/configsettings/nextarrayindex", "4.000000"},
        {"venue/configsettings/nextsubwooferindex", "5002.000000"},
        {"venue/configsettings/speakerindex", "9.000000"},
        {"venue/configsettings/ambienttemperaturecelsius", "25.000000"},
        {"venue/configsettings/appversion", "1.1.7"},
        // Two arrays of one name: one group, colour of the second, both positions' speakers.
        {"venue/systemgroups", (main + "," + subs + ",sg-old").toStdString()},
        {g + "/positions", "1,2"},
        {g + "/arraycount", "2.000000"},
        {g + "/groupcolor", "5.000000"},
        {g + "/deviceids", "1_" + D(11) + ",1_" + D(12) + ",2_" + D(13)},
        {g + "/systemtype", "Array"},
        {g + "/symmetry", "2.000000"},
        {g + "/hwlinked", "true"},
        {g + "/positions/1/orientation", "1.000000"},
        {g + "/positions/1/xpos", "10.000000"},
        {g + "/positions/1/ypos", "0.000000"},
        {g + "/positions/2/orientation", "0.000000"},
        {g + "/positions/1/devicetypela", "ARRAY-MODEL-A"},
        {g + "/positions/1/devices/" + QString::fromStdString(D(11)) + "/ismatched", "1.000000"},
        {g + "/positions/1/devices/" + QString::fromStdString(D(12)) + "/veyralink", D(12)}, // "uuid" before "guid"
        // The subwoofer array of the same name is a group of its own, migrated below 1.3.
        {s + "/systemtype", "Subwoofer Array"},
        {s + "/positions/5001/devicetypesub", "SUB-MODEL-A"},
        {s + "/positions/5001/devicetypela", ""},
        {s + "/subdeviceids", "5001_" + D(14)},
        {s + "/hwlinked", "false"}, // its linked-group name is empty and no record has it
        // A system group entry with every position entry, each position made first.
        {"venue/systemgroups/sg-old/name", "Old"},
        {"venue/systemgroups/sg-old/systemtype", "Array"},
        {"venue/systemgroups/sg-old/positions", "31,32"},
        {"venue/systemgroups/sg-old/positions/31/name", "First"},
        {"venue/systemgroups/sg-old/positions/32/name", "Second"},
        // Mute groups, the empty one included.
        {"venue/custommutegroups", "m1,m2"},
        {"venue/custommutegroups/m1/speakers", D(11) + "," + D(13)},
    };
    for (const Value& v : venue)
        EXPECT_EQ(VenueValue(v.path).toStdString(), v.expected) << v.path.toStdString();

    struct DeviceRow {
        const char* path;
        const char* format;
        const char* startsWith;
    };
    for (const DeviceRow& row : {DeviceRow{"/configuration/device/name", "string", "Left Top"},
                                 DeviceRow{"/Audio/User/Delay/Group 4/Actual ms", "number", "12"},
                                 DeviceRow{"/Audio/User/Ch-1/Mute/Mute", "number", "1"}, // an old true is 1
                                 DeviceRow{"/Audio/User/PEQ/Band 24/Active", "number", "1"},
                                 DeviceRow{"/Audio/User/PEQ/Band 2/Gain", "number", "-0.5"},
                                 DeviceRow{"/Audio/User/PEQ/LPF/Frequency", "number", "80"}}) {
        const std::string value = DeviceValue(QString::fromStdString(D(11)), row.path, row.format);
        EXPECT_EQ(value.rfind(row.startsWith, 0), 0u) << row.path << " = " << value;
    }
    EXPECT_EQ(Device(14, "/configuration/device/name"), "Sub");
    // The old venue filter became a venue band of the device.
    EXPECT_EQ(EQTree(), "VENUE_GUID PEQ 1: 11=1\n");

    EXPECT_EQ(missingVenue.Count(), 1);
    EXPECT_EQ(missingDevice.Count(), 1);
    EXPECT_EQ(band25.Count(), 1);
    EXPECT_EQ(lowerCase.Count(), 1);
    EXPECT_EQ(feet.Count(), 0);
    EXPECT_EQ(ui.Count(), 0);
}

TEST_F(OlderProjectsTest, CanvasTextsFollowTheKindOfX)
{
    // Both land on number nodes as "0.000000"; the conversion's own log tells what it wrote.
    const TavrinShared::Severity threshold = TavrinShared::HLogger::GetLogSeverityThreshold();
    TavrinShared::HLogger::SetLogSeverityThreshold(TavrinShared::Severity::Debug);
    const LogDelta numberX("/positions/1/ypos 0");
    const LogDelta textX("/positions/2/ypos ");
    const LogDelta textXNumber("/positions/2/ypos 2");
    const FileSystemError error = LoadFixture("pre1.2.malv");
    TavrinShared::HLogger::SetLogSeverityThreshold(threshold);
    ASSERT_EQ(error.code, 200u);
    EXPECT_EQ(numberX.Count(), 1); // "x" 10, "y" "20": y is the integer of a text, 0
    EXPECT_EQ(textX.Count(), 1);   // "x" "10", "y" 20: y is the text of a number, empty
    EXPECT_EQ(textXNumber.Count(), 0);
}

TEST_F(OlderProjectsTest, ADeviceListEntryWithoutAnUnderscoreIsSkipped)
{
    std::string text = TestSupport::ReadFile(FixturePath("v1.3.malv"));
    const std::string list = "3_" + D(3);
    text.replace(text.find(list), list.size(), "nodevice," + list);
    WriteProject("Broken", QByteArray::fromStdString(text));
    const LogDelta skipped("Skipped a device list entry without", 'W');
    ASSERT_EQ(Load("Broken").code, 200u);
    EXPECT_EQ(skipped.Count(), 2);                                  // once by each migration
    EXPECT_EQ(Device(3, "/Audio/User/Gain/Group 2/Name"), "Mix 4"); // the entry after it still migrates
}

TEST_F(OlderProjectsTest, AFailedDeviceGives405AndAClearedVenue)
{
    ASSERT_EQ(LoadFixture("v1.3.malv").code, 200u);
    Run([&] { supervisor->SetVenueFileInfo("Kept", "/kept", false); });
    const FileSystemError error = LoadFixture("pre1.2-unknown-model.malv");
    EXPECT_EQ(error.code, 405u);
    EXPECT_EQ(error.message, "Unable to load .malv file.");
    EXPECT_EQ(VenueValue("venue/systemgroups"), "");
    EXPECT_TRUE(Read<bool>([&] {
        std::map<std::string, std::string> devicesLeft;
        devices->GetSimulatedDeviceMap(devicesLeft);
        return devicesLeft.empty();
    }));
    Run([&] {
        EXPECT_EQ(supervisor->GetVenueName(), "Kept");
        EXPECT_EQ(supervisor->GetLastSavedPath(), "/kept");
    });
}

TEST_F(OlderProjectsTest, MalformedAndMutatedOldFilesEndWithAClearCode)
{
    const std::string deepList = [] {
        std::string text = R"({"version":"1.1","repeatingArray":)";
        for (int i = 0; i < 100; ++i)
            text += "[";
        for (int i = 0; i < 100; ++i)
            text += "]";
        return text + "}";
    }();
    struct Case {
        const char* name;
        std::string content;
        std::uint32_t code;
    };
    const std::string truncated = TestSupport::ReadFile(FixturePath("pre1.2.malv")).substr(0, 700);
    const Case cases[] = {
        {"NoKeys", R"({"version":"1.1"})", 200},
        {"WrongTypes",
         R"({"version":"1.1","repeatingArray":{},"linkedGroup":7,"audioSettings":[],)"
         R"("venueDataModel":{"systemGroups":{"value":[[1,2],"x",[]]}},"muteGroups":{"customMuteGroups":)"
         R"({"value":[[null,[1,{"speakerGuid":3}]]]}},"configurationSettings":{"values":{"value":[1,[],[2]]}}})",
         200},
        {"BadDeviceEntries",
         R"({"version":"1.1","audioSettings":{"devices":{"value":[[],[5],["x",7],)"
         R"(["y",{"functionValues":{"value":[[],["Eq"],["Eq",3]]}}]]}}})",
         200},
        {"Truncated", truncated, 500},
        {"TooDeep", deepList, 500},
        {"TooManyArrays",
         R"({"version":"1.1","linkedGroup":[)" + std::string(ProjectFileCheck::MaxOlderListEntries, '1') + "]}", 500},
    };
    for (const Case& c : cases) {
        WriteProject(c.name, QByteArray::fromStdString(c.content));
        const FileSystemError error = Load(c.name);
        EXPECT_EQ(error.code, c.code) << c.name << ": " << error.message.toStdString();
    }

    // A short seeded run of byte mutations over the fixtures: every load ends with a code.
    std::mt19937 random(20240611);
    for (const char* fixture : {"pre1.2.malv", "v1.2-subwoofer.malv", "v1.7-bandlists.malv"}) {
        const std::string original = TestSupport::ReadFile(FixturePath(fixture));
        for (int round = 0; round < 12; ++round) {
            std::string mutated = original;
            for (int edit = 0; edit < 3; ++edit) {
                const std::size_t at = random() % mutated.size();
                switch (random() % 3) {
                case 0:
                    mutated[at] = "{}[],:\"0a_"[random() % 11];
                    break;
                case 1:
                    mutated.erase(at, 1 + random() % 8);
                    break;
                default:
                    mutated.insert(at, 1, "[{\"1"[random() % 4]);
                }
            }
            WriteProject("Mutated", QByteArray::fromStdString(mutated));
            const std::uint32_t code = Load("Mutated").code;
            EXPECT_TRUE(code == 200 || code == 405 || code == 500) << fixture << " round " << round << ": " << code;
        }
    }
}

TEST_F(OlderProjectsTest, LoadConfigOfA12FileAnswers200AndReadsAsItsGoldenFile)
{
    WriteProject("Old", QByteArray::fromStdString(TestSupport::ReadFile(FixturePath("v1.2-subwoofer.malv"))));
    QJsonObject request{{"command", "LOAD_CONFIG"}, {"configPath", Q(documentsPath)}, {"configName", "Old"}};
    const QJsonObject reply = Ask("FILE_MANAGEMENT", request);
    EXPECT_EQ(reply.value("status"), 200);
    EXPECT_EQ(reply.value("configName"), "Old");
    EXPECT_EQ(SavedNormalised(), TestSupport::ReadFile(FixturePath("v1.2-subwoofer.golden.malv")));
}

// The 1.7.0 fixture with its speaker's link changed. A link is written back as the GUID of a
// device of the file, so one that no device could carry would save as a file that does not load
// back: it is refused at load, with its reason, before the venue changes. One that a device could
// carry, however long, comes back as saved.
TEST_F(OlderProjectsTest, ALinkLoadsOnlyWhereItsSaveLoadsBack)
{
    const std::string guid = D(7);
    const std::string link = R"("class":"link","name":"veyralink","val":")";
    const std::string original = TestSupport::ReadFile(FixturePath("v1.7.0.malv"));
    const std::size_t at = original.find(link + guid + "\"");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(original.find(link, at + 1), std::string::npos);
    const QString linkPath =
        "venue/systemgroups/sg-keep/positions/7/devices/" + QString::fromStdString(guid) + "/veyralink";
    struct Case {
        const char* name;
        std::string value; // as written in the file, JSON escapes and all
        QString reason;    // empty: loads, saves and loads back
    };
    const Case cases[] = {
        {"ControlCharacter", guid.substr(0, guid.size() - 1) + "\\u0001",
         R"(a link "00000000-0000-4000-8000-00000000000?" that is no device GUID the model could hold)"},
        {"Newline", guid + "\\n",
         R"(a link "00000000-0000-4000-8000-000000000007?" that is no device GUID the model could hold)"},
        {"LongerThanAGuid", guid + std::string(100, '0'),
         R"(a link "00000000-0000-4000-8000-0000000000070000" that is no device GUID the model could hold)"},
        {"AtTheGuidLimit", guid + std::string(MaxDeviceGuidLength - guid.size(), '0'), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] { supervisor->NewVenue(true); });
        ASSERT_EQ(LoadFixture("v1.7.0.malv").code, 200u);
        Run([&] { supervisor->SetVenueFileInfo("Kept", "/kept", false); });
        const std::string before = VenueState();
        std::string content = original;
        content.replace(at + link.size(), guid.size(), c.value);
        WriteProject(c.name, QByteArray::fromStdString(content));
        const FileSystemError loaded = Load(c.name);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(loaded.code, 500u);
            EXPECT_EQ(loaded.message, "Failed to parse Venue JSON: " + c.reason);
            EXPECT_EQ(VenueState(), before);
            EXPECT_EQ(VenueValue(linkPath), QString::fromStdString(guid));
            Run([&] { EXPECT_EQ(supervisor->GetVenueName(), "Kept"); });
            continue;
        }
        ASSERT_EQ(loaded.code, 200u) << loaded.message.toStdString();
        Save("Saved");
        const std::string saved = ReadProject("Saved");
        const FileSystemError again = Load("Saved");
        ASSERT_EQ(again.code, 200u) << again.message.toStdString();
        EXPECT_EQ(VenueValue(linkPath), QString::fromStdString(c.value));
        Save("SavedAgain");
        EXPECT_EQ(ReadProject("SavedAgain"), saved);
    }
}

} // namespace
