#include "controlapihost.h"

#include "Platform/controlapi_access_file.h"
#include "Platform/termination_signals.h"
#include "cloudupdate/headrequestnetwork.h"
#include "cloudupdate/networkaccessmanager.h"
#include "files/filemanagementhandler.h"
#include "programversion.h"
#include "shellpage.h"
#include "venuestructure/Structure/veyrasyncservice.h"

#include "gateway_bridge/firmwaregatewayadapter.h"
#include "modelclient/bridge/quentadriverinterface.h"
#include "modelclient/devicelogs/devicelogmanager.h"
#include "modelclient/facade/veyrainterface.h"
#include "qlink/log/quenta_log.h"
#include "veyra/runtime/libcontext.h"

#include "controlapi/accesssecret.h"
#include "controlapi/caslogging.h"
#include "controlapi/controlapiserver.h"
#include "httpserver/httpserver.h"
#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QTimer>

using TavrinShared::FormatLogMessage;

namespace {

// The number of service threads the server runs.
constexpr int ServiceThreads = 2;

} // namespace

quint16 ControlApiHost::ChoosePort(const PortProbe& probe, quint16 fallback)
{
    quint16 port = 0;
    QString errorText;
    if (probe && probe(port, errorText))
        return port;
    TAVRIN_LOG(Error, "Application::initializePorts", "initializePorts() failed: " + errorText.toStdString());
    return fallback;
}

veyraInterface* ControlApiHost::InstallModel(const QString& logPath, const QString& appDataPath)
{
    ControlApiServer& server = ControlApiServer::GetInstance();
    if (!logPath.isEmpty()) {
        std::string folder = QDir::cleanPath(logPath).toStdString();
        SetInitialClientLogFolder(folder);
        // The protocol library's first file too, before its driver starts.
        QuentaLoggable().SetLogPath(folder);
    }
    if (!appDataPath.isEmpty())
        Veyra::LibContext::SetDefaultFilesFolder(appDataPath.toStdString());
    // The handlers reach the model from their registration on; the server starts it with itself
    // and stops it in its own shut-down.
    if (!server.GetModelInterface())
        server.SetModelInterface(std::make_unique<veyraInterface>());
    auto* facade = dynamic_cast<veyraInterface*>(server.GetModelInterface().get());
    // The event log names device rows from the bridge's records, and the log manager follows the
    // matched devices' live logs into the store the server opens at start. Firmware upgrades go
    // to the gateway; the bridge takes it before its driver starts.
    Veyra::quentaDriverInterface::GetInstance().SetFirmwareGateway(std::make_shared<Veyra::FirmwareGatewayAdapter>());
    server.SetDeviceRecordLookup(&Veyra::quentaDriverInterface::GetInstance());
    server.SetDeviceLogManager(Veyra::DeviceLogManager::GetInstance());
    return facade;
}

void ControlApiHost::ConfigureEndpoint(const std::string& installationId, const std::string& productName,
                                       const std::set<std::string>& autoconnectClassNames)
{
    const std::string host = QHostInfo::localHostName().toStdString();
    ControlApiServer::GetInstance().ConfigureQuentaEndpoint(
        host, installationId, GatewayClassName, productName, std::string(), productName + "-" + host,
        autoconnectClassNames, ProgramVersion, GatewayManufacturer, std::string());
}

