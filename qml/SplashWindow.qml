import QtQuick
import QtQuick.Window
import Qt.labs.settings

// The frameless splash window: one card, centred on the monitor the main window was last on. The
// owner sets three milestones and the page's progress; only the web application's start signal
// completes it. Then it fades out and emits splashComplete(), on which the owner shows itself.
Window {
    id: splashWindow

    property string currentTheme: "system"
    property bool systemIsDark: true
    property real webLoadProgress: 0
    property bool windowReady: false
    property bool settingsReady: false
    property bool themeReady: false
    // Empty when the owner knows no monitor.
    property rect savedMonitorRect: Qt.rect(0, 0, 0, 0)

    signal splashComplete()

    flags: Qt.FramelessWindowHint | Qt.SplashScreen
    width: Math.trunc(dims.splashWidth)
    height: Math.trunc(dims.splashHeight)
    color: "transparent"
    visible: true
    opacity: 1.0
    // Centred on the full area of whichever screen the window is given.
    x: Math.trunc(Screen.virtualX + (Screen.width - width) / 2)
    y: Math.trunc(Screen.virtualY + (Screen.height - height) / 2)

    Behavior on opacity {
        NumberAnimation {
            duration: 300
            easing.type: Easing.InOutQuad
        }
    }

    // The first screen containing the saved monitor's centre, or else the stored window origin;
    // left and top edges belong to a screen, right and bottom ones do not.
    function findTargetScreen() {
        const screens = Qt.application.screens
        if (!screens || screens.length === 0)
            return null
        let px = splashSettings.windowLeft
        let py = splashSettings.windowTop
        if (savedMonitorRect.width > 0 && savedMonitorRect.height > 0) {
            px = savedMonitorRect.x + savedMonitorRect.width / 2
            py = savedMonitorRect.y + savedMonitorRect.height / 2
        }
        for (let i = 0; i < screens.length; ++i) {
            const s = screens[i]
            if (px >= s.virtualX && px < s.virtualX + s.width && py >= s.virtualY && py < s.virtualY + s.height)
                return s
        }
        return screens[0]
    }

    Dimensions {
        id: dims
    }

    Settings {
        id: splashSettings
        category: "WindowGeometry"
        property int windowLeft: 0
        property int windowTop: 0
    }

    QtObject {
        id: loadingTracker
        objectName: "loadingTracker"

        property bool webViewReady: false
        // Milestones and the page reach at most 99; only the start signal gives 100.
        property real calculatedProgress: {
            if (webViewReady)
                return 100
            const base = (splashWindow.windowReady ? 25 : 0) + (splashWindow.settingsReady ? 25 : 0)
                       + (splashWindow.themeReady ? 25 : 0)
            return Math.min(99, base + splashWindow.webLoadProgress / 100 * 24)
        }

        onCalculatedProgressChanged: {
            splash.setLoadingMilestone(calculatedProgress, "")
            if (calculatedProgress >= 100)
                splash.completeLoading()
        }
    }

    Connections {
        target: typeof loadAngularView !== "undefined" ? loadAngularView : null
        ignoreUnknownSignals: true
        function onLoadAngularView() {
            loadingTracker.webViewReady = true
        }
    }

    Splash {
        id: splash
        objectName: "splash"
        anchors.fill: parent
        currentTheme: splashWindow.currentTheme
        systemIsDark: splashWindow.systemIsDark
        onLoadingFinished: splashWindow.opacity = 0.0
    }

    Timer {
        id: fadeOutTimer
        interval: 350
        repeat: false
        onTriggered: splashWindow.splashComplete()
    }

    // An owner that hid the window itself before completion gets no splashComplete().
    onOpacityChanged: function() {
        if (splashWindow.opacity === 0.0 && splash.loadingComplete)
            fadeOutTimer.start()
    }

    Component.onCompleted: {
        const target = findTargetScreen()
        if (target)
            splashWindow.screen = target
    }
}
