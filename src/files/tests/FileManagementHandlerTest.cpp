// The "FILE_MANAGEMENT" handler through its dispatcher: the command table, the project commands
// with their replies and catalogue events, the start-up project, closing, settings and the
// subscriptions, over a real file system interface in a temporary folder.

#include "filemanagementfixture.h"

#include "controlapi/subject_info/appsettingsfileeventinfo.h"
#include "controlapi/subject_info/subscriptioninfo.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QWindow>

#include <algorithm>

namespace fs = std::filesystem;
using namespace FileManagementTest;
using FileSystemTest::P;

namespace {

using Events = std::vector<std::pair<int, std::map<std::string, std::string>>>;

// The tests share one pattern: Send passes a command to the handler, the reply is compared, then
// the recorders of the base fixture are read. calls lists what the handler asked of its partners,
// in order, events lists the raised catalogue events, and dialogs hands out queued answers and
// keeps the folder proposed. The recorders only grow by themselves, so a test that loops over
// cases clears calls or notes EventCount() before each case.
class FileManagementHandlerTest : public HandlerFixture {
protected:
    void SetUp() override
    {
        HandlerFixture::SetUp();
        MakeHandler();
        // Making a handler already records a SetVenueFileInfo call for the default venue name, so
        // the list is emptied after MakeHandler and not before. Without this, each exact
        // comparison of calls in the tests below would start with a call its command did not make.
        calls.Clear();
    }

    // A project file with the venue document, its folders made.
    static void Project(const fs::path& path) { Put(path, RecordingSaveSupervisor::Venue.toStdString()); }

