// The program's tuning view against loudspeakers, end to end: `malvent` started as a user starts
// it beside simulated loudspeakers on loopback, a venue built through its control API (a
// point-source group of two speakers at one position, each paired with a loudspeaker and online),
// and its page in headless Chromium, the controls found by role and accessible name. One program,
// its loudspeakers and one browser serve every test of this file.
//
// A position's gain and mute set from the page are on every loudspeaker of the position; a mute
// given again to a muted position leaves page, program and loudspeakers muted; a value another
// client sets moves the page's control; a change the loudspeakers' totals cannot take is refused
// at the control that sent it; the venue's air temperature is kept in both scales; a loudspeaker
// that drops its link or reports a fault shows on the cards of its groups in the tuning and EQ
// views, and clears once it is back.
#include "accessiblepage.h"
#include "headlesschromium.h"
#include "pageshots.h"
#include "programprocess.h"
#include "spawnedgroup.h"

#include "actiongroups/controller/actiongroupcontroller.h"
#include "devicesim/simulator.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/socketfault.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

// The device id the venue's own parameters answer to: Get with it reads paths such as
// venue/systemgroups/SG/positions/P1/devices, where a loudspeaker's values are read from the
// simulator instead.
const QString VenueModel = QStringLiteral("0278f74f-da4c-4cbc-b99f-ec12a6d0cc28");
// Both channels of a loudspeaker carry their own mute, and one mute of the position has to reach
// the two of them: with two loudspeakers a mute is checked in 2 x 2 = 4 places. As text the values
// read "Muted" and "UnMuted".
constexpr const char* MutePaths[] = {"/Audio/User/Ch-1/Mute/Mute", "/Audio/User/Ch-2/Mute/Mute"};
// Sets how many loudspeakers are simulated and how many speakers the group asks for, which lets
// index i pair one of each. The number is also written out in the expected card texts ("1 of 2
// loudspeakers") and in the indices 0 and 1 of the tests, which have to change with it.
constexpr int Loudspeakers = 2;
// The gain contributions a loudspeaker offers the groups it belongs to.
constexpr int GainGroups = 8;

// What the tests of the suite share, reached through one static pointer. The folder is declared
// first and so destroyed last, after the simulator, the program and the browser that may still be
// using it.
struct Rig {
    TestSupport::TempFolder folder{"malvent-program-tuning"};
    std::filesystem::path previous; // the loudspeakers in this process write beside themselves
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    SpawnedGroup program;
    std::unique_ptr<ControlApiTest::TestClient> client; // another client of the program
    HeadlessChromium browser;
    // Why the set-up stopped, or why the browser did not start. SetUp prints it with the failure
    // or the skip, since SetUpTestSuite itself only records it.
    QString problem;
    // Kept apart from `problem` because a missing browser skips the tests, while a missing client
    // fails them.
    bool browserStarted = false;
    // Set at the very end of BuildPairedVenue. After a build that failed part-way it is still
    // false, and the next test's SetUp begins the build again.
    bool venueBuilt = false;
    // The ids of the venue's speakers in the order the program lists them; entry i is paired with
    // entry i of `devices`.
    QStringList speakers;
    QString symmetricSet; // the position's id for its gain and delay
    // Counts the requests made through Ask, which gives each one an id of its own: "t1", "t2" and
    // so on.
    int asked = 0;
};

// The tests run on one venue, so what a test leaves behind is what the next one finds. The EQ
// tests begin by waiting for a count of 0 bands in use and therefore have to remove the bands they
// add; the user group is deleted again, and the mute tests end with the position muted as it was
// found.
class ProgramTuning : public ::testing::Test {
protected:
    // Starts the parts in the order they depend on each other: loudspeakers, program, client,
    // browser. A step that fails records its reason and returns, which leaves `client` null; that
    // null is how SetUp knows the rig is not usable.
    static void SetUpTestSuite()
    {
        EnsureApp("program_tuning_tests");
        // Assigned before anything can fail, because TearDownTestSuite dereferences it after an
        // early return too.
        rig = new Rig;
        rig->previous = std::filesystem::current_path();
        // The working folder belongs to the whole process, so it is moved before the simulator is
        // made and relative paths resolve in the temporary folder until the tear-down moves it
        // back.
        std::filesystem::current_path(rig->folder.Path());
        DeviceSim::Options options;
        options.count = Loudspeakers;
        options.model = "P6"; // the point-source model the venue's speakers are made of
        options.baseAddress = "127.0.0.2";
        options.guidSeed = 142;
        options.workFolder = (rig->folder / "devices").string();
        rig->simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        if (!rig->simulator->Start(error)) {
            rig->problem = QString::fromStdString("the loudspeakers did not start: " + error);
            return;
        }
        // Read after Start and before the program is launched: the program's environment is built
        // from this list, and the tests later take the ids, names and ports from it.
        rig->devices = rig->simulator->Devices();
        std::string why;
        // The loudspeakers are made known through the environment given at launch, so they have to
        // be running by now; one added later would not be in it.
        if (!rig->program.Start(MALVENT_PROGRAM, {}, (rig->folder / "program.out").string(), why,
                                EntriesWithDevices(ProgramEnvironment(rig->folder.Path()), rig->devices))) {
            rig->problem = QString::fromStdString("the program did not start: " + why);
            return;
        }
        rig->client = ProgramClient(rig->folder.Path());
        if (!rig->client) {
            rig->problem = "no control API client";
            return;
        }
        // A failure here leaves its reason in `problem` and the client in place, so SetUp skips
        // instead of failing.
        rig->browserStarted = rig->browser.Start(rig->problem);
    }

    // Takes the parts down against the order they were started: the client lets go first, then the
    // program ends while its loudspeakers still run, then the loudspeakers stop. The browser goes
    // with the rig.
    static void TearDownTestSuite()
    {
        rig->client.reset();
        rig->program.End();
        rig->simulator.reset();
        // Done before the rig is deleted, so that the process no longer stands in the temporary
        // folder when that folder goes.
        std::filesystem::current_path(rig->previous);
        delete rig;
        rig = nullptr;
    }

    // Runs before each test and sorts the outcomes of the suite's set-up: no client is a failure,
    // no browser a skip. The venue is built only past both checks, so a machine without a browser
    // does not wait for discovery and pairing.
    void SetUp() override
    {
        ASSERT_TRUE(rig->client) << rig->problem.toStdString() << Log();
        if (!rig->browserStarted)
            GTEST_SKIP() << "headless Chromium cannot start here: " << rig->problem.toStdString();
        if (!rig->venueBuilt) {
            // An ASSERT inside BuildPairedVenue leaves only that method; the wrapper makes its
            // failure stop SetUp as well, and the test body is then not run on a half-built venue.
            ASSERT_NO_FATAL_FAILURE(BuildPairedVenue());
        }
    }

