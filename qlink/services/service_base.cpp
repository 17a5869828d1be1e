#include "services/service_base.h"

#include "messages/message.h"
#include "transport/tcpsocket.h"

#include <cstdint>
#include <cstdio>

namespace Quenta {

bool EmitToService(const MessageMap& combined, MessageSignalData& record)
{
    const Message* message = record.Command();
    if (!message)
        return false;
    const MessageMapEntry entry = combined.Find(message->CommandName());
    if (!entry.Signal())
        return false;
    entry.Signal()->Emit(record);
    return true;
}

ConnectionId ConnectionId::Of(TcpSocket* connection)
{
    ConnectionId id;
    if (connection)
        id.connection_ = connection->weak_from_this();
    return id;
}

std::string ConnectionTag(const void* connection)
{
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(connection)));
    return std::string(digits + 12);
}

} // namespace Quenta
