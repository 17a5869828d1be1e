import QtQuick 2.12
import QtQuick.Window 2.12

// Resize handles along the edges and the bottom-right corner of a window drawn without the native
// frame. With systemResizeAvailable the window system runs the drag (on the owner's rootWindow);
// otherwise the handles compute the geometry themselves, the size capped by the screen.
Item {
    id: rootItem

    property Window targetWindow: null

    // min(A, max(M, size)): the screen wins over a larger minimum.
    function clampSize(size, minimum, available) {
        return Math.min(available, Math.max(minimum, size))
    }

    MouseArea {
        id: leftResizeArea
        objectName: "leftResizeArea"

        property real pressedMouseX: 0
        property real pressedWindowX: 0
        property real pressedWindowWidth: 0
        property real pressedOffset: 0
        property bool mousePressed: false

        width: 4
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeHorCursor

        onPressed: {
            if (systemResizeAvailable) {
                rootWindow.startSystemResize(Qt.LeftEdge)
                return
            }
            pressedMouseX = mapToGlobal(mouseX, mouseY).x
            pressedWindowX = rootItem.targetWindow.x
            pressedWindowWidth = rootItem.targetWindow.width
            pressedOffset = mouseX
            mousePressed = true
        }
        onMouseXChanged: {
            if (systemResizeAvailable || !mousePressed)
                return
            pressedMouseX = mapToGlobal(mouseX, mouseY).x
            var win = rootItem.targetWindow
            var newWidth = rootItem.clampSize(pressedWindowWidth - (pressedMouseX - pressedWindowX) + pressedOffset,
                                              win.minimumWidth, screenInfo.availableWidth)
            // The right edge stays where it was at the press.
            if (newWidth !== pressedWindowWidth)
                win.setGeometry(pressedWindowX - (newWidth - pressedWindowWidth), win.y, newWidth, win.height)
        }
        onReleased: {
            if (systemResizeAvailable)
                return
            pressedMouseX = 0
            pressedWindowX = 0
            pressedWindowWidth = 0
            pressedOffset = 0
            mousePressed = false
        }
    }

    MouseArea {
        id: rightResizeArea
        objectName: "rightResizeArea"

        property real pressedMouseX: 0
        property real pressedWindowX: 0
        property real pressedOffset: 0
        property bool mousePressed: false

        width: 4
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeHorCursor

        onPressed: {
            if (systemResizeAvailable) {
                rootWindow.startSystemResize(Qt.RightEdge)
                return
            }
            pressedMouseX = mapToGlobal(mouseX, mouseY).x
            pressedWindowX = rootItem.targetWindow.x
            pressedOffset = rightResizeArea.width - mouseX
            console.log("pressedWindowX: " + pressedWindowX)
            console.log("pressedMouseX: " + pressedMouseX)
            console.log("pressedOffset: " + pressedOffset)
            mousePressed = true
        }
        onMouseXChanged: {
            if (systemResizeAvailable || !mousePressed)
                return
            pressedMouseX = mapToGlobal(mouseX, mouseY).x
            var win = rootItem.targetWindow
            var newWidth = rootItem.clampSize((pressedMouseX - pressedWindowX) + pressedOffset,
                                              win.minimumWidth, screenInfo.availableWidth)
            win.setGeometry(win.x, win.y, newWidth, win.height)
        }
        onReleased: {
            if (systemResizeAvailable)
                return
            pressedMouseX = 0
            pressedWindowX = 0
            pressedOffset = 0
            mousePressed = false
        }
    }

    MouseArea {
        id: topResizeArea
        objectName: "topResizeArea"

        property real pressedMouseY: 0
        property real pressedWindowY: 0
        property real pressedWindowHeight: 0
        property real pressedOffset: 0
        property bool mousePressed: false

        height: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeVerCursor

        onPressed: {
            if (systemResizeAvailable) {
                rootWindow.startSystemResize(Qt.TopEdge)
                return
            }
            pressedMouseY = mapToGlobal(mouseX, mouseY).y
            pressedWindowY = rootItem.targetWindow.y
            pressedWindowHeight = rootItem.targetWindow.height
            pressedOffset = mouseY
            mousePressed = true
        }
        onMouseYChanged: {
            if (systemResizeAvailable || !mousePressed)
                return
            pressedMouseY = mapToGlobal(mouseX, mouseY).y
            var win = rootItem.targetWindow
            var newHeight = rootItem.clampSize(pressedWindowHeight - (pressedMouseY - pressedWindowY) + pressedOffset,
                                               win.minimumHeight, screenInfo.availableHeight)
            // The bottom edge stays where it was at the press.
            if (newHeight !== pressedWindowHeight)
                win.setGeometry(win.x, pressedWindowY - (newHeight - pressedWindowHeight), win.width, newHeight)
        }
        onReleased: {
            if (systemResizeAvailable)
                return
            pressedMouseY = 0
            pressedWindowY = 0
            pressedWindowHeight = 0
            pressedOffset = 0
            mousePressed = false
        }
    }

    MouseArea {
        id: bottomResizeArea
        objectName: "bottomResizeArea"

        property real pressedMouseY: 0
        property real pressedWindowY: 0
        property real pressedOffset: 0
        property bool mousePressed: false

        height: 4
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeVerCursor

        onPressed: {
            if (systemResizeAvailable) {
                rootWindow.startSystemResize(Qt.BottomEdge)
                return
            }
            pressedMouseY = mapToGlobal(mouseX, mouseY).y
            pressedWindowY = rootItem.targetWindow.y
            pressedOffset = bottomResizeArea.height - mouseY
            console.log("pressedWindowY: " + pressedWindowY)
            console.log("pressedMouseY: " + pressedMouseY)
            console.log("pressedOffset: " + pressedOffset)
            mousePressed = true
        }
        onMouseYChanged: {
            if (systemResizeAvailable || !mousePressed)
                return
            pressedMouseY = mapToGlobal(mouseX, mouseY).y
            var win = rootItem.targetWindow
            var newHeight = rootItem.clampSize((pressedMouseY - pressedWindowY) + pressedOffset,
                                               win.minimumHeight, screenInfo.availableHeight)
            win.setGeometry(win.x, win.y, win.width, newHeight)
        }
        onReleased: {
            if (systemResizeAvailable)
                return
            pressedMouseY = 0
            pressedWindowY = 0
            pressedOffset = 0
            mousePressed = false
        }
    }

    MouseArea {
        id: bottomRightResizeArea
        objectName: "bottomRightResizeArea"

        property real pressedMouseX: 0
        property real pressedWindowX: 0
        property real pressedOffsetX: 0
        property real pressedMouseY: 0
        property real pressedWindowY: 0
        property real pressedOffsetY: 0
        property bool mousePressed: false

        width: 4
        height: 4
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.SizeFDiagCursor

        onPressed: {
            if (systemResizeAvailable) {
                rootWindow.startSystemResize(Qt.RightEdge | Qt.BottomEdge)
                return
            }
            pressedMouseX = mapToGlobal(mouseX, mouseY).x
            pressedMouseY = mapToGlobal(mouseX, mouseY).y
            pressedWindowX = rootItem.targetWindow.x
            pressedWindowY = rootItem.targetWindow.y
            pressedOffsetX = bottomRightResizeArea.width - mouseX
            pressedOffsetY = bottomRightResizeArea.height - mouseY
            console.log("pressedWindowX: " + pressedWindowX)
            console.log("pressedMouseX: " + pressedMouseX)
            console.log("pressedOffsetX: " + pressedOffsetX)
            console.log("pressedWindowY: " + pressedWindowY)
            console.log("pressedMouseY: " + pressedMouseY)
            console.log("pressedOffsetY: " + pressedOffsetY)
            mousePressed = true
        }
        onPositionChanged: {
            if (systemResizeAvailable || !mousePressed)
                return
            var point = mapToGlobal(mouseX, mouseY)
            pressedMouseX = point.x
            pressedMouseY = point.y
            var win = rootItem.targetWindow
            var newWidth = rootItem.clampSize((pressedMouseX - pressedWindowX) + pressedOffsetX,
                                              win.minimumWidth, screenInfo.availableWidth)
            var newHeight = rootItem.clampSize((pressedMouseY - pressedWindowY) + pressedOffsetY,
                                               win.minimumHeight, screenInfo.availableHeight)
            win.setGeometry(win.x, win.y, newWidth, newHeight)
        }
        onReleased: {
            if (systemResizeAvailable)
                return
            pressedMouseX = 0
            pressedWindowX = 0
            pressedOffsetX = 0
            pressedMouseY = 0
            pressedWindowY = 0
            pressedOffsetY = 0
            mousePressed = false
        }
    }
}
