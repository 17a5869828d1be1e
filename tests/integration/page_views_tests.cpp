// Each view of the program's page alone on its own test page ("views/<view>/<view>.test.html"),
// against the real servers in this process over the in-memory model, whose pushes and failures a
// test can raise at will: the loudspeakers list with identify and its notices, the details with a
// control per law and the network settings, pairing with the sync-status and fingerprint news,
// presets, the network interfaces, listeners and intervals, the console. Every refusal shows where
// the action was taken, in the program's words and with its status.
#include "pageservers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace PageTest {
namespace {

// These are keys into the model and must match it to the letter, spaces included. GainPath from
// the fixture is a QString and is converted where the model wants a std::string.
constexpr const char* MutePath = "/Audio/User/Gain/Mute";
constexpr const char* PolarityPath = "/Audio/User/Gain/Polarity";
constexpr const char* NamePath = "/configuration/device/name";
constexpr const char* TemperaturePath = "/Audio/User/Delay/Actual Ambient TempC";

// Builds the description the model hands out for one parameter. The access word is wrapped in
// quotes with a trailing comma and space, so ro becomes "ro", followed by a space, the same form
// the fixture gives the gain.
ParameterProperties Described(const char* name, const char* className, const char* scale, const char* access = "rw")
{
    ParameterProperties properties;
    properties.name = name;
    properties.className = className;
    properties.scale = scale;
    properties.access = std::string("\"") + access + "\", ";
    return properties;
}

// The base SetUp has already put Left Hang 1 in the model, started the servers and opened the main
// page; each test then moves the shared browser on to one view's page. The helpers poll, because
// an action on the page reaches the model, and the answer reaches the page, some time after the
// click.
class ViewPages : public ProgramPageTest {
protected:
    // One arg(view) fills both %2 places, so the folder and the file name cannot differ. A query
    // is joined with its own ampersand: "guid=X" ends the address in "&guid=X", and an empty one
    // adds nothing.
    QString ViewUrl(const QString& view, const QString& query = {}) const
    {
        return QString("http://127.0.0.1:%1/views/%2/%2.test.html?casPort=%3&casSecret=%4%5")
            .arg(httpPort)
            .arg(view)
            .arg(port)
            .arg(QString::fromLatin1(ControlApiAccess::Secret()))
            .arg(query.isEmpty() ? QString() : "&" + query);
    }

    // The view's test page, connected.
    bool OpenView(const QString& view, const QString& query = {})
    {
        // Going through about:blank first drops the document before, so the wait cannot be met by
        // a page that was already connected.
        return browser.Navigate("about:blank") && browser.Navigate(ViewUrl(view, query)) &&
               browser.WaitUntil("document.body.dataset.connection === 'connected'", 30000);
    }

    // The words of the outcome line in the element (the first one, or the one after `control`).
    QString Outcome(const std::optional<PageElement>& within)
    {
        // Takes the first .outcome inside the element. A missing element and a missing outcome
        // line both read as an empty string, so waiting for an empty outcome would prove nothing.
        return within ? page.Run(*within, "function () { const o = this.querySelector('.outcome'); "
                                          "return o ? o.textContent : ''; }")
                            .toString()
                      : QString();
    }

    // Reads the line again at each poll and compares the whole text, so the "Error: " in front and
    // the status at the end count too.
    bool WaitOutcome(const std::optional<PageElement>& within, const QString& wanted, int timeoutMs = 10000)
    {
        return WaitOnPage([&] { return Outcome(within) == wanted; }, timeoutMs);
    }

    // Searches all the calls the model has recorded, not just those since the last action: an
    // identical earlier call would satisfy it. The text must match exactly, arguments included.
    bool Called(const std::string& call)
    {
        return WaitForQt([&] {
            const auto calls = model->Calls();
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        });
    }

    // The row's cells include its header cell, so index 0 is the name and the data columns start
    // at 1. The column numbers given to WaitCell count the same way.
    QStringList Cells(const PageElement& row)
    {
        return page.Run(row, "function () { return Array.from(this.cells).map(c => c.textContent); }")
            .toVariant()
            .toStringList();
    }

