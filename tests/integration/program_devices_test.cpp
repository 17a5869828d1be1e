// The program against simulated loudspeakers, end to end, through its own page as a user works
// it: `malvent` started as a user starts it, its device listener and directed discovery pointed (by
// its settings) at 50 simulated devices on loopback, and its page in headless Chromium, the
// controls found by their role and accessible name. One program, its loudspeakers and one browser
// serve every test of this file; a test that ends the program has the next one start it again.
//
// The page lists every loudspeaker and follows one that drops its link and comes back; identify
// reaches the loudspeaker; a parameter changed in the details view is on the loudspeaker and its
// push is shown, and the loudspeaker's own changes show too; a simulated device is paired, goes
// online and its sync status shows; a preset stored and recalled changes the loudspeaker's
// values; a refused request shows its error text; after the control API moves port the page
// reconnects and its subscriptions work again; a vanished client leaves the page alone; closing
// from the page ends the program with 0.
#include "accessiblepage.h"
#include "headlesschromium.h"
#include "pageshots.h"
#include "programrig.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/rawtcpclient.h"
#include "testsupport/socketfault.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

namespace fs = std::filesystem;

constexpr int DeviceCount = 50;
constexpr const char* GainPath = "/Audio/User/Gain/Actual Total Level";
constexpr const char* MutePath = "/Audio/User/Gain/Mute";
constexpr const char* LocationPath = "/configuration/device/location";
constexpr const char* DelayEnablePath = "/Audio/User/Delay/Enable";
// A level that the loudspeaker's presets hold.
constexpr const char* GroupLevelPath = "/Audio/User/Gain/Group 3/Actual Level";

// What the tests of this file share: the loudspeakers, the program and the browser.
struct Rig : ProgramRig {
    Rig() : ProgramRig("malvent-program-page", DeviceCount) {}
    int starts = 0;
};

