import QtQuick
import QtTest

// The splash card: theme table, the progress that never goes back, completion, badge and version.
TestCase {
    id: testCase
    name: "Splash"
    width: 800
    height: 500
    visible: true
    when: windowShown

    readonly property var cardComponent: Qt.createComponent("qrc:/qml/Splash.qml")

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function makeCard(properties) {
        compare(cardComponent.status, Component.Ready, cardComponent.errorString())
        const card = createTemporaryObject(cardComponent, testCase, properties || {})
        verify(card !== null)
        return card
    }

    function finishedSpy(card) {
        return createTemporaryObject(spyComponent, testCase, {target: card, signalName: "loadingFinished"})
    }

    function part(card, name) {
        const found = findChild(card, name)
        verify(found !== null, name)
        return found
    }

    function cleanup() {
        contextNames.set("currentVersion", "1.10.0.62")
        contextNames.set("BUILD_VARIANT_STR", "")
    }

    function test_themeTable_data() {
        return [
            {tag: "light", theme: "light", systemIsDark: true, dark: false},
            {tag: "dark", theme: "dark", systemIsDark: false, dark: true},
            {tag: "system dark", theme: "system", systemIsDark: true, dark: true},
            {tag: "system light", theme: "system", systemIsDark: false, dark: false},
            {tag: "capital Light", theme: "Light", systemIsDark: false, dark: true},
            {tag: "empty", theme: "", systemIsDark: false, dark: true},
            {tag: "unknown", theme: "blue", systemIsDark: false, dark: true},
        ]
    }

    function test_themeTable(data) {
        const card = makeCard({currentTheme: data.theme, systemIsDark: data.systemIsDark})
        const colours = data.dark
            ? {card: "#0C1117", border: "#313B46", track: "#313B46", bar: "#73BF43", text: "#C2CAD4"}
            : {card: "#E8E8E8", border: "#B5BABE", track: "#B5BABE", bar: "#548737", text: "#3F4548"}
        const container = part(card, "splashContainer")
        verify(Qt.colorEqual(container.color, colours.card), String(container.color))
        verify(Qt.colorEqual(container.border.color, colours.border), String(container.border.color))
        verify(Qt.colorEqual(part(card, "progressBackground").color, colours.track))
        verify(Qt.colorEqual(part(card, "progressBar").color, colours.bar))
        verify(Qt.colorEqual(part(card, "versionText").color, colours.text))
        compare(String(part(card, "fullLogo").source),
                "qrc:/AppFiles/malvent-full-logo-" + (data.dark ? "dark" : "light") + ".svg")
        compare(String(part(card, "orvexFullLogo").source),
                "qrc:/AppFiles/OrvexPro_Logo_" + (data.dark ? "White" : "Black") + ".svg")
        compare(card.isDarkTheme(data.theme, data.systemIsDark), data.dark)
        // The pictures load: a drawing of our own at each address.
        tryCompare(part(card, "fullLogo"), "status", Image.Ready)
        tryCompare(part(card, "orvexFullLogo"), "status", Image.Ready)
    }

    // The program's private card, made during the start and never shown, reads its pictures on
    // the loader's thread; a card in a window reads them at once.
    function test_onlyACardOutsideAWindowReadsItsPicturesLater_data() {
        return [
            {tag: "in a window", inWindow: true},
            {tag: "outside any window", inWindow: false},
        ]
    }

    function test_onlyACardOutsideAWindowReadsItsPicturesLater(data) {
        compare(cardComponent.status, Component.Ready, cardComponent.errorString())
        const card = createTemporaryObject(cardComponent, data.inWindow ? testCase : null, {currentTheme: "dark"})
        verify(card !== null)
        for (const name of ["fullLogo", "orvexFullLogo", "buildBadge"]) {
            compare(part(card, name).asynchronous, !data.inWindow, name)
            tryCompare(part(card, name), "status", Image.Ready)
        }
    }

    function test_aThemeChangeSwitchesEverythingAtOnce() {
        const card = makeCard({currentTheme: "system", systemIsDark: true})
        card.systemIsDark = false
        verify(Qt.colorEqual(part(card, "splashContainer").color, "#E8E8E8"))
        compare(String(part(card, "orvexFullLogo").source), "qrc:/AppFiles/OrvexPro_Logo_Black.svg")
        // The new pictures are there in the same frame as the colours.
        compare(part(card, "orvexFullLogo").status, Image.Ready)
        compare(part(card, "fullLogo").status, Image.Ready)
        card.currentTheme = "dark"
        verify(Qt.colorEqual(part(card, "progressBar").color, "#73BF43"))
        compare(String(part(card, "fullLogo").source), "qrc:/AppFiles/malvent-full-logo-dark.svg")
        compare(part(card, "fullLogo").status, Image.Ready)
        compare(card.isDarkTheme(42, false), true)
    }

    function test_milestonesNeverGoBack() {
        const card = makeCard()
        compare(card.targetProgress, 0)
        card.setLoadingMilestone(30, "first")
        card.setLoadingMilestone(20, "")
        compare(card.targetProgress, 30)
        card.setLoadingMilestone("45", "")
        compare(card.targetProgress, 45)
        // Only the target moves: the stored progress is the owner's.
        card.loadProgress = 80
        compare(card.targetProgress, 45)
    }

    function test_aMilestoneAbove100DrawsPastTheTrackUntilCompletion() {
        const card = makeCard()
        const track = part(card, "progressBarTrack")
        const bar = part(card, "progressBar")
        card.setLoadingMilestone(150, "")
        compare(card.targetProgress, 150)
        tryVerify(function() { return Math.abs(bar.width - track.width * 1.5) < 0.01 }, 5000)
        card.completeLoading()
        compare(card.targetProgress, 100)
        tryVerify(function() { return Math.abs(bar.width - track.width) < 0.01 }, 5000)
    }

    function test_aMilestoneThatIsNoNumberStaysNaNUntilCompletion() {
        const card = makeCard()
        card.setLoadingMilestone(undefined, "")
        verify(isNaN(card.targetProgress))
        card.setLoadingMilestone(50, "")
        verify(isNaN(card.targetProgress))
        card.completeLoading()
        compare(card.targetProgress, 100)
    }

    function test_completingTwiceFinishesOnce() {
        const card = makeCard()
        const spy = finishedSpy(card)
        card.completeLoading()
        card.completeLoading()
        compare(card.loadingComplete, true)
        spy.wait(5000)
        compare(spy.count, 1)
        wait(700)
        compare(spy.count, 1)
    }

    function test_withdrawingCompletionSuppressesTheSignal() {
        const card = makeCard()
        const spy = finishedSpy(card)
        card.completeLoading()
        card.loadingComplete = false
        wait(700)
        compare(spy.count, 0)
        card.loadingComplete = true
        spy.wait(5000)
        compare(spy.count, 1)
    }

    function test_badgeAndVersion_data() {
        return [
            {tag: "variant undefined", variant: undefined, visible: false, badge: "ALPHA"},
            {tag: "variant empty", variant: "", visible: false, badge: "ALPHA"},
            {tag: "variant null", variant: null, visible: false, badge: "ALPHA"},
            {tag: "Beta", variant: "Beta", visible: true, badge: "BETA"},
            {tag: "beta in other capitals", variant: "beta", visible: true, badge: "ALPHA"},
            {tag: "another variant", variant: "Nightly", visible: true, badge: "ALPHA"},
        ]
    }

    function test_badgeAndVersion(data) {
        if (data.variant === undefined)
            contextNames.unset("BUILD_VARIANT_STR")
        else
            contextNames.set("BUILD_VARIANT_STR", data.variant)
        const card = makeCard()
        const badge = part(card, "buildBadge")
        compare(badge.visible, data.visible)
        compare(String(badge.source), "qrc:/AppFiles/" + data.badge + ".svg")
        compare(badge.sourceSize.width, Math.trunc(169 * (1080 / 1329)))
        compare(badge.sourceSize.height, Math.trunc(67 * (1080 / 1329)))
        compare(badge.transform[0].angle, -7.5)
    }

    function test_versionRow_data() {
        return [
            {tag: "defined", version: "1.10.0.62", text: "Version: 1.10.0.62"},
            {tag: "undefined", version: undefined, text: "Version: "},
        ]
    }

    function test_versionRow(data) {
        if (data.version === undefined)
            contextNames.unset("currentVersion")
        else
            contextNames.set("currentVersion", data.version)
        const card = makeCard()
        compare(part(card, "versionText").text, data.text)
        compare(part(card, "versionText").font.pixelSize, Math.trunc(10.667 * (1080 / 1329)))
    }

    function test_theCardKeepsItsSizeInsideALargerOwner() {
        const card = makeCard()
        card.width = 900
        card.height = 600
        const container = part(card, "splashContainer")
        compare(container.width, 640 * (1080 / 1329))
        compare(container.x, (900 - container.width) / 2)
        compare(container.radius, 4.267 * (1080 / 1329))
    }
}
