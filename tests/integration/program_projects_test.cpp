// The venue's project file through the program's own page, end to end: `malvent` started as a user
// starts it beside two simulated loudspeakers, its page in headless Chromium worked by role and
// accessible name, its file dialogs answered through the answers file (as a user would choose in
// them). One program and one browser serve the tests of this file, in order: each test leaves the
// program as the next one needs it. The held save dialog, settings, event-log, design and
// log-download cases need only a running program, and run as entries of their own too.
//
// A venue saved from the page comes back when the program starts with its file; a second start with
// a project hands it to the running program and the page opens it after the unsaved-changes question;
// after the program was killed the page offers the recovery copy and restoring it brings the change
// back. When MALVENT_PAGE_SHOTS names a folder, the views are photographed into it (light and dark).
#include "accessiblepage.h"
#include "headlesschromium.h"
#include "programprocess.h"
#include "spawnedgroup.h"

#include "devicesim/simulator.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/tempfolder.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

namespace fs = std::filesystem;

struct Rig {
    TestSupport::TempFolder folder{"malvent-program-projects"};
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    std::vector<std::string> environment;
    SpawnedGroup program;
    HeadlessChromium browser;
    bool browserStarted = false;
    bool programStarted = false; // by a case before, in this process
    QString problem;
};

class ProgramProjects : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureApp("program_projects_tests");
        rig = new Rig;
        DeviceSim::Options options;
        options.count = 2;
        options.workFolder = (rig->folder / "devices").string();
        rig->simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        if (rig->simulator->Start(error))
            rig->devices = rig->simulator->Devices();
        else
            rig->problem = QString::fromStdString("the simulator did not start: " + error);
        fs::create_directories(Shows());
        QProcessEnvironment environment = ProgramEnvironment(rig->folder.Path());
        environment.insert("MALVENT_FILE_DIALOG_ANSWERS", QString::fromStdString(Answers().string()));
        rig->environment = EntriesWithDevices(environment, rig->devices);
        rig->browserStarted = rig->problem.isEmpty() && rig->browser.Start(rig->problem);
    }

    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(rig->devices.empty()) << rig->problem.toStdString();
        if (!rig->browserStarted)
            GTEST_SKIP() << "headless Chromium cannot start here: " << rig->problem.toStdString();
    }

    static const fs::path& Folder() { return rig->folder.Path(); }
    static fs::path Shows() { return Folder() / "shows"; }
    static fs::path Answers() { return Folder() / "dialog-answers.txt"; }
    std::string Log() const { return ProgramLog(Folder()); }
    std::string Output() const { return TestSupport::ReadFile(Folder() / "program.out"); }
    HeadlessChromium& Browser() { return rig->browser; }

    // The program, started as a user starts it, with these arguments; its page served.
    void StartProgram(const std::vector<std::string>& arguments = {})
    {
        std::error_code ignored;
        fs::remove_all(ProgramLogFolder(Folder()), ignored);
        fs::remove(Folder() / "runtime" / "malvent-control-api.json", ignored);
        std::string why;
        ASSERT_TRUE(
            rig->program.Start(MALVENT_PROGRAM, arguments, (Folder() / "program.out").string(), why, rig->environment))
            << why;
        rig->programStarted = true;
        ASSERT_TRUE(
            WaitForQt([&] { return Log().find("\"Command Received: LOAD_ANGULAR_VIEW\"") != std::string::npos; },
                      std::chrono::seconds(60)))
            << Log() << Output();
    }

    // The program the cases before left running; a case that runs first in its process (an entry
    // of its own) starts one.
    void ProgramLeftRunning()
    {
        if (!rig->programStarted) {
            ASSERT_NO_FATAL_FAILURE(StartProgram());
            return;
        }
        ASSERT_TRUE(rig->program.Running()) << "the tests before leave the program running";
    }

    TestSupport::ControlApiAccess Access()
    {
        std::optional<TestSupport::ControlApiAccess> access;
        EXPECT_TRUE(WaitForQt([&] { return (access = ProgramAccess(Folder())).has_value(); }));
        return access.value_or(TestSupport::ControlApiAccess{});
    }

    void OpenView(const QString& view)
    {
        ASSERT_TRUE(Browser().Navigate("about:blank"));
        ASSERT_TRUE(Browser().Navigate(QString::fromStdString(Access().PageUrl()) + "#" + view));
        ASSERT_TRUE(
            Browser().WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'", 30000))
            << "the page did not connect\n"
            << Log();
    }

    // What the header says of the open venue: its name and its state.
    QString BarName() { return Browser().Evaluate("document.querySelector('.project-name').textContent").toString(); }
    QString BarState() { return Browser().Evaluate("document.querySelector('.project-state').textContent").toString(); }
    // Waits until the header shows the venue so (any name when `name` is empty).
    ::testing::AssertionResult WaitBar(const QString& name, const QString& state, int timeoutMs = 30000)
    {
        if (WaitOnPage([&] { return (name.isEmpty() || BarName() == name) && BarState() == state; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the header shows " << BarName().toStdString() << " / " << BarState().toStdString();
    }

    // The program's next file dialog is answered with this path (an empty one cancels it).
    static void AnswerDialog(const fs::path& path) { std::ofstream(Answers(), std::ios::app) << path.string() << "\n"; }

    // A change to the venue: a group of `speakers` loudspeakers, made through the page's client as
    // the venue view makes one (each speaker gets a simulated device of its own); the header then
    // says the venue has unsaved changes.
    ::testing::AssertionResult AddGroup(const QString& id, int speakers)
    {
        const QJsonValue status = Browser().Evaluate(
            "import('/core/client.js').then(m => m.client.request('VENUE_STRUCTURE', {command: 'CREATE_SYS_GROUPS',"
            " groupData: {systemGroupGuid: " +
            Quoted(id) + ", name: " + Quoted(id) +
            ", groupType: 0, symmetry: 0, hwLinked: true, color: 7, positions: [{positionId: " + Quoted(id + "-P1") +
            ", systemGroupGuid: " + Quoted(id) + ", x: 1.5, y: 2.5, name: " + Quoted(id + " 1") +
            ", orientation: 0}], speakerType: 'ARRAY-MODEL-A', section: 1, speakerCount: " + QString::number(speakers) +
            "}})).then(reply => reply.status, error => error.message)");
        if (status.toInt() != 200)
            return ::testing::AssertionFailure()
                   << "the group was not made: " << status.toVariant().toString().toStdString();
        if (!WaitOnPage([&] { return BarState() == "Unsaved changes"; }, 20000))
            return ::testing::AssertionFailure() << "the header shows " << BarState().toStdString();
        return ::testing::AssertionSuccess();
    }

    // How many simulated devices the program holds, as it answers the page's client.
    int ProgramsDevices()
    {
        return Browser()
            .Evaluate("import('/core/client.js').then(m => m.client.request('VEYRA', {command: "
                      "'GET_SIMULATED_DEVICES'})).then(reply => (reply.data.deviceList || []).length, () => -1)")
            .toInt();
    }

    // How many simulated devices the pairing view lists, once it lists `wanted` (or after a while).
    int SimulatedCount(int wanted)
    {
        if (!page.Click("link", "Pairing") || !page.WaitFor("table", "Simulated devices", std::nullopt, 20000))
            return -1;
        const QString rows = "document.querySelectorAll('mv-pairing table[aria-label=\"Simulated devices\"] tbody "
                             "th[scope=row]').length";
        Browser().WaitUntil(rows + " === " + QString::number(wanted), 20000);
        return Browser().Evaluate(rows).toInt();
    }

    // The design view: its outcome line starts with `wanted` (on failure, what it says), and the
    // first group's "In the venue" cell says `state`.
    ::testing::AssertionResult WaitDesignOutcome(const QString& wanted)
    {
        const QString line = "document.querySelector('mv-designimport p.outcome').textContent";
        if (Browser().WaitUntil(line + ".startsWith(" + Quoted(wanted) + ")", 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the view says " << Browser().Evaluate(line).toString().toStdString();
    }
    bool WaitGroupState(const QString& state)
    {
        return Browser().WaitUntil(
            "document.querySelector('mv-designimport tbody tr').cells[4].textContent === " + Quoted(state), 30000);
    }

    // A photograph of the page at 1280×800 into MALVENT_PAGE_SHOTS, in the colour scheme given.
    void Shot(const QString& name, const QString& scheme = "light")
    {
        const QString folder = qEnvironmentVariable("MALVENT_PAGE_SHOTS");
        if (folder.isEmpty())
            return;
        Browser().Call("Emulation.setDeviceMetricsOverride",
                       {{"width", 1280}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", false}});
        Browser().Evaluate("document.documentElement.dataset.theme = " + Quoted(scheme));
        Browser().Evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))");
        const QJsonObject answer = Browser().Call("Page.captureScreenshot", {{"format", "png"}});
        const QByteArray png =
            QByteArray::fromBase64(answer.value("result").toObject().value("data").toString().toLatin1());
        QFile file(folder + "/" + name + "-" + scheme + ".png");
        EXPECT_FALSE(png.isEmpty()) << "no screenshot of " << name.toStdString();
        if (!png.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(png);
    }

    void ShotBoth(const QString& name)
    {
        Shot(name, "light");
        Shot(name, "dark");
        Browser().Evaluate("document.documentElement.dataset.theme = 'light'");
    }

    AccessiblePage page{Browser()};
    static Rig* rig;
};

Rig* ProgramProjects::rig = nullptr;

TEST_F(ProgramProjects, AVenueSavedFromThePageComesBackWhenTheProgramStartsWithItsFile)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    // Nothing handed over and nothing to recover: the page starts a new venue.
    ASSERT_TRUE(WaitBar("", "Not saved to a file"));
    ASSERT_TRUE(AddGroup("Main", 2));

    ASSERT_TRUE(page.Click("link", "Projects"));
    const auto venue = page.WaitFor("region", "This venue");
    ASSERT_TRUE(venue);
    ASSERT_TRUE(page.Fill("textbox", "Name", "Arena", venue));
    const fs::path file = Shows() / "Arena.malv";
    ASSERT_TRUE(page.Click("button", "Save as\u2026", venue));
    // The page waits for the user's choice in the save dialog (for longer than a request usually
    // may: a case of its own below).
    const QString outcome = "document.querySelector('mv-projects p.outcome').textContent";
    ASSERT_TRUE(Browser().WaitUntil(outcome + " === 'Waiting for the program\u2019s save dialog\u2026'"));
    AnswerDialog(file);
    ASSERT_TRUE(WaitBar("Arena", "Saved")) << Log();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-projects p.outcome').textContent.startsWith("
                                    "'Saved \u201cArena\u201d in ')"));
    // The saved project is the first of the recent ones.
    const auto recent = page.WaitFor("table", "Recent projects");
    ASSERT_TRUE(recent);
    EXPECT_TRUE(page.WaitFor("rowheader", "Arena", recent, 20000));
    ShotBoth("projects");

    rig->program.End();
    ASSERT_NO_FATAL_FAILURE(StartProgram({file.string()}));
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    EXPECT_TRUE(WaitBar("Arena", "Saved")) << Log();
    EXPECT_EQ(SimulatedCount(2), 2) << Log();
    EXPECT_TRUE(Browser().Dialogs().isEmpty());
}

TEST_F(ProgramProjects, ASecondStartHandsItsProjectToThePageWhichAsksBeforeDroppingChanges)
{
    ASSERT_TRUE(rig->program.Running()) << "the first test leaves the program running";
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    ASSERT_TRUE(WaitBar("Arena", "Saved"));
    // Another project, the saved one under a new name.
    const fs::path handed = Shows() / "Handed.malv";
    fs::copy_file(Shows() / "Arena.malv", handed, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(AddGroup("Fill", 1));
    EXPECT_EQ(BarName(), "Arena");

    SpawnedGroup second;
    std::string why;
    ASSERT_TRUE(
        second.Start(MALVENT_PROGRAM, {handed.string()}, (Folder() / "second.out").string(), why, rig->environment))
        << why;
    const auto question = page.WaitFor("dialog", "Save the changes?", std::nullopt, 60000);
    ASSERT_TRUE(question) << Log() << TestSupport::ReadFile(Folder() / "second.out");
    // Its file handed over, the second start ends.
    EXPECT_TRUE(WaitForQt([&] { return !second.Running(); }, std::chrono::seconds(30)));
    // Still the old venue until the user has answered.
    EXPECT_EQ(BarName(), "Arena");
    ShotBoth("unsaved-question");
    ASSERT_TRUE(page.Click("button", "Don\u2019t save", question));
    EXPECT_TRUE(WaitBar("Handed", "Saved")) << Log();
    EXPECT_EQ(SimulatedCount(2), 2);
    // Cancelled: the venue stays as it is.
    ASSERT_TRUE(AddGroup("Delay", 1));
    EXPECT_EQ(BarName(), "Handed");
    ASSERT_TRUE(second.Start(MALVENT_PROGRAM, {(Shows() / "Arena.malv").string()}, (Folder() / "second.out").string(),
                             why, rig->environment))
        << why;
    ASSERT_TRUE(page.Click("button", "Cancel", page.WaitFor("dialog", "Save the changes?", std::nullopt, 60000)));
    EXPECT_TRUE(WaitForQt([&] { return !second.Running(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(WaitOnPage([&] { return page.Count("dialog", "Save the changes?") == 0; }, 5000));
    EXPECT_TRUE(WaitBar("Handed", "Unsaved changes"));
    // A page opened now shows the venue the program holds, and starts none.
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    EXPECT_TRUE(WaitBar("Handed", "Unsaved changes"));
    EXPECT_EQ(SimulatedCount(3), 3);
}

TEST_F(ProgramProjects, AfterAKillThePageOffersTheRecoveryCopyAndRestoringItBringsTheChangeBack)
{
    ASSERT_TRUE(rig->program.Running()) << "the tests before leave the program running";
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    ASSERT_TRUE(WaitBar("Handed", "Unsaved changes"));
    ASSERT_EQ(SimulatedCount(3), 3);
    // The change is in the recovery copy once autosave has passed (every two seconds).
    ASSERT_TRUE(WaitOnPage(
        [&] {
            return Browser()
                .Evaluate("import('/sources/projects.js').then(m => m.readRecovery()).then(info => info.fileExists)")
                .toBool();
        },
        30000))
        << Log();

    ::kill(-rig->program.Pid(), SIGKILL);
    rig->program.End();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    const auto offer = page.WaitFor("dialog", "Restore the unsaved venue?", std::nullopt, 30000);
    ASSERT_TRUE(offer) << Log();
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('dialog.question p').textContent.startsWith("
                                    "'Malvent ended without saving \u201cHanded\u201d')"));
    Shot("recovery-offer", "light");
    Shot("recovery-offer", "dark");
    Browser().Evaluate("document.documentElement.dataset.theme = 'light'");
    ASSERT_TRUE(page.Click("button", "Restore", offer));
    EXPECT_TRUE(WaitBar("Handed", "Unsaved changes")) << Log();
    EXPECT_EQ(SimulatedCount(3), 3) << Log();

    // The copy was taken: a reload of the page in the same run asks nothing and starts nothing.
    ASSERT_NO_FATAL_FAILURE(OpenView("projects"));
    EXPECT_TRUE(WaitBar("Handed", "Unsaved changes"));
    EXPECT_EQ(page.Count("dialog", "Restore the unsaved venue?"), 0);
    // Saved into its own file, the venue is saved again.
    const auto venue = page.WaitFor("region", "This venue");
    ASSERT_TRUE(venue);
    ASSERT_TRUE(page.Click("button", "Save", venue));
    EXPECT_TRUE(WaitBar("Handed", "Saved")) << Log();
    ShotBoth("projects-restored");
}

// The projects list: a project renamed, duplicated (the copy opened, after the unsaved-changes
// question) and deleted, each on disk as the list then shows it.
TEST_F(ProgramProjects, TheProjectsListRenamesDuplicatesAndDeletesProjects)
{
    ASSERT_TRUE(rig->program.Running()) << "the tests before leave the program running";
    ASSERT_NO_FATAL_FAILURE(OpenView("projects"));
    ASSERT_TRUE(WaitBar("Handed", "Saved"));
    // A change, so that opening the copy asks first.
    ASSERT_TRUE(AddGroup("Side", 1));
    const auto table = page.WaitFor("table", "Projects");
    ASSERT_TRUE(table);
    const auto rowOf = [&](const QString& name) -> std::optional<PageElement> {
        const auto header = page.WaitFor("rowheader", name, table, 20000);
        return header ? page.Closest(*header, "tr") : std::nullopt;
    };

    auto row = rowOf("Arena");
    ASSERT_TRUE(row);
    ASSERT_TRUE(page.Click("button", "Rename", row));
    // The row is rebuilt with the name field in it.
    ASSERT_TRUE(page.Fill("textbox", "New name", "Arena 2", table));
    ASSERT_TRUE(page.Click("button", "Save name", table));
    ASSERT_TRUE(rowOf("Arena 2")) << Log();
    EXPECT_TRUE(fs::exists(Shows() / "Arena 2.malv"));
    EXPECT_FALSE(fs::exists(Shows() / "Arena.malv"));

    row = rowOf("Arena 2");
    ASSERT_TRUE(row);
    ASSERT_TRUE(page.Click("button", "Duplicate", row));
    const auto question = page.WaitFor("dialog", "Save the changes?");
    ASSERT_TRUE(question);
    ASSERT_TRUE(page.Click("button", "Don\u2019t save", question));
    // The copy is a project of its own, open and saved.
    ASSERT_TRUE(WaitOnPage([&] { return BarName().startsWith("Arena 2") && BarState() == "Saved"; }, 30000))
        << BarName().toStdString() << " / " << BarState().toStdString();
    const QString copy = BarName();
    // Two projects of that name now, in two folders: the copy, open, in the documents folder.
    const QString shows = QString::fromStdString(Shows().string());
    EXPECT_TRUE(Browser().WaitUntil("Array.from(document.querySelectorAll('mv-projects tr.selected td.folder'))"
                                    ".some(cell => cell.textContent !== " +
                                    Quoted(shows) + ")"));

    // The one in the shows folder goes (the list is sorted by name: its row comes before "Handed").
    const auto folderCell = page.WaitFor("cell", shows, table);
    ASSERT_TRUE(folderCell);
    row = page.Closest(*folderCell, "tr");
    ASSERT_TRUE(row);
    ASSERT_TRUE(page.Click("button", "Delete", row));
    const auto sure = page.WaitFor("dialog", "Delete \u201cArena 2\u201d?");
    ASSERT_TRUE(sure);
    ASSERT_TRUE(page.Click("button", "Delete", sure));
    EXPECT_TRUE(WaitForQt([&] { return !fs::exists(Shows() / "Arena 2.malv"); }));
    EXPECT_TRUE(Browser().WaitUntil("!Array.from(document.querySelectorAll('mv-projects table[aria-label=\"Projects\"] "
                                    "tbody tr')).some(r => r.cells[0].firstChild.textContent === 'Arena 2' && "
                                    "r.cells[1].textContent === " +
                                        Quoted(shows) + ")",
                                    20000));
    EXPECT_EQ(BarName(), copy) << "deleting another project leaves the open one";
}

// The user takes longer in the save dialog than a request usually may wait: the page still waits,
// and saves the venue once the user has chosen. The usual wait (15 s) is shortened for the test,
// which the page allows, and seen to be in force before the dialog is held past it.
TEST_F(ProgramProjects, ASaveDialogHeldOpenLongerThanARequestMayWaitIsStillAnsweredOnThePage)
{
    constexpr int UsualWaitMs = 3000;
    ASSERT_NO_FATAL_FAILURE(ProgramLeftRunning());
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    Browser().Evaluate("globalThis.casRequestTimeoutMs = " + QString::number(UsualWaitMs));
    const QString usualWait = "import(new URL('core/client.js', document.querySelector('script[type=module]').src))"
                              ".then(client => client.requestTimeout('PARAMETER', {command: 'GET_PARAMETERS'}))";
    ASSERT_EQ(Browser().Evaluate(usualWait).toInt(), UsualWaitMs);
    ASSERT_TRUE(page.Click("link", "Projects"));
    const auto venue = page.WaitFor("region", "This venue");
    ASSERT_TRUE(venue);
    ASSERT_TRUE(page.Fill("textbox", "Name", "Held", venue));
    const fs::path file = Shows() / "Held.malv";
    ASSERT_TRUE(page.Click("button", "Save as\u2026", venue));
    const QString outcome = "document.querySelector('mv-projects p.outcome').textContent";
    const QString waiting = "Waiting for the program\u2019s save dialog\u2026";
    ASSERT_TRUE(Browser().WaitUntil(outcome + " === " + Quoted(waiting)));
    EXPECT_FALSE(WaitOnPage([&] { return Browser().Evaluate(outcome).toString() != waiting; }, UsualWaitMs + 1000))
        << "after " << Browser().Evaluate(outcome).toString().toStdString();
    AnswerDialog(file);
    ASSERT_TRUE(WaitBar("Held", "Saved")) << Log();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(Browser().WaitUntil(outcome + ".startsWith('Saved \u201cHeld\u201d in ')"));
}

// Each setting changed on the settings view is in the program's settings file at once, and the
// program acts on those it acts on; the log level is the program's own and read back from it.
TEST_F(ProgramProjects, TheSettingsViewSavesEachChangeAndTheProgramActsOnIt)
{
    ASSERT_NO_FATAL_FAILURE(ProgramLeftRunning());
    ASSERT_NO_FATAL_FAILURE(OpenView("settings"));
    const auto view = page.WaitFor("region", "Settings");
    ASSERT_TRUE(view);
    const fs::path file = Folder() / "data" / "Tavrin Pro" / "Malvent" / "appSettings" / "appSettings_1.0.json";
    const auto holds = [&](const std::string& entry) {
        return WaitForQt([&] { return TestSupport::ReadFile(file).find(entry) != std::string::npos; });
    };

    ASSERT_TRUE(page.Choose("Temperature", "\u00b0Fahrenheit", view));
    EXPECT_TRUE(holds("[\"AmbientTemperatureUnit\",\"\u00b0Fahrenheit\"]")) << TestSupport::ReadFile(file);
    ASSERT_TRUE(page.Click("checkbox", "Keep a copy of the venue on its loudspeakers", view));
    EXPECT_TRUE(holds("[\"SaveToDevices\",0]")) << TestSupport::ReadFile(file);
    // The program stops sending venue copies to the loudspeakers.
    EXPECT_TRUE(WaitForQt([&] { return Log().find("\"SaveToDevicesEnabled: 0\"") != std::string::npos; }));
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-settings p.outcome').textContent === "
                                    "'\u201cKeep a copy of the venue on its loudspeakers\u201d saved'"));
    // The colour scheme chosen here is the page's at once.
    ASSERT_TRUE(page.Choose("Colour scheme", "Dark", view));
    EXPECT_TRUE(holds("[\"ColorScheme\",\"Dark Mode\"]"));
    EXPECT_TRUE(Browser().WaitUntil("document.documentElement.dataset.theme === 'dark'"));

    ASSERT_TRUE(page.Choose("Log level", "WARNING", view));
    EXPECT_TRUE(Browser().WaitUntil("Array.from(document.querySelectorAll('mv-settings p.outcome')).some(p => "
                                    "p.textContent === 'The program logs at WARNING')"));
    EXPECT_TRUE(
        WaitForQt([&] { return Log().find("configuredLogLevel in Logger is updated to 3") != std::string::npos; }));
    // A page opened afterwards shows what the program and its file keep.
    ASSERT_NO_FATAL_FAILURE(OpenView("settings"));
    const auto again = page.WaitFor("region", "Settings");
    ASSERT_TRUE(again);
    EXPECT_TRUE(WaitOnPage([&] { return page.Text("combobox", "Log level", again) == "WARNING"; }, 10000));
    EXPECT_TRUE(WaitOnPage([&] { return page.Text("combobox", "Temperature", again) == "\u00b0Fahrenheit"; }, 10000));
    EXPECT_TRUE(WaitOnPage([&] {
        const auto box = page.Find("checkbox", "Keep a copy of the venue on its loudspeakers", again);
        return box && page.Run(*box, "function () { return this.checked === false; }").toBool();
    }));
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-settings dd').textContent.length > 0 && "
                                    "!document.querySelector('mv-settings dd').textContent.startsWith('Reading')"));
    Shot("settings", "light");
    Shot("settings", "dark");
    ASSERT_TRUE(page.Choose("Colour scheme", "As the system", again));
    ASSERT_TRUE(page.Choose("Log level", "DEBUG", again));
    EXPECT_TRUE(holds("[\"ColorScheme\",\"System Mode\"]"));
}

// A loudspeaker paired with a simulated device has its event-log rows followed: each new row shows
// live on the event log view, the filters find it, and the shown rows exported through the program's
// save dialog are in the CSV file.
TEST_F(ProgramProjects, TheEventLogShowsALoudspeakersRowsLiveAndExportsThemToCsv)
{
    ASSERT_NO_FATAL_FAILURE(ProgramLeftRunning());
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    const QString loudspeaker = QString::fromStdString(rig->devices.at(0).name);
    ASSERT_TRUE(page.WaitFor("textbox", "Name"));
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Model", "ARRAY-MODEL-A"); }, 20000));
    ASSERT_TRUE(page.Fill("textbox", "Name", "Logger"));
    ASSERT_TRUE(page.Click("button", "Add"));
    const auto table = page.WaitFor("table", "Simulated devices");
    ASSERT_TRUE(table);
    const auto header = page.WaitFor("rowheader", "Logger", table, 20000);
    ASSERT_TRUE(header) << Log();
    ASSERT_TRUE(page.Click("button", "Manage", page.Closest(*header, "tr")));
    const auto pairPanel = page.WaitFor("region", "Logger");
    ASSERT_TRUE(pairPanel);
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Loudspeaker", loudspeaker, pairPanel); }, 30000));
    ASSERT_TRUE(page.Click("button", "Pair", pairPanel));

    ASSERT_TRUE(page.Click("link", "Event log"));
    const auto rows = page.WaitFor("table", "Event log rows");
    ASSERT_TRUE(rows);
    // The loudspeaker's rows are followed once the program has taken up the pair.
    const QString hasRow = "Array.from(document.querySelectorAll('mv-eventlog tbody tr')).some(r => "
                           "r.cells[0].textContent === " +
                           Quoted(loudspeaker) + " && r.cells[4].textContent.startsWith('Amplifier warm'))";
    bool shown = false;
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
        ASSERT_TRUE(rig->simulator->AddLogRow(0, 3, "System", "Amplifier warm " + std::to_string(attempt)));
        shown = Browser().WaitUntil(hasRow, 2000);
    }
    ASSERT_TRUE(shown) << Log();
    // Live: a row logged now shows without a refresh.
    ASSERT_TRUE(rig->simulator->AddLogRow(0, 4, "Fan", "Fan stalled"));
    EXPECT_TRUE(Browser().WaitUntil("Array.from(document.querySelectorAll('mv-eventlog tbody tr')).some(r => "
                                    "r.cells[4].textContent === 'Fan stalled' && r.cells[3].textContent === 'Fan')",
                                    20000))
        << Browser()
               .Evaluate("Array.from(document.querySelectorAll('mv-eventlog tbody tr')).map(r => "
                         "Array.from(r.cells).map(c => c.textContent).join(' | ')).join('\\n')")
               .toString()
               .toStdString();
    // The filters: the category keeps the fan's row alone.
    ASSERT_TRUE(page.Choose("Category", "Fan"));
    EXPECT_TRUE(Browser().WaitUntil("document.querySelectorAll('mv-eventlog tbody tr').length === 1"));
    ShotBoth("eventlog");
    ASSERT_TRUE(page.Choose("Category", "All"));
    ASSERT_TRUE(page.Fill("searchbox", "Find", "Amplifier warm"));
    EXPECT_TRUE(Browser().WaitUntil("Array.from(document.querySelectorAll('mv-eventlog tbody tr')).every(r => "
                                    "r.cells[4].textContent.startsWith('Amplifier warm'))"));

    const fs::path csv = Shows() / "events.csv";
    AnswerDialog(csv);
    ASSERT_TRUE(page.Click("button", "Export shown rows\u2026"));
    ASSERT_TRUE(WaitForQt([&] { return fs::exists(csv); }, std::chrono::seconds(20))) << Log();
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-eventlog p.outcome').textContent.startsWith("
                                    "'Event Log successfully saved to ')"));
    const std::string text = TestSupport::ReadFile(csv);
    EXPECT_NE(text.find("Amplifier warm 0"), std::string::npos) << text;
    EXPECT_NE(text.find(rig->devices.at(0).name), std::string::npos) << text;
    EXPECT_EQ(text.find("Fan stalled"), std::string::npos) << "only the shown rows are exported\n" << text;

    // The loudspeaker's own log, downloaded into the file chosen in the program's "Save Log" dialog.
    const auto panel = page.WaitFor("region", "Logs kept on the loudspeakers");
    ASSERT_TRUE(panel);
    ASSERT_TRUE(WaitOnPage([&] { return page.Click("checkbox", loudspeaker, panel); }, 20000));
    const fs::path saved = Shows() / "loudspeaker-log.csv";
    AnswerDialog(saved);
    ASSERT_TRUE(page.Click("button", "Download their logs", panel));
    EXPECT_TRUE(Browser().WaitUntil("Array.from(document.querySelectorAll('mv-eventlog p.outcome')).some(p => "
                                    "p.textContent === 'The logs were downloaded')",
                                    60000))
        << Log();
    ASSERT_TRUE(fs::exists(saved));
    const std::string downloaded = TestSupport::ReadFile(saved);
    EXPECT_NE(downloaded.find("Amplifier warm"), std::string::npos) << downloaded;
    EXPECT_NE(downloaded.find("Fan stalled"), std::string::npos) << downloaded;
}

