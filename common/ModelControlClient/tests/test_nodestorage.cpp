// What the bridge writes into the gateway storage, read back from a real storage: the node's
// identity and the firmware-upgrade settings, where a merge keeps what a new setting leaves empty.

#include "bridge/nodestorage.h"
#include "gateway/gwmemorymodel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Read(Veyra::GWMemoryModel& storage, const char* path)
{
    std::string value;
    storage.GetValueForPath(path, "variant", value);
    return value;
}

TEST(NodeStorage, TheNodeAndTheFirmwareSettingsAreWrittenWhereTheDriverReadsThem)
{
    Veyra::GWMemoryModel storage;
    InterfaceConfiguration node;
    node.guid = "{node}";
    node.name = "Malvent";
    node.className = "Controller";
    node.manufacturer = "Maker";
    Veyra::NodeStorage::WriteNode(storage, node);
    EXPECT_EQ(Read(storage, "/configuration/device/guid"), "{node}");
    EXPECT_EQ(Read(storage, "/configuration/device/name"), "Malvent");
    EXPECT_EQ(Read(storage, "/configuration/device/classname"), "Controller");
    EXPECT_EQ(Read(storage, "/configuration/device/manufacturer"), "Maker");
    std::string connections;
    storage.GetValueForPath("/configuration/network/rules/connect/maxtodevice", "integer", connections);
    EXPECT_EQ(connections, "1");

    Veyra::FwUpgradeConfiguration firmware;
    Veyra::FwUpgradeConfiguration given;
    given.cryptoAlgorithm.clear(); // empty: the kept one stays
    given.dataPath = "/tmp/firmware";
    given.maxRetry = "5";
    firmware.Merge(given);
    Veyra::NodeStorage::WriteFirmware(storage, firmware);
    EXPECT_EQ(Read(storage, "/gateway/log/loglevel"), "default");
    EXPECT_EQ(Read(storage, "/gateway/crypto/algorithm"), "RS256");
    EXPECT_EQ(Read(storage, "/gateway/datapath"), "/tmp/firmware");
    EXPECT_EQ(Read(storage, "/gateway/filedownload/maxretry"), "5");
    EXPECT_EQ(Read(storage, "/gateway/filedownload/blocksize"), "102400");
}

} // namespace
