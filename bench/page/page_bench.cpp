// The program's page with 500 loudspeakers and their discovery pushes, in headless Chromium: the
// control API and its discovery handler over the in-memory model, which announces every
// loudspeaker again (a new firmware text each round) 10 times a second, 5,000 pushes a second.
// Measured from the browser's own trace: the page's main thread, its busy share (the time its
// tasks took over the time measured) and its longest task, and how long after the last round the
// list shows it. Baseline, in the same run: a bare page (bench/page/bare.html) on the same
// connection and the same pushes, which only counts them. Run (loopback only):
//   unshare --net --map-root-user bash -c 'ip link set lo up; build/bench/page/page_bench'
#include "topichandlers/device_discovery_handler.h"

#include "app/HttpRequestHandler/malventhttprequesthandler.h"
#include "controlapi/accesssecret.h"
#include "httpserver/httpserver.h"
#include "integration_tests/headlesschromium.h"
#include "support/pushbench.h"
#include "support/qtbenchmain.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace BenchSupport;

constexpr int Loudspeakers = 500;
constexpr int RoundMs = 100;
constexpr int Rounds = 40; // 4 s of pushes

std::string GuidOf(int index)
{
    char text[64];
    std::snprintf(text, sizeof text, "5b0e4f7c-3a43-4c1e-9d55-%012d", index);
    return text;
}

Veyra::CNetDeviceInfo Loudspeaker(int index, int round)
{
    Veyra::CNetDeviceInfo device(GuidOf(index));
    char name[32];
    std::snprintf(name, sizeof name, "T4-%03d", index + 1);
    device.name = name;
    device.className = "tavrin.odalin.t4";
    device.model = "ARRAY-MODEL-A";
    device.manufacturer = "Tavrin Professional";
    device.ip = "127.0." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 2);
    device.version = "2.4.1." + std::to_string(round);
    device.netState = 2;
    device.deviceState = "Running";
    device.connected = true;
    return device;
}

// What the browser's trace says of the renderer's main thread: each top-level task's length.
class MainThreadTrace {
public:
    explicit MainThreadTrace(PageTest::HeadlessChromium& browser) : browser(browser)
    {
        browser.OnEvent([this](const QJsonObject& message) { Take(message); });
    }
    ~MainThreadTrace() { browser.OnEvent({}); }

    bool Start()
    {
        tasks.clear();
        names.clear();
        complete = false;
        const QJsonObject reply =
            browser.Call("Tracing.start", {{"categories", "toplevel,disabled-by-default-devtools.timeline"},
                                           {"transferMode", "ReportEvents"}});
        started = PushClock::now();
        return !reply.contains("error");
    }

    // Ends the trace; the busiest renderer main thread's busy share and longest task.
    bool Stop(double& busyShare, double& longestMs)
    {
        const double measuredUs = std::chrono::duration<double, std::micro>(PushClock::now() - started).count();
        browser.Call("Tracing.end");
        if (!PumpUntil([&] { return complete; }, std::chrono::seconds(60)))
            return false;
        double busiest = -1;
        for (const auto& [thread, lengths] : tasks) {
            if (names[thread] != "CrRendererMain" || lengths.total <= busiest)
                continue;
            busiest = lengths.total;
            busyShare = lengths.total / measuredUs;
            longestMs = lengths.longest / 1000.0;
        }
        return busiest >= 0;
    }

private:
    struct Lengths {
        double total = 0, longest = 0; // µs
    };

    void Take(const QJsonObject& message)
    {
        const QString method = message.value("method").toString();
        if (method == "Tracing.tracingComplete") {
            complete = true;
            return;
        }
        if (method != "Tracing.dataCollected")
            return;
        for (const QJsonValue& value : message.value("params").toObject().value("value").toArray()) {
            const QJsonObject event = value.toObject();
            const auto thread = std::make_pair(event.value("pid").toInteger(), event.value("tid").toInteger());
            const QString name = event.value("name").toString();
            const QString phase = event.value("ph").toString();
            if (phase == "M" && name == "thread_name")
                names[thread] = event.value("args").toObject().value("name").toString();
            else if (phase == "X" && (name == "RunTask" || name == "ThreadControllerImpl::RunTask")) {
                Lengths& lengths = tasks[thread];
                const double length = event.value("dur").toDouble();
                lengths.total += length;
                lengths.longest = std::max(lengths.longest, length);
            }
        }
    }

    PageTest::HeadlessChromium& browser;
    std::map<std::pair<qint64, qint64>, Lengths> tasks;
    std::map<std::pair<qint64, qint64>, QString> names;
    PushClock::time_point started;
    bool complete = false;
};

struct PageFigures {
    double busyShare = 0, longestMs = 0, catchUpMs = 0;
};