    // The null check covers a call made while no rig exists.
    static std::string Log() { return rig ? ProgramLog(rig->folder.Path()) : std::string(); }

    // Hides the namespace's function of the same name inside the fixture, which is why the call
    // below names PageTest explicitly: unqualified, it would find this two-argument method.
    static QJsonObject Ask(const char* topic, const QJsonObject& data)
    {
        return PageTest::Ask(*rig->client, topic, "t" + QString::number(++rig->asked), data);
    }
    // A reply without a status gives 0, so an empty reply fails a comparison with 200 like a
    // refusal does.
    static int Status(const QJsonObject& reply) { return reply.value("status").toInt(); }
    static std::string Text(const QJsonObject& reply)
    {
        return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
    }
    // The value and the format have to agree: the tests send 1 with "number" and "-6.0" with
    // "string". The reply is handed back unread, and the caller checks its status.
    static QJsonObject Set(const QString& guid, const QString& path, const QJsonValue& value, const char* format)
    {
        return Ask("PARAMETER", {{"command", "SET_PARAMETER"},
                                 {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", path}}},
                                 {"value", value},
                                 {"format", format}});
    }
    static QString Get(const QString& guid, const QString& path, const char* format = "string")
    {
        const QJsonObject reply = Ask("PARAMETER", {{"command", "GET_PARAMETER"},
                                                    {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", path}}},
                                                    {"format", format}});
        return reply.value("data").toObject().value("value").toVariant().toString();
    }
    static std::string LoudspeakerValue(std::size_t index, const std::string& path)
    {
        std::string text;
        return rig->simulator->GetValue(index, path, text, "string") ? text : std::string("(unreadable)");
    }
    // Whether one of the loudspeaker's gain contributions holds the level.
    static bool ContributesGain(std::size_t index, double level)
    {
        // The slot a group's level lands in is not known to the tests, so the eight are searched.
        // With the tolerance of 0.05, a stored -3.52 counts as -3.5 and -3.4 does not. Text that
        // is no number reads as 0, so the answer means something for levels other than 0 only;
        // that a level has gone is tested by its absence.
        for (int group = 1; group <= GainGroups; ++group) {
            std::string text;
            const std::string path = "/Audio/User/Gain/Group " + std::to_string(group) + "/Actual Level";
            if (rig->simulator->GetValue(index, path, text, "number") &&
                std::abs(std::atof(text.c_str()) - level) < 0.05)
                return true;
        }
        return false;
    }

    // Whether one of the loudspeaker's EQ bands holds the gain and frequency, as its texts say them.
    static bool HoldsEqBand(std::size_t index, const std::string& gain, const std::string& frequency)
    {
        // Gain and frequency have to match within one band; the right gain in one band and the
        // right frequency in another do not count. The texts are compared exactly, with their
        // decimals and unit, as in "4.50 dB" and "1.25 kHz". The band's number on the loudspeaker
        // is left open.
        for (int band = 1; band <= 24; ++band) {
            const std::string base = "/Audio/User/PEQ/Band " + std::to_string(band) + "/";
            if (LoudspeakerValue(index, base + "Gain") == gain &&
                LoudspeakerValue(index, base + "Frequency") == frequency)
                return true;
        }
        return false;
    }

    // True only for a loudspeaker that is both listed and connected. One the program has found but
    // holds no link to gives false, as does one missing from the list.
    static bool Discovered(const std::string& guid)
    {
        const QJsonObject reply = Ask("DEVICE_DISCOVERY", {{"command", "GET_DISCOVERED"}});
        for (const QJsonValue& entry : reply.value("data").toObject().value("deviceList").toArray())
            if (entry.toObject().value("guid").toString().toStdString() == guid)
                return entry.toObject().value("connected").toBool();
        return false;
    }

    // A point-source group "Fill" of two speakers at the position "P1", each speaker paired with
    // a loudspeaker and online; new speakers start muted, and so do their loudspeakers.
    void BuildPairedVenue()
    {
        // Pairing needs both links, and the program finds the loudspeakers in its own time after
        // its control API already answers, hence the long limit.
        ASSERT_TRUE(WaitForQt([&] { return Discovered(rig->devices[0].guid) && Discovered(rig->devices[1].guid); },
                              std::chrono::seconds(90)))
            << Log();
        const QJsonObject created = Ask("VENUE_STRUCTURE", PointSourceGroupRequest(Loudspeakers));
        ASSERT_EQ(Status(created), 200) << Text(created);
        // The ids come as one comma-separated text. Skipping empty parts makes an empty answer an
        // empty list instead of a list with one empty id, and the size check that follows then
        // reports it.
        rig->speakers = Get(VenueModel, "venue/systemgroups/SG/positions/P1/devices").split(',', Qt::SkipEmptyParts);
        ASSERT_EQ(rig->speakers.size(), Loudspeakers);
        // Gain and delay of the position are addressed by this id and its mute by "P1", so the
        // tests need both; PositionGainPath is built from this one.
        rig->symmetricSet = Get(VenueModel, "venue/systemgroups/SG/positions/P1/symmetricpositionguid");
        ASSERT_FALSE(rig->symmetricSet.isEmpty());
        for (int i = 0; i < Loudspeakers; ++i) {
            const QString loudspeaker = QString::fromStdString(rig->devices[static_cast<std::size_t>(i)].guid);
            // A loudspeaker is matched while it is connected; on a loaded machine its link may be
            // made again in the meantime, and the match is asked again, as a user would.
            QJsonObject matched;
            // `matched` lives outside the lambda so that the failure message can show the last
            // refusal. Each try looks at the connection again first, because it may have gone
            // since the wait for discovery.
            ASSERT_TRUE(WaitForQt(
                [&] {
                    if (!Discovered(loudspeaker.toStdString()))
                        return false;
                    matched =
                        Ask("VEYRA",
                            {{"command", "MATCH"}, {"simulatedId", rig->speakers[i]}, {"physicalId", loudspeaker}});
                    return Status(matched) == 200;
                },
                std::chrono::seconds(60)))
                << Text(matched) << Log();
            // A status of 200 says that the request was taken. Whether the speaker is online is
            // polled in the second loop, after the request has been made for both.
            const QJsonObject online =
                Ask("VEYRA", {{"command", "GO_ONLINE"}, {"simulatedId", rig->speakers[i]}, {"receive", false}});
            ASSERT_EQ(Status(online), 200) << Text(online);
        }
        // Waits in two stages for each speaker: first the program calls it online, then the
        // loudspeaker itself reads "Muted" on both channels. The first test asserts the muted
        // state as its starting point, so the venue does not count as built before that.
        for (int i = 0; i < Loudspeakers; ++i) {
            ASSERT_TRUE(WaitForQt(
                [&] {
                    const QJsonObject info =
                        Ask("VEYRA", {{"command", "GET_SIMULATED_DEVICE_INFO"}, {"simulatedId", rig->speakers[i]}});
                    return info.value("data").toObject().value("online").toBool();
                },
                std::chrono::seconds(60)))
                << rig->speakers[i].toStdString() << "\n"
                << Log();
            for (const char* mute : MutePaths)
                ASSERT_TRUE(WaitForQt([&] { return LoudspeakerValue(static_cast<std::size_t>(i), mute) == "Muted"; },
                                      std::chrono::seconds(30)))
                    << mute;
        }
        rig->venueBuilt = true;
    }

    // Valid once the venue is built, since the id in the middle is read from the program then.
    static QString PositionGainPath() { return "AG/" + rig->symmetricSet + "/PositionGain"; }

    // The panel of the group once it holds its controls (gain, delay and mute, or fewer).
    std::optional<PageElement> GroupPanel(const QString& name, int controls)
    {
        // The panel can be on the page before its controls are, so the controls are counted at
        // each try. When the time runs out the result is what the last try found: nothing if no
        // group has that name, otherwise the panel as it stands.
        std::optional<PageElement> found;
        WaitOnPage(
            [&] {
                found = page.Find("group", name);
                return found &&
                       page.Run(*found, "function () { return this.querySelectorAll('.param[data-kind]').length; }")
                               .toInt() >= controls;
            },
            30000);
        return found;
    }

    // A fresh page on the tuning view, connected, and the panel of the group.
    std::optional<PageElement> OpenGroup(const QString& name, int controls = 3)
    {
        // The detour over about:blank forces a real load: going to an address that differs only
        // after the # would keep the running page and the state a former test left in it. Elements
        // found before this call belong to the old page and must not be used afterwards.
        const auto access = ProgramAccess(rig->folder.Path());
        if (!access || !rig->browser.Navigate("about:blank") ||
            !rig->browser.Navigate(QString::fromStdString(access->PageUrl()) + "#tuning") ||
            !rig->browser.WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'", 30000))
            return std::nullopt;
        return GroupPanel(name, controls);
    }

    // The words of the outcome line of the control named `label` in the group's panel.
    QString OutcomeOf(const PageElement& group, const QString& label)
    {
        // The label is compared whole, so "Gain" does not find "Gain dB". A control that is
        // missing and one that has no outcome yet both give an empty text, which lets the callers
        // poll without checking first.
        return page
            .Run(group,
                 "function (label) { const p = Array.from(this.querySelectorAll('.param')).find(p => "
                 "p.querySelector('.param-label').textContent === label); "
                 "return p ? p.querySelector('.outcome').textContent : ''; }",
                 {label})
            .toString();
    }
    // A panel without a switch reads as unchecked, the same as an unmuted position; a check for
    // "unmuted" is therefore worth something only once the switch has been seen on.
    bool Checked(const PageElement& group)
    {
        return page
            .Run(group, "function () { const s = this.querySelector('[role=switch]'); return !!s && s.checked; }")
            .toBool();
    }
    ::testing::AssertionResult WaitText(const PageElement& group, const QString& role, const QString& name,
                                        const QString& wanted, int timeoutMs = 20000)
    {
        // Polled because the page follows the program with a delay. The text is read once more for
        // the message, which may by then show a later value than the last try did.
        if (WaitOnPage([&] { return page.Text(role, name, group) == wanted; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << name.toStdString() << " shows " << page.Text(role, name, group).toStdString() << ", not "
               << wanted.toStdString();
    }

    // The line a card gives of its group's loudspeakers.
    QString HealthOf(const PageElement& card)
    {
        // Joins the words and the state the card is styled by, so that one comparison covers both:
        // "2 loudspeakers, all connected|ok". A card without the line gives an empty text.
        return page
            .Run(card, "function () { const p = this.querySelector('.group-health'); "
                       "return p ? p.textContent + '|' + p.dataset.state : ''; }")
            .toString();
    }
    ::testing::AssertionResult WaitHealth(const PageElement& card, const QString& wanted, int timeoutMs = 30000)
    {
        if (WaitOnPage([&] { return HealthOf(card) == wanted; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the card says " << HealthOf(card).toStdString() << ", not " << wanted.toStdString();
    }
    static QString LoudspeakerName(std::size_t index) { return QString::fromStdString(rig->devices[index].name); }

    void Shoot(const QString& name) { SavePageShots(rig->browser, name); }

    static Rig* rig;
    // Made anew with each test's fixture object from the shared browser, so the rig has to exist
    // by then; SetUpTestSuite runs before the first of these objects is built.
    AccessiblePage page{rig->browser};
};

Rig* ProgramTuning::rig = nullptr;

// Follows a change made at the page down the whole path: the control, the loudspeakers, the
// outcome line on the page, and the value the program answers with.
TEST_F(ProgramTuning, APositionsGainAndMuteFromThePageAreOnEveryLoudspeakerOfThePosition)
{
    const auto group = OpenGroup("P1");
    ASSERT_TRUE(group) << Log();
    // The speakers started muted: so do the page's switch and the loudspeakers.
    ASSERT_TRUE(WaitOnPage([&] { return Checked(*group); }, 20000)) << "the switch shows the position unmuted";

    // Shows that the level is nowhere yet. Without this, a contribution left at -3.5 dB would let
    // the check after the fill pass although nothing was sent.
    for (std::size_t i = 0; i < Loudspeakers; ++i)
        EXPECT_FALSE(ContributesGain(i, -3.5)) << "loudspeaker " << i << " holds the level before it was set";
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "-3.5", group));
    for (std::size_t i = 0; i < Loudspeakers; ++i)
        EXPECT_TRUE(WaitForQt([&] { return ContributesGain(i, -3.5); }, std::chrono::seconds(30)))
            << "loudspeaker " << i;
    EXPECT_TRUE(WaitOnPage([&] { return OutcomeOf(*group, "Gain") == "-3.5 dB on every loudspeaker of the group"; }))
        << OutcomeOf(*group, "Gain").toStdString();
    EXPECT_EQ(Get(ActionGroupController::SourceId, PositionGainPath(), "number").toDouble(), -3.5);

    // Unmuted and muted again from the page: every loudspeaker follows.
    for (const auto& [muted, word] : {std::pair{false, "UnMuted"}, std::pair{true, "Muted"}}) {
        // A click turns the switch over and does not set a given state, so the order of the pairs
        // matters: the position starts muted, the first click unmutes it and the second mutes it
        // again.
        ASSERT_TRUE(page.Click("switch", "Mute", group));
        for (std::size_t i = 0; i < Loudspeakers; ++i)
            for (const char* mute : MutePaths)
                EXPECT_TRUE(WaitForQt([&] { return LoudspeakerValue(i, mute) == word; }, std::chrono::seconds(30)))
                    << "loudspeaker " << i << " " << mute << " " << LoudspeakerValue(i, mute);
        EXPECT_TRUE(WaitOnPage([&] { return Checked(*group) == muted; }));
    }
    Shoot("tuning-groups");

    // A mute given to the muted position once more leaves page, program and loudspeakers muted.
    const QJsonObject again = Set(ActionGroupController::SourceId, "AG/P1/Mute", 1, "number");
    ASSERT_EQ(Status(again), 200) << Text(again);
    // A plain pause of two seconds, made by waiting for something that never comes true. A mute
    // wrongly taken as a toggle needs time to reach the page and the loudspeakers; checked at
    // once, the old state would still pass.
    WaitOnPage([] { return false; }, 2000);
    EXPECT_TRUE(Checked(*group));
    EXPECT_EQ(Get(ActionGroupController::SourceId, "AG/P1/Mute", "number").toDouble(), 1.0);
    for (std::size_t i = 0; i < Loudspeakers; ++i)
        for (const char* mute : MutePaths)
            EXPECT_EQ(LoudspeakerValue(i, mute), "Muted") << "loudspeaker " << i << " " << mute;
}

// The opposite direction to the test before: the value enters through the control API and the open
// page has to follow without being loaded again.
TEST_F(ProgramTuning, AValueAnotherClientSetsMovesThePagesControls)
{
    const auto group = OpenGroup("P1");
    ASSERT_TRUE(group) << Log();
    ASSERT_TRUE(page.WaitFor("slider", "Gain", group));

    const QJsonObject gain = Set(ActionGroupController::SourceId, PositionGainPath(), "-6.0", "string");
    ASSERT_EQ(Status(gain), 200) << Text(gain);
    // The two controls of one value write it differently: the number field with a fixed decimal,
    // "-6.0", the slider as a bare number, "-6". Likewise the delay of 12.5 sent below is shown as
    // "12.50".
    EXPECT_TRUE(WaitText(*group, "spinbutton", "Gain dB", "-6.0"));
    EXPECT_TRUE(WaitText(*group, "slider", "Gain", "-6"));
    const QJsonObject delay =
        Set(ActionGroupController::SourceId, "AG/" + rig->symmetricSet + "/PositionDelayMs", "12.5", "string");
    ASSERT_EQ(Status(delay), 200) << Text(delay);
    EXPECT_TRUE(WaitText(*group, "spinbutton", "Delay ms", "12.50"));

    // The position is muted when this begins, so 0 comes first to be a real change, and ending on
    // 1 leaves it muted for the tests that follow.
    for (const int mute : {0, 1}) {
        ASSERT_EQ(Status(Set(ActionGroupController::SourceId, "AG/P1/Mute", mute, "number")), 200);
        EXPECT_TRUE(WaitOnPage([&] { return Checked(*group) == (mute == 1); })) << "mute " << mute;
    }
}

// A loudspeaker's total is made up of the levels of the groups it belongs to. The position's 18 dB
// alone is within the limit of +20 dB; only together with the system group's level is it exceeded.
TEST_F(ProgramTuning, AChangeTheLoudspeakersTotalsCannotTakeIsRefusedAtItsControl)
{
    const auto position = OpenGroup("P1");
    ASSERT_TRUE(position) << Log();
    // The 18 dB have to be on the loudspeakers before the second level is sent, or the sum would
    // still fit when the program checks it; hence ASSERT and not EXPECT for the wait.
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "18", position));
    for (std::size_t i = 0; i < Loudspeakers; ++i)
        ASSERT_TRUE(WaitForQt([&] { return ContributesGain(i, 18); }, std::chrono::seconds(30))) << i;

    // The system group's +5 dB would take every loudspeaker's total to 23 dB.
    const auto systemGroup = GroupPanel("Fill", 2);
    ASSERT_TRUE(systemGroup);
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "5", systemGroup));
    EXPECT_TRUE(WaitOnPage(
        [&] {
            // The bytes spell a typographic minus sign. The literal is broken after them because a
            // hexadecimal escape takes in the hex digits that follow, and "100" would be read as
            // part of it.
            return OutcomeOf(*systemGroup, "Gain") ==
                   QString::fromUtf8("Refused: the change would take a loudspeaker's total gain out of "
                                     "\xE2\x88\x92"
                                     "100 to +20 dB");
        },
        20000))
        << OutcomeOf(*systemGroup, "Gain").toStdString();
    EXPECT_TRUE(OutcomeOf(*position, "Gain").isEmpty() || !OutcomeOf(*position, "Gain").startsWith("Refused"));
    // Looked at after the refusal is on the page, when the program has decided; 5 dB must then be
    // in none of the contributions.
    for (std::size_t i = 0; i < Loudspeakers; ++i)
        EXPECT_FALSE(ContributesGain(i, 5)) << "loudspeaker " << i << " took the refused level";
    Shoot("tuning-refusal");
    // Gives the loudspeakers their headroom back; with 18 dB left in place, a later test could add
    // no more than 2 dB.
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "0", position));
}

TEST_F(ProgramTuning, TheVenuesAirTemperatureIsKeptInBothScales)
{
    const auto venue = OpenGroup("Venue");
    ASSERT_TRUE(venue) << Log();
    const auto settings = page.WaitFor("group", "Venue settings");
    ASSERT_TRUE(settings);
    // Expects the venue's starting temperature, so it holds only while no earlier test has changed
    // it. The literal is split before the "C" because C is a hex digit and would otherwise be
    // drawn into the escape of the degree sign.
    EXPECT_TRUE(WaitText(*settings, "spinbutton",
                         QString::fromUtf8("Air temperature \xC2\xB0"
                                           "C"),
                         "22.0"));
    ASSERT_TRUE(page.Fill("spinbutton",
                          QString::fromUtf8("Air temperature \xC2\xB0"
                                            "C"),
                          "30", settings));
    EXPECT_TRUE(WaitForQt(
        [&] {
            // Only Celsius was entered; Fahrenheit has to follow: 30 x 9 / 5 + 32 = 86. Both are
            // read in the same try, so a moment at which just one has changed does not pass.
            return Get(VenueModel, "venue/configsettings/ambienttemperaturecelsius", "number").toDouble() == 30.0 &&
                   Get(VenueModel, "venue/configsettings/ambienttemperaturefahrenheit", "number").toDouble() == 86.0;
        },
        std::chrono::seconds(20)))
        << Get(VenueModel, "venue/configsettings/ambienttemperaturefahrenheit").toStdString();
}

// Takes one band through its life: added on the system group, set, found on both loudspeakers and
// in the curve, seen read-only from the position below, and removed where it was made.
TEST_F(ProgramTuning, AnEqBandAllocatedOnASystemGroupIsOnEveryLoudspeakerAndInTheCurve)
{
    const auto access = ProgramAccess(rig->folder.Path());
    ASSERT_TRUE(access);
    ASSERT_TRUE(rig->browser.Navigate("about:blank"));
    ASSERT_TRUE(rig->browser.Navigate(QString::fromStdString(access->PageUrl()) + "#eq"));
    ASSERT_TRUE(page.WaitFor("combobox", "Group", std::nullopt, 30000));
    // The list can be on the page before it has its entries, so the choice is repeated until
    // "Fill" can be picked.
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Group", "Fill"); }, 20000));
    // The group's bands are read first: before, the view has no free band to offer.
    ASSERT_TRUE(rig->browser.WaitUntil("document.querySelector('mv-eq .eq-view > p.hint').textContent.startsWith("
                                       "'Bands in use: 0 of 24 PEQ')",
                                       20000));
    ASSERT_TRUE(page.Click("button", "Add PEQ band"));
    const auto band = page.WaitFor("group", "PEQ band 1", std::nullopt, 20000);
    ASSERT_TRUE(band) << Log();
    // The band's frame can appear before its fields do, and filling a field that is not there yet
    // would fail at once.
    ASSERT_TRUE(WaitOnPage([&] { return page.Find("spinbutton", "Frequency Hz", band).has_value(); }));
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "4.5", band));
    ASSERT_TRUE(page.Fill("spinbutton", "Frequency Hz", "1250", band));
    // The entry of 1250 comes back from the loudspeaker as "1.25 kHz", and 4.5 as "4.50 dB": it is
    // the loudspeaker's way of writing them that is compared.
    for (std::size_t i = 0; i < Loudspeakers; ++i)
        EXPECT_TRUE(WaitForQt([&] { return HoldsEqBand(i, "4.50 dB", "1.25 kHz"); }, std::chrono::seconds(30)))
            << "loudspeaker " << i;
    // The curve is a drawing, so it is checked by its accessible name, which tells the largest
    // change and where it lies. With a single band in use that is the band's own gain and
    // frequency.
    EXPECT_TRUE(page.WaitFor("image", "Response curve: +4.5 dB at 1.25 kHz", std::nullopt, 20000))
        << rig->browser.Evaluate("document.querySelector('.eq-curve').getAttribute('aria-label')")
               .toString()
               .toStdString()
        << rig->browser.Evaluate("JSON.stringify(document.querySelector('mv-eq').curveBands())")
               .toString()
               .toStdString();
    Shoot("eq-system-group");

    // Below the system group, its position shows the band read-only.
    ASSERT_TRUE(page.Choose("Group", "P1"));
    // Looked up anew after the choice: the name is the same as on the system group, but `band` was
    // found in the view of the other group.
    const auto inherited = page.WaitFor("group", "PEQ band 1", std::nullopt, 20000);
    ASSERT_TRUE(inherited);
    EXPECT_TRUE(WaitOnPage([&] {
        return page.Run(*inherited, "function () { return this.querySelector('legend').textContent; }").toString() ==
               "PEQ band 1 read-only, from Fill";
    })) << page.Run(*inherited, "function () { return this.querySelector('legend').textContent; }")
               .toString()
               .toStdString();
    // An inherited band is removed where it belongs, so its frame must not offer the button here.
    EXPECT_FALSE(page.Find("button", "Remove", inherited));
    Shoot("eq-position");

    // Removed on the system group: the band goes from the page.
    ASSERT_TRUE(page.Choose("Group", "Fill"));
    const auto own = page.WaitFor("group", "PEQ band 1", std::nullopt, 20000);
    ASSERT_TRUE(own);
    ASSERT_TRUE(page.Click("button", "Remove", own));
    EXPECT_TRUE(WaitOnPage([&] { return !page.Find("group", "PEQ band 1").has_value(); }, 20000));
    EXPECT_TRUE(page.WaitFor("image", "Response curve: flat", std::nullopt, 20000));
}

