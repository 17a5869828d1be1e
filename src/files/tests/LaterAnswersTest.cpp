// The file topic's later answers: the remote-saves push over a fetcher double, the event-log
// export through the save supervisor from the server's real event-log database, and the
// device-log download's names, dialog and copy, with downloads that write real files. The
// HEAD requests and the downloads from simulated loudspeakers are tested in tests/integration.

#include "controlapi_testsupport/pushserverfixture.h"
#include "filemanagementfixture.h"
#include "filetopic.h"
#include "processvenue.h"

#include "SaveLoadCoordinator/savesupervisor.h"
#include "eventlogdownload.h"

#include "devicelogstore/logstore/logcsv.h"
#include "devicelogstore/logstore/logstore.h"

#include "controlapi/controlapiserver.h"
#include "testsupport/tempfolder.h"

#include <QJsonArray>

#include <zip.h>

#include <map>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;
using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using namespace FileManagementTest;

namespace {

// ---- names ----

TEST(EventLogDownloadNames, ModelsAndNamesBecomeSafeFileNameParts)
{
    // Slash, backslash, colon and control characters each become an underscore, and so does a dot
    // in first place. Later dots and letters such as ü stay. In "../../etc/passwd" only the very
    // first dot changes, which gives "_." + "_" + ".." + "_" + "etc" + "_" + "passwd". The null
    // character is appended as a QChar because a string literal would end at it.
    const std::vector<std::pair<QString, QString>> cases{
        {"T4-1", "T4-1"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"a\\b:c", "a_b_c"},
        {".hidden", "_hidden"},
        {QString("tab\there") + QChar(0x7f) + QChar(u'\n'), "tab_here__"},
        {QString("nul") + QChar(0), "nul_"},
        {"Bühne 2", "Bühne 2"},
    };
    for (const auto& [text, safe] : cases)
        EXPECT_EQ(EventLogDownload::SafeNamePart(text), safe) << text.toStdString();
}

// ---- the push server around the handler ----

// Completes at once (no device), or keeps the completion for the test to call.
class FetcherDouble : public IRemoteSaveFetcher {
public:
    // With immediate set, the completion runs inside this call, before the handler has returned.
    // Otherwise it is kept, and the test may call it from any thread and more than once.
    void FetchManifests(Completion completion) override
    {
        ++fetches;
        if (immediate)
            completion(RemoteSaveResult{}, QStringLiteral("fetch completed!!"));
        else
            kept = std::move(completion);
    }
    bool immediate = true;
    int fetches = 0;
    Completion kept;
};

// Writes each device's file as the device log manager does: a temporary file, renamed when
// complete. A device named "busy" fails with the manager's text; unknown GUIDs have no record.
class DownloadsDouble : public IDeviceLogDownloads {
public:
    // An unknown GUID returns false and leaves info as it was.
    bool GetNetDeviceInfo(const std::string& guid, Veyra::CNetDeviceInfo& info) override
    {
        const auto found = records.find(guid);
        if (found == records.end())
            return false;
        info.model = found->second.first;
        info.name = found->second.second;
        return true;
    }
    // All the work is done before the return, so the future is ready at once. One failing device
    // does not stop the others: the failure texts are gathered and thrown together from the
    // future, after the remaining files have been written. The cancel flag is not looked at.
    std::future<void> DownloadLogs(std::vector<DeviceLogDownloadItem> items, int rowCount,
                                   std::shared_ptr<std::atomic<bool>>, std::int64_t timeoutSeconds,
                                   std::function<void(double)> progress) override
    {
        asked = items;
        askedRows = rowCount;
        askedTimeout = timeoutSeconds;
        std::string failures;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The index in the text counts the items handed over, not the devices the page asked
            // for. operator[] would add an empty record for an unknown GUID, so this relies on the
            // handler having dropped such devices.
            if (records[items[i].deviceGuid].second == "busy") {
                failures += "Task " + std::to_string(i) + " threw: Operation has timed out\n";
                continue;
            }
            const fs::path temporary = items[i].destination.string() + ".tmp";
            TestSupport::WriteFile(temporary,
                                   std::string(Veyra::LogCsvHeader) + "\nrow of " + items[i].deviceGuid + "\n");
            // The final name appears only with the whole content behind it, so whoever looks for
            // that name never meets half a file.
            fs::rename(temporary, items[i].destination);
            // A fraction of all items, failed ones included. With three items and the second one
            // busy the calls are 1/3 and then 1.
            if (progress)
                progress(double(i + 1) / double(items.size()));
        }
        std::promise<void> done;
        if (failures.empty())
            done.set_value();
        else
            done.set_exception(std::make_exception_ptr(std::runtime_error(failures)));
        return done.get_future();
    }

