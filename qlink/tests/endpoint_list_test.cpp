// The endpoints of a device handle: no twice the same, at most the limit with the oldest going
// first, and a copy for each visitor.

#include "device/endpoint_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Quenta::Endpoint;
using Quenta::EndpointList;

Endpoint At(int n, const std::string& network = "")
{
    return Endpoint{network, boost::asio::ip::make_address("127.0.0." + std::to_string(n)), 4200};
}

TEST(EndpointList, KeepsEachOnceAndTheLatestPastTheLimit)
{
    EndpointList list;
    list.Add(At(1));
    list.Add(At(1));
    // The same address on another network is another endpoint.
    list.Add(At(1, "eth1"));
    EXPECT_EQ(list.Count(), 2u);
    for (int n = 2; n <= 10; ++n)
        list.Add(At(n));
    ASSERT_EQ(list.Count(), EndpointList::kMaxEndpoints);
    const std::vector<Endpoint> kept = list.Snapshot();
    EXPECT_EQ(kept.front(), At(3));
    EXPECT_EQ(kept.back(), At(10));
    // A known one added again does not move or push out anything.
    list.Add(At(5));
    EXPECT_EQ(list.Snapshot(), kept);
}

TEST(EndpointList, VisitsEveryEndpointInOrder)
{
    EndpointList list;
    for (int n = 1; n <= 3; ++n)
        list.Add(At(n));
    std::vector<Endpoint> seen;
    list.ForEach([&](const Endpoint& endpoint) { seen.push_back(endpoint); });
    EXPECT_EQ(seen, list.Snapshot());
    list.ForEach(nullptr);
}

} // namespace