TEST_F(ProgramTuning, AUserGroupsGainFromThePageIsOnItsLoudspeakerOnly)
{
    // The speaker at index 1 is paired with the loudspeaker at index 1, so that one has to take
    // the group's level and the one at index 0 must stay as it was.
    const QJsonObject created =
        Ask("VENUE_STRUCTURE",
            {{"command", "CREATE_USER_GROUP"},
             {"groupData",
              QJsonObject{{"userGroupGuid", "UG"}, {"name", "Front"}, {"speakerList", QJsonArray{rig->speakers[1]}}}}});
    ASSERT_EQ(Status(created), 200) << Text(created);
    const auto group = OpenGroup("Front");
    ASSERT_TRUE(group) << Log();
    EXPECT_TRUE(page.Run(*group, "function () { return this.querySelector('legend').textContent; }")
                    .toString()
                    .endsWith("User group"));
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "-2.5", group));
    EXPECT_TRUE(WaitForQt([&] { return ContributesGain(1, -2.5); }, std::chrono::seconds(30)));
    EXPECT_TRUE(WaitOnPage([&] { return OutcomeOf(*group, "Gain") == "-2.5 dB on every loudspeaker of the group"; }))
        << OutcomeOf(*group, "Gain").toStdString();
    // Checked after the page has reported the level as delivered, so the program has had its
    // chance to send it to the wrong loudspeaker as well.
    EXPECT_FALSE(ContributesGain(0, -2.5)) << "the loudspeaker outside the group took the level";
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "0", group));
    // Waits until the old level has left the loudspeaker before the group is deleted, so that
    // nothing of the group stays behind there.
    ASSERT_TRUE(WaitForQt([&] { return !ContributesGain(1, -2.5); }, std::chrono::seconds(30)));

    // Deleted by another client: the page drops the group.
    const QJsonObject deleted =
        Ask("VENUE_STRUCTURE", {{"command", "DELETE_USER_GROUP"}, {"groupData", QJsonObject{{"userGroupGuid", "UG"}}}});
    ASSERT_EQ(Status(deleted), 200) << Text(deleted);
    EXPECT_TRUE(WaitOnPage([&] { return !page.Find("group", "Front").has_value(); }, 20000));
    EXPECT_TRUE(page.Find("group", "P1"));
    // Asks the page's own list as well as what is drawn: the group has to be gone from the data,
    // and the three groups of the venue must still be there in their order.
    EXPECT_EQ(
        rig->browser
            .Evaluate("import('/views/tuning/venuegroups.js').then(m => m.venueGroups().map(g => g.name).join(','))")
            .toString(),
        "Venue,Fill,P1");
}

