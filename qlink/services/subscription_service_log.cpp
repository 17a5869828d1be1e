// The event-log side of the subscription service: rows stored from peers, log subscribers, the
// replay of stored rows and the fan-out of new ones.
#include "services/subscription_service.h"

#include "messages/log_messages.h"
#include "storage/istorage.h"
#include "util/json_text.h"

#include <limits>

namespace Quenta {

namespace {

uint64_t ToUnsigned(const std::string& text)
{
    uint64_t value = 0;
    return text.empty() || text.front() == '-' || !ParseWholeUInt64(text, value) ? 0 : value;
}

int64_t ToSigned(const std::string& text)
{
    int64_t value = 0;
    return ParseWholeInt64(text, value) ? value : 0;
}

uint32_t ToUnsigned32(const std::string& text)
{
    const uint64_t value = ToUnsigned(text);
    return value > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(value);
}

} // namespace

void SubscriptionService::SendLogRow(TcpSocket* connection, const LOGROW& row, const MessageForwardInfo& forwardInfo)
{
    LogRow request;
    request.SetParameter(PARAM_SEQNO, std::to_string(row.seqno).c_str());
    request.SetParameter(PARAM_TIME, std::to_string(row.time).c_str());
    request.SetParameter(PARAM_PRIORITY, std::to_string(row.priority).c_str());
    request.SetParameter(PARAM_CATEGORY, row.category.c_str());
    request.SetParameter(PARAM_EVENT, row.event.c_str());
    request.SetMessageForwardInfo(forwardInfo);
    Send(connection, request);
}

void SubscriptionService::SendSubLog(TcpSocket* connection, int64_t mark, uint32_t priority,
                                     const MessageForwardInfo& forwardInfo)
{
    SubLog request;
    request.SetParameter(PARAM_MARK, std::to_string(mark).c_str());
    request.SetParameter(PARAM_PRIORITY, std::to_string(priority).c_str());
    request.SetMessageForwardInfo(forwardInfo);
    Send(connection, request);
}

void SubscriptionService::SendUnsubLog(TcpSocket* connection, const MessageForwardInfo& forwardInfo)
{
    UnsubLog request;
    request.SetMessageForwardInfo(forwardInfo);
    Send(connection, request);
}

void SubscriptionService::PublishLogRowText(const std::string& text)
{
    LOGROW row;
    if (row.from_json(text))
        PublishLogRow(row);
}

void SubscriptionService::PublishLogRow(const LOGROW& row)
{
    // The subscriber table belongs to the I/O thread: the row goes out from there.
    OnIoThread([this, row] { FanOut(row); });
}

void SubscriptionService::FanOut(const LOGROW& row)
{
    for (const auto& [connection, subscriber] : logSubscribers)
        if (row.priority >= static_cast<uint32_t>(subscriber.level))
            SendLogRowTo(connection, subscriber, row);
}

void SubscriptionService::SendLogRowTo(const ConnectionId& connection, const LogSubscriber& subscriber,
                                       const LOGROW& row)
{
    if (const std::shared_ptr<TcpSocket> socket = connection.Lock())
        SendLogRow(socket.get(), row, subscriber.forwardInfo);
}

void SubscriptionService::StoreLogRow(MessageSignalData& data)
{
    const Message* request = data.Command();
    LOGROW row;
    row.seqno = ToUnsigned(request->GetParamValue(PARAM_SEQNO));
    row.time = ToSigned(request->GetParamValue(PARAM_TIME));
    row.priority = ToUnsigned32(request->GetParamValue(PARAM_PRIORITY));
    row.category = request->GetParamValue(PARAM_CATEGORY);
    row.event = request->GetParamValue(PARAM_EVENT);
    if (storage) {
        try {
            if (!storage->StoreEvent(row.to_json()))
                LogError("QN6504E StoreEvent() failed");
        } catch (const std::exception& e) {
            LogErrorWithName("QN6505E StoreEvent error", e.what());
        }
    } else {
        LogError("QN6506E StoreEvent no storage");
    }
    // Acknowledged whatever became of it; this node's own log subscribers do not get it.
    LogRow reply;
    Reply(data, reply);
}

void SubscriptionService::AddLogSubscriber(MessageSignalData& data)
{
    const Message* request = data.Command();
    const int64_t mark = ToSigned(request->GetParamValue(PARAM_MARK));
    const uint32_t priority = ToUnsigned32(request->GetParamValue(PARAM_PRIORITY));
    SubLog reply;
    if (priority > 4) {
        reply.SetParameter(PARAM_ERROR, "Invalid priority");
        Reply(data, reply);
        return;
    }
    const ConnectionId connection(data.ConnHandle());
    if (!connection.IsEmpty())
        logSubscribers[connection] = {static_cast<int32_t>(priority), mark, request->GetMessageForwardInfo()};
    Reply(data, reply);
    if (!connection.IsEmpty())
        ReplayStoredLogRows(connection, mark, priority);
}

void SubscriptionService::RemoveLogSubscriber(MessageSignalData& data)
{
    logSubscribers.erase(ConnectionId(data.ConnHandle()));
    UnsubLog reply;
    Reply(data, reply);
}

void SubscriptionService::ReplayStoredLogRows(const ConnectionId& connection, int64_t mark, uint32_t priority)
{
    if (mark == 0 || !storage)
        return;
    std::vector<std::string> rows;
    try {
        storage->RetrieveEvents(mark, priority, rows);
    } catch (const std::exception&) {
        return; // nothing to replay
    }
    size_t first = 0;
    if (mark < 0) {
        const uint64_t wanted = mark == std::numeric_limits<int64_t>::min()
                                    ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                                    : static_cast<uint64_t>(-mark);
        if (wanted < rows.size())
            first = rows.size() - static_cast<size_t>(wanted);
    }
    const auto subscriber = logSubscribers.find(connection);
    if (subscriber == logSubscribers.end())
        return;
    // The replay answers this subscriber's request: it goes to this subscriber alone.
    for (size_t i = first; i < rows.size(); ++i) {
        LOGROW row;
        if (!row.from_json(rows[i]))
            continue;
        if (mark > 0 && row.seqno < static_cast<uint64_t>(mark))
            continue;
        if (row.priority >= static_cast<uint32_t>(subscriber->second.level))
            SendLogRowTo(connection, subscriber->second, row);
    }
}

} // namespace Quenta
