// A project of 100 simulated loudspeakers (one system group of 10 positions x 10 POINT-MODEL-A,
// a few values off their defaults) through the real save supervisor: BM_SaveProject serialises
// the venue tree and the devices' saved parameters and writes the file; BM_LoadProject reads it
// back (venue cleared, the 100 devices rebuilt and filled, the tree restored, the structure
// realigned). Beside them, in the same run, BM_BareProjectJson parses the same file with a bare
// QJsonDocument, writes it compact again and makes as many plain facade sets as the file holds
// device values, on the devices as they stand. Reports the file's size and its device values.
// Autosave on the same venue: BM_AutoSaveSnapshot is what a pass costs the processing thread (the
// flags read, the venue serialised, the pending flag cleared); BM_AutoSavePass is a whole pass of
// the autosave processor (snapshot, archive, manifest, recovery info); beside them
// BM_BareCompactWriteAndZip writes the same document compact from a parsed QJsonDocument and packs
// it with the same zip writer. The same at 1,000 speakers: BM_SaveThousandSpeakers and
// BM_LoadThousandSpeakers (over the venue open, emptied in its time) and
// BM_LoadThousandSpeakersIntoNewVenue (into one emptied untimed), against BM_JsoncppThousandSpeakers
// parsing the same file with jsoncpp and writing it compact.
// Run: build/bench/files/bench_project
#include "files/SaveLoadCoordinator/autosaveprocessor.h"
#include "files/SaveLoadCoordinator/savesupervisor.h"
#include "files/qtfilesysteminterface.h"

#include "eq/eqbandallocationservice.h"
#include "venue/VenueDataModel/venuedatamodel.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/capabilities.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "controlapi/controlapiserver.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include "venue_testsupport/venueservices.h"

#include "support/venuemodelrig.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The venue as the program's start-up hands it to the save supervisor.
SaveSupervisor::Venue ProcessVenue()
{
    return {VenueModelExecutor::GetInstance(), VenueDataModel::GetInstance(), VenueStructureCoordinator::GetInstance(),
            Capabilities::GetInstance()};
}

constexpr int Positions = 10, SpeakersPerPosition = 10;

// One system group of positions x perPosition POINT-MODEL-A in the venue as it stands, each speaker
// renamed through the model (a value off its default that the file must carry).
bool CreateSpeakers(BenchSupport::VenueModelRig& rig, int positions, int perPosition)
{
    NewSystemGroupData group;
    group.id = "G";
    group.name = "Mains";
    group.groupType = 3;
    group.speakerType = "POINT-MODEL-A";
    group.speakerCount = perPosition;
    for (int p = 0; p < positions; ++p) {
        NewPositionData position;
        position.id = "P" + QString::number(p);
        position.systemGroupId = "G";
        position.name = "Position " + QString::number(p);
        group.positions.push_back(position);
    }
    VenueStructureCoordinator::GetInstance().CreateSystemGroup(group);
    const VALSpeakerList speakers = VenueAbstractLayer::GetInstance().GetAllSpeakers();
    if (speakers.size() != positions * perPosition)
        return false;
    for (qsizetype i = 0; i < speakers.size(); ++i)
        rig.model->SetParameter(speakers[i]->GetGuid().toStdString(), "/configuration/device/name",
                                "Speaker " + std::to_string(i), "variant");
    return true;
}

// The venue, the supervisor and the file access, made once for the whole run.
struct Project {
    BenchSupport::VenueModelRig rig;
    std::unique_ptr<QtFileSystemInterface> files;
    std::unique_ptr<SaveSupervisor> supervisor;
    FileInfo info;
    bool made = false;

    static Project& Get()
    {
        static Project project;
        return project;
    }

