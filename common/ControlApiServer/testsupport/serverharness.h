/*
 * Runs each test against the one server of the process: SetUp hands it a new model and recording
 * doubles, StartServer brings it up, and TearDown stops it and detaches them. The server outlives
 * every fixture, so what it was lent must be taken back before the members die. The log callback
 * feeds `log`, which is also how StartServer learns that the server listens. ReadLogTable checks
 * the stored events through its own database connection.
 */
#pragma once
// The process-wide control API server under test: its collaborators replaced by doubles, its log
// captured, started on a free loopback port with its event log in a temporary folder.

#include "qttestsupport.h"

#include "controlapi/caslogging.h"
#include "controlapi/controlapiserver.h"
#include "devicelogstore/logstore/logstore.h"
#include "modelcontract/interfaces/idevicelogmanager.h"
#include "modelcontract/interfaces/inetworkaccessmanager.h"
#include "modelcontract/interfaces/iqnloghandler.h"

#include "testsupport/linecapture.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace ControlApiTest {

class RecordingDeviceLogManager : public IDeviceLogManager {
public:
    void SetLogLevel(int value) override { level = value; }
    void SetLogStore(std::shared_ptr<Veyra::LogStore> value) override
    {
        std::lock_guard<std::mutex> guard(lock);
        store = std::move(value);
    }
    void Pause() override { ++pauses; }
    void Resume() override { ++resumes; }
    // Returns a shared copy taken under the lock, so the store stays alive for the caller even if
    // SetLogStore replaces it.
    std::shared_ptr<Veyra::LogStore> Store()
    {
        std::lock_guard<std::mutex> guard(lock);
        return store;
    }
    std::mutex lock;
    std::shared_ptr<Veyra::LogStore> store;
    std::atomic<int> level{0}, pauses{0}, resumes{0};
};

class RecordingQNLogHandler : public IQNLogHandler {
public:
    std::function<void(const Veyra::StoredLogItem&)> GetLogItemCallback() override
    {
        // The function captures this object, so it must not be called once the double is
        // destroyed. Every function handed out appends to the same list.
        return [this](const Veyra::StoredLogItem& item) {
            std::lock_guard<std::mutex> guard(lock);
            items.push_back(item);
        };
    }
    void SetLogStore(std::shared_ptr<Veyra::LogStore> value) override
    {
        std::lock_guard<std::mutex> guard(lock);
        store = std::move(value);
    }
    std::vector<Veyra::StoredLogItem> Items()
    {
        std::lock_guard<std::mutex> guard(lock);
        return items;
    }
    std::mutex lock;
    std::vector<Veyra::StoredLogItem> items;
    std::shared_ptr<Veyra::LogStore> store;
};

class CountingNetworkAccess : public INetworkAccessManager {
public:
    void abortAllAndClearCache() override { ++aborts; }
    std::atomic<int> aborts{0};
};

// The rows of LogTbl, read with SQLite itself.
struct StoredRow {
    std::string event, category, qnid, senderGuid;
    long long priority, seqnum;
};

// Returns an empty list when the file cannot be opened or the query cannot be prepared, so an
// empty result alone does not prove that the table has no rows.
inline std::vector<StoredRow> ReadLogTable(const std::filesystem::path& database)
{
    std::vector<StoredRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT event, category, qnid, senderguid, priority, seqnum FROM LogTbl ORDER BY id", -1,
                           &query, nullptr) == SQLITE_OK) {
        // A NULL column gives a null pointer, from which a string cannot be built, so it becomes
        // empty text. The copy is needed because SQLite's buffer lasts only until the next step.
        auto text = [&](int column) {
            const auto* value = sqlite3_column_text(query, column);
            return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
        };
        // The values follow the field order of StoredRow, so columns 4 and 5 become priority and
        // seqnum. Any result other than a row ends the loop, keeping the rows read so far.
        while (sqlite3_step(query) == SQLITE_ROW)
            rows.push_back(
                {text(0), text(1), text(2), text(3), sqlite3_column_int64(query, 4), sqlite3_column_int64(query, 5)});
    }
    // Must precede the close, which refuses while a statement is open. After a failed prepare the
    // statement is null and this does nothing.
    sqlite3_finalize(query);
    sqlite3_close(db);
    return rows;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lines are kept as the numeric level, a space and the message, so level 2 with "ready"
        // becomes "2 ready".
        CASLogging::SetCasLogCallback(
            [this](CASLogging::LogLevel level, const std::string& message, const std::string&, int,
                   const std::string&) { log.Add(std::to_string(static_cast<int>(level)) + " " + message); });
        auto& server = Server();
        // Ends SetUp at once if an earlier test left the server running, before its collaborators
        // are swapped underneath it.
        ASSERT_FALSE(server.IsRunning());
        auto owned = std::make_unique<CountingModel>();
        // Taken before the move empties `owned`. The server owns the model from then on, so this
        // pointer is for use only until TearDown replaces it.
        model = owned.get();
        server.SetModelInterface(std::move(owned));
        server.SetDeviceLogManager(logManager);
        server.SetQNLogHandler(&qnLog);
        server.SetNetworkAccessManager(&network);
        // Settings persist in the shared server, so this and the pause flag are put back to a
        // known start for each test.
        server.SetPageOrigins({});
        server.SetDeviceLogPaused(false);
    }

    void TearDown() override
    {
        auto& server = Server();
        // Stops first, while the doubles are still attached and alive. The log callback goes last,
        // so messages from the shutdown are still captured.
        server.Stop();
        server.SetModelInterface(nullptr);
        server.SetDeviceLogManager(nullptr);
        server.SetQNLogHandler(nullptr);
        server.SetNetworkAccessManager(nullptr);
        server.SetDeviceLogPaused(false);
        CASLogging::SetCasLogCallback({});
    }

    static ControlApiServer& Server() { return ControlApiServer::GetInstance(); }

    bool WaitListening(quint16 port)
    {
        // Depends on the exact wording of the server's log message; a changed text makes every
        // start time out.
        return WaitForQt([&] { return log.Has("Server Listening on Port : ws://127.0.0.1:" + std::to_string(port)); });
    }

    // Starts on a free port with the event log in `temp`; waits until the server listens.
    bool StartServer(const std::string& address = "127.0.0.1")
    {
        port = FreePort();
        Server().Start((temp / "storage").string(), true, 0, address, port, temp.Path().string(), 2);
        return WaitListening(port);
    }

    std::filesystem::path Database() const { return temp / "qnlog.db"; }

    // Declared first and so destroyed last, after the doubles below have released any log stores
    // they hold.
    TestSupport::TempFolder temp;
    TestSupport::LineCapture log;
    CountingModel* model = nullptr;
    std::shared_ptr<RecordingDeviceLogManager> logManager = std::make_shared<RecordingDeviceLogManager>();
    RecordingQNLogHandler qnLog;
    CountingNetworkAccess network;
    quint16 port = 0;
};

} // namespace ControlApiTest