    // Waits for the row's header cell, then climbs to the row around it. The result is empty if
    // the header does not appear in time, so callers assert it before use.
    std::optional<PageElement> Row(const QString& name, const std::optional<PageElement>& table)
    {
        const auto header = page.WaitFor("rowheader", name, table);
        return header ? page.Closest(*header, "tr") : std::nullopt;
    }

    // Waits until the text in one column of the named row satisfies the predicate. Without a table
    // the row header is looked for without that limit.
    bool WaitCell(const QString& name, const std::optional<PageElement>& table, int column,
                  const std::function<bool(const QString&)>& wanted)
    {
        return WaitOnPage(
            [&] {
                // The row is looked up again at each poll, so a view that replaces its rows does
                // not leave the wait on an old element. Find is used because the waiting is done
                // out here, and value() gives an empty string for a column that is not there.
                const auto row = page.Find("rowheader", name, table);
                const auto tr = row ? page.Closest(*row, "tr") : std::nullopt;
                return tr && wanted(Cells(*tr).value(column));
            },
            10000);
    }
};

TEST_F(ViewPages, TheLoudspeakersViewIdentifiesAndShowsTheNoticesAndARefusal)
{
    ASSERT_TRUE(OpenView("loudspeakers"));
    const auto row = Row("Left Hang 1", page.WaitFor("table", "Loudspeakers"));
    ASSERT_TRUE(row);
    ASSERT_TRUE(page.Click("button", "Identify", row));
    // The 10 in the call is the same 10 s the outcome line names, so both ends of the request are
    // checked.
    EXPECT_TRUE(Called("Locate(10," + LeftGuid + ")"));
    EXPECT_TRUE(WaitOutcome(row, "Identifying for 10 s"));

    // The loudspeaker's identify notice shows in its state.
    Veyra::xLocateInfo notice;
    notice.guid = LeftGuid;
    notice.name = "Left Hang 1";
    notice.timeout = "3600";
    // Model news is raised on the processing thread, where the handler's state lives, and
    // OnProcessingThread returns once the task has run.
    ASSERT_TRUE(OnProcessingThread([&] { model->FireIdentify(notice, true); }));
    EXPECT_TRUE(WaitCell("Left Hang 1", std::nullopt, 5,
                         [](const QString& state) { return state == "Connected, identifying"; }));

    model->throwOnNetwork = true;
    // The same click on the same row as before, now with the model throwing: the row must have
    // outlived the state change above, and its outcome line must change from the success words to
    // the error.
    ASSERT_TRUE(page.Click("button", "Identify", row));
    EXPECT_TRUE(WaitOutcome(row, "Error: LOCATE failed, internal exception thrown: driver failed (status 500)"));
}

TEST_F(ViewPages, TheDetailsViewEditsEachParameterByItsLawAndSendsTheNetworkSettings)
{
    // The fixture gave this loudspeaker its gain alone; here it is added again with the gain and
    // one value for each kind of control the test uses.
    model->AddDevice(LeftGuid, "Left Hang 1",
                     {{GainPath.toStdString(), "-3.5"},
                      {MutePath, "UnMuted"},
                      {PolarityPath, "Not Inverted"},
                      {NamePath, "Left Hang 1"},
                      {TemperaturePath, "22.5"}});
    // The scale pairs each number with its word, 0 with UnMuted and 1 with Muted. The page must
    // offer this as a switch, and the model must end up with the word, not the number.
    model->SetParameterInfo(LeftGuid, MutePath,
                            Described("Mute", "tavrin.common.mute", "[0.0000,\"UnMuted\", 1.0000,\"Muted\", ]"));
    ParameterProperties polarity = Described("Polarity", "tavrin.common.enum", "[]");
    // The scale is empty for this class, so the choices come from this list.
    polarity.enums = {"Not Inverted", "Inverted"};
    model->SetParameterInfo(LeftGuid, PolarityPath, polarity);
    model->SetParameterInfo(LeftGuid, NamePath, Described("name", "tavrin.common.string", "[]"));
    // The literal is broken after the degree sign because C is a hexadecimal digit: written
    // together, \xB0C would be read as one escape. The scale runs from -40 at 0 to 70 at 1, the
    // same ends as minValue and maxValue below.
    ParameterProperties temperature = Described("Actual Ambient TempC", "tavrin.common.delay.tempC",
                                                "[0.0000,\"-40.00 \xC2\xB0"
                                                "C\", 1.0000,\"70.00 \xC2\xB0"
                                                "C\", ]",
                                                "ro");
    temperature.minValue = "-40";
    temperature.maxValue = "70";
    temperature.stepSize = "0.01";
    model->SetParameterInfo(LeftGuid, TemperaturePath, temperature);

    // The details page learns from the query which device to show; the region is then found by the
    // device's name.
    ASSERT_TRUE(OpenView("details", "guid=" + QString::fromStdString(LeftGuid)));
    const auto details = page.WaitFor("region", "Left Hang 1");
    ASSERT_TRUE(details);

    // On and off.
    ASSERT_TRUE(page.Click("switch", "Mute", details));
    // The model's value shows that the change arrived; the check after it shows that the switch on
    // the page agrees.
    EXPECT_TRUE(WaitForQt([&] { return model->Value(LeftGuid, MutePath) == "Muted"; }));
    EXPECT_TRUE(browser.WaitUntil("document.querySelector('mv-details [role=switch]').checked"));
    // A list.
    ASSERT_TRUE(page.Choose("Polarity", "Inverted", details));
    EXPECT_TRUE(WaitForQt([&] { return model->Value(LeftGuid, PolarityPath) == "Inverted"; }));
    // A text.
    ASSERT_TRUE(page.Fill("textbox", "Name", "Left Hang A", details));
    // No button is pressed after the text is filled in: filling the field is enough to send it.
    EXPECT_TRUE(WaitForQt([&] { return model->Value(LeftGuid, NamePath) == "Left Hang A"; }));
    // A read-only value, with the unit its scale gives.
    EXPECT_TRUE(WaitOnPage([&] { return page.Text("status", "Air temperature", details) == "22.50 \u00b0C"; }, 10000))
        << page.Text("status", "Air temperature", details).toStdString();
    // Read-only access must leave no control behind: the value 22.5 is shown as a status text, and
    // no slider carries the same label.
    EXPECT_FALSE(page.Find("slider", "Air temperature", details));

    // The network settings go to the loudspeaker as the user typed them.
    const auto network = page.WaitFor("group", "Network settings", details);
    ASSERT_TRUE(network);
    ASSERT_TRUE(page.Fill("textbox", "IP address", "127.0.0.99", network));
    ASSERT_TRUE(page.Click("checkbox", "Address by DHCP", network));
    ASSERT_TRUE(page.Click("button", "Apply network settings", network));
    // The address is the one typed above, not the announced 127.0.0.11. The MAC and the mask were
    // not typed: they are those the fixture announced for the loudspeaker.
    EXPECT_TRUE(Called("SetIPRequest(02:00:00:00:00:01,1,127.0.0.99,255.255.255.0,," + LeftGuid + ")"));
    EXPECT_TRUE(WaitOutcome(network, "SetNetworkInfo request successful"));
    // The form is sent once more unchanged, so the different outcome comes from the model's
    // failure alone.
    model->failNetworkCalls = true;
    ASSERT_TRUE(page.Click("button", "Apply network settings", network));
    EXPECT_TRUE(WaitOutcome(network, "Error: VeyraClient failed to return SetNetworkInfo request (status 500)"));
}

TEST_F(ViewPages, ThePairingViewPairsGoesOnlineAndShowsThePairsNews)
{
    // Simulated devices of ARRAY-MODEL-A are built from this design, so the model has to know it
    // before the page adds any.
    model->DefineDesign(T4Design, {{"/configuration/device/classname", "tavrin.odalin.t4"}});
    // Each test has a model of its own, so the callbacks behind the sync-status and fingerprint
    // news are installed in this one, on the processing thread, before the page opens.
    ASSERT_TRUE(OnProcessingThread([] {
        VeyraHandler::GetInstance().SetupSyncStatusSubscribe();
        VeyraHandler::GetInstance().SetupFingerprintSubscribe();
    }));
    ASSERT_TRUE(OpenView("pairing"));
    const auto add = page.WaitFor("group", "Add simulated devices");
    ASSERT_TRUE(add);
    ASSERT_TRUE(page.Choose("Model", "ARRAY-MODEL-A", add));
    ASSERT_TRUE(page.Fill("textbox", "Name", "Stage Left", add));
    ASSERT_TRUE(page.Fill("spinbutton", "Count", "2", add));
    ASSERT_TRUE(page.Click("button", "Add", add));
    EXPECT_TRUE(WaitOutcome(add, "Simulated devices were all added successfully"));
    const auto table = page.WaitFor("table", "Simulated devices");
    // A count of 2 with the name Stage Left yields Stage Left 1 and Stage Left 2.
    ASSERT_TRUE(Row("Stage Left 2", table));
    const auto row = Row("Stage Left 1", table);
    ASSERT_TRUE(row);
    // mid(1, 5) skips the name in column 0. Of what is left, columns 3, 4 and 5 are the pairing,
    // the online state and the sync news that the waits below follow.
    EXPECT_EQ(Cells(*row).mid(1, 5), (QStringList{"ARRAY-MODEL-A", "", "Not paired", "Offline", ""}));

    ASSERT_TRUE(page.Click("button", "Manage", row));
    const auto panel = page.WaitFor("region", "Stage Left 1");
    ASSERT_TRUE(panel);
    ASSERT_TRUE(page.Choose("Loudspeaker", "Left Hang 1", panel));
    ASSERT_TRUE(page.Click("button", "Pair", panel));
    EXPECT_TRUE(WaitCell("Stage Left 1", table, 3, [](const QString& paired) { return paired == "Left Hang 1"; }));
    // The program chooses the simulated device's guid, so the test reads it from the row; the
    // model's calls and the news below are matched against it.
    const QString simulated = page.Run(*row, "function () { return this.dataset.guid; }").toString();
    EXPECT_TRUE(Called("MatchDevice(" + simulated.toStdString() + "," + LeftGuid + ",0)"));

    // Online, taking the loudspeaker's values.
    ASSERT_TRUE(page.Click("radio", "Take the loudspeaker's values", panel));
    ASSERT_TRUE(page.Click("button", "Go online", panel));
    EXPECT_TRUE(WaitCell("Stage Left 1", table, 4, [](const QString& online) { return online == "Online"; }));
    const auto calls = model->Calls();
    // rfind with position 0 tests for a prefix: the guid and the 1 after it are fixed, the
    // remaining arguments are left open. One look is enough, as the row already says Online.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
        return call.rfind("GoOnline(" + simulated.toStdString() + ",1,", 0) == 0;
    }));

    // The pair's news: values sent, then a fingerprint conflict.
    auto loudspeaker = Loudspeaker(LeftGuid, "Left Hang 1", "127.0.0.11");
    // The news carries the loudspeaker's record; matched and matchedGuid tie it to the simulated
    // device whose row must change.
    loudspeaker.matched = true;
    loudspeaker.matchedGuid = simulated.toStdString();
    ASSERT_TRUE(OnProcessingThread([&] { model->FireConnectSend(loudspeaker); }));
    EXPECT_TRUE(
        WaitCell("Stage Left 1", table, 5, [](const QString& sync) { return sync.startsWith("Values sent "); }));
    ASSERT_TRUE(OnProcessingThread([&] { model->FireFingerprint(loudspeaker, true, false, false); }));
    // Both ends of the text are checked and the middle is left open. It must replace the "Values
    // sent" words in the same column.
    EXPECT_TRUE(WaitCell("Stage Left 1", table, 5, [](const QString& sync) {
        return sync.startsWith("Fingerprint conflict ") && sync.endsWith(": taken offline");
    }));

    // The program's fingerprint, set; then refused.
    const auto fingerprint = page.WaitFor("group", "Program fingerprint");
    ASSERT_TRUE(page.Fill("textbox", "Fingerprint", "venue-7", fingerprint));
    ASSERT_TRUE(page.Click("button", "Set fingerprint", fingerprint));
    EXPECT_TRUE(WaitOutcome(fingerprint, "fingerprint set successfully"));
    // No wait is needed: the success line appears after the model has taken the fingerprint.
    EXPECT_EQ(model->FingerPrint(), "venue-7");
    model->throwOnPairing = true;
    ASSERT_TRUE(page.Click("button", "Set fingerprint", fingerprint));
    // The comparison is exact, so the two spaces before the bracket belong to the expected text.
    EXPECT_TRUE(WaitOutcome(fingerprint, "VeyraClient exception thrown while setting fingerprint:  (status 500)"));

    // Deleted, all at once, after the question.
    ASSERT_TRUE(page.Click("button", "Delete all simulated devices"));
    // The first button just asks; the deletion starts with this second one.
    ASSERT_TRUE(page.Click("button", "Delete them"));
    // Count does not wait, so it is polled until both rows are gone.
    EXPECT_TRUE(WaitOnPage(
        [&] {
            return page.Count("rowheader", "Stage Left 1", table) == 0 &&
                   page.Count("rowheader", "Stage Left 2", table) == 0;
        },
        10000));
}

