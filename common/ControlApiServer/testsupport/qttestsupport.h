#pragma once
// Helpers for the control API tests: event-loop aware waits, a free loopback port, a WebSocket
// test client living on the test thread, and tick-step doubles.

#include "memorymodel.h"

#include "controlapi/accesssecret.h"
#include "controlapi/messagehandler.h"
#include "modelcontract/interfaces/iactiongroupprocessor.h"

#include "testsupport/freeport.h"
#include "testsupport/waitfor.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ControlApiTest {

// Polls with a deadline while the test thread's events are processed.
template <class Condition>
bool WaitForQt(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    return TestSupport::WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return condition();
        },
        timeout);
}

inline quint16 FreePort()
{
    return TestSupport::FreeLoopbackPort("127.0.0.1");
}

// The control API's address on port with the process's access secret (or the one given; an empty
// one leaves it out), as the page and the user's programs open it.
inline QUrl ControlApiUrl(quint16 port, const QByteArray& secret = ControlApiAccess::Secret())
{
    QUrl url(QString("ws://127.0.0.1:%1/").arg(port));
    if (!secret.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(ControlApiAccess::QueryParameter, QString::fromLatin1(secret));
        url.setQuery(query);
    }
    return url;
}

inline QJsonObject ParseObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A WebSocket client on the test thread that keeps every text frame it receives. It presents the
// process's access secret unless a test changes `secret` before Connect.
class TestClient {
public:
    explicit TestClient(const QString& origin = QString()) : socket(origin)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { frames.append(text); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] {
            closed = true;
            closeCode = socket.closeCode();
        });
    }

    // Connects and waits for the greeting; false when the server refused or nothing came.
    bool Connect(quint16 port)
    {
        socket.open(ControlApiUrl(port, secret));
        if (!WaitForQt([&] { return !frames.isEmpty() || closed; }) || frames.isEmpty())
            return false;
        id = ParseObject(frames.first()).value("connectionId").toString();
        return !id.isEmpty();
    }

    void Send(const QString& text) { socket.sendTextMessage(text); }
    void Send(const QJsonObject& object)
    {
        Send(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }

    // A request with the full envelope on this connection.
    QJsonObject Request(const QString& topic, const QString& commandId, const QJsonObject& data = {}) const
    {
        return QJsonObject{{"connectionId", id}, {"topic", topic}, {"commandId", commandId}, {"data", data}};
    }

    // Sends one request and waits for its reply's "data", with the reply's "status" copied in;
    // empty when none came.
    QJsonObject Ask(const QString& topic, const QString& commandId, const QJsonObject& data)
    {
        Send(Request(topic, commandId, data));
        QJsonObject reply;
        WaitForQt([&] {
            for (const QJsonObject& message : Messages())
                if (message.value("commandId") == commandId) {
                    reply = message.value("data").toObject();
                    reply.insert("status", message.value("status"));
                    return true;
                }
            return false;
        });
        return reply;
    }

    // Waits until `count` frames after the greeting arrived.
    bool WaitBatches(int count)
    {
        return WaitForQt([&] { return frames.size() >= count + 1; });
    }
    // The batch frames after the greeting.
    std::vector<QJsonObject> Batches() const
    {
        std::vector<QJsonObject> batches;
        for (int i = 1; i < frames.size(); ++i)
            batches.push_back(ParseObject(frames[i]));
        return batches;
    }
    // Every message of every batch, in arrival order.
    std::vector<QJsonObject> Messages() const
    {
        std::vector<QJsonObject> all;
        for (const auto& batch : Batches())
            for (const auto& message : batch.value("messages").toArray())
                all.push_back(message.toObject());
        return all;
    }
    bool WaitMessages(std::size_t count)
    {
        return WaitForQt([&] { return Messages().size() >= count; });
    }

    QByteArray secret = ControlApiAccess::Secret();
    QWebSocket socket;
    QStringList frames;
    QString id;
    bool closed = false;
    QWebSocketProtocol::CloseCode closeCode = QWebSocketProtocol::CloseCodeNormal;
};

// Counts the life-cycle calls and tick steps that reach the model interface; an in-memory model
// otherwise.
class CountingModel : public MemoryModel {
public:
    bool Configure(const InterfaceConfiguration& configuration) override
    {
        std::lock_guard<std::mutex> guard(lock);
        configured = configuration;
        return !configuration.className.empty() && !configuration.guid.empty() && !configuration.name.empty();
    }
    void Start(int port) override
    {
        std::lock_guard<std::mutex> guard(lock);
        starts.push_back(port);
        if (throwOnStart)
            throw std::runtime_error("driver failed");
    }
    void Stop() override { ++stops; }
    void DisconnectAllEndpoints() override { ++disconnects; }
    void ConfigureEndpoint(const std::string& path, int level) override
    {
        std::lock_guard<std::mutex> guard(lock);
        endpointLog = path + "|" + std::to_string(level);
    }
    void SetveyraClientLogPath(const std::string& folder, int count) override
    {
        std::lock_guard<std::mutex> guard(lock);
        clientLog = folder + "|" + std::to_string(count);
    }
    void SetModelStorageRoot(const std::string& path) override
    {
        std::lock_guard<std::mutex> guard(lock);
        storageRoot = path;
    }
    void ProcessMeterQueue() override { ++meterSteps; }
    void ProcessResponseQueue() override { ++responseSteps; }

    std::mutex lock;
    InterfaceConfiguration configured;
    std::vector<int> starts;
    std::string endpointLog, clientLog, storageRoot;
    bool throwOnStart = false;
    std::atomic<int> stops{0}, disconnects{0}, meterSteps{0}, responseSteps{0};
};

class CountingActionGroups : public IActionGroupProcessor {
public:
    void ProcessActionGroups() override { ++steps; }
    std::atomic<int> steps{0};
};

} // namespace ControlApiTest
