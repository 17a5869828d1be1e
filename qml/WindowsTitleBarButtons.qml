import QtQuick 2.12
import QtQuick.Controls 2.5
import QtQuick.Window 2.12

// Caption buttons of a frameless window, drawn from plain rectangles. A click only emits a
// signal; the owner acts on the window and keeps isMaximized true to its state.
Rectangle {
    id: root

    property real buttonWidth: 47 * screenInfo.dpiScaleFactorX
    property real buttonHeight: root.height
    property bool isMaximized: true
    property string currentTheme: "dark"
    property bool systemIsDark: true

    signal closeClicked()
    signal maximizeClicked()
    signal restoreClicked()
    signal minimizeClicked()

    readonly property color glyphColor: "#77808A"
    readonly property color hoverColor: Qt.darker("#6F7881", 1.5)

    color: parent.color

    function isDarkTheme() {
        var theme = String(currentTheme).toLowerCase()
        if (theme === "light")
            return false
        if (theme === "dark")
            return true
        if (theme === "system")
            return systemIsDark
        return true
    }
    function getButtonHoverColor() { return isDarkTheme() ? "#404040" : "#E0E0E0" }
    function getButtonPressColor() { return isDarkTheme() ? "#505050" : "#D0D0D0" }
    function getButtonIconColor() { return isDarkTheme() ? "#FFFFFF" : "#000000" }

    Rectangle {
        id: closeRect
        objectName: "closeRect"
        width: root.buttonWidth
        height: root.buttonHeight - 1
        anchors.right: root.right
        anchors.top: root.top
        color: closeMouseArea.containsMouse ? "#E81123" : "transparent"

        Rectangle {
            id: close
            objectName: "close"
            width: 10 * screenInfo.dpiScaleFactorX
            height: 10 * screenInfo.dpiScaleFactorY
            anchors.centerIn: parent
            color: "transparent"
            clip: true

            Item {
                id: closeBarItemA
                objectName: "closeBarItemA"
                anchors.fill: parent
                rotation: 45
                transformOrigin: Item.Center
                Rectangle {
                    objectName: "closeBarA"
                    width: 1
                    height: Math.sqrt(2 * parent.height * parent.height)
                    anchors.centerIn: parent
                    color: closeMouseArea.containsMouse ? "white" : root.glyphColor
                }
            }
            Item {
                id: closeBarItemB
                objectName: "closeBarItemB"
                anchors.fill: parent
                rotation: -45
                transformOrigin: Item.Center
                Rectangle {
                    objectName: "closeBarB"
                    width: 1
                    height: Math.sqrt(2 * parent.height * parent.height)
                    anchors.centerIn: parent
                    color: closeMouseArea.containsMouse ? "white" : root.glyphColor
                }
            }
        }

        MouseArea {
            id: closeMouseArea
            objectName: "closeMouseArea"
            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true
            propagateComposedEvents: false
            onClicked: root.closeClicked()
        }
    }

    Rectangle {
        id: maximizeRect
        objectName: "maximizeRect"
        width: root.buttonWidth
        height: root.buttonHeight - 1
        anchors.right: closeRect.left
        anchors.top: root.top
        visible: !root.isMaximized
        enabled: !root.isMaximized
        color: maximizeMouseArea.containsMouse ? root.hoverColor : root.color

        Rectangle {
            id: maximize
            objectName: "maximize"
            width: 10 * screenInfo.dpiScaleFactorX
            height: 10 * screenInfo.dpiScaleFactorY
            anchors.centerIn: parent
            color: "transparent"
            border.width: 1
            border.color: root.glyphColor
        }

        MouseArea {
            id: maximizeMouseArea
            objectName: "maximizeMouseArea"
            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true
            propagateComposedEvents: false
            onClicked: root.maximizeClicked()
        }
    }

    Rectangle {
        id: restoreRect
        objectName: "restoreRect"
        width: root.buttonWidth
        height: root.buttonHeight - 1
        anchors.right: closeRect.left
        anchors.top: root.top
        visible: root.isMaximized
        enabled: root.isMaximized
        color: restoreMouseArea.containsMouse ? root.hoverColor : root.color

        Rectangle {
            id: restore
            objectName: "restore"
            width: 10 * screenInfo.dpiScaleFactorX
            height: width
            anchors.centerIn: parent
            color: "transparent"

            Rectangle {
                id: backRestore
                objectName: "backRestore"
                anchors.fill: parent
                anchors.leftMargin: 2
                anchors.bottomMargin: 2
                color: "transparent"
                border.width: 1
                border.color: root.glyphColor
            }
            // Painted over the back square in the button's own colour, so it hides what lies behind.
            Rectangle {
                id: frontRestore
                objectName: "frontRestore"
                anchors.fill: parent
                anchors.rightMargin: 2
                anchors.topMargin: 2
                color: restoreRect.color
                border.width: 1
                border.color: root.glyphColor
            }
        }

        MouseArea {
            id: restoreMouseArea
            objectName: "restoreMouseArea"
            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true
            propagateComposedEvents: false
            onClicked: root.restoreClicked()
        }
    }

    Rectangle {
        id: minimizeRect
        objectName: "minimizeRect"
        width: root.buttonWidth
        height: root.buttonHeight
        anchors.right: restoreRect.left
        anchors.verticalCenter: root.verticalCenter
        color: minimizeMouseArea.containsMouse ? root.hoverColor : "transparent"

        Rectangle {
            id: minimize
            objectName: "minimize"
            width: 10 * screenInfo.dpiScaleFactor
            height: 10 * screenInfo.dpiScaleFactor
            anchors.centerIn: parent
            color: "transparent"

            Rectangle {
                width: parent.width
                height: 1
                anchors.verticalCenter: parent.verticalCenter
                color: root.glyphColor
            }
        }

        MouseArea {
            id: minimizeMouseArea
            objectName: "minimizeMouseArea"
            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true
            propagateComposedEvents: false
            onClicked: root.minimizeClicked()
        }
    }
}
