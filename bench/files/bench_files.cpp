// zipFile of a 5 MB venue document (libzip's deflate, archive written to a temporary folder) next to
// zlib's compress2 at level 6 on the same bytes in memory; unzipFile (archive read, project file
// written) next to zlib's uncompress of the same deflated bytes. Run: build/bench/files/bench_files
#include "files/qtfilesysteminterface.h"
#include "logging/HLogger.h"

#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

// A venue as the save subsystem serialises it: groups, positions and speakers, each with its
// parameters; names and GUIDs vary, keys repeat. About 5 MB of compact JSON.
QByteArray VenueDocument()
{
    // A fixed seed keeps the document the same from run to run, so times and output sizes can be
    // compared.
    std::mt19937 random(42);
    auto hex = [&](int digits) {
        static const char* symbols = "0123456789abcdef";
        std::string text;
        for (int i = 0; i < digits; ++i)
            text += symbols[random() % 16];
        return text;
    };
    auto guid = [&] { return hex(8) + "-" + hex(4) + "-" + hex(4) + "-" + hex(4) + "-" + hex(12); };
    std::string json = "{\"version\":\"1.10.0.62\",\"venue\":{\"name\":\"Arena\",\"systemGroups\":[";
    // The size is checked only between groups, so the text ends with a complete group, somewhat
    // above 5,242,880 bytes.
    for (int group = 0; json.size() < 5u * 1024 * 1024; ++group) {
        if (group > 0)
            json += ',';
        json += "{\"guid\":\"" + guid() + "\",\"name\":\"Group " + std::to_string(group) +
                "\",\"groupType\":\"MAINS\",\"positions\":[";
        // Each group holds 4 positions of 8 speakers, so 32 speakers and, at 8 bands each, 256
        // filter entries.
        for (int position = 0; position < 4; ++position) {
            if (position > 0)
                json += ',';
            json += "{\"guid\":\"" + guid() + "\",\"x\":" + std::to_string(random() % 4000) +
                    ",\"y\":" + std::to_string(random() % 4000) + ",\"speakers\":[";
            for (int speaker = 0; speaker < 8; ++speaker) {
                if (speaker > 0)
                    json += ',';
                // The remainder is cast to int before 1000 is taken off, giving -1000 to 999. In
                // the generator's unsigned type a remainder of 5 would wrap to a huge number
                // instead of -995.
                json += "{\"guid\":\"" + guid() + "\",\"model\":\"ODN-" + std::to_string(200 + random() % 8) +
                        "\",\"parameters\":{\"gain\":" + std::to_string(static_cast<int>(random() % 2000) - 1000) +
                        ",\"delay\":" + std::to_string(random() % 100000) +
                        ",\"mute\":" + (random() % 2 ? "true" : "false") + ",\"peq\":[";
                for (int band = 0; band < 8; ++band)
                    json += std::string(band ? "," : "") + "{\"f\":" + std::to_string(20 + random() % 19980) +
                            ",\"q\":" + std::to_string(random() % 100) + ",\"g\":" + std::to_string(random() % 24) +
                            "}";
                // Closes the band list, the parameters and the speaker, in that order.
                json += "]}}";
            }
            json += "]}";
        }
        json += "]}";
    }
    // Closes the group list, the venue and the root object.
    json += "]}}";
    return QByteArray::fromStdString(json);
}

// Built on the first call and kept until exit, so all benchmarks work on the same bytes. They call
// it ahead of their loops, which keeps the building out of the measured time.
const QByteArray& Venue()
{
    static const QByteArray venue = VenueDocument();
    return venue;
}

