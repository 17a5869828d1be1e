/*
 * Starts, stops and restarts the control API around two threads, one for the message processor and
 * one for the WebSocket server. Start brings up the model interface, the event log, the processor
 * and then the listener; Stop ends the processor's thread before the sockets, and the model last.
 * SoftRestart only pauses the processor while sockets and model are replaced. Requests to the
 * other threads go out as signals whose answers are awaited in local event loops, and
 * lifecycleBusy turns away life-cycle calls arriving through those loops. Other code reaches the
 * processing thread through the task queue.
 */
#include "controlapiserver.h"

#include "caslogging.h"
#include "crossthread.h"
#include "deferredreply.h"
#include "devicesbyguid.h"
#include "eventcatalog.h"
#include "messageprocessor.h"
#include "modelcontract/interfaces/iactiongroupprocessor.h"
#include "modelcontract/interfaces/idevicelogmanager.h"
#include "modelcontract/interfaces/imodelinterface.h"
#include "modelcontract/interfaces/inetworkaccessmanager.h"
#include "modelcontract/interfaces/iqnloghandler.h"
#include "parameters/parameterservice.h"
#include "parameters/parametersourceregistry.h"
#include "parameters/parametersubscriptionengine.h"
#include "subject_info/subjectinfo.h"
#include "threadid.h"
#include "websocketserver.h"

#include "devicelogstore/logstore/logstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>

#include <openssl/crypto.h>

#include <atomic>
#include <condition_variable>
#include <exception>

namespace {

// Marks a life-cycle operation in progress; the local event loops of one must not start another.
class Busy {
public:
    // Sets the flag without looking at it, and the destructor clears it just the same, so callers
    // test the flag first: a nested Busy would clear it while the outer operation still runs.
    explicit Busy(bool& flag) : flag(flag) { flag = true; }
    ~Busy() { flag = false; }

private:
    bool& flag;
};

// A plain bool without a lock: Start, Stop and SoftRestart are to be called from one thread. It
// guards against re-entry through event loops, not against concurrent calls.
bool lifecycleBusy = false;

// How long Start waits for the listener thread; a page is told the port right after.
constexpr int kListenWaitMs = 5000;

std::string ExceptionText(const std::exception& failure)
{
    return failure.what();
}

} // namespace

ControlApiServer& ControlApiServer::GetInstance()
{
    // Built on the first call. The constructors of the engine and the service must not use their
    // own GetInstance, which would lead back here while this static is still being initialised.
    static ControlApiServer server;
    return server;
}

// The engine and the service are the server's own: their front doors lead here.
ParameterSubscriptionEngine& ParameterSubscriptionEngine::GetInstance()
{
    return ControlApiServer::GetInstance().GetSubscriptionEngine();
}

ParameterService& ParameterService::GetInstance()
{
    return ControlApiServer::GetInstance().GetParameterService();
}

// Members are initialised in the order of their declaration, not of this list: the engine must be
// declared before the service, which is given a reference to it here.
ControlApiServer::ControlApiServer()
    : subscriptionEngine(std::make_unique<ParameterSubscriptionEngine>(
          ParameterSourceRegistry::GetInstance(), modelInterface, *this, InternalEventBus::GetInstance())),
      parameterService(std::make_unique<ParameterService>(ParameterSourceRegistry::GetInstance(), *subscriptionEngine,
                                                          modelInterface))
{
    SubjectInfo::SetServiceThread(this);
}

ControlApiServer::~ControlApiServer()
{
    if (running)
        Stop();
    // Stop has already unsubscribed if it ran. This covers a handler set while the server was
    // stopped, which is possible because the log store outlives Stop.
    logSubscription.Unsubscribe();
    // Takes back the pointer given out in the constructor before it dangles.
    SubjectInfo::SetServiceThread(nullptr);
}

void ControlApiServer::SetModelInterface(std::unique_ptr<IModelInterface> model)
{
    // While the server runs, the processor's steps read this pointer on the processing thread, so
    // destroying the old model here could pull it from under a tick.
    if (running) {
        CAS_LOG(Warning, "ControlApiServer::SetModelInterface", "CAS model interface not replaced: CAS is running");
        return;
    }
    modelInterface = std::move(model);
}

