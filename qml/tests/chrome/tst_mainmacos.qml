import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2

// The macOS root document in a harness: the native window is a double that records what the
// document asks of it, the file management proxy a stand-in that answers the settings request
// within the call, the stored geometry a settings file of this run. On Linux the document's
// macOS-only branches (the title bar fix after full screen, the layout refresh) do not run.
Item {
    id: top

    TestCase {
        name: "MainMacOS"
        when: windowShown

        property var window

        function init() {
            harness.resetContext()
            harness.clearStoredGeometry()
            harness.setNativeWindow(false, false, true)
            window = null
        }
        function cleanup() {
            if (window)
                window.destroy()
            window = null
        }
        function open() {
            var component = Qt.createComponent("qrc:/qml/mainMacOS.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null)
            verify(window !== null)
            return window
        }
        function settingsWith(entries) {
            return { appSettings: JSON.stringify({ values: { value: entries } }) }
        }
        function titleBarCalls() {
            return window.nativeCalls.filter(function(call) { return call.indexOf("title bar ") === 0 })
        }

        function test_theme_from_settings_data() {
            return [
                { tag: "Light Mode", answer: settingsWith([["ColorScheme", "Light Mode"]]), theme: "light", titleBar: "title bar light", background: "#ECECEC" },
                { tag: "Sepia gives system", answer: settingsWith([["ColorScheme", "Sepia"]]), theme: "system", titleBar: "title bar dark", background: "#191A1A" },
                { tag: "first of two entries", answer: settingsWith([["ColorScheme", "Dark Mode"], ["ColorScheme", "Light Mode"]]), theme: "dark", titleBar: "title bar dark", background: "#191A1A" },
                { tag: "short entry skipped", answer: settingsWith([["ColorScheme"], ["ColorScheme", "Light Mode"]]), theme: "light", titleBar: "title bar light", background: "#ECECEC" },
                { tag: "empty appSettings text", answer: { appSettings: "" }, theme: "system", titleBar: "title bar dark", background: "#191A1A" },
                { tag: "settings as text", answer: JSON.stringify({ values: { value: [["ColorScheme", "Light Mode"]] } }), theme: "light", titleBar: "title bar light", background: "#ECECEC" },
                { tag: "malformed text", answer: "{ not json", theme: "system", titleBar: "title bar dark", background: "#191A1A", error: true },
                { tag: "status 500", status: 500, answer: settingsWith([["ColorScheme", "Light Mode"]]), theme: "system", titleBar: "title bar dark", background: "#191A1A" }
            ]
        }
        function test_theme_from_settings(data) {
            harness.platform.setSettingsAnswer(data.status || 200, data.answer)
            open()
            compare(harness.platform.messages, ["SUBSCRIBE_SYSTEM_THEME", "SUBSCRIBE_APPSETTINGS_FILE_EVENT", "GET_APP_SETTINGS"])
            compare(window.currentTheme, data.theme)
            verify(window.appSettingsLoaded)
            tryVerify(function() { return titleBarCalls().length > 0 })
            compare(titleBarCalls()[titleBarCalls().length - 1], data.titleBar)
            verify(Qt.colorEqual(window.color, data.background), window.color)
            verify(findChild(window, "splashWindow").settingsReady)
            var errors = harness.takeLog().filter(function(line) { return line.indexOf("Error parsing app settings:") === 0 })
            compare(errors.length, data.error ? 1 : 0)
        }

        function test_without_proxy_the_title_bar_is_left_alone() {
            harness.removeContextProperty("fileManagementProxy")
            harness.setNativeWindow(false, false, false)
            open()
            verify(!window.appSettingsLoaded)
            window.currentTheme = "dark"
            compare(titleBarCalls(), [])
            verify(!findChild(window, "splashWindow").settingsReady)
            window.currentTheme = "system"
            verify(Qt.colorEqual(window.color, "#ECECEC"), "background by the light system")
        }

        function test_theme_names_outside_the_three_data() {
            return [
                { tag: "LIGHT", theme: "LIGHT", systemDark: true, titleBar: "title bar dark", background: "#ECECEC" },
                { tag: "Sepia, light system", theme: "Sepia", systemDark: false, titleBar: "title bar dark", background: "#ECECEC" },
                { tag: "Sepia, dark system", theme: "Sepia", systemDark: true, titleBar: "title bar dark", background: "#191A1A" }
            ]
        }
        function test_theme_names_outside_the_three(data) {
            harness.setNativeWindow(false, false, data.systemDark)
            harness.platform.setSettingsAnswer(200, settingsWith([["ColorScheme", "Light Mode"]]))
            open()
            tryVerify(function() { return titleBarCalls().length > 0 })
            window.currentTheme = data.theme
            compare(titleBarCalls()[titleBarCalls().length - 1], data.titleBar)
            verify(Qt.colorEqual(window.color, data.background), window.color)
        }

        function test_saved_state_data() {
            return [
                { tag: "full screen without restore or deferral", stored: { windowState: "fullscreen", windowLeft: 150, windowTop: 120, windowWidth: 1000, windowHeight: 700 },
                  visibility: Window.Windowed, geometry: [150, 120, 1000, 700] },
                { tag: "windowLeft past the screen", stored: { windowState: "normal", windowLeft: 5000, windowTop: 120, windowWidth: 1000, windowHeight: 700 },
                  visibility: Window.Maximized },
                { tag: "maximised", stored: { windowState: "maximized" }, visibility: Window.Maximized }
            ]
        }
        function test_saved_state(data) {
            for (var key in data.stored)
                harness.storeGeometry(key, data.stored[key])
            open()
            compare(window.visibility, data.visibility)
            if (data.geometry)
                compare([window.x, window.y, window.width, window.height], data.geometry)
        }

        function test_title_bar_safe_geometry_data() {
            return [
                { tag: "10 and 700", y: 10, height: 700, fixed: [25, 685] },
                { tag: "10 and 540", y: 10, height: 540, fixed: [25, 540] },
                { tag: "25 and 700", y: 25, height: 700, fixed: [25, 700] },
                { tag: "negative", y: -40, height: 900, fixed: [25, 835] }
            ]
        }
        function test_title_bar_safe_geometry(data) {
            open()
            var fixed = window.titleBarSafeGeometry(data.y, data.height)
            compare([fixed.y, fixed.height], data.fixed)
        }

        function test_closing_data() {
            return [
                { tag: "while minimised", splashShown: false, minimise: true, state: "normal", quits: 1, visibility: Window.Maximized },
                { tag: "during the splash", splashShown: true, minimise: false, state: "normal", quits: 0 }
            ]
        }
        function test_closing(data) {
            open()
            tryCompare(window, "visibility", Window.Windowed)
            var splash = findChild(window, "splashWindow")
            if (!data.splashShown)
                splash.visible = false
            verify(splash.visible === data.splashShown)
            if (data.minimise) {
                window.visibility = Window.Minimized
                tryCompare(window, "visibility", Window.Minimized)
            }
            var quitsBefore = harness.quits
            window.close()
            // The settings object writes its changes a moment later.
            tryVerify(function() { return harness.storedGeometry("windowState") === data.state }, 5000,
                      "stored " + harness.storedGeometry("windowState"))
            compare(harness.quits - quitsBefore, data.quits)
            if (data.visibility !== undefined)
                compare(window.visibility, data.visibility)
        }
    }
}
