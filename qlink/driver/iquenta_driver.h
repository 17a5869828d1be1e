#pragma once
// The driver as the program sees it: the driver interface, its TLS material interface, the
// version record and the exported lifetime functions. The driver is created once per process
// and runs on an asynchronous I/O context (one thread runs it: see QuentaDriver).

#include "qlink_export.h"
#include "transport/interfaceaddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace Quenta {

class ICommandInterfaceService;
class IDevice;
class IDeviceState;
class IDeviceStateService;
class IDiscoveryService;
class IEventSubscriptionService;
class IFileTransferService;
class ISubscriptionService;
class IStorage;
class MessageSignalData;
class TcpSocket;

// The library's version record.
struct QLINK_API VersionInfo {
    std::string version;
    std::string branch;
    std::string revision;
    std::string machine;
    std::string date;
    std::string time;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    int32_t build = 0;
};

// The driver's TLS material: certificate, private key and DH parameters as PEM texts, and the
// connect mode the device handles read. The texts take effect at the next Run. Any thread.
class QLINK_API ICryptoInfo {
public:
    virtual uint64_t GetConnectMode() = 0;
    virtual void LoadCertificateFile(const std::string& path) = 0;
    virtual void LoadPrivateKeyFile(const std::string& path) = 0;
    virtual void LoadDhParamsFile(const std::string& path) = 0;
    virtual const std::string& GetCertificate() = 0;
    virtual const std::string& GetPrivateKey() = 0;
    virtual const std::string& GetDhParams() = 0;
    virtual void SetCertificate(const std::string& pem) = 0;
    virtual void SetPrivateKey(const std::string& pem) = 0;
    virtual void SetDhParams(const std::string& pem) = 0;
    // 0: a new connection sends a disco request first; non-zero: it asks for TLS at once.
    virtual void SetConnectMode(uint64_t mode) = 0;

protected:
    ~ICryptoInfo() = default;
};

using ListenerCallback = std::function<void(const std::string& address, uint16_t port)>;
using LineCallback = std::function<void(const std::string& line)>;
using FolderReplyCallback = std::function<void(MessageSignalData& data)>;
using FolderListing = std::vector<std::pair<std::string, std::string>>;

// The driver interface, in its fixed slot order. Configuration calls and getters may come from
// any thread; callbacks run on the thread that runs Run. The program never deletes the driver:
// DeleteDriver releases it.
class QLINK_API IQuentaDriver {
public:
    virtual ~IQuentaDriver() = default;
    // Disconnects every known device and says goodbye on every open connection.
    virtual void Stop() = 0;