    std::map<std::string, std::pair<std::string, std::string>> records; // guid -> model, name
    // The arguments of the latest call only; a second download overwrites those of the first.
    std::vector<DeviceLogDownloadItem> asked;
    int askedRows = 0;
    std::int64_t askedTimeout = 0;
};

// Runs a real handler behind the push server with two connected clients. Tests send commands
// through client a and use client b to show that an answer went to nobody else. The doubles are
// members, so a test can set them up before asking and inspect them afterwards.
class LaterAnswersTest : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        FileTopic();
        PushServerTest::SetUp();
        dataPath = folder.Path() / "data";
        documentsPath = folder.Path() / "documents";
        auto* files = new QtFileSystemInterface(Q(dataPath), Q(documentsPath), nullptr);
        handlerFiles = files;
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        // The pointer is taken before the move. It stays usable for queueing answers while the
        // file interface, and so the handler, is alive.
        dialogs = scripted.get();
        files->setFileDialogs(std::move(scripted));
        handler = std::make_unique<FileManagementHandler>(ControlApiServer::GetInstance(), Q(dataPath),
                                                          Q(documentsPath), files, &view, nullptr, nullptr, nullptr);
        // The handler gets the address of a member here, so it must be gone before the fixture's
        // members are destroyed. TearDown() sees to that.
        handler->SetRemoteSaveFetcher(&fetcher);
        handler->SetDeviceLogDownloads(downloads);
        // Routed before the server starts, so that the first request already finds the handler.
        PushTest::RouteTo(FileTopic(), *handler);
        ASSERT_TRUE(StartServer());
        ConnectTwoClients();
    }
    void TearDown() override
    {
        // Clients and server go first, then the route, and the handler last. Resetting the handler
        // while the topic still led to it would leave a route to a destroyed object.
        DropClients();
        PushServerTest::TearDown();
        FileTopic().Set({});
        handler.reset();
        CoreTest::Pump();
    }

    // Waits for the closing push of one download, told apart by its requestId because pushes of
    // earlier downloads stay in the client's list. If none arrives in time the result is an empty
    // object, and comparing its missing fields with true or false then fails in the caller.
    QJsonObject Finished(const QString& requestId)
    {
        QJsonObject last;
        WaitForQt([&] {
            for (const QJsonObject& push : PushTest::UpdatesOf(*a, "DOWNLOAD_EVENT_LOGS_UPDATE"))
                if (push.value("requestId") == requestId && push.value("complete").toBool())
                    last = push;
            return !last.isEmpty();
        });
        return last;
    }
    // Returns only the immediate reply to the command. The outcome of the download comes later as
    // a push; see Finished().
    QJsonObject Download(const QString& requestId, const QStringList& guids, bool consolidated = false)
    {
        return a->Ask("FILE_MANAGEMENT", "d-" + requestId,
                      {{"command", "DOWNLOAD_EVENT_LOGS"},
                       {"requestId", requestId},
                       {"deviceGuids", QJsonArray::fromStringList(guids)},
                       {"consolidated", consolidated}});
    }

    TestSupport::TempFolder folder;
    fs::path dataPath;
    fs::path documentsPath;
    LoadAngularView view;
    ScriptedFileDialogs* dialogs = nullptr;
    QtFileSystemInterface* handlerFiles = nullptr; // owned by the handler
    FetcherDouble fetcher;
    std::shared_ptr<DownloadsDouble> downloads = std::make_shared<DownloadsDouble>();
    // Declared last and therefore destroyed first, before the doubles it refers to, even if
    // TearDown() did not reach its reset.
    std::unique_ptr<FileManagementHandler> handler;
};

// ---- FETCH_REMOTE_SAVES ----

