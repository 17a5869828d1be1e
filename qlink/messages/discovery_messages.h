#pragma once

#include "messages/message.h"

#include <string>

namespace Quenta {

struct DeviceIdentity;
struct LocateInfo;

// "senddisco": asks devices to send their disco. Owned by one thread at a time.
class SendDiscoMsg : public MessageOf<SendDiscoMsg> {
public:
    SendDiscoMsg();
    const char* CommandName() const override { return "senddisco"; }
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
};

// "identify": names a device to identify; the reply carries the responder's identity.
// Owned by one thread at a time.
class Identify : public MessageOf<Identify> {
public:
    Identify();
    const char* CommandName() const override { return "identify"; }
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
    // Sets the reply flag and the identity parameters from the record.
    void FillIdentity(const DeviceIdentity& identity, bool reply);
};

// "locate": as identify, with a time-out. Owned by one thread at a time.
class Locate : public MessageOf<Locate> {
public:
    Locate();
    const char* CommandName() const override { return "locate"; }
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
    // Sets the reply flag, guid, mac and name, and the time-out when the record has one.
    void FillLocate(const LocateInfo& info, bool reply);
};

// "list": the request for the list of discovered devices. Owned by one thread at a time.
class ListDiscovered : public MessageOf<ListDiscovered> {
public:
    ListDiscovered();
    const char* CommandName() const override { return "list"; }
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
};

} // namespace Quenta
