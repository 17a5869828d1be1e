#pragma once

#include "controlapi/deferredreply.h"
#include "controlapi/messagehandler.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

class ClientManager;
class IModelInterface;

// SET_PARAMETER writes whose outcome only the device can tell: each request's reply waits until
// the device takes the write (200), refuses it or its connection ends without an answer (the
// lock-step time-out ends it; 500, with the reason), or nothing at all is heard by the deadline
// (500). A write the model answers at once is answered at once. Waiting replies are bounded per
// connection and in all. Owned by the parameter handler. Threads: the message-processing thread;
// the model's late answers are posted to it.
class ParamSetConfirmations {
public:
    static constexpr int MaxWaitingPerConnection = 256;
    static constexpr int MaxWaiting = 4096;
    // Past the longest lock-step time-out the program takes (60 s): a device's answer, or the end
    // of its connection, comes well before.
    static constexpr std::chrono::milliseconds Deadline{70000};

    // Runs a task on the message-processing thread, later: where the model's late answers go.
    using Post = std::function<void(std::function<void()>)>;

    ParamSetConfirmations(const ClientManager& clients, Post toProcessingThread)
        : clients(clients),
          post(std::move(toProcessingThread))
    {}

    // Writes the value; true when the reply is in `response` now, false when it is held for the
    // device's answer and sent later.
    bool Set(IModelInterface& model, HandlerResponse& response, const MessageInfo& info, const std::string& guid,
             const std::string& path, const std::string& value, const std::string& format);

    // Replies for the connection would go nowhere.
    void ClientDisconnected(const std::string& connectionId);
    void Reset();
    int WaitingCount() const { return static_cast<int>(waiting.size()); }

private:
    struct Waiting {
        DeferredReply reply;
        QString path;
    };

    void Finish(std::uint64_t id, bool taken, const std::string& error, bool late);
    void Forget(std::unordered_map<std::uint64_t, Waiting>::iterator entry);

    const ClientManager& clients;
    Post post;
    std::unordered_map<std::uint64_t, Waiting> waiting;
    std::unordered_map<std::string, int> perConnection;
    std::uint64_t nextId = 0;
    // Bumped by Reset: answers of writes made before it are dropped.
    std::uint64_t generation = 0;
};