TEST_F(LaterAnswersTest, RemoteSavesWithNoDevicePushWhileTheCommandIsHandled)
{
    const QJsonObject reply =
        a->Ask("FILE_MANAGEMENT", "fetch", {{"command", "FETCH_REMOTE_SAVES"}, {"requestId", "f1"}});
    EXPECT_EQ(reply.value("status"), 200);
    EXPECT_EQ(reply.value("message"), "Successfully issued fetch remote save data request");
    EXPECT_EQ(reply.value("requestId"), "f1");
    // Read without waiting: the reply is already here, and the push must have come no later than
    // the reply.
    const std::vector<QJsonObject> messages = a->Messages();
    const auto push = std::find_if(messages.begin(), messages.end(), [](const QJsonObject& m) {
        return m.value("data").toObject().value("updateType") == "FETCH_REMOTE_SAVES";
    });
    // Published inside the fetch, while the command was handled: it is there with the reply.
    ASSERT_NE(push, messages.end());
    EXPECT_EQ(fetcher.fetches, 1);
    // QJsonObject keeps its keys sorted, so the compact text can be compared as a whole. An empty
    // result still carries every field of "latest", with empty strings and a timestamp of 0.
    EXPECT_EQ(QJsonDocument(push->value("data").toObject()).toJson(QJsonDocument::Compact).toStdString(),
              R"({"command":"publish","discovered":[],"latest":{"filename":"","formatversion":"","guid":"",)"
              R"("timestamp":0,"venuepath":""},"message":"fetch completed!!","requestId":"f1",)"
              R"("updateType":"FETCH_REMOTE_SAVES"})");
    EXPECT_EQ(push->value("topic"), "FILE_MANAGEMENT");
    // Only replies carry a status, and this is how a page tells the two apart in this exchange.
    EXPECT_FALSE(push->contains("status"));
}

// A completion from another thread, later: the newest save and every manifest in order, to the
// page that asked and to nobody else, once.
TEST_F(LaterAnswersTest, RemoteSavesCompletedLaterPushTheNewestAndEveryManifest)
{
    fetcher.immediate = false;
    a->Ask("FILE_MANAGEMENT", "fetch", {{"command", "FETCH_REMOTE_SAVES"}, {"requestId", "f2"}});
    // Calling an empty std::function would throw, so the test stops here if the handler passed no
    // completion on.
    ASSERT_TRUE(fetcher.kept);
    RemoteSaveResult result;
    result.venuePath = "/cache/fetch";
    result.timestamp = 1714550400456;
    result.name = "Arena";
    result.fileVersion = "1.8";
    result.guid = "guid-b";
    // The second manifest has the same values as the result's own fields. "latest" is expected to
    // show those fields, and "discovered" both manifests in the order given here.
    result.manifests = {{1714550400123, "Hall", "1.8", "guid-a"}, {1714550400456, "Arena", "1.8", "guid-b"}};
    // Joined at once, so result outlives the call. The push may still be on its way after the
    // join, hence the wait that follows.
    std::thread([&] { fetcher.kept(result, QStringLiteral("fetch completed!!")); }).join();
    ASSERT_TRUE(WaitForQt([&] { return !PushTest::UpdatesOf(*a, "FETCH_REMOTE_SAVES").empty(); }));
    const QJsonObject push = PushTest::UpdatesOf(*a, "FETCH_REMOTE_SAVES").front();
    EXPECT_EQ(QJsonDocument(push.value("latest").toObject()).toJson(QJsonDocument::Compact).toStdString(),
              R"({"filename":"Arena","formatversion":"1.8","guid":"guid-b","timestamp":1714550400456,)"
              R"("venuepath":"/cache/fetch"})");
    EXPECT_EQ(QJsonDocument(push.value("discovered").toArray()).toJson(QJsonDocument::Compact).toStdString(),
              R"([{"filename":"Hall","formatversion":"1.8","guid":"guid-a","timestamp":1714550400123},)"
              R"({"filename":"Arena","formatversion":"1.8","guid":"guid-b","timestamp":1714550400456}])");
    // Called again, the publisher has no observer left.
    fetcher.kept(result, QStringLiteral("again"));
    // A round trip on each connection: a stray push sent before the reply would have been received
    // by now, so the counts below are final.
    a->Ask("FILE_MANAGEMENT", "flush", {{"command", "GET_APPDATA_PATH"}});
    b->Ask("FILE_MANAGEMENT", "flush", {{"command", "GET_APPDATA_PATH"}});
    EXPECT_EQ(PushTest::UpdatesOf(*a, "FETCH_REMOTE_SAVES").size(), 1u);
    EXPECT_TRUE(PushTest::UpdatesOf(*b, "FETCH_REMOTE_SAVES").empty());
}