// Works on two bands of one group at once and checks that each keeps its own values: the paste
// must add a band and not overwrite the first, and the reset must touch the second alone.
TEST_F(ProgramTuning, AnEqBandCopiedPastesAsANewBandAndResets)
{
    const auto access = ProgramAccess(rig->folder.Path());
    ASSERT_TRUE(access);
    ASSERT_TRUE(rig->browser.Navigate("about:blank"));
    ASSERT_TRUE(rig->browser.Navigate(QString::fromStdString(access->PageUrl()) + "#eq"));
    ASSERT_TRUE(page.WaitFor("combobox", "Group", std::nullopt, 30000));
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Group", "Fill"); }, 20000));
    ASSERT_TRUE(rig->browser.WaitUntil("document.querySelector('mv-eq .eq-view > p.hint').textContent.startsWith("
                                       "'Bands in use: 0 of 24 PEQ')",
                                       20000));
    ASSERT_TRUE(page.Click("button", "Add PEQ band"));
    const auto first = page.WaitFor("group", "PEQ band 1", std::nullopt, 20000);
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitOnPage([&] { return page.Find("spinbutton", "Gain dB", first).has_value(); }));
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "-6", first));
    // The copy is made only after the page has confirmed the gain, so that it is the -6 dB that
    // gets copied and not the value the band was created with.
    ASSERT_TRUE(WaitOnPage([&] { return OutcomeOf(*first, "Gain") == "-6.0 dB on every loudspeaker of the group"; }));

    ASSERT_TRUE(page.Click("button", "Copy", first));
    ASSERT_TRUE(page.Click("button", "Paste as new band"));
    const auto second = page.WaitFor("group", "PEQ band 2", std::nullopt, 20000);
    ASSERT_TRUE(second) << Log();
    EXPECT_TRUE(WaitText(*second, "spinbutton", "Gain dB", "-6.0"));
    for (std::size_t i = 0; i < Loudspeakers; ++i) {
        int bands = 0;
        EXPECT_TRUE(WaitForQt(
            [&] {
                // Started again at each try, or the counts of successive tries would add up: one
                // band seen in two tries would pass for two. Exactly 2 is wanted, which also rules
                // out a paste that lands in more than one band.
                bands = 0;
                for (int band = 1; band <= 24; ++band)
                    bands +=
                        LoudspeakerValue(i, "/Audio/User/PEQ/Band " + std::to_string(band) + "/Gain") == "-6.00 dB";
                return bands == 2;
            },
            std::chrono::seconds(30)))
            << "loudspeaker " << i << " holds " << bands << " bands at -6 dB";
    }

    ASSERT_TRUE(page.Click("button", "Reset", second));
    EXPECT_TRUE(WaitText(*second, "spinbutton", "Gain dB", "0.0"));
    EXPECT_TRUE(WaitText(*first, "spinbutton", "Gain dB", "-6.0"));
    // From the higher number down, so that "PEQ band 1" still means the first band when its turn
    // comes, whatever a removal does to the numbers after it.
    for (const char* name : {"PEQ band 2", "PEQ band 1"}) {
        const auto band = page.WaitFor("group", name);
        ASSERT_TRUE(band);
        ASSERT_TRUE(page.Click("button", "Remove", band));
        EXPECT_TRUE(WaitOnPage([&] { return !page.Find("group", name).has_value(); }, 20000)) << name;
    }
}

