// The venue through the program's own page, end to end: `malvent` started as a user starts it
// beside simulated loudspeakers on loopback, its page in headless Chromium on the venue view, the
// controls found by their role and accessible name, and what the page did read back through the
// control API as a user's own program would. One program, its loudspeakers and one browser serve
// every test of this file; the test that ends the program starts it again.
//
// A system group built from the page is in the program as the page shows it; a position dragged on
// the plan moves in the venue; every structure edit reaches the program and its refusals show in
// words; a loudspeaker dragged onto a speaker takes the speaker's name and values and the venue
// records it; a user group across two positions is made and deleted; what another client changes
// shows on the page; and after save, quit, start and load the assignments come back and the
// loudspeakers are paired again.
#include "accessiblepage.h"
#include "headlesschromium.h"
#include "pageshots.h"
#include "programrig.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

namespace fs = std::filesystem;

constexpr int DeviceCount = 8;
const QString VenueId = "0278f74f-da4c-4cbc-b99f-ec12a6d0cc28";
constexpr const char* NamePath = "/configuration/device/name";
// What a new speaker is given by the program, and so what its loudspeaker takes when it becomes it.
constexpr const char* MutePath = "/Audio/User/Ch-1/Mute/Mute";
constexpr const char* TotalGainPath = "/Audio/User/Gain/Actual Total Level";

// A position as the program holds it: its name and its speakers' ids in their order.
struct PositionShape {
    QString name;
    QStringList speakers;
    bool operator==(const PositionShape&) const = default;
};
struct GroupShape {
    QString name;
    std::vector<PositionShape> positions;
    bool operator==(const GroupShape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const GroupShape& group)
{
    out << group.name.toStdString() << " [";
    for (const PositionShape& position : group.positions)
        out << position.name.toStdString() << ": " << position.speakers.join(",").toStdString() << "; ";
    return out << "]";
}

class ProgramVenue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureApp("program_venue_tests");
        rig = new ProgramRig("malvent-program-venue", DeviceCount, 4100);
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
    HeadlessChromium& Browser() { return rig->browser; }
    DeviceSim::Simulator& Simulator() { return *rig->simulator; }
    const DeviceSim::DeviceInfo& Device(std::size_t index) { return rig->devices.at(index); }

    void StartProgram()
    {
        api.reset();
        std::error_code ignored;
        fs::remove_all(ProgramLogFolder(Folder()), ignored);
        std::string why;
        ASSERT_TRUE(rig->program.Start(MALVENT_PROGRAM, {}, (Folder() / "program.out").string(), why, rig->environment))
            << why;
        ASSERT_TRUE(
            WaitForQt([&] { return Log().find("\"Command Received: LOAD_ANGULAR_VIEW\"") != std::string::npos; },
                      std::chrono::seconds(60)))
            << Log();
    }

    TestSupport::ControlApiAccess Access()
    {
        std::optional<TestSupport::ControlApiAccess> access;
        EXPECT_TRUE(WaitForQt([&] { return (access = ProgramAccess(Folder())).has_value(); }));
        return access.value_or(TestSupport::ControlApiAccess{});
    }

    // A user's own program on the control API: what the program holds, read or changed directly.
    ControlApiTest::TestClient& Api()
    {
        if (!api) {
            const auto access = Access();
            api = std::make_unique<ControlApiTest::TestClient>();
            api->secret = QByteArray::fromStdString(access.secret);
            EXPECT_TRUE(api->Connect(access.port));
        }
        return *api;
    }

    QJsonObject Ask(const char* topic, const QJsonObject& data)
    {
        const QJsonObject reply = Api().Ask(topic, QString::number(++commandId), data);
        EXPECT_FALSE(reply.isEmpty()) << "no answer to " << QJsonDocument(data).toJson().toStdString();
        return reply;
    }

    QString VenueValue(const QString& path)
    {
        return Ask("PARAMETER", {{"command", "GET_PARAMETER"},
                                 {"idInfo", QJsonObject{{"deviceGuid", VenueId}, {"path", path}}},
                                 {"format", "string"}})
            .value("value")
            .toString();
    }

    QStringList VenueList(const QString& path)
    {
        const QString text = VenueValue(path);
        return text.isEmpty() ? QStringList() : text.split(',');
    }

    bool SetVenueValue(const QString& path, const QString& value)
    {
        return Ask("PARAMETER", {{"command", "SET_PARAMETER"},
                                 {"idInfo", QJsonObject{{"deviceGuid", VenueId}, {"path", path}}},
                                 {"format", "string"},
                                 {"value", value}})
                   .value("status")
                   .toInt() == 200;
    }

