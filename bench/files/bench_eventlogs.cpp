// The device-log download's last step on ten device CSV files of 20,000 rows each: combined into
// one CSV under one header, against a buffered copy of the same bytes into one file; and zipped
// into one archive through libzip, against the zip program (zip -q) on the same files.
// Run: build/bench/files/bench_eventlogs
#include "files/eventlogdownload.h"

#include "devicelogstore/logstore/logcsv.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10;
constexpr int kRows = 20000;

// Ten CSV files as the device log manager writes them, in a temporary folder made once.
class DeviceCsvs {
public:
    DeviceCsvs()
    {
        std::string pattern = (fs::temp_directory_path() / "eventlogs-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        for (int f = 0; f < kFiles; ++f) {
            const std::string name = "T4 - Stage " + std::to_string(f) + " Device Log - 2024-03-05 14-07-09.csv";
            std::ofstream out(folder / name);
            out << Veyra::LogCsvHeader << '\n';
            for (int r = 0; r < kRows; ++r)
                out << "Stage " << f << ",2024-03-05 14:07:" << (r % 60 < 10 ? "0" : "") << r % 60
                    << ",\"Amplifier channel " << r % 4 << " temperature " << 40 + r % 30 << " C\",Warning,System,T4,"
                    << r + 1 << '\n';
            names.push_back(QString::fromStdString(name));
            paths.push_back(QString::fromStdString((folder / name).string()));
            bytes += static_cast<std::int64_t>(fs::file_size(folder / name));
        }
    }
    ~DeviceCsvs() { fs::remove_all(folder); }

    fs::path folder;
    QStringList names;
    QStringList paths;
    std::int64_t bytes = 0;
};

DeviceCsvs& Csvs()
{
    static DeviceCsvs csvs;
    return csvs;
}

void BM_CombineDeviceCsvs(benchmark::State& state)
{
    DeviceCsvs& csvs = Csvs();
    const QString target = QString::fromStdString((csvs.folder / "combined.out").string());
    for (auto _ : state)
        if (!EventLogDownload::CombineCsvFiles(csvs.paths, target))
            state.SkipWithError("combine failed");
    state.SetBytesProcessed(state.iterations() * csvs.bytes);
}
BENCHMARK(BM_CombineDeviceCsvs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes, every file whole, through buffered streams into one file.
void BM_BufferedCopy(benchmark::State& state)
{
    DeviceCsvs& csvs = Csvs();
    const fs::path target = csvs.folder / "copied.out";
    for (auto _ : state) {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        for (const QString& path : csvs.paths) {
            std::ifstream in(path.toStdString(), std::ios::binary);
            out << in.rdbuf();
        }
    }
    state.SetBytesProcessed(state.iterations() * csvs.bytes);
}
BENCHMARK(BM_BufferedCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipDeviceCsvs(benchmark::State& state)
{
    DeviceCsvs& csvs = Csvs();
    const QString archive = QString::fromStdString((csvs.folder / "logs.zipped").string());
    const QString folder = QString::fromStdString(csvs.folder.string());
    for (auto _ : state)
        if (!EventLogDownload::ZipFiles(folder, csvs.names, archive))
            state.SkipWithError("zip failed");
    state.SetBytesProcessed(state.iterations() * csvs.bytes);
    state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archive.toStdString()));
}
BENCHMARK(BM_ZipDeviceCsvs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The zip program on the same files, a fresh archive each time.
void BM_ZipCommand(benchmark::State& state)
{
    DeviceCsvs& csvs = Csvs();
    const fs::path archive = csvs.folder / "command.zip";
    const std::string command = "cd '" + csvs.folder.string() + "' && zip -q '" + archive.string() + "' *.csv";
    for (auto _ : state) {
        fs::remove(archive);
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("zip -q failed");
    }
    state.SetBytesProcessed(state.iterations() * csvs.bytes);
    if (fs::exists(archive))
        state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archive));
}
BENCHMARK(BM_ZipCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