TEST_F(ProgramTuning, AHighPassBandIsAddedSetAndShapesTheCurve)
{
    const auto access = ProgramAccess(rig->folder.Path());
    ASSERT_TRUE(access);
    ASSERT_TRUE(rig->browser.Navigate("about:blank"));
    ASSERT_TRUE(rig->browser.Navigate(QString::fromStdString(access->PageUrl()) + "#eq"));
    ASSERT_TRUE(page.WaitFor("combobox", "Group", std::nullopt, 30000));
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Group", "Fill"); }, 20000));
    // There is one high-pass slot for the group, and it has to be free. The count stands further
    // along in the hint, hence `includes` where the PEQ tests use `startsWith`.
    ASSERT_TRUE(rig->browser.WaitUntil("document.querySelector('mv-eq .eq-view > p.hint').textContent.includes("
                                       "'0 of 1 HPF')",
                                       20000));
    ASSERT_TRUE(page.Click("button", "Add HPF band"));
    const auto band = page.WaitFor("group", "HPF band 1", std::nullopt, 20000);
    ASSERT_TRUE(band) << Log();
    ASSERT_TRUE(WaitOnPage([&] { return page.Find("spinbutton", "Frequency Hz", band).has_value(); }));
    EXPECT_FALSE(page.Find("spinbutton", "Gain dB", band)) << "a high-pass band has no gain";
    ASSERT_TRUE(page.Fill("spinbutton", "Frequency Hz", "100", band));
    // The high-pass has a fixed path on the loudspeaker without a band number, so no search
    // through the bands is needed.
    for (std::size_t i = 0; i < Loudspeakers; ++i)
        EXPECT_TRUE(WaitForQt([&] { return LoudspeakerValue(i, "/Audio/User/PEQ/HPF/Frequency") == "100.00 Hz"; },
                              std::chrono::seconds(30)))
            << "loudspeaker " << i << " " << LoudspeakerValue(i, "/Audio/User/PEQ/HPF/Frequency");
    // A second-order high-pass at 100 Hz takes 20 Hz down by some 28 dB (12 dB an octave).
    EXPECT_TRUE(WaitOnPage(
        [&] {
            const QString label =
                rig->browser.Evaluate("document.querySelector('.eq-curve').getAttribute('aria-label')").toString();
            // "Response curve: " is 16 characters long, so mid(16) starts at the number: "-28.0 dB
            // at 20 Hz" is cut at its first space and gives -28.0. The bound of -20 leaves room
            // around the expected figure: 20 Hz is a fifth of 100 Hz, and 5 squared is 25, or 28
            // dB.
            return label.startsWith("Response curve: -") && label.endsWith("dB at 20 Hz") &&
                   label.mid(16).split(' ').value(0).toDouble() < -20;
        },
        20000))
        << rig->browser.Evaluate("document.querySelector('.eq-curve').getAttribute('aria-label')")
               .toString()
               .toStdString();
    ASSERT_TRUE(page.Click("button", "Remove", band));
    EXPECT_TRUE(WaitOnPage([&] { return !page.Find("group", "HPF band 1").has_value(); }, 20000));
}

