#pragma once

#include <QString>

#include <functional>
#include <set>
#include <string>

class FileManagementHandler;
class HttpServer;
class veyraInterface;

// The control API server as the program hosts it: the model facade and the protocol driver's
// neighbours installed ahead of the handlers, the gateway identity, the start after the page
// server (whose origin alone it admits), the access file for the user's own programs, the move to
// a new port after a socket fault, and the close on a termination signal. Keeps the access file's
// path; the ports stay the application's. Main thread.
class ControlApiHost {
public:
    // The gateway identity the control API gives the devices.
    static constexpr const char* GatewayClassName = "nimbrel.malvent.win";
    static constexpr const char* GatewayManufacturer = "Tavrin Professional";
    // How long a close by signal waits for the processing thread to hand the devices off.
    static constexpr int SignalCloseGraceMs = 5000;

    // How a free port is probed: true with the port, or false with the reason.
    using PortProbe = std::function<bool(quint16& port, QString& errorText)>;
    // The probe's port, or the fallback (logged as an error) when there is no probe or it fails.
    static quint16 ChoosePort(const PortProbe& probe, quint16 fallback);

    // The model client's first log lines and the protocol library's first file go to the log
    // folder, the object model's files to the data folder (never to the folder the program was
    // started from); the model facade becomes the control API's model unless one was installed
    // before (an embedding's, a test's); the bridge gets the firmware gateway, the event log its
    // device records and the device log manager. The facade, or null when the installed model is
    // not one.
    static veyraInterface* InstallModel(const QString& logPath, const QString& appDataPath);
    // The gateway identity: this host's name, the installation id, the program's name and the
    // device classes to connect to at once.
    static void ConfigureEndpoint(const std::string& installationId, const std::string& productName,
                                  const std::set<std::string>& autoconnectClassNames);

    // Starts the page server on pagePort (which becomes the port it took, another free one when
    // its own was taken), then the control API on casPort, admitting the page's origin; the
    // network manager and the file topic's size requests (when there is a file topic) are set
    // first. driverStarted runs on every start of the model interface, connectionFault on a
    // socket failure of the server. casPort becomes the port the server took.
    void Start(FileManagementHandler* fileTopic, HttpServer* pageServer, quint16& pagePort, quint16& casPort,
               const QString& address, const QString& presetStoragePath, const QString& logPath,
               std::function<void()> driverStarted, std::function<void()> connectionFault);
    // After a socket fault: the server restarts on newPort (or another free one); casPort becomes
    // the port taken and the access file is written again.
    void MoveAfterFault(quint16 newPort, quint16& casPort, quint16 pagePort);
    // The access file: both ports and the secret, readable by the user only.
    void PublishAccess(quint16 casPort, quint16 pagePort);
    // Stops the server (and with it the model facade's driver).
    static void Stop();
    // Removes the access file this instance wrote.
    void RemoveAccess();

    // A termination signal: as the page's close, the devices are handed off on the processing
    // thread and then the event loop ends with 0; at once when the server does not run, and
    // after SignalCloseGraceMs at the latest. `ending` runs there first, before the devices go.
    static void CloseOnSignal(int signalNumber, std::function<void()> ending);

private:
    QString accessFilePath; // written by this instance; removed at shut-down
};
