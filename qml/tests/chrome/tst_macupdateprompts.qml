import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2
import "qrc:/qml"

// The macOS update prompts in a 1200 x 800 window, driven through a stand-in updater that records
// the download and install it is asked for.
Item {
    id: top

    Component {
        id: hostComponent
        Window {
            property alias prompts: updatePrompts
            width: 1200
            height: 800
            visible: true
            MacUpdatePrompts { id: updatePrompts; anchors.fill: parent }
        }
    }

    TestCase {
        name: "MacUpdatePrompts"
        when: windowShown

        function init() {
            harness.resetContext()
        }
        function show() {
            var host = createTemporaryObject(hostComponent, top)
            verify(host !== null)
            tryCompare(host.prompts, "width", 1200)
            return host.prompts
        }
        function dialog(prompts, name) {
            var found = findChild(prompts, name)
            verify(found !== null, name)
            return found
        }
        function body(prompts, name) {
            return findChild(dialog(prompts, name).contentItem, "body") || dialog(prompts, name).contentItem
        }
        function click(button) {
            tryVerify(function() { return button.visible && button.width > 0 })
            mouseClick(button, button.width / 2, button.height / 2)
        }

        function test_offer_data() {
            return [
                { tag: "yes", answer: "yes", calls: ["download 2.0.1 https://updates.example.invalid/malvent.pkg"] },
                { tag: "no", answer: "no", calls: [] }
            ]
        }
        function test_offer(data) {
            var prompts = show()
            harness.updater.newVersionAvailable("2.0.1", "https://updates.example.invalid/malvent.pkg")
            var offer = dialog(prompts, "newVersionDialog")
            tryCompare(offer, "opened", true)
            compare(offer.contentItem.text,
                    "New version: 2.0.1\nInstalled version: 1.10.0.62\n\nDo you want to download the update?\n")
            compare(findChild(offer.header, "headerText").text, "New Version Available")
            compare([offer.x, offer.y], [(1200 - offer.width) / 2, (800 - offer.height) / 2])
            click(data.answer === "yes" ? offer.yesButton : offer.noButton)
            tryCompare(offer, "visible", false)
            compare(harness.updater.calls, data.calls)
        }

        function test_second_offer_while_open_switches_the_texts() {
            var prompts = show()
            harness.updater.newVersionAvailable("2.0.1", "https://a.invalid/1")
            var offer = dialog(prompts, "newVersionDialog")
            tryCompare(offer, "opened", true)
            harness.updater.newVersionAvailable("2.0.2", "https://a.invalid/2")
            verify(offer.visible)
            verify(offer.contentItem.text.indexOf("New version: 2.0.2\n") === 0, offer.contentItem.text)
            click(offer.yesButton)
            compare(harness.updater.calls, ["download 2.0.2 https://a.invalid/2"])
        }

        function test_progress_shows_its_fraction() {
            var prompts = show()
            harness.updater.newVersionAvailable("2.0.1", "https://a.invalid/1")
            harness.updater.downloadProgress(42.5)
            var progress = dialog(prompts, "progressDialog")
            tryCompare(progress, "opened", true)
            compare(findChild(progress.header, "headerText").text, "Downloading Update 2.0.1")
            compare(findChild(progress.contentItem, "progressText").text, "42.5%")
            var bar = findChild(progress.contentItem, "progressBar")
            var fill = findChild(progress.contentItem, "progressFill")
            compare(fill.width, 0.425 * fill.parent.width)
            harness.updater.downloadProgress(80)
            compare(findChild(progress.contentItem, "progressText").text, "80%")
            harness.updater.newVersionDownloaded("/tmp/malvent-2.0.1.pkg")
            tryCompare(progress, "visible", false)
            tryCompare(dialog(prompts, "installDialog"), "opened", true)
        }

        function test_download_without_progress_opens_the_install_offer() {
            var prompts = show()
            harness.updater.newVersionDownloaded("/tmp/malvent-2.0.1.pkg")
            var install = dialog(prompts, "installDialog")
            tryCompare(install, "opened", true)
            verify(!dialog(prompts, "progressDialog").visible)
            verify(install.contentItem.text.indexOf("Do you want to install the update?") > 0)
            click(install.yesButton)
            compare(harness.updater.calls, ["install /tmp/malvent-2.0.1.pkg"])
        }

        function test_without_updater_nothing_opens() {
            harness.removeContextProperty("applicationUpdater")
            var prompts = show()
            harness.updater.newVersionAvailable("2.0.1", "https://a.invalid/1")
            harness.updater.downloadProgress(10)
            wait(100)
            for (var name of ["newVersionDialog", "progressDialog", "installDialog"])
                verify(!dialog(prompts, name).visible, name)
        }

        function test_unknown_installed_version() {
            harness.removeContextProperty("currentVersion")
            var prompts = show()
            harness.updater.newVersionAvailable("2.0.1", "https://a.invalid/1")
            var offer = dialog(prompts, "newVersionDialog")
            tryCompare(offer, "opened", true)
            verify(offer.contentItem.text.indexOf("Installed version: Unknown\n") > 0, offer.contentItem.text)
        }
    }
}
