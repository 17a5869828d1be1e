import QtQuick

// The splash card: wordmark, a progress bar that never goes back, the brand mark, the version and
// an optional build badge, in the owner's theme. It decides nothing about start-up; the owner
// raises the progress, declares loading complete and waits for loadingFinished().
Item {
    id: root

    // Stored for owners that bind it; nothing here reads it.
    property real loadProgress: 0
    property real targetProgress: 0
    property string currentTheme: "system"
    property bool systemIsDark: true
    property bool loadingComplete: false

    signal loadingFinished()

    readonly property bool isIos: Qt.platform.os === "ios"
    readonly property bool dark: isDarkTheme(currentTheme, systemIsDark)

    width: isIos && parent ? parent.width : dims.splashWidth
    height: isIos && parent ? parent.height : dims.splashHeight

    // Exact, case-sensitive names; anything unknown is dark.
    function isDarkTheme(theme, systemIsDark) {
        if (theme === "light")
            return false
        if (theme === "system")
            return systemIsDark
        return true
    }

    function setLoadingMilestone(progress, description) {
        targetProgress = Math.max(targetProgress, progress)
    }

    function completeLoading() {
        targetProgress = 100
        loadingComplete = true
    }

    // The pictures pick their theme by the same rule, written out, so they always agree with the
    // colours.
    function pictureIsDark() {
        if (currentTheme === "light")
            return false
        if (currentTheme === "dark")
            return true
        if (currentTheme === "system")
            return systemIsDark
        return true
    }

    Dimensions {
        id: dims
    }

    Timer {
        interval: 500
        repeat: false
        running: root.loadingComplete
        onTriggered: root.loadingFinished()
    }

    Rectangle {
        anchors.fill: parent
        visible: root.isIos
        color: root.dark ? "#0C1117" : "#E8E8E8"
    }

    FontLoader {
        id: titilliumWebFont
        source: "qrc:/malvent/TitilliumWeb-Regular.ttf"
    }

    Rectangle {
        id: splashContainer
        objectName: "splashContainer"
        anchors.centerIn: parent
        width: root.isIos ? root.width : dims.splashWidth
        height: root.isIos ? root.height : dims.splashHeight
        radius: root.isIos ? 0 : dims.splashCornerRadius
        color: root.dark ? "#0C1117" : "#E8E8E8"
        border.width: root.isIos ? 0 : dims.splashBorderWidth
        border.color: root.dark ? "#313B46" : "#B5BABE"

        Item {
            id: logo
            objectName: "logo"
            anchors.centerIn: parent
            width: dims.logoWidth
            height: dims.logoHeight

            Image {
                id: fullLogo
                objectName: "fullLogo"
                anchors.centerIn: parent
                // A card outside any window (the program's private one, made during the start)
                // reads its pictures on the image reader's thread; a shown card reads them at
                // once, so that a theme change switches them in the same frame, and finds those
                // the private card has read.
                asynchronous: !root.Window.window
                sourceSize.width: Math.trunc(logo.width)
                sourceSize.height: Math.trunc(logo.height)
                source: root.pictureIsDark() ? "qrc:/AppFiles/malvent-full-logo-dark.svg"
                                             : "qrc:/AppFiles/malvent-full-logo-light.svg"
            }
        }

        Item {
            id: progressContainer
            objectName: "progressContainer"
            anchors.top: logo.bottom
            anchors.topMargin: dims.progressBarContainerTopMargin
            anchors.horizontalCenter: parent.horizontalCenter
            width: dims.progressBarContainerWidth
            height: dims.progressBarContainerHeight

            Item {
                id: progressBarTrack
                objectName: "progressBarTrack"
                anchors.centerIn: parent
                width: dims.progressBarTrackWidth
                height: dims.progressBarTrackHeight

                Rectangle {
                    id: progressBackground
                    objectName: "progressBackground"
                    anchors.fill: parent
                    radius: dims.progressBarRadius
                    color: root.dark ? "#313B46" : "#B5BABE"
                }

                // Not clipped: a target above 100 reaches past the track.
                Rectangle {
                    id: progressBar
                    objectName: "progressBar"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: progressBarTrack.width * root.targetProgress / 100
                    height: progressBarTrack.height
                    radius: dims.progressBarRadius
                    color: root.dark ? "#73BF43" : "#548737"

                    Behavior on width {
                        NumberAnimation {
                            duration: 800
                            easing.type: Easing.OutCubic
                        }
                    }
                }
            }
        }

        Item {
            id: orvexLogo
            objectName: "orvexLogo"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: dims.splashEdgePadding
            anchors.bottomMargin: dims.splashEdgePadding
            width: dims.orvexLogoWidth
            height: dims.orvexLogoHeight

            Image {
                id: orvexFullLogo
                objectName: "orvexFullLogo"
                anchors.centerIn: parent
                asynchronous: !root.Window.window
                sourceSize.width: Math.trunc(orvexLogo.width)
                sourceSize.height: Math.trunc(orvexLogo.height)
                source: root.pictureIsDark() ? "qrc:/AppFiles/OrvexPro_Logo_White.svg"
                                             : "qrc:/AppFiles/OrvexPro_Logo_Black.svg"
            }
        }

        Text {
            id: versionText
            objectName: "versionText"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.leftMargin: dims.splashEdgePadding
            anchors.bottomMargin: dims.splashEdgePadding
            text: "Version: " + (typeof currentVersion !== "undefined" ? currentVersion : "")
            font.family: titilliumWebFont.name
            font.pixelSize: Math.trunc(dims.buildInfoFontSize)
            color: root.dark ? "#C2CAD4" : "#3F4548"
        }

        Image {
            id: buildBadge
            objectName: "buildBadge"
            anchors.top: progressContainer.bottom
            anchors.topMargin: dims.buildBadgeTopMargin
            anchors.horizontalCenter: parent.horizontalCenter
            visible: typeof BUILD_VARIANT_STR !== "undefined" && !!BUILD_VARIANT_STR && BUILD_VARIANT_STR.length > 0
            asynchronous: !root.Window.window
            source: typeof BUILD_VARIANT_STR !== "undefined" && BUILD_VARIANT_STR === "Beta"
                    ? "qrc:/AppFiles/BETA.svg" : "qrc:/AppFiles/ALPHA.svg"
            sourceSize.width: Math.trunc(dims.buildBadgeWidth)
            sourceSize.height: Math.trunc(dims.buildBadgeHeight)
            transform: Rotation {
                origin.x: buildBadge.width / 2
                origin.y: buildBadge.height / 2
                angle: dims.buildBadgeRotation
            }
        }
    }
}
