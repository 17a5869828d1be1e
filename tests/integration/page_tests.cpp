// The program's own page in headless Chromium against the real HTTP server, the real control API
// server, the real file management, parameter and discovery handlers on loopback, over the
// in-memory model: it announces itself, lists the discovered loudspeakers, sets a gain in a
// loudspeaker's details and shows the pushed value, hands its console errors to the shell, asks
// before closing, follows the control API to its recovery port, keeps the chosen colour scheme in
// the settings file and never turns a device's texts into markup. Controls are found by their role
// and accessible name.
#include "pageservers.h"

#include <QFontDatabase>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace PageTest {
namespace {

// The shell loads the same font files with Qt (the splash's text, the page's fonts).
TEST(ProgramPageFiles, TheFontsLoadInQtUnderTheirFamilyNames)
{
    EnsureApp("integration_tests");
    const struct {
        const char* file;
        const char* family;
    } fonts[] = {{"/TitilliumWeb-Regular.ttf", "Titillium Web"},
                 {"/malvent-assets/assets/fonts/Jura-Medium.ttf", "Jura"}};
    for (const auto& font : fonts) {
        const int id = QFontDatabase::addApplicationFont(QString(MALVENT_PAGE_DIR) + font.file);
        ASSERT_NE(id, -1) << font.file;
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{font.family});
        QFontDatabase::removeApplicationFont(id);
    }
}

TEST_F(ProgramPageTest, LoadsFromTheHttpServerAnnouncesItselfAndHandsOverItsDefaults)
{
    EXPECT_EQ(Eval("document.title").toString(), "Malvent");
    // The stylesheet, the script and the logo came from the program's HTTP server.
    EXPECT_TRUE(Eval("getComputedStyle(document.body).fontFamily.includes('Titillium')").toBool());
    EXPECT_EQ(Eval("typeof window.getAndClearErrorLogs").toString(), "function");
    EXPECT_TRUE(browser.WaitUntil("document.querySelector('.logo').complete && "
                                  "document.querySelector('.logo').naturalWidth > 0"));
    // The layout follows the screen's DPI factor served as layoutdata.json.
    EXPECT_TRUE(browser.WaitUntil("document.documentElement.dataset.scale === '1.25'"));
    EXPECT_EQ(Eval("getComputedStyle(document.documentElement).fontSize").toString(), "20px");
    // Both typefaces pass the browser's font checks.
    EXPECT_EQ(Eval("document.fonts.load('16px \"Titillium Web\"').then(faces => faces.length)").toInt(), 1);
    EXPECT_EQ(Eval("document.fonts.load('500 16px Jura').then(faces => faces.length)").toInt(), 1);

    ASSERT_TRUE(WaitForQt([&] { return viewLoads.load() == 1; }));
    // The settings file starts as the page's fourteen defaults, exactly as sent.
    ASSERT_TRUE(WaitForQt([&] { return !SettingsFile().empty(); }));
    EXPECT_EQ(SettingsFile(), SettingsText("System Mode"));
    EXPECT_EQ(Eval("document.documentElement.dataset.theme").toString(), "system");
    // Nothing went wrong on the way.
    EXPECT_EQ(Eval("JSON.stringify(window.getAndClearErrorLogs())").toString(), "[]");
    EXPECT_TRUE(browser.Dialogs().isEmpty());
}

// The page connects with the secret from its address, then takes it out of the address and keeps
// it for its tab (a reload still connects); with another secret it is refused before the upgrade.
TEST_F(ProgramPageTest, ThePageConnectsWithTheSecretAndTakesItOutOfItsAddress)
{
    const QString clean = QString("http://127.0.0.1:%1/index.html?casPort=%2").arg(httpPort).arg(port);
    EXPECT_EQ(Eval("location.href").toString(), clean);
    EXPECT_EQ(Eval("document.body.innerHTML.includes(" + Quoted(QString::fromLatin1(ControlApiAccess::Secret())) + ")")
                  .toBool(),
              false);
    ASSERT_TRUE(browser.Navigate(clean));
    EXPECT_TRUE(WaitConnected());

    const QString wrong = QString("http://127.0.0.1:%1/index.html?casPort=%2&casSecret=%3")
                              .arg(httpPort)
                              .arg(port)
                              .arg(QString(64, QChar('0')));
    ASSERT_TRUE(browser.Navigate(wrong));
    ASSERT_TRUE(
        WaitForQt([&] { return log.Has("Refused a control API connection: it did not present the access secret"); }));
    EXPECT_NE(Eval("document.getElementById('connection-state').dataset.state").toString(), "connected");
}

