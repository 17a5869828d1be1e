#pragma once
// Start-up under test. Each application runs in a child process of its own (one Qt application,
// one logger and one control API server per process, as in the program): a parent test starts
// this executable again on one disabled child test, with a folder for the child's data and logs
// and the offscreen platform showing two screens.

#include "testsupport/childprocess.h"

#include "app/application.h"
#include "controlapi/caslogging.h"
#include "controlapi/controlapiserver.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QString>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace AppTest {

namespace fs = std::filesystem;

// Set only in a child: the folder its application keeps its data and logs in.
constexpr const char* ChildFolderVariable = "MALVENT_APP_CHILD";
// The child's command line after the program name, one argument a line.
constexpr const char* ArgumentsVariable = "MALVENT_APP_ARGS";

inline bool InChild()
{
    return !qEnvironmentVariableIsEmpty(ChildFolderVariable);
}

inline fs::path ChildFolder()
{
    return fs::path(qEnvironmentVariable(ChildFolderVariable).toStdString());
}

inline QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Writes the offscreen platform's screens into folder: 1920 x 1080 and, right of it, 1024 x 768,
// both at 96 DPI (the offscreen platform orders its screens by name; the first is primary).
// Returns the platform setting that shows them.
inline std::string TwoScreenPlatform(const fs::path& folder)
{
    const fs::path file = folder / "screens.json";
    std::ofstream(file)
        << R"({"screens":[)"
        << R"({"name":"first","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1},)"
        << R"({"name":"second","x":1920,"y":0,"width":1024,"height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1})"
        << "]}";
    return "offscreen:configfile=" + file.string();
}

// A command line: the program name, then the given arguments.
class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> arguments = {}) : words(std::move(arguments))
    {
        words.insert(words.begin(), "malvent");
        for (std::string& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
    // The arguments of ArgumentsVariable.
    static CommandLine FromEnvironment()
    {
        std::vector<std::string> arguments;
        const QString text = qEnvironmentVariable(ArgumentsVariable);
        for (const QString& argument : text.split('\n', Qt::SkipEmptyParts))
            arguments.push_back(argument.toStdString());
        return CommandLine(std::move(arguments));
    }
    // The argument array points into the words: never copied or moved.
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int Count() const { return static_cast<int>(words.size()); }
    char** Words() { return pointers.data(); }

private:
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

// The text of every log file in folder, in name order.
inline std::string LogText(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".log")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const fs::path& file : files)
        text += TestSupport::ReadFile(file);
    return text;
}

inline fs::path ChildLogFolder(const fs::path& childFolder)
{
    return childFolder / "documents" / "Logs";
}

// Polls the child's log files until the text shows.
inline bool WaitForLog(const std::string& text)
{
    return TestSupport::WaitFor([&] { return LogText(ChildLogFolder(ChildFolder())).find(text) != std::string::npos; });
}

inline std::size_t CountIn(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// The application as a platform layer would make it, over the child's folder: data in "data",
// documents in "documents", logs in "documents/Logs/". The back end is the test's: the start-up
// path goes to a recorder, and on request the control API server starts with its log callback.
class TestApplication : public Application {
public:
    struct Handover {
        QString path;
        QThread* thread = nullptr;
    };

    TestApplication(int argc, char** argv) : Application(argc, argv) {}

    // Knobs, set before initialize.
    bool refuse = false;
    bool startServer = false;
    QUrl document;
    std::function<void(QObject* created)> afterObjectCreated;
    void FailProbes()
    {
        portProbe = [](quint16&, QString& errorText) {
            errorText = QStringLiteral("probe refused by the test");
            return false;
        };
    }

    // What start-up did.
    int preQApplicationCalls = 0;
    int initializePortsCalls = 0;
    int initializeEngineCalls = 0;
    std::vector<Handover> Handovers()
    {
        std::lock_guard guard(handoverLock);
        return handovers;
    }
    quint16 CasPort() const { return casPort; }
    quint16 HttpPort() const { return httpPort; }
    QQmlApplicationEngine* Engine() const { return engine.get(); }
    QQmlComponent* RootPreload() const { return rootPreload.get(); }
    QApplication* QtApplication() const { return qApplication.get(); }
    WebLogBridge* Bridge() const { return webLogBridge.get(); }
    const QString& DataPath() const { return appDataPath; }
    const QString& SaveCachePath() const { return saveCachePath; }
    LoadAngularView& PageStarted() { return loadAngularView; }

protected:
    bool preQApplication() override
    {
        ++preQApplicationCalls;
        return Application::preQApplication();
    }
    bool initializeAfterQAppInstance() override
    {
        if (refuse)
            return false;
        appDataPath = Q(ChildFolder() / "data");
        documentsPath = Q(ChildFolder() / "documents");
        logPath = documentsPath + "/Logs/";
        QDir().mkpath(appDataPath);
        QDir().mkpath(logPath);
        return Application::initializeAfterQAppInstance();
    }
    void initializePorts() override
    {
        ++initializePortsCalls;
        Application::initializePorts();
    }
    void initializeQmlApplicationEngine() override
    {
        ++initializeEngineCalls;
        Application::initializeQmlApplicationEngine();
        rootUrl = document;
    }
    void initializeBackend() override
    {
        Application::initializeBackend();
        startupConfigPathReceiver = [this](const QString& path) {
            std::lock_guard guard(handoverLock);
            handovers.push_back({path, QThread::currentThread()});
        };
        setStartupConfigPath(QString());
    }
    void initializeHttpServer() override
    {
        Application::initializeHttpServer();
        startBackend();
    }
    void startBackend() override
    {
        if (startServer)
            Application::startBackend();
    }
    void onObjectCreated(QObject* object, const QUrl& url) override
    {
        Application::onObjectCreated(object, url);
        if (afterObjectCreated)
            afterObjectCreated(object);
    }

private:
    std::mutex handoverLock;
    std::vector<Handover> handovers;
};

struct ChildRun {
    int exitCode = -1;
    std::string output;
};

// Runs AppChild.<test> in a child over folder, with extra environment entries ("NAME=value").
inline ChildRun RunChild(const std::string& test, const fs::path& folder, std::vector<std::string> environment = {})
{
    fs::create_directories(folder);
    environment.push_back(std::string(ChildFolderVariable) + "=" + folder.string());
    environment.push_back("QT_QPA_PLATFORM=" + TwoScreenPlatform(folder));
    environment.push_back("QML_DISABLE_DISK_CACHE=1");
    // Qt takes the C library's locale from here; the program must still write numbers with a '.'.
    environment.push_back("LC_ALL=C.UTF-8");
    const fs::path output = folder / "child-output.txt";
    ChildRun run;
    const pid_t child = CoreTest::SpawnSelf("AppChild." + test, environment, output.string());
    if (child <= 0)
        return run;
    run.exitCode = CoreTest::WaitExit(child);
    run.output = TestSupport::ReadFile(output);
    return run;
}

inline void ExpectPassed(const ChildRun& run)
{
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

} // namespace AppTest

// Child tests run only when a parent test starts them.
#define APP_CHILD_ONLY()                                                                                               \
    if (!AppTest::InChild())                                                                                           \
    GTEST_SKIP() << "run by its parent test in a process of its own"
