import QtQuick 2.12
import QtTest 1.2
import "qrc:/qml"

// The caption buttons inside a parent that has a colour, with the screen stand-in's scale factors.
Rectangle {
    id: frame
    width: 400
    height: 100
    color: "#131618"

    readonly property color hover: "#4A5056"

    Component {
        id: buttonsComponent
        WindowsTitleBarButtons {
            anchors.right: parent.right
            height: 32
            width: 3 * buttonWidth
        }
    }

    SignalSpy { id: closeSpy; signalName: "closeClicked" }
    SignalSpy { id: maximizeSpy; signalName: "maximizeClicked" }
    SignalSpy { id: restoreSpy; signalName: "restoreClicked" }
    SignalSpy { id: minimizeSpy; signalName: "minimizeClicked" }

    TestCase {
        name: "WindowsTitleBarButtons"
        when: windowShown

        function init() {
            harness.resetContext()
        }

        function make(properties) {
            var buttons = createTemporaryObject(buttonsComponent, frame, properties || {})
            verify(buttons !== null)
            for (var spy of [closeSpy, maximizeSpy, restoreSpy, minimizeSpy]) {
                spy.clear()
                spy.target = buttons
            }
            return buttons
        }
        function part(buttons, name) {
            var found = findChild(buttons, name)
            verify(found !== null, name)
            return found
        }
        function sameColour(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }
        function rectIn(item, ancestor) {
            var p = item.mapToItem(ancestor, 0, 0)
            return [p.x, p.y, item.width, item.height]
        }

        function test_geometry_at_scale_one() {
            var b = make()
            compare(b.width, 141)
            compare(rectIn(part(b, "closeRect"), b), [94, 0, 47, 31])
            compare(rectIn(part(b, "restoreRect"), b), [47, 0, 47, 31])
            compare(rectIn(part(b, "maximizeRect"), b), [47, 0, 47, 31])
            compare(rectIn(part(b, "minimizeRect"), b), [0, 0, 47, 32])
            for (var box of ["close", "maximize", "minimize", "restore"])
                compare([part(b, box).width, part(b, box).height], [10, 10], box)
            compare(rectIn(part(b, "backRestore"), part(b, "restore")), [2, 0, 8, 8])
            compare(rectIn(part(b, "frontRestore"), part(b, "restore")), [0, 2, 8, 8])
            // The cross bars are the diagonal of the 10 x 10 box.
            compare(part(b, "closeBarA").height, Math.sqrt(200))
            sameColour(b.color, frame.color, "root takes the parent's colour")
        }

        function test_maximised_state_data() {
            return [
                { tag: "maximised", isMaximized: true, restoreShown: true },
                { tag: "normal", isMaximized: false, restoreShown: false }
            ]
        }
        function test_maximised_state(data) {
            var b = make({ isMaximized: data.isMaximized })
            compare(part(b, "restoreRect").visible, data.restoreShown)
            compare(part(b, "restoreRect").enabled, data.restoreShown)
            compare(part(b, "maximizeRect").visible, !data.restoreShown)
            compare(part(b, "maximizeRect").enabled, !data.restoreShown)
            verify(part(b, "closeRect").visible && part(b, "minimizeRect").visible)
            compare(part(b, "minimizeRect").mapToItem(b, 0, 0).x, 0)
        }

        function test_narrow_root_data() {
            return [ { tag: "zero", width: 0 }, { tag: "one button", width: 47 } ]
        }
        function test_narrow_root(data) {
            var b = make()
            b.width = data.width
            compare(rectIn(part(b, "closeRect"), b), [data.width - 47, 0, 47, 31])
            compare(rectIn(part(b, "restoreRect"), b), [data.width - 94, 0, 47, 31])
            compare(rectIn(part(b, "minimizeRect"), b), [data.width - 141, 0, 47, 32])
        }

        function test_hover_colours_data() {
            return [
                { tag: "close", rect: "closeRect", isMaximized: true, idle: "transparent", hovered: "#E81123" },
                { tag: "restore", rect: "restoreRect", isMaximized: true, idle: "#131618", hovered: "#4A5056" },
                { tag: "maximize", rect: "maximizeRect", isMaximized: false, idle: "#131618", hovered: "#4A5056" },
                { tag: "minimize", rect: "minimizeRect", isMaximized: true, idle: "transparent", hovered: "#4A5056" }
            ]
        }
        function test_hover_colours(data) {
            var b = make({ isMaximized: data.isMaximized })
            var rect = part(b, data.rect)
            mouseMove(frame, 1, 90)
            sameColour(rect.color, data.idle, "idle")
            mouseMove(rect, rect.width / 2, rect.height / 2)
            tryVerify(function() { return Qt.colorEqual(rect.color, data.hovered) }, 2000, "hovered " + rect.color)
            if (data.rect === "closeRect") {
                sameColour(part(b, "closeBarA").color, "white", "cross while hovered")
                sameColour(part(b, "closeBarB").color, "white", "cross while hovered")
            }
            if (data.rect === "restoreRect") {
                // The front square fills with the hover colour and so still hides the back one.
                sameColour(part(b, "frontRestore").color, data.hovered, "front square")
                sameColour(part(b, "backRestore").color, "transparent", "back square")
            }
            mouseMove(frame, 1, 90)
            tryVerify(function() { return Qt.colorEqual(rect.color, data.idle) }, 2000, "left " + rect.color)
            sameColour(part(b, "closeBarA").color, "#77808A", "cross when left")
        }

        function test_clicks_data() {
            return [
                { tag: "close", rect: "closeRect", isMaximized: true, spy: "close" },
                { tag: "restore", rect: "restoreRect", isMaximized: true, spy: "restore" },
                { tag: "maximize", rect: "maximizeRect", isMaximized: false, spy: "maximize" },
                { tag: "minimize", rect: "minimizeRect", isMaximized: false, spy: "minimize" }
            ]
        }
        function test_clicks(data) {
            var b = make({ isMaximized: data.isMaximized })
            var rect = part(b, data.rect)
            var spies = { close: closeSpy, restore: restoreSpy, maximize: maximizeSpy, minimize: minimizeSpy }
            mouseClick(rect, rect.width / 2, rect.height / 2, Qt.RightButton)
            mouseClick(rect, rect.width / 2, rect.height / 2, Qt.MiddleButton)
            for (var name in spies)
                compare(spies[name].count, 0, "no signal from other buttons: " + name)
            mouseClick(rect, rect.width / 2, rect.height / 2, Qt.LeftButton)
            for (name in spies)
                compare(spies[name].count, name === data.spy ? 1 : 0, name)
            // The component never changes its own state.
            compare(b.isMaximized, data.isMaximized)
        }

        function test_theme_functions_data() {
            return [
                { tag: "light", theme: "light", system: true, dark: false },
                { tag: "Light", theme: "Light", system: true, dark: false },
                { tag: "LIGHT", theme: "LIGHT", system: true, dark: false },
                { tag: "Dark", theme: "Dark", system: false, dark: true },
                { tag: "System dark", theme: "System", system: true, dark: true },
                { tag: "System light", theme: "System", system: false, dark: false },
                { tag: "empty", theme: "", system: false, dark: true },
                { tag: "unknown", theme: "sepia", system: false, dark: true }
            ]
        }
        function test_theme_functions(data) {
            var b = make({ currentTheme: data.theme, systemIsDark: data.system })
            compare(b.isDarkTheme(), data.dark)
            compare(b.getButtonHoverColor(), data.dark ? "#404040" : "#E0E0E0")
            compare(b.getButtonPressColor(), data.dark ? "#505050" : "#D0D0D0")
            compare(b.getButtonIconColor(), data.dark ? "#FFFFFF" : "#000000")
        }

        function test_scale_factor_changes() {
            var b = make()
            harness.screen.dpiScaleFactorX = 1.5
            compare(b.buttonWidth, 70.5)
            for (var rect of ["closeRect", "restoreRect", "minimizeRect"])
                compare(part(b, rect).width, 70.5, rect)
            compare(part(b, "close").width, 15)
            compare(part(b, "close").height, 10)
            compare([part(b, "restore").width, part(b, "restore").height], [15, 15])
            compare(part(b, "minimize").width, 10)

            harness.screen.dpiScaleFactorY = 2
            compare(part(b, "close").height, 20)
            compare(part(b, "closeBarA").height, Math.sqrt(800))
            compare(part(b, "close").width, 15)
            b.isMaximized = false
            compare([part(b, "maximize").width, part(b, "maximize").height], [15, 20])

            harness.screen.dpiScaleFactor = 2
            compare([part(b, "minimize").width, part(b, "minimize").height], [20, 20])
            compare(part(b, "close").width, 15)
        }

        function test_without_screen_info_nothing_is_drawn() {
            harness.removeContextProperty("screenInfo")
            var b = make()
            compare(b.buttonWidth, 0)
            compare(part(b, "closeRect").width, 0)
            compare(part(b, "close").width, 0)
        }
    }
}