TEST_F(ProgramPageTest, ListsTheDiscoveredLoudspeakersAndAddsAnnouncedOnes)
{
    const auto row = RowOf("Left Hang 1");
    ASSERT_TRUE(row) << PageState();
    EXPECT_EQ(Cells(*row).mid(0, 6),
              (QStringList{"Left Hang 1", "ARRAY-MODEL-A", "Left Hang 1 label", "127.0.0.11", "", "Connected"}));
    EXPECT_TRUE(page.Find("button", "Identify", row));
    EXPECT_TRUE(page.Find("button", "Details", row));
    EXPECT_TRUE(browser.WaitUntil("document.querySelector('mv-loudspeakers .count').textContent === "
                                  "'1 loudspeaker, 1 connected'"));

    // A loudspeaker found later arrives as a push, in name order; one that is removed leaves.
    auto right = Loudspeaker("9d3e6f20-1a2b-4c3d-8e9f-a0b1c2d3e4f5", "Right Hang 1", "127.0.0.12");
    auto early = Loudspeaker("1e2d3c4b-5a69-4788-9a0b-c1d2e3f40516", "Centre 1", "127.0.0.13");
    ASSERT_TRUE(OnProcessingThread([&] {
        discovery.Announce(right);
        discovery.Announce(early);
    }));
    ASSERT_TRUE(browser.WaitUntil("document.querySelectorAll('mv-loudspeakers tbody tr[data-guid]').length === 3"));
    EXPECT_EQ(browser
                  .Evaluate("Array.from(document.querySelectorAll('mv-loudspeakers tbody th')).map(th => "
                            "th.textContent).join(',')")
                  .toString(),
              "Centre 1,Left Hang 1,Right Hang 1");
    right.netState = 6;
    ASSERT_TRUE(OnProcessingThread([&] { discovery.Announce(right); }));
    EXPECT_TRUE(browser.WaitUntil("document.querySelectorAll('mv-loudspeakers tbody tr[data-guid]').length === 2"));
    EXPECT_EQ(page.Count("rowheader", "Right Hang 1"), 0);
    // One that loses its connection: its state and the count say so.
    auto left = Loudspeaker(LeftGuid, "Left Hang 1", "127.0.0.11");
    left.connected = false;
    left.netState = 3;
    ASSERT_TRUE(OnProcessingThread([&] { discovery.Announce(left); }));
    EXPECT_TRUE(browser.WaitUntil("document.querySelector('mv-loudspeakers .count').textContent === "
                                  "'2 loudspeakers, 1 connected'"));
    EXPECT_EQ(Cells(*RowOf("Left Hang 1")).value(5), "Disconnected");

    // The box "Find" narrows the list.
    ASSERT_TRUE(page.Fill("searchbox", "Find", "centre"));
    EXPECT_TRUE(browser.WaitUntil("document.querySelectorAll('mv-loudspeakers tbody tr[data-guid]').length === 1"));
    EXPECT_TRUE(page.Find("rowheader", "Centre 1"));
}

