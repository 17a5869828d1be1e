#pragma once

#include "messagehandler.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Client;
class IActionGroupProcessor;
class IModelInterface;
class ProcessingTaskQueue;
class QTimer;

// What a tick reaches besides the clients; each getter is read anew at every tick and may
// return null (no facade or executor registered yet).
struct TickSteps {
    std::function<IModelInterface*()> modelInterface;
    std::function<IActionGroupProcessor*()> actionGroups;
    ProcessingTaskQueue* tasks = nullptr;
};

// The control API's pump: every 10 ms one tick runs posted tasks, lets every client dispatch its
// requests, runs the device queues and the action groups, then lets every client send. Created by
// the control API server and moved to the message-processing thread; every slot runs there, other
// threads reach it only through queued signals.
class MessageProcessor : public QObject {
    Q_OBJECT
public:
    MessageProcessor(const HandlerMap& handlers, TickSteps steps);
    ~MessageProcessor() override;

    // How many ticks are running on this thread right now (more than one while a handler waits in
    // a nested event loop).
    int TickDepth() const { return tickDepth; }

    // Clients dispatch their queued requests at the start of every tick, in the order they were
    // attached. Called on the WebSocket thread; a detached client is never entered again once
    // a tick that already holds it has finished with it.
    void AttachClient(std::weak_ptr<Client> client);
    void DetachClient(const Client* client);
    // A client's disconnect handshake begins: queues ClientDisconnected for the connection on
    // the processing thread. Any thread.
    void PostClientDisconnected(const std::string& connectionId);

signals:
    void processingStarted();
    void processingComplete();
    void stopped();
    void paused();
    void resumed();
    void ClientDataCleared(std::string connectionId);

public slots:
    void start();
    void processData();
    void stop();
    void pause();
    void resume();
    void ClientDisconnected(std::string connectionId);

private slots:
    void DrainDisconnected();

private:
    void Tick();
    void TellHandlersDisconnected(const std::string& connectionId);

    const HandlerMap& handlers;
    TickSteps steps;
    QTimer* timer = nullptr;
    // Qt never fires a timer inside its own timeout: this one keeps ticking while a handler
    // waits in a nested event loop during the dispatch step.
    QTimer* nestedTimer = nullptr;
    int tickDepth = 0;

    std::mutex clientsLock;
    std::vector<std::weak_ptr<Client>> clients;
    // Connection ids travel through this mailbox, not as queued signal arguments, so the hand-over
    // between the threads is under a lock of ours.
    std::mutex disconnectedLock;
    std::vector<std::string> disconnected;
};
