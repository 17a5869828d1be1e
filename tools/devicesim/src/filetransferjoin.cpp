#include "filetransferjoin.h"

#include "device/device_impl.h"
#include "driver/quentadriver.h"
#include "transport/tcpsocket.h"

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

bool FileTransferJoin::FindTransferDevice(const std::string& deviceKey, std::shared_ptr<Quenta::TcpSocket>& connection,
                                          Quenta::MessageForwardInfo& route)
{
    const auto device = std::dynamic_pointer_cast<Quenta::DeviceImpl>(driver.GetDevice(deviceKey));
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
    const auto device = std::dynamic_pointer_cast<Quenta::DeviceImpl>(driver.GetDevice(deviceKey));
    if (!device)
        return false;
    device->RefreshForwardInfo();
    route = device->GetMessageForwardInfo();
    return true;
}

} // namespace DeviceSim
