#pragma once

#include "transport/networkinfo.h"

#include <cstdint>
#include <memory>

namespace Quenta {

class TcpSocket;

// One connection event as the driver publishes it to the services: a connection came up
// (connected true) or was lost or failed (false). Built and emitted by the driver on the I/O
// thread; observers read it during the emission and copy what they keep.
struct ConnectionResult {
    TcpSocket* connection = nullptr;
    std::shared_ptr<TcpSocket> handle; // keeps the connection alive while the event is handled
    NetworkInfo remote;                // the peer's address and port, set only when connected
    NetworkInfo spare;
    bool connected = false;
    bool client = false; // this side opened the connection
    int64_t time = 0;    // whole seconds since 1970, when the record was built
};

} // namespace Quenta
