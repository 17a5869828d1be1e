#pragma once

#include "messagehandler.h"

#include <QObject>

#include <functional>
#include <string>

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
};