void ControlApiServer::SetActionGroupProcessor(IActionGroupProcessor* actionGroups)
{
    // Atomic because the processor's steps load it on the processing thread; unlike the model, it
    // may be exchanged while the server runs.
    actionGroupProcessor.store(actionGroups);
}

void ControlApiServer::SetDeviceLogManager(std::shared_ptr<IDeviceLogManager> manager)
{
    // Start gives the manager its log level and the current store, so a manager set later gets
    // neither until the next Start.
    deviceLogManager = std::move(manager);
}

void ControlApiServer::SetDeviceRecordLookup(Veyra::DeviceRecordLookup* records)
{
    // Handed over when OpenLogStore creates a store; a lookup set after Start waits for the next
    // Start.
    deviceRecords = records;
}

void ControlApiServer::SetQNLogHandler(IQNLogHandler* handler)
{
    qnLogHandler = handler;
}

void ControlApiServer::SetNetworkAccessManager(INetworkAccessManager* manager)
{
    networkAccessManager = manager;
}

void ControlApiServer::SetPageOrigins(QStringList origins)
{
    pageOrigins = std::move(origins);
}

void ControlApiServer::ConfigureQuentaEndpoint(const std::string& name, const std::string& guid,
                                               const std::string& className, const std::string& model,
                                               const std::string& container, const std::string& label,
                                               const std::set<std::string>& autoconnectClassNames,
                                               const std::string& version, const std::string& manufacturer,
                                               const std::string& family)
{
    endpointConfiguration = InterfaceConfiguration{
        name, guid, className, model, container, label, version, manufacturer, family, false, autoconnectClassNames};
    // Needs SetModelInterface first: without a model this counts as a failure. The configuration
    // is kept either way, and OpenLogStore uses its guid even when the model refused it.
    endpointConfigured = modelInterface && modelInterface->Configure(endpointConfiguration);
    if (!endpointConfigured)
        CAS_LOG(Critical, "ControlApiServer::ConfigureQuentaEndpoint", "CAS: ConfigureQuentaEndpoint failed.");
}

void ControlApiServer::RegisterHandler(const std::string& topic, MessageHandler* handler)
{
    // The handler gets the address of the slot, not the model in it, so it need not be registered
    // again when SetModelInterface puts in another model.
    handler->SetModelSlot(&modelInterface);
    if (running) {
        // The processor walks the map on its thread; change it there. Seen by requests after the
        // next restart of the WebSocket server.
        tasks.Post([this, topic, handler] { handlers.emplace(topic, handler); });
    } else {
        handlers.emplace(topic, handler);
    }
    CAS_LOG(Debug, "ControlApiServer::RegisterHandler", "Registered handler under: " + topic);
}

// Keeps its arguments in members so that Restart can repeat the call. Exceptions from the model
// are logged and the start goes on, so the sockets come up even when the model does not.
void ControlApiServer::Start(const std::string& storagePathArg, bool devicesByGuidArg, int interfacePortArg,
                             const std::string& addressArg, int portArg, const std::string& logPathArg, int logLevel)
{
    if (running || lifecycleBusy) {
        CAS_LOG(Warning, "ControlApiServer::Start", "CAS Start ignored: CAS is already running");
        return;
    }
    Busy busy(lifecycleBusy);
    // Set before any work is done, so a second Start arriving during this one is ignored; a Stop
    // arriving then is refused through lifecycleBusy.
    running = true;
    address = addressArg;
    port = portArg;
    storagePath = storagePathArg;
    devicesByGuid = devicesByGuidArg;
    interfacePort = interfacePortArg;
    logPath = logPathArg;
    tasks.Open();

    if (modelInterface) {
        try {
            modelInterface->Start(interfacePort);
        } catch (const std::exception& failure) {
            CAS_LOG(Warning, "ControlApiServer::Start",
                    "VeyraClient threw an exception on Start: " + ExceptionText(failure));
        }
    }

    OpenLogStore(logPath);
    // Null when the database could not be opened. The log manager and the handler are then given
    // the null, and SetOnLogEventHandler leaves no subscription.
    const auto store = GetLogStore();
    if (deviceLogManager) {
        deviceLogManager->SetLogLevel(4);
        deviceLogManager->SetLogStore(store);
    }
    if (qnLogHandler) {
        // Has to follow OpenLogStore, because the subscription is made on the store that is
        // current at the time of the call.
        SetOnLogEventHandler(qnLogHandler->GetLogItemCallback());
        qnLogHandler->SetLogStore(store);
    }

    try {
        CAS_LOG(Information, "ControlApiServer::Start",
                "veyra log path is " + logPath + " level " + std::to_string(logLevel));
        // Done once per server object, not once per Start. The flag is cleared after the last
        // call, so a start without a model, or one in which a call throws, leaves the set-up to
        // the next Start.
        if (firstStart && modelInterface) {
            if (!endpointConfigured)
                CAS_LOG(Warning, "ControlApiServer::Start", "CAS starting without configuring quenta endpoint data");
            if (!logPath.empty()) {
                if (endpointConfigured)
                    modelInterface->ConfigureEndpoint(logPath, logLevel);
                modelInterface->SetveyraClientLogPath(logPath, 2);
            }
            modelInterface->SetModelStorageRoot(storagePath);
            firstStart = false;
        }
    } catch (const std::exception& failure) {
        CAS_LOG(Warning, "ControlApiServer::Start",
                "VeyraClient threw an exception on SetStoragePath: " + ExceptionText(failure));
    }

    // Set before the threads exist, so that the first request already meets the chosen setting.
    SetDevicesByGuid(devicesByGuid);
    Initialize();
    // Emitted even without a model or after its start failed. Busy still holds here, so a directly
    // connected slot that calls Stop or SoftRestart is turned away.
    emit ModelInterfaceStarted();
}

