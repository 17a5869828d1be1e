import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2
import "qrc:/qml"

// The title bar drawn on a real display: the pixels of its background and of a hovered close
// button, in light and in dark.
Item {
    id: top

    Component { id: harnessComponent; TitleBarHarness { width: 640; height: 200 } }

    TestCase {
        name: "TitleBarPixels"
        when: windowShown

        function init() {
            harness.resetContext()
        }

        function test_pixels_data() {
            return [
                { tag: "dark", theme: "dark", background: "#131618" },
                { tag: "light", theme: "light", background: "#ECECEC" },
                { tag: "system light", theme: "system", systemIsDark: false, background: "#ECECEC" }
            ]
        }
        function test_pixels(data) {
            compare(Qt.platform.pluginName, "xcb")
            var win = createTemporaryObject(harnessComponent, top)
            win.bar.currentTheme = data.theme
            win.bar.systemIsDark = data.systemIsDark === undefined ? true : data.systemIsDark
            win.visible = true
            verify(waitForRendering(win.bar))
            var closeRect = findChild(win.bar.titleBarButtons, "closeRect")
            mouseMove(win.bar, 300, 16)
            var image = grabImage(win.bar)
            compare([image.width, image.height], [640, 32])
            for (var point of [[300, 16], [5, 5], [450, 30]])
                verify(Qt.colorEqual(image.pixel(point[0], point[1]), data.background),
                       point + ": " + image.pixel(point[0], point[1]))
            // The close button is transparent until hovered: the bar shows through.
            var corner = closeRect.mapToItem(win.bar, 3, 3)
            verify(Qt.colorEqual(image.pixel(corner.x, corner.y), data.background))

            mouseMove(closeRect, closeRect.width / 2, closeRect.height / 2)
            tryVerify(function() { return Qt.colorEqual(closeRect.color, "#E81123") })
            verify(waitForRendering(win.bar))
            image = grabImage(win.bar)
            verify(Qt.colorEqual(image.pixel(corner.x, corner.y), "#E81123"), image.pixel(corner.x, corner.y))
            // The cross is white while hovered: where its bars meet, smoothed but far from the red.
            var centre = closeRect.mapToItem(win.bar, closeRect.width / 2, closeRect.height / 2)
            var pixel = image.pixel(Math.floor(centre.x), Math.floor(centre.y))
            verify(pixel.g > 0.8 && pixel.b > 0.8, pixel)
        }
    }
}
