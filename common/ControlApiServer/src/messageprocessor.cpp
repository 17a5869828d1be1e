/*
 * Tick() does the work here, and the timers, pause() and stop() all enter it. tickDepth tells an
 * outermost tick from one entered inside a handler's nested event loop: both advance the model
 * queues and the action groups, but only the outermost runs tasks and dispatches requests. Two
 * lists cross threads, each under its own mutex: the attached clients, and the ids of lost
 * connections, which pass through DrainDisconnected() and ClientDisconnected() to the handlers.
 * Ticks begin to arrive with start() or resume(), which must run on the processing thread because
 * the timers are created there.
 */
#include "messageprocessor.h"

#include "caslogging.h"
#include "client.h"
#include "crossthread.h"
#include "modelcontract/interfaces/iactiongroupprocessor.h"
#include "modelcontract/interfaces/imodelinterface.h"
#include "processingtaskqueue.h"
#include "threadid.h"

#include <QPointer>
#include <QTimer>

#include <exception>

namespace {

constexpr int TickIntervalMs = 10;

// A tick step reports no failure; one that throws is logged and the tick goes on.
template <class Step>
void RunStep(const char* function, Step&& step)
{
    try {
        step();
    } catch (const std::exception& failure) {
        CAS_LOG(Error, function, std::string("Tick step threw an exception: ") + failure.what());
    } catch (...) {
        CAS_LOG(Error, function, "Tick step threw an unknown exception");
    }
}

} // namespace

MessageProcessor::MessageProcessor(const HandlerMap& handlers, TickSteps steps)
    : handlers(handlers),
      steps(std::move(steps))
{}

MessageProcessor::~MessageProcessor() = default;

void MessageProcessor::start()
{
    CrossThread::Received();
    // Both timers are made together on the first start and reused afterwards, so a non-null timer
    // implies a non-null nestedTimer, and repeated starts do not connect processData twice.
    if (!timer) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &MessageProcessor::processData);
        nestedTimer = new QTimer(this);
        nestedTimer->setTimerType(Qt::PreciseTimer);
        connect(nestedTimer, &QTimer::timeout, this, &MessageProcessor::processData);
    }
    timer->start(TickIntervalMs);
    CAS_LOG(Debug, "MessageProcessor::start", "MsgProcessor started on thread: " + CurrentThreadId());
}

void MessageProcessor::processData()
{
    Tick();
}

void MessageProcessor::Tick()
{
    // A tick entered while another runs on this thread (a handler waiting in a nested event loop)
    // neither runs posted tasks nor dispatches requests: the outer tick is inside a handler.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        // The destructor restores the depth even when an exception leaves the tick; a count left
        // too high would end dispatching for good.
        ~Depth() { --depth; }
    } depth(tickDepth);
    CrossThread::Received();
    const bool outermost = tickDepth == 1;

    if (outermost) {
        // Tasks come before the requests, so a disconnect deferred from an earlier tick reaches
        // the handlers before any new dispatch.
        if (steps.tasks)
            steps.tasks->RunPending();
        // False for the tick that pause() or stop() runs by hand, as they stop the timer first;
        // nestedTimer is then not started, and before start() it is null.
        const bool timed = timer && timer->isActive();
        if (timed)
            nestedTimer->start(TickIntervalMs);
        emit processingStarted();
        std::vector<std::weak_ptr<Client>> dispatching;
        {
            // Only the copy is made under the lock. Handlers run for an unknown time and may lead
            // back to TellHandlersDisconnected(), which takes this same non-recursive mutex on
            // this thread. A client attached during the pass waits for the next tick.
            std::lock_guard<std::mutex> guard(clientsLock);
            dispatching = clients;
        }
        for (const auto& weak : dispatching) {
            // Holds the client for its pass even if its WebSocket thread lets it go meanwhile.
            if (auto client = weak.lock())
                client->ProcessReceiveQueue();
        }
        if (timed)
            nestedTimer->stop();
    }
    // Runs at every depth, so the device queues keep moving while a handler waits in its nested
    // event loop.
    IModelInterface* model = steps.modelInterface ? steps.modelInterface() : nullptr;
    if (model) {
        RunStep("MessageProcessor::processData", [model] { model->ProcessMeterQueue(); });
        RunStep("MessageProcessor::processData", [model] { model->ProcessResponseQueue(); });
    }
    IActionGroupProcessor* actionGroups = steps.actionGroups ? steps.actionGroups() : nullptr;
    if (actionGroups)
        RunStep("MessageProcessor::processData", [actionGroups] { actionGroups->ProcessActionGroups(); });
    CrossThread::Queueing queueing;
    // Nested ticks emit this too, unlike processingStarted.
    emit processingComplete();
}

