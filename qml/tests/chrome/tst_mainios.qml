import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2

// The iOS root document in a harness: the file management proxy is a stand-in that answers the
// settings request within the call, the safe-area module a stand-in with configured insets.
Item {
    id: top

    TestCase {
        name: "MainIOS"
        when: windowShown

        property var window

        function init() {
            harness.resetContext()
            window = null
        }
        function cleanup() {
            if (window)
                window.destroy()
            window = null
        }
        function open() {
            var component = Qt.createComponent("qrc:/qml/mainiOS.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null)
            verify(window !== null)
            return window
        }
        function part(name) {
            var found = findChild(window.contentItem, name) || findChild(window, name)
            verify(found !== null, name)
            return found
        }
        function settings(entries) {
            return { values: { value: entries } }
        }

        function test_theme_from_settings_data() {
            var light = settings([["ColorScheme", "Light Mode"]])
            return [
                { tag: "appSettings as text", answer: { appSettings: JSON.stringify(light) }, systemDark: true, theme: "light", background: "#ECECEC" },
                { tag: "appSettings as object", answer: { appSettings: light }, systemDark: true, theme: "light", background: "#ECECEC" },
                { tag: "directly", answer: light, systemDark: true, theme: "light", background: "#ECECEC" },
                { tag: "Dark Mode", answer: settings([["ColorScheme", "Dark Mode"]]), systemDark: false, theme: "dark", background: "#191A1A" },
                { tag: "System Mode, light system", answer: settings([["ColorScheme", "System Mode"]]), systemDark: false, theme: "system", background: "#ECECEC" },
                { tag: "Sepia", answer: settings([["ColorScheme", "Sepia"]]), systemDark: true, theme: "system", background: "#191A1A" },
                { tag: "short entry skipped, first wins", answer: settings([["ColorScheme"], ["ColorScheme", "Light Mode"], ["ColorScheme", "Dark Mode"]]), systemDark: true, theme: "light", background: "#ECECEC" },
                { tag: "malformed", answer: "{ nope", systemDark: false, theme: "system", background: "#ECECEC" },
                { tag: "status 500 ignored", status: 500, answer: light, systemDark: true, theme: "system", background: "#191A1A" }
            ]
        }
        function test_theme_from_settings(data) {
            harness.platform.setInitialSystemIsDark(data.systemDark)
            harness.platform.setSettingsAnswer(data.status || 200, data.answer)
            open()
            compare(harness.platform.messages, ["GET_APP_SETTINGS", "SUBSCRIBE_SYSTEM_THEME", "SUBSCRIBE_APPSETTINGS_FILE_EVENT", "GET_APP_PATH"])
            compare(window.currentTheme, data.theme)
            verify(Qt.colorEqual(part("windowFrame").color, data.background), part("windowFrame").color)
            compare(part("splash").currentTheme, data.theme)
            compare(part("splash").systemIsDark, data.systemDark)
        }

        function test_theme_names_and_system_pushes() {
            harness.platform.setSettingsAnswer(200, settings([["ColorScheme", "System Mode"]]))
            open()
            verify(Qt.colorEqual(part("windowFrame").color, "#191A1A"))
            harness.platform.systemThemeChanged(false)
            verify(Qt.colorEqual(part("windowFrame").color, "#ECECEC"))
            compare(part("splash").systemIsDark, false)
            var rows = [["DARK", "#191A1A"], ["LiGhT", "#ECECEC"], ["Sepia", "#191A1A"]]
            for (var row of rows) {
                window.currentTheme = row[0]
                verify(Qt.colorEqual(part("windowFrame").color, row[1]), row[0])
            }
            // A changed settings file is read again.
            harness.platform.setSettingsAnswer(200, settings([["ColorScheme", "Light Mode"]]))
            harness.platform.appSettingsFileModified({})
            compare(window.currentTheme, "light")
        }

        function test_without_proxy_the_theme_stays_system_and_dark() {
            harness.removeContextProperty("fileManagementProxy")
            open()
            compare(window.currentTheme, "system")
            verify(Qt.colorEqual(part("windowFrame").color, "#191A1A"))
        }

        function test_milestones_then_the_web_view() {
            open()
            var splash = part("splash")
            var seen = []
            splash.targetProgressChanged.connect(function() { seen.push(splash.targetProgress) })
            compare(part("webView").visible, false)
            tryCompare(splash, "visible", false, 5000)
            compare(seen, [25, 50, 75, 100])
            verify(part("webView").visible)
            verify(part("webViewLoader").visible)
            compare(part("autoProgressTimer").currentStep, 4)
        }

        // The web view reaches under the bottom inset once, however often the inset changes.
        function test_web_view_height_over_margin_changes() {
            open()
            var view = part("webView")
            var container = part("webViewLoader")
            tryCompare(container, "height", window.height)
            compare(view.height, container.height)
            for (var bottom of [20, 34]) {
                harness.setSafeAreaInsets(0, 0, 47, bottom)
                part("timerNewSafeMargins").restart()
                tryCompare(part("safeMargins"), "safeMarginBottom", bottom)
                compare(view.height, container.height + bottom)
            }
            compare(part("safeMargins").safeMarginTop, 47)
        }
    }
}
