import QtQuick 2.12

// The in-app file dialogs' quick-access panel: "My Files" and the folder model's four locations.
// A click lists the location; the row whose location is the navigator's base path is highlighted.
Rectangle {
    id: quickAccess

    property string fileExt: "*.malv"
    property real headerHeight: 80

    width: 300
    color: "#F1F1F1"
    border.width: 1
    border.color: "#E7E7E7"

    Item {
        id: spearator
        objectName: "spearator"
        width: parent.width
        height: quickAccess.headerHeight

        Text {
            anchors.fill: parent
            anchors.leftMargin: 20
            text: "My Files"
            font.pointSize: 18
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#E7E7E7"
        }
    }

    Column {
        anchors.fill: parent
        anchors.topMargin: spearator.height + 20
        spacing: 20

        Repeater {
            model: [
                { label: "Documents", property: "documentsLocation", icon: "documentsIcon", name: "documentsName" },
                { label: "Downloads", property: "downloadsLocation", icon: "downloadsIcon", name: "downloadsName" },
                { label: "Internal Storage", property: "genericDataLocation", icon: "dataIcon", name: "dataName" },
                { label: "Configurations", property: "configsLocation", icon: "configsIcon", name: "configsName" }
            ]

            Rectangle {
                id: entry
                objectName: modelData.property
                readonly property string location: fileSystemListModel[modelData.property]

                width: parent.width
                height: 50
                anchors.horizontalCenter: parent.horizontalCenter
                // Exact text: a different case or a trailing separator is another folder here.
                color: fileSystemListModel.folderNavigator.basePath === location ? "lightgrey" : "transparent"

                Image {
                    objectName: modelData.icon
                    width: 50
                    height: 50
                    sourceSize.width: 50
                    sourceSize.height: 50
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    source: "image://fileiconimage/" + entry.location
                }
                Text {
                    objectName: modelData.name
                    anchors.left: parent.left
                    anchors.leftMargin: 90
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label
                    font.pointSize: 16
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: fileSystemListModel.setRootPath(quickAccess.fileExt, entry.location)
                }
            }
        }
    }
}