void BM_FiveHundredLoudspeakersWithTheirDiscoveryPushes(benchmark::State& state)
{
    // The handler registers with the server and installs its discovery callback in the model.
    ControlApiServer& server = ControlApiServer::GetInstance();
    auto owned = std::make_unique<ControlApiTest::MemoryModel>();
    ControlApiTest::MemoryModel* model = owned.get();
    server.SetModelInterface(std::move(owned));
    for (int i = 0; i < Loudspeakers; ++i)
        model->AddDiscoveredDevice(Loudspeaker(i, 0));
    DeviceDiscoveryHandler::GetInstance().Initialize();
    const auto folder = std::filesystem::temp_directory_path() / ("page-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();

    MalventHttpRequestHandler pageFiles(MALVENT_PAGE_DIR);
    MalventHttpRequestHandler bareFiles(MALVENT_BARE_PAGE_DIR);
    HttpServer pageServer(&pageFiles);
    HttpServer bareServer(&bareFiles);
    pageServer.startListening("127.0.0.1", 0);
    bareServer.startListening("127.0.0.1", 0);
    server.SetPageOrigins({QString("http://127.0.0.1:%1").arg(pageServer.serverPort()),
                           QString("http://127.0.0.1:%1").arg(bareServer.serverPort())});
    server.Start(folder.string(), true, 0, "127.0.0.1", port, folder.string(), 2);

    PageTest::HeadlessChromium browser;
    QString why;
    if (!browser.Start(why)) {
        state.SkipWithError(("headless Chromium cannot start: " + why).toStdString().c_str());
        return;
    }
    const QString query = QString("?casPort=%1&casSecret=%2").arg(port).arg(ControlApiAccess::Secret());
    int round = 0;
    const auto pushRound = [&] {
        ++round;
        const int now = round;
        server.PostToProcessingThread([model, now] {
            for (int i = 0; i < Loudspeakers; ++i)
                model->FireDiscovery(Loudspeaker(i, now), true);
        });
    };
    // Pushes for the time measured, the trace around them; then until the side has caught up.
    const auto measure = [&](const QString& caughtUp, PageFigures& figures) {
        MainThreadTrace trace(browser);
        if (!trace.Start())
            return false;
        const auto start = PushClock::now();
        for (int i = 0; i < Rounds; ++i) {
            pushRound();
            // A round that overran starts the next one at once.
            const auto wait = start + std::chrono::milliseconds(RoundMs * (i + 1)) - PushClock::now();
            PumpEvents(std::max(wait, PushClock::duration::zero()));
        }
        const auto lastRound = PushClock::now();
        const QString last = QString::number(round);
        if (!browser.WaitUntil(QString(caughtUp).replace("%ROUND%", last), 60000))
            return false;
        figures.catchUpMs = std::chrono::duration<double, std::milli>(PushClock::now() - lastRound).count();
        return trace.Stop(figures.busyShare, figures.longestMs);
    };

    PageFigures page, bare;
    for (auto _ : state) {
        // The program's page on its list of loudspeakers.
        if (!browser.Navigate(
                QString("http://127.0.0.1:%1/index.html%2#loudspeakers").arg(pageServer.serverPort()).arg(query)) ||
            !browser.WaitUntil("document.querySelector('mv-loudspeakers .count') && document.querySelector("
                               "'mv-loudspeakers .count').textContent.startsWith('500 loudspeakers')",
                               60000)) {
            state.SkipWithError("the page did not list the loudspeakers");
            break;
        }
        const QString pageCaughtUp =
            "import('/core/store.js').then(m => Array.from(m.store.all('devices').values()).every(r => r.version === "
            "'2.4.1.%ROUND%') && Array.from(document.querySelectorAll('mv-loudspeakers tbody tr[data-guid]'))"
            ".every(r => r.cells[4].textContent === '2.4.1.%ROUND%'))";
        if (!measure(pageCaughtUp, page)) {
            state.SkipWithError("the page did not catch up with the pushes");
            break;
        }
        // The bare page on the same pushes.
        const int before = round;
        if (!browser.Navigate(QString("http://127.0.0.1:%1/bare.html%2").arg(bareServer.serverPort()).arg(query)) ||
            !browser.WaitUntil("window.ready", 30000)) {
            state.SkipWithError("the bare page did not connect");
            break;
        }
        const QString bareCaughtUp = QString("window.received >= %1 * (%ROUND% - %2)").arg(Loudspeakers).arg(before);
        if (!measure(bareCaughtUp, bare)) {
            state.SkipWithError("the bare page did not count every push");
            break;
        }
    }
    state.counters["page_busy_pct"] = page.busyShare * 100;
    state.counters["page_longest_task_ms"] = page.longestMs;
    state.counters["page_catch_up_ms"] = page.catchUpMs;
    state.counters["bare_busy_pct"] = bare.busyShare * 100;
    state.counters["bare_longest_task_ms"] = bare.longestMs;
    state.counters["bare_catch_up_ms"] = bare.catchUpMs;
    state.counters["pushes_per_s"] = Loudspeakers * 1000.0 / RoundMs;

    browser.Navigate("about:blank");
    server.Stop();
    server.SetModelInterface(nullptr);
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_FiveHundredLoudspeakersWithTheirDiscoveryPushes)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

MALVENT_QT_BENCHMARK_MAIN()
