// The application object's collaborators alone: the data folder's layout, the device reach plan
// of the settings, what the shell's page is given and the port choice of the control API's host.

#include "Devices/devicereachstarter.h"
#include "controlapihost.h"
#include "datafolder.h"
#include "programversion.h"
#include "shellpage.h"
#include "utils/loadangularview.h"
#include "utils/portrecoverymanager.h"
#include "utils/utils.h"

#include "testsupport/hloggeroutput.h"
#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Turns a file system path into the QString the tested classes take.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// ---- the data folder

class DataFolderTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override { HLoggerOutput::Get(); }
};

// Old content is planted first, so that emptying can be told from removing: "DefinitionFiles"
// loses its file but keeps the sub-folder "old", while "PresetStorage" loses "nested" itself.
TEST_F(DataFolderTest, StartUpLaysTheFoldersOutAfreshAndKeepsTheRest)
{
    const fs::path data = folder / "data";
    fs::create_directories(data / "DefinitionFiles" / "old");
    fs::create_directories(data / "PresetStorage" / "nested");
    fs::create_directories(data / "MalventUserManual");
    ASSERT_TRUE(TestSupport::WriteFile(data / "DefinitionFiles" / "old" / "stale.xml", "stale"));
    ASSERT_TRUE(TestSupport::WriteFile(data / "PresetStorage" / "nested" / "preset.json", "{}"));
    ASSERT_TRUE(TestSupport::WriteFile(data / "MalventUserManual" / "gone.html", "old manual"));
    // Lies beside the folders that are laid out, so a delete that started one level too high would
    // take it.
    ASSERT_TRUE(TestSupport::WriteFile(data / "project.malvent", "the user's"));

    const DataFolder layout(Q(data));
    EXPECT_EQ(layout.MakeSaveCache(), Q(data / "SaveCache"));
    EXPECT_TRUE(fs::is_directory(data / "SaveCache"));
    EXPECT_EQ(layout.LayOutBackEndFolders(), Q(data / "PresetStorage"));
    layout.RefillUserManual();

    // The stale definition file and the old manual page are gone, their folders stay; the preset
    // store is there and empty; a file of the user's is never touched.
    EXPECT_FALSE(fs::exists(data / "DefinitionFiles" / "old" / "stale.xml"));
    EXPECT_TRUE(fs::is_directory(data / "DefinitionFiles" / "old"));
    EXPECT_FALSE(fs::exists(data / "MalventUserManual" / "gone.html"));
    EXPECT_TRUE(fs::is_directory(data / "PresetStorage"));
    EXPECT_TRUE(fs::is_empty(data / "PresetStorage"));
    // Not made above, so finding it shows that the layout creates the folder itself.
    EXPECT_TRUE(fs::is_directory(data / "firmwareInfo"));
    EXPECT_EQ(TestSupport::ReadFile(data / "project.malvent"), "the user's");

    const fs::path examples = folder / "Examples";
    fs::create_directories(examples / "sub");
    ASSERT_TRUE(TestSupport::WriteFile(examples / "sub" / "old.malvent", "old example"));
    // Static and given its own path: the examples lie outside the data folder here.
    DataFolder::RefillExamples(Q(examples));
    // Unlike the manual's refill, this one removes the sub-folders as well and then makes the top
    // folder again.
    EXPECT_FALSE(fs::exists(examples / "sub"));
    EXPECT_TRUE(fs::is_directory(examples));
}

// Runs each layout step with an empty path and looks for stray folders in the two places where
// they could land.
TEST_F(DataFolderTest, WithoutADataFolderNothingIsLaidOut)
{
    const fs::path working = fs::current_path();
    // With the empty temporary folder as working folder, anything made under a relative path would
    // show up in it.
    fs::current_path(folder);
    // The braces matter: with round ones this line would declare a function.
    const DataFolder none{QString()};
    EXPECT_FALSE(none.IsSet());
    EXPECT_EQ(none.MakeSaveCache(), QString());
    EXPECT_EQ(none.LayOutBackEndFolders(), QString());
    none.RefillUserManual();
    DataFolder::RefillExamples(QString());
    // The working folder belongs to the whole process, so it is put back. The EXPECT checks above
    // do not return early, so this line is reached even when one fails.
    fs::current_path(working);
    // Nothing at the working folder, nothing at the root.
    EXPECT_TRUE(fs::is_empty(folder));
    // An empty path joined with "/SaveCache" would name exactly this folder at the root.
    EXPECT_FALSE(fs::exists("/SaveCache"));
    EXPECT_FALSE(fs::exists("/PresetStorage"));
}

