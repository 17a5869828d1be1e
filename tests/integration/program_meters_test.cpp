// The program's meters view against 50 simulated loudspeakers whose meters and sensors change ten
// times a second, and against 500: `malvent` started as a user starts it, pointed at them, and its
// page in headless Chromium. One program, its loudspeakers and one browser serve every test of a
// fixture; the 500 run in simulator processes started side by side, the 50 in this process.
//
// Every loudspeaker's meters keep moving at the loudspeakers' rate, drawn in the rows in sight and
// held in the page's store for the others; a loudspeaker that drops its link shows so in its row at
// once and its meters move again once it is back; of 500 loudspeakers only a screenful of rows is
// in the document, and the last one shows its values once scrolled to.
#include "accessiblepage.h"
#include "devicesimlist.h"
#include "headlesschromium.h"
#include "pageshots.h"
#include "programprocess.h"
#include "spawnedgroup.h"

#include "devicesim/simulator.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/socketfault.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

// A simulator serves at most this many loudspeakers: more are served by several side by side.
constexpr int PerSimulator = 250;
// Loudspeakers of a simulator process, when they are many: the processes start side by side.
constexpr int PerSimulatorProcess = 63;

// Where the loudspeakers run: in this process (a test may then act on their sockets), or in
// simulator processes started side by side, which start many of them sooner.
enum class Loudspeakers { InThisProcess, InProcesses };

// A folder of the loudspeakers' own, in memory when the machine has one: hundreds of loudspeakers
// keep thousands of small files, whose removal from a busy disk takes longer than the test. Removed
// with everything in it.
class LoudspeakersFolder {
public:
    LoudspeakersFolder()
    {
        std::error_code error;
        const bool memory = std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0;
        std::string pattern = ((memory ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) /
                               "malvent-program-meters-devices-XXXXXX")
                                  .string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder from " + pattern);
        path = pattern;
    }
    ~LoudspeakersFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    LoudspeakersFolder(const LoudspeakersFolder&) = delete;
    LoudspeakersFolder& operator=(const LoudspeakersFolder&) = delete;
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path / name; }

private:
    std::filesystem::path path;
};

struct Rig {
    TestSupport::TempFolder folder{"malvent-program-meters"};
    LoudspeakersFolder loudspeakersFolder;
    std::filesystem::path previous; // the loudspeakers in this process write beside themselves
    std::vector<std::unique_ptr<DeviceSim::Simulator>> simulators;
    std::vector<std::unique_ptr<SpawnedGroup>> simulatorProcesses;
    std::vector<DeviceSim::DeviceInfo> devices;
    SpawnedGroup program;
    HeadlessChromium browser;
    QString problem;
    bool browserStarted = false;
};

