// The developer console against simulated loudspeakers on loopback: its listing, lookup,
// parameter and subscription commands over a facade whose bridge runs the real driver.

#include "console/xclientconsoleinterface.h"
#include "facade/veyrainterface.h"
#include "facadesimulator.h"
#include "gateway/gwmemorymodel.h"
#include "simulator.h"

#include "device/device_impl.h"
#include "device/program_access.h"
#include "discovery/discovery_service.h"
#include "driver/driver_services.h"
#include "driver/quentadriver.h"
#include "transport/tcpsocket.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TestSupport::WaitFor;

constexpr const char* kLevel = "/Audio/User/Gain/Group 3/Actual Level";
// Pushed gain and delay values are filtered out before they are queued; the location is not.
constexpr const char* kLocation = "/configuration/device/location";

class ConsoleOnSimulator : public FacadeTest::FacadeOnSimulatorFixture {};

// Captures standard output (the console's subscription printer) while it lives.
class StdoutCapture {
public:
    StdoutCapture() : previous(std::cout.rdbuf(buffer.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(previous); }
    std::string Text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* previous;
};

TEST_F(ConsoleOnSimulator, DiscoListsGetGuidFindsAndSetGetSubReachTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    xClientConsoleInterface console;
    console.LinkTo(*facade);
    const auto run = [&](const std::vector<std::string>& tokens) {
        std::string reply;
        EXPECT_TRUE(console.Execute(tokens, reply));
        return reply;
    };

    const std::string disco = run({"disco"});
    EXPECT_EQ(disco.rfind(" \"Discoverd Devices\" : [\n{ \"guid\" : \"", 0), 0u) << disco;
    for (const auto& device : devices) {
        EXPECT_NE(disco.find("{ \"guid\" : \"" + device.guid + "\", \"net state\" : \"CONNECTED\", \"name\" : \"" +
                             device.name + "\""),
                  std::string::npos)
            << disco;
        const std::string info = run({"netinfo", device.guid});
        EXPECT_NE(info.find("\"ip\" : \"" + device.address + "\""), std::string::npos) << info;
        EXPECT_EQ(run({"getGuid", device.name}),
                  " \"name\" : \"" + device.name + "\", \"guid\" : \"" + device.guid + "\"");
    }

    // A write through the console reaches the device's model.
    const std::string guid = devices[0].guid;
    const std::string set = run({"setparam", guid, kLevel, "-7.5", "number"});
    EXPECT_EQ(set.rfind(" \"guid\" : \"" + guid + "\", \"path\" : \"" + kLevel + "\", \"value\" : \"", 0), 0u) << set;
    std::string text;
    EXPECT_TRUE(PumpUntil([&] {
        return simulator->GetValue(0, kLevel, text, "number") && !text.empty() && std::stod(text) == -7.5;
    })) << text;

    // A subscription made by the console prints the device's changes.
    StdoutCapture out;
    // "sub" registers the printer; "netsub" has the device report the path.
    EXPECT_EQ(run({"sub", guid, "location", kLocation, "string"}), "");
    EXPECT_EQ(run({"netsub", guid, kLocation, "string"}), "");
    const std::string prefix = std::string("\n Subscribe:: Path: ") + kLocation + ", Value: ";
    ASSERT_TRUE(PumpUntil([&] { return out.Text().find(prefix) != std::string::npos; }))
        << "the subscription was never answered";
    ASSERT_TRUE(simulator->SetValue(0, kLocation, "Stage left", "string"));
    EXPECT_TRUE(PumpUntil([&] { return out.Text().find(prefix + "Stage left") != std::string::npos; })) << out.Text();

    // A read is a request: the reply names the parameter, the value arrives through the subscription.
    const std::string get = run({"getparam", guid, kLocation});
    EXPECT_EQ(get.rfind(" \"guid\" : \"" + guid + "\", \"path\" : \"" + kLocation + "\"", 0), 0u) << get;
    EXPECT_EQ(run({"usub", guid, "location"}), "");
}

} // namespace
