/*
 * Defines the events that cross from the driver thread to the processing thread, each as a small
 * object that owns its data. A base class carries the type code, and each derived class passes its
 * own code up when constructed. The receiver can thus read the code through a base pointer and
 * cast to the matching class. Payloads are held by value, so a message stays valid after the
 * sender's variables are gone.
 */
#pragma once

#include "bridge/publishedvalues.h"
#include "modelcontract/interfaces/deviceinfo.h"
#include "modelcontract/interfaces/networkrecords.h"

#include "qlink/messages/network_settings.h"
#include "qlink/messages/object_param_container.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Veyra {

// What the driver thread hands the processing thread: one message per event, held by shared
// pointers from the moment it is queued. The type code says which kind it is.
class QueueMessage {
public:
    explicit QueueMessage(int type) : type(type) {}
    // Virtual so that a message of any kind can be destroyed through a pointer to this base.
    virtual ~QueueMessage() = default;
    // Copying is barred because a copy made through the base would lose the derived part; messages
    // are shared by pointer instead.
    QueueMessage(const QueueMessage&) = delete;
    QueueMessage& operator=(const QueueMessage&) = delete;

    // Fixed at construction, because a cast chosen by this code is only valid while it matches the
    // real class.
    const int type;
};

// One code for each message class below; a new class needs a code of its own. The enum is
// unscoped, so its values convert to the int the base constructor takes.
enum QueueMessageType : int {
    MeterMessageType = 0,
    DiscoMessageType = 1,
    FingerprintMessageType = 2,
    ParamChangeMessageType = 3,
    ExecResultMessageType = 4,
    SetIpRequestMessageType = 5,
    ConnectSendMessageType = 6,
    LocateMessageType = 7,
    GoOnlineMessageType = 8,
    PublishedMessageType = 9,
};

// Meter values of one poll, for the simulated device that mirrors the network device.
class MeterQueueMessage : public QueueMessage {
public:
    // Starts out empty: unlike the other messages, this one is filled in field by field after
    // construction and should be complete before it is queued.
    MeterQueueMessage() : QueueMessage(MeterMessageType) {}
    std::string guid;
    std::vector<std::string> paths;
    std::vector<std::string> values;
    std::string target; // the GUID of the device that applies them
    // Writes the values into the simulated device; empty: the bridge's meter handling does.
    std::function<void(const MeterQueueMessage&)> apply;
};

class DiscoQueueMessage : public QueueMessage {
public:
    // Parameters are taken by value and moved into the members, so a caller that gives up its copy
    // avoids a second one. In each initialiser the outer name is the member and the inner one the
    // parameter.
    DiscoQueueMessage(CNetDeviceInfo info, bool connected)
        : QueueMessage(DiscoMessageType),
          info(std::move(info)),
          connected(connected)
    {}
    CNetDeviceInfo info;
    bool connected;
};

class FingerprintResponseMessage : public QueueMessage {
public:
    // Three flags of the same type stand side by side: fingerprint, name, container. A call with
    // two of them swapped still compiles.
    FingerprintResponseMessage(CNetDeviceInfo info, bool fingerprintChanged, bool nameChanged, bool containerChanged)
        : QueueMessage(FingerprintMessageType),
          info(std::move(info)),
          fingerprintChanged(fingerprintChanged),
          nameChanged(nameChanged),
          containerChanged(containerChanged)
    {}
    CNetDeviceInfo info;
    bool fingerprintChanged;
    bool nameChanged;
    bool containerChanged;
};

class ParamChangeQueueMessage : public QueueMessage {
public:
    // Container first, GUID second, the reverse of PublishedQueueMessage. OnParameterChange passes
    // a const tree, so the message gets its own copy.
    ParamChangeQueueMessage(Quenta::ObjectParamContainer container, std::string guid)
        : QueueMessage(ParamChangeMessageType),
          container(std::move(container)),
          guid(std::move(guid))
    {}
    Quenta::ObjectParamContainer container;
    std::string guid;
};

// What a device pushed unasked, filtered to what the program follows.
class PublishedQueueMessage : public QueueMessage {
public:
    PublishedQueueMessage(std::string guid, PublishedValues values)
        : QueueMessage(PublishedMessageType),
          guid(std::move(guid)),
          values(std::move(values))
    {}
    std::string guid;
    PublishedValues values;
};

class ExecResultQueueMessage : public QueueMessage {
public:
    // Neither path nor request id is carried, so the receiver can tell results apart only by GUID,
    // command and content.
    ExecResultQueueMessage(std::string guid, std::string command, bool success, std::string result)
        : QueueMessage(ExecResultMessageType),
          guid(std::move(guid)),
          command(std::move(command)),
          success(success),
          result(std::move(result))
    {}
    std::string guid;
    std::string command;
    bool success;
    std::string result;
};

class SetIpReqQueueMessage : public QueueMessage {
public:
    explicit SetIpReqQueueMessage(Quenta::NetworkSettings settings)
        : QueueMessage(SetIpRequestMessageType),
          settings(std::move(settings))
    {}
    Quenta::NetworkSettings settings;
};

class ConnectSendResponseMessage : public QueueMessage {
public:
    // Holds the same payload type as DiscoQueueMessage; the type code and class keep the two
    // events apart.
    explicit ConnectSendResponseMessage(CNetDeviceInfo info)
        : QueueMessage(ConnectSendMessageType),
          info(std::move(info))
    {}
    CNetDeviceInfo info;
};

class LocateResponseMessage : public QueueMessage {
public:
    LocateResponseMessage(xLocateInfo info, bool isLocate)
        : QueueMessage(LocateMessageType),
          info(std::move(info)),
          isLocate(isLocate)
    {}
    xLocateInfo info;
    bool isLocate;
};

class GoOnlineMessage : public QueueMessage {
public:
    // Carries the GUID rather than a device description, so any further detail has to be looked up
    // when the message is handled.
    GoOnlineMessage(std::string guid, bool connectSend)
        : QueueMessage(GoOnlineMessageType),
          guid(std::move(guid)),
          connectSend(connectSend)
    {}
    std::string guid;
    bool connectSend;
};

} // namespace Veyra