    // Puts a file into the recent-files list by loading it.
    void Listed(const fs::path& path)
    {
        // The path is split into folder and stem, and stem() takes off just the last extension:
        // "Show.v2.malv" would give "Show.v2". The file must exist already, since the entry comes
        // from a real load. Where a test rebuilds the handler, call this after MakeHandler, so
        // that the new interface holds the entry.
        FileInfo info = Record(path.parent_path(), Q(path.stem()));
        QString content;
        FileSystemError error;
        // A fatal assertion inside a helper ends the helper and not the calling test. After a
        // failed load the test therefore goes on and is likely to fail again at its own checks;
        // the path printed here names the real cause.
        ASSERT_TRUE(files->loadFile(info, content, error, true)) << path;
    }
    std::vector<QString> RecentNames()
    {
        FileSystemError error;
        std::vector<QString> names;
        // The limit of 1000 is far above what a test lists, so nothing is cut off. The names come
        // in the order the interface gives them, which tests compare directly where the opening
        // dates differ and sort first where the dates may be equal.
        for (const FileInfo& info : files->getRecentFiles(error, 1000))
            names.push_back(info.name);
        return names;
    }
    Events NewEvents(std::size_t before)
    {
        // Events raised after the first `before` ones. With three events on record and before = 3,
        // a command that raises two gives exactly those two, at indices 3 and 4. The record is
        // copied once so that both iterators belong to the same vector, and before must not exceed
        // its size, which holds when it was taken from EventCount() earlier in the same test.
        const Events all = events.Raised();
        return Events(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
};

// The position in this array is the command's number: GET_VEYRA_CONFIG_FILES is 0, CLOSE is 15 and
// CANCEL_EVENT_LOG_DOWNLOAD is 59. A name inserted or moved here shifts all the numbers after it,
// and the mapping test then fails for each of them, so the order must follow the handler's own
// numbering.
const char* const AllCommands[] = {"GET_VEYRA_CONFIG_FILES",
                                   "CONFIG_EXISTS",
                                   "SAVE_CONFIG_AS",
                                   "SAVE_CONFIG",
                                   "LOAD_CONFIG",
                                   "OPEN_CONFIG",
                                   "NEW_CONFIG",
                                   "GET_CONFIGS_LIST",
                                   "GET_RECENT_CONFIGS_LIST",
                                   "RENAME_CONFIG",
                                   "DELETE_CONFIG",
                                   "DELETE_ALL_CONFIG",
                                   "DUPLICATE_CONFIG",
                                   "IMPORT_CONFIG",
                                   "SHARE_CONFIG",
                                   "CLOSE",
                                   "SAVE_APP_SETTINGS",
                                   "GET_APP_SETTINGS",
                                   "GET_APPDATA_PATH",
                                   "OPEN_APP_URL",
                                   "SUBSCRIBE_APP_EVENT",
                                   "UNSUBSCRIBE_APP_EVENT",
                                   "SUBSCRIBE_FILE_LOADED",
                                   "UNSUBSCRIBE_FILE_LOADED",
                                   "SUBSCRIBE_VENUE_DIRTY",
                                   "UNSUBSCRIBE_VENUE_DIRTY",
                                   "GET_REMOTE_FILE_SIZE",
                                   "LOAD_ANGULAR_VIEW",
                                   "ACTIVATE_WINDOW",
                                   "GET_STARTUP_CONFIG",
                                   "IMPORT_OPEN_CONFIG",
                                   "OPEN_URL",
                                   "GET_LOGLEVEL",
                                   "GET_DEFAULT_FILE_PATH",
                                   "SET_LOGLEVEL",
                                   "UI_LOGGER",
                                   "GET_AVAILABLE_DISK_SPACE",
                                   "SLEEP_MODE",
                                   "OPEN_HELP_URL",
                                   "SHOW_SWOTA_README",
                                   "IMPORT_CLEAR",
                                   "SUBSCRIBE_FILE_EVENT",
                                   "UNSUBSCRIBE_FILE_EVENT",
                                   "CANCEL_EXIT",
                                   "READ_JSON",
                                   "DEFAULT_APP_SETTINGS",
                                   "SUBSCRIBE_APPSETTINGS_FILE_EVENT",
                                   "UNSUBSCRIBE_APPSETTINGS_FILE_EVENT",
                                   "READ_THEME_JSON",
                                   "SUBSCRIBE_SYSTEM_THEME",
                                   "UNSUBSCRIBE_SYSTEM_THEME",
                                   "FETCH_REMOTE_SAVES",
                                   "SAVE_TO_DEVICES_FLUSH",
                                   "SAVE_TO_DEVICES_ENABLED",
                                   "OPEN_RELEASE_NOTES",
                                   "GET_RECOVERY_FILE_INFO",
                                   "DELETE_RECOVERY_FILE_INFO",
                                   "SAVE_EVENT_LOG_TO_FILE",
                                   "DOWNLOAD_EVENT_LOGS",
                                   "CANCEL_EVENT_LOG_DOWNLOAD"};

// ---- dispatch ----

TEST_F(FileManagementHandlerTest, EveryNameMapsToItsFixedNumber)
{
    // The size is checked fatally before the loop, because the loop indexes up to 59 and a shorter
    // array would be read past its end.
    ASSERT_EQ(std::size(AllCommands), 60u);
    std::vector<std::string> notImplemented;
    for (int number = 0; number < 60; ++number) {
        // The quotes belong to the searched text. Without the closing one, the line for number 1
        // would also be found in those for 10 to 19. The spelling has to match the logged text
        // letter by letter.
        const std::string line = "\"eCommad: " + std::to_string(number) + "\"";
        // The log output is one object for the whole program, and earlier tests have logged
        // command numbers too. Counting before the command and waiting for one line more proves
        // that this very Send wrote it.
        const int before = HLoggerOutput::Get().Count(line);
        // Sent with no other fields, so a command with mandatory fields may well answer 400; what
        // counts here is that the name is known. CLOSE is sent as number 15, and the 44 commands
        // after it must still be served.
        const HandlerResponse response = Send(QString::fromLatin1(AllCommands[number]));
        EXPECT_NE(response.response.value("message"), "Error: Invalid command") << AllCommands[number];
        EXPECT_TRUE(HLoggerOutput::Get().WaitFor(line, before + 1)) << AllCommands[number];
        // The names are gathered in command order, so the comparison after the loop checks both
        // which commands answer 501 and that no other one does: numbers 12, 13 and 14.
        if (response.status == 501)
            notImplemented.push_back(AllCommands[number]);
    }
    // With every partner installed only the platform's refusals remain.
    EXPECT_EQ(notImplemented, (std::vector<std::string>{"DUPLICATE_CONFIG", "IMPORT_CONFIG", "SHARE_CONFIG"}));
}

// With nothing pending, a reset still has the shared manager abort its replies and clear its cache.
TEST_F(FileManagementHandlerTest, AResetWithNothingPendingStillAbortsTheManagersReplies)
{
    // The number in the text is the count of pending operations. It reads 0 here, yet the abort is
    // passed on to the network partner once, which the aborts counter confirms below.
    const std::string line = "Resetting FileManagementHandler, aborting 0 ongoing network operations";
    const int before = HLoggerOutput::Get().Count(line);
    handler->Reset();
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor(line, before + 1));
    EXPECT_EQ(headNetwork.aborts, 1);
    EXPECT_EQ(handler->PendingOperationCount(), 0);
    // The handler goes on serving afterwards.
    EXPECT_EQ(Send(QStringLiteral("CANCEL_EVENT_LOG_DOWNLOAD")).status, 200);
}

// Without the partner a later answer needs, its command is not served.
TEST_F(FileManagementHandlerTest, TheLaterAnswersWithoutTheirPartnersAnswer501)
{
    // The partners are taken away from a handler that is already built, so the refusal has to be
    // decided when the command arrives and not when the handler is made.
    handler->SetHeadRequestNetwork(nullptr);
    handler->SetRemoteSaveFetcher(nullptr);
    handler->SetEventLogSaver(nullptr);
    handler->SetDeviceLogDownloads(nullptr);
    // Each request carries the fields its command needs, so a 400 for a missing field, as in the
    // dispatch table below, cannot hide the 501 that is tested here.
    const std::vector<QJsonObject> requests{
        {{"command", "GET_REMOTE_FILE_SIZE"}, {"fileUrl", "http://127.0.0.1/"}, {"requestId", "r"}},
        {{"command", "FETCH_REMOTE_SAVES"}, {"requestId", "r"}},
        {{"command", "SAVE_EVENT_LOG_TO_FILE"}, {"all", true}},
        {{"command", "DOWNLOAD_EVENT_LOGS"}, {"requestId", "r"}},
    };
    for (const QJsonObject& data : requests) {
        const HandlerResponse response = Send(data);
        EXPECT_EQ(response.status, 501) << Compact(data);
        // The expected text is put together from the command in the request, for example "Not
        // implemented: FETCH_REMOTE_SAVES". The whole object is compared, so a further field in
        // the reply fails too.
        EXPECT_EQ(Compact(response.response),
                  Compact({{"error", "Not implemented: " + data.value("command").toString()}}));
    }
    EXPECT_TRUE(calls.Calls().empty());
    // The refused download leaves no trace on disk: the refusal has to come before the folder for
    // the logs is made.
    EXPECT_FALSE(fs::exists(dataPath / "log_downloads"));
}

// Requests that end in the dispatcher itself or right behind it: unknown names, names that do
// nothing, refusals of the platform and missing mandatory fields. None of them may reach a partner
// or raise an event.
TEST_F(FileManagementHandlerTest, DispatchTable)
{
    // One request with its status and its complete reply as compact JSON. QJsonObject keeps its
    // keys sorted, so the text does not depend on the order in which the handler fills in the
    // fields.
    struct Case {
        QJsonObject data;
        int status;
        std::string reply;
    };
    // The first rows separate two cases that look alike. A command that is missing or not text
    // answers 200 with an empty object, while any text that is no known name, the empty text
    // included, answers 400. The trailing space in "GET_CONFIGS_LIST " shows that names are not
    // trimmed.
    const std::vector<Case> cases{
        // No command, or one that is not text: 200 and nothing else.
        {{}, 200, "{}"},
        {{{"command", 7}}, 200, "{}"},
        {{{"command", QJsonValue::Null}}, 200, "{}"},
        {{{"command", QJsonArray{"CLOSE"}}}, 200, "{}"},
        // Exact, case-sensitive names; the refusal does not repeat the name.
        {{{"command", "get_configs_list"}}, 400, R"({"message":"Error: Invalid command"})"},
        {{{"command", "GET_CONFIGS_LIST "}}, 400, R"({"message":"Error: Invalid command"})"},
        {{{"command", ""}}, 400, R"({"message":"Error: Invalid command"})"},
        // Names without a branch.
        {{{"command", "GET_DEFAULT_FILE_PATH"}}, 200, "{}"},
        {{{"command", "IMPORT_CLEAR"}}, 200, "{}"},
        {{{"command", "SUBSCRIBE_FILE_EVENT"}}, 200, "{}"},
        {{{"command", "UNSUBSCRIBE_FILE_EVENT"}}, 200, "{}"},
        // Nothing is duplicated: the page learns so.
        {{{"command", "DUPLICATE_CONFIG"}}, 501, R"({"error":"Duplicate not supported on this platform"})"},
        {{{"command", "IMPORT_CONFIG"}}, 501, R"({"error":"Import not supported on this platform"})"},
        {{{"command", "SHARE_CONFIG"}}, 501, R"({"error":"Share not supported on this platform"})"},
        // Nothing to cancel.
        {{{"command", "CANCEL_EVENT_LOG_DOWNLOAD"}}, 200, "{}"},
        // Mandatory fields (presence only).
        {{{"command", "GET_REMOTE_FILE_SIZE"}, {"requestId", "r1"}},
         400,
         R"({"error":"Failed to get remote file size: fileUrl and requestID fields must not be empty"})"},
        {{{"command", "FETCH_REMOTE_SAVES"}},
         400,
         R"({"error":"Failed to fetch remote save data: requestID field must not be empty"})"},
        {{{"command", "DOWNLOAD_EVENT_LOGS"}, {"deviceGuids", QJsonArray{"g"}}},
         400,
         R"({"error":"requestId is required"})"},
    };
    for (const Case& c : cases) {
        const HandlerResponse response = Send(c.data);
        EXPECT_EQ(response.status, c.status) << Compact(c.data);
        EXPECT_EQ(Compact(response.response), c.reply) << Compact(c.data);
    }
    // Neither recorder is cleared within the loop, so these two checks cover the whole table at
    // once. When one fails, its content has to tell which row was the cause.
    EXPECT_TRUE(events.Raised().empty());
    EXPECT_TRUE(calls.Calls().empty());
}

TEST_F(FileManagementHandlerTest, AFreshHandlerHasNamedTheVenueAndMadeTheDocumentsFolder)
{
    handler.reset();
    // The handler built in SetUp has already made this folder. It has to be gone before the next
    // handler is built, or the check below would pass without that handler doing anything.
    fs::remove_all(documentsPath);
    MakeHandler();
    EXPECT_TRUE(fs::is_directory(documentsPath));
    // Taken names are skipped: the venue gets the next free one.
    Project(documentsPath / "Untitled 1.malv");
    // With 1 and 3 taken, the lowest free number is 2. A handler that counted the files or went on
    // after the highest number would arrive at 3 or 4 instead.
    Project(documentsPath / "Untitled 3.malv");
    calls.Clear();
    MakeHandler();
    // The recorded call reads name, folder and flag, separated by bars. "Untitled 2||0" is
    // therefore a venue with a name but no folder and the flag false, which tells it from a venue
    // that belongs to a file, such as "Kept|<folder>|1" further down.
    EXPECT_EQ(calls.Calls(), std::vector<QString>{"SetVenueFileInfo Untitled 2||0"});
}

// ---- save, load, open, new ----

TEST_F(FileManagementHandlerTest, SaveConfigAsCancelledReportsWithoutAnEvent)
{
    // No answer queued: the dialog is cancelled.
    const HandlerResponse response = Send("SAVE_CONFIG_AS", {{"configName", "Arena"}});
    EXPECT_EQ(response.status, 304);
    EXPECT_EQ(Compact(response.response), R"({"error":"User canceled the operation."})");
    EXPECT_TRUE(events.Raised().empty());
    // The supervisor is asked for the venue although the dialog is then cancelled. No
    // MarkVenueSaved follows, since nothing was written, and the 304 tells the page that this is
    // not a failure.
    EXPECT_EQ(calls.Calls(), std::vector<QString>{"SaveVenue Arena saveAs=1 archive=0"});
    ASSERT_EQ(dialogs->calls().size(), 1u);
    // The request names no folder, so the dialog is offered the documents folder joined with the
    // requested name.
    EXPECT_EQ(dialogs->calls()[0].folder, Q(documentsPath / "Arena"));
}

TEST_F(FileManagementHandlerTest, SaveConfigAsWritesTheChosenFileOrRaises3004)
{
    // The answer has no extension and its folder does not exist yet. The save has to make "shows"
    // and add the extension, which gives "Arena Final.malv" on disk while the reply keeps the bare
    // name.
    dialogs->queueAnswer(Q(folder / "shows" / "Arena Final"));
    HandlerResponse response = Send("SAVE_CONFIG_AS", {{"configName", "Arena"}});
    EXPECT_EQ(response.status, 200);
    // The reply describes the file chosen in the dialog and not the one requested: "Arena" was
    // asked for, "Arena Final" in "shows" was written, and the page has to go on with the second.
    EXPECT_EQ(response.response.value("configPath"), Q(folder / "shows"));
    EXPECT_EQ(response.response.value("configName"), "Arena Final");
    EXPECT_TRUE(response.response.contains("lastOpened")); // the record's dateOpened, which a save leaves as it was
    EXPECT_FALSE(response.response.contains("error"));
    EXPECT_EQ(Get(folder / "shows" / "Arena Final.malv"), RecordingSaveSupervisor::Venue.toStdString());
    // MarkVenueSaved comes after SaveVenue and carries the chosen folder and name. It stands for a
    // finished write, which is why the failing save below must end without it.
    EXPECT_EQ(calls.Calls(), (std::vector<QString>{"SaveVenue Arena saveAs=1 archive=0",
                                                   "MarkVenueSaved " + Q(folder / "shows") + "/Arena Final"}));
    EXPECT_TRUE(events.Raised().empty());

    // A folder that cannot be made: the failure is an event.
    Put(folder / "plain.txt", "x");
    // plain.txt is an ordinary file, so no folder can be made at that path. This makes the write
    // fail in the same way for any account, without relying on permissions.
    dialogs->queueAnswer(Q(folder / "plain.txt" / "Arena"));
    calls.Clear();
    response = Send("SAVE_CONFIG_AS", {{"configName", "Arena"}});
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.response.keys(), QStringList{"error"});
    EXPECT_EQ(events.Raised(), (Events{{3004, {{"[NAME]", "Arena"}}}}));
    // Just the request for the content is on record. Marking the venue as saved after a failed
    // write would make the program treat unsaved work as stored.
    EXPECT_EQ(calls.Calls(), std::vector<QString>{"SaveVenue Arena saveAs=1 archive=0"});
}

// Saving to a known place differs from SAVE_CONFIG_AS in two ways: the target comes wholly from
// the request, and a failure is told by the reply alone, with no catalogue event.
TEST_F(FileManagementHandlerTest, SaveConfigWritesWithoutADialogAndNeverRaises)
{
    HandlerResponse response = Send("SAVE_CONFIG", {{"configPath", Q(documentsPath)}, {"configName", "Gig"}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.response.value("configName"), "Gig");
    EXPECT_EQ(Get(documentsPath / "Gig.malv"), RecordingSaveSupervisor::Venue.toStdString());
    EXPECT_TRUE(dialogs->calls().empty());
    // back() checks that marking the venue is the last thing the command does, whatever the
    // supervisor was asked before.
    EXPECT_EQ(calls.Calls().back(), "MarkVenueSaved " + Q(documentsPath) + "/Gig");

    // A name that is not one path component is refused as a failed write.
    response = Send("SAVE_CONFIG", {{"configPath", Q(documentsPath)}, {"configName", "../Gig"}});
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.response.value("error"), "An internal error occurred while trying to save the file.");
    // "../Gig" would lead out of the documents folder into the one above it, so that is the place
    // to look for a file that must not exist.
    EXPECT_FALSE(fs::exists(folder / "Gig.malv"));
    EXPECT_TRUE(events.Raised().empty());
}

// Which events a load raises depends on the outcome and on where the file comes from. Success
// gives 3002. A missing file gives 3006, or 1006 with the device's qnid when it was to come from a
// device. A file without access gives 3007, and for a device file 1006 follows it, in that order.
TEST_F(FileManagementHandlerTest, LoadConfigEventMatrix)
{
    Project(documentsPath / "Show.malv");
    Put(documentsPath / "Locked.malv" / "inside", "a folder where a project should be"); // opens, reads nothing
    // Access is decided by this injected check and not by permissions on disk, so the 403 rows
    // behave alike for any account that runs the tests.
    files->setReadabilityCheck([](const QString& path) { return !path.endsWith("Locked.malv"); });
    const QString docs = Q(documentsPath);

    // One load with the events it raises and the single call the supervisor must get. The call
    // shows which way of loading was taken, and dialog=0 that no file dialog was asked for.
    struct Case {
        const char* what;
        QJsonObject data;
        int status;
        Events events;
        QString call;
    };
    // A flag counts only when it is the JSON value true: the text "true" and the number 1 lead to
    // an ordinary LoadVenue and to the 3006 of an ordinary load. A missing qnid does not suppress
    // event 1006, it just leaves the parameter empty.
    const std::vector<Case> cases{
        {"a file",
         {{"configPath", docs}, {"configName", "Show"}},
         200,
         {{3002, {{"[FILENAME]", "Show"}}}},
         "LoadVenue " + docs + "/Show dialog=0"},
        {"a missing file",
         {{"configPath", docs}, {"configName", "Gone"}},
         404,
         {{3006, {{"[NAME]", "Gone"}}}},
         "LoadVenue " + docs + "/Gone dialog=0"},
        {"a missing file fetched from a device",
         {{"configPath", docs}, {"configName", "Gone"}, {"isOpenFromNetwork", true}, {"sourceQnid", "spk-7"}},
         404,
         {{1006, {{"[QNID]", "spk-7"}}}},
         "LoadVenueFromNetwork " + docs + "/Gone"},
        {"a device file without its qnid",
         {{"configPath", docs}, {"configName", "Gone"}, {"isOpenFromNetwork", true}},
         404,
         {{1006, {{"[QNID]", ""}}}},
         "LoadVenueFromNetwork " + docs + "/Gone"},
        {"a file without access",
         {{"configPath", docs}, {"configName", "Locked"}},
         403,
         {{3007, {{"[NAME]", "Locked"}}}},
         "LoadVenue " + docs + "/Locked dialog=0"},
        {"a device file without access",
         {{"configPath", docs}, {"configName", "Locked"}, {"isOpenFromNetwork", true}, {"sourceQnid", "q"}},
         403,
         {{3007, {{"[NAME]", "Locked"}}}, {1006, {{"[QNID]", "q"}}}},
         "LoadVenueFromNetwork " + docs + "/Locked"},
        {"both flags: from the network",
         {{"configPath", docs}, {"configName", "Show"}, {"isOpenFromNetwork", true}, {"isOpenFromRecovery", true}},
         200,
         {{3002, {{"[FILENAME]", "Show"}}}},
         "LoadVenueFromNetwork " + docs + "/Show"},
        {"flags that are not booleans",
         {{"configPath", docs}, {"configName", "Gone"}, {"isOpenFromNetwork", "true"}, {"isOpenFromRecovery", 1}},
         404,
         {{3006, {{"[NAME]", "Gone"}}}},
         "LoadVenue " + docs + "/Gone dialog=0"},
    };
    for (const Case& c : cases) {
        calls.Clear();
        // Events are not cleared between the cases, so their number is noted first and NewEvents
        // leaves out those of earlier rows.
        const std::size_t before = EventCount();
        const HandlerResponse response = Send("LOAD_CONFIG", c.data);
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(NewEvents(before), c.events) << c.what;
        EXPECT_EQ(calls.Calls(), std::vector<QString>{c.call}) << c.what;
        if (c.status == 200) {
            EXPECT_EQ(response.response.value("configPath"), docs) << c.what;
            EXPECT_EQ(response.response.value("configName"), "Show") << c.what;
            EXPECT_TRUE(response.response.contains("lastOpened")) << c.what;
            EXPECT_FALSE(response.response.contains("error")) << c.what;
        } else {
            // A failed load answers with the error alone. The page cannot mistake the requested
            // path for a loaded one, since neither configPath nor configName is there.
            EXPECT_EQ(response.response.keys(), QStringList{"error"}) << c.what;
        }
    }
}

TEST_F(FileManagementHandlerTest, LoadConfigFromTheRecoveryCopy)
{
    const QString docs = Q(documentsPath);
    // configPath and configName are not used for a recovery load, hence the name "ignored". The
    // two recovery fields say where the venue was last saved, here docs and "Arena". They give the
    // venue its name after loading and decide recoveryLastSavedFileExists.
    const QJsonObject request{{"configPath", docs},
                              {"configName", "ignored"},
                              {"isOpenFromRecovery", true},
                              {"recoveryLastSavedPath", docs},
                              {"recoveryVenueName", "Arena"}};

    // No archive: 500 with the fixed text, no event of the handler's.
    HandlerResponse response = Send("LOAD_CONFIG", request);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(Compact(response.response), R"({"error":"Failed to unzip recovery file"})");
    // Unpacking comes first and its failure ends the command: no LoadVenueFromRecoveryFile is
    // recorded, and the reply does not carry the flag about the last saved file either.
    EXPECT_EQ(calls.Calls(), std::vector<QString>{"UnzipRecoveryFile"});
    EXPECT_TRUE(events.Raised().empty());

    // An archive: the unpacked copy loads under the recovery name; the last saved file is gone.
    fs::create_directories(RecoveryFolder());
    FileInfo archive = Record(RecoveryFolder(), "recovery");
    // The archive is packed by the same file interface that has to unpack it, from the venue text,
    // so the load below gets real content and not just a file with the right name.
    ASSERT_TRUE(files->zipFile(archive, RecordingSaveSupervisor::Venue.toUtf8()));
    calls.Clear();
    response = Send("LOAD_CONFIG", request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.response.value("configPath"), Q(RecoveryFolder()));
    EXPECT_EQ(response.response.value("configName"), "recovery");
    // False because Arena.malv has not been put into the documents folder yet. It is added further
    // down, and the same request then reports true.
    EXPECT_EQ(response.response.value("recoveryLastSavedFileExists"), false);
    EXPECT_EQ(calls.Calls(),
              (std::vector<QString>{"UnzipRecoveryFile", "LoadVenueFromRecoveryFile " + Q(RecoveryFolder()) +
                                                             "/recovery as " + docs + "/Arena"}));
    EXPECT_EQ(events.Raised(), (Events{{3002, {{"[FILENAME]", "recovery"}}}}));

    // The flag is known before the outcome: a failed load still carries it.
    Project(documentsPath / "Arena.malv");
    // From here on the supervisor refuses what it is given to load, although the file was unpacked
    // and read. Its own error text has to reach the reply unchanged.
    supervisor->refuseLoads = true;
    response = Send("LOAD_CONFIG", request);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.response.value("recoveryLastSavedFileExists"), true);
    EXPECT_EQ(response.response.value("error"), "Venue refused by the test");
    EXPECT_FALSE(response.response.contains("configPath"));
    // The events were not cleared since the start of the test, so the one on record is the 3002 of
    // the successful load.
    EXPECT_EQ(events.Raised().size(), 1u); // no 3006 for the recovery copy
}

