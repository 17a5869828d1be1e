import QtQuick 2.12
import QtQuick.Window 2.12

// Title bar of a frameless window: drags the target window (also out of the maximised state),
// toggles maximise on a double-click and asks an optional quit controller on close. The owner
// places it along the window's top edge and sets targetWindow and the theme.
Rectangle {
    id: root

    property Window targetWindow: null
    property string currentTheme: "dark"
    property bool systemIsDark: true
    property var qtprojectcontroller
    property bool feSubscribedForQuitPrediction: qtprojectcontroller ? qtprojectcontroller.feSubscribedForQuitPrediction : false
    property bool wasMinimized: false
    property var userState: Window.Maximized
    property alias titleBarButtons: windowsTitleBarButtons

    color: lightTheme() ? "#ECECEC" : "#131618"

    // The shared rule: exact names, "system" follows the system, anything else is dark.
    function lightTheme() {
        if (currentTheme === "light")
            return true
        if (currentTheme === "system")
            return !systemIsDark
        return false
    }
    // The circles know only an exact "light"; "system" takes their dark colours.
    function circlesLight() {
        return currentTheme === "light"
    }
    function availableWidth() {
        return typeof screenInfo !== "undefined" ? screenInfo.availableWidth : 1920
    }
    function availableHeight() {
        return typeof screenInfo !== "undefined" ? screenInfo.availableHeight : 1080
    }
    function windowPosition() {
        return targetWindow.x + " " + targetWindow.y
    }

    // Brings a restored window back when it came out left of where it was or wider than the
    // screen; true when it resized the window.
    function fitToScreen(x0) {
        var aw = availableWidth()
        if (targetWindow.x < x0 || targetWindow.width > aw) {
            targetWindow.setGeometry(x0 + 20, targetWindow.y, aw * 0.7, availableHeight() * 0.7)
            return true
        }
        return false
    }

    function toggleMaximized() {
        console.log("targetWindow.x,y before restore is " + windowPosition())
        var x0 = targetWindow.x
        targetWindow.visibility = targetWindow.visibility === Window.Maximized ? Window.Windowed : Window.Maximized
        if (targetWindow.visibility === Window.Windowed) {
            console.log("targetWindow.x,y after windowed is " + windowPosition())
            if (fitToScreen(x0))
                console.log("targetWindow.x,y after manual restore is " + windowPosition())
        }
        userState = targetWindow.visibility
    }

    function restoreWindow() {
        console.log("onRestoreClicked start")
        console.log("targetWindow.x,y before restore is " + windowPosition())
        var x0 = targetWindow.x
        targetWindow.visibility = Window.Windowed
        console.log("targetWindow.x,y after windowed is " + windowPosition())
        if (fitToScreen(x0))
            console.log("targetWindow.x,y after manual restore is " + windowPosition())
        userState = targetWindow.visibility
        console.log("onRestoreClicked end")
    }

    function maximizeWindow() {
        console.log("onMaximizeClicked")
        targetWindow.visibility = Window.Maximized
        userState = targetWindow.visibility
    }

    function minimizeWindow() {
        targetWindow.visibility = Window.Minimized
        wasMinimized = true
    }

    function closeWindow() {
        if (feSubscribedForQuitPrediction) {
            if (qtprojectcontroller)
                qtprojectcontroller.emitQuitPrediction()
            return
        }
        console.log("qtprojectscontroller.quitApplication() is invoked from TitleBar.qml")
        if (qtprojectcontroller)
            qtprojectcontroller.quitApplication()
        else if (targetWindow)
            targetWindow.close()
    }

    Rectangle {
        id: bottomBorder
        objectName: "bottomBorder"
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: root.lightTheme() ? "#CCCCCC" : "#464647"
        visible: Qt.platform.os === "windows"
    }

    MouseArea {
        id: mouseRegion
        objectName: "mouseRegion"

        property var clickPos: "1,1"
        property bool mouseDoubleClicked: false
        property var widthOnPressed: 0
        property var heightOnPressed: 0

        anchors.fill: parent
        anchors.rightMargin: windowsTitleBarButtons.width
        anchors.leftMargin: Qt.platform.os === "osx" ? macOSButtons.width + 10 : 0
        preventStealing: false
        propagateComposedEvents: true
        hoverEnabled: false

        onPressed: function(mouse) {
            clickPos = Qt.point(mouse.x, mouse.y)
            console.log("onPressed in titlebar.qml - mouse.x,mouse.y = " + mouse.x + " " + mouse.y)
            widthOnPressed = root.targetWindow.width
            heightOnPressed = root.targetWindow.height
            mouseDoubleClicked = false
        }

        onPositionChanged: function(mouse) {
            if (!pressed || mouseDoubleClicked)
                return
            var win = root.targetWindow
            if (win.visibility === Window.Maximized) {
                var aw = root.availableWidth()
                var ah = root.availableHeight()
                var newWidth = aw * 0.7
                var newHeight = ah * 0.7
                var screenX = win.x + mouse.x
                var screenY = win.y + mouse.y
                var ratio = mouse.x / root.width
                var newX = screenX - ratio * newWidth
                var newY = screenY - mouse.y
                newX = Math.max(0, Math.min(newX, aw - newWidth))
                newY = Math.max(0, Math.min(newY, ah - newHeight))
                win.visibility = Window.Windowed
                win.setGeometry(newX, newY, newWidth, newHeight)
                widthOnPressed = newWidth
                heightOnPressed = newHeight
                // The rest of this press drags the normal window, the pointer at the same
                // fraction of its width.
                clickPos = Qt.point(ratio * newWidth, mouse.y)
            } else if (win.visibility === Window.Windowed) {
                var dx = mouse.x - clickPos.x
                var dy = mouse.y - clickPos.y
                win.setGeometry(win.x + dx, win.y + dy, widthOnPressed, heightOnPressed)
            }
        }

        onDoubleClicked: {
            mouseDoubleClicked = true
            var win = root.targetWindow
            console.log("targetWindow.x,y before DoubleClick is " + root.windowPosition())
            var x0 = win.x
            win.visibility = win.visibility === Window.Maximized ? Window.Windowed : Window.Maximized
            if (win.visibility === Window.Windowed) {
                console.log("targetWindow.x,y after windowed is " + root.windowPosition())
                if (root.fitToScreen(x0))
                    console.log("targetWindow.x,y after resize to fit within screen is " + root.windowPosition())
            }
            console.log("after DoubleClick, targetWindow.visibility = " + win.visibility)
            console.log("targetWindow.x,y after doubleClick is " + root.windowPosition())
            win.userState = win.visibility
        }
    }

    Row {
        id: macOSButtons
        objectName: "macOSButtons"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        visible: Qt.platform.os === "osx"

        Rectangle {
            objectName: "closeCircle"
            width: 12
            height: 12
            radius: 6
            border.width: 1
            color: closeButtonMouse.containsMouse || root.circlesLight() ? "#FF5F57" : "#4C4C4C"
            border.color: root.circlesLight() ? "#E0443E" : "#3C3C3C"

            Text {
                anchors.centerIn: parent
                text: "\u00D7"
                font.pixelSize: 8
                font.bold: true
                color: closeButtonMouse.containsMouse ? "#000000" : "transparent"
            }
            MouseArea {
                id: closeButtonMouse
                objectName: "closeButtonMouse"
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.closeWindow()
            }
        }

        Rectangle {
            objectName: "minimizeCircle"
            width: 12
            height: 12
            radius: 6
            border.width: 1
            color: minimizeButtonMouse.containsMouse || root.circlesLight() ? "#FFBD2E" : "#4C4C4C"
            border.color: root.circlesLight() ? "#DEA123" : "#3C3C3C"

            Rectangle {
                anchors.centerIn: parent
                width: 6
                height: 1
                color: minimizeButtonMouse.containsMouse ? "#000000" : "transparent"
            }
            MouseArea {
                id: minimizeButtonMouse
                objectName: "minimizeButtonMouse"
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.minimizeWindow()
            }
        }

        Rectangle {
            objectName: "maximizeCircle"
            width: 12
            height: 12
            radius: 6
            border.width: 1
            color: maximizeButtonMouse.containsMouse || root.circlesLight() ? "#28CA42" : "#4C4C4C"
            border.color: root.circlesLight() ? "#1AAA29" : "#3C3C3C"

            Item {
                anchors.centerIn: parent
                width: 6
                height: 6
                visible: maximizeButtonMouse.containsMouse
                Rectangle {
                    x: 1
                    y: 1
                    width: 4
                    height: 4
                    color: "transparent"
                    border.width: 1
                    border.color: "#000000"
                }
                Rectangle {
                    x: 2
                    y: 0
                    width: 4
                    height: 4
                    color: "transparent"
                    border.width: 1
                    border.color: "#000000"
                }
            }
            MouseArea {
                id: maximizeButtonMouse
                objectName: "maximizeButtonMouse"
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.toggleMaximized()
            }
        }
    }

    Text {
        id: appTitle
        objectName: "appTitle"
        readonly property real leftInset: Qt.platform.os === "osx" ? macOSButtons.width + 20 : 12
        anchors.left: parent.left
        anchors.leftMargin: leftInset
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, root.width - leftInset - windowsTitleBarButtons.width - 12)
        text: root.targetWindow ? root.targetWindow.title : "Malvent"
        elide: Text.ElideRight
        font.family: Qt.platform.os === "osx" ? "SF Pro Display" : "Segoe UI"
        font.pointSize: Qt.platform.os === "osx" ? 13 : 9
        font.weight: Qt.platform.os === "osx" ? Font.Medium : Font.Normal
        color: root.lightTheme() ? "#000000" : "#FFFFFF"
    }

    WindowsTitleBarButtons {
        id: windowsTitleBarButtons
        objectName: "windowsTitleBarButtons"
        anchors.right: parent.right
        anchors.top: parent.top
        height: root.height
        width: Qt.platform.os === "osx" ? 0 : 3 * buttonWidth
        visible: Qt.platform.os !== "osx"
        isMaximized: root.targetWindow ? root.targetWindow.visibility === Window.Maximized : false
        currentTheme: root.currentTheme
        systemIsDark: root.systemIsDark

        onCloseClicked: root.closeWindow()
        onMaximizeClicked: root.maximizeWindow()
        onRestoreClicked: root.restoreWindow()
        onMinimizeClicked: root.minimizeWindow()
    }
}
