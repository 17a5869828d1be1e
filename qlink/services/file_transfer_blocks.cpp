// The block words the service hands to its two sides ("block" to the one that takes part on the
// connection), and "cancelputfile". Everything here runs on the driver's I/O thread.

#include "messages/exec_messages.h"
#include "messages/file_messages.h"
#include "services/file_transfer_service.h"
#include "services/transfer_wire.h"
#include "transport/tcpsocket.h"

namespace Quenta {

void FileTransferService::ProcessBlock(MessageSignalData& data, Message& message, bool reply)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7912I ProcessBlock packet.ConnHandle() is null");
        return;
    }
    if (reply) {
        // Acknowledgements come to the side that sends blocks.
        if (!client.ProcessBlockAck(message, connection.get()))
            server.ProcessBlockAck(message, connection.get());
        return;
    }
    if (!client.ProcessBlockData(data, message, connection.get()) &&
        !server.ProcessBlockData(data, message, connection.get()))
        SendBlockReply(driver, data, message.GetParameter(PARAM_BLOCKNO), nullptr);
}

void FileTransferService::ProcessCancelPutFile(MessageSignalData& data)
{
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
    if (!connection) {
        LogAtLevel(LogLevel::Warning, "QN7913I ProcessCancelPutFile packet.ConnHandle() is null");
        return;
    }
    const boost::asio::ip::address peer = connection->GetRemoteIP();
    for (ActiveTransfers* table : Tables())
        for (auto& job : table->Jobs())
            for (auto& item : job->items)
                if (item->connection && item->connection->GetRemoteIP() == peer)
                    item->canceled = true;
    if (!driver)
        return;
    cancelPutFile reply;
    if (const Message* request = data.Command())
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
    connection->SendData(reply.Build(false), false);
}

} // namespace Quenta