TEST_F(FileManagementHandlerTest, OpenConfigThroughTheDialogAndFromTheExamples)
{
    Project(documentsPath / "Picked.malv");
    Project(dataPath / "Examples" / "Stadium.malv");
    struct Case {
        const char* what;
        QJsonObject data;
        QString answer; // empty: cancelled
        int status;
        Events events;
        QString call;
    };
    // The codes differ from their neighbours on purpose of the test: a cancelled open answers 406
    // where a cancelled save answers 304, and a chosen file that is missing raises 3003 where
    // LOAD_CONFIG raises 3006. The three ordinary rows record the same call, with an empty name
    // after the folder, because the supervisor is asked before a file is chosen.
    const std::vector<Case> cases{
        {"cancelled", {}, QString(), 406, {}, "LoadVenue " + Q(documentsPath) + "/ dialog=1"},
        {"chosen",
         {},
         Q(documentsPath / "Picked.malv"),
         200,
         {{3002, {{"[FILENAME]", "Picked"}}}},
         "LoadVenue " + Q(documentsPath) + "/ dialog=1"},
        {"an example",
         {{"openExamplesDirectory", true}},
         Q(dataPath / "Examples" / "Stadium.malv"),
         200,
         {{3002, {{"[FILENAME]", "Stadium"}}}},
         "LoadVenueAsExample " + Q(dataPath / "Examples")},
        {"a chosen file that went away",
         {},
         Q(documentsPath / "Vanished.malv"),
         404,
         {{3003, {{"[NAME]", "Vanished"}}}},
         "LoadVenue " + Q(documentsPath) + "/ dialog=1"},
    };
    for (const Case& c : cases) {
        calls.Clear();
        // An answer stays queued until a dialog takes it, so nothing may be queued for the
        // cancelled row. An unused answer would be handed to the next case and shift all the
        // following ones.
        if (!c.answer.isEmpty())
            dialogs->queueAnswer(c.answer);
        const std::size_t before = EventCount();
        const HandlerResponse response = Send("OPEN_CONFIG", c.data);
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(NewEvents(before), c.events) << c.what;
        EXPECT_EQ(calls.Calls(), std::vector<QString>{c.call}) << c.what;
        if (c.status == 200) {
            // The reply gives the folder of the file that was picked, which need not be the one
            // the dialog opened in.
            EXPECT_EQ(response.response.value("configPath"), Q(P(c.answer).parent_path())) << c.what;
        } else {
            EXPECT_EQ(response.response.keys(), QStringList{"error"}) << c.what;
        }
    }
    ASSERT_EQ(dialogs->calls().size(), 4u);
    // Index 2 is the examples row. The flag changes the folder the dialog starts in, besides the
    // way the venue is loaded.
    EXPECT_EQ(dialogs->calls()[2].folder, Q(dataPath / "Examples"));
}

