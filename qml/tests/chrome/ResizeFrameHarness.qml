import QtQuick 2.12
import QtQuick.Window 2.12
import "qrc:/qml"

// A frameless window covered by the resize frame; its id is the rootWindow the frame hands the
// system resize to, and it records those calls.
Window {
    id: rootWindow
    property var systemResizeCalls: []
    property alias frame: resizeFrame

    function startSystemResize(edges) {
        systemResizeCalls = systemResizeCalls.concat([edges])
        return false
    }

    flags: Qt.Window | Qt.FramelessWindowHint
    x: 100
    y: 100
    width: 800
    height: 600
    minimumWidth: 300
    minimumHeight: 200

    WindowsResizeFrame {
        id: resizeFrame
        anchors.fill: parent
        targetWindow: rootWindow
    }
}
