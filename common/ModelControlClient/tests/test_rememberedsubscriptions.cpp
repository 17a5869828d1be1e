// The remembered parameter subscriptions on their own: by device, in path order, a path keeps
// its newest format, and a device's list stops growing at its limit.

#include "bridge/rememberedsubscriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Veyra::RememberedSubscriptions;

std::vector<std::string> Texts(const Veyra::ParameterRequests& requests)
{
    std::vector<std::string> texts;
    for (const auto& request : requests)
        texts.push_back(request.path + "=" + request.formatName + (request.value.empty() ? "" : "!"));
    return texts;
}

TEST(RememberedSubscriptions, EachDeviceKeepsItsPathsInOrderWithTheNewestFormat)
{
    RememberedSubscriptions remembered;
    remembered.Remember("{a}", "/b", "number");
    remembered.Remember("{a}", "/a", "variant");
    remembered.Remember("{b}", "/x", "string");
    remembered.Remember("{a}", "/b", "norm");
    EXPECT_EQ(Texts(remembered.Of("{a}")), (std::vector<std::string>{"/a=variant", "/b=norm"}));
    EXPECT_EQ(Texts(remembered.Of("{b}")), (std::vector<std::string>{"/x=string"}));
    EXPECT_TRUE(remembered.Of("{unknown}").empty());
}

TEST(RememberedSubscriptions, ADeviceStopsGrowingAtItsLimitButKnownPathsStillChange)
{
    RememberedSubscriptions remembered;
    for (std::size_t i = 0; i < RememberedSubscriptions::kMaxPerDevice; ++i)
        remembered.Remember("{a}", "/p" + std::to_string(i), "variant");
    remembered.Remember("{a}", "/over", "variant");
    remembered.Remember("{a}", "/p0", "number");
    remembered.Remember("{b}", "/other", "variant"); // another device has its own limit
    EXPECT_EQ(remembered.CountOf("{a}"), RememberedSubscriptions::kMaxPerDevice);
    EXPECT_EQ(remembered.CountOf("{b}"), 1u);
    const auto requests = remembered.Of("{a}");
    EXPECT_EQ(requests.front().path, "/p0");
    EXPECT_EQ(requests.front().formatName, "number");
    for (const auto& request : requests)
        EXPECT_NE(request.path, "/over");
}

} // namespace
