#pragma once

#include "subject_info/subjectinfo.h"

#include "modelcontract/interfaces/deviceinfo.h"
#include "modelcontract/interfaces/networkrecords.h"

#include <cstdint>
#include <string>

// The three pushes of the topic "DEVICE_DISCOVERY". Made and owned by the device discovery
// handler, which binds each one's ProcessPublish to a model-client callback. DISCOVERY and IDENTIFY
// run on the message-processing thread (the bridge's response-queue drain); the handler posts
// LISTENER there from the protocol driver's thread, and SubjectInfo::Publish posts anything else.

// "DISCOVERY": a discovered or changed network device, its record and whether it was connected
// when the bridge queued it ("discovered").
class DiscoveryInfo : public SubjectInfo {
    Q_OBJECT
public:
    using SubjectInfo::SubjectInfo;

    void ProcessPublish(const Veyra::CNetDeviceInfo& device, bool discovered);
};

// "IDENTIFY": a device's identify notice.
class IdentifyInfo : public SubjectInfo {
    Q_OBJECT
public:
    using SubjectInfo::SubjectInfo;

    void ProcessPublish(const Veyra::xLocateInfo& notice, bool isLocate);
};

// "LISTENER": a discovery listener added or removed on a host interface.
class ListenerInfo : public SubjectInfo {
    Q_OBJECT
public:
    using SubjectInfo::SubjectInfo;

    void ProcessPublish(const std::string& address, std::uint16_t port, bool added);
};
