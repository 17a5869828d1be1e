import QtQuick
import QtQuick.Window
import QtTest

// The main window on the program's native window type, with a stand-in bridge that answers later,
// by signal: the settings table, system theme switches, the close rules, full screen and the reveal.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    readonly property var windowComponent: Qt.createComponent("qrc:/qml/mainWindows.qml")
    readonly property string lightBackground: "#ECECEC"
    readonly property string darkBackground: "#181C21"

    // The file management proxy as the shell sees it: every command answered on a later turn of
    // the event loop, GET_APP_SETTINGS with the reply a test sets.
    QtObject {
        id: bridge
        property var commands: []
        property var published: []
        property var settingsReply: ({statusCode: 404, responseData: {error: "missing"}})
        property var pending: []
        signal responseReceived(var response)
        signal systemThemeChanged(bool isDark)
        signal appSettingsFileModified(var data)

        function processMessage(command, data) {
            commands.push(command)
            pending.push(command === "GET_APP_SETTINGS"
                         ? {command: command, statusCode: settingsReply.statusCode, responseData: settingsReply.responseData}
                         : {command: command, statusCode: 200, responseData: {}})
            replies.start()
        }
        function processPublish(eventType) {
            published.push(eventType)
        }
        function reset() {
            commands = []
            published = []
            pending = []
            settingsReply = {statusCode: 404, responseData: {error: "missing"}}
        }
    }

    Timer {
        id: replies
        interval: 0
        onTriggered: {
            const due = bridge.pending
            bridge.pending = []
            for (let i = 0; i < due.length; ++i)
                bridge.responseReceived(due[i])
        }
    }

    // The file system interface as the address bar's owner hears it.
    QtObject {
        id: fileSystem
        signal showAddressBar()
        signal hideAddressBar()
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function settingsText(entries) {
        return JSON.stringify({values: {dataType: "Map", value: entries}})
    }

    function makeWindow() {
        compare(windowComponent.status, Component.Ready, windowComponent.errorString())
        const made = createTemporaryObject(windowComponent, testCase)
        verify(made !== null)
        return made
    }

    function splashOf(made) {
        const found = findChild(made, "splashWindow")
        verify(found !== null)
        return found
    }

    // Waits until the stand-in bridge has answered everything asked so far.
    function settle() {
        tryVerify(function() { return bridge.pending.length === 0 && !replies.running }, 5000)
    }

    function reveal(made) {
        const splash = splashOf(made)
        loadAngularView.loadAngularView()
        tryCompare(splash, "visible", false, 10000)
        tryCompare(made, "opacity", 1, 5000)
    }

    function init() {
        bridge.reset()
        contextNames.set("fileManagementProxy", bridge)
        contextNames.clearStoredGeometry()
        contextNames.setSystemDark(true)
    }

    function cleanup() {
        contextNames.unset("fileManagementProxy")
    }

    function test_startSubscribesAndAsksForTheSettings() {
        const made = makeWindow()
        compare(bridge.commands, ["SUBSCRIBE_SYSTEM_THEME", "SUBSCRIBE_APPSETTINGS_FILE_EVENT", "GET_APP_SETTINGS"])
        compare(made.opacity, 0)
        compare(made.visible, true)
        compare(made.title, "")
        compare(splashOf(made).windowReady, true)
    }

    function test_theSettingsTable_data() {
        const colour = function(value) { return {appSettings: settingsText([["Language", "en"], ["ColorScheme", value]])} }
        return [
            {tag: "Light Mode", reply: {statusCode: 200, responseData: colour("Light Mode")},
             theme: "light", background: lightBackground, bar: "light", settingsReady: true},
            {tag: "Dark Mode", reply: {statusCode: 200, responseData: colour("Dark Mode")},
             theme: "dark", background: darkBackground, bar: "dark", settingsReady: true},
            {tag: "System Mode on a dark system", reply: {statusCode: 200, responseData: colour("System Mode")},
             theme: "system", background: darkBackground, bar: "dark", settingsReady: true},
            {tag: "System Mode on a light system", systemDark: false,
             reply: {statusCode: 200, responseData: colour("System Mode")},
             theme: "system", background: lightBackground, bar: "light", settingsReady: true},
            {tag: "an unknown scheme", reply: {statusCode: 200, responseData: colour("Blue Mode")},
             theme: "dark", background: darkBackground, bar: "dark", settingsReady: true},
            {tag: "the first entry wins",
             reply: {statusCode: 200, responseData: {appSettings: settingsText([["ColorScheme", "Light Mode"], ["ColorScheme", "Dark Mode"]])}},
             theme: "light", background: lightBackground, bar: "light", settingsReady: true},
            {tag: "a short entry is skipped",
             reply: {statusCode: 200, responseData: {appSettings: settingsText([["ColorScheme"], ["ColorScheme", "Light Mode"]])}},
             theme: "light", background: lightBackground, bar: "light", settingsReady: true},
            {tag: "settings already an object",
             reply: {statusCode: 200, responseData: {appSettings: {values: {value: [["ColorScheme", "Light Mode"]]}}}},
             theme: "light", background: lightBackground, bar: "light", settingsReady: true},
            {tag: "the reply is the settings object",
             reply: {statusCode: 200, responseData: {values: {value: [["ColorScheme", "System Mode"]]}}},
             theme: "system", background: darkBackground, bar: "dark", settingsReady: true},
            {tag: "values.value not an array",
             reply: {statusCode: 200, responseData: {appSettings: JSON.stringify({values: {value: 7}})}},
             theme: "dark", background: darkBackground, bar: "dark", settingsReady: true},
            {tag: "text that is not JSON",
             reply: {statusCode: 200, responseData: {appSettings: "{not json"}},
             theme: "dark", background: darkBackground, bar: "dark", settingsReady: true},
            {tag: "no settings file (404)", reply: {statusCode: 404, responseData: {error: "gone"}},
             theme: "dark", background: darkBackground, bar: "", settingsReady: false},
        ]
    }

    function test_theSettingsTable(data) {
        contextNames.setSystemDark(data.systemDark === undefined ? true : data.systemDark)
        bridge.settingsReply = data.reply
        const made = makeWindow()
        const splash = splashOf(made)
        // Nothing is settled before the bridge answers.
        compare(splash.settingsReady, false)
        settle()
        compare(made.currentTheme, data.theme)
        verify(Qt.colorEqual(made.color, data.background), String(made.color))
        compare(splash.currentTheme, data.theme)
        compare(splash.settingsReady, data.settingsReady)
        compare(splash.themeReady, data.settingsReady)
        compare(contextNames.titleBarTheme(made), data.bar)
        if (!data.settingsReady)
            verify(findChild(splash, "splash").targetProgress <= 49)
    }

    function test_systemThemeSwitches() {
        bridge.settingsReply = {statusCode: 200, responseData: {appSettings: settingsText([["ColorScheme", "System Mode"]])}}
        const made = makeWindow()
        settle()
        compare(contextNames.titleBarTheme(made), "dark")
        contextNames.setSystemDark(false)
        bridge.systemThemeChanged(false)
        verify(Qt.colorEqual(made.color, lightBackground), String(made.color))
        compare(contextNames.titleBarTheme(made), "light")
        compare(splashOf(made).systemIsDark, false)
        contextNames.setSystemDark(true)
        bridge.systemThemeChanged(true)
        verify(Qt.colorEqual(made.color, darkBackground), String(made.color))
        compare(contextNames.titleBarTheme(made), "dark")

        // A saved change of the settings is read again; with a fixed theme the system no longer counts.
        bridge.settingsReply = {statusCode: 200, responseData: {appSettings: settingsText([["ColorScheme", "Light Mode"]])}}
        bridge.appSettingsFileModified({updateType: "APPSETTINGS_FILE_MODIFIED"})
        settle()
        compare(made.currentTheme, "light")
        contextNames.setSystemDark(true)
        bridge.systemThemeChanged(true)
        verify(Qt.colorEqual(made.color, lightBackground), String(made.color))
        compare(contextNames.titleBarTheme(made), "light")
    }

    function test_aCloseDuringTheSplashClosesTheWindow() {
        const made = makeWindow()
        made.close()
        compare(made.visible, false)
        compare(bridge.published, [])
    }

    function test_afterTheSplashEachCloseGoesToThePage() {
        const made = makeWindow()
        reveal(made)
        const view = made.webView
        verify(view !== null)
        compare(view.visible, true)
        made.close()
        made.close()
        compare(made.visible, true)
        compare(bridge.published, ["APP_CLOSE_EVENT", "APP_CLOSE_EVENT"])
    }

    function test_aMinimisedWindowIsMaximisedBeforeTheCloseRules() {
        const made = makeWindow()
        reveal(made)
        made.visibility = Window.Minimized
        tryCompare(made, "visibility", Window.Minimized, 5000)
        made.close()
        tryCompare(made, "visibility", Window.Maximized, 5000)
        compare(bridge.published, ["APP_CLOSE_EVENT"])
    }

    function test_fullScreenIsMaximise_data() {
        return [
            {tag: "from windowed", start: Window.Windowed},
            {tag: "from maximised", start: Window.Maximized},
        ]
    }

    function test_fullScreenIsMaximise(data) {
        const made = makeWindow()
        made.visibility = data.start
        tryCompare(made, "visibility", data.start, 5000)
        verify(made.webView !== null)
        made.webView.enterFullScreen()
        tryCompare(made, "visibility", Window.Maximized, 5000)
        made.webView.exitFullScreen()
        tryCompare(made, "visibility", data.start, 5000)
    }

    function test_aStoredWidthOf0Gives1200() {
        contextNames.storeGeometry("windowWidth", 0)
        contextNames.storeGeometry("windowHeight", 600)
        const made = makeWindow()
        compare(made.width, 1200)
        compare(made.height, 600)
    }

    function test_theAddressBarOpensWebAddressesOnly_data() {
        return [
            {tag: "https", text: "https://www.example.org/x", opened: true},
            {tag: "a bare host becomes http", text: "example.org", opened: true},
            {tag: "a file", text: "file:///etc/passwd", opened: false},
            {tag: "a script", text: "javascript:alert(1)", opened: false},
        ]
    }

    function test_theAddressBarOpensWebAddressesOnly(data) {
        contextNames.set("utils", programUtils)
        const made = makeWindow()
        const view = made.webView
        const before = String(view.url)
        made.openAddress(data.text)
        if (data.opened) {
            verify(String(view.url).indexOf("example.org") >= 0, String(view.url))
            compare(view.visible, false)
        } else {
            compare(String(view.url), before)
        }
        contextNames.unset("utils")
    }

    function test_theAddressBarIsMadeWhenFirstShownAndKeepsItsText() {
        contextNames.set("utils", programUtils)
        contextNames.set("fileSystemInterface", fileSystem)
        const made = makeWindow()
        const bar = findChild(made, "addressBar")
        const host = findChild(made, "webViewHost")
        verify(bar !== null && host !== null)
        // Nothing of the bar exists for the page's start.
        compare(bar.status, Loader.Null)
        compare(findChild(made, "webAddress"), null)
        compare(host.y, 0)

        fileSystem.showAddressBar()
        compare(bar.status, Loader.Ready)
        compare(bar.visible, true)
        const field = findChild(made, "webAddress")
        verify(field !== null)
        compare(field.text, "https://www.example.com")
        compare(host.y, 56)
        field.text = "example.org"
        findChild(made, "goButton").clicked()
        verify(String(made.webView.url).indexOf("example.org") >= 0, String(made.webView.url))

        fileSystem.hideAddressBar()
        compare(bar.visible, false)
        compare(host.y, 0)
        fileSystem.showAddressBar()
        compare(findChild(made, "webAddress").text, "example.org")
        compare(host.y, 56)
        contextNames.unset("fileSystemInterface")
        contextNames.unset("utils")
    }
}
