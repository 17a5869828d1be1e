#include "filetransferjoin.h"

#include "qlink/device/device_impl.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/quentadriver.h"
#include "qlink/transport/tcpsocket.h"

#include <mutex>

namespace DeviceSim {

namespace {
std::mutex registrationLock;
bool registered = false;
} // namespace

FileTransferJoin::FileTransferJoin(Quenta::QuentaDriver& driver, Quenta::IDeviceState* state)
    : driver(driver),
      service(&driver, state, this)
{}

bool FileTransferJoin::RegisterIfNone()
{
    std::lock_guard<std::mutex> lock(registrationLock);
    if (registered || Quenta::DriverServiceFactories::GetFileTransfer())
        return false;
    Quenta::DriverServiceFactories::SetFileTransfer([](Quenta::QuentaDriver& driver, Quenta::IDeviceState* state) {
        return std::make_unique<FileTransferJoin>(driver, state);
    });
    registered = true;
    return true;
}

void FileTransferJoin::Unregister()
{
    std::lock_guard<std::mutex> lock(registrationLock);
    if (!registered)
        return;
    Quenta::DriverServiceFactories::SetFileTransfer({});
    registered = false;
}

boost::asio::io_context* FileTransferJoin::TransferIoContext()
{
    return &driver.GetIoContext();
}

std::shared_ptr<Quenta::DeviceImpl> FileTransferJoin::FindDevice(const std::string& deviceKey)
{
    if (auto named = std::dynamic_pointer_cast<Quenta::DeviceImpl>(driver.GetDevice(deviceKey)))
        return named;
    // The program's file requests name devices by GUID, as the library's own service does.
    const auto link = driver.GetDiscovery();
    const auto registry = link ? link->Service() : nullptr;
    return registry ? std::dynamic_pointer_cast<Quenta::DeviceImpl>(registry->GetDeviceByGuid(deviceKey)) : nullptr;
}

bool FileTransferJoin::FindTransferDevice(const std::string& deviceKey, std::shared_ptr<Quenta::TcpSocket>& connection,
                                          Quenta::MessageForwardInfo& route)
{
    const auto device = FindDevice(deviceKey);
    if (!device)
        return false;
    const auto socket = device->GetConnectedSocket();
    if (socket && socket->SocketIsConnected() && !socket->Transferring())
        connection = socket;
    route = device->GetMessageForwardInfo();
    return true;
}

bool FileTransferJoin::RefreshDeviceRoute(const std::string& deviceKey, Quenta::MessageForwardInfo& route)
{
    const auto device = FindDevice(deviceKey);
    if (!device)
        return false;
    device->RefreshForwardInfo();
    route = device->GetMessageForwardInfo();
    return true;
}

} // namespace DeviceSim