void ControlApiServer::OpenLogStore(const std::string& folder)
{
    std::string databaseFolder = folder;
    if (databaseFolder.empty()) {
        // Not the file system's root: the program's own data folder.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        QDir().mkpath(data);
        databaseFolder = data.toStdString();
    }
    // A folder "/data/logs" gives "/data/logs/qnlog.db". An empty one would have given
    // "/qnlog.db", hence the fallback above.
    const std::string path = databaseFolder + "/qnlog.db";
    std::shared_ptr<Veyra::LogStore> store;
    try {
        store = Veyra::LogStore::Create(path, deviceRecords, endpointConfiguration.guid);
    } catch (const std::exception& failure) {
        // The page is still served without an event log; catalogue events are dropped meanwhile.
        CAS_LOG(Critical, "ControlApiServer::Start",
                "CAS could not open the event log " + path + ": " + ExceptionText(failure));
    }
    // The database is opened outside the lock, which covers only the exchange. After a failed open
    // the null replaces the earlier store too; whoever still holds that one keeps it alive.
    std::lock_guard<std::mutex> guard(storeLock);
    logStore = std::move(store);
}

void ControlApiServer::Initialize()
{
    CAS_LOG(Debug, "ControlApiServer::Initialize", "Main::Startup the application");
    TickSteps steps;
    // Functions instead of plain pointers, so that the processor gets the model and the action
    // groups as they are when it asks, not as they were at start.
    steps.modelInterface = [this] { return modelInterface.get(); };
    steps.actionGroups = [this] { return actionGroupProcessor.load(); };
    steps.tasks = &tasks;
    messageProcessor = new MessageProcessor(handlers, std::move(steps));
    auto* thread = new QThread;
    messageProcessor->moveToThread(thread);
    connect(thread, &QThread::started, messageProcessor, &MessageProcessor::start);
    // The QThread object belongs to the thread that created it, so a queued connection would run
    // the clean-up there. Only a direct one runs it on the finishing thread, where its deferred
    // deletions and OpenSSL state are.
    connect(thread, &QThread::finished, thread, &ControlApiServer::FinishOnOwnThread, Qt::DirectConnection);
    // Stored before the thread starts, so that code running on it is recognised from the first
    // moment by IsServiceThread and RunOnProcessingThreadAndWait.
    processingThread.store(thread);
    thread->start();

    StartWebsocketServer();

    // Initialize runs at each Start while Stop leaves the registration in place; without the flag
    // a second Start would register again.
    if (!registeredOnBus) {
        InternalEventBus::GetInstance().Register(InternalEventType::DeviceDeleted, this);
        InternalEventBus::GetInstance().Register(InternalEventType::DeviceCreated, this);
        registeredOnBus = true;
    }
}

