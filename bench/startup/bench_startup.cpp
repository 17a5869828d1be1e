// From a cold start to the page shown: the program (single-instance check, data folder, back end,
// both servers, its window and web view) until the page's LOAD_ANGULAR_VIEW has reached the file
// topic, next to a bare web-view window that only serves the same page and takes its first request
// (LOAD_ANGULAR_VIEW) on a WebSocket of its own; each alone, and both in turns. One process per
// start, each in fresh folders, on the offscreen platform, in this run.

#include "support/qtbenchmain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

QProcessEnvironment Environment(const QString& folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", folder + "/home");
    environment.insert("XDG_DATA_HOME", folder + "/data");
    environment.insert("XDG_CONFIG_HOME", folder + "/config");
    environment.insert("XDG_STATE_HOME", folder + "/state");
    // A fresh cache folder keeps each start cold; the documents compiled into the program stay in
    // use, as at a user's start (disabling the disk cache would drop them too).
    environment.insert("XDG_CACHE_HOME", folder + "/cache");
    environment.insert("XDG_RUNTIME_DIR", folder + "/runtime");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return environment;
}

bool LogHas(const fs::path& folder, const std::string& text)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::ifstream in(entry.path());
        std::stringstream content;
        content << in.rdbuf();
        if (content.str().find(text) != std::string::npos)
            return true;
    }
    return false;
}

// Runs program until ready() holds; the seconds it took, or a negative number on failure.
template <class Ready>
double TimeToReady(const QString& program, QProcess& process, Ready ready)
{
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return -1;
    while (!ready()) {
        if (process.state() == QProcess::NotRunning || timer.elapsed() > 60000)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    process.kill();
    process.waitForFinished(10000);
    return seconds;
}

// A fresh temporary folder with the program's private runtime folder in it.
void MakeRuntimeFolder(const QTemporaryDir& folder)
{
    QDir().mkpath(folder.path() + "/runtime");
    QFile::setPermissions(folder.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// One start of program in fresh folders until its merged output holds `text`: the seconds it
// took, or a negative number on failure.
double SecondsUntilOutput(const QString& program, const std::string& text)
{
    QTemporaryDir folder;
    MakeRuntimeFolder(folder);
    QProcess process;
    process.setProcessEnvironment(Environment(folder.path()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    std::string output;
    return TimeToReady(program, process, [&] {
        process.waitForReadyRead(1);
        output += process.readAll().toStdString();
        return output.find(text) != std::string::npos;
    });
}

// Times program in fresh folders each iteration until its merged output holds `text`.
void TimeUntilOutput(benchmark::State& state, const QString& program, const std::string& text, const char* failure)
{
    for (auto _ : state) {
        const double seconds = SecondsUntilOutput(program, text);
        if (seconds < 0) {
            state.SkipWithError(failure);
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// One cold start of the program until the page's LOAD_ANGULAR_VIEW is in its log.
double ProgramSecondsToLoadAngularView()
{
    QTemporaryDir folder;
    MakeRuntimeFolder(folder);
    const fs::path logs = fs::path(folder.path().toStdString()) / "state/malvent/Logs";
    QProcess process;
    process.setProcessEnvironment(Environment(folder.path()));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    return TimeToReady(QStringLiteral(MALVENT_PROGRAM), process,
                       [&] { return LogHas(logs, "\"Command Received: LOAD_ANGULAR_VIEW\""); });
}

double BareSecondsToFirstRequest()
{
    return SecondsUntilOutput(QStringLiteral(BARE_WEBVIEW), "first request");
}

void BM_ProgramToLoadAngularView(benchmark::State& state)
{
    for (auto _ : state) {
        const double seconds = ProgramSecondsToLoadAngularView();
        if (seconds < 0) {
            state.SkipWithError("the program did not show its page");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// The program and the bare web view in turns, the one that goes first swapped every iteration:
// whatever the machine does to one start for a while it does to the other, so the ratio holds
// from run to run at a load where two runs one after the other do not. Each iteration is one
// start of each; the counters are their mean times.
void BM_StartupInTurns(benchmark::State& state)
{
    double program = 0;
    double bare = 0;
    bool programFirst = true;
    for (auto _ : state) {
        double programSeconds = -1;
        double bareSeconds = -1;
        if (programFirst) {
            programSeconds = ProgramSecondsToLoadAngularView();
            bareSeconds = BareSecondsToFirstRequest();
        } else {
            bareSeconds = BareSecondsToFirstRequest();
            programSeconds = ProgramSecondsToLoadAngularView();
        }
        if (programSeconds < 0 || bareSeconds < 0) {
            state.SkipWithError(programSeconds < 0 ? "the program did not show its page"
                                                   : "the bare web view's page sent no first request");
            return;
        }
        programFirst = !programFirst;
        program += programSeconds;
        bare += bareSeconds;
        state.SetIterationTime(programSeconds + bareSeconds);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["program_ms"] = benchmark::Counter(program * 1000 / iterations);
    state.counters["bare_ms"] = benchmark::Counter(bare * 1000 / iterations);
    state.counters["ratio"] = benchmark::Counter(bare > 0 ? program / bare : 0);
}

// The same start until the splash has faded out and the window is revealed (the shell's console
// line); it includes the splash's fixed 1150 ms of delays and fades.
void BM_ProgramToSplashComplete(benchmark::State& state)
{
    TimeUntilOutput(state, QStringLiteral(MALVENT_PROGRAM),
                    "Splash complete - restoring main window geometry and revealing",
                    "the program's splash did not complete");
}

// The baseline of both: the bare web view until the page's LOAD_ANGULAR_VIEW reaches it.
void BM_BareWebViewToFirstRequest(benchmark::State& state)
{
    TimeUntilOutput(state, QStringLiteral(BARE_WEBVIEW), "first request",
                    "the bare web view's page sent no first request");
}

BENCHMARK(BM_ProgramToLoadAngularView)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramToSplashComplete)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWebViewToFirstRequest)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupInTurns)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace

MALVENT_QT_BENCHMARK_MAIN()
