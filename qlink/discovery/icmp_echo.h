#pragma once
// The ICMP echo a traceroute sends through: one probe with a time-to-live, one answer. The
// system's form uses a raw ICMP socket where the process may open one; tests script their own.

#include "qlink_export.h"

#include <boost/asio/ip/address_v4.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Quenta {

class QLINK_API IIcmpEcho {
public:
    // Status of an answer, and the error of a probe nobody answered.
    enum : uint32_t {
        Success = 0,
        DestinationNetUnreachable = 11002,
        DestinationHostUnreachable = 11003,
        TimedOut = 11010,
        TtlExpired = 11013,
    };
    struct Reply {
        uint32_t status = Success;
        boost::asio::ip::address_v4 source;
    };

    virtual ~IIcmpEcho() = default;
    virtual bool Open() = 0;
    // One echo request; false with the error (TimedOut when no answer came in time).
    virtual bool Send(const boost::asio::ip::address_v4& destination, const std::string& payload, int ttl,
                      int timeoutMs, Reply& reply, uint32_t& error) = 0;
    virtual void Close() = 0;
};

// A raw ICMP socket; Open fails where the process may not open one.
QLINK_API std::shared_ptr<IIcmpEcho> MakeSystemIcmpEcho();

} // namespace Quenta