// Runs on a finishing thread: what it deletes late (the WebSocket server, its clients) goes now,
// so that the owner's wait for the thread also covers those deletions. So does the thread's own
// OpenSSL state (the TLS sockets'): Qt's wait returns before the thread's last destructors run,
// and left to them it would race OpenSSL's clean-up at the process's exit, each freeing it once.
void ControlApiServer::FinishOnOwnThread()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CrossThread::Sent();
    OPENSSL_thread_stop();
}

void ControlApiServer::StartWebsocketServer()
{
    webSocketServer = new WebSocketServer(clientManager, handlers, messageProcessor, pageOrigins);
    webSocketThread = new QThread;
    webSocketServer->moveToThread(webSocketThread);
    connect(webSocketThread, &QThread::finished, webSocketThread, &ControlApiServer::FinishOnOwnThread,
            Qt::DirectConnection);
    const QString listenAddress = QString::fromStdString(address);
    const int listenPort = port;
    // Released once the listener is up (or has failed): a page told this port may connect at once.
    auto listened = std::make_shared<QSemaphore>();
    // These are shared with the lambda below because it may run after the wait has timed out and
    // this function has returned.
    auto failed = std::make_shared<std::atomic<bool>>(false);
    auto actualPort = std::make_shared<std::atomic<int>>(0);
    connect(
        webSocketThread, &QThread::started, webSocketServer,
        [server = webSocketServer, listenAddress, listenPort, listened, failed, actualPort] {
            // Checked before the cast, which would wrap: 70000 would become 4464. A port out of
            // range is logged but does not set failed, so no ConnectionFault is queued for it
            // here.
            if (listenPort < 0 || listenPort > 65535)
                CAS_LOG(Error, "WebSocketServer::Start", "CAS port out of range: " + std::to_string(listenPort));
            else if (!server->Start(listenAddress, static_cast<quint16>(listenPort)))
                failed->store(true);
            // Stored before the semaphore is released, so that the waiting thread reads the final
            // value once it has acquired.
            actualPort->store(server->Port());
            listened->release();
        },
        Qt::DirectConnection);
    connect(webSocketServer, &WebSocketServer::CriticalError, this, &ControlApiServer::ConnectionFault,
            Qt::QueuedConnection);
    webSocketThread->start();
    // Blocks without an event loop, so nothing else runs on this thread meanwhile. After a
    // timeout, port keeps the requested value.
    if (!listened->tryAcquire(1, kListenWaitMs)) {
        CAS_LOG(Warning, "ControlApiServer::StartWebsocketServer", "CAS listener not up after the wait; going on");
        return;
    }
    // Where the page and the user's programs find the server: the port it actually listens on
    // (0: none).
    port = actualPort->load();
    // No port at all: reported as a fault once this start is over, which tries again.
    if (failed->load())
        QMetaObject::invokeMethod(
            this, [this] { emit ConnectionFault(); }, Qt::QueuedConnection);
}

