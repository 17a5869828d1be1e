// The project commands on their own, over a real file system interface in a temporary folder and
// the recording partners: the start-up project, closing, missing partners and the events they
// raise through the callback they were given.

#include "filemanagementfixture.h"

#include "controlapi/controlapiserver.h"
#include "projectcommands.h"

#include <QDir>

namespace fs = std::filesystem;
using namespace FileManagementTest;

namespace {

// Partners and callbacks write to one shared log, so a test can check the order of calls across
// them. Events are kept in a separate record.
class ProjectCommandsTest : public FileSystemTest::FileSystemFixture {
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        files = &Make();
        // The program's end becomes a log entry, so the test process goes on after a close.
        files->setApplicationExit([this](int code) { calls.Add("exit " + QString::number(code)); });
        QDir().mkpath(Q(documentsPath));
        supervisor = std::make_unique<RecordingSaveSupervisor>(*files, calls);
        autoSave = std::make_unique<RecordingAutoSaveProcessor>(*files, calls, Q(dataPath / "recovery"));
        sync = std::make_unique<RecordingSyncService>(calls);
    }
    void TearDown() override
    {
        // The commands were given bare pointers to the interface and the partners, so they go
        // before the base takes its own parts down.
        commands.reset();
        FileSystemFixture::TearDown();
    }

    // Builds the commands anew over the same partners and returns a reference to them. A second
    // call destroys the earlier object, so a reference from before must not be used again. Without
    // partners the struct stays as it was made, which the commands treat as none being there.
    ProjectCommands& MakeCommands(bool withPartners = true)
    {
        ProjectCommands::Partners partners;
        if (withPartners)
            partners = {supervisor.get(), autoSave.get(), sync.get()};
        commands = std::make_unique<ProjectCommands>(ControlApiServer::GetInstance(), Q(documentsPath), files, partners,
                                                     raised.Raiser(), [this] { calls.Add("closed"); });
        return *commands;
    }

    // The status starts at -1, which no test expects, so a command that never sets one cannot
    // pass.
    static HandlerResponse Fresh()
    {
        HandlerResponse response;
        response.status = -1;
        return response;
    }

    // Declared before the partners, which are handed it by reference, so it outlives them.
    CallLog calls;
    QtFileSystemInterface* files = nullptr;
    std::unique_ptr<RecordingSaveSupervisor> supervisor;
    std::unique_ptr<RecordingAutoSaveProcessor> autoSave;
    std::unique_ptr<RecordingSyncService> sync;
    // The commands' own events, apart from those of the file system interface.
    FileSystemTest::CatalogEvents raised;
    std::unique_ptr<ProjectCommands> commands;
};

TEST_F(ProjectCommandsTest, TheStartupProjectIsReportedOnceAndOnlyWhenItExists)
{
    ProjectCommands& projects = MakeCommands();
    HandlerResponse none = Fresh();
    projects.getStartupConfig(none);
    EXPECT_EQ(none.status, 404);

    // A path whose file is missing stays for a later ask.
    const fs::path show = documentsPath / "Show.malv";
    // The path is set before its file exists. The ask answers 404 but keeps the path, so the next
    // ask succeeds once the file has been written.
    projects.SetStartupConfigPath(Q(show));
    HandlerResponse missing = Fresh();
    projects.getStartupConfig(missing);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(projects.StartupConfigPath(), Q(show));

    Put(show, RecordingSaveSupervisor::Venue.toStdString());
    HandlerResponse found = Fresh();
    projects.getStartupConfig(found);
    EXPECT_EQ(found.status, 200);
    // The path is split for the page: documents/Show.malv gives the name "Show", without its
    // extension, and the folder on its own.
    EXPECT_EQ(found.response.value("configName").toString(), "Show");
    EXPECT_EQ(found.response.value("configPath").toString(), Q(documentsPath));
    EXPECT_EQ(found.response.value("m_isSavedConfigOpened").toBool(), true);
    // A successful answer uses the path up, which is why the third ask gets 404 again.
    EXPECT_TRUE(projects.StartupConfigPath().isEmpty());

    HandlerResponse again = Fresh();
    projects.getStartupConfig(again);
    EXPECT_EQ(again.status, 404);
}

