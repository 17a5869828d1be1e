#pragma once

#include <QJsonObject>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class IModelInterface;

// The reply a handler fills: its status goes to the reply's "status", its response to "data".
struct HandlerResponse {
    int32_t status = 200;
    QJsonObject response;
};

// The identity of one request, handed to its handler by value.
struct MessageInfo {
    std::string connectionId; // UTF-8
    std::string topic;        // UTF-8, as sent (not upper-cased)
    // As sent; set by the server's dispatcher only. A handler that answers later (a DeferredReply,
    // ControlApiServer::SendLateReply) needs it.
    std::string commandId{};
};

// The contract of every topic handler. Handlers are process-wide objects owned outside the server;
// every call arrives on the message-processing thread, one at a time.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // Handles one request; true asks for the reply to be sent, false for nothing to be sent now (a
    // handler that answers later sends its reply through a DeferredReply). Only exceptions
    // derived from std::exception may leave it.
    virtual bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) = 0;
    // The connection is gone: drop what is kept for it.
    virtual void ClientDisconnected(std::string connectionId) = 0;
    // Message processing stops: drop all per-connection state.
    virtual void Reset() = 0;

    // Where the server keeps its model client, handed over when the handler is registered; the
    // server may replace the model there while it is stopped.
    void SetModelSlot(const std::unique_ptr<IModelInterface>* slot) { modelSlot.store(slot); }

protected:
    // The model client of the server the handler is registered with; null before registration
    // and while that server has none.
    IModelInterface* RegisteredModel() const
    {
        const std::unique_ptr<IModelInterface>* slot = modelSlot.load();
        return slot ? slot->get() : nullptr;
    }

private:
    std::atomic<const std::unique_ptr<IModelInterface>*> modelSlot{nullptr};
};

// Topic as registered (upper case) -> handler, walked in ascending byte order.
using HandlerMap = std::map<std::string, MessageHandler*>;