// A design file opened through the program's dialog shows its groups; one imported at a drop point
// is in the venue with its loudspeakers, and the summary says so.
TEST_F(ProgramProjects, ADesignGroupImportedFromThePageIsInTheVenueWithItsLoudspeakers)
{
    const bool fresh = !rig->programStarted;
    ASSERT_NO_FATAL_FAILURE(ProgramLeftRunning());
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    // A program started here: the page starts its new venue first.
    if (fresh) {
        ASSERT_TRUE(WaitBar("", "Not saved to a file"));
    }
    // A venue with loudspeakers of its own before the design's come; the view lists them when opened.
    ASSERT_TRUE(AddGroup("Stage", 2));
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    ASSERT_TRUE(page.WaitFor("table", "Simulated devices", std::nullopt, 20000));
    const QString rows = "document.querySelectorAll('mv-pairing table[aria-label=\"Simulated devices\"] tbody "
                         "th[scope=row]').length";
    ASSERT_TRUE(Browser().WaitUntil(rows + " > 0", 20000));
    const int before = Browser().Evaluate(rows).toInt();

    const fs::path design = Shows() / "design.krt3";
    fs::copy_file(fs::path(MALVENT_FIXTURES_DIR) / "sgf" / "design.krt3", design, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(page.Click("link", "Design import"));
    AnswerDialog(design);
    ASSERT_TRUE(page.Click("button", "Open a design file\u2026"));
    const auto groups = page.WaitFor("table", "Design groups", std::nullopt, 20000);
    ASSERT_TRUE(groups);
    const auto header = page.WaitFor("rowheader", "Cardioid", groups, 20000);
    ASSERT_TRUE(header) << Log();
    const auto row = page.Closest(*header, "tr");
    ASSERT_TRUE(row);
    EXPECT_EQ(
        page.Run(*row, "function () { return Array.from(this.cells).map(c => c.textContent).join('|'); }").toString(),
        "Cardioid|SubwooferArray|1|2|No|Import");
    ASSERT_TRUE(page.Fill("spinbutton", "Drop point x", "200"));
    ASSERT_TRUE(page.Fill("spinbutton", "Drop point y", "100"));
    ASSERT_TRUE(page.Click("button", "Import", row));
    EXPECT_TRUE(WaitDesignOutcome("Imported \u201cCardioid\u201d"));
    EXPECT_TRUE(WaitGroupState("Yes"));
    ShotBoth("designimport");
    EXPECT_EQ(SimulatedCount(before + 2), before + 2) << "the group's two loudspeakers";
    EXPECT_TRUE(WaitBar("", "Unsaved changes"));

    // The design changes (the group's colour): the view offers the refresh, which takes the design's
    // settings and leaves the group up to date.
    std::string content = TestSupport::ReadFile(design);
    const std::string colour = "\"rgb(255, 128, 0)\"";
    const auto at = content.find(colour);
    ASSERT_NE(at, std::string::npos);
    content.replace(at, colour.size(), "\"rgb(0, 128, 255)\"");
    ASSERT_TRUE(TestSupport::WriteFile(design, content));
    ASSERT_TRUE(page.Click("link", "Design import"));
    ASSERT_TRUE(WaitGroupState("Yes, the design changed since")) << Log();
    ASSERT_TRUE(page.Click("button", "Refresh\u2026"));
    const auto question = page.WaitFor("dialog", "Refresh \u201cCardioid\u201d from the design?");
    ASSERT_TRUE(question);
    ASSERT_TRUE(page.Click("button", "Take the design\u2019s settings", question));
    EXPECT_TRUE(WaitDesignOutcome("Refreshed \u201cCardioid\u201d"));
    EXPECT_TRUE(WaitGroupState("Yes"));
    EXPECT_EQ(SimulatedCount(before + 2), before + 2) << "the refresh keeps the group's loudspeakers";
}

// The design's refresh that rebuilds the group as the design has it, and the whole design imported
// into a new venue at a drop point.
TEST_F(ProgramProjects, ADesignRefreshRebuildsTheGroupAndTheWholeDesignImportsIntoANewVenue)
{
    ASSERT_TRUE(rig->program.Running()) << "the tests before leave the program running";
    const fs::path design = Shows() / "design.krt3";
    ASSERT_TRUE(fs::exists(design)) << "the design test before opens it";
    ASSERT_NO_FATAL_FAILURE(OpenView("designimport"));
    AnswerDialog(design);
    ASSERT_TRUE(page.Click("button", "Open a design file\u2026"));
    ASSERT_TRUE(page.WaitFor("rowheader", "Cardioid", page.WaitFor("table", "Design groups"), 20000)) << Log();
    // When the venue open now does not hold the group, it is imported first.
    const QString state = "document.querySelector('mv-designimport tbody tr').cells[4].textContent";
    ASSERT_TRUE(Browser().WaitUntil(state + " !== ''"));
    if (Browser().Evaluate(state).toString() == "No") {
        ASSERT_TRUE(page.Click("button", "Import"));
        ASSERT_TRUE(WaitDesignOutcome("Imported \u201cCardioid\u201d"));
        ASSERT_TRUE(WaitGroupState("Yes"));
    }
    std::string content = TestSupport::ReadFile(design);
    const auto at = content.find("\"rgb(0, 128, 255)\"");
    ASSERT_NE(at, std::string::npos);
    content.replace(at, std::string("\"rgb(0, 128, 255)\"").size(), "\"rgb(10, 200, 40)\"");
    ASSERT_TRUE(TestSupport::WriteFile(design, content));
    ASSERT_TRUE(WaitGroupState("Yes, the design changed since")) << Log();
    ASSERT_TRUE(page.Click("button", "Refresh\u2026"));
    const auto question = page.WaitFor("dialog", "Refresh \u201cCardioid\u201d from the design?");
    ASSERT_TRUE(question);
    ASSERT_TRUE(page.Click("button", "Rebuild the group", question));
    EXPECT_TRUE(WaitDesignOutcome("Refreshed \u201cCardioid\u201d")) << Log();
    EXPECT_TRUE(WaitGroupState("Yes"));

    // A new venue, then the whole design into it.
    ASSERT_TRUE(page.Click("link", "Projects"));
    ASSERT_TRUE(page.Click("button", "New venue"));
    if (const auto ask = page.WaitFor("dialog", "Save the changes?", std::nullopt, 5000)) {
        ASSERT_TRUE(page.Click("button", "Don\u2019t save", ask));
    }
    ASSERT_TRUE(WaitBar("", "Not saved to a file")) << Log();
    ASSERT_TRUE(page.Click("link", "Design import"));
    ASSERT_TRUE(WaitGroupState("No")) << "a new venue holds none of the design's groups";
    ASSERT_TRUE(page.Fill("spinbutton", "Drop point x", "-300"));
    ASSERT_TRUE(page.Fill("spinbutton", "Drop point y", "50"));
    ASSERT_TRUE(page.Click("button", "Import the whole design"));
    EXPECT_TRUE(WaitDesignOutcome("Imported the design")) << Log();
    EXPECT_TRUE(WaitGroupState("Yes"));
    EXPECT_TRUE(WaitBar("", "Unsaved changes"));
}

// A download of the loudspeakers' logs that waits for the program's save dialog (another dialog is
// open) is cancelled from the page: the page says so, and nothing is saved.
TEST_F(ProgramProjects, ALoudspeakerLogDownloadIsCancelledFromThePage)
{
    ASSERT_NO_FATAL_FAILURE(ProgramLeftRunning());
    ASSERT_NO_FATAL_FAILURE(OpenView("projects"));
    // The program's open dialog stays open: nothing is answered in it yet.
    ASSERT_TRUE(page.Click("button", "Open\u2026"));
    if (const auto ask = page.WaitFor("dialog", "Save the changes?", std::nullopt, 5000)) {
        ASSERT_TRUE(page.Click("button", "Don\u2019t save", ask));
    }
    ASSERT_TRUE(Browser().WaitUntil("document.querySelector('mv-projects p.outcome').textContent === "
                                    "'Waiting for the program\u2019s open dialog\u2026'"))
        << Browser().Evaluate("document.querySelector('mv-projects p.outcome').textContent").toString().toStdString();

    ASSERT_TRUE(page.Click("link", "Event log"));
    const auto panel = page.WaitFor("region", "Logs kept on the loudspeakers");
    ASSERT_TRUE(panel);
    const QString loudspeaker = QString::fromStdString(rig->devices.at(0).name);
    ASSERT_TRUE(WaitOnPage([&] { return page.Click("checkbox", loudspeaker, panel); }, 20000));
    ASSERT_TRUE(page.Click("button", "Download their logs", panel));
    ASSERT_TRUE(page.WaitFor("button", "Cancel the download", panel, 20000));
    ASSERT_TRUE(page.Click("button", "Cancel the download", panel));
    const QString outcome = "Array.from(document.querySelectorAll('mv-eventlog p.outcome')).map(p => p.textContent)"
                            ".join(' | ')";
    EXPECT_TRUE(Browser().WaitUntil(outcome + ".includes('cancelled')", 30000))
        << Browser().Evaluate(outcome).toString().toStdString() << Log();
    EXPECT_FALSE(Browser().Evaluate(outcome).toString().contains("The logs were downloaded"));
    EXPECT_FALSE(page.Find("button", "Cancel the download", panel));
    // The open dialog is cancelled in turn; the page says nothing was opened.
    AnswerDialog(fs::path());
    ASSERT_TRUE(page.Click("link", "Projects"));
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-projects p.outcome').textContent !== "
                                    "'Waiting for the program\u2019s open dialog\u2026'",
                                    20000));
}

