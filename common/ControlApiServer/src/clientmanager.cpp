/*
 * Keeps clients under their connection ids, with one mutex around the map. Clients removed or
 * cleared are first moved into a local, so the map's reference is released after the lock and a
 * client's destructor never runs with the manager locked by that call.
 */
#include "clientmanager.h"

#include "caslogging.h"
#include "client.h"
#include "threadid.h"

void ClientManager::RegisterClient(const std::string& connectionId, std::shared_ptr<Client> client)
{
    QMutexLocker guard(&_lock);
    CAS_LOG(Debug, "ClientManager::RegisterClient", "CM RegisterClient called: " + CurrentThreadId());
    _clients[connectionId] = std::move(client);
}

void ClientManager::RemoveClient(const std::string& connectionId)
{
    std::shared_ptr<Client> removed;
    QMutexLocker guard(&_lock);
    CAS_LOG(Debug, "ClientManager::RemoveClient", "CM RemoveClient called: " + CurrentThreadId());
    auto found = _clients.find(connectionId);
    if (found == _clients.end())
        return;
    removed = std::move(found->second);
    _clients.erase(found);
    guard.unlock();
    // The client may go here; its destruction takes no lock of the manager.
}

void ClientManager::ClearClients()
{
    std::unordered_map<std::string, std::shared_ptr<Client>> cleared;
    QMutexLocker guard(&_lock);
    CAS_LOG(Debug, "ClientManager::ClearClients", "CM ClearClients called: " + CurrentThreadId());
    // Shutdown runs with the lock held, and QMutex is not recursive, so it must not call back into
    // the manager on this thread.
    for (auto& [id, client] : _clients)
        client->Shutdown();
    cleared.swap(_clients);
    guard.unlock();
}

std::shared_ptr<Client> ClientManager::GetClient(const std::string& connectionId) const
{
    QMutexLocker guard(&_lock);
    auto found = _clients.find(connectionId);
    // The pointer is copied under the lock, so the caller's client stays alive even if it is
    // removed meanwhile.
    return found == _clients.end() ? nullptr : found->second;
}

bool ClientManager::HasClient(const std::string& connectionId) const
{
    QMutexLocker guard(&_lock);
    return _clients.count(connectionId) > 0;
}

std::size_t ClientManager::ClientCount() const
{
    QMutexLocker guard(&_lock);
    return _clients.size();
}
