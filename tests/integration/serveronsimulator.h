#pragma once
// The control API server with the model control facade in its model slot, the facade's bridge on
// simulated loudspeakers, and a WebSocket page asking the server: shared by the tests of the
// server's topics against the simulator.

#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "facadesimulator.h"

#include "topichandlers/param_handler.h"

#include "controlapi/controlapiserver.h"
#include "controlapi_testsupport/qttestsupport.h"
#include "controlapi_testsupport/serverharness.h"

#include "testsupport/freeport.h"
#include "testsupport/tempfolder.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace FacadeTest {

// The process's Qt application, made once, named after the test program.
inline void EnsureApp(const char* programName)
{
    if (QCoreApplication::instance())
        return;
    static std::string name = programName;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    static QCoreApplication app(argc, argv);
}

// Sends one request on the topic and returns its reply's "data" with "status" copied in; empty
// when none came.
inline QJsonObject AskPage(ControlApiTest::TestClient& page, const char* topic, const QString& id,
                           const QJsonObject& data)
{
    page.Send(page.Request(topic, id, data));
    QJsonObject reply;
    ControlApiTest::WaitForQt([&] {
        for (const QJsonObject& message : page.Messages())
            if (message.value("commandId") == id) {
                reply = message.value("data").toObject();
                reply.insert("status", message.value("status"));
                return true;
            }
        return false;
    });
    return reply;
}
inline int Status(const QJsonObject& reply)
{
    return reply.value("status").toInt();
}
inline std::string Message(const QJsonObject& reply)
{
    return reply.value("message").toString().toStdString();
}

// The server started in a working folder, the facade in its model slot with an interface on its
// own loopback port; the parameter topic registered as at start-up.
class ServerOnSimulatorFixture : public TestSupport::WorkingFolderTest, public SimulatorRig {
protected:
    ServerOnSimulatorFixture(const char* programName, int deviceCount)
        : programName(programName),
          deviceCount(deviceCount)
    {}

    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        EnsureApp(programName);
        ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                               {ParameterSourceRegistry::GetInstance(),
                                                ParameterSubscriptionEngine::GetInstance(),
                                                ParameterService::GetInstance(), InternalEventBus::GetInstance()});
        DeviceSim::Options options;
        options.count = deviceCount;
        options.meterRateHz = meterRateHz;
        options.workFolder = (folder / "sim").string();
        ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
        MakeBridge();
        auto owned = std::make_unique<veyraInterface>(*bridge);
        facade = owned.get();
        ASSERT_TRUE(ConfigureGateway(*facade));
        FollowDiscovery(*facade);
        ControlApiServer& server = ControlApiServer::GetInstance();
        server.SetModelInterface(std::move(owned));
        // Starts the facade's driver and runs its queues on every tick.
        serverPort = ControlApiTest::FreePort();
        server.Start((folder / "storage").string(), true, 0, "127.0.0.1", serverPort, folder.string(), 2);
        ASSERT_TRUE(bridge->IsRunning());
        driverPort = TestSupport::FreeLoopbackPort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", driverPort));
    }

    void TearDown() override
    {
        page.reset();
        ControlApiServer& server = ControlApiServer::GetInstance();
        server.Stop();
        AfterServerStop();
        if (facade)
            facade->DisconnectAllEndpoints();
        server.SetModelInterface(nullptr); // the facade goes before its bridge
        facade = nullptr;
        bridge.reset();
        simulator.reset();
        TestSupport::WorkingFolderTest::TearDown();
    }
    virtual void AfterServerStop() {}

    void OpenPage()
    {
        page = std::make_unique<ControlApiTest::TestClient>();
        ASSERT_TRUE(page->Connect(serverPort));
    }

    void DiscoverAndConnect()
    {
        ASSERT_TRUE(DiscoUntil(
            [](const auto& done, std::chrono::seconds limit) { return ControlApiTest::WaitForQt(done, limit); },
            driverPort, [this] { return AllConnected(); }))
            << "the bridge did not find and connect every device";
    }

    const char* programName;
    int deviceCount;
    double meterRateHz = 0; // how often the loudspeakers' meters move; set before SetUp
    veyraInterface* facade = nullptr;
    quint16 serverPort = 0;
    std::uint16_t driverPort = 0;
    std::unique_ptr<ControlApiTest::TestClient> page;
    int requests = 0;
};

// The control API tests' server harness with the facade in its model slot in place of the
// in-memory model, the gateway's endpoint configured as the program does it.
class HarnessOnSimulatorFixture : public ControlApiTest::ServerTest, public SimulatorRig {
protected:
    // Before the server starts: the simulator, and the facade on its bridge in the model slot.
    void PutFacadeInServer(const DeviceSim::Options& options)
    {
        ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
        MakeBridge();
        auto owned = std::make_unique<veyraInterface>(*bridge);
        facade = owned.get();
        Server().SetModelInterface(std::move(owned));
        model = nullptr; // the in-memory model is gone
        // No autoconnect classes: every device found is connected.
        Server().ConfigureQuentaEndpoint("Malvent", kGatewayGuid, "Malvent.Gateway", "Malvent", "", "Malvent", {},
                                         "1.0", "Tavrin", "");
    }

    void TearDown() override
    {
        page.reset();
        Server().Stop();
        if (facade)
            facade->Stop();
        ServerTest::TearDown(); // the facade goes before its bridge
        facade = nullptr;
        bridge.reset();
        simulator.reset();
    }

    void OpenPage()
    {
        page = std::make_unique<ControlApiTest::TestClient>();
        ASSERT_TRUE(page->Connect(port));
    }

    veyraInterface* facade = nullptr;
    std::unique_ptr<ControlApiTest::TestClient> page;
    int requests = 0;
};

} // namespace FacadeTest