class ProgramPage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureApp("program_devices_tests");
        rig = new Rig;
    }

    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(rig->devices.empty()) << rig->problem.toStdString();
        if (!rig->browserStarted)
            GTEST_SKIP() << "headless Chromium cannot start here: " << rig->problem.toStdString();
        if (!rig->program.Running()) {
            ASSERT_NO_FATAL_FAILURE(StartProgram());
        }
    }

    static const fs::path& Folder() { return rig->folder.Path(); }
    std::string Log() const { return ProgramLog(Folder()); }
    std::string Output() const { return TestSupport::ReadFile(Folder() / "program.out"); }
    HeadlessChromium& Browser() { return rig->browser; }
    DeviceSim::Simulator& Simulator() { return *rig->simulator; }
    const DeviceSim::DeviceInfo& Device(std::size_t index) { return rig->devices.at(index); }
    QString Name(std::size_t index) { return QString::fromStdString(Device(index).name); }

    void StartProgram()
    {
        // A new run starts from the log of its own: the checks below read only this one.
        std::error_code ignored;
        fs::remove_all(ProgramLogFolder(Folder()), ignored);
        std::string why;
        ASSERT_TRUE(rig->program.Start(MALVENT_PROGRAM, {}, (Folder() / "program.out").string(), why, rig->environment))
            << why;
        ++rig->starts;
        ASSERT_TRUE(
            WaitForQt([&] { return Log().find("\"Command Received: LOAD_ANGULAR_VIEW\"") != std::string::npos; },
                      std::chrono::seconds(60)))
            << Log() << Output();
        EXPECT_NE(Log().find("50 discovery targets"), std::string::npos) << Log();
    }

    // What the program leaves for its user's own programs: the ports and the secret, as they are
    // now (the control API may have moved).
    TestSupport::ControlApiAccess Access()
    {
        std::optional<TestSupport::ControlApiAccess> access;
        EXPECT_TRUE(WaitForQt([&] { return (access = ProgramAccess(Folder())).has_value(); }));
        return access.value_or(TestSupport::ControlApiAccess{});
    }

    // A fresh page on the view, connected.
    void OpenView(const QString& view)
    {
        ASSERT_TRUE(Browser().Navigate("about:blank"));
        ASSERT_TRUE(Browser().Navigate(QString::fromStdString(Access().PageUrl()) + "#" + view));
        ASSERT_TRUE(WaitConnected(30000)) << "the page did not connect\n" << Log();
    }

    bool WaitConnected(int timeoutMs = 20000)
    {
        return Browser().WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'",
                                   timeoutMs);
    }

    // The loudspeakers list: found by the box "Find", as a user with many loudspeakers would.
    std::optional<PageElement> RowOf(const QString& name, int timeoutMs = 30000)
    {
        if (!page.Fill("searchbox", "Find", name))
            return std::nullopt;
        const auto header = page.WaitFor("rowheader", name, std::nullopt, timeoutMs);
        return header ? page.Closest(*header, "tr") : std::nullopt;
    }

    // The text of the row's state cell.
    QString StateOf(const PageElement& row)
    {
        return page.Run(row, "function () { return this.querySelector('td.state').textContent; }").toString();
    }

    bool WaitState(const QString& name, const QString& wanted, int timeoutMs = 30000)
    {
        return WaitOnPage(
            [&] {
                const auto row = page.Find("rowheader", name);
                const auto tr = row ? page.Closest(*row, "tr") : std::nullopt;
                return tr && StateOf(*tr).startsWith(wanted);
            },
            timeoutMs);
    }

    // The list's count line says that every loudspeaker is connected (whatever the box "Find"
    // shows of them); on failure, which are not.
    ::testing::AssertionResult WaitAllConnected(int timeoutMs)
    {
        const QString count = "document.querySelector('mv-loudspeakers .count').textContent";
        if (Browser().WaitUntil(count + ".startsWith('50 loudspeakers, 50 connected')", timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << Browser().Evaluate(count).toString().toStdString() << "; not connected: "
               << Browser()
                      .Evaluate("import('/core/store.js').then(m => Array.from(m.store.all('devices').values())"
                                ".filter(r => !r.connected).map(r => r.name + ' ' + r.netState + ' ' + r.deviceState)"
                                ".join(', '))")
                      .toString()
                      .toStdString();
    }

    // The details of the loudspeaker, open beside the list.
    std::optional<PageElement> OpenDetails(std::size_t index)
    {
        const auto row = RowOf(Name(index));
        if (!row || !page.Click("button", "Details", row))
            return std::nullopt;
        return page.WaitFor("region", Name(index));
    }

    double DeviceNumber(std::size_t index, const char* path)
    {
        std::string value;
        if (!Simulator().GetValue(index, path, value, "number"))
            return std::nan("");
        try {
            return std::stod(value);
        } catch (...) {
            return std::nan("");
        }
    }
    std::string DeviceText(std::size_t index, const char* path)
    {
        std::string value;
        Simulator().GetValue(index, path, value, "string");
        return value;
    }

    bool WaitText(const QString& role, const QString& name, const QString& wanted,
                  const std::optional<PageElement>& within, int timeoutMs = 20000)
    {
        return WaitOnPage([&] { return page.Text(role, name, within) == wanted; }, timeoutMs);
    }

    // The texts of a row's cells.
    QStringList Cells(const PageElement& row)
    {
        return page.Run(row, "function () { return Array.from(this.cells).map(c => c.textContent); }")
            .toVariant()
            .toStringList();
    }

    // Waits until the row's cells are as wanted; on failure, what they are.
    ::testing::AssertionResult WaitCells(const PageElement& row, const std::function<bool(const QStringList&)>& wanted,
                                         int timeoutMs = 20000)
    {
        if (WaitOnPage([&] { return wanted(Cells(row)); }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the row shows " << Cells(row).join(" | ").toStdString();
    }

    // The words of the outcome line of the parameter named `label` in the details.
    QString ParamOutcome(const PageElement& details, const QString& label)
    {
        return page
            .Run(details,
                 "function (label) { const p = Array.from(this.querySelectorAll('.param')).find(p => "
                 "p.querySelector('.param-label').textContent === label); "
                 "return p ? p.querySelector('.outcome').textContent : ''; }",
                 {label})
            .toString();
    }

    static Rig* rig;
    AccessiblePage page{rig->browser};
};

Rig* ProgramPage::rig = nullptr;

TEST_F(ProgramPage, TheListShowsEveryLoudspeakerByNameAndFollowsOneThatDropsAndComesBack)
{
    ASSERT_NO_FATAL_FAILURE(OpenView("loudspeakers"));
    const auto table = page.WaitFor("table", "Loudspeakers");
    ASSERT_TRUE(table);
    ASSERT_TRUE(WaitAllConnected(90000)) << Log();
    // The table tells its whole size; only the rows in sight are in the document.
    EXPECT_EQ(page.Run(*table, "function () { return this.getAttribute('aria-rowcount'); }").toString(), "51");
    EXPECT_LT(page.Run(*table, "function () { return this.querySelectorAll('tbody th').length; }").toInt(),
              DeviceCount);

    // Scrolled from top to bottom, the list shows every loudspeaker once, under its name and
    // address, in name order.
    const QJsonArray listed =
        page.Run(*table, "async function () {"
                         "  const scroller = this.closest('.vt-scroller'); const seen = new Map();"
                         "  for (let top = 0; ; top += scroller.clientHeight / 2) {"
                         "    scroller.scrollTop = top;"
                         "    await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                         "    for (const row of this.querySelectorAll('tbody tr[data-guid]'))"
                         "      seen.set(Number(row.getAttribute('aria-rowindex')),"
                         "               [row.cells[0].textContent, row.cells[3].textContent, row.dataset.guid]);"
                         "    if (top >= scroller.scrollHeight) break;"
                         "  }"
                         "  return Array.from(seen.keys()).sort((a, b) => a - b).map(k => seen.get(k)); }")
            .toArray();
    ASSERT_EQ(listed.size(), DeviceCount);
    std::set<std::string> seen, expected;
    QStringList order;
    for (const QJsonValue& row : listed) {
        seen.insert(row[0].toString().toStdString() + " " + row[1].toString().toStdString() + " " +
                    row[2].toString().toStdString());
        order.append(row[0].toString());
    }
    for (const DeviceSim::DeviceInfo& device : rig->devices)
        expected.insert(device.name + " " + device.address + " " + device.guid);
    EXPECT_EQ(seen, expected);
    QStringList sorted = order;
    sorted.sort();
    EXPECT_EQ(order, sorted);

    // One row in full: model, address, firmware and state.
    const auto row = RowOf(Name(4));
    ASSERT_TRUE(row);
    const QStringList cells = Cells(*row);
    ASSERT_GE(cells.size(), 6);
    EXPECT_EQ(cells[1], "ARRAY-MODEL-A");
    EXPECT_EQ(cells[3], QString::fromStdString(Device(4).address));
    EXPECT_FALSE(cells[4].isEmpty());
    EXPECT_EQ(cells[5], "Connected");

    // The loudspeaker drops its link: the list says so, then shows it connected again.
    // Every state the row shows is kept: the link may be back before a poll would have seen it go.
    ASSERT_TRUE(Browser().Watch("droppedLinkStates",
                                "document.querySelector('mv-loudspeakers tbody tr[data-guid] td.state').textContent"));
    ASSERT_GT(TestSupport::ShutDownConnections(Device(4).port), 0);
    ASSERT_TRUE(Browser().WaitUntil("window.droppedLinkStates.some(s => !s.startsWith('Connected'))", 30000))
        << StateOf(*row).toStdString() << Log();
    EXPECT_TRUE(WaitState(Name(4), "Connected", 60000)) << Log();
    EXPECT_TRUE(WaitAllConnected(30000));
}

TEST_F(ProgramPage, IdentifyReachesTheLoudspeaker)
{
    ASSERT_NO_FATAL_FAILURE(OpenView("loudspeakers"));
    const std::size_t chosen = 7;
    const std::size_t before = Simulator().LocateRequests(chosen).size();
    const auto row = RowOf(Name(chosen));
    ASSERT_TRUE(row);
    ASSERT_TRUE(page.Click("button", "Identify", row));
    ASSERT_TRUE(WaitForQt([&] { return Simulator().LocateRequests(chosen).size() > before; }, std::chrono::seconds(20)))
        << Log();
    EXPECT_EQ(Simulator().LocateRequests(chosen).back(), "10");
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-loudspeakers tbody tr[data-guid] .outcome')"
                                    ".textContent === 'Identifying for 10 s'"));
    // No other loudspeaker was asked.
    EXPECT_TRUE(Simulator().LocateRequests(chosen + 1).empty());
}

// A gain set from the details view reaches that loudspeaker, and only it, and the view shows the
// value the loudspeaker confirms; the loudspeaker's own changes come to the view by themselves.
TEST_F(ProgramPage, ParametersChangedInTheDetailsAreOnTheLoudspeakerAndTheirPushShows)
{
    ASSERT_NO_FATAL_FAILURE(OpenView("loudspeakers"));
    // The first case of its program: on a loaded machine the loudspeakers may still be coming.
    ASSERT_TRUE(WaitAllConnected(90000)) << Log();
    const std::size_t chosen = 17, other = 18;
    ASSERT_TRUE(Simulator().SetValue(chosen, LocationPath, "Front of house", "string"));
    ASSERT_TRUE(Simulator().SetValue(chosen, DelayEnablePath, "Disabled", "string"));
    const double otherBefore = DeviceNumber(other, GainPath);
    const auto details = OpenDetails(chosen);
    ASSERT_TRUE(details) << Log();

    // The number field takes a level in dB.
    const double level = DeviceNumber(chosen, GainPath) == -12.5 ? -11.5 : -12.5;
    ASSERT_TRUE(page.WaitFor("spinbutton", "Gain dB", details, 20000));
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", QString::number(level), details));
    ASSERT_TRUE(
        WaitForQt([&] { return std::fabs(DeviceNumber(chosen, GainPath) - level) < 0.01; }, std::chrono::seconds(20)))
        << "the loudspeaker holds " << DeviceNumber(chosen, GainPath) << "\n"
        << Log();
    const QString confirmed = QString::number(level, 'f', 1) + " dB on the loudspeaker";
    EXPECT_TRUE(WaitOnPage([&] { return ParamOutcome(*details, "Gain") == confirmed; }, 20000))
        << ParamOutcome(*details, "Gain").toStdString();
    EXPECT_EQ(DeviceNumber(other, GainPath), otherBefore);

    // The slider, then the mute switch.
    ASSERT_TRUE(page.Slide("Gain", -20, details));
    EXPECT_TRUE(WaitForQt([&] { return std::fabs(DeviceNumber(chosen, GainPath) + 20) < 0.01; }));
    EXPECT_TRUE(WaitText("spinbutton", "Gain dB", "-20.0", details));
    const bool mutedBefore = DeviceText(chosen, MutePath) == "Muted";
    ASSERT_TRUE(page.Click("switch", "Mute", details));
    EXPECT_TRUE(WaitForQt([&] { return (DeviceText(chosen, MutePath) == "Muted") != mutedBefore; }))
        << DeviceText(chosen, MutePath);
    EXPECT_TRUE(Browser().WaitUntil(QString("document.querySelector('mv-details [role=switch]').checked === %1")
                                        .arg(mutedBefore ? "false" : "true")));

    // Changed on the loudspeaker itself: the location and the delay switch follow; the program
    // holds back the loudspeaker's own gain, so the view keeps the level it set.
    EXPECT_TRUE(WaitText("textbox", "Location", "Front of house", details));
    ASSERT_TRUE(Simulator().SetValue(chosen, GainPath, "-7.5", "number"));
    ASSERT_TRUE(Simulator().SetValue(chosen, LocationPath, "Stage left, row 3", "string"));
    ASSERT_TRUE(Simulator().SetValue(chosen, DelayEnablePath, "Enabled", "string"));
    EXPECT_TRUE(WaitText("textbox", "Location", "Stage left, row 3", details));
    EXPECT_TRUE(Browser().WaitUntil(
        "Array.from(document.querySelectorAll('mv-details [role=switch]')).some(s => s.checked && "
        "s.getAttribute('aria-labelledby') && document.getElementById(s.getAttribute('aria-labelledby'))"
        ".textContent === 'Delay')",
        20000));
    EXPECT_EQ(page.Text("spinbutton", "Gain dB", details), "-20.0");

    // A text typed into the details goes to the loudspeaker.
    ASSERT_TRUE(page.Fill("textbox", "Label", "Hang 3 top", details));
    EXPECT_TRUE(WaitForQt([&] { return DeviceText(chosen, "/configuration/device/label") == "Hang 3 top"; }));
    EXPECT_TRUE(Browser().WaitUntil("Array.from(document.querySelectorAll('mv-details .param')).some(p => "
                                    "p.querySelector('.param-label').textContent === 'Label' && "
                                    "p.querySelector('.outcome').textContent === 'Hang 3 top on the loudspeaker')"));
    PageTest::SavePageShots(Browser(), "details-label-written");
}

TEST_F(ProgramPage, ASimulatedDeviceIsPairedGoesOnlineAndItsSyncStatusShows)
{
    ASSERT_NO_FATAL_FAILURE(OpenView("pairing"));
    const std::size_t chosen = 30;
    ASSERT_TRUE(page.WaitFor("textbox", "Name"));
    ASSERT_TRUE(page.Choose("Model", "ARRAY-MODEL-A"));
    ASSERT_TRUE(page.Fill("textbox", "Name", "Stage Left"));
    ASSERT_TRUE(page.Click("button", "Add"));
    const auto table = page.WaitFor("table", "Simulated devices");
    ASSERT_TRUE(table);
    const auto header = page.WaitFor("rowheader", "Stage Left", table, 20000);
    ASSERT_TRUE(header) << Log();
    const auto row = page.Closest(*header, "tr");
    ASSERT_TRUE(page.Click("button", "Manage", row));
    const auto panel = page.WaitFor("region", "Stage Left");
    ASSERT_TRUE(panel);
    ASSERT_TRUE(page.WaitFor("combobox", "Loudspeaker", panel));
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Loudspeaker", Name(chosen), panel); }, 20000));
    ASSERT_TRUE(page.Click("button", "Pair", panel));
    ASSERT_TRUE(WaitCells(*row, [&](const QStringList& cells) { return cells.value(3) == Name(chosen); }));

    // Online, sending this device's values: the pair's sync status comes as the program's push.
    ASSERT_TRUE(page.Click("radio", "Send these values to the loudspeaker", panel));
    ASSERT_TRUE(page.Click("button", "Go online", panel));
    EXPECT_TRUE(WaitCells(
        *row,
        [](const QStringList& cells) { return cells.value(4) == "Online" && cells.value(5).startsWith("Values sent"); },
        60000))
        << Log();
    // Whether the pair needs a sync is the program's answer, shown in the panel and the row.
    ASSERT_TRUE(page.Click("button", "Check sync", panel));
    EXPECT_TRUE(Browser().WaitUntil("['In sync', 'Needs sync'].includes(document.querySelector("
                                    "'mv-pairing .pair-panel p.outcome').textContent)",
                                    20000));
    const QString answer =
        Browser().Evaluate("document.querySelector('mv-pairing .pair-panel p.outcome').textContent").toString();
    EXPECT_TRUE(WaitCells(
        *row, [&](const QStringList& cells) { return cells.value(5).endsWith(answer.toLower()); }, 5000));
    PageTest::SavePageShots(Browser(), "pairing-online");

    // Offline and unpaired again, then gone.
    ASSERT_TRUE(page.Click("button", "Go offline", panel));
    EXPECT_TRUE(WaitCells(*row, [](const QStringList& cells) { return cells.value(4) == "Offline"; }));
    ASSERT_TRUE(page.Click("button", "Unpair", panel));
    EXPECT_TRUE(WaitCells(*row, [](const QStringList& cells) { return cells.value(3) == "Not paired"; }));
    ASSERT_TRUE(page.Click("button", "Delete", panel));
    EXPECT_TRUE(WaitOnPage([&] { return page.Count("rowheader", "Stage Left") == 0; }, 20000));
}

// A preset added on the loudspeaker keeps its values: changed since, a recall brings them back;
// stored again, the recall brings the new ones.
TEST_F(ProgramPage, APresetStoredAndRecalledChangesTheLoudspeakersValues)
{
    ASSERT_NO_FATAL_FAILURE(OpenView("presets"));
    const std::size_t chosen = 40;
    ASSERT_TRUE(page.WaitFor("combobox", "Device"));
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Device", Name(chosen) + " (loudspeaker"); }, 30000));
    const auto table = page.WaitFor("table", "Presets");
    ASSERT_TRUE(table);
    ASSERT_TRUE(Simulator().SetValue(chosen, GroupLevelPath, "-6", "number"));
    ASSERT_TRUE(WaitForQt([&] { return DeviceNumber(chosen, GroupLevelPath) == -6; }));
    ASSERT_TRUE(page.Fill("textbox", "Preset name", "Show"));
    ASSERT_TRUE(page.Click("button", "Add preset"));
    const auto header = page.WaitFor("rowheader", "Show", table, 20000);
    ASSERT_TRUE(header) << Log();
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-presets .outcome[data-kind]:not(:empty)') && "
                                    "Array.from(document.querySelectorAll('mv-presets p.outcome')).some(p => "
                                    "p.textContent === 'Show added')"));

    ASSERT_TRUE(Simulator().SetValue(chosen, GroupLevelPath, "-20", "number"));
    ASSERT_TRUE(WaitForQt([&] { return DeviceNumber(chosen, GroupLevelPath) == -20; }));
    ASSERT_TRUE(page.Click("button", "Recall", page.Closest(*header, "tr")));
    EXPECT_TRUE(WaitForQt([&] { return DeviceNumber(chosen, GroupLevelPath) == -6; }, std::chrono::seconds(20)))
        << DeviceNumber(chosen, GroupLevelPath);

    ASSERT_TRUE(Simulator().SetValue(chosen, GroupLevelPath, "-9", "number"));
    ASSERT_TRUE(WaitForQt([&] { return DeviceNumber(chosen, GroupLevelPath) == -9; }));
    ASSERT_TRUE(page.Click("button", "Store", page.Closest(*page.Find("rowheader", "Show", table), "tr")));
    // The device answers no preset command; its listing shows a store only when it changed it.
    EXPECT_TRUE(
        Browser().WaitUntil("Array.from(document.querySelectorAll('mv-presets p.outcome')).some(p => "
                            "p.textContent === 'Show stored' || p.textContent.startsWith('Store of Show sent to "
                            "T4-041'))",
                            20000));
    ASSERT_TRUE(Simulator().SetValue(chosen, GroupLevelPath, "-1", "number"));
    ASSERT_TRUE(WaitForQt([&] { return DeviceNumber(chosen, GroupLevelPath) == -1; }));
    ASSERT_TRUE(page.Click("button", "Recall", page.Closest(*page.Find("rowheader", "Show", table), "tr")));
    EXPECT_TRUE(WaitForQt([&] { return DeviceNumber(chosen, GroupLevelPath) == -9; }, std::chrono::seconds(20)));

    // Renamed, then deleted: the list follows.
    ASSERT_TRUE(page.Click("button", "Rename", page.Closest(*page.Find("rowheader", "Show", table), "tr")));
    ASSERT_TRUE(page.WaitFor("textbox", "New name", table));
    ASSERT_TRUE(page.Fill("textbox", "New name", "Encore", table));
    ASSERT_TRUE(page.Click("button", "Save name", table));
    const auto renamed = page.WaitFor("rowheader", "Encore", table, 20000);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(page.Count("rowheader", "Show", table), 0);
    ASSERT_TRUE(page.Click("button", "Delete", page.Closest(*renamed, "tr")));
    EXPECT_TRUE(WaitOnPage([&] { return page.Count("rowheader", "Encore", table) == 0; }, 20000));
}

