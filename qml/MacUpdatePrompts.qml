import QtQuick 2.12
import QtQuick.Controls 2.12

// The three prompts of an application update announced by applicationUpdater: the offer to
// download, the download's progress and the offer to install. They only present and forward; the
// updater downloads and installs. The owner fills its window with this item.
Item {
    id: prompts

    readonly property string installedVersion: typeof currentVersion !== "undefined" ? currentVersion : "Unknown"
    readonly property var updater: typeof applicationUpdater !== "undefined" ? applicationUpdater : null

    component PromptHeader: Rectangle {
        property alias text: headerText.text
        height: 50
        color: "#181C21"
        radius: 5
        Text {
            id: headerText
            objectName: "headerText"
            anchors.left: parent.left
            anchors.leftMargin: 32
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            font.pointSize: 12
        }
    }

    component PromptButton: Button {
        id: promptButton
        property color fill
        font.pointSize: 10
        scale: pressed ? 0.95 : 1.0
        contentItem: Text {
            text: promptButton.text
            font: promptButton.font
            opacity: enabled ? 1.0 : 0.3
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            implicitWidth: 60
            implicitHeight: 29
            opacity: enabled ? 1 : 0.3
            radius: 2
            color: promptButton.fill
        }
    }

    component QuestionDialog: Dialog {
        id: question
        property string newVersion: ""
        property string headerText
        property string questionText
        property alias noButton: noButton
        property alias yesButton: yesButton

        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 32
        x: (prompts.width - width) / 2
        y: (prompts.height - height) / 2
        background: Rectangle { implicitWidth: 400; implicitHeight: 250; color: "#181C21"; radius: 5 }
        header: PromptHeader { text: question.headerText }
        contentItem: Text {
            objectName: "body"
            color: "white"
            font.pointSize: 12
            text: "New version: " + question.newVersion + "\nInstalled version: " + prompts.installedVersion
                  + "\n\n" + question.questionText + "\n"
        }
        footer: Rectangle {
            height: 69
            color: "#181C21"
            radius: 5
            Row {
                width: 136
                height: 29
                spacing: 16
                anchors.right: parent.right
                anchors.rightMargin: 32
                anchors.verticalCenter: parent.verticalCenter
                PromptButton { id: noButton; text: "No"; fill: "#77808A"; onClicked: question.reject() }
                PromptButton { id: yesButton; text: "Yes"; fill: "#227CC2"; onClicked: question.accept() }
            }
        }
    }

    QuestionDialog {
        id: newVersionDialog
        objectName: "newVersionDialog"
        property string downloadedUrl: ""
        headerText: "New Version Available"
        questionText: "Do you want to download the update?"
        onAccepted: {
            if (prompts.updater)
                prompts.updater.downloadUpdate(newVersion, downloadedUrl)
        }
    }

    QuestionDialog {
        id: installDialog
        objectName: "installDialog"
        property string downloadedFilePath: ""
        headerText: "Install Update"
        questionText: "Do you want to install the update?"
        onAccepted: {
            if (prompts.updater)
                prompts.updater.installUpdate(downloadedFilePath)
        }
    }

    Dialog {
        id: progressDialog
        objectName: "progressDialog"
        property string newVersion: ""

        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 32
        x: (prompts.width - width) / 2
        y: (prompts.height - height) / 2
        background: Rectangle { implicitWidth: 400; implicitHeight: 200; color: "#181C21"; radius: 5 }
        header: PromptHeader { text: "Downloading Update " + progressDialog.newVersion }
        contentItem: Item {
            ProgressBar {
                id: progressBar
                objectName: "progressBar"
                anchors.centerIn: parent
                from: 0
                to: 100
                background: Rectangle { implicitWidth: 400; implicitHeight: 12; color: "#77808A" }
                contentItem: Item {
                    implicitWidth: 400
                    implicitHeight: 12
                    Rectangle {
                        objectName: "progressFill"
                        width: progressBar.visualPosition * parent.width
                        height: parent.height
                        color: "#227CC2"
                    }
                    Text {
                        objectName: "progressText"
                        anchors.centerIn: parent
                        text: progressBar.value + "%"
                        color: "white"
                    }
                }
            }
        }
    }

    Connections {
        target: prompts.updater
        ignoreUnknownSignals: true
        function onNewVersionAvailable(newVersion, downloadedUrl) {
            newVersionDialog.newVersion = newVersion
            progressDialog.newVersion = newVersion
            installDialog.newVersion = newVersion
            newVersionDialog.downloadedUrl = downloadedUrl
            newVersionDialog.open()
        }
        function onDownloadProgress(percent) {
            progressBar.value = percent
            if (!progressDialog.visible)
                progressDialog.open()
        }
        function onNewVersionDownloaded(downloadedFilePath) {
            progressDialog.close()
            installDialog.downloadedFilePath = downloadedFilePath
            installDialog.open()
        }
    }
}
