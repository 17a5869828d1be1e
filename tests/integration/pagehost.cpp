#include "pagehost.h"

#include "topichandlers/device_discovery_handler.h"

#include "controlapi/handlers/handler_utils.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include "controlapi_testsupport/memorymodel.h"

#include <QJsonArray>

namespace PageTest {

namespace {

IModelInterface& Model()
{
    return *ControlApiServer::GetInstance().GetModelInterface();
}

void Reply(HandlerResponse& response, int status, const QString& message)
{
    response.status = status;
    response.response.insert("message", message);
}

} // namespace

// ---- PARAMETER --------------------------------------------------------------------------------

bool TestParameterHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    const QString command = data.value("command").toString();
    response.response.insert("command", "AT_" + command);
    if (command == "SUBSCRIBE_PARAMETER") {
        Subscribe(info, data);
        return false;
    }
    if (command == "UNSUBSCRIBE_PARAMETER") {
        Unsubscribe(info, data);
        return false;
    }
    if (command == "SET_PARAMETER")
        Set(response, data);
    else if (command == "GET_PARAMETER")
        Get(response, data);
    else
        Reply(response, 400, "Error: Invalid command " + command);
    return true;
}

void TestParameterHandler::Subscribe(const MessageInfo& info, const QJsonObject& data)
{
    HandlerResponse ignored;
    handler_utils::DeviceIdPair ids;
    QString path, format;
    if (info.connectionId.empty() ||
        !handler_utils::ParseIdPathAndFormat(ids, path, format, data, "SUBSCRIBE_PARAMETER", ignored))
        return;
    const QString key = handler_utils::MakeAttributeKey(ids.first, path, format);
    auto found = subjects.find(key);
    if (found == subjects.end()) {
        auto subject = std::make_unique<ParameterInfo>(ParameterIdentifier(ids.first, ids.second, path, format));
        if (!ParameterSubscriptionEngine::GetInstance().AddSubscription(subject.get()))
            return;
        found = subjects.emplace(key, std::move(subject)).first;
    }
    if (auto client = ControlApiServer::GetInstance().GetClientManager().GetClient(info.connectionId))
        found->second->RegisterObserver(info.connectionId, client);
}

void TestParameterHandler::Unsubscribe(const MessageInfo& info, const QJsonObject& data)
{
    HandlerResponse ignored;
    handler_utils::DeviceIdPair ids;
    QString path, format;
    if (!handler_utils::ParseIdPathAndFormat(ids, path, format, data, "UNSUBSCRIBE_PARAMETER", ignored))
        return;
    const auto found = subjects.find(handler_utils::MakeAttributeKey(ids.first, path, format));
    if (found == subjects.end())
        return;
    found->second->RemoveObserver(info.connectionId);
    DropUnobserved();
}

void TestParameterHandler::Set(HandlerResponse& response, const QJsonObject& data)
{
    const QString cmd = "SET_PARAMETER";
    handler_utils::DeviceIdPair ids;
    QString path, format;
    if (!handler_utils::ParseIdPathAndFormat(ids, path, format, data, cmd, response))
        return;
    if (!data.contains("value")) {
        Reply(response, 400, "Error: " + cmd + " request invalid, value field must not be empty");
        return;
    }
    QString value;
    if (format == "number" || format == "norm") {
        if (!data.value("value").isDouble()) {
            Reply(response, 400, "Error: " + cmd + " request invalid, value field is malformed");
            return;
        }
        value = QString::asprintf("%f", data.value("value").toDouble());
    } else {
        value = data.value("value").toString();
    }
    if (Model().SetParameter(ids.second.toStdString(), path.toStdString(), value.toStdString(), format.toStdString()))
        Reply(response, 200, "SET successful");
    else
        Reply(response, 500, "Error: VeyraClient failed to return SET request");
}

void TestParameterHandler::Get(HandlerResponse& response, const QJsonObject& data)
{
    handler_utils::DeviceIdPair ids;
    QString path, format;
    if (!handler_utils::ParseIdPathAndFormat(ids, path, format, data, "GET_PARAMETER", response))
        return;
    std::string value;
    if (!Model().GetParameter(ids.second.toStdString(), path.toStdString(), value, format.toStdString())) {
        Reply(response, 500, "Error: CAS failed to return GET request");
        return;
    }
    response.status = 200;
    response.response.insert("idInfo", QJsonObject{{"deviceGuid", ids.first}, {"path", path}});
    response.response.insert("format", format);
    if (!handler_utils::SerializeFormattedValue(format, QString::fromStdString(value), response.response))
        Reply(response, 206,
              "Warning: Retrieved value type cannot be converted to specified format, value is provided as a string");
}

void TestParameterHandler::ClientDisconnected(std::string connectionId)
{
    for (auto& [key, subject] : subjects)
        subject->RemoveObserver(connectionId);
    DropUnobserved();
}

void TestParameterHandler::DropUnobserved()
{
    for (auto it = subjects.begin(); it != subjects.end();) {
        if (it->second->ObserverCount() == 0 &&
            ParameterSubscriptionEngine::GetInstance().RemoveSubscription(it->second.get()))
            it = subjects.erase(it);
        else
            ++it;
    }
}

void TestParameterHandler::Reset()
{
    for (auto& [key, subject] : subjects) {
        subject->RemoveAllObservers();
        ParameterSubscriptionEngine::GetInstance().RemoveSubscription(subject.get());
    }
    subjects.clear();
}

// ---- DEVICE_DISCOVERY -------------------------------------------------------------------------

void TestDiscoveryHandler::Attach()
{
    DeviceDiscoveryHandler::GetInstance().Initialize();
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
    auto& model = static_cast<ControlApiTest::MemoryModel&>(Model());
    model.AddDiscoveredDevice(device);
    model.FireDiscovery(device, device.connected);
}

} // namespace PageTest
