// The program's meters view against 50 simulated loudspeakers whose meters and sensors change ten
// times a second: `malvent` started as a user starts it, pointed at them, and its page in headless
// Chromium. One program, its loudspeakers and one browser serve every test of this file.
//
// Every loudspeaker's meters keep moving on the page at the loudspeakers' rate; a loudspeaker that
// drops its link shows so in its row at once and its meters move again once it is back.
#include "accessiblepage.h"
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

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

constexpr int Loudspeakers = 50;
constexpr double MeterRateHz = 10;

struct Rig {
    TestSupport::TempFolder folder{"malvent-program-meters"};
    std::filesystem::path previous; // the loudspeakers in this process write beside themselves
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    SpawnedGroup program;
    HeadlessChromium browser;
    QString problem;
    bool browserStarted = false;
};

class ProgramMeters : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureApp("program_meters_tests");
        rig = new Rig;
        rig->previous = std::filesystem::current_path();
        std::filesystem::current_path(rig->folder.Path());
        DeviceSim::Options options;
        options.count = Loudspeakers;
        options.meterRateHz = MeterRateHz;
        options.workFolder = (rig->folder / "devices").string();
        rig->simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        if (!rig->simulator->Start(error)) {
            rig->problem = QString::fromStdString("the loudspeakers did not start: " + error);
            return;
        }
        rig->devices = rig->simulator->Devices();
        std::string why;
        if (!rig->program.Start(MALVENT_PROGRAM, {}, (rig->folder / "program.out").string(), why,
                                EntriesWithDevices(ProgramEnvironment(rig->folder.Path()), rig->devices))) {
            rig->problem = QString::fromStdString("the program did not start: " + why);
            return;
        }
        rig->browserStarted = rig->browser.Start(rig->problem);
    }

    static void TearDownTestSuite()
    {
        rig->program.End();
        rig->simulator.reset();
        std::filesystem::current_path(rig->previous);
        delete rig;
        rig = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(rig->devices.empty()) << rig->problem.toStdString();
        if (!rig->browserStarted)
            GTEST_SKIP() << "headless Chromium cannot start here: " << rig->problem.toStdString();
    }

    static std::string Log() { return ProgramLog(rig->folder.Path()); }

    // A fresh page on the meters view, every loudspeaker listed as connected.
    ::testing::AssertionResult OpenMeters()
    {
        std::optional<TestSupport::ControlApiAccess> access;
        WaitForQt([&] { return (access = ProgramAccess(rig->folder.Path())).has_value(); }, std::chrono::seconds(60));
        if (!access || !rig->browser.Navigate("about:blank") ||
            !rig->browser.Navigate(QString::fromStdString(access->PageUrl()) + "#meters"))
            return ::testing::AssertionFailure() << "the page did not open\n" << Log();
        const QString count = "document.querySelector('mv-meters .count').textContent";
        if (!rig->browser.WaitUntil(count + " === '50 loudspeakers, 50 connected'", 120000))
            return ::testing::AssertionFailure() << rig->browser.Evaluate(count).toString().toStdString();
        return ::testing::AssertionSuccess();
    }

    // For `seconds`, how often each loudspeaker's input level meter showed a new value, by name.
    QJsonObject MeterChanges(int seconds)
    {
        return rig->browser
            .Evaluate(QString("new Promise(done => {"
                              "  const seen = new Map(); const changes = {};"
                              "  const end = performance.now() + %1;"
                              "  const look = () => {"
                              "    for (const row of document.querySelectorAll('mv-meters tbody tr')) {"
                              "      const name = row.cells[0].textContent;"
                              "      const meter = row.querySelector('[role=meter][aria-label=\"Input Level\"]');"
                              "      const now = meter ? meter.getAttribute('aria-valuenow') : null;"
                              "      if (now !== null && seen.get(name) !== now) {"
                              "        if (seen.has(name)) changes[name] = (changes[name] || 0) + 1;"
                              "        seen.set(name, now);"
                              "      }"
                              "      if (!(name in changes)) changes[name] = 0;"
                              "    }"
                              "    if (performance.now() < end) requestAnimationFrame(look); else done(changes);"
                              "  };"
                              "  look(); })")
                          .arg(seconds * 1000))
            .toObject();
    }

    void Shoot(const QString& name) { SavePageShots(rig->browser, name); }

    static Rig* rig;
    AccessiblePage page{rig->browser};
};

Rig* ProgramMeters::rig = nullptr;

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

    // Ten new values a second at the loudspeakers: over three seconds every meter on the page moved
    // many times (at least a third of that rate, whatever the machine's load).
    const QJsonObject changes = MeterChanges(3);
    ASSERT_EQ(changes.size(), Loudspeakers);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        EXPECT_GE(it.value().toInt(), 10) << it.key().toStdString();
    Shoot("meters");
}

TEST_F(ProgramMeters, ALoudspeakerThatDropsItsLinkShowsSoAndItsMetersMoveAgainOnceBack)
{
    ASSERT_TRUE(OpenMeters()) << Log();
    const QString name = QString::fromStdString(rig->devices[7].name);
    const QString state = QString("Array.from(document.querySelectorAll('mv-meters tbody tr'))"
                                  ".find(r => r.cells[0].textContent === %1).cells[1].textContent")
                              .arg(Quoted(name));
    ASSERT_GT(TestSupport::ShutDownConnections(rig->devices[7].port), 0);
    EXPECT_TRUE(rig->browser.WaitUntil(state + " !== 'Connected'", 30000));
    EXPECT_TRUE(rig->browser.WaitUntil(state + " === 'Connected'", 90000)) << Log();
    const QJsonObject changes = MeterChanges(3);
    EXPECT_GE(changes.value(name).toInt(), 10);
}

} // namespace
} // namespace PageTest