// A page that connects once the venue was started (a second page, say) learns which venue is open
// instead of starting one; before that it learns that none is.
TEST_F(ProjectCommandsTest, WithoutAStartupProjectThePageLearnsWhetherAVenueIsOpen)
{
    ProjectCommands& projects = MakeCommands();
    HandlerResponse before = Fresh();
    projects.getStartupConfig(before);
    EXPECT_EQ(before.status, 404);
    // Both answers without a start-up project are 404, so the page tells them apart by this field
    // and not by the status.
    EXPECT_EQ(before.response.value("isVenueStarted"), false);
    EXPECT_FALSE(before.response.contains("venueName"));

    HandlerResponse made = Fresh();
    projects.newConfig(made, QJsonObject{});
    ASSERT_EQ(made.status, 200);
    HandlerResponse started = Fresh();
    projects.getStartupConfig(started);
    EXPECT_EQ(started.status, 404);
    EXPECT_EQ(started.response.value("isVenueStarted"), true);
    EXPECT_EQ(started.response.value("venueName"), made.response.value("defaultConfigName"));
    // A venue just made has a name but no folder yet, so its path is empty.
    EXPECT_EQ(started.response.value("venuePath"), "");
    EXPECT_EQ(started.response.value("isVenueDirty"), false);

    // A start-up project still comes first, once; after it the open venue is told again.
    const fs::path show = documentsPath / "Show.malv";
    Put(show, RecordingSaveSupervisor::Venue.toStdString());
    projects.SetStartupConfigPath(Q(show));
    HandlerResponse found = Fresh();
    projects.getStartupConfig(found);
    EXPECT_EQ(found.status, 200);
    EXPECT_FALSE(found.response.contains("isVenueStarted"));
    // Asking for the start-up project loads nothing into the recording supervisor here, so the
    // test sets the name and folder that an opened project would have.
    supervisor->SetVenueFileInfo("Show", Q(documentsPath), true);
    HandlerResponse after = Fresh();
    projects.getStartupConfig(after);
    EXPECT_EQ(after.response.value("venueName"), "Show");
    EXPECT_EQ(after.response.value("venuePath"), Q(documentsPath));
}

// A page's start-up asks for a new venue only if none is open: one a script built after the page's
// GET_STARTUP_CONFIG stays, and the page learns it; a user's own New still starts over.
TEST_F(ProjectCommandsTest, AStartingPageNeverStartsANewVenueOverAnOpenOne)
{
    ProjectCommands& projects = MakeCommands();
    // This flag marks the request of a page that is starting; the same command without it is the
    // user's New.
    const QJsonObject starting{{"keepStartedVenue", true}};
    HandlerResponse first = Fresh();
    projects.newConfig(first, starting);
    EXPECT_EQ(first.status, 200) << "nothing open yet: the page starts the venue";
    // Only the first call is compared, since others may follow it in the log.
    EXPECT_EQ(calls.Calls().front(), "NewVenue 1");

    // A fresh program whose venue a script has built before the page asks.
    supervisor->started = false;
    supervisor->edited = true;
    supervisor->SetVenueFileInfo("Built", Q(documentsPath), false);
    // Emptied so that the checks below see only what the later requests cause.
    calls.Clear();
    HandlerResponse refused = Fresh();
    projects.newConfig(refused, starting);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.response.value("isVenueStarted"), true);
    EXPECT_EQ(refused.response.value("venueName"), "Built");
    EXPECT_EQ(refused.response.value("venuePath"), Q(documentsPath));
    EXPECT_EQ(refused.response.value("isVenueDirty"), true);
    EXPECT_TRUE(calls.Calls().empty()) << "nothing is started over the built venue";

    // The user's own New starts over, as it always has.
    HandlerResponse asked = Fresh();
    // Nothing but the missing flag differs from the refused request: the built, edited venue is
    // still there, and now it is replaced.
    projects.newConfig(asked, QJsonObject{});
    EXPECT_EQ(asked.status, 200);
    EXPECT_EQ(calls.Calls().front(), "NewVenue 1");
}

// Runs the close with all partners and with none, and compares the whole log, so a missing, extra
// or misplaced call fails. The callback has to come after the last partner.
TEST_F(ProjectCommandsTest, CloseTellsEachPartnerBeforeItCallsBack)
{
    struct Case {
        bool withPartners;
        std::vector<QString> calls;
    };
    const std::vector<Case> cases{
        {true, {"StopTrackingChanges", "GoOfflineCleanupAll", "DeleteRecoveryInfoFile", "closed"}},
        // Without partners the program ends all the same.
        {false, {"closed"}},
    };
    for (const Case& c : cases) {
        calls.Clear();
        ProjectCommands& projects = MakeCommands(c.withPartners);
        HandlerResponse response = Fresh();
        projects.close(response);
        EXPECT_EQ(response.status, 200);
        // Compared before the event loop runs: the exit is only posted by then, so the response
        // can be filled before the program ends.
        EXPECT_EQ(calls.Calls(), c.calls) << c.withPartners;
        // The program's end is posted to the interface's thread.
        CoreTest::Pump();
        // After the pump the log is the same list with the exit as its last entry.
        std::vector<QString> ended = c.calls;
        ended.push_back("exit 0");
        EXPECT_EQ(calls.Calls(), ended) << c.withPartners;
    }
}

