#include "driver/traffic_trace.h"

#include "util/secret_mask.h"

#include <boost/algorithm/string/trim.hpp>

#include <iomanip>
#include <sstream>

namespace Quenta {

TrafficTrace::TrafficTrace()
{
    SetLogModuleName("QDRV");
}

void TrafficTrace::Line(bool incoming, const char* protocol, const boost::asio::ip::address& address, uint16_t port,
                        const std::string& line) const
{
    if (IsOn())
        LogAtLevel(LogLevel::Info, Format(incoming, protocol, address, port, line));
}

std::string TrafficTrace::Format(bool incoming, const char* protocol, const boost::asio::ip::address& address,
                                 uint16_t port, const std::string& line)
{
    const std::string peer = address.is_v6() ? "[" + address.to_string() + "]:" + std::to_string(port)
                                             : address.to_string() + ":" + std::to_string(port);
    std::ostringstream out;
    out << std::left << std::setw(8) << "QDUMP" << std::setw(4) << (incoming ? "IN" : "OUT") << std::setw(4) << protocol
        << std::setw(22) << peer << (NeedsMasking(line) ? MaskSecrets(line) : line);
    std::string text = out.str();
    boost::algorithm::trim(text);
    return text;
}

} // namespace Quenta
