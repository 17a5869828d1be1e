// Events per second through the event log (queued, numbered, stored in SQLite, pruned)
// against the plain cost of the same two INSERT statements per event on a bare connection.
#include "support/scratchfolder.h"
#include "veyra/runtime/eventlog.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Runs the benchmark body in a fresh temporary working folder.
struct TempFolder : BenchSupport::ScratchWorkingFolder {
    TempFolder() : ScratchWorkingFolder("veyra-bench") {}
};

// The ring is the 64 passed to SqlEventLog. Each batch is waited for before the next starts, so at
// most 50 events are queued at once.
constexpr int Batch = 50; // fits the 63 free slots of the ring

void BM_EventLogStored(benchmark::State& state)
{
    TempFolder temp;
    // Declared after the folder, so the log is destroyed first, while its working folder still
    // exists.
    Veyra::SqlEventLog log(64, 256, std::string());
    const std::string event = "{\"priority\":2,\"code\":4001,\"text\":\"parameter changed\"}";
    for (auto _ : state) {
        // Read before anything is queued, as the number rises while events are stored: from 100
        // the target is 150. The wait below ends on equality, so nothing else may log here.
        const std::uint32_t target = log.lastSeqNo() + Batch;
        for (int i = 0; i < Batch; ++i)
            log.log(event);
        while (log.lastSeqNo() != target)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
// Wall-clock time counts storing done while this thread merely yields.
BENCHMARK(BM_EventLogStored)->UseRealTime()->Unit(benchmark::kMillisecond);

bool runInsert(sqlite3* database, const std::string& name, const std::string& data)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "INSERT OR REPLACE INTO Blocks (Name, Data) VALUES (?, ? ); ", -1, &statement,
                       nullptr);
    // SQLITE_STATIC makes SQLite keep the pointers without copying, so both strings must live
    // until the statement is finalized. The caller's temporaries do.
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_blob(statement, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return done;
}

void BM_RawSqliteInserts(benchmark::State& state)
{
    TempFolder temp;
    // SQLite creates a missing database file but not its folder.
    fs::create_directory("storage");
    sqlite3* database = nullptr;
    sqlite3_open("./storage/EventLog.db", &database);
    sqlite3_exec(database, "CREATE TABLE IF NOT EXISTS Blocks (Name TEXT PRIMARY KEY, Data BLOB);", nullptr, nullptr,
                 nullptr);
    const std::string record = "{\"code\":4001,\"priority\":2,\"seqno\":1,\"text\":\"parameter changed\"}";
    // Counts on across iterations, so each event adds a row, while LastSeqNo is one row replaced
    // each time.
    std::uint32_t number = 0;
    for (auto _ : state) {
        // No transaction is opened, so each insert commits by itself: 100 commits for 50 events.
        for (int i = 0; i < Batch; ++i) {
            ++number;
            runInsert(database, "Event." + std::to_string(number), record);
            runInsert(database, "LastSeqNo", std::to_string(number));
        }
    }
    sqlite3_close(database);
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_RawSqliteInserts)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
