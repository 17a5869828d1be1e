import QtQuick 2.12
import QtQuick.Window 2.12
import "qrc:/qml"

// A frameless window that carries the title bar along its top edge, as an owner would.
Window {
    id: rootWindow
    property int userState: -1
    property alias bar: titleBar

    flags: Qt.Window | Qt.FramelessWindowHint
    title: "Harness Title"
    x: 100
    y: 50
    width: 1000
    height: 600

    TitleBar {
        id: titleBar
        targetWindow: rootWindow
        width: rootWindow.width
        height: 32
    }
}
