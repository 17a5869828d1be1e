import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2
import "qrc:/qml"

// The title bar driving a real frameless window on a 1920 x 1040 screen at the origin.
Item {
    id: top

    Component { id: harnessComponent; TitleBarHarness {} }
    Component { id: controllerComponent; QuitControllerStandIn {} }

    TestCase {
        name: "TitleBar"
        when: windowShown

        function init() {
            harness.resetContext()
            harness.takeLog()
        }

        function show(properties) {
            var win = createTemporaryObject(harnessComponent, top, properties || {})
            verify(win !== null)
            win.visible = true
            tryCompare(win, "visible", true)
            return win
        }
        function maximised(win) {
            win.visibility = Window.Maximized
            tryCompare(win, "visibility", Window.Maximized)
            tryCompare(win, "width", 1920)
            compare([win.x, win.y, win.height], [0, 0, 1040])
            // The bar follows the window's size once the platform has announced it.
            tryCompare(win.bar, "width", 1920)
            tryCompare(win.bar.titleBarButtons, "isMaximized", true)
        }
        function region(win) { return findChild(win.bar, "mouseRegion") }
        function geometry(win) { return [win.x, win.y, win.width, win.height] }
        function sameColour(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function test_drag_out_of_maximised() {
            var win = show()
            maximised(win)
            var area = region(win)
            mousePress(area, 480, 10)
            mouseMove(area, 480, 10, -1, Qt.LeftButton)
            compare(win.visibility, Window.Windowed)
            tryCompare(win, "x", 144)
            compare(geometry(win), [144, 0, 1344, 728])
            compare([area.clickPos.x, area.clickPos.y], [336, 10])
            compare([area.widthOnPressed, area.heightOnPressed], [1344, 728])
            // The rest of the press drags the normal window by the pointer's step from the anchor.
            mouseMove(area, 346, 15, -1, Qt.LeftButton)
            tryCompare(win, "x", 154)
            compare(geometry(win), [154, 5, 1344, 728])
            mouseRelease(area, 346, 15)
            var log = harness.takeLog()
            verify(log.indexOf("onPressed in titlebar.qml - mouse.x,mouse.y = 480 10") >= 0, log)
        }

        function test_drag_out_takes_the_available_area_data() {
            return [
                // 1440 x 0.7 lies just below 1008 and is cut toward zero.
                { tag: "tall screen", removeScreen: false, aw: 1920, ah: 1440, size: [1344, 1007] },
                { tag: "no screenInfo", removeScreen: true, aw: 0, ah: 0, size: [1344, 756] }
            ]
        }
        function test_drag_out_takes_the_available_area(data) {
            if (data.removeScreen)
                harness.removeContextProperty("screenInfo")
            else {
                harness.screen.availableWidth = data.aw
                harness.screen.availableHeight = data.ah
            }
            var win = show()
            maximised(win)
            mousePress(region(win), 100, 10)
            mouseMove(region(win), 100, 10, -1, Qt.LeftButton)
            tryCompare(win, "width", data.size[0])
            compare([win.width, win.height], data.size)
            mouseRelease(region(win), 100, 10)
        }

        function test_drag_moves_a_normal_window() {
            var win = show()
            var area = region(win)
            mousePress(area, 200, 10)
            mouseMove(area, 230, 30, -1, Qt.LeftButton)
            tryCompare(win, "x", 130)
            compare(geometry(win), [130, 70, 1000, 600])
            mouseRelease(area, 230, 30)
            // Without a held button nothing moves.
            mouseMove(area, 300, 20)
            compare(geometry(win), [130, 70, 1000, 600])
        }

        function test_double_click_maximises_a_normal_window() {
            var win = show()
            harness.takeLog()
            mouseDoubleClickSequence(region(win), 300, 10)
            tryCompare(win, "visibility", Window.Maximized)
            compare(win.userState, 4)
            compare(win.bar.userState, Window.Maximized)
            var log = harness.takeLog().filter(function(line) { return line.indexOf("onPressed") !== 0 })
            compare(log, ["targetWindow.x,y before DoubleClick is 100 50",
                          "after DoubleClick, targetWindow.visibility = 4",
                          "targetWindow.x,y after doubleClick is 0 0"])
        }

        function test_double_click_restores_a_maximised_window() {
            var win = show()
            maximised(win)
            harness.takeLog()
            mouseDoubleClickSequence(region(win), 300, 10)
            tryCompare(win, "visibility", Window.Windowed)
            compare(win.userState, 2)
            tryCompare(win, "x", 100)
            compare(geometry(win), [100, 50, 1000, 600])
            var log = harness.takeLog()
            verify(log.indexOf("targetWindow.x,y after windowed is 100 50") >= 0, log)
            verify(log.indexOf("after DoubleClick, targetWindow.visibility = 2") >= 0, log)
        }

        function test_no_move_after_double_click() {
            var win = show()
            var area = region(win)
            harness.doubleClickHeld(area, 300, 10)
            tryCompare(win, "visibility", Window.Maximized)
            verify(area.mouseDoubleClicked)
            mouseMove(area, 340, 20, -1, Qt.LeftButton)
            compare(win.visibility, Window.Maximized)
            compare(geometry(win), [0, 0, 1920, 1040])
            mouseRelease(area, 340, 20)
            // The next press clears the flag and drags again.
            mousePress(area, 300, 10)
            verify(!area.mouseDoubleClicked)
            mouseRelease(area, 300, 10)
        }

        function test_close_data() {
            return [
                { tag: "prediction subscribed", controller: true, subscribed: true,
                  predictions: 1, quits: 0, logged: false, open: true },
                { tag: "prediction not subscribed", controller: true, subscribed: false,
                  predictions: 0, quits: 1, logged: true, open: true },
                { tag: "no controller", controller: false, subscribed: false,
                  predictions: 0, quits: 0, logged: true, open: false }
            ]
        }
        function test_close(data) {
            var win = show()
            var controller = null
            if (data.controller) {
                controller = createTemporaryObject(controllerComponent, top,
                                                   { feSubscribedForQuitPrediction: data.subscribed })
                win.bar.qtprojectcontroller = controller
            }
            compare(win.bar.feSubscribedForQuitPrediction, data.subscribed)
            harness.takeLog()
            var closeRect = findChild(win.bar.titleBarButtons, "closeRect")
            mouseClick(closeRect, 10, 10)
            if (controller)
                compare([controller.predictions, controller.quits], [data.predictions, data.quits])
            var logged = harness.takeLog().indexOf("qtprojectscontroller.quitApplication() is invoked from TitleBar.qml") >= 0
            compare(logged, data.logged)
            tryCompare(win, "visible", data.open)
        }

        function test_strip_actions_data() {
            return [
                { tag: "restore", start: Window.Maximized, button: "restoreRect",
                  visibility: Window.Windowed, userState: Window.Windowed, minimized: false,
                  log: ["onRestoreClicked start", "targetWindow.x,y before restore is 0 0",
                        "targetWindow.x,y after windowed is 100 50", "onRestoreClicked end"] },
                { tag: "maximize", start: Window.Windowed, button: "maximizeRect",
                  visibility: Window.Maximized, userState: Window.Maximized, minimized: false,
                  log: ["onMaximizeClicked"] },
                { tag: "minimize", start: Window.Windowed, button: "minimizeRect",
                  visibility: Window.Minimized, userState: Window.Maximized, minimized: true, log: [] }
            ]
        }
        function test_strip_actions(data) {
            var win = show()
            if (data.start === Window.Maximized)
                maximised(win)
            win.bar.userState = -1
            harness.takeLog()
            var button = findChild(win.bar.titleBarButtons, data.button)
            verify(button.visible)
            mouseClick(button, 10, 10)
            tryCompare(win, "visibility", data.visibility)
            compare(win.bar.userState, data.minimized ? -1 : data.userState)
            compare(win.bar.wasMinimized, data.minimized)
            compare(harness.takeLog(), data.log)
            compare(win.userState, -1)
        }

        function test_circular_toggle() {
            var win = show()
            win.bar.toggleMaximized()
            tryCompare(win, "visibility", Window.Maximized)
            compare(win.bar.userState, Window.Maximized)
            win.bar.toggleMaximized()
            tryCompare(win, "visibility", Window.Windowed)
            compare(win.bar.userState, Window.Windowed)
            compare(win.userState, -1)
        }

        function test_colours_data() {
            var dark = { bar: "#131618", border: "#464647", title: "#FFFFFF" }
            var light = { bar: "#ECECEC", border: "#CCCCCC", title: "#000000" }
            return [
                { tag: "dark", theme: "dark", system: false, bar: dark, circlesLight: false },
                { tag: "light", theme: "light", system: true, bar: light, circlesLight: true },
                { tag: "system dark", theme: "system", system: true, bar: dark, circlesLight: false },
                { tag: "system light", theme: "system", system: false, bar: light, circlesLight: false },
                { tag: "Light is not light", theme: "Light", system: false, bar: dark, circlesLight: false },
                { tag: "unknown", theme: "sepia", system: false, bar: dark, circlesLight: false }
            ]
        }
        function test_colours(data) {
            var win = show()
            win.bar.currentTheme = data.theme
            win.bar.systemIsDark = data.system
            sameColour(win.bar.color, data.bar.bar, "background")
            sameColour(findChild(win.bar, "bottomBorder").color, data.bar.border, "bottom border")
            sameColour(findChild(win.bar, "appTitle").color, data.bar.title, "title")
            var circles = [["closeCircle", "#FF5F57", "#E0443E"], ["minimizeCircle", "#FFBD2E", "#DEA123"],
                           ["maximizeCircle", "#28CA42", "#1AAA29"]]
            for (var c of circles) {
                var circle = findChild(win.bar, c[0])
                sameColour(circle.color, data.circlesLight ? c[1] : "#4C4C4C", c[0] + " fill")
                sameColour(circle.border.color, data.circlesLight ? c[2] : "#3C3C3C", c[0] + " border")
            }
            // The strip follows the bar's theme and paints in its colour.
            compare(win.bar.titleBarButtons.currentTheme, data.theme)
            sameColour(win.bar.titleBarButtons.color, data.bar.bar, "strip")
        }

        function test_layout_off_windows_and_macos() {
            var win = show()
            var strip = win.bar.titleBarButtons
            verify(strip.visible)
            compare([strip.width, strip.height], [141, 32])
            compare(strip.mapToItem(win.bar, 0, 0).x, 1000 - 141)
            verify(!findChild(win.bar, "bottomBorder").visible)
            verify(!findChild(win.bar, "macOSButtons").visible)
            var area = region(win)
            compare([area.x, area.width], [0, 1000 - 141])
            var title = findChild(win.bar, "appTitle")
            compare([title.x, title.width], [12, 1000 - 12 - 141 - 12])
            compare(title.text, "Harness Title")
            compare(strip.isMaximized, false)
            maximised(win)
            compare(strip.isMaximized, true)
        }
    }
}