// ---- the device reach plan

TEST(DeviceReachPlanTest, SettingsBecomeAPlanOrTheirReason)
{
    // One pair of settings and the plan expected from it. targetCount counts the targets the plan
    // keeps, not those in the text, and a usable plan may still carry an error.
    struct Case {
        const char* name;
        const char* listener;
        const char* targets;
        bool usable;
        std::size_t targetCount;
        const char* network;
        const char* error; // the start of the reason; empty: none
    };
    const Case cases[] = {
        {"nothing set", "", "127.0.0.1:4100", false, 0, "", ""},
        {"blank listener", "   ", "", false, 0, "", ""},
        {"a listener alone", "127.0.0.1:4100", "", true, 0, "", ""},
        {"targets on loopback", " 127.0.0.1:4100 ", "127.0.0.2:4200,127.0.0.3:4200", true, 2, "lo", ""},
        {"a wrong listener", "127.0.0.1", "", false, 0, "", "Device reach settings refused: "},
        {"a wrong target", "127.0.0.1:4100", "127.0.0.2:0", false, 0, "", "Device reach settings refused: "},
        // No interface of this machine holds the address: the listener stays, the targets go.
        {"targets off every interface", "10.77.0.1:4100", "10.77.0.2:4200", true, 0, "",
         "No network interface holds 10.77.0.1"},
        {"no free port on a foreign address", "10.77.0.1:0", "", false, 0, "",
         "No free port for the device listener on 10.77.0.1"},
    };
    for (const Case& test : cases) {
        // Names the row in a failure message, as all rows share the same checks.
        SCOPED_TRACE(test.name);
        const DeviceReachStarter::Plan plan =
            DeviceReachStarter::MakePlan(QString::fromLatin1(test.listener), QString::fromLatin1(test.targets));
        EXPECT_EQ(plan.usable, test.usable);
        EXPECT_EQ(plan.targets.size(), test.targetCount);
        EXPECT_EQ(plan.network, test.network);
        // The empty case needs its own check: every string starts with the empty one, so
        // startsWith would let an unexpected error pass.
        if (std::string(test.error).empty())
            EXPECT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
        else
            EXPECT_TRUE(plan.error.startsWith(QString::fromLatin1(test.error))) << plan.error.toStdString();
    }
}

// Port 0 asks for any free port; the plan must name a real one, still free to listen on.
TEST(DeviceReachPlanTest, PortZeroBecomesAPortTheListenerCanTake)
{
    const DeviceReachStarter::Plan plan = DeviceReachStarter::MakePlan(QStringLiteral("127.0.0.1:0"), QString());
    // Stops here on failure, since the listener's fields mean something only in a usable plan.
    ASSERT_TRUE(plan.usable) << plan.error.toStdString();
    EXPECT_EQ(plan.listener.address, "127.0.0.1");
    // Must hold before the listen below: with port 0 the system would pick some free port and the
    // check would pass without proving anything.
    ASSERT_NE(plan.listener.port, 0);
    // The probe has let the port go again: the driver's listener can have it.
    QTcpServer listener;
    EXPECT_TRUE(listener.listen(QHostAddress::LocalHost, plan.listener.port)) << listener.errorString().toStdString();
}

// ---- what the shell's page is given

TEST(ShellPageTest, TheAddressCarriesBothPortsAndTheSecret)
{
    // Two different ports, so swapping them would show.
    EXPECT_EQ(ShellPage::Address(9191, 8181, QStringLiteral("c0ffee")).toString().toStdString(),
              "http://127.0.0.1:9191/index.html?casPort=8181&casSecret=c0ffee");
    EXPECT_EQ(ShellPage::Origin(9191).toStdString(), "http://127.0.0.1:9191");
}

TEST(ShellPageTest, OnlyTheRootDocumentCountsAsTheRoot)
{
    const QUrl base(QStringLiteral("file:///opt/malvent/"));
    const struct {
        const char* url;
        const char* root;
        bool isRoot;
    } cases[] = {
        {"qrc:/qml/mainWindows.qml", "qrc:/qml/mainWindows.qml", true},
        {"qrc:/qml/Dialog.qml", "qrc:/qml/mainWindows.qml", false},
        // A relative root is reported resolved against the engine's base.
        {"file:///opt/malvent/shell.qml", "shell.qml", true},
        {"file:///elsewhere/shell.qml", "shell.qml", false},
        // An empty root: the engine reports its base.
        {"file:///opt/malvent/", "", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.url);
        EXPECT_EQ(
            ShellPage::IsRootDocument(QUrl(QString::fromLatin1(test.url)), QUrl(QString::fromLatin1(test.root)), base),
            test.isRoot);
    }
}