void ControlApiHost::Start(FileManagementHandler* fileTopic, HttpServer* pageServer, quint16& pagePort,
                           quint16& casPort, const QString& address, const QString& presetStoragePath,
                           const QString& logPath, std::function<void()> driverStarted,
                           std::function<void()> connectionFault)
{
    // Made here, on the main thread, which becomes the thread of every network reply; the server
    // aborts running downloads when it stops.
    NetworkAccessManager* network = NetworkAccessManager::instance();
    network->clearConnectionCache();
    ControlApiServer& server = ControlApiServer::GetInstance();
    server.SetNetworkAccessManager(network);
    // The file topic asks web files' sizes through the same manager.
    static NetworkHeadRequests headRequests(*network);
    if (fileTopic)
        fileTopic->SetHeadRequestNetwork(&headRequests);
    CASLogging::SetCasLogCallback(casLogToHLogger);
    // The page server first: the control API admits its origin, which names its port. Either
    // server moves to another free port when its own was taken since it was chosen (by the other
    // one, or by any program), so the two never share one.
    if (pageServer) {
        if (pageServer->startListening(address, pagePort))
            pagePort = pageServer->serverPort();
        else
            TAVRIN_LOG(Error, "Application::startBackend", "The HTTP server could not listen: the page is not served");
    }
    // The WebSocket handshake is taken only with the access secret, and from no page but the
    // program's own.
    server.SetPageOrigins({ShellPage::Origin(pagePort)});
    // Every start of the model interface (this one and each soft restart) brings a fresh driver.
    QObject::connect(&server, &ControlApiServer::ModelInterfaceStarted, &server, std::move(driverStarted),
                     Qt::DirectConnection);
    server.Start(presetStoragePath.toStdString(), true, 0, address.toStdString(), casPort, logPath.toStdString(),
                 ServiceThreads);
    casPort = static_cast<quint16>(server.Port());
    TAVRIN_LOG(Debug, "Application::startBackend",
               FormatLogMessage("Listening: CAS port: {}, Http Server port: {}", casPort, pagePort));
    PublishAccess(casPort, pagePort);
    QObject::connect(&server, &ControlApiServer::ConnectionFault, &server, std::move(connectionFault),
                     Qt::DirectConnection);
}

void ControlApiHost::MoveAfterFault(quint16 newPort, quint16& casPort, quint16 pagePort)
{
    ControlApiServer& server = ControlApiServer::GetInstance();
    TAVRIN_LOG(Debug, "Application::onConnectionFault", "Rebooting CAS");
    server.SoftRestart(newPort);
    // The secret stays; the port is the one the server took. The user's programs hear of it from
    // the file.
    casPort = static_cast<quint16>(server.Port());
    PublishAccess(casPort, pagePort);
}

void ControlApiHost::PublishAccess(quint16 casPort, quint16 pagePort)
{
    QString error;
    const QString path = ControlApiAccessFile::Path();
    if (ControlApiAccessFile::Write(path, casPort, pagePort, ControlApiAccess::Secret(), error)) {
        accessFilePath = path;
        TAVRIN_LOG(Information, "Application::publishControlApiAccess",
                   "Control API access file: " + path.toStdString());
    } else {
        TAVRIN_LOG(Error, "Application::publishControlApiAccess",
                   "Cannot write the control API access file " + path.toStdString() + ": " + error.toStdString());
    }
}

void ControlApiHost::Stop()
{
    ControlApiServer::GetInstance().Stop();
}

void ControlApiHost::RemoveAccess()
{
    if (!accessFilePath.isEmpty())
        QFile::remove(accessFilePath);
    accessFilePath.clear();
}

void ControlApiHost::CloseOnSignal(int signalNumber, std::function<void()> ending)
{
    TAVRIN_LOG(Information, "Application::closeOnSignal",
               TerminationSignals::Name(signalNumber) + " received: closing");
    QCoreApplication* const application = QCoreApplication::instance();
    const auto quit = [] { QCoreApplication::exit(0); };
    ControlApiServer& server = ControlApiServer::GetInstance();
    if (!application || !server.IsRunning()) {
        quit();
        return;
    }
    // As the page's close: the devices are handed off on the processing thread, which holds the
    // model, then the loop ends. The recovery copy stays: nobody was asked to save.
    server.PostToProcessingThread([application, ending = std::move(ending)] {
        if (ending)
            ending();
        VeyraSyncService::GetInstance().GoOfflineCleanupAll();
        QMetaObject::invokeMethod(
            application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    // A processing thread that never gets to it does not keep the program running.
    QTimer::singleShot(SignalCloseGraceMs, application, quit);
}
