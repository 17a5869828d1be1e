import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtWebEngine

// The window that offers a software update: the version on offer, its release notes and three
// answers, each published to the page through the file management proxy before the window closes.
Window {
    id: root

    visible: true
    color: "#10181F"
    x: screenInfo.availableWidth * 0.195
    y: screenInfo.availableHeight * 0.12
    minimumWidth: screenInfo.availableWidth * 0.62
    minimumHeight: screenInfo.availableHeight * 0.86
    flags: Qt.FramelessWindowHint | Qt.WindowMinMaxButtonsHint | Qt.WindowCloseButtonHint
    modality: Qt.ApplicationModal

    // Opens at its minimum size also where the window system does not enforce it.
    Component.onCompleted: {
        width = minimumWidth
        height = minimumHeight
    }

    function answer(eventType) {
        fileManagementProxy.processPublish(eventType)
        if (eventType === "SWOTA_UPDATE_OK")
            console.log("Download Now Button is Clicked")
        root.close()
    }

    // Only web addresses leave for the browser; any other scheme in the notes is refused.
    function opensOutside(url) {
        var scheme = String(url).split(":")[0].toLowerCase()
        return scheme === "http" || scheme === "https"
    }

    component AnswerButton: Button {
        id: answerButton
        property color downColor
        property color hoveredColor
        property color normalColor

        width: 150
        height: 40
        y: parent.height - 50
        font.pointSize: 12
        hoverEnabled: true
        scale: pressed ? 0.95 : 1.0

        contentItem: Text {
            text: answerButton.text
            font: answerButton.font
            opacity: enabled ? 1.0 : 0.3
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: "white"
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        background: Rectangle {
            objectName: "background"
            implicitWidth: 150
            implicitHeight: 40
            opacity: enabled ? 1 : 0.3
            border.width: 1
            radius: 2
            color: answerButton.down ? answerButton.downColor
                 : answerButton.hovered ? answerButton.hoveredColor : answerButton.normalColor
        }
    }

    Rectangle {
        id: headerColor
        x: 0
        width: root.width
        height: 1
        anchors.bottom: header.top
        color: "#10181F"
        radius: 2
        border.width: 2
        border.color: "#227CC2"
    }

    Rectangle {
        id: header
        objectName: "header"
        x: 0
        y: headerColor.height
        width: root.width
        height: 0.15 * root.height
        color: "#10181F"
        radius: 10
        clip: true
        focus: true

        Rectangle {
            id: borderRect
            x: header.x + 20
            y: header.y + 20
            width: 100
            height: 0.75 * header.height
            color: "#10181F"

            Image {
                id: imagenCentro
                x: borderRect.x + 10
                y: 10
                height: 0.5 * header.height
                source: "qrc:/malvent/malvent-assets/assets/images/malvent-logo-only.svg"
                smooth: true
                z: borderRect.z + 1
                opacity: 0.7
            }
        }

        TextArea {
            id: headerTitle
            objectName: "headerTitle"
            x: borderRect.x + 150
            y: borderRect.y
            width: root.width - 200
            height: 40
            text: "Software Update Available"
            font.pointSize: 20
            color: "#FFFFFF"
            background: Rectangle { color: "#10181F" }
        }
        TextArea {
            id: cachedTitle
            objectName: "cachedTitle"
            x: borderRect.x + 150
            y: borderRect.y + 40
            width: 130
            height: 35
            text: "Current Versions :"
            font.pointSize: 12
            color: "#FFFFEE"
            background: Rectangle { color: "#10181F" }
        }
        TextArea {
            id: cachedVersion
            objectName: "cachedVersion"
            x: borderRect.x + 280
            y: borderRect.y + 40
            width: 200
            height: 35
            text: swOtaAvailVersion
            font.pointSize: 12
            color: "#FFFFEE"
            background: Rectangle { color: "#10181F" }
        }
    }

    WebEngineView {
        id: wbViewFrame
        objectName: "wbViewFrame"
        x: 30
        y: header.height
        width: root.width - 30
        height: 0.75 * root.height
        backgroundColor: "#10181F"
        url: swOtaUrl

        onNavigationRequested: function(request) {
            if (request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation) {
                if (root.opensOutside(request.url))
                    Qt.openUrlExternally(request.url)
                else
                    console.warn("Release notes: not opening " + request.url)
                request.reject()
            }
        }
    }

    Rectangle {
        id: footer
        objectName: "footerBand"
        x: 0
        y: header.height + wbViewFrame.height
        // The band spans the window so that its colour shows behind the buttons.
        width: root.width
        height: 0.1 * root.height
        color: "#0D1318"
        radius: 5
        focus: true

        AnswerButton {
            id: sWUpdateSkip
            objectName: "sWUpdateSkip"
            x: 10
            text: "Skip this version"
            downColor: "#42484E"
            hoveredColor: "#42484C"
            normalColor: "#424850"
            onClicked: root.answer("SWOTA_UPDATE_SKIP")
        }
        AnswerButton {
            id: sWUpdateNo
            objectName: "sWUpdateNo"
            x: root.width - 400
            text: "Not now"
            downColor: "#42484E"
            hoveredColor: "#42484C"
            normalColor: "#424850"
            onClicked: root.answer("SWOTA_UPDATE_CANCEL")
        }
        AnswerButton {
            id: sWUpdateYes
            objectName: "sWUpdateYes"
            x: root.width - 200
            text: "Install Updates"
            downColor: "#227CC0"
            hoveredColor: "#227CC2"
            normalColor: "#228CC2"
            onClicked: root.answer("SWOTA_UPDATE_OK")
        }
    }
}
