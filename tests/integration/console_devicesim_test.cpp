// The developer console against simulated loudspeakers on loopback: its listing, lookup,
// parameter and subscription commands over a facade whose bridge runs the real driver.

#include "devicesim/simulator.h"
#include "facadesimulator.h"
#include "modelclient/console/xclientconsoleinterface.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"
#include "t4classfiles.h"

#include "qlink/device/device_impl.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/driver_services.h"
#include "qlink/driver/quentadriver.h"
#include "qlink/transport/tcpsocket.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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

// The class files the simulated loudspeakers are made of, in the capability library's order.
std::string RunLine(xClientConsoleInterface& console, const std::vector<std::string>& tokens)
{
    std::string reply;
    EXPECT_TRUE(console.Execute(tokens, reply));
    return reply;
}

TEST_F(ConsoleOnSimulator, DiscoListsGetGuidFindsAndSetGetSubReachTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    // The facade's own console, kept in its instance record.
    xClientConsoleInterface& console = facade->Console();
    const auto run = [&](const std::vector<std::string>& tokens) { return RunLine(console, tokens); };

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

TEST_F(ConsoleOnSimulator, MatchGoOnlineSetGetPresetsAndExecOnAPairedLoudspeaker)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    xClientConsoleInterface& console = facade->Console();
    const auto run = [&](const std::vector<std::string>& tokens) { return RunLine(console, tokens); };
    const std::string sim = "{sim-1}";
    const std::string net = devices[0].guid;
    facade->SetModelStorageRoot((folder / "models").string());
    ASSERT_TRUE(facade->AddSimulatedDevice(
        "Left", sim, std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
        DeviceSimTest::ClassFiles(), {"/Meters/Input Level"}, {"/Meters/Limiter Ch-1"}));

    // Pairing and going online answer nothing; the device records show both. "true" pushes the
    // simulated device's name to the loudspeaker.
    EXPECT_EQ(run({"match", sim, net, "true"}), "");
    EXPECT_NE(run({"siminfo", sim}).find("\"matched guid\" : \"" + net + "\""), std::string::npos);
    std::string text;
    EXPECT_TRUE(PumpUntil([&] {
        return simulator->GetValue(0, "/configuration/device/name", text, "string") && text == "Left";
    })) << text;
    EXPECT_EQ(run({"goonline", sim}), "");
    ASSERT_TRUE(PumpUntil([&] {
        return run({"siminfo", sim}).find("\"online\" : 1, \"connected\" : 1 }") != std::string::npos;
    })) << run({"siminfo", sim});
    EXPECT_NE(run({"netinfo", net}).find("\"matched guid\" : \"" + sim + "\""), std::string::npos);

    // A write to the online simulated device goes to the loudspeaker; a read answers from the
    // simulated device.
    EXPECT_EQ(run({"setparam", sim, kLevel, "-4.5", "number"}).rfind(" \"guid\" : \"" + sim + "\"", 0), 0u);
    EXPECT_TRUE(PumpUntil([&] {
        return simulator->GetValue(0, kLevel, text, "number") && !text.empty() && std::stod(text) == -4.5;
    })) << text;
    EXPECT_EQ(run({"getparam", sim, "/configuration/device/name"}),
              " \"guid\" : \"" + sim + "\", \"path\" : \"/configuration/device/name\", \"value\" : \"Left\"");

    // "exec" goes through the facade to the loudspeaker: two steps of the level.
    ParameterProperties properties;
    ASSERT_TRUE(facade->GetParameterInfo(sim, kLevel, properties));
    const double step = std::stod(properties.stepSize);
    ASSERT_GT(step, 0.0);
    EXPECT_EQ(run({"exec", net, kLevel, "bump", "2"}), "");
    EXPECT_TRUE(PumpUntil([&] {
        return simulator->GetValue(0, kLevel, text, "number") && !text.empty() &&
               std::fabs(std::stod(text) - (-4.5 + 2 * step)) < 1e-6;
    })) << text;

    // A preset command of an online pair acts on both sides: the simulated device lists the
    // preset, and the loudspeaker answers the "/Presets" exec (its preset version moves).
    std::string before;
    ASSERT_TRUE(simulator->GetValue(0, "/Presets/Version", before, "string"));
    StdoutCapture out;
    EXPECT_EQ(run({"preset", "new", sim, "Local", "Warm"}), "");
    EXPECT_NE(run({"preset", "list", sim, "Local"}).find("\"Name\":\"Warm\""), std::string::npos);
    std::string version;
    EXPECT_TRUE(PumpUntil([&] {
        return bridge->PendingPresetCommandCount() == 0 &&
               simulator->GetValue(0, "/Presets/Version", version, "string") && version != before;
    })) << before
        << " -> " << version;
    // The loudspeaker's list is the bridge's view of it, which the answer brought up to date.
    EXPECT_NE(run({"preset", "list", net}).find("\"Name\":\"Warm\""), std::string::npos);

    EXPECT_EQ(run({"gooffline", sim}), "");
    EXPECT_NE(run({"siminfo", sim}).find("\"online\" : 0"), std::string::npos);
    EXPECT_EQ(run({"unmatch", sim}), "");
    EXPECT_NE(run({"siminfo", sim}).find("\"matched guid\" : \"\""), std::string::npos);
}

} // namespace