TEST_F(FileManagementHandlerTest, NewConfigDropsTheRecoveryInfoUnlessTold)
{
    // With "Untitled 1" taken, the new venue is called "Untitled 2". All four cases expect this
    // same name, since a new venue is not written to disk and so does not use up its number.
    Project(documentsPath / "Untitled 1.malv");
    struct Case {
        QJsonObject data;
        QString call;
    };
    // The default applies to a missing field alone: absent means that the recovery info is
    // dropped. A field that is present but no boolean, such as "yes", reads as false and keeps it,
    // which is the choice that loses nothing.
    const std::vector<Case> cases{
        {{}, "NewVenue 1"},
        {{{"deleteRecoveryInfoFile", true}}, "NewVenue 1"},
        {{{"deleteRecoveryInfoFile", false}}, "NewVenue 0"},
        {{{"deleteRecoveryInfoFile", "yes"}}, "NewVenue 0"}, // present but not a boolean
    };
    for (const Case& c : cases) {
        calls.Clear();
        const std::size_t before = EventCount();
        const HandlerResponse response = Send("NEW_CONFIG", c.data);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(Compact(response.response), R"({"defaultConfigName":"Untitled 2"})");
        // The order is part of the check: the venue is made first and named second.
        EXPECT_EQ(calls.Calls(), (std::vector<QString>{c.call, "SetVenueFileInfo Untitled 2||0"})) << Compact(c.data);
        EXPECT_EQ(NewEvents(before), (Events{{3001, {}}}));
    }
}

// ---- lists ----

TEST_F(FileManagementHandlerTest, ConfigsListScansTheDocumentsThenAddsOutsideRecentFiles)
{
    // The data folder inside the documents folder, so the scan meets the examples.
    handler.reset();
    // The folder has to be moved while no handler exists, because MakeHandler passes dataPath on
    // when it builds the next one.
    dataPath = documentsPath / "data";
    MakeHandler();
    Project(documentsPath / "Mine.malv");
    Project(documentsPath / "sub" / "Deep.malv");
    Project(dataPath / "Examples" / "Example.malv");
    // This project lies outside the scanned folder, so the recent-files list is the single way for
    // it to get into the reply.
    Project(folder / "elsewhere" / "Outside.malv");
    Listed(documentsPath / "Mine.malv"); // inside: listed once, from the scan
    Listed(folder / "elsewhere" / "Outside.malv");
    // An inbox of handed-over files beside the documents, six parts deep.
    QStringList parts = Q(documentsPath).split('/', Qt::SkipEmptyParts);
    fs::path inbox = documentsPath;
    // The path is filled up to five parts before the sixth is added. A documents folder
    // /tmp/x/documents has three, so p3 and p4 are appended and the inbox becomes
    // /tmp/x/documents/p3/p4/App/Documents/Inbox. parts and inbox have to grow together, or the
    // sixth part would be taken from the wrong place.
    while (parts.size() < 5) {
        const QString pad = "p" + QString::number(parts.size());
        parts.append(pad);
        inbox /= P(pad);
    }
    // When the documents path is longer than five parts, its own sixth part is used instead of
    // "App". The inbox still lies below the documents folder, so the scan comes across
    // Handed.malv, and its absence from the expected names shows that it was left out.
    inbox = inbox / P(parts.size() == 5 ? QStringLiteral("App") : parts.at(5)) / "Documents" / "Inbox";
    Project(inbox / "Handed.malv");

    const HandlerResponse response = Send("GET_CONFIGS_LIST");
    ASSERT_EQ(response.status, 200);
    std::vector<QString> names;
    for (const QJsonValue& entry : response.response.value("configList").toArray())
        names.push_back(entry.toObject().value("configName").toString());
    // The last name is kept out of the sort. Outside must already be at the end, because recent
    // files from elsewhere are added after the scanned ones; sorting the whole list would hide a
    // wrong order.
    std::sort(names.begin(), names.end() - 1); // the scan's order is the file system's
    EXPECT_EQ(names, (std::vector<QString>{"Deep", "Mine", "Outside"}));

    const QJsonObject outside = response.response.value("configList").toArray().last().toObject();
    // keys() returns the names sorted, so this compares the full set of fields in an entry without
    // regard to the order they were written in.
    EXPECT_EQ(outside.keys(),
              (QStringList{"configName", "configPath", "configSize", "createdDate", "lastModified", "lastOpened"}));
    EXPECT_EQ(outside.value("configPath"), Q(folder / "elsewhere"));
    // The size is sent as text and not as a number. Comparing it with the length of the QString
    // works as long as the venue text is plain ASCII, where one character is one byte in the file.
    EXPECT_EQ(outside.value("configSize"), QString::number(RecordingSaveSupervisor::Venue.size()));
}

TEST_F(FileManagementHandlerTest, RecentConfigsListGivesTheRequestedCountNewestFirst)
{
    for (const char* name : {"One", "Two", "Three"}) {
        Project(documentsPath / (std::string(name) + ".malv"));
        Listed(documentsPath / (std::string(name) + ".malv"));
    }
    // Undefined stands for a request without the field. It is tested for below and then not
    // inserted, so the handler sees an absent key and not a null.
    struct Case {
        QJsonValue count;
        std::size_t expected;
    };
    // Three files are listed. A count of 2 gives 2 and 100 gives the 3 there are. A missing count,
    // the text "2" and -1 give an empty list with status 200, so a bad count is neither an error
    // nor taken as "all".
    for (const Case& c : std::vector<Case>{{2, 2}, {100, 3}, {QJsonValue::Undefined, 0}, {"2", 0}, {-1, 0}}) {
        QJsonObject data;
        if (!c.count.isUndefined())
            data.insert("recentConfigCount", c.count);
        const HandlerResponse response = Send("GET_RECENT_CONFIGS_LIST", data);
        EXPECT_EQ(response.status, 200);
        const QJsonArray list = response.response.value("recentConfigList").toArray();
        EXPECT_EQ(static_cast<std::size_t>(list.size()), c.expected) << c.count.toVariant().toString().toStdString();
        for (const QJsonValue& entry : list)
            EXPECT_EQ(entry.toObject().value("configPath"), Q(documentsPath));
    }
}

TEST_F(FileManagementHandlerTest, ConfigExistsAnswersForOneComponentNamesOnly)
{
    Project(documentsPath / "Here.malv");
    // The escaping name points at a file that does exist. The false for "../Escaped" is thus a
    // refusal of the name and not just the answer for a missing file.
    Project(folder / "Escaped.malv");
    struct Case {
        QString name;
        bool result;
    };
    for (const Case& c : std::vector<Case>{{"Here", true}, {"Nowhere", false}, {"../Escaped", false}, {"..", false}}) {
        const HandlerResponse response =
            Send("CONFIG_EXISTS", {{"configPath", Q(documentsPath)}, {"configName", c.name}});
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(Compact(response.response), std::string(R"({"result":)") + (c.result ? "true" : "false") + "}")
            << c.name.toStdString();
    }
}

TEST_F(FileManagementHandlerTest, VeyraConfigFilesNameTheDesignFilePerModel)
{
    const fs::path definitions = dataPath / "DefinitionFiles";
    Put(definitions / "OdalinDesignFiles" / "OdalinDesign_T4.xml", "<d/>");
    Put(definitions / "OdalinDesignFiles" / "OdalinDesign_B2.xml", "<d/>");
    Put(definitions / "QuentaInterfaceDefinitionFiles" / "interface.xml", "<i/>");
    Put(definitions / "OdalinDefinitionFiles" / "classes.xml", "<c/>");
    const HandlerResponse response = Send("GET_VEYRA_CONFIG_FILES");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.response.value("T4"), Q(definitions / "OdalinDesignFiles" / "OdalinDesign_T4.xml"));
    EXPECT_EQ(response.response.value("B2"), Q(definitions / "OdalinDesignFiles" / "OdalinDesign_B2.xml"));
    // A model without a design file is answered with an empty text. The key itself must be there:
    // a missing key would give an undefined value, which does not equal "".
    EXPECT_EQ(response.response.value("T7"), "");
    EXPECT_EQ(response.response.value("B5"), "");
    // The array is compared in order: the interface definition comes before the class definition,
    // although the files were written to disk in no order that a folder listing would have to
    // keep.
    EXPECT_EQ(response.response.value("objectFilePaths").toArray(),
              (QJsonArray{Q(definitions / "QuentaInterfaceDefinitionFiles" / "interface.xml"),
                          Q(definitions / "OdalinDefinitionFiles" / "classes.xml")}));
}

// ---- rename and delete ----

