import QtQuick
import QtQuick.Window
import QtTest

// The splash window over two 1920 x 1080 screens side by side: its size from the screen
// information, the screen it picks, the progress it gives the card and its fade-out.
TestCase {
    id: testCase
    name: "SplashWindow"
    when: windowShown

    readonly property var windowComponent: Qt.createComponent("qrc:/qml/SplashWindow.qml")
    // The stand-in screen information, kept while a test takes the name away.
    property var screenMap: null

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function makeWindow(properties) {
        compare(windowComponent.status, Component.Ready, windowComponent.errorString())
        const made = createTemporaryObject(windowComponent, testCase, properties || {})
        verify(made !== null)
        return made
    }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, {target: target, signalName: signalName})
    }

    function card(made) {
        const found = findChild(made.contentItem, "splash")
        verify(found !== null)
        return found
    }

    function initTestCase() {
        screenMap = screenInfo
    }

    function init() {
        contextNames.clearStoredGeometry()
        contextNames.set("screenInfo", screenMap)
        screenMap.width = 1920
        screenMap.height = 1080
    }

    function test_theScreenSizesTheWindow_data() {
        return [
            {tag: "1920 x 1080", width: 1920, height: 1080, scale: 0.812641, windowWidth: 520, windowHeight: 292},
            {tag: "portrait", width: 1080, height: 1920, scale: 0.812641, windowWidth: 520, windowHeight: 292},
            {tag: "2560 x 1440", width: 2560, height: 1440, scale: 1.083521, windowWidth: 693, windowHeight: 390},
        ]
    }

    function test_theScreenSizesTheWindow(data) {
        screenMap.width = data.width
        screenMap.height = data.height
        const made = makeWindow()
        fuzzyCompare(findChild(card(made), "splashContainer").width / 640, data.scale, 1e-6)
        compare(made.width, data.windowWidth)
        compare(made.height, data.windowHeight)
    }

    function test_withoutScreenInformationTheDesignSizeHolds_data() {
        return [{tag: "null", unset: false}, {tag: "undefined", unset: true}]
    }

    function test_withoutScreenInformationTheDesignSizeHolds(data) {
        if (data.unset)
            contextNames.unset("screenInfo")
        else
            contextNames.set("screenInfo", null)
        const made = makeWindow()
        compare(made.width, 640)
        compare(made.height, 360)
    }

    function test_aScreenChangeReevaluatesTheSize() {
        const made = makeWindow()
        compare(made.width, 520)
        screenMap.width = 2560
        screenMap.height = 1440
        compare(made.width, 693)
        compare(made.height, 390)
        fuzzyCompare(findChild(card(made), "progressBarTrack").width, 320 * (1440 / 1329), 1e-9)
    }

    // Screens: "left" at x 0, "right" at x 1920, both 1920 x 1080.
    function test_theTargetScreen_data() {
        return [
            {tag: "saved monitor rectangle on the right", rect: Qt.rect(1920, 0, 1920, 1040), origin: null, x: 1920},
            {tag: "nothing saved: the origin", rect: Qt.rect(0, 0, 0, 0), origin: null, x: 0},
            {tag: "stored origin on the right", rect: Qt.rect(0, 0, 0, 0), origin: [2500, 100], x: 1920},
            {tag: "probe on the shared edge", rect: Qt.rect(1820, 0, 200, 100), origin: null, x: 1920},
            {tag: "last pixel of the left screen", rect: Qt.rect(0, 0, 0, 0), origin: [1919, 1079], x: 0},
            {tag: "a saved rectangle wins over the origin", rect: Qt.rect(0, 0, 800, 600), origin: [2500, 100], x: 0},
            {tag: "outside every screen: the first", rect: Qt.rect(5000, 5000, 100, 100), origin: [2500, 100], x: 0},
            {tag: "below the screens: the first", rect: Qt.rect(0, 0, 0, 0), origin: [2500, 1080], x: 0},
        ]
    }

    function test_theTargetScreen(data) {
        compare(Qt.application.screens.length, 2, "run with the two-screen platform")
        if (data.origin)
            contextNames.storeWindowOrigin(data.origin[0], data.origin[1])
        const made = makeWindow({savedMonitorRect: data.rect})
        const target = made.findTargetScreen()
        compare(target.virtualX, data.x)
        compare(made.screen.virtualX, data.x)
        // Centred on the full area of the chosen screen.
        compare(made.x, data.x + Math.trunc((1920 - 520) / 2))
        compare(made.y, Math.trunc((1080 - 292) / 2))
    }

    function test_progress_data() {
        return [
            {tag: "one milestone and half a page", window: true, settings: false, theme: false, page: 50, expected: 37},
            {tag: "two milestones", window: true, settings: true, theme: false, page: 0, expected: 50},
            {tag: "everything but the start signal", window: true, settings: true, theme: true, page: 100, expected: 99},
            {tag: "a page alone", window: false, settings: false, theme: false, page: 100, expected: 24},
        ]
    }

    function test_progress(data) {
        const made = makeWindow()
        made.windowReady = data.window
        made.settingsReady = data.settings
        made.themeReady = data.theme
        made.webLoadProgress = data.page
        compare(card(made).targetProgress, data.expected)
        compare(card(made).loadingComplete, false)
        // A reload's falling page progress does not show.
        made.webLoadProgress = 0
        compare(card(made).targetProgress, data.expected)
        loadAngularView.loadAngularView()
        compare(card(made).targetProgress, 100)
        compare(card(made).loadingComplete, true)
    }

    function test_theStartSignalBeforeAnyMilestoneCompletesAndFadesOut() {
        const made = makeWindow({currentTheme: "light", systemIsDark: true})
        compare(card(made).currentTheme, "light")
        const finished = spy(card(made), "loadingFinished")
        const complete = spy(made, "splashComplete")
        loadAngularView.loadAngularView()
        compare(card(made).targetProgress, 100)
        compare(card(made).loadingComplete, true)
        finished.wait(5000)
        compare(complete.count, 0)
        complete.wait(5000)
        compare(made.opacity, 0)
        compare(complete.count, 1)
    }

    function test_anOwnerThatHidItFirstGetsNoCompletion() {
        const made = makeWindow()
        const finished = spy(card(made), "loadingFinished")
        const complete = spy(made, "splashComplete")
        made.opacity = 0.0
        tryCompare(made, "opacity", 0, 5000)
        loadAngularView.loadAngularView()
        finished.wait(5000)
        wait(1000)
        compare(complete.count, 0)
    }
}