void ControlApiServer::StopWebsocketServer()
{
    CAS_LOG(Debug, "ControlApiServer::StopWebsocketServer", "Shutting Down WSS");
    if (!webSocketServer)
        return;
    QEventLoop loop;
    // By name: the call crosses threads with nothing of ours to hand over.
    const auto request = connect(this, SIGNAL(WebServerStopInitiated()), webSocketServer, SLOT(Stop()));
    // Heard on the WebSocket thread, which then deletes the server with this connection; only a
    // plain queued call crosses to the loop.
    connect(
        webSocketServer, &WebSocketServer::Stopped, webSocketServer,
        [&loop] {
            CrossThread::Queueing queueing;
            // The answer may come before loop.exec() has begun. A direct quit would then be lost
            // and the loop would never end; a queued one waits in this thread's event queue until
            // the loop takes it.
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    {
        CrossThread::Queueing queueing;
        emit WebServerStopInitiated();
    }
    loop.exec();
    CrossThread::Received();
    disconnect(request);
    CAS_LOG(Debug, "ControlApiServer::StopWebsocketServer", "CAS Websocket server shutdown completed");
    {
        CrossThread::Queueing queueing; // wakes the thread's event loop
        webSocketThread->quit();
    }
    // FinishOnOwnThread runs before the wait returns, so the server's deferred deletion is done by
    // then. The wait must also come before the delete: destroying a QThread that still runs aborts
    // the program.
    webSocketThread->wait();
    CrossThread::Received();
    delete webSocketThread;
    webSocketThread = nullptr;
    webSocketServer = nullptr; // deleted itself on its thread
}

// Takes things down against their dependencies: the processor's thread ends first, then the
// sockets go, then the processor object their clients point to, and the model last. Exceptions
// from the model are logged and do not interrupt the sequence.
void ControlApiServer::Stop()
{
    CAS_LOG(Debug, "ControlApiServer::Stop", "CAS Stop called: " + CurrentThreadId());
    if (!running) {
        CAS_LOG(Debug, "ControlApiServer::Stop", "CAS Stopped failed: CAS is not running");
        return;
    }
    if (lifecycleBusy) {
        CAS_LOG(Warning, "ControlApiServer::Stop", "CAS Stop ignored: a start or restart is in progress");
        return;
    }
    Busy busy(lifecycleBusy);
    // The log callback goes first, so entries stored during the teardown no longer reach it.
    logSubscription.Unsubscribe();
    if (modelInterface) {
        try {
            modelInterface->DisconnectAllEndpoints();
        } catch (const std::exception& failure) {
            CAS_LOG(Warning, "ControlApiServer::Stop",
                    "VeyraClient threw an exception on Stop: " + ExceptionText(failure));
        }
    }

    CAS_LOG(Debug, "ControlApiServer::Stop", "CAS Stopping Message Processor");
    {
        QEventLoop loop;
        // By name: the call crosses threads with nothing of ours to hand over.
        const auto request = connect(this, SIGNAL(StopMessageProcessor()), messageProcessor, SLOT(stop()));
        connect(messageProcessor, &MessageProcessor::stopped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        {
            CrossThread::Queueing queueing;
            emit StopMessageProcessor();
        }
        loop.exec();
        CrossThread::Received();
        disconnect(request);
    }
    CAS_LOG(Debug, "ControlApiServer::Stop", "CAS Stopping message processing thread");
    // From here on IsServiceThread takes the main thread for the service thread. The local pointer
    // keeps the object for quit, wait and the delete further down.
    QThread* thread = processingThread.exchange(nullptr);
    {
        CrossThread::Queueing queueing; // wakes the thread's event loop
        thread->quit();
    }
    thread->wait();
    CrossThread::Received();
    // Closed once its consumer has ended; a refused Post is how later callers learn that the
    // server is stopped.
    tasks.Close();

    if (networkAccessManager)
        networkAccessManager->abortAllAndClearCache();
    StopWebsocketServer();
    // The processor goes only now: until the WebSocket server stopped, its clients still
    // referred to it. Its thread has finished, so it can be deleted here.
    delete messageProcessor;
    messageProcessor = nullptr;
    delete thread;

    CAS_LOG(Debug, "ControlApiServer::Stop", "CAS VeyraClient Shutdown");
    if (modelInterface) {
        try {
            modelInterface->Stop();
        } catch (const std::exception& failure) {
            CAS_LOG(Warning, "ControlApiServer::Stop",
                    "VeyraClient threw an exception on Stop: " + ExceptionText(failure));
        }
    }
    CAS_LOG(Debug, "ControlApiServer::Stop", "CAS Stopped");
    // Cleared last, so a Start that came in through one of the loops above was ignored instead of
    // building on a half-stopped server.
    running = false;
}

// Replaces the WebSocket server and restarts the model, but keeps the processor, its thread, the
// open task queue and the log store. Handlers stay registered.
void ControlApiServer::SoftRestart(int newPort)
{
    if (!running || lifecycleBusy) {
        CAS_LOG(Warning, "ControlApiServer::SoftRestart", "CAS SoftRestart ignored: CAS is not running or busy");
        return;
    }
    Busy busy(lifecycleBusy);
    CAS_LOG(Debug, "ControlApiServer::SoftRestart", "SoftRebooting CAS " + CurrentThreadId());
    port = newPort;

    // The processor's answer is awaited before the sockets and the model go, and it is resumed
    // only after both have been started again.
    CAS_LOG(Debug, "ControlApiServer::SoftRestart", "Pausing Message Processor");
    {
        QEventLoop loop;
        // By name: the call crosses threads with nothing of ours to hand over.
        const auto request = connect(this, SIGNAL(PauseMessageProcessor()), messageProcessor, SLOT(pause()));
        const auto answer =
            connect(messageProcessor, &MessageProcessor::paused, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        {
            CrossThread::Queueing queueing;
            emit PauseMessageProcessor();
        }
        loop.exec();
        CrossThread::Received();
        disconnect(request);
        disconnect(answer);
    }
    CAS_LOG(Debug, "ControlApiServer::SoftRestart", "Stopping WSS");
    StopWebsocketServer();
    if (modelInterface) {
        CAS_LOG(Debug, "ControlApiServer::SoftRestart", "Stopping VeyraInterface");
        try {
            modelInterface->Stop();
        } catch (const std::exception& failure) {
            CAS_LOG(Warning, "ControlApiServer::SoftRestart",
                    "VeyraClient threw an exception on Stop: " + ExceptionText(failure));
        }
        CAS_LOG(Debug, "ControlApiServer::SoftRestart", "Restarting VeyraInterface");
        try {
            modelInterface->Start(interfacePort);
        } catch (const std::exception& failure) {
            CAS_LOG(Warning, "ControlApiServer::SoftRestart",
                    "VeyraClient threw an exception on Start: " + ExceptionText(failure));
        }
    }
    CAS_LOG(Debug, "ControlApiServer::SoftRestart", "Restarting WSS");
    StartWebsocketServer();
    CAS_LOG(Debug, "ControlApiServer::SoftRestart", "Resuming Message Processor");
    {
        QEventLoop loop;
        // By name: the call crosses threads with nothing of ours to hand over.
        const auto request = connect(this, SIGNAL(ResumeMessageProcessor()), messageProcessor, SLOT(resume()));
        const auto answer =
            connect(messageProcessor, &MessageProcessor::resumed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        {
            CrossThread::Queueing queueing;
            emit ResumeMessageProcessor();
        }
        loop.exec();
        CrossThread::Received();
        disconnect(request);
        disconnect(answer);
    }
    // The restarted driver knows nothing of what its owner set up on it after the first start.
    emit ModelInterfaceStarted();
    CAS_LOG(Debug, "ControlApiServer::SoftRestart", "SoftReboot Complete");
    // Reports port, not newPort: StartWebsocketServer has replaced it with the port the listener
    // gave, which is 0 if there is none.
    RaiseCatalogEvent(4003, {{"[NEW PORT]", std::to_string(port)}});
}

void ControlApiServer::Restart()
{
    CAS_LOG(Debug, "ControlApiServer::Restart", "Restart initiated, thread: " + CurrentThreadId());
    Stop();
    // The strings are references to the very members Start assigns, and std::string allows
    // self-assignment. port is the one the listener last reported, so a restart asks for the same
    // one. If Stop was refused as busy, so is this.
    Start(storagePath, devicesByGuid, interfacePort, address, port, logPath, 2);
}

// Holds at most one subscription: the old one goes first, and an empty callback merely removes it.
// It belongs to the current store, so it has to be made again after OpenLogStore.
void ControlApiServer::SetOnLogEventHandler(std::function<void(const Veyra::StoredLogItem&)> callback)
{
    logSubscription.Unsubscribe();
    const auto store = GetLogStore();
    if (!store || !callback)
        return;
    logSubscription = store->OnLogStored().Do(
        [callback](Veyra::LogStore*, const Veyra::OnLogStoredEventArgs& args) { callback(args.ToItem()); });
}

void ControlApiServer::SetDeviceLogPaused(bool paused)
{
    // Kept even without a manager, because RaiseCatalogEvent also obeys it.
    deviceLogPaused = paused;
    if (!deviceLogManager)
        return;
    if (paused)
        deviceLogManager->Pause();
    else
        deviceLogManager->Resume();
}

std::shared_ptr<IDeviceLogManager> ControlApiServer::GetDeviceLogManager() const
{
    return deviceLogManager;
}

// Returns a shared copy, so the caller's store survives a replacement by OpenLogStore. Null if
// none is open.
std::shared_ptr<Veyra::LogStore> ControlApiServer::GetLogStore() const
{
    std::lock_guard<std::mutex> guard(storeLock);
    return logStore;
}

// Drops the event silently when logging is paused, the code is not in the catalogue or no store is
// open. The keys of values include their brackets, as in SoftRestart's "[NEW PORT]".
void ControlApiServer::RaiseCatalogEvent(int code, const std::map<std::string, std::string>& values)
{
    if (deviceLogPaused)
        return;
    const auto found = EventCatalog().find(code);
    if (found == EventCatalog().end())
        return;
    const auto store = GetLogStore();
    if (!store)
        return;
    const EventCatalogItem& item = found->second;
    store->StoreOwnEntry(Veyra::LogEntry{item.priority, item.category, SubstitutePlaceholders(item.text, values)});
}

// Turns bus events into signals of this object. The casts are unchecked: the type alone decides
// the class, so an event must carry the type that belongs to its class. Other types are ignored.
void ControlApiServer::HandleEvent(const InternalEvent& event)
{
    switch (event.GetType()) {
    case InternalEventType::DeviceDeleted: {
        CrossThread::Queueing queueing;
        emit DeviceDeleted(static_cast<const DeviceDeletedEvent&>(event).GetGuid());
        break;
    }
    case InternalEventType::DeviceCreated: {
        CrossThread::Queueing queueing;
        emit DeviceCreated(static_cast<const DeviceCreatedEvent&>(event).GetGuid());
        break;
    }
    default:
        break;
    }
}

void ControlApiServer::SendLateReply(const MessageInfo& request, const HandlerResponse& response)
{
    if (!DeferredReply(clientManager, request).Send(response))
        CAS_LOG(Debug, "ControlApiServer::SendLateReply",
                "The connection of command " + request.commandId + " is gone: its reply is dropped");
}

// Does not wait, and a drop shows only in the log; a caller that must know whether its task ran
// uses RunOnProcessingThreadAndWait.
void ControlApiServer::PostToProcessingThread(std::function<void()> task)
{
    if (!tasks.Post(std::move(task)))
        CAS_LOG(Debug, "ControlApiServer::PostToProcessingThread", "CAS dropped a task: CAS is stopped");
}

// The service thread is the processing thread while one is stored, otherwise the main thread.
// Without an application object any thread passes.
bool ControlApiServer::IsServiceThread() const
{
    QThread* const current = QThread::currentThread();
    if (QThread* const processing = processingThread.load())
        return current == processing;
    const QCoreApplication* const application = QCoreApplication::instance();
    return !application || current == application->thread();
}

bool ControlApiServer::RunOnProcessingThreadAndWait(std::function<void()> task, int timeoutMs)
{
    if (!task)
        return false;
    QThread* const current = QThread::currentThread();
    // Run in place, since waiting here for the thread's own queue would never end.
    if (current == processingThread.load()) {
        task();
        return true;
    }
    if (QCoreApplication::instance() && current == QCoreApplication::instance()->thread()) {
        CAS_LOG(Error, "ControlApiServer::RunOnProcessingThreadAndWait",
                "CAS refused to block the main thread on the processing thread");
        return false;
    }
    // Shared by caller and task, as the task may come up after the caller has given up. Under the
    // lock either started or skipped is set, never both.
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool started = false;
        bool done = false;
        bool skipped = false;
    };
    auto state = std::make_shared<State>();
    const bool posted = tasks.Post([state, task = std::move(task)] {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            if (state->skipped)
                return;
            state->started = true;
        }
        // A destructor reports the end, so the caller is woken even when the task throws.
        struct Done {
            State& state;
            ~Done()
            {
                std::lock_guard<std::mutex> guard(state.lock);
                state.done = true;
                state.changed.notify_all();
            }
        } done{*state};
        task();
    });
    if (!posted)
        return false;
    std::unique_lock<std::mutex> guard(state->lock);
    // The timeout limits the wait for the start, not the run. With 200 ms, a task not begun by
    // then is skipped and the result is false; one begun at 150 ms and running for 500 ms is
    // awaited to its end and gives true.
    if (state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return state->done; }))
        return true;
    // The lock is held again after the wait, so the task cannot start between this look and the
    // setting of skipped.
    if (!state->started) {
        state->skipped = true;
        return false;
    }
    // Started: it may use the caller's stack, so it is waited for to its end.
    state->changed.wait(guard, [&] { return state->done; });
    return true;
}