// Runs each command that needs a partner against commands that have none, then a recovery load
// that lacks only autosave. The error text names the missing partner, and neither the log nor the
// events may show a trace.
TEST_F(ProjectCommandsTest, CommandsWithoutTheirPartnerAnswer500AndTouchNothing)
{
    ProjectCommands& projects = MakeCommands(false);
    using Run = std::function<void(HandlerResponse&, FileSystemError&)>;
    const QJsonObject data{{"configPath", Q(documentsPath)}, {"configName", "Show"}};
    const QJsonObject recovery{{"configPath", Q(documentsPath)}, {"configName", "Show"}, {"isOpenFromRecovery", true}};
    const std::vector<std::pair<Run, QString>> cases{
        {[&](HandlerResponse& r, FileSystemError& e) { EXPECT_TRUE(projects.saveConfigAs(r, data, e, MessageInfo{})); },
         "Save and load"},
        {[&](HandlerResponse& r, FileSystemError& e) { projects.saveConfig(r, data, e); }, "Save and load"},
        {[&](HandlerResponse& r, FileSystemError& e) { projects.loadConfig(r, data, e); }, "Save and load"},
        {[&](HandlerResponse& r, FileSystemError& e) { EXPECT_TRUE(projects.openConfig(r, data, e, MessageInfo{})); },
         "Save and load"},
        {[&](HandlerResponse& r, FileSystemError&) { projects.newConfig(r, data); }, "Save and load"},
        {[&](HandlerResponse& r, FileSystemError& e) { projects.importOpenConfig(r, data, e); }, "Save and load"},
        {[&](HandlerResponse& r, FileSystemError&) { projects.getRecoveryFileInfo(r); }, "Autosave"},
        {[&](HandlerResponse& r, FileSystemError&) { projects.deleteRecoveryFileInfo(r); }, "Autosave"},
    };
    int index = 0;
    for (const auto& [run, partner] : cases) {
        HandlerResponse response = Fresh();
        FileSystemError error;
        run(response, error);
        // The index tells which row of the table failed, as several rows expect the same text.
        EXPECT_EQ(response.status, 500) << index;
        EXPECT_EQ(response.response.value("error").toString(), partner + " is not available") << index;
        ++index;
    }
    // A recovery load needs autosave as well as save and load.
    commands = std::make_unique<ProjectCommands>(ControlApiServer::GetInstance(), Q(documentsPath), files,
                                                 ProjectCommands::Partners{supervisor.get(), nullptr, nullptr},
                                                 raised.Raiser(), nullptr);
    HandlerResponse response = Fresh();
    FileSystemError error;
    commands->loadConfig(response, recovery, error);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.response.value("error").toString(), "Autosave is not available");
    // The supervisor was there this time, so an empty log shows that autosave is checked for
    // before the load begins.
    EXPECT_TRUE(calls.Calls().empty());
    EXPECT_TRUE(raised.Raised().empty());
}

// One load that works, one of a file that is not there and one new venue have to raise exactly
// three events, in that order.
TEST_F(ProjectCommandsTest, OutcomesRaiseTheirEventsThroughTheGivenRaiser)
{
    ProjectCommands& projects = MakeCommands();
    Put(documentsPath / "Show.malv", RecordingSaveSupervisor::Venue.toStdString());

    HandlerResponse loaded = Fresh();
    FileSystemError loadedError;
    projects.loadConfig(loaded, {{"configPath", Q(documentsPath)}, {"configName", "Show"}}, loadedError);
    EXPECT_EQ(loaded.status, 200);
    EXPECT_EQ(loaded.response.value("configName").toString(), "Show");

    HandlerResponse gone = Fresh();
    FileSystemError goneError;
    projects.loadConfig(gone, {{"configPath", Q(documentsPath)}, {"configName", "Gone"}}, goneError);
    EXPECT_EQ(gone.status, 404);

    HandlerResponse fresh = Fresh();
    projects.newConfig(fresh, {});
    EXPECT_EQ(fresh.status, 200);

    const auto seen = raised.Raised();
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, 3002);
    // The two load events name their placeholder differently, [FILENAME] on success and [NAME] on
    // failure, so the maps are compared whole.
    EXPECT_EQ(seen[0].second, (std::map<std::string, std::string>{{"[FILENAME]", "Show"}}));
    EXPECT_EQ(seen[1].first, 3006);
    EXPECT_EQ(seen[1].second, (std::map<std::string, std::string>{{"[NAME]", "Gone"}}));
    EXPECT_EQ(seen[2].first, 3001);
    EXPECT_TRUE(seen[2].second.empty());
}

// The object is compared whole, so a key that is added, dropped or renamed fails. The extension is
// left unset and has no key of its own, and size and dates stay the strings they were.
TEST_F(ProjectCommandsTest, AFileRecordCarriesEveryFieldUnderItsListName)
{
    FileInfo info;
    info.path = "/shows";
    info.name = "Arena";
    info.size = "1024";
    info.dateCreated = "1";
    info.dateModified = "2";
    info.dateOpened = "3";
    EXPECT_EQ(ProjectCommands::FileInfoToJson(info), QJsonObject({{"configPath", "/shows"},
                                                                  {"configName", "Arena"},
                                                                  {"configSize", "1024"},
                                                                  {"createdDate", "1"},
                                                                  {"lastModified", "2"},
                                                                  {"lastOpened", "3"}}));
}

} // namespace
