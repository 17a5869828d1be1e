// Device rows per second through the log store (one transaction per row, the stored-log event,
// pruning past 20100 rows) against plain sqlite3 inserts of the same rows into the same table and
// index, also committed one row per transaction (the baseline that matters: the store's cost is the
// durable commit it makes per row on purpose), and the same inserts 1000 rows per transaction as the
// floor a batching store could reach.
#include "devicelogstore/logstore/logstore.h"
#include "support/scratchfolder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Rows per iteration: a durable commit per row takes milliseconds on a virtual disk.
constexpr int Batch = 50;
constexpr int LargeTransaction = 1000;

Veyra::DeviceLogEntry Entry(uint64_t seq)
{
    return Veyra::DeviceLogEntry{"8c1f0a62-5b7e-4f0c-9a51-3e2d7c9b1a40", seq, 1700000000, 2, "DVC",
                                 "Amplifier channel 2 temperature high"};
}

void BM_LogStoreDeviceRows(benchmark::State& state)
{
    BenchSupport::ScratchWorkingFolder temp("devicelogs-bench");
    auto store = Veyra::LogStore::Create((temp.path() / "qnlog.db").string());
    int64_t announced = 0;
    auto subscription =
        store->OnLogStored().Do([&](Veyra::LogStore*, const Veyra::OnLogStoredEventArgs&) { ++announced; });
    uint64_t seq = 0;
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i)
            store->StoreDeviceEntry(Entry(++seq));
    }
    if (announced != static_cast<int64_t>(seq))
        state.SkipWithError("rows were lost");
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_LogStoreDeviceRows)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same table, index and statement as the store's; rows per transaction as given.
void SqliteRows(benchmark::State& state, int rowsPerTransaction)
{
    BenchSupport::ScratchWorkingFolder temp("devicelogs-bench");
    sqlite3* db = nullptr;
    if (sqlite3_open((temp.path() / "qnlog.db").c_str(), &db) != SQLITE_OK)
        std::abort();
    sqlite3_exec(db,
                 "CREATE TABLE LogTbl (id INTEGER PRIMARY KEY AUTOINCREMENT, senderguid TEXT, seqnum NUMERIC, "
                 "event TEXT, category NUMERIC, priority NUMERIC, timerecv DATETIME, qnid TEXT, devtype TEXT, "
                 "isnew BOOLEAN DEFAULT TRUE); CREATE UNIQUE INDEX devidx ON LogTbl(senderguid, seqnum);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO LogTbl (senderguid, seqnum, event, category, priority, timerecv, qnid, devtype, "
                       "isnew) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    uint64_t seq = 0;
    const int rows = rowsPerTransaction > Batch ? rowsPerTransaction : Batch;
    for (auto _ : state) {
        for (int i = 0; i < rows; ++i) {
            if (i % rowsPerTransaction == 0)
                sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            const auto entry = Entry(++seq);
            sqlite3_bind_text(insert, 1, entry.deviceGuid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, static_cast<int64_t>(entry.seqNo));
            sqlite3_bind_text(insert, 3, entry.event.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, entry.category.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 5, static_cast<int>(entry.priority));
            sqlite3_bind_int64(insert, 6, 1700000000000);
            sqlite3_bind_text(insert, 7, "", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 8, "", -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 9, 1);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(insert);
            if ((i + 1) % rowsPerTransaction == 0 || i + 1 == rows)
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_SqliteRowPerTransaction(benchmark::State& state)
{
    SqliteRows(state, 1);
}
BENCHMARK(BM_SqliteRowPerTransaction)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SqliteRows1000PerTransaction(benchmark::State& state)
{
    SqliteRows(state, LargeTransaction);
}
BENCHMARK(BM_SqliteRows1000PerTransaction)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