TEST_F(ProgramTuning, ALoudspeakerOfflineOrInFaultShowsOnItsGroupsCardsUntilItIsBack)
{
    const auto position = OpenGroup("P1");
    ASSERT_TRUE(position) << Log();
    // GroupPanel and not OpenGroup: opening the page again would leave `position` pointing into a
    // page that is gone. These two cards have fewer controls, hence the 2.
    const auto systemGroup = GroupPanel("Fill", 2);
    const auto venue = GroupPanel("Venue", 2);
    ASSERT_TRUE(systemGroup && venue);
    // The healthy line is the starting point: only from here can a later problem be put down to
    // the dropped link, and the return to this text be told from never having left it.
    for (const auto& card : {*position, *systemGroup, *venue})
        ASSERT_TRUE(WaitHealth(card, "2 loudspeakers, all connected|ok"));

    // A dropped link: every card of the loudspeaker's groups names it until it is connected again.
    // On a loaded machine the link may be made again within moments: each card keeps what its
    // line said, so a short spell offline is seen too.
    const QString dropped = QString("1 of 2 loudspeakers offline or in fault: %1 (").arg(LoudspeakerName(0));
    // Set up before the link is cut. The observer notes the line at each change inside the card
    // and so keeps states that lie between two polls; the list hangs on the card's element and
    // goes with the page.
    for (const auto& card : {*position, *systemGroup, *venue})
        page.Run(card, "function () { const card = this; card.healthSeen = [];"
                       "  const note = () => { const p = card.querySelector('.group-health');"
                       "    if (p) card.healthSeen.push(p.textContent + '|' + p.dataset.state); };"
                       "  new MutationObserver(note).observe(card, {subtree: true, childList: true,"
                       "    characterData: true, attributes: true}); return true; }");
    // The reason in the brackets is left open, because it depends on how far the program has got
    // with the lost link. What must fit is the beginning with the loudspeaker's name and the end
    // with the state "problem".
    const auto seenDropped = [&](const PageElement& card) {
        return page
            .Run(card, "function () { return (this.healthSeen || []).some(t => t.startsWith(" + Quoted(dropped) +
                           ") && t.endsWith(')|problem')); }")
            .toBool();
    };
    // More than 0 proves that there was a connection to cut; otherwise the waits below would be
    // for something that never happened.
    ASSERT_GT(TestSupport::ShutDownConnections(rig->devices[0].port), 0);
    for (const auto& card : {*position, *systemGroup, *venue})
        EXPECT_TRUE(WaitOnPage([&] { return seenDropped(card); }, 30000)) << HealthOf(card).toStdString();
    Shoot("tuning-offline");
    // A longer limit than for the loss, since the program has to notice the loss and make the link
    // again first.
    for (const auto& card : {*position, *systemGroup, *venue})
        EXPECT_TRUE(WaitHealth(card, "2 loudspeakers, all connected|ok", 90000)) << Log();

    // A fault the loudspeaker reports, on the EQ view's group too; gone once the loudspeaker says so.
    const QString fault =
        QString("1 of 2 loudspeakers offline or in fault: %1 (fault: Power)|problem").arg(LoudspeakerName(1));
    // Set on the simulated loudspeaker itself, so it travels the way a real report would. It is
    // the other loudspeaker than the one dropped above, which shows that the card's name follows
    // the one concerned.
    ASSERT_TRUE(rig->simulator->SetValue(1, "/Fault/Power", "1", "number"));
    EXPECT_TRUE(WaitHealth(*position, fault));
    EXPECT_TRUE(WaitHealth(*systemGroup, fault));
    Shoot("tuning-fault");
    // The fault is still set while the page is loaded again, so the EQ view has to learn of it
    // from the current state and not from a change it watched. The cards found so far are of no
    // use after this.
    ASSERT_TRUE(rig->browser.Navigate("about:blank"));
    const auto access = ProgramAccess(rig->folder.Path());
    ASSERT_TRUE(access);
    ASSERT_TRUE(rig->browser.Navigate(QString::fromStdString(access->PageUrl()) + "#eq"));
    ASSERT_TRUE(page.WaitFor("combobox", "Group", std::nullopt, 30000));
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Group", "Fill"); }, 20000));
    const auto eq = page.WaitFor("region", "EQ");
    ASSERT_TRUE(eq);
    EXPECT_TRUE(WaitHealth(*eq, fault));
    ASSERT_TRUE(rig->simulator->SetValue(1, "/Fault/Power", "0", "number"));
    EXPECT_TRUE(WaitHealth(*eq, "2 loudspeakers, all connected|ok"));

    // A dropped link shows on the EQ view's card as well, and clears.
    ASSERT_GT(TestSupport::ShutDownConnections(rig->devices[1].port), 0);
    EXPECT_TRUE(WaitOnPage(
        [&] {
            return HealthOf(*eq).startsWith(
                QString("1 of 2 loudspeakers offline or in fault: %1 (").arg(LoudspeakerName(1)));
        },
        30000))
        << HealthOf(*eq).toStdString();
    EXPECT_TRUE(WaitHealth(*eq, "2 loudspeakers, all connected|ok", 90000)) << Log();
}

