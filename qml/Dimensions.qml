import QtQml

// The splash's sizes: design values on a reference canvas times one scale factor taken from the
// screen the screen information describes. Draws nothing; each user makes its own instance.
QtObject {
    id: dims

    readonly property real refWidth: 2056.0
    readonly property real refHeight: 1329.0
    readonly property real iosRefWidth: 640.0
    readonly property real iosRefHeight: 360.0
    readonly property real iosScaleAdjustment: 0.50

    // Portrait and landscape give the same factor; no screen information, or an empty screen,
    // gives the design sizes.
    readonly property real scaleFactor: {
        if (typeof screenInfo === "undefined" || screenInfo === null)
            return 1.0
        const sw = Math.max(screenInfo.width, screenInfo.height)
        const sh = Math.min(screenInfo.width, screenInfo.height)
        if (!(sw > 0) || !(sh > 0))
            return 1.0
        if (Qt.platform.os === "ios")
            return Math.min(sw / iosRefWidth, sh / iosRefHeight) * iosScaleAdjustment
        return Math.min(sw / refWidth, sh / refHeight)
    }

    readonly property real splashWidth: 640 * scaleFactor
    readonly property real splashHeight: 360 * scaleFactor
    readonly property real splashCornerRadius: 4.267 * scaleFactor
    readonly property real splashBorderWidth: 1.067 * scaleFactor
    readonly property real logoWidth: 338.46 * scaleFactor
    readonly property real logoHeight: 55 * scaleFactor
    readonly property real progressBarContainerTopMargin: 16.5 * scaleFactor
    readonly property real progressBarContainerWidth: 640 * scaleFactor
    readonly property real progressBarContainerHeight: 20 * scaleFactor
    readonly property real progressBarTrackWidth: 320 * scaleFactor
    readonly property real progressBarTrackHeight: 4.27 * scaleFactor
    readonly property real progressBarRadius: 53.333 * scaleFactor
    readonly property real buildInfoFontSize: 10.667 * scaleFactor
    readonly property real splashEdgePadding: 24 * scaleFactor
    readonly property real orvexLogoWidth: 39.467 * scaleFactor
    readonly property real orvexLogoHeight: 37.867 * scaleFactor
    readonly property real buildBadgeTopMargin: 20 * scaleFactor
    readonly property real buildBadgeWidth: 169 * scaleFactor
    readonly property real buildBadgeHeight: 67 * scaleFactor
    readonly property real buildBadgeRotation: -7.5
}
