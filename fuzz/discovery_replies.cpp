// Discovery traffic from the network: each datagram's first line, as the discovery service takes
// it, read the way a disco reply is read (its GUID, name and class name checked in the service's
// order, its reply port, then every value into the device's record and the record's reply text),
// and as a disco request, whose line form is read back from what it writes.
#include "fuzztarget.h"
#include "qlinklog.h"

#include "qlink/discovery/device_registry.h"
#include "qlink/discovery/disco_exchange.h"
#include "qlink/discovery/disco_messages.h"
#include "qlink/messages/message_forward_info.h"
#include "qlink/transport/datagramlines.h"
#include "qlink/transport/deviceinfo.h"
#include "qlink/transport/lineframer.h"

#include <boost/uuid/uuid.hpp>

#include <string>

namespace {

void ReadReply(const Quenta::MessageForwardInfo& header)
{
    const Json::Value& params = header.GetRoot();
    if (!params.isObject() || params.empty())
        return;
    for (const char* key : {"replyport", "port"}) {
        uint16_t port = 0;
        std::string error;
        if (params.isMember(key))
            Quenta::DiscoExchange::ParsePortValue(params[key], port, error);
    }
    const Json::Value& guid = params["guid"];
    boost::uuids::uuid id{};
    if (!guid.isString() || !Quenta::DeviceRegistry::ParseGuid(guid.asCString(), id))
        return;
    const Json::Value& name = params["name"];
    if (!name.isString() || !Quenta::DeviceRegistry::IsValidDeviceName(name.asString()))
        return;
    Quenta::DeviceInfo info(id);
    if (info.ReadDiscoReply(header))
        info.BuildReplyText();
    // A second reply of the same device is read over the first.
    Quenta::DeviceInfo again = info;
    const Quenta::DeviceValues before = again.values;
    if (again.ReadDiscoReply(params))
        again.UpdateChanged(before);
}

void ReadDisco(const std::string& line)
{
    Quenta::MessageForwardInfo header;
    if (!header.ReadHeader(line) || header.GetCommand() != "disco")
        return;
    if (header.IsReply())
        ReadReply(header);
    const std::string text = (header.IsReply() ? "@" : "") + std::string("disco ") + header.GetParams();
    for (const bool request : {true, false}) {
        Quenta::Disco disco;
        std::string error;
        if (!disco.FromNetworkFormat(request, text, error))
            continue;
        const std::string written = disco.ToNetworkFormat(request);
        Quenta::Disco back;
        Fuzz::Expect(back.FromNetworkFormat(request, written, error),
                     "a disco line written from one that read does not read: " + written + " (" + error + ")");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::DropQlinkLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each datagram carries one line; its sender's earlier unfinished text comes first.
    Quenta::DatagramLines lines;
    const Quenta::DatagramLines::Sender sender(boost::asio::ip::make_address("127.0.0.2"), 4197);
    std::string line;
    if (lines.TakeFirstLine(sender, Fuzz::Bytes(data, size), line) != Quenta::DatagramLines::Result::Line)
        return 0;
    const std::size_t front = Quenta::LineFramer::FrontLength(line);
    if (front < line.size())
        ReadDisco(line.substr(front));
    return 0;
}
