#pragma once

#include "parameteridentifier.h"

#include <QString>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace InternalEventType {
enum : int { DeviceDeleted = 0, DeviceCreated = 1, ParameterDeleted = 2 };
}

// An event of the program's internal bus; a plain value owned by its publisher.
class InternalEvent {
public:
    virtual ~InternalEvent() = default;
    virtual int GetType() const = 0;
};

class DeviceDeletedEvent : public InternalEvent {
public:
    explicit DeviceDeletedEvent(QString guid) : guid(std::move(guid)) {}
    int GetType() const override { return InternalEventType::DeviceDeleted; }
    QString GetGuid() const { return guid; }

private:
    QString guid;
};

class DeviceCreatedEvent : public InternalEvent {
public:
    explicit DeviceCreatedEvent(QString guid) : guid(std::move(guid)) {}
    int GetType() const override { return InternalEventType::DeviceCreated; }
    QString GetGuid() const { return guid; }

private:
    QString guid;
};

class ParameterDeletedEvent : public InternalEvent {
public:
    explicit ParameterDeletedEvent(ParameterIdentifier parameter) : parameter(std::move(parameter)) {}
    int GetType() const override { return InternalEventType::ParameterDeleted; }
    const ParameterIdentifier& GetParameter() const { return parameter; }

private:
    ParameterIdentifier parameter;
};

// A receiver of the internal bus; called on the publisher's thread.
class InternalEventHandler {
public:
    virtual ~InternalEventHandler() = default;
    virtual void HandleEvent(const InternalEvent& event) = 0;
};

// Process-wide, synchronous publish and receive by event kind. A receiver that does not live as
// long as the bus takes itself off before it goes. Any thread may register or publish; Publish runs the receivers on the caller's thread, outside
// the bus's lock.
class InternalEventBus {
public:
    static InternalEventBus& GetInstance();

    // Appends the receiver to the kind's list; twice registered means called twice.
    void Register(int kind, InternalEventHandler* handler);
    // Takes every registration of the receiver away; a Publish already running may still reach it.
    void Unregister(InternalEventHandler* handler);
    // Calls every receiver of the event's kind, in registration order; a receiver's exception
    // reaches the publisher.
    void Publish(const InternalEvent& event);
    // Registrations of the kind, for diagnostics and tests.
    int ReceiverCount(int kind);

private:
    InternalEventBus() = default;
    std::mutex lock;
    std::unordered_map<int, std::vector<InternalEventHandler*>> receivers;
};