    QString DeviceValue(const QString& guid, const QString& path)
    {
        return Ask("PARAMETER", {{"command", "GET_PARAMETER"},
                                 {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", path}}},
                                 {"format", "string"}})
            .value("value")
            .toString();
    }

    bool SetDeviceNumber(const QString& guid, const QString& path, double value)
    {
        return Ask("PARAMETER", {{"command", "SET_PARAMETER"},
                                 {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", path}}},
                                 {"format", "number"},
                                 {"value", value}})
                   .value("status")
                   .toInt() == 200;
    }

    // The group of that name as the program holds it, its speakers in the order of its lists.
    std::optional<GroupShape> GroupFromApi(const QString& name, QString* id = nullptr)
    {
        for (const QString& groupId : VenueList("venue/systemgroups")) {
            const QString base = "venue/systemgroups/" + groupId;
            if (VenueValue(base + "/name") != name)
                continue;
            if (id)
                *id = groupId;
            GroupShape group{name, {}};
            const QStringList items = VenueList(base + "/subdeviceids") + VenueList(base + "/deviceids");
            for (const QString& positionId : VenueList(base + "/positions")) {
                PositionShape position{VenueValue(base + "/positions/" + positionId + "/name"), {}};
                const QStringList devices = VenueList(base + "/positions/" + positionId + "/devices");
                for (const QString& item : items)
                    if (item.startsWith(positionId + "_") && devices.contains(item.mid(positionId.size() + 1)))
                        position.speakers.append(item.mid(positionId.size() + 1));
                group.positions.push_back(position);
            }
            return group;
        }
        return std::nullopt;
    }

    // The same group as the page's tree shows it.
    std::optional<GroupShape> GroupOnPage(const QString& name)
    {
        const QJsonValue shown = Browser().Evaluate(
            "(() => { const g = Array.from(document.querySelectorAll('mv-venue [role=tree][aria-label=\"System "
            "groups\"] > li')).find(li => li.getAttribute('aria-label') === " +
            Quoted(name) +
            "); if (!g) return null; return Array.from(g.querySelectorAll(':scope > ul > li')).map(p => ({name: "
            "p.getAttribute('aria-label'), speakers: Array.from(p.querySelectorAll(':scope > ul > li'))"
            ".map(s => s.dataset.key.replace(/^speaker:/, ''))})); })()");
        if (!shown.isArray())
            return std::nullopt;
        GroupShape group{name, {}};
        for (const QJsonValue& position : shown.toArray()) {
            PositionShape shape{position["name"].toString(), {}};
            for (const QJsonValue& speaker : position["speakers"].toArray())
                shape.speakers.append(speaker.toString());
            group.positions.push_back(shape);
        }
        return group;
    }

    void OpenVenue()
    {
        ASSERT_TRUE(Browser().Navigate("about:blank"));
        ASSERT_TRUE(Browser().Navigate(QString::fromStdString(Access().PageUrl()) + "#venue"));
        ASSERT_TRUE(
            Browser().WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'", 30000))
            << Log();
        ASSERT_TRUE(page.WaitFor("region", "Structure", std::nullopt, 20000))
            << Browser()
                   .Evaluate("document.title + ' ' + location.href + ' ' + document.getElementById('view').textContent")
                   .toString()
                   .toStdString();
        // The speaker types come from the program's capability library.
        ASSERT_TRUE(
            Browser().WaitUntil("import('/core/store.js').then(m => m.store.all('speakerTypes').size === 9)", 20000))
            << PageProblems().toStdString();
    }

    QString PageProblems()
    {
        return Browser()
            .Evaluate("document.querySelector('mv-venue .problems') ? document.querySelector('mv-venue "
                      ".problems').textContent : ''")
            .toString();
    }

    std::optional<PageElement> Panel(const QString& name, int timeoutMs = 20000)
    {
        return page.WaitFor("region", name, std::nullopt, timeoutMs);
    }

    QString Outcome(const PageElement& within)
    {
        return page
            .Run(within, "function () { const o = this.querySelector(':scope > .outcome, form .outcome'); "
                         "return o ? o.textContent : ''; }")
            .toString();
    }

    ::testing::AssertionResult WaitOutcome(const PageElement& within, const std::function<bool(const QString&)>& wanted,
                                           int timeoutMs = 30000)
    {
        if (WaitOnPage([&] { return wanted(Outcome(within)); }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the outcome reads \"" << Outcome(within).toStdString() << "\"";
    }

    // Builds a system group from the page's form; waits until the tree shows it.
    void CreateGroup(const QString& name, const QString& kind, int positions, const QString& speakerType, int speakers,
                     const QString& symmetry = "Off")
    {
        ASSERT_TRUE(page.Click("button", "New system group"));
        const auto form = Panel("New system group");
        ASSERT_TRUE(form);
        ASSERT_TRUE(page.Fill("textbox", "Name", name, form));
        ASSERT_TRUE(page.Choose("Kind", kind, form));
        ASSERT_TRUE(page.Choose("Symmetry", symmetry, form));
        ASSERT_TRUE(page.Fill("spinbutton", "Positions", QString::number(positions), form));
        ASSERT_TRUE(page.Choose("Speaker type", speakerType, form));
        ASSERT_TRUE(page.Fill("spinbutton", "Speakers per position", QString::number(speakers), form));
        ASSERT_TRUE(page.Click("button", "Create system group", form));
        ASSERT_TRUE(page.WaitFor("treeitem", name, page.Find("tree", "System groups"), 30000))
            << Outcome(*form).toStdString() << Log();
    }

    // Opens every item of both trees.
    void OpenAll() { ASSERT_TRUE(page.Click("button", "Open all")); }

    // The ids of a position's speakers as the page lists them.
    QStringList SpeakersOnPage(const QString& groupName, int position)
    {
        const auto group = GroupOnPage(groupName);
        if (!group || static_cast<int>(group->positions.size()) <= position)
            return {};
        return group->positions[static_cast<std::size_t>(position)].speakers;
    }

    std::optional<PageElement> SpeakerItem(const QString& id)
    {
        const QJsonObject found =
            Browser()
                .Call("Runtime.evaluate",
                      {{"expression", "document.querySelector('mv-venue li[data-key=\"speaker:" + id + "\"]')"}})
                .value("result")
                .toObject()
                .value("result")
                .toObject();
        const QString objectId = found.value("objectId").toString();
        return objectId.isEmpty() ? std::nullopt : std::optional<PageElement>(PageElement{objectId});
    }

    // The index of the simulated loudspeaker of that GUID.
    std::optional<std::size_t> IndexOf(const QString& guid)
    {
        for (std::size_t i = 0; i < rig->devices.size(); ++i)
            if (QString::fromStdString(rig->devices[i].guid) == guid)
                return i;
        return std::nullopt;
    }

    std::string LoudspeakerValue(std::size_t index, const char* path)
    {
        std::string value;
        Simulator().GetValue(index, path, value, "string");
        return value;
    }

    // The program-side device of the speaker: the loudspeaker it is paired with and whether it is online.
    std::pair<QString, bool> Pairing(const QString& speaker)
    {
        const QJsonObject reply = Ask("VEYRA", {{"command", "GET_SIMULATED_DEVICE_INFO"}, {"simulatedId", speaker}});
        return {reply.value("matchedGuid").toString(), reply.value("online").toBool()};
    }

    // Assigns the loudspeaker to the speaker by dragging its row onto the speaker in the tree.
    bool DragOnto(std::size_t loudspeaker, const QString& speaker)
    {
        const auto palette = page.Find("table", "Loudspeakers to assign");
        if (!palette ||
            !page.Fill("searchbox", "Find a loudspeaker", QString::fromStdString(Device(loudspeaker).address)))
            return false;
        // By the name it has now: a loudspeaker that was a speaker took the speaker's name.
        const auto header =
            page.WaitFor("rowheader", QString::fromStdString(LoudspeakerValue(loudspeaker, NamePath)), palette);
        const auto target = SpeakerItem(speaker);
        if (!header || !target)
            return false;
        const auto row = page.Closest(*header, "tr");
        return row && page.Drag(*row, target);
    }

    static ProgramRig* rig;
    AccessiblePage page{rig->browser};
    std::unique_ptr<ControlApiTest::TestClient> api;
    int commandId = 0;
};

ProgramRig* ProgramVenue::rig = nullptr;

TEST_F(ProgramVenue, AGroupBuiltFromThePageIsInTheProgramAsThePageShowsIt)
{
    ASSERT_NO_FATAL_FAILURE(OpenVenue());
    ASSERT_NO_FATAL_FAILURE(CreateGroup("Main L", "Array", 2, "ARRAY-MODEL-A", 2));
    ASSERT_NO_FATAL_FAILURE(OpenAll());
    std::optional<GroupShape> fromApi;
    ASSERT_TRUE(WaitOnPage(
        [&] {
            fromApi = GroupFromApi("Main L");
            return fromApi && fromApi->positions.size() == 2 && fromApi->positions[0].speakers.size() == 2 &&
                   fromApi->positions[1].speakers.size() == 2 && GroupOnPage("Main L") == fromApi;
        },
        30000))
        << "the program holds " << (fromApi ? *fromApi : GroupShape{}) << "; the page shows "
        << GroupOnPage("Main L").value_or(GroupShape{});
    EXPECT_EQ(fromApi->positions[0].name, "Main L 1");
    EXPECT_EQ(fromApi->positions[1].name, "Main L 2");

    // Each speaker is named by its device's name, as the program gave it.
    for (const PositionShape& position : fromApi->positions)
        for (const QString& speaker : position.speakers) {
            const auto item = SpeakerItem(speaker);
            ASSERT_TRUE(item);
            const QString name = page.Run(*item, "function () { return this.getAttribute('aria-label'); }").toString();
            EXPECT_EQ(name, DeviceValue(speaker, NamePath));
            EXPECT_FALSE(name.isEmpty());
        }

    // The group, its kind and configuration, and the plan's positions in the group's colour.
    QString groupId;
    ASSERT_TRUE(GroupFromApi("Main L", &groupId));
    EXPECT_EQ(VenueValue("venue/systemgroups/" + groupId + "/grouptype").toDouble(), 0);
    EXPECT_EQ(VenueValue("venue/systemgroups/" + groupId + "/configuration"), "Mains");
    const auto plan = page.Find("group", "Plan");
    ASSERT_TRUE(plan);
    EXPECT_TRUE(page.Find("button", "Main L 1", plan));
    EXPECT_TRUE(page.Find("button", "Main L 2", plan));
}

// Each kind of system group, with a symmetry and a speaker type of its own, is made as chosen.
TEST_F(ProgramVenue, EveryKindOfGroupIsMadeWithItsSymmetryAndSpeakerType)
{
    const struct {
        const char* name;
        const char* kind;
        const char* symmetry;
        const char* speakerType;
        int groupType;
        int symmetryNumber;
        const char* section; // the position's leaf that names the type
    } cases[] = {
        {"Kind array", "Array", "All same", "ARRAY-MODEL-B", 0, 2, "devicetypela"},
        {"Kind subs", "Subwoofer Array", "Inside out", "SUB-MODEL-A", 1, 1, "devicetypesub"},
        {"Kind point", "Point Source", "Off", "POINT-MODEL-B", 3, 0, "devicetypela"},
    };
    ASSERT_NO_FATAL_FAILURE(OpenVenue());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(CreateGroup(c.name, c.kind, 2, c.speakerType, 1, c.symmetry));
        QString groupId;
        ASSERT_TRUE(WaitForQt([&] { return GroupFromApi(c.name, &groupId).has_value(); }));
        const QString base = "venue/systemgroups/" + groupId;
        EXPECT_EQ(VenueValue(base + "/grouptype").toDouble(), c.groupType);
        EXPECT_EQ(VenueValue(base + "/symmetry").toDouble(), c.symmetryNumber);
        const QStringList positions = VenueList(base + "/positions");
        ASSERT_EQ(positions.size(), 2);
        for (const QString& position : positions) {
            EXPECT_EQ(VenueValue(base + "/positions/" + position + "/" + c.section), c.speakerType);
            EXPECT_EQ(VenueList(base + "/positions/" + position + "/devices").size(), 1);
        }
    }
}

// A position dragged on the plan is written to the venue; one moved by another client moves on the
// plan.
TEST_F(ProgramVenue, APositionDraggedOnThePlanMovesInTheVenue)
{
    ASSERT_NO_FATAL_FAILURE(OpenVenue());
    ASSERT_NO_FATAL_FAILURE(CreateGroup("Fill", "Point Source", 2, "POINT-MODEL-A", 1));
    QString groupId;
    ASSERT_TRUE(GroupFromApi("Fill", &groupId));
    const QString positionId = VenueList("venue/systemgroups/" + groupId + "/positions").value(0);
    const QString base = "venue/systemgroups/" + groupId + "/positions/" + positionId;
    const double x = VenueValue(base + "/xpos").toDouble(), y = VenueValue(base + "/ypos").toDouble();
    const auto plan = page.Find("group", "Plan");
    ASSERT_TRUE(plan);
    const auto position = page.WaitFor("button", "Fill 1", plan);
    ASSERT_TRUE(position);
    // A plan unit is less than a pixel at this size: any move is seen in the venue.
    ASSERT_TRUE(page.Drag(*position, std::nullopt, QPointF(80, 60)));
    ASSERT_TRUE(WaitForQt(
        [&] {
            return VenueValue(base + "/xpos").toDouble() > x + 20 && VenueValue(base + "/ypos").toDouble() > y + 10;
        },
        std::chrono::seconds(20)))
        << VenueValue(base + "/xpos").toStdString() << ", " << VenueValue(base + "/ypos").toStdString();

    // Another client's move shows.
    ASSERT_TRUE(SetVenueValue(base + "/xpos", "-300"));
    ASSERT_TRUE(SetVenueValue(base + "/ypos", "-200"));
    EXPECT_TRUE(WaitOnPage(
        [&] {
            return page.Run(*position, "function () { return this.getAttribute('transform'); }").toString() ==
                   "translate(-300 -200)";
        },
        20000));
    // And the arrow keys move it too, in steps of 10.
    ASSERT_TRUE(page.Run(*position, "function () { this.focus(); for (const key of ['ArrowRight', 'ArrowRight', "
                                    "'ArrowDown']) this.dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: "
                                    "true})); return true; }")
                    .toBool());
    EXPECT_TRUE(WaitForQt(
        [&] { return VenueValue(base + "/xpos").toDouble() == -280 && VenueValue(base + "/ypos").toDouble() == -190; },
        std::chrono::seconds(20)));
}

// A loudspeaker dragged onto a speaker becomes it: it takes the speaker's name and values, goes
// online, and the venue records which loudspeaker it is; one chosen in the speaker's panel too, and
// unassigned the record is cleared.
TEST_F(ProgramVenue, ALoudspeakerDraggedOntoASpeakerTakesTheSpeakersNameAndValues)
{
    ASSERT_NO_FATAL_FAILURE(OpenVenue());
    ASSERT_NO_FATAL_FAILURE(CreateGroup("Main R", "Array", 1, "ARRAY-MODEL-A", 2));
    ASSERT_NO_FATAL_FAILURE(OpenAll());
    ASSERT_TRUE(WaitOnPage([&] { return SpeakersOnPage("Main R", 0).size() == 2; }, 20000));
    const QStringList speakers = SpeakersOnPage("Main R", 0);
    QString groupId;
    ASSERT_TRUE(GroupFromApi("Main R", &groupId));
    const QString positionId = VenueList("venue/systemgroups/" + groupId + "/positions").value(0);
    const QString record = "venue/systemgroups/" + groupId + "/positions/" + positionId + "/devices/";

    // The loudspeaker holds other values than the new speaker, which the program muted.
    const std::size_t dragged = 3;
    ASSERT_TRUE(Simulator().SetValue(dragged, MutePath, "UnMuted", "string"));
    const QString speakerName = DeviceValue(speakers[0], NamePath);
    ASSERT_FALSE(speakerName.isEmpty());
    ASSERT_EQ(DeviceValue(speakers[0], MutePath), "Muted");
    ASSERT_NE(LoudspeakerValue(dragged, NamePath), speakerName.toStdString());

    ASSERT_TRUE(DragOnto(dragged, speakers[0]));
    EXPECT_TRUE(WaitForQt([&] { return LoudspeakerValue(dragged, NamePath) == speakerName.toStdString(); },
                          std::chrono::seconds(60)))
        << LoudspeakerValue(dragged, NamePath) << "\n"
        << Log();
    EXPECT_TRUE(WaitForQt([&] { return LoudspeakerValue(dragged, MutePath) == "Muted"; }, std::chrono::seconds(30)));
    const QString guid = QString::fromStdString(Device(dragged).guid);
    EXPECT_TRUE(
        WaitForQt([&] { return Pairing(speakers[0]) == std::make_pair(guid, true); }, std::chrono::seconds(30)));
    EXPECT_EQ(VenueValue(record + speakers[0] + "/ismatched").toDouble(), 1);
    EXPECT_EQ(VenueValue(record + speakers[0] + "/matchedguid"), guid);
    // The tree says whose it is.
    const auto item = SpeakerItem(speakers[0]);
    ASSERT_TRUE(item);
    EXPECT_TRUE(WaitOnPage(
        [&] {
            return page.Run(*item, "function () { return this.getAttribute('aria-description'); }").toString() ==
                   "ARRAY-MODEL-A \u00b7 " + speakerName + " \u00b7 " +
                       QString::fromStdString(Device(dragged).address) + " \u00b7 online";
        },
        20000))
        << page.Run(*item, "function () { return this.getAttribute('aria-description'); }").toString().toStdString();

    // Chosen in the panel of the second speaker.
    const std::size_t chosen = 4;
    const QString secondName = DeviceValue(speakers[1], NamePath);
    ASSERT_TRUE(page.Click("treeitem", secondName, page.Find("tree", "System groups")));
    const auto panel = Panel(secondName);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(WaitOnPage(
        [&] { return page.Choose("Loudspeaker", QString::fromStdString(Device(chosen).name), panel); }, 20000));
    ASSERT_TRUE(page.Click("button", "Assign", panel));
    EXPECT_TRUE(WaitOutcome(
        *panel, [&](const QString& words) { return words.endsWith(" is " + secondName); }, 60000));
    // The tree names the loudspeaker by its new name as soon as the page has written it, not only
    // on discovery's next report.
    const auto secondItem = SpeakerItem(speakers[1]);
    ASSERT_TRUE(secondItem);
    EXPECT_TRUE(WaitOnPage(
        [&] {
            return page.Run(*secondItem, "function () { return this.getAttribute('aria-description'); }")
                .toString()
                .contains(" \u00b7 " + secondName + " \u00b7 ");
        },
        1000))
        << page.Run(*secondItem, "function () { return this.getAttribute('aria-description'); }")
               .toString()
               .toStdString();
    const QString chosenGuid = QString::fromStdString(Device(chosen).guid);
    EXPECT_TRUE(WaitForQt([&] { return VenueValue(record + speakers[1] + "/matchedguid") == chosenGuid; }));
    EXPECT_TRUE(WaitForQt([&] { return LoudspeakerValue(chosen, NamePath) == secondName.toStdString(); },
                          std::chrono::seconds(60)));
    SavePageShots(Browser(), "venue-assigned");

    // Unassigned: the pair is gone and so is the record.
    ASSERT_TRUE(page.Click("button", "Unassign", panel));
    EXPECT_TRUE(WaitForQt([&] { return VenueValue(record + speakers[1] + "/ismatched").toDouble() == 0; },
                          std::chrono::seconds(30)));
    EXPECT_EQ(VenueValue(record + speakers[1] + "/matchedguid"), "");
    EXPECT_TRUE(WaitForQt([&] { return Pairing(speakers[1]).first.isEmpty(); }));
    EXPECT_TRUE(
        WaitOutcome(*panel, [&](const QString& words) { return words.endsWith("is no longer " + secondName); }));
}

// A speaker that would take its total gain past +20 dB by joining a user group is refused by the
// program's check: the page says why, and the group keeps its members.
TEST_F(ProgramVenue, ARefusedEditShowsItsReasonAndChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(OpenVenue());
    ASSERT_NO_FATAL_FAILURE(CreateGroup("Hot side", "Point Source", 2, "POINT-MODEL-A", 1));
    ASSERT_NO_FATAL_FAILURE(OpenAll());
    ASSERT_TRUE(WaitOnPage([&] { return SpeakersOnPage("Hot side", 1).size() == 1; }, 20000));
    const QString member = SpeakersOnPage("Hot side", 0).value(0);
    const QString joining = SpeakersOnPage("Hot side", 1).value(0);
    ASSERT_EQ(Ask("VENUE_STRUCTURE", {{"command", "CREATE_USER_GROUP"},
                                      {"groupData", QJsonObject{{"userGroupGuid", "hot-user-group"},
                                                                {"name", "Hot"},
                                                                {"speakerList", QJsonArray{member}}}}})
                  .value("status")
                  .toInt(),
              200);
    // The member's slot of the user group holds +15 dB; the joining speaker's total is +10 dB.
    QString slot;
    for (int index = 1; index <= 64 && slot.isEmpty(); ++index) {
        const QString path = QString("/Audio/User/Gain/Group %1/").arg(index);
        if (DeviceValue(member, path + "ID") == "hot-user-group")
            slot = path;
    }
    ASSERT_FALSE(slot.isEmpty()) << "the user group has no slot on its member";
    ASSERT_TRUE(SetDeviceNumber(member, slot + "Actual Level", 15));
    ASSERT_TRUE(SetDeviceNumber(member, slot + "Enable", 1));
    ASSERT_TRUE(SetDeviceNumber(joining, TotalGainPath, 10));

    const QString name = DeviceValue(joining, NamePath);
    ASSERT_TRUE(page.Click("treeitem", name, page.Find("tree", "System groups")));
    const auto panel = Panel(name);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("User group", "Hot", panel); }, 20000));
    ASSERT_TRUE(page.Click("button", "Add to user group", panel));
    EXPECT_TRUE(WaitOutcome(*panel, [&](const QString& words) {
        return words == "The user group is not changed: " + name + ": Gain range limit reached";
    }));
    EXPECT_EQ(Browser().Evaluate("document.querySelector('mv-venue .venue-panel > .outcome').dataset.kind").toString(),
              "error");
    EXPECT_EQ(VenueList("venue/usergroups/hot-user-group/speakers"), QStringList{member});
}

TEST_F(ProgramVenue, AUserGroupAcrossTwoPositionsIsMadeAndDeleted)
{
    ASSERT_NO_FATAL_FAILURE(OpenVenue());
    ASSERT_NO_FATAL_FAILURE(CreateGroup("Sides", "Point Source", 2, "POINT-MODEL-B", 2));
    ASSERT_NO_FATAL_FAILURE(OpenAll());
    ASSERT_TRUE(WaitOnPage([&] { return SpeakersOnPage("Sides", 1).size() == 2; }, 20000));
    const QStringList wanted = SpeakersOnPage("Sides", 0) + SpeakersOnPage("Sides", 1);

    ASSERT_TRUE(page.Click("button", "New user group"));
    const auto form = Panel("New user group");
    ASSERT_TRUE(form);
    ASSERT_TRUE(page.Fill("textbox", "Name", "Both sides", form));
    ASSERT_TRUE(page.Click("checkbox", "Sides / Sides 1 (2 speakers)", form));
    ASSERT_TRUE(page.Click("checkbox", "Sides / Sides 2 (2 speakers)", form));
    ASSERT_TRUE(page.Click("button", "Create user group", form));
    const auto userTree = page.Find("tree", "User groups");
    ASSERT_TRUE(page.WaitFor("treeitem", "Both sides", userTree, 30000));

    QString id;
    for (const QString& candidate : VenueList("venue/usergroups"))
        if (VenueValue("venue/usergroups/" + candidate + "/name") == "Both sides")
            id = candidate;
    ASSERT_FALSE(id.isEmpty());
    QStringList members = VenueList("venue/usergroups/" + id + "/speakers");
    members.sort();
    QStringList expected = wanted;
    expected.sort();
    EXPECT_EQ(members, expected);
    // The page shows them as its members.
    const auto panel = Panel("Both sides");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(WaitOnPage(
        [&] {
            return page.Run(*panel, "function () { const dt = Array.from(this.querySelectorAll('dt')).find(d => "
                                    "d.textContent === 'Speakers'); return dt ? dt.nextSibling.textContent : ''; }")
                       .toString() == "4";
        },
        10000));

    ASSERT_TRUE(page.Click("button", "Delete user group", panel));
    ASSERT_TRUE(page.Click("button", "Delete it", panel));
    EXPECT_TRUE(WaitForQt([&] { return !VenueList("venue/usergroups").contains(id); }, std::chrono::seconds(20)));
    EXPECT_TRUE(WaitOnPage([&] { return page.Count("treeitem", "Both sides", userTree) == 0; }, 20000));
}

// Each edit of a group and of a position, made on the page, is in the program afterwards.
TEST_F(ProgramVenue, TheStructureEditsOfThePageReachTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(OpenVenue());
    ASSERT_NO_FATAL_FAILURE(CreateGroup("Subs", "Subwoofer Array", 2, "SUB-MODEL-A", 1));
    QString groupId;
    ASSERT_TRUE(GroupFromApi("Subs", &groupId));
    const QString base = "venue/systemgroups/" + groupId;
    const auto tree = page.Find("tree", "System groups");

    ASSERT_TRUE(page.Click("treeitem", "Subs", tree));
    auto panel = Panel("Subs");
    ASSERT_TRUE(panel);
    ASSERT_TRUE(page.Fill("textbox", "Name", "Subs LR", panel));
    ASSERT_TRUE(page.Click("button", "Rename", panel));
    EXPECT_TRUE(WaitForQt([&] { return VenueValue(base + "/name") == "Subs LR"; }));
    panel = Panel("Subs LR");
    ASSERT_TRUE(panel);

    ASSERT_TRUE(page.Choose("Symmetry", "Inside out", panel));
    ASSERT_TRUE(page.Click("button", "Change symmetry", panel));
    EXPECT_TRUE(WaitForQt([&] { return VenueValue(base + "/symmetry").toDouble() == 1; }));
    EXPECT_TRUE(
        WaitOutcome(*panel, [](const QString& words) { return words.startsWith("Symmetry set to Inside out"); }));

    ASSERT_TRUE(page.Click("button", "Add position", panel));
    EXPECT_TRUE(WaitForQt([&] { return VenueList(base + "/positions").size() == 3; }));

    ASSERT_NO_FATAL_FAILURE(OpenAll());
    ASSERT_TRUE(page.Click("treeitem", "Subs 1", tree));
    panel = Panel("Subs 1");
    ASSERT_TRUE(panel);
    const QString first = VenueList(base + "/positions").value(0);
    const QString position = base + "/positions/" + first;
    ASSERT_TRUE(page.Choose("Orientation", "Row", panel));
    ASSERT_TRUE(page.Click("button", "Change orientation", panel));
    EXPECT_TRUE(WaitForQt([&] { return VenueValue(position + "/orientation").toDouble() == 1; }));

    ASSERT_TRUE(page.Fill("spinbutton", "Subwoofers", "2", panel));
    ASSERT_TRUE(page.Click("button", "Set subwoofers", panel));
    EXPECT_TRUE(WaitForQt([&] { return VenueList(position + "/devices").size() == 2; }, std::chrono::seconds(20)))
        << Outcome(*panel).toStdString();

    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Replace subwoofers with", "SUB-MODEL-B", panel); }, 10000));
    ASSERT_TRUE(page.Click("button", "Replace subwoofers", panel));
    EXPECT_TRUE(
        WaitForQt([&] { return VenueValue(position + "/devicetypesub") == "SUB-MODEL-B"; }, std::chrono::seconds(20)))
        << Outcome(*panel).toStdString();
    EXPECT_EQ(VenueList(position + "/devices").size(), 2);

    // Fewer speakers: one of the two goes, the other stays.
    const QStringList two = VenueList(position + "/devices");
    ASSERT_TRUE(page.Fill("spinbutton", "Subwoofers", "1", panel));
    ASSERT_TRUE(page.Click("button", "Set subwoofers", panel));
    EXPECT_TRUE(WaitForQt([&] { return VenueList(position + "/devices").size() == 1; }, std::chrono::seconds(20)))
        << Outcome(*panel).toStdString();
    EXPECT_TRUE(two.contains(VenueList(position + "/devices").value(0)));

    ASSERT_TRUE(page.Click("button", "Remove position", panel));
    ASSERT_TRUE(page.Click("button", "Remove it", panel));
    EXPECT_TRUE(WaitForQt([&] { return !VenueList(base + "/positions").contains(first); }));

    ASSERT_TRUE(page.Click("treeitem", "Subs LR", tree));
    panel = Panel("Subs LR");
    ASSERT_TRUE(panel);
    ASSERT_TRUE(page.Click("button", "Delete system group", panel));
    ASSERT_TRUE(page.Click("button", "Delete it", panel));
    EXPECT_TRUE(WaitForQt([&] { return !VenueList("venue/systemgroups").contains(groupId); }));
    EXPECT_TRUE(WaitOnPage([&] { return page.Count("treeitem", "Subs LR", tree) == 0; }, 20000));
}

// The page follows the venue's pushes: a group another client makes, renames and deletes.
TEST_F(ProgramVenue, WhatAnotherClientChangesShowsOnThePage)
{
    ASSERT_NO_FATAL_FAILURE(OpenVenue());
    const QJsonObject group{{"systemGroupGuid", "towers"},
                            {"name", "Delay towers"},
                            {"groupType", 3},
                            {"symmetry", 0},
                            {"hwLinked", false},
                            {"color", 0x2a9d8f},
                            {"positions", QJsonArray{QJsonObject{{"positionId", "tower-1"},
                                                                 {"systemGroupGuid", "towers"},
                                                                 {"x", 100},
                                                                 {"y", 700},
                                                                 {"name", "Tower 1"},
                                                                 {"orientation", 0}}}},
                            {"speakerType", "POINT-MODEL-C"},
                            {"section", 1},
                            {"speakerCount", 2}};
    ASSERT_EQ(Ask("VENUE_STRUCTURE", {{"command", "CREATE_SYS_GROUPS"}, {"groupData", group}}).value("status").toInt(),
              200);
    const auto tree = page.Find("tree", "System groups");
    ASSERT_TRUE(page.WaitFor("treeitem", "Delay towers", tree, 20000));
    ASSERT_NO_FATAL_FAILURE(OpenAll());
    // The group's positions and speakers may come after the click on a loaded machine: they are
    // opened by the next one.
    ASSERT_TRUE(WaitOnPage(
        [&] {
            if (GroupOnPage("Delay towers") == GroupFromApi("Delay towers") &&
                SpeakersOnPage("Delay towers", 0).size() == 2)
                return true;
            page.Click("button", "Open all");
            return false;
        },
        60000))
        << "the page shows " << GroupOnPage("Delay towers").value_or(GroupShape{}) << ", the program holds "
        << GroupFromApi("Delay towers").value_or(GroupShape{});
    ASSERT_TRUE(SetVenueValue("venue/systemgroups/towers/positions/tower-1/name", "Tower left"));
    EXPECT_TRUE(page.WaitFor("treeitem", "Tower left", tree, 20000));
    EXPECT_TRUE(page.WaitFor("button", "Tower left", page.Find("group", "Plan"), 20000));
    ASSERT_EQ(Ask("VENUE_STRUCTURE",
                  {{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "towers"}}}})
                  .value("status")
                  .toInt(),
              200);
    EXPECT_TRUE(WaitOnPage([&] { return page.Count("treeitem", "Delay towers", tree) == 0; }, 20000));
}

