// The program's page with 500 loudspeakers and their discovery pushes, in headless Chromium: the
// control API and its discovery handler over the in-memory model, which announces every
// loudspeaker again (a new firmware text each round) 10 times a second, 5,000 pushes a second.
// Measured from the browser's own trace: the page's main thread, its busy share (the time its
// tasks took over the time measured) and its longest task, and how long after the last round the
// list shows it. Baseline, in the same run: a bare page (bench/page/bare.html) on the same
// connection and the same pushes, which only counts them. The venue view with 500 speakers, and the
// meters view with 500 loudspeakers whose meters move 10 times a second, are measured the same way
// (below). Run (loopback only):
//   unshare --net --map-root-user bash -c 'ip link set lo up; build/bench/page/page_bench'
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "topichandlers/device_discovery_handler.h"
#include "topichandlers/param_handler.h"
#include "topichandlers/veyrahandler.h"
#include "venue/capabilities.h"

#include "app/HttpRequestHandler/malventhttprequesthandler.h"
#include "controlapi/accesssecret.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/messagehandler.h"
#include "httpserver/httpserver.h"
#include "integration_tests/headlesschromium.h"
#include "support/pushbench.h"
#include "support/qtbenchmain.h"
#include "venue/VenueDataModel/newstructuredata.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
        for (auto& [thread, spans] : tasks) {
            if (names[thread] != "CrRendererMain")
                continue;
            // A task the trace names twice, or one inside another, counts once: the spans are merged.
            std::sort(spans.begin(), spans.end());
            double total = 0, longest = 0, begin = 0, end = -1;
            for (const auto& [from, to] : spans) {
                if (from > end) {
                    total += std::max(end - begin, 0.0);
                    longest = std::max(longest, end - begin);
                    begin = from;
                }
                end = std::max(end, to);
            }
            total += std::max(end - begin, 0.0);
            longest = std::max(longest, end - begin);
            if (total <= busiest)
                continue;
            busiest = total;
            busyShare = total / measuredUs;
            longestMs = longest / 1000.0;
        }
        return busiest >= 0;
    }

private:
    using Spans = std::vector<std::pair<double, double>>; // [start, end) in µs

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
                const double start = event.value("ts").toDouble();
                tasks[thread].emplace_back(start, start + event.value("dur").toDouble());
            }
        }
    }

    PageTest::HeadlessChromium& browser;
    std::map<std::pair<qint64, qint64>, Spans> tasks;
    std::map<std::pair<qint64, qint64>, QString> names;
    PushClock::time_point started;
    bool complete = false;
};

struct PageFigures {
    double busyShare = 0, longestMs = 0, catchUpMs = 0;
};

// The control API on a free port of loopback, and the page's and the bare page's files each on an
// HTTP server of its own, both admitted as the API's pages.
struct PageServers {
    PageServers(ControlApiServer& server, const std::filesystem::path& folder)
        : pageFiles(MALVENT_PAGE_DIR),
          bareFiles(MALVENT_BARE_PAGE_DIR),
          page(&pageFiles),
          bare(&bareFiles)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        page.startListening("127.0.0.1", 0);
        bare.startListening("127.0.0.1", 0);
        server.SetPageOrigins({QString("http://127.0.0.1:%1").arg(page.serverPort()),
                               QString("http://127.0.0.1:%1").arg(bare.serverPort())});
        server.Start(folder.string(), true, 0, "127.0.0.1", port, folder.string(), 2);
    }
    // What a page's address carries to reach the API.
    QString Query() const { return QString("?casPort=%1&casSecret=%2").arg(port).arg(ControlApiAccess::Secret()); }

    quint16 port = 0;
    MalventHttpRequestHandler pageFiles, bareFiles;
    HttpServer page, bare;
};

