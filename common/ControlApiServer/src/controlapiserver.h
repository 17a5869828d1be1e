#pragma once

#include "clientmanager.h"
#include "icatalogevents.h"
#include "internaleventbus.h"
#include "iservicethread.h"
#include "messagehandler.h"
#include "modelcontract/interfaces/interfaceconfiguration.h"
#include "processingtaskqueue.h"

#include "devicelogstore/logstore/event.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class IActionGroupProcessor;
class IDeviceLogManager;
class IModelInterface;
class INetworkAccessManager;
class IQNLogHandler;
class MessageProcessor;
class ParameterService;
class ParameterSubscriptionEngine;
class QThread;
class WebSocketServer;

namespace Veyra {
class DeviceRecordLookup;
class LogStore;
struct StoredLogItem;
} // namespace Veyra

// The process-wide owner of the control API: the topic map, the message processor on the
// message-processing thread, the WebSocket server on the WebSocket thread, the client manager, the
// model interface, the parameter subscription engine and parameter service built over it, and the
// device event-log store. It is what the push subjects and the engine are handed as their service
// thread (installed at construction) and what raises catalogue events.
// Threads: the life cycle (ConfigureQuentaEndpoint, RegisterHandler, the Set... collaborators,
// Start, Stop, SoftRestart) runs on the main thread; the getters, SetDeviceLogPaused,
// RaiseCatalogEvent, PostToProcessingThread and IsServiceThread may be called from any thread;
// RunOnProcessingThreadAndWait from worker threads and the processing thread.
class ControlApiServer : public QObject, public InternalEventHandler, public IServiceThread, public ICatalogEvents {
    Q_OBJECT
public:
    static ControlApiServer& GetInstance();
    ~ControlApiServer() override;

    // Collaborators that live outside this module, handed over before Start.
    void SetModelInterface(std::unique_ptr<IModelInterface> model);
    void SetActionGroupProcessor(IActionGroupProcessor* actionGroups); // any time, any thread
    void SetDeviceLogManager(std::shared_ptr<IDeviceLogManager> manager);
    // The discovered-device records the event log names its device rows from (the protocol
    // bridge); must outlive the server. The store opened at the next Start reads them, and files
    // its own rows under the configured endpoint's GUID.
    void SetDeviceRecordLookup(Veyra::DeviceRecordLookup* records);
    void SetQNLogHandler(IQNLogHandler* handler);
    void SetNetworkAccessManager(INetworkAccessManager* manager);
    // The origins of the program's own page ("http://127.0.0.1:<httpPort>"): a handshake whose
    // Origin is present and not one of these is refused. Takes effect at the next server start.
    void SetPageOrigins(QStringList origins);

    void ConfigureQuentaEndpoint(const std::string& name, const std::string& guid, const std::string& className,
                                 const std::string& model, const std::string& container, const std::string& label,
                                 const std::set<std::string>& autoconnectClassNames, const std::string& version,
                                 const std::string& manufacturer, const std::string& family);
    void RegisterHandler(const std::string& topic, MessageHandler* handler);
    void Start(const std::string& storagePath, bool devicesByGuid, int interfacePort, const std::string& address,
               int port, const std::string& logPath, int logLevel);
    void Stop();
    void SoftRestart(int newPort);
    bool IsRunning() const { return running; }
    // The port the WebSocket server listens on, once Start or SoftRestart has returned: the one
    // asked for, or another free one when that was taken (or 0 was asked for); 0 when it could
    // listen on none. Main thread.
    int Port() const { return port; }

