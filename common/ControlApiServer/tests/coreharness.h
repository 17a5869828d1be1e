/*
 * Runs a real message processor and WebSocket server on two threads inside the test process and
 * lets the test thread drive them. The constructor installs the log capture, wires signals to
 * counters, starts the processor's thread and then the server's, and waits for the listening line.
 * Tests connect to the port and call Invoke or StopServer, which queue a slot on the owning thread
 * and wait for a counter to rise. Requests end in scripted handlers, which record them under a
 * lock for the test thread to read. The destructor stops the processor before the server.
 */
#pragma once
// The control API core assembled as the server assembles it (processor on its thread, WebSocket
// server on another), with tick-step doubles and a log capture; for the core's tests.

#include "controlapi_testsupport/qttestsupport.h"

#include "caslogging.h"
#include "clientmanager.h"
#include "crossthread.h"
#include "messageprocessor.h"
#include "processingtaskqueue.h"
#include "websocketserver.h"

#include "testsupport/linecapture.h"

#include <QThread>

#include <functional>
#include <map>

namespace ControlApiTest {

// A handler whose requests a test scripts; it records disconnections and resets.
class ScriptedHandler : public MessageHandler {
public:
    using Script = std::function<bool(HandlerResponse&, const MessageInfo&, const QJsonObject&)>;
    explicit ScriptedHandler(std::string name, Script script = {}) : name(std::move(name)), script(std::move(script)) {}

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override
    {
        {
            // The lock covers the recording alone and is released before the script runs. A script
            // may therefore block while the test reads Received(), and a request whose script
            // throws or returns false is recorded too.
            std::lock_guard<std::mutex> guard(lock);
            received.push_back(data);
        }
        if (script)
            return script(response, info, data);
        response.status = 200;
        response.response = QJsonObject{
            {"handler", QString::fromStdString(name)}, {"topic", QString::fromStdString(info.topic)}, {"echo", data}};
        return true;
    }
    void ClientDisconnected(std::string connectionId) override
    {
        std::lock_guard<std::mutex> guard(lock);
        disconnected.push_back(connectionId);
        if (events)
            events->push_back("disconnect " + name);
    }
    void Reset() override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++resets;
        if (events)
            events->push_back("reset " + name);
    }
    // Returns a copy made under the lock, since the records are written on another thread.
    std::vector<std::string> Disconnected()
    {
        std::lock_guard<std::mutex> guard(lock);
        return disconnected;
    }
    std::vector<QJsonObject> Received()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }
    int Resets()
    {
        std::lock_guard<std::mutex> guard(lock);
        return resets;
    }

    std::string name;
    Script script;
    std::vector<std::string>* events = nullptr; // shared log of resets, guarded by `lock` of each
    std::mutex lock;
    std::vector<QJsonObject> received;
    std::vector<std::string> disconnected;
    int resets = 0;
};

class CoreHarness {
public:
    explicit CoreHarness(HandlerMap handlerMap, bool ticking = true, QStringList origins = {})
        : handlers(std::move(handlerMap))
    {
        // Set before either thread starts, because the constructor later waits for a line of this
        // log. The callback captures this, so the destructor has to clear it.
        CASLogging::SetCasLogCallback([this](CASLogging::LogLevel, const std::string& message, const std::string&, int,
                                             const std::string&) { log.Add(message); });
        TickSteps steps;
        steps.modelInterface = [this] { return &model; };
        steps.actionGroups = [this] { return &actionGroups; };
        steps.tasks = &tasks;
        processor = new MessageProcessor(handlers, steps);
        // A direct connection counts on the emitting thread, with no event loop needed to deliver
        // it; the test thread polls the atomic counter.
        QObject::connect(
            processor, &MessageProcessor::paused, processor, [this] { ++pausedCount; }, Qt::DirectConnection);
        QObject::connect(
            processor, &MessageProcessor::resumed, processor, [this] { ++resumedCount; }, Qt::DirectConnection);
        QObject::connect(
            processor, &MessageProcessor::stopped, processor, [this] { ++stoppedCount; }, Qt::DirectConnection);
        // With ticking false, start is not connected: the thread runs its event loop and serves
        // queued slots, but no tick runs until a test asks for one.
        processor->moveToThread(&processingThread);
        if (ticking)
            QObject::connect(&processingThread, &QThread::started, processor, &MessageProcessor::start);
        for (QThread* thread : {&processingThread, &webSocketThread})
            QObject::connect(
                thread, &QThread::finished, thread, [] { CrossThread::Sent(); }, Qt::DirectConnection);
        processingThread.start();

        port = FreePort();
        server = new WebSocketServer(clients, handlers, processor, origins);
        QObject::connect(
            server, &WebSocketServer::Stopped, server, [this] { ++serverStopped; }, Qt::DirectConnection);
        QObject::connect(
            server, &WebSocketServer::CriticalError, server, [this] { ++criticalErrors; }, Qt::DirectConnection);
        server->moveToThread(&webSocketThread);
        // The server is the context object and already lives on its thread, so Start runs there
        // and not on the test thread.
        QObject::connect(&webSocketThread, &QThread::started, server,
                         [s = server, p = port] { s->Start("127.0.0.1", p); });
        webSocketThread.start();
        // Readiness is taken from the log. If the line does not come in time, listening stays
        // false for the test to assert on.
        listening =
            WaitForQt([&] { return log.Has("Server Listening on Port : ws://127.0.0.1:" + std::to_string(port)); });
    }

    ~CoreHarness()
    {
        // A test that has already stopped the processor must not stop it again, as that would
        // reset the handlers a second time.
        if (stoppedCount == 0)
            Invoke("stop", stoppedCount);
        StopServer();
        {
            CrossThread::Queueing queueing;
            processingThread.quit();
        }
        processingThread.wait();
        CrossThread::Received();
        // Deleted after wait(), when no thread can still be running its slots.
        delete processor;
        CASLogging::SetCasLogCallback({});
    }

    // Runs a processor slot on its thread and waits for the signal that answers it.
    bool Invoke(const char* slot, std::atomic<int>& answered)
    {
        // Read before the slot is queued; otherwise a quick answer could already be included and
        // the wait would miss it.
        const int before = answered;
        {
            CrossThread::Queueing queueing;
            QMetaObject::invokeMethod(processor, slot, Qt::QueuedConnection);
        }
        return WaitForQt([&] { return answered > before; });
    }

    bool StopServer()
    {
        // Makes a second call harmless: the destructor calls this even when the test already has.
        if (serverGone)
            return true;
        {
            CrossThread::Queueing queueing;
            QMetaObject::invokeMethod(server, "Stop", Qt::QueuedConnection);
        }
        // The result is kept and returned at the end, so the thread is quit and joined even if the
        // server did not answer in time.
        const bool stopped = WaitForQt([&] { return serverStopped > 0; });
        {
            CrossThread::Queueing queueing;
            webSocketThread.quit();
        }
        webSocketThread.wait();
        CrossThread::Received();
        serverGone = true;
        return stopped;
    }

    HandlerMap handlers;
    TestSupport::LineCapture log;
    CountingModel model;
    CountingActionGroups actionGroups;
    ProcessingTaskQueue tasks;
    ClientManager clients;
    QThread processingThread;
    QThread webSocketThread;
    MessageProcessor* processor = nullptr;
    WebSocketServer* server = nullptr;
    quint16 port = 0;
    bool listening = false;
    bool serverGone = false;
    std::atomic<int> pausedCount{0}, resumedCount{0}, stoppedCount{0}, serverStopped{0}, criticalErrors{0};
};

} // namespace ControlApiTest