TEST_F(FileManagementHandlerTest, RenameConfig)
{
    const QString docs = Q(documentsPath);
    const std::string renameFailed = "Failed to rename the file. An internal error occurred while trying to rename.";
    // One rename, its reply and the state of the disk afterwards. onDisk and untouched are null
    // where a case has no such file to look at.
    struct Case {
        const char* what;
        QString oldName, newName;
        int status;
        std::string error;
        QString replyName;     // on success
        const char* onDisk;    // the file that holds the project afterwards
        const char* untouched; // another file that must keep its content, or null
    };
    // Apart from the missing file, the refusals share one status and one text, so the page cannot
    // tell a taken name from a malformed one. The name with a NUL is in the table because a path
    // handed on as a C string would end there, and the project would land in "Nul" without an
    // error.
    const std::vector<Case> cases{
        {"a listed file", "Listed", "Renamed", 200, "", "Renamed", "Renamed.malv", nullptr},
        // The record keeps its old name when the file is not listed.
        {"an unlisted file", "Unlisted", "Moved", 200, "", "Unlisted", "Moved.malv", nullptr},
        {"a missing file", "Gone", "Other", 404,
         "The file you are trying to rename is no longer available and cannot be opened.", "", nullptr, nullptr},
        // Onto another project: refused, both stay.
        {"onto a taken name", "Keep", "Taken", 500, renameFailed, "", "Keep.malv", "Taken.malv"},
        {"onto itself", "Keep", "Keep", 500, renameFailed, "", "Keep.malv", nullptr},
        {"a new name leaving the folder", "Keep", "../Escaped", 500, renameFailed, "", "Keep.malv", nullptr},
        {"a new name with a folder", "Keep", "sub/Inner", 500, renameFailed, "", "Keep.malv", nullptr},
        {"a new name with a NUL", "Keep", QString("Nul") + QChar(0) + "x", 500, renameFailed, "", "Keep.malv", nullptr},
        {"an empty new name", "Keep", "", 500, renameFailed, "", "Keep.malv", nullptr},
        {"an old name leaving the folder", "../Outside", "Caught", 500, renameFailed, "", nullptr, nullptr},
    };
    // A rename uses up the files it works on, so the folder is rebuilt for each case. Outside.malv
    // lies above the documents folder and has to be removed by itself.
    for (const Case& c : cases) {
        fs::remove_all(documentsPath);
        fs::remove_all(folder / "Outside.malv");
        Project(documentsPath / "Listed.malv");
        Project(documentsPath / "Unlisted.malv");
        Project(documentsPath / "Keep.malv");
        Put(documentsPath / "Taken.malv", "another project");
        Put(folder / "Outside.malv", "outside the folder");
        // The folder "sub" exists, so the new name "sub/Inner" would work if it were tried. The
        // refusal must come from the name and not from a missing folder.
        fs::create_directories(documentsPath / "sub");
        Listed(documentsPath / "Listed.malv");
        // The open venue is the file being renamed.
        supervisor->SetVenueFileInfo(c.oldName, docs, true);
        // Dropped here is the SetVenueFileInfo call the test has just made itself, along with the
        // venue call of any earlier case.
        calls.Clear();

        const HandlerResponse response =
            Send("RENAME_CONFIG", {{"configPath", docs}, {"oldConfigName", c.oldName}, {"newConfigName", c.newName}});
        EXPECT_EQ(response.status, c.status) << c.what;
        if (c.status == 200) {
            EXPECT_EQ(response.response.value("configName"), c.replyName) << c.what;
            EXPECT_EQ(response.response.value("configPath"), docs) << c.what;
            EXPECT_EQ(calls.Calls(), std::vector<QString>{"SetVenueFileInfo " + c.replyName + "|" + docs + "|1"})
                << c.what;
            EXPECT_FALSE(fs::exists(documentsPath / (c.oldName.toStdString() + ".malv"))) << c.what;
        } else {
            EXPECT_EQ(Compact(response.response), R"({"error":")" + c.error + "\"}") << c.what;
            // A refused rename leaves the open venue's name alone. Changing it would send the next
            // save to a file that was never made.
            EXPECT_TRUE(calls.Calls().empty()) << c.what;
        }
        if (c.onDisk) {
            EXPECT_EQ(Get(documentsPath / c.onDisk), RecordingSaveSupervisor::Venue.toStdString()) << c.what;
        }
        if (c.untouched) {
            EXPECT_EQ(Get(documentsPath / c.untouched), "another project") << c.what;
        }
        EXPECT_EQ(Get(folder / "Outside.malv"), "outside the folder") << c.what;
        // These are the places the refused names would lead to: "../Escaped" above the folder,
        // "sub/Inner" inside it, and the empty name at a bare ".malv". They are checked after all
        // the cases, so a successful rename may not leave such a file either.
        EXPECT_FALSE(fs::exists(folder / "Escaped.malv")) << c.what;
        EXPECT_FALSE(fs::exists(documentsPath / "sub" / "Inner.malv")) << c.what;
        EXPECT_FALSE(fs::exists(documentsPath / ".malv")) << c.what;
    }
}

// Renaming a project that is not the open venue leaves the venue's name and folder alone: its
// next save must not go into the renamed file.
TEST_F(FileManagementHandlerTest, RenamingAnotherProjectLeavesTheOpenVenuesName)
{
    const QString docs = Q(documentsPath);
    Project(documentsPath / "Open.malv");
    Project(documentsPath / "Other.malv");
    Listed(documentsPath / "Open.malv");
    Listed(documentsPath / "Other.malv");
    // The open venue is known by folder and name together. The three renames below vary one or the
    // other, and only the last one meets both.
    supervisor->SetVenueFileInfo("Open", docs, true);
    calls.Clear();

    HandlerResponse response =
        Send("RENAME_CONFIG", {{"configPath", docs}, {"oldConfigName", "Other"}, {"newConfigName", "Renamed"}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.response.value("configName").toString(), "Renamed");
    EXPECT_TRUE(fs::exists(documentsPath / "Renamed.malv"));
    // Nothing is recorded although the rename went through, since the file was not that of the
    // venue.
    EXPECT_TRUE(calls.Calls().empty());
    EXPECT_EQ(supervisor->venueName, "Open");

    // The same name in another folder is another file.
    fs::create_directories(folder / "elsewhere");
    Project(folder / "elsewhere" / "Open.malv");
    response = Send("RENAME_CONFIG",
                    {{"configPath", Q(folder / "elsewhere")}, {"oldConfigName", "Open"}, {"newConfigName", "Moved"}});
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(calls.Calls().empty());

    // The open venue's own file renames the venue.
    response = Send("RENAME_CONFIG", {{"configPath", docs}, {"oldConfigName", "Open"}, {"newConfigName", "Kept"}});
    EXPECT_EQ(response.status, 200);
    // calls was not cleared since the first rename, so this single entry also confirms that the
    // two renames before it left the venue alone.
    EXPECT_EQ(calls.Calls(), std::vector<QString>{"SetVenueFileInfo Kept|" + docs + "|1"});
}

TEST_F(FileManagementHandlerTest, RenamingAListedFileRenamesItsRecentEntry)
{
    Project(documentsPath / "Before.malv");
    Listed(documentsPath / "Before.malv");
    // An empty extension in the record means the project extension.
    FileInfo info = Record(documentsPath, "Before");
    FileSystemError error;
    // The interface is called directly here, without a command. renameFile updates the record
    // passed to it, so the caller gets the new name and the extension that was filled in, and it
    // changes the matching entry in the recent files.
    ASSERT_TRUE(files->renameFile(info, "After", error));
    EXPECT_EQ(info.name, "After");
    EXPECT_EQ(info.extension, ".malv");
    EXPECT_EQ(RecentNames(), std::vector<QString>{"After"});
    // The list in memory was checked above; this looks at the stored file, which must have been
    // rewritten as well, or the old name would come back at the next start.
    EXPECT_NE(Get(RecentFilesJson()).find("\"name\":\"After\""), std::string::npos);
}

// A delete concerns two places, the file on disk and its entry in the recent files. Each case
// checks both, so that a failed delete does not lose the entry and a delete of an unlisted file
// does not disturb the others.
TEST_F(FileManagementHandlerTest, DeleteConfig)
{
    const QString docs = Q(documentsPath);
    const std::string deleteFailed = "Failed to delete the file. An internal error occurred while trying to delete.";
    struct Case {
        const char* what;
        QString name;
        int status;
        std::string error;
        std::vector<QString> recent; // the list afterwards
    };
    // In the first row the project lacks its write permission and still has to go, together with
    // its entry. The missing file answers 404 and not 500, which separates a file that is already
    // gone from one that resists.
    const std::vector<Case> cases{
        {"a read-only listed file", "ReadOnly", 200, "", {"Other"}},
        {"an unlisted file", "Unlisted", 200, "", {"Other", "ReadOnly"}},
        {"a missing file",
         "Gone",
         404,
         "The file you are trying to delete is no longer available and cannot be opened.",
         {"Other", "ReadOnly"}},
        // A project that cannot be removed (here a folder in its place) stays.
        {"a locked file", "Locked", 500, deleteFailed, {"Other", "ReadOnly"}},
        {"a name leaving the folder", "../Outside", 500, deleteFailed, {"Other", "ReadOnly"}},
        {"the parent folder itself", "..", 500, deleteFailed, {"Other", "ReadOnly"}},
    };
    for (const Case& c : cases) {
        handler.reset(); // its interface writes the list as it goes
        fs::remove_all(documentsPath);
        // The stored list is removed between dropping the old handler and making the new one. The
        // new interface therefore starts with an empty list, and entries from the case before
        // cannot show up in the comparison.
        fs::remove(RecentFilesJson());
        MakeHandler();
        Project(documentsPath / "ReadOnly.malv");
        Project(documentsPath / "Other.malv");
        Project(documentsPath / "Unlisted.malv");
        Put(documentsPath / "Locked.malv" / "inside", "x");
        Put(folder / "Outside.malv", "outside");
        Listed(documentsPath / "Other.malv");
        Listed(documentsPath / "ReadOnly.malv");
        fs::permissions(documentsPath / "ReadOnly.malv", fs::perms::owner_read | fs::perms::group_read);
        // Without the write bit on this folder, an ordinary account cannot remove the file inside
        // it. The folder stands exactly where the project "Locked" would be, so the command finds
        // something under that name.
        fs::permissions(documentsPath / "Locked.malv",
                        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec);

        const HandlerResponse response = Send("DELETE_CONFIG", {{"configPath", docs}, {"configName", c.name}});
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(Compact(response.response), c.status == 200 ? "{}" : R"({"error":")" + c.error + "\"}") << c.what;
        std::vector<QString> recent = RecentNames();
        std::sort(recent.begin(), recent.end()); // both were opened within one second
        EXPECT_EQ(recent, c.recent) << c.what;
        if (c.status == 200) {
            EXPECT_FALSE(fs::exists(documentsPath / (c.name.toStdString() + ".malv"))) << c.what;
        }
        // Checked after each case: the two names that leave the folder must not reach the file
        // above it, and no case may empty the folder that stands for the locked project.
        EXPECT_TRUE(fs::exists(folder / "Outside.malv")) << c.what;
        EXPECT_TRUE(fs::exists(documentsPath / "Locked.malv" / "inside")) << c.what;
        // Only the owner's write bit is ever added: nothing becomes writable by others.
        const fs::perms locked = fs::status(documentsPath / "Locked.malv").permissions();
        EXPECT_EQ(locked & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << c.what;
    }
}

// A stored recent-files entry.
std::string StoredEntry(const fs::path& folder, const char* name, const char* extension, const char* opened)
{
    return std::string(R"({"dateOpened":")") + opened + R"(","extension":")" + extension + R"(","name":")" + name +
           R"(","path":")" + folder.string() + "\"}";
}

TEST_F(FileManagementHandlerTest, DeleteAllConfigStopsAtTheFirstLockedFile)
{
    handler.reset(); // its interface would write its own list over the stored one
    Put(RecentFilesJson(), "[" + StoredEntry(documentsPath, "First", ".malv", "300") + "," +
                               StoredEntry(documentsPath, "Second", ".malv", "200") + "," +
                               StoredEntry(documentsPath, "Third", ".malv", "100") + "]");
    Project(documentsPath / "First.malv");
    Project(documentsPath / "Third.malv");
    // Second cannot be removed: a folder stands where it should be.
    Put(documentsPath / "Second.malv" / "inside", "x");
    MakeHandler();
    // The order matters and is made sure of first: the test depends on one file that can be
    // removed before the obstacle and one behind it.
    ASSERT_EQ(RecentNames(), (std::vector<QString>{"First", "Second", "Third"}));

    HandlerResponse response = Send("DELETE_ALL_CONFIG");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(Compact(response.response),
              R"({"error":"Failed to delete the file. An internal error occurred while trying to delete."})");
    EXPECT_FALSE(fs::exists(documentsPath / "First.malv"));
    EXPECT_TRUE(fs::exists(documentsPath / "Second.malv"));
    EXPECT_TRUE(fs::exists(documentsPath / "Third.malv"));
    // The list follows the disk step by step: First went and lost its entry, Second failed and
    // keeps it, Third was not reached. Emptying the list at once would make the two remaining
    // projects vanish from view.
    EXPECT_EQ(RecentNames(), (std::vector<QString>{"Second", "Third"}));
    // The file on disk holds the list as it stood when the loop stopped.
    const std::string stored = Get(RecentFilesJson());
    // The quotes are part of the search, so that just a complete name counts. The content is
    // printed on failure, since the position alone tells nothing.
    EXPECT_EQ(stored.find("\"First\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"Third\""), std::string::npos) << stored;
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Failed to remove the file: " + (documentsPath / "Second.malv").string()));

    // Once the obstacle is gone, the rest goes.
    fs::remove_all(documentsPath / "Second.malv");
    // The folder was removed and no project put in its place, so Second is now a missing file. A
    // missing file is logged and its entry dropped, and the loop goes on to Third; only a file
    // that is there and resists stops it.
    response = Send("DELETE_ALL_CONFIG");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Compact(response.response), "{}");
    EXPECT_TRUE(RecentNames().empty());
    EXPECT_FALSE(fs::exists(documentsPath / "Third.malv"));
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Couldn't find file: " + (documentsPath / "Second.malv").string()));
}

