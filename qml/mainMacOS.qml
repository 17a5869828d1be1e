import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Qt.labs.settings
import CustomQuickWindow 2.12

// Root of the macOS build: the native web view in the native window, the splash while settings,
// theme and page load, the window state restored from and saved to "WindowGeometry", the title
// bar in the application's theme, and the update prompts.
CustomQuickWindow {
    id: rootWindow

    property int previousState: CustomQuickWindow.Maximized
    property string currentTheme: "system"
    property bool systemIsDark: rootWindow.getSystemIsDark()
    property bool appSettingsLoaded: false
    property var webView: webViewHost.item

    visible: true
    opacity: 0
    title: typeof PROD_ENV !== "undefined" && PROD_ENV ? "" : "Development Build"
    minimumWidth: 960
    minimumHeight: 540
    color: getBackgroundColor()

    Behavior on opacity {
        NumberAnimation { duration: 400; easing.type: Easing.InOutQuad }
    }

    function initializeWindow() {
        setupWindowFlags()
        detectInitialSystemTheme()
        setupWindowState()
        ensureVisible()
        startThemeMonitoring()
        subscribeToSystemEvents()
        splashWindow.windowReady = true
    }
    function setupWindowFlags() {
        rootWindow.flags = rootWindow.flags | Qt.WindowMinimizeButtonHint | Qt.WindowFullscreenButtonHint
    }
    function detectInitialSystemTheme() {
        systemIsDark = rootWindow.getSystemIsDark()
        console.log("Initial macOS system theme detected:", systemIsDark ? "dark" : "light")
    }
    function setupWindowState() {
        var restored = rootWindow.wasGeometryRestoredFromSettings()
        var state = appSettings.windowState
        if (state === "maximized") {
            rootWindow.visibility = CustomQuickWindow.Maximized
        } else if (state === "fullscreen" && rootWindow.isFullscreenDeferred) {
            if (!restored)
                console.log("Fullscreen is deferred - skipping QML geometry override to preserve centered splash")
            rootWindow.visibility = CustomQuickWindow.Windowed
        } else if (state === "fullscreen" && restored) {
            rootWindow.visibility = CustomQuickWindow.FullScreen
        } else if (restored) {
            rootWindow.visibility = CustomQuickWindow.Windowed
        } else {
            setupWindowedState()
        }
    }
    function setupWindowedState() {
        rootWindow.x = appSettings.windowLeft
        rootWindow.y = appSettings.windowTop
        rootWindow.width = appSettings.windowWidth
        rootWindow.height = appSettings.windowHeight
        rootWindow.visibility = CustomQuickWindow.Windowed
    }
    function ensureVisible() {
        if (!rootWindow.visible)
            return
        if (rootWindow.height < minimumHeight || rootWindow.width < minimumWidth
                || rootWindow.x > Screen.width || rootWindow.y > Screen.height)
            rootWindow.visibility = CustomQuickWindow.Maximized
    }
    function startThemeMonitoring() {
        rootWindow.startSystemThemeMonitoring()
    }
    function subscribeToSystemEvents() {
        if (typeof fileManagementProxy === "undefined")
            return
        fileManagementProxy.processMessage("SUBSCRIBE_SYSTEM_THEME", {})
        fileManagementProxy.processMessage("SUBSCRIBE_APPSETTINGS_FILE_EVENT", {})
        fileManagementProxy.processMessage("GET_APP_SETTINGS", {})
    }

    function settingsFallback() {
        currentTheme = "system"
        appSettingsLoaded = true
        updateNativeTitleBarTheme()
    }
    function parseAppSettings(settingsData) {
        if (settingsData === undefined || settingsData === null) {
            settingsFallback()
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
                settingsFallback()
                return
            }
            if (settings && settings.values && settings.values.value) {
                var entries = settings.values.value
                for (var i = 0; i < entries.length; ++i) {
                    var entry = entries[i]
                    if (!entry || entry.length < 2)
                        continue
                    if (entry[0] === "ColorScheme") {
                        var value = entry[1]
                        currentTheme = value === "Light Mode" ? "light" : value === "Dark Mode" ? "dark" : "system"
                        console.log("Parsed theme from settings:", value, "->", currentTheme)
                        appSettingsLoaded = true
                        Qt.callLater(updateNativeTitleBarTheme)
                        return
                    }
                }
                if (currentTheme === "system") {
                    console.log("Theme is system mode, starting system theme monitoring")
                    rootWindow.startSystemThemeMonitoring()
                }
            }
            settingsFallback()
        } catch (error) {
            console.error("Error parsing app settings:", error)
            settingsFallback()
        }
    }

    function updateNativeTitleBarTheme() {
        if (!appSettingsLoaded) {
            console.log("Skipping title bar update - settings not loaded yet")
            return
        }
        var effective = currentTheme === "light" ? "light"
                      : currentTheme === "dark" ? "dark"
                      : currentTheme === "system" ? (systemIsDark ? "dark" : "light") : "dark"
        rootWindow.setNativeTitleBarTheme(effective)
        console.log("Updated macOS title bar theme to:", effective, "based on app setting:", currentTheme,
                    "system dark:", systemIsDark)
        splashWindow.themeReady = true
    }
    function handleThemeChange() {
        console.log("App theme changed to:", currentTheme)
        updateNativeTitleBarTheme()
        updateSystemThemeMonitoring()
    }
    function handleSystemThemeChange() {
        console.log("System theme changed, system dark:", systemIsDark)
        if (currentTheme === "system") {
            console.log("System theme changed, updating title bar")
            updateNativeTitleBarTheme()
        }
    }
    function updateSystemThemeMonitoring() {
        if (currentTheme === "system") {
            console.log("Starting system theme monitoring (switched to system mode)")
            rootWindow.startSystemThemeMonitoring()
        } else {
            console.log("Stopping system theme monitoring (switched away from system mode)")
            rootWindow.stopSystemThemeMonitoring()
        }
    }
    function isDarkTheme() {
        var theme = String(currentTheme).toLowerCase()
        if (theme === "light")
            return false
        if (theme === "dark")
            return true
        return systemIsDark
    }
    function getBackgroundColor() {
        return isDarkTheme() ? "#191A1A" : "#ECECEC"
    }

    // The window's top edge below the menu bar after leaving full screen or maximised: y at least
    // 25, the bottom edge kept unless the height would fall below the minimum.
    function titleBarSafeGeometry(y, height) {
        var adjustedY = Math.max(25, y)
        var adjustedHeight = height
        if (adjustedY !== y)
            adjustedHeight = Math.max(minimumHeight, y + height - adjustedY)
        return { y: adjustedY, height: adjustedHeight }
    }

    function persistWindowStateToAppSettings() {
        if (rootWindow.visibility === CustomQuickWindow.FullScreen) {
            appSettings.windowState = "fullscreen"
        } else if (rootWindow.visibility === CustomQuickWindow.Maximized) {
            appSettings.windowState = "maximized"
        } else {
            appSettings.windowState = "normal"
            appSettings.windowLeft = rootWindow.x
            appSettings.windowTop = rootWindow.y
            appSettings.windowWidth = rootWindow.width
            appSettings.windowHeight = rootWindow.height
        }
    }
    function applyDeferredWindowState() {
        rootWindow.applyDeferredFullscreenState()
    }
    function refreshLayoutAfterTitleBarRestore() {
        if (Qt.platform.os !== "osx")
            return
        if (rootWindow.visibility === CustomQuickWindow.Maximized)
            rootWindow.triggerMaximizedWindowLayoutRefresh()
        else if (rootWindow.visibility === CustomQuickWindow.Windowed)
            rootWindow.triggerWebViewLayoutRefresh()
    }

    Component.onCompleted: initializeWindow()
    Component.onDestruction: rootWindow.stopSystemThemeMonitoring()
    onCurrentThemeChanged: handleThemeChange()
    onSystemIsDarkChanged: handleSystemThemeChange()

    onVisibilityChanged: function(visibility) {
        if (Qt.platform.os === "osx" && visibility === CustomQuickWindow.Windowed) {
            console.log("Exiting fullscreen/maximized - refreshing native title bar")
            var x = rootWindow.x
            var y = rootWindow.y
            var width = rootWindow.width
            var height = rootWindow.height
            console.log("Current geometry before fix:", x, y, width, height)
            Qt.callLater(function() {
                var fixed = titleBarSafeGeometry(y, height)
                if (fixed.y !== y)
                    console.log("Adjusted Y from", y, "to", fixed.y, "and height from", height, "to", fixed.height)
                if (fixed.y !== y || fixed.height !== height) {
                    rootWindow.x = x
                    rootWindow.y = fixed.y
                    rootWindow.width = width
                    rootWindow.height = fixed.height
                }
                var timer = Qt.createQmlObject("import QtQuick 2.0; Timer {}", rootWindow)
                timer.interval = 50
                timer.repeat = false
                timer.triggered.connect(function() {
                    rootWindow.refreshNativeTitleBar()
                    console.log("Title bar refresh completed, final geometry:", rootWindow.x, rootWindow.y,
                                rootWindow.width, rootWindow.height)
                    timer.destroy()
                })
                timer.start()
            })
            console.log("Native title bar refresh triggered for macOS fullscreen exit")
        }
        previousState = visibility
    }

    onClosing: function(close) {
        persistWindowStateToAppSettings()
        if (rootWindow.visibility === CustomQuickWindow.Minimized) {
            rootWindow.requestActivate()
            rootWindow.visibility = CustomQuickWindow.Maximized
        }
        if (!splashWindow.visible) {
            close.accepted = false
            Qt.quit()
        }
    }

    Connections {
        target: rootWindow
        function onSystemThemeChanged(isDark) {
            console.log("System theme changed detected by CustomQuickWindow:", isDark ? "dark" : "light")
            rootWindow.systemIsDark = isDark
            if (rootWindow.currentTheme === "system") {
                console.log("App is in system mode, updating title bar immediately")
                rootWindow.updateNativeTitleBarTheme()
            }
        }
    }

    Settings {
        id: appSettings
        category: "WindowGeometry"
        property string windowState: "normal"
        property int windowLeft: 100
        property int windowTop: 100
        property int windowWidth: 1200
        property int windowHeight: 720
    }

    Connections {
        target: typeof fileManagementProxy !== "undefined" ? fileManagementProxy : null
        ignoreUnknownSignals: true
        function onResponseReceived(response) {
            if (response.command !== "GET_APP_SETTINGS")
                return
            if (response.statusCode === 200)
                rootWindow.parseAppSettings(response.responseData)
            else
                rootWindow.settingsFallback()
            splashWindow.settingsReady = true
        }
        function onAppSettingsFileModified(data) {
            if (typeof fileManagementProxy !== "undefined")
                fileManagementProxy.processMessage("GET_APP_SETTINGS", {})
        }
        function onSystemThemeChanged(isDark) {
            rootWindow.systemIsDark = isDark
        }
    }

    MacUpdatePrompts {
        id: updatePrompts
        objectName: "updatePrompts"
        anchors.fill: parent
        z: 1
    }

    SplashWindow {
        id: splashWindow
        objectName: "splashWindow"
        currentTheme: rootWindow.currentTheme
        systemIsDark: rootWindow.systemIsDark
        webLoadProgress: rootWindow.webView ? rootWindow.webView.loadProgress : 0
        onSplashComplete: {
            console.log("Splash complete - revealing main window")
            if (rootWindow.webView)
                rootWindow.webView.visible = true
            rootWindow.applyDeferredWindowState()
            rootWindow.refreshLayoutAfterTitleBarRestore()
            rootWindow.opacity = 1.0
            splashWindow.close()
        }
    }

    Rectangle {
        id: windowFrame
        objectName: "windowFrame"
        anchors.fill: parent
        color: rootWindow.getBackgroundColor()

        Item {
            id: webViewLoader
            objectName: "webViewLoader"
            property bool showAddressBar: false
            anchors.fill: parent

            function loadAddress() {
                if (!rootWindow.webView)
                    return
                rootWindow.webView.visible = false
                if (typeof utils !== "undefined")
                    rootWindow.webView.url = utils.fromUserInput(webAddress.text)
            }

            Connections {
                target: typeof fileSystemInterface !== "undefined" ? fileSystemInterface : null
                ignoreUnknownSignals: true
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
                text: "https://www.qt.io"
                font.pixelSize: 25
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

            Component {
                id: webViewComponent
                NativeWebView {
                    anchors.fill: parent
                    screenUpdated: screenInfo.screenUpdated
                    visible: false
                }
            }

            Loader {
                id: webViewHost
                objectName: "webViewHost"
                active: true
                sourceComponent: webViewComponent
                x: 0
                y: webAddress.y + webAddress.height + (webAddress.visible ? 10 : 0)
                width: parent.width
                height: parent.height
            }
        }
    }
}
