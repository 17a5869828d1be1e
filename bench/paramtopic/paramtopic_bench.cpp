// 500 parameters of the in-memory model client (50 devices, 10 numbers each) read and written
// through the "PARAMETER" handler over a WebSocket on loopback: one GET_PARAMETERS (SET_PARAMETERS)
// request naming all 500, against 500 GET_PARAMETER (SET_PARAMETER) requests sent back to back on
// the same connection, both in the same iteration. Each side's time runs from the first frame sent
// to the last reply received. Reports milliseconds per side and the ratio bulk / single. Run:
//   build/bench/paramtopic/paramtopic_bench
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "topichandlers/param_handler.h"

#include "controlapi_testsupport/memorymodel.h"

#include "controlapi/accesssecret.h"
#include "controlapi/controlapiserver.h"
#include "support/qtbenchmain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QWebSocket>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// 50 devices with 10 paths each make the 500 parameters. The model is filled and the requests are
// built from these same two constants, so every requested parameter exists; the benchmark names
// carry the 500 as plain text.
constexpr int Devices = 50;
constexpr int PathsPerDevice = 10;

// Pads to three digits, so device 7 becomes "dev-007". Model and requests both take their ids from
// here and therefore match.
QString Guid(int device)
{
    return QString("dev-%1").arg(device, 3, 10, QLatin1Char('0'));
}

QString Path(int path)
{
    return QString("/Audio/Gain/Group %1/Level").arg(path);
}

// The connection on the bench thread; counts the replies of the current round.
class Connection {
public:
    explicit Connection(quint16 port)
    {
        // Runs only while WaitFor pumps events, on the same thread, so the counters need no lock.
        // It captures this, so a Connection has to stay at one address.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
            // An empty id means the greeting has not arrived yet. The frame that brings the
            // connection id is not counted as a reply.
            if (id.isEmpty()) {
                id = frame.value("connectionId").toString();
                return;
            }
            // One frame can carry several messages, so messages are counted, not frames. A frame
            // without "messages" yields an empty array and adds nothing.
            for (const QJsonValue& message : frame.value("messages").toArray()) {
                ++replies;
                // A missing status reads as 0 and so counts as a failure.
                if (message.toObject().value("status").toInt() != 200)
                    ++failures;
            }
        });
        socket.open(QUrl(
            QString("ws://127.0.0.1:%1/?secret=%2").arg(port).arg(QString::fromLatin1(ControlApiAccess::Secret()))));
    }
    // Polls without sleeping: processEvents returns as soon as nothing is pending, or after about
    // 5 ms. The condition is tested before the deadline, so one that already holds returns true at
    // once; after 30 seconds the result is false.
    bool WaitFor(const std::function<bool()>& done)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        QEventLoop loop;
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            loop.processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
    // Sends every request, waits for as many replies; milliseconds from first send to last reply,
    // negative when a reply was missing or not 200.
    double Round(const std::vector<QByteArray>& requests)
    {
        replies = 0;
        failures = 0;
        const auto start = Clock::now();
        for (const QByteArray& request : requests)
            socket.sendTextMessage(QString::fromUtf8(request));
        // Each request is answered by one message, so the bulk side waits for 1 and the single
        // side for 500. No duration is negative, which leaves -1 free to mark a failed round.
        if (!WaitFor([&] { return replies >= static_cast<int>(requests.size()); }) || failures > 0)
            return -1;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // Valid only after the greeting, since every request carries the id received there. The
    // command id travels as a string, 7 as "7".
    QByteArray Envelope(const QJsonObject& data, int commandId) const
    {
        return QJsonDocument(QJsonObject{{"connectionId", id},
                                         {"topic", "PARAMETER"},
                                         {"commandId", QString::number(commandId)},
                                         {"data", data}})
            .toJson(QJsonDocument::Compact);
    }

    QWebSocket socket;
    QString id;
    int replies = 0;
    int failures = 0;
};