// A request the program refuses is answered where it was made, in the program's words and with
// its status.
TEST_F(ProgramPage, ARefusedRequestShowsItsErrorText)
{
    ASSERT_NO_FATAL_FAILURE(OpenView("network"));
    const auto form = page.WaitFor("group", "Listen on an address");
    ASSERT_TRUE(form);
    ASSERT_TRUE(page.Fill("textbox", "IP address", "127.0.9.9", form));
    ASSERT_TRUE(page.Fill("spinbutton", "Port", "5555", form));
    ASSERT_TRUE(page.Click("button", "Remove interface", form));
    EXPECT_TRUE(Browser().WaitUntil("Array.from(document.querySelectorAll('mv-network .interface-form .outcome')).some("
                                    "p => p.dataset.kind === 'error' && p.textContent === "
                                    "'Error: VeyraClient failed to return REMOVE_INTERFACE request (status 500)')",
                                    20000))
        << Browser()
               .Evaluate("document.querySelector('mv-network .interface-form .outcome').textContent")
               .toString()
               .toStdString();
    // Input the page cannot send is refused on the page, in words.
    ASSERT_TRUE(page.Fill("spinbutton", "Port", "70000", form));
    ASSERT_TRUE(page.Click("button", "Remove interface", form));
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-network .interface-form .outcome').textContent === "
                                    "'Port: enter a whole number from 0 to 65535'"));
}

