// How a device record follows the driver's reports, on its own: every reported field, the address
// before a change, the network states and the discovery log's line.

#include "bridge/discoveredrecords.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Veyra::DiscoveredRecords;

TEST(DiscoveredRecords, ARefreshTakesEveryReportedFieldAndKeepsThePreviousAddress)
{
    Veyra::CDiscoveredDevice record("{n}");
    record.ip = "127.0.0.5";
    record.matchedGuid = "{s}"; // the bridge's own: a refresh leaves it
    Quenta::DeviceValues reply;
    reply.guid = "{n}";
    reply.classname = "Speaker";
    reply.name = "Left";
    reply.ip = "127.0.0.6";
    reply.mac = "00:11:22:33:44:55";
    reply.fingerprint = "fp";
    reply.locating = true;
    DiscoveredRecords::Refresh(record, reply, true);
    EXPECT_EQ(record.className, "Speaker");
    EXPECT_EQ(record.name, "Left");
    EXPECT_EQ(record.previousIp, "127.0.0.5");
    EXPECT_EQ(record.ip, "127.0.0.6");
    EXPECT_EQ(record.mac, "00:11:22:33:44:55");
    EXPECT_EQ(record.fingerprint, "fp");
    EXPECT_EQ(record.locating, "true");
    EXPECT_TRUE(record.connected);
    EXPECT_EQ(record.matchedGuid, "{s}");
    reply.locating = false;
    DiscoveredRecords::Refresh(record, reply, false);
    EXPECT_EQ(record.previousIp, "127.0.0.6");
    EXPECT_EQ(record.locating, "false");
    EXPECT_FALSE(record.connected);
}

TEST(DiscoveredRecords, NetworkStatesAndTheLogLine)
{
    const struct {
        Quenta::DeviceNetState state;
        int expected;
    } states[] = {{Quenta::NetStateNew, 1},        {Quenta::NetStateConnected, 2},   {Quenta::NetStateDisconnected, 3},
                  {Quenta::NetStateLost, 4},       {Quenta::NetStateDiscoUpdate, 5}, {Quenta::NetStateUnresponsive, 7},
                  {Quenta::NetStateConnecting, 8}, {Quenta::NetStateNone, 0}};
    for (const auto& c : states)
        EXPECT_EQ(DiscoveredRecords::NetStateOf(c.state), c.expected) << static_cast<int>(c.state);

    Veyra::CDiscoveredDevice record("{n}");
    record.name = "Left";
    record.ip = "127.0.0.6";
    record.matched = true;
    record.netState = 2;
    const std::string line = DiscoveredRecords::DiscoLine(record, "{n}");
    EXPECT_EQ(line.rfind("\n::DISCO:: ", 0), 0u);
    for (const char* part : {" Device: Left", ", GUID: {n}", ", IP: 127.0.0.6", ", Matched: true"})
        EXPECT_NE(line.find(part), std::string::npos) << part;
}

} // namespace
