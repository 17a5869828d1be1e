import QtQuick

// The splash card until the splash window lands: its loading progress, 100 once the page has
// loaded.
Rectangle {
    property int loadProgress: 0

    color: "#1e1f22"

    Text {
        anchors.centerIn: parent
        color: "#d0d0d0"
        font.pixelSize: 22
        text: "Malvent " + (typeof currentVersion !== "undefined" ? currentVersion : "")
    }
}
