// The file topic's settings and shell commands over a real file system interface in a temporary
// folder: log level, the page's log lines, disk space, staying awake, opening addresses (recorded),
// the download cache's records and the capability library, the device-save switches and the file-loaded push's record.

#include "filemanagementfixture.h"

#include "controlapi/subject_info/filemanagementpushes.h"
#include "logging/LineRateLimiter.h"
#include "venue/capabilities.h"

#include <QDir>
#include <QJsonArray>
#include <QStorageInfo>

#include <cmath>

namespace fs = std::filesystem;
using namespace FileManagementTest;
using FileSystemTest::P;

namespace {

// Sends the file topic's commands to a real handler and checks both the reply and the effect
// outside it: addresses opened, power flags, calls on the save switches, lines in the log. Those
// records grow as commands run, so a test either compares the whole record or counts from a size
// taken just before. The log also outlives a single test, so log checks use texts of their own or
// a count taken beforehand. Two tests work without the handler: one drives the line limiter with
// made-up times, the other listens to the push object's signal.
class ShellCommandsTest : public HandlerFixture {
protected:
    void SetUp() override
    {
        HandlerFixture::SetUp();
        MakeHandler();
        // Drops whatever was recorded while the fixture and handler were set up, because a later
        // test compares the complete call list and would fail on extra entries.
        calls.Clear();
    }
    // Returns the list by value, so a result does not grow with later commands; call it again
    // after each Send.
    std::vector<QUrl> Opened() const { return urls->opened(); }
};

TEST_F(ShellCommandsTest, LogLevelIsReadFromTheSettingsFileAndWrittenThere)
{
    // No settings file: the default settings' level.
    HandlerResponse response = Send("GET_LOGLEVEL");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Compact(response.response), R"({"logLevel":"DEBUG"})");

    // Changes the level away from the default so that the next read can only get ERROR from what
    // was written here.
    EXPECT_EQ(Send("SET_LOGLEVEL", {{"logLevel", "ERROR"}}).status, 200);
    EXPECT_EQ(Compact(Send("GET_LOGLEVEL").response), R"({"logLevel":"ERROR"})");

    // A file whose "log" is not an object keeps the level read last.
    Put(AppSettings() / "logSettings.json", R"({"log":"WARNING"})");
    EXPECT_EQ(Compact(Send("GET_LOGLEVEL").response), R"({"logLevel":"ERROR"})");
}

TEST_F(ShellCommandsTest, PageLogLinesKeepTheirSeverity)
{
    struct Case {
        QJsonValue type;
        char severity;
    };
    // Types 0 to 4 map to D, I, W, E and X. Numbers outside that range, here 5 and -1, are logged
    // as errors, while a missing type counts as 0 and is logged as debug.
    const std::vector<Case> cases{{0, 'D'}, {1, 'I'}, {2, 'W'},  {3, 'E'},
                                  {4, 'X'}, {5, 'E'}, {-1, 'E'}, {QJsonValue::Undefined, 'D'}};
    // The log outlives the case: a repeated case counts only its own round's lines.
    static int round = 0;
    ++round;
    int index = 0;
    for (const Case& c : cases) {
        const std::string text = "page line " + std::to_string(round) + "." + std::to_string(index++) + " end";
        QJsonObject data{{"loggerText", QString::fromStdString(text)}};
        // An undefined type leaves the field out of the message altogether, which is the case of a
        // page that sends no type.
        if (!c.type.isUndefined())
            data.insert("loggertype", c.type);
        EXPECT_EQ(Send("UI_LOGGER", data).status, 200);
        // Waits for the text first, so a count other than 1 below means a wrong severity or a
        // repeated line, not a line still on its way.
        EXPECT_TRUE(HLoggerOutput::Get().WaitFor(text)) << text;
        EXPECT_EQ(HLoggerOutput::Get().CountLines(text, c.severity), 1) << text;
    }
}

