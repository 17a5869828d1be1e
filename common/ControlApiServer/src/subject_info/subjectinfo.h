#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class Client;
class IServiceThread;

// The base of every push subject: web clients observe it by connection id and receive every
// message it publishes through Client::QueuePush, which stamps the message with the connection id
// and queues it for the client's next batch. Keeps the last published message. Owned by the
// handler or service that publishes through it; it shares the ownership of its observers.
// Threads: one thread at a time, the message-processing thread (the main thread while the control
// API server is stopped). A Publish called on another thread is posted there, through the service
// thread the control API server installs for every subject when it is built; without one a push
// goes out on the thread that publishes it.
class SubjectInfo : public QObject {
    Q_OBJECT
public:
    explicit SubjectInfo(QObject* parent = nullptr);
    ~SubjectInfo() override;

    // Stores the client under the id, once: the same client registered again under its id gets
    // each push once; another client under a taken id replaces the first. Nothing is sent now.
    virtual void RegisterObserver(const std::string& connectionId, std::shared_ptr<Client> client);
    // Forgets the id's client; an unknown id changes nothing.
    virtual void RemoveObserver(const std::string& connectionId);
    // The id's client, or empty.
    virtual std::shared_ptr<Client> GetObserver(const std::string& connectionId) const;
    virtual void RemoveAllObservers();
    // Sends a copy of the last published message (the empty object before the first) to every
    // observer at once, on the calling thread.
    virtual void SendToObservers();
    // Keeps the message as the last published and sends it to every observer.
    virtual void Publish(const QJsonObject& message);

    int ObserverCount() const;

    // The thread every subject publishes on (null: none); it outlives the subjects' use of it.
    static void SetServiceThread(IServiceThread* thread);

signals:
    // Every published message, on the publishing thread, after the observers have it queued.
    void valueChanged(QJsonObject value);

protected:
    // Whether the calling thread is not the subjects' own: the task is then posted there and true
    // is answered. False means: go on here.
    static bool PostedToServiceThread(std::function<void()> task);

    std::unordered_map<std::string, std::shared_ptr<Client>> observers;
    QJsonObject lastPublished;
    QString command = QStringLiteral("publish");

private:
    static inline std::atomic<IServiceThread*> serviceThread{nullptr};
};
