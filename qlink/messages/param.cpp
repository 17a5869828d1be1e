#include "messages/param.h"

namespace Quenta {

namespace {

constexpr const char* kWireNames[PARAM_COUNT] = {
    "arguments",
    "batchid",
    "blockno",
    "blocksize",
    "canceled",
    "category",
    "checksum",
    "classname",
    "code",
    "command",
    "container",
    "creationdate",
    "current",
    "data",
    "defaultargs",
    "descriptorlocation",
    "descriptorversion",
    "devicelisttime",
    "devicestate",
    "dhcp",
    "inclusions",
    "endidentify",
    "endpoints",
    "error",
    "event",
    "exclusions",
    "isdirty",
    "family",
    "fingerprint",
    "files",
    "format",
    "gateway",
    "guid",
    "ip",
    "ipv4",
    "ipv6",
    "isflags",
    "label",
    "length",
    "level",
    "locatestate",
    "locating",
    "location",
    "mac",
    "manufacturer",
    "mark",
    "marker",
    "message",
    "mode",
    "model",
    "modifieddate",
    "muteparam",
    "name",
    "new",
    "params",
    "path",
    "port",
    "priority",
    "protocolversion",
    "reason",
    "readonly",
    "replyport",
    "requestid",
    "result",
    "serialnumber",
    "service",
    "size",
    "status",
    "targets",
    "timeout",
    "type",
    "value",
    "seqno",
    "state",
    "subnetmask",
    "time",
    "version",
    "writeonly",
};

// Built when the library loads, before anything else of it runs.
[[maybe_unused]] const auto& kLoadTables = (WireNameToParam(), ParamToWireName());

} // namespace

const char* ParamWireName(Param p)
{
    return (p >= 0 && p < PARAM_COUNT) ? kWireNames[p] : "";
}

const std::unordered_map<std::string, Param>& WireNameToParam()
{
    static const std::unordered_map<std::string, Param> table = [] {
        std::unordered_map<std::string, Param> t;
        for (int32_t i = 0; i < PARAM_COUNT; ++i)
            t.emplace(kWireNames[i], static_cast<Param>(i));
        return t;
    }();
    return table;
}

const std::map<Param, std::string>& ParamToWireName()
{
    static const std::map<Param, std::string> table = [] {
        std::map<Param, std::string> t;
        for (int32_t i = 0; i < PARAM_COUNT; ++i)
            t.emplace(static_cast<Param>(i), kWireNames[i]);
        return t;
    }();
    return table;
}

} // namespace Quenta