class BenchFolder {
public:
    BenchFolder()
    {
        // mkdtemp replaces the six X characters in place and creates the directory, so the string
        // must be writable and holds the real path afterwards. Without a folder nothing here can
        // be measured, hence the abort.
        std::string pattern = (std::filesystem::temp_directory_path() / "files-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path = pattern;
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

struct Files {
    Files()
    {
        TavrinShared::HLogger::Start("Malvent", false, false, false, TavrinShared::Severity::Warning, 7, 100);
        files = std::make_unique<QtFileSystemInterface>(QString::fromStdString((folder.path / "data").string()),
                                                        QString::fromStdString((folder.path / "docs").string()),
                                                        nullptr, nullptr);
        // Folder and base name together decide where the archive lands: BM_ZipFile finds it as
        // recovery.zip directly in the temporary folder.
        record.path = QString::fromStdString(folder.path.string());
        record.name = "recovery";
    }
    // Declared first so that it exists before the constructor body uses its path, and is removed
    // only after the file interface is gone.
    BenchFolder folder;
    std::unique_ptr<QtFileSystemInterface> files;
    FileInfo record;
};

void BM_ZipFile(benchmark::State& state)
{
    Files files;
    const QByteArray& venue = Venue();
    for (auto _ : state) {
        if (!files.files->zipFile(files.record, venue))
            state.SkipWithError("zipFile failed");
    }
    // Counts the uncompressed size, as the other benchmarks here do, so their throughputs can be
    // set side by side.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * venue.size());
    state.counters["output_bytes"] =
        static_cast<double>(std::filesystem::file_size(files.folder.path / "recovery.zip"));
}
// Without UseRealTime the rate is worked out from CPU time, which leaves out time spent waiting
// for the disk.
BENCHMARK(BM_ZipFile)->Unit(benchmark::kMillisecond);

void BM_Compress2Level6(benchmark::State& state)
{
    const QByteArray& venue = Venue();
    // compressBound gives the largest size the result can have, so the buffer suffices even for
    // data that does not shrink.
    std::string output(compressBound(static_cast<uLong>(venue.size())), '\0');
    uLongf length = 0;
    for (auto _ : state) {
        // compress2 reads the buffer's capacity from length and overwrites it with the compressed
        // size, so it is set again for each pass.
        length = static_cast<uLongf>(output.size());
        if (compress2(reinterpret_cast<Bytef*>(output.data()), &length,
                      reinterpret_cast<const Bytef*>(venue.constData()), static_cast<uLong>(venue.size()), 6) != Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * venue.size());
    state.counters["output_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_Compress2Level6)->Unit(benchmark::kMillisecond);

// What the same archive costs with deflate at level 6 (zipFile keeps libzip's default, level 9):
// libzip's own share, apart from the compression level.
void BM_LibzipLevel6(benchmark::State& state)
{
    BenchFolder folder;
    const std::string path = (folder.path / "level6.zip").string();
    const QByteArray& venue = Venue();
    for (auto _ : state) {
        int error = 0;
        // ZIP_TRUNCATE discards the archive of the previous pass, so each iteration writes a new
        // one.
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        // The final 0 tells libzip not to free the buffer. It is not copied either, so the bytes
        // must live until zip_close; the static venue does.
        zip_source_t* source =
            zip_source_buffer(archive, venue.constData(), static_cast<zip_uint64_t>(venue.size()), 0);
        const zip_int64_t index = zip_file_add(archive, "recovery.malv", source, ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
        // libzip compresses and writes only on closing, so this call does most of the measured
        // work and the level must be set before it.
        if (zip_close(archive) != 0)
            state.SkipWithError("zip_close failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * venue.size());
    state.counters["output_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_LibzipLevel6)->Unit(benchmark::kMillisecond);

void BM_UnzipFile(benchmark::State& state)
{
    Files files;
    const QByteArray& venue = Venue();
    // One archive is made before the loop, so only the unpacking is timed; every pass reads that
    // same archive.
    if (!files.files->zipFile(files.record, venue))
        state.SkipWithError("zipFile failed");
    for (auto _ : state) {
        if (!files.files->unzipFile(files.record, files.record))
            state.SkipWithError("unzipFile failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * venue.size());
}
BENCHMARK(BM_UnzipFile)->Unit(benchmark::kMillisecond);

void BM_Uncompress(benchmark::State& state)
{
    const QByteArray& venue = Venue();
    std::string compressed(compressBound(static_cast<uLong>(venue.size())), '\0');
    // Holds the capacity going into compress2 and the real compressed size after it; uncompress
    // needs the latter as its input length.
    uLongf compressedLength = static_cast<uLongf>(compressed.size());
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressedLength,
              reinterpret_cast<const Bytef*>(venue.constData()), static_cast<uLong>(venue.size()), 6);
    // The zlib stream does not tell uncompress how large its result is, so the buffer is sized
    // from the known document.
    std::string output(static_cast<std::size_t>(venue.size()), '\0');
    for (auto _ : state) {
        // Set again for each pass, because uncompress replaces the capacity with the number of
        // bytes it wrote.
        uLongf length = static_cast<uLongf>(output.size());
        if (uncompress(reinterpret_cast<Bytef*>(output.data()), &length,
                       reinterpret_cast<const Bytef*>(compressed.data()), compressedLength) != Z_OK)
            state.SkipWithError("uncompress failed");
        // Makes the compiler treat the output as used, so the work cannot be dropped as having no
        // effect.
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * venue.size());
}
BENCHMARK(BM_Uncompress)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