TEST_F(ShellCommandsTest, APageLogLineIsCutToItsLimit)
{
    const std::string head = "long page line ";
    // Three times the limit in x's guarantees a cut, and TAIL at the very end shows whether
    // anything past the cut got through.
    const std::string text = head + std::string(FileManagementHandler::UiLogMaxLength * 3, 'x') + "TAIL";
    Send("UI_LOGGER", {{"loggerText", QString::fromStdString(text)}, {"loggertype", 2}});
    // Stops the test here if the line never appears, since the checks below need a line to look
    // at.
    ASSERT_TRUE(HLoggerOutput::Get().WaitFor(head));
    const std::string line = HLoggerOutput::Get().LineWith(head);
    EXPECT_EQ(line.find("TAIL"), std::string::npos);
    // The limit covers the head as well: its 15 characters leave UiLogMaxLength - 15 x's. The "
    // [cut]" mark is added on top of the limit.
    EXPECT_NE(line.find(std::string(FileManagementHandler::UiLogMaxLength - head.size(), 'x') + " [cut]"),
              std::string::npos);
}

TEST(LineRateLimiter, AdmitsItsLinesPerWindowAndReportsTheRestOnce)
{
    using namespace std::chrono_literals;
    // Two lines per window of one second. The caller passes the time in, so the test steps through
    // five seconds without sleeping.
    LineRateLimiter limiter(2, 1s);
    const LineRateLimiter::Clock::time_point start{};
    struct Step {
        std::chrono::milliseconds at;
        bool admitted;
        std::uint64_t dropped;
    };
    // The window opened at 0 ms admits two lines and refuses those at 20 and 999 ms. At exactly
    // 1000 ms the next one opens and reports 2 dropped; the line at 1001 ms reports 0 because the
    // count was reset by the report. The refusal at 1002 ms is reported at 5000 ms.
    const std::vector<Step> steps{
        {0ms, true, 0},
        {10ms, true, 0},
        {20ms, false, 0},
        {999ms, false, 0},
        // A new window: the two refused lines are reported once.
        {1000ms, true, 2},
        {1001ms, true, 0},
        {1002ms, false, 0},
        // A quiet stretch longer than a window.
        {5000ms, true, 1},
        {5001ms, true, 0},
    };
    for (const Step& step : steps) {
        // Starts at a value no step expects, which proves that Admit sets the count on every call,
        // including refused lines, where it must be 0.
        std::uint64_t dropped = 99;
        EXPECT_EQ(limiter.Admit(start + step.at, dropped), step.admitted) << step.at.count();
        EXPECT_EQ(dropped, step.dropped) << step.at.count();
    }
}

TEST_F(ShellCommandsTest, OnlyTheExactTextKeepsTheComputerAwake)
{
    struct Case {
        QJsonObject data;
        std::uint32_t flags;
    };
    // The flags persist from one command to the next, so an accepted "TRUE" comes before each
    // refused value. Each refusal thus has to clear the awake state, not merely leave it unset.
    // The boolean true, the lower-case text and a missing field all clear it.
    const std::vector<Case> cases{
        {{{"disableSleepMode", "TRUE"}}, PowerRequest::StayAwake},
        {{{"disableSleepMode", true}}, PowerRequest::ContinuousFlag},
        {{{"disableSleepMode", "TRUE"}}, PowerRequest::StayAwake},
        {{{"disableSleepMode", "true"}}, PowerRequest::ContinuousFlag},
        {{{"disableSleepMode", "TRUE"}}, PowerRequest::StayAwake},
        {{}, PowerRequest::ContinuousFlag},
    };
    for (const Case& c : cases) {
        const HandlerResponse response = Send("SLEEP_MODE", c.data);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(power.Flags(), c.flags) << Compact(c.data);
    }
    // The update handlers' sleep control leaves it alone.
    Send("SLEEP_MODE", {{"disableSleepMode", "TRUE"}});
    // Called with false while the computer is being kept awake; the page's request has to survive
    // that.
    handler->GetSleepHandler()(0, false);
    EXPECT_EQ(power.Flags(), PowerRequest::StayAwake);
}

