// The loudspeakers' firmware through the program's own page, end to end: `malvent` started as a user
// starts it beside two simulated loudspeakers, its cloud file store a loopback HTTPS peer trusted
// through an authority made for the test, its internet probe a loopback listener, its firmware key
// the test's own; the page in headless Chromium worked by role and accessible name. One program and
// one browser serve the tests of this file, in order: each leaves the program as the next one needs;
// the program's own update needs only the cloud's index and runs as an entry of its own too.
//
// The cloud's index is fetched from the page; a signed package is downloaded with its progress and
// applied to both loudspeakers, each showing its own progress and then its new version; a download
// is cancelled, one that does not match its hash says so; a skipped version is no longer offered; a
// package changed on disk is refused by name; the program's own newer version is offered. When
// MALVENT_SHOTS_DIR names a folder, the view is photographed into it (light and dark).
#include "accessiblepage.h"
#include "headlesschromium.h"
#include "pageshots.h"
#include "programprocess.h"
#include "spawnedgroup.h"

#include "gateway_testsupport/package_fixture.h"

#include "devicesim/simulateddevice.h"
#include "devicesim/simulator.h"

#include "cloudupdate_testsupport/httppeer.h"

#include "testsupport/tempfolder.h"
#include "testsupport/testcertificates.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using ControlApiTest::WaitForQt;