// The control API's own listener fails: the program moves it to a new port, the page (told the
// port as the shell tells it) connects there, its subscriptions are made again and work, and the
// restarted driver finds and connects every loudspeaker again.
TEST_F(ProgramPage, AfterTheControlApiMovesThePageReconnectsAndItsSubscriptionsWorkAgain)
{
    ASSERT_NO_FATAL_FAILURE(OpenView("loudspeakers"));
    // The first case of its program: on a loaded machine the loudspeakers may still be coming.
    ASSERT_TRUE(WaitAllConnected(90000)) << Log();
    const std::size_t chosen = 21;
    ASSERT_TRUE(Simulator().SetValue(chosen, LocationPath, "Before the move", "string"));
    const auto details = OpenDetails(chosen);
    ASSERT_TRUE(details);
    ASSERT_TRUE(WaitText("textbox", "Location", "Before the move", details));

    const auto access = Access();
    std::string reason;
    ASSERT_TRUE(TestSupport::ShutDownListener(rig->program.Pid(), access.port, reason)) << reason;
    ASSERT_TRUE(
        WaitForQt([&] { return Log().find("SoftReboot Complete") != std::string::npos; }, std::chrono::seconds(60)))
        << Log();
    const QRegularExpression listening("Server Listening on Port : ws://[0-9.]+:(\\d+)");
    QString newPort;
    for (auto match = listening.globalMatch(QString::fromStdString(Log())); match.hasNext();)
        newPort = match.next().captured(1);
    ASSERT_FALSE(newPort.isEmpty());
    ASSERT_NE(newPort.toUInt(), access.port);
    ASSERT_TRUE(Browser().WaitUntil("document.getElementById('connection-state').dataset.state !== 'connected'"));
    // The shell's own script.
    Browser().Evaluate("window.casRecoveryPort = ''+ " + newPort + ";");
    ASSERT_TRUE(WaitConnected(60000)) << Log();
    EXPECT_TRUE(
        Browser().Evaluate("document.getElementById('connection-state').textContent").toString().contains(newPort));

    // The details' subscriptions were made again: the loudspeaker's next change shows.
    ASSERT_TRUE(Simulator().SetValue(chosen, LocationPath, "After the move", "string"));
    EXPECT_TRUE(WaitText("textbox", "Location", "After the move", details, 60000)) << Log();
    // And the list's: every loudspeaker is connected again, and a set still comes back.
    EXPECT_TRUE(WaitAllConnected(90000));
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "-4.5", details));
    EXPECT_TRUE(
        WaitForQt([&] { return std::fabs(DeviceNumber(chosen, GainPath) + 4.5) < 0.01; }, std::chrono::seconds(30)));
    EXPECT_TRUE(WaitOnPage([&] { return ParamOutcome(*details, "Gain") == "-4.5 dB on the loudspeaker"; }, 20000));
    EXPECT_EQ(Log().find("Device listener refused"), std::string::npos);
}