// `count` loudspeakers in simulator processes, whose meters change `meterRateHz` times a second; the
// problem in `rig->problem` when one did not start.
void StartSimulatorProcesses(Rig* rig, int count, double meterRateHz)
{
    std::vector<std::string> lists;
    for (int first = 0; first < count; first += PerSimulatorProcess) {
        const int process = first / PerSimulatorProcess;
        std::vector<std::string> arguments = {
            "--count",        std::to_string(std::min(PerSimulatorProcess, count - first)),
            "--first-index",  std::to_string(first),
            "--base-address", "127.0." + std::to_string(process) + ".2",
            "--meter-rate",   std::to_string(meterRateHz),
            "--work-folder",  (rig->loudspeakersFolder / ("devices-" + std::to_string(first))).string()};
        // Broadcast requests are heard by the first simulator only: one port, one listener.
        if (first > 0) {
            arguments.push_back("--request-port");
            arguments.push_back("0");
        }
        lists.push_back((rig->loudspeakersFolder / ("devices-" + std::to_string(first) + ".txt")).string());
        rig->simulatorProcesses.push_back(std::make_unique<SpawnedGroup>());
        std::string why;
        if (!rig->simulatorProcesses.back()->Start(DEVICESIM_PROGRAM, arguments, lists.back(), why)) {
            rig->problem = QString::fromStdString("a simulator did not start: " + why);
            return;
        }
    }
    const auto readyBy = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    for (std::size_t p = 0; p < lists.size(); ++p) {
        bool ready = false;
        std::vector<DeviceSimList::Entry> listed;
        while (listed = DeviceSimList::Read(lists[p], ready), !ready) {
            if (!rig->simulatorProcesses[p]->Running() || std::chrono::steady_clock::now() > readyBy) {
                rig->problem = QString("simulator %1 did not come up").arg(p);
                rig->devices.clear();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const DeviceSimList::Entry& entry : listed) {
            DeviceSim::DeviceInfo device;
            device.name = entry.name;
            device.guid = entry.guid;
            device.address = entry.address;
            device.port = entry.port;
            rig->devices.push_back(device);
        }
    }
    if (rig->devices.size() != static_cast<std::size_t>(count)) {
        rig->problem = QString("the simulators listed %1 loudspeakers of %2").arg(rig->devices.size()).arg(count);
        rig->devices.clear();
    }
}

// `count` loudspeakers whose meters change `meterRateHz` times a second, the program pointed at them
// and a browser; the problem in `rig->problem` when one of them did not start.
Rig* StartRig(int count, double meterRateHz, Loudspeakers where)
{
    auto* rig = new Rig;
    rig->previous = std::filesystem::current_path();
    std::filesystem::current_path(rig->folder.Path());
    if (where == Loudspeakers::InProcesses)
        StartSimulatorProcesses(rig, count, meterRateHz);
    if (!rig->problem.isEmpty())
        return rig;
    for (int first = 0; where == Loudspeakers::InThisProcess && first < count; first += PerSimulator) {
        DeviceSim::Options options;
        options.count = std::min(PerSimulator, count - first);
        options.firstIndex = first;
        options.baseAddress = "127.0." + std::to_string(first / PerSimulator) + ".2";
        options.meterRateHz = meterRateHz;
        options.workFolder = (rig->loudspeakersFolder / ("devices-" + std::to_string(first))).string();
        // Broadcast requests are heard by the first simulator only: one port, one listener.
        if (first > 0)
            options.requestPort = 0;
        rig->simulators.push_back(std::make_unique<DeviceSim::Simulator>(options));
        std::string error;
        if (!rig->simulators.back()->Start(error)) {
            rig->problem = QString::fromStdString("the loudspeakers did not start: " + error);
            rig->devices.clear();
            return rig;
        }
        for (const auto& device : rig->simulators.back()->Devices())
            rig->devices.push_back(device);
    }
    std::string why;
    if (!rig->program.Start(MALVENT_PROGRAM, {}, (rig->folder / "program.out").string(), why,
                            EntriesWithDevices(ProgramEnvironment(rig->folder.Path()), rig->devices))) {
        rig->problem = QString::fromStdString("the program did not start: " + why);
        rig->devices.clear();
        return rig;
    }
    rig->browserStarted = rig->browser.Start(rig->problem);
    return rig;
}

void EndRig(Rig*& rig)
{
    rig->program.End();
    // The simulator processes end side by side.
    for (auto& process : rig->simulatorProcesses)
        process->AskToEnd();
    rig->simulatorProcesses.clear();
    rig->simulators.clear();
    std::filesystem::current_path(rig->previous);
    delete rig;
    rig = nullptr;
}

// Rows of the meters view in the document (the table's spacer rows aside).
const QString RowsInDocument = "document.querySelectorAll('mv-meters tbody tr[data-guid]')";

class MetersPage {
protected:
    explicit MetersPage(Rig* rig) : rig(rig), page(rig->browser) {}

    std::string Log() const { return ProgramLog(rig->folder.Path()); }

    // A fresh page on the meters view, every loudspeaker listed as connected.
    ::testing::AssertionResult OpenMeters(int timeoutMs = 120000)
    {
        std::optional<TestSupport::ControlApiAccess> access;
        WaitForQt([&] { return (access = ProgramAccess(rig->folder.Path())).has_value(); }, std::chrono::seconds(60));
        if (!access || !rig->browser.Navigate("about:blank") ||
            !rig->browser.Navigate(QString::fromStdString(access->PageUrl()) + "#meters"))
            return ::testing::AssertionFailure() << "the page did not open\n" << Log();
        const QString count = "document.querySelector('mv-meters .count').textContent";
        const int loudspeakers = static_cast<int>(rig->devices.size());
        const QString all = count + QString(" === '%1 loudspeakers, %1 connected'").arg(loudspeakers);
        // Hundreds of loudspeakers answer the first discovery at once and a few answers may be
        // lost: as a user would, the page asks for a discovery again while some are missing.
        constexpr int NudgeMs = 20000;
        for (int waited = 0; waited < timeoutMs; waited += NudgeMs) {
            if (rig->browser.WaitUntil(all, std::min(NudgeMs, timeoutMs - waited)))
                return ::testing::AssertionSuccess();
            rig->browser.Evaluate("import('/sources/discovery.js').then(m => m.command('DO_NET_DISCOVERY', "
                                  "{ force: true })).then(() => true, () => false)");
        }
        return ::testing::AssertionFailure() << rig->browser.Evaluate(count).toString().toStdString();
    }

    // For `seconds`, how often each loudspeaker's input level showed a new value: "rows", by name,
    // in the rows of the document; "held", by GUID, in the page's store, in sight or not. With
    // `until` (a condition on `rows` and `held`), the count ends as soon as it holds.
    QJsonObject MeterChanges(int seconds, const QString& until = "false")
    {
        return rig->browser
            .Evaluate(
                QString("import('/core/store.js').then(({ store }) => new Promise(done => {"
                        "  const seen = new Map(); const rows = {}; const held = {}; const last = new Map();"
                        "  const end = performance.now() + %1;"
                        "  const look = () => {"
                        "    for (const row of %2) {"
                        "      const name = row.cells[0].textContent;"
                        "      const meter = row.querySelector('[role=meter][aria-label=\"Input Level\"]');"
                        "      const now = meter ? meter.getAttribute('aria-valuenow') : null;"
                        "      if (now !== null && seen.get(name) !== now) {"
                        "        if (seen.has(name)) rows[name] = (rows[name] || 0) + 1;"
                        "        seen.set(name, now);"
                        "      }"
                        "      if (!(name in rows)) rows[name] = 0;"
                        "    }"
                        "    for (const [key, record] of store.all('params')) {"
                        "      const [guid, path, format] = key.split('\\n');"
                        "      if (format !== 'number' || !path.endsWith('/Input Level')) continue;"
                        "      if (last.has(key) && last.get(key) !== record.value) held[guid] = (held[guid] || 0) + 1;"
                        "      if (!(guid in held)) held[guid] = 0;"
                        "      last.set(key, record.value);"
                        "    }"
                        "    if (performance.now() < end && !(%3)) requestAnimationFrame(look);"
                        "    else done({ rows, held });"
                        "  };"
                        "  look(); }))")
                    .arg(seconds * 1000)
                    .arg(RowsInDocument)
                    .arg(until))
            .toObject();
    }

    int RowCount() { return rig->browser.Evaluate(RowsInDocument + ".length").toInt(); }

    void Shoot(const QString& name) { SavePageShots(rig->browser, name); }

    Rig* rig;
    AccessiblePage page;
};

// One program, its `Count` loudspeakers (meters at `RateHz`) and one browser for the fixture's tests.
template <int Count, int RateHz, Loudspeakers Where = Loudspeakers::InThisProcess>
class MetersFixture : public ::testing::Test, protected MetersPage {
protected:
    MetersFixture() : MetersPage(shared) {}

    static void SetUpTestSuite()
    {
        EnsureApp("program_meters_tests");
        shared = StartRig(Count, RateHz, Where);
    }
    static void TearDownTestSuite() { EndRig(shared); }

    void SetUp() override
    {
        ASSERT_FALSE(rig->devices.empty()) << rig->problem.toStdString();
        if (!rig->browserStarted)
            GTEST_SKIP() << "headless Chromium cannot start here: " << rig->problem.toStdString();
    }

    static inline Rig* shared = nullptr;
};

constexpr int Loudspeakers = 50;
using ProgramMeters = MetersFixture<Loudspeakers, 10>;

TEST_F(ProgramMeters, EveryLoudspeakersMetersKeepMovingAtTheirRate)
{
    ASSERT_TRUE(OpenMeters()) << Log();
    const auto table = page.WaitFor("table", "Meters");
    ASSERT_TRUE(table);
    // The model's meters and sensors, each named.
    const auto header = page.WaitFor("rowheader", QString::fromStdString(rig->devices[3].name), table, 20000);
    ASSERT_TRUE(header);
    const auto row = page.Closest(*header, "tr");
    ASSERT_TRUE(row);
    for (const char* meter :
         {"Input Level", "Output Level Ch-1", "Output Level Ch-2", "Limiter Ch-1", "Limiter Ch-2", "Thermal Percent"})
        EXPECT_TRUE(page.WaitFor("meter", meter, row)) << meter;

    // Ten new values a second at the loudspeakers: within three seconds every meter in sight moved
    // many times, and so did every loudspeaker's value the page holds (at least a third of that
    // rate, whatever the machine's load). The count ends once all have.
    const QJsonObject changes =
        MeterChanges(3, QString("Object.keys(rows).length >= 3 && Object.values(rows).every(n => n >= 10) && "
                                "Object.keys(held).length >= %1 && Object.values(held).every(n => n >= 10)")
                            .arg(Loudspeakers));
    const QJsonObject rows = changes.value("rows").toObject();
    const QJsonObject held = changes.value("held").toObject();
    EXPECT_GE(rows.size(), 3);
    for (auto it = rows.begin(); it != rows.end(); ++it)
        EXPECT_GE(it.value().toInt(), 10) << it.key().toStdString();
    ASSERT_EQ(held.size(), Loudspeakers);
    for (auto it = held.begin(); it != held.end(); ++it)
        EXPECT_GE(it.value().toInt(), 10) << it.key().toStdString();
    Shoot("meters");
}

TEST_F(ProgramMeters, ALoudspeakerThatDropsItsLinkShowsSoAndItsMetersMoveAgainOnceBack)
{
    ASSERT_TRUE(OpenMeters()) << Log();
    const QString name = QString::fromStdString(rig->devices[7].name);
    const QString state = QString("Array.from(%1).find(r => r.cells[0].textContent === %2).cells[1].textContent")
                              .arg(RowsInDocument, Quoted(name));
    ASSERT_TRUE(rig->browser.WaitUntil(state + " === 'Connected'", 20000)) << "the row is not in sight";
    // Every state the row shows is kept: the link may be back before a poll would have seen it go.
    ASSERT_TRUE(rig->browser.Watch("droppedLinkStates", state));
    ASSERT_GT(TestSupport::ShutDownConnections(rig->devices[7].port), 0);
    EXPECT_TRUE(rig->browser.WaitUntil("window.droppedLinkStates.some(s => s !== 'Connected')", 30000)) << Log();
    EXPECT_TRUE(rig->browser.WaitUntil(state + " === 'Connected'", 90000)) << Log();
    const QJsonObject changes = MeterChanges(3, QString("rows[%1] >= 10").arg(Quoted(name)));
    EXPECT_GE(changes.value("rows").toObject().value(name).toInt(), 10);
}

// ---- 500 loudspeakers ----------------------------------------------------------------------------
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers run the program many times slower: fewer loudspeakers, still many screenfuls.
constexpr int ManyLoudspeakers = 150;
#else
constexpr int ManyLoudspeakers = 500;
#endif
// Rows in the document at once: a screenful and a few around it, far below the loudspeakers.
constexpr int MostRowsInDocument = 40;

// Meters at 2 Hz: the rows, not the rate, are what is looked at here.
using ProgramMetersAtFiveHundred = MetersFixture<ManyLoudspeakers, 2, Loudspeakers::InProcesses>;

TEST_F(ProgramMetersAtFiveHundred, OnlyTheRowsInSightAreInTheDocumentAndTheLastShowsItsValuesOnceScrolledTo)
{
    ASSERT_TRUE(OpenMeters(240000)) << Log();
    ASSERT_EQ(rig->browser.Evaluate("Number(document.querySelector('mv-meters table').getAttribute('aria-rowcount'))")
                  .toInt(),
              ManyLoudspeakers + 1);
    const int rows = RowCount();
    EXPECT_GT(rows, 0);
    EXPECT_LE(rows, MostRowsInDocument);

    // The last loudspeaker by name is out of sight: not in the document, its values held in the
    // store all the same.
    const auto last = std::max_element(rig->devices.begin(), rig->devices.end(),
                                       [](const auto& a, const auto& b) { return a.name < b.name; });
    const QString name = QString::fromStdString(last->name);
    const QString guid = QString::fromStdString(last->guid);
    const QString rowOfLast =
        QString("Array.from(%1).find(r => r.cells[0].textContent === %2)").arg(RowsInDocument, Quoted(name));
    EXPECT_FALSE(rig->browser.Evaluate("!!" + rowOfLast).toBool());
    // Up to a while at 2 Hz: the rate is not what is looked at, and a loaded machine may slow it.
    const QJsonObject changes = MeterChanges(
        8, QString("held[%1] >= 2 && Object.keys(held).length >= %2").arg(Quoted(guid)).arg(ManyLoudspeakers));
    EXPECT_GE(changes.value("held").toObject().value(guid).toInt(), 2) << "the page does not hold its values";
    EXPECT_EQ(changes.value("held").toObject().size(), ManyLoudspeakers);

    // Scrolled to the end: its row is there with its meters drawn from what the page holds.
    rig->browser.Evaluate("(() => { const s = document.querySelector('mv-meters .vt-scroller'); "
                          "s.scrollTop = s.scrollHeight; })()");
    const QString inputLevel = rowOfLast + ".querySelector('[role=meter][aria-label=\"Input Level\"]')";
    ASSERT_TRUE(
        rig->browser.WaitUntil("!!" + rowOfLast + " && " + inputLevel + ".hasAttribute('aria-valuenow')", 20000));
    EXPECT_EQ(rig->browser.Evaluate(rowOfLast + ".cells[1].textContent").toString(), "Connected");
    EXPECT_GE(MeterChanges(8, QString("rows[%1] >= 2").arg(Quoted(name))).value("rows").toObject().value(name).toInt(),
              2)
        << "its meters do not move";
    EXPECT_LE(RowCount(), MostRowsInDocument);
    Shoot("meters-500");
}

} // namespace
} // namespace PageTest