// Saved, quit, started and loaded again: the project knows which loudspeaker each speaker was, the
// user is asked once, and the loudspeakers are paired again with the values the user chose: the
// project's, or those the loudspeakers were given meanwhile: each answer a case of its own.
struct ReloadChoice {
    const char* name;
    const char* answer;
    const char* outcome;
    const char* mute; // what the speakers and their loudspeakers hold afterwards
};

const ReloadChoice ReloadChoices[] = {
    {"SendingTheProjectsValues", "Send the project's values", "2 speakers paired again, with the project's values",
     "Muted"},
    {"ReceivingTheLoudspeakersValues", "Receive the loudspeakers' values",
     "2 speakers paired again, with the loudspeakers' values", "UnMuted"},
};

class ProgramVenueReload : public ProgramVenue, public ::testing::WithParamInterface<ReloadChoice> {};

TEST_P(ProgramVenueReload, AfterSaveQuitStartAndLoadTheLoudspeakersArePairedAgain)
{
    const ReloadChoice& choice = GetParam();
    const std::size_t loudspeakers[] = {6, 7};
    // A new project: the earlier assignments are not this project's.
    ASSERT_EQ(Ask("FILE_MANAGEMENT", {{"command", "NEW_CONFIG"}}).value("status").toInt(), 200);
    ASSERT_NO_FATAL_FAILURE(OpenVenue());
    ASSERT_NO_FATAL_FAILURE(CreateGroup("Encore", "Array", 1, "ARRAY-MODEL-A", 2));
    ASSERT_NO_FATAL_FAILURE(OpenAll());
    ASSERT_TRUE(WaitOnPage([&] { return SpeakersOnPage("Encore", 0).size() == 2; }, 20000));
    const QStringList speakers = SpeakersOnPage("Encore", 0);
    for (std::size_t i = 0; i < 2; ++i) {
        const QString name = DeviceValue(speakers[static_cast<int>(i)], NamePath);
        ASSERT_FALSE(name.isEmpty());
        ASSERT_TRUE(DragOnto(loudspeakers[i], speakers[static_cast<int>(i)]));
        const QString guid = QString::fromStdString(Device(loudspeakers[i]).guid);
        ASSERT_TRUE(WaitForQt([&] { return Pairing(speakers[static_cast<int>(i)]) == std::make_pair(guid, true); },
                              std::chrono::seconds(60)))
            << Log();
        ASSERT_TRUE(WaitForQt([&] { return LoudspeakerValue(loudspeakers[i], MutePath) == "Muted"; }));
        // The speaker's name goes to the loudspeaker last, once it is online: saved before that,
        // the project would be changed again after the save and the next start would offer its
        // recovery copy.
        ASSERT_TRUE(WaitForQt([&] { return LoudspeakerValue(loudspeakers[i], NamePath) == name.toStdString(); },
                              std::chrono::seconds(60)))
            << LoudspeakerValue(loudspeakers[i], NamePath);
    }
    // Saved where the test says, without the program's save dialog.
    const fs::path projects = Folder() / "projects";
    fs::create_directories(projects);
    const QString folder = QString::fromStdString(projects.string());
    const QJsonObject saved =
        Ask("FILE_MANAGEMENT", {{"command", "SAVE_CONFIG"}, {"configPath", folder}, {"configName", "Paired show"}});
    ASSERT_EQ(saved.value("status").toInt(), 200) << QJsonDocument(saved).toJson().toStdString();
    ASSERT_TRUE(fs::is_regular_file(projects / "Paired show.malv"));

    Ask("FILE_MANAGEMENT", {{"command", "CLOSE"}});
    ASSERT_TRUE(WaitForQt([&] { return !rig->program.Running(); }, std::chrono::seconds(60)));
    // Meanwhile someone unmuted the loudspeakers by hand.
    for (const std::size_t loudspeaker : loudspeakers)
        ASSERT_TRUE(Simulator().SetValue(loudspeaker, MutePath, "UnMuted", "string"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(OpenVenue());
    const QJsonObject loaded =
        Ask("FILE_MANAGEMENT", {{"command", "LOAD_CONFIG"}, {"configPath", folder}, {"configName", "Paired show"}});
    ASSERT_EQ(loaded.value("status").toInt(), 200) << QJsonDocument(loaded).toJson().toStdString();

    const auto question = page.WaitFor("region", "Loudspeakers of the project", std::nullopt, 60000);
    ASSERT_TRUE(question) << Log();
    ASSERT_TRUE(page.Click("button", choice.answer, question));
    for (std::size_t i = 0; i < 2; ++i) {
        const QString speaker = speakers[static_cast<int>(i)];
        const QString guid = QString::fromStdString(Device(loudspeakers[i]).guid);
        EXPECT_TRUE(WaitForQt([&] { return Pairing(speaker) == std::make_pair(guid, true); }, std::chrono::seconds(60)))
            << Pairing(speaker).first.toStdString();
        EXPECT_TRUE(WaitForQt([&] {
            return LoudspeakerValue(loudspeakers[i], MutePath) == choice.mute &&
                   DeviceValue(speaker, MutePath) == choice.mute;
        })) << LoudspeakerValue(loudspeakers[i], MutePath)
            << " / " << DeviceValue(speaker, MutePath).toStdString();
    }
    const std::string wanted = choice.outcome;
    EXPECT_TRUE(WaitOutcome(*question, [&](const QString& words) { return words.toStdString() == wanted; }));
    // Asked once: the question is gone.
    EXPECT_EQ(page.Count("button", choice.answer), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProgramVenueReload, ::testing::ValuesIn(ReloadChoices),
                         [](const ::testing::TestParamInfo<ReloadChoice>& info) { return info.param.name; });

} // namespace
} // namespace PageTest
