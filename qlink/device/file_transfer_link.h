#pragma once
// The join of the driver and the file transfer service: the service reaches the driver's I/O
// context and device list through the driver (its IFileTransferHost), and the driver hands the
// service its file words, the block hooks of its sockets, lost connections and the stop through
// DriverFileTransfer. The driver uses it whenever no other file transfer factory is registered.

#include "driver/driver_services.h"
#include "qlink_export.h"

#include <memory>

namespace Quenta {

class IDeviceState;
class QuentaDriver;

// The factory the driver falls back on: a real FileTransferService.
QLINK_API std::unique_ptr<DriverFileTransfer> MakeFileTransferLink(QuentaDriver& driver, IDeviceState* state);

} // namespace Quenta