TEST_F(ShellCommandsTest, PageAddressesOpenOnlyOnTheWeb)
{
    struct Case {
        const char* command;
        const char* field;
        QString address;
        QString opened; // empty: nothing opens
    };
    // Only http and https addresses open, whatever the case of the scheme. QUrl lowers the scheme
    // and the full encoding turns the space into %20, hence the different expected text in the
    // second row.
    const std::vector<Case> cases{
        {"OPEN_URL", "url", "https://example.com/manual", "https://example.com/manual"},
        {"OPEN_URL", "url", "HTTP://example.com/a b", "http://example.com/a%20b"},
        {"OPEN_URL", "url", "file:///etc/passwd", ""},
        {"OPEN_URL", "url", "/usr/bin/xterm", ""},
        {"OPEN_URL", "url", "javascript:alert(1)", ""},
        {"OPEN_URL", "url", "", ""},
        {"SHOW_SWOTA_README", "swReadmeUrl", "https://example.com/readme", "https://example.com/readme"},
        {"SHOW_SWOTA_README", "swReadmeUrl", "smb://server/share/readme", ""},
    };
    for (const Case& c : cases) {
        const std::size_t before = Opened().size();
        const HandlerResponse response = Send(c.command, {{c.field, c.address}});
        // Refused addresses get the same 200 and empty reply as opened ones, so only the recorded
        // list tells them apart.
        EXPECT_EQ(response.status, 200) << c.address.toStdString();
        EXPECT_EQ(Compact(response.response), "{}");
        if (c.opened.isEmpty()) {
            EXPECT_EQ(Opened().size(), before) << c.address.toStdString();
        } else {
            // Must hold before back() is called below, which is undefined on an empty list.
            ASSERT_EQ(Opened().size(), before + 1) << c.address.toStdString();
            EXPECT_EQ(Opened().back().toString(QUrl::FullyEncoded), c.opened);
        }
    }
}

TEST_F(ShellCommandsTest, TheManualOpensFromTheDataFolder)
{
    EXPECT_EQ(Send("OPEN_HELP_URL").status, 200);
    ASSERT_EQ(Opened().size(), 1u);
    EXPECT_TRUE(Opened()[0].isLocalFile());
    EXPECT_EQ(P(Opened()[0].toLocalFile()), dataPath / "MalventUserManual" / "Default.htm");

    // The first "changelog" file of the resource listing, in the listing's order.
    handler->SetReleaseNotesResourceFolder(":/releasenotes");
    // Works out the expected name by the same rule as the handler: unsorted listing, first name
    // containing "changelog" in any case. Sorting here could pick a different file when several
    // match.
    QString first;
    for (const QString& name : QDir(":/releasenotes").entryList(QDir::Files, QDir::Unsorted))
        if (first.isEmpty() && name.contains("changelog", Qt::CaseInsensitive))
            first = name;
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(Send("OPEN_RELEASE_NOTES").status, 200);
    ASSERT_EQ(Opened().size(), 2u);
    // The resource folder supplies only the file name; the page that opens lies in the manual's
    // folder under the data path.
    EXPECT_EQ(P(Opened()[1].toLocalFile()),
              dataPath / "MalventUserManual" / "content" / "a-main_pages" / first.toStdString());

    // No such file: a warning and nothing opens.
    handler->SetReleaseNotesResourceFolder(":/nochangelog");
    // Counts earlier warnings first, as the log may already hold some, and then waits for one more
    // than that.
    const int warnings = HLoggerOutput::Get().CountLines("Failed to find changelog file", 'W');
    EXPECT_EQ(Send("OPEN_RELEASE_NOTES").status, 200);
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Failed to find changelog file", warnings + 1));
    EXPECT_EQ(Opened().size(), 2u);
}