// The browser, or the benchmark skipped with the reason it cannot start.
bool StartBrowser(PageTest::HeadlessChromium& browser, benchmark::State& state)
{
    QString why;
    if (browser.Start(why))
        return true;
    state.SkipWithError(("headless Chromium cannot start: " + why).toStdString().c_str());
    return false;
}

// A round of pushes every RoundMs for Rounds rounds, the browser's trace around them; then the time
// until `caughtUp` (its "%ROUND%" the last round's number) holds in the page.
bool MeasureRounds(PageTest::HeadlessChromium& browser, const std::function<int()>& pushRound, const QString& caughtUp,
                   PageFigures& figures)
{
    MainThreadTrace trace(browser);
    if (!trace.Start())
        return false;
    const auto start = PushClock::now();
    int last = 0;
    for (int i = 0; i < Rounds; ++i) {
        last = pushRound();
        // A round that overran starts the next one at once.
        const auto wait = start + std::chrono::milliseconds(RoundMs * (i + 1)) - PushClock::now();
        PumpEvents(std::max(wait, PushClock::duration::zero()));
    }
    const auto lastRound = PushClock::now();
    if (!browser.WaitUntil(QString(caughtUp).replace("%ROUND%", QString::number(last)), 60000))
        return false;
    figures.catchUpMs = std::chrono::duration<double, std::milli>(PushClock::now() - lastRound).count();
    return trace.Stop(figures.busyShare, figures.longestMs);
}