// News about many pairs at once (a simulator's worth of loudspeakers coming back) has the view
// list the simulated devices again a few times, not once per news: each list is the whole
// venue's. The last list is current.
TEST_F(ViewPages, ABurstOfPairNewsListsTheSimulatedDevicesAFewTimesNotOncePerNews)
{
    model->DefineDesign(T4Design, {{"/configuration/device/classname", "tavrin.odalin.t4"}});
    // The device is made in the model directly, with a guid the test knows, so that the news below
    // can name it.
    ASSERT_TRUE(model->AddSimulatedDevice("Stage Left 1", "{sim-burst-1}", T4Design, {}, {}, {}));
    ASSERT_TRUE(OnProcessingThread([] { VeyraHandler::GetInstance().SetupSyncStatusSubscribe(); }));
    ASSERT_TRUE(OpenView("pairing"));
    const auto table = page.WaitFor("table", "Simulated devices");
    ASSERT_TRUE(Row("Stage Left 1", table));
    // The list made on opening must be counted before the starting number is taken, or it would be
    // added to the burst's.
    ASSERT_TRUE(WaitForQt([&] { return model->simulatedLists.load() > 0; }));
    const int before = model->simulatedLists.load();

    constexpr int News = 100;
    auto loudspeaker = Loudspeaker(LeftGuid, "Left Hang 1", "127.0.0.11");
    loudspeaker.matched = true;
    loudspeaker.matchedGuid = "{sim-burst-1}";
    // The whole burst is one task on the processing thread, so the 100 news follow each other with
    // no other task of that thread in between.
    ASSERT_TRUE(OnProcessingThread([&] {
        for (int i = 0; i < News; ++i)
            model->FireConnectSend(loudspeaker);
    }));
    // A device made meanwhile is in the list that follows the last news.
    ASSERT_TRUE(model->AddSimulatedDevice("Stage Left 2", "{sim-burst-2}", T4Design, {}, {}, {}));
    ASSERT_TRUE(OnProcessingThread([&] { model->FireConnectSend(loudspeaker); }));
    // This row can come only from a list made after the second device was added, so it also marks
    // the moment to count.
    EXPECT_TRUE(Row("Stage Left 2", table));
    const int lists = model->simulatedLists.load() - before;
    // One list per news would make 101; at least one is needed to show the new device, and up to
    // 10 are allowed so that a slow machine does not fail the test.
    EXPECT_GE(lists, 1);
    EXPECT_LE(lists, 10) << "the simulated devices were listed " << lists << " times for " << News + 1 << " news";
}

