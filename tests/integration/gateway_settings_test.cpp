// The firmware settings the device-protocol bridge writes before an upgrade, read back through the
// gateway's own configuration, as the gateway reads them.
#include "gateway/configmanager.h"

#include "modelclient/bridge/driverlibrary.h"
#include "modelclient/bridge/quentadriverinterface.h"
#include "modelclient/gateway/gwmemorymodel.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class GatewaySettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ConfigManager::GetInstance()->Init(storage.get()); }
    void TearDown() override { ConfigManager::GetInstance()->DeInit(); }

    boost::asio::io_context io;
    std::shared_ptr<Veyra::GWMemoryModel> storage = std::make_shared<Veyra::GWMemoryModel>();
    // No driver is ever started: only the settings path of the bridge runs.
    Veyra::quentaDriverInterface bridge{Veyra::DriverLibrary{}, std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                        storage};
};

TEST_F(GatewaySettingsTest, BridgeDefaultsReadBackAsTheGatewayInterpretsThem)
{
    ASSERT_TRUE(bridge.SetFwUpgradeConfiguration(nullptr));
    ConfigManager& config = *ConfigManager::GetInstance();

    SignatureInfo signature;
    ASSERT_TRUE(config.GetSignatureInfo(signature));
    EXPECT_EQ(signature.algorithm, "RS256");
    EXPECT_EQ(signature.publicKey, Veyra::FwUpgradeConfiguration::DefaultPublicKey());
    EXPECT_EQ(config.GetProgramDataLocation(), std::filesystem::path("./storage"));
    EXPECT_EQ(config.GetBlockSize(), 102400u);
    FileDownloadConfig download;
    ASSERT_TRUE(config.GetFileDownloadConfig(download));
    EXPECT_FALSE(download.retryEnable); // the bridge writes "1", which is not "true"
    EXPECT_EQ(download.maxRetry, 3);
    EXPECT_EQ(download.retryTimeout, 10000);
    // The log level is there; the log's other settings are not written by the bridge.
    LogConfig log;
    EXPECT_FALSE(config.GetLogConfig(log));
    std::string level;
    EXPECT_TRUE(config.GetValueFromStorage("/gateway/log/loglevel", level));
    EXPECT_EQ(level, "default");
}

TEST_F(GatewaySettingsTest, ACommandsValuesReplaceTheDefaultsForThisAndLaterWrites)
{
    Veyra::FwUpgradeConfiguration command;
    command.cryptoAlgorithm = "RS512";
    command.publicKey = "-----BEGIN PUBLIC KEY-----\nTEST\n-----END PUBLIC KEY-----\n";
    command.dataPath = "/var/tmp/fw";
    command.blockSize = "4096";
    command.retryEnable = "true";
    command.maxRetry = "5";
    command.retryTimeout = "250";
    ASSERT_TRUE(bridge.SetFwUpgradeConfiguration(&command));
    // A later write without a command keeps them.
    ASSERT_TRUE(bridge.SetFwUpgradeConfiguration(nullptr));

    ConfigManager& config = *ConfigManager::GetInstance();
    SignatureInfo signature;
    ASSERT_TRUE(config.GetSignatureInfo(signature));
    EXPECT_EQ(signature.algorithm, "RS512");
    EXPECT_EQ(signature.publicKey, command.publicKey);
    EXPECT_EQ(config.GetProgramDataLocation(), std::filesystem::path("/var/tmp/fw"));
    EXPECT_EQ(config.GetBlockSize(), 4096u);
    FileDownloadConfig download;
    ASSERT_TRUE(config.GetFileDownloadConfig(download));
    EXPECT_TRUE(download.retryEnable);
    EXPECT_EQ(download.maxRetry, 5);
    EXPECT_EQ(download.retryTimeout, 250);
}

// The limits come from the program's settings: real packages hold 90 to 180 MB, so the gateway
// never unpacks gigabytes of a package on the bridge's word.
TEST_F(GatewaySettingsTest, TheLimitsAreWrittenFromTheProgramsSettings)
{
    struct Row {
        const char* packageMiB; // null: unset
        const char* stallSeconds;
        uint64_t packageBytes;
        uint64_t stall;
    };
    const Row rows[] = {
        {nullptr, nullptr, 512ull << 20, 60},  {"200", "5", 200ull << 20, 5},
        {"0", "3601", 512ull << 20, 60},   // outside the ranges: the defaults stay
        {"12abc", "-1", 512ull << 20, 60}, // not whole numbers
        {"4096", "3600", 4096ull << 20, 3600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.packageMiB ? row.packageMiB : "unset");
        const auto put = [](const char* name, const char* value) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        put("MALVENT_FW_MAX_PACKAGE_MB", row.packageMiB);
        put("MALVENT_DOWNLOAD_STALL_SECONDS", row.stallSeconds);
        Veyra::quentaDriverInterface fresh{Veyra::DriverLibrary{}, std::make_shared<Veyra::FirmwareGatewayStandIn>(),
                                           io, storage};
        ASSERT_TRUE(fresh.SetFwUpgradeConfiguration(nullptr));
        ConfigManager& config = *ConfigManager::GetInstance();
        EXPECT_EQ(config.GetMaxPackageSize(), row.packageBytes);
        EXPECT_EQ(config.GetMaxUnpackedSize(), row.packageBytes);
        EXPECT_EQ(config.GetStallTimeout(), row.stall);
        EXPECT_EQ(config.GetMaxPackageEntries(), 1000u);
        EXPECT_EQ(config.GetMaxHeaderSize(), 8192u);
        EXPECT_EQ(config.GetMaxUpgradeDevices(), 256u);
        EXPECT_EQ(config.GetScriptInstructionBudget(), 20000000u);
        EXPECT_EQ(config.GetScriptMemoryCap(), 64ull << 20);
    }
    unsetenv("MALVENT_FW_MAX_PACKAGE_MB");
    unsetenv("MALVENT_DOWNLOAD_STALL_SECONDS");
}

} // namespace