void MessageProcessor::AttachClient(std::weak_ptr<Client> client)
{
    std::lock_guard<std::mutex> guard(clientsLock);
    clients.push_back(std::move(client));
}

void MessageProcessor::DetachClient(const Client* client)
{
    std::lock_guard<std::mutex> guard(clientsLock);
    // Expired entries go as well: a client whose last owner has already let go can no longer be
    // locked and compared.
    std::erase_if(clients, [client](const std::weak_ptr<Client>& attached) {
        auto held = attached.lock();
        return !held || held.get() == client;
    });
}

void MessageProcessor::PostClientDisconnected(const std::string& connectionId)
{
    {
        std::lock_guard<std::mutex> guard(disconnectedLock);
        // Stored before the call is queued, so the drain is sure to find it. If two ids are posted
        // before the first drain runs, that drain takes both and the second finds an empty list.
        disconnected.push_back(connectionId);
    }
    CrossThread::Queueing queueing;
    QMetaObject::invokeMethod(this, "DrainDisconnected", Qt::QueuedConnection);
}

void MessageProcessor::DrainDisconnected()
{
    CrossThread::Received();
    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> guard(disconnectedLock);
        // Swapping empties the mailbox and frees the lock before any handler is called, so other
        // threads can post meanwhile.
        ids.swap(disconnected);
    }
    for (auto& id : ids)
        ClientDisconnected(std::move(id));
}

void MessageProcessor::pause()
{
    if (timer)
        timer->stop();
    // One last tick by hand, so work already queued is handled before paused is emitted.
    Tick();
    CAS_LOG(Debug, "MessageProcessor::pause", "CAS Message Processor paused");
    CrossThread::Queueing queueing;
    emit paused();
}

void MessageProcessor::resume()
{
    CrossThread::Received();
    if (timer)
        timer->start(TickIntervalMs);
    else
        start();
    CAS_LOG(Debug, "MessageProcessor::resume", "CAS Message Processor resumed");
    CrossThread::Queueing queueing;
    emit resumed();
}

void MessageProcessor::stop()
{
    if (timer) {
        timer->stop();
        timer->disconnect();
        nestedTimer->stop();
        nestedTimer->disconnect();
    }
    // Must precede the resets below: requests dispatched by this tick still find the handlers'
    // per-connection state.
    Tick();
    CAS_LOG(Debug, "MessageProcessor::stop", "CAS Resetting message handlers");
    for (const auto& [topic, handler] : handlers) {
        // Each reset is guarded on its own, so one that throws does not keep the remaining
        // handlers from theirs.
        if (handler)
            RunStep("MessageProcessor::stop", [handler = handler] { handler->Reset(); });
    }
    CAS_LOG(Debug, "MessageProcessor::stop", "CAS Handler Reset completed");
    CrossThread::Queueing queueing;
    emit stopped();
}

void MessageProcessor::ClientDisconnected(std::string connectionId)
{
    CrossThread::Received();
    if (tickDepth > 0 && steps.tasks) {
        // Inside a handler's nested event loop: tell the handlers once the outer tick has finished.
        QPointer<MessageProcessor> self(this);
        // The task calls TellHandlersDisconnected() directly, because tasks run at depth 1, where
        // ClientDisconnected() would only post again. If Post() returns false, the handlers are
        // told at once.
        if (steps.tasks->Post([self, connectionId] {
                if (self)
                    self->TellHandlersDisconnected(connectionId);
            }))
            return;
    }
    TellHandlersDisconnected(connectionId);
}

void MessageProcessor::TellHandlersDisconnected(const std::string& connectionId)
{
    for (const auto& [topic, handler] : handlers) {
        if (handler)
            RunStep("MessageProcessor::ClientDisconnected",
                    [handler = handler, id = connectionId] { handler->ClientDisconnected(id); });
    }
    // The client of the connection learns it on its own thread.
    std::shared_ptr<Client> cleared;
    {
        std::lock_guard<std::mutex> guard(clientsLock);
        for (const auto& weak : clients) {
            auto client = weak.lock();
            if (client && client->GetConnectionId() == connectionId) {
                // Keeps the client alive past the lock, so PostDataCleared() is called without
                // holding clientsLock.
                cleared = std::move(client);
                break;
            }
        }
    }
    if (cleared)
        cleared->PostDataCleared();
    CrossThread::Queueing queueing;
    emit ClientDataCleared(connectionId);
}