TEST_F(FileManagementHandlerTest, DeleteAllConfigUsesTheProjectExtensionForEveryEntry)
{
    handler.reset();
    // The first entry carries the extension ".json", and both Settings.json and Settings.malv
    // exist. The delete goes by the project extension and removes Settings.malv, so the entry's
    // own extension cannot lead it to a file that is no project.
    Put(RecentFilesJson(), "[" + StoredEntry(documentsPath, "Settings", ".json", "200") + "," +
                               StoredEntry(documentsPath, "Missing", ".malv", "100") + "]");
    Project(documentsPath / "Settings.malv");
    Put(documentsPath / "Settings.json", "kept");
    MakeHandler();
    // Other tests log the same warning, so the number of lines so far is noted. The one to come is
    // for the entry "Missing", whose file was not made.
    const int warningsBefore = HLoggerOutput::Get().Count("Couldn't find file: ");

    const HandlerResponse response = Send("DELETE_ALL_CONFIG");
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(fs::exists(documentsPath / "Settings.malv"));
    EXPECT_EQ(Get(documentsPath / "Settings.json"), "kept");
    EXPECT_TRUE(RecentNames().empty());
    EXPECT_FALSE(fs::exists(RecentFilesJson())); // an empty list keeps no file
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Couldn't find file: ", warningsBefore + 1));

    // An empty list is a success.
    EXPECT_EQ(Send("DELETE_ALL_CONFIG").status, 200);
}

// ---- import, start-up project, recovery info ----

TEST_F(FileManagementHandlerTest, ImportOpenConfigNames)
{
    const fs::path outside = folder / "usb";
    Project(outside / "Show.v2.malv");
    Project(outside / "Plain.malv");
    Project(outside / "Taken.malv");
    Put(documentsPath / "Taken.malv", "already here");
    // The source of the escaping name exists: usb/../Escape.malv is this file. The 500 expected
    // for it is therefore a refusal of the name, where a merely missing file would give 404.
    Put(folder / "Escape.malv", "outside");
    struct Case {
        QString name;
        int status;
        QString imported; // the name in the documents folder
    };
    // The name is taken apart before anything is copied. "Show.v2.malv" loses just ".malv" and
    // keeps its inner dot, while "Plain" without an extension still finds Plain.malv.
    const std::vector<Case> cases{
        {"Show.v2.malv", 200, "Show.v2"},                              // cut at the last dot
        {"Plain", 200, "Plain"},                                       // no dot: taken whole
        {"Taken.malv", 200, "Taken (1)"},                              // a taken name gets the next free one
        {"Missing.malv", 404, ""},        {"../Escape.malv", 500, ""}, // one path component only
    };
    for (const Case& c : cases) {
        calls.Clear();
        const HandlerResponse response =
            Send("IMPORT_OPEN_CONFIG", {{"configPath", Q(outside)}, {"configName", c.name}});
        EXPECT_EQ(response.status, c.status) << c.name.toStdString();
        if (c.status != 200) {
            EXPECT_EQ(response.response.keys(), QStringList{"error"}) << c.name.toStdString();
            // A refused import does not touch the open venue: the supervisor is asked to load only
            // after the copy has been made.
            EXPECT_TRUE(calls.Calls().empty()) << c.name.toStdString();
            continue;
        }
        EXPECT_EQ(response.response.value("configPath"), Q(documentsPath));
        EXPECT_EQ(response.response.value("configName"), c.imported);
        EXPECT_EQ(Get(documentsPath / (c.imported.toStdString() + ".malv")),
                  RecordingSaveSupervisor::Venue.toStdString());
        // The copy in the documents folder is loaded and not the file on the outside, so that a
        // later save goes to the user's folder and not back to the place the project came from.
        EXPECT_EQ(calls.Calls(),
                  std::vector<QString>{"LoadVenue " + Q(documentsPath) + "/" + c.imported + " dialog=0"});
    }
    EXPECT_EQ(Get(documentsPath / "Taken.malv"), "already here");
    EXPECT_FALSE(fs::exists(documentsPath / "Escape.malv"));

    // The copy is made: a load that fails afterwards still answers 200.
    supervisor->refuseLoads = true;
    const HandlerResponse response = Send("IMPORT_OPEN_CONFIG", {{"configPath", Q(outside)}, {"configName", "Plain"}});
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.response.contains("error"));
}