// A local program that opens a control API connection and vanishes (a reset, no close frame) is
// its own disconnect: the page keeps its connection, the server its port, the loudspeakers stay
// connected and a set from the page still comes back as a push.
TEST_F(ProgramPage, AVanishedClientLeavesThePageItsConnectionAndLoudspeakers)
{
    ASSERT_NO_FATAL_FAILURE(OpenView("loudspeakers"));
    const auto details = OpenDetails(3);
    ASSERT_TRUE(details);
    const auto access = Access();
    const std::size_t restartsBefore = [&] {
        std::size_t count = 0;
        const std::string log = Log();
        for (std::size_t at = log.find("Rebooting CAS"); at != std::string::npos;
             at = log.find("Rebooting CAS", at + 1))
            ++count;
        return count;
    }();
    {
        TestSupport::RawTcpClient vanishing;
        ASSERT_TRUE(vanishing.Connect(access.port));
        ASSERT_TRUE(vanishing.OpenWebSocket(access.port, access.secret));
        ASSERT_TRUE(TestSupport::ResetOnClose(vanishing.Descriptor()));
    }
    ASSERT_TRUE(WaitForQt([&] { return Log().find("WSS CAS ClientDisconnected called") != std::string::npos; },
                          std::chrono::seconds(20)))
        << Log();
    ASSERT_TRUE(page.WaitFor("spinbutton", "Gain dB", details, 20000));
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "-3.5", details));
    EXPECT_TRUE(WaitForQt([&] { return std::fabs(DeviceNumber(3, GainPath) + 3.5) < 0.01; }));
    EXPECT_TRUE(WaitOnPage([&] { return ParamOutcome(*details, "Gain") == "-3.5 dB on the loudspeaker"; }, 20000));
    EXPECT_EQ(Browser().Evaluate("document.getElementById('connection-state').dataset.state").toString(), "connected");
    const std::string log = Log();
    std::size_t restarts = 0;
    for (std::size_t at = log.find("Rebooting CAS"); at != std::string::npos; at = log.find("Rebooting CAS", at + 1))
        ++restarts;
    EXPECT_EQ(restarts, restartsBefore);
    EXPECT_TRUE(WaitAllConnected(60000));
}

// Closed from the page (the console's command, as no view closes the program): it ends with 0,
// the control API and the facade stopped. The next test of this file starts it again.
TEST_F(ProgramPage, ClosedFromThePageTheProgramEndsWithZero)
{
    ASSERT_NO_FATAL_FAILURE(OpenView("console"));
    ASSERT_TRUE(page.WaitFor("textbox", "Topic"));
    ASSERT_TRUE(page.Fill("textbox", "Topic", "FILE_MANAGEMENT"));
    ASSERT_TRUE(page.Fill("textbox", "Data", R"({"command": "CLOSE"})"));
    ASSERT_TRUE(page.Click("button", "Send"));
    ASSERT_TRUE(WaitForQt([&] { return !rig->program.Running(); }, std::chrono::seconds(60))) << Output();
    EXPECT_EQ(rig->program.ExitCode(), 0) << Output();
    EXPECT_NE(Log().find("\"CAS Stopped\""), std::string::npos);
}

} // namespace
} // namespace PageTest
