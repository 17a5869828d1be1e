import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2
import "qrc:/qml"

// A screen whose maximised windows sit at (-8, -8), as a bordered window does on Windows; the
// available area of the screen information stays 1920 x 1040.
Item {
    id: top

    Component { id: harnessComponent; TitleBarHarness {} }

    TestCase {
        name: "TitleBarBordered"
        when: windowShown

        function init() {
            harness.resetContext()
        }

        function maximisedAtMinusEight(normalWidth) {
            var win = createTemporaryObject(harnessComponent, top, { width: normalWidth })
            win.visible = true
            tryCompare(win, "visible", true)
            win.visibility = Window.Maximized
            tryCompare(win, "x", -8)
            compare([win.x, win.y, win.width, win.height], [-8, -8, 1936, 1056])
            tryCompare(win.bar, "width", 1936)
            tryCompare(win.bar.titleBarButtons, "isMaximized", true)
            harness.takeLog()
            return win
        }

        function test_drag_out_clamps_to_the_origin() {
            var win = maximisedAtMinusEight(1000)
            var area = findChild(win.bar, "mouseRegion")
            mousePress(area, 5, 5)
            mouseMove(area, 5, 5, -1, Qt.LeftButton)
            compare(win.visibility, Window.Windowed)
            tryCompare(win, "width", 1344)
            compare([win.x, win.y, win.width, win.height], [0, 0, 1344, 728])
            mouseRelease(area, 5, 5)
        }

        function test_fit_correction_after_restore_data() {
            return [
                { tag: "double-click", fitLine: "targetWindow.x,y after resize to fit within screen is 12 50" },
                { tag: "restore button", fitLine: "targetWindow.x,y after manual restore is 12 50" }
            ]
        }
        // A restored window wider than the available area comes back 20 right of where the
        // maximised one stood, at 70 % of the area.
        function test_fit_correction_after_restore(data) {
            var win = maximisedAtMinusEight(1930)
            if (data.tag === "double-click") {
                mouseDoubleClickSequence(findChild(win.bar, "mouseRegion"), 300, 10)
                compare(win.userState, Window.Windowed)
            } else {
                mouseClick(findChild(win.bar.titleBarButtons, "restoreRect"), 10, 10)
                compare(win.bar.userState, Window.Windowed)
            }
            compare(win.visibility, Window.Windowed)
            compare([win.x, win.y, win.width, win.height], [12, 50, 1344, 728])
            var log = harness.takeLog()
            verify(log.indexOf("targetWindow.x,y after windowed is 100 50") >= 0, log)
            verify(log.indexOf(data.fitLine) >= 0, log)
        }
    }
}
