#include "shellharness.h"

#include "testsupport/virtualdisplay.h"

#include <QMutex>
#include <QtQuickTest>
#include <QtWebView/QtWebView>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What console.log wrote, kept for the harness; everything still reaches the normal output.
QMutex logMutex;
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

void CaptureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        QMutexLocker lock(&logMutex);
        capturedLog.append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

namespace ShellTests {

// The test logger installs its handler as each test case starts: ours goes in front of it.
void CaptureLog()
{
    const QtMessageHandler current = qInstallMessageHandler(CaptureMessage);
    if (current != CaptureMessage)
        previousHandler = current;
}

QStringList TakeLog()
{
    QMutexLocker lock(&logMutex);
    QStringList taken;
    taken.swap(capturedLog);
    return taken;
}

} // namespace ShellTests

namespace {

class ShellTestSetup : public QObject {
    Q_OBJECT
    QTemporaryDir configFolder;
    const ShellTests::RunnerHooks& hooks;

public:
    explicit ShellTestSetup(const ShellTests::RunnerHooks& hooks) : hooks(hooks) {}

public slots:
    void applicationAvailable()
    {
        // The stored window geometry goes to a folder of this run only.
        qputenv("XDG_CONFIG_HOME", configFolder.path().toLocal8Bit());
        QCoreApplication::setOrganizationName("Tavrin Chrome Test");
        QCoreApplication::setApplicationName("Malvent Chrome Test");
        qmlRegisterType<SafeAreaStandIn>("SafeArea", 1, 0, "SafeArea");
        qmlRegisterType<MacWindowDouble>("CustomQuickWindow", 2, 12, "CustomQuickWindow");
        qmlRegisterRevision<QQuickWindow, 2>("CustomQuickWindow", 2, 12);
        qmlRegisterRevision<QWindow, 2>("CustomQuickWindow", 2, 12);
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty("harness", new ShellTestHarness(engine));
        if (hooks.engineAvailable)
            hooks.engineAvailable(engine);
    }
};

} // namespace

int ShellTests::RunQuickTests(int argc, char** argv, const char* name, const char* sourceDir, const RunnerHooks& hooks)
{
    if (argc > 1 && std::strcmp(argv[1], "--virtual-display") == 0) {
        std::vector<std::string> words = TestSupport::VirtualDisplayPrefix();
        if (words.empty()) {
            std::fprintf(stderr, "xvfb-run or flock is missing: the virtual-display tests cannot run\n");
            return 1;
        }
        // The lock stays with flock alone: a display server left behind by a killed run must not
        // keep every other window test of the machine waiting.
        words.insert(words.begin() + 1, "-o");
        words.push_back(argv[0]);
        words.push_back("-platform");
        words.push_back("xcb");
        for (int i = 2; i < argc; ++i)
            words.push_back(argv[i]);
        std::vector<char*> execArgs;
        for (std::string& word : words)
            execArgs.push_back(word.data());
        execArgs.push_back(nullptr);
        execvp(execArgs[0], execArgs.data());
        std::perror("execvp");
        return 1;
    }
    if (hooks.beforeApplication)
        hooks.beforeApplication();
    // The native web view's tests run the web engine behind Qt WebView; it starts before the
    // application object.
    if (qEnvironmentVariableIsSet("MALVENT_CHROME_WEB_VIEW")) {
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the engine refuses root otherwise
        QtWebView::initialize();
    }
    ShellTestSetup setup(hooks);
    return quick_test_main_with_setup(argc, argv, name, sourceDir, &setup);
}

#include "shellharness.moc"