void BM_FiveHundredLoudspeakersWithTheirDiscoveryPushes(benchmark::State& state)
{
    // The handler registers with the server and installs its discovery callback in the model.
    ControlApiServer& server = ControlApiServer::GetInstance();
    auto owned = std::make_unique<ControlApiTest::MemoryModel>();
    ControlApiTest::MemoryModel* model = owned.get();
    server.SetModelInterface(std::move(owned));
    for (int i = 0; i < Loudspeakers; ++i)
        model->AddDiscoveredDevice(Loudspeaker(i, 0));
    DeviceDiscoveryHandler::GetInstance().Initialize(ControlApiServer::GetInstance());
    const auto folder = std::filesystem::temp_directory_path() / ("page-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    PageServers servers(server, folder);

    PageTest::HeadlessChromium browser;
    if (!StartBrowser(browser, state))
        return;
    const QString query = servers.Query();
    int round = 0;
    const auto pushRound = [&] {
        const int now = ++round;
        server.PostToProcessingThread([model, now] {
            for (int i = 0; i < Loudspeakers; ++i)
                model->FireDiscovery(Loudspeaker(i, now), true);
        });
        return now;
    };
    // Pushes for the time measured, the trace around them; then until the side has caught up.
    const auto measure = [&](const QString& caughtUp, PageFigures& figures) {
        return MeasureRounds(browser, pushRound, caughtUp, figures);
    };

    PageFigures page, bare;
    for (auto _ : state) {
        // The program's page on its list of loudspeakers.
        if (!browser.Navigate(
                QString("http://127.0.0.1:%1/index.html%2#loudspeakers").arg(servers.page.serverPort()).arg(query)) ||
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
        if (!browser.Navigate(QString("http://127.0.0.1:%1/bare.html%2").arg(servers.bare.serverPort()).arg(query)) ||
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

// ---- The venue view with 500 speakers ------------------------------------------------------------
// A venue of 5 system groups of 10 positions of 10 speakers, each speaker paired with one of the
// 500 loudspeakers and online, on the venue view. Each round every loudspeaker is announced again
// (5,000 pushes a second) and every position moves (500 venue pushes a second). Measured as above,
// and how long the view takes to show the whole venue after it is opened. Baseline, in the same
// run: the bare page reading the same venue parameters in one request and counting the same
// pushes.
constexpr int VenueGroups = 5;
constexpr int GroupPositions = 10;
constexpr int PositionSpeakers = 10;
const QString VenueModelId = "0278f74f-da4c-4cbc-b99f-ec12a6d0cc28";

struct VenueFigures : PageFigures {
    double shownMs = 0;
};

std::string VenueId(char kind, int index)
{
    char text[64];
    std::snprintf(text, sizeof text, "7c1d%c000-3a43-4c1e-9d55-%012d", kind, index);
    return text;
}

// The venue's parameters the view follows, as a GET_PARAMETERS list.
QJsonArray VenueParameters(const std::vector<std::string>& speakers)
{
    QJsonArray list;
    const auto add = [&](const QString& guid, const QString& path) {
        list.append(QJsonObject{{"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", path}}}, {"format", "string"}});
    };
    add(VenueModelId, "venue/systemgroups");
    add(VenueModelId, "venue/usergroups");
    int speaker = 0;
    for (int g = 0; g < VenueGroups; ++g) {
        const QString group = "venue/systemgroups/" + QString::fromStdString(VenueId('g', g));
        for (const char* leaf : {"name", "grouptype", "groupcolor", "symmetry", "hwlinked", "configuration",
                                 "deviceids", "subdeviceids", "index", "positions"})
            add(VenueModelId, group + "/" + leaf);
        for (int p = 0; p < GroupPositions; ++p) {
            const QString position =
                group + "/positions/" + QString::fromStdString(VenueId('p', g * GroupPositions + p));
            for (const char* leaf : {"name", "xpos", "ypos", "orientation", "devicetypela", "devicetypesub", "devices"})
                add(VenueModelId, position + "/" + leaf);
            for (int s = 0; s < PositionSpeakers; ++s, ++speaker) {
                const QString id = QString::fromStdString(speakers[static_cast<std::size_t>(speaker)]);
                add(VenueModelId, position + "/devices/" + id + "/ismatched");
                add(VenueModelId, position + "/devices/" + id + "/matchedguid");
                add(id, "/configuration/device/name");
            }
        }
    }
    return list;
}

void BM_VenueOfFiveHundredSpeakersWithItsPushes(benchmark::State& state)
{
    ControlApiServer& server = ControlApiServer::GetInstance();
    auto owned = std::make_unique<ControlApiTest::MemoryModel>();
    ControlApiTest::MemoryModel* model = owned.get();
    server.SetModelInterface(std::move(owned));
    const auto folder = std::filesystem::temp_directory_path() / ("page-venue-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    // The venue, its speakers' devices and their loudspeakers, each pair online.
    VenueModelExecutor& venue = VenueModelExecutor::GetInstance();
    venue.LoadVenueDefinition(QString::fromStdString(folder.string()), ":/venue-model.json");
    std::vector<std::string> speakers;
    std::vector<NewPositionData> positions;
    for (int g = 0; g < VenueGroups; ++g) {
        NewSystemGroupData group;
        group.id = QString::fromStdString(VenueId('g', g));
        group.name = QString("Group %1").arg(g + 1);
        group.groupType = 0;
        group.hwLinked = true;
        group.color = 0x1b6fcc + g * 0x203000;
        venue.CreateSystemGroup(group);
        for (int p = 0; p < GroupPositions; ++p) {
            NewPositionData position;
            position.id = QString::fromStdString(VenueId('p', g * GroupPositions + p));
            position.systemGroupId = group.id;
            position.name = QString("Hang %1.%2").arg(g + 1).arg(p + 1);
            position.xpos = p * 140;
            position.ypos = g * 120;
            venue.CreatePosition(position);
            positions.push_back(position);
            for (int s = 0; s < PositionSpeakers; ++s) {
                const int index = static_cast<int>(speakers.size());
                speakers.push_back(VenueId('s', index));
                const QString speaker = QString::fromStdString(speakers.back());
                venue.CreateSpeaker(speaker, position.id, group.id, SectionType::MAINS, "ARRAY-MODEL-A");
                venue.SetParameterString(VDMUtils::GetSpeakerParamPath(group.id, position.id, speaker, "ismatched"),
                                         "1");
                venue.SetParameterString(VDMUtils::GetSpeakerParamPath(group.id, position.id, speaker, "matchedguid"),
                                         QString::fromStdString(GuidOf(index)));
                model->AddDevice(speakers.back(), speakers.back(),
                                 {{"/configuration/device/name", std::to_string(100 + index)}});
                model->AddDiscoveredDevice(Loudspeaker(index, 0));
                model->MatchDevice(speakers.back(), GuidOf(index), false);
                model->GoOnline(speakers.back(), false, 50, 2000, false, 1);
            }
        }
    }
    DeviceDiscoveryHandler::GetInstance().Initialize(ControlApiServer::GetInstance());
    ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                           {ParameterSourceRegistry::GetInstance(),
                                            ParameterSubscriptionEngine::GetInstance(), ParameterService::GetInstance(),
                                            InternalEventBus::GetInstance()});
    VeyraHandler::GetInstance().Initialize(ControlApiServer::GetInstance(), Capabilities::GetInstance(),
                                           InternalEventBus::GetInstance(), MALVENT_RESOURCES_DIR,
                                           MALVENT_RESOURCES_DIR "/device-definitions/capability-library.json");

    PageServers servers(server, folder);

    PageTest::HeadlessChromium browser;
    if (!StartBrowser(browser, state))
        return;
    const QString query = servers.Query();
    int round = 0;
    const auto pushRound = [&] {
        const int now = ++round;
        server.PostToProcessingThread([model, now, &positions, &venue] {
            for (int i = 0; i < VenueGroups * GroupPositions * PositionSpeakers; ++i)
                model->FireDiscovery(Loudspeaker(i, now), true);
            for (const NewPositionData& position : positions)
                venue.SetParameterDouble(VDMUtils::GetPositionParamPath(position.systemGroupId, position.id, "xpos"),
                                         position.xpos + now);
        });
        return now;
    };
    const auto measure = [&](const QString& caughtUp, PageFigures& figures) {
        return MeasureRounds(browser, pushRound, caughtUp, figures);
    };

    const QJsonArray parameters = VenueParameters(speakers);
    const int speakerCount = static_cast<int>(speakers.size());
    VenueFigures page, bare;
    for (auto _ : state) {
        // The program's page on its venue: until every speaker shows its online loudspeaker.
        const auto opened = PushClock::now();
        if (!browser.Navigate(
                QString("http://127.0.0.1:%1/index.html%2#venue").arg(servers.page.serverPort()).arg(query)) ||
            !browser.WaitUntil(QString("document.querySelector('mv-venue .count') && document.querySelector("
                                       "'mv-venue .count').textContent === '5 system groups, 50 positions, %1 "
                                       "speakers; %1 assigned, %1 online'")
                                   .arg(speakerCount),
                               60000)) {
            state.SkipWithError("the page did not show the venue");
            break;
        }
        page.shownMs = std::chrono::duration<double, std::milli>(PushClock::now() - opened).count();
        // Every position of the plan at the round's place, every loudspeaker at the round's version.
        const QString pageCaughtUp =
            "import('/core/store.js').then(m => Array.from(m.store.all('devices').values()).every(r => r.version === "
            "'2.4.1.%ROUND%') && Array.from(m.store.all('venuePositions').values()).every(p => p.xpos % 140 === "
            "%ROUND% % 140) && Array.from(document.querySelectorAll('mv-venue .plan-position')).every(g => "
            "Number(g.getAttribute('transform').split(/[( ]/)[1]) % 140 === %ROUND% % 140))";
        if (!measure(pageCaughtUp, page)) {
            state.SkipWithError("the page did not catch up with the pushes");
            break;
        }
        // The bare page reads the same venue and counts the same pushes.
        const int before = round;
        const auto bareOpened = PushClock::now();
        if (!browser.Navigate(QString("http://127.0.0.1:%1/bare.html%2").arg(servers.bare.serverPort()).arg(query)) ||
            !browser.WaitUntil("window.ready", 30000) ||
            browser.Evaluate("window.readVenue(" +
                             QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact)) + ")")
                    .toInt() != parameters.size()) {
            state.SkipWithError("the bare page did not read the venue");
            break;
        }
        bare.shownMs = std::chrono::duration<double, std::milli>(PushClock::now() - bareOpened).count();
        const QString bareCaughtUp =
            QString("window.received >= %1 * (%ROUND% - %2) && window.venueReceived >= %3 * (%ROUND% - %2)")
                .arg(speakerCount)
                .arg(before)
                .arg(static_cast<int>(positions.size()));
        if (!measure(bareCaughtUp, bare)) {
            state.SkipWithError("the bare page did not count every push");
            break;
        }
    }
    state.counters["page_busy_pct"] = page.busyShare * 100;
    state.counters["page_longest_task_ms"] = page.longestMs;
    state.counters["page_catch_up_ms"] = page.catchUpMs;
    state.counters["page_venue_shown_ms"] = page.shownMs;
    state.counters["bare_busy_pct"] = bare.busyShare * 100;
    state.counters["bare_longest_task_ms"] = bare.longestMs;
    state.counters["bare_catch_up_ms"] = bare.catchUpMs;
    state.counters["bare_venue_read_ms"] = bare.shownMs;
    state.counters["pushes_per_s"] = (speakerCount + static_cast<double>(positions.size())) * 1000.0 / RoundMs;

    browser.Navigate("about:blank");
    server.Stop();
    venue.Shutdown();
    server.SetModelInterface(nullptr);
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_VenueOfFiveHundredSpeakersWithItsPushes)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// ---- The meters view with 500 loudspeakers ------------------------------------------------------
// 500 loudspeakers on the meters view, each with the meters and sensors its model lists in the
// capability library, subscribed by the view; every round (10 a second) each loudspeaker's five
// meters take a new value, 25,000 pushes a second. Measured as above: the main thread's busy share
// and longest task, and how long after the last round every loudspeaker's value is in the page's
// store and every row in sight shows it; a page that kept up catches up within a round or so, one
// that queues pushes takes ever longer. Baseline, in the same run: the bare page subscribed to the
// same parameters in the same formats, counting the same pushes.
const std::vector<std::string> MeterPaths = {"/Meters/Input Level", "/Meters/Output Level Ch-1",
                                             "/Meters/Output Level Ch-2", "/Meters/Limiter Ch-1",
                                             "/Meters/Limiter Ch-2"};
const std::vector<std::pair<std::string, std::string>> SensorValues = {
    {"/Amplifier/Thermal Percent", "41"},
    {"/Amplifier/Mains Voltage", "230.5"},
    {"/Amplifier/Health", "Normal"},
    {"/Fault/Power", "0"},
    {"/Fault/Dsp", "0"},
    {"/Speaker/Tests/Real-Time Load Monitoring/Ch-1/Result", "Not Tested"},
    {"/Speaker/Tests/Real-Time Load Monitoring/Ch-2/Result", "Not Tested"},
    {"/Amplifier/Sleep Mode/Status", "Awake"}};

// A round's meter value: the same on every meter, so that a look tells which round a row shows.
double MeterLevel(int round)
{
    return -0.5 - round % 50;
}

// What the meters view subscribes to, as a GET_PARAMETERS list: bars and rounded numbers and the
// faults as numbers, the rest as text.
QJsonArray MeterParameters()
{
    QJsonArray list;
    for (int i = 0; i < Loudspeakers; ++i) {
        const QString guid = QString::fromStdString(GuidOf(i));
        const auto add = [&](const std::string& path, const char* format) {
            list.append(
                QJsonObject{{"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", QString::fromStdString(path)}}},
                            {"format", format}});
        };
        for (const std::string& path : MeterPaths)
            add(path, "number");
        for (const auto& [path, value] : SensorValues) {
            const bool number = path.find("Thermal") != std::string::npos ||
                                path.find("Voltage") != std::string::npos || path.rfind("/Fault/", 0) == 0;
            add(path, number ? "number" : "string");
        }
    }
    return list;
}