// The same inheritance one level higher: the band is made on the venue, and the system group,
// which could edit its own bands, has to show this one as read-only.
TEST_F(ProgramTuning, AnEqBandOnTheVenueIsOnEveryLoudspeakerAndReadOnlyBelowIt)
{
    const auto access = ProgramAccess(rig->folder.Path());
    ASSERT_TRUE(access);
    ASSERT_TRUE(rig->browser.Navigate("about:blank"));
    ASSERT_TRUE(rig->browser.Navigate(QString::fromStdString(access->PageUrl()) + "#eq"));
    ASSERT_TRUE(page.WaitFor("combobox", "Group", std::nullopt, 30000));
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Group", "Venue"); }, 20000));
    // The total number of bands is left out of the text here, so the test does not depend on how
    // many the venue offers; only the 0 in use matters.
    ASSERT_TRUE(rig->browser.WaitUntil("document.querySelector('mv-eq .eq-view > p.hint').textContent.startsWith("
                                       "'Bands in use: 0 of ')",
                                       20000))
        << rig->browser.Evaluate("document.querySelector('mv-eq .eq-view > p.hint').textContent")
               .toString()
               .toStdString();
    ASSERT_TRUE(page.Click("button", "Add PEQ band"));
    const auto band = page.WaitFor("group", "PEQ band 1", std::nullopt, 20000);
    ASSERT_TRUE(band) << Log();
    ASSERT_TRUE(WaitOnPage([&] { return page.Find("spinbutton", "Frequency Hz", band).has_value(); }));
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "-3", band));
    ASSERT_TRUE(page.Fill("spinbutton", "Frequency Hz", "400", band));
    for (std::size_t i = 0; i < Loudspeakers; ++i)
        EXPECT_TRUE(WaitForQt([&] { return HoldsEqBand(i, "-3.00 dB", "400.00 Hz"); }, std::chrono::seconds(30)))
            << "loudspeaker " << i;
    EXPECT_TRUE(page.WaitFor("image", "Response curve: -3.0 dB at 400 Hz", std::nullopt, 20000))
        << rig->browser.Evaluate("document.querySelector('.eq-curve').getAttribute('aria-label')")
               .toString()
               .toStdString();

    // The system group below the venue shows the venue's band read-only.
    ASSERT_TRUE(page.Choose("Group", "Fill"));
    const auto inherited = page.WaitFor("group", "PEQ band 1", std::nullopt, 20000);
    ASSERT_TRUE(inherited);
    // Read from the data attribute instead of the words of the legend, and polled because the view
    // changes over to the chosen group in its own time.
    EXPECT_TRUE(WaitOnPage(
        [&] { return page.Run(*inherited, "function () { return this.dataset.readonly; }").toString() == "true"; }));
    EXPECT_FALSE(page.Find("button", "Remove", inherited));

    ASSERT_TRUE(page.Choose("Group", "Venue"));
    const auto own = page.WaitFor("group", "PEQ band 1", std::nullopt, 20000);
    ASSERT_TRUE(own);
    ASSERT_TRUE(page.Click("button", "Remove", own));
    EXPECT_TRUE(WaitOnPage([&] { return !page.Find("group", "PEQ band 1").has_value(); }, 20000));
}