namespace PageTest {
namespace {

namespace fs = std::filesystem;

// The package's script: the loudspeaker into firmware update with the package's version, seen going
// offline and coming back with it, progress by steps on the way.
const char* const kScript = R"(
CreateProgressStep(2, 'Starting');
CreateProgressStep(3, 'Flashing');
CheckProgress();
if (!ExecuteCommand('fwupdate', '3.1.0', 5)) { ProgressEnd(false, 'fwupdate'); throw 'stop'; }
CheckProgress();
if (!WaitForOffline(30)) { ProgressEnd(false, 'never offline'); throw 'stop'; }
if (!WaitForOnline(60)) { ProgressEnd(false, 'never online'); throw 'stop'; }
SendProgressToClient(95, 'Checking');
var upgraded = VersionCheck();
for (var round = 0; round < 20 && !upgraded; round++) { WaitForOffline(1); upgraded = VersionCheck(); }
ProgressEnd(upgraded, upgraded ? 'Success' : 'version mismatch');
)";

struct Rig {
    TestSupport::TempFolder folder{"malvent-program-firmware"};
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    TestSupport::TestCertificateAuthority authority;
    TestSupport::PemCertificate certificate = authority.Issue("127.0.0.1", "IP:127.0.0.1,DNS:localhost");
    GatewayTest::SigningKey key;
    std::unique_ptr<CloudTest::HttpPeer> store;
    QTcpServer probe;
    std::vector<std::string> environment;
    SpawnedGroup program;
    HeadlessChromium browser;
    bool browserStarted = false;
    QString problem;
    std::string package; // the signed package of version 3.1.0
};

class ProgramFirmware : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureApp("program_firmware_tests");
        rig = new Rig;
        deviceClass.clear(); // the index is served by this rig's store
        DeviceSim::Options options;
        options.count = 2;
        options.guidSeed = 7300;
        options.workFolder = (rig->folder / "devices").string();
        options.firmwareVersion = "2.0.0";
        options.firmwareOfflineMs = 1500;
        rig->simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        if (rig->simulator->Start(error))
            rig->devices = rig->simulator->Devices();
        else
            rig->problem = QString::fromStdString("the simulator did not start: " + error);
        rig->store = std::make_unique<CloudTest::HttpPeer>(&rig->certificate);
        if (!rig->probe.listen(QHostAddress::LocalHost, 0))
            rig->problem = "the probe cannot listen";
        TestSupport::WriteFile(Folder() / "ca.pem", rig->authority.CertificatePem());
        TestSupport::WriteFile(Folder() / "firmware-key.pem", rig->key.PublicPem());
        QProcessEnvironment environment = ProgramEnvironment(Folder());
        environment.insert("MALVENT_INTERNET_PROBE", "127.0.0.1:" + QString::number(rig->probe.serverPort()));
        environment.insert("MALVENT_CLOUD_INFO_URL", rig->store->Url("/file/index.json").toString());
        environment.insert("MALVENT_CLOUD_CA_FILE", QString::fromStdString((Folder() / "ca.pem").string()));
        environment.insert("MALVENT_FW_PUBLIC_KEY_FILE",
                           QString::fromStdString((Folder() / "firmware-key.pem").string()));
        rig->environment = EntriesWithDevices(environment, rig->devices);
        rig->browserStarted = rig->problem.isEmpty() && rig->browser.Start(rig->problem);
    }

    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(rig->devices.empty()) << rig->problem.toStdString();
        ASSERT_TRUE(rig->problem.isEmpty()) << rig->problem.toStdString();
        if (!rig->browserStarted)
            GTEST_SKIP() << "headless Chromium cannot start here: " << rig->problem.toStdString();
        if (!rig->program.Running()) {
            ASSERT_NO_FATAL_FAILURE(StartProgram());
        }
    }

    static const fs::path& Folder() { return rig->folder.Path(); }
    std::string Log() const { return ProgramLog(Folder()); }
    HeadlessChromium& Browser() { return rig->browser; }
    static QString Name(std::size_t i) { return QString::fromStdString(rig->devices.at(i).name); }

    void StartProgram()
    {
        std::string why;
        ASSERT_TRUE(rig->program.Start(MALVENT_PROGRAM, {}, (Folder() / "program.out").string(), why, rig->environment))
            << why;
        ASSERT_TRUE(
            WaitForQt([&] { return Log().find("\"Command Received: LOAD_ANGULAR_VIEW\"") != std::string::npos; },
                      std::chrono::seconds(60)))
            << Log();
    }

    void OpenFirmware()
    {
        std::optional<TestSupport::ControlApiAccess> access;
        ASSERT_TRUE(WaitForQt([&] { return (access = ProgramAccess(Folder())).has_value(); }));
        ASSERT_TRUE(Browser().Navigate("about:blank"));
        ASSERT_TRUE(Browser().Navigate(QString::fromStdString(access->PageUrl()) + "#firmware"));
        ASSERT_TRUE(
            Browser().WaitUntil("document.getElementById('connection-state').dataset.state === 'connected'", 30000))
            << "the page did not connect\n"
            << Log();
        ASSERT_TRUE(page.WaitFor("region", "Firmware"));
    }

    // The class both loudspeakers report, as the page has it from the program's discovery.
    QString DeviceClass()
    {
        const QString read = "import('/core/store.js').then(m => Array.from(m.store.all('devices').values())"
                             ".map(d => d.className).filter(Boolean).join('|'))";
        QString classes;
        WaitOnPage(
            [&] {
                classes = Browser().Evaluate(read).toString();
                return classes.split('|').size() == 2;
            },
            30000);
        return classes.section('|', 0, 0);
    }

    // The cloud's index: three versions of the loudspeakers' class (the signed package, one whose
    // answer waits, one whose bytes do not match their hash) and a newer program.
    void ServeIndex(const QString& className)
    {
        const std::string image(300 * 1024, 'i');
        const std::string files = "[{\"name\": \"image.bin\", \"checksum\": \"" + GatewayTest::Md5(image) + "\"}]";
        const std::string manifest =
            GatewayTest::Manifest(GatewayTest::Md5(kScript), files,
                                  "\"version\": \"3.1.0\", \"minversion\": \"1.0.0\", \"classname\": [\"" +
                                      className.toStdString() + "\"], ");
        GatewayTest::WriteZip(Folder() / "fw.zip", {{"upgrade.js", kScript},
                                                    {"image.bin", image},
                                                    {"Manifest.json", manifest},
                                                    {"Manifest.json.sig", rig->key.Sign(manifest)}});
        rig->package = TestSupport::ReadFile(Folder() / "fw.zip");
        rig->store->Serve("fw-3.1.0.bnd", QByteArray::fromStdString(rig->package));
        rig->store->Serve("fw-3.0.0.bnd", QByteArray(200 * 1024, 'o'));
        rig->store->Serve("fw-2.9.0.bnd", QByteArray(1024, 'b'));
        const QByteArray setup(64 * 1024, 's');
        rig->store->Serve("MalventSetup.exe", setup);
        const auto version = [&](const char* number, const QString& path, const QString& hash, qint64 size) {
            return QJsonObject{
                {"version", number},
                {"bndurl", rig->store->Url(path).toString()},
                {"bndhash", hash},
                {"size", size},
                {"datetime", "12/1/2026 10:00:00 AM"},
                {"minupgradeversion", "0.0.0.0"},
                {"appcompatibility", QJsonArray{QJsonObject{{"app", "nimbrel.malvent"}, {"minversion", "1.0.0.0"}}}}};
        };
        const QJsonObject index{
            {"products",
             QJsonArray{
                 QJsonObject{
                     {"classname", className},
                     {"versions",
                      QJsonArray{
                          version("3.1.0", "/part/fw-3.1.0.bnd", QString::fromStdString(GatewayTest::Md5(rig->package)),
                                  static_cast<qint64>(rig->package.size())),
                          version("3.0.0", "/hold/fw-3.0.0.bnd",
                                  QString::fromStdString(GatewayTest::Md5(std::string(200 * 1024, 'o'))), 200 * 1024),
                          version("2.9.0", "/file/fw-2.9.0.bnd", QString(32, 'a'), 1024)}}},
                 QJsonObject{
                     {"classname", "nimbrel.malvent.win"},
                     {"versions", QJsonArray{version("1.10.0.63", "/file/MalventSetup.exe",
                                                     QString::fromStdString(GatewayTest::Md5(setup.toStdString())),
                                                     setup.size())}}}}}};
        rig->store->Serve("index.json", QJsonDocument(index).toJson());
    }

    // The loudspeakers' class read from the page, once, and the cloud's index for it served: a case
    // that runs first in its process (an entry of its own) does it.
    void KnowTheClassAndServeTheIndex()
    {
        if (!deviceClass.isEmpty())
            return;
        deviceClass = DeviceClass();
        ASSERT_FALSE(deviceClass.isEmpty());
        ASSERT_NO_FATAL_FAILURE(ServeIndex(deviceClass));
    }

    // The cells of the version's row ("<class> <version>") or of a loudspeaker's row, as texts.
    QStringList Cells(const QString& table, const QString& header)
    {
        const auto cell = page.Find("rowheader", header, page.Find("table", table));
        const auto row = cell ? page.Closest(*cell, "tr") : std::nullopt;
        if (!row)
            return {};
        return page.Run(*row, "function () { return Array.from(this.cells).map(c => c.textContent); }")
            .toVariant()
            .toStringList();
    }
    ::testing::AssertionResult WaitCell(const QString& table, const QString& header, int column, const QString& wanted,
                                        int timeoutMs = 30000)
    {
        if (WaitOnPage([&] { return Cells(table, header).value(column) == wanted; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << header.toStdString() << " shows " << Cells(table, header).join(" | ").toStdString();
    }
    std::optional<PageElement> Row(const QString& table, const QString& header)
    {
        const auto cell = page.WaitFor("rowheader", header, page.WaitFor("table", table), 20000);
        return cell ? page.Closest(*cell, "tr") : std::nullopt;
    }
    QString Version(const QString& number) const { return deviceClass + " " + number; }
    // The downloads' outcome line says this (on failure, what it says).
    ::testing::AssertionResult DownloadsSay(const QString& wanted)
    {
        const QString line = "document.querySelector('mv-firmware .downloads-outcome').textContent";
        if (Browser().WaitUntil(line + " === " + Quoted(wanted), 20000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "it says " << Browser().Evaluate(line).toString().toStdString();
    }

    AccessiblePage page{Browser()};
    static Rig* rig;
    static QString deviceClass;
};

Rig* ProgramFirmware::rig = nullptr;
QString ProgramFirmware::deviceClass;

constexpr const char* Versions = "Firmware versions";
constexpr const char* Speakers = "Loudspeakers\u2019 firmware";

TEST_F(ProgramFirmware, APackageFromTheCloudIsDownloadedAndAppliedToTwoLoudspeakersEachShowingItsProgress)
{
    ASSERT_NO_FATAL_FAILURE(OpenFirmware());
    // Before the cloud was asked: the packaged copy, which offers nothing; the loudspeakers' versions.
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-firmware .index-line').textContent.startsWith("
                                    "'The copy kept on this computer')"));
    EXPECT_TRUE(WaitCell(Speakers, Name(0), 3, "2.0.0"));
    EXPECT_TRUE(WaitCell(Speakers, Name(1), 3, "2.0.0"));
    ASSERT_NO_FATAL_FAILURE(KnowTheClassAndServeTheIndex());

    ASSERT_TRUE(page.Click("button", "Check for updates"));
    ASSERT_TRUE(Row(Versions, Version("3.1.0"))) << Log();
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-firmware .index-line').textContent.startsWith("
                                    "'From the cloud, fetched at')"));
    const QString kilobytes = QString::number(qMax(1, qRound(rig->package.size() / 1024.0))) + " kB";
    EXPECT_EQ(Cells(Versions, Version("3.1.0")).mid(1, 4),
              (QStringList{"12/1/2026 10:00:00 AM", kilobytes, "Yes", "Not downloaded"}));
    EXPECT_TRUE(WaitCell(Speakers, Name(0), 4, "3.1.0 (newer)"));

    // The package comes a quarter first: its progress shows until the rest is let through.
    ASSERT_TRUE(page.Click("button", "Download", Row(Versions, Version("3.1.0"))));
    // A quarter of the bytes, as a whole percentage (truncated).
    const auto quarter = [&] {
        const QString shown = Cells(Versions, Version("3.1.0")).value(4);
        return shown == "24 %" || shown == "25 %";
    };
    EXPECT_TRUE(WaitOnPage(quarter, 30000)) << Cells(Versions, Version("3.1.0")).join(" | ").toStdString() << Log();
    const auto bar = page.Find("progressbar", "Download of " + Version("3.1.0"));
    ASSERT_TRUE(bar);
    const int value = page.Run(*bar, "function () { return this.value; }").toInt();
    EXPECT_TRUE(value == 24 || value == 25) << value;
    SavePageShots(Browser(), "firmware-downloading");
    rig->store->Release("fw-3.1.0.bnd");
    EXPECT_TRUE(WaitCell(Versions, Version("3.1.0"), 4, "Downloaded")) << Log();
    EXPECT_TRUE(DownloadsSay("Downloaded " + Version("3.1.0")));
    // In the program's download cache, whole.
    std::vector<fs::path> cached;
    for (const auto& entry : fs::recursive_directory_iterator(Folder() / "data"))
        if (entry.path().filename() == "fw-3.1.0.bnd")
            cached.push_back(entry.path());
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_TRUE(TestSupport::ReadFile(cached.front()) == rig->package);

    // Both loudspeakers chosen, the package applied: each row follows its own update.
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Firmware to apply", Version("3.1.0")); }, 10000));
    ASSERT_TRUE(page.Click("checkbox", "Choose " + Name(0)));
    ASSERT_TRUE(page.Click("checkbox", "Choose " + Name(1)));
    // Every text each row's update shows, as it shows it.
    Browser().Evaluate(
        "window.updateTexts = {}; new MutationObserver(() => {"
        " for (const row of document.querySelectorAll('mv-firmware tr[data-guid]')) {"
        "  const text = row.querySelector('td.update .state').textContent;"
        "  const seen = window.updateTexts[row.dataset.guid] = window.updateTexts[row.dataset.guid] || [];"
        "  if (text && seen[seen.length - 1] !== text) seen.push(text); } })"
        ".observe(document.querySelector('mv-firmware'), {subtree: true, characterData: true, "
        "childList: true});");
    ASSERT_TRUE(page.Click("button", "Apply to the chosen loudspeakers"));
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(WaitCell(Speakers, Name(i), 5, "Updated, runs 3.1.0", 240000)) << Log();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(WaitCell(Speakers, Name(i), 3, "3.1.0"));
        EXPECT_EQ(rig->simulator->Device(i)->FirmwareVersion(), "3.1.0");
        EXPECT_EQ(rig->simulator->Device(i)->FirmwareUpdates(), 1u);
        QStringList seen;
        const QJsonArray texts =
            QJsonDocument::fromJson(Browser()
                                        .Evaluate("JSON.stringify(window.updateTexts[" +
                                                  Quoted(QString::fromStdString(rig->devices[i].guid)) + "] || [])")
                                        .toString()
                                        .toUtf8())
                .array();
        for (const QJsonValue& text : texts)
            seen.push_back(text.toString());
        // Its own progress on the way (a step between the start and the end), then its end.
        const auto step = std::find_if(seen.begin(), seen.end(), [](const QString& t) {
            const int percent = t.section(' ', 0, 0).toInt();
            return t.contains(" % \u2014 ") && percent > 0 && percent < 100;
        });
        EXPECT_NE(step, seen.end()) << seen.join(" / ").toStdString();
        EXPECT_EQ(seen.value(seen.size() - 1).toStdString(), "Updated, runs 3.1.0") << seen.join(" / ").toStdString();
        const auto bar = page.Find("progressbar", "Update of " + Name(i));
        ASSERT_TRUE(bar);
        EXPECT_EQ(page.Run(*bar, "function () { return this.value; }").toInt(), 100);
    }
    EXPECT_TRUE(WaitCell(Speakers, Name(0), 4, "3.1.0 (runs it or newer)"));
    SavePageShots(Browser(), "firmware-applied");
}

