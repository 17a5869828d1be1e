#include "subject_info/subjectinfo.h"

#include "client.h"
#include "controlapiserver.h"
#include "crossthread.h"

#include <QPointer>

SubjectInfo::SubjectInfo(QObject* parent) : QObject(parent) {}

SubjectInfo::~SubjectInfo() = default;

void SubjectInfo::RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client)
{
    if (!client)
        return;
    const auto found = observers.find(connectionId);
    if (found != observers.end()) {
        if (found->second == client)
            return; // one connection per observer: a push reaches it once
        disconnect(this, &SubjectInfo::valueChanged, found->second.get(), &Client::SendData);
        found->second = client;
    } else {
        observers.emplace(connectionId, client);
    }
    // The client lives on the WebSocket thread: Qt queues each push to it.
    connect(this, &SubjectInfo::valueChanged, client.get(), &Client::SendData);
}

void SubjectInfo::RemoveObserver(const std::string& connectionId)
{
    const auto found = observers.find(connectionId);
    if (found == observers.end())
        return;
    disconnect(this, &SubjectInfo::valueChanged, found->second.get(), &Client::SendData);
    observers.erase(found);
}

std::shared_ptr<Client> SubjectInfo::GetObserver(const std::string& connectionId) const
{
    const auto found = observers.find(connectionId);
    return found == observers.end() ? nullptr : found->second;
}

void SubjectInfo::RemoveAllObservers()
{
    for (const auto& [id, client] : observers)
        disconnect(this, &SubjectInfo::valueChanged, client.get(), &Client::SendData);
    observers.clear();
}

void SubjectInfo::SendToObservers()
{
    for (const auto& [id, client] : observers)
        client->SendData(lastPublished);
}

void SubjectInfo::Publish(const QJsonObject& message)
{
    ControlApiServer& server = ControlApiServer::GetInstance();
    if (!server.IsServiceThread()) {
        // Pushes raised on other threads (device reports, downloads) go out from the subject's own.
        server.PostToProcessingThread([self = QPointer<SubjectInfo>(this), message] {
            if (self)
                self->Publish(message);
        });
        return;
    }
    lastPublished = message;
    CrossThread::Queueing queueing;
    emit valueChanged(lastPublished);
}

int SubjectInfo::ObserverCount() const
{
    return static_cast<int>(observers.size());
}