TEST_F(ProgramPageTest, DeviceTextsStayTextEvenWhenTheyLookLikeMarkup)
{
    // The console shows the frames from when it is first shown.
    ASSERT_TRUE(page.Click("link", "Console"));
    ASSERT_TRUE(page.WaitFor("log", "Frames"));
    ASSERT_TRUE(page.Click("link", "Loudspeakers"));
    const QString name = "<img src=x onerror=alert(1)>";
    auto hostile = Loudspeaker("0b8a7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d", name.toStdString(), "127.0.0.13");
    hostile.label = "<b>bold</b><script>alert(2)</script>";
    ASSERT_TRUE(OnProcessingThread([&] { discovery.Announce(hostile); }));
    const auto row = RowOf(name);
    ASSERT_TRUE(row) << PageState();
    EXPECT_EQ(Cells(*row).value(0), name);
    EXPECT_EQ(Cells(*row).value(2), QString::fromStdString(hostile.label));
    // Its details take the name as text too; the console shows the frames.
    ASSERT_TRUE(page.Click("button", "Details", row));
    EXPECT_TRUE(page.WaitFor("region", name));
    // The only image is the logo; nothing ran.
    EXPECT_EQ(Eval("document.querySelectorAll('img').length").toInt(), 1);
    EXPECT_EQ(Eval("document.querySelectorAll('main b, main script, main img').length").toInt(), 0);
    EXPECT_TRUE(Eval("document.getElementById('console-log').textContent.includes('onerror')").toBool());
    EXPECT_TRUE(browser.Dialogs().isEmpty()) << browser.Dialogs().join(", ").toStdString();
    // The page's policy refuses inline script whatever way it gets in.
    Eval("const s = document.createElement('script'); s.textContent = 'window.inlineRan = true;'; "
         "document.body.appendChild(s);");
    EXPECT_EQ(Eval("typeof window.inlineRan").toString(), "undefined");
}

TEST_F(ProgramPageTest, AGainSetOnThePageReachesTheDeviceAndThePushedValueComesBack)
{
    const auto row = RowOf("Left Hang 1");
    ASSERT_TRUE(row);
    ASSERT_TRUE(page.Click("button", "Details", row));
    const auto details = page.WaitFor("region", "Left Hang 1");
    ASSERT_TRUE(details);
    const auto output = page.WaitFor("group", "Output", details);
    ASSERT_TRUE(output);
    // The current value arrives first, shown by the control law's description.
    ASSERT_TRUE(page.WaitFor("spinbutton", "Gain dB", output));
    ASSERT_TRUE(browser.WaitUntil(GainNumber + " === '-3.5'"));
    EXPECT_EQ(page.Run(*page.Find("slider", "Gain", output), "function () { return [this.min, this.max, this.step, "
                                                             "this.getAttribute('aria-valuetext')]; }")
                  .toVariant()
                  .toStringList(),
              (QStringList{"-100", "20", "0.1", "-3.5 dB"}));

    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "-12.5", output));
    ASSERT_TRUE(WaitForQt([&] { return model->Value(LeftGuid, GainPath.toStdString()) == "-12.500000"; }))
        << model->Value(LeftGuid, GainPath.toStdString()) << " " << Eval(GainOutcome).toString().toStdString();
    EXPECT_TRUE(browser.WaitUntil(GainOutcome + " === "
                                                "'-12.5 dB on the loudspeaker'"));

    // A change made on the device reaches the page by itself.
    ASSERT_TRUE(model->SetParameter(LeftGuid, GainPath.toStdString(), "-20", "number"));
    EXPECT_TRUE(browser.WaitUntil(GainNumber + " === '-20.0'"));

    // Input that is no number, or out of range, is refused on the page; the device keeps its value.
    for (const char* typed : {"", "25"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", typed, output));
        EXPECT_TRUE(browser.WaitUntil(GainOutcome + " === "
                                                    "'Enter a number from -100 to 20 dB'"));
    }
    EXPECT_EQ(model->Value(LeftGuid, GainPath.toStdString()), "-20");
    // A parameter the program does not describe takes the law it has in the loudspeaker's family.
    EXPECT_TRUE(page.WaitFor("switch", "Mute", output));
}

// The program batches its messages: an answer read before a change and the push of that change
// can reach the page in one frame, in that order. The page keeps the pushed, newer value: the
// push reaches its handlers after the answer has reached its caller.
TEST_F(ProgramPageTest, AnAnswerNeverOverwritesAPushThatCameAfterItInOneFrame)
{
    const std::string shown =
        Eval("import('/core/client.js').then(({client}) => new Promise(done => {"
             "  let shown = '';"
             "  const stop = client.onPush('PARAMETER', 'VALUE_CHANGE', data => { shown = data.value; });"
             "  const asked = new Promise((resolve, reject) => client.pending.set('ordered-1', "
             "    {resolve, reject, timer: 0}));"
             "  asked.then(reply => { shown = reply.data.value; });"
             "  client.receiveFrame(JSON.stringify({type: 'batched', messages: ["
             "    {commandId: 'ordered-1', status: 200, topic: 'PARAMETER', data: {value: 'read before'}},"
             "    {topic: 'PARAMETER', data: {publishType: 'VALUE_CHANGE', value: 'changed after'}}]}), 0);"
             "  setTimeout(() => { stop(); done(shown); }, 0);"
             "}))")
            .toString()
            .toStdString();
    EXPECT_EQ(shown, "changed after");
}

