// A design of 50 groups × 10 arrays × 24 speakers: the bare QJsonDocument parse of its bytes is
// the baseline for reading it as the import does (bounded read, parse into records with a
// fingerprint per group) and for that plus the "SGF_INFO" summary.

#include "files/SGF/sgfjsonutil.h"

#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

// Built from the inside out, speakers before their array and arrays before their group, because
// append stores the value as it stands and later changes to the local array would not reach it.
// The loops give 500 arrays and 12,000 speakers.
QByteArray Design()
{
    // One value serves all 500 arrays, but JSON has no references, so the text carries it written
    // out 500 times and a parser meets it each time.
    const QJsonObject filters{{"asc", QJsonObject{{"systemGroupArrayId", "a"}, {"isEnabled", true}, {"dbValue", -1.5}}},
                              {"aac", QJsonObject{{"type", "HighShelf"}, {"frequency", 8000}, {"gain", 1.0}}},
                              {"cg", QJsonArray{QJsonObject{{"id", 1}, {"name", "Top"}}}}};
    QJsonArray groups;
    for (int g = 0; g < 50; ++g) {
        QJsonArray arrays;
        for (int a = 0; a < 10; ++a) {
            QJsonArray speakers;
            // The indices make each id unique in the design, from s0-0-0 to s49-9-23. Odd and even
            // speakers differ in type and className together, and gain falls by 0.5 a speaker,
            // from 0 to -11.5.
            for (int s = 0; s < 24; ++s)
                speakers.append(QJsonObject{{"id", QString("s%1-%2-%3").arg(g).arg(a).arg(s)},
                                            {"type", s % 2 ? "ARRAY-MODEL-A" : "ARRAY-MODEL-B"},
                                            {"className", s % 2 ? "tavrin.odalin.t4" : "tavrin.odalin.t7"},
                                            {"gain", -0.5 * s},
                                            {"delay", 0.01 * s},
                                            {"preset", QJsonObject{{"crossover", "FR"}, {"type", "Array"}}},
                                            {"cgroup", 1}});
            arrays.append(QJsonObject{{"id", QString("a%1-%2").arg(g).arg(a)},
                                      {"name", QString("Array %1").arg(a)},
                                      {"topPosX", a * 1.5},
                                      {"topPosY", g * 2.0},
                                      {"rAngle", 0},
                                      {"filters", filters},
                                      {"speakers", speakers}});
        }
        groups.append(QJsonObject{{"id", QString("g%1").arg(g)},
                                  {"name", QString("Group %1").arg(g)},
                                  {"type", "SuspendedArray"},
                                  {"symmetry", "Off"},
                                  {"linkHardwareConfiguration", true},
                                  {"color", "rgb(10,20,30)"},
                                  {"arrays", arrays}});
    }
    // toJson without a format indents its output, so whitespace is part of the bytes parsed and of
    // the throughput reported.
    return QJsonDocument(QJsonObject{{"fileinfo", QJsonObject{{"version", "2.1"}}}, {"groups", groups}}).toJson();
}

// Callers fetch this before their timing loop, which keeps the library load and the building of
// the design out of the measured time.
const QByteArray& Bytes()
{
    // Initialised once, on the first call, whichever benchmark that comes from. The library runs a
    // benchmark function several times to settle its iteration count, and those runs share these
    // bytes too.
    static const QByteArray bytes = [] {
        QFile library(QString::fromUtf8(MALVENT_RESOURCES_DIR) + "/device-definitions/capability-library.json");
        if (library.open(QIODevice::ReadOnly))
            CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(
                QJsonDocument::fromJson(library.readAll()).object());
        return Design();
    }();
    return bytes;
}

void BM_BareJsonParse(benchmark::State& state)
{
    const QByteArray& bytes = Bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes).object().size());
    // Bytes are input size times iterations, the same in all three benchmarks, so their rates
    // compare directly.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_SgfReadAndParse(benchmark::State& state)
{
    const QByteArray& bytes = Bytes();
    for (auto _ : state) {
        // Declared inside the loop so that each pass fills empty objects; freeing them is
        // therefore timed as well.
        QJsonObject document;
        QString error;
        SgfFileData data;
        SgfJsonUtil::ReadDocument(bytes, document, error);
        // Needs the document filled by ReadDocument, and the capability library that Bytes()
        // loads.
        SgfJsonUtil::ParseSgf(document, data, CapabilityLibraryService::GetInstance());
        benchmark::DoNotOptimize(data.groups.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_SgfReadParseAndSummary(benchmark::State& state)
{
    const QByteArray& bytes = Bytes();
    for (auto _ : state) {
        QJsonObject document;
        QString error;
        SgfFileData data;
        SgfJsonUtil::ReadDocument(bytes, document, error);
        SgfJsonUtil::ParseSgf(document, data, CapabilityLibraryService::GetInstance());
        // ParseSgf is given only the document, so the name is set by hand before the summary is
        // built.
        data.fileName = "bench.resn";
        benchmark::DoNotOptimize(SgfJsonUtil::BuildSgfInfo(data, CapabilityLibraryService::GetInstance()).size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK(BM_BareJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SgfReadAndParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SgfReadParseAndSummary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
