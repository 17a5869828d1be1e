// A connection's admission gate and its route on their own: the longest line a peer may send in
// each state, the flags that go together, and the forward header a "block" line keeps.

#include "messages/message_forward_info.h"
#include "transport/admissiongate.h"
#include "transport/connectionroute.h"
#include "transport/lineframer.h"

#include <gtest/gtest.h>

#include <limits>

using Quenta::AdmissionGate;

TEST(AdmissionGate, TheLineLimitFollowsWhoConnectedAuthenticationAndANegotiatedBlock)
{
    struct Case {
        const char* name;
        bool openedHere;
        bool authenticated;
        uint64_t block; // 0: none negotiated
        uint64_t limit;
    };
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    const Case cases[] = {
        {"a peer that connected, not authenticated", false, false, 0, AdmissionGate::kUnauthenticatedMaxLine},
        {"a peer that connected, authenticated", false, true, 0, Quenta::LineFramer::kDefaultMaxLine},
        {"a device this side connected to", true, false, 0, AdmissionGate::kDeviceMaxLine},
        {"a negotiated block, even unauthenticated", false, false, 1 << 20,
         (1 << 20) + Quenta::LineFramer::kLineOverhead},
        {"a block size that would wrap around", false, false, kMax - 1, kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdmissionGate gate;
        gate.Authenticated(c.authenticated);
        if (c.block)
            gate.SetNegotiatedBlockSize(c.block);
        EXPECT_EQ(gate.LineLimit(c.openedHere), c.limit);
    }
}

TEST(AdmissionGate, TheMakersAuthenticationImpliesTheUsersAndGoesWithIt)
{
    AdmissionGate gate;
    gate.MakerAuthenticated(true);
    EXPECT_TRUE(gate.Authenticated());
    gate.Authenticated(false);
    EXPECT_FALSE(gate.MakerAuthenticated());
    gate.Authenticated(true);
    EXPECT_FALSE(gate.MakerAuthenticated());
    EXPECT_TRUE(AdmissionGate::AllowedBeforeAuthentication("@unrecognized", false));
    EXPECT_FALSE(AdmissionGate::AllowedBeforeAuthentication("authenticate", false));
    EXPECT_TRUE(AdmissionGate::AllowedBeforeAuthentication("authenticate", true));
    EXPECT_FALSE(AdmissionGate::AllowedBeforeAuthentication("set", true));
}

TEST(ConnectionRoute, UnknownEndpointsLeaveTheLastKnownAndABlockKeepsItsHeader)
{
    using Endpoint = Quenta::ConnectionEndpoints::Endpoint;
    Quenta::ConnectionEndpoints endpoints;
    const Endpoint local(boost::asio::ip::make_address("127.0.0.1"), 4000);
    const Endpoint remote(boost::asio::ip::make_address("127.0.0.2"), 4001);
    endpoints.Record(local, &remote);
    endpoints.Record(Endpoint(), nullptr);
    EXPECT_EQ(endpoints.Local(), local);
    EXPECT_EQ(endpoints.Remote(), remote);

    Quenta::ForwardRoute route;
    Quenta::MessageForwardInfo first;
    ASSERT_TRUE(first.ReadHeader("[a][b] block {}\n"));
    auto kept = std::make_shared<Quenta::MessageForwardInfo>(first);
    route.Share(kept);
    // The next line's header does not overwrite the one the queued block line holds.
    Quenta::MessageForwardInfo second;
    ASSERT_TRUE(second.ReadHeader("[c][d] set {}\n"));
    route.Take(std::move(second));
    EXPECT_EQ(kept->GetCommand(), "block");
    EXPECT_EQ(route.Get().GetCommand(), "set");
}
