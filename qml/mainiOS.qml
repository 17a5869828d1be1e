import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Window 2.12
import SafeArea 1.0

// Root of the iOS build: the splash driven by a fixed-step timer, then the native web view below
// the device's safe area, both in the application's theme from the file management proxy.
Window {
    id: rootWindow

    property string currentTheme: "system"
    property bool systemIsDark: true

    visibility: Window.FullScreen
    flags: Qt.Window | Qt.MaximizeUsingFullscreenGeometryHint
    visible: true
    title: ""

    function parseAppSettings(settingsData) {
        if (settingsData === undefined || settingsData === null) {
            currentTheme = "system"
            return
        }
        try {
            var settings
            if (typeof settingsData === "object") {
                var inner = settingsData.appSettings
                settings = inner ? (typeof inner === "string" ? JSON.parse(inner) : inner) : settingsData
            } else if (typeof settingsData === "string") {
                settings = JSON.parse(settingsData)
            } else {
                currentTheme = "system"
                return
            }
            var found = false
            if (settings && settings.values && settings.values.value) {
                var entries = settings.values.value
                for (var i = 0; i < entries.length && !found; ++i) {
                    var entry = entries[i]
                    if (!entry || entry.length < 2 || entry[0] !== "ColorScheme")
                        continue
                    var value = entry[1]
                    currentTheme = value === "Light Mode" ? "light" : value === "Dark Mode" ? "dark" : "system"
                    found = true
                }
            }
            if (!found)
                currentTheme = "system"
        } catch (error) {
            currentTheme = "system"
        }
        splash.currentTheme = currentTheme
        splash.systemIsDark = systemIsDark
    }
    function isDarkTheme() {
        var theme = String(currentTheme).toLowerCase()
        if (theme === "light")
            return false
        if (theme === "system")
            return systemIsDark
        return true
    }
    function getBackgroundColor() {
        return isDarkTheme() ? "#191A1A" : "#ECECEC"
    }

    onCurrentThemeChanged: splash.currentTheme = currentTheme
    onSystemIsDarkChanged: splash.systemIsDark = systemIsDark

    Component.onCompleted: {
        if (typeof fileManagementProxy === "undefined")
            return
        systemIsDark = fileManagementProxy.getInitialSystemIsDark()
        fileManagementProxy.processMessage("GET_APP_SETTINGS", {})
        fileManagementProxy.processMessage("SUBSCRIBE_SYSTEM_THEME", {})
        fileManagementProxy.processMessage("SUBSCRIBE_APPSETTINGS_FILE_EVENT", {})
        fileManagementProxy.processMessage("GET_APP_PATH", {})
    }

    Connections {
        target: typeof fileManagementProxy !== "undefined" ? fileManagementProxy : null
        ignoreUnknownSignals: true
        function onResponseReceived(response) {
            if (response.command === "GET_APP_SETTINGS" && response.statusCode === 200)
                rootWindow.parseAppSettings(response.responseData)
        }
        function onSystemThemeChanged(isDark) { rootWindow.systemIsDark = isDark }
        function onAppSettingsFileModified(data) {
            if (typeof fileManagementProxy !== "undefined")
                fileManagementProxy.processMessage("GET_APP_SETTINGS", {})
        }
    }

    Connections {
        target: typeof screenInfo !== "undefined" ? screenInfo : null
        ignoreUnknownSignals: true
        function onScreenUpdatedChanged() {
            rootWindow.update()
            rootWindow.requestUpdate()
        }
    }

    // The page's loading is not followed: the splash advances by time alone.
    Timer {
        id: autoProgressTimer
        objectName: "autoProgressTimer"
        property int currentStep: 0
        interval: 400
        repeat: true
        running: splash ? splash.visible : false
        onTriggered: {
            if (splash && splash.visible) {
                splash.setLoadingMilestone((currentStep + 1) * 25, "Loading step " + (currentStep + 1))
                currentStep += 1
            }
            if (currentStep >= 4) {
                stop()
                Qt.callLater(splash.completeLoading)
            }
        }
    }

    Rectangle {
        id: windowFrame
        objectName: "windowFrame"
        anchors.fill: parent
        color: rootWindow.getBackgroundColor()

        Splash {
            id: splash
            objectName: "splash"
            anchors.fill: parent
            currentTheme: rootWindow.currentTheme
            systemIsDark: rootWindow.systemIsDark
            onLoadingFinished: splash.visible = false
            onVisibleChanged: {
                if (!visible) {
                    webView.visible = true
                    timerNewSafeMargins.start()
                }
            }
        }

        Item {
            id: webViewLoader
            objectName: "webViewLoader"
            property bool showAddressBar: false
            anchors.fill: parent
            visible: !splash.visible

            function loadAddress() {
                webView.visible = false
                webView.url = utils.fromUserInput(webAddress.text)
            }

            Connections {
                target: fileSystemInterface
                function onShowAddressBar() { webViewLoader.showAddressBar = true }
                function onHideAddressBar() { webViewLoader.showAddressBar = false }
            }

            TextField {
                id: webAddress
                objectName: "webAddress"
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.right: goButton.left
                anchors.rightMargin: 10
                anchors.top: parent.top
                anchors.topMargin: visible ? 10 : 0
                height: visible ? 40 : 0
                font.pixelSize: 25
                text: "https://www.qt.io"
                visible: webViewLoader.showAddressBar
                onAccepted: webViewLoader.loadAddress()
            }

            Button {
                id: goButton
                objectName: "goButton"
                width: 100
                height: visible ? 40 : 0
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.top: parent.top
                anchors.topMargin: visible ? 10 : 0
                text: "Go"
                font.pixelSize: 25
                visible: webViewLoader.showAddressBar
                onClicked: webViewLoader.loadAddress()
            }

            NativeWebView {
                id: webView
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: webAddress.bottom
                anchors.topMargin: webAddress.visible ? 10 : 0
                // Reaches under the bottom inset once: as tall as the container plus that margin.
                height: parent.height + safeMargins.safeMarginBottom
                screenUpdated: screenInfo.screenUpdated
                visible: false
            }
        }
    }

    Timer {
        id: timerNewSafeMargins
        objectName: "timerNewSafeMargins"
        running: true
        repeat: false
        interval: 10
        onTriggered: {
            var margins = safeMargins.getSafeAreaMargins(rootWindow)
            safeMargins.safeMarginLeft = margins["left"]
            safeMargins.safeMarginRight = margins["right"]
            safeMargins.safeMarginTop = margins["top"]
            safeMargins.safeMarginBottom = margins["bottom"]
        }
    }

    SafeArea {
        id: safeMargins
        objectName: "safeMargins"
        property int safeMarginLeft: getSafeAreaMargins(rootWindow)["left"]
        property int safeMarginRight: getSafeAreaMargins(rootWindow)["right"]
        property int safeMarginTop: getSafeAreaMargins(rootWindow)["top"]
        property int safeMarginBottom: getSafeAreaMargins(rootWindow)["bottom"]
        readonly property bool isPortrait: Screen.primaryOrientation === Qt.PortraitOrientation
                                           || Screen.primaryOrientation === Qt.InvertedPortraitOrientation
        onIsPortraitChanged: timerNewSafeMargins.restart()
    }
}