TEST_F(ProgramPageTest, ConsoleErrorsGoToTheShellNewestHundredThenNone)
{
    Eval("for (let i = 0; i < 150; ++i) console.error('entry', i, {n: i}); "
         "console.error(new Error('boom')); const loop = {}; loop.self = loop; console.error('loop', loop);");
    // The shell's own script.
    const QString logs =
        Eval("window.getAndClearErrorLogs ? JSON.stringify(window.getAndClearErrorLogs()) : '[]'").toString();
    const QJsonArray entries = QJsonDocument::fromJson(logs.toUtf8()).array();
    ASSERT_EQ(entries.size(), 100);
    EXPECT_EQ(entries[0].toObject().value("message").toString(), "entry 52 {\"n\":52}");
    EXPECT_EQ(entries[97].toObject().value("message").toString(), "entry 149 {\"n\":149}");
    EXPECT_TRUE(entries[98].toObject().value("message").toString().startsWith("Error: boom"));
    EXPECT_EQ(entries[99].toObject().value("message").toString(), "loop [object Object]");
    const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    for (const QJsonValue& entry : entries) {
        ASSERT_EQ(entry.toObject().keys(), (QStringList{"message", "timestamp"}));
        EXPECT_TRUE(iso.match(entry.toObject().value("timestamp").toString()).hasMatch());
    }
    EXPECT_EQ(Eval("window.getAndClearErrorLogs ? JSON.stringify(window.getAndClearErrorLogs()) : '[]'").toString(),
              "[]");
}

TEST_F(ProgramPageTest, AClosingWindowIsAskedAboutThenClosedOrKept)
{
    ASSERT_TRUE(WaitForQt([&] { return AppEventsSubscribed(); }));
    ASSERT_TRUE(PublishAppEvent("APP_CLOSE_EVENT"));
    auto dialog = page.WaitFor("dialog", "Quit Malvent?");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(page.Click("button", "Cancel", dialog));
    ASSERT_TRUE(WaitForQt([&] { return saveSupervisor.cancelExits.load() == 1; }));
    EXPECT_FALSE(Eval("document.getElementById('close-dialog').open").toBool());
    EXPECT_TRUE(ExitCodes().empty());

    ASSERT_TRUE(PublishAppEvent("APP_CLOSE_EVENT"));
    dialog = page.WaitFor("dialog", "Quit Malvent?");
    ASSERT_TRUE(dialog);
    // The question takes the focus, on its "Quit".
    EXPECT_TRUE(Eval("document.activeElement.textContent === 'Quit'").toBool());
    ASSERT_TRUE(page.Click("button", "Quit", dialog));
    ASSERT_TRUE(WaitForQt([&] { return !ExitCodes().empty(); }));
    EXPECT_EQ(ExitCodes(), std::vector<int>{0});
    EXPECT_EQ(saveSupervisor.cancelExits.load(), 1);
}