TEST_F(ShellCommandsTest, RecordsAreReadOnlyFromTheDownloadCache)
{
    const fs::path cache = dataPath / "firmwareInfo";
    Put(cache / "object.json", R"({"devices":[1,2]})");
    Put(cache / "array.json", R"([{"devices":1}])");
    Put(dataPath / "updateData" / "skippedUpdates.json", R"({"skipped":true})");
    Put(AppSettings() / "secret.json", R"({"secret":1})");
    // The link's name lies inside the cache but its target outside, so a check on the path text
    // alone would let it through.
    fs::create_symlink(AppSettings() / "secret.json", cache / "link.json");

    // The placeholder takes the name exactly as the page sent it, including any "../" or an empty
    // text.
    const QString missing = "The %1 record is not available and cannot be opened.";
    struct Case {
        QJsonValue folder; // Undefined: field left out
        QJsonValue name;
        int status;
        QJsonObject reply;
    };
    const QString cacheFolder = Q(cache);
    // A record that is not a JSON object, such as array.json, still answers 200 but with an empty
    // object. An empty name is a missing record with 404, whereas a field left out altogether is a
    // bad request with 400.
    const std::vector<Case> cases{
        {cacheFolder, "object.json", 200, {{"fileData", QJsonObject{{"devices", QJsonArray{1, 2}}}}}},
        {cacheFolder, "array.json", 200, {{"fileData", QJsonObject()}}},
        {Q(dataPath / "updateData"), "skippedUpdates.json", 200, {{"fileData", QJsonObject{{"skipped", true}}}}},
        {cacheFolder, "gone.json", 404, {{"error", missing.arg("gone.json")}}},
        // Names and folders that leave the cache read as missing records.
        {cacheFolder, "../appSettings/secret.json", 404, {{"error", missing.arg("../appSettings/secret.json")}}},
        {Q(cache / ".." / "appSettings"), "secret.json", 404, {{"error", missing.arg("secret.json")}}},
        {Q(AppSettings()), "secret.json", 404, {{"error", missing.arg("secret.json")}}},
        {cacheFolder, "link.json", 404, {{"error", missing.arg("link.json")}}},
        {cacheFolder, "", 404, {{"error", missing.arg("")}}},
        // Both fields are required.
        {cacheFolder, QJsonValue::Undefined, 400, {{"error", "Failed to read file: filePath field must not be empty"}}},
        {QJsonValue::Undefined,
         "object.json",
         400,
         {{"error", "Failed to read file: filePath field must not be empty"}}},
    };
    for (const Case& c : cases) {
        QJsonObject data;
        if (!c.folder.isUndefined())
            data.insert("filePath", c.folder);
        if (!c.name.isUndefined())
            data.insert("fileName", c.name);
        const HandlerResponse response = Send("READ_JSON", data);
        EXPECT_EQ(response.status, c.status) << Compact(data);
        EXPECT_EQ(response.response, c.reply) << Compact(data);
    }
}

// The page reads the device capability library, a resource of the program's own, as a record; no
// other resource or name beside it.
TEST_F(ShellCommandsTest, TheCapabilityLibraryIsReadAsARecord)
{
    Capabilities::GetInstance(); // the store makes the library's resource known
    const HandlerResponse library =
        Send("READ_JSON", {{"filePath", ":/device-definitions"}, {"fileName", "capability-library.json"}});
    ASSERT_EQ(library.status, 200);
    const QJsonObject record = library.response.value("fileData").toObject();
    EXPECT_TRUE(record.value("speakers").isObject());
    EXPECT_TRUE(record.value("systemgroups").isObject());
    // A missing key yields an empty object at each step of this chain, so a changed library fails
    // the comparison instead of crashing.
    EXPECT_EQ(record.value("speakers").toObject().value("tavrin.odalin.t4").toObject().value("deviceName").toString(),
              "ARRAY-MODEL-A");
    EXPECT_TRUE(record.value("amps").toObject().contains("tavrin.odalin.t4"));
    EXPECT_TRUE(record.value("agDefinitions").toObject().contains("AG_Basic_Mode_Number"));

    const QString missing = "The %1 record is not available and cannot be opened.";
    // The folder has to match exactly: even a trailing slash before the right file name is
    // refused, as is a path that climbs out through "..".
    const struct {
        const char* folder;
        const char* name;
    } refused[] = {
        {":/device-definitions", "../venue-model.json"},
        {":/device-definitions", "absent.json"},
        {":/device-definitions/", "capability-library.json"},
        {":/", "venue-model.json"},
        {":/device-definitions/..", "venue-model.json"},
        {":/DefinitionFiles", "DeviceInfo.xml"},
        {":", "venue-model.json"},
        {":/qml", "Splash.qml"},
    };
    for (const auto& c : refused) {
        const HandlerResponse response = Send("READ_JSON", {{"filePath", c.folder}, {"fileName", c.name}});
        EXPECT_EQ(response.status, 404) << c.folder << " " << c.name;
        // Refusals read the same as an absent file, so the reply does not reveal whether the
        // resource exists.
        EXPECT_EQ(response.response, QJsonObject({{"error", missing.arg(c.name)}})) << c.folder << " " << c.name;
    }
}

