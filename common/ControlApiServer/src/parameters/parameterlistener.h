#pragma once

#include "parameteridentifier.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <memory>

// A new random (version 4) UUID in its 36-character text form without braces. Listeners and
// subscriptions are made by the thousand in one structure edit: drawn from a generator of the
// calling thread seeded once from the system's, not from the system's on every call.
QString NewRandomUuidText();

class ParameterSubscription;

// The base of everything that follows one parameter's values through the subscription engine
// (the parameter service's callbacks, the push subjects, the action groups). Owned by whoever built
// it; the engine only points to it, so it must leave the engine before it is destroyed.
// Threads: built, fed and destroyed on the message-processing thread.
class ParameterListener {
public:
    explicit ParameterListener(ParameterIdentifier identifier);
    ParameterListener(const ParameterListener&) = delete;
    ParameterListener& operator=(const ParameterListener&) = delete;

    // Called by the subscription engine for every value of the parameter.
    virtual void OnParameterChanged(const QString& path, const QString& value) = 0;
    virtual ~ParameterListener();

    const ParameterIdentifier& GetIdentifier() const { return identifier; }
    // A new random UUID, 36 characters without braces, the same for the listener's life. Drawn
    // when first asked for: the action groups' bindings, made by the thousand, never ask.
    const QString& GetListenerId() const;

protected:
    // Kept as given; subclasses may keep the last path and value in it (path, spare).
    ParameterIdentifier identifier;

private:
    friend class ParameterSubscription;
    mutable QString listenerId;
    // The engine's record this listener is in and its place among the record's listeners, kept by
    // the record: what takes the listener out again without looking the record up by its key.
    std::weak_ptr<ParameterSubscription> record;
    std::size_t place = 0;
};

// The base of everything that follows one parameter's attributes through the subscription
// engine. Owned by whoever built it, like ParameterListener, on the same thread.
class ParameterAttributeListener {
public:
    // attributeKey: device id and path joined by ":" (handler_utils::MakeParameterKey).
    ParameterAttributeListener(QString deviceId, QString deviceGuid, QString path, QString attributeKey);
    ParameterAttributeListener(const ParameterAttributeListener&) = delete;
    ParameterAttributeListener& operator=(const ParameterAttributeListener&) = delete;

    // Called by the subscription engine for every attribute report of the parameter.
    virtual void OnAttributeChanged(const QString& attributeName, const QJsonObject& attribute) = 0;
    virtual ~ParameterAttributeListener();

    const QString& GetDeviceId() const { return deviceId; } // as the requester names the device
    const QString& GetDeviceGuid() const { return deviceGuid; }
    const QString& GetPath() const { return path; }
    const QString& GetListenerId() const { return listenerId; }
    const QString& GetAttributeKey() const { return attributeKey; }

private:
    QString deviceId;
    QString deviceGuid;
    QString path;
    QString listenerId;
    QString attributeKey;
};