// With unsaved changes the close question offers to save first; a save that does not happen (the
// dialog cancelled here) keeps the program and says so, and quitting without saving still quits.
TEST_F(ProgramPageTest, QuittingWithUnsavedChangesOffersToSaveFirst)
{
    ASSERT_TRUE(WaitForQt([&] { return AppEventsSubscribed(); }));
    const QString state = "document.querySelector('.project-state').textContent";
    ASSERT_TRUE(browser.WaitUntil(state + " === 'Not saved to a file'")) << Eval(state).toString().toStdString();
    fileManagement->OnVenueDirtyFlagChanged(true);
    ASSERT_TRUE(browser.WaitUntil(state + " === 'Unsaved changes'"));
    ASSERT_TRUE(PublishAppEvent("APP_CLOSE_EVENT"));
    const auto dialog = page.WaitFor("dialog", "Quit Malvent?");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(Eval("document.activeElement.textContent === 'Save and quit'").toBool());
    EXPECT_TRUE(Eval("document.getElementById('close-unsaved').textContent.endsWith('has unsaved changes.')").toBool());
    ASSERT_TRUE(page.Click("button", "Save and quit", dialog));
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('close-outcome').textContent.startsWith('Not saved: ')"))
        << Eval("document.getElementById('close-outcome').textContent").toString().toStdString();
    EXPECT_TRUE(Eval("document.getElementById('close-dialog').open").toBool());
    EXPECT_TRUE(ExitCodes().empty());
    ASSERT_TRUE(page.Click("button", "Quit without saving", dialog));
    ASSERT_TRUE(WaitForQt([&] { return !ExitCodes().empty(); }));
    EXPECT_EQ(ExitCodes(), std::vector<int>{0});
}

TEST_F(ProgramPageTest, AfterTheControlApiMovesThePageFollowsTheRecoveryPort)
{
    ASSERT_TRUE(WaitForQt([&] { return viewLoads.load() == 1; }));
    // The details are open before the server moves: the change below is made in them.
    const auto row = RowOf("Left Hang 1");
    ASSERT_TRUE(row);
    ASSERT_TRUE(page.Click("button", "Details", row));
    const auto details = page.WaitFor("region", "Left Hang 1");
    ASSERT_TRUE(details && page.WaitFor("spinbutton", "Gain dB", details));
    const quint16 oldPort = port;
    const quint16 newPort = ControlApiTest::FreePort();
    Server().SoftRestart(newPort);
    ASSERT_TRUE(WaitListening(newPort));
    ASSERT_TRUE(browser.WaitUntil("document.getElementById('connection-state').dataset.state !== 'connected'"));
    // Without the shell's word the page keeps to the port it was started with.
    EXPECT_FALSE(WaitConnected(1500));
    EXPECT_NE(oldPort, newPort);

    // What the user does meanwhile waits for the connection.
    ASSERT_TRUE(page.Fill("spinbutton", "Gain dB", "-7", details));

    // The shell's own script.
    Eval(QString("window.casRecoveryPort = ''+ %1;").arg(newPort));
    ASSERT_TRUE(WaitConnected(15000));
    EXPECT_TRUE(WaitForQt([&] { return model->Value(LeftGuid, GainPath.toStdString()) == "-7.000000"; }));
    EXPECT_TRUE(browser.WaitUntil(GainOutcome + " === "
                                                "'-7.0 dB on the loudspeaker'"))
        << Eval(GainOutcome).toString().toStdString();
    EXPECT_TRUE(
        Eval("document.getElementById('connection-state').textContent").toString().contains(QString::number(newPort)));
    // It subscribed again and announced nothing twice: a new loudspeaker and a new value arrive.
    auto later = Loudspeaker("5c4b3a29-1807-4f6e-8d5c-4b3a29180706", "Sub 1", "127.0.0.14");
    ASSERT_TRUE(OnProcessingThread([&] { discovery.Announce(later); }));
    EXPECT_TRUE(browser.WaitUntil("document.querySelectorAll('mv-loudspeakers tbody tr[data-guid]').length === 2"));
    ASSERT_TRUE(model->SetParameter(LeftGuid, GainPath.toStdString(), "-9", "number"));
    EXPECT_TRUE(browser.WaitUntil(GainNumber + " === '-9.0'"));
    EXPECT_EQ(viewLoads.load(), 1);
}

