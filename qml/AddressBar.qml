import QtQuick
import QtQuick.Controls

// The shell's dormant address bar: a field and a Go button, each asking the owner to open the
// text. Made only when first shown: the page's start needs none of the controls' styles.
Item {
    id: bar

    signal openRequested(string text)

    TextField {
        id: webAddress
        objectName: "webAddress"
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.right: goButton.left
        anchors.rightMargin: 10
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        font.pixelSize: 25
        text: "https://www.example.com"
        onAccepted: bar.openRequested(text)
    }

    Button {
        id: goButton
        objectName: "goButton"
        width: 100
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        font.pixelSize: 25
        text: "Go"
        onClicked: bar.openRequested(webAddress.text)
    }
}