// An import never overwrites the user's own project, also not one in the recent files; a project
// already in the documents folder opens where it is.
TEST_F(FileManagementHandlerTest, AnImportNeverOverwritesARecentProject)
{
    const fs::path outside = folder / "usb";
    Project(outside / "Show.malv");
    Put(documentsPath / "Show.malv", "the user's own show");
    // The extension is left empty, which the interface takes for the project extension.
    FileInfo own;
    own.path = Q(documentsPath);
    own.name = "Show";
    QString content;
    FileSystemError error;
    // Loading puts the user's own project into the recent files, so that an entry with the same
    // name as the import exists both on disk and in the list.
    ASSERT_TRUE(files->loadFile(own, content, error, true)); // now a recent file

    HandlerResponse response = Send("IMPORT_OPEN_CONFIG", {{"configPath", Q(outside)}, {"configName", "Show.malv"}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.response.value("configName"), "Show (1)");
    EXPECT_EQ(Get(documentsPath / "Show.malv"), "the user's own show");
    EXPECT_EQ(Get(documentsPath / "Show (1).malv"), RecordingSaveSupervisor::Venue.toStdString());

    // The documents folder's own file, imported: opened in place, no copy beside it.
    calls.Clear();
    // Source and target folder are now the same. Copying would give the user a second project with
    // the same content, so the call below names the file itself.
    response = Send("IMPORT_OPEN_CONFIG", {{"configPath", Q(documentsPath)}, {"configName", "Show (1).malv"}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.response.value("configName"), "Show (1)");
    EXPECT_FALSE(fs::exists(documentsPath / "Show (2).malv"));
    EXPECT_EQ(calls.Calls(), std::vector<QString>{"LoadVenue " + Q(documentsPath) + "/Show (1) dialog=0"});
}

// A project command names its file by a full folder path and a non-empty name: a relative folder
// would land wherever the program runs, an empty name make a hidden ".malv" no list shows.
TEST_F(FileManagementHandlerTest, EmptyNamesAndRelativeFoldersAreRefused)
{
    const QString documents = Q(documentsPath);
    struct Case {
        const char* name;
        QJsonObject data;
        int status;
        QString error;
    };
    // One text serves all the commands that take a folder. The folder is refused with 400, whereas
    // an empty name answers 500 with the text of a failed save, open or delete.
    const QString folderRefusal = "Error: configPath must name a folder by its full path";
    // A missing folder counts as a relative one, and a name that is not text, such as the number
    // 7, counts as empty. The relative folders cover a plain name, "." and "../x", since each of
    // them would depend on the working directory.
    const std::vector<Case> cases{
        {"save, no name",
         {{"command", "SAVE_CONFIG"}, {"configPath", documents}, {"configName", ""}},
         500,
         "An internal error occurred while trying to save the file."},
        {"save, a number as name",
         {{"command", "SAVE_CONFIG"}, {"configPath", documents}, {"configName", 7}},
         500,
         "An internal error occurred while trying to save the file."},
        {"save, relative",
         {{"command", "SAVE_CONFIG"}, {"configPath", "documents"}, {"configName", "Show"}},
         400,
         folderRefusal},
        {"save, no folder", {{"command", "SAVE_CONFIG"}, {"configName", "Show"}}, 400, folderRefusal},
        {"load, no name",
         {{"command", "LOAD_CONFIG"}, {"configPath", documents}, {"configName", ""}},
         500,
         "Failed to open the file. An internal error occurred while trying to open."},
        {"load, relative",
         {{"command", "LOAD_CONFIG"}, {"configPath", "."}, {"configName", "Show"}},
         400,
         folderRefusal},
        {"delete, no name",
         {{"command", "DELETE_CONFIG"}, {"configPath", documents}, {"configName", ""}},
         500,
         "Failed to delete the file. An internal error occurred while trying to delete."},
        {"delete, relative",
         {{"command", "DELETE_CONFIG"}, {"configPath", "../x"}, {"configName", "Show"}},
         400,
         folderRefusal},
        {"rename, relative",
         {{"command", "RENAME_CONFIG"}, {"configPath", "x"}, {"oldConfigName", "A"}, {"newConfigName", "B"}},
         400,
         folderRefusal},
        {"import, relative",
         {{"command", "IMPORT_OPEN_CONFIG"}, {"configPath", "usb"}, {"configName", "Show"}},
         400,
         folderRefusal},
    };
    // With this file in place, an empty name would find something: the load could open it, the
    // delete remove it and the save overwrite it. Its unchanged content at the end shows that none
    // of them did.
    Put(documentsPath / ".malv", "hidden");
    for (const Case& c : cases) {
        calls.Clear();
        const HandlerResponse response = Send(c.data);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.response.value("error").toString(), c.error) << c.name;
        // Just MarkVenueSaved is ruled out. Other calls may be on record, as a save can ask the
        // supervisor for the content before its target is refused.
        const std::vector<QString> made = calls.Calls();
        EXPECT_TRUE(std::none_of(made.begin(), made.end(), [](const QString& call) {
            return call.startsWith("MarkVenueSaved");
        })) << c.name;
    }
    EXPECT_EQ(Get(documentsPath / ".malv"), "hidden");
    EXPECT_FALSE(fs::exists(folder / "documents" / "Show.malv.tmp"));
}

TEST_F(FileManagementHandlerTest, StartupConfigIsReportedOnceWhenItsFileExists)
{
    EXPECT_EQ(Send("GET_STARTUP_CONFIG").status, 404);

    // Both extensions come off this name: Arena.malv.malv is reported as "Arena".
    const fs::path project = folder / "Shows" / "Arena.malv.malv";
    handler->setStartupConfigPath(Q(project));
    // Not there yet: 404, and the path waits.
    HandlerResponse response = Send("GET_STARTUP_CONFIG");
    // A path that is set but whose file is missing is not used up by asking. Once the file is
    // there, the same path is reported without being set again.
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(Compact(response.response), R"({"isVenueStarted":false})");
    Project(project);
    response = Send("GET_STARTUP_CONFIG");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Compact(response.response), R"({"configName":"Arena","configPath":")" + (folder / "Shows").string() +
                                              R"(","isAppSandboxfile":true,"m_isSavedConfigOpened":true})");
    // Cleared after reporting.
    response = Send("GET_STARTUP_CONFIG");
    // The page may ask again, for example after reloading, and must not open the start-up project
    // a second time over the user's work.
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(Compact(response.response), R"({"isVenueStarted":false})");

    // Only the exact extension is taken off.
    Project(folder / "Shows" / "Arena.MALV");
    handler->setStartupConfigPath(Q(folder / "Shows" / "Arena.MALV"));
    // The extension is compared with its case, so ".MALV" stays part of the reported name.
    EXPECT_EQ(Send("GET_STARTUP_CONFIG").response.value("configName"), "Arena.MALV");
}

TEST_F(FileManagementHandlerTest, RecoveryFileInfo)
{
    HandlerResponse response = Send("GET_RECOVERY_FILE_INFO");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Compact(response.response), R"({"fileExists":false})");
    // The test partner reports recovery info from now on. Without it the reply holds just
    // fileExists, and the page must look at that field before it reads the others.
    autoSave->recoveryExists = true;
    response = Send("GET_RECOVERY_FILE_INFO");
    EXPECT_EQ(Compact(response.response),
              R"({"fileExists":true,"lastSavePath":"/shows","timestamp":1714550400123,"venueName":"Arena"})");
    response = Send("DELETE_RECOVERY_FILE_INFO");
    EXPECT_EQ(response.status, 200);
    // One call for each command, in the order sent: the info is asked for anew each time and not
    // remembered, which is why the change above shows in the second reply.
    EXPECT_EQ(calls.Calls(),
              (std::vector<QString>{"GetRecoveryFileInfo", "GetRecoveryFileInfo", "DeleteRecoveryInfoFile"}));
}

// ---- close, missing partners ----

TEST_F(FileManagementHandlerTest, CloseTakesDevicesOfflineDropsTheRecoveryInfoAndEndsTheLoop)
{
    // Closing runs the sleep control too, and its line is counted beforehand because other tests
    // write it as well.
    const int sleepLines = HLoggerOutput::Get().Count("Disable Sleep for Software Update");
    const HandlerResponse response = Send("CLOSE");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Compact(response.response), "{}");
    // The order is fixed: tracking of changes stops first, the devices are taken offline next, and
    // the recovery info goes last, so that it is still there if an earlier step does not come to
    // its end.
    EXPECT_EQ(calls.Calls(),
              (std::vector<QString>{"StopTrackingChanges", "GoOfflineCleanupAll", "DeleteRecoveryInfoFile"}));
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Disable Sleep for Software Update", sleepLines + 1));
    // The loop ends from the main thread's queue.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        // The end of the loop is posted to the main thread and not carried out within Send. Events
        // have to be processed here, or the exit code would never arrive and the wait would run
        // out.
        CoreTest::Pump();
        return !exitCodes.empty();
    }));
    // Exactly one exit with code 0; a second request to end the loop would show up as another
    // entry.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("From close func: "));
}

TEST_F(FileManagementHandlerTest, MissingPartnersRefuseTheirCommandsAndCloseStillEnds)
{
    // The three flags install, in this order, the save and load supervisor, autosave and the sync
    // service. The messages expected below show which one is missing in each part of the test.
    MakeHandler(false, false, false);
    Project(documentsPath / "Show.malv");
    const QString docs = Q(documentsPath);
    struct Case {
        QString command;
        QJsonObject data;
        const char* error;
    };
    const std::vector<Case> cases{
        {"SAVE_CONFIG_AS", {{"configName", "A"}}, "Save and load is not available"},
        {"SAVE_CONFIG", {{"configPath", docs}, {"configName", "A"}}, "Save and load is not available"},
        {"LOAD_CONFIG", {{"configPath", docs}, {"configName", "Show"}}, "Save and load is not available"},
        {"OPEN_CONFIG", {}, "Save and load is not available"},
        {"NEW_CONFIG", {}, "Save and load is not available"},
        {"IMPORT_OPEN_CONFIG", {{"configPath", docs}, {"configName", "Show.malv"}}, "Save and load is not available"},
        {"GET_RECOVERY_FILE_INFO", {}, "Autosave is not available"},
        {"DELETE_RECOVERY_FILE_INFO", {}, "Autosave is not available"},
    };
    for (const Case& c : cases) {
        const HandlerResponse response = Send(c.command, c.data);
        // A missing partner answers 500 with a text that names the service. The 501 stays for the
        // platform's refusals and for the later answers.
        EXPECT_EQ(response.status, 500) << c.command.toStdString();
        EXPECT_EQ(Compact(response.response), std::string(R"({"error":")") + c.error + "\"}")
            << c.command.toStdString();
    }
    EXPECT_TRUE(events.Raised().empty());
    EXPECT_TRUE(dialogs->calls().empty());
    // The import named Show.malv in this very folder, and the two saves named "A". A single entry
    // afterwards shows that the commands were refused before any file work.
    EXPECT_EQ(Entries(documentsPath), std::vector<std::string>{"Show.malv"});
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Save and load is not available: IMPORT_OPEN_CONFIG refused"));

    // Cancelling the exit keeps the program running all the same.
    EXPECT_EQ(Send("CANCEL_EXIT").status, 200);
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Save and load is not available: no pending saves to keep"));

    // A recovery load needs autosave as well.
    MakeHandler(true, false, true);
    HandlerResponse response =
        Send("LOAD_CONFIG", {{"configPath", docs}, {"configName", "Show"}, {"isOpenFromRecovery", true}});
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.response.value("error"), "Autosave is not available");

    // File work without save and load goes on; the venue name is left alone.
    MakeHandler(false, false, false);
    // Renaming is work on files alone and needs none of the three partners. Just the step that
    // would tell the venue its new name is skipped.
    response = Send("RENAME_CONFIG", {{"configPath", docs}, {"oldConfigName", "Show"}, {"newConfigName", "Renamed"}});
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(fs::exists(documentsPath / "Renamed.malv"));

    calls.Clear();
    response = Send("CLOSE");
    EXPECT_EQ(response.status, 200);
    // No partner is left to be called, yet closing must reach its end: a missing service is logged
    // and passed over, so the user can still leave the program.
    EXPECT_TRUE(calls.Calls().empty());
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        CoreTest::Pump();
        return !exitCodes.empty();
    }));
    EXPECT_EQ(exitCodes.back(), 0);
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Sync service is not available: devices not taken offline"));
}

