#include "faultydriver.h"

#include "qlink/services/ifile_transfer_service.h"
#include "qlink/transport/tcpsocket.h"

#include <boost/asio/steady_timer.hpp>

#include <json/value.h>

#include <algorithm>
#include <chrono>

namespace DeviceSim {

namespace {

bool IsSetUpWord(const std::string& command)
{
    return command == "disco" || command == "starttls" || command == "authenticate" || command == "goodbye";
}

} // namespace

void SwallowedExecs::Add(const std::string& path, const std::string& command, unsigned count)
{
    std::lock_guard<std::mutex> lock(mutex);
    unsigned& kept = left[{path, command}];
    const unsigned before = kept;
    kept = std::min(kMaxCount, kept + std::min(count, kMaxCount));
    waiting += kept - before;
}

bool SwallowedExecs::Take(const std::string& path, const std::string& command)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = left.find({path, command});
    if (found == left.end() || found->second == 0)
        return false;
    if (--found->second == 0)
        left.erase(found);
    --waiting;
    return true;
}

FaultyDriver::FaultyDriver(boost::asio::io_context& io, const Faults& faults, uint64_t seed, FaultCounts& counts,
                           SwallowedExecs& swallowed)
    : Quenta::QuentaDriver(io),
      io(io),
      faults(faults),
      counts(counts),
      swallowed(swallowed),
      random(seed)
{}

bool FaultyDriver::Swallows(Quenta::MessageForwardInfo& header)
{
    // The body is read only while there is something to swallow.
    if (!swallowed.Any() || header.GetCommand() != "exec")
        return false;
    const Json::Value& body = header.GetRoot();
    if (!body.isObject() || !body["path"].isString() || !body["command"].isString())
        return false;
    return swallowed.Take(body["path"].asString(), body["command"].asString());
}

bool FaultyDriver::Chance(double fraction)
{
    if (fraction <= 0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) < fraction;
}

void FaultyDriver::OnTcpMessage(std::shared_ptr<Quenta::TcpSocket> connection, Quenta::MessageForwardInfo& header,
                                Quenta::SocketTime lastRequestTime, Quenta::SocketTime lastReplyTime)
{
    if (faults.silentLinks) {
        ++counts.silenced;
        return;
    }
    if (!connection || header.IsReply() || IsSetUpWord(header.GetCommand())) {
        Quenta::QuentaDriver::OnTcpMessage(std::move(connection), header, lastRequestTime, lastReplyTime);
        return;
    }
    if (Swallows(header) || Chance(faults.dropReply)) {
        ++counts.dropped;
        return;
    }
    if (Chance(faults.closeConnection)) {
        ++counts.closed;
        connection->Close();
        return;
    }
    if (Chance(faults.malformedLine)) {
        ++counts.malformed;
        connection->SendData(kMalformedLine, false);
    }
    Held request{connection, header, lastRequestTime, lastReplyTime, Chance(faults.delayReply)};
    auto& queue = held[connection.get()];
    if (!queue.empty()) {
        // Behind a delayed request: answered after it, in order.
        if (queue.size() >= kMaxHeld) {
            held.erase(connection.get());
            connection->Close();
            return;
        }
        queue.push_back(std::move(request));
        return;
    }
    if (!request.delay) {
        held.erase(connection.get());
        Handle(std::move(request));
        return;
    }
    queue.push_back(std::move(request));
    Release(connection.get());
}

void FaultyDriver::OnConnected(std::shared_ptr<Quenta::TcpSocket> connection, bool client)
{
    // Not admitted, so the device's own disco request never goes out on the link either.
    if (faults.silentLinks && !client)
        return;
    Quenta::QuentaDriver::OnConnected(std::move(connection), client);
}

void FaultyDriver::Handle(Held request)
{
    Quenta::QuentaDriver::OnTcpMessage(std::move(request.connection), request.header, request.requestTime,
                                       request.replyTime);
}

// Answers the held requests of the connection in order; a delayed one waits its time first.
void FaultyDriver::Release(Quenta::TcpSocket* key)
{
    for (;;) {
        // Found again each time: answering a request may close its connection.
        const auto found = held.find(key);
        if (found == held.end())
            return;
        auto& queue = found->second;
        if (queue.empty()) {
            held.erase(found);
            return;
        }
        if (queue.front().delay) {
            queue.front().delay = false;
            ++counts.delayed;
            auto timer = std::make_shared<boost::asio::steady_timer>(io, std::chrono::milliseconds(faults.delayMs));
            std::weak_ptr<Quenta::TcpSocket> weak = queue.front().connection;
            timer->async_wait([this, timer, key, weak](const boost::system::error_code& error) {
                if (!error && !weak.expired())
                    Release(key);
            });
            return;
        }
        Held next = std::move(queue.front());
        queue.pop_front();
        Handle(std::move(next));
    }
}

void FaultyDriver::OnClosed(std::shared_ptr<Quenta::TcpSocket> connection)
{
    if (connection) {
        held.erase(connection.get());
        // The transfers of a lost connection end.
        if (Quenta::IFileTransferService* files = GetFileTransferService())
            files->AbortConnectionTransfers(connection.get());
    }
    Quenta::QuentaDriver::OnClosed(std::move(connection));
}

} // namespace DeviceSim
