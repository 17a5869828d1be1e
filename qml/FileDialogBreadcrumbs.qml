import QtQuick 2.12
import QtQuick.Shapes 1.12

// The in-app file dialogs' breadcrumb bar over the folder model's navigator: the last crumb is
// the listed folder; a click lists the crumb's folder.
Rectangle {
    id: navigationRect

    property string fileExt: "*.malv"
    property alias crumbs: navigationListView

    height: 80
    color: "#F1F1F1"

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#E7E7E7"
    }

    Rectangle {
        id: navigator
        width: parent.width
        height: 40
        anchors.centerIn: parent
        color: "transparent"

        ListView {
            id: navigationListView
            objectName: "navigationListView"
            anchors.fill: parent
            anchors.leftMargin: 20
            orientation: Qt.Horizontal
            model: fileSystemListModel.folderNavigator
            currentIndex: count - 1

            delegate: Rectangle {
                objectName: "crumb" + index
                width: arrowRect.width + folderText.width
                height: navigationListView.height
                color: "transparent"

                Rectangle {
                    id: arrowRect
                    objectName: "arrowRect"
                    width: index == 0 ? 0 : 30
                    height: width
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    color: "transparent"

                    Rectangle {
                        id: arrow
                        objectName: "arrow"
                        width: index == 0 ? 0 : 10
                        height: width
                        anchors.centerIn: parent
                        color: "transparent"

                        Shape {
                            id: triangle
                            anchors.fill: parent
                            ShapePath {
                                strokeWidth: 1
                                strokeColor: "lightgrey"
                                strokeStyle: ShapePath.SolidLine
                                fillColor: "lightgrey"
                                fillRule: ShapePath.WindingFill
                                startX: 0
                                startY: 0
                                PathLine { x: triangle.width; y: triangle.height / 2 }
                                PathLine { x: 0; y: triangle.height }
                                PathLine { x: 0; y: 0 }
                            }
                        }
                    }
                }
                Text {
                    id: folderText
                    objectName: "folderText"
                    anchors.left: arrowRect.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: folderName
                    font.pointSize: 16
                    font.bold: true
                    color: navigationListView.currentIndex == index ? "#FFA050" : "grey"
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: fileSystemListModel.setRootPath(navigationRect.fileExt, folderPath)
                }
            }
        }
    }
}