TEST_F(ViewPages, ThePresetsViewAddsRecallsStoresRenamesAndDeletesAndSaysWhatItCannotSee)
{
    ASSERT_TRUE(OpenView("presets"));
    // The device list may fill after the page has connected, so the choice is tried again until
    // the option is there.
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Device", "Left Hang 1 (simulated)"); }, 10000));
    const auto table = page.WaitFor("table", "Presets");
    const auto view = page.WaitFor("region", "Presets");
    ASSERT_TRUE(table && view);
    // The gains compared below, -3.5 and -9, have exact binary values, so plain equality is
    // enough.
    const auto gain = [&] { return std::stod(model->Value(LeftGuid, GainPath.toStdString())); };
    const auto presetRow = [&](const QString& name) { return Row(name, table); };
    // A page expression for the texts of the view's outcome lines, as an array. With .includes()
    // added it asks for a line equal to the words, not one containing them.
    const QString outcome = "Array.from(document.querySelectorAll('mv-presets p.outcome')).map(p => p.textContent)";

    ASSERT_TRUE(page.Fill("textbox", "Preset name", "Show", view));
    ASSERT_TRUE(page.Click("button", "Add preset", view));
    // The preset is added while the gain is the fixture's -3.5; the recall below must bring that
    // value back.
    ASSERT_TRUE(presetRow("Show"));
    EXPECT_TRUE(browser.WaitUntil(outcome + ".includes('Show added')"));
    // A name the device already lists is refused on the page.
    ASSERT_TRUE(page.Click("button", "Add preset", view));
    EXPECT_TRUE(browser.WaitUntil(outcome + ".includes('Show is already a Local preset of Left Hang 1')"));

    // Moving the gain away first makes the recall visible: saved at -3.5, moved to -20, recalled
    // to -3.5. Then -9 is stored, the gain moved to 0, and the recall must give -9, which proves
    // that Store overwrote the first value.
    ASSERT_TRUE(model->SetParameter(LeftGuid, GainPath.toStdString(), "-20", "number"));
    ASSERT_TRUE(page.Click("button", "Recall", presetRow("Show")));
    EXPECT_TRUE(WaitForQt([&] { return gain() == -3.5; })) << gain();
    EXPECT_TRUE(browser.WaitUntil(outcome + ".includes(\"Recall of Show sent; the device's values show it\")"));
    ASSERT_TRUE(model->SetParameter(LeftGuid, GainPath.toStdString(), "-9", "number"));
    ASSERT_TRUE(page.Click("button", "Store", presetRow("Show")));
    // Either ending is accepted here, confirmed or merely sent; the recall that follows is what
    // proves the store.
    EXPECT_TRUE(browser.WaitUntil(outcome + ".some(t => t === 'Show stored' || t.startsWith('Store of Show sent'))"));
    ASSERT_TRUE(model->SetParameter(LeftGuid, GainPath.toStdString(), "0", "number"));
    ASSERT_TRUE(page.Click("button", "Recall", presetRow("Show")));
    EXPECT_TRUE(WaitForQt([&] { return gain() == -9; })) << gain();

    ASSERT_TRUE(page.Click("button", "Rename", presetRow("Show")));
    // The field for the new name opens inside the table, so it is looked for there and not mixed
    // up with the Preset name field of the view.
    ASSERT_TRUE(page.Fill("textbox", "New name", "Encore", table));
    ASSERT_TRUE(page.Click("button", "Save name", table));
    ASSERT_TRUE(presetRow("Encore"));
    // Row has already waited for Encore, so a single count shows that the entry was renamed and
    // not copied.
    EXPECT_EQ(page.Count("rowheader", "Show", table), 0);
    ASSERT_TRUE(page.Click("button", "Delete", presetRow("Encore")));
    EXPECT_TRUE(browser.WaitUntil(outcome + ".includes('Encore deleted')"));
    EXPECT_EQ(page.Count("rowheader", "Encore", table), 0);

    // The device refuses without a word: the page says that its list does not show the preset.
    model->throwOnExec = true;
    ASSERT_TRUE(page.Fill("textbox", "Preset name", "Late", view));
    ASSERT_TRUE(page.Click("button", "Add preset", view));
    // The page can conclude this only after giving the list time to show the preset, so the wait
    // is longer than elsewhere.
    EXPECT_TRUE(browser.WaitUntil(outcome + ".includes('Late was not added: the preset list of Left Hang 1 does not "
                                            "show it (the device answers preset commands only through its list)')",
                                  20000));
}