    void SetDeviceLogPaused(bool paused);
    std::unique_ptr<IModelInterface>& GetModelInterface() { return modelInterface; }
    ClientManager& GetClientManager() { return clientManager; }
    // Built with the server, over its model slot; they live as long as it does.
    ParameterSubscriptionEngine& GetSubscriptionEngine() { return *subscriptionEngine; }
    ParameterService& GetParameterService() { return *parameterService; }
    std::shared_ptr<IDeviceLogManager> GetDeviceLogManager() const;
    std::shared_ptr<Veyra::LogStore> GetLogStore() const;
    // Stores catalogue event `code` with its placeholders replaced; dropped while the device log is
    // paused, for unknown codes and before the first Start.
    void RaiseCatalogEvent(int code, const std::map<std::string, std::string>& values) override;

    // The reply to a request whose handler answered later (it returned false from ProcessMessage),
    // in the envelope every reply has: sent to the request's connection, dropped when that is gone.
    // Any thread.
    void SendLateReply(const MessageInfo& request, const HandlerResponse& response);

    // Runs task on the message-processing thread at the start of the next outermost tick. Tasks
    // posted before Start wait for the first tick; after Stop they are dropped.
    void PostToProcessingThread(std::function<void()> task) override;
    // Runs task on the processing thread and waits for it: inline when called there. False when
    // it did not run within timeoutMs (it is then skipped) or the server is stopped. A task that
    // has started is waited for to its end, since it may use the caller's stack. Never from main.
    bool RunOnProcessingThreadAndWait(std::function<void()> task, int timeoutMs);
    // Whether the calling thread may touch the services that live on the message-processing
    // thread (parameter service, subscription engine, push subjects): that thread while the server
    // runs, the application's main thread while it does not (start-up and shut-down). Any thread.
    bool IsServiceThread() const override;

signals:
    void StopMessageProcessor();
    void PauseMessageProcessor();
    void ResumeMessageProcessor();
    void WebServerStopInitiated();
    void DeviceCreated(QString guid);
    void DeviceDeleted(QString guid);
    void ConnectionFault();
    // The model interface has (re)started and the server serves: emitted on the main thread at the
    // end of Start and of SoftRestart, so that the owner sets up again what the fresh protocol
    // driver needs (listeners, discovery).
    void ModelInterfaceStarted();

public slots:
    void Restart();

private:
    ControlApiServer();
    void Initialize();
    void StartWebsocketServer();
    void StopWebsocketServer();
    static void FinishOnOwnThread();
    void SetOnLogEventHandler(std::function<void(const Veyra::StoredLogItem&)> callback);
    void HandleEvent(const InternalEvent& event) override;
    void OpenLogStore(const std::string& logPath);

    HandlerMap handlers;
    bool running = false;
    bool firstStart = true;
    bool endpointConfigured = false;
    std::string address;
    int port = 0;
    std::atomic<bool> deviceLogPaused{false};
    std::string storagePath;
    bool devicesByGuid = true;
    int interfacePort = 0;
    std::string logPath;
    ClientManager clientManager;
    WebSocketServer* webSocketServer = nullptr;
    MessageProcessor* messageProcessor = nullptr;
    QThread* webSocketThread = nullptr;
    std::atomic<QThread*> processingThread{nullptr};
    std::unique_ptr<IModelInterface> modelInterface;
    // After the model slot they read, before everything that may hold their listeners.
    std::unique_ptr<ParameterSubscriptionEngine> subscriptionEngine;
    std::unique_ptr<ParameterService> parameterService;
    std::shared_ptr<IDeviceLogManager> deviceLogManager;
    Veyra::DeviceRecordLookup* deviceRecords = nullptr;
    mutable std::mutex storeLock; // guards logStore, read from any thread
    std::shared_ptr<Veyra::LogStore> logStore;
    Veyra::Subscription logSubscription;
    InterfaceConfiguration endpointConfiguration;

    std::atomic<IActionGroupProcessor*> actionGroupProcessor{nullptr};
    IQNLogHandler* qnLogHandler = nullptr;
    INetworkAccessManager* networkAccessManager = nullptr;
    QStringList pageOrigins;
    ProcessingTaskQueue tasks;
    bool registeredOnBus = false;
};
