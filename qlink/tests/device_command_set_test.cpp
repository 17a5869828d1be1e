// The requests a device handle sends through the driver's services, where the handle has no
// link or is finalized, or there is no driver: a parameter request with a callback always ends,
// a finalized handle stays inert, and each missing piece is named in the log.

#include "device/device_command_set.h"
#include "device_channel_support.h"
#include "log_capture.h"
#include "messages/object_param_container.h"
#include "qlink_testsupport/device_loopback.h"
#include "storage/logrow.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using DeviceTest::Node;
using DeviceTest::OfflineChannel;
using DeviceTest::Tree;
using Quenta::DeviceCommandSet;
using Quenta::ObjectParamContainer;

ObjectParamContainer TwoValues()
{
    Quenta::ContainerFormatValue set;
    set.AddContainer("gain", std::string("1.5"), "string", false, false);
    set.AddContainer("mute", std::string("off"), "string", false, false);
    ObjectParamContainer container;
    container.AddContainers("/amp", set);
    return container;
}

class CommandSet : public ::testing::Test {
protected:
    qlinktest::TempWorkDir dir;
    Node controller{Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1"};
    OfflineChannel channel;
    DeviceCommandSet commands{controller.driver.get(), channel};
};

TEST_F(CommandSet, AParameterRequestWithNoLinkIsAnsweredFailedAtOnce)
{
    for (const bool set : {true, false}) {
        ObjectParamContainer container = TwoValues();
        int answers = 0;
        std::string answer;
        auto callback = [&](ObjectParamContainer& reply) {
            ++answers;
            answer = reply.ToJson().toStyledString();
        };
        if (set)
            commands.SetParameter(container, callback, false, "test");
        else
            commands.GetParameter(container, callback, true, "test");
        EXPECT_EQ(answers, 1) << set;
        EXPECT_NE(answer.find("Device not connected"), std::string::npos) << answer;
        EXPECT_NE(answer.find("gain"), std::string::npos) << answer;
        EXPECT_NE(answer.find("mute"), std::string::npos) << answer;
    }
    EXPECT_EQ(channel.sends.load(), 2);
}

TEST_F(CommandSet, AFinalizedHandleSendsNothingAndAnswersNothing)
{
    LogCapture log(Quenta::LogLevel::Debug);
    channel.finalized = true;
    ObjectParamContainer container = TwoValues();
    int answers = 0;
    commands.SetParameter(
        container, [&](ObjectParamContainer&) { ++answers; }, false, "");
    commands.GetParameter(
        container, [&](ObjectParamContainer&) { ++answers; }, false, "");
    commands.SetParameter(container);
    commands.GetParameter(container);
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(channel.sends.load(), 0);
    for (const char* line : {"QN6681I Device is finalized", "QN6685I Device is finalized",
                             "QN6680I Device is finalized", "QN6684I Device is finalized"})
        EXPECT_TRUE(LogCapture::Has(line)) << line;
}

TEST(CommandSetWithoutDriver, EachRequestNamesWhatIsMissing)
{
    LogCapture log(Quenta::LogLevel::Debug);
    OfflineChannel channel;
    DeviceCommandSet commands(nullptr, channel);
    ObjectParamContainer container = TwoValues();
    int answers = 0;
    commands.SetParameter(
        container, [&](ObjectParamContainer&) { ++answers; }, false, "");
    commands.Subscribe(container);
    commands.SendLogRow(Quenta::LOGROW());
    commands.SubLog(1, 2);
    commands.UnsubLog();
    commands.SubscribeEvent("/a");
    commands.UnsubscribeEvent("");
    commands.Exec("/a", "run", std::string("x"), "1", nullptr);
    // No service: the request has nowhere to go, so it is not answered either.
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(channel.sends.load(), 0);
    for (const char* line :
         {"QN6690E DeviceImpl::Subscribe no driver", "QN6627W Driver is not available. Missing log row is (",
          "QN6633W Driver is not avaliable", "QN6638W Driver is not avaliable", "QN6643W Driver is not avaliable",
          "QN6645W Driver is not avaliable"})
        EXPECT_TRUE(LogCapture::Has(line)) << line;
}

} // namespace