TEST_F(ViewPages, TheNetworkViewListsInterfacesListensAndSetsTheIntervals)
{
    Veyra::InterfaceAdapterInfo adapter;
    adapter.name = "eth0";
    adapter.mac = "02:00:00:00:00:aa";
    adapter.ipv4 = "10.1.2.3";
    adapter.subnetMask = "255.255.255.0";
    adapter.isUp = true;
    // The interfaces must be in the model before the view opens, as the row is expected without
    // pressing List interfaces.
    model->SetHostInterfaces({adapter}, "stagehost");
    ASSERT_TRUE(OpenView("network"));
    const auto interfaces = page.WaitFor("region", "Interfaces");
    const auto row = Row("eth0", page.WaitFor("table", "Interfaces"));
    ASSERT_TRUE(interfaces && row);
    // The fields not set above show as blanks, and the last Yes is isUp.
    EXPECT_EQ(Cells(*row).mid(1, 7),
              (QStringList{"02:00:00:00:00:aa", "10.1.2.3", "", "255.255.255.0", "", "No", "Yes"}));

    // The port field is shared by the region while Listen belongs to the row, so the port is
    // filled in first and goes out with that row's MAC.
    ASSERT_TRUE(page.Fill("spinbutton", "Listener port", "4000", interfaces));
    ASSERT_TRUE(page.Click("button", "Listen", row));
    EXPECT_TRUE(Called("AddInterfacebyMac(02:00:00:00:00:aa,4000)"));
    // The view has several outcome lines, so this looks for the words in any of them.
    EXPECT_TRUE(browser.WaitUntil("Array.from(document.querySelectorAll('mv-network .outcome')).some(p => "
                                  "p.textContent === 'ADD_INTERFACE_BY_MAC issued successfully')"));

    // The listeners the program announces, and one removed from the page.
    ASSERT_TRUE(OnProcessingThread([&] { model->FireListener("10.1.2.3", 4000, true); }));
    const auto listeners = page.WaitFor("table", "Listeners");
    const auto listener = Row("10.1.2.3", listeners);
    ASSERT_TRUE(listener);
    ASSERT_TRUE(page.Click("button", "Remove", listener));
    EXPECT_TRUE(Called("RemoveInterface(10.1.2.3,4000)"));
    ASSERT_TRUE(OnProcessingThread([&] { model->FireListener("10.1.2.3", 4000, false); }));
    EXPECT_TRUE(WaitOnPage([&] { return page.Count("rowheader", "10.1.2.3", listeners) == 0; }, 10000));

    const auto discovery = page.WaitFor("region", "Discovery");
    ASSERT_TRUE(discovery);
    ASSERT_TRUE(page.Fill("spinbutton", "Discovery interval (ms)", "5000", discovery));
    ASSERT_TRUE(page.Click("button", "Set discovery interval", discovery));
    EXPECT_TRUE(Called("SetDiscoInterval(5000)"));
    ASSERT_TRUE(page.Click("button", "Discover now", discovery));
    EXPECT_TRUE(Called("DoNetDiscovery()"));
    EXPECT_TRUE(browser.WaitUntil("Array.from(document.querySelectorAll('mv-network .outcome')).some(p => "
                                  "p.textContent === 'DO_NET_DISCOVERY issued successfully')"));
    // A value the program would not take is refused on the page, in words.
    ASSERT_TRUE(page.Fill("spinbutton", "Keep-alive interval (ms)", "90000", discovery));
    ASSERT_TRUE(page.Click("button", "Set keep-alive interval", discovery));
    EXPECT_TRUE(browser.WaitUntil("Array.from(document.querySelectorAll('mv-network .outcome')).some(p => "
                                  "p.textContent === 'Keep-alive interval: enter a whole number from 0 to 60000')"));

    // Without its bridge the program cannot list the interfaces, and says so.
    model->bridgeRunning = false;
    // The interfaces listed earlier do not hide the failure: the region's outcome line must show
    // the error.
    ASSERT_TRUE(page.Click("button", "List interfaces", interfaces));
    EXPECT_TRUE(WaitOutcome(interfaces, "Error: VeyraClient failed to return LIST_INTERFACES request (status 500)"));
}

TEST_F(ViewPages, TheConsoleViewSendsAnyTopicAndShowsTheAnswer)
{
    ASSERT_TRUE(OpenView("console"));
    ASSERT_TRUE(page.Fill("textbox", "Topic", "VEYRA"));
    // A raw string, so the JSON keeps its own quotes.
    ASSERT_TRUE(page.Fill("textbox", "Data", R"({"command": "GET_SIMULATED_DEVICES"})"));
    ASSERT_TRUE(page.Click("button", "Send"));
    // The AT_ in front is not in the command that was sent, so finding it means the answer is in
    // the log and not just the request. Left Hang 1 is the simulated device from the fixture, so
    // the answer has content too.
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('console-log').textContent.includes('AT_GET_SIMULATED_"
                                  "DEVICES') && document.getElementById('console-log').textContent.includes("
                                  "'Left Hang 1')"));
}

} // namespace
} // namespace PageTest