    bool Make()
    {
        if (made)
            return true;
        if (!rig.Make("project-bench"))
            return false;
        Capabilities::GetInstance().LoadCapabilities(
            QString::fromStdString(VenueServicesTest::ResourcesDir() + "/device-definitions/capability-library.json"),
            QString::fromStdString(VenueServicesTest::ResourcesDir()));
        VenueAbstractLayer::GetInstance().SetServices(VenueServicesTest::AllVenueServices(rig.tables.get()));
        if (!CreateSpeakers(rig, Positions, SpeakersPerPosition))
            return false;
        const QString root = QString::fromStdString(rig.folder->path().string());
        files = std::make_unique<QtFileSystemInterface>(root + "/data", root + "/documents", nullptr, nullptr);
        supervisor = std::make_unique<SaveSupervisor>(ControlApiServer::GetInstance(), ProcessVenue(), files.get());
        info.path = root + "/documents";
        info.name = "Bench";
        made = Save();
        return made;
    }
    bool Save()
    {
        FileSystemError error;
        return supervisor->SaveVenue(info, error, false, false) && error.code == 200;
    }
    QByteArray Bytes() const
    {
        QFile file(info.path + "/" + info.name + ".malv");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

void BM_SaveProject(benchmark::State& state)
{
    Project& project = Project::Get();
    if (!project.Make()) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    for (auto _ : state)
        if (!project.Save())
            state.SkipWithError("the save failed");
    state.counters["file_bytes"] = static_cast<double>(project.Bytes().size());
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State& state)
{
    Project& project = Project::Get();
    if (!project.Make()) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    for (auto _ : state) {
        FileSystemError error;
        FileInfo info = project.info;
        project.supervisor->LoadVenue(info, error, false);
        if (error.code != 200)
            state.SkipWithError("the load failed");
    }
    state.counters["speakers"] = static_cast<double>(VenueAbstractLayer::GetInstance().GetAllSpeakers().size());
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

// Every device value of the file as (GUID, path, value).
std::vector<std::tuple<std::string, std::string, std::string>> DeviceValues(const QJsonObject& root)
{
    std::vector<std::tuple<std::string, std::string, std::string>> values;
    for (const QJsonValue& device : root.value("audioSettings").toObject().value("devices").toArray()) {
        const std::string guid = device.toObject().value("guid").toString().toStdString();
        for (const QJsonValue& parameter : device.toObject().value("parameters").toArray())
            values.emplace_back(guid, parameter.toObject().value("name").toString().toStdString(),
                                parameter.toObject().value("val").toString().toStdString());
    }
    return values;
}

void BM_BareProjectJson(benchmark::State& state)
{
    Project& project = Project::Get();
    if (!project.Make()) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    const QByteArray bytes = project.Bytes();
    const auto values = DeviceValues(QJsonDocument::fromJson(bytes).object());
    IModelInterface& model = *ControlApiServer::GetInstance().GetModelInterface();
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document.toJson(QJsonDocument::Compact));
        for (const auto& [guid, path, value] : values)
            model.SetParameter(guid, path, value, "variant");
    }
    state.counters["device_values"] = static_cast<double>(values.size());
}
BENCHMARK(BM_BareProjectJson)->Unit(benchmark::kMillisecond);

// The snapshot a pass takes, taken on the calling thread (the benchmark's processing thread).
class InlineSource : public IAutoSaveSource {
public:
    explicit InlineSource(SaveSupervisor& supervisor) : supervisor(supervisor) {}
    bool TakeSnapshot(AutoSaveSnapshot& snapshot) override
    {
        snapshot = AutoSaveSnapshot();
        snapshot.venueName = supervisor.GetVenueName();
        snapshot.lastSavedPath = supervisor.GetLastSavedPath();
        supervisor.RestoreAutoSavePending(); // every pass has a change to save
        if (supervisor.IsAutoSavePending()) {
            snapshot.pending = true;
            snapshot.venue = supervisor.SerializeVenue();
            supervisor.AutoSaveCompleted();
        }
        snapshot.writeRecoveryInfo = true;
        return true;
    }
    void SaveFailed() override { supervisor.RestoreAutoSavePending(); }
    void RecoveryInfoFailed() override { supervisor.RestoreRecoveryInfoPending(); }

private:
    SaveSupervisor& supervisor;
};

void BM_AutoSaveSnapshot(benchmark::State& state)
{
    Project& project = Project::Get();
    if (!project.Make()) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    InlineSource source(*project.supervisor);
    std::size_t bytes = 0;
    for (auto _ : state) {
        AutoSaveSnapshot snapshot;
        source.TakeSnapshot(snapshot);
        bytes = static_cast<std::size_t>(snapshot.venue.size());
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["venue_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AutoSaveSnapshot)->Unit(benchmark::kMillisecond);

void BM_AutoSavePass(benchmark::State& state)
{
    Project& project = Project::Get();
    if (!project.Make()) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    const QString data = project.info.path + "/../data";
    AutoSaveProcessor processor(std::make_unique<InlineSource>(*project.supervisor), data, project.files.get(), nullptr,
                                nullptr);
    for (auto _ : state)
        processor.AutoSaveTick();
    if (!QFile::exists(data + "/MalvManifest.json"))
        state.SkipWithError("the pass wrote no manifest");
}
BENCHMARK(BM_AutoSavePass)->Unit(benchmark::kMillisecond);

void BM_BareCompactWriteAndZip(benchmark::State& state)
{
    Project& project = Project::Get();
    if (!project.Make()) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(project.supervisor->SerializeVenue());
    FileInfo archive;
    archive.path = project.info.path;
    archive.name = "bare";
    for (auto _ : state)
        if (!project.files->zipFile(archive, document.toJson(QJsonDocument::Compact)))
            state.SkipWithError("the archive was not written");
}
BENCHMARK(BM_BareCompactWriteAndZip)->Unit(benchmark::kMillisecond);

// ---- large files against the one cap on simulated devices: a pre-1.2 file of 1,000 speakers (within
// the cap: it loads) and a 1.8 file of 3,000 devices (past it: refused before anything is made).
// Run each alone for its peak memory (VmHWM), e.g.
//   build/bench/files/bench_project --benchmark_filter=BM_LoadOlderThousandSpeakers

constexpr int OlderSpeakers = 1000;
constexpr int RefusedDevices = 3000;

double PeakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

QString Guid(int i)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0'));
}

// A file before 1.2: ten arrays of 100 ARRAY-MODEL-A speakers each.
QByteArray OlderFile()
{
    QJsonArray arrays;
    for (int a = 0; a < OlderSpeakers / 100; ++a) {
        QJsonArray speakers;
        for (int i = 0; i < 100; ++i)
            speakers.append(QJsonObject{{"type", "ARRAY-MODEL-A"}, {"uuid", Guid(a * 100 + i)}});
        arrays.append(QJsonObject{{"groupName", "Main"},
                                  {"id", a + 1},
                                  {"isRow", true},
                                  {"name", "Array " + QString::number(a)},
                                  {"type", 0},
                                  {"linkedGroupName", ""},
                                  {"speakers", speakers}});
    }
    return QJsonDocument(QJsonObject{{"repeatingArray", arrays}}).toJson(QJsonDocument::Compact);
}

// A 1.8 file of 3,000 linked devices, each with a value.
QByteArray ManyDevicesFile()
{
    QJsonArray devices;
    QStringList entries;
    QJsonArray speakers;
    for (int i = 0; i < RefusedDevices; ++i) {
        devices.append(QJsonObject{{"class_name", "tavrin.odalin.p6"},
                                   {"guid", Guid(i)},
                                   {"parameters", QJsonArray{QJsonObject{{"name", "/configuration/device/name"},
                                                                         {"val", "S" + QString::number(i)}}}}});
        entries.append(Guid(i));
        speakers.append(
            QJsonObject{{"name", Guid(i)},
                        {"class", "object"},
                        {"sub", QJsonArray{QJsonObject{{"name", "veyralink"}, {"class", "link"}, {"val", Guid(i)}}}}});
    }
    const QJsonObject tree{
        {"name", "venue"},
        {"class", "object"},
        {"sub", QJsonArray{QJsonObject{
                    {"name", "speakers"}, {"class", "map"}, {"val", entries.join(',')}, {"sub", speakers}}}}};
    return QJsonDocument(QJsonObject{{"audioSettings", QJsonObject{{"devices", devices}}},
                                     {"venueDataModel", tree},
                                     {"version", "1.8"}})
        .toJson(QJsonDocument::Compact);
}

bool WriteBytes(const FileInfo& info, const QByteArray& bytes)
{
    QFile file(info.path + "/" + info.name + ".malv");
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void BM_LoadOlderThousandSpeakers(benchmark::State& state)
{
    Project& project = Project::Get();
    if (!project.Make()) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    FileInfo older = project.info;
    older.name = "Older";
    if (!WriteBytes(older, OlderFile())) {
        state.SkipWithError("the file was not written");
        return;
    }
    for (auto _ : state) {
        FileSystemError error;
        FileInfo info = older;
        project.supervisor->LoadVenue(info, error, false);
        if (error.code != 200)
            state.SkipWithError("the load failed");
    }
    state.counters["speakers"] = static_cast<double>(VenueAbstractLayer::GetInstance().GetAllSpeakers().size());
    state.counters["peak_rss_mib"] = PeakResidentMiB();
}
BENCHMARK(BM_LoadOlderThousandSpeakers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The floor of that load: the same 1,000 devices made from their files in one batch, and deleted.
void BM_MakeThousandDevices(benchmark::State& state)
{
    Project& project = Project::Get();
    if (!project.Make()) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    const DeviceCapabilities files = Capabilities::GetInstance().GetByDeviceName("ARRAY-MODEL-A");
    std::vector<std::string> objectFiles;
    for (const QString& file : files.objectFiles)
        objectFiles.push_back(file.toStdString());
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> guids;
    for (int i = 0; i < OlderSpeakers; ++i) {
        pairs.emplace_back(Guid(100000 + i).toStdString(), Guid(100000 + i).toStdString());
        guids.push_back(pairs.back().second);
    }
    IModelInterface& model = *ControlApiServer::GetInstance().GetModelInterface();
    for (auto _ : state) {
        std::vector<std::string> failed;
        if (!model.AddSimulatedDevice(pairs, files.designFile.toStdString(), objectFiles, {}, {}, failed))
            state.SkipWithError("the devices were not made");
        model.DeleteSimulatedDevice(guids, true);
    }
    state.counters["peak_rss_mib"] = PeakResidentMiB();
}
BENCHMARK(BM_MakeThousandDevices)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RefuseThreeThousandDevices(benchmark::State& state)
{
    Project& project = Project::Get();
    if (!project.Make()) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    FileInfo many = project.info;
    many.name = "Many";
    const QByteArray bytes = ManyDevicesFile();
    if (!WriteBytes(many, bytes)) {
        state.SkipWithError("the file was not written");
        return;
    }
    for (auto _ : state) {
        FileSystemError error;
        FileInfo info = many;
        project.supervisor->LoadVenue(info, error, false);
        if (error.code == 200)
            state.SkipWithError("the file past the cap was loaded");
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["peak_rss_mib"] = PeakResidentMiB();
}
BENCHMARK(BM_RefuseThreeThousandDevices)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the refusal may cost at least: the same file read and parsed.
void BM_ParseThreeThousandDevices(benchmark::State& state)
{
    const QByteArray bytes = ManyDevicesFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes));
}
BENCHMARK(BM_ParseThreeThousandDevices)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a 1,000-speaker project (10 positions x 100 POINT-MODEL-A, each with its device's saved
// values), saved and loaded through the save supervisor, against jsoncpp parsing the same file and
// writing it again compact. Made after the benchmarks above have run: the venue is emptied first.

constexpr int ThousandPositions = 10, ThousandPerPosition = 100;

struct ThousandProject {
    FileInfo info;
    bool tried = false;
    bool made = false;

    static ThousandProject& Get()
    {
        static ThousandProject project;
        return project;
    }
    bool Make(Project& project)
    {
        if (tried)
            return made;
        tried = true;
        if (!project.Make())
            return false;
        project.supervisor->NewVenue(false);
        if (!CreateSpeakers(project.rig, ThousandPositions, ThousandPerPosition))
            return false;
        info = project.info;
        info.name = "Thousand";
        made = Save(project);
        return made;
    }
    bool Save(Project& project)
    {
        FileSystemError error;
        FileInfo target = info;
        return project.supervisor->SaveVenue(target, error, false, false) && error.code == 200;
    }
    bool Load(Project& project) const
    {
        FileSystemError error;
        FileInfo source = info;
        project.supervisor->LoadVenue(source, error, false);
        return error.code == 200;
    }
    // The venue's speakers after a load, reported; the benchmark fails when any is missing.
    static void CountSpeakers(benchmark::State& state)
    {
        const auto speakers = VenueAbstractLayer::GetInstance().GetAllSpeakers().size();
        if (speakers != ThousandPositions * ThousandPerPosition)
            state.SkipWithError("the load lost speakers");
        state.counters["speakers"] = static_cast<double>(speakers);
    }
    QByteArray Bytes() const
    {
        QFile file(info.path + "/" + info.name + ".malv");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

void BM_SaveThousandSpeakers(benchmark::State& state)
{
    Project& project = Project::Get();
    ThousandProject& thousand = ThousandProject::Get();
    if (!thousand.Make(project)) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    for (auto _ : state)
        if (!thousand.Save(project))
            state.SkipWithError("the save failed");
    state.counters["file_bytes"] = static_cast<double>(thousand.Bytes().size());
}
BENCHMARK(BM_SaveThousandSpeakers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadThousandSpeakers(benchmark::State& state)
{
    Project& project = Project::Get();
    ThousandProject& thousand = ThousandProject::Get();
    if (!thousand.Make(project)) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    for (auto _ : state) {
        if (!thousand.Load(project))
            state.SkipWithError("the load failed");
    }
    ThousandProject::CountSpeakers(state);
    state.counters["device_values"] =
        static_cast<double>(DeviceValues(QJsonDocument::fromJson(thousand.Bytes()).object()).size());
}
BENCHMARK(BM_LoadThousandSpeakers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsoncppThousandSpeakers(benchmark::State& state)
{
    ThousandProject& thousand = ThousandProject::Get();
    if (!thousand.Make(Project::Get())) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    const QByteArray bytes = thousand.Bytes();
    Json::CharReaderBuilder readers;
    Json::StreamWriterBuilder writers;
    writers["indentation"] = "";
    for (auto _ : state) {
        Json::Value root;
        std::string errors;
        const std::unique_ptr<Json::CharReader> reader(readers.newCharReader());
        if (!reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors))
            state.SkipWithError("jsoncpp could not parse the file");
        benchmark::DoNotOptimize(Json::writeString(writers, root));
    }
}
BENCHMARK(BM_JsoncppThousandSpeakers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same load into a venue emptied before it, untimed (a project opened in a program just
// started): BM_LoadThousandSpeakers replaces the 1,000 devices of the venue open, as a user opening
// a second project does, and empties it within its time. Run after the baseline, whose parse is
// slower on the heap this one leaves.
void BM_LoadThousandSpeakersIntoNewVenue(benchmark::State& state)
{
    Project& project = Project::Get();
    ThousandProject& thousand = ThousandProject::Get();
    if (!thousand.Make(project)) {
        state.SkipWithError("the venue could not be built");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        project.supervisor->NewVenue(false);
        const bool emptied = VenueAbstractLayer::GetInstance().GetAllSpeakers().empty();
        state.ResumeTiming();
        if (!emptied)
            state.SkipWithError("the new venue kept speakers");
        if (!thousand.Load(project))
            state.SkipWithError("the load failed");
    }
    ThousandProject::CountSpeakers(state);
}
BENCHMARK(BM_LoadThousandSpeakersIntoNewVenue)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Project& project = Project::Get();
    if (project.made) {
        project.supervisor.reset();
        project.files.reset();
        VenueAbstractLayer::GetInstance().Shutdown();
        GroupRelationBuilder::GetInstance().RebuildAllRelations();
        ContributionGroupService::GetInstance().InitializeFromVenue();
        EQBandAllocationService::GetInstance().ClearAllState();
        project.rig.End();
    }
    return 0;
}
