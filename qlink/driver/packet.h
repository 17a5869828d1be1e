#pragma once

#include "messages/message_forward_info.h"

#include <cstdint>
#include <memory>

namespace Quenta {

class Socket;
class TcpSocket;

// One received line as the driver routes it: the receiving socket, its connection for TCP, and
// the parsed header, which routing changes in place. Built by the socket sink on the I/O thread
// and handled there before the sink returns.
struct Packet {
    Socket* source = nullptr;              // the receiving socket; answers go back to it
    std::shared_ptr<TcpSocket> connection; // empty for UDP
    bool reliable = false;                 // TCP
    bool isReply = false;
    MessageForwardInfo header;
    int64_t requestTime = 0; // 100 ns ticks since 1970; 0 when no request is outstanding
    int64_t replyTime = 0;
};

} // namespace Quenta