// A page that starts up asks the program whether a venue is open, then starts a new one; a script
// (or another page) may build a venue in between. The page's new venue then keeps that work and
// the page shows it, while the user's own New still starts over.
TEST_F(ProgramProjects, APageStartingUpKeepsAVenueBuiltBeforeItsNewVenue)
{
    // A program of its own, with nothing to open or restore: last in the file, since the tests
    // before share one program.
    if (rig->program.Running())
        rig->program.End();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    // The tests before may leave a recovery copy: it is not this test's venue.
    if (const auto offer = page.WaitFor("dialog", "Restore the unsaved venue?", std::nullopt, 3000)) {
        ASSERT_TRUE(page.Click("button", "Discard the copy", offer));
    }
    ASSERT_TRUE(WaitBar("", "Not saved to a file"));
    ASSERT_TRUE(AddGroup("Built", 2));

    // The request a starting page makes once it has found no venue.
    const QJsonValue kept = Browser().Evaluate(
        "import('/sources/projects.js').then(m => m.newProject({unlessStarted: true})).then(reply => "
        "JSON.stringify({status: reply.status, open: reply.openVenue || null}), error => error.message)");
    const QJsonObject answer = QJsonDocument::fromJson(kept.toString().toUtf8()).object();
    EXPECT_EQ(answer.value("status").toInt(), 409) << kept.toString().toStdString();
    EXPECT_EQ(answer.value("open").toObject().value("dirty").toBool(), true) << kept.toString().toStdString();
    EXPECT_TRUE(WaitBar("", "Unsaved changes"));
    EXPECT_EQ(ProgramsDevices(), 2) << "the built venue's devices are kept\n" << Log();

    // A user's New is not held back.
    const QJsonValue fresh = Browser().Evaluate(
        "import('/sources/projects.js').then(m => m.newProject()).then(reply => reply.status, e => e.message)");
    EXPECT_EQ(fresh.toInt(), 200) << fresh.toVariant().toString().toStdString();
    EXPECT_TRUE(WaitOnPage([&] { return ProgramsDevices() == 0; }, 20000)) << Log();
}

} // namespace
} // namespace PageTest