TEST_F(ShellCommandsTest, ThinCommandsAnswerAsTheyShould)
{
    EXPECT_EQ(Send("GET_APPDATA_PATH").response, QJsonObject({{"appDataPath", Q(dataPath)}}));

    const HandlerResponse theme = Send("READ_THEME_JSON", {{"filePath", "/tmp"}});
    EXPECT_EQ(theme.status, 403);
    EXPECT_EQ(Compact(theme.response),
              R"({"error":"Loading custom theme files only available in development builds"})");

    // The free space of the data folder's volume, give or take what others write meanwhile.
    const HandlerResponse space = Send("GET_AVAILABLE_DISK_SPACE");
    ASSERT_TRUE(space.response.value("availableSpace").isDouble());
    const double reported = space.response.value("availableSpace").toDouble();
    // Measured after the reply, so other programs may have changed the figure in between; the
    // check below allows 256 MiB either way.
    const double now = static_cast<double>(QStorageInfo(Q(dataPath)).bytesAvailable());
    EXPECT_GT(reported, 0);
    EXPECT_LT(std::abs(reported - now), 256.0 * 1024 * 1024);

    EXPECT_EQ(Send("SAVE_TO_DEVICES_FLUSH").status, 200);
    EXPECT_EQ(Send("SAVE_TO_DEVICES_ENABLED", {{"enabled", true}}).status, 200);
    EXPECT_EQ(Send("SAVE_TO_DEVICES_ENABLED", {{"enabled", "true"}}).status, 200);
    EXPECT_EQ(Send("SAVE_TO_DEVICES_ENABLED").status, 200);
    // The text "true" and a missing field both arrive as 0, since only a JSON boolean counts as
    // true. Comparing the whole list also proves that no other calls were made.
    EXPECT_EQ(calls.Calls(), (std::vector<QString>{"FlushSaveToDevices", "SetSaveToDevicesEnabled 1",
                                                   "SetSaveToDevicesEnabled 0", "SetSaveToDevicesEnabled 0"}));

    // Without save and load the switches refuse.
    MakeHandler(false);
    EXPECT_EQ(Send("SAVE_TO_DEVICES_FLUSH").status, 500);
    EXPECT_EQ(Send("SAVE_TO_DEVICES_ENABLED", {{"enabled", true}}).status, 500);
}

TEST_F(ShellCommandsTest, TheFileLoadedPushNamesTheProjectWithoutItsExtension)
{
    struct Case {
        std::string file;
        QString name;
    };
    // The ending is removed repeatedly and with regard to case: "Arena.malv.malv" becomes "Arena",
    // while "Arena.MALV" keeps its ending.
    const std::vector<Case> cases{
        {"Arena.malv", "Arena"}, {"Arena.malv.malv", "Arena"}, {"Arena.MALV", "Arena.MALV"}, {"Hall", "Hall"}};
    for (const Case& c : cases) {
        const fs::path path = documentsPath / "Shows" / c.file;
        // The file has to exist, because a path without one is not published.
        Put(path);
        StartupConfigInfo info;
        std::vector<QJsonObject> published;
        // Without a receiver object the lambda runs directly inside the emit, so the vector is
        // already filled when processPublish returns.
        QObject::connect(&info, &SubjectInfo::valueChanged,
                         [&](const QJsonObject& value) { published.push_back(value); });
        info.processPublish(Q(path));
        const QJsonObject expected{{"topic", "FILE_MANAGEMENT"},
                                   {"status", 200},
                                   {"data", QJsonObject{{"command", "publish"},
                                                        {"updateType", "FILE_LOADED_INFO"},
                                                        {"configPath", Q(documentsPath / "Shows")},
                                                        {"configName", c.name},
                                                        {"isAppSandboxfile", true},
                                                        {"m_isSavedConfigOpened", true}}}};
        // Comparing with a list of one checks the content and also that each load is pushed
        // exactly once.
        EXPECT_EQ(published, std::vector<QJsonObject>{expected}) << c.file;
    }
    // A path with no file behind it is not published.
    StartupConfigInfo info;
    int published = 0;
    QObject::connect(&info, &SubjectInfo::valueChanged, [&] { ++published; });
    info.processPublish(Q(documentsPath / "Shows" / "Gone.malv"));
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Config File does not exists: " +
                                             (documentsPath / "Shows" / "Gone.malv").string()));
}

} // namespace