TEST(ShellPageTest, TheEngineStepGivesTheShellItsEightProperties)
{
    HLoggerOutput::Get(); // before anything here logs: the screen information does
    // The QML engine needs an application object to exist first.
    CoreTest::EnsureGuiApp();
    QQmlApplicationEngine engine;
    Utils utils;
    LoadAngularView loadAngularView;
    QQmlContext& context = *engine.rootContext();
    ShellPage::SetEngineProperties(context, utils, loadAngularView);
    // A name that was not set gives an invalid QVariant, so this comparison also shows that the
    // property is there.
    EXPECT_EQ(context.contextProperty("PROD_ENV"), QVariant(true));
    EXPECT_EQ(context.contextProperty("BUILD_VARIANT_STR"), QVariant(QString()));
    // Compared by address: the context must hand out the very object, here the shared instance.
    EXPECT_EQ(context.contextProperty("portRecovery").value<QObject*>(), PortRecoveryManager::instance());
    EXPECT_EQ(context.contextProperty("utils").value<QObject*>(), &utils);
    EXPECT_EQ(context.contextProperty("loadAngularView").value<QObject*>(), &loadAngularView);
    EXPECT_NE(context.contextProperty("screenInfo").value<QObject*>(), nullptr);
    EXPECT_EQ(context.contextProperty("currentVersion").toString().toStdString(), ProgramVersion);
    EXPECT_EQ(context.contextProperty("systemResizeAvailable"), QVariant(true));
    // Nothing of the later steps yet.
    EXPECT_FALSE(context.contextProperty("rootHtml").isValid());
}

TEST(ShellPageTest, ThePollReachesTheWebViewAndNothingElse)
{
    HLoggerOutput::Get(); // before anything here logs: the screen information does
    CoreTest::EnsureGuiApp();
    QQmlApplicationEngine engine;
    // Before any document: nothing to reach, nothing fails.
    ShellPage::PollErrorLogs(engine);
    // Both items offer the same function and differ only in objectName, each with a counter of its
    // own on the root. A call that went by the function's name alone would raise "others".
    engine.loadData(R"(import QtQuick
Item {
    property int polls: 0
    property int others: 0
    Item { objectName: "webView"; function pollAndSendErrorLogs() { parent.polls += 1 } }
    Item { objectName: "notTheView"; function pollAndSendErrorLogs() { parent.others += 1 } }
})");
    // Stops here if the document failed to load, as first() on an empty list is not allowed.
    ASSERT_EQ(engine.rootObjects().size(), 1);
    QObject* root = engine.rootObjects().first();
    ShellPage::PollErrorLogs(engine);
    ShellPage::PollErrorLogs(engine);
    // Read without running an event loop: object and caller share a thread, so each poll has run
    // by the time it returns. Two polls give 2.
    EXPECT_EQ(root->property("polls").toInt(), 2);
    EXPECT_EQ(root->property("others").toInt(), 0);
}

// ---- the port choice

TEST(ControlApiHostTest, APortFromTheProbeOrTheFallback)
{
    HLoggerOutput::Get();
    const std::string failure = "initializePorts() failed: no sockets here";
    // The captured log may already hold this line from earlier, so the test counts it first and
    // later expects one more.
    const int failuresBefore = HLoggerOutput::Get().Count(failure);
    // The probe's 40123 differs from the fallback 8090, so the result tells which of the two was
    // used.
    EXPECT_EQ(ControlApiHost::ChoosePort(
                  [](quint16& port, QString&) {
                      port = 40123;
                      return true;
                  },
                  8090),
              40123);
    // The probe fails with a reason: the fallback is returned, and the reason becomes the end of
    // the logged line.
    EXPECT_EQ(ControlApiHost::ChoosePort(
                  [](quint16&, QString& error) {
                      error = QStringLiteral("no sockets here");
                      return false;
                  },
                  8090),
              8090);
    // No probe at all also leads to the fallback.
    EXPECT_EQ(ControlApiHost::ChoosePort(nullptr, 9090), 9090);
    // Waits for the line of the failing probe above, which need not have reached the capture yet.
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor(failure, failuresBefore + 1));
}

} // namespace