// ---- DOWNLOAD_EVENT_LOGS over the downloads double ----

// Unsafe models and names make safe file names; a device without a record is left out; the
// manager's failure text reaches the page while the files that were written are still offered.
TEST_F(LaterAnswersTest, ADownloadNamesItsFilesSafelyAndOffersWhatWasWritten)
{
    // g2 has a name that the double turns into a failure and "missing" has no record at all, so
    // four requested devices give three items and two files.
    downloads->records = {{"g1", {"T4", "../Stage:Left"}}, {"g2", {".T4", "busy"}}, {"g3", {"T4", "Front"}}};
    const fs::path target = folder.Path() / "chosen.zip";
    dialogs->queueAnswer(Q(target));
    const QJsonObject reply = Download("names", {"g1", "missing", "g2", "g3"});
    EXPECT_EQ(reply.value("status"), 200);
    const QJsonObject last = Finished("names");
    EXPECT_EQ(last.value("failed"), false);
    EXPECT_EQ(last.value("canceled"), false);
    // g2 was third in the request but is second in the items, index 1, since "missing" was dropped
    // before. The text is passed on although the download as a whole did not fail.
    EXPECT_EQ(last.value("message"), "Task 1 threw: Operation has timed out\n");

    ASSERT_EQ(downloads->asked.size(), 3u);
    EXPECT_EQ(downloads->askedRows, 20000);
    EXPECT_EQ(downloads->askedTimeout, 10);
    // The files are collected in a folder of this download's own below log_downloads.
    const fs::path work = downloads->asked[0].destination.parent_path();
    EXPECT_EQ(work.parent_path(), dataPath / "log_downloads");
    // "../Stage:Left" turns into "_._Stage_Left": the first dot, the slash and the colon are
    // replaced, the second dot is kept.
    const std::string first = "T4 - _._Stage_Left Device Log - ";
    // The 19 characters after the prefix are the time stamp. It is read from the first name and
    // not computed, and the other two names must carry the same one.
    const std::string stamp = downloads->asked[0].destination.filename().string().substr(first.size(), 19);
    const std::vector<std::string> names{first + stamp + ".csv", "_T4 - busy Device Log - " + stamp + ".csv",
                                         "T4 - Front Device Log - " + stamp + ".csv"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(downloads->asked[i].destination.filename(), names[i]);
        EXPECT_EQ(downloads->asked[i].levelCode, 4);
    }
    // Two files were written: a zip of the two, where the user chose.
    int error = 0;
    zip_t* archive = zip_open(target.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(zip_get_num_entries(archive, 0), 2);
    // zip_name_locate() gives -1 for a name that is not there. With two entries in all and these
    // two found, the failed device has none.
    EXPECT_GE(zip_name_locate(archive, names[0].c_str(), 0), 0);
    EXPECT_GE(zip_name_locate(archive, names[2].c_str(), 0), 0);
    zip_close(archive);
    // The work folder is already gone when the closing push reaches the page.
    EXPECT_FALSE(fs::exists(work));
    // The progress came first, each below completion.
    const auto pushes = PushTest::UpdatesOf(*a, "DOWNLOAD_EVENT_LOGS_UPDATE");
    // At least one progress push and the closing one.
    ASSERT_GE(pushes.size(), 2u);
    EXPECT_EQ(pushes.front().value("complete"), false);
    EXPECT_TRUE(PushTest::UpdatesOf(*b, "DOWNLOAD_EVENT_LOGS_UPDATE").empty());
}

// The user cancels "Save Log": nothing is written, the work folder goes, and the download did not
// fail. A copy that cannot be made is a failure with its reason, and the file there stays.
TEST_F(LaterAnswersTest, TheSaveDialogsCancelAndAFailedCopy)
{
    downloads->records = {{"g1", {"T4", "One"}}};
    Download("cancelled", {"g1"}); // no answer queued: cancelled
    QJsonObject last = Finished("cancelled");
    EXPECT_EQ(last.value("failed"), false);
    // Closing the save dialog does not set "canceled" in the push, so the page sees a download
    // that simply completed.
    EXPECT_EQ(last.value("canceled"), false);
    EXPECT_FALSE(last.contains("message"));
    EXPECT_FALSE(fs::exists(downloads->asked[0].destination.parent_path()));
    ASSERT_EQ(dialogs->calls().size(), 1u);
    EXPECT_EQ(dialogs->calls()[0].caption, "Save Log");

    // The chosen target is an existing folder: the copy fails and the folder is untouched.
    const fs::path taken = folder.Path() / "taken.csv";
    // A folder with something in it cannot be replaced by a file, so the copy is bound to fail on
    // any account the tests run under.
    fs::create_directories(taken / "inside");
    dialogs->queueAnswer(Q(taken));
    // A new requestId is needed, or Finished() would find the closing push of the first download.
    Download("copy", {"g1"});
    last = Finished("copy");
    EXPECT_EQ(last.value("failed"), true);
    EXPECT_EQ(last.value("canceled"), false);
    EXPECT_TRUE(last.value("message").toString().startsWith("Failed to save the log to " + Q(taken)))
        << last.value("message").toString().toStdString();
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
}

TEST_F(LaterAnswersTest, ADownloadOfTooManyDevicesIsRefusedBeforeAnythingStarts)
{
    QStringList guids;
    // Counts up to and including the limit, which makes one device more than allowed. With a limit
    // of 3 the list would be g0 to g3.
    for (int i = 0; i <= FileManagementHandler::MaxDownloadDevices; ++i)
        guids.push_back("g" + QString::number(i));
    const QJsonObject reply = Download("many", guids);
    EXPECT_EQ(reply.value("status"), 400);
    EXPECT_EQ(reply.value("error"),
              QStringLiteral("Too many devices: at most %1").arg(FileManagementHandler::MaxDownloadDevices));
    // Once this reply is here, a push from the refused download would have arrived as well.
    a->Ask("FILE_MANAGEMENT", "flush", {{"command", "GET_APPDATA_PATH"}});
    EXPECT_TRUE(PushTest::UpdatesOf(*a, "DOWNLOAD_EVENT_LOGS_UPDATE").empty());
    EXPECT_FALSE(fs::exists(dataPath / "log_downloads"));
}

// ---- SAVE_EVENT_LOG_TO_FILE ----

// The save supervisor exports the server's event-log database ("qnlog.db" of the running server)
// through the real save dialog; the request chooses the rows.
class EventLogExportTest : public LaterAnswersTest {
protected:
    void SetUp() override
    {
        // The base comes first because the log store belongs to the running server.
        LaterAnswersTest::SetUp();
        store = Server().GetLogStore();
        ASSERT_TRUE(store);
        // Both devices use sequence number 1, so a row is identified only by sender and number
        // together. The second event begins with an equals sign, which a spreadsheet would take
        // for a formula.
        for (const auto& [guid, seq, event] : std::vector<std::tuple<std::string, int, std::string>>{
                 {"dev-a", 1, "Amp warm"}, {"dev-a", 2, "=HYPERLINK(\"x\")"}, {"dev-b", 1, "Fan stalled"}})
            store->StoreDeviceEntry({guid, static_cast<uint64_t>(seq), 1714550400, 3, "System", event});
        ASSERT_EQ(store->GetAll().size(), 3u);
        // Works on the handler's own file interface, so its save dialog takes its answers from the
        // same scripted queue.
        supervisor = std::make_unique<SaveSupervisor>(ControlApiServer::GetInstance(), ProcessVenue(), handlerFiles);
        handler->SetEventLogSaver(supervisor.get());
    }
    void TearDown() override
    {
        // The handler holds a plain pointer to the supervisor, so the base destroys the handler
        // before the supervisor is reset.
        LaterAnswersTest::TearDown();
        supervisor.reset();
    }

    // Takes its own copy of the request and adds the command to it. The counter gives every
    // message a fresh id, export-1, export-2 and so on, which keeps the replies of one test apart.
    QJsonObject Export(QJsonObject data)
    {
        data.insert("command", "SAVE_EVENT_LOG_TO_FILE");
        return a->Ask("FILE_MANAGEMENT", "export-" + QString::number(++exports), data);
    }

    std::shared_ptr<Veyra::LogStore> store;
    std::unique_ptr<SaveSupervisor> supervisor;
    int exports = 0;
};

TEST_F(EventLogExportTest, TheRequestChoosesTheRowsOfTheExport)
{
    const std::string header = std::string(Veyra::LogCsvHeader) + "\n";
    struct Case {
        const char* what;
        QJsonObject data;
        std::vector<std::string> rows; // events the file holds
    };
    // An empty list still saves a file, holding the header alone. A value of "ids" that is not a
    // list counts as an empty one and must not widen the export to everything. The formula event
    // is looked for by its bare word, since CSV quoting may change the quotation marks around x.
    const std::vector<Case> cases{
        {"no ids", {{"ids", QJsonArray{}}}, {}},
        {"two ids",
         {{"ids", QJsonArray{QJsonObject{{"senderGuid", "dev-b"}, {"seqNumber", 1}},
                             QJsonObject{{"senderGuid", "dev-a"}, {"seqNumber", 2}}}}},
         {"Fan stalled", "HYPERLINK"}},
        {"all wins over ids", {{"all", true}, {"ids", QJsonArray{}}}, {"Amp warm", "HYPERLINK", "Fan stalled"}},
        {"ids not a list", {{"ids", "dev-a"}}, {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = folder.Path() / ("export" + std::to_string(++index) + ".csv");
        dialogs->queueAnswer(Q(target));
        const QJsonObject reply = Export(c.data);
        EXPECT_EQ(reply.value("status"), 200);
        EXPECT_EQ(reply.value("message"), "Event Log successfully saved to " + Q(target));
        const std::string csv = TestSupport::ReadFile(target);
        // rfind() with position 0 tests for a prefix: the header has to be the very start of the
        // file.
        EXPECT_EQ(csv.rfind(header, 0), 0u) << csv;
        std::size_t lines = 0;
        for (char ch : csv)
            lines += ch == '\n' ? 1 : 0;
        // Every row ends in one newline and no event contains one, so two chosen rows give three
        // lines. This catches surplus rows, which the search for expected events would miss.
        EXPECT_EQ(lines, 1 + c.rows.size()) << csv;
        for (const std::string& row : c.rows)
            EXPECT_NE(csv.find(row), std::string::npos) << csv;
        // A formula-like event is written as text.
        if (csv.find("HYPERLINK") != std::string::npos) {
            // The apostrophe in front makes a spreadsheet show the cell as text and not evaluate
            // it.
            EXPECT_NE(csv.find("'=HYPERLINK"), std::string::npos) << csv;
        }
    }
    // The dialog proposed the documents folder and the export's own name.
    const auto calls = dialogs->calls();
    // One dialog for each case, so the empty selections were offered for saving like the others.
    ASSERT_EQ(calls.size(), cases.size());
    EXPECT_EQ(calls[0].caption, "Save Event Log");
    EXPECT_TRUE(calls[0].folder.startsWith(Q(documentsPath) + "/Malvent Event Log - "))
        << calls[0].folder.toStdString();
}

TEST_F(EventLogExportTest, ACancelledDialogAndTooManyIdsAnswerWithTheirError)
{
    // No answer queued: the dialog is cancelled.
    QJsonObject reply = Export({{"all", true}});
    // Unlike a log download, the export answers in the reply itself, so a closed dialog shows up
    // there as an error.
    EXPECT_EQ(reply.value("status"), 304);
    EXPECT_EQ(reply.value("error"), "User canceled the operation.");

    QJsonArray ids;
    // One id more than allowed, as the loop includes the limit itself.
    for (int i = 0; i <= FileManagementHandler::MaxEventLogIds; ++i)
        ids.append(QJsonObject{{"senderGuid", "g"}, {"seqNumber", i}});
    reply = Export({{"ids", ids}});
    EXPECT_EQ(reply.value("status"), 400);
    EXPECT_EQ(reply.value("error"),
              QStringLiteral("Too many ids: at most %1").arg(FileManagementHandler::MaxEventLogIds));
    // The single call is that of the cancelled export above; the number of ids is checked before
    // the user is asked for a file.
    EXPECT_EQ(dialogs->calls().size(), 1u) << "the refused export reached the dialog";
}

} // namespace
