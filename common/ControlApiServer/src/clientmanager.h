#pragma once

#include <QMutex>

#include <memory>
#include <string>
#include <unordered_map>

class Client;

// Connection id -> client, owned by the control API server. Every operation takes the manager's
// lock, so any thread may call it: the WebSocket thread adds and removes, the processing thread looks up.
class ClientManager {
public:
    void RegisterClient(const std::string& connectionId, std::shared_ptr<Client> client);
    void RemoveClient(const std::string& connectionId);
    // Shuts every client down (no disconnect handshake) and forgets them all. WebSocket thread.
    void ClearClients();
    std::shared_ptr<Client> GetClient(const std::string& connectionId) const;
    bool HasClient(const std::string& connectionId) const;
    std::size_t ClientCount() const;

private:
    mutable QMutex _lock;
    std::unordered_map<std::string, std::shared_ptr<Client>> _clients;
};