TEST_F(ProgramTuning, WithTheDelayUnitInMetresOrFeetADelayIsAlsoSetAsADistance)
{
    // Saves the unit through the page's own settings module, as the page would. The promise is
    // turned into true or false, so a save that is rejected fails the ASSERT around the call
    // instead of passing unnoticed.
    const auto setUnit = [&](const char* unit) {
        return rig->browser
            .Evaluate(QString("import('/sources/settings.js').then(m => m.saveSetting('DelayUnit', '%1'))"
                              ".then(() => true, () => false)")
                          .arg(unit))
            .toBool();
    };
    // Not const: after a change of unit the panel is looked up again and this is given the new
    // one, since its set of controls has changed.
    auto group = OpenGroup("P1");
    ASSERT_TRUE(group) << Log();
    EXPECT_FALSE(page.Find("spinbutton", "Distance m", group)) << "a distance shown with the unit in ms";
    ASSERT_TRUE(setUnit("m"));
    // The distance is a fourth control beside gain, delay and mute, so a panel with four shows
    // that the page has taken over the unit.
    ASSERT_TRUE(WaitOnPage([&] { return (group = GroupPanel("P1", 4)).has_value(); }, 20000));
    ASSERT_TRUE(page.WaitFor("spinbutton", "Distance m", group));
    ASSERT_TRUE(page.Fill("spinbutton", "Distance m", "3.43", group));
    // Sound takes 10 ms for 3.43 m at the venue's temperature: the program converts.
    for (std::size_t i = 0; i < Loudspeakers; ++i)
        EXPECT_TRUE(WaitForQt(
            [&] {
                // As with the gain, the position's slot is not known, so the eight are searched
                // for the text in metres that the loudspeaker gives for its delay.
                for (int g = 1; g <= GainGroups; ++g)
                    if (LoudspeakerValue(i, "/Audio/User/Delay/Group " + std::to_string(g) + "/Actual Meter") ==
                        "3.43 m")
                        return true;
                return false;
            },
            std::chrono::seconds(30)))
            << "loudspeaker " << i;
    // The delay in ms is worked out from the distance: 3.43 m in 9.96 ms is a speed of about 344
    // m/s.
    EXPECT_TRUE(WaitText(*group, "spinbutton", "Delay ms", "9.96"));

    // In feet, the same delay.
    ASSERT_TRUE(setUnit("ft"));
    // Four controls were there in metres already, so the count alone would accept the old panel;
    // only the field named "Distance ft" shows that the change has arrived.
    ASSERT_TRUE(WaitOnPage(
        [&] { return (group = GroupPanel("P1", 4)).has_value() && page.Find("spinbutton", "Distance ft", group); },
        20000));
    // 3.43 m / 0.3048 = 11.25 ft. Nothing is entered in feet, so the change of unit must only
    // convert what is shown.
    EXPECT_TRUE(WaitText(*group, "spinbutton", "Distance ft", "11.25"));

    // Back in ms: the distance goes, the delay stays.
    ASSERT_TRUE(setUnit("ms"));
    // Searched on the whole page and not within `group`, because that panel may have been replaced
    // along with the unit.
    EXPECT_TRUE(WaitOnPage([&] { return !page.Find("spinbutton", "Distance ft").has_value(); }, 20000));
    group = GroupPanel("P1", 3);
    ASSERT_TRUE(group);
    // Takes the delay off the shared position again; the field then shows "0.00", which confirms
    // that it was accepted.
    ASSERT_TRUE(page.Fill("spinbutton", "Delay ms", "0", group));
    EXPECT_TRUE(WaitText(*group, "spinbutton", "Delay ms", "0.00"));
}
} // namespace
} // namespace PageTest
