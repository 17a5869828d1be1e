import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2
import "qrc:/qml"

// The resize frame over a real 800 x 600 window at (100, 100), minimum 300 x 200; the screen
// information offers 1920 x 1040 unless a row says otherwise.
Item {
    id: top

    Component { id: harnessComponent; ResizeFrameHarness {} }

    TestCase {
        name: "WindowsResizeFrame"
        when: windowShown

        function init() {
            harness.resetContext()
        }

        function show(manual) {
            harness.setContextProperty("systemResizeAvailable", !manual)
            var win = createTemporaryObject(harnessComponent, top)
            win.visible = true
            tryCompare(win, "visible", true)
            tryCompare(win.frame, "width", 800)
            harness.takeLog()
            return win
        }
        function area(win, name) {
            var found = findChild(win.frame, name)
            verify(found !== null, name)
            return found
        }
        function geometry(win) { return [win.x, win.y, win.width, win.height] }

        // Each row: the area, the press point in it, then moves (points in the area, which moves
        // with the window) with the window's geometry after each; the pointer is held throughout.
        function test_manual_drags_data() {
            return [
                { tag: "left grows, then the size at the press applies nothing", area: "leftResizeArea", press: [2, 100],
                  moves: [[-48, 100, [50, 100, 850, 600]],
                          // 800 again: the last applied step stays.
                          [52, 100, [50, 100, 850, 600]]] },
                { tag: "left stops at the minimum, right edge kept", area: "leftResizeArea", press: [2, 100],
                  moves: [[600, 100, [600, 100, 300, 600]], [650, 100, [600, 100, 300, 600]]] },
                { tag: "left may leave the screen", area: "leftResizeArea", press: [2, 100],
                  moves: [[-500, 100, [-402, 100, 1302, 600]]] },
                { tag: "left strip ignores vertical moves", area: "leftResizeArea", press: [2, 100],
                  moves: [[2, 300, [100, 100, 800, 600]], [-48, 400, [50, 100, 850, 600]]] },
                { tag: "top grows", area: "topResizeArea", press: [100, 1],
                  moves: [[100, -49, [100, 50, 800, 650]], [300, 1, [100, 50, 800, 650]]] },
                { tag: "top stops at the minimum, bottom edge kept", area: "topResizeArea", press: [100, 1],
                  moves: [[100, 451, [100, 500, 800, 200]]] },
                { tag: "right grows and shrinks to the minimum", area: "rightResizeArea", press: [1, 100],
                  moves: [[51, 100, [100, 100, 850, 600]], [-600, 100, [100, 100, 300, 600]]] },
                { tag: "right strip ignores vertical moves", area: "rightResizeArea", press: [1, 100],
                  moves: [[1, 400, [100, 100, 800, 600]]] },
                { tag: "bottom grows", area: "bottomResizeArea", press: [100, 2],
                  moves: [[100, 32, [100, 100, 800, 630]], [400, 32, [100, 100, 800, 630]]] },
                { tag: "corner changes both", area: "bottomRightResizeArea", press: [2, 2],
                  moves: [[52, 32, [100, 100, 850, 630]], [-1000, -1000, [100, 100, 300, 200]]] },
                { tag: "right capped by the screen", area: "rightResizeArea", press: [1, 100],
                  moves: [[3000, 100, [100, 100, 1920, 600]]] },
                { tag: "corner capped by the screen", area: "bottomRightResizeArea", press: [2, 2],
                  moves: [[3000, 3000, [100, 100, 1920, 1040]]] }
            ]
        }
        function test_manual_drags(data) {
            var win = show(true)
            var handle = area(win, data.area)
            mousePress(handle, data.press[0], data.press[1])
            verify(handle.mousePressed)
            for (var i = 0; i < data.moves.length; ++i) {
                var move = data.moves[i]
                mouseMove(handle, move[0], move[1], -1, Qt.LeftButton)
                compare(geometry(win), move[2], "after move " + i)
            }
            mouseRelease(handle, data.moves[data.moves.length - 1][0], data.moves[data.moves.length - 1][1])
            verify(!handle.mousePressed)
            for (var name of ["pressedMouseX", "pressedWindowX", "pressedWindowWidth", "pressedOffset",
                              "pressedMouseY", "pressedWindowY", "pressedWindowHeight", "pressedOffsetX", "pressedOffsetY"])
                if (handle[name] !== undefined)
                    compare(handle[name], 0, name + " after release")
            compare(win.systemResizeCalls, [])
        }

        function test_press_logs_data() {
            return [
                { tag: "right", area: "rightResizeArea", press: [1, 100],
                  log: ["pressedWindowX: 100", "pressedMouseX: 897", "pressedOffset: 3"] },
                { tag: "bottom", area: "bottomResizeArea", press: [100, 3],
                  log: ["pressedWindowY: 100", "pressedMouseY: 699", "pressedOffset: 1"] },
                { tag: "corner", area: "bottomRightResizeArea", press: [1, 3],
                  log: ["pressedWindowX: 100", "pressedMouseX: 897", "pressedOffsetX: 3",
                        "pressedWindowY: 100", "pressedMouseY: 699", "pressedOffsetY: 1"] },
                { tag: "left logs nothing", area: "leftResizeArea", press: [1, 100], log: [] },
                { tag: "top logs nothing", area: "topResizeArea", press: [100, 1], log: [] }
            ]
        }
        function test_press_logs(data) {
            var win = show(true)
            var handle = area(win, data.area)
            mousePress(handle, data.press[0], data.press[1])
            compare(harness.takeLog(), data.log)
            mouseRelease(handle, data.press[0], data.press[1])
        }

        // The far-edge handles apply at every notification, so a size changed from elsewhere
        // comes back at the next move that computes the same size.
        function test_far_edges_apply_at_every_notification_data() {
            return [
                { tag: "right", area: "rightResizeArea", press: [1, 100], first: [51, 100], size: [850, 600],
                  shrink: function(win) { win.width = 700 }, handleAt: ["x", 696], again: [151, 100] },
                { tag: "bottom", area: "bottomResizeArea", press: [100, 2], first: [100, 32], size: [800, 630],
                  shrink: function(win) { win.height = 500 }, handleAt: ["y", 496], again: [100, 132] },
                { tag: "corner", area: "bottomRightResizeArea", press: [2, 2], first: [52, 32], size: [850, 630],
                  shrink: function(win) { win.width = 700; win.height = 500 }, handleAt: ["x", 696], again: [152, 132] }
            ]
        }
        function test_far_edges_apply_at_every_notification(data) {
            var win = show(true)
            var handle = area(win, data.area)
            mousePress(handle, data.press[0], data.press[1])
            mouseMove(handle, data.first[0], data.first[1], -1, Qt.LeftButton)
            compare([win.width, win.height], data.size)
            data.shrink(win)
            tryCompare(handle, data.handleAt[0], data.handleAt[1])
            // The same screen point as before, now further into the moved handle.
            mouseMove(handle, data.again[0], data.again[1], -1, Qt.LeftButton)
            compare(geometry(win), [100, 100].concat(data.size))
            mouseRelease(handle, data.again[0], data.again[1])
        }

        function test_minimum_beyond_the_screen_data() {
            return [
                { tag: "right", area: "rightResizeArea", press: [1, 100], move: [-200, 100], size: [600, 600] },
                { tag: "left", area: "leftResizeArea", press: [2, 100], move: [300, 100], size: [600, 600] },
                { tag: "bottom", area: "bottomResizeArea", press: [100, 2], move: [100, -300], size: [800, 400] },
                { tag: "corner", area: "bottomRightResizeArea", press: [2, 2], move: [-500, -500], size: [600, 400] }
            ]
        }
        function test_minimum_beyond_the_screen(data) {
            harness.screen.availableWidth = 600
            harness.screen.availableHeight = 400
            var win = show(true)
            win.minimumWidth = 700
            win.minimumHeight = 500
            tryCompare(win.frame, "width", 800)
            var handle = area(win, data.area)
            mousePress(handle, data.press[0], data.press[1])
            mouseMove(handle, data.move[0], data.move[1], -1, Qt.LeftButton)
            compare([win.width, win.height], data.size)
            mouseRelease(handle, data.move[0], data.move[1])
        }

        function test_system_mode_data() {
            return [
                { tag: "left", area: "leftResizeArea", edges: Qt.LeftEdge },
                { tag: "right", area: "rightResizeArea", edges: Qt.RightEdge },
                { tag: "top", area: "topResizeArea", edges: Qt.TopEdge },
                { tag: "bottom", area: "bottomResizeArea", edges: Qt.BottomEdge },
                { tag: "corner", area: "bottomRightResizeArea", edges: Qt.RightEdge | Qt.BottomEdge }
            ]
        }
        function test_system_mode(data) {
            var win = show(false)
            var handle = area(win, data.area)
            mousePress(handle, 2, 2, Qt.RightButton)
            mouseRelease(handle, 2, 2, Qt.RightButton)
            compare(win.systemResizeCalls, [], "a right press")
            mousePress(handle, 2, 2)
            compare(win.systemResizeCalls, [data.edges])
            mouseMove(handle, 60, 60, -1, Qt.LeftButton)
            mouseRelease(handle, 60, 60)
            compare(geometry(win), [100, 100, 800, 600])
            compare(handle.mousePressed, false)
            for (var name of ["pressedMouseX", "pressedWindowX", "pressedOffset", "pressedMouseY", "pressedWindowY",
                              "pressedOffsetX", "pressedOffsetY"])
                if (handle[name] !== undefined)
                    compare(handle[name], 0, name)
            compare(harness.takeLog(), [])
        }

        function test_handles_and_corners() {
            var win = show(false)
            var expected = {
                leftResizeArea: [0, 4, 4, 592], rightResizeArea: [796, 4, 4, 592],
                topResizeArea: [4, 0, 792, 4], bottomResizeArea: [4, 596, 792, 4],
                bottomRightResizeArea: [796, 596, 4, 4]
            }
            for (var name in expected) {
                var handle = area(win, name)
                compare([handle.x, handle.y, handle.width, handle.height], expected[name], name)
                compare(handle.acceptedButtons, Qt.LeftButton, name)
            }
            compare(area(win, "leftResizeArea").cursorShape, Qt.SizeHorCursor)
            compare(area(win, "topResizeArea").cursorShape, Qt.SizeVerCursor)
            compare(area(win, "bottomRightResizeArea").cursorShape, Qt.SizeFDiagCursor)
            // The other three corners belong to no handle.
            for (var corner of [[1, 1], [798, 1], [1, 598]]) {
                compare(win.frame.childAt(corner[0], corner[1]), null, corner)
                mousePress(win.frame, corner[0], corner[1])
                mouseRelease(win.frame, corner[0], corner[1])
            }
            compare(win.systemResizeCalls, [])
        }
    }
}
