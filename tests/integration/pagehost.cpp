/*
 * Puts the program's own discovery handler behind each test's model. Messages, disconnects and
 * resets go straight to the handler's single instance. Attach() comes first, once the server holds
 * the model; Announce() then raises a discovery in it.
 */
#include "pagehost.h"

#include "topichandlers/device_discovery_handler.h"

#include "controlapi/controlapiserver.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include "controlapi_testsupport/memorymodel.h"

namespace PageTest {

namespace {

// The pointer is not checked, so the server must already have its model.
IModelInterface& Model()
{
    return *ControlApiServer::GetInstance().GetModelInterface();
}

} // namespace

// ---- DEVICE_DISCOVERY -------------------------------------------------------------------------

void TestDiscoveryHandler::Attach()
{
    DeviceDiscoveryHandler::GetInstance().Initialize(ControlApiServer::GetInstance());
    // The program installs these once, at the first subscription; each test has a model of its own.
    DeviceDiscoveryHandler::GetInstance().SetupIdentifySubscribe();
    DeviceDiscoveryHandler::GetInstance().SetupListenerSubscribe();
}

bool TestDiscoveryHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    return DeviceDiscoveryHandler::GetInstance().ProcessMessage(response, std::move(info), std::move(data));
}

void TestDiscoveryHandler::ClientDisconnected(std::string connectionId)
{
    DeviceDiscoveryHandler::GetInstance().ClientDisconnected(std::move(connectionId));
}

void TestDiscoveryHandler::Reset()
{
    DeviceDiscoveryHandler::GetInstance().Reset();
}

void TestDiscoveryHandler::Announce(const Veyra::CNetDeviceInfo& device)
{
    // The cast is unchecked: it holds because these tests give the server a MemoryModel.
    auto& model = static_cast<ControlApiTest::MemoryModel&>(Model());
    // Added before the news, so that whoever hears it finds the device listed.
    model.AddDiscoveredDevice(device);
    model.FireDiscovery(device, device.connected);
}

} // namespace PageTest
