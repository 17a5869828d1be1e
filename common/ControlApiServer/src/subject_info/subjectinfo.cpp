#include "subject_info/subjectinfo.h"

#include "client.h"
#include "iservicethread.h"

#include <QPointer>

SubjectInfo::SubjectInfo(QObject* parent) : QObject(parent) {}

SubjectInfo::~SubjectInfo() = default;

void SubjectInfo::RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client)
{
    if (!client)
        return;
    const auto found = observers.find(connectionId);
    if (found != observers.end()) {
        found->second = client; // one client per id: a push reaches it once
    } else {
        observers.emplace(connectionId, std::move(client));
    }
}

void SubjectInfo::RemoveObserver(const std::string& connectionId)
{
    const auto found = observers.find(connectionId);
    if (found == observers.end())
        return;
    observers.erase(found);
}

std::shared_ptr<Client> SubjectInfo::GetObserver(const std::string& connectionId) const
{
    const auto found = observers.find(connectionId);
    return found == observers.end() ? nullptr : found->second;
}

void SubjectInfo::RemoveAllObservers()
{
    observers.clear();
}

void SubjectInfo::SendToObservers()
{
    for (const auto& [id, client] : observers)
        client->SendData(lastPublished);
}

void SubjectInfo::SetServiceThread(IServiceThread* thread)
{
    serviceThread.store(thread, std::memory_order_release);
}

bool SubjectInfo::PostedToServiceThread(std::function<void()> task)
{
    IServiceThread* const thread = serviceThread.load(std::memory_order_acquire);
    if (!thread || thread->IsServiceThread())
        return false;
    thread->PostToProcessingThread(std::move(task));
    return true;
}

void SubjectInfo::Publish(const QJsonObject& message)
{
    // Pushes raised on other threads (device reports, downloads) go out from the subject's own.
    if (PostedToServiceThread([self = QPointer<SubjectInfo>(this), message] {
            if (self)
                self->Publish(message);
        }))
        return;
    lastPublished = message;
    // Straight into each client's next batch: a queued signal per push and client cost an event
    // on the WebSocket thread for every meter value.
    for (const auto& [id, client] : observers)
        client->QueuePush(lastPublished);
    emit valueChanged(lastPublished);
}

int SubjectInfo::ObserverCount() const
{
    return static_cast<int>(observers.size());
}