TEST_F(ProgramFirmware, ADownloadIsCancelledAndOneThatDoesNotMatchItsHashSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(OpenFirmware());
    ASSERT_FALSE(deviceClass.isEmpty()) << "the test before reads the loudspeakers' class";
    ASSERT_TRUE(page.Click("button", "Check for updates"));
    ASSERT_TRUE(Row(Versions, Version("3.0.0")));
    EXPECT_TRUE(WaitCell(Versions, Version("3.1.0"), 4, "Downloaded")) << "the record outlives the page";

    ASSERT_TRUE(page.Click("button", "Download", Row(Versions, Version("3.0.0"))));
    EXPECT_TRUE(WaitCell(Versions, Version("3.0.0"), 4, "0 %"));
    ASSERT_TRUE(WaitOnPage([&] { return page.Click("button", "Cancel downloads"); }, 5000));
    EXPECT_TRUE(WaitCell(Versions, Version("3.0.0"), 4, "Cancelled")) << Log();
    EXPECT_TRUE(DownloadsSay("The download of " + Version("3.0.0") + " was cancelled"));

    ASSERT_TRUE(page.Click("button", "Download", Row(Versions, Version("2.9.0"))));
    EXPECT_TRUE(WaitCell(Versions, Version("2.9.0"), 4, "Failed: Download Failure, file is invalid or inaccessible"))
        << Log();
    EXPECT_TRUE(DownloadsSay("The download of " + Version("2.9.0") +
                             " failed: Download Failure, file is invalid or inaccessible"));
    // Neither is offered for applying.
    const auto choice = page.Find("combobox", "Firmware to apply");
    ASSERT_TRUE(choice);
    EXPECT_EQ(
        page.Run(*choice, "function () { return Array.from(this.options).map(o => o.text).join('|'); }").toString(),
        Version("3.1.0"));
    rig->store->Release("fw-3.0.0.bnd");
}