TEST_F(ProgramPageTest, AfterADropWithoutAUsableRecoveryPortThePageReturnsToItsOwnPort)
{
    // The page may be back on the same port before the first look at it, so every state it
    // passes through is recorded rather than sampled.
    Eval("window.testStates = []; const state = document.getElementById('connection-state'); "
         "new MutationObserver(records => { records.forEach(r => window.testStates.push(r.oldValue)); "
         "window.testStates.push(state.dataset.state); }).observe(state, "
         "{attributes: true, attributeOldValue: true, attributeFilter: ['data-state']});");
    // Texts that name no port are not followed.
    for (const char* recovery : {"'not a port'", "'0'", "'70000'", "''"}) {
        SCOPED_TRACE(recovery);
        Eval(QString("window.casRecoveryPort = %1; window.testStates = [];").arg(recovery));
        Server().SoftRestart(port);
        ASSERT_TRUE(browser.WaitUntil("window.testStates.includes('disconnected')"));
        ASSERT_TRUE(WaitConnected(15000));
        EXPECT_TRUE(
            Eval("document.getElementById('connection-state').textContent").toString().contains(QString::number(port)));
    }
}

TEST_F(ProgramPageTest, TheConsoleSendsAnyTopicAndShowsTheAnswer)
{
    ASSERT_TRUE(page.Click("link", "Console"));
    ASSERT_TRUE(page.WaitFor("textbox", "Topic"));
    const auto send = [&](const QString& topic, const QString& data) {
        return page.Fill("textbox", "Topic", topic) && page.Fill("textbox", "Data", data) &&
               page.Click("button", "Send");
    };
    const QString log = "document.getElementById('console-log').textContent";
    ASSERT_TRUE(send("parameter", R"({"command": "NOPE"})"));
    EXPECT_TRUE(browser.WaitUntil(log + ".includes('Error: Invalid command NOPE')"));
    ASSERT_TRUE(send("DEVICE_DISCOVERY", "{not json"));
    EXPECT_TRUE(browser.WaitUntil(log + ".includes('! The data is not JSON')"));
    ASSERT_TRUE(send("DEVICE_DISCOVERY", "[1, 2]"));
    EXPECT_TRUE(browser.WaitUntil(log + ".includes('! A topic and a JSON object are needed')"));
}

TEST_F(ProgramPageTest, TheChosenColourSchemeIsKeptInTheSettingsFile)
{
    ASSERT_TRUE(WaitForQt([&] { return SettingsFile() == SettingsText("System Mode"); }));
    ASSERT_TRUE(page.Choose("Colour scheme", "Dark"));
    ASSERT_TRUE(WaitForQt([&] { return SettingsFile() == SettingsText("Dark Mode"); })) << SettingsFile();
    EXPECT_EQ(Eval("document.documentElement.dataset.theme").toString(), "dark");

    // A new page reads it back; handing over the defaults again leaves the choice alone.
    ASSERT_TRUE(OpenPage());
    EXPECT_TRUE(browser.WaitUntil("document.documentElement.dataset.theme === 'dark' && "
                                  "document.getElementById('color-scheme').value === 'Dark Mode'"));
    EXPECT_EQ(SettingsFile(), SettingsText("Dark Mode"));
}

TEST_F(ProgramPageTest, TrackpadGesturesZoomAndTheButtonGoesFullScreen)
{
    const QString pinch =
        "window.dispatchEvent(new CustomEvent('trackpadPinch', { detail: { scale: %1, phase: %2 } }));";
    Eval(pinch.arg("1.5").arg(1));
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "1.5");
    Eval(pinch.arg("2").arg(2)); // the same gesture goes on from where it started
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "2");
    Eval(pinch.arg("0.01").arg(1));
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "0.5");
    Eval("window.dispatchEvent(new CustomEvent('trackpadTwoFingerDoubleTap'));");
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "1");
    Eval("window.dispatchEvent(new CustomEvent('trackpadTwoFingerDoubleTap'));");
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "1.5");
    // A pinch without a usable scale changes nothing.
    Eval("window.dispatchEvent(new CustomEvent('trackpadPinch', { detail: { scale: 'x', phase: 1 } }));");
    EXPECT_EQ(Eval("document.body.dataset.zoom").toString(), "1.5");

    ASSERT_TRUE(page.Click("button", "Full screen"));
    EXPECT_TRUE(browser.WaitUntil("document.fullscreenElement === document.documentElement"));
    EXPECT_TRUE(browser.WaitUntil("document.getElementById('fullscreen').getAttribute('aria-pressed') === 'true'"));
}

} // namespace
} // namespace PageTest
