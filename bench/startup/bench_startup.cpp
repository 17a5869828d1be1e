// From a cold start to the page shown: the program (single-instance check, data folder, back end,
// both servers, its window and web view) until the page's LOAD_ANGULAR_VIEW has reached the file
// topic, next to a bare web-view window that only serves and loads the same page. One process per
// iteration, each in fresh folders, on the offscreen platform, in this run.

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
    environment.insert("XDG_RUNTIME_DIR", folder + "/runtime");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QML_DISABLE_DISK_CACHE", "1");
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

void BM_ProgramToLoadAngularView(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        QDir().mkpath(folder.path() + "/runtime");
        QFile::setPermissions(folder.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const fs::path logs = fs::path(folder.path().toStdString()) / "home/Documents/Tavrin Pro/Malvent/Logs";
        QProcess process;
        process.setProcessEnvironment(Environment(folder.path()));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const double seconds = TimeToReady(QStringLiteral(MALVENT_PROGRAM), process,
                                           [&] { return LogHas(logs, "\"Command Received: LOAD_ANGULAR_VIEW\""); });
        if (seconds < 0) {
            state.SkipWithError("the program did not show its page");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_BareWebViewToPageLoaded(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        QProcess process;
        process.setProcessEnvironment(Environment(folder.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        std::string output;
        const double seconds = TimeToReady(QStringLiteral(BARE_WEBVIEW), process, [&] {
            process.waitForReadyRead(1);
            output += process.readAll().toStdString();
            return output.find("loaded") != std::string::npos;
        });
        if (seconds < 0) {
            state.SkipWithError("the bare web view did not load the page");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_ProgramToLoadAngularView)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWebViewToPageLoaded)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
