#pragma once
// What the library knows of one remote device: its identity and addresses, and the values it
// announces in its reply to a discovery request.

#include "log/quenta_log.h"

#include <boost/asio/ip/address.hpp>
#include <boost/uuid/uuid.hpp>

#include <json/value.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Quenta {

class MessageForwardInfo;
class MessageParameter;

// The description of a device as the program receives it; a plain value.
struct DeviceValues {
    uint16_t port = 0; // TCP port of the device's protocol service
    bool dhcp = true;
    bool locating = false;
    bool redundant = false; // "inclusions" holds the word "redundant"
    std::string name;
    std::string guid; // the four texts below and this one are rewritten from DeviceInfo
    std::string mac;
    std::string ip;
    std::string subnetmask;
    std::string gateway;
    std::string devicestate;
    std::string inclusions; // words separated by '|'
    std::string exclusions;
    std::string label;
    std::string location;
    std::string container;
    std::string model;
    std::string family;
    std::string fingerprint;
    std::string classname;
    std::string manufacturer;
    std::string version;
    std::string serialnumber;
    std::string descriptorversion;
    std::string protocolversion; // four dot-separated numbers
    std::string mode;
    uint16_t replyport = 0; // where the device wants discovery traffic answered
    std::time_t devicelisttime = 0;
};

// The record of one device. Copyable; it has no lock of its own: its holders (the device
// handle, the discovery service) keep a read apart from any other use of the same record.
class DeviceInfo : public QuentaLoggable {
public:
    using Address = boost::asio::ip::address;

    explicit DeviceInfo(const boost::uuids::uuid& id);
    DeviceInfo(const Address& address, uint16_t port);
    DeviceInfo(const DeviceInfo&) = default;
    DeviceInfo& operator=(const DeviceInfo&) = default;

    // Fills the record from a disco reply's JSON parameters: true when every member was
    // accepted, false when they are not an object or a value is refused (members after the
    // refused one are not read). Members without a text form (arrays, objects) are skipped.
    bool ReadDiscoReply(const Json::Value& parameters);
    bool ReadDiscoReply(const MessageForwardInfo& reply);
    // Fills the record from a description given as message parameters: true when it ends with
    // a name and a specified address.
    bool ReadParameters(const std::vector<MessageParameter>& parameters);
    // Refreshes the derived texts of `values` and rewrites `replyText`.
    void BuildReplyText();
    // Sets `changed` from a copy of the values taken before a read.
    void UpdateChanged(const DeviceValues& snapshot);

    boost::uuids::uuid guid;
    Address ip;
    Address subnetmask;
    Address gateway;
    std::string interfaceName; // the local interface through which the device was found
    std::string replyText;     // the JSON members of the description, without braces
    DeviceValues values;
    bool changed = false;        // the last successful read changed the description
    bool legacyProtocol = false; // protocol version below 1.8

private:
    enum class Outcome { Accepted, Rejected };
    Outcome ReadMember(const std::string& key, const std::string& text);
};

} // namespace Quenta
