// The firmware settings the device-protocol bridge writes before an upgrade, read back through the
// gateway's own configuration, as the gateway reads them.
#include "gateway/configmanager.h"

#include "modelclient/bridge/driverlibrary.h"
#include "modelclient/bridge/quentadriverinterface.h"
#include "modelclient/gateway/gwmemorymodel.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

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

} // namespace
