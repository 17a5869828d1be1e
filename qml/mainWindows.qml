import QtQuick
import QtQuick.Window
import Qt.labs.settings
import CustomQuickWindow 2.12

// The program's window: transparent until the splash completes, themed from the application
// settings and the system, showing the web front end. Once revealed it never closes on its own:
// a close request goes to the page as APP_CLOSE_EVENT.
CustomQuickWindow {
    id: rootWindow

    property bool wasMinimized: false
    property int userState: CustomQuickWindow.Windowed
    property var webView: webViewHost.item
    property string currentTheme: "dark"
    property bool systemIsDark: true

    visible: true
    opacity: 0
    width: appSettings.windowWidth ? appSettings.windowWidth : 1200
    height: appSettings.windowHeight ? appSettings.windowHeight : 720
    minimumWidth: 960
    minimumHeight: 540
    title: typeof PROD_ENV !== "undefined" && PROD_ENV ? "" : "Development Build"
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowMinimizeButtonHint
           | Qt.WindowMaximizeButtonHint | Qt.WindowCloseButtonHint
    color: getBackgroundColor()

    Behavior on opacity {
        NumberAnimation {
            duration: 400
            easing.type: Easing.InOutQuad
        }
    }

    function updateNativeTitleBarTheme() {
        let effective = "dark"
        if (currentTheme === "light") {
            effective = "light"
        } else if (currentTheme === "system") {
            const isDark = rootWindow.getSystemIsDark()
            if (isDark !== systemIsDark)
                systemIsDark = isDark
            effective = isDark ? "dark" : "light"
        }
        rootWindow.setNativeTitleBarTheme(effective)
        console.log("Updated Windows title bar theme to:", effective, "based on app setting:", currentTheme)
    }

    function getBackgroundColor() {
        const theme = String(currentTheme).toLowerCase()
        if (theme === "light")
            return "#ECECEC"
        if (theme === "system")
            return systemIsDark ? "#181C21" : "#ECECEC"
        return "#181C21"
    }

    function detectInitialSystemTheme() {
        systemIsDark = rootWindow.getSystemIsDark()
        console.log("Initial system theme detected:", systemIsDark ? "dark" : "light")
        if (currentTheme === "system")
            updateNativeTitleBarTheme()
    }

    // The first "ColorScheme" entry decides; anything unreadable is dark.
    function themeFromSettings(settingsData) {
        if (settingsData === undefined || settingsData === null)
            return "dark"
        let settings
        if (typeof settingsData === "object") {
            const inner = settingsData.appSettings
            if (inner)
                settings = typeof inner === "string" ? JSON.parse(inner) : inner
            else
                settings = settingsData
        } else if (typeof settingsData === "string") {
            settings = JSON.parse(settingsData)
        } else {
            return "dark"
        }
        if (settings && settings.values && settings.values.value) {
            const entries = settings.values.value
            for (let i = 0; i < entries.length; ++i) {
                const entry = entries[i]
                if (!entry || !(entry.length >= 2) || entry[0] !== "ColorScheme")
                    continue
                if (entry[1] === "Light Mode")
                    return "light"
                if (entry[1] === "System Mode")
                    return "system"
                return "dark"
            }
        }
        return "dark"
    }

    function parseAppSettings(settingsData) {
        let theme = "dark"
        try {
            theme = themeFromSettings(settingsData)
        } catch (error) {
            console.error("Error parsing app settings:", error)
            theme = "dark"
        }
        currentTheme = theme
        updateNativeTitleBarTheme()
        splashWindow.themeReady = true
    }

    // The address bar is dormant; if shown, it opens web addresses only.
    function openAddress(text) {
        if (typeof utils === "undefined" || !utils)
            return
        const address = utils.fromUserInput(text)
        if (!/^https?:\/\//i.test(String(address)))
            return
        if (webView)
            webView.visible = false
        if (webView)
            webView.url = address
    }

    onCurrentThemeChanged: {
        console.log("App theme changed to:", currentTheme)
        updateNativeTitleBarTheme()
    }

    onSystemIsDarkChanged: {
        if (currentTheme !== "system")
            return
        console.log("System theme changed, updating title bar")
        updateNativeTitleBarTheme()
    }

    onClosing: function(close) {
        if (visibility === CustomQuickWindow.Minimized) {
            requestActivate()
            visibility = CustomQuickWindow.Maximized
        }
        if (splashWindow.visible) {
            close.accepted = true
            return
        }
        close.accepted = false
        if (typeof fileManagementProxy !== "undefined" && fileManagementProxy)
            fileManagementProxy.processPublish("APP_CLOSE_EVENT")
    }

    onVisibilityChanged: function() {
        if (visibility === CustomQuickWindow.Minimized) {
            wasMinimized = true
            console.log("Window minimized - the native window saves its screen placement")
        } else if (visibility === CustomQuickWindow.Windowed || visibility === CustomQuickWindow.Maximized) {
            if (wasMinimized) {
                wasMinimized = false
                console.log("Window restored from minimized state - the native window restores its screen placement")
            }
            if (visibility === CustomQuickWindow.Maximized)
                console.log("Window maximized - the native window saves this state")
        }
    }

    Settings {
        id: appSettings
        category: "WindowGeometry"
        property string windowState: "maximized"
        property int windowLeft: 100
        property int windowTop: 100
        property int windowWidth: 1200
        property int windowHeight: 720
        property var savedGeometry: ""
        property var savedState: ""
    }

    // The bridge answers later, by signal.
    Connections {
        target: typeof fileManagementProxy !== "undefined" ? fileManagementProxy : null
        ignoreUnknownSignals: true

        function onResponseReceived(response) {
            if (!response || response.command !== "GET_APP_SETTINGS" || response.statusCode !== 200)
                return
            rootWindow.parseAppSettings(response.responseData)
            splashWindow.settingsReady = true
        }

        function onSystemThemeChanged(isDark) {
            rootWindow.systemIsDark = isDark
        }

        function onAppSettingsFileModified(data) {
            if (typeof fileManagementProxy !== "undefined" && fileManagementProxy)
                fileManagementProxy.processMessage("GET_APP_SETTINGS", {})
        }
    }

    SplashWindow {
        id: splashWindow
        objectName: "splashWindow"
        currentTheme: rootWindow.currentTheme
        systemIsDark: rootWindow.systemIsDark
        webLoadProgress: rootWindow.webView ? rootWindow.webView.loadProgress : 0
        savedMonitorRect: rootWindow.getSavedMonitorWorkArea()

        onSplashComplete: {
            console.log("Splash complete - restoring main window geometry and revealing")
            rootWindow.restoreWindowAfterSplash()
            rootWindow.updateNativeTitleBarTheme()
            if (rootWindow.webView)
                rootWindow.webView.visible = true
            rootWindow.opacity = 1.0
            splashWindow.close()
        }
    }

    Rectangle {
        id: windowFrame
        anchors.fill: parent
        color: rootWindow.getBackgroundColor()
        clip: true

        Item {
            id: webViewLoader
            objectName: "webViewLoader"
            anchors.fill: parent
            property bool showAddressBar: false

            Connections {
                target: typeof fileSystemInterface !== "undefined" ? fileSystemInterface : null
                ignoreUnknownSignals: true
                function onShowAddressBar() {
                    webViewLoader.showAddressBar = true
                }
                function onHideAddressBar() {
                    webViewLoader.showAddressBar = false
                }
            }

            // Made the first time it is shown, then kept with what was typed in it.
            Loader {
                id: addressBar
                objectName: "addressBar"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.topMargin: visible ? 8 : 0
                height: visible ? 40 : 0
                visible: webViewLoader.showAddressBar
                active: false
                source: "AddressBar.qml"
            }

            onShowAddressBarChanged: {
                if (showAddressBar)
                    addressBar.active = true
            }

            Connections {
                target: addressBar.item
                function onOpenRequested(text) {
                    rootWindow.openAddress(text)
                }
            }

            Component {
                id: webViewComponent
                WebEngineView {
                    anchors.fill: parent
                    screenUpdated: typeof screenInfo !== "undefined" && screenInfo ? screenInfo.screenUpdated : false
                    visible: false
                    smooth: true
                    onEnterFullScreen: {
                        rootWindow.userState = rootWindow.visibility
                        if (rootWindow.visibility !== CustomQuickWindow.Maximized)
                            rootWindow.visibility = CustomQuickWindow.Maximized
                    }
                    onExitFullScreen: rootWindow.visibility = rootWindow.userState
                }
            }

            Loader {
                id: webViewHost
                objectName: "webViewHost"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: addressBar.visible ? addressBar.bottom : parent.top
                anchors.topMargin: addressBar.visible ? 8 : 0
                anchors.bottom: parent.bottom
                active: true
                sourceComponent: webViewComponent
            }
        }
    }

    Component.onCompleted: {
        detectInitialSystemTheme()
        console.log("Window created (opacity: 0) - waiting for splash to complete")
        userState = visibility
        if (typeof fileManagementProxy !== "undefined" && fileManagementProxy) {
            fileManagementProxy.processMessage("SUBSCRIBE_SYSTEM_THEME", {})
            fileManagementProxy.processMessage("SUBSCRIBE_APPSETTINGS_FILE_EVENT", {})
            fileManagementProxy.processMessage("GET_APP_SETTINGS", {})
        }
        splashWindow.windowReady = true
    }
}