quint16 FreePort()
{
    // Port 0 lets the system pick an unused port. The probe closes on return, which leaves the
    // number for the server to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The server with the handler and 500 parameters, and one connection to it.
struct Bench {
    Bench()
    {
        // Filled completely before it is handed over, because the move below gives up ownership.
        auto owned = std::make_unique<ControlApiTest::MemoryModel>();
        for (int d = 0; d < Devices; ++d) {
            std::map<std::string, std::string> values;
            for (int p = 0; p < PathsPerDevice; ++p)
                values[Path(p).toStdString()] = "-3.5";
            owned->AddDevice(Guid(d).toStdString(), "N" + std::to_string(d), values);
        }
        ControlApiServer& server = ControlApiServer::GetInstance();
        server.SetModelInterface(std::move(owned));
        ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                               {ParameterSourceRegistry::GetInstance(),
                                                ParameterSubscriptionEngine::GetInstance(),
                                                ParameterService::GetInstance(), InternalEventBus::GetInstance()});
        // The process id keeps the folders of two simultaneous runs apart.
        folder = std::filesystem::temp_directory_path() / ("paramtopic-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const quint16 port = FreePort();
        server.Start(folder.string(), true, 0, "127.0.0.1", port, folder.string(), 2);
        // The server listens once its thread has started; retry the first connection briefly.
        for (int attempt = 0; attempt < 50 && (!connection || connection->id.isEmpty()); ++attempt) {
            connection = std::make_unique<Connection>(port);
            // Also ends when the socket falls back to unconnected; otherwise a refused attempt
            // would use up the full 30 seconds before the next one.
            connection->WaitFor([&] {
                return !connection->id.isEmpty() || connection->socket.state() == QAbstractSocket::UnconnectedState;
            });
        }
    }
    ~Bench()
    {
        // Tears down in reverse: the client goes first, the server stops before its model is taken
        // away, and the folder it was started with is removed last.
        connection.reset();
        ControlApiServer::GetInstance().Stop();
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
        std::filesystem::remove_all(folder);
    }
    bool Connected() const { return connection && !connection->id.isEmpty(); }

    // One element per parameter; with a value for writes.
    QJsonArray Elements(bool write, int round) const
    {
        QJsonArray list;
        for (int d = 0; d < Devices; ++d)
            for (int p = 0; p < PathsPerDevice; ++p) {
                QJsonObject element{{"idInfo", QJsonObject{{"deviceGuid", Guid(d)}, {"path", Path(p)}}},
                                    {"format", "number"}};
                // Rounds 0 to 6 write -6.0 to -3.0 in steps of 0.5, and round 7 starts again at
                // -6.0, so consecutive rounds always differ. The bulk and single requests of one
                // round carry the same value.
                if (write)
                    element.insert("value", -6.0 + 0.5 * (round % 7));
                list.append(element);
            }
        return list;
    }

    std::filesystem::path folder;
    std::unique_ptr<Connection> connection;
};

void Run(benchmark::State& state, bool write)
{
    Bench bench;
    if (!bench.Connected()) {
        state.SkipWithError("could not connect");
        return;
    }
    const char* bulkCommand = write ? "SET_PARAMETERS" : "GET_PARAMETERS";
    const char* singleCommand = write ? "SET_PARAMETER" : "GET_PARAMETER";
    double bulkMs = 0, singleMs = 0;
    // Command ids run on across rounds: the first uses 1 for the bulk request and 2 to 501 for the
    // single ones, the second starts at 502.
    int round = 0, commandId = 0;
    for (auto _ : state) {
        // All requests are built before either Round starts its clock, so building JSON counts in
        // neither side's figure, though it does count in the iteration time the library prints.
        const QJsonArray elements = bench.Elements(write, round++);
        const std::vector<QByteArray> bulk{
            bench.connection->Envelope({{"command", bulkCommand}, {"parameters", elements}}, ++commandId)};
        std::vector<QByteArray> singles;
        singles.reserve(static_cast<std::size_t>(elements.size()));
        for (const QJsonValue& element : elements) {
            // A single request is the bulk element itself plus a command, so both sides name the
            // same parameters in the same order.
            QJsonObject data = element.toObject();
            data.insert("command", singleCommand);
            singles.push_back(bench.connection->Envelope(data, ++commandId));
        }
        const double one = bench.connection->Round(bulk);
        const double many = bench.connection->Round(singles);
        if (one < 0 || many < 0) {
            state.SkipWithError("a reply was missing or failed");
            return;
        }
        bulkMs += one;
        singleMs += many;
    }
    // Totals become means per iteration. With 40 ms bulk and 400 ms single over 20 iterations, the
    // counters show 2, 20 and 0.1; a ratio below 1 means bulk was faster.
    const double n = static_cast<double>(state.iterations());
    state.counters["bulk_ms"] = bulkMs / n;
    state.counters["single_ms"] = singleMs / n;
    state.counters["bulk_to_single"] = singleMs > 0 ? bulkMs / singleMs : 0;
}

void BM_GetParameters500(benchmark::State& state)
{
    Run(state, false);
}
void BM_SetParameters500(benchmark::State& state)
{
    Run(state, true);
}
BENCHMARK(BM_GetParameters500)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetParameters500)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

MALVENT_QT_BENCHMARK_MAIN()