// The program's file topic as far as the meters view asks it: the capability library, read from the
// project's resources as the program reads its own copy. Anything else is refused.
class LibraryFiles : public MessageHandler {
public:
    bool ProcessMessage(HandlerResponse& response, MessageInfo, QJsonObject data) override
    {
        if (data.value("command").toString() != "READ_JSON" ||
            data.value("fileName").toString() != "capability-library.json") {
            response.status = 400;
            return true;
        }
        QFile file(MALVENT_RESOURCES_DIR "/device-definitions/capability-library.json");
        if (!file.open(QIODevice::ReadOnly)) {
            response.status = 500;
            return true;
        }
        response.response.insert("fileData", QJsonDocument::fromJson(file.readAll()).object());
        return true;
    }
    void ClientDisconnected(std::string) override {}
    void Reset() override {}
};

void BM_FiveHundredLoudspeakersMetersAtTenHertz(benchmark::State& state)
{
    ControlApiServer& server = ControlApiServer::GetInstance();
    auto owned = std::make_unique<ControlApiTest::MemoryModel>();
    ControlApiTest::MemoryModel* model = owned.get();
    server.SetModelInterface(std::move(owned));
    for (int i = 0; i < Loudspeakers; ++i) {
        std::map<std::string, std::string> values;
        for (const std::string& path : MeterPaths)
            values[path] = std::to_string(MeterLevel(0));
        for (const auto& [path, value] : SensorValues)
            values[path] = value;
        const Veyra::CNetDeviceInfo loudspeaker = Loudspeaker(i, 0);
        model->AddDevice(GuidOf(i), loudspeaker.name, std::move(values));
        model->AddDiscoveredDevice(loudspeaker);
    }
    DeviceDiscoveryHandler::GetInstance().Initialize(ControlApiServer::GetInstance());
    ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                           {ParameterSourceRegistry::GetInstance(),
                                            ParameterSubscriptionEngine::GetInstance(), ParameterService::GetInstance(),
                                            InternalEventBus::GetInstance()});
    VeyraHandler::GetInstance().Initialize(ControlApiServer::GetInstance(), Capabilities::GetInstance(),
                                           InternalEventBus::GetInstance(), MALVENT_RESOURCES_DIR,
                                           MALVENT_RESOURCES_DIR "/device-definitions/capability-library.json");
    static LibraryFiles libraryFiles; // the server keeps it past the benchmark
    server.RegisterHandler("FILE_MANAGEMENT", &libraryFiles);
    const auto folder = std::filesystem::temp_directory_path() / ("page-meters-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    PageServers servers(server, folder);

    PageTest::HeadlessChromium browser;
    if (!StartBrowser(browser, state))
        return;
    const QString query = servers.Query();
    int round = 0;
    const auto pushRound = [&] {
        const int now = ++round;
        server.PostToProcessingThread([model, now] {
            const std::string level = std::to_string(MeterLevel(now));
            for (int i = 0; i < Loudspeakers; ++i)
                for (const std::string& path : MeterPaths)
                    model->SetParameter(GuidOf(i), path, level, "number");
        });
        return now;
    };
    const auto measure = [&](const QString& caughtUp, PageFigures& figures) {
        return MeasureRounds(browser, pushRound, caughtUp, figures);
    };
    // Every loudspeaker's input level in the store at the round's level, and every row in sight
    // showing it.
    const auto levelOf = [](const QString& round) { return QString("(-0.5 - (%1 % 50))").arg(round); };
    const QString pageCaughtUp =
        QString("import('/core/store.js').then(({ store }) => { const want = %1; let held = 0;"
                "  for (const [key, record] of store.all('params'))"
                "    if (key.endsWith('\\n/Meters/Input Level\\nnumber')) {"
                "      if (Math.abs(parseFloat(record.value) - want) > 1e-6) return false; ++held; }"
                "  return held === %2 && Array.from(document.querySelectorAll('mv-meters tbody tr[data-guid]'))"
                "    .every(r => r.querySelector('[role=meter][aria-label=\"Input Level\"]').getAttribute("
                "'aria-valuenow') === want.toFixed(1)); })")
            .arg(levelOf("%ROUND%"))
            .arg(Loudspeakers);

    const QJsonArray parameters = MeterParameters();
    PageFigures page, bare;
    double rowsInDocument = 0;
    for (auto _ : state) {
        // The program's page on its meters: until every row in sight shows its loudspeaker's values.
        if (!browser.Navigate(
                QString("http://127.0.0.1:%1/index.html%2#meters").arg(servers.page.serverPort()).arg(query)) ||
            !browser.WaitUntil("document.querySelector('mv-meters .count') && document.querySelector("
                               "'mv-meters .count').textContent === '500 loudspeakers, 500 connected' && "
                               "document.querySelectorAll('mv-meters [role=meter][aria-valuenow]').length > 0",
                               60000) ||
            !browser.WaitUntil(QString(pageCaughtUp).replace("%ROUND%", "0"), 60000)) {
            const QString shown =
                browser
                    .Evaluate("(document.querySelector('mv-meters .count') || {}).textContent + ', ' + "
                              "document.querySelectorAll('mv-meters [role=meter][aria-valuenow]').length + ' meters "
                              "drawn, ' + document.querySelectorAll('mv-meters tbody tr[data-guid]').length + ' rows'")
                    .toString();
            state.SkipWithError(("the page did not show the meters: " + shown).toStdString().c_str());
            break;
        }
        rowsInDocument =
            browser.Evaluate("document.querySelectorAll('mv-meters tbody tr[data-guid]').length").toDouble();
        if (!measure(pageCaughtUp, page)) {
            state.SkipWithError("the page did not catch up with the pushes");
            break;
        }
        // The bare page subscribes to the same parameters and counts the same pushes.
        const int before = round;
        if (!browser.Navigate(QString("http://127.0.0.1:%1/bare.html%2").arg(servers.bare.serverPort()).arg(query)) ||
            !browser.WaitUntil("window.ready", 30000) ||
            browser.Evaluate("window.readVenue(" +
                             QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact)) + ")")
                    .toInt() != parameters.size()) {
            state.SkipWithError("the bare page did not subscribe to the meters");
            break;
        }
        // The values a subscription answers with at once are not the rounds' pushes.
        browser.Evaluate("window.venueReceived = 0");
        const QString bareCaughtUp = QString("window.venueReceived >= %1 * (%ROUND% - %2)")
                                         .arg(Loudspeakers * static_cast<int>(MeterPaths.size()))
                                         .arg(before);
        if (!measure(bareCaughtUp, bare)) {
            state.SkipWithError("the bare page did not count every push");
            break;
        }
    }
    state.counters["page_busy_pct"] = page.busyShare * 100;
    state.counters["page_longest_task_ms"] = page.longestMs;
    state.counters["page_catch_up_ms"] = page.catchUpMs;
    state.counters["page_rows_in_document"] = rowsInDocument;
    state.counters["bare_busy_pct"] = bare.busyShare * 100;
    state.counters["bare_longest_task_ms"] = bare.longestMs;
    state.counters["bare_catch_up_ms"] = bare.catchUpMs;
    state.counters["pushes_per_s"] = Loudspeakers * static_cast<double>(MeterPaths.size()) * 1000.0 / RoundMs;

    browser.Navigate("about:blank");
    server.Stop();
    server.SetModelInterface(nullptr);
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_FiveHundredLoudspeakersMetersAtTenHertz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

MALVENT_QT_BENCHMARK_MAIN()