// ---- settings and shell commands ----

TEST_F(FileManagementHandlerTest, AppSettingsAreWrittenReadAndAnnounced)
{
    int announced = 0;
    // The callback captures a local counter by reference, so it must not run after the test has
    // ended.
    handler->SetAppSettingsChangedCallback([&] { ++announced; });
    HandlerResponse response = Send("GET_APP_SETTINGS");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(Compact(response.response),
              R"({"error":"The file you are trying to open is no longer available and cannot be opened."})");

    const QString settings = R"({"values":{"dataType":"Map","value":[["ColorScheme","Dark Mode"]]}})";
    response = Send("SAVE_APP_SETTINGS", {{"appSettings", settings}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Compact(response.response), "{}");
    // Saving announces the change once. The count is checked again after the reads and the refused
    // save below, so neither of those may announce anything.
    EXPECT_EQ(announced, 1);
    response = Send("GET_APP_SETTINGS");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.response.value("appSettings"), settings);

    // Settings too large to read back are refused; the file and the subscribers are left alone.
    const QString huge(16 * 1024 * 1024 + 1, QLatin1Char('x'));
    response = Send("SAVE_APP_SETTINGS", {{"appSettings", huge}});
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(Compact(response.response),
              R"({"error":"Failed to save settings. An internal error occurred while trying to save."})");
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(Send("GET_APP_SETTINGS").response.value("appSettings"), settings);
}

TEST_F(FileManagementHandlerTest, DefaultAppSettingsAnswer200WhateverTheReconciliation)
{
    const QString defaults = R"({"values":{"dataType":"Map","value":[["ColorScheme","System Mode"]]}})";
    HandlerResponse response = Send("DEFAULT_APP_SETTINGS", {{"appSettings", defaults}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Compact(response.response), "{}");
    // With no settings on disk, the defaults are written as they come, character by character,
    // into the current settings file.
    EXPECT_EQ(Get(AppSettings() / "appSettings_1.0.json"), defaults.toStdString());

    // An older file that cannot be read: only the log tells.
    fs::remove(AppSettings() / "appSettings_1.0.json");
    fs::create_directories(AppSettings() / "appSettings_0.5.json");
    // The current file was removed, so the handler looks at the older ones. The one marked 0.9 is
    // a byte over the reading limit, and 0.5 is a folder and not a file at all. Neither may turn
    // the reply into an error, because the page could do nothing about it.
    Put(AppSettings() / "appSettings_0.9.json", std::string(16 * 1024 * 1024 + 1, ' '));
    response = Send("DEFAULT_APP_SETTINGS", {{"appSettings", defaults}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Compact(response.response), "{}");
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("App Settings error string: File too large"));
}

TEST_F(FileManagementHandlerTest, LoadAngularViewEmitsItsSignalOnce)
{
    int emitted = 0;
    // A connection without a receiver object calls the lambda directly on the emitting thread. The
    // counter is therefore up to date as soon as Send returns, with no event processing in
    // between.
    QObject::connect(&view, &LoadAngularView::loadAngularView, [&] { ++emitted; });
    const HandlerResponse response = Send("LOAD_ANGULAR_VIEW");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Compact(response.response), "{}");
    EXPECT_EQ(emitted, 1);
}

TEST_F(FileManagementHandlerTest, CancelExitTellsTheSaveSupervisor)
{
    const HandlerResponse response = Send("CANCEL_EXIT");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(calls.Calls(), std::vector<QString>{"CancelExit"});
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("App Quit Cancel Clicked"));
}

TEST_F(FileManagementHandlerTest, ActivateWindowShowsAMinimisedWindowOnlyAfterTheSplash)
{
    ASSERT_NE(files->splashItem(), nullptr);
    // The test counts on its own window being the only one, since the command looks for the
    // program's top-level windows. A window left over from another test would make the result
    // depend on the order of the tests.
    ASSERT_TRUE(QGuiApplication::topLevelWindows().isEmpty());
    // No window at all: nothing happens.
    EXPECT_EQ(Send("ACTIVATE_WINDOW").status, 200);

    QWindow window;
    window.showMinimized();
    // Makes sure that the platform plugin really reports the minimised state; otherwise the checks
    // below would say nothing about the command.
    ASSERT_TRUE(window.windowStates() & Qt::WindowMinimized);
    // The splash still loads (42): the window stays minimised.
    EXPECT_EQ(Send("ACTIVATE_WINDOW").status, 200);
    EXPECT_TRUE(window.windowStates() & Qt::WindowMinimized);

    // The progress is read from the splash item when the command arrives. Setting it to 100 is
    // enough to let the next ACTIVATE_WINDOW through, with no further signal.
    files->splashItem()->setProperty("loadProgress", 100);
    EXPECT_EQ(Send("ACTIVATE_WINDOW").status, 200);
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());

    // A window that is not minimised is left as it is, hidden included.
    window.hide();
    EXPECT_EQ(Send("ACTIVATE_WINDOW").status, 200);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(FileManagementHandlerTest, SubscriptionsMadeWithoutAClientKeepTheirPublisher)
{
    // No control API client under the id (the shell bridge sends none): the publisher exists with
    // no observer.
    EXPECT_EQ(handler->GetSubscriptionInfo(), nullptr);
    EXPECT_EQ(Send("SUBSCRIBE_APP_EVENT").status, 200);
    ASSERT_NE(handler->GetSubscriptionInfo(), nullptr);
    EXPECT_EQ(handler->GetSubscriptionInfo()->ObserverCount(), 0);
    // The pointer is kept just for comparison. The second subscription has to find the same
    // publisher, since a new one would lose the observers of the first. After the unsubscribe
    // below it must not be used any more.
    SubscriptionInfo* const first = handler->GetSubscriptionInfo();
    EXPECT_EQ(Send("SUBSCRIBE_APP_EVENT").status, 200);
    EXPECT_EQ(handler->GetSubscriptionInfo(), first);
    EXPECT_EQ(Send("UNSUBSCRIBE_APP_EVENT").status, 200);
    EXPECT_EQ(handler->GetSubscriptionInfo(), nullptr);
    // Unsubscribing again with no publisher left is no error, so a page may send it without
    // knowing the state.
    EXPECT_EQ(Send("UNSUBSCRIBE_APP_EVENT").status, 200);

    // The settings callback runs with or without a settings publisher.
    int announced = 0;
    handler->SetAppSettingsChangedCallback([&] { ++announced; });
    EXPECT_EQ(Send("SUBSCRIBE_APPSETTINGS_FILE_EVENT").status, 200);
    handler->appSettingsChanged("{}");
    EXPECT_EQ(Send("UNSUBSCRIBE_APPSETTINGS_FILE_EVENT").status, 200);
    handler->appSettingsChanged("{}");
    // One announcement came while the settings publisher existed and one after it was gone. The
    // callback hangs on the handler and not on the publisher.
    EXPECT_EQ(announced, 2);
}

TEST_F(FileManagementHandlerTest, TheSleepControlOnlyLogsUpdates)
{
    const int firmware = HLoggerOutput::Get().Count("Disable Sleep for firmware Update");
    const int software = HLoggerOutput::Get().Count("Disable Sleep for Software Update");
    // The control is taken out as a copy and called by itself, in the way a partner would hold it.
    // Kind 0 stands for firmware updates, kind 1 for software updates, and kind 2 has no text.
    FileManagementHandler::SleepHandler copy = handler->GetSleepHandler();
    copy(0, true);
    copy(2, true);
    // The flag is false here and the line still reads "Disable Sleep": the text depends on the
    // kind alone.
    copy(1, false);
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Disable Sleep for firmware Update", firmware + 1));
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Disable Sleep for Software Update", software + 1));
    // Kind 2 wrote nothing: a marker logged after it arrives with no third line before it.
    TAVRIN_LOG(Debug, "TheSleepControlOnlyLogsUpdates", "sleep marker");
    ASSERT_TRUE(HLoggerOutput::Get().WaitFor("sleep marker"));
    // Exact counts, taken after the marker has arrived. WaitFor above is satisfied by at least one
    // new line, whereas these also fail when a call writes its line twice or kind 2 falls into one
    // of the two texts.
    EXPECT_EQ(HLoggerOutput::Get().Count("Disable Sleep for firmware Update"), firmware + 1);
    EXPECT_EQ(HLoggerOutput::Get().Count("Disable Sleep for Software Update"), software + 1);
}

} // namespace