    // Listener lists. Results: status 0 done / 1 refused; bool true = done.
    virtual int AddListener(const std::string& address, uint16_t port) = 0;
    // The second entry of AddListener (the slot order keeps both); forwards to it.
    virtual int AddListenerEntry(const std::string& address, uint16_t port) = 0;
    virtual bool RemoveListener(const std::string& address) = 0;
    virtual bool RemoveListener(const std::string& address, uint16_t port) = 0;
    virtual bool AddInterface(const std::string& mac, uint16_t port) = 0;
    virtual void RemoveInterface(const std::string& mac, uint16_t port) = 0;
    virtual void RemoveInterface(const std::string& mac) = 0;
    virtual int AddAllInterfaces(uint16_t port, std::vector<std::string>& added) = 0;
    virtual void RemoveInterfacesOnPort(uint16_t port) = 0;
    virtual void ClearListenerLists() = 0;
    virtual bool AddNetwork(const std::string& name, uint16_t port) = 0;
    virtual void RemoveNetwork(const std::string& name) = 0;
    virtual void RemoveNetwork(const std::string& name, uint16_t port) = 0;
    virtual bool AddMulticast(const std::string& address) = 0;
    virtual bool RemoveMulticast(const std::string& address) = 0;
    virtual void SetIPv6Enabled(bool on) = 0;
    // Storage rules: lazy connect, parent paths in remote file paths.
    virtual bool ReadConfigFlag() = 0;
    virtual bool ParentPathsAllowed() = 0;
    virtual void GetMulticastAddresses(std::vector<std::string>& out) = 0;
    virtual void GetInterfaces(std::vector<InterfaceAddress>& rows, std::string& hostName) = 0;
    virtual void GetListeningEndpoints(std::vector<std::pair<std::string, uint16_t>>& out) = 0;
    virtual void GetNetworkNames(std::vector<std::string>& out) = 0;
    virtual void SetListenerAddedCallback(ListenerCallback callback) = 0;
    virtual void SetListenerRemovedCallback(ListenerCallback callback) = 0;
    virtual void DisconnectAllExcept(TcpSocket* keep) = 0;
    // Splits "@word {json}"; true when the text is a reply.
    virtual bool ParseRawCommand(const std::string& text, std::string& command, std::string& json) = 0;
    virtual ICryptoInfo* GetCryptoInfo() = 0;
    virtual void GetVersionInfo(VersionInfo& info) = 0;
    virtual void SetCurrentFolder(const std::string& folder) = 0;
    virtual std::string GetCurrentFolder() = 0;
    virtual void InitDiscovery(std::shared_ptr<IStorage> storage) = 0;
    // Takes ownership of the storage object.
    virtual void InitDiscovery(IStorage* storage) = 0;
    // The object stays the caller's; it must outlive the driver.
    virtual void InitDeviceState(IDeviceState* deviceState) = 0;
    virtual uint32_t GetMaxConcurrentTransfers() = 0;
    virtual ICommandInterfaceService* InitCommandInterface() = 0;
    // Runs the I/O context on the calling thread until DestroyDriver.
    virtual void Run() = 0;
    // The "error" text a line's message carries; empty for none or an unknown word.
    virtual std::string CreateMessageFromText(const std::string& line) = 0;
    virtual IFileTransferService* GetFileTransferService() = 0;
    virtual IDiscoveryService* GetDiscoveryService() = 0;
    virtual ISubscriptionService* GetSubscriptionService() = 0;
    virtual IDeviceStateService* GetDeviceStateService() = 0;
    virtual IEventSubscriptionService* GetEventSubscriptionService() = 0;
    virtual void SetTrafficTrace(bool on) = 0;
    // Library-wide log settings.
    virtual void RegisterExternalLogger(std::function<void(std::string&)> logger) = 0;
    virtual void SetLogLevel(uint64_t& level) = 0;
    virtual void SetLogPath(const std::string& path) = 0;
    virtual void SetLogPrefix(const std::string& prefix) = 0;
    virtual void SetLogBase(const std::string& base) = 0;
    virtual void SetLogSuffix(const std::string& suffix) = 0;
    virtual void SetWritePrelog(bool on) = 0;
    virtual void SetWriteFile(bool on) = 0;
    virtual void SetWriteConsole(bool on) = 0;
    virtual void SetUnknownRequestCallback(LineCallback callback) = 0;
    virtual void SetUnknownReplyCallback(LineCallback callback) = 0;
    // The device the discovery service knows under this name; empty when none.
    virtual std::shared_ptr<IDevice> GetDevice(const std::string& name) = 0;
    virtual void MakeAbsolutePath(std::string& path) = 0;
    virtual void ListStorageFolder(const std::string& path, FolderListing& out) = 0;
    virtual void ListStorageFolderRecursive(const std::string& path, FolderListing& out) = 0;
    virtual void SetListReplyCallback(FolderReplyCallback callback) = 0;
    virtual void SetRecursiveListReplyCallback(FolderReplyCallback callback) = 0;
    virtual void SetChangeFolderReplyCallback(FolderReplyCallback callback) = 0;
};

// Returns the one driver, making it on this I/O context when there is none yet.
QLINK_API IQuentaDriver* CreateDriver(boost::asio::io_context& ioContext);
// Returns the one driver, making it on an I/O context of the library's own when there is none.
QLINK_API IQuentaDriver* CreateDriver();
// Shuts the driver down (Run returns); the object stays until DeleteDriver.
QLINK_API void DestroyDriver();
// Releases the driver, and the library's own I/O context when it made one.
QLINK_API void DeleteDriver();
QLINK_API void GetVersionInfo(VersionInfo& info);

} // namespace Quenta