TEST_F(ProgramFirmware, ASkippedVersionIsNoLongerOfferedAndAChangedPackageIsRefusedByName)
{
    ASSERT_NO_FATAL_FAILURE(OpenFirmware());
    ASSERT_FALSE(deviceClass.isEmpty()) << "the first test reads the loudspeakers' class";
    ASSERT_TRUE(page.Click("button", "Check for updates"));
    auto row = Row(Versions, Version("3.1.0"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(WaitCell(Speakers, Name(0), 4, "3.1.0 (runs it or newer)"));
    ASSERT_TRUE(page.Click("button", "Skip this version", row));
    // The skip is kept by the program: a page opened later sees it.
    const fs::path skipped = Folder() / "data" / "Tavrin Pro" / "Malvent" / "updateData" / "skippedUpdates.json";
    ASSERT_NO_FATAL_FAILURE(OpenFirmware());
    // The index the cloud gave last, kept by the program.
    ASSERT_TRUE(Row(Versions, Version("3.1.0")))
        << Browser().Evaluate("document.querySelector('mv-firmware').textContent").toString().toStdString();
    EXPECT_TRUE(WaitCell(Speakers, Name(0), 4, "3.0.0 (runs it or newer)")) << TestSupport::ReadFile(skipped);
    EXPECT_TRUE(page.WaitFor("button", "Offer it again", Row(Versions, Version("3.1.0"))));
    ASSERT_TRUE(page.Click("button", "Offer it again", Row(Versions, Version("3.1.0"))));
    EXPECT_TRUE(WaitCell(Speakers, Name(0), 4, "3.1.0 (runs it or newer)"));

    // The downloaded package changed on disk: the program refuses it and the page says for whom.
    std::vector<fs::path> packages;
    for (const auto& entry : fs::recursive_directory_iterator(Folder() / "data"))
        if (entry.path().filename() == "fw-3.1.0.bnd")
            packages.push_back(entry.path());
    ASSERT_EQ(packages.size(), 1u) << Log();
    ASSERT_TRUE(TestSupport::WriteFile(packages.front(), "changed"));
    ASSERT_TRUE(WaitOnPage([&] { return page.Choose("Firmware to apply", Version("3.1.0")); }, 10000));
    ASSERT_TRUE(page.Click("checkbox", "Choose " + Name(1)));
    ASSERT_TRUE(page.Click("button", "Apply to the chosen loudspeakers"));
    EXPECT_TRUE(
        WaitCell(Speakers, Name(1), 5, "Failed: Firmware update failed: file is invalid or inaccessible (status 400)"));
    EXPECT_TRUE(Browser().WaitUntil(
        "Array.from(document.querySelectorAll('mv-firmware p.outcome')).some(p => "
        "p.textContent === " +
        Quoted(Name(1) + ": Firmware update failed: file is invalid or inaccessible (status 400)") + ")"));
    // The program forgot it: it is to be downloaded again.
    EXPECT_TRUE(WaitCell(Versions, Version("3.1.0"), 4, "Not downloaded"));
    EXPECT_EQ(rig->simulator->Device(1)->FirmwareUpdates(), 1u);
}

// Needs only the cloud's index: an entry of its own.
TEST_F(ProgramFirmware, ANewerProgramIsOfferedDownloadedAndCanBeSkipped)
{
    ASSERT_NO_FATAL_FAILURE(OpenFirmware());
    ASSERT_NO_FATAL_FAILURE(KnowTheClassAndServeTheIndex());
    ASSERT_TRUE(page.Click("button", "Check for updates"));
    const auto offer = page.WaitFor("region", "Software update", std::nullopt, 20000);
    ASSERT_TRUE(offer);
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-firmware .software-offer p').textContent === "
                                    "'Malvent 1.10.0.63 is available; this is 1.10.0.62. Released 12/1/2026 10:00:00 "
                                    "AM.'"));
    // The program's own entry is not a loudspeaker's firmware.
    EXPECT_EQ(page.Count("rowheader", "nimbrel.malvent.win 1.10.0.63"), 0);
    SavePageShots(Browser(), "firmware-offer");
    ASSERT_TRUE(page.Click("button", "Download Malvent 1.10.0.63", offer));
    EXPECT_TRUE(page.WaitFor("button", "Install and restart", offer, 20000)) << Log();
    ASSERT_TRUE(page.Click("button", "Skip this version", offer));
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-firmware .software-offer').hidden === true"));
    // Offered again once the skip is taken back (the program keeps it in its skipped versions).
    EXPECT_TRUE(Browser()
                    .Evaluate("import('/sources/firmware.js').then(m => m.unskipVersion('nimbrel.malvent.win'))"
                              ".then(() => true, () => false)")
                    .toBool());
    EXPECT_TRUE(Browser().WaitUntil("document.querySelector('mv-firmware .software-offer').hidden === false"));
}

} // namespace
} // namespace PageTest
